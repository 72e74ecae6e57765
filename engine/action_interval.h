#pragma once

#include <cstddef>
#include <type_traits>
#include <vector>

#include "engine/action.h"

namespace engine {

// An action that lasts a fixed time.
//
// Timing: every step adds its dt to the elapsed time, the first step included (an action added during
// frame N is first stepped in frame N+1 with that frame's whole dt), then applies
// update(min(1, elapsed / duration)). The action is done once elapsed >= duration, so a 1 s action ends
// in the first frame where the dts it was stepped with add up to 1 or more. update(1) is applied in
// exactly that frame and never before. Elapsed time is summed in double: in float, sixty dts of 1/60 add
// up to just under 1 and a 1 s action would end a frame late. A zero duration applies update(1) on the
// first step and is done after it; nothing divides by the duration then.
//
// startWithTarget() restarts the clock: the next step counts from zero again.
class ActionInterval : public FiniteTimeAction {
  public:
    bool initWithDuration(float duration);

    float getElapsed() const { return static_cast<float>(_elapsed); }

    bool isDone() const override;
    void startWithTarget(Node* target) override;
    void step(float dt) override;

    ActionInterval* clone() const override = 0;
    ActionInterval* reverse() const override;

  protected:
    friend class RepeatForever;  // carries the exact overshoot of one cycle into the next
    ActionInterval() = default;

    double _elapsed = 0;
    // Set by startWithTarget, cleared by the first step: until then nothing has run, even at duration 0.
    bool _firstTick = true;
};

// Containers (Sequence, Spawn, Repeat) share these rules:
// - A child is started (startWithTarget) when the container first reaches it, not when the container
//   starts; so an instant child whose effect runs in startWithTarget also runs when it is reached.
// - A child's final update(1) is applied at most once per start of that child, however far one step
//   overshoots; an instant child therefore runs exactly once each time its container passes it.
// - A zero-length child is always applied at t = 1.
// - Each child is stopped once it has finished (or when the container is stopped while it runs).
// - Boundaries between children are compared on normalised time (child duration / total duration).

// Runs two actions one after the other; longer lists nest to the left: ((a, b), c), ...
class Sequence : public ActionInterval {
  public:
    static Sequence* createWithTwoActions(FiniteTimeAction* one, FiniteTimeAction* two);
    // A list of actions ending at the first null (nullptr, NULL or 0; a missing terminator is fine too).
    // One action alone runs as itself followed by nothing; an empty list gives nullptr.
    template <class... More>
    static Sequence* create(FiniteTimeAction* first, More... more) {
        FiniteTimeAction* list[] = {first, listItem(more)...};
        return createFromList(list, sizeof...(More) + 1, true);
    }
    // Every entry must be non-null; otherwise, and for an empty vector, returns nullptr.
    static Sequence* create(const std::vector<FiniteTimeAction*>& actions);

    ~Sequence() override;
    bool initWithTwoActions(FiniteTimeAction* one, FiniteTimeAction* two);

    FiniteTimeAction* getFirstAction() const { return _actions[0]; }
    FiniteTimeAction* getSecondAction() const { return _actions[1]; }

    Sequence* clone() const override;
    Sequence* reverse() const override;
    void startWithTarget(Node* target) override;
    void stop() override;
    void update(float t) override;

  protected:
    Sequence() = default;

  private:
    template <class T>
    static FiniteTimeAction* listItem(T item) {
        if constexpr (std::is_integral_v<T> || std::is_null_pointer_v<T>) {
            return nullptr;
        } else {
            return item;
        }
    }
    static Sequence* createFromList(FiniteTimeAction* const* actions, size_t count, bool nullEnds);
    void applyChild(int index, float t);

    FiniteTimeAction* _actions[2] = {nullptr, nullptr};
    float _split = 0;   // normalised time at which the second action takes over
    int _running = -1;  // child started and not yet stopped
    bool _finished[2] = {false, false};
};

// Runs two actions at the same time; the shorter one is padded with a delay so both end together.
class Spawn : public ActionInterval {
  public:
    static Spawn* createWithTwoActions(FiniteTimeAction* one, FiniteTimeAction* two);
    // Same list rules as Sequence::create.
    template <class... More>
    static Spawn* create(FiniteTimeAction* first, More... more) {
        FiniteTimeAction* list[] = {first, listItem(more)...};
        return createFromList(list, sizeof...(More) + 1, true);
    }
    static Spawn* create(const std::vector<FiniteTimeAction*>& actions);

    ~Spawn() override;
    bool initWithTwoActions(FiniteTimeAction* one, FiniteTimeAction* two);

    Spawn* clone() const override;
    Spawn* reverse() const override;
    void startWithTarget(Node* target) override;
    void stop() override;
    void update(float t) override;

  protected:
    Spawn() = default;

  private:
    template <class T>
    static FiniteTimeAction* listItem(T item) {
        if constexpr (std::is_integral_v<T> || std::is_null_pointer_v<T>) {
            return nullptr;
        } else {
            return item;
        }
    }
    static Spawn* createFromList(FiniteTimeAction* const* actions, size_t count, bool nullEnds);
    void applyChild(int index, float t);

    FiniteTimeAction* _actions[2] = {nullptr, nullptr};
    bool _started[2] = {false, false};
    bool _finished[2] = {false, false};
};

// Runs an action `times` times in a row (0 runs nothing). Each cycle restarts the inner action; a step
// that covers several cycles completes each of them in order.
class Repeat : public ActionInterval {
  public:
    static Repeat* create(FiniteTimeAction* action, unsigned int times);

    ~Repeat() override;
    bool initWithAction(FiniteTimeAction* action, unsigned int times);

    FiniteTimeAction* getInnerAction() const { return _inner; }
    unsigned int getTimes() const { return _times; }

    Repeat* clone() const override;
    Repeat* reverse() const override;
    void startWithTarget(Node* target) override;
    void stop() override;
    void update(float t) override;

  protected:
    Repeat() = default;

  private:
    FiniteTimeAction* _inner = nullptr;
    unsigned int _times = 0;
    unsigned int _completed = 0;
    bool _innerRunning = false;
};

// Runs an interval action again and again; never done. The time a step overshoots the end of a cycle is
// carried into the next one, so a long step completes every cycle it covers. A zero-length inner action
// runs once per step. Meant to be run directly (or under Speed), not inside a container.
class RepeatForever : public ActionInterval {
  public:
    static RepeatForever* create(ActionInterval* action);

    ~RepeatForever() override;
    bool initWithAction(ActionInterval* action);

    ActionInterval* getInnerAction() const { return _inner; }

    RepeatForever* clone() const override;
    RepeatForever* reverse() const override;
    bool isDone() const override { return false; }
    void startWithTarget(Node* target) override;
    void stop() override;
    void step(float dt) override;

  protected:
    RepeatForever() = default;

  private:
    ActionInterval* _inner = nullptr;
};

// Does nothing for a while.
class DelayTime : public ActionInterval {
  public:
    static DelayTime* create(float duration);

    DelayTime* clone() const override;
    DelayTime* reverse() const override;
    void update(float t) override;

  protected:
    DelayTime() = default;
};

}  // namespace engine
