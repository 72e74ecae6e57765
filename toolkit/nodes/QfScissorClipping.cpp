#include "toolkit/nodes/QfScissorClipping.h"

#include "engine/director.h"
#include "engine/scroll_view.h"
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

template <class Base>
QfScissorClipping<Base>::QfScissorClipping() {
    _beforeVisitCmd.func = [this] { onBeforeVisitScissor(); };
    _afterVisitCmd.func = [this] { onAfterVisitScissor(); };
}

template <class Base>
QfGLView* QfScissorClipping<Base>::currentGLView() {
    // Asking a destroyed director's frame for its view must not make a new director.
    if (!engine::Director::hasInstance()) return nullptr;
    return dynamic_cast<QfGLView*>(engine::Director::getInstance()->getOpenGLView());
}

template <class Base>
void QfScissorClipping<Base>::visitClipped(engine::Renderer* renderer,
                                           const engine::AffineTransform& parentTransform,
                                           uint32_t parentFlags, uint32_t subtreeFlags) {
    // Tracked with clipping off as well, or turning it on later would clip to a stale region.
    if ((parentFlags | this->getDirtyFlags()) & engine::Node::FLAGS_DIRTY_MASK) _scissoredRegionDirty = true;
    const uint32_t flags = parentFlags | subtreeFlags;
    if (!isClippingEnabled() || !this->isVisible()) {
        this->engine::Node::visit(renderer, parentTransform, flags);
        return;
    }
    // The region is the node's world box; visits with another transform (render textures) would need
    // their own, but the game clips only in the scene's visit.
    switch (_preVisitScissorConfigure()) {
        case SCISSOR_APPLIED:
            break;
        case SCISSOR_ALREADY_COVERED:
            this->engine::Node::visit(renderer, parentTransform, flags);
            return;
        default:
            // Skipped this frame; the subtree hears of the changes when it is visited again.
            this->deferParentFlags(parentFlags);
            return;
    }
    this->retain();  // the after-visit state must be restored even if the subtree lets go of this node
    _beforeVisitCmd.init(this->getGlobalZOrder());
    renderer->addCommand(&_beforeVisitCmd, this);
    this->engine::Node::visit(renderer, parentTransform, flags | FLAGS_INSIDE_CLIPPING_NODE);
    _afterVisitCmd.init(this->getGlobalZOrder());
    renderer->addCommand(&_afterVisitCmd, this);
    _postVisitScissorConfigure();
    this->release();
}

template <class Base>
engine::Rect QfScissorClipping<Base>::getScissoredRegion() {
    if (_scissoredRegionDirty || (this->getDirtyFlags() & engine::Node::FLAGS_DIRTY_MASK)) {
        _scissoredRegion = this->getNodeToWorldTransform().apply(getScissorLocalRect());
        _scissoredRegionDirty = false;
    }
    return _scissoredRegion;
}

template <class Base>
int QfScissorClipping<Base>::_preVisitScissorConfigure() {
    QfGLView* view = currentGLView();
    if (!view || !isClippingEnabled()) return SCISSOR_UNAVAILABLE;
    _currentScissorRect = engine::Rect::ZERO;
    _previousScissorRect = view->getCurrentScissorRect();
    if (!isNoScissor(_previousScissorRect) && isEmptyBox(_previousScissorRect))
        return SCISSOR_NOTHING_VISIBLE;
    const engine::Rect region = getScissoredRegion();
    if (isNoScissor(_previousScissorRect)) {
        _currentScissorRect = region;
    } else {
        const engine::Rect overlap = QfNodeKit::intersectedRect(region, _previousScissorRect);
        if (isEmptyBox(overlap)) return SCISSOR_NOTHING_VISIBLE;
        // Compared by edges: the overlap's width, a difference of edges, may round away from the box's.
        if (covers(region, _previousScissorRect)) return SCISSOR_ALREADY_COVERED;
        _currentScissorRect = overlap;
    }
    if (isEmptyBox(_currentScissorRect)) return SCISSOR_NOTHING_VISIBLE;
    view->setCurrentScissorRect(_currentScissorRect);
    return SCISSOR_APPLIED;
}

template <class Base>
void QfScissorClipping<Base>::_postVisitScissorConfigure() {
    QfGLView* view = currentGLView();
    if (!view || !isClippingEnabled()) return;
    view->setCurrentScissorRect(_previousScissorRect);
}

template <class Base>
void QfScissorClipping<Base>::onBeforeVisitScissor() {
    QfGLView* view = currentGLView();
    if (!view || !isClippingEnabled()) return;
    if (isNoScissor(_previousScissorRect)) view->enableScissor();
    const engine::Rect& box = _currentScissorRect;
    view->setScissorInPoints(box.origin.x, box.origin.y, box.size.width, box.size.height);
}

template <class Base>
void QfScissorClipping<Base>::onAfterVisitScissor() {
    QfGLView* view = currentGLView();
    if (!view || !isClippingEnabled()) return;
    const engine::Rect& box = _previousScissorRect;
    if (isNoScissor(box)) {
        view->disableScissor();
    } else {
        view->setScissorInPoints(box.origin.x, box.origin.y, box.size.width, box.size.height);
    }
}

template class QfScissorClipping<engine::Node>;
template class QfScissorClipping<engine::ScrollView>;
