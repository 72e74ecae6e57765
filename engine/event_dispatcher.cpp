#include "engine/event_dispatcher.h"

#include <algorithm>
#include <unordered_set>

#include "engine/director.h"
#include "engine/event.h"
#include "engine/event_custom.h"
#include "engine/event_listener_custom.h"
#include "engine/node.h"
#include "engine/scene.h"

namespace engine {

namespace {

// Numbers every node of the tree in draw order: children below z 0 before their parent, the rest after.
void numberInDrawOrder(Node* node, std::unordered_map<const Node*, size_t>& order) {
    std::vector<Node*> children = node->getChildren();
    Node::sortNodesInDrawOrder(children);
    size_t i = 0;
    for (; i < children.size() && children[i]->getLocalZOrder() < 0; ++i)
        numberInDrawOrder(children[i], order);
    order.emplace(node, order.size());
    for (; i < children.size(); ++i) numberInDrawOrder(children[i], order);
}

void collectTree(Node* node, bool recursive, std::unordered_set<const Node*>& nodes) {
    if (!node) return;
    nodes.insert(node);
    if (!recursive) return;
    for (Node* child : node->getChildren()) collectTree(child, true, nodes);
}

}  // namespace

EventDispatcher::~EventDispatcher() {
    removeAllEventListeners();
}

void EventDispatcher::addEventListenerWithSceneGraphPriority(EventListener* listener, Node* node) {
    if (!listener || !node || listener->_registered || !listener->checkAvailable()) return;
    listener->_node = node;
    listener->_fixedPriority = 0;
    listener->_paused = false;
    addListener(listener);
}

void EventDispatcher::addEventListenerWithFixedPriority(EventListener* listener, int fixedPriority) {
    if (!listener || fixedPriority == 0 || listener->_registered || !listener->checkAvailable()) return;
    listener->_node = nullptr;
    listener->_fixedPriority = fixedPriority;
    listener->_paused = false;
    addListener(listener);
}

EventListenerCustom* EventDispatcher::addCustomEventListener(
    const std::string& eventName, const std::function<void(EventCustom*)>& callback) {
    EventListenerCustom* listener = EventListenerCustom::create(eventName, callback);
    if (!listener) return nullptr;
    addEventListenerWithFixedPriority(listener, 1);
    return listener->isRegistered() ? listener : nullptr;
}

void EventDispatcher::addListener(EventListener* listener) {
    listener->retain();
    listener->_registered = true;
    _listeners[listener->_listenerID].push_back(listener);
}

void EventDispatcher::releaseListener(EventListener* listener) {
    listener->_registered = false;
    listener->_node = nullptr;
    listener->release();
}

template <class Pred>
void EventDispatcher::removeListenersIf(Pred pred) {
    std::vector<EventListener*> removed;
    for (auto it = _listeners.begin(); it != _listeners.end();) {
        std::vector<EventListener*>& list = it->second;
        auto keep =
            std::stable_partition(list.begin(), list.end(), [&](EventListener* l) { return !pred(l); });
        removed.insert(removed.end(), keep, list.end());
        list.erase(keep, list.end());
        it = list.empty() ? _listeners.erase(it) : std::next(it);
    }
    // Released last: a listener's destructor may come back here.
    for (EventListener* listener : removed) releaseListener(listener);
}

void EventDispatcher::removeEventListener(EventListener* listener) {
    if (!listener || !listener->_registered) return;
    removeListenersIf([listener](EventListener* l) { return l == listener; });
}

void EventDispatcher::removeEventListenersForType(EventListener::Type type) {
    removeListenersIf([type](EventListener* l) { return l->_type == type; });
}

void EventDispatcher::removeEventListenersForTarget(Node* target, bool recursive) {
    if (!target) return;
    std::unordered_set<const Node*> nodes;
    collectTree(target, recursive, nodes);
    removeListenersIf([&nodes](EventListener* l) { return l->_node && nodes.count(l->_node) > 0; });
}

void EventDispatcher::removeCustomEventListeners(const std::string& customEventName) {
    removeListenersIf([&customEventName](EventListener* l) {
        return l->_type == EventListener::Type::CUSTOM && l->_listenerID == customEventName;
    });
}

void EventDispatcher::removeAllEventListeners() {
    removeListenersIf([](EventListener*) { return true; });
}

void EventDispatcher::pauseEventListenersForTarget(Node* target, bool recursive) {
    std::unordered_set<const Node*> nodes;
    collectTree(target, recursive, nodes);
    for (auto& entry : _listeners)
        for (EventListener* l : entry.second)
            if (l->_node && nodes.count(l->_node)) l->_paused = true;
}

void EventDispatcher::resumeEventListenersForTarget(Node* target, bool recursive) {
    std::unordered_set<const Node*> nodes;
    collectTree(target, recursive, nodes);
    for (auto& entry : _listeners)
        for (EventListener* l : entry.second)
            if (l->_node && nodes.count(l->_node)) l->_paused = false;
}

void EventDispatcher::setPriority(EventListener* listener, int fixedPriority) {
    if (!listener || !listener->_registered || listener->_node || fixedPriority == 0) return;
    listener->_fixedPriority = fixedPriority;
}

bool EventDispatcher::hasEventListener(const ListenerID& listenerID) const {
    return getListenerCount(listenerID) > 0;
}

size_t EventDispatcher::getListenerCount(const ListenerID& listenerID) const {
    auto it = _listeners.find(listenerID);
    return it == _listeners.end() ? 0 : it->second.size();
}

std::vector<EventListener*> EventDispatcher::listenersInOrder(const ListenerID& listenerID) const {
    std::vector<EventListener*> ordered;
    auto it = _listeners.find(listenerID);
    if (it == _listeners.end()) return ordered;
    const std::vector<EventListener*>& list = it->second;

    std::unordered_map<const Node*, size_t> drawOrder;
    bool anySceneGraph = std::any_of(list.begin(), list.end(), [](EventListener* l) { return l->_node; });
    if (anySceneGraph) {
        Scene* scene = Director::getInstance()->getRunningScene();
        if (scene) numberInDrawOrder(scene, drawOrder);
    }

    // (group, key): fixed below 0, scene graph in the running scene, scene graph elsewhere, fixed above 0.
    struct Entry {
        int group;
        long long key;
        EventListener* listener;
    };
    std::vector<Entry> entries;
    entries.reserve(list.size());
    for (EventListener* l : list) {
        if (l->_node) {
            if (!l->_node->isRunning()) continue;
            auto found = drawOrder.find(l->_node);
            if (found != drawOrder.end()) {
                entries.push_back({1, -static_cast<long long>(found->second), l});
            } else {
                entries.push_back({2, 0, l});
            }
        } else {
            entries.push_back({l->_fixedPriority < 0 ? 0 : 3, l->_fixedPriority, l});
        }
    }
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& x, const Entry& y) {
        return x.group != y.group ? x.group < y.group : x.key < y.key;
    });
    ordered.reserve(entries.size());
    for (const Entry& e : entries) ordered.push_back(e.listener);
    return ordered;
}

void EventDispatcher::dispatchEventToListeners(const ListenerID& listenerID, Event* event,
                                               const std::function<bool(EventListener*)>& onEvent) {
    std::vector<EventListener*> listeners = listenersInOrder(listenerID);
    if (listeners.empty()) return;
    for (EventListener* l : listeners) l->retain();
    for (EventListener* l : listeners) {
        if (event->isStopped()) break;
        if (!l->_registered || !l->_enabled || l->_paused) continue;
        if (l->_node && !l->_node->isRunning()) continue;
        event->setCurrentTarget(l->_node);
        bool swallowed = onEvent(l);
        event->setCurrentTarget(nullptr);
        if (swallowed) break;
    }
    for (EventListener* l : listeners) l->release();
}

void EventDispatcher::dispatchEvent(Event* event) {
    if (!_enabled || !event) return;
    retain();  // a callback may drop the last reference to this dispatcher (a director torn down)
    event->retain();
    switch (event->getType()) {
        case Event::Type::CUSTOM: {
            std::string id = static_cast<EventCustom*>(event)->getEventName();
            dispatchEventToListeners(id, event, [event](EventListener* l) {
                l->_onEvent(event);
                return false;
            });
            break;
        }
        default:
            // Touch, keyboard and the other kinds have their own dispatch; none is wired up yet.
            break;
    }
    event->release();
    release();
}

void EventDispatcher::dispatchCustomEvent(const std::string& eventName, void* optionalUserData) {
    EventCustom event(eventName);
    event.setUserData(optionalUserData);
    dispatchEvent(&event);
}

}  // namespace engine
