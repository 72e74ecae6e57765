#pragma once

// Gives a worker thread its own autorelease pools. A thread that autoreleases objects calls
// createAutoreleasePool() when it starts and releaseAutoreleasePool() before it ends.
class QfThread {
  public:
    // Makes sure the calling thread has its pool manager; returns null.
    static void* createAutoreleasePool();
    // Destroys the calling thread's pool manager, releasing everything still pending; the argument is
    // ignored.
    static void releaseAutoreleasePool(void* pool);
};
