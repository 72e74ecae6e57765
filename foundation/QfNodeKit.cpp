/*
 * Reads and rearranges the engine's scene graph through the nodes' own calls, and fits positions,
 * sizes and touches to the screen. Nothing is cached between calls except one constant key string,
 * so each layout result comes from the view and visible size of that moment. The two ordering
 * functions differ: one scans the siblings for the largest z order, the other renews arrival order
 * among siblings of z order 0. The touch test takes its extra margin from the node's user object
 * through QfMapKit.
 */
#include "foundation/QfNodeKit.h"

#include <algorithm>
#include <climits>
#include <vector>

#include "engine/director.h"
#include "engine/node.h"
#include "engine/touch.h"
#include "foundation/QfDirector.h"
#include "foundation/QfGLView.h"
#include "foundation/QfGeometry.h"
#include "foundation/QfMapKit.h"

namespace {

// The starting node itself is not added. Pushing a child before descending into it is what makes
// the order pre-order.
void collectDescendants(const engine::Node* node, QfNodeVector* out) {
    for (engine::Node* child : node->getChildren()) {
        out->pushBack(child);
        collectDescendants(child, out);
    }
}

// The game's view, or null when the engine runs another.
const QfGLView* gameView() {
    engine::Director* director = QfDirector::getInstance();
    // The cast of a null view is null as well, so a director without a view needs no separate
    // test.
    return director ? dynamic_cast<const QfGLView*>(director->getOpenGLView()) : nullptr;
}

bool contains(const std::string& letters, char letter) {
    return letters.find(letter) != std::string::npos;
}

}  // namespace

engine::Size QfNodeKit::getCenter(const engine::Node* node) {
    if (!node) return engine::Size::ZERO;
    return node->getContentSize() / 2.0f;
}

QfNodeVector* QfNodeKit::getAllChild(const engine::Node* node) {
    if (!node || node->getChildrenCount() == 0) return nullptr;
    QfNodeVector* all = QfNodeVector::create();
    if (all) collectDescendants(node, all);
    return all;
}

engine::Node* QfNodeKit::getChildByName(const engine::Node* node, const std::string& name, bool recursive) {
    if (!node || name.empty()) return nullptr;
    engine::Node* hit = node->getChildByName(name);
    if (hit || !recursive) return hit;
    // Each child's whole subtree is searched before the next child. With children A and B, a match
    // three levels down in A is returned even if B holds one directly.
    for (engine::Node* child : node->getChildren()) {
        hit = getChildByName(child, name, true);
        if (hit) return hit;
    }
    return nullptr;
}

engine::Node* QfNodeKit::getChildByIndex(const engine::Node* node, int index) {
    if (!node || index < 0 || static_cast<size_t>(index) >= node->getChildrenCount()) return nullptr;
    return node->getChildren()[static_cast<size_t>(index)];
}

int QfNodeKit::getMaxZOrderOfChild(const engine::Node* node) {
    if (!node || node->getChildrenCount() == 0) return 0;
    // Starting from the lowest int lets negative orders count: children at -5 and -2 give -2,
    // where a start of 0 would give 0.
    int z = INT_MIN;
    for (const engine::Node* child : node->getChildren()) z = std::max(z, child->getLocalZOrder());
    return z;
}

int QfNodeKit::getMinZOrderOfChild(const engine::Node* node) {
    if (!node || node->getChildrenCount() == 0) return 0;
    int z = INT_MAX;
    for (const engine::Node* child : node->getChildren()) z = std::min(z, child->getLocalZOrder());
    return z;
}

void QfNodeKit::changeParent(engine::Node* node, engine::Node* newParent, int zOrder) {
    if (!node || !newParent) return;
    engine::Node* parent = node->getParent();
    if (parent == newParent) {
        newParent->reorderChild(node, zOrder);
        return;
    }
    // Taking the node out first would lose it for good when the new parent cannot adopt it.
    for (const engine::Node* n = newParent; n; n = n->getParent())
        if (n == node) return;
    if (!parent) {
        newParent->addChild(node, zOrder);
        return;
    }
    const engine::RefPtr<engine::Node> keep(node);  // its parent may hold the only reference
    node->removeFromParentAndCleanup(false);
    newParent->addChild(node, zOrder);
}

void QfNodeKit::bringChildToTop(engine::Node* node) {
    engine::Node* parent = node ? node->getParent() : nullptr;
    if (!parent || parent->getChildrenCount() < 2) return;
    // The maximum includes the node itself, so its z order rises on every call: siblings at 0 and
    // 3 with the node at 3 put it at 4, then at 5.
    node->setLocalZOrder(getMaxZOrderOfChild(parent) + 1);
}

void QfNodeKit::sendChildToBottom(engine::Node* node) {
    engine::Node* parent = node ? node->getParent() : nullptr;
    if (!parent || parent->getChildrenCount() < 2) return;
    parent->reorderChild(node, 0);
    // Renewed in their current draw order, so the others keep their order among themselves.
    std::vector<engine::Node*> others = parent->getChildren();
    // Sorts a copy; the parent's own child list is left as it is.
    engine::Node::sortNodesInDrawOrder(others);
    // Only siblings of z order 0 tie with the node and need a later arrival. With A, B and the
    // node all at 0, A and then B are renewed, which gives the draw order node, A, B. Siblings
    // with a negative z order still draw before the node.
    for (engine::Node* child : others)
        if (child != node && child->getLocalZOrder() == 0) child->updateOrderOfArrival();
}

engine::Vec2 QfNodeKit::getAlignedPosition(const engine::Vec2& position, const std::string& letters) {
    if (letters.empty()) return position;
    const QfGLView* view = gameView();
    if (!view) return position;
    const engine::Size reference = view->getReferenceResolutionSize();
    const engine::Size visible = QfDirector::getInstance()->getVisibleSize();
    engine::Vec2 p = position;
    // The axes are handled apart, so "TR" moves both; without a letter for an axis, its coordinate
    // stays measured from the bottom or left. With a reference width of 960 and a visible width of
    // 1136, x = 900 becomes 1136 - 60 = 1076 for "R" and 568 + 420 = 988 for "C".
    if (contains(letters, 'M')) {
        p.y = visible.height / 2.0f - (reference.height / 2.0f - p.y);
    } else if (contains(letters, 'T')) {
        p.y = visible.height - (reference.height - p.y);
    }
    if (contains(letters, 'C')) {
        p.x = visible.width / 2.0f - (reference.width / 2.0f - p.x);
    } else if (contains(letters, 'R')) {
        p.x = visible.width - (reference.width - p.x);
    }
    return p;
}

engine::Size QfNodeKit::getAutoSizedLayout(const engine::Size& size, const std::string& letters) {
    if (letters.empty()) return size;
    const QfGLView* view = gameView();
    if (!view) return size;
    const engine::Size reference = view->getReferenceResolutionSize();
    const engine::Size visible = QfDirector::getInstance()->getVisibleSize();
    engine::Size s = size;
    // Each side has its own factor, so "WH" can change the proportions. A width of 480 with
    // reference 960 and visible 1200 becomes 480 * 1.25 = 600.
    if (contains(letters, 'W')) s.width *= visible.width / reference.width;
    if (contains(letters, 'H')) s.height *= visible.height / reference.height;
    return s;
}

bool QfNodeKit::isTouchInside(const engine::Node* node, const engine::Touch* touch) {
    if (!node || !touch || !node->getParent()) return false;
    // The bounding box is expressed in the parent's space, so the point must be brought there and
    // not into the node's own space.
    const engine::Vec2 point = node->getParent()->convertToNodeSpace(touch->getLocation());
    engine::Rect box = node->getBoundingBox();
    // Buttons ask on every touch; the key is made once, and only nodes with a dictionary look.
    static const std::string kToleranceKey("touchTolerance");
    const engine::Ref* custom = node->getUserObject();
    const QfEdgeInsets tolerance = custom ? QfMapKit::getEdgeInsets(custom, kToleranceKey) : QfEdgeInsets();
    if (!tolerance.equals(QfEdgeInsets())) {
        // The origin moves out by left and bottom, so the size must grow by both insets of each
        // axis. A 40 x 20 box at (100, 50) with insets of 10 becomes 60 x 40 at (90, 40).
        box.origin.x -= tolerance.left;
        box.origin.y -= tolerance.bottom;
        box.size.width += tolerance.left + tolerance.right;
        box.size.height += tolerance.top + tolerance.bottom;
    }
    return box.containsPoint(point);
}

bool QfNodeKit::hasVisibleParents(const engine::Node* node) {
    if (!node) return false;
    // A node without a parent passes, as there is no ancestor to hide it.
    for (const engine::Node* p = node->getParent(); p; p = p->getParent())
        if (!p->isVisible()) return false;
    return true;
}

engine::Rect QfNodeKit::intersectedRect(const engine::Rect& a, const engine::Rect& b) {
    const float minX = std::max(a.getMinX(), b.getMinX());
    const float maxX = std::min(a.getMaxX(), b.getMaxX());
    const float minY = std::max(a.getMinY(), b.getMinY());
    const float maxY = std::min(a.getMaxY(), b.getMaxY());
    // The negated comparisons also catch a NaN bound, which a plain "maxX <= minX" would let
    // through.
    if (!(maxX > minX) || !(maxY > minY)) return engine::Rect::ZERO;
    return engine::Rect(minX, minY, maxX - minX, maxY - minY);
}
