/*
 * Turns a keyboard event into a call of one of two public callbacks. The adapter installed by init
 * picks the callback at dispatch time, so either may be set or replaced after create.
 */
#include "engine/event_listener_keyboard.h"

#include <new>

namespace engine {

EventListenerKeyboard* EventListenerKeyboard::create() {
    return initAutoreleased(new (std::nothrow) EventListenerKeyboard(),
                            [&](EventListenerKeyboard* listener) { return listener->init(); });
}

bool EventListenerKeyboard::init() {
    return EventListener::init(Type::KEYBOARD, LISTENER_ID, [this](Event* event) {
        auto* key = static_cast<EventKeyboard*>(event);
        const auto callback = key->isPressed() ? onKeyPressed : onKeyReleased;  // may be reassigned by itself
        if (callback) callback(key->getKeyCode(), event);
    });
}

// One callback is enough, because the adapter skips an empty one: with only onKeyPressed set,
// releases pass unheard.
bool EventListenerKeyboard::checkAvailable() {
    return onKeyPressed || onKeyReleased;
}

EventListenerKeyboard* EventListenerKeyboard::clone() {
    EventListenerKeyboard* copy = create();
    if (!copy) return nullptr;
    copy->onKeyPressed = onKeyPressed;
    copy->onKeyReleased = onKeyReleased;
    return copy;
}

}  // namespace engine
