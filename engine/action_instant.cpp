#include "engine/action_instant.h"

#include <new>

namespace engine {

void ActionInstant::startWithTarget(Node* target) {
    FiniteTimeAction::startWithTarget(target);
    _done = false;
}

void ActionInstant::step(float) {
    if (_done) return;
    _done = true;
    update(1.0f);
}

void ActionInstant::update(float) {}

ActionInstant* ActionInstant::reverse() const {
    return clone();
}

CallFunc* CallFunc::create(Function function) {
    CallFunc* action = new (std::nothrow) CallFunc();
    if (!action) return nullptr;
    action->initWithFunction(std::move(function));
    action->autorelease();
    return action;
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
    return create(_function);
}

CallFunc* CallFunc::reverse() const {
    return clone();
}

}  // namespace engine
