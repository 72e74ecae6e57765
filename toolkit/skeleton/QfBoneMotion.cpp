/*
 * Plays one keyframe of one bone. Creation copies the keyframe's values out of the file's
 * transform; startWithTarget measures the way from the bone's present state to them, and update
 * places the bone at a fraction t of that way. At t = 1 update hands over to reachKeyframe, which
 * sends the events and starts the particles. Start values and deltas are taken afresh at each
 * start, so one cached motion can be replayed from whatever state the bone is in.
 */
#include "toolkit/skeleton/QfBoneMotion.h"

#include <cmath>
#include <new>
#include <string>
#include <vector>

#include "foundation/QfStringKit.h"
#include "schemas/skeletonsfbs_generated.h"
#include "toolkit/particles/QfParticleGroup.h"
#include "toolkit/scenefiles/QfFlatBuffersKit.h"
#include "toolkit/skeleton/QfBone.h"
#include "toolkit/skeleton/QfSkeleton.h"

namespace {

// Into (-360, 360).
float reduced(float degrees) {
    // fmod keeps the sign of its first argument, so 370 gives 10 and -450 gives -90.
    return std::fmod(degrees, 360.0f);
}

// Into [-180, 180]: the short way round.
float shortWay(float delta) {
    // Adds or takes off one turn, which covers deltas up to 540 either way: going from 350 to 10
    // the delta -340 becomes 20.
    if (delta > 180.0f) return delta - 360.0f;
    if (delta < -180.0f) return delta + 360.0f;
    return delta;
}

// The parts of a list separated by semicolons, empty ones dropped: "a;;b;" gives "a" and "b", and
// an empty text gives no parts.
std::vector<std::string> pieces(const std::string& text) {
    std::vector<std::string> result;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(';', start);
        if (end == std::string::npos) end = text.size();
        if (end > start) result.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return result;
}

}  // namespace

QfBoneMotion* QfBoneMotion::create(QfSkeleton* skeleton, const skeletonsfbs::transform* transform,
                                   float duration, const std::string& image) {
    return engine::initAutoreleased(new (std::nothrow) QfBoneMotion(), [&](QfBoneMotion* motion) {
        return motion->init(skeleton, transform, duration, image);
    });
}

bool QfBoneMotion::init(QfSkeleton* skeleton, const skeletonsfbs::transform* transform, float duration,
                        const std::string& image) {
    if (!skeleton || !skeleton->getDataSource() || !transform) return false;
    if (!initWithDuration(duration)) return false;
    _skeleton = skeleton;
    // Fields absent from the file read as the neutral value: no offset, scale 1, no rotation, a
    // default colour transform.
    _position = QfFlatBuffersKit::getVec2(transform->position(), engine::Vec2(0, 0));
    const engine::Vec2 scale = QfFlatBuffersKit::getVec2(transform->scale(), engine::Vec2(1, 1));
    _scaleX = scale.x;
    _scaleY = scale.y;
    const engine::Vec2 rotation = QfFlatBuffersKit::getVec2(transform->rotation(), engine::Vec2(0, 0));
    _rotationSkewX = rotation.x;
    _rotationSkewY = rotation.y;
    _colorTransform = QfFlatBuffersKit::getColorTransform(transform->colorTransform(), QfColorTransform());
    _events = QfFlatBuffersKit::getString(transform->events());
    _drawName = QfFlatBuffersKit::getString(transform->draw());
    _particles = QfFlatBuffersKit::getString(transform->particles());
    // Kept as the fallback: update passes it to boneImage, which may answer with the data source's
    // image instead.
    _image = image;
    return true;
}

void QfBoneMotion::startWithTarget(engine::Node* target) {
    engine::ActionInterval::startWithTarget(target);
    QfBone* bone = dynamic_cast<QfBone*>(target);
    if (!bone) return;
    _startPosition = bone->getPosition();
    _startScaleX = bone->getScaleX();
    _startScaleY = bone->getScaleY();
    // A short way round can end past a full turn: from 350 to 10 the bone stops at 370. Reducing
    // it here to 10 lets the next motion's delta be corrected by a single turn.
    _startRotationSkewX = reduced(bone->getRotationSkewX());
    _startRotationSkewY = reduced(bone->getRotationSkewY());
    _startColorTransform = bone->getColorTransform();

    _deltaPosition = _position - _startPosition;
    _deltaScaleX = _scaleX - _startScaleX;
    _deltaScaleY = _scaleY - _startScaleY;
    _deltaRotationSkewX = shortWay(_rotationSkewX - _startRotationSkewX);
    _deltaRotationSkewY = shortWay(_rotationSkewY - _startRotationSkewY);
    _deltaColorTransform = _colorTransform - _startColorTransform;
}

// The motion's own speed counts only when it is stepped itself; a sequence that calls update
// directly goes past it.
void QfBoneMotion::step(float dt) {
    engine::ActionInterval::step(dt * _speed);
}

void QfBoneMotion::update(float t) {
    QfBone* bone = dynamic_cast<QfBone*>(_target);
    if (!bone) return;
    // Driven by its sequence, which calls update directly, the motion is always in its first step here.
    if (_firstTick) {
        const std::string image = _skeleton->boneImage(bone->getName(), _drawName, _image);
        // The image changes at the start of the way to the keyframe, not on arrival. An empty name
        // leaves the bone's current image.
        if (!image.empty()) bone->setTextureWithFileOrFrame(image);
    }
    bone->setPosition(_startPosition + _deltaPosition * t);
    bone->setScaleX(_startScaleX + _deltaScaleX * t);
    bone->setScaleY(_startScaleY + _deltaScaleY * t);
    bone->setRotationSkewX(_startRotationSkewX + _deltaRotationSkewX * t);
    bone->setRotationSkewY(_startRotationSkewY + _deltaRotationSkewY * t);
    bone->setColorTransform(_startColorTransform + _deltaColorTransform * t);
    // Comes after the setters, so the delegate finds the bone already at the keyframe.
    if (t >= 1.0f) reachKeyframe();
}

void QfBoneMotion::reachKeyframe() {
    // The delegate may let go of the skeleton (and with it of this motion).
    QfSkeleton* skeleton = _skeleton;
    const engine::RefPtr<QfSkeleton> keep(skeleton);
    // Copied, with the skeleton held in a local, because nothing after the delegate calls may read
    // this motion's members.
    const std::string particles = _particles;
    if (QfSkeletonDelegate* delegate = skeleton->getDelegate()) {
        for (const std::string& event : pieces(_events)) delegate->skeletonDidTriggerEvent(skeleton, event);
    }
    QfSkeletonDataSource* dataSource = skeleton->getDataSource();
    for (const std::string& entry : pieces(particles)) {
        if (!dataSource) break;
        // An entry is a key, optionally followed by a colon and a position: "key:10,20" starts the
        // effect at (10, 20) on the skeleton. Without a colon, find gives npos, so substr takes
        // the whole entry as the key.
        const size_t colon = entry.find(':');
        const std::string key = entry.substr(0, colon);
        const engine::Vec2 position =
            colon == std::string::npos ? engine::Vec2() : QfStringKit::toVec2(entry.substr(colon + 1), ',');
        QfParticleGroup::create(dataSource->particleKey(skeleton, key), skeleton, position, false);
    }
}
