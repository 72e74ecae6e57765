#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace internal {

// Runs tasks on worker threads. A cached pool grows by the stretch step when a task arrives and no worker
// is idle, and retires idle workers by the shrink step when more than the minimum stay idle; a fixed pool
// keeps its workers. Workers occupy slots 0 .. maximum - 1, and a task is given its worker's slot.
//
// Threads: pushTask and the pool's configuration belong to one owning thread; tasks run on the workers.
// After stop() nothing runs any more: tasks still queued are dropped unrun, later ones are only queued.
class ThreadPool {
  public:
    using TaskType = int;
    static constexpr TaskType kDefaultTaskType = 0;

    // Steps of 0 or less and an interval below 0 keep the defaults (5 s, 2, 2). The caller owns the pool.
    static ThreadPool* newCachedThreadPool(int minWorkers, int maxWorkers, float shrinkInterval,
                                           int shrinkStep, int stretchStep);
    static ThreadPool* newFixedThreadPool(int workers);
    static ThreadPool* newSingleThreadPool();

    // The process-wide pool, made on first use as a cached pool of 4 to 20 workers.
    static ThreadPool* getDefaultThreadPool();
    static void destroyDefaultThreadPool();

    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    void pushTask(std::function<void(int)> runnable, TaskType type = kDefaultTaskType);
    // Queued tasks are dropped unrun; running ones finish.
    void stopAllTasks();
    // Drops the queued tasks of one type; the others keep their order.
    void stopTasksByType(TaskType type);

    // Joins the workers (after their current task) and drops the queued tasks. Further calls do nothing.
    void stop();
    // Waits for the worker of a slot to end; used once its abort flag is set.
    void joinThread(int tid);

    void setFixedSize(bool fixedSize) { _fixedSize = fixedSize; }
    // Ignored below 0.
    void setShrinkInterval(float seconds);
    // Ignored when 0 or less.
    void setShrinkStep(int step);
    void setStretchStep(int step);

    float getShrinkInterval() const { return _shrinkInterval; }
    int getShrinkStep() const { return _shrinkStep; }
    int getStretchStep() const { return _stretchStep; }
    bool isFixedSize() const { return _fixedSize; }
    // True from the start of stop() on.
    bool isStopped() const { return _done; }

    int getMinThreadNum() const { return _minWorkers; }
    int getMaxThreadNum() const { return _maxWorkers; }
    int getIdleThreadNum() const;
    // Workers started and not yet joined.
    int getInitedThreadNum() const { return _liveWorkers.load(); }
    int getTaskNum() const { return static_cast<int>(_taskQueue.size()); }

    // The clock the shrink interval is measured on: the steady clock, or a test's (an empty function
    // restores the steady clock). Read on the owning thread only; the interval starts again at setting.
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    void setClock(Clock clock);

    // The workers' state at one moment.
    struct Status {
        int idle = 0;
        int live = 0;
        int queued = 0;
        bool stopped = false;
    };
    // Blocks until ready holds, asking again whenever a worker starts, parks, wakes or ends and when stop()
    // begins; false when the timeout passes first. For an owner that must know the workers have settled
    // (tests, mainly) without polling. ready runs under the pool's lock and must not call into the pool.
    bool waitForStatus(const std::function<bool(const Status&)>& ready,
                       std::chrono::milliseconds timeout) const;

    // A double-ended queue under its own mutex.
    template <typename T>
    class ThreadSafeQueue {
      public:
        void push(T value) {
            std::lock_guard<std::mutex> lock(_mutex);
            _queue.push_back(std::move(value));
        }
        bool pop(T& value) {
            std::lock_guard<std::mutex> lock(_mutex);
            if (_queue.empty()) return false;
            value = std::move(_queue.front());
            _queue.pop_front();
            return true;
        }
        size_t size() const {
            std::lock_guard<std::mutex> lock(_mutex);
            return _queue.size();
        }
        bool empty() const { return size() == 0; }
        // Removes every element and hands them over.
        std::deque<T> takeAll() {
            std::lock_guard<std::mutex> lock(_mutex);
            return std::exchange(_queue, {});
        }
        // Keeps the elements for which keep is true, in their order.
        template <typename Predicate>
        void retain(Predicate keep) {
            std::deque<T> dropped;
            {
                std::lock_guard<std::mutex> lock(_mutex);
                std::deque<T> kept;
                for (T& value : _queue) (keep(value) ? kept : dropped).push_back(std::move(value));
                _queue.swap(kept);
            }
            // The dropped elements are destroyed outside the lock.
        }

      private:
        mutable std::mutex _mutex;
        std::deque<T> _queue;
    };

  private:
    struct Task {
        TaskType type = kDefaultTaskType;
        std::function<void(int)> callback;
    };
    using Flag = std::shared_ptr<std::atomic<bool>>;

    ThreadPool(int minWorkers, int maxWorkers);

    void startWorker(int tid);
    void workerLoop(int tid, Flag abort, Flag idle);
    void shrink();
    void stretch(int count);
    void notifyStatus();
    std::chrono::steady_clock::time_point now() const;

    std::vector<std::unique_ptr<std::thread>> _threads;
    std::vector<Flag> _abortFlags;
    std::vector<Flag> _idleFlags;
    std::vector<Flag> _initedFlags;

    ThreadSafeQueue<std::unique_ptr<Task>> _taskQueue;
    std::atomic<bool> _done{false};
    std::atomic<bool> _stopping{false};

    // Held by pushTask while it shrinks or stretches the pool.
    std::mutex _resizeMutex;
    mutable std::mutex _idleThreadNumMutex;
    int _idleThreadNum = 0;

    mutable std::mutex _queueMutex;
    std::condition_variable _taskCondition;
    // Notified under _queueMutex at every change that waitForStatus reports.
    mutable std::condition_variable _statusChanged;

    int _minWorkers = 0;
    int _maxWorkers = 0;
    std::atomic<int> _liveWorkers{0};

    // A monotonic clock: a change of the wall clock must not trigger or hold back a shrink.
    Clock _clock;
    std::chrono::steady_clock::time_point _lastShrinkCheck;
    float _shrinkInterval = 5.0f;
    int _shrinkStep = 2;
    int _stretchStep = 2;
    bool _fixedSize = false;
};

}  // namespace internal
