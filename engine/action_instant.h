#pragma once

#include <functional>

#include "engine/action.h"
#include "engine/geometry.h"

namespace engine {

// An action with no duration.
//
// Its effect belongs in update(), which runs exactly once per start, with t = 1:
// - run directly by the action manager, on its first step (the first manager update after it was added,
//   which is the next frame when it was added during one), after which it is done;
// - inside a container, in the call in which the container reaches it (see action_interval.h).
// A subclass may instead act in startWithTarget(); that runs when the manager adds the action, or when a
// container reaches it, also once per start.
class ActionInstant : public FiniteTimeAction {
  public:
    bool isDone() const override { return _done; }
    void startWithTarget(Node* target) override;
    // Applies update(1) once; later steps do nothing.
    void step(float dt) override;
    void update(float t) override;

    ActionInstant* clone() const override = 0;
    // Without a duration there is nothing to run backwards: the reverse runs the same effect again.
    ActionInstant* reverse() const override;

  protected:
    ActionInstant() = default;

    bool _done = false;
};

// Calls a function, in update() (see ActionInstant for when). The function is copied by clone().
class CallFunc : public ActionInstant {
  public:
    using Function = std::function<void()>;

    static CallFunc* create(Function function);

    bool initWithFunction(Function function);
    // Calls the function; nothing when none is set.
    virtual void execute();

    void update(float t) override;
    CallFunc* clone() const override;
    CallFunc* reverse() const override;

  protected:
    CallFunc() = default;

    Function _function;
};

// Makes the target visible; the reverse hides it.
class Show : public ActionInstant {
  public:
    static Show* create();

    void update(float t) override;
    Show* clone() const override;
    ActionInstant* reverse() const override;

  protected:
    Show() = default;
};

// Makes the target invisible; the reverse shows it.
class Hide : public ActionInstant {
  public:
    static Hide* create();

    void update(float t) override;
    Hide* clone() const override;
    ActionInstant* reverse() const override;

  protected:
    Hide() = default;
};

// Flips the target's visibility; its own reverse.
class ToggleVisibility : public ActionInstant {
  public:
    static ToggleVisibility* create();

    void update(float t) override;
    ToggleVisibility* clone() const override;
    ToggleVisibility* reverse() const override;

  protected:
    ToggleVisibility() = default;
};

// Puts the target at a position.
class Place : public ActionInstant {
  public:
    static Place* create(const Vec2& position);

    bool initWithPosition(const Vec2& position);

    void update(float t) override;
    Place* clone() const override;

  protected:
    Place() = default;

    Vec2 _position;
};

// Takes the target out of its parent, with cleanup by default (its actions, this one included, and its
// schedules stop). The action manager keeps the target and the running action alive until the step
// returns, so this is safe as the last action of a sequence.
class RemoveSelf : public ActionInstant {
  public:
    static RemoveSelf* create(bool cleanup = true);

    bool init(bool cleanup);

    void update(float t) override;
    RemoveSelf* clone() const override;
    // There is nothing to put back: nullptr.
    RemoveSelf* reverse() const override;

  protected:
    RemoveSelf() = default;

    bool _cleanup = true;
};

}  // namespace engine
