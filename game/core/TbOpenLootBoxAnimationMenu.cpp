/*
 * Builds and runs the opening of one box from a map holding its ID and its items. initWithUserInfo
 * has to come first, because the box ID selects the scene file, the base image and the cover
 * image. updateInterface then places a TbOpenLootBoxItem in the numbered placeholder of each item
 * and schedules its animation with a growing delay. The items were credited before they reached
 * this popup, so an item that cannot be shown is lost to the display only. Closing passes through
 * hideMenu, and menuDidHide announces the end to listeners.
 */
#include "game/core/TbOpenLootBoxAnimationMenu.h"

#include "QfAudioEngine/QfSoundEventManager.h"
#include "engine/action_instant.h"
#include "engine/action_interval.h"
#include "foundation/QfMapKit.h"
#include "foundation/QfNodeKit.h"
#include "foundation/QfNotificationCenter.h"
#include "foundation/QfTextFormat.h"
#include "game/core/TbGameStateManager.h"
#include "game/core/TbLootBoxItem.h"
#include "game/core/TbLootBoxManager.h"
#include "game/core/TbOpenLootBoxItem.h"
#include "ndk/android_log.h"
#include "toolkit/nodes/QfSprite.h"
#include "toolkit/ui/QfUIButton.h"

const char* const TbOpenLootBoxAnimationMenu::kOpenLootBoxAnimationMenuDidHide =
    "kOpenLootBoxAnimationMenuDidHide";

namespace {
const char* const kTag = "TbOpenLootBoxAnimationMenu";

TbGameStateManager* data() {
    return TbGameStateManager::sharedGameStateManager();
}

// A missing sprite, or a node of another type under that name, is logged and skipped, so the rest
// of the opening still runs.
void setImage(engine::Node* menu, const char* name, const std::string& image) {
    auto* sprite = dynamic_cast<QfSprite*>(QfNodeKit::getChildByName(menu, name, true));
    if (!sprite) {
        __android_log_print(ANDROID_LOG_WARN, kTag, "no sprite \"%s\"", name);
        return;
    }
    sprite->setTextureWithFileOrFrame(image);
}
}  // namespace

TbOpenLootBoxAnimationMenu* TbOpenLootBoxAnimationMenu::createWithUserInfo(QfMap* map) {
    if (!map) return nullptr;
    return engine::initAutoreleased(
        new (std::nothrow) TbOpenLootBoxAnimationMenu(),
        [map](TbOpenLootBoxAnimationMenu* menu) { return menu->initWithUserInfo(map); });
}

TbOpenLootBoxAnimationMenu::~TbOpenLootBoxAnimationMenu() {
    _itemContainer = nullptr;
}

bool TbOpenLootBoxAnimationMenu::initWithUserInfo(QfMap* map) {
    if (!engine::Node::init()) return false;
    _lootBoxID = QfMapKit::getString(map, TbLootBoxManager::kLootBoxID, "");
    // A missing entry or one that is not an array gives null, and updateInterface then builds no
    // items. The reference keeps the array for as long as the popup lives.
    _items = engine::RefPtr<QfVector>(
        dynamic_cast<QfVector*>(QfMapKit::getObject(map, TbLootBoxManager::kLootBoxResult)));
    if (_lootBoxID.empty()) __android_log_print(ANDROID_LOG_WARN, kTag, "an opening without a box ID");
    return true;
}

std::string TbOpenLootBoxAnimationMenu::getCCBFile() {
    return data()->getLootBoxOpenAnimCCB(_lootBoxID);
}

void TbOpenLootBoxAnimationMenu::updateInterface(engine::Node* root) {
    // The base class runs first; the menu node and the close button are looked at only after it.
    natru::Popup::updateInterface(root);
    engine::Node* menu = _menuNode.get();
    _itemContainer = menu ? QfNodeKit::getChildByName(menu, "itemContainer", true) : nullptr;
    if (!_itemContainer)
        __android_log_print(ANDROID_LOG_WARN, kTag, "no node \"itemContainer\": no items shown");
    if (!_closeButton) {
        __android_log_print(ANDROID_LOG_WARN, kTag,
                            "%s has no close button: the opening hides itself after %.1f s",
                            getCCBFile().c_str(), static_cast<double>(kNoCloseButtonHideTime));
        // The fourth item starts at 3 * 0.133 + 1.9 = 2.299 s, well inside this time.
        setAutoHideTime(kNoCloseButtonHideTime);
    }
    if (_itemContainer && _items) {
        int index = 0;
        for (engine::Ref* entry : *_items) {
            // Counted before any skip, so an entry that cannot be shown leaves its placeholder and
            // its turn unused instead of moving the later ones up. The third entry has c = 2: it
            // goes into "item_3", is named "boxItem_2" and starts after 2 * 0.133 + 1.9 = 2.166 s.
            const int c = index++;
            auto* item = dynamic_cast<TbLootBoxItem*>(entry);
            engine::Node* placeholder =
                QfNodeKit::getChildByName(_itemContainer, QfTextFormat::format("item_%d", {c + 1}), true);
            // Also passes over items beyond the placeholders the scene file provides.
            if (!item || !placeholder) continue;
            TbOpenLootBoxItem* node = TbOpenLootBoxItem::nodeWithCCB(item->getOpenBoxItemCCB());
            if (!node) continue;
            node->setName(QfTextFormat::format("boxItem_%d", {c}));
            // Must precede the scheduled call, since playItemAnimation does nothing without an
            // item.
            node->setLootBoxItem(item);
            placeholder->addChild(node);
            // The item runs its own delay, so the call cannot outlive it.
            node->runAction(
                engine::Sequence::create(engine::DelayTime::create(itemDelay(c)),
                                         engine::CallFunc::create([node] { node->playItemAnimation(); })));
        }
    }
    if (menu) {
        setImage(menu, "lootBox_base", data()->getLootBoxBaseFile(_lootBoxID));
        setImage(menu, "lootBox_cover", data()->getLootBoxCoverFile(_lootBoxID));
    }
}

void TbOpenLootBoxAnimationMenu::removeMenuNode() {
    // The pointer owns nothing, so it is cleared before the base class removes the node tree it
    // points into.
    _itemContainer = nullptr;
    natru::Popup::removeMenuNode();
}

void TbOpenLootBoxAnimationMenu::closeOnClick(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents) {
    if (sender && touch) QfSoundEventManager::sharedManager()->playSoundEvent("btn_back");
    if (!_closeButton || !_closeButton->isEnabled() || !_closeButton->isVisible()) return;
    // A listener may release the popup while handling the click event, and hideMenu still has to
    // run on it afterwards.
    const engine::RefPtr<TbOpenLootBoxAnimationMenu> keep(this);
    QfNotificationCenter::sharedManager()->sendActionForEvent(kCloseButtonClickedNotification, _closeButton);
    hideMenu(false);
}

void TbOpenLootBoxAnimationMenu::menuDidHide() {
    // Whoever shows the openings may drop this one on the notification.
    const engine::RefPtr<TbOpenLootBoxAnimationMenu> keep(this);
    // The base class finishes its own hiding before listeners hear of it.
    natru::Popup::menuDidHide();
    QfNotificationCenter::sharedManager()->postNotification(kOpenLootBoxAnimationMenuDidHide, nullptr,
                                                            nullptr);
}
