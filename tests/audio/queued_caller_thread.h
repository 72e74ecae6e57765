/*
 * Holds posted functions in a mutex-guarded queue until a call to drain runs them in posting
 * order, and reports the thread that constructed it as the caller thread.
 */
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "QfAudioEngine/internal/ICallerThreadUtils.h"

namespace qftest {

// The rendering thread is the test's thread; posted work runs when the test drains it.
class QueuedCallerThread : public internal::ICallerThreadUtils {
  public:
    void performFunctionInCallerThread(const std::function<void()>& fn) override {
        std::lock_guard<std::mutex> lock(mutex);
        queue.push_back(fn);
    }
    std::thread::id getCallerThreadId() override { return owner; }
    void drain() {
        for (;;) {
            std::function<void()> fn;
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (queue.empty()) return;
                fn = queue.front();
                queue.pop_front();
            }
            // The lock is already released here, so a function may itself post more work, which
            // this same loop runs before returning.
            fn();
        }
    }

  private:
    std::thread::id owner = std::this_thread::get_id();
    std::mutex mutex;
    std::deque<std::function<void()>> queue;
};

}  // namespace qftest
