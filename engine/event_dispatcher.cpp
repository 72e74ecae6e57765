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

std::atomic<unsigned int> EventListener::s_stateChanges{0};

namespace {

// The listener IDs of the kinds the dispatcher handles itself, made once: building one per event would
// allocate (they are longer than the short-string buffer).
const std::string& oneByOneID() {
    static const std::string id(EventListenerTouchOneByOne::LISTENER_ID);
    return id;
}
const std::string& allAtOnceID() {
    static const std::string id(EventListenerTouchAllAtOnce::LISTENER_ID);
    return id;
}
const std::string& keyboardID() {
    static const std::string id(EventListenerKeyboard::LISTENER_ID);
    return id;
}

bool drawsBefore(const Node* a, const Node* b) {
    return a->getLocalZOrder() != b->getLocalZOrder() ? a->getLocalZOrder() < b->getLocalZOrder()
                                                      : a->getOrderOfArrival() < b->getOrderOfArrival();
}

void collectTree(Node* node, bool recursive, std::unordered_set<const Node*>& nodes) {
    if (!node) return;
    nodes.insert(node);
    if (!recursive) return;
    for (Node* child : node->getChildren()) collectTree(child, true, nodes);
}

}  // namespace

// A scratch vector for the length of a scope.
template <class T>
class EventDispatcher::Lease {
  public:
    explicit Lease(Scratch<T>& scratch) : _scratch(scratch), _vector(scratch.take()) {}
    ~Lease() { _scratch.giveBack(); }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    std::vector<T>& operator*() { return _vector; }
    std::vector<T>* operator->() { return &_vector; }

  private:
    Scratch<T>& _scratch;
    std::vector<T>& _vector;
};

// Marks a dispatch under way. The listeners of a dispatch are held by pointer, not retained one by one:
// instead no listener is released while any dispatch runs, and those unregistered meanwhile are released
// when the outermost one ends.
class EventDispatcher::Dispatching {
  public:
    explicit Dispatching(EventDispatcher* dispatcher) : _dispatcher(dispatcher) {
        ++_dispatcher->_dispatching;
    }
    ~Dispatching() {
        if (--_dispatcher->_dispatching > 0) return;
        // One at a time: a release may run a destructor that comes back here.
        std::vector<EventListener*>& later = _dispatcher->_releaseLater;
        while (!later.empty()) {
            EventListener* listener = later.back();
            later.pop_back();
            listener->release();
        }
    }
    Dispatching(const Dispatching&) = delete;
    Dispatching& operator=(const Dispatching&) = delete;

  private:
    EventDispatcher* _dispatcher;
};

EventDispatcher::~EventDispatcher() {
    removeAllEventListeners();
}

void EventDispatcher::addEventListenerWithSceneGraphPriority(EventListener* listener, Node* node) {
    if (!listener || !node || listener->isRegistered() || !listener->checkAvailable() || !fitsItsID(listener))
        return;
    listener->_node = node;
    listener->_fixedPriority = 0;
    listener->setSilenced(EventListener::kPaused, node->isPaused());
    addListener(listener);
}

void EventDispatcher::addEventListenerWithFixedPriority(EventListener* listener, int fixedPriority) {
    if (!listener || fixedPriority == 0 || listener->isRegistered() || !listener->checkAvailable() ||
        !fitsItsID(listener))
        return;
    listener->_node = nullptr;
    listener->_fixedPriority = fixedPriority;
    listener->setSilenced(EventListener::kPaused, false);
    addListener(listener);
}

bool EventDispatcher::fitsItsID(const EventListener* listener) {
    // A custom event called after a kind would reach listeners of another class than the walk expects.
    const ListenerID& id = listener->_listenerID;
    if (id == oneByOneID()) return listener->_type == EventListener::Type::TOUCH_ONE_BY_ONE;
    if (id == allAtOnceID()) return listener->_type == EventListener::Type::TOUCH_ALL_AT_ONCE;
    if (id == keyboardID()) return listener->_type == EventListener::Type::KEYBOARD;
    return true;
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
    listener->setSilenced(EventListener::kUnregistered, false);
    ++_listenersVersion;
    _listeners[listener->_listenerID].list.push_back(listener);
    if (listener->_node) _nodeListeners[listener->_node].push_back(listener);
}

void EventDispatcher::releaseListener(EventListener* listener) {
    listener->setSilenced(EventListener::kUnregistered, true);
    listener->_node = nullptr;
    // A claim outliving the registration would never see its touch end.
    if (listener->_type == EventListener::Type::TOUCH_ONE_BY_ONE) {
        auto* touchListener = static_cast<EventListenerTouchOneByOne*>(listener);
        touchListener->unclaimAll();
        _claimers.erase(std::remove(_claimers.begin(), _claimers.end(), touchListener), _claimers.end());
    }
    if (_dispatching > 0) {
        _releaseLater.push_back(listener);
    } else {
        listener->release();
    }
}

std::vector<EventListener*>* EventDispatcher::listenersOfNode(const Node* node) {
    auto it = _nodeListeners.find(node);
    return it == _nodeListeners.end() ? nullptr : &it->second;
}

template <class Pred>
void EventDispatcher::removeListenersIf(Pred pred) {
    std::vector<EventListener*> removed;
    for (auto it = _listeners.begin(); it != _listeners.end();) {
        std::vector<EventListener*>& list = it->second.list;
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
    if (!listener || !listener->isRegistered()) return;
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
        for (EventListener* l : *ofNode) l->setSilenced(EventListener::kPaused, paused);
    if (!recursive) return;
    for (Node* child : node->getChildren()) setPausedInTree(child, true, paused);
}

void EventDispatcher::setPriority(EventListener* listener, int fixedPriority) {
    if (!listener || !listener->isRegistered() || listener->_node || fixedPriority == 0) return;
    listener->_fixedPriority = fixedPriority;
    ++_listenersVersion;
}

bool EventDispatcher::hasEventListener(const ListenerID& listenerID) const {
    return getListenerCount(listenerID) > 0;
}

size_t EventDispatcher::getListenerCount(const ListenerID& listenerID) const {
    auto it = _listeners.find(listenerID);
    return it == _listeners.end() ? 0 : it->second.list.size();
}

// Dispatch order

// Entries are only erased, and only added, along with a new _listenersVersion; until then a pointer to one
// stays good.
EventDispatcher::Registered* EventDispatcher::registeredFor(const ListenerID& listenerID, Lookup* lookup) {
    if (lookup && lookup->valid && lookup->listenersVersion == _listenersVersion) return lookup->registered;
    auto it = _listeners.find(listenerID);
    Registered* registered = it == _listeners.end() ? nullptr : &it->second;
    if (lookup) *lookup = Lookup{true, _listenersVersion, registered};
    return registered;
}

EventDispatcher::Order EventDispatcher::listenersInOrder(Registered* registered, bool withBegan) {
    if (!registered) return Order();
    const std::vector<EventListener*>& list = registered->list;
    OrderCache& cache = registered->order;

    const bool sameListeners = cache.valid && cache.listenersVersion == _listenersVersion;
    // The set of listeners decides whether the tree matters at all.
    const bool hasSceneGraph = sameListeners ? cache.hasSceneGraph
                                             : std::any_of(list.begin(), list.end(),
                                                           [](const EventListener* l) { return l->_node; });
    const Node* scene =
        hasSceneGraph && Director::hasInstance() ? Director::getInstance()->getRunningScene() : nullptr;
    if (sameListeners &&
        (!hasSceneGraph || (cache.treeStamp == Node::getTreeStamp() && cache.scene == scene)))
        return cache.ordered;

    // Every listener of a node in the scene is marked with the node's draw position in this pass.
    ++_orderPass;
    if (scene) {
        size_t next = 0;
        numberInDrawOrder(scene, next);
    }
    // Nodes not running are kept in the order (the dispatch skips them): running or not does not change
    // the tree stamp.
    _orderEntries.clear();
    for (size_t i = 0; i < list.size(); ++i) {
        EventListener* l = list[i];
        if (l->_node) {
            if (l->_orderPass == _orderPass) {
                _orderEntries.push_back({1, -static_cast<long long>(l->_drawIndex), i, l});
            } else {
                _orderEntries.push_back({2, 0, i, l});
            }
        } else {
            _orderEntries.push_back({l->_fixedPriority < 0 ? 0 : 3, l->_fixedPriority, i, l});
        }
    }
    // Registration breaks ties, so a plain sort (which needs no buffer) orders as a stable one would.
    std::sort(_orderEntries.begin(), _orderEntries.end(), [](const OrderEntry& x, const OrderEntry& y) {
        if (x.group != y.group) return x.group < y.group;
        if (x.key != y.key) return x.key < y.key;
        return x.registration < y.registration;
    });
    // Refilled in place unless a dispatch under way still walks it.
    if (!cache.ordered || cache.ordered.isShared()) cache.ordered = Order(new OrderList());
    OrderList& ordered = cache.ordered.edit();
    ordered.listeners.clear();
    for (const OrderEntry& e : _orderEntries) ordered.listeners.push_back(e.listener);
    if (withBegan) {
        readBeganEntries(ordered);
    } else {
        ordered.began.clear();
    }
    cache.valid = true;
    cache.hasSceneGraph = hasSceneGraph;
    cache.listenersVersion = _listenersVersion;
    cache.treeStamp = Node::getTreeStamp();
    cache.scene = scene;
    return cache.ordered;
}

// Children below z 0 before their parent, the rest after; sorted as a visit sorts them, without
// touching the node's own list (only a visit sorts that).
void EventDispatcher::numberInDrawOrder(const Node* node, size_t& next) {
    const std::vector<Node*>& children = node->getChildren();
    if (std::is_sorted(children.begin(), children.end(), drawsBefore)) {
        numberChildrenInDrawOrder(node, children, next);
        return;
    }
    Lease<Node*> sorted(_nodeScratch);
    sorted->assign(children.begin(), children.end());
    // Arrivals are unique, so this orders as the visit's stable sort does.
    std::sort(sorted->begin(), sorted->end(), drawsBefore);
    numberChildrenInDrawOrder(node, *sorted, next);
}

void EventDispatcher::numberChildrenInDrawOrder(const Node* node, const std::vector<Node*>& children,
                                                size_t& next) {
    size_t i = 0;
    for (; i < children.size() && children[i]->getLocalZOrder() < 0; ++i)
        numberInDrawOrder(children[i], next);
    const size_t position = next++;
    if (std::vector<EventListener*>* ofNode = listenersOfNode(node)) {
        for (EventListener* l : *ofNode) {
            l->_orderPass = _orderPass;
            l->_drawIndex = position;
        }
    }
    for (; i < children.size(); ++i) numberInDrawOrder(children[i], next);
}

inline bool EventDispatcher::mayHear(const EventListener* l) {
    return !l->_silenced && (!l->_node || l->_node->isRunning());
}

void EventDispatcher::dispatchEventToListeners(const ListenerID& listenerID, Event* event,
                                               const std::function<bool(EventListener*)>& onEvent) {
    dispatchToListeners(registeredFor(listenerID), event, onEvent);
}

void EventDispatcher::dispatchToListeners(Registered* registered, Event* event,
                                          const std::function<bool(EventListener*)>& onEvent) {
    if (!registered) return;
    Dispatching dispatching(this);
    const Order listeners = listenersInOrder(registered);
    if (!listeners) return;
    for (EventListener* l : *listeners) {
        if (event->isStopped()) break;
        if (!mayHear(l)) continue;
        event->setCurrentTarget(l->_node);
        bool swallowed = onEvent(l);
        event->setCurrentTarget(nullptr);
        if (swallowed) break;
    }
}

// Touches

void EventDispatcher::claim(EventListenerTouchOneByOne* listener, Touch* touch) {
    if (listener->hasClaimed(touch)) return;
    if (listener->_claimedTouches.empty()) _claimers.push_back(listener);
    listener->claim(touch);
}

void EventDispatcher::dropClaimer(EventListenerTouchOneByOne* listener) {
    _claimers.erase(std::remove(_claimers.begin(), _claimers.end(), listener), _claimers.end());
}

void EventDispatcher::readBeganEntries(OrderList& list) {
    list.stateStamp = EventListener::s_stateChanges.load(std::memory_order_relaxed);
    list.began.resize(list.listeners.size());
    for (size_t i = 0; i < list.listeners.size(); ++i) {
        // Only the one-by-one kind is filed under its ID.
        const auto* l = static_cast<const EventListenerTouchOneByOne*>(list.listeners[i]);
        const uint8_t flags = l->_silenced ? kSilent : l->_node && l->_turnsDownOutsideNode ? kTurnsDown : 0;
        list.began[i] = BeganEntry{l->_touchBegan, l->_touchBeganContext, l->_node, flags};
    }
}

// Every touch that begins walks here until a listener claims and swallows it: kept lean, a function of
// its own so that the walk keeps what it needs in registers. It reads the entries in a row and each
// node, as a hit test would, and looks at a listener only when it claims; any change to a listener
// (a call may make one, even unregister it) has the entries read again. The current target is cleared
// once the walk is over (nothing looks at it in between), and a stop can only come from a call.
bool EventDispatcher::dispatchBegan(OrderList& order, Touch* touch, EventTouch* event) {
    const std::atomic<unsigned int>& changes = EventListener::s_stateChanges;
    if (order.stateStamp != changes.load(std::memory_order_relaxed)) readBeganEntries(order);
    // Without a touch there is no point to test: the listeners are asked as they are.
    const uint8_t tested = touch ? kTurnsDown : kSilent | kTurnsDown;
    Vec2 location = touch ? touch->getLocation() : Vec2::ZERO;
    // Read again in place, never resized: the entries stay where they are.
    const BeganEntry* entries = order.began.data();
    const size_t count = order.began.size();
    for (size_t i = 0; i < count; ++i) {
        const BeganEntry& e = entries[i];
        if (e.flags == tested) {
            // First: it turns down nearly every listener, and whether the node runs matters only to a
            // touch on it. The node is alive, its listener registered.
            const Node* node = e.node;
            const Size& size = node->getContentSize();
            if (!node->getUserObject() &&
                !Rect(0, 0, size.width, size.height)
                     .containsPoint(node->getWorldToNodeTransform().apply(location)))
                continue;
        } else if (e.flags & kSilent) {
            continue;
        }
        if (e.node && !e.node->isRunning()) continue;
        event->setCurrentTarget(e.node);
        const bool claims = e.began(e.context, touch, event);
        if (order.stateStamp != changes.load(std::memory_order_relaxed)) readBeganEntries(order);
        location = touch ? touch->getLocation() : Vec2::ZERO;
        if (claims) {
            auto* listener = static_cast<EventListenerTouchOneByOne*>(order.listeners[i]);
            event->setCurrentTarget(nullptr);
            // Unregistered by its own callback: it would never hear the touch again.
            if (listener->isRegistered()) claim(listener, touch);
            if (listener->_needSwallow) return true;
        }
        if (event->isStopped()) break;
    }
    event->setCurrentTarget(nullptr);
    return false;
}

void EventDispatcher::dispatchTouchEvent(EventTouch* event) {
    const EventTouch::EventCode code = event->getEventCode();
    if (event->getTouches().empty()) return;
    Dispatching dispatching(this);
    // Copied: a listener may give the event other touches meanwhile.
    Lease<Touch*> touches(_touchScratch);
    Lease<Touch*> unswallowed(_touchScratch);
    for (Touch* touch : event->getTouches()) {
        touches->push_back(touch);
        unswallowed->push_back(touch);
    }

    // Taken when first needed: a move or an end usually has a single claimer and needs no order.
    Order oneByOne;
    bool ordered = false;
    // One claimer's turn at a move, end or cancel of one touch; true when it swallowed the touch.
    auto hear = [&](EventListenerTouchOneByOne* listener, Touch* touch) {
        bool claimed = false;
        event->setCurrentTarget(listener->_node);
        switch (code) {
            case EventTouch::EventCode::BEGAN:
                break;  // walked apart below
            case EventTouch::EventCode::MOVED:
                claimed = listener->hasClaimed(touch);
                if (claimed && listener->onTouchMoved) listener->onTouchMoved(touch, event);
                break;
            case EventTouch::EventCode::ENDED:
            case EventTouch::EventCode::CANCELLED: {
                // The claim's reference holds the touch through the callback.
                const RefPtr<Touch> keep = RefPtr<Touch>::adopt(listener->takeClaim(touch));
                claimed = keep != nullptr;
                if (!claimed) break;
                if (listener->_claimedTouches.empty()) dropClaimer(listener);
                const auto& callback = code == EventTouch::EventCode::ENDED ? listener->onTouchEnded
                                                                            : listener->onTouchCancelled;
                if (callback) callback(touch, event);
                break;
            }
        }
        event->setCurrentTarget(nullptr);
        if (!claimed || !listener->_needSwallow) return false;
        unswallowed->erase(std::remove(unswallowed->begin(), unswallowed->end(), touch), unswallowed->end());
        return true;
    };

    for (Touch* touch : *touches) {
        if (event->isStopped()) break;
        if (code != EventTouch::EventCode::BEGAN) {
            // Only claimers hear the rest of a touch; with one, nobody else needs a look.
            EventListenerTouchOneByOne* claimer = nullptr;
            size_t claimers = 0;
            for (EventListenerTouchOneByOne* l : _claimers) {
                if (!l->hasClaimed(touch)) continue;
                claimer = l;
                ++claimers;
            }
            if (claimers == 0) continue;
            if (claimers == 1) {
                if (mayHear(claimer)) hear(claimer, touch);
                continue;
            }
        }
        if (!ordered) {
            ordered = true;
            oneByOne = listenersInOrder(registeredFor(oneByOneID(), &_oneByOneLookup), true);
        }
        if (!oneByOne) break;
        if (code != EventTouch::EventCode::BEGAN) {
            for (EventListener* l : *oneByOne) {
                if (event->isStopped()) break;
                if (mayHear(l) && hear(static_cast<EventListenerTouchOneByOne*>(l), touch)) break;
            }
            continue;
        }
        if (dispatchBegan(oneByOne.edit(), touch, event))
            unswallowed->erase(std::remove(unswallowed->begin(), unswallowed->end(), touch),
                               unswallowed->end());
    }
    if (unswallowed->empty() || event->isStopped()) return;

    Registered* allAtOnce = registeredFor(allAtOnceID(), &_allAtOnceLookup);
    if (!allAtOnce) return;
    dispatchToListeners(allAtOnce, event, [&](EventListener* l) {
        auto* listener = static_cast<EventListenerTouchAllAtOnce*>(l);
        const std::vector<Touch*>& heard = *unswallowed;
        switch (code) {
            case EventTouch::EventCode::BEGAN:
                if (listener->onTouchesBegan) listener->onTouchesBegan(heard, event);
                break;
            case EventTouch::EventCode::MOVED:
                if (listener->onTouchesMoved) listener->onTouchesMoved(heard, event);
                break;
            case EventTouch::EventCode::ENDED:
                if (listener->onTouchesEnded) listener->onTouchesEnded(heard, event);
                break;
            case EventTouch::EventCode::CANCELLED:
                if (listener->onTouchesCancelled) listener->onTouchesCancelled(heard, event);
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
            const std::string& id = static_cast<EventCustom*>(event)->getEventName();
            // A custom event named after a kind's ID finds that kind's listeners, which it is not for.
            dispatchEventToListeners(id, event, [event](EventListener* l) {
                if (l->_type == EventListener::Type::CUSTOM) l->_onEvent(event);
                return false;
            });
            break;
        }
        case Event::Type::TOUCH:
            dispatchTouchEvent(static_cast<EventTouch*>(event));
            break;
        case Event::Type::KEYBOARD:
            dispatchEventToListeners(keyboardID(), event, [event](EventListener* l) {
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
