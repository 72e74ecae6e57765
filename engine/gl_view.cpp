/*
 * Fits a design resolution to the frame and turns the host's pointer input into touch events in
 * design coordinates. updateDesignResolutionSize() derives the scales and viewport from the frame
 * size, the requested design and the policy; the coordinate conversions and the visible area read
 * those results. The touch handlers update the fingers down and their ids first and dispatch
 * afterwards, so listeners may call back into the view. Each handler borrows a list with
 * lendEventList() and must give it back through dispatchTouches(), innermost first. Finished
 * touches are kept for reuse when nothing else holds them.
 */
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
// Read when a full-screen view is initialised, so a later change does not resize existing views.
Size g_defaultFrameSize(1280, 720);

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
    // The comparisons are negated so that NaN is refused too.
    if (!(width > 0.0f) || !(height > 0.0f) || policy == ResolutionPolicy::UNKNOWN) return;
    // Kept apart from the adjusted size, so refitting after a frame change starts from the request
    // and rounding does not build up.
    _requestedDesignSize = Size(width, height);
    _resolutionPolicy = policy;
    updateDesignResolutionSize();
}

void GLView::updateDesignResolutionSize() {
    const float fw = _frameSize.width, fh = _frameSize.height;
    // The policies below divide by the frame size and scale by it, so an empty frame must leave
    // here; scales of 1 keep the conversions from dividing by zero.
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
            // Frame 1280x720 with design 960x640 gives scales 1.333 and 1.125; using 1.333 makes
            // the viewport about 853 high, with about 67 pixels cut off at top and bottom.
            sx = sy = std::max(sx, sy);
            break;
        case ResolutionPolicy::SHOW_ALL:
            // The same sizes use 1.125 here: the viewport is 1080x720 with a 100 pixel border left
            // and right.
            sx = sy = std::min(sx, sy);
            break;
        case ResolutionPolicy::FIXED_HEIGHT:
            sx = sy;
            // Frame 1280x720 with design 480x320 gives 1280 * 320 / 720 = 568.9, rounded up to 569
            // so the design covers the full width.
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
    // The origin goes negative where the scaled design is larger than the frame, as it can be
    // under NO_BORDER.
    _viewPortRect = Rect((fw - vw) / 2.0f, (fh - vh) / 2.0f, vw, vh);
}

Size GLView::getVisibleSize() const {
    if (_resolutionPolicy == ResolutionPolicy::NO_BORDER)
        return Size(_frameSize.width / _scaleX, _frameSize.height / _scaleY);
    return _designResolutionSize;
}

Vec2 GLView::getVisibleOrigin() const {
    if (_resolutionPolicy == ResolutionPolicy::NO_BORDER) {
        // With frame 1280x720 and design 960x640 the visible height is 540, so the origin is (0,
        // 50).
        return Vec2((_designResolutionSize.width - _frameSize.width / _scaleX) / 2.0f,
                    (_designResolutionSize.height - _frameSize.height / _scaleY) / 2.0f);
    }
    return Vec2::ZERO;
}

void GLView::setScissorInPoints(float x, float y, float width, float height) {
    _scissorRect = Rect(x, y, width, height);
}

// Touches

// The lists come from a stack that keeps their storage: a listener may feed touches while one is
// dispatched.
std::vector<Touch*>& GLView::lendEventList() {
    // A deque's emplace_back leaves references to its elements valid, so lists lent to outer
    // dispatches stay usable when a nested one adds another.
    if (_eventDepth == _eventTouches.size()) _eventTouches.emplace_back();
    return _eventTouches[_eventDepth++];
}

void GLView::dispatchTouches(EventTouch::EventCode code, std::vector<Touch*>& list) {
    // Held for the dispatch: a listener may end or cancel them meanwhile.
    for (Touch* touch : list) touch->retain();
    if (!list.empty() && Director::hasInstance()) {
        EventTouch event(code, std::move(list));
        Director::getInstance()->getEventDispatcher()->dispatchEvent(&event);
        // Takes the vector back so that its storage is reused and the touches retained above are
        // released below.
        list = event.takeTouches();
    }
    for (Touch* touch : list) touch->release();
    list.clear();
    // Comes last, because until here a nested lendEventList() must get a different list.
    --_eventDepth;
}

// The pointer holds only until _activeTouches is next inserted into or erased from.
GLView::ActiveTouch* GLView::findActive(intptr_t platformId) {
    for (ActiveTouch& active : _activeTouches)
        if (active.platformId == platformId) return &active;
    return nullptr;
}

// Undoes the viewport offset and scale, then flips y. With frame 1280x720, design 960x640 and
// SHOW_ALL, screen (640, 360) becomes ((640 - 100) / 1.125, 640 - 360 / 1.125) = (480, 320).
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
    const RefPtr<GLView> self(this);  // a listener may drop the view's last reference
    if (_activeTouches.capacity() < MAX_TOUCHES) _activeTouches.reserve(MAX_TOUCHES);
    std::vector<Touch*>& began = lendEventList();
    for (int i = 0; i < num; ++i) {
        // Also skips an id repeated within this call, since its first occurrence is already in the
        // list.
        if (findActive(ids[i])) continue;
        // Finds the lowest clear bit: with touch ids 0 and 2 down, the new touch gets 1.
        int free = 0;
        while (free < MAX_TOUCHES && (_usedTouchIds & (1u << free))) ++free;
        if (free == MAX_TOUCHES) continue;
        RefPtr<Touch> touch;
        if (!_spareTouches.empty()) {
            touch = std::move(_spareTouches.back());
            _spareTouches.pop_back();
        } else {
            touch = RefPtr<Touch>::adopt(new (std::nothrow) Touch());
            if (!touch) continue;
        }
        const Vec2 p = convertScreenToDesign(xs[i], ys[i]);
        touch->setTouchInfo(free, p.x, p.y);
        _usedTouchIds |= 1u << free;
        began.push_back(touch.get());
        // Inserts before the first larger platform id to keep the order: with 3 and 7 down, 5 goes
        // between them.
        const auto at = std::find_if(_activeTouches.begin(), _activeTouches.end(),
                                     [&](const ActiveTouch& a) { return a.platformId > ids[i]; });
        _activeTouches.insert(at, ActiveTouch{ids[i], std::move(touch)});
    }
    dispatchTouches(EventTouch::EventCode::BEGAN, began);
}

void GLView::handleTouchesMove(int num, const intptr_t ids[], const float xs[], const float ys[]) {
    const RefPtr<GLView> self(this);  // a listener may drop the view's last reference
    std::vector<Touch*>& moved = lendEventList();
    for (int i = 0; i < num; ++i) {
        ActiveTouch* active = findActive(ids[i]);
        if (!active) continue;
        Touch* touch = active->touch.get();
        const Vec2 p = convertScreenToDesign(xs[i], ys[i]);
        touch->setTouchInfo(touch->getId(), p.x, p.y);
        moved.push_back(touch);
    }
    dispatchTouches(EventTouch::EventCode::MOVED, moved);
}

void GLView::finishTouches(bool cancelled, int num, const intptr_t ids[], const float xs[],
                           const float ys[]) {
    const RefPtr<GLView> self(this);  // a listener may drop the view's last reference
    std::vector<Touch*>& finished = lendEventList();
    // The view's references, until the dispatch is over; each finger is found once, so there are at
    // most MAX_TOUCHES.
    RefPtr<Touch> held[MAX_TOUCHES];
    int count = 0;
    for (int i = 0; i < num; ++i) {
        ActiveTouch* active = findActive(ids[i]);
        if (!active) continue;
        Touch* touch = active->touch.get();
        const Vec2 p = convertScreenToDesign(xs[i], ys[i]);
        touch->setTouchInfo(touch->getId(), p.x, p.y);
        // Taken off before dispatching, so a listener starting a new touch finds the id free.
        _usedTouchIds &= ~(1u << touch->getId());
        // The reference moves out before the erase, so the raw pointer put in the event list stays
        // valid.
        held[count++] = std::move(active->touch);
        _activeTouches.erase(_activeTouches.begin() + (active - _activeTouches.data()));
        finished.push_back(touch);
    }
    dispatchTouches(cancelled ? EventTouch::EventCode::CANCELLED : EventTouch::EventCode::ENDED, finished);
    // The dispatch has dropped its own references by now, so a count of 1 means that only this
    // array holds the touch.
    recycle(held, count);
}

void GLView::recycle(RefPtr<Touch>* touches, int count) {
    // A touch passed over stays in the caller's array, which drops the reference when it goes out
    // of scope.
    for (int i = 0; i < count; ++i) {
        // Only a touch nobody else holds is made over for another finger.
        if (touches[i]->getReferenceCount() != 1 || _spareTouches.size() >= MAX_TOUCHES) continue;
        if (_spareTouches.capacity() < MAX_TOUCHES) _spareTouches.reserve(MAX_TOUCHES);
        *touches[i] = Touch();  // a fresh touch's state; the reference count is not copied
        _spareTouches.push_back(std::move(touches[i]));
    }
}

void GLView::handleTouchesEnd(int num, const intptr_t ids[], const float xs[], const float ys[]) {
    finishTouches(false, num, ids, xs, ys);
}

void GLView::handleTouchesCancel(int num, const intptr_t ids[], const float xs[], const float ys[]) {
    finishTouches(true, num, ids, xs, ys);
}

void GLView::cancelAllTouches() {
    const RefPtr<GLView> self(this);  // a listener may drop the view's last reference
    // Cancelled where they are: no move is made up.
    std::vector<Touch*>& cancelled = lendEventList();
    RefPtr<Touch> held[MAX_TOUCHES];  // the view's references, until the dispatch is over
    int count = 0;
    // Each entry owns one of the MAX_TOUCHES ids, so the array cannot overflow.
    for (ActiveTouch& active : _activeTouches) {
        cancelled.push_back(active.touch.get());
        held[count++] = std::move(active.touch);
    }
    // Emptied before the dispatch, so a listener sees no touches down and new ones start again
    // from id 0.
    _activeTouches.clear();
    _usedTouchIds = 0;
    dispatchTouches(EventTouch::EventCode::CANCELLED, cancelled);
    recycle(held, count);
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
    // Only the size of rect is used. With no design set yet, this makes the design equal to the
    // frame at scale 1.
    setFrameSize(rect.size.width, rect.size.height);
    return true;
}

bool GLViewImpl::initWithFullScreen(const std::string& viewName) {
    // An empty default size fails the check in initWithRect().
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
