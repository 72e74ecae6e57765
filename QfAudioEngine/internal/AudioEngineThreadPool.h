#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace internal {

// The engine front's plain task pool: a fixed set of workers taking functions from one queue. The engine
// front names it AudioEngine::AudioEngineThreadPool.
//
// The queue, mutex and flags live in a state the workers share, so detached workers never touch a
// destroyed pool. Destruction stops the workers after their current task; queued tasks are dropped.
class AudioEngineThreadPool {
  public:
    explicit AudioEngineThreadPool(bool detach = false, int threadCount = 4);
    ~AudioEngineThreadPool();
    AudioEngineThreadPool(const AudioEngineThreadPool&) = delete;
    AudioEngineThreadPool& operator=(const AudioEngineThreadPool&) = delete;

    void addTask(std::function<void()> task);

    // Runs in the destructor once the workers have been told to stop, before it waits for them (or,
    // detached, leaves them): the moment after which no queued task starts. Empty in the product; a test
    // releases its running tasks there.
    void setStopHook(std::function<void()> hook) { _stopHook = std::move(hook); }

  private:
    struct State {
        std::deque<std::function<void()>> tasks;
        std::mutex mutex;
        std::condition_variable condition;
        bool stop = false;
    };
    static void workerLoop(const std::shared_ptr<State>& state);

    std::shared_ptr<State> _state;
    std::vector<std::thread> _workers;
    std::function<void()> _stopHook;
    bool _detach;
};

}  // namespace internal
