#pragma once

#include <string>

#include "engine/geometry.h"
#include "foundation/QfVector.h"

namespace engine {
class Node;
class Touch;
}  // namespace engine

// Scene-graph helpers: lookup, z order, re-parenting, layout letters that adapt a design made for the
// reference resolution to the visible area, and a touch test widened by a node's touch tolerance. Every
// function accepts a null node and then returns its empty result.
class QfNodeKit {
  public:
    QfNodeKit() = delete;

    // Half the content size.
    static engine::Size getCenter(const engine::Node* node);
    // All descendants in pre-order (each child followed by its own descendants, children in their stored
    // order), autoreleased; null for a node without children.
    static QfNodeVector* getAllChild(const engine::Node* node);
    // Among the direct children; then, when recursive, each child in order is searched the same way, and
    // the first hit wins. Null for an empty name.
    static engine::Node* getChildByName(const engine::Node* node, const std::string& name, bool recursive);
    // Null when out of range.
    static engine::Node* getChildByIndex(const engine::Node* node, int index);
    // 0 without children.
    static int getMaxZOrderOfChild(const engine::Node* node);
    static int getMinZOrderOfChild(const engine::Node* node);

    // Moves the node under newParent with the z order, keeping its actions and timers. Within the same
    // parent it is only re-ordered. A move under the node itself or one of its descendants is refused.
    static void changeParent(engine::Node* node, engine::Node* newParent, int zOrder);
    // Z order above every sibling (largest + 1), when the parent has at least two children.
    static void bringChildToTop(engine::Node* node);
    // Z order 0 and drawn before every sibling of z order 0, when the parent has at least two children.
    static void sendChildToBottom(engine::Node* node);

    // Layout letters, case-sensitive, for the reference size R of the game's GL view and the visible size
    // V: "T" keeps the distance to the top (y = Vh - (Rh - y)), "M" to the middle (wins over "T"), "R" to
    // the right edge (x = Vw - (Rw - x)), "C" to the centre (wins over "R"). Unchanged for no letters or
    // when the GL view is not a QfGLView.
    static engine::Vec2 getAlignedPosition(const engine::Vec2& position, const std::string& letters);
    // "W" scales the width by Vw / Rw, "H" the height by Vh / Rh.
    static engine::Size getAutoSizedLayout(const engine::Size& size, const std::string& letters);

    // Whether the touch, in the parent's space, lies in the node's bounding box (edges included) widened
    // by its touch tolerance: the "touchTolerance" insets of its user object when that is a QfMap. False
    // for a node without parent or a null touch.
    static bool isTouchInside(const engine::Node* node, const engine::Touch* touch);
    // Whether every ancestor is visible (the node itself is not tested); false for null.
    static bool hasVisibleParents(const engine::Node* node);
    // The overlap; the zero rectangle when there is no overlapping area (touching edges included).
    static engine::Rect intersectedRect(const engine::Rect& a, const engine::Rect& b);
};
