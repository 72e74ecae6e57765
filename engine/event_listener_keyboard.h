#pragma once

#include <functional>

#include "engine/event_keyboard.h"
#include "engine/event_listener.h"

namespace engine {

// Hears keys going down and up. Available once either callback is set.
class EventListenerKeyboard : public EventListener {
  public:
    static constexpr const char* LISTENER_ID = "keyboard";

    static EventListenerKeyboard* create();

    bool checkAvailable() override;
    EventListenerKeyboard* clone() override;

    std::function<void(EventKeyboard::KeyCode, Event*)> onKeyPressed;
    std::function<void(EventKeyboard::KeyCode, Event*)> onKeyReleased;

  protected:
    EventListenerKeyboard() = default;
    bool init();
};

}  // namespace engine
