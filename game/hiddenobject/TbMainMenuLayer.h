#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/ref_ptr.h"
#include "engine/video_player.h"
#include "foundation/QfMap.h"
#include "foundation/QfVector.h"
#include "framework/StandardLayer.h"
#include "game/hiddenobject/TbMainMenuDelegate.h"
#include "toolkit/ui/QfUIControlEvents.h"

class PopupMenu;
class QfNotification;
class QfUIButton;
class TbInviteFriendRewardMenu;
class TbKnowledgeDetailMenu;
class TbNotEnoughStarMenu;
class TbOpenLootBoxAnimationMenu;
class TbSettingMenu;
class TbTopBar;
class TbUseCurrencyMenu;
namespace engine {
class Touch;
}

// The screen of program state 5, the home of one chapter: the scene file "TbMainMenuLayer.ccb" with the
// top bar, six bottom buttons, a container that holds exactly one of the eight menus at a time (the menu
// state, 1 to 8) and a container for the side popups. Menus and side popups are built on first use and
// kept for the screen's life; the menus reach the screen through TbMainMenuDelegate.
//
// Nodes are found by name anywhere below the layer; a missing one is logged and skipped. The chapter's
// start actions (once per chapter), the first-run tutorial's hooks and the challenge-mode tutorial video
// live in TbMainMenuLayerStart.cpp.
//
// Rendering thread only.
class TbMainMenuLayer : public StandardLayer, public TbMainMenuDelegate {
  public:
    // Notification names; each text equals its name.
    // User info {kKnowledgeIDKey}.
    static constexpr const char* kShowKnowledgeMenuNotification = "kShowKnowledgeMenuNotification";
    // User info {kTargetMenuStateKey: int, default 1; state 5 also takes kSelectedSceneNameKey}.
    static constexpr const char* kChangeMenuStateNotification = "kChangeMenuStateNotification";
    static constexpr const char* kShowNotEnoughStarMenuNotification = "kShowNotEnoughStarMenuNotification";
    // Posted by a counting loot-box slot, the slot node as sender, no user info: the screen offers to
    // finish it for gems.
    static constexpr const char* kShowInstantFinishMenuNotification = "kShowInstantFinishMenuNotification";
    static constexpr const char* kUpdateNotifyDotNotification = "kUpdateNotifyDotNotification";
    static constexpr const char* kChapterStartActionEndNotification = "kChapterStartActionEndNotification";
    static constexpr const char* kShowInviteFriendMenuNotification = "kShowInviteFriendMenuNotification";

    // User-info keys of the screen's program state and of the notifications above.
    static constexpr const char* kCurChapterIDKey = "curChapterID";
    static constexpr const char* kTargetMenuStateKey = "targetMenuState";
    static constexpr const char* kSelectedSceneNameKey = "selectedSceneName";
    static constexpr const char* kKnowledgeIDKey = "knowledgeID";

    // The screen's menu states (the argument of TbMainMenuDelegate::changeMenuState).
    static constexpr int kSelectSceneMenuState = 1;
    static constexpr int kSelectTaskMenuState = 2;
    static constexpr int kLibraryMenuState = 3;
    static constexpr int kNextStepMenuState = 4;
    static constexpr int kSceneDetailMenuState = 5;
    static constexpr int kOpenLootBoxMenuState = 6;
    static constexpr int kSkillTreeMenuState = 7;
    static constexpr int kSceneItemCollectionMenuState = 8;

    static const char* const kSceneFile;  // "TbMainMenuLayer.ccb"
    // Where the screen opens without a "targetMenuState".
    static constexpr int kDefaultMenuState = kNextStepMenuState;
    static constexpr int kKnowledgeDetailZOrder = 10;
    static constexpr int kInstantFinishZOrder = 10;
    // The program states the screen leads to.
    static constexpr int kSelectChapterState = 3;

    // ---- Rules ----
    // How the bottom buttons look in a menu state: enabled (scene, task, library), the next-step button
    // shown, and the "icon" textures.
    struct ButtonLook {
        bool sceneEnabled;
        bool taskEnabled;
        bool libraryEnabled;
        bool nextStepVisible;
        const char* sceneIcon;
        const char* taskIcon;
        const char* libraryIcon;
        const char* lootIcon;
    };
    static ButtonLook buttonLook(int state);
    // The tag the screen gives a bottom button (its menu state); 0 for "chapterButton" and other names.
    static int buttonTag(const std::string& name);
    // What the back key does in a menu state once no tutorial, dialogue or popup took it.
    enum class BackStep {
        TaskMenu,        // 2: the running task game, the task list's popups, else chapter selection
        SceneList,       // 5: changeMenuState(1)
        Library,         // 7: changeMenuState(3)
        CollectionBack,  // 8: the collection's own back button
        SelectChapter,   // 1, 3, 4, 6 and any other: program state 3
    };
    static BackStep backStepForMenuState(int state);
    // The chapter after `chapter` in the list, empty for the last one or one that is not listed.
    static std::string nextChapterID(QfVector* chapterList, const std::string& chapter);

    // A new autoreleased screen, or null: an empty "curChapterID" (reported) or an unknown chapter.
    static TbMainMenuLayer* layerWithUserInfo(QfMap* userInfo);

    // Observes the screen's notifications.
    TbMainMenuLayer();
    // Lets go of the buttons' observers and tells the menus the screen is gone.
    ~TbMainMenuLayer() override;

    bool initWithUserInfo(QfMap* userInfo) override;
    // The base, the next music track, the next chapter's check, then the chapter's start actions.
    void layerWillAppear(bool animated) override;
    void handleKeyBackClicked() override;

    // ---- TbMainMenuDelegate ----
    std::string getCurChapterID() override { return _chapterID; }
    QfMap* getCurChapterData() override { return _chapterData; }
    std::string getSelectedSceneName() override { return _selectedSceneName; }
    void setSelectedSceneName(const std::string& scene) override { _selectedSceneName = scene; }
    TbTopBar* getTopBar() override { return _topBar; }
    // Nothing for 0 or the current state; a state outside 1 to 8 is stored but opens no menu.
    void changeMenuState(int state) override;
    QfVector* getNextStepDataList() override;
    void updateNextStepDataList() override;
    void showOpenLootBoxAnimationMenu(QfMap* map) override;
    // The scene list's unlock animation ended: the first scene's leads to the task-menu tutorial.
    void handleSceneUnlockAnimationComplete(const std::string& scene) override;

    virtual void updateMenuButtons();
    // Sender and touch are null when the program calls it (then no click sound plays).
    virtual void menuButtonOnClick(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents events);
    virtual void handleTaskDidCompleted(QfNotification* notification);
    virtual void handleChapterStarDidChange(QfNotification* notification);
    virtual void handleTutorialStepDidFinishedNotification(QfNotification* notification);
    virtual void handleTutorialDidFinishedNotification(QfNotification* notification);
    virtual void handleChangeMenuStateNotification(QfNotification* notification);
    virtual void handleTaskRewardMenuDidHide(QfNotification* notification);
    virtual void handleUpdateNotifyDotNotification(QfNotification* notification);
    virtual void handleShowNextChapterStartAction(QfNotification* notification);
    // The menu of the state, built, cached and added to the menu container on first use; null for a state
    // outside 1 to 8 or without the container.
    virtual PopupMenu* getMenuFromState(int state);
    // Unlocks the next chapter and goes to chapter selection when its prerequisites are met and its
    // unlock animation has not been shown.
    virtual void checkNextChapterUnlocked();
    virtual void showChapterStartActions();
    virtual void showNextChapterStartAction();
    virtual void handleShowKnowledgeDetailMenuNotification(QfNotification* notification);
    virtual void handleShowLootBoxInstantFinishMenuNotification(QfNotification* notification);
    // Spends the gems and opens the slot's box; nothing with too few gems or an empty slot.
    virtual void lootBoxInstantFinish(int slot, int cost);
    virtual void handleShowNotEnoughStarMenuNotification(QfNotification* notification);
    virtual void handleShowSettingMenuNotification(QfNotification* notification);
    virtual void removeOpenLootBoxAnimationMenu();
    virtual void handleOpenLootBoxAnimationMenuNotification(QfNotification* notification);
    virtual void handleOpenInviteFriendRewardMenu(QfNotification* notification);

    // ---- Challenge-mode tutorial video ----
    static const char* const kTutorialVideoFile;  // "tb_960x480.mp4"
    // The start actions of "mainCH2" have been shown and the video has not been watched to its end.
    virtual bool shouldShowChallengeModeTutorialVideo();
    virtual void startChallengeModeTutorial();
    // Makes the player on first use and puts it under "videoPlayerNode"; a kept one is shown and stopped.
    virtual void initVideoPlayer();
    virtual void videoEventCallback(engine::Ref* sender, engine::VideoPlayer::EventType event);
    virtual void handleApplicationDidEnterBackground(QfNotification* notification);
    virtual void handleApplicationWillEnterForeground(QfNotification* notification);
    engine::VideoPlayer* getVideoPlayer() const { return _videoPlayer.get(); }
    engine::Node* getVideoNode() const { return _videoNode; }
    bool isVideoInterrupted() const { return _videoInterrupted; }

    int getMenuState() const { return _menuState; }
    PopupMenu* getCurrentMenu() const { return _curMenu; }
    // The cached menu of the state, built or not; null when it has not been built.
    PopupMenu* getCachedMenu(int state) const;
    bool isBusy() const { return _busy; }
    engine::Node* getMenuContainer() const { return _menuContainer; }
    engine::Node* getPopupContainer() const { return _popupContainer; }
    QfUIButton* getButton(const std::string& name) const;
    TbKnowledgeDetailMenu* getKnowledgeDetailMenu() const { return _knowledgeDetailMenu.get(); }
    TbUseCurrencyMenu* getInstantFinishMenu() const { return _instantFinishMenu.get(); }
    TbNotEnoughStarMenu* getNotEnoughStarMenu() const { return _notEnoughStarMenu.get(); }
    TbSettingMenu* getSettingMenu() const { return _settingMenu.get(); }
    TbInviteFriendRewardMenu* getInviteFriendRewardMenu() const { return _inviteFriendMenu.get(); }
    TbOpenLootBoxAnimationMenu* getOpenLootBoxAnimationMenu() const { return _openLootBoxMenu.get(); }

  protected:
    // The first-run tutorial's routing during initialisation, by the saved tutorial step.
    virtual void routeFirstRunTutorial();
    // The countdown tutorial, once the task tutorial is done and the second task is open.
    void showCountdownTutorialWhenDue();

    struct CachedMenu {
        engine::RefPtr<PopupMenu> menu;
        std::function<void(TbMainMenuDelegate*)> setDelegate;
    };
    template <class Menu>
    PopupMenu* buildMenu(int state);
    // The side popup, created on first use with its menu node moved into the popup container at the z
    // order; null without the container or when it cannot be made.
    template <class Popup>
    Popup* sidePopup(engine::RefPtr<Popup>& popup, int zOrder);
    void goToProgramState(int state, QfMap* userInfo);
    // The back key once no tutorial or dialogue took it.
    void handleBackInMenus();
    void handleBackInTaskMenu();

    std::string _chapterID;
    // The design data's record, owned by the game state manager.
    QfMap* _chapterData = nullptr;
    std::string _selectedSceneName;
    int _menuState = 0;
    PopupMenu* _curMenu = nullptr;
    std::map<int, CachedMenu> _menus;
    engine::Node* _menuContainer = nullptr;
    engine::Node* _popupContainer = nullptr;
    TbTopBar* _topBar = nullptr;
    std::map<std::string, QfUIButton*> _buttons;
    bool _busy = false;
    engine::RefPtr<TbKnowledgeDetailMenu> _knowledgeDetailMenu;
    engine::RefPtr<TbUseCurrencyMenu> _instantFinishMenu;
    engine::RefPtr<TbNotEnoughStarMenu> _notEnoughStarMenu;
    engine::RefPtr<TbSettingMenu> _settingMenu;
    engine::RefPtr<TbInviteFriendRewardMenu> _inviteFriendMenu;
    engine::RefPtr<TbOpenLootBoxAnimationMenu> _openLootBoxMenu;
    engine::RefPtr<QfVector> _nextSteps;
    std::vector<engine::RefPtr<engine::Node>> _observedButtons;
    engine::Node* _videoNode = nullptr;
    bool _videoNodeLookedUp = false;
    engine::RefPtr<engine::VideoPlayer> _videoPlayer;
    bool _videoInterrupted = false;
};
