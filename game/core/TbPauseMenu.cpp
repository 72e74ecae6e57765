/*
 * Turns the two ways out of the popup into one answer and posts it once the hide is done. showMenu
 * resets _quitChosen, the quit button sets it and starts the hide, the close button leaves it
 * false, and menuDidHide copies it into the notification. The quit button's touch observer lives
 * as long as the loaded interface: updateInterface adds it, and removeMenuNode or the destructor
 * removes it through forgetInterface.
 */
#include "game/core/TbPauseMenu.h"

#include "QfAudioEngine/QfSoundEventManager.h"
#include "engine/ref_ptr.h"
#include "foundation/QfMap.h"
#include "foundation/QfNodeKit.h"
#include "foundation/QfNotificationCenter.h"
#include "foundation/QfValue.h"
#include "toolkit/ui/QfTouchDispatcher.h"
#include "toolkit/ui/QfUIButton.h"
#include "toolkit/ui/QfUIControlEvents.h"

const char* const TbPauseMenu::kPauseMenu_DidHide = "kPauseMenu_DidHide";
const char* const TbPauseMenu::kPauseMenu_QuitGame = "kPauseMenu_QuitGame";
const char* const TbPauseMenu::kCCBFile = "TbPauseMenu.ccb";
const char* const TbPauseMenu::kQuitButtonName = "quitButton";
const char* const TbPauseMenu::kBlackBackgroundName = "blackColorBg";

namespace {
const char* const kResumeSound = "btn_resume";
const char* const kQuitSound = "btn_back";

void play(const char* sound) {
    QfSoundEventManager::sharedManager()->playSoundEvent(sound);
}
}  // namespace

TbPauseMenu* TbPauseMenu::create() {
    return qfCreateInstance<TbPauseMenu>();
}

TbPauseMenu::~TbPauseMenu() {
    // The base destructor removes the menu node with its own removeMenuNode, not this one's.
    forgetInterface();
}

bool TbPauseMenu::init() {
    return engine::Node::init();
}

std::string TbPauseMenu::getCCBFile() {
    return kCCBFile;
}

void TbPauseMenu::updateInterface(engine::Node* root) {
    natru::Popup::updateInterface(root);
    // A node that is missing or is not a QfUIButton gives null, and the popup then simply has no
    // quit handling.
    _quitButton =
        dynamic_cast<QfUIButton*>(QfNodeKit::getChildByName(_menuNode.get(), kQuitButtonName, true));
    if (_quitButton) {
        // The callback holds a raw this, so the observer has to be removed before the popup is
        // gone; forgetInterface does that.
        QfTouchDispatcher::sharedManager()->addQfTouchObserver(
            _quitButton,
            [this](engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event) {
                quitButtonOnClick(sender, touch, event);
            },
            QfUIControlEventTouchUpInside);
    }
}

void TbPauseMenu::removeMenuNode() {
    // Has to come first: the observer is removed by way of the button, which the base call may
    // release along with the menu node.
    forgetInterface();
    natru::Popup::removeMenuNode();
}

void TbPauseMenu::forgetInterface() {
    // The popup can be destroyed after the dispatcher at shutdown, so the dispatcher is only used
    // while it exists.
    if (_quitButton && QfTouchDispatcher::hasInstance())
        QfTouchDispatcher::sharedManager()->removeQfTouchObserversForEvent(_quitButton,
                                                                           QfUIControlEventTouchUpInside);
    _quitButton = nullptr;
}

void TbPauseMenu::showMenu(bool animated, float duration) {
    // The screens keep one popup for all their pauses: the answer of the last pause must not carry over.
    _quitChosen = false;
    natru::Popup::showMenu(animated, duration);
}

void TbPauseMenu::menuDidHide() {
    // The pausing screen may leave on the answer, and take this popup with it.
    const engine::RefPtr<TbPauseMenu> keep(this);
    // The base finishes its own hiding first, so observers of the notification meet a popup that
    // is already hidden.
    natru::Popup::menuDidHide();
    QfMap* userInfo = QfMap::create();
    userInfo->insert(kPauseMenu_QuitGame, QfValue::create(_quitChosen));
    QfNotificationCenter::sharedManager()->postNotification(kPauseMenu_DidHide, this, userInfo);
}

void TbPauseMenu::closeOnClick(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event) {
    // The hide can end in menuDidHide, whose observers may release the popup while this method is
    // still running.
    const engine::RefPtr<TbPauseMenu> keep(this);
    // A hidden popup answers nothing: its did-hide would resume a game that is not paused.
    if (!getIsShowingMenu()) return;
    if (sender && touch) play(kResumeSound);
    natru::Popup::closeOnClick(sender, touch, event);
}

void TbPauseMenu::quitButtonOnClick(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents) {
    const engine::RefPtr<TbPauseMenu> keep(this);
    if (!getIsShowingMenu()) return;
    if (sender && touch) play(kQuitSound);
    // Must be set before hideMenu, since menuDidHide reads it at the end of the hide. A quit press
    // thus posts {kPauseMenu_QuitGame: true}, a close press false.
    _quitChosen = true;
    hideMenu(true);
}

void TbPauseMenu::setBlackBackground(bool shown) {
    // Goes through getMenuNode, not _menuNode, so a screen can set the background before the first
    // show.
    if (engine::Node* background = QfNodeKit::getChildByName(getMenuNode(), kBlackBackgroundName, true))
        background->setVisible(shown);
}
