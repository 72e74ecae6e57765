#pragma once

#include "engine/ref.h"
#include "engine/ref_ptr.h"

namespace engine {

class Node;
class ActionInterval;

// Something that changes a node over time.
//
// Life of an action: startWithTarget() binds it to a node, step(dt) advances it by one frame's time,
// update(t) applies its state at normalised time t (0 = start, 1 = end), stop() unbinds it. The action
// manager calls startWithTarget when the action is added, step once per frame, and stop once isDone()
// turns true. An action removed before it is done is released without stop(): removal may happen in the
// middle of its own step, where stopping would pull the target from under the running code.
//
// Actions do not retain their target; the action manager keeps it alive while it steps the action.
class Action : public Ref {
  public:
    static constexpr int INVALID_TAG = -1;

    // A new, unstarted action with the same configuration, autoreleased.
    virtual Action* clone() const = 0;
    // The action that undoes this one, autoreleased; nullptr when there is none.
    virtual Action* reverse() const;

    virtual bool isDone() const;
    virtual void startWithTarget(Node* target);
    virtual void stop();
    virtual void step(float dt);
    virtual void update(float t);

    Node* getTarget() const { return _target; }
    void setTarget(Node* target) { _target = target; }
    // The node the action was last started on; kept after stop().
    Node* getOriginalTarget() const { return _originalTarget; }
    void setOriginalTarget(Node* target) { _originalTarget = target; }

    int getTag() const { return _tag; }
    void setTag(int tag) { _tag = tag; }

  protected:
    Action() = default;

    Node* _target = nullptr;
    Node* _originalTarget = nullptr;
    int _tag = INVALID_TAG;
};

// An action with a known length in seconds; the only kind containers accept.
class FiniteTimeAction : public Action {
  public:
    float getDuration() const { return _duration; }
    void setDuration(float duration) { _duration = duration; }

    FiniteTimeAction* clone() const override = 0;
    FiniteTimeAction* reverse() const override;

  protected:
    FiniteTimeAction() = default;

    float _duration = 0;
};

// Runs an interval action faster or slower: each step passes dt * speed on. Speed 0 freezes it.
class Speed : public Action {
  public:
    static Speed* create(ActionInterval* action, float speed);
    ~Speed() override;

    bool initWithAction(ActionInterval* action, float speed);

    float getSpeed() const { return _speed; }
    void setSpeed(float speed) { _speed = speed; }
    ActionInterval* getInnerAction() const { return _inner.get(); }
    void setInnerAction(ActionInterval* action);

    Speed* clone() const override;
    Speed* reverse() const override;
    bool isDone() const override;
    void startWithTarget(Node* target) override;
    void stop() override;
    void step(float dt) override;

  protected:
    Speed() = default;

    RefPtr<ActionInterval> _inner;
    float _speed = 1.0f;
};

}  // namespace engine
