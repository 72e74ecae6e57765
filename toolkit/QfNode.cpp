#include "toolkit/QfNode.h"

#include <new>

#include "engine/director.h"
#include "foundation/QfGLView.h"
#include "foundation/QfNodeKit.h"

namespace {

bool isNoScissor(const engine::Rect& rect) {
    return rect == QfGLView::NO_SCISSOR_RECT;
}

// An empty box shows nothing. The no-scissor rectangle, with its negative size, is not a box.
bool isEmptyBox(const engine::Rect& rect) {
    return !(rect.size.width > 0.0f) || !(rect.size.height > 0.0f);
}

bool covers(const engine::Rect& outer, const engine::Rect& inner) {
    return outer.getMinX() <= inner.getMinX() && outer.getMaxX() >= inner.getMaxX() &&
           outer.getMinY() <= inner.getMinY() && outer.getMaxY() >= inner.getMaxY();
}

}  // namespace

QfNode* QfNode::create() {
    return engine::initAutoreleased(new (std::nothrow) QfNode(), [&](QfNode* node) { return node->init(); });
}

QfNode::QfNode() {
    _beforeVisitCmd.func = [this] { onBeforeVisitScissor(); };
    _afterVisitCmd.func = [this] { onAfterVisitScissor(); };
}

QfNode::~QfNode() = default;

QfGLView* QfNode::currentGLView() {
    // Asking a destroyed director's frame for its view must not make a new director.
    if (!engine::Director::hasInstance()) return nullptr;
    return dynamic_cast<QfGLView*>(engine::Director::getInstance()->getOpenGLView());
}

void QfNode::visit(engine::Renderer* renderer, const engine::AffineTransform& parentTransform,
                   uint32_t parentFlags) {
    // Tracked with clipping off as well, or turning it on later would clip to a stale region.
    if ((parentFlags | getDirtyFlags()) & FLAGS_DIRTY_MASK) _scissoredRegionDirty = true;
    if (!isClippingEnabled() || !isVisible()) {
        Node::visit(renderer, parentTransform, parentFlags);
        return;
    }
    // The region is the node's world box; visits with another transform (render textures) would need
    // their own, but the game clips only in the scene's visit.
    switch (_preVisitScissorConfigure()) {
        case SCISSOR_APPLIED:
            break;
        case SCISSOR_ALREADY_COVERED:
            Node::visit(renderer, parentTransform, parentFlags);
            return;
        default:
            // Skipped this frame; the subtree hears of the changes when it is visited again.
            deferParentFlags(parentFlags);
            return;
    }
    retain();  // the after-visit state must be restored even if the subtree lets go of this node
    _beforeVisitCmd.init(getGlobalZOrder());
    renderer->addCommand(&_beforeVisitCmd, this);
    Node::visit(renderer, parentTransform, parentFlags | FLAGS_INSIDE_CLIPPING_NODE);
    _afterVisitCmd.init(getGlobalZOrder());
    renderer->addCommand(&_afterVisitCmd, this);
    _postVisitScissorConfigure();
    release();
}

engine::Rect QfNode::getScissoredRegion() {
    if (_scissoredRegionDirty || (getDirtyFlags() & FLAGS_DIRTY_MASK)) {
        _scissoredRegion =
            getNodeToWorldTransform().apply(engine::Rect(engine::Vec2::ZERO, getContentSize()));
        _scissoredRegionDirty = false;
    }
    return _scissoredRegion;
}

int QfNode::_preVisitScissorConfigure() {
    QfGLView* view = currentGLView();
    if (!view || !isClippingEnabled()) return SCISSOR_UNAVAILABLE;
    if (!beginScissorConfigure(view, _previousScissorRect, _currentScissorRect))
        return SCISSOR_NOTHING_VISIBLE;
    return finishScissorConfigure(view, getScissoredRegion(), _previousScissorRect, _currentScissorRect);
}

void QfNode::_postVisitScissorConfigure() {
    QfGLView* view = currentGLView();
    if (!view || !isClippingEnabled()) return;
    view->setCurrentScissorRect(_previousScissorRect);
}

void QfNode::onBeforeVisitScissor() {
    QfGLView* view = currentGLView();
    if (!view || !isClippingEnabled()) return;
    applyScissor(view, _previousScissorRect, _currentScissorRect);
}

void QfNode::onAfterVisitScissor() {
    QfGLView* view = currentGLView();
    if (!view || !isClippingEnabled()) return;
    restoreScissor(view, _previousScissorRect);
}

bool QfNode::beginScissorConfigure(QfGLView* view, engine::Rect& previous, engine::Rect& current) {
    current = engine::Rect::ZERO;
    previous = view->getCurrentScissorRect();
    return isNoScissor(previous) || !isEmptyBox(previous);
}

int QfNode::finishScissorConfigure(QfGLView* view, const engine::Rect& region, const engine::Rect& previous,
                                   engine::Rect& current) {
    if (isNoScissor(previous)) {
        current = region;
    } else {
        const engine::Rect overlap = QfNodeKit::intersectedRect(region, previous);
        if (isEmptyBox(overlap)) return SCISSOR_NOTHING_VISIBLE;
        // Compared by edges: the overlap's width, a difference of edges, may round away from the box's.
        if (covers(region, previous)) return SCISSOR_ALREADY_COVERED;
        current = overlap;
    }
    if (isEmptyBox(current)) return SCISSOR_NOTHING_VISIBLE;
    view->setCurrentScissorRect(current);
    return SCISSOR_APPLIED;
}

void QfNode::applyScissor(QfGLView* view, const engine::Rect& previous, const engine::Rect& current) {
    if (isNoScissor(previous)) view->enableScissor();
    view->setScissorInPoints(current.origin.x, current.origin.y, current.size.width, current.size.height);
}

void QfNode::restoreScissor(QfGLView* view, const engine::Rect& previous) {
    if (isNoScissor(previous)) {
        view->disableScissor();
    } else {
        view->setScissorInPoints(previous.origin.x, previous.origin.y, previous.size.width,
                                 previous.size.height);
    }
}
