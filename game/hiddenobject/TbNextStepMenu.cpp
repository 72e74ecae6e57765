/*
 * Fills a fixed row of cards with the chapter's next steps and turns a tap on one into a request
 * to change the home screen's menu state. Building the interface finds the nodes and observes the
 * card buttons; each showing then has the delegate refresh its step list before the cards are
 * drawn from it. A button's tag carries its list index from drawing to tapping, and the steps
 * themselves stay with the delegate. The menu does not switch the screen itself but posts a
 * notification.
 */
#include "game/hiddenobject/TbNextStepMenu.h"

#include "engine/ref_ptr.h"
#include "foundation/AutoClassManager.h"
#include "foundation/Localization.h"
#include "foundation/QfTextFormat.h"
#include "foundation/QfVector.h"
#include "game/core/TbCommon.h"
#include "game/core/TbGameSaveManager.h"
#include "game/hiddenobject/TbHomeMenuKit.h"
#include "game/hiddenobject/TbMainMenuDelegate.h"
#include "game/hiddenobject/TbNextStepObject.h"
#include "platform/VantorWrapper.h"

const char* const TbNextStepMenu::kCCBFile = "TbNextStepMenu.ccb";
const char* const TbNextStepMenu::kEmptyBgFileName = "next_step_empty.webp";

namespace {
const char* const kTag = "TbNextStepMenu";

std::string cardName(int n) {
    return QfTextFormat::format("nextStepNode_%d", {n});
}
}  // namespace

// Returns 0, which is no menu state, for a step type without a destination; stepButtonOnClick then
// posts a change without a target.
int TbNextStepMenu::targetMenuStateOf(int stepType) {
    switch (stepType) {
        case TbNextStepObject::kStepDefault:
            return TbMainMenuLayer::kSelectSceneMenuState;
        case TbNextStepObject::kStepTask:
            return TbMainMenuLayer::kSelectTaskMenuState;
        case TbNextStepObject::kStepKeyObject:
            return TbMainMenuLayer::kSceneDetailMenuState;
        default:
            return 0;
    }
}

TbNextStepMenu* TbNextStepMenu::create() {
    return qfCreateInstance<TbNextStepMenu>();
}

TbNextStepMenu::~TbNextStepMenu() {
    // The base destructor removes the menu node with its own removeMenuNode, not this one's.
    forgetInterface();
}

bool TbNextStepMenu::init() {
    return engine::Node::init();
}

std::string TbNextStepMenu::getCCBFile() {
    return kCCBFile;
}

// Drops the previous buttons' observers before looking up new ones, so a repeated call does not
// leave old nodes calling into this menu.
void TbNextStepMenu::updateInterface(engine::Node* root) {
    natru::Popup::updateInterface(root);
    forgetInterface();
    engine::Node* menu = _menuNode.get();
    _contentNode = tbhome::find(kTag, menu, "contentNode");
    updateStarLabel();
    _triggerAdButton = tbhome::find(kTag, menu, "triggerAdBtn");
    tbhome::setShown(_triggerAdButton, false);
    for (int n = 1; n <= kCardCount; ++n) {
        engine::Node* button = tbhome::find(kTag, tbhome::child(_contentNode, cardName(n)), "stepButton");
        _stepButtons[n - 1] = button;
        // The callback holds a bare pointer to this menu, so forgetInterface must run before the
        // menu is destroyed.
        tbhome::observe(button, [this](engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event) {
            stepButtonOnClick(sender, touch, event);
        });
    }
}

// Observers come off first, while the button pointers still refer to the nodes the base is about
// to remove.
void TbNextStepMenu::removeMenuNode() {
    forgetInterface();
    natru::Popup::removeMenuNode();
}

void TbNextStepMenu::forgetInterface() {
    // Taken by reference so that the array slot itself becomes null, not a copy.
    for (engine::Node*& button : _stepButtons) {
        tbhome::unobserve(button);
        button = nullptr;
    }
    _contentNode = _triggerAdButton = nullptr;
}

// Does nothing without a delegate, since the star count belongs to the delegate's current chapter.
void TbNextStepMenu::updateStarLabel() {
    if (!_delegate) return;
    tbhome::setText(tbhome::find(kTag, _menuNode.get(), "totalStarLabel"),
                    std::to_string(TbGameSaveManager::sharedManager()->getChapterUsableStar(
                        _delegate->getCurChapterID())));
}

void TbNextStepMenu::menuWillShow() {
    natru::Popup::menuWillShow();
    if (!_delegate) {
        TbCommon::showErrorAlertPopup("[TbNextStepMenu] delegate is null");
        return;
    }
    // Stars spent or earned since the menu was built show too.
    updateStarLabel();
    // Must precede updateUI, which reads the refreshed list through stepAt.
    _delegate->updateNextStepDataList();
    updateUI();
}

void TbNextStepMenu::closeOnClick(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event) {
    const engine::RefPtr<TbNextStepMenu> keep(this);
    tbhome::play(sender, touch, "btn_back");
    natru::Popup::closeOnClick(sender, touch, event);
}

void TbNextStepMenu::setMainMenuDelegate(TbMainMenuDelegate* delegate) {
    _delegate = delegate;
}

// Null also stands for a missing delegate or list and for an entry of another type. With two steps
// listed, index 2 gives null, so the third card is drawn empty.
TbNextStepObject* TbNextStepMenu::stepAt(int index) const {
    QfVector* list = _delegate ? _delegate->getNextStepDataList() : nullptr;
    if (!list || index < 0 || static_cast<size_t>(index) >= list->size()) return nullptr;
    return dynamic_cast<TbNextStepObject*>(list->at(static_cast<size_t>(index)));
}

void TbNextStepMenu::updateUI() {
    for (int n = 1; n <= kCardCount; ++n) {
        engine::Node* card = tbhome::child(_contentNode, cardName(n));
        if (!card) continue;
        TbNextStepObject* step = stepAt(n - 1);
        // Card n gets tag n - 1, even when empty: nextStepNode_1 maps to index 0. A tap on an
        // empty card finds no step and ends there.
        if (engine::Node* button = tbhome::child(card, "stepButton")) button->setTag(n - 1);
        tbhome::setShown(tbhome::child(card, "stepContent"), step != nullptr);
        // Set for empty cards too, so a card that held a step earlier does not keep its picture.
        tbhome::setImage(tbhome::child(card, "nextStepBg"), step ? step->getBgFileName() : kEmptyBgFileName);
        if (!step) continue;
        engine::Node* thumb = tbhome::child(card, "thumb");
        tbhome::setShown(thumb, true);
        tbhome::setImage(thumb, step->getThumbFileName());
        engine::Node* desc = tbhome::child(card, "desc");
        tbhome::setShown(desc, true);
        tbhome::setText(desc, Localization::sharedManager()->localizedString(step->getTips()));
    }
}

void TbNextStepMenu::stepButtonOnClick(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents) {
    // The home screen may replace this menu on the change.
    const engine::RefPtr<TbNextStepMenu> keep(this);
    tbhome::play(sender, touch, "btn_click");
    auto* button = dynamic_cast<engine::Node*>(sender);
    // Looked up again at the tap, so the tag is resolved against the list as it is now.
    TbNextStepObject* step = button ? stepAt(button->getTag()) : nullptr;
    if (!step) return;
    const engine::RefPtr<TbNextStepObject> keepStep(step);
    const int state = targetMenuStateOf(step->getStepType());
    if (state == 0) {
        // The empty map names no target state, leaving the receiver to its default, state 1.
        QfNotificationCenter::sharedManager()->postNotification(TbMainMenuLayer::kChangeMenuStateNotification,
                                                                nullptr, QfMap::create());
        return;
    }
    const std::string scene = step->getSceneName();
    // Only state 5 needs a scene: a key-object step sends 5 with its scene name, a task step sends
    // 2 with null.
    tbhome::postMenuState(nullptr, state, state == TbMainMenuLayer::kSceneDetailMenuState ? &scene : nullptr);
}

void TbNextStepMenu::adButtonOnClick(engine::Ref*, engine::Touch*, QfUIControlEvents) {
    if (VantorWrapper* wrapper = VantorWrapper::getInstance()) wrapper->setShouldShowTakeover(true);
    VantorWrapper::reportAppEvent("triggerad", nullptr);
}
