/*
 * Builds batch nodes from a texture or a file through one shared helper, which returns an
 * autoreleased node or null.
 */
#include "toolkit/QfSpriteBatchNode.h"

#include <new>

namespace {

template <class Init>
QfSpriteBatchNode* make(Init init) {
    QfSpriteBatchNode* node = new (std::nothrow) QfSpriteBatchNode();
    if (!node) return nullptr;
    // Not yet autoreleased, so a node whose init failed has to be deleted here.
    if (!init(node)) {
        delete node;
        return nullptr;
    }
    node->autorelease();
    return node;
}

}  // namespace

QfSpriteBatchNode* QfSpriteBatchNode::createWithTexture(engine::Texture2D* texture, size_t capacity) {
    return make([&](QfSpriteBatchNode* node) { return node->initWithTexture(texture, capacity); });
}

QfSpriteBatchNode* QfSpriteBatchNode::create(const std::string& file, size_t capacity) {
    return make([&](QfSpriteBatchNode* node) { return node->initWithFile(file, capacity); });
}
