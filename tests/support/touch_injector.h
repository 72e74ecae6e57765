#pragma once

#include <cstdint>

#include "engine/geometry.h"

namespace engine {
class GLView;
}

// Feeds touches to the director's GL view as the host does: platform ids and screen points (frame
// pixels, y down), which the view turns into design points. Each call runs one frame after the touch
// unless frames are switched off; nothing is fed while the director has no view.
class TouchInjector {
  public:
    explicit TouchInjector(bool frameAfterEach = true, float dt = 1.0f / 60.0f)
        : _frameAfterEach(frameAfterEach), _dt(dt) {}

    void begin(intptr_t id, float x, float y);
    void move(intptr_t id, float x, float y);
    void end(intptr_t id, float x, float y);
    void cancel(intptr_t id, float x, float y);
    // Down and up at one point.
    void tap(float x, float y, intptr_t id = 0);
    // Down at `from`, `steps` moves along the line (the last one at `to`), up at `to`.
    void drag(const engine::Vec2& from, const engine::Vec2& to, int steps, intptr_t id = 0);

    // The screen point of a design point in the current view (the design point itself without one).
    static engine::Vec2 toScreen(const engine::Vec2& designPoint);
    static void frame(float dt = 1.0f / 60.0f);

  private:
    static engine::GLView* view();
    void afterTouch() const;

    bool _frameAfterEach;
    float _dt;
};
