#pragma once

#include <string>

#include "engine/event.h"

namespace engine {

// Dispatched after the GL context was lost and made again: GL objects must be rebuilt.
inline constexpr const char* EVENT_RENDERER_RECREATED = "event_renderer_recreated";

// An event identified by name, carrying an optional pointer the listeners agree on.
class EventCustom : public Event {
  public:
    explicit EventCustom(const std::string& eventName) : Event(Type::CUSTOM), _eventName(eventName) {}

    const std::string& getEventName() const { return _eventName; }
    void setUserData(void* data) { _userData = data; }
    void* getUserData() const { return _userData; }

  private:
    std::string _eventName;
    void* _userData = nullptr;
};

}  // namespace engine
