/*
 * Runs queued tasks on worker threads held in a fixed array of slots. pushTask() first adjusts the
 * number of workers, unless the size is fixed, then queues the task and wakes a worker;
 * workerLoop() runs tasks until its slot's abort flag or the pool's done flag is set. Idle counts,
 * flags and the queue are shared between threads: _resizeMutex serializes growing and shrinking,
 * and _queueMutex guards the waits. Where both are needed, _queueMutex is taken before
 * _idleThreadNumMutex.
 */
#include "QfAudioEngine/internal/ThreadPool.h"

#include <algorithm>

#include "ndk/android_log.h"

namespace internal {

namespace {

const char* const kTag = "ThreadPool";

std::mutex g_defaultPoolMutex;
ThreadPool* g_defaultPool = nullptr;

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

// The caller owns the returned pool. The minimum number of workers starts at once in the
// constructor; the settings below matter only when pushTask() resizes.
ThreadPool* ThreadPool::newCachedThreadPool(int minWorkers, int maxWorkers, float shrinkInterval,
                                            int shrinkStep, int stretchStep) {
    ThreadPool* pool = new ThreadPool(minWorkers, maxWorkers);
    pool->setFixedSize(false);
    pool->setShrinkInterval(shrinkInterval);
    pool->setShrinkStep(shrinkStep);
    pool->setStretchStep(stretchStep);
    return pool;
}

ThreadPool* ThreadPool::newFixedThreadPool(int workers) {
    ThreadPool* pool = new ThreadPool(workers, workers);
    pool->setFixedSize(true);
    return pool;
}

ThreadPool* ThreadPool::newSingleThreadPool() {
    return newFixedThreadPool(1);
}

ThreadPool* ThreadPool::getDefaultThreadPool() {
    std::lock_guard<std::mutex> lock(g_defaultPoolMutex);
    // Starts with 4 workers and grows by 2 up to 20; shrinking, also by 2, is considered when more
    // than 5 seconds have passed since the last check.
    if (!g_defaultPool) g_defaultPool = newCachedThreadPool(4, 20, 5.0f, 2, 2);
    return g_defaultPool;
}

void ThreadPool::destroyDefaultThreadPool() {
    ThreadPool* pool = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_defaultPoolMutex);
        // Takes the pointer out under the lock and deletes outside it. Deleting joins the workers,
        // and a task calling getDefaultThreadPool() would otherwise wait for this lock while the
        // join waits for the task.
        std::swap(pool, g_defaultPool);
    }
    delete pool;
}

// Negative sizes become 0, and a maximum below the minimum is raised to it. Slots and flags exist
// for the maximum from the start, so growing later only fills free slots.
ThreadPool::ThreadPool(int minWorkers, int maxWorkers)
    : _minWorkers(std::max(minWorkers, 0)), _maxWorkers(std::max(maxWorkers, _minWorkers)) {
    _threads.resize(static_cast<size_t>(_maxWorkers));
    for (int i = 0; i < _maxWorkers; ++i) {
        _idleFlags.push_back(std::make_shared<std::atomic<bool>>(false));
        _abortFlags.push_back(std::make_shared<std::atomic<bool>>(i >= _minWorkers));
        _initedFlags.push_back(std::make_shared<std::atomic<bool>>(false));
    }
    for (int i = 0; i < _minWorkers; ++i) startWorker(i);
    _lastShrinkCheck = now();
}

ThreadPool::~ThreadPool() {
    stop();
}

void ThreadPool::setShrinkInterval(float seconds) {
    if (seconds >= 0) _shrinkInterval = seconds;
}

void ThreadPool::setShrinkStep(int step) {
    if (step > 0) _shrinkStep = step;
}

void ThreadPool::setStretchStep(int step) {
    if (step > 0) _stretchStep = step;
}

void ThreadPool::setClock(Clock clock) {
    _clock = std::move(clock);
    // Restarts the interval, since time points from two different clocks cannot be compared.
    _lastShrinkCheck = now();
}

std::chrono::steady_clock::time_point ThreadPool::now() const {
    return _clock ? _clock() : std::chrono::steady_clock::now();
}

// Returns what `ready` last said, so false after a timeout. `ready` runs with _queueMutex held and
// must not call back into methods that lock it, such as pushTask().
bool ThreadPool::waitForStatus(const std::function<bool(const Status&)>& ready,
                               std::chrono::milliseconds timeout) const {
    // A worker counts itself idle, takes a task and stops counting itself all under the queue mutex, so
    // under it a worker counted idle is one parked in its wait: a pool is never seen settled too early.
    std::unique_lock<std::mutex> lock(_queueMutex);
    return _statusChanged.wait_for(lock, timeout, [&] {
        Status status;
        status.idle = getIdleThreadNum();
        status.live = _liveWorkers.load();
        status.queued = static_cast<int>(_taskQueue.size());
        status.stopped = _done;
        return ready(status);
    });
}

void ThreadPool::notifyStatus() {
    // Taking the mutex keeps the notice from falling between a waiter's check and its sleep.
    // Callers must not already hold it.
    std::lock_guard<std::mutex> lock(_queueMutex);
    _statusChanged.notify_all();
}

int ThreadPool::getIdleThreadNum() const {
    std::lock_guard<std::mutex> lock(_idleThreadNumMutex);
    return _idleThreadNum;
}

void ThreadPool::pushTask(std::function<void(int)> runnable, TaskType type) {
    // A stopped pool has no slots left to grow into.
    if (!_fixedSize && !_done) {
        // Tasks come from several threads (the preloader's workers among them): two callers growing the
        // pool at once would start workers in the same free slot.
        std::lock_guard<std::mutex> resizing(_resizeMutex);
        const int idle = getIdleThreadNum();
        // Shrinking is considered only with more idle workers than the minimum and nothing queued;
        // growing only when no worker is idle. In between, the size stays as it is.
        if (idle > _minWorkers && _taskQueue.empty()) {
            const auto checked = now();
            if (std::chrono::duration<float>(checked - _lastShrinkCheck).count() > _shrinkInterval) {
                shrink();
                _lastShrinkCheck = checked;
            }
        } else if (idle == 0) {
            stretch(_stretchStep);
        }
    }
    auto task = std::make_unique<Task>();
    task->type = type;
    task->callback = std::move(runnable);
    _taskQueue.push(std::move(task));
    // The task is queued before this lock is taken. A worker checks the queue and goes to sleep
    // under the same mutex, so it either finds the task or is already waiting when notified.
    std::lock_guard<std::mutex> lock(_queueMutex);
    _taskCondition.notify_one();
}

void ThreadPool::stopAllTasks() {
    _taskQueue.takeAll();
}

void ThreadPool::stopTasksByType(TaskType type) {
    _taskQueue.retain([type](const std::unique_ptr<Task>& task) { return task->type != type; });
}

// Lets running tasks finish and drops the queued ones. It joins the workers, so it must not be
// called from a task of this pool: a thread cannot join itself. A repeated call returns at once.
void ThreadPool::stop() {
    if (_done || _stopping) return;
    _stopping = true;
    // Set before the notification, so that woken workers find it in their wait condition and
    // leave.
    _done = true;
    {
        std::lock_guard<std::mutex> lock(_queueMutex);
        _taskCondition.notify_all();
        _statusChanged.notify_all();
    }
    for (auto& thread : _threads) {
        if (thread && thread->joinable()) thread->join();
    }
    _taskQueue.takeAll();
    _threads.clear();
    _abortFlags.clear();
    _idleFlags.clear();
    _initedFlags.clear();
    _liveWorkers = 0;
    notifyStatus();
}

void ThreadPool::joinThread(int tid) {
    if (tid < 0 || tid >= static_cast<int>(_threads.size())) {
        __android_log_print(ANDROID_LOG_DEBUG, kTag, "Invalid thread id %d\n", tid);
        return;
    }
    // The inited flag marks a slot with a counted worker, so a slot joined once is not subtracted
    // from _liveWorkers again. The join waits for a task the worker may still be running.
    if (*_initedFlags[tid] && _threads[tid] && _threads[tid]->joinable()) {
        _threads[tid]->join();
        *_initedFlags[tid] = false;
        --_liveWorkers;
        notifyStatus();
    }
}

void ThreadPool::startWorker(int tid) {
    // The worker gets its own shared copies of the flags, which stay valid whatever happens to the
    // vectors.
    Flag abort = _abortFlags[tid];
    Flag idle = _idleFlags[tid];
    _threads[tid] = std::make_unique<std::thread>([this, tid, abort, idle] { workerLoop(tid, abort, idle); });
    *_initedFlags[tid] = true;
    ++_liveWorkers;
    notifyStatus();
}

void ThreadPool::workerLoop(int tid, Flag abort, Flag idle) {
    std::unique_ptr<Task> task;
    bool hasTask = _taskQueue.pop(task);
    for (;;) {
        if (!hasTask) {
            std::unique_lock<std::mutex> lock(_queueMutex);
            {
                std::lock_guard<std::mutex> idleLock(_idleThreadNumMutex);
                ++_idleThreadNum;
                // The worker still holds _queueMutex here, so a waiter sees the new count only
                // once the wait below lets the mutex go.
                _statusChanged.notify_all();
            }
            *idle = true;
            _taskCondition.wait(lock, [&] {
                // Ending wins over a queued task: stop() drops what is still queued.
                if (_done || *abort) return true;
                // Popping inside the condition makes a spurious wake-up harmless: with no task
                // taken, the worker sleeps on.
                hasTask = _taskQueue.pop(task);
                return hasTask;
            });
            *idle = false;
            {
                std::lock_guard<std::mutex> idleLock(_idleThreadNumMutex);
                --_idleThreadNum;
                _statusChanged.notify_all();
            }
            if (!hasTask) return;
        }
        // Runs without any of the pool's locks held, so a task may push further tasks.
        task->callback(tid);
        // Destroys the callback and what it captured now, rather than holding them through the
        // next wait.
        task.reset();
        if (*abort || _done) return;
        hasTask = _taskQueue.pop(task);
    }
}

void ThreadPool::shrink() {
    const auto start = std::chrono::steady_clock::now();
    __android_log_print(ANDROID_LOG_DEBUG, kTag, "shrink pool, _idleThreadNum = %d \n", getIdleThreadNum());
    // Never goes below the minimum: with 5 live workers, a minimum of 4 and a step of 2, one is
    // retired. A count of 0 or less retires none.
    const int count = std::min(_shrinkStep, _liveWorkers.load() - _minWorkers);
    std::vector<int> retired;
    for (int i = 0; i < _maxWorkers && static_cast<int>(retired.size()) < count; ++i) {
        if (*_initedFlags[i] && *_idleFlags[i]) {
            *_abortFlags[i] = true;
            // A worker may have taken a task just before its abort flag was set; it then runs that
            // task and ends, and the join below waits for it.
            retired.push_back(i);
        }
    }
    {
        // All are woken, as notify_one might reach a worker that is not to retire. The others
        // check their condition and sleep again.
        std::lock_guard<std::mutex> lock(_queueMutex);
        _taskCondition.notify_all();
    }
    for (int tid : retired) {
        joinThread(tid);
        _threads[tid].reset();
    }
    __android_log_print(ANDROID_LOG_DEBUG, kTag, "shrink %d threads, waste: %f seconds\n",
                        static_cast<int>(retired.size()), secondsSince(start));
}

// Fills the lowest free slots first and stops at the maximum: with 19 of 20 slots in use and a
// count of 2, one worker starts.
void ThreadPool::stretch(int count) {
    const auto start = std::chrono::steady_clock::now();
    const int before = _liveWorkers;
    int started = 0;
    for (int i = 0; i < _maxWorkers && started < count; ++i) {
        if (*_initedFlags[i]) continue;
        *_abortFlags[i] = false;
        startWorker(i);
        ++started;
    }
    if (started > 0) {
        __android_log_print(ANDROID_LOG_DEBUG, kTag, "stretch pool from %d to %d, waste %f seconds\n", before,
                            _liveWorkers.load(), secondsSince(start));
    }
}

}  // namespace internal
