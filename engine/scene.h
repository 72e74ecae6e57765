#pragma once

#include <new>

#include "engine/node.h"

namespace engine {

// The root of a tree the director runs.
class Scene : public Node {
  public:
    static Scene* create() {
        Scene* scene = new (std::nothrow) Scene();
        if (!scene) return nullptr;
        if (!scene->init()) {
            delete scene;
            return nullptr;
        }
        scene->autorelease();
        return scene;
    }
};

}  // namespace engine
