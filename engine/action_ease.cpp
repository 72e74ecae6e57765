/*
 * Computes easing curves and wraps interval actions so that they run on eased time. An update
 * passes normalised time through the ease's tween(), which calls one curve in tweenfunc, and hands
 * the result to the retained inner action. The curves let atEnd() settle times at or beyond the
 * ends first, so their formulas see only t strictly between 0 and 1. Two macros generate create,
 * clone, reverse and tween for the concrete eases. initWithAction() must succeed before an ease is
 * started, stopped, updated, cloned or reversed, because those use the inner action unchecked.
 */
#include "engine/action_ease.h"

#include <cmath>
#include <new>

namespace engine {

namespace tweenfunc {

namespace {

constexpr float PI = 3.14159265358979323846f;

// Whether t is at (or beyond) an end; `out` is then the exact end value.
bool atEnd(float t, float& out) {
    // Written as a negation because comparisons with NaN are false: a plain t <= 0 would let it
    // through to the formulas.
    if (!(t > 0.0f)) {  // also NaN
        out = 0.0f;
        return true;
    }
    if (t >= 1.0f) {
        out = 1.0f;
        return true;
    }
    return false;
}

float validPeriod(float period) {
    // Infinity is replaced too, since it would turn the sine's argument into infinity over
    // infinity, which is NaN.
    return period > 0.0f && std::isfinite(period) ? period : ELASTIC_DEFAULT_PERIOD;
}

float bounceTime(float t) {
    if (t < 1.0f / 2.75f) return 7.5625f * t * t;
    if (t < 2.0f / 2.75f) {
        t -= 1.5f / 2.75f;
        return 7.5625f * t * t + 0.75f;
    }
    if (t < 2.5f / 2.75f) {
        t -= 2.25f / 2.75f;
        return 7.5625f * t * t + 0.9375f;
    }
    t -= 2.625f / 2.75f;
    return 7.5625f * t * t + 0.984375f;
}

}  // namespace

float linear(float t) {
    float end;
    // atEnd() writes `end` only when it returns true, so it may be read on that branch alone.
    return atEnd(t, end) ? end : t;
}

float easeIn(float t, float rate) {
    float end;
    return atEnd(t, end) ? end : std::pow(t, rate);
}

float easeOut(float t, float rate) {
    float end;
    // With rate 2, t = 0.25 gives 0.5, where easeIn() gives 0.0625.
    return atEnd(t, end) ? end : std::pow(t, 1.0f / rate);
}

float easeInOut(float t, float rate) {
    float end;
    if (atEnd(t, end)) return end;
    // Doubling t lets each half run a whole curve at half height. With rate 2, t = 0.25 gives 0.5
    // * 0.5^2 = 0.125 and t = 0.75 gives 1 - 0.5 * 0.5^2 = 0.875.
    t *= 2.0f;
    if (t < 1.0f) return 0.5f * std::pow(t, rate);
    return 1.0f - 0.5f * std::pow(2.0f - t, rate);
}

float sineEaseIn(float t) {
    float end;
    return atEnd(t, end) ? end : 1.0f - std::cos(t * PI / 2.0f);
}

float sineEaseOut(float t) {
    float end;
    return atEnd(t, end) ? end : std::sin(t * PI / 2.0f);
}

float sineEaseInOut(float t) {
    float end;
    return atEnd(t, end) ? end : 0.5f * (1.0f - std::cos(t * PI));
}

float expoEaseIn(float t) {
    float end;
    return atEnd(t, end) ? end : std::exp2(10.0f * (t - 1.0f));
}

float expoEaseOut(float t) {
    float end;
    return atEnd(t, end) ? end : 1.0f - std::exp2(-10.0f * t);
}

float expoEaseInOut(float t) {
    float end;
    if (atEnd(t, end)) return end;
    t *= 2.0f;
    if (t < 1.0f) return 0.5f * std::exp2(10.0f * (t - 1.0f));
    // Both halves give 0.5 at the middle. Here t = 0.75 has become 1.5, giving 0.5 * (2 - 2^-5) =
    // 0.984375.
    return 0.5f * (2.0f - std::exp2(-10.0f * (t - 1.0f)));
}

float elasticEaseIn(float t, float period) {
    float end;
    if (atEnd(t, end)) return end;
    const float p = validPeriod(period);
    const float u = t - 1.0f;
    // The quarter-period shift puts the sine at -1 when u reaches 0, so the negated product
    // arrives at exactly the end value 1, whatever the period.
    return -std::exp2(10.0f * u) * std::sin((u - p / 4.0f) * 2.0f * PI / p);
}

float elasticEaseOut(float t, float period) {
    float end;
    if (atEnd(t, end)) return end;
    const float p = validPeriod(period);
    return std::exp2(-10.0f * t) * std::sin((t - p / 4.0f) * 2.0f * PI / p) + 1.0f;
}

float elasticEaseInOut(float t, float period) {
    float end;
    if (atEnd(t, end)) return end;
    const float p = validPeriod(period);
    // u runs from -1 to 1 and both halves share one wave, which grows up to the middle and dies
    // away after it. At u = 0 the wave is -1, so either branch would give 0.5 and the curve has no
    // jump.
    const float u = 2.0f * t - 1.0f;
    const float wave = std::sin((u - p / 4.0f) * 2.0f * PI / p);
    if (u < 0.0f) return -0.5f * std::exp2(10.0f * u) * wave;
    return 0.5f * std::exp2(-10.0f * u) * wave + 1.0f;
}

float bounceEaseIn(float t) {
    float end;
    // The out bounce turned round in time and height: t = 0.5 gives 1 - 0.765625 = 0.234375.
    return atEnd(t, end) ? end : 1.0f - bounceTime(1.0f - t);
}

float bounceEaseOut(float t) {
    float end;
    return atEnd(t, end) ? end : bounceTime(t);
}

float bounceEaseInOut(float t) {
    float end;
    if (atEnd(t, end)) return end;
    // The in bounce at half size, followed by the out bounce at half size, raised by 0.5. t = 0.25
    // gives 0.5 * 0.234375 = 0.1171875.
    if (t < 0.5f) return 0.5f * (1.0f - bounceTime(1.0f - 2.0f * t));
    return 0.5f * bounceTime(2.0f * t - 1.0f) + 0.5f;
}

float backEaseIn(float t) {
    float end;
    if (atEnd(t, end)) return end;
    const float s = BACK_OVERSHOOT;
    // The bracket is negative while t is below s / (s + 1), about 0.63, which is what takes the
    // curve under 0 before it rises.
    return t * t * ((s + 1.0f) * t - s);
}

float backEaseOut(float t) {
    float end;
    if (atEnd(t, end)) return end;
    const float s = BACK_OVERSHOOT;
    const float u = t - 1.0f;
    // The bracket turns positive once u passes about -0.63, so the curve is above 1 from t of
    // about 0.37 until it settles.
    return u * u * ((s + 1.0f) * u + s) + 1.0f;
}

float backEaseInOut(float t) {
    float end;
    if (atEnd(t, end)) return end;
    const float s = BACK_OVERSHOOT * 1.525f;
    t *= 2.0f;
    if (t < 1.0f) return 0.5f * (t * t * ((s + 1.0f) * t - s));
    // Moves the second half to the range -1 to 0, so that its cubic vanishes at the end. At the
    // middle t is -1 and the result is 0.5 * -1 + 1 = 0.5, matching the first half.
    t -= 2.0f;
    return 0.5f * (t * t * ((s + 1.0f) * t + s)) + 1.0f;
}

}  // namespace tweenfunc

// ActionEase

ActionEase::~ActionEase() = default;

// Refusing a null action here is what lets the other methods use `_inner` without a check. Taking
// over its duration makes the ease last as long as the action it wraps.
bool ActionEase::initWithAction(ActionInterval* action) {
    if (!action) return false;
    initWithDuration(action->getDuration());
    _inner.reset(action);
    return true;
}

void ActionEase::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    _inner->startWithTarget(target);
}

void ActionEase::stop() {
    _inner->stop();
    ActionInterval::stop();
}

void ActionEase::update(float t) {
    // The inner action is updated directly and not stepped from here, so only the ease's time
    // drives it. Halfway through an EaseIn with rate 2, it is placed at 0.25.
    _inner->update(tween(t));
}

bool EaseRateAction::initWithAction(ActionInterval* action, float rate) {
    if (!ActionEase::initWithAction(action)) return false;
    _rate = rate;
    return true;
}

bool EaseElastic::initWithAction(ActionInterval* action, float period) {
    if (!ActionEase::initWithAction(action)) return false;
    // Stored as given; validPeriod() substitutes the default at each evaluation, so getPeriod()
    // can still return an unusable value.
    _period = period;
    return true;
}

// The eases with a parameter (rate or period).
#define QF_EASE_WITH_PARAMETER(Name, Curve, Mirror, member)                                       \
    Name* Name::create(ActionInterval* action, float value) {                                     \
        return initAutoreleased(new (std::nothrow) Name(),                                        \
                                [&](Name* ease) { return ease->initWithAction(action, value); }); \
    }                                                                                             \
    Name* Name::clone() const {                                                                   \
        ActionInterval* inner = _inner->clone();                                                  \
        return inner ? create(inner, member) : nullptr;                                           \
    }                                                                                             \
    ActionEase* Name::reverse() const {                                                           \
        ActionInterval* inner = _inner->reverse();                                                \
        return inner ? Mirror::create(inner, member) : nullptr;                                   \
    }                                                                                             \
    float Name::tween(float t) const {                                                            \
        return tweenfunc::Curve(t, member);                                                       \
    }

// The eases whose curve takes only t. When the inner action yields no clone or reverse, the ease
// yields nullptr as well. reverse() returns the base type because the mirror may be another class.
#define QF_EASE(Name, Curve, Mirror)                                                       \
    Name* Name::create(ActionInterval* action) {                                           \
        return initAutoreleased(new (std::nothrow) Name(),                                 \
                                [&](Name* ease) { return ease->initWithAction(action); }); \
    }                                                                                      \
    Name* Name::clone() const {                                                            \
        ActionInterval* inner = _inner->clone();                                           \
        return inner ? create(inner) : nullptr;                                            \
    }                                                                                      \
    ActionEase* Name::reverse() const {                                                    \
        ActionInterval* inner = _inner->reverse();                                         \
        return inner ? Mirror::create(inner) : nullptr;                                    \
    }                                                                                      \
    float Name::tween(float t) const {                                                     \
        return tweenfunc::Curve(t);                                                        \
    }

// Each entry names the class, its curve, the class its reverse() creates and, if there is one, the
// member given to the curve and carried into copies. In and out eases must name each other: a
// wrong mirror of the same kind still compiles and only shows when the action is reversed.
QF_EASE_WITH_PARAMETER(EaseIn, easeIn, EaseOut, _rate)
QF_EASE_WITH_PARAMETER(EaseOut, easeOut, EaseIn, _rate)
QF_EASE_WITH_PARAMETER(EaseInOut, easeInOut, EaseInOut, _rate)
QF_EASE(EaseSineIn, sineEaseIn, EaseSineOut)
QF_EASE(EaseSineOut, sineEaseOut, EaseSineIn)
QF_EASE(EaseSineInOut, sineEaseInOut, EaseSineInOut)
QF_EASE(EaseExponentialIn, expoEaseIn, EaseExponentialOut)
QF_EASE(EaseExponentialOut, expoEaseOut, EaseExponentialIn)
QF_EASE(EaseExponentialInOut, expoEaseInOut, EaseExponentialInOut)
QF_EASE_WITH_PARAMETER(EaseElasticIn, elasticEaseIn, EaseElasticOut, _period)
QF_EASE_WITH_PARAMETER(EaseElasticOut, elasticEaseOut, EaseElasticIn, _period)
QF_EASE_WITH_PARAMETER(EaseElasticInOut, elasticEaseInOut, EaseElasticInOut, _period)
QF_EASE(EaseBounceIn, bounceEaseIn, EaseBounceOut)
QF_EASE(EaseBounceOut, bounceEaseOut, EaseBounceIn)
QF_EASE(EaseBounceInOut, bounceEaseInOut, EaseBounceInOut)
QF_EASE(EaseBackIn, backEaseIn, EaseBackOut)
QF_EASE(EaseBackOut, backEaseOut, EaseBackIn)
QF_EASE(EaseBackInOut, backEaseInOut, EaseBackInOut)

#undef QF_EASE
#undef QF_EASE_WITH_PARAMETER

}  // namespace engine
