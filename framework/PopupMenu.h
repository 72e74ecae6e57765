#pragma once

#include <string>

#include "engine/geometry.h"
#include "engine/node.h"
#include "foundation/QfCallFunc.h"  // QfUIControlEvents
#include "foundation/QfMap.h"

namespace engine {
class Touch;
}
class QfUIButton;

// A dialog-like panel. Its content (the "menuNode" of its scene file) is loaded the first time it is
// asked for; the "menuBg" below it slides between a hidden position (one reference-resolution height below
// the screen) and the position it has in the file; a "closeButton" below it closes the popup.
//
// Each step is announced by a notification without sender and with user info {"PopupID": id}. Touch
// dispatch stays blocked from will-show to did-show and from will-hide to did-hide; a transition cut short
// by a newer one (or by the menu node going away) gives its block back, so no block outlives the popup.
//
// The game's popups derive from this class and add the menu node to themselves, or let PopupManager add
// it to a parent. Rendering thread only.
class PopupMenu : public engine::Node {
  public:
    static const char* const kMenuWillShowNotification;  // "PopupMenu_MenuWillShow_Notification"
    static const char* const kMenuDidShowNotification;   // "PopupMenu_MenuDidShow_Notification"
    static const char* const kMenuWillHideNotification;  // "PopupMenu_MenuWillHide_Notification"
    static const char* const kMenuDidHideNotification;   // "PopupMenu_MenuDidHide_Notification"
    // Posted with the close button as sender and no user info when the close button closes the popup.
    static const char* const kCloseButtonClickedNotification;  // "5"
    static const char* const kPopupIDKey;                      // "PopupID"
    // The scene-file names the loader looks for.
    static const char* const kMenuNodeName;     // "menuNode"
    static const char* const kMenuBgName;       // "menuBg"
    static const char* const kCloseButtonName;  // "closeButton"

    static constexpr float kDefaultAnimationDuration = 0.25f;
    static constexpr float kSlideEaseRate = 2.0f;

    PopupMenu();
    ~PopupMenu() override;

    // Runs once with the loaded scene file's root, before the menu node is taken out of it.
    virtual void updateInterface(engine::Node* root);
    // Loads on the first call; null after removeMenuNode.
    virtual engine::Node* getMenuNode();
    virtual void removeMenuNode();
    virtual void showMenu(bool animated);
    // Nothing before the menu node is loaded.
    virtual void showMenu(bool animated, float duration);
    virtual void hideMenu(bool animated);
    virtual void hideMenu(bool animated, float duration);
    // The hide that follows the delay is never animated. Nothing before the menu node is loaded.
    virtual void hideMenuWithDelay(bool animated, float delay);
    virtual void hideMenuWithDelay(float delay, bool animated);
    virtual void menuWillShow();
    // Starts the auto-hide countdown when there is one.
    virtual void menuDidShow();
    virtual void menuWillHide();
    virtual void menuDidHide();
    // The close button's touch-up-inside handler; closes only through an enabled, visible close button.
    virtual void closeOnClick(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event);
    virtual bool getIsNodeCreated();
    virtual bool getIsShowingMenu();
    virtual float getAutoHideTime();
    // Seconds after did-show until the popup hides itself; 0 never.
    virtual void setAutoHideTime(float seconds);
    virtual bool isFullScreen();
    // Taken from PopupManager::genPopupID on first use unless one was given.
    virtual int getPopupID();
    // The popup's scene file; every popup names its own.
    virtual std::string getCCBFile();
    virtual float getAnimationDuration();
    virtual void handleShowMenuAnimation(bool animated, float duration);
    virtual void handleHideMenuAnimation(bool animated, float duration);
    virtual void handleHideMenuWithDelay(bool animated);

    void setPopupID(int popupID) { _popupID = popupID; }
    // The node's user object when it is a QfMap.
    QfMap* getUserInfo() const;
    void setUserInfo(QfMap* userInfo);

    engine::Node* getMenuBackground() const { return _menuBg; }
    QfUIButton* getCloseButton() const { return _closeButton; }
    const engine::Vec2& getShownPosition() const { return _shownPosition; }
    const engine::Vec2& getHiddenPosition() const { return _hiddenPosition; }

  protected:
    bool isMenuLoaded() const { return _isNodeCreated && _menuNode != nullptr; }
    // Posts a step notification with the popup's id.
    void postMenuNotification(const char* name);
    // Stops the menu node's actions, giving back the blocks of the transitions that will not finish now.
    void stopMenuNodeActions();
    // The menu node runs the delay, then the callback (with the popup kept alive through it).
    void runOnMenuNode(float delay, void (PopupMenu::*callback)(), bool transition);

    int _popupID = -1;
    float _autoHideTime = 0.0f;
    bool _isNodeCreated = false;
    bool _isShowingMenu = false;
    engine::RefPtr<engine::Node> _menuNode;
    engine::Node* _menuBg = nullptr;
    QfUIButton* _closeButton = nullptr;
    engine::Vec2 _shownPosition;
    engine::Vec2 _hiddenPosition;

  private:
    void delayedHide() { handleHideMenuWithDelay(false); }
    // Did-show and did-hide callbacks queued on the menu node; each stands for one touch block.
    int _pendingTransitions = 0;
};
