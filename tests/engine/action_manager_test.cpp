/*
 * Exercises an ActionManager while actions and targets are added, removed, paused and destroyed,
 * often from inside an action that is being stepped. A CallFunc makes the change in the middle of
 * an update, and Counter and TrackedNode record what followed. Many expectations rest on the
 * stepping order: targets in the order they got their first action, and the actions of one target
 * in the order they were added. The fixture owns the manager, and the nodes it makes are tied to
 * it.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/action_instant.h"
#include "engine/action_interval.h"
#include "engine/action_manager.h"
#include "engine/autorelease_pool.h"
#include "engine/director.h"
#include "engine/node.h"
#include "support/shared_state.h"

using namespace engine;

namespace {

// A node that reports its destruction.
class TrackedNode : public Node {
  public:
    // The flag is kept by reference and written in the destructor, so it must outlive the node.
    // The caller sets it to false beforehand.
    static TrackedNode* create(bool& destroyed) {
        TrackedNode* node = new TrackedNode(destroyed);
        node->autorelease();
        return node;
    }
    ~TrackedNode() override { _destroyed = true; }

  private:
    explicit TrackedNode(bool& destroyed) : _destroyed(destroyed) {}
    bool& _destroyed;
};

// An interval action that counts steps and stops.
class Counter : public ActionInterval {
  public:
    // autorelease hands the initial reference to the pool, so a new Counter has a count of 1 until
    // someone retains it.
    static Counter* create(float duration) {
        Counter* counter = new Counter();
        counter->initWithDuration(duration);
        counter->autorelease();
        return counter;
    }
    void step(float dt) override {
        ++steps;
        // The base class keeps the elapsed time; without this call the action would never be done
        // and the manager would never finish it.
        ActionInterval::step(dt);
    }
    void stop() override {
        ++stops;
        ActionInterval::stop();
    }
    // Touches no node property, so only the life cycle is under test.
    void update(float) override {}
    // A clone gets the same duration but starts with its counts at zero.
    Counter* clone() const override { return create(_duration); }
    int steps = 0;
    int stops = 0;
};

class ActionManagerTest : public qftest::SharedStateTest {
  protected:
    void SetUp() override {
        SharedStateTest::SetUp();
        manager = new ActionManager();
    }
    void TearDown() override {
        // The pool goes first: a node that dies takes its actions out of its manager, so the
        // manager must still exist when the pool lets go of the nodes.
        pool.clear();
        manager->release();
        SharedStateTest::TearDown();
    }
    Node* node() {
        Node* n = Node::create();
        // Ties the node to the manager under test, so that its destruction reaches the actions
        // held there.
        n->setActionManager(manager);
        return n;
    }
    // A one-shot action that runs fn on its first step.
    static CallFunc* call(std::function<void()> fn) { return CallFunc::create(std::move(fn)); }

    ActionManager* manager = nullptr;
};

}  // namespace

TEST_F(ActionManagerTest, ActionsAreRetainedWhileManagedAndStoppedOnlyWhenTheyFinish) {
    Node* target = node();
    Counter* finishing = Counter::create(0.5f);
    Counter* removed = Counter::create(5.0f);
    // The last argument says whether a target new to the manager starts out paused.
    manager->addAction(finishing, target, false);
    manager->addAction(removed, target, false);
    EXPECT_EQ(finishing->getReferenceCount(), 2u);  // the pool's and the manager's
    EXPECT_EQ(finishing->getTarget(), target);      // started on add
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(target), 2u);

    manager->addAction(finishing, target, false);  // already managed: ignored
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(target), 2u);

    // Completes the 0.5 s action and leaves the other at a tenth of its 5 s.
    manager->update(0.5f);
    EXPECT_EQ(finishing->stops, 1);
    EXPECT_EQ(finishing->getReferenceCount(), 1u);
    manager->removeAction(removed);
    // Removal only drops the manager's reference. What an action does in stop, such as restoring
    // something it changed, does not happen on this path.
    EXPECT_EQ(removed->stops, 0);
    EXPECT_EQ(removed->getReferenceCount(), 1u);
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(target), 0u);
    EXPECT_EQ(manager->getNumberOfRunningActions(), 0u);
}

TEST_F(ActionManagerTest, AnActionMayRemoveItselfOrItsTargetsActions) {
    Node* target = node();
    Sequence* self = nullptr;
    int after = 0;
    // The lambda captures self by reference because the pointer is assigned only after create
    // returns; it is read during the update, when it is set. Both calls are instant, so one step
    // runs them both.
    self = Sequence::create(call([&] { manager->removeAction(self); }), call([&] { ++after; }), nullptr);
    self->retain();
    // Taken as a baseline, since the pool and the test each hold a reference. Coming back to this
    // number means the manager has dropped its own.
    const unsigned int unmanaged = self->getReferenceCount();
    manager->addAction(self, target, false);
    manager->update(0.1f);
    // Removal does not cut the step in progress short (the sequence was retained across it), but the
    // sequence is no longer managed.
    EXPECT_EQ(after, 1);
    EXPECT_EQ(self->getReferenceCount(), unmanaged);
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(target), 0u);
    // A second update would trip over anything the removal left behind.
    manager->update(0.1f);
    self->release();

    Counter* later = Counter::create(1.0f);
    // Added before the counter, so it runs first and the counter is gone before its turn.
    manager->addAction(call([&] { manager->removeAllActionsFromTarget(target); }), target, false);
    manager->addAction(later, target, false);
    manager->update(0.1f);
    EXPECT_EQ(later->steps, 0);
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(target), 0u);
}

TEST_F(ActionManagerTest, RemovedActionsAreNotSteppedLaterInTheSameUpdate) {
    Node* a = node();
    Node* b = node();
    Counter* earlier = Counter::create(1.0f);
    Counter* sameTarget = Counter::create(1.0f);
    Counter* otherTarget = Counter::create(1.0f);
    manager->addAction(earlier, a, false);
    // The removals cover three positions relative to the running action: one already stepped, one
    // still to come on the same target, and everything on a later target. Hence the step counts 1,
    // 0 and 0 below.
    manager->addAction(call([&] {
                           manager->removeAction(earlier);
                           manager->removeAction(sameTarget);
                           manager->removeAllActionsFromTarget(b);
                       }),
                       a, false);
    manager->addAction(sameTarget, a, false);
    manager->addAction(otherTarget, b, false);
    manager->update(0.1f);
    EXPECT_EQ(earlier->steps, 1);
    EXPECT_EQ(sameTarget->steps, 0);
    EXPECT_EQ(otherTarget->steps, 0);
    EXPECT_EQ(manager->getNumberOfRunningActions(), 0u);
}

TEST_F(ActionManagerTest, ActionsAddedDuringAnUpdateFirstStepInTheNextOne) {
    Node* a = node();
    Node* b = node();      // already has an action, stepped after a
    Node* fresh = node();  // gets its first action during the update
    Counter* toA = Counter::create(1.0f);
    Counter* toB = Counter::create(1.0f);
    Counter* toFresh = Counter::create(1.0f);
    // Covers the target being stepped, one whose turn is still to come in this update, and one the
    // manager does not know yet.
    manager->addAction(call([&] {
                           manager->addAction(toA, a, false);
                           manager->addAction(toB, b, false);
                           manager->addAction(toFresh, fresh, false);
                       }),
                       a, false);
    // Registers b before the update and after a, so its turn comes once toB has been added.
    manager->addAction(Counter::create(5.0f), b, false);
    manager->update(0.1f);
    // Counts cannot be negative, so a zero sum means none of the three was stepped.
    EXPECT_EQ(toA->steps + toB->steps + toFresh->steps, 0);
    // The new action is registered at once; only its first step waits.
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(b), 2u);
    manager->update(0.1f);
    EXPECT_EQ(toA->steps, 1);
    EXPECT_EQ(toB->steps, 1);
    EXPECT_EQ(toFresh->steps, 1);
}

TEST_F(ActionManagerTest, TargetReleasedDuringItsActionStaysAliveForTheStep) {
    bool destroyed = false;
    TrackedNode* target = TrackedNode::create(destroyed);
    target->setActionManager(manager);
    target->retain();  // the only owner once the pool is drained
    // Drops the pool's reference and leaves the test's as the only one. This must come before the
    // counter below is created, or the counter would be destroyed here too.
    pool.clear();

    int tagSeen = 0;
    Counter* later = Counter::create(1.0f);
    target->setTag(7);
    // Both calls run within one step. The second reads the target after its last outside reference
    // has gone, so the manager must hold the target until the step returns.
    manager->addAction(Sequence::create(call([&] { target->release(); }),  // drops the last outside reference
                                        call([&] { tagSeen = target->getTag(); }), nullptr),
                       target, false);
    // Keeps the counter readable after the manager lets go of it together with the target.
    later->retain();
    const unsigned int unmanaged = later->getReferenceCount();
    manager->addAction(later, target, false);
    manager->update(0.1f);
    EXPECT_EQ(tagSeen, 7);   // still alive inside the step
    EXPECT_TRUE(destroyed);  // gone right after it, taking its actions along
    EXPECT_EQ(later->steps, 0);
    EXPECT_EQ(later->getReferenceCount(), unmanaged);
    EXPECT_EQ(manager->getNumberOfRunningActions(), 0u);
    later->release();
}

TEST_F(ActionManagerTest, ActionOnOneTargetMayDestroyAnotherTarget) {
    bool destroyed = false;
    TrackedNode* victim = TrackedNode::create(destroyed);
    victim->setActionManager(manager);
    victim->retain();
    pool.clear();
    // Created after the pool was cleared, so the pool still keeps it alive during the updates.
    Node* killer = node();
    Counter* victimAction = Counter::create(1.0f);
    victimAction->retain();
    const unsigned int unmanaged = victimAction->getReferenceCount();
    // Added before the victim's action, so the victim is destroyed before its own turn in the same
    // update.
    manager->addAction(call([&] { victim->release(); }), killer, false);
    manager->addAction(victimAction, victim, false);
    manager->update(0.1f);
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(victimAction->steps, 0);
    EXPECT_EQ(victimAction->getReferenceCount(), unmanaged);
    // An entry left for the destroyed node would be visited now.
    manager->update(0.1f);
    victimAction->release();
}

TEST_F(ActionManagerTest, PausedTargetsDoNotStep) {
    Node* early = node();  // steps before target
    // Lasts far longer than the test, so this target keeps its entry, and with it its place ahead
    // of the other one.
    manager->addAction(Counter::create(100.0f), early, false);
    Node* target = node();
    Counter* counter = Counter::create(1.0f);
    manager->addAction(counter, target, true);
    manager->update(0.1f);
    EXPECT_EQ(counter->steps, 0);
    EXPECT_TRUE(manager->isTargetPaused(target));

    // The target has actions: a new one joins its paused state whatever it asks for.
    Counter* joining = Counter::create(1.0f);
    manager->addAction(joining, target, false);
    manager->update(0.1f);
    EXPECT_EQ(joining->steps, 0);

    // Pausing belongs to the target, not to single actions, so one call wakes both.
    manager->resumeTarget(target);
    manager->update(0.1f);
    EXPECT_EQ(counter->steps, 1);
    EXPECT_EQ(joining->steps, 1);

    // Paused by an earlier action in the same update.
    manager->addAction(call([&] { manager->pauseTarget(target); }), early, false);
    manager->update(0.1f);
    EXPECT_EQ(counter->steps, 1);
}

TEST_F(ActionManagerTest, Tags) {
    Node* target = node();
    Counter* first = Counter::create(1.0f);
    Counter* second = Counter::create(1.0f);
    Counter* other = Counter::create(1.0f);
    first->setTag(3);
    second->setTag(3);
    other->setTag(4);
    manager->addAction(first, target, false);
    manager->addAction(second, target, false);
    manager->addAction(other, target, false);
    // Of two actions with the same tag, the one added first is found. Removing by tag takes only
    // that one, which brings the second to light below.
    EXPECT_EQ(manager->getActionByTag(3, target), first);
    EXPECT_EQ(manager->getActionByTag(Action::INVALID_TAG, target), nullptr);
    manager->removeActionByTag(3, target);
    EXPECT_EQ(manager->getActionByTag(3, target), second);
    manager->removeAllActionsByTag(4, target);
    EXPECT_EQ(manager->getActionByTag(4, target), nullptr);
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(target), 1u);
}

TEST_F(ActionManagerTest, ATargetsBookkeepingMadeOverForAnotherStartsAfresh) {
    Node* gone = node();
    // Two actions and a pause, so that either a leftover count or a leftover pause would show on
    // the next target.
    manager->addAction(Counter::create(1.0f), gone, true);
    manager->addAction(Counter::create(1.0f), gone, true);
    manager->removeAllActionsFromTarget(gone);

    // The next target may be kept in what the paused one left: neither its actions nor its pause stay.
    Node* next = node();
    Counter* counter = Counter::create(1.0f);
    manager->addAction(counter, next, false);
    EXPECT_FALSE(manager->isTargetPaused(next));
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(next), 1u);
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(gone), 0u);
    // Half of the counter's 1 s; the next half second finishes it.
    manager->update(0.5f);
    EXPECT_EQ(counter->steps, 1);

    // The same after an update sweeps a target whose last action finished.
    manager->update(0.5f);
    EXPECT_EQ(counter->stops, 1);
    Counter* again = Counter::create(1.0f);
    // The target cleared at the start is used again, now unpaused, and must be stepped like a new
    // one.
    manager->addAction(again, gone, false);
    manager->update(0.1f);
    EXPECT_EQ(again->steps, 1);
    EXPECT_EQ(manager->getNumberOfRunningActions(), 1u);
}
