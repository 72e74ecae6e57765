#pragma once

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
    void setEnabled(bool enabled) { _enabled = enabled; }
    bool isEnabled() const { return _enabled; }

    Type getType() const { return _type; }
    const ListenerID& getListenerID() const { return _listenerID; }
    bool isRegistered() const { return _registered; }
    // 0 for scene-graph listeners.
    int getFixedPriority() const { return _fixedPriority; }
    // The node of a scene-graph listener; null otherwise.
    Node* getAssociatedNode() const { return _node; }
    bool isPaused() const { return _paused; }

  protected:
    EventListener() = default;
    bool init(Type type, const ListenerID& listenerID, std::function<void(Event*)> callback) {
        _type = type;
        _listenerID = listenerID;
        _onEvent = std::move(callback);
        return true;
    }

    // A touch listener's began callback as a plain function (see EventListenerTouchOneByOne), kept with
    // the flags below: every touch that begins reads them for every listener.
    using TouchBeganFunction = bool (*)(void* context, Touch* touch, Event* event);
    TouchBeganFunction _touchBegan = nullptr;
    void* _touchBeganContext = nullptr;

  private:
    friend class EventDispatcher;

    // First of all, right after the reference count: what every touch reads stays on one cache line.
    bool _enabled = true;
    bool _registered = false;
    bool _paused = false;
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
