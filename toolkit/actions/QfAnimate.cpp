/*
 * Plays a frame animation on a sprite with fixed flips and an adjustable speed. The flips are
 * applied once at start, the speed scales time before the base class counts it, and update touches
 * the sprite only after the base class has run.
 */
#include "toolkit/actions/QfAnimate.h"

#include <new>

#include "engine/animation.h"
#include "engine/sprite.h"
#include "toolkit/nodes/QfSprite.h"

QfAnimate* QfAnimate::create(engine::Animation* animation, bool flipX, bool flipY) {
    return engine::initAutoreleased(new (std::nothrow) QfAnimate(), [&](QfAnimate* animate) {
        return animate->initWithAnimation(animation, flipX, flipY);
    });
}

bool QfAnimate::initWithAnimation(engine::Animation* animation, bool flipX, bool flipY) {
    if (!engine::Animate::initWithAnimation(animation)) return false;
    _flipX = flipX;
    _flipY = flipY;
    setTag(kTag);
    return true;
}

QfAnimate* QfAnimate::clone() const {
    // The animation is cloned along with the action; the speed is copied separately because create
    // leaves it at 1.
    QfAnimate* copy = _animation ? create(_animation->clone(), _flipX, _flipY) : nullptr;
    if (copy) copy->_speed = _speed;
    return copy;
}

void QfAnimate::startWithTarget(engine::Node* target) {
    engine::Animate::startWithTarget(target);
    if (auto* sprite = dynamic_cast<engine::Sprite*>(target)) {
        sprite->setFlippedX(_flipX);
        sprite->setFlippedY(_flipY);
    }
}

void QfAnimate::step(float dt) {
    // At speed 2, a dt of 0.1 advances the animation by 0.2.
    engine::Animate::step(dt * _speed);
}

void QfAnimate::update(float t) {
    engine::Animate::update(t);
    auto* sprite = dynamic_cast<engine::Sprite*>(_target);
    if (!sprite) return;
    sprite->setColor(sprite->getColor());
    if (t >= 1.0f) {
        // Kept last, since endAnim may stop or restart this action while update is still on the
        // stack.
        if (auto* qfSprite = dynamic_cast<QfSprite*>(sprite)) qfSprite->endAnim();
    }
}
