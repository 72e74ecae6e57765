/*
 * Builds listeners for named events: create runs init, which files the listener under the event
 * name and installs an adapter from the generic event to the stored callback.
 */
#include "engine/event_listener_custom.h"

#include <new>

#include "engine/event_custom.h"

namespace engine {

EventListenerCustom* EventListenerCustom::create(const std::string& eventName, const Callback& callback) {
    return initAutoreleased(new (std::nothrow) EventListenerCustom(), [&](EventListenerCustom* listener) {
        return listener->init(eventName, callback);
    });
}

bool EventListenerCustom::init(const std::string& eventName, const Callback& callback) {
    _onCustomEvent = callback;
    // The cast is unchecked: whatever is dispatched under this name must be an EventCustom.
    return EventListener::init(Type::CUSTOM, eventName, [this](Event* event) {
        if (_onCustomEvent) _onCustomEvent(static_cast<EventCustom*>(event));
    });
}

bool EventListenerCustom::checkAvailable() {
    return static_cast<bool>(_onCustomEvent);
}

EventListenerCustom* EventListenerCustom::clone() {
    return create(getListenerID(), _onCustomEvent);
}

}  // namespace engine
