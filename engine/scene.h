#pragma once

#include <new>

#include "engine/node.h"

namespace engine {

// The root of a tree the director runs.
class Scene : public Node {
  public:
    static Scene* create() {
        return initAutoreleased(new (std::nothrow) Scene(), [&](Scene* scene) { return scene->init(); });
    }
};

}  // namespace engine
