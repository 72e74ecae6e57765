#pragma once

#include <string>

#include "game/core/natru/Popup.h"

// The side popup of the chapter home screen that says a price in stars cannot be paid and sends the
// player to earn stars in the scenes: its "gotoSceneBtn" switches the home screen to the scene list and
// hides the popup.
//
// Scene file "TbNotEnoughStarMenu.ccb": below "menuNode" the "gotoSceneBtn" and a "closeButton".
//
// Rendering thread only.
class TbNotEnoughStarMenu : public natru::Popup {
  public:
    static const char* const kCCBFile;  // "TbNotEnoughStarMenu.ccb"

    // Autoreleased, or null.
    static TbNotEnoughStarMenu* create();

    ~TbNotEnoughStarMenu() override;

    bool init() override;
    std::string getCCBFile() override;
    void updateInterface(engine::Node* root) override;
    void removeMenuNode() override;

    virtual void goToSceneButtonClick(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event);

  private:
    void forgetInterface();

    engine::Node* _gotoSceneButton = nullptr;  // below the menu node, which keeps it
};
