#pragma once

#include <string>

#include "engine/action_interval.h"
#include "engine/geometry.h"

namespace engine {
class Node;
}

namespace natru {

// Flies a particle trail along an arc from a start to an end point: every emission interval a particle
// effect (QfParticleGroup, the scene file "<name>.ccb") is dropped at the current point of the path on the
// node running the action. The points are world points, taken into that node's space when it starts.
// Energy, stars and gems flying to and from the top bar use 0.8 s and 50 emissions a second.
//
// Rendering thread only.
class StreakTo : public engine::ActionInterval {
  public:
    static constexpr float kDefaultDuration = 0.8f;
    static constexpr float kDefaultEmissionRate = 50.0f;

    // Autoreleased, or null when init fails.
    static StreakTo* create(float duration, const std::string& particleName, const engine::Vec2& start,
                            const engine::Vec2& end, float emissionRate);
    // Runs a streak on runner from the centre of `from` to the centre of `to` (world points). Nothing when
    // a node is null or the streak cannot be made.
    static StreakTo* fire(float duration, const std::string& particleName, float emissionRate,
                          engine::Node* from, engine::Node* to, engine::Node* runner);
    // The point of the arc at progress t (0..1) from start to end: the sine-eased progress drives a
    // Bezier whose height rises early and whose width follows late.
    static engine::Vec2 pathPoint(const engine::Vec2& start, const engine::Vec2& end, float t);

    // Fails for an empty particle name, equal points or a rate that is not positive.
    bool init(float duration, const std::string& particleName, const engine::Vec2& start,
              const engine::Vec2& end, float emissionRate);

    void startWithTarget(engine::Node* target) override;
    void update(float t) override;
    // The base step, then an emission when the interval has passed since the last one.
    void step(float dt) override;
    StreakTo* clone() const override;

    const std::string& getParticleName() const { return _particleName; }
    float getEmissionInterval() const { return _emissionInterval; }
    const engine::Vec2& getCurrentPoint() const { return _currentPoint; }
    // In the running node's space once started.
    const engine::Vec2& getStartPoint() const { return _start; }
    const engine::Vec2& getEndPoint() const { return _end; }

  protected:
    StreakTo() = default;

  private:
    std::string _particleName;
    engine::Vec2 _worldStart;
    engine::Vec2 _worldEnd;
    engine::Vec2 _start;
    engine::Vec2 _end;
    float _emissionInterval = 0.02f;
    engine::Vec2 _currentPoint;
    float _lastEmission = 0.0f;
};

}  // namespace natru
