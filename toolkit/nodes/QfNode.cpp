/*
 * Joins the plain node to the shared scissor clipping: its visit is handed to visitClipped, and
 * its content rectangle is the area that gets clipped.
 */
#include "toolkit/nodes/QfNode.h"

#include <new>

QfNode* QfNode::create() {
    return engine::initAutoreleased(new (std::nothrow) QfNode(), [&](QfNode* node) { return node->init(); });
}

QfNode::QfNode() = default;

QfNode::~QfNode() = default;

void QfNode::visit(engine::Renderer* renderer, const engine::AffineTransform& parentTransform,
                   uint32_t parentFlags) {
    visitClipped(renderer, parentTransform, parentFlags, 0);
}

engine::Rect QfNode::getScissorLocalRect() const {
    return engine::Rect(engine::Vec2::ZERO, getContentSize());
}
