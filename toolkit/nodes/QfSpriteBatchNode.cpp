/*
 * Both factories pass a freshly allocated node and an init callback to initAutoreleased; they
 * differ only in whether the engine's batch node starts from a texture or from a file name.
 */
#include "toolkit/nodes/QfSpriteBatchNode.h"

#include <new>

QfSpriteBatchNode* QfSpriteBatchNode::createWithTexture(engine::Texture2D* texture, size_t capacity) {
    return engine::initAutoreleased(new (std::nothrow) QfSpriteBatchNode(), [&](QfSpriteBatchNode* node) {
        return node->initWithTexture(texture, capacity);
    });
}

QfSpriteBatchNode* QfSpriteBatchNode::create(const std::string& file, size_t capacity) {
    return engine::initAutoreleased(new (std::nothrow) QfSpriteBatchNode(), [&](QfSpriteBatchNode* node) {
        return node->initWithFile(file, capacity);
    });
}
