/*
 * Takes a panel through loading, showing and hiding. getMenuNode() loads the content once and
 * parks the background; showMenu() and hideMenu() then move the background, run the will step and
 * queue the did step as a delayed action on the menu node. The will step blocks touches and the
 * did step unblocks them, with _pendingTransitions counting the did steps still queued, so that
 * cancelling them can undo their blocks. The content has to be loaded through getMenuNode() before
 * a show has any effect.
 */
#include "framework/PopupMenu.h"

#include <algorithm>

#include "engine/action_ease.h"
#include "engine/action_interval.h"
#include "engine/director.h"
#include "foundation/QfGLView.h"
#include "foundation/QfNodeKit.h"
#include "foundation/QfNotificationCenter.h"
#include "foundation/QfValue.h"
#include "framework/PopupManager.h"
#include "toolkit/nodes/QfNode.h"
#include "toolkit/scenefiles/RapidCCB.h"
#include "toolkit/ui/QfTouchDispatcher.h"
#include "toolkit/ui/QfUIButton.h"
#include "toolkit/ui/QfUIControlEvents.h"

const char* const PopupMenu::kMenuWillShowNotification = "PopupMenu_MenuWillShow_Notification";
const char* const PopupMenu::kMenuDidShowNotification = "PopupMenu_MenuDidShow_Notification";
const char* const PopupMenu::kMenuWillHideNotification = "PopupMenu_MenuWillHide_Notification";
const char* const PopupMenu::kMenuDidHideNotification = "PopupMenu_MenuDidHide_Notification";
// The decimal text of the close event's number; one constant, so that removals by address can match.
const char* const PopupMenu::kCloseButtonClickedNotification = "5";
const char* const PopupMenu::kPopupIDKey = "PopupID";
const char* const PopupMenu::kMenuNodeName = "menuNode";
const char* const PopupMenu::kMenuBgName = "menuBg";
const char* const PopupMenu::kCloseButtonName = "closeButton";

namespace {
constexpr float kFallbackHiddenOffset = 320.0f;

// A call with true needs a later call with false. The did steps make it or, when they are
// cancelled, the loops over _pendingTransitions.
void blockTouches(bool block) {
    QfTouchDispatcher::sharedManager()->setDispatchTouchEnable(!block);
}
}  // namespace

// With a reference height of 640 the background hides at y -640; without a QfGLView it hides at y
// -320. x is filled in once the background is loaded.
PopupMenu::PopupMenu() {
    float height = kFallbackHiddenOffset;
    if (auto* view = dynamic_cast<QfGLView*>(engine::Director::getInstance()->getOpenGLView()))
        height = view->getReferenceResolutionSize().height;
    _hiddenPosition = engine::Vec2(0.0f, -height);
}

PopupMenu::~PopupMenu() {
    // The queued callbacks hold a bare this, so the menu node that runs them has to be cleaned up
    // before the popup is gone.
    removeMenuNode();
}

void PopupMenu::updateInterface(engine::Node*) {}

engine::Node* PopupMenu::getMenuNode() {
    // The flag outlives the node: after removeMenuNode() this returns null and does not load
    // again.
    if (_isNodeCreated) return _menuNode.get();

    engine::Node* root = RapidCCB::node(getCCBFile(), nullptr, nullptr, true, true);
    engine::Node* menu = root ? QfNodeKit::getChildByName(root, kMenuNodeName, true) : nullptr;
    if (!menu) {
        // Without a loaded file or a menu node in it, an empty node is used, so the show and hide
        // steps and their notifications still run.
        _menuNode.reset(QfNode::create());
        _isNodeCreated = true;
        return _menuNode.get();
    }

    // Kept from here on: taking it out of the root below drops the root's reference.
    _menuNode.reset(menu);
    // Looked up below the menu node only: the rest of the file's tree is dropped after loading.
    _menuBg = QfNodeKit::getChildByName(menu, kMenuBgName, true);
    if (_menuBg) {
        // Read before the background is parked below. Only x is copied, which makes the slide
        // vertical: a file position of (240, 160) and a height of 640 give the hidden position
        // (240, -640).
        _shownPosition = _menuBg->getPosition();
        _hiddenPosition.x = _shownPosition.x;
    }
    _closeButton = dynamic_cast<QfUIButton*>(QfNodeKit::getChildByName(menu, kCloseButtonName, true));
    if (_closeButton) {
        QfTouchDispatcher::sharedManager()->addQfTouchObserver(
            _closeButton,
            [this](engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event) {
                closeOnClick(sender, touch, event);
            },
            QfUIControlEventTouchUpInside);
    }
    // An override must not call getMenuNode(): the created flag is still off, so the file would be
    // loaded a second time.
    updateInterface(root);
    // Not created yet: this only parks the background, without announcing anything.
    hideMenu(false);
    menu->removeFromParentAndCleanup(false);
    _isNodeCreated = true;
    return _menuNode.get();
}

void PopupMenu::removeMenuNode() {
    _menuBg = nullptr;
    if (_closeButton) {
        // Done while the menu node still keeps the button alive. The observer captured this, so it
        // must not outlast the popup.
        QfTouchDispatcher::sharedManager()->removeQfTouchObserversForEvent(_closeButton,
                                                                           QfUIControlEventTouchUpInside);
        _closeButton = nullptr;
    }
    if (!_menuNode) return;
    // Moved out first, so isMenuLoaded() is already false for whatever the removal sets off.
    const engine::RefPtr<engine::Node> menu = std::move(_menuNode);
    if (menu->getParent()) {
        menu->removeFromParentAndCleanup(true);
    } else {
        // A detached node has no parent whose removal would clean it up, so its actions are
        // dropped directly.
        menu->cleanup();
    }
    // The cleanup dropped the queued did-show / did-hide callbacks; their blocks would never be released.
    for (; _pendingTransitions > 0; --_pendingTransitions) blockTouches(false);
}

void PopupMenu::showMenu(bool animated) {
    showMenu(animated, getAnimationDuration());
}

void PopupMenu::showMenu(bool animated, float duration) {
    if (!isMenuLoaded()) return;
    _isShowingMenu = true;
    // Before the animation: a subclass may animate the menu node itself (the game's popups fade it).
    stopMenuNodeActions();
    handleShowMenuAnimation(animated, duration);
    menuWillShow();
    if (!_menuNode) return;  // an observer of will-show removed it
    // Without animation this is a zero delay, so did-show comes from the same kind of action
    // either way. The slide runs separately on the background; the shared duration is what makes
    // both end together.
    runOnMenuNode(animated ? duration : 0.0f, &PopupMenu::menuDidShow, true);
}

void PopupMenu::hideMenu(bool animated) {
    hideMenu(animated, getAnimationDuration());
}

void PopupMenu::hideMenu(bool animated, float duration) {
    _isShowingMenu = false;
    // Comes before the loaded check because getMenuNode() relies on it to park the background.
    handleHideMenuAnimation(animated, duration);
    if (!isMenuLoaded()) return;
    menuWillHide();
    if (!_menuNode) return;
    runOnMenuNode(animated ? duration : 0.0f, &PopupMenu::menuDidHide, true);
}

void PopupMenu::hideMenuWithDelay(bool, float delay) {
    if (!isMenuLoaded()) return;
    // A new countdown replaces an earlier one. No touch block is taken for the wait, hence the
    // false below.
    stopMenuNodeActions();
    runOnMenuNode(delay, &PopupMenu::delayedHide, false);
}

void PopupMenu::hideMenuWithDelay(float delay, bool animated) {
    hideMenuWithDelay(animated, delay);
}

void PopupMenu::menuWillShow() {
    if (_menuNode) _menuNode->setVisible(true);
    blockTouches(true);
    postMenuNotification(kMenuWillShowNotification);
}

void PopupMenu::menuDidShow() {
    blockTouches(false);
    postMenuNotification(kMenuDidShowNotification);
    // The countdown starts here, not at showMenu(): with 3 seconds and a 0.25 second slide, the
    // hide begins about 3.25 seconds after that call. If an observer has removed the menu node,
    // hideMenuWithDelay() does nothing.
    if (_autoHideTime != 0.0f) hideMenuWithDelay(true, _autoHideTime);
}

void PopupMenu::menuWillHide() {
    blockTouches(true);
    postMenuNotification(kMenuWillHideNotification);
}

void PopupMenu::menuDidHide() {
    if (_menuNode) _menuNode->setVisible(false);
    blockTouches(false);
    // Last: an observer (the popup queue) may drop the popup.
    postMenuNotification(kMenuDidHideNotification);
}

void PopupMenu::closeOnClick(engine::Ref*, engine::Touch*, QfUIControlEvents) {
    if (!_closeButton || !_closeButton->isEnabled() || !_closeButton->isVisible()) return;
    // Observers hear of the click before hiding begins. If one removes the menu node, hideMenu()
    // returns without announcing anything.
    QfNotificationCenter::sharedManager()->sendActionForEvent(kCloseButtonClickedNotification, _closeButton);
    hideMenu(true);
}

bool PopupMenu::getIsNodeCreated() {
    return _isNodeCreated;
}

bool PopupMenu::getIsShowingMenu() {
    return _isShowingMenu;
}

float PopupMenu::getAutoHideTime() {
    return _autoHideTime;
}

void PopupMenu::setAutoHideTime(float seconds) {
    _autoHideTime = seconds;
}

bool PopupMenu::isFullScreen() {
    return false;
}

int PopupMenu::getPopupID() {
    // -1 means no id yet. An id set earlier is returned as it is and no new number is drawn.
    if (_popupID == -1) {
        PopupManager::sharedManager();
        _popupID = PopupManager::genPopupID();
    }
    return _popupID;
}

std::string PopupMenu::getCCBFile() {
    return std::string();
}

float PopupMenu::getAnimationDuration() {
    return kDefaultAnimationDuration;
}

void PopupMenu::handleShowMenuAnimation(bool animated, float duration) {
    if (!_menuBg) return;
    // Ends a slide still under way, so that two moves do not compete for the background. The new
    // move starts from wherever it has got to.
    _menuBg->stopAllActions();
    if (animated) {
        _menuBg->runAction(
            engine::EaseOut::create(engine::MoveTo::create(duration, _shownPosition), kSlideEaseRate));
    } else {
        _menuBg->setPosition(_shownPosition);
    }
}

void PopupMenu::handleHideMenuAnimation(bool animated, float duration) {
    if (!_menuBg) return;
    _menuBg->stopAllActions();
    if (animated) {
        _menuBg->runAction(
            engine::EaseIn::create(engine::MoveTo::create(duration, _hiddenPosition), kSlideEaseRate));
    } else {
        _menuBg->setPosition(_hiddenPosition);
    }
}

void PopupMenu::handleHideMenuWithDelay(bool animated) {
    hideMenu(animated);
}

QfMap* PopupMenu::getUserInfo() const {
    return dynamic_cast<QfMap*>(getUserObject());
}

void PopupMenu::setUserInfo(QfMap* userInfo) {
    setUserObject(userInfo);
}

void PopupMenu::postMenuNotification(const char* name) {
    QfMap* userInfo = QfMap::create();
    userInfo->insert(kPopupIDKey, QfValue::create(getPopupID()));
    QfNotificationCenter::sharedManager()->postNotification(name, nullptr, userInfo);
}

void PopupMenu::stopMenuNodeActions() {
    if (!_menuNode) return;
    _menuNode->stopAllActions();
    // If showMenu() is called again in mid-slide, the first did-show is dropped here and its block
    // given back; the second call then takes a block of its own.
    for (; _pendingTransitions > 0; --_pendingTransitions) blockTouches(false);
}

void PopupMenu::runOnMenuNode(float delay, void (PopupMenu::*callback)(), bool transition) {
    if (transition) ++_pendingTransitions;
    auto* call = QfCallFunc::create([this, callback, transition] {
        // Counted down before the callback, which gives the block back itself. menuDidShow() can
        // reach stopMenuNodeActions() through the auto-hide, and that would otherwise give the
        // same block back twice.
        if (transition) --_pendingTransitions;
        // The callback's notification may let the last owner go.
        retain();
        (this->*callback)();
        release();
    });
    // Run by the menu node, so removing the node cancels the callback. A negative delay counts as
    // 0.
    _menuNode->runAction(engine::Sequence::create(engine::DelayTime::create(std::max(delay, 0.0f)), call));
}
