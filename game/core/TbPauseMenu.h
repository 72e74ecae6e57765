#pragma once

#include <string>

#include "game/core/natru/Popup.h"

class QfUIButton;

// The pause popup of the hidden-object screen and of every mini-game: its close button resumes, its quit
// button quits, and once hidden it tells which through kPauseMenu_DidHide. The pausing screen creates
// one and may show it for every pause: each show starts without quit chosen.
//
// Scene file "TbPauseMenu.ccb": below "menuNode" the "closeButton" (resume), the "quitButton" and the
// full-screen "blackColorBg". Missing nodes are passed over.
//
// Rendering thread only.
class TbPauseMenu : public natru::Popup {
  public:
    // Posted at once by the did-hide, with the popup as sender and user info {kPauseMenu_QuitGame: bool,
    // whether the quit button hid it}.
    static const char* const kPauseMenu_DidHide;    // "kPauseMenu_DidHide"
    static const char* const kPauseMenu_QuitGame;   // "kPauseMenu_QuitGame"
    static const char* const kCCBFile;              // "TbPauseMenu.ccb"
    static const char* const kQuitButtonName;       // "quitButton"
    static const char* const kBlackBackgroundName;  // "blackColorBg"

    // Autoreleased, or null.
    static TbPauseMenu* create();

    TbPauseMenu() = default;
    ~TbPauseMenu() override;

    bool init() override;
    std::string getCCBFile() override;
    // Hooks the quit button's touch-up-inside.
    void updateInterface(engine::Node* root) override;
    void removeMenuNode() override;

    using natru::Popup::showMenu;
    // A new pause: quit is not chosen (yet); then the base show.
    void showMenu(bool animated, float duration) override;
    // The base did-hide, then kPauseMenu_DidHide.
    void menuDidHide() override;
    // The resume: "btn_resume" when pressed by a touch, then the base close. Nothing while not showing.
    void closeOnClick(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event) override;

    // "btn_back" when pressed by a touch, quit chosen, then an animated hide. Nothing while not showing.
    virtual void quitButtonOnClick(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event);
    // Shows or hides "blackColorBg" (loading the menu node first); nothing without it.
    virtual void setBlackBackground(bool shown);

    bool getIsQuitChosen() const { return _quitChosen; }
    QfUIButton* getQuitButton() const { return _quitButton; }

  private:
    void forgetInterface();

    bool _quitChosen = false;
    // Below the menu node, which keeps it.
    QfUIButton* _quitButton = nullptr;
};
