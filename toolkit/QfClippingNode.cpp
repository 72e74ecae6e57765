/*
 * Allocates a clipping node without throwing and returns it autoreleased, or null when memory runs
 * out.
 */
#include "toolkit/QfClippingNode.h"

#include <new>

QfClippingNode* QfClippingNode::create() {
    QfClippingNode* node = new (std::nothrow) QfClippingNode();
    if (node) node->autorelease();
    return node;
}

QfClippingNode::~QfClippingNode() = default;
