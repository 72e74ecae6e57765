#include "engine/action_interval.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

namespace engine {

// ActionInterval

bool ActionInterval::initWithDuration(float duration) {
    _duration = duration > 0 ? duration : 0;  // also maps NaN to 0
    _elapsed = 0;
    _firstTick = true;
    return true;
}

bool ActionInterval::isDone() const {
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
    _elapsed += dt;
    // update(1) exactly when isDone() turns true: a quotient that only rounds to 1 stays below it.
    float t = 1.0f;
    if (_elapsed < _duration) {
        t = std::clamp(static_cast<float>(_elapsed / _duration), 0.0f, std::nextafter(1.0f, 0.0f));
    }
    update(t);
}

ActionInterval* ActionInterval::reverse() const {
    return nullptr;
}

// Sequence

Sequence* Sequence::createWithTwoActions(FiniteTimeAction* one, FiniteTimeAction* two) {
    Sequence* sequence = new (std::nothrow) Sequence();
    if (!sequence) return nullptr;
    if (!sequence->initWithTwoActions(one, two)) {
        delete sequence;
        return nullptr;
    }
    sequence->autorelease();
    return sequence;
}

Sequence* Sequence::create(const std::vector<FiniteTimeAction*>& actions) {
    return createFromList(actions.data(), actions.size(), false);
}

Sequence* Sequence::createFromList(FiniteTimeAction* const* actions, size_t count, bool nullEnds) {
    FiniteTimeAction* chain = nullptr;
    size_t used = 0;
    for (size_t i = 0; i < count; ++i) {
        FiniteTimeAction* action = actions[i];
        if (!action) {
            if (nullEnds) break;
            return nullptr;
        }
        chain = chain ? createWithTwoActions(chain, action) : action;
        if (!chain) return nullptr;
        ++used;
    }
    if (used == 0) return nullptr;
    if (used == 1) return createWithTwoActions(chain, DelayTime::create(0));
    return static_cast<Sequence*>(chain);
}

Sequence::~Sequence() {
    safeRelease(_actions[0]);
    safeRelease(_actions[1]);
}

bool Sequence::initWithTwoActions(FiniteTimeAction* one, FiniteTimeAction* two) {
    if (!one || !two) return false;
    initWithDuration(one->getDuration() + two->getDuration());
    safeAssign(_actions[0], one);
    safeAssign(_actions[1], two);
    return true;
}

Sequence* Sequence::clone() const {
    return createWithTwoActions(_actions[0]->clone(), _actions[1]->clone());
}

Sequence* Sequence::reverse() const {
    FiniteTimeAction* first = _actions[1]->reverse();
    FiniteTimeAction* second = _actions[0]->reverse();
    if (!first || !second) return nullptr;
    return createWithTwoActions(first, second);
}

void Sequence::startWithTarget(Node* target) {
    if (_running >= 0) _actions[_running]->stop();
    ActionInterval::startWithTarget(target);
    _split = _duration > 0 ? std::min(1.0f, _actions[0]->getDuration() / _duration) : 0.0f;
    _running = -1;
    _finished[0] = _finished[1] = false;
}

void Sequence::stop() {
    if (_running >= 0) {
        FiniteTimeAction* running = _actions[_running];
        _running = -1;
        running->stop();
    }
    ActionInterval::stop();
}

void Sequence::update(float t) {
    if (t >= _split) {
        // The first action always completes before the second starts, even when one step jumps past it.
        applyChild(0, 1.0f);
        applyChild(1, _split < 1.0f ? (t - _split) / (1.0f - _split) : 1.0f);
        return;
    }
    if (_running == 1) {
        // Time went back across the split: rewind the second action; an instant one stays done.
        FiniteTimeAction* second = _actions[1];
        if (second->getDuration() > 0) {
            second->update(0.0f);
            _finished[1] = false;
        }
        _running = -1;
        second->stop();
    }
    applyChild(0, _split > 0 ? t / _split : 1.0f);
}

void Sequence::applyChild(int index, float t) {
    FiniteTimeAction* action = _actions[index];
    if (action->getDuration() <= 0) t = 1.0f;
    if (_finished[index] && t >= 1.0f) return;
    if (_running != index) {
        if (_running >= 0) _actions[_running]->stop();
        _running = index;
        action->startWithTarget(_target);
    }
    // Marked before the call, so a re-entrant update from inside the child cannot apply the end twice.
    _finished[index] = t >= 1.0f;
    action->update(t);
}

// Spawn

Spawn* Spawn::createWithTwoActions(FiniteTimeAction* one, FiniteTimeAction* two) {
    Spawn* spawn = new (std::nothrow) Spawn();
    if (!spawn) return nullptr;
    if (!spawn->initWithTwoActions(one, two)) {
        delete spawn;
        return nullptr;
    }
    spawn->autorelease();
    return spawn;
}

Spawn* Spawn::create(const std::vector<FiniteTimeAction*>& actions) {
    return createFromList(actions.data(), actions.size(), false);
}

Spawn* Spawn::createFromList(FiniteTimeAction* const* actions, size_t count, bool nullEnds) {
    FiniteTimeAction* chain = nullptr;
    size_t used = 0;
    for (size_t i = 0; i < count; ++i) {
        FiniteTimeAction* action = actions[i];
        if (!action) {
            if (nullEnds) break;
            return nullptr;
        }
        chain = chain ? createWithTwoActions(chain, action) : action;
        if (!chain) return nullptr;
        ++used;
    }
    if (used == 0) return nullptr;
    if (used == 1) return createWithTwoActions(chain, DelayTime::create(0));
    return static_cast<Spawn*>(chain);
}

Spawn::~Spawn() {
    safeRelease(_actions[0]);
    safeRelease(_actions[1]);
}

bool Spawn::initWithTwoActions(FiniteTimeAction* one, FiniteTimeAction* two) {
    if (!one || !two) return false;
    const float d1 = one->getDuration();
    const float d2 = two->getDuration();
    if (d1 > d2) {
        two = Sequence::createWithTwoActions(two, DelayTime::create(d1 - d2));
    } else if (d2 > d1) {
        one = Sequence::createWithTwoActions(one, DelayTime::create(d2 - d1));
    }
    if (!one || !two) return false;
    initWithDuration(std::max(d1, d2));
    safeAssign(_actions[0], one);
    safeAssign(_actions[1], two);
    return true;
}

Spawn* Spawn::clone() const {
    return createWithTwoActions(_actions[0]->clone(), _actions[1]->clone());
}

Spawn* Spawn::reverse() const {
    FiniteTimeAction* one = _actions[0]->reverse();
    FiniteTimeAction* two = _actions[1]->reverse();
    if (!one || !two) return nullptr;
    return createWithTwoActions(one, two);
}

void Spawn::startWithTarget(Node* target) {
    for (int i = 0; i < 2; ++i)
        if (_started[i]) _actions[i]->stop();
    ActionInterval::startWithTarget(target);
    _started[0] = _started[1] = false;
    _finished[0] = _finished[1] = false;
}

void Spawn::stop() {
    for (int i = 0; i < 2; ++i) {
        if (!_started[i]) continue;
        _started[i] = false;
        _actions[i]->stop();
    }
    ActionInterval::stop();
}

void Spawn::update(float t) {
    applyChild(0, t);
    applyChild(1, t);
}

void Spawn::applyChild(int index, float t) {
    FiniteTimeAction* action = _actions[index];
    if (action->getDuration() <= 0) t = 1.0f;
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
    Repeat* repeat = new (std::nothrow) Repeat();
    if (!repeat) return nullptr;
    if (!repeat->initWithAction(action, times)) {
        delete repeat;
        return nullptr;
    }
    repeat->autorelease();
    return repeat;
}

Repeat::~Repeat() {
    safeRelease(_inner);
}

bool Repeat::initWithAction(FiniteTimeAction* action, unsigned int times) {
    if (!action) return false;
    initWithDuration(action->getDuration() * static_cast<float>(times));
    safeAssign(_inner, action);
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
    if (_completed >= _times) return;
    double cycles = 0;
    unsigned int due = _times;
    if (_duration > 0 && t < 1.0f) {
        cycles = static_cast<double>(t) * _times;
        due = std::min(_times, static_cast<unsigned int>(std::floor(std::max(0.0, cycles))));
    }
    while (_completed < due) {
        if (!_innerRunning) {
            _innerRunning = true;
            _inner->startWithTarget(_target);
        }
        ++_completed;
        _inner->update(1.0f);
        _innerRunning = false;
        _inner->stop();
    }
    if (_completed >= _times) return;
    // Inside the running cycle: never 1, which belongs to the completion above.
    float local = static_cast<float>(cycles - _completed);
    local = std::clamp(local, 0.0f, std::nextafter(1.0f, 0.0f));
    if (!_innerRunning) {
        _innerRunning = true;
        _inner->startWithTarget(_target);
    }
    _inner->update(local);
}

// RepeatForever

RepeatForever* RepeatForever::create(ActionInterval* action) {
    RepeatForever* repeat = new (std::nothrow) RepeatForever();
    if (!repeat) return nullptr;
    if (!repeat->initWithAction(action)) {
        delete repeat;
        return nullptr;
    }
    repeat->autorelease();
    return repeat;
}

RepeatForever::~RepeatForever() {
    safeRelease(_inner);
}

bool RepeatForever::initWithAction(ActionInterval* action) {
    if (!action) return false;
    safeAssign(_inner, action);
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
    double previous = std::numeric_limits<double>::infinity();
    while (_inner->isDone()) {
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
    DelayTime* delay = new (std::nothrow) DelayTime();
    if (!delay) return nullptr;
    delay->initWithDuration(duration);
    delay->autorelease();
    return delay;
}

DelayTime* DelayTime::clone() const {
    return create(_duration);
}

DelayTime* DelayTime::reverse() const {
    return create(_duration);
}

void DelayTime::update(float) {}

}  // namespace engine
