#pragma once

#include <string>

#include "foundation/AutoClassManager.h"
#include "game/core/natru/Popup.h"

namespace engine {
class Label;
}

// The popup announcing the player's new level, one for the whole run and reused for every level-up. The
// hidden-object result screen shows it; the back key closes it (TbCommon::hideCommonPopup).
//
// Scene file "TbLvUpPopupMenu.ccb": below "menuNode" the label "level" and the "closeButton". A file
// without the label shows no level.
//
// Rendering thread only.
class TbLevelUpMenu : public natru::Popup, public QfSingleton<TbLevelUpMenu> {
  public:
    static const char* const kCCBFile;         // "TbLvUpPopupMenu.ccb"
    static const char* const kLevelLabelName;  // "level"
    // The z-order above the root scene's highest child at which the popup goes.
    static constexpr int kZOrderAboveTop = 9;

    // Singleton (sharedManager, releaseManager, hasInstance), substitutable under this name.
    static const char* getClassName() { return "TbLevelUpMenu"; }
    static TbLevelUpMenu* createInstance();

    TbLevelUpMenu() = default;
    ~TbLevelUpMenu() override;

    bool init() override;
    std::string getCCBFile() override;
    void updateInterface(engine::Node* root) override;
    void removeMenuNode() override;

    using natru::Popup::showMenu;
    // A menu node without a parent goes on the root scene above everything there (nowhere without a root
    // scene); the level label shows the player's level as it is now; then the base show.
    void showMenu(bool animated) override;
    // "btn_back" when pressed by a touch, then the base close.
    void closeOnClick(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event) override;

    engine::Label* getLevelLabel() const { return _levelLabel; }

  private:
    // Below the menu node, which keeps it.
    engine::Label* _levelLabel = nullptr;
};
