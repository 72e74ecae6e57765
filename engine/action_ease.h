#pragma once

#include "engine/action_interval.h"

namespace engine {

// Easing curves: progress in, eased progress out.
//
// Every curve maps 0 to 0 and 1 to 1 exactly (evaluating some formulas at the ends leaves a rounding
// residue, or, for the exponential ones, a jump of 2^-10; the ends are returned as such instead), so an
// eased action starts and ends exactly where its inner action does. Time outside [0, 1] is clamped to it.
// Between the ends elastic and back curves overshoot below 0 or above 1 on purpose; the eased action
// passes that on, and property actions extrapolate it.
namespace tweenfunc {

float linear(float t);

// t^rate, t^(1/rate), and the two halves of t^rate joined at 0.5. The rate is expected to be above 0.
float easeIn(float t, float rate);
float easeOut(float t, float rate);
float easeInOut(float t, float rate);

float sineEaseIn(float t);     // 1 - cos(t pi/2)
float sineEaseOut(float t);    // sin(t pi/2)
float sineEaseInOut(float t);  // (1 - cos(t pi)) / 2

float expoEaseIn(float t);     // 2^(10 (t - 1))
float expoEaseOut(float t);    // 1 - 2^(-10 t)
float expoEaseInOut(float t);  // the two halves joined at 0.5

// Springs with the given period (in progress units; 0.3 by default). A period that is not above 0 (or is
// not a number) uses the default instead of dividing by it.
constexpr float ELASTIC_DEFAULT_PERIOD = 0.3f;
float elasticEaseIn(float t, float period);   // -2^(10 (t - 1)) sin((t - 1 - p/4) 2 pi / p)
float elasticEaseOut(float t, float period);  // 2^(-10 t) sin((t - p/4) 2 pi / p) + 1
float elasticEaseInOut(float t, float period);

// Bounces at 1/2.75, 2/2.75 and 2.5/2.75 of the way, each bounce lower (out), or mirrored in time (in).
float bounceEaseIn(float t);
float bounceEaseOut(float t);
float bounceEaseInOut(float t);

// Backs up before going (in) or overshoots before settling (out), by the usual 1.70158 (1.70158 * 1.525
// for in-out).
constexpr float BACK_OVERSHOOT = 1.70158f;
float backEaseIn(float t);   // t^2 ((s + 1) t - s)
float backEaseOut(float t);  // (t - 1)^2 ((s + 1)(t - 1) + s) + 1
float backEaseInOut(float t);

}  // namespace tweenfunc

// Runs an interval action on eased time: update(t) applies the inner action's update(tween(t)). It takes
// the inner action's duration, starts and stops the inner action with itself, and retains it.
//
// Reverses: the reverse of an eased action eases the reversed inner action with the mirrored curve
// (in <-> out; in-out curves are their own mirror). EaseIn and EaseOut with a rate mirror each other
// only approximately: t^(1/rate) stands in for 1 - (1 - t)^rate.
class ActionEase : public ActionInterval {
  public:
    ~ActionEase() override;
    bool initWithAction(ActionInterval* action);

    ActionInterval* getInnerAction() const { return _inner.get(); }

    ActionEase* clone() const override = 0;
    ActionEase* reverse() const override = 0;
    void startWithTarget(Node* target) override;
    void stop() override;
    void update(float t) override;
    // The curve of this ease.
    virtual float tween(float t) const = 0;

  protected:
    ActionEase() = default;

    RefPtr<ActionInterval> _inner;
};

class EaseRateAction : public ActionEase {
  public:
    bool initWithAction(ActionInterval* action, float rate);

    float getRate() const { return _rate; }
    void setRate(float rate) { _rate = rate; }

  protected:
    EaseRateAction() = default;

    float _rate = 2.0f;
};

class EaseIn : public EaseRateAction {
  public:
    static EaseIn* create(ActionInterval* action, float rate);
    EaseIn* clone() const override;
    ActionEase* reverse() const override;
    float tween(float t) const override;

  protected:
    EaseIn() = default;
};

class EaseOut : public EaseRateAction {
  public:
    static EaseOut* create(ActionInterval* action, float rate);
    EaseOut* clone() const override;
    ActionEase* reverse() const override;
    float tween(float t) const override;

  protected:
    EaseOut() = default;
};

class EaseInOut : public EaseRateAction {
  public:
    static EaseInOut* create(ActionInterval* action, float rate);
    EaseInOut* clone() const override;
    ActionEase* reverse() const override;
    float tween(float t) const override;

  protected:
    EaseInOut() = default;
};

class EaseSineIn : public ActionEase {
  public:
    static EaseSineIn* create(ActionInterval* action);
    EaseSineIn* clone() const override;
    ActionEase* reverse() const override;
    float tween(float t) const override;

  protected:
    EaseSineIn() = default;
};

class EaseSineOut : public ActionEase {
  public:
    static EaseSineOut* create(ActionInterval* action);
    EaseSineOut* clone() const override;
    ActionEase* reverse() const override;
    float tween(float t) const override;

  protected:
    EaseSineOut() = default;
};

class EaseSineInOut : public ActionEase {
  public:
    static EaseSineInOut* create(ActionInterval* action);
    EaseSineInOut* clone() const override;
    ActionEase* reverse() const override;
    float tween(float t) const override;

  protected:
    EaseSineInOut() = default;
};

class EaseExponentialIn : public ActionEase {
  public:
    static EaseExponentialIn* create(ActionInterval* action);
    EaseExponentialIn* clone() const override;
    ActionEase* reverse() const override;
    float tween(float t) const override;

  protected:
    EaseExponentialIn() = default;
};

class EaseExponentialOut : public ActionEase {
  public:
    static EaseExponentialOut* create(ActionInterval* action);
    EaseExponentialOut* clone() const override;
    ActionEase* reverse() const override;
    float tween(float t) const override;

  protected:
    EaseExponentialOut() = default;
};

class EaseExponentialInOut : public ActionEase {
  public:
    static EaseExponentialInOut* create(ActionInterval* action);
    EaseExponentialInOut* clone() const override;
    ActionEase* reverse() const override;
    float tween(float t) const override;

  protected:
    EaseExponentialInOut() = default;
};

class EaseElastic : public ActionEase {
  public:
    bool initWithAction(ActionInterval* action, float period);

    float getPeriod() const { return _period; }
    void setPeriod(float period) { _period = period; }

  protected:
    EaseElastic() = default;

    float _period = tweenfunc::ELASTIC_DEFAULT_PERIOD;
};

class EaseElasticIn : public EaseElastic {
  public:
    static EaseElasticIn* create(ActionInterval* action, float period = tweenfunc::ELASTIC_DEFAULT_PERIOD);
    EaseElasticIn* clone() const override;
    ActionEase* reverse() const override;
    float tween(float t) const override;

  protected:
    EaseElasticIn() = default;
};

class EaseElasticOut : public EaseElastic {
  public:
    static EaseElasticOut* create(ActionInterval* action, float period = tweenfunc::ELASTIC_DEFAULT_PERIOD);
    EaseElasticOut* clone() const override;
    ActionEase* reverse() const override;
    float tween(float t) const override;

  protected:
    EaseElasticOut() = default;
};

class EaseElasticInOut : public EaseElastic {
  public:
    static EaseElasticInOut* create(ActionInterval* action, float period = tweenfunc::ELASTIC_DEFAULT_PERIOD);
    EaseElasticInOut* clone() const override;
    ActionEase* reverse() const override;
    float tween(float t) const override;

  protected:
    EaseElasticInOut() = default;
};

class EaseBounceIn : public ActionEase {
  public:
    static EaseBounceIn* create(ActionInterval* action);
    EaseBounceIn* clone() const override;
    ActionEase* reverse() const override;
    float tween(float t) const override;

  protected:
    EaseBounceIn() = default;
};

class EaseBounceOut : public ActionEase {
  public:
    static EaseBounceOut* create(ActionInterval* action);
    EaseBounceOut* clone() const override;
    ActionEase* reverse() const override;
    float tween(float t) const override;

  protected:
    EaseBounceOut() = default;
};

class EaseBounceInOut : public ActionEase {
  public:
    static EaseBounceInOut* create(ActionInterval* action);
    EaseBounceInOut* clone() const override;
    ActionEase* reverse() const override;
    float tween(float t) const override;

  protected:
    EaseBounceInOut() = default;
};

class EaseBackIn : public ActionEase {
  public:
    static EaseBackIn* create(ActionInterval* action);
    EaseBackIn* clone() const override;
    ActionEase* reverse() const override;
    float tween(float t) const override;

  protected:
    EaseBackIn() = default;
};

class EaseBackOut : public ActionEase {
  public:
    static EaseBackOut* create(ActionInterval* action);
    EaseBackOut* clone() const override;
    ActionEase* reverse() const override;
    float tween(float t) const override;

  protected:
    EaseBackOut() = default;
};

class EaseBackInOut : public ActionEase {
  public:
    static EaseBackInOut* create(ActionInterval* action);
    EaseBackInOut* clone() const override;
    ActionEase* reverse() const override;
    float tween(float t) const override;

  protected:
    EaseBackInOut() = default;
};

}  // namespace engine
