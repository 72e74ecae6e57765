/*
 * Pairs registrations in the notification centre, which does the calling, with per-event lists
 * kept here, which make later removal possible. To register, prepareTarget checks the target and
 * fixes the owner, stableName picks the address handed to the centre, and listTarget notes both
 * target and address. Removal runs first against the centre, using the noted address, and then
 * against the list. Sends do not consult the lists: they go to the centre, or to the touch
 * dispatcher when a touch comes along. Calls made with a control-event value are turned into the
 * named form by keyForEvent.
 */
#include "toolkit/ui/QfTargetActionProtocol.h"

#include <cstring>
#include <new>
#include <unordered_set>

#include "engine/touch.h"
#include "foundation/QfNotificationCenter.h"
#include "toolkit/ui/QfTouchDispatcher.h"

QfTargetActionProtocol::QfTargetActionProtocol() {
    // The allocation may yield null instead of throwing, so the methods that use the map test it
    // first and do nothing without it.
    _targetsByEvent = engine::RefPtr<TargetMap>::adopt(new (std::nothrow) TargetMap());
}

QfTargetActionProtocol::~QfTargetActionProtocol() {
    if (_targetsByEvent) removeAllTargets();
}

const char* QfTargetActionProtocol::stableName(const char* name) {
    if (!name) return nullptr;
    QfTouchDispatcher* dispatcher = QfTouchDispatcher::sharedManager();
    if (dispatcher) {
        // The name is turned into a value and back, because an unknown name also gets a value,
        // QfUIControlEventNone. For "pageTurned" the way back gives "QfUIControlEventNone", the
        // texts differ, and the name is interned below; "QfUIControlEventTouchDown" comes back
        // equal and yields the table's own address.
        QfUIControlEvents value = dispatcher->getEventIndexForEventName(name);
        const char* known = dispatcher->getEventNameForEventIndex(value);
        if (known && std::strcmp(known, name) == 0) return known;
    }
    // Node-based set: element addresses never move.
    static std::unordered_set<std::string> interned;
    // Inserting a text that is already there returns the existing element, so equal names share
    // one address. Nothing is taken out again: each distinct name stays for the life of the
    // program, which suits a fixed set of names better than generated ones.
    return interned.insert(name).first->c_str();
}

engine::Ref* QfTargetActionProtocol::self() const {
    // A cross-cast: this class does not derive from engine::Ref, so the cast finds it only through
    // the complete object. It gives null while this base is being constructed or destroyed, when
    // the derived part does not count as present.
    return dynamic_cast<engine::Ref*>(const_cast<QfTargetActionProtocol*>(this));
}

engine::Ref* QfTargetActionProtocol::prepareTarget(QfSelectorProtocol* target, const char* event) {
    if (!target || !event || !_targetsByEvent) return nullptr;
    engine::Ref* ref = dynamic_cast<engine::Ref*>(target);
    if (!ref) return nullptr;
    // Done here and not in the constructor, where self() would still be null. Once set it stays
    // the same, so registrations and their removals use one filter.
    if (!_owner) _owner = self();
    return ref;
}

void QfTargetActionProtocol::listTarget(engine::Ref* target, const char* event, const char* stable) {
    // The list is keyed by the caller's text, copied into a std::string, while the centre knows
    // the event by the stable address; _registeredNames links the two.
    TargetList* list = targetForEvent(event, true);
    if (!list) return;
    list->pushBack(target);
    _registeredNames[event] = stable;
}

void QfTargetActionProtocol::unregister(engine::Ref* target, const std::string& event) {
    // Entries stay after a removal, so a second call for a target listed twice still finds the
    // name. A list made through targetForEvent alone has no entry, and there is nothing to take
    // off for it.
    auto it = _registeredNames.find(event);
    if (it == _registeredNames.end()) return;
    // Without an owner the centre filtered the registration on the target itself.
    QfNotificationCenter::sharedManager()->removeObserver(target, it->second, _owner ? _owner : target);
}

// Registration

void QfTargetActionProtocol::addTarget(QfSelectorProtocol* target, SEL_QfCallFunc member, const char* event) {
    engine::Ref* ref = prepareTarget(target, event);
    // A null member is refused before the centre is touched, so neither the centre nor the list
    // gets an entry.
    if (!ref || !member) return;
    const char* name = stableName(event);
    QfNotificationCenter::sharedManager()->addTarget(
        ref, QfCallFunc::Function([target, member]() { (target->*member)(); }), name, _owner);
    listTarget(ref, event, name);
}

void QfTargetActionProtocol::addTarget(QfSelectorProtocol* target, SEL_QfCallFunc member,
                                       QfUIControlEvents event) {
    // Without a dispatcher keyForEvent gives null, which prepareTarget turns down.
    addTarget(target, member, keyForEvent(event));
}

void QfTargetActionProtocol::addTarget(QfSelectorProtocol* target, SEL_QfCallFuncBool member,
                                       const char* event) {
    engine::Ref* ref = prepareTarget(target, event);
    if (!ref || !member) return;
    const char* name = stableName(event);
    // The bool is the one given to the sendActionsForEvent forms that take a value.
    QfNotificationCenter::sharedManager()->addTarget(
        ref, QfCallFuncBool::Function([target, member](bool value) { (target->*member)(value); }), name,
        _owner);
    listTarget(ref, event, name);
}

void QfTargetActionProtocol::addTarget(QfSelectorProtocol* target, SEL_QfCallFuncBool member,
                                       QfUIControlEvents event) {
    addTarget(target, member, keyForEvent(event));
}

void QfTargetActionProtocol::addTarget(QfSelectorProtocol* target, SEL_QfCallFuncObject member,
                                       const char* event) {
    engine::Ref* ref = prepareTarget(target, event);
    if (!ref || !member) return;
    const char* name = stableName(event);
    QfNotificationCenter::sharedManager()->addTarget(
        ref, QfCallFuncObject::Function([target, member](engine::Ref* object) { (target->*member)(object); }),
        name, _owner);
    listTarget(ref, event, name);
}

void QfTargetActionProtocol::addTarget(QfSelectorProtocol* target, SEL_QfCallFuncObject member,
                                       QfUIControlEvents event) {
    addTarget(target, member, keyForEvent(event));
}

void QfTargetActionProtocol::addTarget(QfSelectorProtocol* target, SEL_QfCallFuncObjectInt member,
                                       const char* event) {
    engine::Ref* ref = prepareTarget(target, event);
    if (!ref || !member) return;
    const char* name = stableName(event);
    QfNotificationCenter::sharedManager()->addTarget(
        ref, QfCallFuncObjectInt::Function([target, member](engine::Ref* object, int value) {
            (target->*member)(object, value);
        }),
        name, _owner);
    listTarget(ref, event, name);
}

void QfTargetActionProtocol::addTarget(QfSelectorProtocol* target, SEL_QfCallFuncObjectInt member,
                                       QfUIControlEvents event) {
    addTarget(target, member, keyForEvent(event));
}

void QfTargetActionProtocol::addTarget(QfSelectorProtocol* target, SEL_QfCallFuncObjectString member,
                                       const char* event) {
    engine::Ref* ref = prepareTarget(target, event);
    if (!ref || !member) return;
    const char* name = stableName(event);
    QfNotificationCenter::sharedManager()->addTarget(
        ref, QfCallFuncObjectString::Function([target, member](engine::Ref* object, const std::string& text) {
            (target->*member)(object, text);
        }),
        name, _owner);
    listTarget(ref, event, name);
}

void QfTargetActionProtocol::addTarget(QfSelectorProtocol* target, SEL_QfCallFuncObjectString member,
                                       QfUIControlEvents event) {
    addTarget(target, member, keyForEvent(event));
}

void QfTargetActionProtocol::addTarget(QfSelectorProtocol* target, SEL_QfCallFuncTouch member,
                                       const char* event) {
    engine::Ref* ref = prepareTarget(target, event);
    if (!ref || !member) return;
    const char* name = stableName(event);
    // The three arguments correspond to the "object", "touch" and "controlEvent" entries that
    // QfTouchDispatcher::sendActionForEvent puts in its parameter map.
    QfNotificationCenter::sharedManager()->addTarget(
        ref,
        QfCallFuncTouch::Function(
            [target, member](engine::Ref* object, engine::Touch* touch, QfUIControlEvents events) {
                (target->*member)(object, touch, events);
            }),
        name, _owner);
    listTarget(ref, event, name);
}

void QfTargetActionProtocol::addTarget(QfSelectorProtocol* target, SEL_QfCallFuncTouch member,
                                       QfUIControlEvents event) {
    addTarget(target, member, keyForEvent(event));
}

void QfTargetActionProtocol::addTarget(QfSelectorProtocol*, SEL_QfCallFuncObject, engine::Ref*, const char*) {
}

void QfTargetActionProtocol::addTarget(QfSelectorProtocol*, SEL_QfCallFuncObjectString, engine::Ref*,
                                       const char*) {}

void QfTargetActionProtocol::addTarget(QfSelectorProtocol*, SEL_QfCallFuncObjectInt, engine::Ref*,
                                       QfUIControlEvents) {}

// Removal

void QfTargetActionProtocol::removeTarget(QfSelectorProtocol* target) {
    // The cast of a null target is null, so the next test covers that case too.
    engine::Ref* ref = dynamic_cast<engine::Ref*>(target);
    if (!ref || !_targetsByEvent) return;
    const engine::RefPtr<engine::Ref> keep(ref);  // the list may hold the last reference to the target
    for (auto& entry : *_targetsByEvent) {
        TargetList* list = entry.second;
        if (!list->contains(ref)) continue;
        // Emptied lists stay in the map for reuse, so the map itself is not changed while this
        // loop walks it.
        unregister(ref, entry.first);
        list->eraseObject(ref, true);
    }
}

void QfTargetActionProtocol::removeTargetForEvent(QfSelectorProtocol* target, const char* event) {
    engine::Ref* ref = dynamic_cast<engine::Ref*>(target);
    if (!ref || !event) return;
    TargetList* list = targetForEvent(event, false);
    if (!list) return;
    // Must come before the erase, which may drop the last reference and leave ref dangling.
    unregister(ref, event);
    list->eraseObject(ref, true);
}

void QfTargetActionProtocol::removeTargetForEvent(QfSelectorProtocol* target, QfUIControlEvents event) {
    removeTargetForEvent(target, keyForEvent(event));
}

void QfTargetActionProtocol::removeAllTargetsForEvent(const char* event) {
    if (!event) return;
    TargetList* list = targetForEvent(event, false);
    if (!list) return;
    // The list still retains its targets during this loop; clearing first would leave nothing to
    // unregister, and perhaps destroyed targets.
    for (engine::Ref* target : list->data()) unregister(target, event);
    list->clear();
}

void QfTargetActionProtocol::removeAllTargetsForEvent(QfUIControlEvents event) {
    removeAllTargetsForEvent(keyForEvent(event));
}

void QfTargetActionProtocol::removeAllTargets() {
    if (!_targetsByEvent) return;
    for (auto& entry : *_targetsByEvent) {
        // During destruction self() no longer works, so unregister depends on the _owner saved
        // earlier.
        for (engine::Ref* target : entry.second->data()) unregister(target, entry.first);
        entry.second->clear();
    }
}

// Lookup

QfTargetActionProtocol::TargetList* QfTargetActionProtocol::targetForEvent(const char* event, bool create) {
    if (!event || !_targetsByEvent) return nullptr;
    TargetList* list = _targetsByEvent->at(event);
    if (list || !create) return list;
    // Creating a list registers nothing with the centre: a target pushed into it directly is
    // retained but not called.
    list = TargetList::create();
    if (list) _targetsByEvent->insert(event, list);
    return list;
}

QfTargetActionProtocol::TargetList* QfTargetActionProtocol::targetForEvent(QfUIControlEvents event,
                                                                           bool create) {
    return targetForEvent(keyForEvent(event), create);
}

const char* QfTargetActionProtocol::keyForEvent(QfUIControlEvents event) {
    QfTouchDispatcher* dispatcher = QfTouchDispatcher::sharedManager();
    // The value is looked up whole, not bit by bit: a combination without its own table entry gets
    // the name of QfUIControlEventNone.
    return dispatcher ? dispatcher->getEventNameForEventIndex(event) : nullptr;
}

QfUIControlEvents QfTargetActionProtocol::eventForKey(const char* name) {
    QfTouchDispatcher* dispatcher = QfTouchDispatcher::sharedManager();
    // 0 may mean no dispatcher, a null name, an unknown name or QfUIControlEventNone itself;
    // callers cannot tell these apart.
    return dispatcher && name ? dispatcher->getEventIndexForEventName(name) : 0;
}

// Sending

void QfTargetActionProtocol::sendActionsForEvent(const char* event) {
    // Worked out afresh because _owner is set only by a registration, and an object may send
    // before it has any targets.
    engine::Ref* sender = self();
    if (!sender || !event) return;
    QfNotificationCenter::sharedManager()->sendActionForEvent(event, sender);
}

void QfTargetActionProtocol::sendActionsForEvent(QfUIControlEvents event) {
    sendActionsForEvent(keyForEvent(event));
}

void QfTargetActionProtocol::sendActionsForEvent(const char* event, bool value) {
    engine::Ref* sender = self();
    if (!sender || !event) return;
    QfNotificationCenter::sharedManager()->sendActionForEvent(event, sender, value);
}

void QfTargetActionProtocol::sendActionsForEvent(QfUIControlEvents event, bool value) {
    sendActionsForEvent(keyForEvent(event), value);
}

void QfTargetActionProtocol::sendActionsForEvent(engine::Ref* object, const char* event) {
    engine::Ref* sender = self();
    if (!sender || !event) return;
    // The object travels as the argument and plays no part in the filtering, which goes by the
    // sender; a null one is passed on as it is.
    QfNotificationCenter::sharedManager()->sendActionForEvent(event, sender, object);
}

void QfTargetActionProtocol::sendActionsForEvent(engine::Ref* object, QfUIControlEvents event) {
    sendActionsForEvent(object, keyForEvent(event));
}

void QfTargetActionProtocol::sendActionsForEvent(engine::Touch* touch, const char* controlEvent) {
    engine::Ref* sender = self();
    if (!sender || !controlEvent) return;
    // This object goes in twice, as the sender that targets are filtered on and as the "object"
    // they receive. A null touch does not stop the action: the dispatcher just leaves out the
    // "touch" entry. The pointer's declared type chooses this form, so a touch held as
    // engine::Ref* goes to the object form instead.
    QfTouchDispatcher::sharedManager()->sendActionForEvent(controlEvent, sender, sender, touch);
}

void QfTargetActionProtocol::sendActionsForEvent(engine::Touch* touch, QfUIControlEvents controlEvent) {
    sendActionsForEvent(touch, keyForEvent(controlEvent));
}
