#pragma once

#include <functional>
#include <thread>

namespace internal {

// Hands work from the audio threads back to the engine's rendering thread.
class ICallerThreadUtils {
  public:
    virtual ~ICallerThreadUtils() = default;
    // Queues `fn` to run on the rendering thread (always queued, also when called there).
    virtual void performFunctionInCallerThread(const std::function<void()>& fn) = 0;
    virtual std::thread::id getCallerThreadId() = 0;
};

}  // namespace internal
