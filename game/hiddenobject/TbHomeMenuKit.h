#pragma once

// Small helpers shared by the menus of the chapter home screen: the game's menu helpers, texts, images
// and visibility set on nodes that may be missing, and the home screen's menu change posted.

#include <functional>
#include <string>

#include "QfAudioEngine/QfSoundEventManager.h"
#include "engine/label.h"
#include "foundation/QfMap.h"
#include "foundation/QfNodeKit.h"
#include "foundation/QfNotificationCenter.h"
#include "foundation/QfValue.h"
#include "game/core/TbMenuKit.h"
#include "game/hiddenobject/TbMainMenuLayer.h"
#include "ndk/android_log.h"
#include "toolkit/nodes/QfSprite.h"
#include "toolkit/ui/QfTouchDispatcher.h"
#include "toolkit/ui/QfUIControlEvents.h"

namespace tbhome {

using tbmenu::child;
using tbmenu::find;
using tbmenu::observe;
using tbmenu::play;
using tbmenu::TapHandler;
using tbmenu::unobserve;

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
