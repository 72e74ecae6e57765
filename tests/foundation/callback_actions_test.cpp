/*
 * Checks actions that wrap a callback, from three sides: when they fire, what they keep alive and
 * what they pass on. The fixture holds one entered node, and frame() drives the shared director by
 * a chosen time step, so actions run on the node advance without a real clock. Tests of stored
 * arguments mostly call execute() directly, which needs neither node nor frame.
 */
#include <gtest/gtest.h>

#include "engine/action_interval.h"
#include "engine/autorelease_pool.h"
#include "engine/director.h"
#include "engine/node.h"
#include "engine/touch.h"
#include "foundation/QfCallFunc.h"
#include "foundation/QfNotificationCenter.h"
#include "support/shared_state.h"

namespace {

class CallbackActionsTest : public qftest::SharedStateTest {
  protected:
    void SetUp() override {
        SharedStateTest::SetUp();
        node = engine::Node::create();
        // The fixture's own reference keeps the node alive when a test clears the autorelease
        // pool.
        node->retain();
        // The node is in no scene, so it is entered by hand; TearDown mirrors this with onExit().
        node->onEnter();
    }
    void TearDown() override {
        node->onExit();
        node->cleanup();
        // Released only after exit and cleanup, since the pointer may be dead from here on.
        node->release();
        SharedStateTest::TearDown();
    }
    void frame(float dt) { engine::Director::getInstance()->runFrame(dt); }

    engine::Node* node = nullptr;
};

// The three handlers share one counter, so a test sees the total number of calls across them.
struct Target : QfSelectorProtocol {
    int calls = 0;
    int lastInt = 0;
    std::string lastText;
    void onCall() { ++calls; }
    void onObjectString(engine::Ref*, const std::string& text) { ++calls, lastText = text; }
    void onInt(int v) { ++calls, lastInt = v; }
};

struct Object : engine::Ref {};

}  // namespace

TEST_F(CallbackActionsTest, CallAfterDelayRunsOnceWhenTheSequenceReachesIt) {
    int calls = 0;
    node->runAction(engine::Sequence::create(engine::DelayTime::create(1.0f),
                                             QfCallFunc::create([&] { ++calls; }), nullptr));
    frame(0.5f);
    EXPECT_EQ(calls, 0);
    // 0.9 s in total, still short of the delay.
    frame(0.4f);
    EXPECT_EQ(calls, 0);
    frame(0.2f);  // crosses 1 s
    EXPECT_EQ(calls, 1);
    for (int i = 0; i < 5; ++i) frame(1.0f);
    EXPECT_EQ(calls, 1);
}

TEST_F(CallbackActionsTest, StoredObjectsAreRetainedWhileHeld) {
    // Both objects live on the stack and start with a count of 1. Every retain by an action must
    // be matched by one release, so that the count returns to 1 and never reaches 0.
    Object a, b;
    QfCallFuncObject* action = QfCallFuncObject::create([](engine::Ref*) {}, &a);
    EXPECT_EQ(a.getReferenceCount(), 2u);
    action->setObject(&a);  // the same object again: unchanged
    EXPECT_EQ(a.getReferenceCount(), 2u);
    action->setObject(&b);
    EXPECT_EQ(a.getReferenceCount(), 1u);
    EXPECT_EQ(b.getReferenceCount(), 2u);

    engine::Touch touch;
    QfCallFuncTouch* touchAction = QfCallFuncTouch::create(nullptr, &a, &touch, 0x40);
    EXPECT_EQ(touch.getReferenceCount(), 2u);
    engine::PoolManager::getInstance()->getCurrentPool()->clear();  // both actions die
    EXPECT_EQ(a.getReferenceCount(), 1u);
    EXPECT_EQ(b.getReferenceCount(), 1u);
    EXPECT_EQ(touch.getReferenceCount(), 1u);
    (void)touchAction;
}

TEST_F(CallbackActionsTest, NothingStoredMeansNothingCalled) {
    int calls = 0;
    QfCallFuncNotification* byNotification =
        QfCallFuncNotification::create([&](QfNotification*) { ++calls; }, nullptr);
    // The callback is set but the notification is null, so the call is skipped.
    byNotification->execute();
    EXPECT_EQ(calls, 0);
    QfNotification* n = QfNotification::create("CallbackTest", nullptr, nullptr);
    byNotification->setNotification(n);
    byNotification->execute();
    EXPECT_EQ(calls, 1);

    // With an empty callback, execute() must simply return; these lines pass by not crashing.
    QfCallFunc::create(nullptr)->execute();
    QfCallFuncInt::create(nullptr, 3)->execute();
    QfCallFuncObjectString::create(nullptr, nullptr, "x")->execute();
}

TEST_F(CallbackActionsTest, MemberFunctionTargetsGetTheStoredArguments) {
    Target target;
    QfCallFuncObjectString::actionWithTarget(
        &target, static_cast<SEL_QfCallFuncObjectString>(&Target::onObjectString), nullptr, "hello")
        ->execute();
    EXPECT_EQ(target.lastText, "hello");
    QfCallFuncInt::actionWithTarget(&target, static_cast<SEL_QfCallFuncInt>(&Target::onInt), 42)->execute();
    EXPECT_EQ(target.lastInt, 42);

    // Started on a node, the plain call runs at once and the action is done.
    node->runAction(QfCallFunc::actionWithTarget(&target, static_cast<SEL_QfCallFunc>(&Target::onCall)));
    frame(0.016f);
    // One call each from onObjectString, onInt and onCall.
    EXPECT_EQ(target.calls, 3);
    EXPECT_EQ(node->getNumberOfRunningActions(), 0u);
}
