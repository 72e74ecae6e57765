/*
 * Runs the actions that change node properties and compares the node with values worked out by
 * hand. A State holds all the properties at once, so an action that also disturbs a property it
 * should leave alone fails too. Helpers build a State that differs from the defaults in one
 * respect, apply writes it to the node, and stateOf with expectState reads it back and compares.
 * Most tests step an action directly on one node; the last one runs director frames, because
 * removal from a parent and cleanup involve the scene and the action manager.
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
#include "engine/scene.h"
#include "support/shared_state.h"

using namespace engine;

namespace {

// The node state the property actions touch, in one comparable record.
struct State {
    // The defaults describe an untouched node, and the helper functions below rely on that for
    // each field they do not set.
    Vec2 position;
    float scaleX = 1, scaleY = 1, rotation = 0, skewX = 0, skewY = 0;
    // Wider than the node's 8-bit value, so a failure prints a number and not a character. It must
    // stay within 0 to 255, as apply narrows it again.
    int opacity = 255;
    Color3B color = Color3B::WHITE;
    bool visible = true;
};

State stateOf(const Node* node) {
    State s;
    s.position = node->getPosition();
    s.scaleX = node->getScaleX();
    s.scaleY = node->getScaleY();
    s.rotation = node->getRotation();
    s.skewX = node->getSkewX();
    s.skewY = node->getSkewY();
    s.opacity = node->getOpacity();
    s.color = node->getColor();
    s.visible = node->isVisible();
    return s;
}

// Writes every field, so nothing from an earlier case survives. The two scales are set separately
// because they may differ.
void apply(Node* node, const State& s) {
    node->setPosition(s.position);
    node->setScaleX(s.scaleX);
    node->setScaleY(s.scaleY);
    node->setRotation(s.rotation);
    node->setSkewX(s.skewX);
    node->setSkewY(s.skewY);
    node->setOpacity(static_cast<uint8_t>(s.opacity));
    node->setColor(s.color);
    node->setVisible(s.visible);
}

// Floats get a small tolerance, while opacity and colour must match exactly: whether 191.25 became
// 191 or 192 is part of what is tested.
void expectState(const State& actual, const State& expected) {
    EXPECT_NEAR(actual.position.x, expected.position.x, 1e-4f);
    EXPECT_NEAR(actual.position.y, expected.position.y, 1e-4f);
    EXPECT_NEAR(actual.scaleX, expected.scaleX, 1e-5f);
    EXPECT_NEAR(actual.scaleY, expected.scaleY, 1e-5f);
    EXPECT_NEAR(actual.rotation, expected.rotation, 1e-4f);
    EXPECT_NEAR(actual.skewX, expected.skewX, 1e-4f);
    EXPECT_NEAR(actual.skewY, expected.skewY, 1e-4f);
    EXPECT_EQ(actual.opacity, expected.opacity);
    EXPECT_EQ(actual.color, expected.color);
    EXPECT_EQ(actual.visible, expected.visible);
}

// Expecting the result of this helper also expects scale 1, no rotation or skew, full opacity,
// white and visible. The same holds for the helpers that follow, each for its own property.
State at(Vec2 p) {
    State s;
    s.position = p;
    return s;
}
State scaled(float x, float y) {
    State s;
    s.scaleX = x;
    s.scaleY = y;
    return s;
}
State rotated(float r) {
    State s;
    s.rotation = r;
    return s;
}
State skewed(float x, float y) {
    State s;
    s.skewX = x;
    s.skewY = y;
    return s;
}
State faded(int o) {
    State s;
    s.opacity = o;
    return s;
}
State tinted(Color3B c) {
    State s;
    s.color = c;
    return s;
}

class PropertyActionTest : public qftest::SharedStateTest {
  protected:
    void SetUp() override {
        SharedStateTest::SetUp();
        // Made after the base set-up, so that the node belongs to the fresh shared state. The pool
        // owns it.
        node = Node::create();
    }
    Node* node = nullptr;
};

}  // namespace

TEST_F(PropertyActionTest, ValuesAtGivenTimes) {
    using Make = std::function<ActionInterval*()>;
    // The end point comes first, then the two control points. Half way the weights are 0.125 for
    // the end and 0.375 for each control point, so x = 12.5 + 37.5 = 50 and y = 37.5 + 37.5 = 75.
    // BezierBy reads the points relative to the start, BezierTo as positions.
    const BezierConfig curve{Vec2(100, 0), Vec2(0, 100), Vec2(100, 100)};
    // Some rows worked through: JumpBy at a quarter is in the middle of the first of two hops, so
    // y = 50 + 20 / 4 = 55, and at half it touches the path at 10. ScaleBy multiplies the start,
    // 1.5 * 2 = 3, and moves there linearly: 1.5 + 1.5 / 4 = 1.875. TintTo takes green from 255 to
    // 100, and 216.25 is cut to 216. TintBy would take red to 200 - 300 = -100, which is held at
    // 0.
    const struct {
        const char* name;
        // A factory, so each action is created only when its case runs.
        Make make;
        State start;
        // After 1/4, 1/2 and all of the duration, stepped in quarters.
        State quarter, half, end;
    } cases[] = {
        {"MoveBy", [] { return MoveBy::create(1, Vec2(100, -40)); }, at({10, 10}), at({35, 0}), at({60, -10}),
         at({110, -30})},
        {"MoveTo", [] { return MoveTo::create(2, Vec2(50, 90)); }, at({10, 10}), at({20, 30}), at({30, 50}),
         at({50, 90})},
        {"ScaleTo one factor", [] { return ScaleTo::create(1, 3); }, scaled(1, 1), scaled(1.5f, 1.5f),
         scaled(2, 2), scaled(3, 3)},
        {"ScaleBy two factors", [] { return ScaleBy::create(1, 2, 4); }, scaled(1.5f, 0.5f),
         scaled(1.875f, 0.875f), scaled(2.25f, 1.25f), scaled(3, 2)},
        {"RotateBy more than a turn", [] { return RotateBy::create(1, 720); }, rotated(10), rotated(190),
         rotated(370), rotated(730)},
        {"RotateBy backwards", [] { return RotateBy::create(1, -90); }, rotated(0), rotated(-22.5f),
         rotated(-45), rotated(-90)},
        {"SkewTo", [] { return SkewTo::create(1, 40, -20); }, skewed(0, 0), skewed(10, -5), skewed(20, -10),
         skewed(40, -20)},
        {"SkewBy", [] { return SkewBy::create(1, 40, -20); }, skewed(10, 10), skewed(20, 5), skewed(30, 0),
         skewed(50, -10)},
        {"FadeTo truncates", [] { return FadeTo::create(1, 0); }, faded(255), faded(191), faded(127),
         faded(0)},
        {"FadeIn from its start", [] { return FadeIn::create(1); }, faded(55), faded(105), faded(155),
         faded(255)},
        {"FadeOut", [] { return FadeOut::create(1); }, faded(200), faded(150), faded(100), faded(0)},
        {"TintTo", [] { return TintTo::create(1, 0, 100, 255); }, tinted({255, 255, 255}),
         tinted({191, 216, 255}), tinted({127, 177, 255}), tinted({0, 100, 255})},
        {"TintBy stops at the channel limits", [] { return TintBy::create(1, -300, 10, 4); },
         tinted({200, 250, 0}), tinted({125, 252, 1}), tinted({50, 255, 2}), tinted({0, 255, 4})},
        {"JumpBy hops above the path", [] { return JumpBy::create(1, Vec2(100, 20), 50, 2); }, at({0, 0}),
         at({25, 55}), at({50, 10}), at({100, 20})},
        {"JumpTo", [] { return JumpTo::create(1, Vec2(10, 110), 30, 1); }, at({10, 10}), at({10, 57.5f}),
         at({10, 90}), at({10, 110})},
        {"BezierBy", [&curve] { return BezierBy::create(1, curve); }, at({0, 0}), at({15.625f, 56.25f}),
         at({50, 75}), at({100, 0})},
        {"BezierTo", [&curve] { return BezierTo::create(1, curve); }, at({10, 10}),
         at({19.84375f, 60.46875f}), at({51.25f, 76.25f}), at({100, 0})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        apply(node, c.start);
        ActionInterval* action = c.make();
        action->startWithTarget(node);
        // Taken from the action because the durations differ: MoveTo lasts 2 s, the others 1 s.
        const float quarter = action->getDuration() / 4;
        expectState(stateOf(node), c.start);  // starting changes nothing yet
        action->step(quarter);
        expectState(stateOf(node), c.quarter);
        action->step(quarter);
        expectState(stateOf(node), c.half);
        // Two quarters without a check between them, which brings the elapsed time to exactly the
        // duration; quarters of 1 s and 2 s add up without rounding.
        action->step(quarter);
        action->step(quarter);
        EXPECT_TRUE(action->isDone());
        expectState(stateOf(node), c.end);
        action->stop();
    }
}

TEST_F(PropertyActionTest, DestinationsAreReachedExactlyAtSixtyFramesASecond) {
    const struct {
        const char* name;
        std::function<ActionInterval*()> make;
        // Compares with == on purpose: the last step has to land on the destination itself, not on
        // a sum that nearly reaches it.
        std::function<bool()> arrived;
    } cases[] = {
        {"MoveTo", [] { return MoveTo::create(1, Vec2(0.7f, 0.9f)); },
         [this] { return node->getPosition() == Vec2(0.7f, 0.9f); }},
        {"MoveBy", [] { return MoveBy::create(1, Vec2(0.2f, 0.6f)); },
         [this] { return node->getPosition() == Vec2(0.1f, 0.3f) + Vec2(0.2f, 0.6f); }},
        {"ScaleTo", [] { return ScaleTo::create(1, 0.7f); }, [this] { return node->getScaleY() == 0.7f; }},
        {"RotateTo", [] { return RotateTo::create(1, 33.3f); },
         [this] { return node->getRotation() == 33.3f; }},
        {"SkewTo", [] { return SkewTo::create(1, 1.1f, 2.2f); }, [this] { return node->getSkewY() == 2.2f; }},
        {"FadeTo", [] { return FadeTo::create(1, 77); }, [this] { return node->getOpacity() == 77; }},
        {"JumpTo", [] { return JumpTo::create(1, Vec2(0.3f, 0.7f), 9, 3); },
         [this] { return node->getPosition() == Vec2(0.3f, 0.7f); }},
        {"BezierTo",
         [] {
             return BezierTo::create(1, {Vec2(0.3f, 0.7f), Vec2(5, 5), Vec2(-5, 5)});
         },
         [this] { return node->getPosition() == Vec2(0.3f, 0.7f); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Neither these start values nor most destinations are exact in binary, so start plus
        // difference may miss the destination by a rounding error.
        node->setPosition(0.1f, 0.3f);
        node->setScale(1.3f);
        node->setRotation(0.1f);
        node->setOpacity(255);
        ActionInterval* action = c.make();
        action->startWithTarget(node);
        int frames = 0;
        // The cap ends the loop if the action never reports that it is done.
        while (!action->isDone() && frames < 100) {
            // 1/60 has no exact float value, so sixty of them need not add up to exactly 1. The
            // action must still finish on frame 60, not need one more.
            action->step(1.0f / 60.0f);
            ++frames;
        }
        EXPECT_EQ(frames, 60);
        EXPECT_TRUE(c.arrived());
    }
}

TEST_F(PropertyActionTest, RotateToTakesTheShortWayAndEndsOnTheAngleGiven) {
    const struct {
        float from, to;
        // Shows how the turn is made: the start is replaced by an equal angle within half a turn
        // of the target, and the target stays as given. For 350 to 10 the start becomes -10, so
        // half way is 0; for 10 to 350 it becomes 370, so half way is 360. With exactly half a
        // turn the start lies below the target: 0 to -180 starts at -360 and passes -270.
        float half;  // rotation half way
    } cases[] = {
        {0, 90, 45},      {350, 10, 0},     // across 0, clockwise
        {10, 350, 360},                     // across 0, counter-clockwise: 10 -> 370 equivalent -> 350
        {0, 270, 315},                      // a quarter turn back, not three quarters forward
        {0, 180, 90},     {0, -180, -270},  // half turns go clockwise
        {720, 45, 22.5f}, {-30, 30, 0},    {45, 45, 45},
    };
    for (const auto& c : cases) {
        // The rows have no name, so the two angles identify a failing case.
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        node->setRotation(c.from);
        RotateTo* action = RotateTo::create(1, c.to);
        action->startWithTarget(node);
        action->step(0.5f);
        EXPECT_NEAR(node->getRotation(), c.half, 1e-4f);
        action->step(0.5f);
        // The angle must be the one asked for, not an equal one such as 370 for 10.
        EXPECT_EQ(node->getRotation(), c.to);
    }
}

TEST_F(PropertyActionTest, ZeroDurationActionsReachTheirEndOnTheFirstStep) {
    const struct {
        const char* name;
        // These actions are created up front, not by a factory, and the pool keeps them alive
        // until the loop reaches them.
        ActionInterval* action;
        State end;
    } cases[] = {
        {"MoveBy", MoveBy::create(0, Vec2(5, 6)), at({5, 6})},
        {"MoveTo", MoveTo::create(0, Vec2(-1, 2)), at({-1, 2})},
        {"ScaleTo", ScaleTo::create(0, 2, 3), scaled(2, 3)},
        {"RotateTo", RotateTo::create(0, 200), rotated(200)},
        {"RotateBy", RotateBy::create(0, 400), rotated(400)},
        {"SkewBy", SkewBy::create(0, 3, 4), skewed(3, 4)},
        {"FadeOut", FadeOut::create(0), faded(0)},
        {"TintTo", TintTo::create(0, Color3B(1, 2, 3)), tinted({1, 2, 3})},
        {"JumpBy", JumpBy::create(0, Vec2(7, 0), 10, 2), at({7, 0})},
        {"BezierBy", BezierBy::create(0, {Vec2(8, 8), Vec2(1, 1), Vec2(2, 2)}), at({8, 8})},
        {"negative duration", MoveBy::create(-3, Vec2(1, 1)), at({1, 1})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Back to the defaults, since the relative actions add to whatever the last case left.
        apply(node, State());
        c.action->startWithTarget(node);
        // Even with no duration an action is not done before its first step; otherwise a runner
        // could drop it without its effect.
        EXPECT_FALSE(c.action->isDone());
        // Elapsed time and duration are both zero here, so a plain division would give NaN. The
        // step has to count as the full way, and a negative duration is treated alike.
        c.action->step(0);
        EXPECT_TRUE(c.action->isDone());
        expectState(stateOf(node), c.end);
    }
}

TEST_F(PropertyActionTest, BlinkAlternatesAndRestoresTheVisibilityItFound) {
    Blink* blink = Blink::create(1, 2);  // two blinks of 0.5 s: hidden, then shown
    blink->startWithTarget(node);
    std::vector<bool> seen;
    // Eight steps of an eighth cover the 1 s. Within a blink the node shows only past the middle:
    // 0.25 s is exactly half and still hidden, 0.375 s is shown, and 0.5 s begins the next blink
    // hidden. The eighth step ends the action, which puts back the visible state found at the
    // start.
    for (int i = 0; i < 8; ++i) {
        blink->step(0.125f);
        seen.push_back(node->isVisible());
    }
    // Blink boundaries belong to the hidden half.
    EXPECT_EQ(seen, (std::vector<bool>{false, false, true, false, false, false, true, true}));
    EXPECT_TRUE(blink->isDone());

    // A node hidden when the blinking starts is hidden again afterwards, also when stopped early.
    node->setVisible(false);
    // The finished action is started again and must note the visibility afresh, not reuse what it
    // saw the first time.
    blink->startWithTarget(node);
    // Three quarters into the first blink, in its shown half, so the stop below has something to
    // undo.
    blink->step(0.375f);
    EXPECT_TRUE(node->isVisible());
    blink->stop();
    EXPECT_FALSE(node->isVisible());
}

TEST_F(PropertyActionTest, ReverseTimeAndTargetedAction) {
    node->setPosition(0, 0);
    ReverseTime* back = ReverseTime::create(MoveBy::create(1, Vec2(100, 0)));
    back->startWithTarget(node);
    // The inner action is placed at 1 - 0.25 = 0.75 of its way, so the node jumps to 75 on the
    // first step and then runs back to 0.
    back->step(0.25f);
    EXPECT_FLOAT_EQ(node->getPositionX(), 75);
    back->step(0.75f);
    EXPECT_EQ(node->getPositionX(), 0);
    EXPECT_EQ(ReverseTime::create(nullptr), nullptr);
    // Reversing a reversed action gives an ordinary MoveBy, not another wrapper.
    EXPECT_NE(dynamic_cast<MoveBy*>(back->reverse()), nullptr);

    Node* other = Node::create();
    TargetedAction* targeted = TargetedAction::create(other, MoveTo::create(1, Vec2(30, 40)));
    // The node passed here is ignored in favour of the one given to create, which the two position
    // checks confirm.
    targeted->startWithTarget(node);
    targeted->step(1);
    EXPECT_EQ(other->getPosition(), Vec2(30, 40));
    EXPECT_EQ(node->getPosition(), Vec2(0, 0));
    targeted->stop();
    // A missing target is refused just as ReverseTime refuses a missing action.
    EXPECT_EQ(TargetedAction::create(nullptr, MoveBy::create(1, Vec2())), nullptr);
}

TEST_F(PropertyActionTest, Reverses) {
    node->setPosition(10, 10);
    node->setScale(2);
    Sequence* there =
        Sequence::create(MoveBy::create(1, Vec2(5, -5)), ScaleBy::create(1, 4), RotateBy::create(1, 30),
                         SkewBy::create(1, 3, 4), JumpBy::create(1, Vec2(1, 2), 5, 1),
                         BezierBy::create(1, {Vec2(10, 0), Vec2(3, 7), Vec2(8, 9)}), nullptr);
    // The reverse must also undo the steps in the opposite order, last one first, for the node to
    // come back along the same path.
    Sequence* sequence = Sequence::create(there, there->reverse(), nullptr);
    ASSERT_NE(sequence, nullptr);
    sequence->startWithTarget(node);
    // One step longer than the whole 12 s (six actions of 1 s, there and back). It must carry each
    // action to its end before the next starts, because the relative ones read their start from
    // the node.
    sequence->step(20);
    EXPECT_NEAR(node->getPositionX(), 10, 1e-4f);
    EXPECT_NEAR(node->getPositionY(), 10, 1e-4f);
    // Scaled by 4 and then by 1/4: 2 to 8 and back to 2.
    EXPECT_FLOAT_EQ(node->getScaleX(), 2);
    EXPECT_FLOAT_EQ(node->getRotation(), 0);
    EXPECT_FLOAT_EQ(node->getSkewX(), 0);

    // A MoveTo knows only its destination, so there is no way back to build before it has run.
    EXPECT_EQ(MoveTo::create(1, Vec2())->reverse(), nullptr);
    // The reverse scales by the reciprocal, which a factor of 0 does not have.
    EXPECT_EQ(ScaleBy::create(1, 0)->reverse(), nullptr);
    EXPECT_NE(dynamic_cast<FadeOut*>(FadeIn::create(1)->reverse()), nullptr);
    EXPECT_NE(dynamic_cast<Hide*>(Show::create()->reverse()), nullptr);
}

TEST_F(PropertyActionTest, InstantActionsActWhenRunByTheActionManager) {
    Scene* scene = Scene::create();
    Director::getInstance()->runWithScene(scene);
    Node* child = Node::create();
    scene->addChild(child);

    // Hide acts in the first frame and the delay then uses up 0.5 s. The three actions behind it
    // take no time, so they all run in the second frame, in which the delay ends.
    child->runAction(Sequence::create(Hide::create(), DelayTime::create(0.5f), Show::create(),
                                      ToggleVisibility::create(), Place::create(Vec2(3, 4)), nullptr));
    Director::getInstance()->runFrame(0.25f);
    EXPECT_FALSE(child->isVisible());
    Director::getInstance()->runFrame(0.25f);
    EXPECT_FALSE(child->isVisible());  // shown, then toggled back
    EXPECT_EQ(child->getPosition(), Vec2(3, 4));

    // RemoveSelf takes the node out of its parent; with cleanup its other actions stop too.
    Node* doomed = Node::create();
    scene->addChild(doomed);
    // RemoveSelf gives up the parent's reference, so the test needs its own to look at the node
    // afterwards.
    doomed->retain();
    // Never finishes by itself, so a count of 0 later on can only come from the cleanup.
    doomed->runAction(RepeatForever::create(RotateBy::create(1, 90)));
    doomed->runAction(Sequence::create(DelayTime::create(0.5f), RemoveSelf::create(), nullptr));
    Director::getInstance()->runFrame(0.25f);
    EXPECT_EQ(doomed->getParent(), scene);
    Director::getInstance()->runFrame(0.25f);
    EXPECT_EQ(doomed->getParent(), nullptr);
    EXPECT_EQ(doomed->getNumberOfRunningActions(), 0u);
    doomed->release();

    Node* kept = Node::create();
    scene->addChild(kept);
    kept->retain();
    kept->runAction(RepeatForever::create(RotateBy::create(1, 90)));
    // Passing false leaves out the cleanup: RemoveSelf finishes and goes, and the endless rotation
    // stays as the one running action.
    kept->runAction(RemoveSelf::create(false));
    Director::getInstance()->runFrame(0.25f);
    EXPECT_EQ(kept->getParent(), nullptr);
    EXPECT_EQ(kept->getNumberOfRunningActions(), 1u);
    // Ends the endless rotation, which is still registered although the node has left the scene.
    kept->stopAllActions();
    kept->release();
}
