#include "toolkit/nodes/QfNodeProtocol.h"

#include <typeinfo>

#include "engine/node.h"

QfNodeProtocol::~QfNodeProtocol() = default;

QfMap* QfNodeProtocol::getCustomDict() const {
    // The mix-in sits beside the node in the object, so only a cross-cast finds it.
    const auto* node = dynamic_cast<const engine::Node*>(this);
    if (!node) return nullptr;
    engine::Ref* object = node->getUserObject();
    if (!object || typeid(*object) != typeid(QfMap)) return nullptr;
    return static_cast<QfMap*>(object);
}

void QfNodeProtocol::setCustomDict(QfMap* dict) {
    if (auto* node = dynamic_cast<engine::Node*>(this)) node->setUserObject(dict);
}
