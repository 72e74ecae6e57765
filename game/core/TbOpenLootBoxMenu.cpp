/*
 * Binds the slot nodes of a loaded scene file to the screen, refreshes the labels of those
 * counting down, and hands an opening slot's data to the delegate. The constructor starts both the
 * observer and the frame update, so update may run before a scene file is loaded; it returns early
 * while _slots is null. updateInterface fills the node pointers and the slot list, and
 * removeMenuNode and the destructor clear them through forgetInterface. The node pointers are raw
 * and must not outlive the menu node.
 */
#include "game/core/TbOpenLootBoxMenu.h"

#include "QfAudioEngine/QfSoundEventManager.h"
#include "foundation/AutoClassManager.h"
#include "foundation/QfNodeKit.h"
#include "foundation/QfNotificationCenter.h"
#include "foundation/QfTextFormat.h"
#include "framework/RootScene.h"
#include "game/core/TbLootBoxSlotNode.h"
#include "game/hiddenobject/TbMainMenuDelegate.h"
#include "ndk/android_log.h"

const char* const TbOpenLootBoxMenu::kCCBFile = "TbOpenLootBoxMenu.ccb";
const char* const TbOpenLootBoxMenu::kLootBoxWillOpenNotification = "kLootBoxWillOpenNotification";

namespace {
const char* const kTag = "TbOpenLootBoxMenu";

std::string slotName(int slot) {
    return QfTextFormat::format("lootBoxNode_%d", {slot});
}

engine::Node* find(engine::Node* parent, const std::string& name) {
    engine::Node* node = parent ? QfNodeKit::getChildByName(parent, name, true) : nullptr;
    if (!node) __android_log_print(ANDROID_LOG_WARN, kTag, "no node \"%s\"", name.c_str());
    return node;
}
}  // namespace

TbOpenLootBoxMenu* TbOpenLootBoxMenu::create() {
    return qfCreateInstance<TbOpenLootBoxMenu>();
}

TbOpenLootBoxMenu::TbOpenLootBoxMenu() {
    // The sender is left open because whichever slot opens is the one that posts; the handler
    // checks the sender's type itself.
    QfNotificationCenter::sharedManager()->addObserver(
        this, [this](QfNotification* n) { handleLootBoxWillOpen(n); }, kLootBoxWillOpenNotification, nullptr);
    scheduleUpdateWithPriority(1);
}

TbOpenLootBoxMenu::~TbOpenLootBoxMenu() {
    unscheduleUpdate();
    QfNotificationCenter::sharedManager()->removeAllObservers(this);
    forgetInterface();
}

bool TbOpenLootBoxMenu::init() {
    return engine::Node::init();
}

std::string TbOpenLootBoxMenu::getCCBFile() {
    return kCCBFile;
}

void TbOpenLootBoxMenu::updateInterface(engine::Node* root) {
    natru::Popup::updateInterface(root);
    forgetInterface();
    engine::Node* menu = _menuNode.get();
    _contentNode = find(menu, "contentNode");
    _popupNode = find(menu, "popupNode");
    _slots = engine::RefPtr<QfVector>(QfVector::create());
    // Names count from 1, so i = 1 looks up "lootBoxNode_1". A missing slot is left out of the
    // list, which then holds fewer than kSlotCount entries and makes update skip every countdown.
    for (int i = 1; i <= kSlotCount; ++i) {
        auto* slot = dynamic_cast<TbLootBoxSlotNode*>(find(_contentNode, slotName(i)));
        if (!slot) continue;
        slot->setSlotIndex(i);
        if (_slots) _slots->pushBack(slot);
    }
}

void TbOpenLootBoxMenu::removeMenuNode() {
    // Drops the raw pointers before the base lets go of the nodes they point to.
    forgetInterface();
    natru::Popup::removeMenuNode();
}

void TbOpenLootBoxMenu::forgetInterface() {
    _contentNode = _popupNode = nullptr;
    _slots = nullptr;
}

TbLootBoxSlotNode* TbOpenLootBoxMenu::getSlot(int slot) const {
    if (!_slots) return nullptr;
    // Matches the index each slot reports, not its position: if slot 2 is missing, slot 3 stands
    // at position 1. The static cast relies on updateInterface adding only nodes that passed its
    // dynamic cast.
    for (engine::Ref* kept : *_slots) {
        auto* node = static_cast<TbLootBoxSlotNode*>(kept);
        if (node->getLootBoxSlotIndex() == slot) return node;
    }
    return nullptr;
}

void TbOpenLootBoxMenu::update(float /*dt*/) {
    if (!_slots || _slots->size() != static_cast<size_t>(kSlotCount)) return;
    for (engine::Ref* kept : *_slots) {
        auto* slot = static_cast<TbLootBoxSlotNode*>(kept);
        if (slot->getLootBoxSlotState() == TbLootBoxSlotNode::kStateCountingDown)
            slot->updateCountDownLabel();
    }
}

void TbOpenLootBoxMenu::closeOnClick(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents) {
    if (sender && touch) QfSoundEventManager::sharedManager()->playSoundEvent("btn_back");
    RootScene::sharedManager()->goToProgramState(kCloseProgramState, QfMap::create());
}

void TbOpenLootBoxMenu::setMainMenuDelegate(TbMainMenuDelegate* delegate) {
    _delegate = delegate;
}

void TbOpenLootBoxMenu::updateNodeAtIndex(int slot) {
    // Searches by name below the content node instead of using _slots. An index without a node,
    // such as 5, does nothing, and unlike find this lookup logs nothing.
    if (auto* node = dynamic_cast<TbLootBoxSlotNode*>(
            _contentNode ? QfNodeKit::getChildByName(_contentNode, slotName(slot), true) : nullptr))
        node->updateNodeContent(true);
}

void TbOpenLootBoxMenu::handleLootBoxWillOpen(QfNotification* notification) {
    if (!notification) return;
    // Holds the menu until the handler returns, in case the delegate releases it while showing the
    // opening.
    const engine::RefPtr<TbOpenLootBoxMenu> keep(this);
    if (auto* slot = dynamic_cast<TbLootBoxSlotNode*>(notification->sender)) slot->updateNodeContent(true);
    if (_delegate && notification->userInfo) _delegate->showOpenLootBoxAnimationMenu(notification->userInfo);
}
