#pragma once

#include <string>
#include <vector>

#include "engine/geometry.h"
#include "game/core/natru/Popup.h"

class QfUIButton;
class QfUIScrollNode;
class TbMainMenuDelegate;
namespace engine {
class Label;
}

// The skill tree of the chapter home screen: one button per skill of "SkillList" in a vertical scroll
// view. Skills whose unlock has not been shown carry a lock; a skill that opened since the last visit
// plays its unlock once, with the view scrolled to it, and then stays open without a lock. A locked
// skill's name and text read "???".
//
// Scene file "TbSkillTreeMenu.ccb": below "menuNode" the labels "skillNameLabel" and "skillDescLabel"
// and the "scrollNode", whose content holds "skillNode_<n>" (n from 1) each with a button "skillBtn"
// tagged n - 1. The lock is "TbSkillTreeLock.ccb" with the timeline "unlock".
//
// Rendering thread only.
class TbSkillTreeMenu : public natru::Popup {
  public:
    static const char* const kCCBFile;       // "TbSkillTreeMenu.ccb"
    static const char* const kLockCCBFile;   // "TbSkillTreeLock.ccb"
    static const char* const kLockNodeName;  // "lockNode"
    static const char* const kLockedImage;   // "skill_icon_item_locked.webp"
    static const char* const kLockedText;    // "???"
    // Seconds from the start of the unlock to the lock's removal.
    static constexpr float kUnlockDuration = 1.5f;
    // The height in the view at which a skill that opens is brought.
    static constexpr float kUnlockScrollY = 150;
    static constexpr int kUnlockActionTag = 0x5117;

    // The scroll offset that brings a skill node at height y into view.
    static engine::Vec2 unlockScrollOffset(float y);
    // The IDs of "SkillList" in order; elements that are not texts are left out.
    static std::vector<std::string> skillIDs();

    static TbSkillTreeMenu* create();

    ~TbSkillTreeMenu() override;

    bool init() override;
    std::string getCCBFile() override;
    void updateInterface(engine::Node* root) override;
    void removeMenuNode() override;
    void menuWillShow() override;
    // Back to the library.
    void closeOnClick(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event) override;

    // Not retained: the home screen owns this menu and outlives it.
    virtual void setMainMenuDelegate(TbMainMenuDelegate* delegate);
    virtual void skillButtonOnClick(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event);
    virtual void updateSkillDetail();
    virtual void initSkillNode(int index);
    virtual void updateSkillNode(int index);

    TbMainMenuDelegate* getMainMenuDelegate() const { return _delegate; }
    const std::string& getSelectedSkill() const { return _selectedSkillID; }
    QfUIScrollNode* getScrollNode() const { return _scrollNode; }
    // The skill's node and its button, or null.
    engine::Node* getSkillNode(int index) const;
    QfUIButton* getSkillButton(int index) const;

  private:
    void forgetInterface();
    void setButtonImages(QfUIButton* button, const std::string& skill);

    TbMainMenuDelegate* _delegate = nullptr;
    std::string _selectedSkillID;
    // Below the menu node, which keeps them.
    engine::Label* _skillNameLabel = nullptr;
    engine::Label* _skillDescLabel = nullptr;
    QfUIScrollNode* _scrollNode = nullptr;
    // The buttons registered with the touch dispatcher.
    std::vector<QfUIButton*> _buttons;
};
