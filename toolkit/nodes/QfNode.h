#pragma once

#include <cstdint>

#include "engine/geometry.h"
#include "engine/node.h"
#include "engine/renderer.h"
#include "toolkit/nodes/QfNodeProtocol.h"
#include "toolkit/nodes/QfScissorClipping.h"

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
class QfNode : public QfScissorClipping<engine::Node>, public QfNodeProtocol {
  public:
    // Autoreleased, after init; null when init fails.
    static QfNode* create();
    QfNode();
    ~QfNode() override;

    // Setting the flag leaves the cached region alone.
    bool isClippingEnabled() const override { return _clippingEnabled; }
    virtual void setClippingEnabled(bool enabled) { _clippingEnabled = enabled; }
    // Aliases going through the two above, so overriding those changes these too.
    virtual bool isClipsToBounds() const { return isClippingEnabled(); }
    virtual void setClipsToBounds(bool clips) { setClippingEnabled(clips); }

    // The clipped visit (QfScissorClipping::visitClipped), with nothing added to the subtree's flags
    // but FLAGS_INSIDE_CLIPPING_NODE where it got a box of its own.
    void visit(engine::Renderer* renderer, const engine::AffineTransform& parentTransform,
               uint32_t parentFlags = 0) override;

  protected:
    // The node's content rectangle.
    engine::Rect getScissorLocalRect() const override;

    bool _clippingEnabled = false;
};
