/*
 * Keeps a percentage together with the settings that turn it into a shown area, and moves that
 * percentage over time. The setters hold their values to the allowed ranges, so the bar rectangle,
 * the sweep angle and the draw check use the stored fields without testing them again. The two
 * actions work out a value from the fraction of time passed and hand it to setPercentage, so an
 * animated value meets the same limits as one set directly.
 */
#include "engine/progress_timer.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "engine/renderer.h"
#include "engine/sprite.h"

namespace engine {

namespace {

// NaN would pass every comparison of std::clamp and reach the drawing maths.
float clampTo(float value, float low, float high) {
    if (std::isnan(value)) return low;
    return std::clamp(value, low, high);
}

Vec2 unitPoint(const Vec2& point) {
    return Vec2(clampTo(point.x, 0.0f, 1.0f), clampTo(point.y, 0.0f, 1.0f));
}

// One axis of a bar: where the shown part starts and how long it is.
void barAxis(float alpha, float rate, float midpoint, float& start, float& length) {
    // The midpoint splits the hidden rest, 1 - length, so start + length does not pass 1. With
    // rate 0.5, alpha 0.5 and midpoint 0.5 the length is 0.75 and the start 0.125, which leaves
    // 0.125 hidden on each side.
    length = 1.0f - rate + rate * alpha;
    start = midpoint * (1.0f - length);
}

float between(float from, float to, float t) {
    // The end value is returned as given, because from + (to - from) can round to a slightly
    // different float.
    return t >= 1.0f ? to : from + (to - from) * t;
}

}  // namespace

ProgressTimer* ProgressTimer::create(Sprite* sprite) {
    return initAutoreleased(new (std::nothrow) ProgressTimer(),
                            [&](ProgressTimer* timer) { return timer->initWithSprite(sprite); });
}

ProgressTimer::ProgressTimer() {
    _anchorPoint = Vec2::ANCHOR_MIDDLE;
}

ProgressTimer::~ProgressTimer() = default;

bool ProgressTimer::init() {
    return initWithSprite(nullptr);
}

bool ProgressTimer::initWithSprite(Sprite* sprite) {
    if (!Node::init()) return false;
    _type = Type::RADIAL;
    _percentage = 0.0f;
    _midpoint = Vec2(0.5f, 0.5f);
    _barChangeRate = Vec2(1.0f, 1.0f);
    _reverseDirection = false;
    setAnchorPoint(Vec2::ANCHOR_MIDDLE);
    setSprite(sprite);
    return true;
}

void ProgressTimer::setPercentage(float percentage) {
    _percentage = clampTo(percentage, 0.0f, kMaxPercentage);
}

void ProgressTimer::setSprite(Sprite* sprite) {
    // Setting the sprite already held changes nothing: its size is not read again and its colour
    // is not written again.
    if (sprite == _sprite) return;
    _sprite = RefPtr<Sprite>(sprite);
    if (!_sprite) return;
    setContentSize(_sprite->getContentSize());
    _sprite->setColor(_realColor);
    _sprite->setOpacity(_realOpacity);
}

void ProgressTimer::setMidpoint(const Vec2& midpoint) {
    _midpoint = unitPoint(midpoint);
}

void ProgressTimer::setBarChangeRate(const Vec2& rate) {
    _barChangeRate = unitPoint(rate);
}

Rect ProgressTimer::getBarRect() const {
    const float alpha = _percentage / kMaxPercentage;
    Rect shown;
    barAxis(alpha, _barChangeRate.x, _midpoint.x, shown.origin.x, shown.size.width);
    barAxis(alpha, _barChangeRate.y, _midpoint.y, shown.origin.y, shown.size.height);
    return shown;
}

void ProgressTimer::setColor(const Color3B& color) {
    Node::setColor(color);
    if (_sprite) _sprite->setColor(color);
}

void ProgressTimer::setOpacity(uint8_t opacity) {
    Node::setOpacity(opacity);
    if (_sprite) _sprite->setOpacity(opacity);
}

void ProgressTimer::draw(Renderer* renderer, const AffineTransform&) {
    // The percentage is never NaN, as setPercentage turns that into 0, so this comparison is
    // enough. At 0 % no draw is recorded, even for a bar whose rate below 1 still gives getBarRect
    // a length.
    if (!renderer || !_sprite || !_sprite->getTexture() || _percentage <= 0.0f) return;
    renderer->addDraw(this, _globalZOrder);
}

// ---- Actions ----

ProgressTo* ProgressTo::create(float duration, float percentage) {
    return initAutoreleased(new (std::nothrow) ProgressTo(), [&](ProgressTo* action) {
        return action->initWithDuration(duration, percentage);
    });
}

bool ProgressTo::initWithDuration(float duration, float percentage) {
    ActionInterval::initWithDuration(duration);
    // Kept unclamped; the timer limits each value as it arrives. From 50 to 150, the timer is
    // already full at t = 0.5 and stays at 100 for the second half.
    _to = percentage;
    return true;
}

ProgressTo* ProgressTo::clone() const {
    // The start value is not copied, since startWithTarget reads it afresh from the timer the
    // clone runs on.
    return create(_duration, _to);
}

ProgressTo* ProgressTo::reverse() const {
    return nullptr;
}

void ProgressTo::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    auto* timer = dynamic_cast<ProgressTimer*>(target);
    _from = timer ? timer->getPercentage() : 0.0f;
}

void ProgressTo::update(float t) {
    if (auto* timer = dynamic_cast<ProgressTimer*>(_target)) timer->setPercentage(between(_from, _to, t));
}

ProgressFromTo* ProgressFromTo::create(float duration, float fromPercentage, float toPercentage) {
    return initAutoreleased(new (std::nothrow) ProgressFromTo(), [&](ProgressFromTo* action) {
        return action->initWithDuration(duration, fromPercentage, toPercentage);
    });
}

bool ProgressFromTo::initWithDuration(float duration, float fromPercentage, float toPercentage) {
    ActionInterval::initWithDuration(duration);
    _from = fromPercentage;
    _to = toPercentage;
    return true;
}

ProgressFromTo* ProgressFromTo::clone() const {
    return create(_duration, _from, _to);
}

ProgressFromTo* ProgressFromTo::reverse() const {
    return create(_duration, _to, _from);
}

void ProgressFromTo::update(float t) {
    if (auto* timer = dynamic_cast<ProgressTimer*>(_target)) timer->setPercentage(between(_from, _to, t));
}

}  // namespace engine
