#include "game/core/TbLevelUpMenu.h"

#include "QfAudioEngine/QfSoundEventManager.h"
#include "engine/label.h"
#include "engine/ref_ptr.h"
#include "foundation/QfNodeKit.h"
#include "framework/RootScene.h"
#include "game/core/TbGameSaveManager.h"
#include "ndk/android_log.h"

const char* const TbLevelUpMenu::kCCBFile = "TbLvUpPopupMenu.ccb";
const char* const TbLevelUpMenu::kLevelLabelName = "level";

namespace {
const char* const kTag = "TbLevelUpMenu";
const char* const kCloseSound = "btn_back";
}  // namespace

TbLevelUpMenu* TbLevelUpMenu::createInstance() {
    return qfCreateInstance<TbLevelUpMenu>();
}

TbLevelUpMenu::~TbLevelUpMenu() {
    // The base destructor removes the menu node with its own removeMenuNode, not this one's.
    _levelLabel = nullptr;
}

bool TbLevelUpMenu::init() {
    return engine::Node::init();
}

std::string TbLevelUpMenu::getCCBFile() {
    return kCCBFile;
}

void TbLevelUpMenu::updateInterface(engine::Node* root) {
    natru::Popup::updateInterface(root);
    _levelLabel =
        dynamic_cast<engine::Label*>(QfNodeKit::getChildByName(_menuNode.get(), kLevelLabelName, true));
    if (!_levelLabel)
        __android_log_print(ANDROID_LOG_WARN, kTag, "%s has no label \"%s\"", kCCBFile, kLevelLabelName);
}

void TbLevelUpMenu::removeMenuNode() {
    _levelLabel = nullptr;
    natru::Popup::removeMenuNode();
}

void TbLevelUpMenu::showMenu(bool animated) {
    // An observer of the will-show may release the singleton.
    const engine::RefPtr<TbLevelUpMenu> keep(this);
    engine::Node* menu = getMenuNode();
    if (menu && !menu->getParent()) {
        if (RootScene::hasInstance()) {
            RootScene* root = RootScene::sharedManager();
            root->addChild(menu, QfNodeKit::getMaxZOrderOfChild(root) + kZOrderAboveTop);
        } else {
            __android_log_print(ANDROID_LOG_WARN, kTag, "no root scene to show on");
        }
    }
    // Read now, not at the level-up: the player may have levelled again since it was asked for.
    if (_levelLabel)
        _levelLabel->setString(std::to_string(TbGameSaveManager::sharedManager()->getPlayerLevel()));
    natru::Popup::showMenu(animated);
}

void TbLevelUpMenu::closeOnClick(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event) {
    // The hide's notifications may let the last owner go.
    const engine::RefPtr<TbLevelUpMenu> keep(this);
    if (sender && touch) QfSoundEventManager::sharedManager()->playSoundEvent(kCloseSound);
    natru::Popup::closeOnClick(sender, touch, event);
}
