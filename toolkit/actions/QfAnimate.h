#pragma once

#include "engine/animate.h"

namespace engine {
class Animation;
class Node;
}  // namespace engine

// The frame-animation action of QfSprite (tag kTag): the engine's frame animation plus the flips the
// animation shows with and a speed.
//
// - start: the engine animation's start, then the target sprite's horizontal and vertical flips are set to
//   flipX and flipY (they stay after the animation);
// - every update: the engine animation's update, then the sprite's colour is set again to itself (the
//   quad colours are rebuilt for the new frame); at progress 1, QfSprite::endAnim() on the target, which may
//   stop this action and run it (or another) again from within this update;
// - every step: the time is multiplied by the speed (default 1) before the interval step runs.
//
// Meant for QfSprite targets; on other sprites it only animates and flips, on other nodes nothing.
class QfAnimate : public engine::Animate {
  public:
    static constexpr int kTag = 1842;

    // Null for a null animation.
    static QfAnimate* create(engine::Animation* animation, bool flipX, bool flipY);

    bool initWithAnimation(engine::Animation* animation, bool flipX, bool flipY);

    float getSpeed() const { return _speed; }
    void setSpeed(float speed) { _speed = speed; }
    bool getFlipX() const { return _flipX; }
    bool getFlipY() const { return _flipY; }

    QfAnimate* clone() const override;
    void startWithTarget(engine::Node* target) override;
    void step(float dt) override;
    void update(float t) override;

  protected:
    QfAnimate() = default;

  private:
    float _speed = 1.0f;
    bool _flipX = false;
    bool _flipY = false;
};
