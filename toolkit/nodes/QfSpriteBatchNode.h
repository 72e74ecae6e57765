#pragma once

#include <cstddef>
#include <string>

#include "engine/sprite_batch_node.h"
#include "toolkit/nodes/QfNodeProtocol.h"

namespace engine {
class Texture2D;
}

// The engine's sprite batch node with the toolkit's custom dictionary.
class QfSpriteBatchNode : public engine::SpriteBatchNode, public QfNodeProtocol {
  public:
    // Autoreleased; null for a null texture or a file that does not load.
    static QfSpriteBatchNode* createWithTexture(engine::Texture2D* texture,
                                                size_t capacity = DEFAULT_CAPACITY);
    static QfSpriteBatchNode* create(const std::string& file, size_t capacity = DEFAULT_CAPACITY);
};
