#pragma once

#include <string>

#include "engine/action_interval.h"
#include "engine/geometry.h"
#include "foundation/QfGeometry.h"

namespace skeletonsfbs {
struct transform;
}

class QfSkeleton;

// One keyframe of a bone: moves, scales, turns and tints the bone (a QfBone) from where it is when the
// motion starts to the keyframe's values, rotations the short way round. While it runs inside the
// sequence that plays the pose, it shows the keyframe's image; on reaching the keyframe it sends the
// keyframe's events to the skeleton's delegate and starts its particle effects on the skeleton.
class QfBoneMotion : public engine::ActionInterval {
  public:
    // Autoreleased; null without a skeleton, a skeleton data source or a transform. `image` is the image
    // of the keyframe's draw.
    static QfBoneMotion* create(QfSkeleton* skeleton, const skeletonsfbs::transform* transform,
                                float duration, const std::string& image);

    bool init(QfSkeleton* skeleton, const skeletonsfbs::transform* transform, float duration,
              const std::string& image);

    void startWithTarget(engine::Node* target) override;
    void step(float dt) override;
    void update(float t) override;
    // No copies: a motion belongs to its skeleton's pose cache.
    QfBoneMotion* clone() const override { return nullptr; }

    const engine::Vec2& getTargetPosition() const { return _position; }
    float getTargetScaleX() const { return _scaleX; }
    float getTargetScaleY() const { return _scaleY; }
    float getTargetRotationSkewX() const { return _rotationSkewX; }
    float getTargetRotationSkewY() const { return _rotationSkewY; }
    const QfColorTransform& getTargetColorTransform() const { return _colorTransform; }
    const std::string& getEvents() const { return _events; }
    const std::string& getDrawName() const { return _drawName; }
    const std::string& getImage() const { return _image; }
    const std::string& getParticles() const { return _particles; }
    float getSpeed() const { return _speed; }
    void setSpeed(float speed) { _speed = speed; }

  protected:
    QfBoneMotion() = default;

  private:
    void reachKeyframe();

    QfSkeleton* _skeleton = nullptr;  // not retained: the skeleton owns the motion through its cache

    engine::Vec2 _position;
    float _scaleX = 1.0f;
    float _scaleY = 1.0f;
    float _rotationSkewX = 0.0f;
    float _rotationSkewY = 0.0f;
    QfColorTransform _colorTransform;

    engine::Vec2 _startPosition;
    float _startScaleX = 1.0f;
    float _startScaleY = 1.0f;
    float _startRotationSkewX = 0.0f;
    float _startRotationSkewY = 0.0f;
    QfColorTransform _startColorTransform;

    engine::Vec2 _deltaPosition;
    float _deltaScaleX = 0.0f;
    float _deltaScaleY = 0.0f;
    float _deltaRotationSkewX = 0.0f;
    float _deltaRotationSkewY = 0.0f;
    QfColorTransform _deltaColorTransform;

    std::string _events;
    std::string _drawName;
    std::string _image;
    std::string _particles;
    float _speed = 1.0f;
};
