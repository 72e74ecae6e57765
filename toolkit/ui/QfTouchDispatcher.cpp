#include "toolkit/ui/QfTouchDispatcher.h"

#include <cstring>

#include "engine/event.h"
#include "engine/event_dispatcher.h"
#include "engine/event_listener_touch.h"
#include "engine/node.h"
#include "engine/touch.h"
#include "foundation/QfGeometry.h"
#include "foundation/QfMap.h"
#include "foundation/QfMapKit.h"
#include "foundation/QfNotificationCenter.h"
#include "foundation/QfValue.h"
#include "toolkit/nodes/QfTouchProtocol.h"

namespace {

struct EventName {
    QfUIControlEvents value;
    const char* name;
};

// The one text of each name: registrations, removals and sends all pass these addresses.
const EventName kEventNames[] = {
    {QfUIControlEventNone, "QfUIControlEventNone"},
    {QfUIControlEventTouchDown, "QfUIControlEventTouchDown"},
    {QfUIControlEventTouchDownRepeat, "QfUIControlEventTouchDownRepeat"},
    {QfUIControlEventTouchDragInside, "QfUIControlEventTouchDragInside"},
    {QfUIControlEventTouchDragOutside, "QfUIControlEventTouchDragOutside"},
    {QfUIControlEventTouchDragEnter, "QfUIControlEventTouchDragEnter"},
    {QfUIControlEventTouchDragExit, "QfUIControlEventTouchDragExit"},
    {QfUIControlEventTouchUpInside, "QfUIControlEventTouchUpInside"},
    {QfUIControlEventTouchUpOutside, "QfUIControlEventTouchUpOutside"},
    {QfUIControlEventTouchCancel, "QfUIControlEventTouchCancel"},
    {QfUIControlEventTouchDragStarted, "QfUIControlEventTouchDragStarted"},
    {QfUIControlEventTouchDragMoved, "QfUIControlEventTouchDragMoved"},
    {QfUIControlEventTouchDragEnded, "QfUIControlEventTouchDragEnded"},
    {QfUIControlEventTouchDragCancelled, "QfUIControlEventTouchDragCancelled"},
    {QfUIControlEventStateChanged, "QfUIControlEventStateChanged"},
    {QfUIControlEventAllTouchEvents, "QfUIControlEventAllTouchEvents"},
    {QfUIControlEventApplicationReserved, "QfUIControlEventApplicationReserved"},
    {QfUIControlEventSystemReserved, "QfUIControlEventSystemReserved"},
    {QfUIControlEventAllEvents, "QfUIControlEventAllEvents"},
};

// Most nodes carry no dictionary; the key is made once for those that do.
const std::string& touchToleranceKey() {
    static const std::string key("touchTolerance");
    return key;
}

// The node's content rectangle widened by the "touchTolerance" of its dictionary. Apart from the walk
// over the observers: few nodes have one.
[[gnu::noinline]] bool hitsWithTolerance(const engine::Node* node, const engine::Ref* custom,
                                         const engine::Vec2& point) {
    engine::Rect area(engine::Vec2::ZERO, node->getContentSize());
    const QfEdgeInsets tolerance = QfMapKit::getEdgeInsets(custom, touchToleranceKey());
    area.origin.x -= tolerance.left;
    area.origin.y -= tolerance.bottom;
    area.size.width += tolerance.left + tolerance.right;
    area.size.height += tolerance.bottom + tolerance.top;
    return area.containsPoint(point);
}

// A record whose listener is no longer registered for its node outlived the node (nodes take their
// listeners along when destroyed): its node pointer must not be followed.
template <class Info>
bool isLive(const Info& info) {
    return info.listener && info.listener->isRegistered() && info.listener->getAssociatedNode() == info.node;
}

// Unregisters a live record's listener from the dispatcher its node registered it with.
template <class Info>
void unregister(const Info& info) {
    if (!isLive(info)) return;
    if (engine::EventDispatcher* dispatcher = info.node->getEventDispatcher())
        dispatcher->removeEventListener(info.listener.get());
}

}  // namespace

QfTouchDispatcher* QfTouchDispatcher::createInstance() {
    return qfCreateInstance<QfTouchDispatcher>();
}

QfTouchDispatcher::QfTouchDispatcher() : _levels(1) {}

QfTouchDispatcher::~QfTouchDispatcher() {
    removeAllTouchObservers();
}

bool QfTouchDispatcher::init() {
    _eventNames.clear();
    for (const EventName& entry : kEventNames) _eventNames.emplace(entry.value, entry.name);
    return true;
}

// Switches

void QfTouchDispatcher::setDispatchTouchEnable(bool enable) {
    if (!enable) {
        ++_blockCount;
    } else if (_blockCount > 0) {
        --_blockCount;
    }
    _dispatchEnabled = _blockCount == 0;
}

// Levels

size_t QfTouchDispatcher::levelIndex(int level) const {
    if (level < 0 || static_cast<size_t>(level) >= _levels.size()) return _levels.size() - 1;
    return static_cast<size_t>(level);
}

void QfTouchDispatcher::pushRawTouchObservers() {
    _levels.emplace_back();
}

void QfTouchDispatcher::popRawTouchObservers() {
    if (_levels.size() <= 1) return;
    Level top;
    top.swap(_levels.back());
    _levels.pop_back();
    for (auto& entry : top) dropRecord(*entry.second);
}

void QfTouchDispatcher::dropRecord(TouchCallbackInfo& info) {
    // Unregistered too: a listener left with the engine would call into this dispatcher after it is
    // gone, and keep swallowing for a node that registered again in another level.
    unregister(info);
    info.listener = nullptr;
}

void QfTouchDispatcher::dropTouchesRecord(TouchesCallbackInfo& info) {
    unregister(info);
    info.listener = nullptr;
}

QfTouchDispatcher::Record QfTouchDispatcher::findRecord(Level& level, engine::Node* node) {
    if (!node) return nullptr;
    auto it = level.find(node);
    if (it == level.end()) return nullptr;
    if (isLive(*it->second)) return it->second;
    Record dead = it->second;
    level.erase(it);
    dropRecord(*dead);
    return nullptr;
}

QfTouchDispatcher::TouchesRecord QfTouchDispatcher::findTouchesRecord(engine::Node* node) {
    if (!node) return nullptr;
    auto it = _touchesObservers.find(node);
    if (it == _touchesObservers.end()) return nullptr;
    if (isLive(*it->second)) return it->second;
    TouchesRecord dead = it->second;
    _touchesObservers.erase(it);
    dropTouchesRecord(*dead);
    return nullptr;
}

namespace {
// A record of a registered listener (retained by the record) with the observer's callbacks.
template <class Info, class Listener, class Began, class Other>
std::shared_ptr<Info> makeRecord(engine::Node* node, Listener* listener, Began began, Other moved,
                                 Other ended, Other cancelled) {
    auto info = std::make_shared<Info>();
    info->node = node;
    info->protocol = dynamic_cast<QfTouchProtocol*>(node);
    info->listener.reset(listener);
    info->began = std::move(began);
    info->moved = std::move(moved);
    info->ended = std::move(ended);
    info->cancelled = std::move(cancelled);
    return info;
}
}  // namespace

// Engine callbacks. Every touch runs them for every observer until one claims it: inline, so that the
// listeners' callbacks hold them whole.

inline QfTouchDispatcher::TouchCallbackInfo* QfTouchDispatcher::topRecord(TouchCallbackInfo* own,
                                                                          engine::Node* node) {
    // A live record is the one of its node in its level, and levels only come and go at the top.
    if (own->node == node && own->level + 1 == _levels.size()) return own;
    return findRecord(_levels.back(), node).get();
}

bool QfTouchDispatcher::claimFor(TouchCallbackInfo* info, engine::Touch* touch, engine::Event* event) {
    // The callback may remove its own observer: its listener, and so the record, live on until the
    // dispatch is over.
    return info->began(touch, event);
}

inline bool QfTouchDispatcher::touchBegan(TouchCallbackInfo* own, const engine::Node* node,
                                          engine::Touch* touch, engine::Event* event) {
    // Nearly every observer hears touches away from its node: one without a dictionary (so without
    // tolerance) is turned down first, with no call and without looking at the record. The other tests
    // can only say no as well, so the order changes no answer. The listener is registered, so its node
    // (the record's) is alive.
    if (touch && !node->getUserObject()) {
        const engine::Size& size = node->getContentSize();
        if (!engine::Rect(0, 0, size.width, size.height)
                 .containsPoint(node->getWorldToNodeTransform().apply(touch->getLocation())))
            return false;
    }
    return own->owner->touchBeganNear(own, touch, event);
}

bool QfTouchDispatcher::touchBeganNear(TouchCallbackInfo* own, engine::Touch* touch, engine::Event* event) {
    if (!touch || !event) return false;
    if (!_multiTouchEnabled && touch->getId() >= 1) return false;
    engine::Node* node = event->getCurrentTarget();
    if (!node || !_dispatchEnabled) return false;
    TouchCallbackInfo* info = topRecord(own, node);
    if (!info || !info->enabled || !info->began) return false;
    const engine::Vec2 point = node->getWorldToNodeTransform().apply(touch->getLocation());
    const engine::Ref* custom = node->getUserObject();
    if (custom ? !hitsWithTolerance(node, custom, point)
               : !engine::Rect(engine::Vec2::ZERO, node->getContentSize()).containsPoint(point))
        return false;
    return claimFor(info, touch, event);
}

inline void QfTouchDispatcher::forwardTouch(TouchCallbackInfo* own, engine::Touch* touch,
                                            engine::Event* event, TouchCallback TouchCallbackInfo::*phase) {
    if (!_dispatchEnabled || !event) return;
    engine::Node* node = event->getCurrentTarget();
    if (!node) return;
    TouchCallbackInfo* info = topRecord(own, node);
    if (!info || !info->enabled || !(info->*phase)) return;
    (info->*phase)(touch, event);  // kept by its listener, as for began
}

// Single-touch observers

void QfTouchDispatcher::addRawTouchObserver(engine::Node* node, TouchBeganCallback began, TouchCallback moved,
                                            TouchCallback ended, TouchCallback cancelled, int level) {
    if (!node || !node->getEventDispatcher()) return;
    Level& records = _levels[levelIndex(level)];
    if (findRecord(records, node)) return;

    engine::EventListenerTouchOneByOne* listener = engine::EventListenerTouchOneByOne::create();
    if (!listener) return;
    Record record = makeRecord<QfTouchDispatcher::TouchCallbackInfo>(
        node, listener, std::move(began), std::move(moved), std::move(ended), std::move(cancelled));
    record->level = levelIndex(level);
    record->owner = this;
    // The listener holds its record (through its cancel callback), and the engine keeps a listener
    // alive until the dispatch that unregisters it is over: a record is there for every callback of its
    // listener, even one that removes it, with no reference taken per touch. Dropping a record lets go
    // of its listener, which ends the cycle.
    TouchCallbackInfo* info = record.get();
    listener->setSwallowTouches(true);
    listener->onTouchBegan = [info, node](engine::Touch* t, engine::Event* e) {
        return touchBegan(info, node, t, e);
    };
    // Every touch that begins passes every observer: the engine turns down those off a node without
    // a dictionary itself, with no call, and calls the rest of the test in place of onTouchBegan.
    // touchBeganNear tests the whole box again, so an observer asked anyway answers the same.
    listener->setTurnsDownOutsideNode(true);
    listener->setTouchBeganFunction(
        [](void* own, engine::Touch* t, engine::Event* e) {
            auto* record = static_cast<TouchCallbackInfo*>(own);
            return record->owner->touchBeganNear(record, t, e);
        },
        info);
    listener->onTouchMoved = [this, info](engine::Touch* t, engine::Event* e) {
        forwardTouch(info, t, e, &TouchCallbackInfo::moved);
    };
    listener->onTouchEnded = [this, info](engine::Touch* t, engine::Event* e) {
        forwardTouch(info, t, e, &TouchCallbackInfo::ended);
    };
    listener->onTouchCancelled = [record](engine::Touch* t, engine::Event* e) {
        record->owner->forwardTouch(record.get(), t, e, &TouchCallbackInfo::cancelled);
    };
    node->getEventDispatcher()->addEventListenerWithSceneGraphPriority(listener, node);
    if (!listener->isRegistered()) {
        record->listener = nullptr;
        return;
    }
    records[node] = std::move(record);
}

void QfTouchDispatcher::removeRawTouchObserver(engine::Node* node, int level) {
    Level& records = _levels[levelIndex(level)];
    Record record = findRecord(records, node);
    if (!record) return;
    records.erase(node);
    dropRecord(*record);
}

bool QfTouchDispatcher::isRawTouchObserverEnable(engine::Node* node, int level) {
    Record record = findRecord(_levels[levelIndex(level)], node);
    return record && record->enabled;
}

void QfTouchDispatcher::setRawTouchObserverEnable(engine::Node* node, bool enable, int level) {
    if (Record record = findRecord(_levels[levelIndex(level)], node)) record->enabled = enable;
}

engine::EventListenerTouchOneByOne* QfTouchDispatcher::getRawTouchListener(engine::Node* node, int level) {
    Record record = findRecord(_levels[levelIndex(level)], node);
    return record ? record->listener.get() : nullptr;
}

bool QfTouchDispatcher::isRawTouchObserverEnableWithProtocol(const QfTouchProtocol* protocol) {
    if (!protocol) return false;
    for (auto& entry : _levels.back()) {
        const TouchCallbackInfo& info = *entry.second;
        if (info.protocol == protocol && isLive(info)) return info.enabled;
    }
    return false;
}

void QfTouchDispatcher::setRawTouchObserverEnableWithProtocol(const QfTouchProtocol* protocol, bool enable) {
    if (!protocol) return;
    for (auto& entry : _levels.back()) {
        TouchCallbackInfo& info = *entry.second;
        if (info.protocol == protocol && isLive(info)) {
            info.enabled = enable;
            return;
        }
    }
}

void QfTouchDispatcher::removeRawTouchObserverWithProtocol(const QfTouchProtocol* protocol) {
    if (!protocol) return;
    // Matched by the pointer kept when the record was made: this runs from the widget's destructor,
    // when the node may already be gone.
    for (Level& level : _levels) {
        for (auto it = level.begin(); it != level.end(); ++it) {
            if (it->second->protocol != protocol) continue;
            Record record = it->second;
            level.erase(it);
            dropRecord(*record);
            break;
        }
    }
}

void QfTouchDispatcher::removeRawTouchesObserverWithProtocol(const QfTouchProtocol* protocol) {
    if (!protocol) return;
    for (auto it = _touchesObservers.begin(); it != _touchesObservers.end(); ++it) {
        if (it->second->protocol != protocol) continue;
        TouchesRecord record = it->second;
        _touchesObservers.erase(it);
        dropTouchesRecord(*record);
        return;
    }
}

// Multi-touch observers

void QfTouchDispatcher::addRawTouchesObserver(engine::Node* node, TouchesCallback began,
                                              TouchesCallback moved, TouchesCallback ended,
                                              TouchesCallback cancelled) {
    if (!node || !node->getEventDispatcher()) return;
    if (findTouchesRecord(node)) return;

    engine::EventListenerTouchAllAtOnce* listener = engine::EventListenerTouchAllAtOnce::create();
    if (!listener) return;
    using Touches = std::vector<engine::Touch*>;
    listener->onTouchesBegan = [this](const Touches& t, engine::Event* e) {
        forwardTouches(t, e, &TouchesCallbackInfo::began);
    };
    listener->onTouchesMoved = [this](const Touches& t, engine::Event* e) {
        forwardTouches(t, e, &TouchesCallbackInfo::moved);
    };
    listener->onTouchesEnded = [this](const Touches& t, engine::Event* e) {
        forwardTouches(t, e, &TouchesCallbackInfo::ended);
    };
    listener->onTouchesCancelled = [this](const Touches& t, engine::Event* e) {
        forwardTouches(t, e, &TouchesCallbackInfo::cancelled);
    };
    node->getEventDispatcher()->addEventListenerWithSceneGraphPriority(listener, node);
    if (!listener->isRegistered()) return;

    _touchesObservers[node] = makeRecord<QfTouchDispatcher::TouchesCallbackInfo>(
        node, listener, std::move(began), std::move(moved), std::move(ended), std::move(cancelled));
}

void QfTouchDispatcher::removeRawTouchesObserver(engine::Node* node) {
    TouchesRecord record = findTouchesRecord(node);
    if (!record) return;
    _touchesObservers.erase(node);
    dropTouchesRecord(*record);
}

bool QfTouchDispatcher::isRawTouchesObserverEnable(engine::Node* node) {
    TouchesRecord record = findTouchesRecord(node);
    return record && record->enabled;
}

void QfTouchDispatcher::setRawTouchesObserverEnable(engine::Node* node, bool enable) {
    if (TouchesRecord record = findTouchesRecord(node)) record->enabled = enable;
}

// Multi-touch callbacks

void QfTouchDispatcher::forwardTouches(const std::vector<engine::Touch*>& touches, engine::Event* event,
                                       TouchesCallback TouchesCallbackInfo::*phase) {
    if (!_multiTouchEnabled || !_dispatchEnabled || !event) return;
    engine::Node* node = event->getCurrentTarget();
    if (!node) return;
    TouchesRecord record = findTouchesRecord(node);
    if (!record || !record->enabled) return;
    const TouchesCallback& callback = (*record).*phase;
    if (callback) callback(touches, event);
}

// Control events

const char* QfTouchDispatcher::getEventNameForEventIndex(QfUIControlEvents value) const {
    auto it = _eventNames.find(value);
    if (it != _eventNames.end()) return it->second;
    auto none = _eventNames.find(QfUIControlEventNone);
    return none != _eventNames.end() ? none->second : kEventNames[0].name;
}

QfUIControlEvents QfTouchDispatcher::getEventIndexForEventName(const char* name) const {
    if (!name) return QfUIControlEventNone;
    for (const auto& entry : _eventNames)
        if (entry.second == name || std::strcmp(entry.second, name) == 0) return entry.first;
    return QfUIControlEventNone;
}

void QfTouchDispatcher::addQfTouchObserver(engine::Ref* node, QfCallFuncTouch::Function callback,
                                           QfUIControlEvents value) {
    if (!node || !callback) return;
    QfNotificationCenter::sharedManager()->addTarget(node, std::move(callback),
                                                     getEventNameForEventIndex(value), node);
}

void QfTouchDispatcher::sendTouchEvent(engine::Ref* node, engine::Ref* sender, engine::Touch* touch,
                                       QfUIControlEvents value) {
    sendActionForEvent(getEventNameForEventIndex(value), sender, node, touch);
}

void QfTouchDispatcher::sendActionForEvent(const char* name, engine::Ref* sender, engine::Ref* object,
                                           engine::Touch* touch) {
    if (!sender || !name) return;
    QfMap* param = QfMap::create();
    if (!param) return;
    if (object) param->insert("object", object);
    if (touch) param->insert("touch", touch);
    param->insert("controlEvent", QfValue::create(static_cast<int>(getEventIndexForEventName(name))));
    QfNotificationCenter::sharedManager()->sendActionWithParam(name, sender, param);
}

void QfTouchDispatcher::removeQfTouchObservers(engine::Ref* node) {
    if (!node) return;
    QfNotificationCenter* center = QfNotificationCenter::sharedManager();
    for (const auto& entry : _eventNames) center->removeObserver(node, entry.second, node);
}

void QfTouchDispatcher::removeQfTouchObserversForEvent(engine::Ref* node, QfUIControlEvents value) {
    if (!node) return;
    QfNotificationCenter::sharedManager()->removeObserver(node, getEventNameForEventIndex(value), node);
}

void QfTouchDispatcher::removeQfTouchObserversForEvent(engine::Ref* node, const char* name) {
    if (!node || !name) return;
    // The centre compares by address: the caller's text is traded for the table's.
    for (const auto& entry : _eventNames) {
        if (std::strcmp(entry.second, name) != 0) continue;
        QfNotificationCenter::sharedManager()->removeObserver(node, entry.second, node);
        return;
    }
}

void QfTouchDispatcher::removeAllQfTouchObserversForEvent(QfUIControlEvents value) {
    QfNotificationCenter::sharedManager()->removeObserver(getEventNameForEventIndex(value));
}

void QfTouchDispatcher::removeAllQfTouchObserversForEvent(const char* name) {
    if (!name) return;
    QfNotificationCenter::sharedManager()->removeObserver(name);
}

void QfTouchDispatcher::removeAllTouchObservers() {
    if (!_eventNames.empty()) {
        QfNotificationCenter* center = QfNotificationCenter::sharedManager();
        for (const auto& entry : _eventNames) center->removeObserver(entry.second);
    }
    for (Level& level : _levels) {
        Level records;
        records.swap(level);
        for (auto& entry : records) dropRecord(*entry.second);
    }
    std::unordered_map<engine::Node*, TouchesRecord> touches;
    touches.swap(_touchesObservers);
    for (auto& entry : touches) dropTouchesRecord(*entry.second);
}
