/*
 * Runs queued functions in the order they were added, on as many threads as the constructor was
 * given; a task runs outside the lock, so tasks overlap.
 */
#include "QfAudioEngine/internal/AudioEngineThreadPool.h"

#include <utility>

namespace internal {

AudioEngineThreadPool::AudioEngineThreadPool(bool detach, int threadCount)
    : _state(std::make_shared<State>()), _detach(detach) {
    for (int i = 0; i < threadCount; ++i) {
        _workers.emplace_back([state = _state] { workerLoop(state); });
        if (_detach) _workers.back().detach();
    }
}

AudioEngineThreadPool::~AudioEngineThreadPool() {
    {
        std::lock_guard<std::mutex> lock(_state->mutex);
        _state->stop = true;
        _state->condition.notify_all();
    }
    // The mutex is free again here, and the hook comes before the join, so it can release tasks
    // the join would otherwise wait for.
    if (_stopHook) _stopHook();
    if (_detach) return;
    for (std::thread& worker : _workers) {
        if (worker.joinable()) worker.join();
    }
}

void AudioEngineThreadPool::addTask(std::function<void()> task) {
    std::lock_guard<std::mutex> lock(_state->mutex);
    _state->tasks.push_back(std::move(task));
    _state->condition.notify_one();
}

void AudioEngineThreadPool::workerLoop(const std::shared_ptr<State>& state) {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock<std::mutex> lock(state->mutex);
            // The predicate also catches tasks queued while no worker was waiting, whose
            // notification went unheard.
            state->condition.wait(lock, [&] { return state->stop || !state->tasks.empty(); });
            if (state->stop) return;
            task = std::move(state->tasks.front());
            state->tasks.pop_front();
        }
        task();
    }
}

}  // namespace internal
