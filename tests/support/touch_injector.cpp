/*
 * Turns test calls into single-finger touches on the director's current GL view, each followed by
 * a frame if the injector was made so. The view is looked up for each call and not kept, so an
 * injector stays usable when a test replaces the view.
 */
#include "support/touch_injector.h"

#include "engine/director.h"
#include "engine/gl_view.h"

engine::GLView* TouchInjector::view() {
    return engine::Director::getInstance()->getOpenGLView();
}

void TouchInjector::frame(float dt) {
    engine::Director::getInstance()->runFrame(dt);
}

void TouchInjector::afterTouch() const {
    if (_frameAfterEach) frame(_dt);
}

engine::Vec2 TouchInjector::toScreen(const engine::Vec2& designPoint) {
    engine::GLView* v = view();
    return v ? v->convertDesignToScreen(designPoint) : designPoint;
}

void TouchInjector::begin(intptr_t id, float x, float y) {
    // The view takes arrays of ids and coordinates; a count of 1 with the addresses of the
    // parameters passes one touch.
    if (engine::GLView* v = view()) v->handleTouchesBegin(1, &id, &x, &y);
    afterTouch();
}

void TouchInjector::move(intptr_t id, float x, float y) {
    if (engine::GLView* v = view()) v->handleTouchesMove(1, &id, &x, &y);
    afterTouch();
}

void TouchInjector::end(intptr_t id, float x, float y) {
    if (engine::GLView* v = view()) v->handleTouchesEnd(1, &id, &x, &y);
    afterTouch();
}

void TouchInjector::cancel(intptr_t id, float x, float y) {
    if (engine::GLView* v = view()) v->handleTouchesCancel(1, &id, &x, &y);
    afterTouch();
}

void TouchInjector::tap(float x, float y, intptr_t id) {
    begin(id, x, y);
    end(id, x, y);
}

void TouchInjector::drag(const engine::Vec2& from, const engine::Vec2& to, int steps, intptr_t id) {
    begin(id, from.x, from.y);
    // With 4 steps from x 0 to 100 the moves are at 25, 50, 75 and 100; with 0 steps the loop is
    // skipped.
    for (int i = 1; i <= steps; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(steps);
        move(id, from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t);
    }
    end(id, to.x, to.y);
}
