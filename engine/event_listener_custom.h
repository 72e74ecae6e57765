#pragma once

#include <functional>
#include <string>

#include "engine/event_listener.h"

namespace engine {

class EventCustom;

// Hears the custom events of one name.
class EventListenerCustom : public EventListener {
  public:
    using Callback = std::function<void(EventCustom*)>;

    // A listener with an empty callback is not available: the dispatcher refuses to register it.
    static EventListenerCustom* create(const std::string& eventName, const Callback& callback);

    bool checkAvailable() override;
    EventListenerCustom* clone() override;

  protected:
    EventListenerCustom() = default;
    bool init(const std::string& eventName, const Callback& callback);

  private:
    Callback _onCustomEvent;
};

}  // namespace engine
