/*
 * Moves a point along an arc and drops particle effects there as time passes. The end points are
 * kept in world space and converted when the action starts; each step first lets the base advance
 * the point through update, then emits if the interval has passed.
 */
#include "game/core/natru/StreakTo.h"

#include <new>

#include "engine/action_ease.h"
#include "engine/node.h"
#include "foundation/QfNodeKit.h"
#include "toolkit/particles/QfParticleGroup.h"

namespace natru {
namespace {

// Cubic Bezier on one axis: a and d are the ends, b and c the control values.
float bezier(float a, float b, float c, float d, float t) {
    const float u = 1.0f - t;
    return u * u * u * a + 3.0f * t * u * u * b + 3.0f * t * t * u * c + t * t * t * d;
}

engine::Vec2 worldCentre(const engine::Node* node) {
    const engine::Size half = QfNodeKit::getCenter(node);
    return node->convertToWorldSpace(engine::Vec2(half.width, half.height));
}

}  // namespace

StreakTo* StreakTo::create(float duration, const std::string& particleName, const engine::Vec2& start,
                           const engine::Vec2& end, float emissionRate) {
    return engine::initAutoreleased(new (std::nothrow) StreakTo(), [&](StreakTo* action) {
        return action->init(duration, particleName, start, end, emissionRate);
    });
}

StreakTo* StreakTo::fire(float duration, const std::string& particleName, float emissionRate,
                         engine::Node* from, engine::Node* to, engine::Node* runner) {
    if (!from || !to || !runner) return nullptr;
    StreakTo* streak = create(duration, particleName, worldCentre(from), worldCentre(to), emissionRate);
    if (streak) runner->runAction(streak);
    return streak;
}

// From (0, 0) to (100, 100) at t = 1/3 the eased progress is 0.5, which gives x = 50 but y = 87.5:
// the height runs ahead.
engine::Vec2 StreakTo::pathPoint(const engine::Vec2& start, const engine::Vec2& end, float t) {
    const float eased = engine::tweenfunc::sineEaseOut(t);
    const engine::Vec2 d = end - start;
    return engine::Vec2(start.x + bezier(0.0f, 0.0f, d.x, d.x, eased),
                        start.y + bezier(0.0f, d.y, d.y, d.y, eased));
}

bool StreakTo::init(float duration, const std::string& particleName, const engine::Vec2& start,
                    const engine::Vec2& end, float emissionRate) {
    // !(rate > 0) also turns away NaN.
    if (!initWithDuration(duration) || particleName.empty() || start == end || !(emissionRate > 0.0f))
        return false;
    _particleName = particleName;
    _worldStart = _start = start;
    _worldEnd = _end = end;
    _emissionInterval = 1.0f / emissionRate;
    return true;
}

void StreakTo::startWithTarget(engine::Node* target) {
    engine::ActionInterval::startWithTarget(target);
    _start = target ? target->convertToNodeSpace(_worldStart) : _worldStart;
    _end = target ? target->convertToNodeSpace(_worldEnd) : _worldEnd;
    _currentPoint = _start;
    _lastEmission = 0.0f;
}

void StreakTo::update(float t) {
    _currentPoint = pathPoint(_start, _end, t);
}

void StreakTo::step(float dt) {
    // Must come first: it updates _currentPoint and the elapsed time used below.
    engine::ActionInterval::step(dt);
    if (!_target) return;
    const float elapsed = getElapsed();
    // At most one emission per step, so the frame rate caps the real rate: with 0.02 s intervals
    // and steps of 1/60 s, every second step emits, about 30 a second.
    if (elapsed - _lastEmission < _emissionInterval) return;
    QfParticleGroup::create(_particleName, _target, _currentPoint, false);
    _lastEmission = elapsed;
}

StreakTo* StreakTo::clone() const {
    // Built from the world points, since _start and _end may already be in a node's space. The
    // rate is recovered from the interval: 1 / 0.02 = 50.
    return create(_duration, _particleName, _worldStart, _worldEnd, 1.0f / _emissionInterval);
}

}  // namespace natru
