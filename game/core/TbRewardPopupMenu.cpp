/*
 * Fills a reward popup from its user info each time it is about to be shown, and lifts it above
 * its siblings. updateInterface caches the two labels when the scene file is loaded, menuWillShow
 * writes the amount and the sentence into them, and removeMenuNode or the destructor clears the
 * pointers. Both texts use the same checked amount from giftQuantity, so they cannot disagree.
 */
#include "game/core/TbRewardPopupMenu.h"

#include "QfAudioEngine/QfSoundEventManager.h"
#include "engine/label.h"
#include "engine/ref_ptr.h"
#include "foundation/AutoClassManager.h"
#include "foundation/Localization.h"
#include "foundation/QfMapKit.h"
#include "foundation/QfNodeKit.h"
#include "foundation/QfTextFormat.h"
#include "ndk/android_log.h"

const char* const TbRewardPopupMenu::kCCBFile = "TbRewardPopupMenu.ccb";
const char* const TbRewardPopupMenu::kItemTypeKey = "itemType";
const char* const TbRewardPopupMenu::kGiftQtyKey = "giftQty";
const char* const TbRewardPopupMenu::kAmountLabelName = "giftQtyLabel";
const char* const TbRewardPopupMenu::kContentLabelName = "content";

namespace {
const char* const kTag = "TbRewardPopupMenu";
const char* const kCloseSound = "btn_back";
const char* const kGemsTextKey = "ADS_REWARD_GEMS";
}  // namespace

TbRewardPopupMenu* TbRewardPopupMenu::create() {
    return qfCreateInstance<TbRewardPopupMenu>();
}

TbRewardPopupMenu::~TbRewardPopupMenu() {
    // The base destructor removes the menu node with its own removeMenuNode, not this one's.
    _amountLabel = nullptr;
    _contentLabel = nullptr;
}

bool TbRewardPopupMenu::init() {
    return engine::Node::init();
}

std::string TbRewardPopupMenu::getCCBFile() {
    return kCCBFile;
}

// Reads the amount with 0 as the default and raises a negative one to 0 with a warning: 25 stays
// 25, -3 becomes 0.
int TbRewardPopupMenu::giftQuantity(QfMap* parameters) {
    const int quantity = QfMapKit::getInt(parameters, kGiftQtyKey, 0);
    if (quantity < 0) {
        __android_log_print(ANDROID_LOG_WARN, kTag, "a negative \"giftQty\" (%d) shows as 0", quantity);
        return 0;
    }
    return quantity;
}

void TbRewardPopupMenu::updateInterface(engine::Node* root) {
    natru::Popup::updateInterface(root);
    // Either label may be null when its node is missing or of another type, so menuWillShow tests
    // both before use. Only the missing amount label is logged.
    _amountLabel =
        dynamic_cast<engine::Label*>(QfNodeKit::getChildByName(_menuNode.get(), kAmountLabelName, true));
    _contentLabel =
        dynamic_cast<engine::Label*>(QfNodeKit::getChildByName(_menuNode.get(), kContentLabelName, true));
    if (!_amountLabel)
        __android_log_print(ANDROID_LOG_WARN, kTag, "%s has no label \"%s\"", kCCBFile, kAmountLabelName);
}

void TbRewardPopupMenu::removeMenuNode() {
    // The labels belong to the menu node, so the pointers are cleared before the base removes it.
    _amountLabel = nullptr;
    _contentLabel = nullptr;
    natru::Popup::removeMenuNode();
}

void TbRewardPopupMenu::menuWillShow() {
    QfMap* parameters = getUserInfo();
    // A missing type takes the gems default and passes without a warning. Another type is only
    // logged; the texts below are still those for gems.
    if (QfMapKit::getInt(parameters, kItemTypeKey, kItemTypeGems) != kItemTypeGems)
        __android_log_print(ANDROID_LOG_WARN, kTag, "an \"itemType\" other than gems is shown as gems");
    const int quantity = giftQuantity(parameters);
    if (_amountLabel) _amountLabel->setString(std::to_string(quantity));
    // The localised text is the format string and the amount its argument, so each translation
    // decides where the number stands.
    if (_contentLabel)
        _contentLabel->setString(
            QfTextFormat::format(Localization::sharedManager()->localizedString(kGemsTextKey), {quantity}));
    // The popup manager adds it at z-order 0, under whatever screen asked for it.
    engine::Node* menu = _menuNode.get();
    // One above the highest sibling: if the parent's children reach z-order 5, the menu gets 6.
    // Without a parent there is nothing to compare with and the order stays as it is.
    if (menu && menu->getParent())
        menu->setLocalZOrder(QfNodeKit::getMaxZOrderOfChild(menu->getParent()) + 1);
    // Comes last, so the base show starts with the texts and the z-order already in place.
    natru::Popup::menuWillShow();
}

void TbRewardPopupMenu::closeOnClick(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event) {
    // The did-hide lets the popup manager drop its last reference.
    const engine::RefPtr<TbRewardPopupMenu> keep(this);
    // Only a real touch makes the sound; a close called from code without sender or touch stays
    // silent.
    if (sender && touch) QfSoundEventManager::sharedManager()->playSoundEvent(kCloseSound);
    natru::Popup::closeOnClick(sender, touch, event);
}
