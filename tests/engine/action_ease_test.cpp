/*
 * Tests the easing curves as plain functions first, then the actions that apply them to an inner
 * action. The table and mirror tests call tweenfunc directly; the action tests then take those
 * same functions as their reference, so a wrong formula shows up in the table test and a wrong
 * wiring in the action tests. Actions are driven by hand here: startWithTarget, then step with
 * seconds or update with a fraction of the duration, then stop where a node is used again.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "engine/action_ease.h"
#include "engine/action_interval.h"
#include "engine/autorelease_pool.h"
#include "engine/director.h"
#include "engine/node.h"
#include "support/shared_state.h"

using namespace engine;

namespace {

using Curve = std::function<float(float)>;

struct CurveCase {
    const char* name;
    // A std::function lets a plain curve and a lambda that binds a rate or period share one table.
    Curve curve;
    // At t = 0, 0.25, 0.5, 0.75, 1; worked out independently (in double) from the published formulas.
    float expected[5];
};

// Rates are exponents: easeIn with rate 2 gives 0.25 * 0.25 = 0.0625 at a quarter, while easeOut
// takes the root, 0.25^(1/2) = 0.5. The in-out form works on each half: 0.5 * (2 * 0.25)^2 =
// 0.125. Elastic and back rows leave [0, 1] between the ends (backOut is 1.087697 at the middle),
// so only the time may be clamped, not the result.
const CurveCase kCurves[] = {
    {"linear", tweenfunc::linear, {0, 0.25f, 0.5f, 0.75f, 1}},
    {"easeIn rate 2", [](float t) { return tweenfunc::easeIn(t, 2); }, {0, 0.0625f, 0.25f, 0.5625f, 1}},
    {"easeIn rate 3", [](float t) { return tweenfunc::easeIn(t, 3); }, {0, 0.015625f, 0.125f, 0.421875f, 1}},
    {"easeOut rate 2",
     [](float t) { return tweenfunc::easeOut(t, 2); },
     {0, 0.5f, 0.7071068f, 0.8660254f, 1}},
    {"easeInOut rate 2", [](float t) { return tweenfunc::easeInOut(t, 2); }, {0, 0.125f, 0.5f, 0.875f, 1}},
    {"easeInOut rate 3", [](float t) { return tweenfunc::easeInOut(t, 3); }, {0, 0.0625f, 0.5f, 0.9375f, 1}},
    {"sineIn", tweenfunc::sineEaseIn, {0, 0.07612047f, 0.2928932f, 0.6173166f, 1}},
    {"sineOut", tweenfunc::sineEaseOut, {0, 0.3826834f, 0.7071068f, 0.9238795f, 1}},
    {"sineInOut", tweenfunc::sineEaseInOut, {0, 0.1464466f, 0.5f, 0.8535534f, 1}},
    {"expoIn", tweenfunc::expoEaseIn, {0, 0.005524272f, 0.03125f, 0.1767767f, 1}},
    {"expoOut", tweenfunc::expoEaseOut, {0, 0.8232233f, 0.96875f, 0.9944757f, 1}},
    {"expoInOut", tweenfunc::expoEaseInOut, {0, 0.015625f, 0.5f, 0.984375f, 1}},
    {"elasticIn",
     [](float t) { return tweenfunc::elasticEaseIn(t, 0.3f); },
     {0, -0.005524272f, -0.015625f, 0.08838835f, 1}},
    {"elasticOut",
     [](float t) { return tweenfunc::elasticEaseOut(t, 0.3f); },
     {0, 0.9116117f, 1.015625f, 1.005524f, 1}},
    {"elasticOut period 0.5",
     [](float t) { return tweenfunc::elasticEaseOut(t, 0.5f); },
     {0, 1.176777f, 0.96875f, 1.005524f, 1}},
    {"elasticInOut",
     [](float t) { return tweenfunc::elasticEaseInOut(t, 0.3f); },
     {0, -0.0078125f, 0.5f, 1.007812f, 1}},
    {"bounceIn", tweenfunc::bounceEaseIn, {0, 0.02734375f, 0.234375f, 0.5273438f, 1}},
    {"bounceOut", tweenfunc::bounceEaseOut, {0, 0.4726562f, 0.765625f, 0.9726562f, 1}},
    {"bounceInOut", tweenfunc::bounceEaseInOut, {0, 0.1171875f, 0.5f, 0.8828125f, 1}},
    {"backIn", tweenfunc::backEaseIn, {0, -0.06413656f, -0.0876975f, 0.1825903f, 1}},
    {"backOut", tweenfunc::backEaseOut, {0, 0.8174097f, 1.087697f, 1.064137f, 1}},
    {"backInOut", tweenfunc::backEaseInOut, {0, -0.09968184f, 0.5f, 1.099682f, 1}},
};

// Adds nothing to the shared-state fixture; it gives these tests a suite name.
class EaseTest : public qftest::SharedStateTest {};

}  // namespace

TEST_F(EaseTest, CurvesMatchTheirFormulasAndHitTheEndsExactly) {
    const float times[5] = {0, 0.25f, 0.5f, 0.75f, 1};
    for (const auto& c : kCurves) {
        SCOPED_TRACE(c.name);
        for (int i = 0; i < 5; ++i) {
            SCOPED_TRACE(times[i]);
            // The tolerance leaves room for float arithmetic and for expected values rounded to
            // seven digits. It is too loose for the ends, which are compared again with EXPECT_EQ
            // below.
            EXPECT_NEAR(c.curve(times[i]), c.expected[i], 2e-6f);
        }
        // The ends are exact, and time outside [0, 1] is held at them.
        EXPECT_EQ(c.curve(0.0f), 0.0f);
        EXPECT_EQ(c.curve(1.0f), 1.0f);
        EXPECT_EQ(c.curve(-0.5f), 0.0f);
        EXPECT_EQ(c.curve(1.5f), 1.0f);
        // NaN compares false with everything, so a clamp made of t < 0 and t > 1 alone would let
        // it through to the node's properties. It has to count as the start.
        EXPECT_EQ(c.curve(std::numeric_limits<float>::quiet_NaN()), 0.0f);
    }
}

TEST_F(EaseTest, InAndOutCurvesMirrorEachOther) {
    // out(t) = 1 - in(1 - t): the reverse of an eased action uses the mirrored curve.
    const struct {
        const char* name;
        // The in-out curves are paired with themselves because they are symmetric about the
        // middle. easeIn and easeOut are absent because they are inverses, not mirrors: at 0.25
        // with rate 2, easeOut gives 0.5 but 1 - easeIn(0.75) gives 0.4375.
        Curve in, out;
    } pairs[] = {
        {"sine", tweenfunc::sineEaseIn, tweenfunc::sineEaseOut},
        {"expo", tweenfunc::expoEaseIn, tweenfunc::expoEaseOut},
        {"elastic", [](float t) { return tweenfunc::elasticEaseIn(t, 0.4f); },
         [](float t) { return tweenfunc::elasticEaseOut(t, 0.4f); }},
        {"bounce", tweenfunc::bounceEaseIn, tweenfunc::bounceEaseOut},
        {"back", tweenfunc::backEaseIn, tweenfunc::backEaseOut},
        {"sine in-out", tweenfunc::sineEaseInOut, tweenfunc::sineEaseInOut},
        {"bounce in-out", tweenfunc::bounceEaseInOut, tweenfunc::bounceEaseInOut},
        {"back in-out", tweenfunc::backEaseInOut, tweenfunc::backEaseInOut},
        {"rate in-out", [](float t) { return tweenfunc::easeInOut(t, 2.5f); },
         [](float t) { return tweenfunc::easeInOut(t, 2.5f); }},
    };
    for (const auto& p : pairs) {
        SCOPED_TRACE(p.name);
        // Samples 0.05, 0.15 and so on up to about 0.95, which keeps off the clamped ends. The
        // tolerance is wider than in the table test because the rounding of 1 - t is magnified
        // where a curve is steep.
        for (float t = 0.05f; t < 1.0f; t += 0.1f) EXPECT_NEAR(p.out(t), 1.0f - p.in(1.0f - t), 1e-5f) << t;
    }
}

TEST_F(EaseTest, PeriodThatCannotBeDividedByFallsBackToTheDefault) {
    // NaN is listed beside zero and the negative value because a check such as period <= 0 does
    // not catch it.
    for (float bad : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN()}) {
        // The times lie between the ends on purpose: at 0 and 1 the result is the same for any
        // period, so a wrong fallback would go unnoticed.
        EXPECT_FLOAT_EQ(tweenfunc::elasticEaseOut(0.25f, bad), tweenfunc::elasticEaseOut(0.25f, 0.3f));
        EXPECT_FLOAT_EQ(tweenfunc::elasticEaseInOut(0.7f, bad), tweenfunc::elasticEaseInOut(0.7f, 0.3f));
    }
}

TEST_F(EaseTest, EasedActionDrivesItsInnerActionOnEasedTime) {
    Node* node = Node::create();
    const struct {
        const char* name;
        // Returns the base type so that one loop can drive all the wrappers, whatever extra
        // arguments their create takes.
        std::function<ActionEase*(ActionInterval*)> make;
        Curve curve;
    } cases[] = {
        {"EaseIn", [](ActionInterval* a) { return EaseIn::create(a, 2.0f); },
         [](float t) { return tweenfunc::easeIn(t, 2.0f); }},
        {"EaseOut", [](ActionInterval* a) { return EaseOut::create(a, 3.0f); },
         [](float t) { return tweenfunc::easeOut(t, 3.0f); }},
        {"EaseInOut", [](ActionInterval* a) { return EaseInOut::create(a, 2.0f); },
         [](float t) { return tweenfunc::easeInOut(t, 2.0f); }},
        {"EaseSineInOut", [](ActionInterval* a) { return EaseSineInOut::create(a); },
         tweenfunc::sineEaseInOut},
        {"EaseExponentialOut", [](ActionInterval* a) { return EaseExponentialOut::create(a); },
         tweenfunc::expoEaseOut},
        {"EaseElasticOut", [](ActionInterval* a) { return EaseElasticOut::create(a, 0.45f); },
         [](float t) { return tweenfunc::elasticEaseOut(t, 0.45f); }},
        {"EaseElasticIn default", [](ActionInterval* a) { return EaseElasticIn::create(a); },
         [](float t) { return tweenfunc::elasticEaseIn(t, 0.3f); }},
        {"EaseBounceOut", [](ActionInterval* a) { return EaseBounceOut::create(a); },
         tweenfunc::bounceEaseOut},
        {"EaseBackOut", [](ActionInterval* a) { return EaseBackOut::create(a); }, tweenfunc::backEaseOut},
        {"EaseBackIn", [](ActionInterval* a) { return EaseBackIn::create(a); }, tweenfunc::backEaseIn},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The node is shared by all cases and MoveBy is relative, so each case must start from the
        // origin again.
        node->setPosition(0, 0);
        ActionEase* ease = c.make(MoveBy::create(2.0f, Vec2(200, 0)));
        ASSERT_NE(ease, nullptr);
        // The wrapper takes its length from the inner action.
        EXPECT_FLOAT_EQ(ease->getDuration(), 2.0f);
        ease->startWithTarget(node);
        for (float at : {0.5f, 1.0f, 1.5f}) {  // seconds
            ease->step(0.5f);
            // Dividing by the 2 s duration turns seconds into the curve's time. For EaseIn with
            // rate 2 after 0.5 s that is 200 * 0.25^2 = 12.5.
            EXPECT_NEAR(node->getPositionX(), 200 * c.curve(at / 2), 1e-3f) << at;
        }
        // The fourth half second completes the 2 s. Steps of 0.5 add up without rounding, so
        // isDone must hold right here.
        ease->step(0.5f);
        EXPECT_TRUE(ease->isDone());
        EXPECT_EQ(node->getPosition(), Vec2(200, 0));  // exactly, overshooting curves included
        ease->stop();
    }
    // Without an inner action there is nothing to ease, so create returns null, with or without a
    // rate.
    EXPECT_EQ(EaseSineIn::create(nullptr), nullptr);
    EXPECT_EQ(EaseIn::create(nullptr, 2), nullptr);
}

TEST_F(EaseTest, ReverseEasesTheReversedActionWithTheMirroredCurve) {
    Node* node = Node::create();
    // Forward: sine-in over +100; its reverse must retrace the same path backwards.
    EaseSineIn* forward = EaseSineIn::create(MoveBy::create(1.0f, Vec2(100, 0)));
    ActionEase* backward = forward->reverse();
    ASSERT_NE(dynamic_cast<EaseSineOut*>(backward), nullptr);
    node->setPosition(100, 0);
    // Starts where the forward action would have ended. At t = 0.25 sine-out gives 0.3827, so x is
    // 100 - 38.27 = 61.73, which equals 100 * sineEaseIn(0.75).
    backward->startWithTarget(node);
    for (float t : {0.25f, 0.5f, 0.75f}) {
        // update takes the fraction directly and bypasses the time keeping of step.
        backward->update(t);
        EXPECT_NEAR(node->getPositionX(), 100 * tweenfunc::sineEaseIn(1 - t), 1e-3f) << t;
    }
    backward->update(1);
    EXPECT_EQ(node->getPositionX(), 0.0f);

    EXPECT_NE(dynamic_cast<EaseBounceIn*>(EaseBounceOut::create(MoveBy::create(1, Vec2()))->reverse()),
              nullptr);
    // The period must be handed on to the reverse; 0.6 differs from the default 0.3, so losing it
    // would show.
    auto* elastic =
        dynamic_cast<EaseElasticOut*>(EaseElasticIn::create(MoveBy::create(1, Vec2()), 0.6f)->reverse());
    ASSERT_NE(elastic, nullptr);
    EXPECT_FLOAT_EQ(elastic->getPeriod(), 0.6f);
    // An inner action without a reverse gives none.
    EXPECT_EQ(EaseBackIn::create(MoveTo::create(1, Vec2()))->reverse(), nullptr);
    // Clones are fresh and configured alike.
    EaseIn* in = EaseIn::create(MoveBy::create(1, Vec2(1, 0)), 4.0f);
    EaseIn* copy = in->clone();
    // The inner action must be copied as well: it keeps per-run state such as its start position,
    // which two running copies cannot share.
    EXPECT_NE(copy->getInnerAction(), in->getInnerAction());
    EXPECT_FLOAT_EQ(copy->getRate(), 4.0f);
}
