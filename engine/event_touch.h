#pragma once

#include <utility>
#include <vector>

#include "engine/event.h"

namespace engine {

class Touch;

// One phase of one or more touches, as the GL view reports them. The touches are owned by the view,
// which keeps them alive for the dispatch.
class EventTouch : public Event {
  public:
    enum class EventCode {
        BEGAN,
        MOVED,
        ENDED,
        CANCELLED,
    };

    EventTouch() : Event(Type::TOUCH) {}
    EventTouch(EventCode code, std::vector<Touch*> touches)
        : Event(Type::TOUCH), _eventCode(code), _touches(std::move(touches)) {}

    EventCode getEventCode() const { return _eventCode; }
    void setEventCode(EventCode code) { _eventCode = code; }
    const std::vector<Touch*>& getTouches() const { return _touches; }
    void setTouches(const std::vector<Touch*>& touches) { _touches = touches; }
    // Gives the list (and its storage) back to whoever dispatched the event; it is empty afterwards.
    std::vector<Touch*> takeTouches() { return std::move(_touches); }

  private:
    EventCode _eventCode = EventCode::BEGAN;
    std::vector<Touch*> _touches;
};

}  // namespace engine
