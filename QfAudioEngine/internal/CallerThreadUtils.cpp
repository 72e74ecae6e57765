/*
 * Keeps one retained scheduler and the rendering thread's id behind a mutex, so audio threads can
 * queue functions while the rendering thread attaches or detaches. Attaching and detaching swap
 * the pointer under the lock and release the previous scheduler after it is dropped.
 */
#include "QfAudioEngine/internal/CallerThreadUtils.h"

#include "engine/director.h"
#include "engine/scheduler.h"

namespace internal {

CallerThreadUtils* CallerThreadUtils::getInstance() {
    static CallerThreadUtils instance;
    return &instance;
}

void CallerThreadUtils::attachToRenderThread() {
    engine::Scheduler* scheduler = engine::Director::getInstance()->getScheduler();
    // Retained before the previous one is released, so attaching the same scheduler again cannot
    // drop its last reference.
    scheduler->retain();
    engine::Scheduler* previous = nullptr;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        previous = _scheduler;
        _scheduler = scheduler;
        _callerThreadId = std::this_thread::get_id();
    }
    if (previous) previous->release();
}

void CallerThreadUtils::detach() {
    engine::Scheduler* previous = nullptr;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        previous = _scheduler;
        _scheduler = nullptr;
    }
    if (previous) previous->release();
}

void CallerThreadUtils::performFunctionInCallerThread(const std::function<void()>& fn) {
    // Held through the handover, so detach() cannot release the scheduler in the middle of the
    // call.
    std::lock_guard<std::mutex> lock(_mutex);
    if (_scheduler) _scheduler->performFunctionInRenderThread(fn);
}

std::thread::id CallerThreadUtils::getCallerThreadId() {
    std::lock_guard<std::mutex> lock(_mutex);
    return _callerThreadId;
}

}  // namespace internal
