#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "engine/ref.h"

namespace engine {

class Event;
class Node;
class Touch;

// Receives the events of one kind from the event dispatcher. The listener ID names what it listens to: the
// event name for custom events, a fixed ID per kind for the others. A listener is registered with one
// dispatcher at a time, either with a fixed priority or with the scene-graph priority of a node (the node
// drawn in front hears first).
class EventListener : public Ref {
  public:
    enum class Type {
        UNKNOWN,
        TOUCH_ONE_BY_ONE,
        TOUCH_ALL_AT_ONCE,
        KEYBOARD,
        MOUSE,
        ACCELERATION,
        FOCUS,
        GAME_CONTROLLER,
        CUSTOM,
    };
    using ListenerID = std::string;

    ~EventListener() override = default;

    // Whether the listener has what it needs to be registered (its callbacks).
    virtual bool checkAvailable() = 0;
    // A new, unregistered listener with the same callbacks (autoreleased).
    virtual EventListener* clone() = 0;

    // A disabled listener stays registered but hears nothing.
    void setEnabled(bool enabled) { setSilenced(kDisabled, !enabled); }
    bool isEnabled() const { return !(_silenced & kDisabled); }

    Type getType() const { return _type; }
    const ListenerID& getListenerID() const { return _listenerID; }
    bool isRegistered() const { return !(_silenced & kUnregistered); }
    // 0 for scene-graph listeners.
    int getFixedPriority() const { return _fixedPriority; }
    // The node of a scene-graph listener; null otherwise.
    Node* getAssociatedNode() const { return _node; }
    bool isPaused() const { return _silenced & kPaused; }

  protected:
    EventListener() = default;
    bool init(Type type, const ListenerID& listenerID, std::function<void(Event*)> callback) {
        _type = type;
        _listenerID = listenerID;
        _onEvent = std::move(callback);
        return true;
    }

    // What the dispatcher calls for a touch that begins (see EventListenerTouchOneByOne): never null for a
    // one-by-one listener, so that the walk past every listener has one call and no branch. Kept with the
    // fields below: every touch that begins reads them for every listener.
    using TouchBeganFunction = bool (*)(void* context, Touch* touch, Event* event);
    TouchBeganFunction _touchBegan = nullptr;
    void* _touchBeganContext = nullptr;
    // The dispatcher keeps copies of what a touch reads of each listener beside its dispatch order; any
    // change to them (state, began function) on any listener tells it to read them again.
    static void stateChanged() { s_stateChanges.fetch_add(1, std::memory_order_relaxed); }

  private:
    friend class EventDispatcher;

    // Why the listener may not hear, one bit each: every touch tests them all at once.
    enum : uint8_t { kDisabled = 1, kUnregistered = 2, kPaused = 4 };
    void setSilenced(uint8_t reason, bool on) {
        const auto silenced = static_cast<uint8_t>(on ? _silenced | reason : _silenced & ~reason);
        if (silenced == _silenced) return;
        _silenced = silenced;
        stateChanged();
    }
    static std::atomic<unsigned int> s_stateChanges;

    // First of all, right after the reference count: what a dispatch reads stays on one cache line.
    uint8_t _silenced = kUnregistered;
    Type _type = Type::UNKNOWN;
    Node* _node = nullptr;  // not retained: a node removes its listeners when destroyed
    int _fixedPriority = 0;
    // The dispatcher's working out of the dispatch order: the draw position of the node, valid when
    // _orderPass is that of the pass under way.
    uint64_t _orderPass = 0;
    size_t _drawIndex = 0;
    ListenerID _listenerID;

  protected:
    std::function<void(Event*)> _onEvent;
};

}  // namespace engine
