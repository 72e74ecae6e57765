#pragma once

#include <string>

#include "engine/action_interval.h"

namespace engine {

// What an ActionTween drives: the target node implements this and receives the tweened value of a key
// it names itself.
class ActionTweenDelegate {
  public:
    virtual ~ActionTweenDelegate() = default;
    virtual void updateTweenAction(float value, const std::string& key) = 0;
};

// Tweens a named value from one number to another over the duration, handing each value to the
// target's updateTweenAction. A target that is no ActionTweenDelegate hears nothing.
class ActionTween : public ActionInterval {
  public:
    // Null when the key is empty.
    static ActionTween* create(float duration, const std::string& key, float from, float to);
    bool initWithDuration(float duration, const std::string& key, float from, float to);

    // The value at t: from + (to - from) * t, exactly `to` at t = 1.
    void update(float t) override;
    ActionTween* clone() const override;
    // From `to` back to `from`.
    ActionTween* reverse() const override;

    const std::string& getKey() const { return _key; }

  protected:
    ActionTween() = default;

    std::string _key;
    float _from = 0;
    float _to = 0;
};

}  // namespace engine
