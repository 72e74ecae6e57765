/*
 * Plays a queue of tasks, each a sequence of mini-games shown one screen at a time, and writes the
 * outcome to the save. startTask fills the queue, startNextTask takes its head, and
 * startNextMiniGame opens a screen or, for a countdown, only stores a start time and lets the task
 * go. A finished screen reports to gameCompleted, which advances the task's game index and hides
 * the screen; handleGameMenuDidHide then starts the next game. _currentTaskID names the task in
 * play, and new starts are refused while it or the queue is not empty. Countdowns are collected
 * later through finishTaskCountDown, or paid off early through a currency popup.
 */
#include "game/tasks/TbTaskManager.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "foundation/QfNodeKit.h"
#include "foundation/QfNotificationCenter.h"
#include "foundation/QfTextFormat.h"
#include "foundation/QfValue.h"
#include "foundation/QfVectorKit.h"
#include "framework/RealtimeClock.h"
#include "framework/RootScene.h"
#include "game/core/TbCommon.h"
#include "game/core/TbGameSaveManager.h"
#include "game/core/TbGameStateManager.h"
#include "game/core/TbGameStateManagerSupport.h"
#include "game/core/TbTutorialManager.h"
#include "game/core/TbUseCurrencyMenu.h"
#include "game/tasks/TbTaskRewardMenu.h"
#include "ndk/android_log.h"

// Posted without an info map, both when the last game of a task is done and when a countdown is
// collected, so observers must look up the task states themselves.
const char* const TbTaskManager::kTaskManagerTaskCompleted = "kTaskManagerTaskCompleted";
// Posted with the rewarded task's ID under kTaskIDKey.
const char* const TbTaskManager::kTaskManagerRewardMenuDidHide = "kTaskManagerRewardMenuDidHide";
const char* const TbTaskManager::kTaskIDKey = "TaskID";
const char* const TbTaskManager::kTaskManagerActionCallbackNotification =
    "kTaskManagerActionCallbackNotification";
const char* const TbTaskManager::kConfirmInstantFinishKey = "CONFIRM_INSTANT_FINISH";
const char* const TbTaskManager::kNoTimeText = "--:--:--";

namespace {

const char* const kTag = "TbTaskManager";
const char* const kTutorialHiddenObjStep = "hiddenObj";
const char* const kTutorialTaskStartCCB = "TbTutorialTask1_3.ccb";
const char* const kTutorialTaskEndCCB = "TbTutorialTask1_4.ccb";
// These numbers go to the save manager as task states, so renumbering them changes what a stored
// state means. State 1 is also in use, as a bare number in taskStateRank.
constexpr int kTaskCompleted = 2;
constexpr int kTaskNew = 0;
constexpr int kTaskCountDownRunning = 3;
constexpr int kTaskCountDownPaid = 4;

// The static is built on the first call, so a factory can be registered from another file's static
// initialiser whatever the initialisation order. Until one is set, startNextMiniGame reports that
// there is no screen.
TbTaskManager::GameMenuFactory& gameMenuFactory() {
    static TbTaskManager::GameMenuFactory factory;
    return factory;
}

// With no query set, isMummificationMode answers false.
TbTaskManager::ModeQuery& mummificationModeQuery() {
    static TbTaskManager::ModeQuery query;
    return query;
}

TbGameSaveManager* save() {
    return TbGameSaveManager::sharedManager();
}

// Null while no root scene exists. Callers cope with that: addToRootScene warns and returns false,
// and runMiniGameActions does nothing.
RootScene* rootScene() {
    return RootScene::hasInstance() ? RootScene::sharedManager() : nullptr;
}

// The running tutorial step when the first-run tutorial stands at its hidden-object step and that step
// shows the scene file; null otherwise.
TbTutorialStep* tutorialStepShowing(const char* ccbName) {
    if (save()->getCurTutorialStep() != kTutorialHiddenObjStep) return nullptr;
    TbTutorialStep* step = TbTutorialManager::sharedManager()->getCurTutorialStep();
    return step && step->getCCBName() == ccbName ? step : nullptr;
}

}  // namespace

void TbTaskManager::setGameMenuFactory(GameMenuFactory factory) {
    gameMenuFactory() = std::move(factory);
}

void TbTaskManager::setMummificationModeQuery(ModeQuery query) {
    mummificationModeQuery() = std::move(query);
}

// ---- Rules ----

int TbTaskManager::energyReward(int minReward, int maxReward, float usedSeconds) {
    // Whole seconds, in 64 bits: a float of any size (or not a number) must not overflow the cast.
    int64_t used = 0;
    // A time that is negative, infinite or not a number counts as 0 seconds and so earns the full
    // maxReward. Fractions of a second are dropped.
    if (std::isfinite(usedSeconds) && usedSeconds > 0.0f)
        used = usedSeconds >= 1e12f ? INT64_C(1000000000000) : static_cast<int64_t>(usedSeconds);
    // Each whole second costs one unit, down to minReward. With 5 and 30, a time of 12.9 s gives
    // 30 - 12 = 18, and 40 s gives -10, raised to 5.
    const int64_t reward = std::max<int64_t>(minReward, static_cast<int64_t>(maxReward) - used);
    // A negative reward range is broken data: it would take energy.
    return static_cast<int>(std::max<int64_t>(reward, 0));
}

// 3725 seconds read 01:02:05. Hours are not split into days, so 90000 seconds read 25:00:00. A
// negative value is getTaskCountDownRemainTime's answer for a task without configuration and shows
// the placeholder.
std::string TbTaskManager::remainTimeString(int64_t seconds) {
    if (seconds < 0) return kNoTimeText;
    return QfTextFormat::format("%.2d:%.2d:%.2d", {seconds / 3600, (seconds / 60) % 60, seconds % 60});
}

// A start of 0 means the wait has not begun, so the whole duration remains. With start 1000 and
// duration 600, at 1450 there are 150 seconds left, and from 1600 on the result stays 0.
int64_t TbTaskManager::countDownRemain(int64_t start, int64_t duration, int64_t now) {
    if (duration < 0) duration = 0;
    if (start == 0) return duration;
    return std::max<int64_t>(start + duration - now, 0);
}

// A lower rank comes earlier in the list. New and completed tasks share the last rank, but
// getChapterActivatedTaskList leaves out the completed ones before sorting.
int TbTaskManager::taskStateRank(int state) {
    switch (state) {
        case kTaskCountDownPaid:
            return 0;  // ready to collect
        case kTaskCountDownRunning:
            return 1;
        case 1:
            return 2;  // paid for with stars
        default:
            return 3;
    }
}

// Tasks of equal rank compare as equal, which a sort needs from its comparison. The states are
// read from the save at each comparison, so they must not change while a sort runs.
bool TbTaskManager::sortByTaskState(const std::string& a, const std::string& b) {
    return taskStateRank(save()->getTaskState(a)) < taskStateRank(save()->getTaskState(b));
}

// ---- Life ----

TbTaskManager::TbTaskManager()
    : _taskQueue(engine::RefPtr<QfVector>(QfVector::create())),
      _chapterTaskLists(engine::RefPtr<QfMap>(QfMap::create())),
      _taskObjects(engine::RefPtr<QfMap>(QfMap::create())),
      _runningActions(engine::RefPtr<QfVector>(QfVector::create())) {}

TbTaskManager::~TbTaskManager() {
    // Actions still running outlive the manager; they must not call back into it.
    for (engine::Ref* element : *_runningActions)
        if (auto* action = dynamic_cast<TbMiniGameAction*>(element)) action->setOwner(nullptr);
    // The menu nodes are children of the root scene, so dropping the references held here would
    // not take them off the screen.
    if (_taskRewardMenu) _taskRewardMenu->removeMenuNode();
    if (_useCurrencyMenu) _useCurrencyMenu->removeMenuNode();
    if (_currentGameMenu) _currentGameMenu->removeMenuNode();
}

bool TbTaskManager::init() {
    return true;
}

bool TbTaskManager::isMummificationMode() const {
    const ModeQuery& query = mummificationModeQuery();
    return query && query();
}

// Both the stored start of a countdown and the time it is later compared with come from here, so
// the two differ by whole seconds.
int64_t TbTaskManager::realTimeNow() {
    const double now = RealtimeClock::sharedManager()->getRealTime();
    return tbSecondsFromStored(std::floor(now), 0);
}

bool TbTaskManager::addToRootScene(engine::Node* menuNode, int aboveTop) {
    RootScene* root = rootScene();
    if (!root || !menuNode) {
        __android_log_print(ANDROID_LOG_WARN, kTag, "no root scene to show a popup on");
        return false;
    }
    // A node can have only one parent. Detaching it before the highest z-order is read also keeps
    // a node already on the root scene from counting itself and climbing at every call.
    if (menuNode->getParent()) menuNode->removeFromParent();
    root->addChild(menuNode, QfNodeKit::getMaxZOrderOfChild(root) + aboveTop);
    return true;
}

void TbTaskManager::hideCurrentGameMenu() {
    // A screen already hidden (it stays current after its task ended) is not hidden twice: its did-hide
    // would report again.
    if (_currentGameMenu && _currentGameMenu->getIsShowingMenu()) _currentGameMenu->hideMenu(false);
}

// ---- Lists and objects ----

QfVector* TbTaskManager::getChapterActivatedTaskList(const std::string& chapterID) {
    // The cached list keeps the order and contents of its first build. Later state changes show
    // only after updateChapterActivatedTaskList.
    if (QfVector* cached = tbdata::asVector(_chapterTaskLists->at(chapterID))) return cached;
    QfVector* list = QfVector::create();
    // Cached while still empty and filled below. Without game data or a task list for the chapter
    // it stays cached empty until updateChapterActivatedTaskList drops it.
    _chapterTaskLists->insert(chapterID, list);

    std::vector<std::string> open;
    TbGameStateManager* data = TbGameStateManager::sharedGameStateManager();
    if (QfVector* tasks = data ? data->getChapterTaskList(chapterID) : nullptr) {
        for (size_t i = 0; i < tasks->size(); ++i) {
            const std::string task = QfVectorKit::getString(tasks, static_cast<int>(i), std::string());
            if (task.empty()) continue;
            if (save()->getIsTaskActivated(task) && save()->getTaskState(task) != kTaskCompleted)
                open.push_back(task);
        }
    }
    // The stable sort keeps the configured order within a rank: states 0, 3, 0, 4 become 4, 3, 0,
    // 0 with the two new tasks in their former order.
    std::stable_sort(open.begin(), open.end(), &TbTaskManager::sortByTaskState);
    for (const std::string& task : open) list->pushBack(QfValue::create(task));
    return list;
}

// Drops the cached list and rebuilds it from the save. The cache lets go of the old list, so
// callers should use the returned one. Cached task objects of the chapter go too, and
// getTaskObject builds them again on demand.
QfVector* TbTaskManager::updateChapterActivatedTaskList(const std::string& chapterID) {
    _chapterTaskLists->erase(chapterID);
    TbGameStateManager* data = TbGameStateManager::sharedGameStateManager();
    if (QfVector* tasks = data ? data->getChapterTaskList(chapterID) : nullptr) {
        for (size_t i = 0; i < tasks->size(); ++i) {
            const std::string task = QfVectorKit::getString(tasks, static_cast<int>(i), std::string());
            // The task being played keeps its object: its screen reports by the object's game index.
            if (task != _currentTaskID) _taskObjects->erase(task);
        }
    }
    return getChapterActivatedTaskList(chapterID);
}

// The cached object carries the game index and used time from one game of a task to the next, so
// it has to stay cached while the task is played. A failed build is not cached, and the next call
// tries again.
TbTaskObject* TbTaskManager::getTaskObject(const std::string& taskID) {
    if (auto* cached = dynamic_cast<TbTaskObject*>(_taskObjects->at(taskID))) return cached;
    TbTaskObject* task = TbTaskObject::taskObjectWithTaskID(taskID);
    if (task) _taskObjects->insert(taskID, task);
    return task;
}

// ---- Playing ----

void TbTaskManager::startTask(const std::string& taskID) {
    // A start is ignored, without a message, while another task is in play or queued. A countdown
    // gives up _currentTaskID as soon as it has begun, so its wait does not block other tasks by
    // itself.
    if (!_currentTaskID.empty() || !_taskQueue->empty()) return;
    _taskQueue->pushBack(QfValue::create(taskID));
    startNextTask();
}

void TbTaskManager::startTask(QfVector* taskIDs) {
    if (!_currentTaskID.empty() || !_taskQueue->empty() || !taskIDs) return;
    for (size_t i = 0; i < taskIDs->size(); ++i)
        _taskQueue->pushBack(
            QfValue::create(QfVectorKit::getString(taskIDs, static_cast<int>(i), std::string())));
    // For an empty list startNextTask finds nothing queued and returns without touching the
    // current screen.
    startNextTask();
}

void TbTaskManager::startNextTask() {
    const engine::RefPtr<TbTaskManager> keep(this);
    _currentTaskID.clear();
    if (_taskQueue->empty()) return;
    _currentTaskID = QfVectorKit::getString(_taskQueue.get(), 0, std::string());
    // Taken off before play begins, so the queue holds only the tasks still to come; gameCompleted
    // relies on this to recognise the last one.
    _taskQueue->erase(static_cast<size_t>(0));
    _currentGameState = kMiniGameStateIdle;
    // The previous task's screen may still be up, because gameCompleted does not hide it when
    // another task follows.
    removeGameMenu();
    startNextMiniGame(_currentTaskID);
}

// taskID may refer to _currentTaskID itself, as startNextTask passes that field. Every branch must
// therefore finish using taskID before it clears the field, or it would go on with an empty ID.
void TbTaskManager::startNextMiniGame(const std::string& taskID) {
    const engine::RefPtr<TbTaskManager> keep(this);
    const engine::RefPtr<TbTaskObject> task(getTaskObject(taskID));
    if (!task || !task->hasCurrentGame()) {
        __android_log_print(ANDROID_LOG_WARN, kTag, "task %s has no game to play", taskID.c_str());
        _currentTaskID.clear();
        return;
    }
    const int type = task->getCurrentGameType();
    if (type == kMiniGameTypeCountDown) {
        if (!hasCountDownConfig(task.get())) {
            // Without its duration the wait would end at once; the task stays open instead.
            TbCommon::showErrorAlertPopup("[TbTaskManager] the countdown of task " + taskID +
                                          " has no gameConfig; it is not started");
            _currentTaskID.clear();
            return;
        }
        runMiniGameActions(rootScene(), task->getCurrentGameStartActions());
        // From here the wait lives in the save alone: the remaining time is worked out from this
        // start whenever it is asked for, and no screen or timer is kept.
        save()->setTaskCountDownStartTime(taskID, realTimeNow());
        // Only a new task becomes running; a task in state 1, for example, keeps its state while
        // its countdown runs.
        if (save()->getTaskState(taskID) == kTaskNew) save()->setTaskState(taskID, kTaskCountDownRunning);
        _currentTaskID.clear();
        return;
    }
    const GameMenuFactory& factory = gameMenuFactory();
    // Both an unknown type and an unset factory end in a null menu, reported below.
    engine::RefPtr<TbMiniGameScreen> menu(TbMiniGameObject::isScreenGameType(type) && factory ? factory(type)
                                                                                              : nullptr);
    if (!menu) {
        TbCommon::showErrorAlertPopup(
            QfTextFormat::format("[TbTaskManager] no screen for game type %d of task %s", {type, taskID}));
        _currentTaskID.clear();
        return;
    }
    // Made current before it is initialised and shown, so code run by those steps already finds it
    // through getCurrentGameMenu. The mode flag is likewise set before initWithTaskObject.
    _currentGameMenu = menu;
    menu->setIsMummification(isMummificationMode());
    menu->initWithTaskObject(task.get());
    engine::Node* menuNode = menu->getMenuNode();
    addToRootScene(menuNode, kScreenZOrderAboveTop);
    menu->showMenu(false);

    // The first-run tutorial's hint goes on top of the game it points at.
    if (TbTutorialStep* step = tutorialStepShowing(kTutorialTaskStartCCB)) {
        step->localStepFinished();
        // Asked for again because finishing the step can change the current one. The hint is hung
        // under the game's menu node, so it leaves the scene together with the game.
        TbTutorialStep* next = TbTutorialManager::sharedManager()->getCurTutorialStep();
        engine::Node* hint = next ? next->getRootNode() : nullptr;
        if (hint && menu->getMenuNode()) QfNodeKit::changeParent(hint, menu->getMenuNode(), 0);
    }
}

// Only a report for the task's current game counts. In a task of three games, index 0 moves it to
// 1 and hides the screen; index 2 moves it to 3, which ends the task. A repeated report no longer
// matches the index and only hides the screen.
void TbTaskManager::gameCompleted(const std::string& taskID, int gameIndex, float usedTime) {
    // The screen calling may be the last holder of itself and of this manager's work.
    const engine::RefPtr<TbTaskManager> keep(this);
    const engine::RefPtr<TbMiniGameScreen> keepMenu(_currentGameMenu);
    const engine::RefPtr<TbTaskObject> task(getTaskObject(taskID));
    if (!task) return;
    if (gameIndex == task->getCurrentGameIndex()) {
        task->setCurrentGameIndex(gameIndex + 1);
        task->addUsedTime(usedTime);
        if (task->getCurrentGameIndex() >= task->getGameCount()) {
            // Finishing a task that the save already holds as completed gives no second energy,
            // experience or reward popup, but it is still announced and cleared below.
            if (save()->getTaskState(taskID) != kTaskCompleted) {
                const int energy =
                    energyReward(task->getMinEnergyReward(), task->getMaxEnergyReward(), task->getUsedTime());
                save()->addEnergy(energy);
                save()->addPlayerExp(kCompletionExp);
                save()->setTaskState(taskID, kTaskCompleted);
                if (TbTutorialStep* step = tutorialStepShowing(kTutorialTaskEndCCB))
                    step->localStepFinished();
                removeRewardMenu();
                // The popup waits for the end of the queue. Of three queued tasks the first two
                // are credited silently, and the popup shows the energy of the third alone.
                if (_taskQueue->empty()) {
                    _taskRewardMenu = engine::RefPtr<TbTaskRewardMenu>(TbTaskRewardMenu::create());
                    if (_taskRewardMenu) {
                        // Remembered separately because _currentTaskID is cleared below, long
                        // before the popup closes and handleRewardMenuDidHide needs the ID.
                        _rewardTaskID = taskID;
                        _taskRewardMenu->setGainEnergy(energy);
                        addToRootScene(_taskRewardMenu->getMenuNode(), kPopupZOrderAboveTop);
                        _taskRewardMenu->showMenu(false);
                        _currentGameState = kMiniGameStateReward;
                    }
                }
            }
            // _currentTaskID is not cleared yet, so an observer that calls startTask for another
            // task at this point is refused.
            QfNotificationCenter::sharedManager()->postNotification(kTaskManagerTaskCompleted, this, nullptr);
            _currentTaskID.clear();
            _taskObjects->erase(taskID);
            if (!_taskQueue->empty()) {
                startNextTask();
                // startNextTask has already removed the old screen; going on to the hide below
                // would hide the new task's screen.
                return;
            }
        }
    }
    // Between two games this hide leads to handleGameMenuDidHide, which opens the next one. After
    // the last game _currentTaskID is empty, so that handler returns early.
    hideCurrentGameMenu();
}

void TbTaskManager::gameQuited(const std::string&) {
    const engine::RefPtr<TbTaskManager> keep(this);
    // Hidden before the fields are cleared, because handleGameMenuDidHide drops a screen only
    // while _currentTaskID still names its task.
    hideCurrentGameMenu();
    // The game index and used time of an abandoned task live in its object and go with it; nothing
    // of them is written to the save here.
    _taskObjects->clear();
    _currentTaskID.clear();
    _taskQueue->clear();
    // Abandoned from the pause popup, the state would stay "paused" with no game: the home screen's back
    // key would keep looking for that game's pause popup and do nothing.
    _currentGameState = kMiniGameStateIdle;
}

void TbTaskManager::handleGameMenuDidHide(bool notQuit) {
    const engine::RefPtr<TbTaskManager> keep(this);
    // A hide that comes after the task has ended, or from a screen of another task, must not
    // remove the current screen or start a game.
    if (_currentTaskID.empty() || !_currentGameMenu || _currentGameMenu->getTaskID() != _currentTaskID)
        return;
    // A copy, since removing the screen may run code that changes _currentTaskID, and
    // startNextMiniGame may clear it.
    const std::string taskID = _currentTaskID;
    removeGameMenu();
    // After a quit, clearing the task and the queue is left to gameQuited.
    if (!notQuit) return;
    TbTaskObject* task = getTaskObject(taskID);
    if (task && task->hasCurrentGame()) startNextMiniGame(taskID);
}

void TbTaskManager::handleRewardMenuDidHide() {
    const engine::RefPtr<TbTaskManager> keep(this);
    hideCurrentGameMenu();
    _currentGameState = kMiniGameStateIdle;
    removeRewardMenu();
    QfMap* info = QfMap::create();
    info->insert(kTaskIDKey, QfValue::create(_rewardTaskID));
    _rewardTaskID.clear();
    // Posted last, with the popup gone, the state idle and no task or queue left from the rewarded
    // run, so an observer can start a task right away.
    QfNotificationCenter::sharedManager()->postNotification(kTaskManagerRewardMenuDidHide, this, info);
}

void TbTaskManager::handleUseCurrencyMenuDidHide() {
    removeUseCurrencyMenu();
}

TbMiniGameScreen* TbTaskManager::getCurrentGameMenu() {
    return _currentGameMenu.get();
}

void TbTaskManager::setCurrentGameState(int state) {
    _currentGameState = state;
}

int TbTaskManager::getCurrentGameState() {
    return _currentGameState;
}

TbTaskRewardMenu* TbTaskManager::getTaskRewardMenu() {
    return _taskRewardMenu.get();
}

TbUseCurrencyMenu* TbTaskManager::getUseCurrencyMenu() {
    return _useCurrencyMenu.get();
}

void TbTaskManager::removeGameMenu() {
    if (!_currentGameMenu) return;
    // Taken out first: the removal may run code that asks for the current menu.
    const engine::RefPtr<TbMiniGameScreen> menu = std::move(_currentGameMenu);
    _currentGameMenu = nullptr;
    menu->removeMenuNode();
}

void TbTaskManager::removeRewardMenu() {
    if (!_taskRewardMenu) return;
    // Emptying the field first means code run by the removal finds no reward menu, while this
    // reference keeps the menu alive until removeMenuNode returns.
    const engine::RefPtr<TbTaskRewardMenu> menu = std::move(_taskRewardMenu);
    _taskRewardMenu = nullptr;
    menu->removeMenuNode();
}

void TbTaskManager::removeUseCurrencyMenu() {
    if (!_useCurrencyMenu) return;
    const engine::RefPtr<TbUseCurrencyMenu> menu = std::move(_useCurrencyMenu);
    _useCurrencyMenu = nullptr;
    menu->removeMenuNode();
}

// ---- Countdowns ----

bool TbTaskManager::hasCountDownConfig(TbTaskObject* task) const {
    return task && task->getCurrentGameConfig() != nullptr;
}

// Returns seconds: 0 when the task is completed or paid off, -1 when it has no configuration, the
// full duration when it has not started. Callers must tell -1 from 0, since 0 means ready to
// collect.
int64_t TbTaskManager::getTaskCountDownRemainTime(const std::string& taskID) {
    const int state = save()->getTaskState(taskID);
    if (state == kTaskCompleted || state == kTaskCountDownPaid) return 0;
    TbTaskObject* task = getTaskObject(taskID);
    QfMap* config = task ? task->getCurrentGameConfig() : nullptr;
    if (!config) return -1;
    const int duration =
        tbdata::intField(config, TbMiniGameObject::kTimeKey, 0, "countdown of task " + taskID);
    const int64_t start = save()->getTaskCountDownStartTime(taskID);
    return countDownRemain(start, duration, start == 0 ? 0 : realTimeNow());
}

std::string TbTaskManager::getTaskCountDownRemainTimeString(const std::string& taskID) {
    return remainTimeString(getTaskCountDownRemainTime(taskID));
}

// Skipping is free until the tutorial is completed and when there is no game data. A negative
// price counts as 0, so a skip cannot add points.
int64_t TbTaskManager::countDownCost(int64_t remain) {
    // A wait that has run out costs nothing, whatever the price table says of 0 seconds.
    if (remain <= 0 || !TbTutorialManager::sharedManager()->isTutorialCompleted()) return 0;
    TbGameStateManager* data = TbGameStateManager::sharedGameStateManager();
    return data ? std::max(data->getTaskCountDownGamePointCost(remain), 0) : 0;
}

// The task must not be null; finishTaskCountDown checks that. It is held here because erasing it
// from the cache below may drop the last other reference.
void TbTaskManager::completeCountDown(const std::string& taskID, TbTaskObject* task) {
    const engine::RefPtr<TbTaskManager> keep(this);
    const engine::RefPtr<TbTaskObject> keepTask(task);
    runMiniGameActions(rootScene(), task->getCurrentGameEndActions());
    // 0 is the mark for a countdown that has not started.
    save()->setTaskCountDownStartTime(taskID, 0);
    save()->setTaskState(taskID, kTaskCompleted);
    _currentTaskID.clear();
    _taskObjects->erase(taskID);
    // Unlike in gameCompleted, this comes after _currentTaskID is cleared, so the finished task no
    // longer makes startTask refuse an observer.
    QfNotificationCenter::sharedManager()->postNotification(kTaskManagerTaskCompleted, this, nullptr);
}

void TbTaskManager::finishTaskCountDown(const std::string& taskID) {
    const engine::RefPtr<TbTaskManager> keep(this);
    TbTaskObject* task = getTaskObject(taskID);
    if (!task || task->getCurrentGameType() != kMiniGameTypeCountDown) return;
    const int64_t remain = getTaskCountDownRemainTime(taskID);
    if (remain < 0) {
        // Broken data: neither collected for free nor sold.
        TbCommon::showErrorAlertPopup("[TbTaskManager] the countdown of task " + taskID +
                                      " has no gameConfig; it cannot finish");
        return;
    }
    if (remain == 0) {
        completeCountDown(taskID, task);
        return;
    }
    // This price is only for display; confirmInstantFinishTaskCountDown works it out again when
    // the player agrees.
    const int cost = static_cast<int>(countDownCost(remain));
    // A popup left from an earlier request is taken down first, so that only one is up at a time.
    removeUseCurrencyMenu();
    _useCurrencyMenu = engine::RefPtr<TbUseCurrencyMenu>(TbUseCurrencyMenu::create());
    if (!_useCurrencyMenu) return;
    addToRootScene(_useCurrencyMenu->getMenuNode(), kPopupZOrderAboveTop);
    _useCurrencyMenu->setLocalizedContent(kConfirmInstantFinishKey, {cost});
    _useCurrencyMenu->setCurrencyAmount(cost);
    // The popup belongs to this manager, which outlives its callbacks.
    _useCurrencyMenu->setHideMenuCallback([this] { handleUseCurrencyMenuDidHide(); });
    // The lambda copies taskID, because the reference passed in may be gone when the player
    // confirms.
    _useCurrencyMenu->setConfirmCallback([this, taskID] { confirmInstantFinishTaskCountDown(taskID); });
    _useCurrencyMenu->showMenu(true);
}

void TbTaskManager::confirmInstantFinishTaskCountDown(const std::string& taskID) {
    const engine::RefPtr<TbTaskManager> keep(this);
    TbTaskObject* task = getTaskObject(taskID);
    if (!task || task->getCurrentGameType() != kMiniGameTypeCountDown) return;
    // The wait goes on while the popup is open, so time and price are taken anew. If it has run
    // out meanwhile, the price is 0.
    const int64_t remain = getTaskCountDownRemainTime(taskID);
    if (remain < 0) return;
    const int cost = static_cast<int>(countDownCost(remain));
    // If the payment is refused, the state stays as it is and the wait continues. Once paid, the
    // remaining time reads 0, and the next finishTaskCountDown completes the task without another
    // popup.
    if (!TbUseCurrencyMenu::spendGamePointIfEnough(cost)) return;
    // Paid; the finish button collects it.
    if (save()->getTaskState(taskID) != kTaskCompleted) save()->setTaskState(taskID, kTaskCountDownPaid);
}

// ---- Actions ----

void TbTaskManager::runMiniGameAction(engine::Node* node, TbMiniGameAction* action) {
    if (!action || !node) return;
    // An action shows once: shown again it would never end, and would be kept for ever.
    if (action->isShown()) {
        __android_log_print(ANDROID_LOG_WARN, kTag, "an action that has run is not run again");
        return;
    }
    // An action ending inside show is taken off the list by actionEnded; this reference keeps it
    // alive until show has returned.
    const engine::RefPtr<TbMiniGameAction> keep(action);
    // Kept before it shows: an action that cannot run ends inside show.
    _runningActions->pushBack(action);
    // Set before show, so that an action ending at once can already report to actionEnded.
    action->setOwner(this);
    action->show(node);
}

void TbTaskManager::runMiniGameActions(engine::Node* node, QfVector* actions) {
    if (!node || !actions) return;
    // Actions may run code that lets go of this manager or the node, and both are needed until the
    // loop is done.
    const engine::RefPtr<TbTaskManager> keep(this);
    const engine::RefPtr<engine::Node> keepNode(node);
    // A copy: an action's show may drop the task object that owns the list.
    const std::vector<engine::RefPtr<engine::Ref>> elements(actions->begin(), actions->end());
    for (const engine::RefPtr<engine::Ref>& element : elements) {
        if (auto* action = dynamic_cast<TbMiniGameAction*>(element.get())) {
            runMiniGameAction(node, action);
        } else if (QfMap* dict = tbdata::asMap(element.get())) {
            // A dictionary yields a new action at each run, so the same list can run again, while
            // a ready-made action is turned away the second time. A null result is ignored by
            // runMiniGameAction.
            runMiniGameAction(node, TbMiniGameAction::miniGameActionWithDict(dict));
        } else {
            TbCommon::showErrorAlertPopup(
                "[TbTaskManager] an action that is neither an action nor a dictionary "
                "is passed over");
        }
    }
}

void TbTaskManager::actionEnded(TbMiniGameAction* action) {
    if (!action) return;
    // The list may hold the last reference, and the action calling this is still in the middle of
    // its own code.
    const engine::RefPtr<TbMiniGameAction> keep(action);
    action->setOwner(nullptr);
    _runningActions->eraseObject(action);
}
