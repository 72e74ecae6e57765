/*
 * Creates autoreleased GL views, full screen by default or in a given rect, and records each
 * usable design size before passing it to the engine.
 */
#include "foundation/QfGLView.h"

#include <new>

QfGLView* QfGLView::create(const std::string& viewName) {
    return createWithFullScreen(viewName);
}

QfGLView* QfGLView::createWithRect(const std::string& viewName, const engine::Rect& rect,
                                   float frameZoomFactor) {
    return engine::initAutoreleased(new (std::nothrow) QfGLView(), [&](QfGLView* view) {
        return view->initWithRect(viewName, rect, frameZoomFactor);
    });
}

QfGLView* QfGLView::createWithFullScreen(const std::string& viewName) {
    return engine::initAutoreleased(new (std::nothrow) QfGLView(),
                                    [&](QfGLView* view) { return view->initWithFullScreen(viewName); });
}

void QfGLView::setDesignResolutionSize(float width, float height, engine::ResolutionPolicy policy) {
    // Both sides must be positive. A call with (0, 360) leaves the earlier reference size in
    // place, while the base class still receives the call.
    if (width > 0.0f && height > 0.0f) _referenceResolution = engine::Size(width, height);
    engine::GLViewImpl::setDesignResolutionSize(width, height, policy);
}
