#pragma once

#include <cstdint>

#include "engine/geometry.h"
#include "engine/node.h"
#include "engine/renderer.h"
#include "toolkit/QfNodeProtocol.h"

class QfGLView;

// The toolkit's plain node, which can clip itself and its whole subtree to its own bounds with the GL
// scissor test. Clipping nests: inside another clipping node the box is the intersection of both.
//
// The scissor box is worked out while the tree is visited and recorded in the game's GL view
// (QfGLView::setCurrentScissorRect), so that nested nodes see the box of their level; the GL state is
// changed later, when the renderer runs the command queued ahead of the subtree's draws and the one
// behind them. Both orders agree because the commands bracket the subtree. Only the game's view
// (QfGLView) records scissor boxes: under any other view, or none, a clipping node draws nothing.
//
// A subtree that got a scissor box of its own is visited with FLAGS_INSIDE_CLIPPING_NODE added to its
// visit flags; buttons read it to refuse touches outside the box.
class QfNode : public engine::Node, public QfNodeProtocol {
  public:
    static constexpr uint32_t FLAGS_INSIDE_CLIPPING_NODE = 0x40000000;

    // Results of _preVisitScissorConfigure.
    static constexpr int SCISSOR_APPLIED = 0;          // a new box was recorded in the GL view
    static constexpr int SCISSOR_ALREADY_COVERED = 1;  // the box in force lies wholly inside the node
    static constexpr int SCISSOR_UNAVAILABLE = 2;      // no game GL view, or clipping off
    static constexpr int SCISSOR_NOTHING_VISIBLE = 3;  // nothing of the node can show

    // Autoreleased, after init; null when init fails.
    static QfNode* create();
    QfNode();
    ~QfNode() override;

    // Setting the flag leaves the cached region alone.
    virtual bool isClippingEnabled() const { return _clippingEnabled; }
    virtual void setClippingEnabled(bool enabled) { _clippingEnabled = enabled; }
    // Aliases going through the two above, so overriding those changes these too.
    virtual bool isClipsToBounds() const { return isClippingEnabled(); }
    virtual void setClipsToBounds(bool clips) { setClippingEnabled(clips); }

    // Without clipping, the engine node's visit. With it, the subtree is skipped when nothing of it can
    // show, visited plainly when the box in force lies inside the node, and otherwise visited between
    // the two scissor commands with FLAGS_INSIDE_CLIPPING_NODE.
    void visit(engine::Renderer* renderer, const engine::AffineTransform& parentTransform,
               uint32_t parentFlags = 0) override;

    // The node's content rectangle through its node-to-world transform (the axis-aligned box around it),
    // in design points; cached, and worked out again after the node, an ancestor, or a content size
    // changed.
    engine::Rect getScissoredRegion();

    // The steps of clipped drawing, public so that nodes repeating the scheme can reuse them.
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

    // The same steps on the state of a node that clips by this scheme without being a QfNode (the
    // scroll node), for a GL view in hand and clipping on.
    // Takes the box in force as `previous`; false when nothing can show inside it.
    static bool beginScissorConfigure(QfGLView* view, engine::Rect& previous, engine::Rect& current);
    // The box for the node's region inside `previous`, recorded in the view; a SCISSOR_* result.
    static int finishScissorConfigure(QfGLView* view, const engine::Rect& region,
                                      const engine::Rect& previous, engine::Rect& current);
    static void applyScissor(QfGLView* view, const engine::Rect& previous, const engine::Rect& current);
    static void restoreScissor(QfGLView* view, const engine::Rect& previous);

    // The game's view of the current director; null without one.
    static QfGLView* currentGLView();

  protected:
    bool _clippingEnabled = false;
    bool _scissoredRegionDirty = true;
    engine::Rect _scissoredRegion;
    engine::Rect _previousScissorRect;
    engine::Rect _currentScissorRect;
    engine::CustomCommand _beforeVisitCmd;
    engine::CustomCommand _afterVisitCmd;
};
