/*
 * Routes the language-change notification to a callback that lives in its owner. Setting registers
 * an observer that looks the callback up on each notification, and muting empties the callback
 * before the observer is removed.
 */
#include "toolkit/nodes/QfLocalizationHook.h"

#include "foundation/Localization.h"
#include "foundation/QfNotificationCenter.h"

void QfLocalizationHook::set(engine::Ref* owner, Callback& held, bool& observing, const Callback& callback,
                             bool callNow) {
    if (!callback) return;
    held = callback;
    // The lambda refers to the owner's own callback, so that storage has to stay valid until mute
    // removes the observer.
    QfNotificationCenter::sharedManager()->addObserver(
        owner,
        [&held](QfNotification* notification) {
            // A copy: the callback may replace or mute itself.
            Callback call = held;
            if (call) call(notification);
        },
        Localization::kLocalizationNotification, nullptr);
    observing = true;
    if (callNow) {
        Callback call = held;
        call(nullptr);
    }
}

void QfLocalizationHook::mute(engine::Ref* owner, Callback& held, bool& observing) {
    held = nullptr;
    if (!observing) return;
    observing = false;
    QfNotificationCenter::sharedManager()->removeObserver(owner, Localization::kLocalizationNotification,
                                                          nullptr);
}
