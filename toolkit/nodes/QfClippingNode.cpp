/*
 * Supplies creation and destruction for a clipping node without added drawing behaviour.
 */
#include "toolkit/nodes/QfClippingNode.h"

#include <new>

QfClippingNode* QfClippingNode::create() {
    return engine::initAutoreleased(new (std::nothrow) QfClippingNode());
}

QfClippingNode::~QfClippingNode() = default;
