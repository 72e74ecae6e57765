/*
 * Runs small node trees under the director and checks who owns the nodes, when they enter and
 * exit, and when their actions and scheduled callbacks run. The fixture starts an empty scene for
 * each test; a test attaches nodes to it, or to a scene of its own, and advances time with
 * frame(). Since a frame also drains the pool, a test that reads a detached node afterwards
 * retains it first and releases it at the end. Reference counts are compared exactly, so an added
 * retain changes the expected numbers. The touch test needs none of this.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/action_instant.h"
#include "engine/action_interval.h"
#include "engine/action_manager.h"
#include "engine/autorelease_pool.h"
#include "engine/director.h"
#include "engine/node.h"
#include "engine/scene.h"
#include "engine/scheduler.h"
#include "engine/touch.h"
#include "support/shared_state.h"

using namespace engine;

namespace {

// Nothing but a reference count, which starts at 1 for the creator, so a test can tell exactly who
// else holds it.
struct Object : Ref {};

// Counts enters, exits and updates.
class Watch : public Node {
  public:
    // The pool takes over the reference from new. The caller owns nothing, so a Watch that must
    // outlive a drain needs a parent or a retain.
    static Watch* create() {
        Watch* node = new Watch();
        node->autorelease();
        return node;
    }
    void onEnter() override {
        ++enters;
        // The base call is what marks the node as running and passes the enter on to its children;
        // without it a grandchild would never be reached.
        Node::onEnter();
    }
    void onExit() override {
        ++exits;
        Node::onExit();
    }
    void update(float dt) override {
        ++updates;
        // Summing dt lets a test check that the frame's time step arrives unchanged.
        total += dt;
    }
    int enters = 0, exits = 0, updates = 0;
    float total = 0;
};

class NodeTest : public qftest::SharedStateTest {
  protected:
    void SetUp() override {
        // The base set-up comes first, so the scene is created and run in the state that it leaves
        // behind.
        SharedStateTest::SetUp();
        scene = Scene::create();
        director()->runWithScene(scene);
    }
    static Director* director() { return Director::getInstance(); }
    // Runs a frame; it drains the pool, so nodes used across frames must be in the scene or retained.
    static void frame(float dt = 0.1f) { director()->runFrame(dt); }

    // Not owned here: the running director keeps the scene alive between frames.
    Scene* scene = nullptr;
};

}  // namespace

TEST_F(NodeTest, ChildrenAreRetainedAndFoundByTagAndName) {
    Node* parent = Node::create();
    Node* a = Node::create();
    Node* b = Node::create();
    Node* c = Node::create();
    Node* d = Node::create();
    parent->addChild(a);
    parent->addChild(b, 3);
    parent->addChild(c, -1, 7);
    parent->addChild(d, 2, "dee");
    // Children stay in the order they were added until something sorts them. By z order (0, 3, -1,
    // 2) the list would be c, a, d, b.
    EXPECT_EQ(parent->getChildren(), (std::vector<Node*>{a, b, c, d}));
    EXPECT_EQ(b->getLocalZOrder(), 3);
    EXPECT_EQ(c->getTag(), 7);
    EXPECT_EQ(d->getName(), "dee");
    EXPECT_EQ(parent->getChildByTag(7), c);
    EXPECT_EQ(parent->getChildByName("dee"), d);
    EXPECT_EQ(parent->getChildByTag(8), nullptr);
    EXPECT_EQ(a->getParent(), parent);
    // One reference is the pool's and one is the parent's.
    EXPECT_EQ(a->getReferenceCount(), 2u);
    EXPECT_LT(a->getOrderOfArrival(), d->getOrderOfArrival());

    // A node has one parent and no cycles.
    Node* other = Node::create();
    // All four calls must be ignored: a already has a parent, is already in this one, would become
    // its own ancestor, or would become its own child.
    other->addChild(a);
    parent->addChild(a);
    a->addChild(parent);
    a->addChild(a);
    EXPECT_EQ(a->getParent(), parent);
    EXPECT_EQ(parent->getChildrenCount(), 4u);
    EXPECT_EQ(a->getChildrenCount(), 0u);

    parent->removeChild(b);
    EXPECT_EQ(b->getParent(), nullptr);
    // Removal drops the parent's reference only. No frame has run, so the pool still holds b and
    // it can be read.
    EXPECT_EQ(b->getReferenceCount(), 1u);
    c->removeFromParent();
    parent->removeChildByName("dee");
    EXPECT_EQ(parent->getChildren(), std::vector<Node*>{a});
    parent->removeAllChildren();
    EXPECT_EQ(parent->getChildrenCount(), 0u);
    EXPECT_EQ(a->getReferenceCount(), 1u);
}

TEST_F(NodeTest, ChildrenEnterAndExitWithTheirParent) {
    Watch* child = Watch::create();
    Watch* grandchild = Watch::create();
    child->addChild(grandchild);
    Scene* offstage = Scene::create();
    offstage->addChild(child);
    EXPECT_FALSE(child->isRunning());

    // The scene is swapped in during this call, without a frame, so the pool is not drained and
    // the raw pointers stay good for the checks below.
    director()->runWithScene(offstage);
    EXPECT_TRUE(grandchild->isRunning());
    EXPECT_EQ(child->enters, 1);
    EXPECT_EQ(grandchild->enters, 1);

    Watch* late = Watch::create();
    offstage->addChild(late);  // a running parent enters it at once
    EXPECT_EQ(late->enters, 1);

    offstage->removeChild(child);
    EXPECT_FALSE(grandchild->isRunning());
    EXPECT_EQ(child->exits, 1);
    EXPECT_EQ(grandchild->exits, 1);
}

TEST_F(NodeTest, ActionsWaitWhileTheNodeIsNotRunningOrPaused) {
    Node* node = Node::create();
    node->retain();
    int calls = 0;
    // Builds a new sequence for each use. A frame of 1.0 s covers both the 0.1 s delay and the
    // call after it, so one frame is enough once the action is allowed to run.
    auto delayedCall = [&] {
        return Sequence::create(DelayTime::create(0.1f), CallFunc::create([&] { ++calls; }), nullptr);
    };
    node->runAction(delayedCall());
    frame(1.0f);
    frame(1.0f);
    EXPECT_EQ(calls, 0);
    scene->addChild(node);
    frame(1.0f);
    EXPECT_EQ(calls, 1);

    node->runAction(delayedCall());
    scene->removeChild(node, false);  // exited but not cleaned up: kept, paused
    frame(1.0f);
    EXPECT_EQ(calls, 1);
    // Paused actions are counted too, so 1 means kept rather than advancing.
    EXPECT_EQ(node->getNumberOfRunningActions(), 1u);
    scene->addChild(node);
    frame(1.0f);
    EXPECT_EQ(calls, 2);

    node->pause();
    node->runAction(delayedCall());  // a paused node's new actions wait too
    frame(1.0f);
    EXPECT_EQ(calls, 2);
    node->resume();
    frame(1.0f);
    EXPECT_EQ(calls, 3);
    node->release();
}

TEST_F(NodeTest, UpdatesAndTimersWaitUntilTheNodeRuns) {
    Watch* node = Watch::create();
    node->retain();
    int ticks = 0, once = 0;
    node->scheduleUpdate();
    // An interval of 0 ticks on each frame, so three frames give three ticks.
    node->schedule([&](float) { ++ticks; }, 0, "tick");
    node->scheduleOnce([&](float) { ++once; }, 0.15f, "once");
    // Being scheduled does not depend on running: the timer is registered now and merely waits.
    EXPECT_TRUE(node->isScheduled("tick"));
    frame();
    EXPECT_EQ(node->updates + ticks + once, 0);

    scene->addChild(node);
    frame(0.1f);
    EXPECT_EQ(node->updates, 1);
    EXPECT_FLOAT_EQ(node->total, 0.1f);
    EXPECT_EQ(ticks, 1);
    frame(0.1f);
    frame(0.1f);
    // Three frames make 0.3 s, past the 0.15 s delay, and the callback has run a single time.
    EXPECT_EQ(once, 1);

    node->unschedule("tick");
    node->unscheduleUpdate();
    frame();
    EXPECT_EQ(ticks, 3);
    EXPECT_EQ(node->updates, 3);
    EXPECT_FALSE(node->isScheduled("once"));
    node->release();
}

TEST_F(NodeTest, CleanupStopsActionsAndSchedulesOfTheWholeSubtree) {
    Node* parent = Node::create();
    Node* child = Node::create();
    parent->addChild(child);
    scene->addChild(parent);
    for (Node* node : {parent, child}) {
        // An endless action and a repeating timer cannot finish by themselves, so only the cleanup
        // can account for their absence below.
        node->runAction(RepeatForever::create(DelayTime::create(1.0f)));
        node->scheduleUpdate();
        node->schedule([](float) {}, 1.0f, "timer");
    }
    // Keeps parent, and through it child, readable after the scene lets go.
    parent->retain();
    scene->removeChild(parent, true);
    for (Node* node : {parent, child}) {
        EXPECT_EQ(node->getNumberOfRunningActions(), 0u);
        EXPECT_FALSE(node->isScheduled("timer"));
        EXPECT_FALSE(director()->getScheduler()->isUpdateScheduled(node));
    }
    parent->release();
}

TEST_F(NodeTest, DestroyedNodeStopsItsActionsAndUnschedulesItself) {
    ActionManager* actions = director()->getActionManager();
    // Counting from a starting value keeps the test independent of actions that were already
    // there.
    const size_t before = actions->getNumberOfRunningActions();
    Watch* node = Watch::create();
    Watch* child = Watch::create();
    node->addChild(child);
    node->onEnter();  // running without a parent
    node->runAction(RepeatForever::create(DelayTime::create(1.0f)));
    child->runAction(RepeatForever::create(DelayTime::create(1.0f)));
    node->scheduleUpdate();
    // The raw capture would dangle if this timer outlived the child, which is what the later
    // frames would expose.
    child->schedule([child](float) { child->setTag(1); }, 0, "touches the child");
    EXPECT_EQ(actions->getNumberOfRunningActions(), before + 2);

    frame();  // drains the pool: both nodes are destroyed
    EXPECT_EQ(actions->getNumberOfRunningActions(), before);
    frame();  // nothing left calls into them
    frame();
}

TEST_F(NodeTest, NodeMayRemoveItselfFromItsOwnUpdateOrTimer) {
    class SelfRemover : public Node {
      public:
        bool* destroyed = nullptr;
        int* tagAfterRemoval = nullptr;
        ~SelfRemover() override { *destroyed = true; }
        void update(float) override {
            // Reading the tag afterwards works only if the node is kept alive until its callback
            // returns.
            removeFromParent();  // drops the last reference
            *tagAfterRemoval = getTag();
        }
    };
    bool updaterGone = false, timerGone = false;
    int updaterTag = 0, timerTag = 0;
    // Made with new and not autoreleased, so that no pool reference can hide an early destruction.
    SelfRemover* updater = new SelfRemover();
    updater->destroyed = &updaterGone;
    updater->tagAfterRemoval = &updaterTag;
    updater->setTag(5);
    scene->addChild(updater);
    updater->release();  // the scene is the only owner
    updater->scheduleUpdate();

    // Its tagAfterRemoval stays null, which is fine because it never schedules update().
    SelfRemover* timed = new SelfRemover();
    timed->destroyed = &timerGone;
    timed->setTag(6);
    scene->addChild(timed);
    timed->release();
    // The lambda still uses its captures after the removal, so the callback object has to survive
    // being unscheduled while it runs.
    timed->schedule(
        [timed, &timerTag](float) {
            timed->removeFromParent();
            timerTag = timed->getTag();
        },
        0, "leave");

    frame();
    EXPECT_EQ(updaterTag, 5);
    EXPECT_EQ(timerTag, 6);
    EXPECT_TRUE(updaterGone);
    EXPECT_TRUE(timerGone);
    frame();
}

TEST_F(NodeTest, ChildRemovingASiblingWhileEnteringIsSafe) {
    class Remover : public Node {
      public:
        Node* victim = nullptr;
        void onEnter() override {
            Node::onEnter();
            // This changes the scene's child list while the scene is still entering its children.
            // The victim was added after the remover, so its turn has not come yet.
            getParent()->removeChild(victim);
        }
    };
    Scene* next = Scene::create();
    Remover* remover = new Remover();
    remover->autorelease();
    Watch* victim = Watch::create();
    remover->victim = victim;
    next->addChild(remover);
    next->addChild(victim);
    victim->retain();
    director()->runWithScene(next);
    EXPECT_EQ(victim->getParent(), nullptr);
    EXPECT_FALSE(victim->isRunning());
    // Comparing the two counts accepts either outcome: never entered, or entered and then exited.
    EXPECT_EQ(victim->enters, victim->exits);
    victim->release();
}

TEST_F(NodeTest, UserObjectIsRetainedWhileSet) {
    Object* object = new Object();
    Node* node = Node::create();
    node->retain();
    node->setUserObject(object);
    EXPECT_EQ(node->getUserObject(), object);
    EXPECT_EQ(object->getReferenceCount(), 2u);
    node->setUserObject(nullptr);
    EXPECT_EQ(object->getReferenceCount(), 1u);
    // Set again so that the node's destruction, not a setter call, has to release it.
    node->setUserObject(object);
    node->release();
    // After the release above the pool holds the last reference to the node, so clearing it
    // destroys the node.
    PoolManager::getInstance()->getCurrentPool()->clear();
    EXPECT_EQ(object->getReferenceCount(), 1u);
    object->release();
}

TEST(TouchTest, KeepsStartAndPreviousLocations) {
    Touch touch;
    touch.setTouchInfo(3, 10, 20);
    EXPECT_EQ(touch.getId(), 3);
    EXPECT_EQ(touch.getStartLocation(), Vec2(10, 20));
    EXPECT_EQ(touch.getPreviousLocation(), Vec2(10, 20));
    touch.setTouchInfo(3, 15, 22);
    // Each call moves the current location to previous: (15, 22) becomes previous and the delta is
    // (18 - 15, 30 - 22) = (3, 8). The start stays at the first point for the same id.
    touch.setTouchInfo(3, 18, 30);
    EXPECT_EQ(touch.getLocation(), Vec2(18, 30));
    EXPECT_EQ(touch.getPreviousLocation(), Vec2(15, 22));
    EXPECT_EQ(touch.getStartLocation(), Vec2(10, 20));
    EXPECT_EQ(touch.getDelta(), Vec2(3, 8));
}
