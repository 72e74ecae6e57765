#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/ref.h"
#include "engine/ref_ptr.h"
#include "foundation/AutoClassManager.h"
#include "foundation/QfMap.h"
#include "foundation/QfVector.h"
#include "game/tasks/TbMiniGameAction.h"
#include "game/tasks/TbMiniGameScreen.h"
#include "game/tasks/TbTaskObject.h"

namespace engine {
class Node;
}
class TbTaskRewardMenu;
class TbUseCurrencyMenu;

// The state of the running task game. The screens and the sand timer test only for kPlaying.
enum TbMiniGameState : int {
    kMiniGameStateIdle = 0,
    kMiniGameStatePlaying = 2,
    kMiniGameStatePaused = 3,
    kMiniGameStateActions = 4,
    kMiniGameStateReward = 5
};

// The process-wide owner of task play: each chapter's list of open tasks, the cache of task objects, the
// start of a task (the screen of its current game on the root scene), the step from game to game, the
// completion reward (energy, 50 experience, the reward popup), the countdown tasks (a real-time wait on
// the trusted clock that gems cut short) and the scripted actions run on behalf of screens.
//
// Task states (TbGameSaveManager::getTaskState): 0 new, 1 unlocked with stars, 2 completed, 3 countdown
// running, 4 countdown paid with gems and waiting to be collected.
//
// Seams for what comes later:
//  - the screens: setGameMenuFactory installs the builder of a type's screen (TbMiniGameScreen, the
//    mini-game menu base); without one, or when it gives null, a screen game starts nothing and the
//    manager returns to idle;
//  - the mummification mode: setMummificationModeQuery installs the test the screens' mummification flag
//    is set from (TbMummificationManager's mode flag); without one the flag is false. The mummification
//    manager derives from this class (a singleton of its own: it brings its own sharedManager and
//    releaseManager) and overrides gameCompleted and gameQuited.
//
// A countdown game without a configuration is design data in error: its remaining time reads -1, it is
// reported, and it is neither started, collected nor bought off (its list shows "--:--:--"). A wait that
// has run out costs no gems, whatever the price table says of 0 seconds. A list rebuild keeps the object
// of the task being played, whose screen reports by that object's game index.
//
// Rendering thread only.
class TbTaskManager : public engine::Ref, public QfSingleton<TbTaskManager>, public TbMiniGameActionOwner {
  public:
    // Sender the manager, no user info.
    static const char* const kTaskManagerTaskCompleted;  // "kTaskManagerTaskCompleted"
    // Sender the manager, user info {"TaskID": the task whose reward the popup showed}.
    static const char* const kTaskManagerRewardMenuDidHide;  // "kTaskManagerRewardMenuDidHide"
    static const char* const kTaskIDKey;                     // "TaskID"
    // Posted by the actions.
    static const char* const
        kTaskManagerActionCallbackNotification;         // "kTaskManagerActionCallbackNotification"
    static const char* const kConfirmInstantFinishKey;  // "CONFIRM_INSTANT_FINISH"
    static const char* const kNoTimeText;               // "--:--:--"

    static constexpr int kCompletionExp = 50;
    // Above the root scene's highest child: screens one, popups two.
    static constexpr int kScreenZOrderAboveTop = 1;
    static constexpr int kPopupZOrderAboveTop = 2;

    // Builds the (autoreleased) screen of a game type, or null.
    using GameMenuFactory = std::function<TbMiniGameScreen*(int gameType)>;
    using ModeQuery = std::function<bool()>;

    static const char* getClassName() { return "TbTaskManager"; }
    static TbTaskManager* createInstance() { return qfCreateInstance<TbTaskManager>(); }

    // Replace the earlier one; an empty function clears it.
    static void setGameMenuFactory(GameMenuFactory factory);
    static void setMummificationModeQuery(ModeQuery query);

    // ---- Rules, pure ----
    // The energy of a first completion: max(minimum, maximum - whole seconds used).
    static int energyReward(int minReward, int maxReward, float usedSeconds);
    // "--:--:--" for a negative time, else hours (not wrapped at 24), minutes and seconds, two digits each.
    static std::string remainTimeString(int64_t seconds);
    // start + duration - now, not below 0; the whole duration when not started (start 0).
    static int64_t countDownRemain(int64_t start, int64_t duration, int64_t now);
    // The open-list order: tasks in progress (countdown running or paid, unlocked) before new ones, the
    // design order kept among equals. Only the states matter, so unchanged states give the same order.
    static int taskStateRank(int state);
    static bool sortByTaskState(const std::string& a, const std::string& b);

    TbTaskManager();
    ~TbTaskManager() override;

    virtual bool init();

    // Drops the chapter's cached list and the cached objects of its tasks, then rebuilds the list.
    virtual QfVector* updateChapterActivatedTaskList(const std::string& chapterID);
    // The chapter's activated tasks not yet completed, cached; never null.
    virtual QfVector* getChapterActivatedTaskList(const std::string& chapterID);
    // Queue and start, only when idle (no current task, empty queue).
    virtual void startTask(const std::string& taskID);
    virtual void startTask(QfVector* taskIDs);
    // A screen reports a finished game.
    virtual void gameCompleted(const std::string& taskID, int gameIndex, float usedTime);
    // A screen reports the task abandoned.
    virtual void gameQuited(const std::string& taskID);
    virtual TbMiniGameScreen* getCurrentGameMenu();
    virtual void setCurrentGameState(int state);
    virtual int getCurrentGameState();
    // Cached, else built and cached; null without a record.
    virtual TbTaskObject* getTaskObject(const std::string& taskID);
    // Collects a finished countdown, or opens the gem confirmation.
    virtual void finishTaskCountDown(const std::string& taskID);
    // Pays the gems when the player has enough, then collects.
    virtual void confirmInstantFinishTaskCountDown(const std::string& taskID);
    // 0 in states 2 and 4; -1 without a task object or configuration; else seconds left.
    virtual int64_t getTaskCountDownRemainTime(const std::string& taskID);
    virtual std::string getTaskCountDownRemainTimeString(const std::string& taskID);
    // Called by the screen once it has hidden; notQuit false after a quit.
    virtual void handleGameMenuDidHide(bool notQuit);
    // Called by the reward popup once it has hidden.
    virtual void handleRewardMenuDidHide();
    virtual void handleUseCurrencyMenuDidHide();
    // Shows the action on the node and keeps it until it ends; nothing for a null action or node.
    virtual void runMiniGameAction(engine::Node* node, TbMiniGameAction* action);
    // Each element (an action or an action dictionary) at once, side by side.
    virtual void runMiniGameActions(engine::Node* node, QfVector* actions);
    void actionEnded(TbMiniGameAction* action) override;
    virtual TbTaskRewardMenu* getTaskRewardMenu();
    virtual TbUseCurrencyMenu* getUseCurrencyMenu();
    virtual void startNextTask();
    virtual void startNextMiniGame(const std::string& taskID);
    virtual void removeGameMenu();
    virtual void removeRewardMenu();
    virtual void removeUseCurrencyMenu();

    const std::string& getCurrentTaskID() const { return _currentTaskID; }
    QfVector* getTaskQueue() const { return _taskQueue.get(); }
    QfVector* getRunningActions() const { return _runningActions.get(); }
    // Whether a countdown game of the task has a configuration to time it by.
    bool hasCountDownConfig(TbTaskObject* task) const;

  protected:
    bool isMummificationMode() const;
    // The trusted clock's whole seconds.
    static int64_t realTimeNow();
    // Adds the popup's menu node to the root scene above its highest child; false without a root scene.
    bool addToRootScene(engine::Node* menuNode, int aboveTop);
    void hideCurrentGameMenu();
    void completeCountDown(const std::string& taskID, TbTaskObject* task);
    int64_t countDownCost(int64_t remain);

    engine::RefPtr<TbMiniGameScreen> _currentGameMenu;
    int _currentGameState = kMiniGameStateIdle;
    std::string _currentTaskID;
    engine::RefPtr<QfVector> _taskQueue;
    engine::RefPtr<TbTaskRewardMenu> _taskRewardMenu;
    std::string _rewardTaskID;
    engine::RefPtr<TbUseCurrencyMenu> _useCurrencyMenu;
    engine::RefPtr<QfMap> _chapterTaskLists;
    engine::RefPtr<QfMap> _taskObjects;
    engine::RefPtr<QfVector> _runningActions;
};
