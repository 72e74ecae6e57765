#pragma once

#include <cstdint>
#include <functional>

#include "engine/action_instant.h"
#include "engine/action_interval.h"
#include "engine/geometry.h"
#include "foundation/QfVector.h"

// The toolkit's small actions. Each has a static create (an autoreleased action, or nullptr) and an init
// with the same arguments; none can be cloned (clone() gives nullptr) or reversed. Updates without a
// target do nothing.

// The game's one-shot timer: an interval action lasting `delay` that calls the function once, when it
// completes (delay 0: on its first step). Its tag is `tag`, so the caller can cancel it with
// stopActionByTag; stopped before it completes, it never calls. The call happens at most once per start,
// however often the end is applied.
class DelayFunc : public engine::ActionInterval {
  public:
    using Function = std::function<void()>;

    static DelayFunc* create(Function function, float delay, int tag);
    bool init(Function function, float delay, int tag);

    void startWithTarget(engine::Node* target) override;
    void update(float t) override;
    DelayFunc* clone() const override;

  protected:
    DelayFunc() = default;

    Function _function;
    bool _called = false;
};

// Instant setters: they act when started (run directly: when the action is run; in a sequence: when the
// sequence reaches them).

class SetContentSize : public engine::ActionInstant {
  public:
    static SetContentSize* create(const engine::Size& size);
    bool init(const engine::Size& size);

    void startWithTarget(engine::Node* target) override;
    SetContentSize* clone() const override;
    SetContentSize* reverse() const override;

  protected:
    SetContentSize() = default;

    engine::Size _size;
};

class SetOpacity : public engine::ActionInstant {
  public:
    static SetOpacity* create(uint8_t opacity);
    bool init(uint8_t opacity);

    void startWithTarget(engine::Node* target) override;
    SetOpacity* clone() const override;
    SetOpacity* reverse() const override;

  protected:
    SetOpacity() = default;

    uint8_t _opacity = 255;
};

// The target's local z order.
class SetZOrder : public engine::ActionInstant {
  public:
    static SetZOrder* create(int z);
    bool init(int z);

    void startWithTarget(engine::Node* target) override;
    SetZOrder* clone() const override;
    SetZOrder* reverse() const override;

  protected:
    SetZOrder() = default;

    int _z = 0;
};

// Sets the target's visibility when it completes.
class VisibleTo : public engine::ActionInterval {
  public:
    static VisibleTo* create(float duration, bool visible);
    bool init(float duration, bool visible);

    void update(float t) override;
    VisibleTo* clone() const override;

  protected:
    VisibleTo() = default;

    bool _visible = true;
};

// Content size from the one the target has when started to `size`; exactly `size` at the end.
class SizeTo : public engine::ActionInterval {
  public:
    static SizeTo* create(float duration, const engine::Size& size);
    bool init(float duration, const engine::Size& size);

    void startWithTarget(engine::Node* target) override;
    void update(float t) override;
    SizeTo* clone() const override;

  protected:
    SizeTo() = default;

    engine::Size _to;
    engine::Size _start;
};

// Fades a node and everything below it, whatever their cascade flags: from the target's displayed opacity
// when started to `opacity`, the value (truncated to a byte) is handed to updateDisplayedOpacity of the
// target and of every descendant it had when started. Own opacities are left alone, so the fade does not
// survive the next change of a parent's opacity. The descendants are retained while the action runs and
// released when it stops.
class FadeToWithChild : public engine::ActionInterval {
  public:
    static FadeToWithChild* create(float duration, uint8_t opacity);
    ~FadeToWithChild() override;
    bool init(float duration, uint8_t opacity);

    void startWithTarget(engine::Node* target) override;
    void stop() override;
    void update(float t) override;
    FadeToWithChild* clone() const override;

  protected:
    FadeToWithChild() = default;

    uint8_t _to = 255;
    uint8_t _start = 255;
    engine::RefPtr<QfNodeVector> _descendants;
};

// Shakes the target around the position it has when started: each update puts it at
// start + (amplitude.x * (2u - 1), amplitude.y * (2v - 1)), with u and v uniform in [0, 1). On stop the
// target goes back to the start position (once: stopping again does not move it).
class Shake : public engine::ActionInterval {
  public:
    static Shake* create(float duration, const engine::Vec2& amplitude);
    bool init(float duration, const engine::Vec2& amplitude);

    void startWithTarget(engine::Node* target) override;
    void stop() override;
    void update(float t) override;
    Shake* clone() const override;

  protected:
    Shake() = default;

    engine::Vec2 _amplitude;
    engine::Vec2 _start;
};
