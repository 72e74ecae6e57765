#include "engine/event_listener_touch.h"

#include <algorithm>
#include <new>

#include "engine/touch.h"

namespace engine {

// EventListenerTouchOneByOne

EventListenerTouchOneByOne* EventListenerTouchOneByOne::create() {
    return initAutoreleased(new (std::nothrow) EventListenerTouchOneByOne(),
                            [&](EventListenerTouchOneByOne* listener) { return listener->init(); });
}

EventListenerTouchOneByOne::~EventListenerTouchOneByOne() {
    unclaimAll();
}

bool EventListenerTouchOneByOne::init() {
    // The dispatcher calls the phases itself; the generic callback is never used.
    return EventListener::init(Type::TOUCH_ONE_BY_ONE, LISTENER_ID, nullptr);
}

bool EventListenerTouchOneByOne::checkAvailable() {
    return _touchBegan || static_cast<bool>(onTouchBegan);
}

EventListenerTouchOneByOne* EventListenerTouchOneByOne::clone() {
    EventListenerTouchOneByOne* copy = create();
    if (!copy) return nullptr;
    copy->onTouchBegan = onTouchBegan;
    copy->setTouchBeganFunction(_touchBegan, _touchBeganContext);
    copy->onTouchMoved = onTouchMoved;
    copy->onTouchEnded = onTouchEnded;
    copy->onTouchCancelled = onTouchCancelled;
    copy->_needSwallow = _needSwallow;
    return copy;
}

void EventListenerTouchOneByOne::claim(Touch* touch) {
    if (!touch || hasClaimed(touch)) return;
    touch->retain();
    _claimedTouches.push_back(touch);
}

bool EventListenerTouchOneByOne::hasClaimed(const Touch* touch) const {
    return std::find(_claimedTouches.begin(), _claimedTouches.end(), touch) != _claimedTouches.end();
}

void EventListenerTouchOneByOne::unclaim(Touch* touch) {
    auto it = std::find(_claimedTouches.begin(), _claimedTouches.end(), touch);
    if (it == _claimedTouches.end()) return;
    _claimedTouches.erase(it);
    touch->release();
}

void EventListenerTouchOneByOne::unclaimAll() {
    std::vector<Touch*> touches;
    touches.swap(_claimedTouches);
    for (Touch* touch : touches) touch->release();
}

// EventListenerTouchAllAtOnce

EventListenerTouchAllAtOnce* EventListenerTouchAllAtOnce::create() {
    return initAutoreleased(new (std::nothrow) EventListenerTouchAllAtOnce(),
                            [&](EventListenerTouchAllAtOnce* listener) { return listener->init(); });
}

bool EventListenerTouchAllAtOnce::init() {
    return EventListener::init(Type::TOUCH_ALL_AT_ONCE, LISTENER_ID, nullptr);
}

bool EventListenerTouchAllAtOnce::checkAvailable() {
    return onTouchesBegan || onTouchesMoved || onTouchesEnded || onTouchesCancelled;
}

EventListenerTouchAllAtOnce* EventListenerTouchAllAtOnce::clone() {
    EventListenerTouchAllAtOnce* copy = create();
    if (!copy) return nullptr;
    copy->onTouchesBegan = onTouchesBegan;
    copy->onTouchesMoved = onTouchesMoved;
    copy->onTouchesEnded = onTouchesEnded;
    copy->onTouchesCancelled = onTouchesCancelled;
    return copy;
}

}  // namespace engine
