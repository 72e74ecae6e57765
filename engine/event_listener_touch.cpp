/*
 * Holds the setup of both kinds of touch listener and the claim list of the one-by-one kind.
 * Neither kind passes a generic callback to the base init, so their work is done through the
 * public per-phase callbacks. Each entry in the claim list owns one reference to its touch, taken
 * by claim and given up by unclaim or unclaimAll, or passed on by takeClaim.
 */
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

// An empty onTouchBegan counts as a refusal, so the touch is not claimed.
bool EventListenerTouchOneByOne::callOnTouchBegan(void* listener, Touch* touch, Event* event) {
    auto* self = static_cast<EventListenerTouchOneByOne*>(listener);
    return self->onTouchBegan && self->onTouchBegan(touch, event);
}

bool EventListenerTouchOneByOne::checkAvailable() {
    return getTouchBeganFunction() || static_cast<bool>(onTouchBegan);
}

EventListenerTouchOneByOne* EventListenerTouchOneByOne::clone() {
    EventListenerTouchOneByOne* copy = create();
    if (!copy) return nullptr;
    copy->onTouchBegan = onTouchBegan;
    copy->setTouchBeganFunction(getTouchBeganFunction(), _touchBeganContext);
    copy->onTouchMoved = onTouchMoved;
    copy->onTouchEnded = onTouchEnded;
    copy->onTouchCancelled = onTouchCancelled;
    copy->_needSwallow = _needSwallow;
    copy->setTurnsDownOutsideNode(_turnsDownOutsideNode);
    return copy;
}

void EventListenerTouchOneByOne::claim(Touch* touch) {
    // A repeated claim takes no second reference, so a single unclaim always balances it.
    if (!touch || hasClaimed(touch)) return;
    touch->retain();
    _claimedTouches.push_back(touch);
}

bool EventListenerTouchOneByOne::hasClaimed(const Touch* touch) const {
    return std::find(_claimedTouches.begin(), _claimedTouches.end(), touch) != _claimedTouches.end();
}

void EventListenerTouchOneByOne::unclaim(Touch* touch) {
    // The entry is off the list before the release, so the list never holds a touch whose
    // reference is gone.
    if (Touch* claimed = takeClaim(touch)) claimed->release();
}

Touch* EventListenerTouchOneByOne::takeClaim(Touch* touch) {
    auto it = std::find(_claimedTouches.begin(), _claimedTouches.end(), touch);
    if (it == _claimedTouches.end()) return nullptr;
    _claimedTouches.erase(it);
    return touch;
}

void EventListenerTouchOneByOne::unclaimAll() {
    std::vector<Touch*> touches;
    // Emptying the member first means that code run by a release finds no claims left and cannot
    // disturb the loop.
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
