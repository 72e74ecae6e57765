/*
 * Applies small changes to a scene node over the engine's action life cycle: a start captures the
 * node's state or sets a value at once, and updates then work from a progress t that completes at
 * 1. SizeTo, FadeToWithChild and Shake interpolate or scatter around values captured in
 * startWithTarget, so a start has to come before the first update. What must not outlast the run,
 * a list of descendants or a displaced position, is undone in stop.
 */
#include "toolkit/actions/QfActions.h"

#include <new>
#include <random>
#include <utility>

#include "engine/node.h"
#include "foundation/QfNodeKit.h"

namespace {

// Clamps before converting, because casting a float outside the byte range is undefined behaviour.
// Inside the range it truncates: 127.9 gives 127, while 300 gives 255 and -3 gives 0.
uint8_t toByte(float value) {
    if (!(value > 0)) return 0;  // also NaN
    if (value >= 255) return 255;
    return static_cast<uint8_t>(value);
}

// Uniform in [0, 1): the top 24 bits of a Mersenne Twister draw, exact in a float.
float random01() {
    // One generator per thread, seeded on that thread's first call, so draws need no lock.
    thread_local std::mt19937 generator{std::random_device{}()};
    // Dropping 8 of the 32 bits leaves at most 16777215, so the largest result stays just below 1;
    // scaling the full draw could round up to 1.
    return static_cast<float>(generator() >> 8) * (1.0f / 16777216.0f);
}

}  // namespace

// DelayFunc

DelayFunc* DelayFunc::create(Function function, float delay, int tag) {
    // With nothrow, a failed allocation arrives as a null pointer instead of an exception. The
    // lambda borrows the parameters by reference, so it is valid only during this call.
    return engine::initAutoreleased(new (std::nothrow) DelayFunc(), [&](DelayFunc* action) {
        return action->init(std::move(function), delay, tag);
    });
}

bool DelayFunc::init(Function function, float delay, int tag) {
    initWithDuration(delay);
    _function = std::move(function);
    _called = false;
    setTag(tag);
    return true;
}

void DelayFunc::startWithTarget(engine::Node* target) {
    engine::ActionInterval::startWithTarget(target);
    // Re-arms the call for a new run; _function is kept after it fires, so a restarted action can
    // call it again.
    _called = false;
}

void DelayFunc::update(float t) {
    if (t < 1.0f || _called || !_function) return;
    // Set before the call, so an update made from inside the function stops at the guard above.
    _called = true;
    // The function may stop this action or drop its node; keep the action (and the function) alive
    // until it returns.
    retain();
    _function();
    release();
}

DelayFunc* DelayFunc::clone() const {
    return nullptr;
}

// SetContentSize

SetContentSize* SetContentSize::create(const engine::Size& size) {
    return engine::initAutoreleased(new (std::nothrow) SetContentSize(),
                                    [&](SetContentSize* action) { return action->init(size); });
}

bool SetContentSize::init(const engine::Size& size) {
    _size = size;
    return true;
}

void SetContentSize::startWithTarget(engine::Node* target) {
    engine::ActionInstant::startWithTarget(target);
    if (target) target->setContentSize(_size);
}

SetContentSize* SetContentSize::clone() const {
    return nullptr;
}

SetContentSize* SetContentSize::reverse() const {
    return nullptr;
}

// SetOpacity

SetOpacity* SetOpacity::create(uint8_t opacity) {
    return engine::initAutoreleased(new (std::nothrow) SetOpacity(),
                                    [&](SetOpacity* action) { return action->init(opacity); });
}

bool SetOpacity::init(uint8_t opacity) {
    _opacity = opacity;
    return true;
}

void SetOpacity::startWithTarget(engine::Node* target) {
    engine::ActionInstant::startWithTarget(target);
    // Changes the node's own opacity, unlike FadeToWithChild, which passes on displayed values
    // only.
    if (target) target->setOpacity(_opacity);
}

SetOpacity* SetOpacity::clone() const {
    return nullptr;
}

SetOpacity* SetOpacity::reverse() const {
    return nullptr;
}

// SetZOrder

SetZOrder* SetZOrder::create(int z) {
    return engine::initAutoreleased(new (std::nothrow) SetZOrder(),
                                    [&](SetZOrder* action) { return action->init(z); });
}

bool SetZOrder::init(int z) {
    _z = z;
    return true;
}

void SetZOrder::startWithTarget(engine::Node* target) {
    engine::ActionInstant::startWithTarget(target);
    if (target) target->setLocalZOrder(_z);
}

SetZOrder* SetZOrder::clone() const {
    return nullptr;
}

SetZOrder* SetZOrder::reverse() const {
    return nullptr;
}

// VisibleTo

VisibleTo* VisibleTo::create(float duration, bool visible) {
    return engine::initAutoreleased(new (std::nothrow) VisibleTo(),
                                    [&](VisibleTo* action) { return action->init(duration, visible); });
}

bool VisibleTo::init(float duration, bool visible) {
    initWithDuration(duration);
    _visible = visible;
    return true;
}

void VisibleTo::update(float t) {
    // Visibility stays untouched until the end; a later update at the end just sets the same value
    // again.
    if (t >= 1.0f && _target) _target->setVisible(_visible);
}

VisibleTo* VisibleTo::clone() const {
    return nullptr;
}

// SizeTo

SizeTo* SizeTo::create(float duration, const engine::Size& size) {
    return engine::initAutoreleased(new (std::nothrow) SizeTo(),
                                    [&](SizeTo* action) { return action->init(duration, size); });
}

bool SizeTo::init(float duration, const engine::Size& size) {
    initWithDuration(duration);
    _to = size;
    return true;
}

void SizeTo::startWithTarget(engine::Node* target) {
    engine::ActionInterval::startWithTarget(target);
    // Read at every start, so a second run grows from the size the node has by then.
    _start = target ? target->getContentSize() : _to;
}

void SizeTo::update(float t) {
    if (!_target) return;
    // Skips the interpolation at the end, where float rounding could miss _to slightly.
    if (t == 1.0f) {
        _target->setContentSize(_to);
        return;
    }
    // From width 100 to 200, t = 0.25 gives 125. Nothing is clamped, so t = 1.1 would give 210.
    _target->setContentSize(engine::Size(_start.width + (_to.width - _start.width) * t,
                                         _start.height + (_to.height - _start.height) * t));
}

SizeTo* SizeTo::clone() const {
    return nullptr;
}

// FadeToWithChild

FadeToWithChild* FadeToWithChild::create(float duration, uint8_t opacity) {
    return engine::initAutoreleased(new (std::nothrow) FadeToWithChild(),
                                    [&](FadeToWithChild* action) { return action->init(duration, opacity); });
}

FadeToWithChild::~FadeToWithChild() = default;

bool FadeToWithChild::init(float duration, uint8_t opacity) {
    initWithDuration(duration);
    _to = opacity;
    return true;
}

void FadeToWithChild::startWithTarget(engine::Node* target) {
    engine::ActionInterval::startWithTarget(target);
    _start = target ? target->getDisplayedOpacity() : _to;
    // Collected once per start, so nodes added below the target later are not in the list.
    _descendants.reset(target ? QfNodeKit::getAllChild(target) : nullptr);
}

void FadeToWithChild::stop() {
    _descendants = nullptr;
    engine::ActionInterval::stop();
}

void FadeToWithChild::update(float t) {
    if (!_target) return;
    // From 200 to 100, t = 0.333 gives 166.7, passed on as 166. A t outside 0 to 1 cannot wrap the
    // byte, since toByte clamps.
    const uint8_t opacity =
        t == 1.0f
            ? _to
            : toByte(static_cast<float>(_start) + (static_cast<float>(_to) - static_cast<float>(_start)) * t);
    _target->updateDisplayedOpacity(opacity);
    if (!_descendants) return;
    for (engine::Node* node : *_descendants) node->updateDisplayedOpacity(opacity);
}

FadeToWithChild* FadeToWithChild::clone() const {
    return nullptr;
}

// Shake

Shake* Shake::create(float duration, const engine::Vec2& amplitude) {
    return engine::initAutoreleased(new (std::nothrow) Shake(),
                                    [&](Shake* action) { return action->init(duration, amplitude); });
}

bool Shake::init(float duration, const engine::Vec2& amplitude) {
    initWithDuration(duration);
    _amplitude = amplitude;
    return true;
}

void Shake::startWithTarget(engine::Node* target) {
    engine::ActionInterval::startWithTarget(target);
    _start = target ? target->getPosition() : engine::Vec2();
}

void Shake::stop() {
    // Has to precede the base stop, after which _target is no longer available.
    if (_target) _target->setPosition(_start);
    engine::ActionInterval::stop();
}

// Progress is ignored: the shake keeps its full amplitude until it stops.
void Shake::update(float) {
    if (!_target) return;
    // Separate draws keep the two axes independent.
    const float u = random01();
    const float v = random01();
    // Offsets are taken from _start, not the current position, so they never add up to a drift.
    // With start 100 and amplitude 10, u = 0 gives 90 and u = 0.75 gives 105.
    _target->setPosition(_start.x + _amplitude.x * (2.0f * u - 1.0f),
                         _start.y + _amplitude.y * (2.0f * v - 1.0f));
}

Shake* Shake::clone() const {
    return nullptr;
}
