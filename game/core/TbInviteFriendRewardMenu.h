#pragma once

#include <string>

#include "engine/geometry.h"
#include "game/core/natru/Popup.h"
#include "toolkit/ui/QfUITableNode.h"

namespace engine {
class Label;
class Touch;
}  // namespace engine
class QfNotification;
class QfUIButton;

// The invite popup: Facebook login and logout, the friends who can be invited (one cell each, with name,
// picture and invite button) and seven gem rewards that open as more Facebook friends play the game. The
// chapter home screen creates it, puts it below itself and shows it on
// TbMainMenuLayer::kShowInviteFriendMenuNotification; the friends come from TbFacebookManager.
//
// Scene file "TbInviteFriendRewardMenu.ccb": below "menuNode" the "loginBtn", "logoutBtn",
// "progressBarNode" (holding "progressBar" and "progressLabel"), the table "tableNode", and
// "giftNode_1" to "giftNode_7", each with "claimBtn", "giftTick", "gemIcon" and "giftBg". Cells are
// "TbInviteFriendRewardMenuCell.ccb" with "nameLabel", "profilePic" and "inviteBtn". Missing nodes are
// logged and skipped.
//
// A reward is paid once, and only while enough friends play: the claim checks both, whatever button
// state led to it. Rendering thread only.
class TbInviteFriendRewardMenu : public natru::Popup,
                                 public QfUITableNodeDelegate,
                                 public QfUITableNodeDataSource {
  public:
    static const char* const kCCBFile;      // "TbInviteFriendRewardMenu.ccb"
    static const char* const kCellCCBFile;  // "TbInviteFriendRewardMenuCell.ccb"
    static const char* const kClaimEvent;   // "GET_INVITE_FREND_REWARD"
    static const char* const kLoginEvent;   // "Facebook Login button On Click"
    static constexpr int kRewardCount = 7;
    // The friend count at which the progress bar is full.
    static constexpr int kFullBarFriendCount = 30;
    static constexpr float kFullBarHeight = 368.0f;
    static constexpr float kBarWidth = 46.0f;

    // Autoreleased, or null.
    static TbInviteFriendRewardMenu* create();

    // Observes the friend lists and pictures.
    TbInviteFriendRewardMenu();
    ~TbInviteFriendRewardMenu() override;

    bool init() override;
    std::string getCCBFile() override;
    void updateInterface(engine::Node* root) override;
    void removeMenuNode() override;
    using natru::Popup::showMenu;
    // A menu node without a parent goes below this popup first.
    void showMenu(bool animated) override;

    // The claim button's tag is the reward's index.
    virtual void handleClaimButtonOnClick(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event);
    virtual void facebookLoginButtonOnClick(engine::Ref* sender, engine::Touch* touch,
                                            QfUIControlEvents event);
    virtual void facebookLogoutButtonOnClick(engine::Ref* sender, engine::Touch* touch,
                                             QfUIControlEvents event);
    virtual void handleFbInstalledFriendDidUpdated(QfNotification* notification);
    virtual void handleFbInvitableFriendDidUpdated(QfNotification* notification);
    // Shows the pictures that have arrived in the cells on show.
    virtual void handleFbProfilePicDidUpdated(QfNotification* notification);
    virtual void updateContentNode();
    // 3, 6, 10, 15, 20, 25, 30 for the indexes 0 to 6; 99 for any other.
    virtual int getRequiredFriendCount(int index);
    // The gems of the reward whose requirement is exactly the count; 0 for none.
    virtual int getRewardedGemsWithFdCount(int count);
    // The icon base name of that reward; "empty.webp" for none.
    virtual std::string getRewardIconWithFdCount(int count);

    // ---- Table ----
    int numberOfCells(QfUITableNode* table) override;
    engine::Size cellSize(QfUITableNode* table) override;
    QfUITableNodeCell* cellAtIndex(QfUITableNode* table, int index) override;
    virtual void updateCellAtIndex(engine::Node* cell, int index);
    // The button's tag is the friend's index in the invitable list.
    virtual void inviteButtonOnClicked(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event);

    // The height of the progress bar for a friend count (not capped at the full bar).
    static float progressBarHeight(int friendCount);
    // "n/30", through the checked formatter.
    static std::string progressText(int friendCount);

    int getPlayingFriendCount() const { return _playingFriendCount; }
    QfUITableNode* getTable() const { return _table; }

  private:
    void forgetInterface();
    engine::Node* giftNode(int index) const;

    // All below the menu node, which keeps them.
    QfUIButton* _loginBtn = nullptr;
    QfUIButton* _logoutBtn = nullptr;
    engine::Node* _progressBarNode = nullptr;
    engine::Node* _progressBar = nullptr;
    engine::Label* _progressLabel = nullptr;
    int _playingFriendCount = 0;
    QfUITableNode* _table = nullptr;
};
