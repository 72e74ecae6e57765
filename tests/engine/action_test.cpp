/*
 * Steps actions by hand with fixed lists of frame times and checks in which frame their callbacks
 * fire, how often, and when the action first reports done. Driver numbers the frames and hands out
 * callbacks that record the current number, while Probe and StartCounter serve as children that
 * log what a container does to them. They write through references into a test's locals, so a log
 * has to outlive the stepping. Created actions stay alive in the fixture's pool until TearDown
 * clears it.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/action_instant.h"
#include "engine/action_interval.h"
#include "engine/autorelease_pool.h"

using namespace engine;

namespace {

// Drives an action the way the action manager does: start, then one step per frame until done.
// Frames are numbered from 1; `fired` collects the frame of every recorded call.
class Driver {
  public:
    std::vector<int> fired;
    int frame = 0;
    // Zero means not done yet, which works because frame numbers start at 1.
    int doneAt = 0;

    // The callback holds a pointer to this driver and reads frame when it fires, not when it is
    // made, so the driver must still exist while the action is stepped.
    CallFunc* mark() {
        return CallFunc::create([this] { fired.push_back(frame); });
    }
    CallFunc* mark(std::vector<int>& into) {
        return CallFunc::create([this, &into] { into.push_back(frame); });
    }
    // Steps through all dts; keeps stepping after done (the manager would not) to show nothing runs twice.
    void run(Action* action, const std::vector<float>& dts) {
        action->startWithTarget(nullptr);
        for (float dt : dts) {
            // Count first, so a callback fired inside step records the frame that is running.
            ++frame;
            action->step(dt);
            if (!doneAt && action->isDone()) doneAt = frame;
        }
    }
};

std::vector<float> repeated(float dt, int n) {
    return std::vector<float>(n, dt);
}

// The frame in which the delivered dts first add up to `total`.
int frameReaching(const std::vector<float>& dts, double total) {
    // A double sum keeps added rounding small. 0.1f is slightly more than 0.1, so ten of them pass
    // 1.0 and the tenths case expects frame 10.
    double sum = 0;
    for (size_t i = 0; i < dts.size(); ++i) {
        sum += dts[i];
        if (sum >= total) return static_cast<int>(i) + 1;
    }
    return 0;
}

// An interval action that records what its container does to it.
class Probe : public ActionInterval {
  public:
    struct Log {
        std::vector<std::string> events;
        int starts = 0, stops = 0, finals = 0;
        std::vector<float> ts;
    };
    static Probe* create(float duration, Log& log, const std::string& name) {
        Probe* probe = new Probe(log, name);
        probe->initWithDuration(duration);
        probe->autorelease();
        return probe;
    }
    void startWithTarget(Node* target) override {
        ActionInterval::startWithTarget(target);
        ++_log.starts;
        _log.events.push_back(_name + ".start");
    }
    void stop() override {
        ++_log.stops;
        _log.events.push_back(_name + ".stop");
        ActionInterval::stop();
    }
    // Each update at t = 1 adds another end event, so a container that finishes a child twice
    // shows up in the log.
    void update(float t) override {
        _log.ts.push_back(t);
        if (t >= 1.0f) {
            ++_log.finals;
            _log.events.push_back(_name + ".end");
        }
    }
    Probe* clone() const override { return create(_duration, _log, _name); }

  private:
    Probe(Log& log, std::string name) : _log(log), _name(std::move(name)) {}
    Log& _log;
    std::string _name;
};

// An instant action that acts in startWithTarget, as some callers' callback actions do.
class StartCounter : public ActionInstant {
  public:
    static StartCounter* create(int& count) {
        StartCounter* action = new StartCounter(count);
        action->autorelease();
        return action;
    }
    void startWithTarget(Node* target) override {
        ActionInstant::startWithTarget(target);
        ++_count;
    }
    StartCounter* clone() const override { return create(_count); }

  private:
    explicit StartCounter(int& count) : _count(count) {}
    int& _count;
};

class ActionTest : public ::testing::Test {
  protected:
    // Members are destroyed in reverse order, driver before pool. Clearing here releases the
    // actions while the driver that their callbacks point to still exists.
    void TearDown() override { pool.clear(); }
    AutoreleasePool pool;
    Driver driver;
};

}  // namespace

TEST_F(ActionTest, DelayThenCallFiresOnceInTheFrameTheAccumulatedTimeReachesTheDelay) {
    // Expected values are frame numbers. In the third case 0.5 + 0.49 = 0.99 stays short and 0.02
    // more passes 1.0 in frame 3. For the last two cases frameReaching works the frame out from
    // the same dts, because float rounding could move it.
    const struct {
        const char* name;
        std::vector<float> dts;
        int expected;
    } cases[] = {
        {"quarters", repeated(0.25f, 8), 4},
        {"exact halves", {0.5f, 0.5f, 0.5f}, 2},
        {"just short, then over", {0.5f, 0.49f, 0.02f, 0.1f}, 3},
        {"zero frames first", {0, 0, 1.0f, 1.0f}, 3},
        {"one step overshooting far", {5.0f, 5.0f}, 1},
        {"sixty frames a second", repeated(1.0f / 60.0f, 70), 60},
        {"thirty frames a second", repeated(1.0f / 30.0f, 40), 30},
        {"tenths", repeated(0.1f, 14), frameReaching(repeated(0.1f, 14), 1.0)},
        {"uneven frames",
         {0.3f, 0.017f, 0.2f, 0.25f, 0.233f, 0.1f},
         frameReaching({0.3f, 0.017f, 0.2f, 0.25f, 0.233f, 0.1f}, 1.0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new driver per case, as run resets neither frame nor doneAt nor fired.
        Driver d;
        Sequence* sequence = Sequence::create(DelayTime::create(1.0f), d.mark(), nullptr);
        d.run(sequence, c.dts);
        EXPECT_EQ(d.fired, std::vector<int>{c.expected});
        EXPECT_EQ(d.doneAt, c.expected);
    }
}

TEST_F(ActionTest, SequenceChildrenStartEndAndStopOnceInOrderWhateverTheSteps) {
    // With two one-second children the split lies at 1.0. Steps of 0.7 cross it at 1.4, so one
    // step has to end a and start b; a single step of 10 has to take both through their whole
    // life.
    const struct {
        const char* name;
        std::vector<float> dts;
    } cases[] = {
        {"small steps", repeated(0.25f, 10)},
        {"steps across the split", {0.7f, 0.7f, 0.7f}},
        {"landing on the split", {1.0f, 1.0f}},
        {"one step over everything", {10.0f, 10.0f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Probe::Log a, b;
        Driver d;
        Sequence* sequence =
            Sequence::create(Probe::create(1.0f, a, "a"), Probe::create(1.0f, b, "b"), nullptr);
        d.run(sequence, c.dts);
        // The driver never calls stop itself. The first child has ended by now and must not get a
        // second stop from this.
        sequence->stop();
        EXPECT_EQ(a.events, (std::vector<std::string>{"a.start", "a.end", "a.stop"}));
        EXPECT_EQ(b.events, (std::vector<std::string>{"b.start", "b.end", "b.stop"}));
        EXPECT_EQ(a.finals + b.finals, 2);
    }
}

TEST_F(ActionTest, SequenceMapsTimeOntoEachChild) {
    Probe::Log a, b;
    Sequence* sequence = Sequence::create(Probe::create(1.0f, a, "a"), Probe::create(3.0f, b, "b"), nullptr);
    // The whole lasts 4 seconds. After the second step 2.0 have passed: a gets its final 1.0, and
    // b is 1.0 into its 3.0, which is t = 1/3.
    driver.run(sequence, {0.5f, 1.5f});
    EXPECT_EQ(a.ts, (std::vector<float>{0.5f, 1.0f}));
    ASSERT_EQ(b.ts.size(), 1u);
    EXPECT_FLOAT_EQ(b.ts[0], 1.0f / 3.0f);
}

TEST_F(ActionTest, InstantActionsInASequenceRunOnceEachInOrder) {
    std::vector<int> first, last;
    Sequence* sequence =
        Sequence::create(driver.mark(first), DelayTime::create(1.0f), driver.mark(last), nullptr);
    driver.run(sequence, repeated(0.5f, 4));
    EXPECT_EQ(first, std::vector<int>{1});
    EXPECT_EQ(last, std::vector<int>{2});

    // Only instants: a zero-length sequence, all of it in its first step.
    Driver d;
    std::vector<std::string> order;
    Sequence* instants = Sequence::create(CallFunc::create([&] { order.push_back("a"); }),
                                          CallFunc::create([&] { order.push_back("b"); }),
                                          CallFunc::create([&] { order.push_back("c"); }), nullptr);
    // A step of 0 is enough to run all three; the step of 1.0 checks that none runs again.
    d.run(instants, {0.0f, 1.0f});
    EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(d.doneAt, 1);
}

TEST_F(ActionTest, InstantActingOnStartRunsOnceWhenReached) {
    int starts = 0;
    Sequence* sequence = Sequence::create(DelayTime::create(1.0f), StartCounter::create(starts), nullptr);
    sequence->startWithTarget(nullptr);
    EXPECT_EQ(starts, 0);  // not started with the sequence
    sequence->step(0.5f);
    EXPECT_EQ(starts, 0);
    sequence->step(3.0f);
    sequence->step(3.0f);
    EXPECT_EQ(starts, 1);

    // Three cycles of 0.5 take 1.5, so the first step of 10 covers them all, and each cycle has to
    // start the instant anew.
    int repeats = 0;
    driver.run(
        Repeat::create(Sequence::create(DelayTime::create(0.5f), StartCounter::create(repeats), nullptr), 3),
        {10.0f, 10.0f});
    EXPECT_EQ(repeats, 3);
}

TEST_F(ActionTest, SequenceCreation) {
    // An empty callback will do, since these sequences are measured and never stepped. The call
    // adds nothing to the durations: 0 + 0.5 + 0.25 = 0.75.
    CallFunc* a = CallFunc::create(nullptr);
    DelayTime* b = DelayTime::create(0.5f);
    DelayTime* c = DelayTime::create(0.25f);

    EXPECT_FLOAT_EQ(Sequence::create(a, b, c, nullptr)->getDuration(), 0.75f);
    EXPECT_FLOAT_EQ(Sequence::create(b, c)->getDuration(), 0.75f);       // terminator optional
    EXPECT_FLOAT_EQ(Sequence::create(b, NULL, c)->getDuration(), 0.5f);  // ends at the first null
    EXPECT_FLOAT_EQ(Sequence::create(std::vector<FiniteTimeAction*>{a, b, c})->getDuration(), 0.75f);
    EXPECT_FLOAT_EQ(Sequence::create(b, nullptr)->getDuration(), 0.5f);  // one action alone
    EXPECT_EQ(Sequence::create(static_cast<FiniteTimeAction*>(nullptr)), nullptr);
    EXPECT_EQ(Sequence::create(std::vector<FiniteTimeAction*>{}), nullptr);
    // A vector with a null inside is refused as a whole, unlike the argument list above, which
    // just ends there.
    EXPECT_EQ(Sequence::create(std::vector<FiniteTimeAction*>{a, nullptr, c}), nullptr);
    EXPECT_EQ(Sequence::createWithTwoActions(a, nullptr), nullptr);

    // Nested to the left: ((a, b), c).
    Sequence* nested = Sequence::create(a, b, c, nullptr);
    EXPECT_EQ(nested->getSecondAction(), c);
    EXPECT_NE(dynamic_cast<Sequence*>(nested->getFirstAction()), nullptr);
}

TEST_F(ActionTest, SpawnRunsBothAndEndsWithTheLonger) {
    std::vector<int> half, whole, instant;
    Spawn* spawn = Spawn::create(Sequence::create(DelayTime::create(0.5f), driver.mark(half), nullptr),
                                 Sequence::create(DelayTime::create(1.0f), driver.mark(whole), nullptr),
                                 driver.mark(instant), nullptr);
    EXPECT_FLOAT_EQ(spawn->getDuration(), 1.0f);
    // At 0.25 a step, 0.5 is reached in frame 2 and 1.0 in frame 4. The shorter branches must stay
    // quiet while the longest runs on.
    driver.run(spawn, repeated(0.25f, 6));
    EXPECT_EQ(half, std::vector<int>{2});
    EXPECT_EQ(whole, std::vector<int>{4});
    EXPECT_EQ(instant, std::vector<int>{1});
    EXPECT_EQ(driver.doneAt, 4);

    Driver d;
    std::vector<int> a, b;
    d.run(Spawn::create(Sequence::create(DelayTime::create(0.5f), d.mark(a), nullptr), d.mark(b), nullptr),
          {3.0f, 3.0f});
    EXPECT_EQ(a, std::vector<int>{1});
    EXPECT_EQ(b, std::vector<int>{1});
}

TEST_F(ActionTest, RepeatCompletesEveryCycleOnceEvenWhenOneStepCoversSeveral) {
    using Make = std::function<FiniteTimeAction*(Driver&)>;
    const Make delayThenMark = [](Driver& d) {
        return Sequence::create(DelayTime::create(0.25f), d.mark(), nullptr);
    };
    const Make markThenDelay = [](Driver& d) {
        return Sequence::create(d.mark(), DelayTime::create(0.5f), nullptr);
    };
    const Make markOnly = [](Driver& d) { return d.mark(); };
    // For the call at each cycle start, cycles of 0.5 begin at 0, 0.5 and 1.0. With steps of 0.25
    // the calls land in frames 1, 2 and 4, and the end at 1.5 falls in frame 6. Zero times gives a
    // doneAt of 1 because the driver first asks after a step.
    const struct {
        const char* name;
        Make inner;
        unsigned int times;
        std::vector<float> dts;
        std::vector<int> fired;
        int doneAt;
    } cases[] = {
        {"one cycle per frame", delayThenMark, 4, repeated(0.25f, 6), {1, 2, 3, 4}, 4},
        {"all cycles in one step", delayThenMark, 4, {1.0f, 1.0f}, {1, 1, 1, 1}, 1},
        {"two cycles per step", delayThenMark, 4, {0.5f, 0.5f, 0.5f}, {1, 1, 2, 2}, 2},
        {"call at each cycle start", markThenDelay, 3, repeated(0.25f, 8), {1, 2, 4}, 6},
        {"instant inner", markOnly, 3, {0.1f}, {1, 1, 1}, 1},
        {"zero times", delayThenMark, 0, {0.1f, 0.1f}, {}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Driver d;
        d.run(Repeat::create(c.inner(d), c.times), c.dts);
        EXPECT_EQ(d.fired, c.fired);
        EXPECT_EQ(d.doneAt, c.doneAt);
    }
}

TEST_F(ActionTest, RepeatForeverCarriesOvershootIntoTheNextCycle) {
    // In the second case 1.25 completes two cycles of 0.5 and leaves 0.25. The next step fills
    // that up to 0.5 and fires in frame 2; without the carry-over the third call would come in
    // frame 3.
    const struct {
        const char* name;
        std::vector<float> dts;
        std::vector<int> fired;
    } cases[] = {
        {"steady", repeated(0.25f, 8), {2, 4, 6, 8}},
        {"long first frame", {1.25f, 0.25f, 0.25f}, {1, 1, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Driver d;
        RepeatForever* forever =
            RepeatForever::create(Sequence::create(DelayTime::create(0.5f), d.mark(), nullptr));
        d.run(forever, c.dts);
        EXPECT_EQ(d.fired, c.fired);
        EXPECT_FALSE(forever->isDone());
    }

    Driver d;  // zero-length inner: once per step
    // Time cannot be divided into cycles of length zero, so even the step of 5.0 gives one call.
    d.run(RepeatForever::create(Sequence::create(d.mark(), nullptr)), {0.1f, 0.1f, 5.0f});
    EXPECT_EQ(d.fired, (std::vector<int>{1, 2, 3}));
}

TEST_F(ActionTest, SpeedScalesTheInnerAction) {
    // At double speed the 1.0 delay takes 0.5 of outer time, which is two steps of 0.25.
    Speed* speed = Speed::create(Sequence::create(DelayTime::create(1.0f), driver.mark(), nullptr), 2.0f);
    driver.run(speed, repeated(0.25f, 4));
    EXPECT_EQ(driver.fired, std::vector<int>{2});
    EXPECT_EQ(driver.doneAt, 2);
}

TEST_F(ActionTest, IntervalClockAndZeroDuration) {
    DelayTime* delay = DelayTime::create(1.0f);
    delay->startWithTarget(nullptr);
    delay->step(0.25f);  // the first step counts
    EXPECT_FLOAT_EQ(delay->getElapsed(), 0.25f);
    delay->startWithTarget(nullptr);  // restart resets the clock
    EXPECT_FLOAT_EQ(delay->getElapsed(), 0.0f);
    EXPECT_FALSE(delay->isDone());

    Probe::Log log;
    Probe* zero = Probe::create(0.0f, log, "z");
    zero->startWithTarget(nullptr);
    EXPECT_FALSE(zero->isDone());  // nothing ran yet
    // With no length to divide by, the first step goes straight to t = 1, even with a delta of 0.
    zero->step(0.0f);
    EXPECT_TRUE(zero->isDone());
    EXPECT_EQ(log.ts, std::vector<float>{1.0f});
    EXPECT_FLOAT_EQ(Probe::create(-1.0f, log, "n")->getDuration(), 0.0f);
}

TEST_F(ActionTest, ReverseAndClone) {
    std::vector<std::string> order;
    Sequence* sequence =
        Sequence::create(CallFunc::create([&] { order.push_back("a"); }), DelayTime::create(1.0f),
                         CallFunc::create([&] { order.push_back("b"); }), nullptr);
    // Reversed, b comes first and fires in the first step; a follows once 0.5 + 0.6 = 1.1 has
    // passed the delay.
    driver.run(sequence->reverse(), {0.5f, 0.6f});
    EXPECT_EQ(order, (std::vector<std::string>{"b", "a"}));

    order.clear();
    Sequence* copy = sequence->clone();
    Driver d;
    d.run(copy, {2.0f});
    EXPECT_EQ(order, (std::vector<std::string>{"a", "b"}));
    EXPECT_NE(copy->getFirstAction(), sequence->getFirstAction());

    // A child without a reverse makes the whole reverse unavailable.
    Probe::Log log;
    EXPECT_EQ(Sequence::create(Probe::create(1.0f, log, "p"), DelayTime::create(1.0f), nullptr)->reverse(),
              nullptr);
    EXPECT_FLOAT_EQ(Repeat::create(DelayTime::create(0.5f), 3)->reverse()->getDuration(), 1.5f);
}
