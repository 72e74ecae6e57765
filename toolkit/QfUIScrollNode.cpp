/*
 * Extends the engine's scroll view with content insets, its own deceleration, scroll bars and
 * scissor clipping. Offsets are limited by the inset-adjusted minimum and maximum; when a glide
 * ends, relocateContainer brings the content back in range or reports that it has settled. Bars
 * are direct children found by tag, rebuilt when the direction or the enabled flag changes and
 * adjusted in place otherwise. Drawing has two stages: visit works out the scissor rectangles
 * while walking the tree, and the two queued commands apply and restore them when the renderer
 * runs them.
 */
#include "toolkit/QfUIScrollNode.h"

#include <cmath>
#include <new>

#include "foundation/QfGLView.h"
#include "toolkit/QfNode.h"
#include "toolkit/QfUIScrollBar.h"

namespace {

// BOTH satisfies scrollsX and scrollsY, while NONE satisfies neither, so a node without a
// direction gets no bars.
bool scrollsX(engine::ScrollView::Direction d) {
    return d == engine::ScrollView::Direction::HORIZONTAL || d == engine::ScrollView::Direction::BOTH;
}
bool scrollsY(engine::ScrollView::Direction d) {
    return d == engine::ScrollView::Direction::VERTICAL || d == engine::ScrollView::Direction::BOTH;
}

}  // namespace

// Delegate

void QfUIScrollNodeDelegate::scrollViewDidScroll(engine::ScrollView* view) {
    // The engine reports a plain ScrollView; the cast passes on the call only for a QfUIScrollNode
    // and silently drops it for other views.
    if (auto* node = dynamic_cast<QfUIScrollNode*>(view)) scrollNodeDidScroll(node);
}

void QfUIScrollNodeDelegate::scrollViewDidZoom(engine::ScrollView* view) {
    if (auto* node = dynamic_cast<QfUIScrollNode*>(view)) scrollNodeDidZoom(node);
}

// Scroll node

QfUIScrollNode* QfUIScrollNode::create() {
    return engine::initAutoreleased(new (std::nothrow) QfUIScrollNode(),
                                    [&](QfUIScrollNode* node) { return node->init(); });
}

QfUIScrollNode* QfUIScrollNode::create(const engine::Size& viewSize, engine::Node* container) {
    return engine::initAutoreleased(new (std::nothrow) QfUIScrollNode(), [&](QfUIScrollNode* node) {
        return node->initWithViewSize(viewSize, container);
    });
}

QfUIScrollNode::QfUIScrollNode() {
    _ignoreAnchorPointForPosition = false;
    // The commands call back through the raw this pointer, so the node must outlive any queued
    // command that refers to it.
    _beforeVisitCmd.func = [this] { onBeforeVisitScissor(); };
    _afterVisitCmd.func = [this] { onAfterVisitScissor(); };
}

QfUIScrollNode::~QfUIScrollNode() {
    // Bars kept alive elsewhere must not reach back into this node.
    for (int tag : {HORIZONTAL_BAR_TAG, VERTICAL_BAR_TAG})
        if (auto* bar = dynamic_cast<QfUIScrollBar*>(getChildByTag(tag))) bar->detachFromScrollNode();
}

bool QfUIScrollNode::initWithViewSize(const engine::Size& viewSize, engine::Node* container) {
    // The bars are positioned from _viewSize, so the base must have set up the view before they
    // are enabled.
    if (!ScrollView::initWithViewSize(viewSize, container)) return false;
    enableScrollBar(true);
    return true;
}

QfUIScrollNodeDelegate* QfUIScrollNode::scrollNodeDelegate() const {
    // Null both when no delegate is set and when the delegate is of another type, so callers test
    // the result before use.
    return dynamic_cast<QfUIScrollNodeDelegate*>(getDelegate());
}

void QfUIScrollNode::stopAnimatedContentOffset() {
    ScrollView::stopAnimatedContentOffset();
}

void QfUIScrollNode::stoppedAnimatedScroll(engine::Node* node) {
    ScrollView::stoppedAnimatedScroll(node);
    if (QfUIScrollNodeDelegate* delegate = scrollNodeDelegate()) delegate->scrollNodeDidSettled(this);
}

engine::Vec2 QfUIScrollNode::minContainerOffset() {
    // Insets widen the scroll range beyond the engine's limits. With an engine minimum y of -200
    // and a top inset of 20, the content may rest at -220; the bottom inset raises the maximum in
    // the same way.
    return ScrollView::minContainerOffset() - engine::Vec2(_contentInsets.right, _contentInsets.top);
}

engine::Vec2 QfUIScrollNode::maxContainerOffset() {
    return ScrollView::maxContainerOffset() + engine::Vec2(_contentInsets.left, _contentInsets.bottom);
}

engine::Rect QfUIScrollNode::getBoundingBox() const {
    // The node's own content size is the view size (the engine keeps the two equal).
    return Node::getBoundingBox();
}

void QfUIScrollNode::relocateContainer(bool animated) {
    const engine::Vec2 old = getContentOffset();
    // When the offset is already in range there is no movement whose end could report settling, so
    // the delegate is told directly. Otherwise stoppedAnimatedScroll reports it once an animated
    // move ends.
    const engine::Vec2 clamped = clampOffset(old, true, true);
    if (clamped == old) {
        if (QfUIScrollNodeDelegate* delegate = scrollNodeDelegate()) delegate->scrollNodeDidSettled(this);
        return;
    }
    setContentOffset(clamped, animated);
}

void QfUIScrollNode::deaccelerateScrolling(float) {
    // Also unscheduled without a container or direction: such a step could never end on its own.
    if (_dragging || !_container || _direction == Direction::NONE) {
        unscheduleDeceleration();
        return;
    }
    // Moves by the current distance first and shrinks it afterwards, so the stop test below looks
    // at the next step's distance. With a distance of 10 and a rate of 0.9, this step moves 10 and
    // the next one 9.
    setContentOffset(getContentOffset() + _scrollDistance);
    _scrollDistance *= _scrollDecelerateRate;

    engine::Vec2 lo = minContainerOffset();
    engine::Vec2 hi = maxContainerOffset();
    if (_bounceable) {
        // A bounceable view may glide past its limits by BOUNCE_RATIO of the view size on each
        // axis before the glide is cut off.
        const engine::Vec2 margin(_viewSize.width * BOUNCE_RATIO, _viewSize.height * BOUNCE_RATIO);
        lo -= margin;
        hi += margin;
    }
    const engine::Vec2 offset = getContentOffset();
    const bool moving = std::fabs(_scrollDistance.x) > DECELERATE_STOP_SPEED ||
                        std::fabs(_scrollDistance.y) > DECELERATE_STOP_SPEED;
    bool inside = true;
    // Only the axes that scroll are tested: on a fixed axis the offset can sit exactly on its
    // limit, and the strict comparison would end the glide at once.
    if (scrollsX(_direction)) inside = inside && offset.x > lo.x && offset.x < hi.x;
    if (scrollsY(_direction)) inside = inside && offset.y > lo.y && offset.y < hi.y;
    if (moving && inside) return;
    // Unscheduled before relocating, so that a further deceleration step does not push against the
    // animation back into range.
    unscheduleDeceleration();
    relocateContainer(true);
}

void QfUIScrollNode::addChildToContainer(engine::Node* node) {
    ScrollView::addChild(node);
}

// Scroll bars

QfUIScrollBar* QfUIScrollNode::getHorizontalScrollBar() const {
    return dynamic_cast<QfUIScrollBar*>(getChildByTag(HORIZONTAL_BAR_TAG));
}

QfUIScrollBar* QfUIScrollNode::getVerticalScrollBar() const {
    return dynamic_cast<QfUIScrollBar*>(getChildByTag(VERTICAL_BAR_TAG));
}

void QfUIScrollNode::removeScrollBars() {
    for (int tag : {HORIZONTAL_BAR_TAG, VERTICAL_BAR_TAG}) {
        engine::Node* child = getChildByTag(tag);
        if (!child) continue;
        // Detached before removal, because a bar that is still retained elsewhere would go on
        // pointing at this node.
        if (auto* bar = dynamic_cast<QfUIScrollBar*>(child)) bar->detachFromScrollNode();
        Node::removeChild(child, true);
    }
}

void QfUIScrollNode::enableScrollBar(bool enabled) {
    // Setting the current value again leaves the existing bars alone, along with the images,
    // colours and opacity given to them.
    if (enabled == _scrollBarEnabled) return;
    _scrollBarEnabled = enabled;
    configureScrollBar(_scrollBarAutoHide);
}

void QfUIScrollNode::configureScrollBar(bool autoHide) {
    // Always starts from no bars, so repeated calls cannot leave two bars under one tag. The new
    // bars receive just the node, axis and auto-hide flag; other styling has to be applied again
    // after a rebuild.
    removeScrollBars();
    if (!_scrollBarEnabled) return;
    // The bars are the node's own children, not content: the engine's addChild would put them in the
    // container.
    if (scrollsX(_direction)) {
        if (QfUIScrollBar* bar = QfUIScrollBar::create(this, true, autoHide)) {
            bar->setPosition(_viewSize.width / 2.0f, 0.0f);
            Node::addChild(bar, 1, HORIZONTAL_BAR_TAG);
        }
    }
    if (scrollsY(_direction)) {
        if (QfUIScrollBar* bar = QfUIScrollBar::create(this, false, autoHide)) {
            bar->setPosition(_viewSize.width, _viewSize.height / 2.0f);
            Node::addChild(bar, 1, VERTICAL_BAR_TAG);
        }
    }
}

void QfUIScrollNode::setDirection(Direction direction) {
    if (direction == _direction) return;
    ScrollView::setDirection(direction);
    configureScrollBar(_scrollBarAutoHide);
}

void QfUIScrollNode::setViewSize(const engine::Size& size) {
    // Read before the base call, which replaces _viewSize; comparing afterwards would find no
    // change.
    const engine::Size old = _viewSize;
    ScrollView::setViewSize(size);
    if (size == old || !_scrollBarEnabled) return;
    if (QfUIScrollBar* bar = getHorizontalScrollBar()) {
        // Stretches each bar along its own axis and keeps its thickness. For a 300 by 200 view the
        // bars go to (150, 0) and (300, 100), which also replaces any offset set by
        // setScrollBarPositionOffset.
        bar->setContentSize(engine::Size(size.width, bar->getContentSize().height));
        bar->setPosition(size.width / 2.0f, 0.0f);
    }
    if (QfUIScrollBar* bar = getVerticalScrollBar()) {
        bar->setContentSize(engine::Size(bar->getContentSize().width, size.height));
        bar->setPosition(size.width, size.height / 2.0f);
    }
}

void QfUIScrollNode::setScrollBarIsAutoHide(bool autoHide) {
    if (autoHide == _scrollBarAutoHide) return;
    // Stored even while the bars are disabled, because configureScrollBar hands the flag to the
    // bars it builds later.
    _scrollBarAutoHide = autoHide;
    if (!_scrollBarEnabled) return;
    if (QfUIScrollBar* bar = getHorizontalScrollBar()) bar->setAutoHide(autoHide);
    if (QfUIScrollBar* bar = getVerticalScrollBar()) bar->setAutoHide(autoHide);
}

void QfUIScrollNode::setScrollBarPositionOffset(float offset) {
    if (!_scrollBarEnabled) return;
    // A positive offset pushes the bars out of the view: with a width of 300 and an offset of 5,
    // the horizontal bar goes to y -5 and the vertical one to x 305.
    if (QfUIScrollBar* bar = getHorizontalScrollBar()) bar->setPositionY(-offset);
    if (QfUIScrollBar* bar = getVerticalScrollBar()) bar->setPositionX(_viewSize.width + offset);
}

void QfUIScrollNode::setScrollBarSliderImage(const std::string& capImage, const std::string& bodyImage) {
    // Goes straight to the existing bars and is not stored in the node, so a call made while bars
    // are disabled has no later effect.
    if (!_scrollBarEnabled) return;
    if (QfUIScrollBar* bar = getHorizontalScrollBar()) bar->setSliderImage(capImage, bodyImage);
    if (QfUIScrollBar* bar = getVerticalScrollBar()) bar->setSliderImage(capImage, bodyImage);
}

void QfUIScrollNode::setScrollBarSliderColor(const engine::Color3B& color) {
    if (!_scrollBarEnabled) return;
    if (QfUIScrollBar* bar = getHorizontalScrollBar()) bar->setSliderColor(color);
    if (QfUIScrollBar* bar = getVerticalScrollBar()) bar->setSliderColor(color);
}

void QfUIScrollNode::setScrollBarShownOpacity(uint8_t opacity) {
    if (!_scrollBarEnabled) return;
    if (QfUIScrollBar* bar = getHorizontalScrollBar()) bar->setShownOpacity(opacity);
    if (QfUIScrollBar* bar = getVerticalScrollBar()) bar->setShownOpacity(opacity);
}

// Clipped drawing, the scheme of QfNode

QfGLView* QfUIScrollNode::currentGLView() {
    return QfNode::currentGLView();
}

void QfUIScrollNode::visit(engine::Renderer* renderer, const engine::AffineTransform& parentTransform,
                           uint32_t parentFlags) {
    // A change in this node or above it can move the view on screen, so the cached world rectangle
    // is marked stale before the scissor setup reads it.
    if ((parentFlags | getDirtyFlags()) & FLAGS_DIRTY_MASK) _scissoredRegionDirty = true;
    // The engine scroll view's own clipping is bypassed: Node::visit, never ScrollView::visit.
    if (!isClippingEnabled() || !isVisible()) {
        Node::visit(renderer, parentTransform, parentFlags | FLAGS_INSIDE_SCROLL_NODE);
        return;
    }
    switch (_preVisitScissorConfigure()) {
        case SCISSOR_APPLIED:
            break;
        case SCISSOR_ALREADY_COVERED:
            Node::visit(renderer, parentTransform, parentFlags | FLAGS_INSIDE_SCROLL_NODE);
            return;
        default:
            // The children are not visited in this case and would miss the parent's flags, so
            // these are handed on for later instead of being dropped.
            deferParentFlags(parentFlags);
            return;
    }
    retain();  // the after-visit state must be restored even if the subtree lets go of this node
    // Both commands take the node's global Z order and are added on either side of Node::visit, so
    // the children's drawing at that order falls between them.
    _beforeVisitCmd.init(getGlobalZOrder());
    renderer->addCommand(&_beforeVisitCmd, this);
    Node::visit(renderer, parentTransform,
                parentFlags | FLAGS_INSIDE_SCROLL_NODE | FLAGS_INSIDE_CLIPPING_NODE);
    _afterVisitCmd.init(getGlobalZOrder());
    renderer->addCommand(&_afterVisitCmd, this);
    // Puts back the view's scissor rectangle for the rest of the tree walk; the queued after-visit
    // command does the matching restore at render time.
    _postVisitScissorConfigure();
    release();
}

engine::Rect QfUIScrollNode::getScissoredRegion() {
    if (_scissoredRegionDirty || (getDirtyFlags() & FLAGS_DIRTY_MASK)) {
        // The view rectangle in world space: a 200 by 300 view moved by (100, 50) gives (100, 50,
        // 200, 300). It is cached until a transform or size flag makes it stale.
        _scissoredRegion = getNodeToWorldTransform().apply(engine::Rect(engine::Vec2::ZERO, _viewSize));
        _scissoredRegionDirty = false;
    }
    return _scissoredRegion;
}

int QfUIScrollNode::_preVisitScissorConfigure() {
    QfGLView* view = currentGLView();
    // Distinguishes having no view to clip with from having nothing visible; visit skips the
    // subtree for both.
    if (!view || !isClippingEnabled()) return SCISSOR_UNAVAILABLE;
    if (!QfNode::beginScissorConfigure(view, _previousScissorRect, _currentScissorRect))
        return SCISSOR_NOTHING_VISIBLE;
    return QfNode::finishScissorConfigure(view, getScissoredRegion(), _previousScissorRect,
                                          _currentScissorRect);
}

void QfUIScrollNode::_postVisitScissorConfigure() {
    QfGLView* view = currentGLView();
    if (!view || !isClippingEnabled()) return;
    view->setCurrentScissorRect(_previousScissorRect);
}

void QfUIScrollNode::onBeforeVisitScissor() {
    QfGLView* view = currentGLView();
    // Runs when the renderer reaches the command, after visit has returned, so the view and the
    // clipping flag are checked again here.
    if (!view || !isClippingEnabled()) return;
    QfNode::applyScissor(view, _previousScissorRect, _currentScissorRect);
}

void QfUIScrollNode::onAfterVisitScissor() {
    QfGLView* view = currentGLView();
    if (!view || !isClippingEnabled()) return;
    QfNode::restoreScissor(view, _previousScissorRect);
}
