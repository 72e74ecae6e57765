/*
 * Interval and instant actions are put into QfSequence, QfSpawn and DelayFunc, and the tests
 * compare the exact order in which these containers start, update and stop their children. Some
 * tests call startWithTarget, update, step and stop by hand, where update takes a fraction of the
 * whole duration and step takes seconds. Others run the action on a node of the running scene and
 * advance it through the director's frames. Probes and callbacks write into one log owned by the
 * fixture, so a test clears it before each part it wants to judge alone.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/action_instant.h"
#include "engine/action_interval.h"
#include "engine/autorelease_pool.h"
#include "engine/director.h"
#include "engine/node.h"
#include "engine/scene.h"
#include "foundation/QfCallFunc.h"
#include "support/shared_state.h"
#include "toolkit/actions/QfActions.h"
#include "toolkit/actions/QfSequence.h"

using namespace engine;

namespace {

using Log = std::vector<std::string>;

// An interval action that writes what its container does to it: "a.start", "a@0.25", "a.stop".
class Probe : public ActionInterval {
  public:
    static Probe* create(float duration, Log& log, const std::string& name) {
        Probe* probe = new Probe(log, name);
        probe->initWithDuration(duration);
        probe->autorelease();
        return probe;
    }
    void startWithTarget(Node* target) override {
        ActionInterval::startWithTarget(target);
        // The base class is started first and the entry written after it; stop() below does the
        // reverse and logs before the base lets go.
        _log.push_back(_name + ".start");
    }
    void stop() override {
        _log.push_back(_name + ".stop");
        ActionInterval::stop();
    }
    void update(float t) override {
        // %g keeps six significant digits, so rounding noise from the container's arithmetic
        // disappears: a share computed as 0.79999995 still logs as "@0.8". The longest %g result
        // fits easily in 32 characters.
        char text[32];
        std::snprintf(text, sizeof text, "@%g", static_cast<double>(t));
        _log.push_back(_name + text);
    }
    Probe* clone() const override { return nullptr; }

  private:
    Probe(Log& log, std::string name) : _log(log), _name(std::move(name)) {}
    // Held by reference, so the log must outlive every probe that writes to it.
    Log& _log;
    std::string _name;
};

// The text is copied into the callback, but the log is captured by reference and must still exist
// when the action fires.
CallFunc* note(Log& log, const std::string& text) {
    return CallFunc::create([&log, text] { log.push_back(text); });
}

class QfSequenceTest : public qftest::SharedStateTest {
  protected:
    // The scene must be running and the node must be in it, or the frames driven by frame() would
    // not step the node's actions.
    void SetUp() override {
        SharedStateTest::SetUp();
        scene = Scene::create();
        Director::getInstance()->runWithScene(scene);
        node = Node::create();
        scene->addChild(node);
    }
    static void frame(float dt) { Director::getInstance()->runFrame(dt); }

    Scene* scene = nullptr;
    Node* node = nullptr;
    Log log;
};

}  // namespace

TEST_F(QfSequenceTest, CreationPadsASingleActionAndSumsDurations) {
    QfActionVector* single = QfActionVector::create();
    single->pushBack(MoveBy::create(1, Vec2(10, 0)));
    // The one-action vector is padded with a QfExtraAction of zero length, so the duration stays
    // that of the move, 1 s.
    QfSequence* padded = QfSequence::create(single);
    ASSERT_NE(padded, nullptr);
    EXPECT_FLOAT_EQ(padded->getDuration(), 1.0f);
    EXPECT_EQ(single->size(), 2u);  // the caller's vector got the padding too
    ASSERT_EQ(padded->getActions()->size(), 2u);
    EXPECT_NE(dynamic_cast<QfExtraAction*>(padded->getActions()->at(1)), nullptr);
    EXPECT_NE(padded->getActions(), single);  // a copy is kept

    // The call lasts no time: 0.5 + 0 + 0.25 = 0.75.
    EXPECT_FLOAT_EQ(QfSequence::create(DelayTime::create(0.5f), CallFunc::create(nullptr),
                                       DelayTime::create(0.25f), nullptr)
                        ->getDuration(),
                    0.75f);
    // The argument list ends at the first NULL, so the 2 s delay behind it is not counted.
    EXPECT_FLOAT_EQ(QfSequence::create(DelayTime::create(0.5f), NULL, DelayTime::create(2))->getDuration(),
                    0.5f);
    // The casts on the null arguments choose the overload; a bare nullptr would not say which one
    // is meant.
    EXPECT_EQ(QfSequence::create(static_cast<QfActionVector*>(nullptr)), nullptr);
    EXPECT_EQ(QfSequence::create(QfActionVector::create()), nullptr);
    EXPECT_EQ(QfSequence::create(static_cast<FiniteTimeAction*>(nullptr), DelayTime::create(1)), nullptr);
    EXPECT_EQ(padded->clone(), nullptr);
    EXPECT_EQ(padded->reverse(), nullptr);

    QfExtraAction* extra = QfExtraAction::create();
    EXPECT_TRUE(extra->isDone());
    EXPECT_FLOAT_EQ(extra->getDuration(), 0.0f);
}

TEST_F(QfSequenceTest, JumpingForwardFinishesAndPassesThroughEverythingOnTheWayInOrder) {
    QfSequence* sequence = QfSequence::create(Probe::create(1, log, "a"), note(log, "call"),
                                              Probe::create(1, log, "b"), nullptr);
    sequence->startWithTarget(node);
    // The whole lasts 1 + 0 + 1 = 2 s. Fraction 0.1 is 0.2 s into "a"; fraction 0.9 is 1.8 s,
    // which ends "a", fires the call lying at 1 s and leaves "b" at 0.8.
    sequence->update(0.1f);
    sequence->update(0.9f);
    EXPECT_EQ(log, (Log{"a.start", "a@0.2", "a@1", "a.stop", "call", "b.start", "b@0.8"}));

    // Several actions jumped over at once: still in their order, each once.
    log.clear();
    QfSequence* calls =
        QfSequence::create(note(log, "1"), note(log, "2"), Probe::create(1, log, "x"), note(log, "3"),
                           note(log, "4"), Probe::create(1, log, "y"), nullptr);
    calls->startWithTarget(node);
    // Calls 1 and 2 sit at time 0 and run before "x" starts. 0.25 of 2 s is the middle of "x", and
    // 0.75 is the middle of "y", with calls 3 and 4 between them.
    calls->update(0.25f);
    calls->update(0.75f);
    EXPECT_EQ(log, (Log{"1", "2", "x.start", "x@0.5", "x@1", "x.stop", "3", "4", "y.start", "y@0.5"}));
}

TEST_F(QfSequenceTest, GoingBackRewindsOnlyTheActionJustLeft) {
    QfSequence* two = QfSequence::create(Probe::create(1, log, "a"), Probe::create(1, log, "b"), nullptr);
    two->startWithTarget(node);
    two->update(0.9f);
    log.clear();
    // From 1.8 s back to 0.6 s. "b" is set to its beginning before it is stopped, so its effect is
    // undone, and then "a" starts afresh at 0.6.
    two->update(0.3f);
    EXPECT_EQ(log, (Log{"b@0", "b.stop", "a.start", "a@0.6"}));

    // Further back: the current action is stopped, nothing is reset.
    log.clear();
    QfSequence* three = QfSequence::create(Probe::create(1, log, "a"), Probe::create(1, log, "b"),
                                           Probe::create(1, log, "c"), nullptr);
    three->startWithTarget(node);
    three->update(0.9f);
    log.clear();
    // With 3 s in all, this goes from 2.7 s in "c" to 0.3 s in "a". "b" is skipped without an
    // entry, and "c" gets no update to 0.
    three->update(0.1f);
    EXPECT_EQ(log, (Log{"c.stop", "a.start", "a@0.3"}));
    three->stop();
    EXPECT_EQ(log.back(), "a.stop");
}

TEST_F(QfSequenceTest, ScrubbingBackAndForthKeepsStartsAndStopsPaired) {
    QfSequence* sequence =
        QfSequence::create(Probe::create(1, log, "a"), Probe::create(1, log, "b"), nullptr);
    sequence->startWithTarget(node);
    // The second 1.0 in a row adds nothing, because "b" has already been finished. Returning to
    // 0.75 afterwards starts "b" again without rewinding it, since it was no longer running.
    for (float t : {0.25f, 0.75f, 0.25f, 0.75f, 1.0f, 1.0f, 0.75f, 1.0f}) sequence->update(t);
    sequence->stop();
    sequence->stop();
    EXPECT_EQ(log, (Log{"a.start", "a@0.5",                           // 0.25
                        "a@1",     "a.stop", "b.start", "b@0.5",      // 0.75
                        "b@0",     "b.stop", "a.start", "a@0.5",      // 0.25
                        "a@1",     "a.stop", "b.start", "b@0.5",      // 0.75
                        "b@1",     "b.stop",                          // 1: finished once
                        "b.start", "b@0.5",  "b@1",     "b.stop"}));  // back into b, and to the end again
    // Stopping does not reset the index; it still names "b", the last action entered.
    EXPECT_EQ(sequence->getCurrentIndex(), 1);
}

TEST_F(QfSequenceTest, StoppingStopsTheRunningActionOnce) {
    QfSequence* sequence =
        QfSequence::create(Probe::create(1, log, "a"), Probe::create(1, log, "b"), nullptr);
    sequence->startWithTarget(node);
    sequence->update(0.75f);
    log.clear();
    sequence->stop();
    sequence->stop();
    EXPECT_EQ(log, (Log{"b.stop"}));

    // A restart while an action runs stops it and begins again from the first.
    sequence->startWithTarget(node);
    sequence->update(0.75f);
    log.clear();
    sequence->startWithTarget(node);
    // The restart only resets the index to -1. "a" is started by the next update, not by
    // startWithTarget.
    EXPECT_EQ(sequence->getCurrentIndex(), -1);
    sequence->update(0.25f);
    EXPECT_EQ(log, (Log{"b.stop", "a.start", "a@0.5"}));
}

TEST_F(QfSequenceTest, PlayedByFramesCallsLandOnTheirFramesOnce) {
    std::vector<unsigned> frames;
    // Records the number of the frame in which the call fires, so a late, early or repeated call
    // shows up in the list.
    auto mark = [&] {
        return CallFunc::create([&] { frames.push_back(Director::getInstance()->getTotalFrames()); });
    };
    node->runAction(QfSequence::create(DelayTime::create(1), mark(), DelayTime::create(1), mark(), nullptr));
    // Both delays need 120 steps; the ten frames left over would reveal a call made again after
    // the end.
    for (int i = 0; i < 130; ++i) frame(1.0f / 60.0f);
    // Frames count from 0; the action is first stepped in frame 0 and the 60th step reaches 1 s.
    EXPECT_EQ(frames, (std::vector<unsigned>{59, 119}));
    EXPECT_EQ(node->getNumberOfRunningActions(), 0u);

    // One long frame over everything: each call once, in order; QfCallFunc (acting on start) too.
    log.clear();
    node->runAction(QfSequence::create(QfCallFunc::create([&] { log.push_back("first"); }),
                                       DelayTime::create(1), note(log, "second"),
                                       MoveTo::create(1, Vec2(5, 5)), note(log, "third"), nullptr));
    // Ten seconds cover the 2 s sequence in one step. The second frame checks that nothing fires
    // twice.
    frame(10);
    frame(10);
    EXPECT_EQ(log, (Log{"first", "second", "third"}));
    EXPECT_EQ(node->getPosition(), Vec2(5, 5));
}

TEST_F(QfSequenceTest, ZeroLengthSequenceRunsEverythingOnItsFirstStep) {
    QfSequence* sequence = QfSequence::create(note(log, "a"), note(log, "b"), MoveBy::create(0, Vec2(3, 0)),
                                              note(log, "c"), nullptr);
    node->runAction(sequence);
    // With a total duration of 0 there is no share to compute, so a step of 0 s must already carry
    // every action to its end, the zero-length move included.
    frame(0);
    frame(0);
    EXPECT_EQ(log, (Log{"a", "b", "c"}));
    EXPECT_EQ(node->getPosition(), Vec2(3, 0));
}

TEST_F(QfSequenceTest, SpeedScalesTheStepTime) {
    QfSequence* sequence = QfSequence::create(MoveBy::create(1, Vec2(100, 0)), note(log, "end"), nullptr);
    EXPECT_FLOAT_EQ(sequence->getSpeed(), 1.0f);
    sequence->setSpeed(2);
    sequence->startWithTarget(node);
    // At speed 2 a step of 0.25 s counts as 0.5 s, half of the 100 point move. The second step
    // reaches 1 s and fires the call.
    sequence->step(0.25f);
    EXPECT_FLOAT_EQ(node->getPositionX(), 50);
    sequence->step(0.25f);
    EXPECT_TRUE(sequence->isDone());
    EXPECT_EQ(log, (Log{"end"}));
}

TEST_F(QfSequenceTest, SpawnFinishesEachActionWhenItsShareIsReached) {
    // The group lasts as long as its longest action, so "short" fills only the first half of it.
    QfSpawn* spawn = QfSpawn::create(Probe::create(1, log, "short"), Probe::create(2, log, "long"), nullptr);
    EXPECT_FLOAT_EQ(spawn->getDuration(), 2.0f);
    spawn->startWithTarget(node);
    EXPECT_EQ(log, (Log{"short.start", "long.start"}));  // all start with the group
    log.clear();
    // Fraction 0.5 is 1 s: the whole of "short", which is stopped at once, and half of "long".
    spawn->update(0.5f);
    EXPECT_EQ(log, (Log{"short@1", "short.stop", "long@0.5"}));

    // Stepping onto the share exactly and past it finishes once; stop() stops only what still runs.
    log.clear();
    spawn->startWithTarget(node);
    // The steps reach 0.5, 1 and 1.5 s. "short" is finished by the second and gets nothing from
    // the third, while "long" goes through 0.25, 0.5 and 0.75.
    for (int i = 0; i < 3; ++i) spawn->step(0.5f);
    spawn->stop();
    EXPECT_EQ(log, (Log{"long.stop",  // the restart stops what still ran
                        "short.start", "long.start", "short@0.5", "long@0.25", "short@1", "short.stop",
                        "long@0.5", "long@0.75", "long.stop"}));
}

TEST_F(QfSequenceTest, RestartedSpawnRunsItsZeroLengthActionsAgain) {
    QfSpawn* spawn = QfSpawn::create(note(log, "call"), MoveBy::create(1, Vec2(1, 0)), nullptr);
    // Each run moves by 1 from where the last one ended, giving x = 2, and the call must fire once
    // per run rather than once per object.
    for (int run = 0; run < 2; ++run) {
        spawn->startWithTarget(node);
        spawn->step(0.5f);
        spawn->step(0.5f);
        EXPECT_TRUE(spawn->isDone());
        spawn->stop();
    }
    EXPECT_EQ(log, (Log{"call", "call"}));
    EXPECT_EQ(node->getPosition(), Vec2(2, 0));

    QfActionVector* single = QfActionVector::create();
    single->pushBack(DelayTime::create(3));
    QfSpawn* padded = QfSpawn::create(single);
    ASSERT_NE(padded, nullptr);
    EXPECT_FLOAT_EQ(padded->getDuration(), 3.0f);
    // As with the sequence, padding is added to the caller's own vector.
    EXPECT_EQ(single->size(), 2u);
    EXPECT_EQ(QfSpawn::create(QfActionVector::create()), nullptr);

    QfSpawn* fast = QfSpawn::create(MoveBy::create(1, Vec2(0, 10)), DelayTime::create(0.5f), nullptr);
    fast->setSpeed(0.5f);
    fast->startWithTarget(node);
    // At speed 0.5 one second counts as half a second, so the 1 s move covers 5 of its 10 points.
    fast->step(1);
    EXPECT_FLOAT_EQ(node->getPositionY(), 5);
}

TEST_F(QfSequenceTest, DelayFuncCallsOnceWhenItCompletesAndCanBeCancelledByTag) {
    int calls = 0;
    node->runAction(DelayFunc::create([&] { ++calls; }, 0, 7));
    frame(0.0f);
    EXPECT_EQ(calls, 1);  // delay 0: the first step

    std::vector<unsigned> frames;
    DelayFunc* timer =
        DelayFunc::create([&] { frames.push_back(Director::getInstance()->getTotalFrames()); }, 0.5f, 42);
    EXPECT_EQ(timer->getTag(), 42);
    node->runAction(timer);
    // Runs on for 30 frames after the call is due, to catch a repeat.
    for (int i = 0; i < 60; ++i) frame(1.0f / 60.0f);
    EXPECT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0], 30u);  // added after frame 0: its 30th step of 1/60 is in frame 30
    EXPECT_EQ(node->getActionByTag(42), nullptr);

    node->runAction(DelayFunc::create([&] { ++calls; }, 1, 9));
    // Half the delay passes before the action is stopped by its tag; the next frame would have
    // completed it, yet the count stays at 1.
    frame(0.5f);
    node->stopActionByTag(9);
    frame(1);
    EXPECT_EQ(calls, 1);

    // Applied at its end twice (a container driving it), it still calls once.
    DelayFunc* direct = DelayFunc::create([&] { ++calls; }, 1, 0);
    direct->startWithTarget(node);
    direct->update(1);
    direct->update(1);
    // One from the zero delay at the top plus one from here; the cancelled call added nothing.
    EXPECT_EQ(calls, 2);
}

// The callback removes the action and its node while that action is still being stepped, so the
// step must survive losing both.
TEST_F(QfSequenceTest, DelayFuncMayTearDownItsOwnNode) {
    Node* victim = Node::create();
    scene->addChild(victim);
    bool called = false;
    victim->runAction(DelayFunc::create(
        [&] {
            // Removing the node comes last in the callback, so nothing captured is read once the
            // node and its action may be gone.
            called = true;
            victim->stopAllActions();
            victim->removeFromParent();  // the last reference
        },
        0.1f, 1));
    frame(0.2f);
    EXPECT_TRUE(called);
    // Only the node added by SetUp is left in the scene.
    EXPECT_EQ(scene->getChildrenCount(), 1u);
}
