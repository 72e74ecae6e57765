#pragma once

#include <memory>
#include <vector>

#include "engine/ref.h"

namespace engine {

// A batch of pending releases. Objects autoreleased while a pool is the current one of its thread are
// released once when it is drained (clear) or destroyed. A pool made on the stack becomes the current
// pool of its thread until it goes out of scope.
class AutoreleasePool {
  public:
    AutoreleasePool();
    ~AutoreleasePool();
    AutoreleasePool(const AutoreleasePool&) = delete;
    AutoreleasePool& operator=(const AutoreleasePool&) = delete;

    void addObject(Ref* object) { _objects.push_back(object); }
    // Releases every pending object. Objects autoreleased by those releases (destructors that
    // autorelease) land in this pool again and are released in the same call.
    void clear();
    bool contains(const Ref* object) const;
    size_t size() const { return _objects.size(); }

  private:
    friend class PoolManager;
    struct BaseTag {};
    explicit AutoreleasePool(BaseTag) {}
    // Hands the larger storage of this pool to the manager for the next pool pushed on this thread.
    void recycleStorage(std::vector<Ref*>& into);
    std::vector<Ref*> _objects;
    std::vector<Ref*> _spare;  // storage kept between drains
};

// The per-thread stack of pools. Each thread gets its own manager on first use, holding one base pool;
// scoped pools pushed above it take the autoreleases until they are destroyed. A manager that was never
// destroyed explicitly is destroyed when its thread ends, so nothing pending outlives the thread.
class PoolManager {
  public:
    static PoolManager* getInstance();
    // Drains and destroys the calling thread's manager; the next autorelease makes a new one.
    static void destroyInstance();
    static bool hasInstance();

    AutoreleasePool* getCurrentPool() const { return _stack.back(); }
    bool isObjectInPools(const Ref* object) const;
    // Objects pending in all pools of this thread.
    size_t pendingCount() const;

    ~PoolManager();

  private:
    friend class AutoreleasePool;
    PoolManager();
    void push(AutoreleasePool* pool) { _stack.push_back(pool); }
    void pop(AutoreleasePool* pool);
    void drainAll();

    AutoreleasePool _base{AutoreleasePool::BaseTag{}};
    std::vector<AutoreleasePool*> _stack;
    // Storage left by the last scoped pool, so that a pool pushed around each load or frame does not grow
    // its list from nothing every time.
    std::vector<Ref*> _recycled;
};

}  // namespace engine
