#pragma once

// Small helpers shared by the menus of the chapter home screen: nodes found by name anywhere below a
// root (a missing one logged under the menu's tag), taps observed and forgotten, and the home screen's
// menu change posted.

#include <functional>
#include <string>

#include "QfAudioEngine/QfSoundEventManager.h"
#include "engine/label.h"
#include "foundation/QfMap.h"
#include "foundation/QfNodeKit.h"
#include "foundation/QfNotificationCenter.h"
#include "foundation/QfValue.h"
#include "game/hiddenobject/TbMainMenuLayer.h"
#include "ndk/android_log.h"
#include "toolkit/nodes/QfSprite.h"
#include "toolkit/ui/QfTouchDispatcher.h"
#include "toolkit/ui/QfUIControlEvents.h"

namespace tbhome {

using TapHandler = std::function<void(engine::Ref*, engine::Touch*, QfUIControlEvents)>;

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

inline void setShown(engine::Node* node, bool shown) {
    if (node) node->setVisible(shown);
}

inline void setText(engine::Node* node, const std::string& text) {
    if (auto* label = dynamic_cast<engine::Label*>(node)) label->setString(text);
}

inline void setImage(engine::Node* node, const std::string& image) {
    if (auto* sprite = dynamic_cast<QfSprite*>(node)) sprite->setTextureWithFileOrFrame(image);
}

// kChangeMenuStateNotification with {"targetMenuState": state} and, when given, {"selectedSceneName"}.
inline void postMenuState(engine::Ref* sender, int state, const std::string* scene = nullptr) {
    QfMap* info = QfMap::create();
    if (!info) return;
    info->insert(TbMainMenuLayer::kTargetMenuStateKey, QfValue::create(state));
    if (scene) info->insert(TbMainMenuLayer::kSelectedSceneNameKey, QfValue::create(*scene));
    QfNotificationCenter::sharedManager()->postNotification(TbMainMenuLayer::kChangeMenuStateNotification,
                                                            sender, info);
}

}  // namespace tbhome
