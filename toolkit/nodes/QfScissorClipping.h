#pragma once

#include <cstdint>

#include "engine/geometry.h"
#include "engine/node.h"
#include "engine/renderer.h"

class QfGLView;

// The toolkit's nested scissor clipping (the scheme QfNode describes), as a base over the engine class a
// clipping node stands on: QfNode over engine::Node, the scroll node over engine::ScrollView. It holds
// the node's cached region, the boxes of its visit and the two commands that bracket its subtree, so
// both kinds of node nest inside each other either way.
template <class Base>
class QfScissorClipping : public Base {
  public:
    static constexpr uint32_t FLAGS_INSIDE_CLIPPING_NODE = 0x40000000;

    // Results of _preVisitScissorConfigure.
    static constexpr int SCISSOR_APPLIED = 0;          // a new box was recorded in the GL view
    static constexpr int SCISSOR_ALREADY_COVERED = 1;  // the box in force lies wholly inside the node
    static constexpr int SCISSOR_UNAVAILABLE = 2;      // no game GL view, or clipping off
    static constexpr int SCISSOR_NOTHING_VISIBLE = 3;  // nothing of the node can show

    virtual bool isClippingEnabled() const = 0;

    // The clipped rectangle (getScissorLocalRect) through the node-to-world transform (the axis-aligned
    // box around it), in design points; cached, and worked out again after the node, an ancestor, or a
    // content size changed.
    engine::Rect getScissoredRegion();

    // Visit time: works out the box for the subtree and records it in the GL view (SCISSOR_* result).
    int _preVisitScissorConfigure();
    // Visit time, after the subtree: the GL view's record goes back to the box of this node's level.
    void _postVisitScissorConfigure();
    // Render time, ahead of the subtree's draws: the outermost node switches the scissor test on; the
    // box becomes this node's.
    void onBeforeVisitScissor();
    // Render time, behind them: the outermost node switches the test off, others restore their
    // level's box.
    void onAfterVisitScissor();

    // The game's view of the current director; null without one.
    static QfGLView* currentGLView();

  protected:
    QfScissorClipping();

    // The rectangle clipped to, in the node's own space.
    virtual engine::Rect getScissorLocalRect() const = 0;

    // The visit of a clipping node, always through engine::Node::visit (never the base's own visit).
    // Without clipping, or invisible, a plain visit; with it, the subtree is skipped when nothing of it
    // can show, visited plainly when the box in force lies inside the node, and otherwise visited
    // between the two scissor commands with FLAGS_INSIDE_CLIPPING_NODE. subtreeFlags are added to the
    // subtree's visit flags in every visit.
    void visitClipped(engine::Renderer* renderer, const engine::AffineTransform& parentTransform,
                      uint32_t parentFlags, uint32_t subtreeFlags);

    bool _scissoredRegionDirty = true;
    engine::Rect _scissoredRegion;
    engine::Rect _previousScissorRect;
    engine::Rect _currentScissorRect;
    engine::CustomCommand _beforeVisitCmd;
    engine::CustomCommand _afterVisitCmd;
};

// Instantiated in QfScissorClipping.cpp; the scroll node's in QfUIScrollNode.h.
extern template class QfScissorClipping<engine::Node>;
