#include "engine/event_dispatcher.h"

#include <algorithm>
#include <unordered_set>

#include "engine/director.h"
#include "engine/event.h"
#include "engine/event_custom.h"
#include "engine/event_keyboard.h"
#include "engine/event_listener_custom.h"
#include "engine/event_listener_keyboard.h"
#include "engine/event_listener_touch.h"
#include "engine/event_touch.h"
#include "engine/node.h"
#include "engine/scene.h"
#include "engine/touch.h"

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
    listener->_paused = node->isPaused();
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
    ++_listenersVersion;
    _listeners[listener->_listenerID].push_back(listener);
    if (listener->_node) _nodeListeners[listener->_node].push_back(listener);
}

void EventDispatcher::releaseListener(EventListener* listener) {
    listener->_registered = false;
    listener->_node = nullptr;
    // A claim outliving the registration would never see its touch end.
    if (listener->_type == EventListener::Type::TOUCH_ONE_BY_ONE)
        static_cast<EventListenerTouchOneByOne*>(listener)->unclaimAll();
    listener->release();
}

std::vector<EventListener*>* EventDispatcher::listenersOfNode(const Node* node) {
    auto it = _nodeListeners.find(node);
    return it == _nodeListeners.end() ? nullptr : &it->second;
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
    for (EventListener* listener : removed) {
        if (!listener->_node) continue;
        auto found = _nodeListeners.find(listener->_node);
        if (found == _nodeListeners.end()) continue;
        std::vector<EventListener*>& ofNode = found->second;
        ofNode.erase(std::remove(ofNode.begin(), ofNode.end(), listener), ofNode.end());
        if (ofNode.empty()) _nodeListeners.erase(found);
    }
    if (!removed.empty()) ++_listenersVersion;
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
    if (!recursive) {
        // Every node destroyed comes here: most have no listener at all.
        if (!listenersOfNode(target)) return;
        removeListenersIf([target](EventListener* l) { return l->_node == target; });
        return;
    }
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
    setPausedInTree(target, recursive, true);
}

void EventDispatcher::resumeEventListenersForTarget(Node* target, bool recursive) {
    setPausedInTree(target, recursive, false);
}

// A walk of the tree itself, without collecting it first: nodes enter and leave the stage every frame
// in scrolling lists, and this must not allocate.
void EventDispatcher::setPausedInTree(Node* node, bool recursive, bool paused) {
    if (!node) return;
    if (std::vector<EventListener*>* ofNode = listenersOfNode(node))
        for (EventListener* l : *ofNode) l->_paused = paused;
    if (!recursive) return;
    for (Node* child : node->getChildren()) setPausedInTree(child, true, paused);
}

void EventDispatcher::setPriority(EventListener* listener, int fixedPriority) {
    if (!listener || !listener->_registered || listener->_node || fixedPriority == 0) return;
    listener->_fixedPriority = fixedPriority;
    ++_listenersVersion;
}

bool EventDispatcher::hasEventListener(const ListenerID& listenerID) const {
    return getListenerCount(listenerID) > 0;
}

size_t EventDispatcher::getListenerCount(const ListenerID& listenerID) const {
    auto it = _listeners.find(listenerID);
    return it == _listeners.end() ? 0 : it->second.size();
}

std::vector<RefPtr<EventListener>> EventDispatcher::listenersInOrder(const ListenerID& listenerID) const {
    auto it = _listeners.find(listenerID);
    if (it == _listeners.end()) return {};
    const std::vector<EventListener*>& list = it->second;

    bool anySceneGraph = std::any_of(list.begin(), list.end(), [](EventListener* l) { return l->_node; });
    const Node* scene =
        anySceneGraph && Director::hasInstance() ? Director::getInstance()->getRunningScene() : nullptr;
    OrderCache& cache = _orderCache[listenerID];
    if (cache.listenersVersion == _listenersVersion && cache.treeStamp == Node::getTreeStamp() &&
        cache.scene == scene && !cache.ordered.empty())
        return {cache.ordered.begin(), cache.ordered.end()};

    std::unordered_map<const Node*, size_t> drawOrder;
    if (scene) {
        drawOrder.reserve(256);
        numberInDrawOrder(const_cast<Node*>(scene), drawOrder);
    }

    // (group, key): fixed below 0, scene graph in the running scene, scene graph elsewhere, fixed above 0.
    struct Entry {
        int group;
        long long key;
        EventListener* listener;
    };
    std::vector<Entry> entries;
    entries.reserve(list.size());
    // Nodes not running are kept in the order (the dispatch skips them): running or not does not
    // change the tree stamp.
    for (EventListener* l : list) {
        if (l->_node) {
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
    cache.ordered.clear();
    cache.ordered.reserve(entries.size());
    for (const Entry& e : entries) cache.ordered.push_back(e.listener);
    cache.listenersVersion = _listenersVersion;
    cache.treeStamp = Node::getTreeStamp();
    cache.scene = scene;
    return {cache.ordered.begin(), cache.ordered.end()};
}

bool EventDispatcher::mayHear(const EventListener* l) {
    if (!l->_registered || !l->_enabled || l->_paused) return false;
    return !l->_node || l->_node->isRunning();
}

void EventDispatcher::dispatchEventToListeners(const ListenerID& listenerID, Event* event,
                                               const std::function<bool(EventListener*)>& onEvent) {
    const std::vector<RefPtr<EventListener>> listeners = listenersInOrder(listenerID);
    for (const RefPtr<EventListener>& held : listeners) {
        EventListener* l = held.get();
        if (event->isStopped()) break;
        if (!mayHear(l)) continue;
        event->setCurrentTarget(l->_node);
        bool swallowed = onEvent(l);
        event->setCurrentTarget(nullptr);
        if (swallowed) break;
    }
}

void EventDispatcher::dispatchTouchEvent(EventTouch* event) {
    const EventTouch::EventCode code = event->getEventCode();
    std::vector<Touch*> unswallowed = event->getTouches();
    if (unswallowed.empty()) return;

    const std::vector<RefPtr<EventListener>> oneByOne =
        listenersInOrder(EventListenerTouchOneByOne::LISTENER_ID);
    for (Touch* touch : event->getTouches()) {
        if (event->isStopped()) break;
        for (const RefPtr<EventListener>& l : oneByOne) {
            if (event->isStopped()) break;
            if (!mayHear(l.get())) continue;
            auto* listener = static_cast<EventListenerTouchOneByOne*>(l.get());
            bool claimed = false;
            event->setCurrentTarget(listener->_node);
            switch (code) {
                case EventTouch::EventCode::BEGAN:
                    claimed = listener->onTouchBegan && listener->onTouchBegan(touch, event);
                    // Unregistered by its own callback: it would never hear the touch again.
                    if (claimed && listener->_registered) listener->claim(touch);
                    break;
                case EventTouch::EventCode::MOVED:
                    claimed = listener->hasClaimed(touch);
                    if (claimed && listener->onTouchMoved) listener->onTouchMoved(touch, event);
                    break;
                case EventTouch::EventCode::ENDED:
                case EventTouch::EventCode::CANCELLED: {
                    claimed = listener->hasClaimed(touch);
                    if (!claimed) break;
                    RefPtr<Touch> keep(touch);
                    listener->unclaim(touch);
                    const auto& callback = code == EventTouch::EventCode::ENDED ? listener->onTouchEnded
                                                                                : listener->onTouchCancelled;
                    if (callback) callback(touch, event);
                    break;
                }
            }
            event->setCurrentTarget(nullptr);
            if (claimed && listener->_needSwallow) {
                unswallowed.erase(std::remove(unswallowed.begin(), unswallowed.end(), touch),
                                  unswallowed.end());
                break;
            }
        }
    }
    if (unswallowed.empty() || event->isStopped()) return;

    dispatchEventToListeners(EventListenerTouchAllAtOnce::LISTENER_ID, event, [&](EventListener* l) {
        auto* listener = static_cast<EventListenerTouchAllAtOnce*>(l);
        switch (code) {
            case EventTouch::EventCode::BEGAN:
                if (listener->onTouchesBegan) listener->onTouchesBegan(unswallowed, event);
                break;
            case EventTouch::EventCode::MOVED:
                if (listener->onTouchesMoved) listener->onTouchesMoved(unswallowed, event);
                break;
            case EventTouch::EventCode::ENDED:
                if (listener->onTouchesEnded) listener->onTouchesEnded(unswallowed, event);
                break;
            case EventTouch::EventCode::CANCELLED:
                if (listener->onTouchesCancelled) listener->onTouchesCancelled(unswallowed, event);
                break;
        }
        return false;
    });
}

void EventDispatcher::dispatchEvent(Event* event) {
    if (!_enabled || !event) return;
    RefPtr<EventDispatcher> self(this);  // a callback may drop the last reference (a director torn down)
    RefPtr<Event> keep(event);
    switch (event->getType()) {
        case Event::Type::CUSTOM: {
            std::string id = static_cast<EventCustom*>(event)->getEventName();
            dispatchEventToListeners(id, event, [event](EventListener* l) {
                l->_onEvent(event);
                return false;
            });
            break;
        }
        case Event::Type::TOUCH:
            dispatchTouchEvent(static_cast<EventTouch*>(event));
            break;
        case Event::Type::KEYBOARD:
            dispatchEventToListeners(EventListenerKeyboard::LISTENER_ID, event, [event](EventListener* l) {
                l->_onEvent(event);
                return false;
            });
            break;
        default:
            // Mouse, acceleration, focus and controllers are not used on the game's devices.
            break;
    }
}

void EventDispatcher::dispatchCustomEvent(const std::string& eventName, void* optionalUserData) {
    EventCustom event(eventName);
    event.setUserData(optionalUserData);
    dispatchEvent(&event);
}

}  // namespace engine
