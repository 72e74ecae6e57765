#pragma once

#include <functional>
#include <vector>

#include "engine/event_listener.h"

namespace engine {

class Event;
class Touch;

// Hears touches one at a time. A touch is claimed by the listener whose onTouchBegan returns true;
// only the claimer hears its moves, end or cancel. A listener that swallows stops a touch it claims from
// reaching the listeners after it (the one-by-one ones behind, and every all-at-once one). Available
// once onTouchBegan (or its plain form) is set.
class EventListenerTouchOneByOne : public EventListener {
  public:
    static constexpr const char* LISTENER_ID = "touch_one_by_one";

    static EventListenerTouchOneByOne* create();
    ~EventListenerTouchOneByOne() override;

    bool checkAvailable() override;
    EventListenerTouchOneByOne* clone() override;

    void setSwallowTouches(bool needSwallow) { _needSwallow = needSwallow; }
    bool isSwallowTouches() const { return _needSwallow; }
    // The touches this listener claimed and that have not ended yet.
    const std::vector<Touch*>& getClaimedTouches() const { return _claimedTouches; }

    // onTouchBegan as a plain function with its context, for listeners that every touch walks past: it
    // is called in place of onTouchBegan while set (null goes back to onTouchBegan), and is enough to
    // make the listener available.
    using BeganFunction = TouchBeganFunction;
    void setTouchBeganFunction(BeganFunction function, void* context) {
        _touchBegan = function ? function : &callOnTouchBegan;
        _touchBeganContext = function ? context : this;
        stateChanged();
    }
    BeganFunction getTouchBeganFunction() const {
        return _touchBegan == &callOnTouchBegan ? nullptr : _touchBegan;
    }

    // When set, a touch that begins outside the content box of the listener's node (in node space) is
    // turned down by the dispatcher without calling onTouchBegan, unless the node has a user object
    // (where a listener keeps what widens its box): such a node is always asked. No effect for a
    // listener without a node. For listeners that every touch walks past and that only ever claim
    // touches on their node.
    void setTurnsDownOutsideNode(bool turnsDown) {
        if (turnsDown == _turnsDownOutsideNode) return;
        _turnsDownOutsideNode = turnsDown;
        stateChanged();
    }
    bool turnsDownOutsideNode() const { return _turnsDownOutsideNode; }

    std::function<bool(Touch*, Event*)> onTouchBegan;
    std::function<void(Touch*, Event*)> onTouchMoved;
    std::function<void(Touch*, Event*)> onTouchEnded;
    std::function<void(Touch*, Event*)> onTouchCancelled;

  protected:
    EventListenerTouchOneByOne() { setTouchBeganFunction(nullptr, nullptr); }
    bool init();

  private:
    friend class EventDispatcher;
    // Stands for the plain function while none is set: calls onTouchBegan (the context is the listener).
    static bool callOnTouchBegan(void* listener, Touch* touch, Event* event);
    // Claimed touches are retained until they end or the listener is unregistered.
    void claim(Touch* touch);
    bool hasClaimed(const Touch* touch) const;
    void unclaim(Touch* touch);
    // Ends the claim and hands its reference to the caller (null if the touch was not claimed).
    Touch* takeClaim(Touch* touch);
    void unclaimAll();

    bool _needSwallow = false;
    bool _turnsDownOutsideNode = false;
    std::vector<Touch*> _claimedTouches;
};

// Hears every touch of a phase together, after the one-by-one listeners, without the touches they
// swallowed. Available once any callback is set.
class EventListenerTouchAllAtOnce : public EventListener {
  public:
    static constexpr const char* LISTENER_ID = "touch_all_at_once";

    static EventListenerTouchAllAtOnce* create();

    bool checkAvailable() override;
    EventListenerTouchAllAtOnce* clone() override;

    std::function<void(const std::vector<Touch*>&, Event*)> onTouchesBegan;
    std::function<void(const std::vector<Touch*>&, Event*)> onTouchesMoved;
    std::function<void(const std::vector<Touch*>&, Event*)> onTouchesEnded;
    std::function<void(const std::vector<Touch*>&, Event*)> onTouchesCancelled;

  protected:
    EventListenerTouchAllAtOnce() = default;
    bool init();
};

}  // namespace engine
