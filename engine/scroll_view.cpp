/*
 * Shows a movable, zoomable container node through a window of fixed size; the content offset is
 * simply the container's position. One finger drags it, two fingers zoom it, and a released drag
 * goes on as a deceleration timer until it slows down or leaves its limits. Drags, deceleration
 * and zooming move the container through setContentOffset(), which tells the delegate, while
 * animated moves run as an action on the container with a timer beside it for the delegate.
 * Drawing is clipped by two render commands queued around the subtree.
 */
#include "engine/scroll_view.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <string>

#include "engine/action_instant.h"
#include "engine/action_interval.h"
#include "engine/action_manager.h"
#include "engine/director.h"
#include "engine/event_dispatcher.h"
#include "engine/event_listener_touch.h"
#include "engine/gl_view.h"
#include "engine/touch.h"

namespace engine {

namespace {

// Static so that scheduling allocates no key text; both fit the short-string buffer anyway.
const std::string& decelerationKey() {
    static const std::string key("scrollDecel");
    return key;
}
const std::string& animatedScrollKey() {
    static const std::string key("scrollAnim");
    return key;
}

}  // namespace

ScrollView* ScrollView::create() {
    return initAutoreleased(new (std::nothrow) ScrollView(), [&](ScrollView* view) { return view->init(); });
}

ScrollView* ScrollView::create(const Size& viewSize, Node* container) {
    return initAutoreleased(new (std::nothrow) ScrollView(),
                            [&](ScrollView* view) { return view->initWithViewSize(viewSize, container); });
}

ScrollView::ScrollView() {
    // Positioned by its bottom-left corner, as a layer is.
    _ignoreAnchorPointForPosition = true;
    _touches.reserve(MAX_TRACKED_TOUCHES);
    // These callbacks hold a bare pointer to the view; visit() passes the view as the object to
    // keep alive until they have run.
    _beforeDrawCommand.func = [this] { onBeforeDraw(); };
    _afterDrawCommand.func = [this] { onAfterDraw(); };
}

ScrollView::~ScrollView() {
    // The animation's last step calls back into this view; it must not outlive it on a container that
    // someone else still holds.
    if (_animatedScroll) {
        if (ActionManager* actions = actionManagerIfAny()) actions->removeAction(_animatedScroll.get());
        _animatedScroll = nullptr;
    }
    forgetAllTouches();
    if (_touchListener) {
        // The listener's callbacks hold a bare pointer to this view, so it must be out of the
        // dispatcher before the view is gone.
        if (EventDispatcher* dispatcher = eventDispatcherIfAny())
            dispatcher->removeEventListener(_touchListener.get());
        _touchListener = nullptr;
    }
}

bool ScrollView::init() {
    return initWithViewSize(Size(DEFAULT_VIEW_SIDE, DEFAULT_VIEW_SIDE), nullptr);
}

// A null container is replaced by an empty node, so a successful init leaves the view with one.
// Running it again does not register a second listener, as setTouchEnabled() returns early when
// the state is unchanged.
bool ScrollView::initWithViewSize(const Size& viewSize, Node* container) {
    if (!Node::init()) return false;
    if (!container) container = Node::create();
    if (!container) return false;
    if (container != _container) adoptContainer(container);
    setViewSize(viewSize);
    _clippingToBounds = true;
    _bounceable = true;
    _direction = Direction::BOTH;
    // With both limits at 1, setZoomScale() can only arrive at 1, so pinching does not enlarge
    // anything until the range is widened.
    _minScale = _maxScale = 1.0f;
    setTouchEnabled(true);
    return true;
}

void ScrollView::setContainer(Node* container) {
    if (!container || container == _container) return;
    // Both motions act on whatever _container is at the time, and the action runs on the old one,
    // so they end before the exchange.
    stopAnimatedContentOffset();
    unscheduleDeceleration();
    adoptContainer(container);
}

void ScrollView::adoptContainer(Node* container) {
    // The old parent may hold the last reference, so the node is retained while it moves between
    // parents.
    RefPtr<Node> keep(container);
    if (container->getParent()) container->removeFromParentAndCleanup(false);
    if (_container) Node::removeChild(_container, true);
    _container = container;
    _container->ignoreAnchorPointForPosition(false);
    // With the anchor in the corner, the position is where the content's bottom-left corner lies
    // in the view, and scaling leaves that corner in place. The limits and the zoom arithmetic
    // both rely on this.
    _container->setAnchorPoint(Vec2::ZERO);
    _container->setPosition(Vec2::ZERO);
    // Called on Node directly because this class's addChild() sends children into the container.
    Node::addChild(_container);
}

// Content offset

Vec2 ScrollView::getContentOffset() const {
    return _container ? _container->getPosition() : Vec2::ZERO;
}

void ScrollView::setContentOffset(const Vec2& offset, bool animated) {
    if (animated) {
        setContentOffsetInDuration(offset, BOUNCE_DURATION);
        return;
    }
    if (!_container) return;
    // A bounceable view may be pulled past its limits and is put back later by
    // relocateContainer(); otherwise both axes are held within them here. The delegate is told
    // even if the position did not change.
    _container->setPosition(_bounceable ? offset : clampOffset(offset, true, true));
    if (_delegate) _delegate->scrollViewDidScroll(this);
}

// Moves the container with a MoveTo followed by a callback that ends the animation. A timer runs
// alongside only to report each frame to the delegate; it moves nothing itself.
void ScrollView::setContentOffsetInDuration(const Vec2& offset, float duration) {
    if (!_container) return;
    stopAnimatedContentOffset();
    // A count of 1 means this view is the sole holder, so the finished sequence can be set up
    // again instead of allocating one. The stop above must come first, as it gives up the
    // reference in _animatedScroll. If anyone else still holds the sequence, for example while it
    // is running its last step, a new one is made.
    if (_offsetScroll && _offsetScroll->getReferenceCount() == 1) {
        _offsetMove->initWithDuration(duration, offset);
        _offsetScroll->initWithTwoActions(_offsetMove.get(), _offsetDone.get());
    } else {
        MoveTo* move = MoveTo::create(duration, offset);
        CallFunc* done = CallFunc::create([this] { stoppedAnimatedScroll(_container); });
        Sequence* sequence = move && done ? Sequence::createWithTwoActions(move, done) : nullptr;
        // The members are replaced only when all three actions exist, so a failed creation leaves
        // the previous set intact.
        if (!sequence) return;
        _offsetMove.reset(move);
        _offsetDone.reset(done);
        _offsetScroll.reset(sequence);
    }
    Sequence* scroll = _offsetScroll.get();
    setAnimatedScroll(scroll);
    _container->runAction(scroll);
    schedule([this](float dt) { performedAnimatedScroll(dt); }, 0.0f, animatedScrollKey());
}

void ScrollView::setAnimatedScroll(Action* action) {
    _animatedScroll.reset(action);
}

void ScrollView::stopAnimatedContentOffset() {
    unschedule(animatedScrollKey());
    if (!_animatedScroll) return;
    // Moved to a local so that the member is already empty, and the action still alive, while the
    // manager removes it.
    RefPtr<Action> running = std::move(_animatedScroll);
    if (ActionManager* actions = actionManagerIfAny()) actions->removeAction(running.get());
}

// Reached from the last step of the sequence. _offsetScroll still holds the sequence for reuse,
// and the delegate gets one more report with the container at its final position.
void ScrollView::stoppedAnimatedScroll(Node*) {
    unschedule(animatedScrollKey());
    setAnimatedScroll(nullptr);
    if (_delegate) _delegate->scrollViewDidScroll(this);
}

void ScrollView::performedAnimatedScroll(float) {
    if (_dragging) {
        unschedule(animatedScrollKey());
        return;
    }
    if (_delegate) _delegate->scrollViewDidScroll(this);
}

// Zoom

float ScrollView::getZoomScale() const {
    return _container ? _container->getScaleX() : 1.0f;
}

// Zooms about the centre of the view. In a 100 by 100 view at offset 0, going from scale 1 to 2
// keeps container point (50, 50) in the middle, which gives offset (50, 50) - (100, 100) = (-50,
// -50).
void ScrollView::setZoomScale(float scale) {
    if (!_container) return;
    scale = std::min(std::max(scale, _minScale), _maxScale);
    const float old = _container->getScaleX();
    // A scale of zero cannot be divided by below, and an unchanged scale sends no notifications.
    if (scale == old || !(old != 0.0f)) return;
    // The container point under the view's centre, before and after.
    const Vec2 center(_viewSize.width / 2.0f, _viewSize.height / 2.0f);
    const Vec2 offset = getContentOffset();
    const Vec2 point = (center - offset) / old;
    _container->setScale(scale);
    if (_delegate) _delegate->scrollViewDidZoom(this);
    // After the new scale is set, so that if the offset is clamped, it is clamped to the limits
    // that belong to that scale. The delegate therefore hears of the zoom first and of the scroll
    // second.
    setContentOffset(center - point * scale);
}

// Limits

Vec2 ScrollView::minContainerOffset() {
    if (!_container) return Vec2::ZERO;
    const Size& content = _container->getContentSize();
    return Vec2(_viewSize.width - content.width * _container->getScaleX(),
                _viewSize.height - content.height * _container->getScaleY());
}

Vec2 ScrollView::maxContainerOffset() {
    return Vec2::ZERO;
}

// The upper limit is applied last and so wins when the content is smaller than the view. With a
// view of 100 and content of 40 the lower limit is 60 and the upper 0: an offset of 20 goes to 60
// and then to 0, keeping the content in the bottom-left corner.
Vec2 ScrollView::clampOffset(const Vec2& offset, bool x, bool y) {
    const Vec2 lo = minContainerOffset();
    const Vec2 hi = maxContainerOffset();
    Vec2 result = offset;
    if (x) result.x = std::min(std::max(result.x, lo.x), hi.x);
    if (y) result.y = std::min(std::max(result.y, lo.y), hi.y);
    return result;
}

void ScrollView::relocateContainer(bool animated) {
    const Vec2 old = getContentOffset();
    // Only axes that scroll are corrected, and an offset already within limits starts no
    // animation.
    const Vec2 clamped = clampOffset(old, scrollsX(), scrollsY());
    if (clamped != old) setContentOffset(clamped, animated);
}

// View

void ScrollView::setViewSize(const Size& size) {
    _viewSize = size;
    // Must name Node, since this class's setContentSize() leads back here. The view's own size is
    // the window; the size of the content is that of the container.
    Node::setContentSize(size);
}

void ScrollView::setContentSize(const Size& size) {
    setViewSize(size);
}

Rect ScrollView::getViewRect() const {
    return getNodeToWorldTransform().apply(Rect(Vec2::ZERO, _viewSize));
}

// A visible view under a hidden ancestor cannot be seen either, so the whole chain is checked
// before touches are accepted.
bool ScrollView::isVisibleInHierarchy() const {
    for (const Node* node = this; node; node = node->getParent())
        if (!node->isVisible()) return false;
    return true;
}

// Children go into the container so that they scroll with it. The container itself, and anything
// added before there is one, becomes a direct child.
void ScrollView::addChild(Node* child, int localZOrder, int tag) {
    if (_container && child != _container) {
        _container->addChild(child, localZOrder, tag);
    } else {
        Node::addChild(child, localZOrder, tag);
    }
}

void ScrollView::addChild(Node* child, int localZOrder, const std::string& name) {
    if (_container && child != _container) {
        _container->addChild(child, localZOrder, name);
    } else {
        Node::addChild(child, localZOrder, name);
    }
}

void ScrollView::addChild(Node* child) {
    if (child) addChild(child, child->getLocalZOrder(), child->getTag());
}

void ScrollView::addChild(Node* child, int localZOrder) {
    if (child) addChild(child, localZOrder, child->getTag());
}

// Deceleration

void ScrollView::scheduleDeceleration() {
    schedule([this](float dt) { deaccelerateScrolling(dt); }, 0.0f, decelerationKey());
}

void ScrollView::unscheduleDeceleration() {
    unschedule(decelerationKey());
}

// The timer is the only record of a running deceleration; there is no separate flag to keep in
// step.
bool ScrollView::isDecelerating() const {
    return isScheduled(decelerationKey());
}

void ScrollView::deaccelerateScrolling(float) {
    decelerate(DECELERATE_RATE);
}

// One step per frame, whatever the frame's length: move by the last distance, shrink the distance,
// then decide whether to go on. With a rate of 0.9, a distance of 10 moves the content by 10, then
// 9, then 8.1.
void ScrollView::decelerate(float rate) {
    // Also unscheduled without a container or direction: such a step could never end on its own.
    if (_dragging || !_container || _direction == Direction::NONE) {
        unscheduleDeceleration();
        return;
    }
    setContentOffset(getContentOffset() + _scrollDistance);
    _scrollDistance *= rate;

    Vec2 lo = minContainerOffset();
    Vec2 hi = maxContainerOffset();
    if (_bounceable) {
        // The fling may overshoot by a share of the view's size. With a ratio of 0.2, a view of
        // 100 and limits of -200 and 0, it continues between -220 and 20.
        const Vec2 margin(_viewSize.width * BOUNCE_RATIO, _viewSize.height * BOUNCE_RATIO);
        lo -= margin;
        hi += margin;
    }
    // Read again because setContentOffset() may have clamped it. A view that does not bounce then
    // sits exactly on its limit, which the strict comparisons below count as outside, so the fling
    // ends at the edge.
    const Vec2 offset = getContentOffset();
    const bool moving = std::fabs(_scrollDistance.x) > DECELERATE_STOP_SPEED ||
                        std::fabs(_scrollDistance.y) > DECELERATE_STOP_SPEED;
    bool inside = true;
    if (scrollsX()) inside = inside && offset.x > lo.x && offset.x < hi.x;
    if (scrollsY()) inside = inside && offset.y > lo.y && offset.y < hi.y;
    if (moving && inside) return;
    unscheduleDeceleration();
    // Animates the container back if the fling ended beyond its limits; otherwise does nothing.
    relocateContainer(true);
}

// Touches

void ScrollView::setTouchEnabled(bool enabled) {
    if (enabled == isTouchEnabled()) return;
    if (!enabled) {
        if (EventDispatcher* dispatcher = eventDispatcherIfAny())
            dispatcher->removeEventListener(_touchListener.get());
        _touchListener = nullptr;
        forgetAllTouches();
        _dragging = _touchMoved = false;
        return;
    }
    EventListenerTouchOneByOne* listener = EventListenerTouchOneByOne::create();
    if (!listener) return;
    // Set before the listener is registered, so it takes part in dispatch with the right setting
    // from the start.
    listener->setSwallowTouches(_swallowTouches);
    listener->onTouchBegan = [this](Touch* t, Event* e) { return onTouchBegan(t, e); };
    listener->onTouchMoved = [this](Touch* t, Event* e) { onTouchMoved(t, e); };
    listener->onTouchEnded = [this](Touch* t, Event* e) { onTouchEnded(t, e); };
    listener->onTouchCancelled = [this](Touch* t, Event* e) { onTouchCancelled(t, e); };
    getEventDispatcher()->addEventListenerWithSceneGraphPriority(listener, this);
    _touchListener.reset(listener);
}

void ScrollView::setSwallowTouches(bool swallow) {
    // Remembered as well as passed on, for a listener created later by setTouchEnabled().
    _swallowTouches = swallow;
    if (_touchListener) _touchListener->setSwallowTouches(swallow);
}

bool ScrollView::isTracked(const Touch* touch) const {
    return std::find(_touches.begin(), _touches.end(), touch) != _touches.end();
}

void ScrollView::forgetTouch(Touch* touch) {
    auto it = std::find(_touches.begin(), _touches.end(), touch);
    if (it == _touches.end()) return;
    _touches.erase(it);
}

void ScrollView::forgetAllTouches() {
    _touches.clear();
}

bool ScrollView::onTouchBegan(Touch* touch, Event*) {
    if (!touch || !isVisibleInHierarchy()) return false;
    // Once a drag has moved, further fingers are refused, so it cannot turn into a pinch halfway.
    if (_touches.size() >= MAX_TRACKED_TOUCHES || _touchMoved || isTracked(touch)) return false;
    if (!getViewRect().containsPoint(touch->getLocation())) return false;
    _touches.emplace_back(touch);
    if (_touches.size() == 1) {
        // A new drag takes over from an offset animation.
        stopAnimatedContentOffset();
        _touchStart = _touchPoint = convertTouchToNodeSpace(touch);
        _touchMoved = false;
        // This also ends a running deceleration: its next step sees the drag and unschedules
        // itself.
        _dragging = true;
        _pinched = false;
        _scrollDistance = Vec2::ZERO;
        _touchLength = 0.0f;
    } else {
        const Vec2 a = convertTouchToNodeSpace(_touches[0].get());
        const Vec2 b = convertTouchToNodeSpace(_touches[1].get());
        _touchPoint = (a + b) / 2.0f;
        _touchLength = a.distance(b);
        // Stays false when one of the two fingers lifts, so the remaining one neither drags nor
        // zooms until all are up and a new touch begins.
        _dragging = false;
        _pinched = true;
    }
    return true;
}

void ScrollView::onTouchMoved(Touch* touch, Event*) {
    if (!isTracked(touch)) return;
    if (_touches.size() == 1 && _dragging) {
        if (_direction == Direction::NONE) return;
        // Measured in the view's space, not the container's; the container moves under the finger
        // and would feed its own motion back into the result.
        const Vec2 point = convertTouchToNodeSpace(touch);
        if (!_touchMoved) {
            const Vec2 d = point - _touchStart;
            // Only movement along the scrolling direction counts towards the threshold: in a
            // horizontal view a move of (3, 40) counts as 3.
            const float distance = _direction == Direction::HORIZONTAL ? std::fabs(d.x)
                                   : _direction == Direction::VERTICAL ? std::fabs(d.y)
                                                                       : d.length();
            if (distance < MOVE_THRESHOLD) return;
            _touchMoved = true;
            // Dragging starts from this point, so the content does not jump by the distance spent
            // reaching the threshold.
            _touchPoint = point;
            return;
        }
        Vec2 move = point - _touchPoint;
        if (_direction == Direction::HORIZONTAL) move.y = 0.0f;
        if (_direction == Direction::VERTICAL) move.x = 0.0f;
        _touchPoint = point;
        // The latest move is what the deceleration starts with when the finger lifts.
        _scrollDistance = move;
        setContentOffset(getContentOffset() + move);
    } else if (_touches.size() == 2 && !_dragging) {
        const float length =
            convertTouchToNodeSpace(_touches[0].get()).distance(convertTouchToNodeSpace(_touches[1].get()));
        // Each event scales by the change since the previous one: from 100 to 150 points apart at
        // scale 1 gives 1.5. As the current scale is already clamped, reversing a pinch at a limit
        // responds at once. A previous distance of zero only sets the new reference.
        if (_touchLength > 0.0f) setZoomScale(getZoomScale() * length / _touchLength);
        _touchLength = length;
    }
}

void ScrollView::onTouchEnded(Touch* touch, Event*) {
    if (!isTracked(touch)) return;
    // Tested before the touch is forgotten, because the count includes it.
    if (_touches.size() == 1 && _touchMoved && isVisibleInHierarchy()) scheduleDeceleration();
    forgetTouch(touch);
    // The state is reset only when the last finger lifts, so a pinch is settled once.
    if (!_touches.empty()) return;
    _dragging = false;
    _touchMoved = false;
    // A pinch may leave the container off its limits; a drag is put back by its deceleration.
    if (_pinched) {
        _pinched = false;
        relocateContainer(true);
    }
}

void ScrollView::onTouchCancelled(Touch* touch, Event*) {
    if (!isTracked(touch)) return;
    // Noted before the flags are cleared; a plain tap that is cancelled moves nothing.
    const bool moved = _touchMoved || _pinched;
    forgetTouch(touch);
    if (!_touches.empty()) return;
    _dragging = false;
    _touchMoved = false;
    _pinched = false;
    // No fling follows a cancelled drag: put the container back at once rather than leave it off its
    // limits.
    if (moved) relocateContainer(true);
}

void ScrollView::onExit() {
    Node::onExit();
    // The touches it tracked never reach it again.
    forgetAllTouches();
    // Left set, _touchMoved would make onTouchBegan() refuse every touch after the view is entered
    // again.
    _dragging = _touchMoved = _pinched = false;
}

// Drawing

void ScrollView::visit(Renderer* renderer, const AffineTransform& parentTransform, uint32_t parentFlags) {
    if (!isVisible() || !_clippingToBounds) {
        Node::visit(renderer, parentTransform, parentFlags);
        return;
    }
    // Worked out during the visit and read later, when the renderer runs the command.
    _clipRect = (parentTransform * getNodeToParentTransform()).apply(Rect(Vec2::ZERO, _viewSize));
    _beforeDrawCommand.init(getGlobalZOrder());
    // Both commands use the view's global z, and the renderer keeps the order of submission among
    // equals, so they enclose the subtree's draws. A descendant with a different global z is
    // sorted outside the pair and is not clipped by it.
    renderer->addCommand(&_beforeDrawCommand, this);
    Node::visit(renderer, parentTransform, parentFlags);
    _afterDrawCommand.init(getGlobalZOrder());
    renderer->addCommand(&_afterDrawCommand, this);
}

void ScrollView::onBeforeDraw() {
    GLView* view = Director::hasInstance() ? Director::getInstance()->getOpenGLView() : nullptr;
    if (!view) return;
    Rect box = _clipRect;
    // The state found here is kept in members for onAfterDraw(), which puts it back.
    _scissorRestore = view->isScissorEnabled();
    if (_scissorRestore) {
        _parentScissor = view->getScissorRect();
        const float minX = std::max(box.getMinX(), _parentScissor.getMinX());
        const float minY = std::max(box.getMinY(), _parentScissor.getMinY());
        const float maxX = std::min(box.getMaxX(), _parentScissor.getMaxX());
        const float maxY = std::min(box.getMaxY(), _parentScissor.getMaxY());
        // Inside another clipped area the boxes are intersected: 50 to 150 within 0 to 100 leaves
        // 50 to 100. Boxes that do not meet would give a negative size, which becomes zero so that
        // nothing shows.
        box = Rect(minX, minY, std::max(0.0f, maxX - minX), std::max(0.0f, maxY - minY));
    } else {
        view->enableScissor();
    }
    view->setScissorInPoints(box.origin.x, box.origin.y, box.size.width, box.size.height);
}

// Undoes onBeforeDraw(): an enclosing scissor box is put back for the draws that follow, and
// scissoring is switched off only if it was off before.
void ScrollView::onAfterDraw() {
    GLView* view = Director::hasInstance() ? Director::getInstance()->getOpenGLView() : nullptr;
    if (!view) return;
    if (_scissorRestore) {
        view->setScissorInPoints(_parentScissor.origin.x, _parentScissor.origin.y, _parentScissor.size.width,
                                 _parentScissor.size.height);
    } else {
        view->disableScissor();
    }
}

}  // namespace engine
