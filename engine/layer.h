#pragma once

#include <new>

#include "engine/node.h"

namespace engine {

// A node that covers the window: its content size is the director's window size when initialised, and
// its position is where its lower-left corner sits (the anchor point, at the centre, only matters for
// scaling and rotating).
class Layer : public Node {
  public:
    static Layer* create() {
        return initAutoreleased(new (std::nothrow) Layer(), [&](Layer* layer) { return layer->init(); });
    }

    bool init() override;

  protected:
    Layer();
};

}  // namespace engine
