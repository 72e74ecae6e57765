/*
 * Changes node properties over time and combines actions into sequences, parallel pairs and loops.
 * ActionInterval::step() adds up dt, turns it into a fraction t of the duration and calls
 * update(t); property actions read their start values from the target in startWithTarget() and
 * write a blend of start and end in update(). Sequence, Spawn and Repeat never step their
 * children: they map their own t to each child's and start a child when it is first needed.
 * RepeatForever instead passes dt on to its inner action's step(). A run is startWithTarget(),
 * then updates, then stop().
 */
#include "engine/action_interval.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "engine/node.h"

namespace engine {

namespace {

// A list as nested pairs, ((a, b), c), ...: the pairs' createWithTwoActions. A single action is paired
// with an empty delay. A null ends the list when nullEnds is set and fails it otherwise; an empty list
// or a failed pair gives nullptr.
template <class Pair>
Pair* nestToTheLeft(FiniteTimeAction* const* actions, size_t count, bool nullEnds) {
    FiniteTimeAction* chain = nullptr;
    size_t used = 0;
    for (size_t i = 0; i < count; ++i) {
        FiniteTimeAction* action = actions[i];
        if (!action) {
            if (nullEnds) break;
            return nullptr;
        }
        // For a, b, c the chain is a, then (a, b), then ((a, b), c). The first element is taken as
        // it is, so chain is not yet a Pair after one round.
        chain = chain ? Pair::createWithTwoActions(chain, action) : action;
        if (!chain) return nullptr;
        ++used;
    }
    if (used == 0) return nullptr;
    // The lone action need not be a Pair, so it is wrapped to get the return type. The zero delay
    // adds nothing to the duration.
    if (used == 1) return Pair::createWithTwoActions(chain, DelayTime::create(0));
    // The cast holds because with two or more actions used, the last assignment to chain came from
    // Pair::createWithTwoActions().
    return static_cast<Pair*>(chain);
}

}  // namespace

// ActionInterval

bool ActionInterval::initWithDuration(float duration) {
    _duration = duration > 0 ? duration : 0;  // also maps NaN to 0
    _elapsed = 0;
    _firstTick = true;
    return true;
}

bool ActionInterval::isDone() const {
    // Without the _firstTick test a zero-length action would count as done right after its start,
    // as 0 >= 0, and its update(1) would never run.
    return !_firstTick && _elapsed >= _duration;
}

void ActionInterval::startWithTarget(Node* target) {
    FiniteTimeAction::startWithTarget(target);
    _elapsed = 0;
    _firstTick = true;
}

void ActionInterval::step(float dt) {
    if (_firstTick) {
        _firstTick = false;
        _elapsed = 0;
    }
    // Not capped at the duration: RepeatForever reads the surplus to carry it into the next cycle.
    _elapsed += dt;
    // update(1) exactly when isDone() turns true: a quotient that only rounds to 1 stays below it.
    float t = 1.0f;
    if (_elapsed < _duration) {
        // With a duration of 2 and 0.5 elapsed, t is 0.25. The lower clamp keeps a negative dt
        // from producing a t below 0.
        t = std::clamp(static_cast<float>(_elapsed / _duration), 0.0f, std::nextafter(1.0f, 0.0f));
    }
    update(t);
}

ActionInterval* ActionInterval::reverse() const {
    // The default for actions that have no opposite. Containers check for this null and then
    // refuse to reverse as a whole.
    return nullptr;
}

// Sequence

Sequence* Sequence::createWithTwoActions(FiniteTimeAction* one, FiniteTimeAction* two) {
    return initAutoreleased(new (std::nothrow) Sequence(),
                            [&](Sequence* sequence) { return sequence->initWithTwoActions(one, two); });
}

Sequence* Sequence::create(const std::vector<FiniteTimeAction*>& actions) {
    // With nullEnds off, a null inside the vector rejects the whole list instead of cutting it
    // short.
    return createFromList(actions.data(), actions.size(), false);
}

Sequence* Sequence::createFromList(FiniteTimeAction* const* actions, size_t count, bool nullEnds) {
    return nestToTheLeft<Sequence>(actions, count, nullEnds);
}

Sequence::~Sequence() = default;

bool Sequence::initWithTwoActions(FiniteTimeAction* one, FiniteTimeAction* two) {
    // This check also covers clone(), which passes on the children's clones without looking at
    // them.
    if (!one || !two) return false;
    initWithDuration(one->getDuration() + two->getDuration());
    _actions[0].reset(one);
    _actions[1].reset(two);
    return true;
}

Sequence* Sequence::clone() const {
    return createWithTwoActions(_actions[0]->clone(), _actions[1]->clone());
}

Sequence* Sequence::reverse() const {
    // Both the order and the children are reversed: (a, b) becomes (reverse of b, reverse of a).
    FiniteTimeAction* first = _actions[1]->reverse();
    FiniteTimeAction* second = _actions[0]->reverse();
    if (!first || !second) return nullptr;
    return createWithTwoActions(first, second);
}

void Sequence::startWithTarget(Node* target) {
    // A restart without a stop() in between would otherwise lose track of the running child, since
    // _running is reset below.
    if (_running >= 0) _actions[_running]->stop();
    ActionInterval::startWithTarget(target);
    // The share of the total time that belongs to the first action: durations 1 and 3 give 0.25. A
    // total of 0 gives a split of 0, so both actions complete in the first update.
    _split = _duration > 0 ? std::min(1.0f, _actions[0]->getDuration() / _duration) : 0.0f;
    _running = -1;
    _finished[0] = _finished[1] = false;
}

void Sequence::stop() {
    if (_running >= 0) {
        FiniteTimeAction* running = _actions[_running].get();
        // Cleared before the child's stop(), so a nested stop() finds nothing running and does not
        // stop the child a second time.
        _running = -1;
        running->stop();
    }
    ActionInterval::stop();
}

void Sequence::update(float t) {
    if (t >= _split) {
        // The first action always completes before the second starts, even when one step jumps past it.
        applyChild(0, 1.0f);
        // Rescales the rest of the time to 0..1: with a split of 0.25, t = 0.5 gives the second
        // action 0.25 / 0.75, about 0.33. A split of 1 means the second action has no length; it
        // is reached only at the end, and the test avoids dividing by zero.
        applyChild(1, _split < 1.0f ? (t - _split) / (1.0f - _split) : 1.0f);
        return;
    }
    if (_running == 1) {
        // Time went back across the split: rewind the second action; an instant one stays done.
        FiniteTimeAction* second = _actions[1].get();
        if (second->getDuration() > 0) {
            second->update(0.0f);
            // Lets the second action reach its end again if time moves forward across the split
            // once more.
            _finished[1] = false;
        }
        _running = -1;
        second->stop();
    }
    // With a split of 0.25, t = 0.1 gives the first action 0.4. If the second action was just
    // rewound, _running is -1 and applyChild() starts the first one again.
    applyChild(0, _split > 0 ? t / _split : 1.0f);
}

void Sequence::applyChild(int index, float t) {
    FiniteTimeAction* action = _actions[index].get();
    // A child without a duration knows no partial progress. Forcing 1 applies it on first contact,
    // and the _finished test below then keeps it from repeating.
    if (action->getDuration() <= 0) t = 1.0f;
    if (_finished[index] && t >= 1.0f) return;
    if (_running != index) {
        // The previous child is stopped before the next one starts. In a Blink followed by a Hide,
        // Blink first restores the visibility it found and Hide then has the last word.
        if (_running >= 0) _actions[_running]->stop();
        _running = index;
        // Starting this late lets the child read the target as its predecessor left it: a MoveBy
        // after a MoveTo begins at the MoveTo's destination.
        action->startWithTarget(_target);
    }
    // Marked before the call, so a re-entrant update from inside the child cannot apply the end twice.
    _finished[index] = t >= 1.0f;
    action->update(t);
}

// Spawn

Spawn* Spawn::createWithTwoActions(FiniteTimeAction* one, FiniteTimeAction* two) {
    return initAutoreleased(new (std::nothrow) Spawn(),
                            [&](Spawn* spawn) { return spawn->initWithTwoActions(one, two); });
}

Spawn* Spawn::create(const std::vector<FiniteTimeAction*>& actions) {
    return createFromList(actions.data(), actions.size(), false);
}

Spawn* Spawn::createFromList(FiniteTimeAction* const* actions, size_t count, bool nullEnds) {
    return nestToTheLeft<Spawn>(actions, count, nullEnds);
}

Spawn::~Spawn() = default;

bool Spawn::initWithTwoActions(FiniteTimeAction* one, FiniteTimeAction* two) {
    if (!one || !two) return false;
    const float d1 = one->getDuration();
    const float d2 = two->getDuration();
    if (d1 > d2) {
        // Pads the shorter action with a delay so that one t fits both. Durations 3 and 1 turn the
        // second into a Sequence of 1 + 2; at t = 0.5, which is 1.5 in, that Sequence is past its
        // split of 1/3 and the short action has completed.
        two = Sequence::createWithTwoActions(two, DelayTime::create(d1 - d2));
    } else if (d2 > d1) {
        one = Sequence::createWithTwoActions(one, DelayTime::create(d2 - d1));
    }
    // Checked again because one of the pointers may have just been replaced by the result of a
    // create call.
    if (!one || !two) return false;
    initWithDuration(std::max(d1, d2));
    _actions[0].reset(one);
    _actions[1].reset(two);
    return true;
}

Spawn* Spawn::clone() const {
    return createWithTwoActions(_actions[0]->clone(), _actions[1]->clone());
}

Spawn* Spawn::reverse() const {
    FiniteTimeAction* one = _actions[0]->reverse();
    FiniteTimeAction* two = _actions[1]->reverse();
    if (!one || !two) return nullptr;
    // The padding is reversed too: action then delay becomes delay then action. A child that ended
    // early therefore starts late in the reverse, and both finish together.
    return createWithTwoActions(one, two);
}

void Spawn::startWithTarget(Node* target) {
    // Stops children left over from a run that was restarted without stop(), before the flags that
    // remember them are cleared.
    for (int i = 0; i < 2; ++i)
        if (_started[i]) _actions[i]->stop();
    ActionInterval::startWithTarget(target);
    _started[0] = _started[1] = false;
    _finished[0] = _finished[1] = false;
}

void Spawn::stop() {
    for (int i = 0; i < 2; ++i) {
        if (!_started[i]) continue;
        // Cleared before the call, so a nested stop() skips this child.
        _started[i] = false;
        _actions[i]->stop();
    }
    ActionInterval::stop();
}

void Spawn::update(float t) {
    // The order is fixed, so when both children write the same property, the second one's value
    // remains.
    applyChild(0, t);
    applyChild(1, t);
}

void Spawn::applyChild(int index, float t) {
    FiniteTimeAction* action = _actions[index].get();
    if (action->getDuration() <= 0) t = 1.0f;
    // A finished child is left alone while t stays at the end, but a smaller t passes through and
    // clears the flag below, so the end can be applied again later.
    if (_finished[index] && t >= 1.0f) return;
    if (!_started[index]) {
        _started[index] = true;
        action->startWithTarget(_target);
    }
    _finished[index] = t >= 1.0f;
    action->update(t);
}

// Repeat

Repeat* Repeat::create(FiniteTimeAction* action, unsigned int times) {
    return initAutoreleased(new (std::nothrow) Repeat(),
                            [&](Repeat* repeat) { return repeat->initWithAction(action, times); });
}

Repeat::~Repeat() = default;

bool Repeat::initWithAction(FiniteTimeAction* action, unsigned int times) {
    if (!action) return false;
    // Zero times gives a duration of 0, and update() then returns at once without starting the
    // inner action.
    initWithDuration(action->getDuration() * static_cast<float>(times));
    _inner.reset(action);
    _times = times;
    return true;
}

Repeat* Repeat::clone() const {
    return create(_inner->clone(), _times);
}

Repeat* Repeat::reverse() const {
    FiniteTimeAction* inner = _inner->reverse();
    return inner ? create(inner, _times) : nullptr;
}

void Repeat::startWithTarget(Node* target) {
    if (_innerRunning) _inner->stop();
    ActionInterval::startWithTarget(target);
    _completed = 0;
    _innerRunning = false;
}

void Repeat::stop() {
    if (_innerRunning) {
        _innerRunning = false;
        _inner->stop();
    }
    ActionInterval::stop();
}

void Repeat::update(float t) {
    // _completed only grows during a run, so going back in time does not undo finished cycles, and
    // nothing more happens after the last one.
    if (_completed >= _times) return;
    double cycles = 0;
    // The number of cycles that must be complete by now. For 3 times and t = 0.5, cycles is 1.5
    // and due is 1; at t = 1, or with no duration, all of them are due.
    unsigned int due = _times;
    if (_duration > 0 && t < 1.0f) {
        cycles = static_cast<double>(t) * _times;
        // Eased time can dip below 0, and converting a negative double to unsigned is undefined,
        // hence the max() before the cast.
        due = std::min(_times, static_cast<unsigned int>(std::floor(std::max(0.0, cycles))));
    }
    // Goes round more than once when a long step spans several cycles; each still gets its own
    // start, its update(1) and its stop.
    while (_completed < due) {
        if (!_innerRunning) {
            _innerRunning = true;
            _inner->startWithTarget(_target);
        }
        // Counted before the inner end is applied, so a nested update() from inside it does not
        // count this cycle again.
        ++_completed;
        _inner->update(1.0f);
        _innerRunning = false;
        _inner->stop();
    }
    if (_completed >= _times) return;
    // Inside the running cycle: never 1, which belongs to the completion above.
    float local = static_cast<float>(cycles - _completed);
    // For 3 times and t = 0.5, 1.5 - 1 leaves 0.5. If time went back before the finished cycles
    // the difference is negative and becomes 0.
    local = std::clamp(local, 0.0f, std::nextafter(1.0f, 0.0f));
    if (!_innerRunning) {
        _innerRunning = true;
        // Each cycle starts anew, so relative actions build up: a MoveBy of 10 repeated twice
        // moves the target by 20. The next cycle starts in the same update that ended the previous
        // one.
        _inner->startWithTarget(_target);
    }
    _inner->update(local);
}

// RepeatForever

RepeatForever* RepeatForever::create(ActionInterval* action) {
    return initAutoreleased(new (std::nothrow) RepeatForever(),
                            [&](RepeatForever* repeat) { return repeat->initWithAction(action); });
}

RepeatForever::~RepeatForever() = default;

bool RepeatForever::initWithAction(ActionInterval* action) {
    if (!action) return false;
    _inner.reset(action);
    return true;
}

RepeatForever* RepeatForever::clone() const {
    return create(_inner->clone());
}

RepeatForever* RepeatForever::reverse() const {
    ActionInterval* inner = _inner->reverse();
    return inner ? create(inner) : nullptr;
}

void RepeatForever::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    _inner->startWithTarget(target);
}

void RepeatForever::stop() {
    _inner->stop();
    ActionInterval::stop();
}

void RepeatForever::step(float dt) {
    _inner->step(dt);
    // Infinity lets the first remainder pass the shrinking test below.
    double previous = std::numeric_limits<double>::infinity();
    while (_inner->isDone()) {
        // Must be read before the restart, which sets _elapsed back to 0. With a duration of 0.5
        // and a first dt of 1.7 the remainders are 1.2, 0.7 and 0.2: three cycles complete in this
        // one step and the fourth is 0.2 in.
        const double over = _inner->_elapsed - _inner->_duration;
        _inner->stop();
        _inner->startWithTarget(_target);
        // A zero-length cycle runs once per step; a remainder that no longer shrinks (float too coarse for
        // the cycle) ends the catch-up instead of looping forever.
        if (_inner->getDuration() <= 0 || !(over < previous)) break;
        previous = over;
        _inner->step(static_cast<float>(over));
    }
}

// DelayTime

DelayTime* DelayTime::create(float duration) {
    return initAutoreleased(new (std::nothrow) DelayTime(),
                            [&](DelayTime* delay) { return delay->initWithDuration(duration); });
}

DelayTime* DelayTime::clone() const {
    return create(_duration);
}

DelayTime* DelayTime::reverse() const {
    return create(_duration);
}

// Only the duration matters: the wait comes from step() counting time or from the share a
// container gives it.
void DelayTime::update(float) {}

// Property actions

namespace {

// Exactly `to` at t = 1; t below 0 or above 1 (eased time overshooting) extrapolates.
float lerp(float from, float to, float t) {
    // The formula alone can miss the end through rounding: from 100000000 to 1, the float
    // difference rounds to -100000000 and the sum is 0 instead of 1.
    return t == 1.0f ? to : from + (to - from) * t;
}

Vec2 lerp(const Vec2& from, const Vec2& to, float t) {
    return t == 1.0f ? to : from + (to - from) * t;
}

uint8_t toByte(float value) {
    if (!(value > 0)) return 0;  // also NaN
    if (value >= 255) return 255;
    // Drops the fraction, so 127.5 becomes 127. The range tests come first because converting a
    // float that does not fit is undefined.
    return static_cast<uint8_t>(value);
}

uint8_t lerpByte(uint8_t from, uint8_t to, float t) {
    if (t == 1.0f) return to;
    // The difference may be negative: from 200 to 100 at t = 0.25 gives 200 - 25 = 175.
    return toByte(static_cast<float>(from) + (static_cast<float>(to) - static_cast<float>(from)) * t);
}

}  // namespace

// MoveBy, MoveTo

MoveBy* MoveBy::create(float duration, const Vec2& delta) {
    return initAutoreleased(new (std::nothrow) MoveBy(),
                            [&](MoveBy* action) { return action->initWithDuration(duration, delta); });
}

bool MoveBy::initWithDuration(float duration, const Vec2& delta) {
    ActionInterval::initWithDuration(duration);
    _delta = delta;
    return true;
}

MoveBy* MoveBy::clone() const {
    return create(_duration, _delta);
}

MoveBy* MoveBy::reverse() const {
    return create(_duration, -_delta);
}

void MoveBy::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    // Read at the start, not at creation, so a restarted or repeated action continues from where
    // the target is now.
    _start = target ? target->getPosition() : Vec2();
    _end = _start + _delta;
}

void MoveBy::update(float t) {
    // Writes an absolute position worked out from _start, so a position set by other code during
    // the move is overwritten at the next update.
    if (_target) _target->setPosition(lerp(_start, _end, t));
}

MoveTo* MoveTo::create(float duration, const Vec2& position) {
    return initAutoreleased(new (std::nothrow) MoveTo(),
                            [&](MoveTo* action) { return action->initWithDuration(duration, position); });
}

bool MoveTo::initWithDuration(float duration, const Vec2& position) {
    // Bypasses MoveBy's version. _delta has no meaning here until startWithTarget() derives it,
    // which is why clone() passes _to.
    ActionInterval::initWithDuration(duration);
    _to = position;
    return true;
}

MoveTo* MoveTo::clone() const {
    return create(_duration, _to);
}

MoveTo* MoveTo::reverse() const {
    return nullptr;
}

void MoveTo::startWithTarget(Node* target) {
    MoveBy::startWithTarget(target);
    // Replaces the end that the base derived from _delta. Using _to itself lands exactly on the
    // destination, where start plus difference could round.
    _end = _to;
    _delta = _to - _start;
}

// ScaleTo, ScaleBy

ScaleTo* ScaleTo::create(float duration, float scale) {
    return create(duration, scale, scale);
}

ScaleTo* ScaleTo::create(float duration, float scaleX, float scaleY) {
    return initAutoreleased(new (std::nothrow) ScaleTo(), [&](ScaleTo* action) {
        return action->initWithDuration(duration, scaleX, scaleY);
    });
}

bool ScaleTo::initWithDuration(float duration, float scaleX, float scaleY) {
    ActionInterval::initWithDuration(duration);
    _toX = scaleX;
    _toY = scaleY;
    return true;
}

ScaleTo* ScaleTo::clone() const {
    return create(_duration, _toX, _toY);
}

ScaleTo* ScaleTo::reverse() const {
    return nullptr;
}

void ScaleTo::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    _startX = target ? target->getScaleX() : 1.0f;
    _startY = target ? target->getScaleY() : 1.0f;
    // The end is kept apart from _toX, so ScaleBy can compute a different end for the same
    // update() while the configured values survive restarts and cloning.
    _endX = _toX;
    _endY = _toY;
}

void ScaleTo::update(float t) {
    if (!_target) return;
    _target->setScaleX(lerp(_startX, _endX, t));
    _target->setScaleY(lerp(_startY, _endY, t));
}

ScaleBy* ScaleBy::create(float duration, float scale) {
    return create(duration, scale, scale);
}

ScaleBy* ScaleBy::create(float duration, float scaleX, float scaleY) {
    return initAutoreleased(new (std::nothrow) ScaleBy(), [&](ScaleBy* action) {
        return action->initWithDuration(duration, scaleX, scaleY);
    });
}

ScaleBy* ScaleBy::clone() const {
    return create(_duration, _toX, _toY);
}

ScaleBy* ScaleBy::reverse() const {
    // A factor of 0 has no inverse. Otherwise the reciprocal undoes the scaling: 2 is reversed by
    // 0.5.
    if (_toX == 0 || _toY == 0) return nullptr;
    return create(_duration, 1.0f / _toX, 1.0f / _toY);
}

void ScaleBy::startWithTarget(Node* target) {
    ScaleTo::startWithTarget(target);
    // In this class _toX and _toY hold factors, not targets: starting at 1.5 with a factor of 2
    // ends at 3. The base must run first because it reads the start scale.
    _endX = _startX * _toX;
    _endY = _startY * _toY;
}

// RotateTo, RotateBy

RotateTo* RotateTo::create(float duration, float angle) {
    return initAutoreleased(new (std::nothrow) RotateTo(),
                            [&](RotateTo* action) { return action->initWithDuration(duration, angle); });
}

bool RotateTo::initWithDuration(float duration, float angle) {
    ActionInterval::initWithDuration(duration);
    _to = angle;
    return true;
}

RotateTo* RotateTo::clone() const {
    return create(_duration, _to);
}

RotateTo* RotateTo::reverse() const {
    return nullptr;
}

void RotateTo::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    // Without a target the current angle is taken as the goal, which makes the turn 0.
    const float current = target ? target->getRotation() : _to;
    // remainder() is exact and lands in [-180, 180]; a half turn is always taken clockwise.
    float turn = std::remainder(_to - current, 360.0f);
    // An infinite or NaN angle makes remainder() return NaN; no turn is taken then.
    if (!std::isfinite(turn)) turn = 0;
    if (turn <= -180.0f) turn += 360.0f;
    // Works back from the goal so the last value is exactly _to. From 350 to 10 the turn is 20, so
    // the rotation runs from -10, the same orientation as 350, up to 10 instead of sweeping back
    // through 340 degrees.
    _start = _to - turn;
}

void RotateTo::update(float t) {
    if (_target) _target->setRotation(lerp(_start, _to, t));
}

RotateBy* RotateBy::create(float duration, float angle) {
    return initAutoreleased(new (std::nothrow) RotateBy(),
                            [&](RotateBy* action) { return action->initWithDuration(duration, angle); });
}

bool RotateBy::initWithDuration(float duration, float angle) {
    ActionInterval::initWithDuration(duration);
    _angle = angle;
    return true;
}

RotateBy* RotateBy::clone() const {
    return create(_duration, _angle);
}

RotateBy* RotateBy::reverse() const {
    return create(_duration, -_angle);
}

void RotateBy::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    _start = target ? target->getRotation() : 0.0f;
    // The angle is not reduced to one turn, so 720 spins the target round twice.
    _end = _start + _angle;
}

void RotateBy::update(float t) {
    if (_target) _target->setRotation(lerp(_start, _end, t));
}

// SkewTo, SkewBy

SkewTo* SkewTo::create(float duration, float skewX, float skewY) {
    return initAutoreleased(new (std::nothrow) SkewTo(),
                            [&](SkewTo* action) { return action->initWithDuration(duration, skewX, skewY); });
}

bool SkewTo::initWithDuration(float duration, float skewX, float skewY) {
    ActionInterval::initWithDuration(duration);
    _toX = skewX;
    _toY = skewY;
    return true;
}

SkewTo* SkewTo::clone() const {
    return create(_duration, _toX, _toY);
}

SkewTo* SkewTo::reverse() const {
    return nullptr;
}

void SkewTo::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    _startX = target ? target->getSkewX() : 0.0f;
    _startY = target ? target->getSkewY() : 0.0f;
    _endX = _toX;
    _endY = _toY;
}

void SkewTo::update(float t) {
    if (!_target) return;
    _target->setSkewX(lerp(_startX, _endX, t));
    _target->setSkewY(lerp(_startY, _endY, t));
}

SkewBy* SkewBy::create(float duration, float deltaX, float deltaY) {
    return initAutoreleased(new (std::nothrow) SkewBy(), [&](SkewBy* action) {
        return action->initWithDuration(duration, deltaX, deltaY);
    });
}

SkewBy* SkewBy::clone() const {
    return create(_duration, _toX, _toY);
}

SkewBy* SkewBy::reverse() const {
    return create(_duration, -_toX, -_toY);
}

void SkewBy::startWithTarget(Node* target) {
    SkewTo::startWithTarget(target);
    // Skew is added where ScaleBy multiplies, so its reverse is a plain negation and exists for 0
    // as well.
    _endX = _startX + _toX;
    _endY = _startY + _toY;
}

// FadeTo, FadeIn, FadeOut

FadeTo* FadeTo::create(float duration, uint8_t opacity) {
    return initAutoreleased(new (std::nothrow) FadeTo(),
                            [&](FadeTo* action) { return action->initWithDuration(duration, opacity); });
}

bool FadeTo::initWithDuration(float duration, uint8_t opacity) {
    ActionInterval::initWithDuration(duration);
    _to = opacity;
    return true;
}

FadeTo* FadeTo::clone() const {
    return create(_duration, _to);
}

FadeTo* FadeTo::reverse() const {
    return nullptr;
}

void FadeTo::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    // Without a target, start and goal are equal, though update() then writes nothing anyway.
    _start = target ? target->getOpacity() : _to;
}

void FadeTo::update(float t) {
    if (_target) _target->setOpacity(lerpByte(_start, _to, t));
}

FadeIn* FadeIn::create(float duration) {
    // Only the goal is fixed. The fade begins at the opacity the target has when it starts, not at
    // 0, so a fully opaque target shows no change.
    return initAutoreleased(new (std::nothrow) FadeIn(),
                            [&](FadeIn* action) { return action->initWithDuration(duration, 255); });
}

FadeIn* FadeIn::clone() const {
    return create(_duration);
}

FadeTo* FadeIn::reverse() const {
    // Fades down to 0, whatever opacity the target had before the fade in.
    return FadeOut::create(_duration);
}

FadeOut* FadeOut::create(float duration) {
    return initAutoreleased(new (std::nothrow) FadeOut(),
                            [&](FadeOut* action) { return action->initWithDuration(duration, 0); });
}

FadeOut* FadeOut::clone() const {
    return create(_duration);
}

FadeTo* FadeOut::reverse() const {
    return FadeIn::create(_duration);
}

// TintTo, TintBy

TintTo* TintTo::create(float duration, const Color3B& color) {
    return initAutoreleased(new (std::nothrow) TintTo(),
                            [&](TintTo* action) { return action->initWithDuration(duration, color); });
}

TintTo* TintTo::create(float duration, uint8_t red, uint8_t green, uint8_t blue) {
    return create(duration, Color3B(red, green, blue));
}

bool TintTo::initWithDuration(float duration, const Color3B& color) {
    ActionInterval::initWithDuration(duration);
    _to = color;
    return true;
}

TintTo* TintTo::clone() const {
    return create(_duration, _to);
}

TintTo* TintTo::reverse() const {
    return nullptr;
}

void TintTo::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    _start = target ? target->getColor() : _to;
}

void TintTo::update(float t) {
    if (!_target) return;
    _target->setColor(
        Color3B(lerpByte(_start.r, _to.r, t), lerpByte(_start.g, _to.g, t), lerpByte(_start.b, _to.b, t)));
}

TintBy* TintBy::create(float duration, int16_t deltaRed, int16_t deltaGreen, int16_t deltaBlue) {
    return initAutoreleased(new (std::nothrow) TintBy(), [&](TintBy* action) {
        return action->initWithDuration(duration, deltaRed, deltaGreen, deltaBlue);
    });
}

bool TintBy::initWithDuration(float duration, int16_t deltaRed, int16_t deltaGreen, int16_t deltaBlue) {
    ActionInterval::initWithDuration(duration);
    _delta[0] = deltaRed;
    _delta[1] = deltaGreen;
    _delta[2] = deltaBlue;
    return true;
}

TintBy* TintBy::clone() const {
    return create(_duration, _delta[0], _delta[1], _delta[2]);
}

TintBy* TintBy::reverse() const {
    // Negating an int16_t yields an int, hence the casts back.
    return create(_duration, static_cast<int16_t>(-_delta[0]), static_cast<int16_t>(-_delta[1]),
                  static_cast<int16_t>(-_delta[2]));
}

void TintBy::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    _start = target ? target->getColor() : Color3B::WHITE;
}

void TintBy::update(float t) {
    if (!_target) return;
    // Whole channel values, so t = 1 lands exactly on start + delta (clamped).
    auto channel = [t](uint8_t start, int16_t delta) {
        // The sum is formed as int and clamped afterwards: 200 + 100 = 300 becomes 255. Such a
        // clamp loses information, so running the reverse from there gives 155, not the original
        // 200.
        if (t == 1.0f) return toByte(static_cast<float>(start + delta));
        return toByte(static_cast<float>(start) + static_cast<float>(delta) * t);
    };
    _target->setColor(
        Color3B(channel(_start.r, _delta[0]), channel(_start.g, _delta[1]), channel(_start.b, _delta[2])));
}

// JumpBy, JumpTo

JumpBy* JumpBy::create(float duration, const Vec2& delta, float height, int jumps) {
    return initAutoreleased(new (std::nothrow) JumpBy(), [&](JumpBy* action) {
        return action->initWithDuration(duration, delta, height, jumps);
    });
}

bool JumpBy::initWithDuration(float duration, const Vec2& delta, float height, int jumps) {
    ActionInterval::initWithDuration(duration);
    _delta = delta;
    _height = height;
    // With 0 jumps the lift in update() stays 0 and the target moves in a straight line.
    _jumps = std::max(0, jumps);
    return true;
}

JumpBy* JumpBy::clone() const {
    return create(_duration, _delta, _height, _jumps);
}

JumpBy* JumpBy::reverse() const {
    // Only the travel is negated; with the height kept, the way back arcs to the same side.
    return create(_duration, -_delta, _height, _jumps);
}

void JumpBy::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    _start = target ? target->getPosition() : Vec2();
    _end = _start + _delta;
}

void JumpBy::update(float t) {
    if (!_target) return;
    if (t == 1.0f) {
        _target->setPosition(_end);
        return;
    }
    // Taken from _end instead of _delta because JumpTo replaces only _end.
    const Vec2 travel = _end - _start;
    // The progress within the current jump. With 2 jumps, t = 0.25 gives 0.5, the top of the
    // first, and t = 0.5 gives 0, back on the line.
    const float hop = std::fmod(t * static_cast<float>(_jumps), 1.0f);
    // A parabola that is 0 at both ends of a jump; at hop 0.5 the product 4 * 0.5 * 0.5 is 1, so
    // the peak equals _height.
    const float lift = _height * 4.0f * hop * (1.0f - hop);
    _target->setPosition(_start.x + travel.x * t, _start.y + travel.y * t + lift);
}

JumpTo* JumpTo::create(float duration, const Vec2& position, float height, int jumps) {
    return initAutoreleased(new (std::nothrow) JumpTo(), [&](JumpTo* action) {
        // The delta is a dummy: startWithTarget() puts _to in place of the end computed from it.
        if (!action->initWithDuration(duration, Vec2(), height, jumps)) return false;
        action->_to = position;
        return true;
    });
}

JumpTo* JumpTo::clone() const {
    return create(_duration, _to, _height, _jumps);
}

JumpTo* JumpTo::reverse() const {
    return nullptr;
}

void JumpTo::startWithTarget(Node* target) {
    JumpBy::startWithTarget(target);
    _end = _to;
}

// BezierBy, BezierTo

namespace {

float bezierAt(float a, float b, float c, float d, float t) {
    const float u = 1.0f - t;
    // The cubic Bézier weights, which sum to 1: at t = 0.5 they are 0.125, 0.375, 0.375 and 0.125.
    return u * u * u * a + 3.0f * t * u * u * b + 3.0f * t * t * u * c + t * t * t * d;
}

}  // namespace

BezierBy* BezierBy::create(float duration, const BezierConfig& config) {
    return initAutoreleased(new (std::nothrow) BezierBy(),
                            [&](BezierBy* action) { return action->initWithDuration(duration, config); });
}

bool BezierBy::initWithDuration(float duration, const BezierConfig& config) {
    ActionInterval::initWithDuration(duration);
    _config = config;
    return true;
}

BezierBy* BezierBy::clone() const {
    return create(_duration, _config);
}

BezierBy* BezierBy::reverse() const {
    BezierConfig back;
    // All points are offsets from the start, and the reverse starts at the old end, so each shifts
    // by -endPosition and the control points swap. With end (100, 0) and controls (20, 50) and
    // (80, 50), the reverse has end (-100, 0) and controls (-20, 50) and (-80, 50).
    back.endPosition = -_config.endPosition;
    back.controlPoint1 = _config.controlPoint2 - _config.endPosition;
    back.controlPoint2 = _config.controlPoint1 - _config.endPosition;
    return create(_duration, back);
}

void BezierBy::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    _start = target ? target->getPosition() : Vec2();
    // update() works on this copy, so BezierTo can rewrite it for each start while _config stays
    // as given for clone() and later runs.
    _curve = _config;
    _end = _start + _config.endPosition;
}

void BezierBy::update(float t) {
    if (!_target) return;
    if (t == 1.0f) {
        _target->setPosition(_end);
        return;
    }
    // The first point is 0 because the curve is relative; _start is added when the position is
    // set.
    const float x = bezierAt(0, _curve.controlPoint1.x, _curve.controlPoint2.x, _curve.endPosition.x, t);
    const float y = bezierAt(0, _curve.controlPoint1.y, _curve.controlPoint2.y, _curve.endPosition.y, t);
    _target->setPosition(_start.x + x, _start.y + y);
}

BezierTo* BezierTo::create(float duration, const BezierConfig& config) {
    return initAutoreleased(new (std::nothrow) BezierTo(),
                            [&](BezierTo* action) { return action->initWithDuration(duration, config); });
}

BezierTo* BezierTo::clone() const {
    return create(_duration, _config);
}

BezierTo* BezierTo::reverse() const {
    return nullptr;
}

void BezierTo::startWithTarget(Node* target) {
    BezierBy::startWithTarget(target);
    // Here _config holds absolute positions, so subtracting the start gives the offsets that the
    // inherited update() expects.
    _curve.endPosition = _config.endPosition - _start;
    _curve.controlPoint1 = _config.controlPoint1 - _start;
    _curve.controlPoint2 = _config.controlPoint2 - _start;
    _end = _config.endPosition;
}

// Blink

Blink* Blink::create(float duration, int times) {
    return initAutoreleased(new (std::nothrow) Blink(),
                            [&](Blink* action) { return action->initWithDuration(duration, times); });
}

bool Blink::initWithDuration(float duration, int times) {
    ActionInterval::initWithDuration(duration);
    _times = std::max(0, times);
    return true;
}

Blink* Blink::clone() const {
    return create(_duration, _times);
}

Blink* Blink::reverse() const {
    return clone();
}

void Blink::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    _originalVisible = target ? target->isVisible() : true;
}

void Blink::stop() {
    // Without this, stopping during a dark phase would leave the target hidden. It comes before
    // the base stop(), while _target still refers to the node that was blinking.
    if (_target) _target->setVisible(_originalVisible);
    ActionInterval::stop();
}

void Blink::update(float t) {
    if (!_target) return;
    // Also keeps a count of 0 away from the division below; the target then just keeps its
    // original visibility.
    if (t >= 1.0f || _times == 0) {
        _target->setVisible(_originalVisible);
        return;
    }
    const float slice = 1.0f / static_cast<float>(_times);
    const float within = std::fmod(t, slice);
    // Each slice is hidden in its first half and visible in its second. With 2 blinks a slice is
    // 0.5, so t = 0.6 lies 0.1 into the second slice and is hidden.
    _target->setVisible(within > slice / 2.0f);
}

// ReverseTime

ReverseTime* ReverseTime::create(FiniteTimeAction* action) {
    return initAutoreleased(new (std::nothrow) ReverseTime(),
                            [&](ReverseTime* reverse) { return reverse->initWithAction(action); });
}

ReverseTime::~ReverseTime() = default;

bool ReverseTime::initWithAction(FiniteTimeAction* action) {
    if (!action) return false;
    initWithDuration(action->getDuration());
    _inner.reset(action);
    return true;
}

ReverseTime* ReverseTime::clone() const {
    FiniteTimeAction* inner = _inner->clone();
    return inner ? create(inner) : nullptr;
}

ActionInterval* ReverseTime::reverse() const {
    FiniteTimeAction* inner = _inner->clone();
    if (!inner) return nullptr;
    // Reversing twice gives the plain inner action back. An instant one is no ActionInterval and
    // cannot be returned as such, so it is wrapped in a ReverseTime again.
    if (auto* interval = dynamic_cast<ActionInterval*>(inner)) return interval;
    return create(inner);
}

void ReverseTime::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    _inner->startWithTarget(target);
}

void ReverseTime::stop() {
    _inner->stop();
    ActionInterval::stop();
}

void ReverseTime::update(float t) {
    // The inner action jumps to its end first and finishes at its start: t = 0.25 becomes 0.75,
    // and t = 1 becomes 0. An inner Sequence thus sees falling time and goes through its rewind
    // branch.
    _inner->update(1.0f - t);
}

// TargetedAction

TargetedAction* TargetedAction::create(Node* target, FiniteTimeAction* action) {
    return initAutoreleased(new (std::nothrow) TargetedAction(), [&](TargetedAction* targeted) {
        return targeted->initWithTarget(target, action);
    });
}

TargetedAction::~TargetedAction() = default;

bool TargetedAction::initWithTarget(Node* target, FiniteTimeAction* action) {
    if (!target || !action) return false;
    initWithDuration(action->getDuration());
    setForcedTarget(target);
    _inner.reset(action);
    return true;
}

void TargetedAction::setForcedTarget(Node* target) {
    _forcedTarget.reset(target);
}

TargetedAction* TargetedAction::clone() const {
    FiniteTimeAction* inner = _inner->clone();
    // The copy acts on the same forced target; only the inner action is duplicated.
    return inner ? create(_forcedTarget.get(), inner) : nullptr;
}

TargetedAction* TargetedAction::reverse() const {
    FiniteTimeAction* inner = _inner->reverse();
    return inner ? create(_forcedTarget.get(), inner) : nullptr;
}

void TargetedAction::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    // The inner action gets the forced target, while the node passed in is known only to this
    // wrapper's base class.
    _inner->startWithTarget(_forcedTarget.get());
}

void TargetedAction::stop() {
    _inner->stop();
    ActionInterval::stop();
}

void TargetedAction::update(float t) {
    _inner->update(t);
}

}  // namespace engine
