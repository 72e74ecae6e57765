#pragma once

#include "engine/clipping_node.h"

// The engine's stencil clipping node under a class name of its own, which scene files ask for
// ("QfClippingNode"). It has no custom dictionary.
class QfClippingNode : public engine::ClippingNode {
  public:
    // Autoreleased. The engine node's init is not run: no stencil, not inverted, alpha threshold 1,
    // until whoever uses it sets them.
    static QfClippingNode* create();
    ~QfClippingNode() override;

  protected:
    QfClippingNode() = default;
};
