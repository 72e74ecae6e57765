/*
 * Drives a Scheduler by hand, one update(dt) at a time, and compares which callbacks ran, in which
 * frame and with what dt. Three kinds of work go in: one update function per target, timers named
 * by a key and a target, and functions queued from other threads. Within a frame the expected logs
 * put updates first, by priority, then timers, then the queue. Callbacks write into locals of the
 * test body, which are gone before TearDown, so no frame may run after the body ends.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/scheduler.h"

using namespace engine;

namespace {

// A target with no behaviour of its own. Tests keep these on the stack or in a vector, so the
// creator's reference must never be released.
struct Object : Ref {};

constexpr unsigned int kForever = Scheduler::REPEAT_FOREVER;

// Parentheses matter: they make n elements of value dt, where braces would make a two-element
// list.
std::vector<float> repeated(float dt, int n) {
    return std::vector<float>(n, dt);
}

// Holds the creator's reference to one scheduler per test. Table tests make their own scheduler
// per row instead, so that no entry leaks from one row into the next.
class SchedulerTest : public ::testing::Test {
  protected:
    void SetUp() override { scheduler = new Scheduler(); }
    void TearDown() override {
        // Null when a test has given the reference away; releasing again would be one release too
        // many.
        if (scheduler) scheduler->release();
    }
    // Runs one frame, numbered from 1.
    void frame(float dt = 0.1f) {
        // Counted before the update, so a callback that reads current sees the number of the frame
        // it is running in.
        ++current;
        scheduler->update(dt);
    }
    // Keeps the log by reference and the name by copy: the log must outlive the frames, while the
    // parameter is gone when this returns.
    Scheduler::Callback note(std::vector<std::string>& log, std::string name) {
        return [&log, name](float) { log.push_back(name); };
    }

    Scheduler* scheduler = nullptr;
    int current = 0;
};

}  // namespace

// Lower numbers run first and ties keep arrival order. In "mixed", target 3 (-10) leads, then 1
// (-1), 2 and 4 (both 0), 6 (1), and last 0 and 5 (both 5).
TEST_F(SchedulerTest, UpdatesRunByPriorityThenInArrivalOrder) {
    const struct {
        const char* name;
        std::vector<int> priorities;  // scheduled in this order, target i gets priorities[i]
        std::vector<int> order;       // targets in call order
    } cases[] = {
        {"mixed", {5, -1, 0, -10, 0, 5, 1}, {3, 1, 2, 4, 6, 0, 5}},
        {"equal priorities keep arrival", {0, 0, 0}, {0, 1, 2}},
        {"negatives ascending", {-1, -3, -2}, {1, 2, 0}},
        {"system priority ahead of all",
         {0, Scheduler::PRIORITY_SYSTEM, Scheduler::PRIORITY_NON_SYSTEM_MIN},
         {1, 2, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scheduler* s = new Scheduler();
        // Sized once and never grown, because the scheduler is given the addresses of the
        // elements.
        std::vector<Object> targets(c.priorities.size());
        std::vector<int> order;
        for (size_t i = 0; i < targets.size(); ++i)
            s->scheduleUpdate(&targets[i], c.priorities[i], false,
                              [&order, i](float) { order.push_back(int(i)); });
        s->update(0.1f);
        EXPECT_EQ(order, c.order);
        s->release();
    }
}

// A target has a single update function. Scheduling it again swaps the function; its place in the
// order changes only with the priority.
TEST_F(SchedulerTest, SchedulingAnUpdateAgainReplacesIt) {
    Object a, b, c;
    std::vector<std::string> log;
    scheduler->scheduleUpdate(&a, 0, false, note(log, "a"));
    scheduler->scheduleUpdate(&b, 0, false, note(log, "b"));
    scheduler->scheduleUpdate(&c, 0, false, note(log, "c"));
    scheduler->scheduleUpdate(&a, 0, false, note(log, "a2"));   // same priority: new function, same place
    scheduler->scheduleUpdate(&c, -1, false, note(log, "c2"));  // new priority: moves
    frame();
    EXPECT_EQ(log, (std::vector<std::string>{"c2", "a2", "b"}));

    // Moved during a frame: waits for the next one.
    log.clear();
    // In the first frame this moves b from priority 0 to 1, so neither the old b nor the new one
    // runs. In the second frame b is already at priority 1: the same call replaces its function in
    // place, and b runs in that frame.
    scheduler->scheduleUpdate(&a, 0, false, [&](float) {
        log.push_back("a");
        scheduler->scheduleUpdate(&b, 1, false, note(log, "b moved"));
    });
    frame();
    frame();
    EXPECT_EQ(log, (std::vector<std::string>{"c2", "a", "c2", "a", "b moved"}));
}

// Without a callback, scheduleUpdate calls the target's own update(float). That method is not
// virtual in Ref's name here, so the call has to go through the target's static type.
TEST_F(SchedulerTest, TypedUpdateCallsTheTargetsUpdate) {
    struct Updatable : Ref {
        float total = 0;
        void update(float dt) { total += dt; }
    } target;
    scheduler->scheduleUpdate(&target, 0, false);
    frame(0.25f);
    frame(0.5f);
    EXPECT_FLOAT_EQ(target.total, 0.75f);
    EXPECT_TRUE(scheduler->isUpdateScheduled(&target));
    scheduler->unscheduleUpdate(&target);
    EXPECT_FALSE(scheduler->isUpdateScheduled(&target));
}

// Repeat counts the runs after the first, and leftover time carries over. With interval 1 and
// frames of 2.5, 2.5 and 0.5, the first frame runs twice and keeps 0.5, the second reaches 3.0 and
// runs three times, the third runs none. A delay replaces the wait for the first run only: delay
// 0.5 and interval 1 in one frame of 3.0 give runs at 0.5, 1.5 and 2.5.
TEST_F(SchedulerTest, TimerRunsPerFrame) {
    const struct {
        const char* name;
        float interval;
        unsigned int repeat;
        float delay;
        std::vector<float> dts;
        std::vector<int> runs;  // per frame
    } cases[] = {
        {"interval 0 runs every frame, whatever the dt", 0, kForever, 0, {0.1f, 0, 5.0f, 0.1f}, {1, 1, 1, 1}},
        {"repeat 2 runs three times",
         1.0f,
         2,
         0,
         repeated(0.25f, 16),
         {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0}},
        {"repeat 0 runs once", 1.0f, 0, 0, repeated(0.5f, 6), {0, 1, 0, 0, 0, 0}},
        {"delay first, then the interval", 0.5f, 1, 1.0f, repeated(0.25f, 8), {0, 0, 0, 1, 0, 1, 0, 0}},
        {"frames longer than the interval catch up", 1.0f, kForever, 0, {2.5f, 2.5f, 0.5f}, {2, 3, 0}},
        {"interval 0 after a delay", 0, 2, 0.5f, repeated(0.25f, 6), {0, 1, 1, 1, 0, 0}},
        {"one frame covering the delay and intervals", 1.0f, kForever, 0.5f, {3.0f}, {3}},
        {"sixty frames make a second", 1.0f, kForever, 0, repeated(1.0f / 60.0f, 61),
         [] {
             // Index 59 is the sixtieth frame. Adding 1/60 sixty times in float need not give
             // exactly 1, and that rounding must not push the run into frame 61.
             std::vector<int> runs(61, 0);
             runs[59] = 1;
             return runs;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scheduler* s = new Scheduler();
        Object target;
        int runs = 0;
        s->schedule([&runs](float) { ++runs; }, &target, c.interval, c.repeat, c.delay, false, "t");
        std::vector<int> perFrame;
        for (float dt : c.dts) {
            // The difference gives the runs of this frame alone, so a catch-up frame counts as 2
            // or 3 and not just as "ran".
            const int before = runs;
            s->update(dt);
            perFrame.push_back(runs - before);
        }
        EXPECT_EQ(perFrame, c.runs);
        s->release();
    }
}

// An interval timer gets its interval, not the frame's dt: 0.25 + 2.5 = 2.75 makes two runs of
// 1.0. The first run after a delay gets the delay, 0.5. The values are exact in binary, so whole
// vectors can be compared with ==.
TEST_F(SchedulerTest, TimerIsPassedTheTimeItStandsFor) {
    Object target;
    std::vector<float> everyFrame, interval, delayed;
    scheduler->schedule([&](float dt) { everyFrame.push_back(dt); }, &target, 0, false, "every");
    scheduler->schedule([&](float dt) { interval.push_back(dt); }, &target, 1.0f, false, "interval");
    scheduler->schedule([&](float dt) { delayed.push_back(dt); }, &target, 1.0f, 1, 0.5f, false, "delayed");
    frame(0.25f);
    frame(2.5f);
    EXPECT_EQ(everyFrame, (std::vector<float>{0.25f, 2.5f}));
    EXPECT_EQ(interval, (std::vector<float>{1.0f, 1.0f}));
    EXPECT_EQ(delayed, (std::vector<float>{0.5f, 1.0f}));
}

// Timers run after updates, so "first", scheduled by an update in frame 2, could still run in
// frame 2; it must wait for frame 3, and "second" for frame 4.
TEST_F(SchedulerTest, TimersScheduledDuringAFrameFirstRunInALaterFrame) {
    Object target;
    std::vector<std::pair<std::string, int>> log;
    // Scheduled between frames: runs in the next update.
    scheduler->schedule([&](float) { log.emplace_back("before", current); }, &target, 0, 0, 0, false,
                        "before");
    // A state machine stepping through zero-interval timers: N+1, then N+2.
    scheduler->scheduleUpdate(&target, 0, false, [&](float) {
        if (current != 2) return;
        scheduler->schedule(
            [&](float) {
                log.emplace_back("first", current);
                scheduler->schedule([&](float) { log.emplace_back("second", current); }, &target, 0, 0, 0,
                                    false, "second");
            },
            &target, 0, 0, 0, false, "first");
    });
    // The frame in which an interval timer is scheduled does not count towards it.
    scheduler->schedule(
        [&](float) {
            log.emplace_back("starter", current);
            // Scheduled in frame 1 with interval 1.0: frames 2 and 3 add 0.5 each, so it runs in
            // frame 3. Counting frame 1 as well would bring it to frame 2.
            scheduler->schedule([&](float) { log.emplace_back("late", current); }, &target, 1.0f, 0, 0, false,
                                "late");
        },
        &target, 0, 0, 0, false, "starter");
    for (int i = 0; i < 6; ++i) frame(0.5f);
    EXPECT_EQ(log, (std::vector<std::pair<std::string, int>>{
                       {"before", 1}, {"starter", 1}, {"late", 3}, {"first", 3}, {"second", 4}}));
}

TEST_F(SchedulerTest, SchedulingAnExistingKeyOnlyChangesItsInterval) {
    Object target;
    int original = 0, replacement = 0;
    scheduler->schedule([&](float) { ++original; }, &target, 1.0f, false, "k");
    frame(0.25f);
    // Only the 0.5 is taken over. The new callback is dropped, and so is the repeat of 0: the
    // original still runs twice and stays scheduled.
    scheduler->schedule([&](float) { ++replacement; }, &target, 0.5f, 0, 0, false, "k");
    frame(0.25f);  // accumulated 0.5: the new interval is reached
    frame(0.25f);
    frame(0.25f);
    EXPECT_EQ(original, 2);
    EXPECT_EQ(replacement, 0);
    EXPECT_TRUE(scheduler->isScheduled("k", &target));
    scheduler->unschedule("k", &target);
    EXPECT_FALSE(scheduler->isScheduled("k", &target));
}

// A timer must be gone before its last callback starts. Otherwise scheduling the same key from
// inside would only change the interval of the ending timer, and the chain would stop after one
// run.
TEST_F(SchedulerTest, TheLastRunMayScheduleItsOwnKeyAgain) {
    Object target;
    std::vector<int> frames;
    // Starts true so that the check below fails if the callback never runs.
    bool scheduledDuringLastRun = true;
    // Has to be a named std::function, since the lambda passes itself on to schedule.
    std::function<void(float)> once = [&](float) {
        frames.push_back(current);
        scheduledDuringLastRun = scheduler->isScheduled("once", &target);
        if (frames.size() < 3) scheduler->schedule(once, &target, 0, 0, 0, false, "once");
    };
    scheduler->schedule(once, &target, 0, 0, 0, false, "once");
    for (int i = 0; i < 5; ++i) frame();
    EXPECT_EQ(frames, (std::vector<int>{1, 2, 3}));
    EXPECT_FALSE(scheduledDuringLastRun);
    EXPECT_FALSE(scheduler->isScheduled("once", &target));
}

// Removal must also hold for entries still to come in the running pass: b's update and t2 fall to
// a's update, t3 to t1. Removing b's update leaves b's timer t4 alone.
TEST_F(SchedulerTest, UnschedulingFromCallbacksTakesEffectAtOnce) {
    Object a, b, c;
    std::vector<std::string> log;
    scheduler->scheduleUpdate(&a, 0, false, [&](float) {
        log.push_back("a");
        scheduler->unscheduleUpdate(&a);  // itself
        scheduler->unscheduleUpdate(&b);  // later in this pass
        scheduler->unschedule("t2", &c);
    });
    scheduler->scheduleUpdate(&b, 1, false, note(log, "b"));
    scheduler->schedule(
        [&](float) {
            log.push_back("t1");
            scheduler->unschedule("t3", &c);
        },
        &c, 0, false, "t1");
    scheduler->schedule(note(log, "t2"), &c, 0, false, "t2");
    scheduler->schedule(note(log, "t3"), &c, 0, false, "t3");
    scheduler->schedule(note(log, "t4"), &b, 0, false, "t4");
    frame();
    frame();
    EXPECT_EQ(log, (std::vector<std::string>{"a", "t1", "t4", "t1", "t4"}));

    // Everything of a target, from another target's callback.
    log.clear();
    scheduler->scheduleUpdate(&a, -1, false, [&](float) { scheduler->unscheduleAllForTarget(&c); });
    frame();
    EXPECT_EQ(log, std::vector<std::string>{"t4"});
    EXPECT_FALSE(scheduler->isScheduled("t1", &c));
}

// The call comes from the middle of the update pass, so b's update and timer must already be
// missing from that first frame. The system entry has run by then and runs again in the second.
TEST_F(SchedulerTest, UnscheduleAllKeepsSystemEntries) {
    Object system, a, b;
    std::vector<std::string> log;
    scheduler->scheduleUpdate(&system, Scheduler::PRIORITY_SYSTEM, false, note(log, "system"));
    scheduler->scheduleUpdate(&a, 0, false, [&](float) {
        log.push_back("a");
        scheduler->unscheduleAll();
    });
    scheduler->scheduleUpdate(&b, 1, false, note(log, "b"));
    scheduler->schedule(note(log, "timer"), &b, 0, false, "timer");
    frame();
    frame();
    EXPECT_EQ(log, (std::vector<std::string>{"system", "a", "system"}));
    EXPECT_FALSE(scheduler->isUpdateScheduled(&b));
    EXPECT_TRUE(scheduler->isUpdateScheduled(&system));
}

TEST_F(SchedulerTest, PausedTargetsNeitherRunNorAccumulate) {
    Object a, b;
    int updates = 0, timer = 0;
    scheduler->scheduleUpdate(&a, 0, false, [&](float) { ++updates; });
    scheduler->schedule([&](float) { ++timer; }, &a, 1.0f, false, "t");
    scheduler->pauseTarget(&a);
    EXPECT_TRUE(scheduler->isTargetPaused(&a));
    // A target with entries: a new one joins its paused state whatever it asks for.
    scheduler->schedule([&](float) { ++timer; }, &a, 0, false, "joins");
    // Two seconds pass while a is paused; if they counted, "t" would run as soon as a resumes.
    for (int i = 0; i < 4; ++i) frame(0.5f);
    EXPECT_EQ(updates + timer, 0);

    scheduler->resumeTarget(&a);
    frame(0.5f);
    EXPECT_EQ(updates, 1);
    EXPECT_EQ(timer, 1);  // only "joins": "t" has 0.5 of its 1.0
    frame(0.5f);
    // "joins" runs again and "t" reaches 1.0, which makes 1 + 2 = 3.
    EXPECT_EQ(timer, 3);

    // Paused by an earlier callback in the same frame.
    scheduler->scheduleUpdate(&b, -1, false, [&](float) { scheduler->pauseTarget(&a); });
    frame(1.0f);
    EXPECT_EQ(updates, 2);
    EXPECT_EQ(timer, 3);

    // Pausing belongs to targets with entries.
    Object lonely;
    // With no entry to carry the state, the pause is not remembered.
    scheduler->pauseTarget(&lonely);
    EXPECT_FALSE(scheduler->isTargetPaused(&lonely));
}

// A target of unknown type could be neither retained while its callback runs nor matched with the Ref it
// names, so the timer calls do not take one.
template <class Target, class = void>
struct TakesTimerTarget : std::false_type {};
// Chosen when the schedule call compiles for Target; otherwise substitution fails quietly and the
// false primary template is left. Nothing here is ever run.
template <class Target>
struct TakesTimerTarget<Target, std::void_t<decltype(std::declval<Scheduler&>().schedule(
                                    Scheduler::Callback(), std::declval<Target>(), 0.0f, false, ""))>>
    : std::true_type {};
template <class Target, class = void>
struct TakesBulkTarget : std::false_type {};
// True only if both calls compile for Target.
template <class Target>
struct TakesBulkTarget<
    Target, std::void_t<decltype(std::declval<Scheduler&>().unscheduleAllForTarget(std::declval<Target>())),
                        decltype(std::declval<Scheduler&>().pauseTarget(std::declval<Target>()))>>
    : std::true_type {};
// The positive checks give the negative ones their meaning: an expression that compiled for no
// type at all would pass those too.
static_assert(TakesTimerTarget<Object*>::value && TakesBulkTarget<Object*>::value);
static_assert(!TakesTimerTarget<void*>::value && !TakesBulkTarget<void*>::value);
static_assert(!TakesTimerTarget<const void*>::value);

// Mixin comes first and has data, so the Ref part of Both lies at another address than the whole
// object. Entries made or looked up through either pointer must still belong to one target.
TEST_F(SchedulerTest, RefTargetsAreTheSameWhateverPointerTypeNamesThem) {
    struct Mixin {
        virtual ~Mixin() = default;
        int value = 0;
    };
    struct Both : Mixin, Ref {};
    Both both;
    // With equal addresses the rest of the test would prove nothing.
    ASSERT_NE(static_cast<void*>(&both), static_cast<void*>(static_cast<Ref*>(&both)));

    int calls = 0;
    scheduler->scheduleUpdate(&both, 0, false, [&](float) { ++calls; });  // as Ref*
    scheduler->schedule([&](float) { ++calls; }, &both, 0, false, "k");   // as Both*
    EXPECT_TRUE(scheduler->isScheduled("k", static_cast<Ref*>(&both)));
    scheduler->pauseTarget(&both);
    EXPECT_TRUE(scheduler->isTargetPaused(static_cast<Ref*>(&both)));
    frame();
    EXPECT_EQ(calls, 0);
    scheduler->unscheduleAllForTarget(&both);
    EXPECT_FALSE(scheduler->isUpdateScheduled(&both));
    EXPECT_FALSE(scheduler->isScheduled("k", &both));
}

// The scaled dt reaches updates and timers alike: 0.25 is seen as 0.5, and two such frames fill
// the interval of 1.0.
TEST_F(SchedulerTest, TimeScaleMultipliesDt) {
    Object target;
    float seen = 0;
    int runs = 0;
    scheduler->setTimeScale(2.0f);
    scheduler->scheduleUpdate(&target, 0, false, [&](float dt) { seen = dt; });
    scheduler->schedule([&](float) { ++runs; }, &target, 1.0f, false, "t");
    frame(0.25f);
    EXPECT_FLOAT_EQ(seen, 0.5f);
    frame(0.25f);
    EXPECT_EQ(runs, 1);
}

TEST_F(SchedulerTest, QueuedFunctionsFromManyThreadsRunOnTheRenderingThreadInPerThreadOrder) {
    constexpr int kThreads = 8;
    constexpr int kPerThread = 500;
    const std::thread::id renderThread = std::this_thread::get_id();
    // Needs no lock: it is touched only by queued functions, which must run inside update on this
    // thread. The flag below is atomic because it would be written from another thread if that
    // rule broke.
    std::vector<std::pair<int, int>> ran;
    std::atomic<bool> offThread{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                // t and i are copied because the function runs after the loops have moved on.
                scheduler->performFunctionInRenderThread([&, t, i] {
                    if (std::this_thread::get_id() != renderThread) offThread = true;
                    ran.emplace_back(t, i);
                });
            }
        });
    }
    // Frames run while the threads are still queueing.
    for (int spins = 0; ran.size() < size_t(kThreads * kPerThread) && spins < 1000000; ++spins) frame(0.0f);
    // The spin limit, which keeps a lost function from hanging the test, can end the loop while
    // threads are still queueing. So join first, then run one more frame for whatever is left.
    for (std::thread& thread : threads) thread.join();
    frame(0.0f);

    EXPECT_FALSE(offThread);
    ASSERT_EQ(ran.size(), size_t(kThreads * kPerThread));
    // The next number expected from each thread. Threads may interleave freely, but each one's own
    // functions must arrive as 0, 1, 2 and so on.
    std::vector<int> next(kThreads, 0);
    for (const auto& [t, i] : ran) {
        ASSERT_EQ(i, next[t]) << "thread " << t;
        ++next[t];
    }
}

TEST_F(SchedulerTest, FunctionsQueuedWhileTheQueueRunsWaitForTheNextFrame) {
    std::vector<std::string> log;
    Object target;
    scheduler->schedule(note(log, "timer"), &target, 0, false, "timer");
    scheduler->performFunctionInRenderThread([&] {
        log.push_back("queued");
        // Running this in the same pass would let a function that queues itself again keep the
        // frame from ending.
        scheduler->performFunctionInRenderThread([&] { log.push_back("queued later"); });
    });
    // Queueing never runs the function directly, even when the caller is already on the rendering
    // thread.
    EXPECT_TRUE(log.empty());
    frame();
    EXPECT_EQ(log, (std::vector<std::string>{"timer", "queued"}));
    frame();
    EXPECT_EQ(log, (std::vector<std::string>{"timer", "queued", "timer", "queued later"}));
}

TEST_F(SchedulerTest, SchedulerReleasedByItsOwnCallbackLivesToTheEndOfTheFrame) {
    Object target;
    int timerRuns = 0;
    Scheduler* s = scheduler;
    scheduler = nullptr;  // the callback takes the fixture's reference
    // Gives up the only outside reference in the middle of update, which therefore needs one of
    // its own until the timers have run. Nothing may touch s once update returns.
    s->scheduleUpdate(&target, 0, false, [s](float) { s->release(); });
    s->schedule([&](float) { ++timerRuns; }, &target, 0, false, "t");
    s->update(0.1f);
    EXPECT_EQ(timerRuns, 1);
}

// Destroying a callback can run foreign code through its captures. Here that code removes another
// timer of the same target and adds one to b, so the scheduler's tables must be consistent before
// any callback is destroyed.
TEST_F(SchedulerTest, CapturesDestroyedOnUnscheduleMayCallBackIn) {
    struct Guard {
        std::function<void()> onDestroy;
        ~Guard() { onDestroy(); }
    };
    Object a, b;
    int replacementRuns = 0;
    auto makeHolder = [&](const std::string& victim) {
        auto guard = std::make_shared<Guard>();
        guard->onDestroy = [this, &a, &b, &replacementRuns, victim] {
            scheduler->unschedule(victim, &a);
            scheduler->schedule([&replacementRuns](float) { ++replacementRuns; }, &b, 0, false, victim);
        };
        // Copies of the callback share one guard, so onDestroy fires once, when the last copy
        // dies.
        return [guard](float) {};
    };
    // Outside a frame.
    scheduler->schedule(makeHolder("v1"), &a, 0, false, "holder1");
    scheduler->schedule([](float) {}, &a, 0, false, "v1");
    // No pass is running, so the captures die within this call and v1 has already changed hands at
    // the next line.
    scheduler->unschedule("holder1", &a);
    EXPECT_FALSE(scheduler->isScheduled("v1", &a));
    EXPECT_TRUE(scheduler->isScheduled("v1", &b));

    // Inside a frame: destroyed in the sweep after the pass.
    scheduler->schedule(makeHolder("v2"), &a, 0, false, "holder2");
    scheduler->schedule([](float) {}, &a, 0, false, "v2");
    // Still scheduled in the second frame, where holder2 is gone and the call has nothing to
    // remove.
    scheduler->scheduleUpdate(&a, 0, false, [&](float) { scheduler->unschedule("holder2", &a); });
    frame();
    EXPECT_FALSE(scheduler->isScheduled("v2", &a));
    EXPECT_TRUE(scheduler->isScheduled("v2", &b));
    frame();
    EXPECT_EQ(replacementRuns, 3);  // v1 in both frames, v2 in the second
}

TEST_F(SchedulerTest, TimersAndTargetsMadeOverFromOnesGoneStartAfresh) {
    Object a, b;
    int aRuns = 0, bRuns = 0;
    // a's timer ran three times and holds 0.9 s towards a fourth when a, paused, loses everything.
    scheduler->schedule([&](float) { ++aRuns; }, &a, 1.0f, false, "t");
    // 13 * 0.3 = 3.9: three runs and 0.9 left over.
    for (int i = 0; i < 13; ++i) frame(0.3f);
    EXPECT_EQ(aRuns, 3);
    scheduler->pauseTarget(&a);
    scheduler->unscheduleAllForTarget(&a);

    // b's entries may be made of what a left: none of a's time, runs or pause carries over.
    scheduler->schedule([&](float) { ++bRuns; }, &b, 1.0f, 1, 0.0f, false, "t");
    EXPECT_FALSE(scheduler->isTargetPaused(&b));
    // Leftover time from a would show here: 0.9 + 0.5 passes the interval of 1.0. Runs carried
    // over would show below, where a repeat of 1 would already be used up.
    frame(0.5f);
    EXPECT_EQ(bRuns, 0);
    for (int i = 0; i < 4; ++i) frame(0.5f);
    EXPECT_EQ(bRuns, 2) << "repeat 1: two runs";
    EXPECT_FALSE(scheduler->isScheduled("t", &b));
}
