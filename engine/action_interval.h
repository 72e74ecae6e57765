#pragma once

#include <cstddef>
#include <type_traits>
#include <vector>

#include "engine/action.h"
#include "engine/geometry.h"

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

// An item of a variadic action list (Sequence::create, Spawn::create and the toolkit's own): a
// terminator written as nullptr, NULL or 0 reads as the end of the list.
template <class T>
FiniteTimeAction* actionListItem(T item) {
    if constexpr (std::is_integral_v<T> || std::is_null_pointer_v<T>) {
        return nullptr;
    } else {
        return item;
    }
}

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
        FiniteTimeAction* list[] = {first, actionListItem(more)...};
        return createFromList(list, sizeof...(More) + 1, true);
    }
    // Every entry must be non-null; otherwise, and for an empty vector, returns nullptr.
    static Sequence* create(const std::vector<FiniteTimeAction*>& actions);

    ~Sequence() override;
    bool initWithTwoActions(FiniteTimeAction* one, FiniteTimeAction* two);

    FiniteTimeAction* getFirstAction() const { return _actions[0].get(); }
    FiniteTimeAction* getSecondAction() const { return _actions[1].get(); }

    Sequence* clone() const override;
    Sequence* reverse() const override;
    void startWithTarget(Node* target) override;
    void stop() override;
    void update(float t) override;

  protected:
    Sequence() = default;

  private:
    static Sequence* createFromList(FiniteTimeAction* const* actions, size_t count, bool nullEnds);
    void applyChild(int index, float t);

    RefPtr<FiniteTimeAction> _actions[2];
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
        FiniteTimeAction* list[] = {first, actionListItem(more)...};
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
    static Spawn* createFromList(FiniteTimeAction* const* actions, size_t count, bool nullEnds);
    void applyChild(int index, float t);

    RefPtr<FiniteTimeAction> _actions[2];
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

    FiniteTimeAction* getInnerAction() const { return _inner.get(); }
    unsigned int getTimes() const { return _times; }

    Repeat* clone() const override;
    Repeat* reverse() const override;
    void startWithTarget(Node* target) override;
    void stop() override;
    void update(float t) override;

  protected:
    Repeat() = default;

  private:
    RefPtr<FiniteTimeAction> _inner;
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

    ActionInterval* getInnerAction() const { return _inner.get(); }

    RepeatForever* clone() const override;
    RepeatForever* reverse() const override;
    bool isDone() const override { return false; }
    void startWithTarget(Node* target) override;
    void stop() override;
    void step(float dt) override;

  protected:
    RepeatForever() = default;

  private:
    RefPtr<ActionInterval> _inner;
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

// Property actions.
//
// Each remembers the target's value when started and sets start + (end - start) * t at time t; at t = 1
// it sets the end value itself, so float rounding never leaves a node a hair short of where it was sent.
// "By" actions end at start + delta, "To" actions at the value given. Several actions on one property do
// not add up: each sets the property in turn and the last one stepped wins. An update without a target
// does nothing. Colour and opacity steps are truncated to whole units.

class MoveBy : public ActionInterval {
  public:
    static MoveBy* create(float duration, const Vec2& delta);
    bool initWithDuration(float duration, const Vec2& delta);

    MoveBy* clone() const override;
    MoveBy* reverse() const override;
    void startWithTarget(Node* target) override;
    void update(float t) override;

  protected:
    MoveBy() = default;

    Vec2 _delta;
    Vec2 _start;
    Vec2 _end;
};

class MoveTo : public MoveBy {
  public:
    static MoveTo* create(float duration, const Vec2& position);
    bool initWithDuration(float duration, const Vec2& position);

    MoveTo* clone() const override;
    // A fixed destination has no way back: nullptr.
    MoveTo* reverse() const override;
    void startWithTarget(Node* target) override;

  protected:
    MoveTo() = default;

    Vec2 _to;
};

// Scales both axes; the one-factor forms set X and Y alike.
class ScaleTo : public ActionInterval {
  public:
    static ScaleTo* create(float duration, float scale);
    static ScaleTo* create(float duration, float scaleX, float scaleY);
    bool initWithDuration(float duration, float scaleX, float scaleY);

    ScaleTo* clone() const override;
    ScaleTo* reverse() const override;  // nullptr
    void startWithTarget(Node* target) override;
    void update(float t) override;

  protected:
    ScaleTo() = default;

    float _toX = 1, _toY = 1;
    float _startX = 1, _startY = 1;
    float _endX = 1, _endY = 1;
};

// Multiplies the scale the target has when started.
class ScaleBy : public ScaleTo {
  public:
    static ScaleBy* create(float duration, float scale);
    static ScaleBy* create(float duration, float scaleX, float scaleY);

    ScaleBy* clone() const override;
    // Divides by the factors again; nullptr when one of them is 0.
    ScaleBy* reverse() const override;
    void startWithTarget(Node* target) override;

  protected:
    ScaleBy() = default;
};

// Turns to an angle (degrees, clockwise) the short way: the turn is at most half a circle, a turn of
// exactly half a circle goes clockwise. The start is taken as the equivalent angle within half a circle
// of the destination (a node at 350 sent to 10 is set to -10 first, which looks the same), so the node
// ends on the angle given, not on a multiple of 360 away from it.
class RotateTo : public ActionInterval {
  public:
    static RotateTo* create(float duration, float angle);
    bool initWithDuration(float duration, float angle);

    RotateTo* clone() const override;
    RotateTo* reverse() const override;  // nullptr
    void startWithTarget(Node* target) override;
    void update(float t) override;

  protected:
    RotateTo() = default;

    float _to = 0;
    float _start = 0;
};

// Turns by an angle (degrees; positive is clockwise), any number of turns.
class RotateBy : public ActionInterval {
  public:
    static RotateBy* create(float duration, float angle);
    bool initWithDuration(float duration, float angle);

    RotateBy* clone() const override;
    RotateBy* reverse() const override;
    void startWithTarget(Node* target) override;
    void update(float t) override;

  protected:
    RotateBy() = default;

    float _angle = 0;
    float _start = 0;
    float _end = 0;
};

// Skew angles in degrees, straight from start to end (no wrapping).
class SkewTo : public ActionInterval {
  public:
    static SkewTo* create(float duration, float skewX, float skewY);
    bool initWithDuration(float duration, float skewX, float skewY);

    SkewTo* clone() const override;
    SkewTo* reverse() const override;  // nullptr
    void startWithTarget(Node* target) override;
    void update(float t) override;

  protected:
    SkewTo() = default;

    float _toX = 0, _toY = 0;
    float _startX = 0, _startY = 0;
    float _endX = 0, _endY = 0;
};

class SkewBy : public SkewTo {
  public:
    static SkewBy* create(float duration, float deltaX, float deltaY);

    SkewBy* clone() const override;
    SkewBy* reverse() const override;
    void startWithTarget(Node* target) override;

  protected:
    SkewBy() = default;
};

// The node's own opacity (setOpacity), from the value it has when started.
class FadeTo : public ActionInterval {
  public:
    static FadeTo* create(float duration, uint8_t opacity);
    bool initWithDuration(float duration, uint8_t opacity);

    FadeTo* clone() const override;
    FadeTo* reverse() const override;  // nullptr
    void startWithTarget(Node* target) override;
    void update(float t) override;

  protected:
    FadeTo() = default;

    uint8_t _to = 255;
    uint8_t _start = 255;
};

// To 255; the reverse is a FadeOut.
class FadeIn : public FadeTo {
  public:
    static FadeIn* create(float duration);

    FadeIn* clone() const override;
    FadeTo* reverse() const override;

  protected:
    FadeIn() = default;
};

// To 0; the reverse is a FadeIn.
class FadeOut : public FadeTo {
  public:
    static FadeOut* create(float duration);

    FadeOut* clone() const override;
    FadeTo* reverse() const override;

  protected:
    FadeOut() = default;
};

// The node's own colour (setColor), each channel on its own.
class TintTo : public ActionInterval {
  public:
    static TintTo* create(float duration, const Color3B& color);
    static TintTo* create(float duration, uint8_t red, uint8_t green, uint8_t blue);
    bool initWithDuration(float duration, const Color3B& color);

    TintTo* clone() const override;
    TintTo* reverse() const override;  // nullptr
    void startWithTarget(Node* target) override;
    void update(float t) override;

  protected:
    TintTo() = default;

    Color3B _to;
    Color3B _start;
};

// Adds signed amounts to the channels; each channel stops at 0 and 255 instead of wrapping.
class TintBy : public ActionInterval {
  public:
    static TintBy* create(float duration, int16_t deltaRed, int16_t deltaGreen, int16_t deltaBlue);
    bool initWithDuration(float duration, int16_t deltaRed, int16_t deltaGreen, int16_t deltaBlue);

    TintBy* clone() const override;
    TintBy* reverse() const override;
    void startWithTarget(Node* target) override;
    void update(float t) override;

  protected:
    TintBy() = default;

    int16_t _delta[3] = {0, 0, 0};
    Color3B _start;
};

// Moves by delta while hopping `jumps` times (a negative count hops none); each hop is a parabola of the
// given height above the straight path. The node lands exactly on start + delta.
class JumpBy : public ActionInterval {
  public:
    static JumpBy* create(float duration, const Vec2& delta, float height, int jumps);
    bool initWithDuration(float duration, const Vec2& delta, float height, int jumps);

    JumpBy* clone() const override;
    JumpBy* reverse() const override;
    void startWithTarget(Node* target) override;
    void update(float t) override;

  protected:
    JumpBy() = default;

    Vec2 _delta;
    float _height = 0;
    int _jumps = 0;
    Vec2 _start;
    Vec2 _end;
};

class JumpTo : public JumpBy {
  public:
    static JumpTo* create(float duration, const Vec2& position, float height, int jumps);

    JumpTo* clone() const override;
    JumpTo* reverse() const override;  // nullptr
    void startWithTarget(Node* target) override;

  protected:
    JumpTo() = default;

    Vec2 _to;
};

// A cubic Bezier curve from the start position through two control points to the end.
struct BezierConfig {
    Vec2 endPosition;
    Vec2 controlPoint1;
    Vec2 controlPoint2;
};

// Points relative to the position the target has when started.
class BezierBy : public ActionInterval {
  public:
    static BezierBy* create(float duration, const BezierConfig& config);
    bool initWithDuration(float duration, const BezierConfig& config);

    BezierBy* clone() const override;
    // The same curve walked backwards.
    BezierBy* reverse() const override;
    void startWithTarget(Node* target) override;
    void update(float t) override;

  protected:
    BezierBy() = default;

    BezierConfig _config;
    Vec2 _start;
    BezierConfig _curve;  // the curve in use, relative to _start
    Vec2 _end;            // where the curve ends, in the parent's space
};

// Points in the parent's space.
class BezierTo : public BezierBy {
  public:
    static BezierTo* create(float duration, const BezierConfig& config);

    BezierTo* clone() const override;
    BezierTo* reverse() const override;  // nullptr
    void startWithTarget(Node* target) override;

  protected:
    BezierTo() = default;
};

// Hides and shows the node `times` times: each blink is hidden for its first half, shown for its second.
// At t = 1 and on stop the node gets back the visibility it had when started. 0 blinks change nothing.
class Blink : public ActionInterval {
  public:
    static Blink* create(float duration, int times);
    bool initWithDuration(float duration, int times);

    Blink* clone() const override;
    Blink* reverse() const override;  // the same blinking
    void startWithTarget(Node* target) override;
    void stop() override;
    void update(float t) override;

  protected:
    Blink() = default;

    int _times = 0;
    bool _originalVisible = true;
};

// Runs an action backwards in time: update(t) applies the inner action's update(1 - t). Same duration.
class ReverseTime : public ActionInterval {
  public:
    static ReverseTime* create(FiniteTimeAction* action);
    ~ReverseTime() override;
    bool initWithAction(FiniteTimeAction* action);

    FiniteTimeAction* getInnerAction() const { return _inner.get(); }

    ReverseTime* clone() const override;
    // A copy of the inner action, running forwards; for an instant inner action (which has no direction)
    // a copy of this one.
    ActionInterval* reverse() const override;
    void startWithTarget(Node* target) override;
    void stop() override;
    void update(float t) override;

  protected:
    ReverseTime() = default;

    RefPtr<FiniteTimeAction> _inner;
};

// Runs an action on another node than the one it is run on; both are retained while held (an action that
// targets the very node it runs on keeps that node alive until the action is released).
class TargetedAction : public ActionInterval {
  public:
    static TargetedAction* create(Node* target, FiniteTimeAction* action);
    ~TargetedAction() override;
    bool initWithTarget(Node* target, FiniteTimeAction* action);

    Node* getForcedTarget() const { return _forcedTarget.get(); }
    void setForcedTarget(Node* target);
    FiniteTimeAction* getInnerAction() const { return _inner.get(); }

    TargetedAction* clone() const override;
    TargetedAction* reverse() const override;
    void startWithTarget(Node* target) override;
    void stop() override;
    void update(float t) override;

  protected:
    TargetedAction() = default;

    RefPtr<Node> _forcedTarget;
    RefPtr<FiniteTimeAction> _inner;
};

}  // namespace engine
