#include "engine/gl_view.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "engine/director.h"
#include "engine/event_dispatcher.h"
#include "engine/event_touch.h"
#include "engine/touch.h"

namespace engine {

namespace {
GLContextAttrs g_contextAttrs;
Size g_defaultFrameSize(1280, 720);

// Holds touches for the length of a dispatch: a listener may end or cancel them meanwhile.
std::vector<RefPtr<Touch>> hold(const std::vector<Touch*>& touches) {
    return std::vector<RefPtr<Touch>>(touches.begin(), touches.end());
}
}  // namespace

GLView::~GLView() = default;

void GLView::setGLContextAttrs(const GLContextAttrs& attrs) {
    g_contextAttrs = attrs;
}

GLContextAttrs GLView::getGLContextAttrs() {
    return g_contextAttrs;
}

void GLView::end() {
    _ended = true;
}

void GLView::setFrameSize(float width, float height) {
    _frameSize = Size(width, height);
    updateDesignResolutionSize();
}

void GLView::setDesignResolutionSize(float width, float height, ResolutionPolicy policy) {
    if (!(width > 0.0f) || !(height > 0.0f) || policy == ResolutionPolicy::UNKNOWN) return;
    _requestedDesignSize = Size(width, height);
    _resolutionPolicy = policy;
    updateDesignResolutionSize();
}

void GLView::updateDesignResolutionSize() {
    const float fw = _frameSize.width, fh = _frameSize.height;
    if (_resolutionPolicy == ResolutionPolicy::UNKNOWN || !(fw > 0.0f) || !(fh > 0.0f)) {
        // Without a design, or before the frame is known, one design unit is one pixel.
        _designResolutionSize =
            _resolutionPolicy == ResolutionPolicy::UNKNOWN ? _frameSize : _requestedDesignSize;
        _scaleX = _scaleY = 1.0f;
        _viewPortRect = Rect(0, 0, fw, fh);
        return;
    }
    Size design = _requestedDesignSize;
    float sx = fw / design.width;
    float sy = fh / design.height;
    switch (_resolutionPolicy) {
        case ResolutionPolicy::NO_BORDER:
            sx = sy = std::max(sx, sy);
            break;
        case ResolutionPolicy::SHOW_ALL:
            sx = sy = std::min(sx, sy);
            break;
        case ResolutionPolicy::FIXED_HEIGHT:
            sx = sy;
            design.width = static_cast<float>(std::ceil(static_cast<double>(fw) * design.height / fh));
            break;
        case ResolutionPolicy::FIXED_WIDTH:
            sy = sx;
            design.height = static_cast<float>(std::ceil(static_cast<double>(fh) * design.width / fw));
            break;
        default:
            break;
    }
    _designResolutionSize = design;
    _scaleX = sx;
    _scaleY = sy;
    const float vw = design.width * sx, vh = design.height * sy;
    _viewPortRect = Rect((fw - vw) / 2.0f, (fh - vh) / 2.0f, vw, vh);
}

Size GLView::getVisibleSize() const {
    if (_resolutionPolicy == ResolutionPolicy::NO_BORDER)
        return Size(_frameSize.width / _scaleX, _frameSize.height / _scaleY);
    return _designResolutionSize;
}

Vec2 GLView::getVisibleOrigin() const {
    if (_resolutionPolicy == ResolutionPolicy::NO_BORDER) {
        return Vec2((_designResolutionSize.width - _frameSize.width / _scaleX) / 2.0f,
                    (_designResolutionSize.height - _frameSize.height / _scaleY) / 2.0f);
    }
    return Vec2::ZERO;
}

void GLView::setScissorInPoints(float x, float y, float width, float height) {
    _scissorRect = Rect(x, y, width, height);
}

// Touches

namespace {

void dispatchTouches(EventTouch::EventCode code, const std::vector<Touch*>& touches) {
    if (touches.empty() || !Director::hasInstance()) return;
    EventTouch event(code, touches);
    Director::getInstance()->getEventDispatcher()->dispatchEvent(&event);
}

}  // namespace

Vec2 GLView::convertScreenToDesign(float x, float y) const {
    const float designX = (x - _viewPortRect.origin.x) / _scaleX;
    const float fromTop = (y - _viewPortRect.origin.y) / _scaleY;
    return Vec2(designX, _designResolutionSize.height - fromTop);
}

Vec2 GLView::convertDesignToScreen(const Vec2& p) const {
    return Vec2(p.x * _scaleX + _viewPortRect.origin.x,
                (_designResolutionSize.height - p.y) * _scaleY + _viewPortRect.origin.y);
}

void GLView::handleTouchesBegin(int num, const intptr_t ids[], const float xs[], const float ys[]) {
    std::vector<Touch*> began;
    for (int i = 0; i < num; ++i) {
        if (_activeTouches.count(ids[i])) continue;
        int free = 0;
        while (free < MAX_TOUCHES && (_usedTouchIds & (1u << free))) ++free;
        if (free == MAX_TOUCHES) continue;
        auto touch = RefPtr<Touch>::adopt(new (std::nothrow) Touch());
        if (!touch) continue;
        const Vec2 p = convertScreenToDesign(xs[i], ys[i]);
        touch->setTouchInfo(free, p.x, p.y);
        _usedTouchIds |= 1u << free;
        began.push_back(touch.get());
        _activeTouches[ids[i]] = std::move(touch);
    }
    const auto held = hold(began);
    dispatchTouches(EventTouch::EventCode::BEGAN, began);
}

void GLView::handleTouchesMove(int num, const intptr_t ids[], const float xs[], const float ys[]) {
    std::vector<Touch*> moved;
    for (int i = 0; i < num; ++i) {
        auto it = _activeTouches.find(ids[i]);
        if (it == _activeTouches.end()) continue;
        const Vec2 p = convertScreenToDesign(xs[i], ys[i]);
        it->second->setTouchInfo(it->second->getId(), p.x, p.y);
        moved.push_back(it->second.get());
    }
    const auto held = hold(moved);
    dispatchTouches(EventTouch::EventCode::MOVED, moved);
}

void GLView::finishTouches(bool cancelled, int num, const intptr_t ids[], const float xs[],
                           const float ys[]) {
    std::vector<Touch*> finished;
    std::vector<RefPtr<Touch>> held;  // the view's references, until the dispatch is over
    for (int i = 0; i < num; ++i) {
        auto it = _activeTouches.find(ids[i]);
        if (it == _activeTouches.end()) continue;
        Touch* touch = it->second.get();
        const Vec2 p = convertScreenToDesign(xs[i], ys[i]);
        touch->setTouchInfo(touch->getId(), p.x, p.y);
        // Taken off before dispatching, so a listener starting a new touch finds the id free.
        _usedTouchIds &= ~(1u << touch->getId());
        held.push_back(std::move(it->second));
        _activeTouches.erase(it);
        finished.push_back(touch);
    }
    dispatchTouches(cancelled ? EventTouch::EventCode::CANCELLED : EventTouch::EventCode::ENDED, finished);
}

void GLView::handleTouchesEnd(int num, const intptr_t ids[], const float xs[], const float ys[]) {
    finishTouches(false, num, ids, xs, ys);
}

void GLView::handleTouchesCancel(int num, const intptr_t ids[], const float xs[], const float ys[]) {
    finishTouches(true, num, ids, xs, ys);
}

void GLView::cancelAllTouches() {
    // Cancelled where they are: no move is made up.
    std::map<intptr_t, RefPtr<Touch>> held;  // the view's references, until the dispatch is over
    held.swap(_activeTouches);
    std::vector<Touch*> cancelled;
    for (auto& entry : held) cancelled.push_back(entry.second.get());
    _usedTouchIds = 0;
    dispatchTouches(EventTouch::EventCode::CANCELLED, cancelled);
}

// GLViewImpl

void GLViewImpl::setDefaultFrameSize(const Size& size) {
    g_defaultFrameSize = size;
}

Size GLViewImpl::getDefaultFrameSize() {
    return g_defaultFrameSize;
}

bool GLViewImpl::initWithRect(const std::string& viewName, const Rect& rect, float frameZoomFactor) {
    if (!(rect.size.width > 0.0f) || !(rect.size.height > 0.0f) || !(frameZoomFactor > 0.0f)) return false;
    _viewName = viewName;
    _frameZoomFactor = frameZoomFactor;
    setFrameSize(rect.size.width, rect.size.height);
    return true;
}

bool GLViewImpl::initWithFullScreen(const std::string& viewName) {
    return initWithRect(viewName, Rect(Vec2::ZERO, g_defaultFrameSize), 1.0f);
}

GLViewImpl* GLViewImpl::create(const std::string& viewName) {
    return createWithFullScreen(viewName);
}

GLViewImpl* GLViewImpl::createWithRect(const std::string& viewName, const Rect& rect, float frameZoomFactor) {
    return initAutoreleased(new (std::nothrow) GLViewImpl(), [&](GLViewImpl* view) {
        return view->initWithRect(viewName, rect, frameZoomFactor);
    });
}

GLViewImpl* GLViewImpl::createWithFullScreen(const std::string& viewName) {
    return initAutoreleased(new (std::nothrow) GLViewImpl(),
                            [&](GLViewImpl* view) { return view->initWithFullScreen(viewName); });
}

}  // namespace engine
