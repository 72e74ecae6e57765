/*
 * Keeps the stencil's running state in step with its owner's. The stencil is not in the child
 * list, so Node's own enter, exit and cleanup do not reach it and each is forwarded here by hand.
 * The isRunning() tests keep a stencil from being entered or exited twice.
 */
#include "engine/clipping_node.h"

#include <new>
#include <utility>

namespace engine {

ClippingNode* ClippingNode::create() {
    return create(nullptr);
}

ClippingNode* ClippingNode::create(Node* stencil) {
    return initAutoreleased(new (std::nothrow) ClippingNode(),
                            [&](ClippingNode* node) { return node->init(stencil); });
}

ClippingNode::~ClippingNode() {
    if (_stencil && _stencil->isRunning()) _stencil->onExit();
}

bool ClippingNode::init() {
    return init(nullptr);
}

bool ClippingNode::init(Node* stencil) {
    if (!Node::init()) return false;
    setStencil(stencil);
    _alphaThreshold = 1.0f;
    _inverted = false;
    return true;
}

void ClippingNode::setStencil(Node* stencil) {
    if (stencil == _stencil) return;
    // The member is switched before the old stencil exits, so code run by that exit already sees
    // the new one; previous keeps the old one alive until then.
    RefPtr<Node> previous = std::exchange(_stencil, RefPtr<Node>(stencil));
    if (previous && previous->isRunning()) previous->onExit();
    previous = nullptr;
    if (_stencil && _running && !_stencil->isRunning()) _stencil->onEnter();
}

void ClippingNode::onEnter() {
    Node::onEnter();
    if (_stencil && _running && !_stencil->isRunning()) _stencil->onEnter();
}

void ClippingNode::onExit() {
    if (_stencil && _stencil->isRunning()) _stencil->onExit();
    Node::onExit();
}

void ClippingNode::cleanup() {
    if (_stencil) _stencil->cleanup();
    Node::cleanup();
}

}  // namespace engine
