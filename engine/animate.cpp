/*
 * Turns elapsed time into frames on a sprite. setAnimation works out where each frame starts
 * within one loop; step adds up the time and passes update a fraction of the whole run; update
 * splits that into a loop and a position inside it, then moves _nextFrame past the frames now due.
 * startWithTarget resets these cursors for each run.
 */
#include "engine/animate.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "engine/animation.h"
#include "engine/sprite.h"
#include "engine/sprite_frame.h"

namespace engine {

namespace {
// Margin on the time reached, as a fraction of the whole action (see the header).
constexpr double kDueTolerance = 1e-5;
}  // namespace

Animate* Animate::create(Animation* animation) {
    return initAutoreleased(new (std::nothrow) Animate(),
                            [&](Animate* animate) { return animate->initWithAnimation(animation); });
}

Animate::~Animate() = default;

bool Animate::initWithAnimation(Animation* animation) {
    if (!animation) return false;
    setAnimation(animation);
    initWithDuration(animation->getDuration() * static_cast<float>(animation->getLoops()));
    return true;
}

void Animate::setAnimation(Animation* animation) {
    _animation.reset(animation);
    _splitTimes.clear();
    if (!_animation) return;
    const double total = _animation->getTotalDelayUnits();
    double units = 0;
    for (const AnimationFrame* frame : _animation->getFrames()) {
        // Delays of 1, 2 and 1 units give starts at 0, 0.25 and 0.75. A total of zero puts each
        // start at 0, so the first update goes straight to the last frame.
        _splitTimes.push_back(total > 0 ? units / total : 0.0);
        units += frame->getDelayUnits();
    }
}

Animate* Animate::clone() const {
    return _animation ? create(_animation->clone()) : nullptr;
}

Animate* Animate::reverse() const {
    if (!_animation) return nullptr;
    Vector<AnimationFrame*> frames;
    const auto& forward = _animation->getFrames();
    for (auto it = forward.rbegin(); it != forward.rend(); ++it) frames.pushBack((*it)->clone());
    Animation* reversed = Animation::create(frames, _animation->getDelayPerUnit(), _animation->getLoops());
    if (!reversed) return nullptr;
    reversed->setRestoreOriginalFrame(_animation->getRestoreOriginalFrame());
    return create(reversed);
}

void Animate::step(float dt) {
    if (_firstTick) {
        _firstTick = false;
        _elapsed = 0;
    }
    _elapsed += dt;
    // With a duration of 0 and a dt of at least 0 this holds on the first step, so the division
    // below is not reached.
    if (_elapsed + kDueTolerance * _duration >= _duration) {
        _elapsed = std::max(_elapsed, static_cast<double>(_duration));  // done from here on
        update(1.0f);
        return;
    }
    // The quotient can round up to 1.0f when narrowed to float, which update would take for the
    // end; the cap keeps that value for the branch above.
    update(std::min(static_cast<float>(_elapsed / _duration), std::nextafter(1.0f, 0.0f)));
}

void Animate::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    _nextFrame = 0;
    _executedLoops = 0;
    _currentFrameIndex = -1;
    auto* sprite = dynamic_cast<Sprite*>(target);
    _originalFrame.reset(
        sprite && _animation && _animation->getRestoreOriginalFrame() ? sprite->getSpriteFrame() : nullptr);
}

void Animate::stop() {
    if (auto* sprite = dynamic_cast<Sprite*>(_target)) {
        if (_originalFrame && _animation && _animation->getRestoreOriginalFrame())
            sprite->setSpriteFrame(_originalFrame.get());
    }
    // Cleared so that another stop() without a new start restores nothing.
    _originalFrame = nullptr;
    ActionInterval::stop();
}

void Animate::update(float t) {
    if (!_animation) return;
    double reached = 1.0;
    if (t < 1.0f) {
        const unsigned int loops = _animation->getLoops();
        // With 2 loops, t = 0.75 gives about 1.5: loop 1, half way through. The margin is added
        // before multiplying, so it stays a fraction of the whole action.
        const double progress = (static_cast<double>(t) + kDueTolerance) * loops;
        double loop = std::floor(progress);
        reached = progress - loop;
        if (loop >= loops) {  // within the margin of the end: the last loop is over
            loop = loops > 0 ? loops - 1 : 0;
            reached = 1.0;
        }
        const auto current = static_cast<unsigned int>(loop);
        // Frames the finished loop had not shown yet are dropped here when a long step crosses
        // into the next one.
        if (current > _executedLoops) {
            _nextFrame = 0;
            _executedLoops = current;
        }
    }

    const auto& frames = _animation->getFrames();
    // Resuming at _nextFrame means the sprite is touched only when a new frame falls due. With
    // starts 0, 0.25 and 0.75 and 0.8 reached, due becomes 3 and just frame 2 is set.
    size_t due = _nextFrame;
    while (due < frames.size() && due < _splitTimes.size() && _splitTimes[due] <= reached) ++due;
    if (due == _nextFrame) return;
    _nextFrame = due;
    _currentFrameIndex = static_cast<int>(due - 1);
    if (auto* sprite = dynamic_cast<Sprite*>(_target))
        sprite->setSpriteFrame(frames.at(due - 1)->getSpriteFrame());
}

}  // namespace engine
