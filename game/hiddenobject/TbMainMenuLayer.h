#pragma once

#include "game/hiddenobject/TbMainMenuDelegate.h"

// The chapter home screen. Its body comes with the screen itself; the names below are fixed now so
// that the menus it hosts can post to it and read its user info before it exists.
class TbMainMenuLayer {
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
};
