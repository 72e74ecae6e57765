/*
 * Supplies the inert defaults that concrete actions override, and an action that scales time for
 * the interval action it retains. A plain action counts as done at once and has no reverse. Speed
 * forwards start, stop and scaled steps to its inner action, which also decides when the pair is
 * done.
 */
#include "engine/action.h"

#include <new>

#include "engine/action_interval.h"

namespace engine {

Action* Action::reverse() const {
    return nullptr;
}

bool Action::isDone() const {
    return true;
}

void Action::startWithTarget(Node* target) {
    _originalTarget = target;
    _target = target;
}

void Action::stop() {
    _target = nullptr;
}

void Action::step(float) {}

void Action::update(float) {}

FiniteTimeAction* FiniteTimeAction::reverse() const {
    return nullptr;
}

// Speed

Speed* Speed::create(ActionInterval* action, float speed) {
    return initAutoreleased(new (std::nothrow) Speed(),
                            [&](Speed* result) { return result->initWithAction(action, speed); });
}

Speed::~Speed() = default;

bool Speed::initWithAction(ActionInterval* action, float speed) {
    if (!action) return false;
    setInnerAction(action);
    _speed = speed;
    return true;
}

void Speed::setInnerAction(ActionInterval* action) {
    _inner.reset(action);
}

Speed* Speed::clone() const {
    return _inner ? create(_inner->clone(), _speed) : nullptr;
}

Speed* Speed::reverse() const {
    ActionInterval* inner = _inner ? _inner->reverse() : nullptr;
    return inner ? create(inner, _speed) : nullptr;
}

bool Speed::isDone() const {
    // With no inner action there is nothing to wait for, so it reports done.
    return !_inner || _inner->isDone();
}

void Speed::startWithTarget(Node* target) {
    Action::startWithTarget(target);
    if (_inner) _inner->startWithTarget(target);
}

void Speed::stop() {
    if (_inner) _inner->stop();
    Action::stop();
}

void Speed::step(float dt) {
    // At speed 2, a frame of 0.1 s advances the inner action by 0.2 s.
    if (_inner) _inner->step(dt * _speed);
}

}  // namespace engine
