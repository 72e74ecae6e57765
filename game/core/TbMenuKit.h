#pragma once

// Small helpers shared by the game's menus: taps sounded, nodes found by name anywhere below a root (a
// missing one logged under the menu's tag), and taps observed and forgotten.

#include <functional>
#include <string>

#include "QfAudioEngine/QfSoundEventManager.h"
#include "foundation/QfNodeKit.h"
#include "ndk/android_log.h"
#include "toolkit/ui/QfTouchDispatcher.h"
#include "toolkit/ui/QfUIControlEvents.h"

namespace tbmenu {

using TapHandler = std::function<void(engine::Ref*, engine::Touch*, QfUIControlEvents)>;

// A tap of the player's (the program calls handlers without sender and touch) sounds.
inline void play(engine::Ref* sender, engine::Touch* touch, const char* sound) {
    if (sender && touch) QfSoundEventManager::sharedManager()->playSoundEvent(sound);
}

inline engine::Node* child(engine::Node* parent, const std::string& name) {
    return parent ? QfNodeKit::getChildByName(parent, name, true) : nullptr;
}

// The node, or null with a warning under the tag.
inline engine::Node* find(const char* tag, engine::Node* parent, const std::string& name) {
    engine::Node* node = child(parent, name);
    if (!node) __android_log_print(ANDROID_LOG_WARN, tag, "no node \"%s\"", name.c_str());
    return node;
}

inline void observe(engine::Node* button, TapHandler handler) {
    if (button)
        QfTouchDispatcher::sharedManager()->addQfTouchObserver(button, std::move(handler),
                                                               QfUIControlEventTouchUpInside);
}

inline void unobserve(engine::Node* button) {
    if (button && QfTouchDispatcher::hasInstance())
        QfTouchDispatcher::sharedManager()->removeQfTouchObserversForEvent(button,
                                                                           QfUIControlEventTouchUpInside);
}

}  // namespace tbmenu
