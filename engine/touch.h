#pragma once

#include "engine/geometry.h"
#include "engine/ref.h"

namespace engine {

// One finger on the screen: where it went down, where it was at the previous event and where it is now.
class Touch : public Ref {
  public:
    Touch() = default;

    int getId() const { return _id; }
    Vec2 getLocation() const { return _point; }
    Vec2 getPreviousLocation() const { return _previous; }
    Vec2 getStartLocation() const { return _start; }
    // Movement since the previous event.
    Vec2 getDelta() const { return _point - _previous; }

    // The first call also sets the start and previous locations; later ones move current to previous.
    void setTouchInfo(int id, float x, float y) {
        _id = id;
        _previous = _point;
        _point = Vec2(x, y);
        if (!_startCaptured) {
            _startCaptured = true;
            _start = _point;
            _previous = _point;
        }
    }

  private:
    int _id = 0;
    bool _startCaptured = false;
    Vec2 _start;
    Vec2 _previous;
    Vec2 _point;
};

}  // namespace engine
