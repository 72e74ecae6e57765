/*
 * Runs effects that take no time: calling a function, switching visibility, setting a position,
 * removing a node. A stand-alone run goes through startWithTarget(), which rearms the action, then
 * step(), which forwards to update() once. Containers such as Sequence call update() themselves
 * and bypass step() and _done, so subclasses put the effect in update() and ignore its argument.
 */
#include "engine/action_instant.h"

#include <new>

#include "engine/node.h"

namespace engine {

void ActionInstant::startWithTarget(Node* target) {
    FiniteTimeAction::startWithTarget(target);
    _done = false;
}

void ActionInstant::step(float) {
    if (_done) return;
    // Set before update(), so a step() re-entered from the effect returns at the guard above
    // instead of applying it twice.
    _done = true;
    update(1.0f);
}

void ActionInstant::update(float) {}

ActionInstant* ActionInstant::reverse() const {
    // Place inherits this, so a reversed Place sets the same position again and does not bring
    // back the earlier one.
    return clone();
}

CallFunc* CallFunc::create(Function function) {
    return initAutoreleased(new (std::nothrow) CallFunc(),
                            [&](CallFunc* action) { return action->initWithFunction(std::move(function)); });
}

bool CallFunc::initWithFunction(Function function) {
    _function = std::move(function);
    return true;
}

void CallFunc::execute() {
    if (_function) _function();
}

void CallFunc::update(float) {
    execute();
}

CallFunc* CallFunc::clone() const {
    // Values the function captured are duplicated; whatever it captured by pointer or reference
    // stays shared between both actions.
    return create(_function);
}

CallFunc* CallFunc::reverse() const {
    return clone();
}

// Show, Hide, ToggleVisibility

Show* Show::create() {
    return initAutoreleased(new (std::nothrow) Show());
}

void Show::update(float) {
    if (_target) _target->setVisible(true);
}

Show* Show::clone() const {
    return create();
}

ActionInstant* Show::reverse() const {
    return Hide::create();
}

Hide* Hide::create() {
    return initAutoreleased(new (std::nothrow) Hide());
}

void Hide::update(float) {
    if (_target) _target->setVisible(false);
}

Hide* Hide::clone() const {
    return create();
}

ActionInstant* Hide::reverse() const {
    return Show::create();
}

ToggleVisibility* ToggleVisibility::create() {
    return initAutoreleased(new (std::nothrow) ToggleVisibility());
}

void ToggleVisibility::update(float) {
    // Reads the state when it runs, not when it was created, so two toggles in a row cancel out.
    if (_target) _target->setVisible(!_target->isVisible());
}

ToggleVisibility* ToggleVisibility::clone() const {
    return create();
}

ToggleVisibility* ToggleVisibility::reverse() const {
    return create();
}

// Place

Place* Place::create(const Vec2& position) {
    return initAutoreleased(new (std::nothrow) Place(),
                            [&](Place* action) { return action->initWithPosition(position); });
}

bool Place::initWithPosition(const Vec2& position) {
    _position = position;
    return true;
}

void Place::update(float) {
    if (_target) _target->setPosition(_position);
}

Place* Place::clone() const {
    return create(_position);
}

// RemoveSelf

RemoveSelf* RemoveSelf::create(bool cleanup) {
    return initAutoreleased(new (std::nothrow) RemoveSelf(),
                            [&](RemoveSelf* action) { return action->init(cleanup); });
}

bool RemoveSelf::init(bool cleanup) {
    _cleanup = cleanup;
    return true;
}

void RemoveSelf::update(float) {
    if (_target) _target->removeFromParentAndCleanup(_cleanup);
}

RemoveSelf* RemoveSelf::clone() const {
    return create(_cleanup);
}

RemoveSelf* RemoveSelf::reverse() const {
    // The null spreads: Sequence::reverse() and Spawn::reverse() give nullptr as soon as one child
    // does.
    return nullptr;
}

}  // namespace engine
