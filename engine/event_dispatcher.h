#pragma once

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/event_listener.h"
#include "engine/ref.h"
#include "engine/ref_ptr.h"

namespace engine {

class Event;
class EventListenerCustom;
class EventCustom;
class EventTouch;
class Node;

// Hands events to the listeners registered for them.
//
// Order within one listener ID: fixed priorities below 0 (ascending), then scene-graph listeners, the
// node drawn in front first (draw order of the director's running scene: children sorted by local z order
// and arrival, those below 0 behind their parent), then fixed priorities above 0 (ascending). Equal
// priorities hear in the order they were registered. Scene-graph listeners hear only while their node is
// running; nodes running outside the director's scene come after those in it.
//
// Listeners may be added and removed from inside a callback: the listeners of one dispatch are fixed when
// it starts (and retained until it ends), a listener removed meanwhile is not called any more, and one
// added meanwhile is first called by the next dispatch.
//
// Touches (EventTouch): each touch goes to the one-by-one listeners in the order above. On BEGAN a
// listener whose onTouchBegan returns true claims the touch; MOVED, ENDED and CANCELLED reach only the
// listeners that claimed it (ENDED and CANCELLED end the claim). When a claimer swallows, the touch goes
// no further. The all-at-once listeners then hear, in the same order, the touches nobody swallowed (not
// at all when none is left). Keys (EventKeyboard) reach every keyboard listener in order.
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

    // Both refuse (and leave the listener untouched) a null, unavailable or already registered listener;
    // fixed priority 0 belongs to the scene graph and is refused too. The listener is retained.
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
    void dispatchTouchEvent(EventTouch* event);
    static bool mayHear(const EventListener* listener);
    // The listeners of a node, for the lookups by node that every node's onEnter, onExit and
    // destruction makes.
    std::vector<EventListener*>* listenersOfNode(const Node* node);
    void setPausedInTree(Node* node, bool recursive, bool paused);
    void addListener(EventListener* listener);
    void releaseListener(EventListener* listener);
    template <class Pred>
    void removeListenersIf(Pred pred);
    // In dispatch order, each held for the length of the dispatch.
    std::vector<RefPtr<EventListener>> listenersInOrder(const ListenerID& listenerID) const;

    // Per listener ID, in registration order.
    std::unordered_map<ListenerID, std::vector<EventListener*>> _listeners;
    // Scene-graph listeners per node, in registration order.
    std::unordered_map<const Node*, std::vector<EventListener*>> _nodeListeners;
    // Dispatch order per listener ID, while neither the listeners (_listenersVersion) nor the tree
    // (Node::getTreeStamp) nor the running scene changed. Every touch needs it; working it out walks
    // the whole scene.
    struct OrderCache {
        unsigned int listenersVersion = 0;
        unsigned int treeStamp = 0;
        const Node* scene = nullptr;
        std::vector<EventListener*> ordered;
    };
    mutable std::unordered_map<ListenerID, OrderCache> _orderCache;
    unsigned int _listenersVersion = 0;
    bool _enabled = true;
};

}  // namespace engine
