#pragma once

#include <cstddef>
#include <vector>

#include "engine/action_interval.h"
#include "engine/animation.h"
#include "engine/sprite_frame.h"

namespace engine {

// Shows an animation's frames on a sprite over the animation's loops (duration: one loop's duration times
// the loops).
//
// Timing: within a loop, a frame shows from the time the delay units of the frames before it have passed.
// A frame counts as due when its start lies within 1e-5 of the action's duration after the time reached,
// and the action ends (update(1), done) once the time reached is within that margin of its duration: frame
// deltas and delays are floats that round apart (1/50 s rounds down, 1/10 s up), and without the margin a
// frame or the end hit exactly by the deltas (a 1/15 s frame after four steps of 1/60 s) would come a step
// late. Each update shows the latest due frame; the final update shows the last frame. Entering a new loop
// starts again from its first frame.
//
// Targets that are not sprites are left alone. With the animation's restoreOriginalFrame, the frame the
// sprite showed at start is shown again when the action stops.
class Animate : public ActionInterval {
  public:
    // Null for a null animation.
    static Animate* create(Animation* animation);

    ~Animate() override;

    bool initWithAnimation(Animation* animation);

    Animation* getAnimation() const { return _animation.get(); }
    // Takes effect from the next start.
    void setAnimation(Animation* animation);
    // The frame shown last, -1 before the first of this run.
    int getCurrentFrameIndex() const { return _currentFrameIndex; }

    Animate* clone() const override;
    // The frames in reverse order, same timing.
    Animate* reverse() const override;
    // The interval step with the end margin above.
    void step(float dt) override;
    void startWithTarget(Node* target) override;
    void stop() override;
    void update(float t) override;

  protected:
    Animate() = default;

    RefPtr<Animation> _animation;
    std::vector<double> _splitTimes;  // start of each frame, as a fraction of one loop
    size_t _nextFrame = 0;
    unsigned int _executedLoops = 0;
    int _currentFrameIndex = -1;
    RefPtr<SpriteFrame> _originalFrame;
};

}  // namespace engine
