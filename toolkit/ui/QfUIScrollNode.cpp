/*
 * Adds content insets, scroll bars, a settled notice and clipped drawing to the engine's scroll
 * view. The insets widen the offset limits, which clamping and the bars then follow. Bars are not
 * stored in fields but found by tag among the node's own children, so a missing bar is simply
 * skipped. The delegate is kept as the engine's type and cast at each use; one that is not a
 * QfUIScrollNodeDelegate gets no settled calls.
 */
#include "toolkit/ui/QfUIScrollNode.h"

#include <new>

#include "toolkit/ui/QfUIScrollBar.h"

// Delegate

void QfUIScrollNodeDelegate::scrollViewDidScroll(engine::ScrollView* view) {
    // Scroll events from other kinds of engine scroll view fail the cast and are ignored.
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
    // With this off, the anchor point counts when the node is positioned.
    _ignoreAnchorPointForPosition = false;
}

QfUIScrollNode::~QfUIScrollNode() {
    // Bars kept alive elsewhere must not reach back into this node.
    for (int tag : {HORIZONTAL_BAR_TAG, VERTICAL_BAR_TAG})
        if (auto* bar = dynamic_cast<QfUIScrollBar*>(getChildByTag(tag))) bar->detachFromScrollNode();
}

bool QfUIScrollNode::initWithViewSize(const engine::Size& viewSize, engine::Node* container) {
    if (!ScrollView::initWithViewSize(viewSize, container)) return false;
    // Has to follow the base init, because the bars take their size and place from the view size.
    enableScrollBar(true);
    return true;
}

QfUIScrollNodeDelegate* QfUIScrollNode::scrollNodeDelegate() const {
    return dynamic_cast<QfUIScrollNodeDelegate*>(getDelegate());
}

void QfUIScrollNode::stopAnimatedContentOffset() {
    ScrollView::stopAnimatedContentOffset();
}

void QfUIScrollNode::stoppedAnimatedScroll(engine::Node* node) {
    ScrollView::stoppedAnimatedScroll(node);
    // Reported after the base has finished its own handling, so the delegate may query the node or
    // start another scroll.
    if (QfUIScrollNodeDelegate* delegate = scrollNodeDelegate()) delegate->scrollNodeDidSettled(this);
}

engine::Vec2 QfUIScrollNode::minContainerOffset() {
    // A right inset of 20 turns a lowest x of -200 into -220, so the content can rest with a
    // 20-wide gap at its right edge.
    return ScrollView::minContainerOffset() - engine::Vec2(_contentInsets.right, _contentInsets.top);
}

engine::Vec2 QfUIScrollNode::maxContainerOffset() {
    // The left and bottom insets raise the upper limit: with a bottom inset of 30, a highest y of
    // 0 becomes 30.
    return ScrollView::maxContainerOffset() + engine::Vec2(_contentInsets.left, _contentInsets.bottom);
}

engine::Rect QfUIScrollNode::getBoundingBox() const {
    // The node's own content size is the view size (the engine keeps the two equal).
    return Node::getBoundingBox();
}

void QfUIScrollNode::relocateContainer(bool animated) {
    const engine::Vec2 old = getContentOffset();
    const engine::Vec2 clamped = clampOffset(old, true, true);
    // An offset already within the limits starts no animation that could end later, so settling is
    // reported at once. An animated correction reports it from stoppedAnimatedScroll.
    if (clamped == old) {
        if (QfUIScrollNodeDelegate* delegate = scrollNodeDelegate()) delegate->scrollNodeDidSettled(this);
        return;
    }
    setContentOffset(clamped, animated);
}

void QfUIScrollNode::deaccelerateScrolling(float) {
    decelerate(_scrollDecelerateRate);
}

void QfUIScrollNode::addChildToContainer(engine::Node* node) {
    // Naming the base class bypasses any override of addChild, so the node goes to the container.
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
        // Detached before removal, since another holder may keep the bar alive and visit it later.
        if (auto* bar = dynamic_cast<QfUIScrollBar*>(child)) bar->detachFromScrollNode();
        // Uses the node's version because the bars hang on the scroll node itself, not on the
        // container.
        Node::removeChild(child, true);
    }
}

void QfUIScrollNode::enableScrollBar(bool enabled) {
    if (enabled == _scrollBarEnabled) return;
    // Must be set before the call below, which reads it to decide whether to build bars.
    _scrollBarEnabled = enabled;
    configureScrollBar(_scrollBarAutoHide);
}

// Rebuilds the bars from nothing, so images, colour, shown opacity and position offset given to
// the old ones are lost and must be set again. When bars are disabled, it only removes them.
void QfUIScrollNode::configureScrollBar(bool autoHide) {
    removeScrollBars();
    if (!_scrollBarEnabled) return;
    // The bars are the node's own children, not content: the engine's addChild would put them in the
    // container.
    if (scrollsX()) {
        if (QfUIScrollBar* bar = QfUIScrollBar::create(this, true, autoHide)) {
            // Matches the bar's bottom-middle anchor; the vertical bar below is placed by its
            // right middle.
            bar->setPosition(_viewSize.width / 2.0f, 0.0f);
            Node::addChild(bar, 1, HORIZONTAL_BAR_TAG);
        }
    }
    if (scrollsY()) {
        if (QfUIScrollBar* bar = QfUIScrollBar::create(this, false, autoHide)) {
            bar->setPosition(_viewSize.width, _viewSize.height / 2.0f);
            Node::addChild(bar, 1, VERTICAL_BAR_TAG);
        }
    }
}

void QfUIScrollNode::setDirection(Direction direction) {
    if (direction == _direction) return;
    // The base must take the new direction first, as the rebuild asks scrollsX and scrollsY which
    // bars to make.
    ScrollView::setDirection(direction);
    configureScrollBar(_scrollBarAutoHide);
}

void QfUIScrollNode::setViewSize(const engine::Size& size) {
    // Copied before the base call overwrites it, so that an unchanged size can be recognised
    // afterwards.
    const engine::Size old = _viewSize;
    ScrollView::setViewSize(size);
    if (size == old || !_scrollBarEnabled) return;
    if (QfUIScrollBar* bar = getHorizontalScrollBar()) {
        // Only the length follows the view; the thickness stays that of the slider image. The
        // position is reset to the view's edge, so an offset from setScrollBarPositionOffset has
        // to be applied again.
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
    // Kept even while bars are disabled, so bars enabled later use it. Existing bars are updated
    // in place, which preserves their look.
    _scrollBarAutoHide = autoHide;
    if (!_scrollBarEnabled) return;
    if (QfUIScrollBar* bar = getHorizontalScrollBar()) bar->setAutoHide(autoHide);
    if (QfUIScrollBar* bar = getVerticalScrollBar()) bar->setAutoHide(autoHide);
}

void QfUIScrollNode::setScrollBarPositionOffset(float offset) {
    if (!_scrollBarEnabled) return;
    // A positive offset moves both bars outwards: 5 on a 300-wide view gives y = -5 and x = 305.
    // It is measured from the edge, so repeated calls do not add up.
    if (QfUIScrollBar* bar = getHorizontalScrollBar()) bar->setPositionY(-offset);
    if (QfUIScrollBar* bar = getVerticalScrollBar()) bar->setPositionX(_viewSize.width + offset);
}

void QfUIScrollNode::setScrollBarSliderImage(const std::string& capImage, const std::string& bodyImage) {
    // Without bars the names are dropped, not remembered; call this after enabling them.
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
    // The bar only stores the value here; its slider takes it on at a later layout.
    if (QfUIScrollBar* bar = getHorizontalScrollBar()) bar->setShownOpacity(opacity);
    if (QfUIScrollBar* bar = getVerticalScrollBar()) bar->setShownOpacity(opacity);
}

// Clipped drawing

void QfUIScrollNode::visit(engine::Renderer* renderer, const engine::AffineTransform& parentTransform,
                           uint32_t parentFlags) {
    visitClipped(renderer, parentTransform, parentFlags, FLAGS_INSIDE_SCROLL_NODE);
}

engine::Rect QfUIScrollNode::getScissorLocalRect() const {
    // In the node's own coordinates, starting at its bottom-left corner, so the clip follows each
    // change of view size.
    return engine::Rect(engine::Vec2::ZERO, _viewSize);
}
