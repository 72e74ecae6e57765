#include "foundation/QfGLView.h"

#include <new>

QfGLView* QfGLView::create(const std::string& viewName) {
    return createWithFullScreen(viewName);
}

QfGLView* QfGLView::createWithRect(const std::string& viewName, const engine::Rect& rect,
                                   float frameZoomFactor) {
    QfGLView* view = new (std::nothrow) QfGLView();
    if (!view) return nullptr;
    if (!view->initWithRect(viewName, rect, frameZoomFactor)) {
        delete view;
        return nullptr;
    }
    view->autorelease();
    return view;
}

QfGLView* QfGLView::createWithFullScreen(const std::string& viewName) {
    QfGLView* view = new (std::nothrow) QfGLView();
    if (!view) return nullptr;
    if (!view->initWithFullScreen(viewName)) {
        delete view;
        return nullptr;
    }
    view->autorelease();
    return view;
}

void QfGLView::setDesignResolutionSize(float width, float height, engine::ResolutionPolicy policy) {
    if (width > 0.0f && height > 0.0f) _referenceResolution = engine::Size(width, height);
    engine::GLViewImpl::setDesignResolutionSize(width, height, policy);
}
