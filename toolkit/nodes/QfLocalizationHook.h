#pragma once

#include <functional>

namespace engine {
class Ref;
}  // namespace engine
class QfNotification;

// The language-change hook of labels, buttons and edit boxes: at most one callback per owner, heard
// through one observer of Localization::kLocalizationNotification. The owner keeps the callback and
// whether it observes; the observer calls whatever callback the owner holds at that moment.
class QfLocalizationHook {
  public:
    using Callback = std::function<void(QfNotification*)>;

    QfLocalizationHook() = delete;

    // Stores a non-empty callback and observes for the owner (already muted); with callNow the callback
    // also runs at once, with no notification. An empty callback is not stored.
    static void set(engine::Ref* owner, Callback& held, bool& observing, const Callback& callback,
                    bool callNow);
    // Drops the callback and stops observing.
    static void mute(engine::Ref* owner, Callback& held, bool& observing);
};
