#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/event_listener.h"
#include "engine/ref.h"
#include "engine/ref_ptr.h"

namespace engine {

class Event;
class EventListenerCustom;
class EventCustom;
class EventListenerTouchOneByOne;
class EventTouch;
class Node;
class Touch;

// Hands events to the listeners registered for them.
//
// Order within one listener ID: fixed priorities below 0 (ascending), then scene-graph listeners, the
// node drawn in front first (draw order of the director's running scene: children sorted by local z order
// and arrival, those below 0 behind their parent), then fixed priorities above 0 (ascending). Equal
// priorities hear in the order they were registered. Scene-graph listeners hear only while their node is
// running; nodes running outside the director's scene come after those in it.
//
// Listeners may be added and removed from inside a callback: the listeners of one dispatch are fixed when
// it starts (and kept alive until it ends: one removed meanwhile is released only when the outermost
// dispatch is over), a listener removed meanwhile is not called any more, and one added meanwhile is
// first called by the next dispatch.
//
// Touches (EventTouch): each touch goes to the one-by-one listeners in the order above. On BEGAN a
// listener whose onTouchBegan returns true claims the touch; MOVED, ENDED and CANCELLED reach only the
// listeners that claimed it (ENDED and CANCELLED end the claim). When a claimer swallows, the touch goes
// no further. A listener that turns down touches outside its node (setTurnsDownOutsideNode) is skipped,
// uncalled, for one that begins off its node's content box while the node has no user object. The
// all-at-once listeners then hear, in the same order, the touches nobody swallowed (not at all when none
// is left). Keys (EventKeyboard) reach every keyboard listener in order.
//
// A scene-graph listener starts paused when its node is paused; Node::pause and resume (so onExit and
// onEnter) pause and resume the node's listeners.
//
// Rendering thread only.
class EventDispatcher : public Ref {
  public:
    using ListenerID = EventListener::ListenerID;

    EventDispatcher() = default;
    ~EventDispatcher() override;
    EventDispatcher(const EventDispatcher&) = delete;
    EventDispatcher& operator=(const EventDispatcher&) = delete;

    // Both refuse (and leave the listener untouched) a null, unavailable or already registered listener,
    // and a custom one named after another kind's ID (such as "keyboard"); fixed priority 0 belongs to
    // the scene graph and is refused too. The listener is retained.
    void addEventListenerWithSceneGraphPriority(EventListener* listener, Node* node);
    void addEventListenerWithFixedPriority(EventListener* listener, int fixedPriority);
    // A new custom listener registered with fixed priority 1; returned for later removal.
    EventListenerCustom* addCustomEventListener(const std::string& eventName,
                                                const std::function<void(EventCustom*)>& callback);

    void removeEventListener(EventListener* listener);
    void removeEventListenersForType(EventListener::Type type);
    void removeEventListenersForTarget(Node* target, bool recursive = false);
    void removeCustomEventListeners(const std::string& customEventName);
    void removeAllEventListeners();

    void pauseEventListenersForTarget(Node* target, bool recursive = false);
    void resumeEventListenersForTarget(Node* target, bool recursive = false);
    // Ignored for scene-graph listeners and for priority 0.
    void setPriority(EventListener* listener, int fixedPriority);

    // A disabled dispatcher delivers nothing.
    void setEnabled(bool enabled) { _enabled = enabled; }
    bool isEnabled() const { return _enabled; }

    void dispatchEvent(Event* event);
    void dispatchCustomEvent(const std::string& eventName, void* optionalUserData = nullptr);

    bool hasEventListener(const ListenerID& listenerID) const;
    size_t getListenerCount(const ListenerID& listenerID) const;

  protected:
    // Calls onEvent for each listener of listenerID that may hear, in dispatch order, until onEvent returns
    // true (the event was swallowed) or the event is stopped. The current target of the event is set
    // around each call. The dispatcher of every event kind goes through here.
    void dispatchEventToListeners(const ListenerID& listenerID, Event* event,
                                  const std::function<bool(EventListener*)>& onEvent);

  private:
    // Vectors lent out by depth, so that nested dispatches each get their own and every one keeps its
    // storage from one event to the next: a dispatch in the steady state allocates nothing.
    template <class T>
    class Scratch {
      public:
        std::vector<T>& take() {
            if (_lent == _buffers.size()) _buffers.push_back(std::make_unique<std::vector<T>>());
            return *_buffers[_lent++];
        }
        void giveBack() { _buffers[--_lent]->clear(); }

      private:
        std::vector<std::unique_ptr<std::vector<T>>> _buffers;  // by pointer: lent vectors must not move
        size_t _lent = 0;
    };
    template <class T>
    class Lease;
    class Dispatching;

    void dispatchTouchEvent(EventTouch* event);
    struct OrderList;
    // Walks one touch that begins past the one-by-one listeners in order, until one claims and swallows
    // it (true) or the event is stopped.
    bool dispatchBegan(OrderList& order, Touch* touch, EventTouch* event);
    static bool mayHear(const EventListener* listener);
    // Whether the listener may be filed under its ID: the IDs of the kinds are theirs alone.
    static bool fitsItsID(const EventListener* listener);
    void claim(EventListenerTouchOneByOne* listener, Touch* touch);
    // Off the claimers once its last claim ended.
    void dropClaimer(EventListenerTouchOneByOne* listener);
    // The listeners of a node, for the lookups by node that every node's onEnter, onExit and
    // destruction makes.
    std::vector<EventListener*>* listenersOfNode(const Node* node);
    void setPausedInTree(Node* node, bool recursive, bool paused);
    void addListener(EventListener* listener);
    void releaseListener(EventListener* listener);
    template <class Pred>
    void removeListenersIf(Pred pred);
    struct Registered;
    // The registered listeners of an ID, remembered in `lookup` while no listener is added or removed
    // (the touch kinds are looked up on every event).
    struct Lookup {
        bool valid = false;
        unsigned int listenersVersion = 0;
        Registered* registered = nullptr;
    };
    Registered* registeredFor(const ListenerID& listenerID, Lookup* lookup = nullptr);
    void dispatchToListeners(Registered* registered, Event* event,
                             const std::function<bool(EventListener*)>& onEvent);

    // What the walk of a touch that begins reads of a listener, copied in dispatch order: the walk goes
    // through these in a row and the listeners' nodes, and reads no listener until one claims.
    using BeganFunction = bool (*)(void* context, Touch* touch, Event* event);
    // kSilent: the listener may not hear (disabled, unregistered or paused). kTurnsDown: it may, has a
    // node, and turns down touches outside the node (EventListenerTouchOneByOne::setTurnsDownOutsideNode).
    // Never both, so kSilent | kTurnsDown stands for "no test" in the walk.
    enum : uint8_t { kSilent = 1, kTurnsDown = 2 };
    struct BeganEntry {
        BeganFunction began;
        void* context;
        Node* node;
        uint8_t flags;
    };
    // The listeners of an ID in dispatch order, held by the cache and by every dispatch walking it. The
    // count is a plain one (rendering thread only): every touch takes an order, and an atomic count costs
    // more than the rest of a short walk.
    struct OrderList {
        std::vector<EventListener*> listeners;
        std::vector<BeganEntry> began;  // one-by-one touch listeners only
        unsigned int stateStamp = 0;    // the listeners' state changes `began` was read at
        unsigned int holders = 0;
    };
    // Reads `began` again from the listeners.
    static void readBeganEntries(OrderList& list);
    class Order {
      public:
        Order() = default;
        explicit Order(OrderList* list) : _list(list) {
            if (_list) ++_list->holders;
        }
        Order(const Order& other) : Order(other._list) {}
        Order(Order&& other) noexcept : _list(other._list) { other._list = nullptr; }
        Order& operator=(Order other) noexcept {
            std::swap(_list, other._list);
            return *this;
        }
        ~Order() {
            if (_list && --_list->holders == 0) delete _list;
        }
        explicit operator bool() const { return _list != nullptr; }
        const std::vector<EventListener*>& operator*() const { return _list->listeners; }
        // Held by someone else too (a dispatch under way).
        bool isShared() const { return _list && _list->holders > 1; }
        OrderList& edit() { return *_list; }

      private:
        OrderList* _list = nullptr;
    };
    // The listeners in dispatch order (null when there are none). A dispatch walks the order it holds;
    // one worked out again meanwhile goes to a new list, so the walk needs no copy. `withBegan` fills the
    // list's began entries as well.
    Order listenersInOrder(Registered* registered, bool withBegan = false);
    // Numbers the nodes of the tree in draw order, marking the listeners of each with its number.
    void numberInDrawOrder(const Node* node, size_t& next);
    void numberChildrenInDrawOrder(const Node* node, const std::vector<Node*>& children, size_t& next);

    // Dispatch order, while neither the listeners (_listenersVersion) nor, for an order that has
    // scene-graph listeners, the tree (Node::getTreeStamp) or the running scene changed. Every touch needs
    // it; working it out walks the whole scene.
    struct OrderCache {
        bool valid = false;
        bool hasSceneGraph = false;
        unsigned int listenersVersion = 0;
        unsigned int treeStamp = 0;
        const Node* scene = nullptr;
        Order ordered;
    };
    struct Registered {
        std::vector<EventListener*> list;  // in registration order
        OrderCache order;
    };
    // (group, key, registration): fixed below 0, scene graph in the running scene (front first), scene
    // graph elsewhere, fixed above 0.
    struct OrderEntry {
        int group;
        long long key;
        size_t registration;
        EventListener* listener;
    };

    std::unordered_map<ListenerID, Registered> _listeners;
    // Scene-graph listeners per node, in registration order.
    std::unordered_map<const Node*, std::vector<EventListener*>> _nodeListeners;
    unsigned int _listenersVersion = 0;
    bool _enabled = true;

    // One-by-one listeners holding claims: the moves and ends of a touch go to these alone.
    std::vector<EventListenerTouchOneByOne*> _claimers;
    // Depth of the dispatches under way; listeners unregistered meanwhile wait in _releaseLater.
    int _dispatching = 0;
    std::vector<EventListener*> _releaseLater;
    Lookup _oneByOneLookup;
    Lookup _allAtOnceLookup;
    Scratch<Touch*> _touchScratch;
    Scratch<Node*> _nodeScratch;
    std::vector<OrderEntry> _orderEntries;
    uint64_t _orderPass = 0;
};

}  // namespace engine
