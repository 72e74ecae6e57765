// The decode pool: tasks on 1 to 8 workers with their results handed back, growth while every worker is
// busy, retirement of idle workers, dropping queued tasks by type or all at once, and stopping with tasks
// still queued. Also the engine front's plain pool.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "QfAudioEngine/internal/AudioEngineThreadPool.h"
#include "QfAudioEngine/internal/ThreadPool.h"
#include "ndk/android_log.h"

using internal::AudioEngineThreadPool;
using internal::ThreadPool;

namespace {

// Upper bound for the timed waits, not a delay: each returns as soon as its condition holds, so
// only a failing test spends the ten seconds.
const auto kWait = std::chrono::seconds(10);

// Holds tasks until opened; counts the tasks waiting at it.
class Gate {
  public:
    // The count rises under the same mutex its readers take, so a test that sees n tasks waiting
    // knows that n workers are held here. _open is not reset, so once the gate is open later calls
    // go straight through.
    void pass() {
        std::unique_lock<std::mutex> lock(_mutex);
        ++_waiting;
        // Wakes waitForWaiting(), which shares this condition variable with the parked tasks. Both
        // sides wait on a predicate, so a wake-up meant for the other one does no harm.
        _changed.notify_all();
        _changed.wait(lock, [this] { return _open; });
        --_waiting;
    }
    void open() {
        std::lock_guard<std::mutex> lock(_mutex);
        _open = true;
        // Several tasks can be parked at once, so all of them are woken, not one.
        _changed.notify_all();
    }
    int waiting() {
        std::lock_guard<std::mutex> lock(_mutex);
        return _waiting;
    }
    // Waits for at least count tasks and gives false on timeout. A test that needs the exact
    // number also checks waiting().
    bool waitForWaiting(int count) {
        std::unique_lock<std::mutex> lock(_mutex);
        return _changed.wait_for(lock, kWait, [&] { return _waiting >= count; });
    }

  private:
    std::mutex _mutex;
    std::condition_variable _changed;
    int _waiting = 0;
    bool _open = false;
};

// Counts what the tasks did.
class Counter {
  public:
    void add() {
        std::lock_guard<std::mutex> lock(_mutex);
        ++_count;
        _changed.notify_all();
    }
    // True once at least count calls have been made. More may follow, so an exact total is checked
    // through value() after the pool has settled.
    bool waitFor(int count) {
        std::unique_lock<std::mutex> lock(_mutex);
        return _changed.wait_for(lock, kWait, [&] { return _count >= count; });
    }
    int value() {
        std::lock_guard<std::mutex> lock(_mutex);
        return _count;
    }

  private:
    std::mutex _mutex;
    std::condition_variable _changed;
    int _count = 0;
};

// The shrink interval's clock; read by the pool on the test's thread only.
class FakeClock {
  public:
    // The returned function points back at this object, so the clock must outlive the pool's use
    // of it. The tests declare the clock before the pool, which destroys it after the pool.
    ThreadPool::Clock source() {
        return [this] { return _now; };
    }
    void advance(std::chrono::milliseconds step) { _now += step; }

  private:
    std::chrono::steady_clock::time_point _now{std::chrono::hours(1)};
};

using Status = ThreadPool::Status;

// Waits on the pool's own view of its workers and queue. A task can show its effect before its
// worker is counted as idle again, so a Gate or Counter alone does not prove that the next push
// finds that worker free.
bool settles(const ThreadPool& pool, const std::function<bool(const Status&)>& ready) {
    return pool.waitForStatus(ready, std::chrono::duration_cast<std::chrono::milliseconds>(kWait));
}

// Every worker parked and nothing queued.
bool allIdle(const Status& status) {
    // Compared with the live count rather than a fixed number, so it holds while the pool shrinks
    // from 5 workers to 1.
    return status.idle == status.live && status.queued == 0;
}

class FixedPoolTest : public ::testing::TestWithParam<int> {};

TEST_P(FixedPoolTest, RunsEveryTaskOnItsWorkersAndHandsTheResultsBack) {
    const int workers = GetParam();
    std::unique_ptr<ThreadPool> pool(ThreadPool::newFixedThreadPool(workers));
    EXPECT_EQ(pool->getInitedThreadNum(), workers);

    std::mutex mutex;
    std::set<int> slots;
    std::vector<std::future<long>> results;
    for (int i = 0; i < 200; ++i) {
        // A std::promise can only be moved, so a lambda owning one could not be copied. The shared
        // pointer keeps the task copyable.
        auto promise = std::make_shared<std::promise<long>>();
        results.push_back(promise->get_future());
        pool->pushTask([i, promise, &mutex, &slots](int tid) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                slots.insert(tid);
            }
            // Set last, after the lock is released: once the future is ready the task no longer
            // touches mutex or slots, which live on the test's stack and are destroyed before the
            // pool.
            promise->set_value(static_cast<long>(i) * i);
        });
    }
    for (int i = 0; i < 200; ++i) {
        // A bounded wait before get(), which would block forever if the pool lost a task.
        ASSERT_EQ(results[i].wait_for(kWait), std::future_status::ready) << i;
        EXPECT_EQ(results[i].get(), static_cast<long>(i) * i);
    }
    std::lock_guard<std::mutex> lock(mutex);
    ASSERT_FALSE(slots.empty());
    // The set is sorted, so its two ends bound every id seen: with 3 workers they must lie in 0 to
    // 2. Not every id has to appear, since a quick worker may take several tasks.
    EXPECT_GE(*slots.begin(), 0);
    EXPECT_LT(*slots.rbegin(), workers);
    // A fixed pool never grows, however busy.
    EXPECT_EQ(pool->getInitedThreadNum(), workers);
}

// The end of Range is exclusive, so this runs the test with 1 to 8 workers.
INSTANTIATE_TEST_SUITE_P(Workers, FixedPoolTest, ::testing::Range(1, 9),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::to_string(info.param) + (info.param == 1 ? "Worker" : "Workers");
                         });

TEST(ThreadPoolTest, CachedPoolStartsAtItsMinimumAndGrowsByTheStretchStepUpToItsMaximum) {
    // A clock that stands still: however slow the run, no push shrinks the pool.
    FakeClock clock;
    // The arguments are the minimum, the maximum, the shrink interval in seconds, the shrink step
    // and the stretch step.
    std::unique_ptr<ThreadPool> pool(ThreadPool::newCachedThreadPool(1, 8, 5.0f, 2, 2));
    pool->setClock(clock.source());
    EXPECT_EQ(pool->getInitedThreadNum(), 1);
    // Without this wait the first push could come before the worker has parked, find none idle and
    // grow the pool too early.
    ASSERT_TRUE(settles(*pool, [](const Status& s) { return s.idle == 1; }));

    Gate gate;
    pool->pushTask([&gate](int) { gate.pass(); });
    ASSERT_TRUE(gate.waitForWaiting(1));
    EXPECT_EQ(pool->getInitedThreadNum(), 1) << "an idle worker took the task: no growth";

    // Every worker busy: the next push starts two more.
    ASSERT_TRUE(settles(*pool, [](const Status& s) { return s.idle == 0; }));
    pool->pushTask([&gate](int) { gate.pass(); });
    EXPECT_EQ(pool->getInitedThreadNum(), 3);

    // Keep pushing once every task has settled on a worker or in the queue: the pool stops at 8.
    // Tasks at the closed gate stay there, so both waits end in one settled state.
    for (int pushed = 2; pushed < 12; ++pushed) {
        const int live = pool->getInitedThreadNum();
        // Tasks beyond the live workers stay queued: with 9 pushed and 8 live, 8 wait at the gate
        // and 1 in the queue.
        const int busy = std::min(pushed, live);
        ASSERT_TRUE(gate.waitForWaiting(busy));
        ASSERT_TRUE(settles(*pool, [&](const Status& s) { return s.idle == live - busy; }));
        ASSERT_EQ(gate.waiting(), busy);
        // Growth comes only on a push that finds no idle worker. With a step of 2 the live count
        // goes 3, 5, 7 and then 8, where the maximum cuts the last step to one.
        pool->pushTask([&gate](int) { gate.pass(); });
        EXPECT_LE(pool->getInitedThreadNum(), 8);
    }
    EXPECT_EQ(pool->getInitedThreadNum(), 8);
    gate.open();
    // The gate is declared after the pool and so is destroyed first. This wait makes sure that no
    // task is still inside it by then.
    ASSERT_TRUE(settles(*pool, [](const Status& s) { return s.queued == 0 && s.idle == 8; }));
}

TEST(ThreadPoolTest, APushAfterTheShrinkIntervalRetiresIdleWorkersDownToTheMinimum) {
    FakeClock clock;
    // Here the shrink interval is 0.2 seconds, two workers retire at a time and four are added at
    // a time.
    std::unique_ptr<ThreadPool> pool(ThreadPool::newCachedThreadPool(1, 8, 0.2f, 2, 4));
    pool->setClock(clock.source());
    Gate gate;
    // Grow to 5 workers: 1, then +4 on a push that finds none idle.
    ASSERT_TRUE(settles(*pool, [](const Status& s) { return s.idle == 1; }));
    pool->pushTask([&gate](int) { gate.pass(); });
    ASSERT_TRUE(gate.waitForWaiting(1));
    ASSERT_TRUE(settles(*pool, [](const Status& s) { return s.idle == 0; }));
    pool->pushTask([&gate](int) { gate.pass(); });
    ASSERT_EQ(pool->getInitedThreadNum(), 5);
    gate.open();
    ASSERT_TRUE(settles(*pool, [](const Status& s) { return s.idle == 5 && s.queued == 0; }));

    Counter ran;
    auto pushAfter = [&](std::chrono::milliseconds step) {
        // The pool must be fully idle first, since only idle workers retire and a push that finds
        // none would grow the pool. A failed ASSERT here leaves the lambda, not the test.
        ASSERT_TRUE(settles(*pool, allIdle));
        clock.advance(step);
        pool->pushTask([&ran](int) { ran.add(); });
    };
    // The interval adds up over pushes that come before its end.
    pushAfter(std::chrono::milliseconds(150));
    EXPECT_EQ(pool->getInitedThreadNum(), 5);
    // 150 ms was short of the 200 ms interval; with these 100 ms the sum is 250 ms, so this push
    // takes the pool from 5 to 3.
    pushAfter(std::chrono::milliseconds(100));
    EXPECT_EQ(pool->getInitedThreadNum(), 3) << "two idle workers retired";
    ASSERT_TRUE(ran.waitFor(2));

    // Within the interval after a shrink nothing more retires; after it, the next two go, never below the
    // minimum.
    pushAfter(std::chrono::milliseconds(0));
    pushAfter(std::chrono::milliseconds(150));
    EXPECT_EQ(pool->getInitedThreadNum(), 3);
    // The first round retires two, from 3 to 1. The other two rounds also pass the interval and
    // must leave the last worker alone.
    for (int round = 0; round < 3; ++round) pushAfter(std::chrono::milliseconds(250));
    EXPECT_EQ(pool->getInitedThreadNum(), 1);
    // Two pushes before the first check, two within the interval and three in the rounds make
    // seven.
    ASSERT_TRUE(ran.waitFor(7));
    EXPECT_TRUE(settles(*pool, allIdle));
    EXPECT_EQ(ran.value(), 7);
}

TEST(ThreadPoolTest, NonPositiveSettingsKeepTheDefaults) {
    std::unique_ptr<ThreadPool> pool(ThreadPool::newCachedThreadPool(1, 8, -1.0f, 0, 0));
    EXPECT_FLOAT_EQ(pool->getShrinkInterval(), 5.0f);
    EXPECT_EQ(pool->getShrinkStep(), 2);
    EXPECT_EQ(pool->getStretchStep(), 2);
    EXPECT_FALSE(pool->isFixedSize());
    // The setters follow the same rule as the factory: a value of zero or below leaves the current
    // one in place.
    pool->setShrinkStep(-3);
    pool->setStretchStep(0);
    pool->setShrinkInterval(-0.5f);
    EXPECT_EQ(pool->getShrinkStep(), 2);
    EXPECT_EQ(pool->getStretchStep(), 2);
    EXPECT_FLOAT_EQ(pool->getShrinkInterval(), 5.0f);
    // A maximum below the minimum is raised to it.
    std::unique_ptr<ThreadPool> raised(ThreadPool::newCachedThreadPool(3, 1, 5.0f, 2, 2));
    EXPECT_EQ(raised->getMaxThreadNum(), 3);
    EXPECT_EQ(raised->getInitedThreadNum(), 3);
}

TEST(ThreadPoolTest, DroppingQueuedTasksByTypeKeepsTheOthersInOrder) {
    // With one worker the order of running is the order of the queue, which is what the final
    // check reads.
    std::unique_ptr<ThreadPool> pool(ThreadPool::newSingleThreadPool());
    Gate gate;
    pool->pushTask([&gate](int) { gate.pass(); });
    ASSERT_TRUE(gate.waitForWaiting(1));

    std::mutex mutex;
    std::vector<int> order;
    auto record = [&](int id) {
        // id is copied because record's parameter is gone once record returns; mutex and order are
        // held by reference and outlast the tasks.
        return [&, id](int) {
            std::lock_guard<std::mutex> lock(mutex);
            order.push_back(id);
        };
    };
    const int types[] = {1, 2, 1, 2, 3, 1, 2};
    for (int i = 0; i < 7; ++i) pool->pushTask(record(i), types[i]);
    // The task held at the gate has left the queue and is not counted.
    EXPECT_EQ(pool->getTaskNum(), 7);
    pool->stopTasksByType(1);
    // Types 1 sit at positions 0, 2 and 5, so three tasks go and 1, 3, 4 and 6 stay.
    EXPECT_EQ(pool->getTaskNum(), 4);
    gate.open();
    ASSERT_TRUE(settles(*pool, [](const Status& s) { return s.queued == 0 && s.idle == 1; }));
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(order, (std::vector<int>{1, 3, 4, 6}));
}

TEST(ThreadPoolTest, StopAllTasksDropsWhatIsQueuedAndTheRunningTaskFinishes) {
    std::unique_ptr<ThreadPool> pool(ThreadPool::newSingleThreadPool());
    Gate gate;
    Counter finished;
    pool->pushTask([&](int) {
        gate.pass();
        finished.add();
    });
    ASSERT_TRUE(gate.waitForWaiting(1));
    std::atomic<int> dropped{0};
    for (int i = 0; i < 5; ++i) pool->pushTask([&dropped](int) { ++dropped; });
    pool->stopAllTasks();
    EXPECT_EQ(pool->getTaskNum(), 0);
    gate.open();
    ASSERT_TRUE(finished.waitFor(1));
    // The pool still takes work afterwards.
    pool->pushTask([&finished](int) { finished.add(); });
    ASSERT_TRUE(finished.waitFor(2));
    // Checked after a later task has finished on the only worker, so any task left in the queue
    // ahead of it would already have run and been counted.
    EXPECT_EQ(dropped, 0);
}

TEST(ThreadPoolTest, StopWithTasksQueuedLetsRunningTasksEndAndDropsTheRest) {
    std::unique_ptr<ThreadPool> pool(ThreadPool::newFixedThreadPool(2));
    Gate gate;
    std::atomic<int> ran{0};
    for (int i = 0; i < 12; ++i) {
        pool->pushTask([&](int) {
            gate.pass();
            ++ran;
        });
    }
    ASSERT_TRUE(gate.waitForWaiting(2));
    // stop() waits for the running tasks, and they wait at the gate. Called on this thread it
    // would never return, as the gate is opened further down.
    std::thread stopper([&] { pool->stop(); });
    // The gate may open only once the pool is marked stopped. Any earlier, a released worker could
    // take one of the ten queued tasks and ran would exceed 2.
    ASSERT_TRUE(settles(*pool, [](const Status& s) { return s.stopped; }));
    gate.open();
    stopper.join();
    EXPECT_EQ(ran, 2) << "queued tasks are not run once the pool stops";
    EXPECT_EQ(pool->getInitedThreadNum(), 0);
    EXPECT_EQ(pool->getTaskNum(), 0);

    // After stop: queued, never run, and no worker is started for it.
    pool->pushTask([&ran](int) { ++ran; });
    EXPECT_EQ(pool->getTaskNum(), 1);
    EXPECT_EQ(pool->getInitedThreadNum(), 0);
    // A second stop and then the destructor both meet a stopped pool with a task still queued;
    // neither may run it.
    pool->stop();
    pool.reset();
    EXPECT_EQ(ran, 2);
}

TEST(ThreadPoolTest, CachedPoolPushAfterStopStartsNoWorker) {
    std::unique_ptr<ThreadPool> pool(ThreadPool::newCachedThreadPool(1, 8, 5.0f, 2, 2));
    pool->stop();
    std::atomic<int> ran{0};
    // A cached pool grows on a push that finds no idle worker. With no workers left that is the
    // case here, and the stop must win over growth.
    pool->pushTask([&ran](int) { ++ran; });
    EXPECT_EQ(pool->getInitedThreadNum(), 0);
    EXPECT_EQ(pool->getTaskNum(), 1);
    pool.reset();
    EXPECT_EQ(ran, 0);
}

TEST(ThreadPoolTest, JoinThreadOutsideTheSlotsLogsAndDoesNothing) {
    std::unique_ptr<ThreadPool> pool(ThreadPool::newFixedThreadPool(2));
    ndk::AndroidLog::startCapture();
    // A pool of two has slots 0 and 1, so -1 and 2 lie just outside either end.
    pool->joinThread(-1);
    pool->joinThread(2);
    const auto lines = ndk::AndroidLog::takeCaptured();
    ndk::AndroidLog::stopCapture();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].priority, ANDROID_LOG_DEBUG);
    EXPECT_EQ(lines[0].tag, "ThreadPool");
    EXPECT_EQ(lines[0].message, "Invalid thread id -1\n");
    EXPECT_EQ(lines[1].message, "Invalid thread id 2\n");
    EXPECT_EQ(pool->getInitedThreadNum(), 2);
}

TEST(ThreadPoolTest, DefaultPoolIsOneCachedPoolUntilDestroyed) {
    ThreadPool* pool = ThreadPool::getDefaultThreadPool();
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(ThreadPool::getDefaultThreadPool(), pool);
    EXPECT_EQ(pool->getMinThreadNum(), 4);
    EXPECT_EQ(pool->getMaxThreadNum(), 20);
    std::promise<void> ran;
    pool->pushTask([&ran](int) { ran.set_value(); });
    // Also keeps ran alive until the task has used it, since the promise is on this test's stack.
    EXPECT_EQ(ran.get_future().wait_for(kWait), std::future_status::ready);
    ThreadPool::destroyDefaultThreadPool();
    // The second call finds no default pool and must do nothing.
    ThreadPool::destroyDefaultThreadPool();
}

TEST(AudioEngineThreadPoolTest, RunsTasksAndStopsWithTasksQueued) {
    std::atomic<int> ran{0};
    Gate gate;
    // The first argument chooses detached workers, the second their number.
    auto pool = std::make_unique<AudioEngineThreadPool>(false, 2);
    std::vector<std::future<void>> done;
    for (int i = 0; i < 20; ++i) {
        auto promise = std::make_shared<std::promise<void>>();
        done.push_back(promise->get_future());
        pool->addTask([promise, &ran] {
            ++ran;
            promise->set_value();
        });
    }
    for (auto& future : done) ASSERT_EQ(future.wait_for(kWait), std::future_status::ready);

    pool->addTask([&gate] { gate.pass(); });
    pool->addTask([&gate] { gate.pass(); });
    // Both workers are now held, so the five tasks added next can only queue.
    ASSERT_TRUE(gate.waitForWaiting(2));
    for (int i = 0; i < 5; ++i) pool->addTask([&ran] { ++ran; });
    // The destructor waits for the two running tasks, released once the workers were told to stop, and
    // drops the five queued ones.
    pool->setStopHook([&gate] { gate.open(); });
    pool.reset();
    EXPECT_EQ(ran, 20);
}

TEST(AudioEngineThreadPoolTest, DetachedWorkersOutliveThePool) {
    // Shared with the task, because a detached worker may still be using the gate and the promise
    // after the test's own references are gone.
    auto gate = std::make_shared<Gate>();
    auto finished = std::make_shared<std::promise<void>>();
    auto future = finished->get_future();
    {
        AudioEngineThreadPool pool(true, 1);
        pool.addTask([gate, finished] {
            gate->pass();
            finished->set_value();
        });
        // The task must have started before the pool goes, so that it is a running task and not a
        // queued one that is left behind.
        ASSERT_TRUE(gate->waitForWaiting(1));
    }
    // The pool is gone; its worker ends its task and then itself without touching it.
    gate->open();
    EXPECT_EQ(future.wait_for(kWait), std::future_status::ready);
}

}  // namespace
