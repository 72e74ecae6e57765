/*
 * Checks that the actions change a node's properties at the right moment, by the right amount, and
 * leave them right at the end. Some tests run an action on a node of the running scene and advance
 * whole frames, so the action manager starts, steps and stops it. Others call startWithTarget,
 * step or update, and stop themselves, in that order, to look at the state between two steps. step
 * takes seconds, while update takes the fraction of the duration that has passed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/action_interval.h"
#include "engine/autorelease_pool.h"
#include "engine/director.h"
#include "engine/node.h"
#include "engine/scene.h"
#include "support/shared_state.h"
#include "toolkit/actions/QfActions.h"
#include "toolkit/actions/QfSequence.h"

using namespace engine;

namespace {

class QfActionsTest : public qftest::SharedStateTest {
  protected:
    void SetUp() override {
        SharedStateTest::SetUp();
        scene = Scene::create();
        Director::getInstance()->runWithScene(scene);
        node = Node::create();
        // The node has to be in the running scene, or actions run on it would not advance with the
        // frames.
        scene->addChild(node);
    }
    static void frame(float dt) { Director::getInstance()->runFrame(dt); }

    Scene* scene = nullptr;
    Node* node = nullptr;
};

}  // namespace

TEST_F(QfActionsTest, SettersActWhenReached) {
    Node* sibling = Node::create();
    scene->addChild(sibling, 5);
    // The three setters take no time, so they all act in the frame in which the delay runs out.
    // The first step counts in full: 0.25 + 0.25 reaches 0.5 in the second frame. The nullptr ends
    // the argument list.
    node->runAction(QfSequence::create(DelayTime::create(0.5f), SetContentSize::create(Size(30, 40)),
                                       SetOpacity::create(80), SetZOrder::create(9), nullptr));
    frame(0.25f);
    EXPECT_EQ(node->getContentSize(), Size());
    EXPECT_EQ(node->getOpacity(), 255);
    frame(0.25f);
    EXPECT_EQ(node->getContentSize(), Size(30, 40));
    EXPECT_EQ(node->getOpacity(), 80);
    EXPECT_EQ(node->getLocalZOrder(), 9);
    // The node was added first with order 0, before the sibling with order 5. With order 9 it must
    // now come last.
    scene->sortAllChildren();
    EXPECT_EQ(scene->getChildren().back(), node);  // re-ordered through the parent

    EXPECT_EQ(SetOpacity::create(1)->clone(), nullptr);
    EXPECT_EQ(SetZOrder::create(1)->reverse(), nullptr);
}

TEST_F(QfActionsTest, VisibleToAndSizeToChangeTheirPropertyOnTime) {
    VisibleTo* hide = VisibleTo::create(1, false);
    hide->startWithTarget(node);
    hide->step(0.5f);
    EXPECT_TRUE(node->isVisible());
    hide->step(0.5f);
    EXPECT_FALSE(node->isVisible());

    node->setContentSize(Size(10, 100));
    // Neither 0.3 nor 0.7 is exact as a float, so start plus difference may miss the goal by a
    // rounding step. That makes them good values for the exact comparison at the end.
    SizeTo* size = SizeTo::create(2, Size(0.3f, 0.7f));
    size->startWithTarget(node);
    size->step(0.5f);
    // A quarter of the way: 10 + (0.3 - 10) * 0.25 = 7.575 and 100 + (0.7 - 100) * 0.25 = 75.175.
    EXPECT_NEAR(node->getContentSize().width, 7.575f, 1e-4f);
    EXPECT_NEAR(node->getContentSize().height, 75.175f, 1e-4f);
    while (!size->isDone()) size->step(1.0f / 60.0f);
    EXPECT_EQ(node->getContentSize(), Size(0.3f, 0.7f));  // exactly

    // With no duration the first step, even one of 0 seconds, must land on the goal.
    SizeTo* instant = SizeTo::create(0, Size(5, 5));
    instant->startWithTarget(node);
    instant->step(0);
    EXPECT_EQ(node->getContentSize(), Size(5, 5));
}

TEST_F(QfActionsTest, FadeToWithChildReachesEveryDescendantItFoundAtTheStart) {
    Node* child = Node::create();
    Node* grandchild = Node::create();
    node->addChild(child);
    child->addChild(grandchild);
    grandchild->setOpacity(128);  // the fade is applied through updateDisplayedOpacity: own opacity scales it

    FadeToWithChild* fade = FadeToWithChild::create(1, 0);
    fade->startWithTarget(node);
    Node* late = Node::create();
    node->addChild(late);

    fade->step(0.5f);  // 255 -> 0 half way: 127.5, cut to 127
    EXPECT_EQ(node->getDisplayedOpacity(), 127);
    EXPECT_EQ(child->getDisplayedOpacity(), 127);
    // Integer arithmetic: 16256 / 255 is 63.7, cut to 63.
    EXPECT_EQ(grandchild->getDisplayedOpacity(), 128 * 127 / 255);
    EXPECT_EQ(late->getDisplayedOpacity(), 255);  // added after the start
    EXPECT_EQ(node->getOpacity(), 255);           // own opacities untouched
    EXPECT_EQ(child->getOpacity(), 255);

    fade->step(0.5f);
    EXPECT_EQ(node->getDisplayedOpacity(), 0);
    EXPECT_EQ(grandchild->getDisplayedOpacity(), 0);
    fade->stop();

    // The descendants are held only while the action runs (frames drain the autorelease pool).
    frame(0);
    const unsigned before = child->getReferenceCount();
    FadeToWithChild* again = FadeToWithChild::create(1, 255);
    // Nobody else holds this action, as it was not given to the action manager. Without the
    // reference the next frame's drain would free it.
    again->retain();
    again->startWithTarget(node);
    // Drains pending releases first, so the one extra reference counted below is the action's own.
    frame(0);
    EXPECT_EQ(child->getReferenceCount(), before + 1);
    again->stop();
    EXPECT_EQ(child->getReferenceCount(), before);
    again->release();

    Node* leaf = Node::create();  // no children at all
    FadeToWithChild* alone = FadeToWithChild::create(0, 10);
    alone->startWithTarget(leaf);
    alone->step(0);
    EXPECT_EQ(leaf->getDisplayedOpacity(), 10);
}

TEST_F(QfActionsTest, ShakeStaysWithinTheAmplitudeAndReturnsToTheStart) {
    node->setPosition(100, 50);
    Shake* shake = Shake::create(1, Vec2(4, 2));
    node->runAction(shake);
    float minX = 1e9f, maxX = -1e9f, minY = 1e9f, maxY = -1e9f;
    bool moved = false;
    // One frame short of the full second, so each position is taken while the node still shakes.
    for (int i = 0; i < 59; ++i) {
        frame(1.0f / 60.0f);
        const Vec2 p = node->getPosition();
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
        moved = moved || p != Vec2(100, 50);
    }
    // Without this a shake that never moves the node would pass the limits below, which are 100 ±
    // 4 and 50 ± 2.
    EXPECT_TRUE(moved);
    EXPECT_GE(minX, 96.0f);
    EXPECT_LE(maxX, 104.0f);
    EXPECT_GE(minY, 48.0f);
    EXPECT_LE(maxY, 52.0f);
    frame(1.0f / 60.0f);  // the end: stopped by the action manager
    frame(1.0f / 60.0f);
    EXPECT_EQ(node->getPosition(), Vec2(100, 50));
    EXPECT_EQ(node->getNumberOfRunningActions(), 0u);

    // Inside a sequence it is stopped when finished; stopping the sequence later moves nothing.
    QfSequence* sequence = QfSequence::create(Shake::create(1, Vec2(10, 10)), DelayTime::create(1), nullptr);
    sequence->startWithTarget(node);
    sequence->update(0.25f);
    // The sequence lasts 2 seconds, so 0.75 is at 1.5: the shake is over and the delay half done.
    sequence->update(0.75f);
    EXPECT_EQ(node->getPosition(), Vec2(100, 50));
    // Moved away from the start, so that a second stop of the shake would show by putting the node
    // back at (100, 50).
    node->setPosition(7, 7);
    sequence->stop();
    EXPECT_EQ(node->getPosition(), Vec2(7, 7));
}
