#pragma once

#include <functional>
#include <mutex>
#include <thread>

#include "QfAudioEngine/internal/ICallerThreadUtils.h"

namespace engine {
class Scheduler;
}

namespace internal {

// Runs the audio threads' work on the rendering thread through the engine scheduler's queue of functions.
// The back end shares one instance.
class CallerThreadUtils : public ICallerThreadUtils {
  public:
    static CallerThreadUtils* getInstance();

    CallerThreadUtils() = default;
    ~CallerThreadUtils() override = default;
    CallerThreadUtils(const CallerThreadUtils&) = delete;
    CallerThreadUtils& operator=(const CallerThreadUtils&) = delete;

    // On the rendering thread: it becomes the caller thread, and the current director's scheduler the
    // queue (kept, so audio threads never touch the director itself).
    void attachToRenderThread();
    // On the rendering thread: forgets the queue; work handed over afterwards is dropped.
    void detach();

    void performFunctionInCallerThread(const std::function<void()>& fn) override;
    std::thread::id getCallerThreadId() override;

  private:
    std::mutex _mutex;
    engine::Scheduler* _scheduler = nullptr;
    std::thread::id _callerThreadId;
};

}  // namespace internal
