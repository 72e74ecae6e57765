#pragma once

#include <functional>
#include <string>

#include "engine/geometry.h"
#include "foundation/QfMap.h"

namespace engine {
class Node;
}

// Builds live node trees from scene files (".ccb", schema rapidccb): one node per file node, of the class
// the node kind and custom class ask for, configured from the file's properties and custom dictionary,
// with its children and timelines, then handed to its custom class's after-load callback.
//
// Files are read through FlatBuffersManager, verified once when they enter it; a file that fails the
// verifier reads as missing. A file that includes itself, directly or through other files (nested
// "CCBFile" nodes, scroll containers, particle groups), gets null for the inclusion that closes the loop.
//
// Rendering thread only; the class registry is not locked.
class RapidCCB {
  public:
    // A new autoreleased node, or null.
    using Creator = std::function<engine::Node*()>;
    // The creator's node and the node's custom dictionary (null when the file has none).
    using AfterLoad = std::function<void(engine::Node*, QfMap*)>;
    struct NodeCalls {
        Creator creator;
        AfterLoad afterLoad;
    };

    RapidCCB() = delete;

    // The tree's root, autoreleased and parentless, or null. node: an existing node to apply the file's
    // root to (it must be of the root kind's class), or null to build one. parent: whose content size is
    // the root's reference size (null: the director's visible size); the root is not added to it.
    // configure false leaves the root's own properties alone; withChildren false skips its children.
    static engine::Node* node(const std::string& file, engine::Node* node = nullptr,
                              engine::Node* parent = nullptr, bool configure = true,
                              bool withChildren = true);

    // False for an empty name; otherwise stores or replaces the entry.
    static bool registerClass(const std::string& name, const Creator& creator, const AfterLoad& afterLoad);

    // Launches the timeline of that name on the node (and every descendant when recursive); the longest
    // duration launched, 0 when none.
    static float playTimeline(engine::Node* node, const std::string& name, bool recursive);

    // The unit rules of scene files, for whoever reads their values; without a scale factor, the
    // director's content scale factor.
    // The parent's content size; the director's visible size without a parent.
    static engine::Size referenceSize(const engine::Node* parent);
    // Position form: units 0 points, 1 scaled points, 2 normalized; corner 0 bottom-left, 1 top-left,
    // 2 top-right, 3 bottom-right. Taken as written when the content scale factor is 0 or less.
    static engine::Vec2 convertPosition(float x, float y, float corner, float xUnit, float yUnit,
                                        const engine::Size& reference);
    static engine::Vec2 convertPosition(float x, float y, float corner, float xUnit, float yUnit,
                                        const engine::Size& reference, float scaleFactor);
    // Size form: units 0 points, 1 scaled points, 2 normalized, 3 inset points, 4 inset scaled points.
    static engine::Size convertSize(float width, float height, float widthUnit, float heightUnit,
                                    const engine::Size& reference);
    static engine::Size convertSize(float width, float height, float widthUnit, float heightUnit,
                                    const engine::Size& reference, float scaleFactor);
    // Scalar unit 1 multiplies by the content scale factor when that is above 0.
    static float convertScalar(float value, float unit);
    static float convertScalar(float value, float unit, float scaleFactor);
};
