/*
 * Gives touch handlers that do nothing beyond answering true when a touch begins, for widgets to
 * override. The class has no fields of its own: the tolerance lives in the node's user object and
 * the interaction switch in the shared dispatcher, which is keyed by this object's address. That
 * is why the destructor has to take the address out of the dispatcher again.
 */
#include "toolkit/nodes/QfTouchProtocol.h"

#include <typeinfo>

#include "engine/node.h"
#include "foundation/QfMap.h"
#include "foundation/QfMapKit.h"
#include "foundation/QfStringKit.h"
#include "foundation/QfValue.h"
#include "toolkit/ui/QfTouchDispatcher.h"

QfTouchProtocol::~QfTouchProtocol() {
    // A dispatcher is not made just to find that it holds nothing.
    if (!QfTouchDispatcher::hasInstance()) return;
    QfTouchDispatcher* dispatcher = QfTouchDispatcher::sharedManager();
    dispatcher->removeRawTouchObserverWithProtocol(this);
    dispatcher->removeRawTouchesObserverWithProtocol(this);
}

bool QfTouchProtocol::qfTouchBegan(engine::Touch*, engine::Event*) {
    return true;
}

void QfTouchProtocol::qfTouchMoved(engine::Touch*, engine::Event*) {}
void QfTouchProtocol::qfTouchEnded(engine::Touch*, engine::Event*) {}
void QfTouchProtocol::qfTouchCancelled(engine::Touch*, engine::Event*) {}

QfEdgeInsets QfTouchProtocol::getTouchTolerance() const {
    // This class does not derive from Node, so the cast goes across to the node side of the same
    // object and yields null if there is none.
    const auto* node = dynamic_cast<const engine::Node*>(this);
    if (!node) return QfEdgeInsets();
    return QfMapKit::getEdgeInsets(node->getUserObject(), "touchTolerance");
}

void QfTouchProtocol::setTouchTolerance(const QfEdgeInsets& insets) {
    auto* node = dynamic_cast<engine::Node*>(this);
    if (!node) return;
    engine::Ref* object = node->getUserObject();
    // The null test comes first because typeid on a dereferenced null pointer throws. An existing
    // QfMap is edited in place, so its other entries stay.
    QfMap* dict = object && typeid(*object) == typeid(QfMap) ? static_cast<QfMap*>(object) : QfMap::create();
    if (!dict) return;
    dict->insert("touchTolerance", QfValue::create(QfStringKit::stringify(insets, ',')));
    node->setUserObject(dict);
}

bool QfTouchProtocol::isUserInteractionEnabled() const {
    return QfTouchDispatcher::sharedManager()->isRawTouchObserverEnableWithProtocol(this);
}

void QfTouchProtocol::setUserInteractionEnabled(bool enabled) {
    QfTouchDispatcher::sharedManager()->setRawTouchObserverEnableWithProtocol(this, enabled);
}
