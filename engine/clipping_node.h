#pragma once

#include "engine/node.h"

namespace engine {

// Clips its children to the shape of a stencil node through the stencil buffer. The stencil buffer
// is inert here: the state is kept (stencil, inversion, alpha threshold) and the children are visited
// and drawn as by a plain node; the stencil itself is never drawn. The stencil is not a child: it is
// positioned in this node's space, retained, and enters and exits with this node, so its actions run.
class ClippingNode : public Node {
  public:
    // Autoreleased, after init; null when init fails.
    static ClippingNode* create();
    static ClippingNode* create(Node* stencil);
    ~ClippingNode() override;

    bool init() override;
    virtual bool init(Node* stencil);

    Node* getStencil() const { return _stencil.get(); }
    // Retained; the previous stencil is released (and exits when this node runs).
    virtual void setStencil(Node* stencil);
    // Pixels of the stencil with an alpha above the threshold clip; 1 (the default) uses the stencil's
    // whole shape.
    float getAlphaThreshold() const { return _alphaThreshold; }
    virtual void setAlphaThreshold(float alphaThreshold) { _alphaThreshold = alphaThreshold; }
    // Inverted, the children show outside the stencil instead of inside it.
    bool isInverted() const { return _inverted; }
    virtual void setInverted(bool inverted) { _inverted = inverted; }

    void onEnter() override;
    void onExit() override;
    void cleanup() override;

  protected:
    // The defaults hold without init: subclasses that skip it still have a usable node.
    ClippingNode() = default;

    RefPtr<Node> _stencil;
    float _alphaThreshold = 1.0f;
    bool _inverted = false;
};

}  // namespace engine
