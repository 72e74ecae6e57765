/*
 * Interpolates a float linearly and hands it, with its key, to the target through
 * ActionTweenDelegate. The delegate is looked up again on each update rather than kept from the
 * start.
 */
#include "engine/action_tween.h"

#include <new>

#include "engine/node.h"

namespace engine {

ActionTween* ActionTween::create(float duration, const std::string& key, float from, float to) {
    return initAutoreleased(new (std::nothrow) ActionTween(), [&](ActionTween* tween) {
        return tween->initWithDuration(duration, key, from, to);
    });
}

bool ActionTween::initWithDuration(float duration, const std::string& key, float from, float to) {
    // The fields are written only once both checks pass, so a failed call leaves the earlier key
    // and ends in place.
    if (key.empty() || !ActionInterval::initWithDuration(duration)) return false;
    _key = key;
    _from = from;
    _to = to;
    return true;
}

void ActionTween::update(float t) {
    auto* delegate = dynamic_cast<ActionTweenDelegate*>(_target);
    if (!delegate) return;
    // The last value lands exactly, whatever the rounding of the sum below.
    const float value = t >= 1.0f ? _to : _from + (_to - _from) * t;
    delegate->updateTweenAction(value, _key);
}

ActionTween* ActionTween::clone() const {
    return create(_duration, _key, _from, _to);
}

ActionTween* ActionTween::reverse() const {
    return create(_duration, _key, _to, _from);
}

}  // namespace engine
