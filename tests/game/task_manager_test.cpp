// The task manager on the sample chapter and on a chapter of the test's own: the open-task list, the
// screens of a task's games one after another, the completion reward, queues, quits, tasks that cannot
// start, countdowns on the trusted clock with their gem instant finish, scripted actions, and what the
// save keeps across a restart.

#include <limits>
#include <string>
#include <vector>

#include "engine/label.h"
#include "foundation/QfNodeKit.h"
#include "foundation/QfValue.h"
#include "foundation/QfVectorKit.h"
#include "game/core/TbTutorialManager.h"
#include "game/core/TbUseCurrencyMenu.h"
#include "game/tasks/TbMiniGameAction.h"
#include "game/tasks/TbTaskRewardMenu.h"
#include "task_fixture.h"

namespace {

using gametest::Log;
using tasktest::StandInScreen;
using tasktest::TaskTest;
using Names = std::vector<std::string>;

constexpr int kCompleted = 2;

class TaskManagerTest : public TaskTest {
  protected:
    void SetUp() override {
        TaskTest::SetUp();
        installScenes({"TbLvUpPopupMenu"});
    }
    // Plenty of energy: a level-up refills to the maximum only from below it.
    void startWithEnergy(const std::string& chapter) {
        startOn(chapter);
        save()->setEnergy(100);
        frames(1);
        take();
    }
    // The reward popup closed by its button, to the end of the hide.
    void closeReward() {
        TbTaskRewardMenu* reward = tasks()->getTaskRewardMenu();
        ASSERT_NE(reward, nullptr);
        frames(12);
        tap(reward->getCloseButton());
        frames(12);
    }
    static QfVector* ids(std::initializer_list<const char*> names) {
        QfVector* list = QfVector::create();
        for (const char* name : names) list->pushBack(QfValue::create(name));
        return list;
    }
    static engine::Node* confirmNode(const char* name) {
        TbUseCurrencyMenu* menu = tasks()->getUseCurrencyMenu();
        return menu ? QfNodeKit::getChildByName(menu->getMenuNode(), name, true) : nullptr;
    }
};

// The sample chapter's four tasks: locked until their conditions hold, each game on its screen in turn,
// the reward of a first completion, the countdown collected for nothing, and all of it kept by the save.
TEST_F(TaskManagerTest, TheSampleChapterFromLockedToCompletedAcrossARestart) {
    startWithEnergy("mainCH1");
    const int exp = save()->getPlayerExp();

    EXPECT_EQ(openTasks("mainCH1"), Names{});
    save()->setSceneKeyObjectUnlocked("ch1_ho1_main", "33");
    EXPECT_EQ(texts(tasks()->getChapterActivatedTaskList("mainCH1")), Names{}) << "cached until rebuilt";
    EXPECT_EQ(openTasks("mainCH1"), Names{"ch1_s1_mn1"});

    // One game: 1.5 s of a reward of 2 to 4 pays 3.
    tasks()->startTask("ch1_s1_mn1");
    ASSERT_NE(screen(), nullptr);
    EXPECT_EQ(take(), Log{"screen DragObjectToTarget_WashBody ch1_s1_mn1 #0"});
    EXPECT_TRUE(onScreen(screen()->getMenuNode()));
    EXPECT_EQ(tasks()->getCurrentTaskID(), "ch1_s1_mn1");
    frames(2);
    played();
    screen()->complete(1.5f);
    EXPECT_EQ(save()->getEnergy(), 103);
    EXPECT_EQ(save()->getPlayerExp(), exp + 50);
    EXPECT_EQ(save()->getTaskState("ch1_s1_mn1"), kCompleted);
    EXPECT_EQ(played(), Log{"sfx_completedTask"});
    EXPECT_EQ(take(), Log{"completed"});
    ASSERT_NE(tasks()->getTaskRewardMenu(), nullptr);
    EXPECT_EQ(tasks()->getTaskRewardMenu()->getGainEnergy(), 3);
    EXPECT_EQ(tasks()->getCurrentGameState(), kMiniGameStateReward);
    EXPECT_GT(tasks()->getTaskRewardMenu()->getMenuNode()->getLocalZOrder(),
              screen()->getMenuNode()->getLocalZOrder());
    frames(2);
    EXPECT_EQ(take(), Log{"hidden ch1_s1_mn1 #0"});
    closeReward();
    EXPECT_EQ(take(), Log{"reward hidden ch1_s1_mn1"});
    EXPECT_EQ(tasks()->getTaskRewardMenu(), nullptr);
    EXPECT_EQ(tasks()->getCurrentGameState(), kMiniGameStateIdle);

    // The countdown opens behind it, runs 300 s of trusted time and is collected without a reward.
    EXPECT_EQ(openTasks("mainCH1"), Names{"ch1_s1_mn2"});
    tasks()->startTask("ch1_s1_mn2");
    EXPECT_EQ(tasks()->getCurrentGameMenu(), nullptr) << "the last screen went, no new one";
    EXPECT_EQ(tasks()->getCurrentTaskID(), "");
    EXPECT_EQ(save()->getTaskState("ch1_s1_mn2"), 3);
    EXPECT_EQ(save()->getTaskCountDownStartTime("ch1_s1_mn2"), now());
    EXPECT_EQ(tasks()->getTaskCountDownRemainTimeString("ch1_s1_mn2"), "00:05:00");
    advance(100);
    EXPECT_EQ(tasks()->getTaskCountDownRemainTimeString("ch1_s1_mn2"), "00:03:20");
    advance(200);
    tasks()->finishTaskCountDown("ch1_s1_mn2");
    EXPECT_EQ(save()->getTaskState("ch1_s1_mn2"), kCompleted);
    EXPECT_EQ(save()->getTaskCountDownStartTime("ch1_s1_mn2"), 0);
    EXPECT_EQ(save()->getEnergy(), 103);
    EXPECT_EQ(save()->getPlayerExp(), exp + 50);
    EXPECT_EQ(tasks()->getTaskRewardMenu(), nullptr);
    EXPECT_EQ(take(), Log{"completed"});

    // Both conditions of the third: a key object of the second scene and a star of the first.
    save()->setSceneKeyObjectUnlocked("ch1_ho2_main", "59");
    EXPECT_EQ(openTasks("mainCH1"), Names{});
    save()->addSceneTotalScore("ch1_ho1_main", data()->getSceneStarRequireScore("ch1_ho1_main", 0));
    EXPECT_EQ(openTasks("mainCH1"), Names{"ch1_s2_mn1"});
    tasks()->startTask("ch1_s2_mn1");
    screen()->complete(0.2f);
    EXPECT_EQ(save()->getEnergy(), 106);
    frames(2);
    closeReward();
    take();

    // Two games: the second screen comes once the first has hidden; 4.6 s of 4 to 6 pays the minimum.
    EXPECT_EQ(openTasks("mainCH1"), Names{"ch1_s2_mn2"});
    tasks()->startTask("ch1_s2_mn2");
    screen()->complete(2.0f);
    EXPECT_EQ(take(), Log{"screen DragObjectToTarget_RemoveOrgans ch1_s2_mn2 #0"});
    EXPECT_EQ(save()->getTaskState("ch1_s2_mn2"), 0);
    frames(2);
    EXPECT_EQ(take(), (Log{"hidden ch1_s2_mn2 #0", "screen DragObjectToTarget_PlaceNatron ch1_s2_mn2 #1"}));
    screen()->complete(2.6f);
    EXPECT_EQ(save()->getEnergy(), 110);
    EXPECT_EQ(save()->getPlayerExp(), exp + 150);
    frames(2);
    EXPECT_EQ(take(), (Log{"completed", "hidden ch1_s2_mn2 #1"}));
    closeReward();

    restart();
    ASSERT_NE(data()->getChapterDataWithChapterID("mainCH1"), nullptr);
    for (const char* task : {"ch1_s1_mn1", "ch1_s1_mn2", "ch1_s2_mn1", "ch1_s2_mn2"})
        EXPECT_EQ(save()->getTaskState(task), kCompleted) << task;
    EXPECT_EQ(openTasks("mainCH1"), Names{});
    EXPECT_EQ(save()->getEnergy(), 110);
    EXPECT_EQ(save()->getPlayerExp(), exp + 150);
}

// Three games: each hides before the next shows; after the last the reward comes before the hide, paid
// by the time of all three (7.8 s of 5 to 20: 13).
TEST_F(TaskManagerTest, AThreeGameTaskPaysByTheTimeOfAllItsGames) {
    startWithEnergy("mainCH2");
    tasks()->startTask("t_three");
    screen()->complete(3.0f);
    frames(2);
    screen()->complete(4.8f);
    frames(2);
    EXPECT_EQ(take(), (Log{"screen RotateTarget t_three #0", "hidden t_three #0", "screen Puzzle t_three #1",
                           "hidden t_three #1", "screen SandTimer t_three #2"}));
    screen()->complete(0.0f);
    EXPECT_EQ(take(), Log{"completed"});
    EXPECT_NE(tasks()->getTaskRewardMenu(), nullptr);
    EXPECT_EQ(save()->getEnergy(), 113);
    frames(2);
    EXPECT_EQ(take(), Log{"hidden t_three #2"});
    EXPECT_NE(screen(), nullptr) << "a hidden screen stays current until the next start";
}

// The reward's arithmetic: max(minimum, maximum - whole seconds); never below 0 for a broken range, and a
// time of any size does not overflow.
TEST_F(TaskManagerTest, TheRewardFallsWithTheTimeToItsMinimum) {
    struct Case {
        int min, max;
        float used;
        int energy;
    };
    for (const Case& c :
         {Case{5, 20, 7.8f, 13}, Case{5, 20, 18.0f, 5}, Case{5, 20, 0.0f, 20}, Case{2, 4, 1.99f, 3},
          Case{0, 0, 3.0f, 0}, Case{-5, -1, 0.0f, 0}, Case{1, 100, 1e30f, 1}, Case{1, 100, -4.0f, 100},
          Case{3, 9, std::numeric_limits<float>::quiet_NaN(), 9}})
        EXPECT_EQ(TbTaskManager::energyReward(c.min, c.max, c.used), c.energy)
            << c.min << ".." << c.max << " after " << c.used;
}

// Only the current identifier and the queue decide: a second task waits for nothing while one plays, but
// starts while the last one's reward still shows.
TEST_F(TaskManagerTest, StartingIsRefusedOnlyWhileATaskIsCurrent) {
    startWithEnergy("mainCH2");
    tasks()->startTask("t_two");
    tasks()->startTask("t_three");
    tasks()->startTask(ids({"t_three", "t_wait"}));
    EXPECT_EQ(take(), Log{"screen ScratchObject t_two #0"});
    screen()->complete(1.0f);
    frames(2);
    screen()->complete(1.0f);
    EXPECT_EQ(tasks()->getCurrentGameState(), kMiniGameStateReward);
    take();
    tasks()->startTask("t_three");
    EXPECT_EQ(take(), Log{"screen RotateTarget t_three #0"});
    EXPECT_EQ(tasks()->getCurrentGameState(), kMiniGameStateIdle);
}

// A report for another game than the current one advances nothing: the screen hides and the same game
// comes back.
TEST_F(TaskManagerTest, AReportForAnotherGameOnlyHidesTheScreen) {
    startWithEnergy("mainCH2");
    tasks()->startTask("t_three");
    take();
    tasks()->gameCompleted("t_three", 1, 5.0f);
    EXPECT_EQ(tasks()->getTaskObject("t_three")->getCurrentGameIndex(), 0);
    frames(2);
    EXPECT_EQ(take(), (Log{"hidden t_three #0", "screen RotateTarget t_three #0"}));
    EXPECT_FLOAT_EQ(tasks()->getTaskObject("t_three")->getUsedTime(), 0.0f);
    tasks()->gameCompleted("no_such_task", 0, 1.0f);
    frames(2);
    EXPECT_EQ(take(), Log{}) << "a task without an object is not reported on";
}

// A quit in the second game abandons the task: nothing is saved, and the next start is at the first game.
TEST_F(TaskManagerTest, QuittingStartsTheTaskOverAtItsFirstGame) {
    startWithEnergy("mainCH2");
    tasks()->startTask("t_three");
    screen()->complete(1.0f);
    frames(2);
    take();
    screen()->quit();
    EXPECT_EQ(tasks()->getCurrentTaskID(), "");
    frames(2);
    EXPECT_EQ(take(), Log{"hidden t_three #1"});
    EXPECT_EQ(save()->getTaskState("t_three"), 0);
    tasks()->startTask("t_three");
    EXPECT_EQ(take(), Log{"screen RotateTarget t_three #0"});
}

// A queue: the first task's first completion pays but shows no popup, and the second starts once.
TEST_F(TaskManagerTest, AQueuePaysEachTaskAndShowsNoPopupBeforeTheLast) {
    startWithEnergy("mainCH2");
    const int exp = save()->getPlayerExp();
    tasks()->startTask(ids({"t_two", "t_three"}));
    screen()->complete(0.5f);
    frames(2);
    screen()->complete(0.5f);
    EXPECT_EQ(save()->getEnergy(), 101);
    EXPECT_EQ(save()->getPlayerExp(), exp + 50);
    EXPECT_EQ(tasks()->getTaskRewardMenu(), nullptr);
    frames(4);
    EXPECT_EQ(take(),
              (Log{"screen ScratchObject t_two #0", "hidden t_two #0", "screen DragThroughPoint t_two #1",
                   "completed", "screen RotateTarget t_three #0"}));
    EXPECT_EQ(tasks()->getCurrentTaskID(), "t_three");
}

// A completed task played again pays nothing and shows nothing, though its completion is announced.
TEST_F(TaskManagerTest, ACompletedTaskPlayedAgainPaysNothing) {
    startWithEnergy("mainCH2");
    const int exp = save()->getPlayerExp();
    save()->setTaskState("t_two", kCompleted);
    tasks()->startTask("t_two");
    screen()->complete(0.5f);
    frames(2);
    screen()->complete(0.5f);
    frames(2);
    EXPECT_EQ(save()->getEnergy(), 100);
    EXPECT_EQ(save()->getPlayerExp(), exp);
    EXPECT_EQ(tasks()->getTaskRewardMenu(), nullptr);
    EXPECT_EQ(take(), (Log{"screen ScratchObject t_two #0", "hidden t_two #0",
                           "screen DragThroughPoint t_two #1", "completed", "hidden t_two #1"}));
}

// A task that cannot start (no record, no games, an unknown game type, no screen for its type) leaves the
// manager idle for the next.
TEST_F(TaskManagerTest, ATaskThatCannotStartLeavesTheManagerIdle) {
    startWithEnergy("mainCH2");
    for (const char* id : {"no_such_task", "t_empty", "t_bad_type"}) {
        tasks()->startTask(id);
        EXPECT_EQ(tasks()->getCurrentTaskID(), "") << id;
        EXPECT_EQ(tasks()->getCurrentGameMenu(), nullptr) << id;
        EXPECT_FALSE(reports().empty()) << id;
    }
    TbTaskManager::setGameMenuFactory({});
    tasks()->startTask("t_two");
    EXPECT_EQ(tasks()->getCurrentTaskID(), "");
    EXPECT_FALSE(reports().empty());
    TbTaskManager::setGameMenuFactory(
        [this](int) -> TbMiniGameScreen* { return StandInScreen::create(&log); });
    tasks()->startTask("t_two");
    EXPECT_EQ(take(), Log{"screen ScratchObject t_two #0"});
}

// The screen learns the mode from the mummification mode's test.
TEST_F(TaskManagerTest, TheScreenIsToldTheMode) {
    startWithEnergy("mainCH2");
    TbTaskManager::setMummificationModeQuery([] { return true; });
    tasks()->startTask("t_two");
    EXPECT_EQ(take(), Log{"screen ScratchObject t_two #0 mummification"});
}

// The open list: activated tasks not completed, in the chapter's order with tasks under way first; the
// same states give the same order.
TEST_F(TaskManagerTest, TheOpenListPutsTasksUnderWayFirst) {
    startWithEnergy("mainCH2");
    save()->setTaskState("t_done", kCompleted);
    EXPECT_EQ(openTasks("mainCH2"), (Names{"t_three", "t_two", "t_wait", "t_wait_broken"}));
    save()->setTaskState("t_locked", 1);
    save()->setTaskState("t_wait", 3);
    save()->setTaskState("t_two", 4);
    const Names order{"t_two", "t_wait", "t_locked", "t_three", "t_wait_broken"};
    EXPECT_EQ(openTasks("mainCH2"), order);
    EXPECT_EQ(openTasks("mainCH2"), order);
    EXPECT_EQ(texts(tasks()->getChapterActivatedTaskList("mainCH2")), order);
    EXPECT_EQ(openTasks("no_such_chapter"), Names{});
}

// A rebuilt list drops the cached objects of its tasks, but not that of the task being played.
TEST_F(TaskManagerTest, ARebuiltListDropsTheObjectsOfItsIdleTasks) {
    startWithEnergy("mainCH2");
    const engine::RefPtr<TbTaskObject> idle(tasks()->getTaskObject("t_two"));
    EXPECT_EQ(tasks()->getTaskObject("t_two"), idle.get());
    tasks()->startTask("t_three");
    screen()->complete(1.0f);
    TbTaskObject* playing = tasks()->getTaskObject("t_three");
    tasks()->updateChapterActivatedTaskList("mainCH2");
    EXPECT_NE(tasks()->getTaskObject("t_two"), idle.get());
    EXPECT_EQ(tasks()->getTaskObject("t_three"), playing);
    frames(2);
    EXPECT_EQ(screen()->gameIndex(), 1) << "the play goes on at its second game";
}

// The first-run tutorial: its hint over the task's first screen moves on and goes onto that screen; its
// next step, waiting over the game, moves on when the task completes.
TEST_F(TaskManagerTest, TheFirstRunTutorialFollowsTheTask) {
    write("TutorialData.plist", R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>
        <key>hiddenObj</key><dict><key>actions</key><array>
          <dict><key>type</key><string>CCB</string><key>CCBName</key><string>TbTutorialTask1_3.ccb</string></dict>
          <dict><key>type</key><string>CCB</string><key>CCBName</key><string>TbTutorialTask1_4.ccb</string></dict>
        </array></dict></dict></plist>)");
    const char* const overlay = R"({ node: { type: "CCNode", props: { name: "root" }, children: [
        { type: "CCButton", props: { name: "button_0", frameNormal: ["", "empty.png"] } },
        { type: "CCButton", props: { name: "button_1", frameNormal: ["", "empty.png"] } } ] } })";
    scene("TbTutorialTask1_3.ccb", overlay);
    scene("TbTutorialTask1_4.ccb", overlay);
    startWithEnergy("mainCH2");
    save()->setCurTutorialStep("hiddenObj");
    TbTutorialManager* tutorial = TbTutorialManager::sharedManager();
    ASSERT_TRUE(tutorial->showTutorial("hiddenObj"));
    const engine::RefPtr<TbTutorialStep> first(tutorial->getCurTutorialStep());
    ASSERT_TRUE(first);
    EXPECT_EQ(first->getCCBName(), "TbTutorialTask1_3.ccb");

    tasks()->startTask("t_two");
    EXPECT_EQ(first->getLocalStep(), 1);
    ASSERT_NE(first->getRootNode(), nullptr);
    EXPECT_EQ(first->getRootNode()->getParent(), screen()->getMenuNode());

    first->localStepFinished();
    frames(2);
    const engine::RefPtr<TbTutorialStep> second(tutorial->getCurTutorialStep());
    ASSERT_TRUE(second);
    EXPECT_EQ(second->getCCBName(), "TbTutorialTask1_4.ccb");
    screen()->complete(1.0f);
    EXPECT_EQ(second->getLocalStep(), 0) << "a game that is not the last leaves it";
    frames(2);
    screen()->complete(1.0f);
    EXPECT_EQ(second->getLocalStep(), 1);
}

// ---- Countdowns ----

// "time" 3600 from T: two digits each at T + 1000, nothing left at T + 4000, then collected; no reward.
TEST_F(TaskManagerTest, ACountdownRunsOnTrustedTime) {
    startWithEnergy("mainCH2");
    const int exp = save()->getPlayerExp();
    EXPECT_EQ(tasks()->getTaskCountDownRemainTime("t_wait"), 3600) << "the whole time before the start";
    const int64_t started = now();
    tasks()->startTask("t_wait");
    EXPECT_EQ(save()->getTaskState("t_wait"), 3);
    EXPECT_EQ(save()->getTaskCountDownStartTime("t_wait"), started);
    advance(1000);
    EXPECT_EQ(tasks()->getTaskCountDownRemainTimeString("t_wait"), "00:43:20");
    tasks()->startTask("t_wait");
    EXPECT_EQ(save()->getTaskCountDownStartTime("t_wait"), started) << "a second start keeps the first time";
    advance(3000);
    EXPECT_EQ(tasks()->getTaskCountDownRemainTime("t_wait"), 0);
    tasks()->finishTaskCountDown("t_wait");
    EXPECT_EQ(save()->getTaskState("t_wait"), kCompleted);
    EXPECT_EQ(save()->getEnergy(), 100);
    EXPECT_EQ(save()->getPlayerExp(), exp);
    EXPECT_EQ(take(), Log{"completed"});
    tasks()->finishTaskCountDown("t_two");
    EXPECT_EQ(save()->getTaskState("t_two"), 0) << "only countdowns finish";
}

TEST_F(TaskManagerTest, TheTimeTextShowsHoursMinutesAndSeconds) {
    for (const auto& c : std::vector<std::pair<int64_t, std::string>>{{0, "00:00:00"},
                                                                      {59, "00:00:59"},
                                                                      {3600, "01:00:00"},
                                                                      {2600, "00:43:20"},
                                                                      {90061, "25:01:01"},
                                                                      {360000, "100:00:00"},
                                                                      {-1, "--:--:--"}})
        EXPECT_EQ(TbTaskManager::remainTimeString(c.first), c.second) << c.first;
    EXPECT_EQ(TbTaskManager::countDownRemain(0, 300, 5000), 300);
    EXPECT_EQ(TbTaskManager::countDownRemain(1000, 300, 1100), 200);
    EXPECT_EQ(TbTaskManager::countDownRemain(1000, 300, 9000), 0);
    EXPECT_EQ(TbTaskManager::countDownRemain(1000, -5, 1000), 0);
}

// The instant finish: the confirmation names the price; too few gems buy nothing; enough buy state 4,
// which reads 0 left though the time has not passed, and the finish button then collects it.
TEST_F(TaskManagerTest, GemsCutACountdownShort) {
    startWithEnergy("mainCH2");
    save()->setFinishedTutorialStep("finishedTutorial");
    save()->spendGamePoint(save()->getGamePoint() - 10);
    tasks()->startTask("t_wait");
    advance(1000);
    tasks()->finishTaskCountDown("t_wait");
    ASSERT_NE(tasks()->getUseCurrencyMenu(), nullptr);
    EXPECT_TRUE(onScreen(tasks()->getUseCurrencyMenu()->getMenuNode()));
    EXPECT_EQ(textOf(confirmNode("amount")), "30");
    EXPECT_EQ(textOf(confirmNode("content")), "Spend 30 gems to finish now?");
    frames(12);
    tap(confirmNode("confirmButton"));
    frames(12);
    EXPECT_EQ(save()->getGamePoint(), 10);
    EXPECT_EQ(save()->getTaskState("t_wait"), 3);
    EXPECT_EQ(tasks()->getUseCurrencyMenu(), nullptr) << "gone once hidden";

    save()->addGamePoint(25);
    tasks()->finishTaskCountDown("t_wait");
    frames(12);
    tap(confirmNode("confirmButton"));
    frames(12);
    EXPECT_EQ(save()->getGamePoint(), 5);
    EXPECT_EQ(save()->getTaskState("t_wait"), 4);
    EXPECT_EQ(tasks()->getTaskCountDownRemainTime("t_wait"), 0);
    EXPECT_EQ(take(), Log{}) << "paid, not yet collected";
    tasks()->finishTaskCountDown("t_wait");
    EXPECT_EQ(tasks()->getUseCurrencyMenu(), nullptr);
    EXPECT_EQ(save()->getTaskState("t_wait"), kCompleted);
    EXPECT_EQ(take(), Log{"completed"});
}

// Before the first-run tutorial ends the instant finish is free; and a wait that ran out while the
// confirmation was open costs nothing either.
TEST_F(TaskManagerTest, AnInstantFinishIsFreeInTheTutorialOrOnceTheTimeIsUp) {
    startWithEnergy("mainCH2");
    save()->spendGamePoint(save()->getGamePoint());
    tasks()->startTask("t_wait");
    tasks()->finishTaskCountDown("t_wait");
    EXPECT_EQ(textOf(confirmNode("amount")), "0");
    tasks()->confirmInstantFinishTaskCountDown("t_wait");
    EXPECT_EQ(save()->getTaskState("t_wait"), 4);

    save()->setFinishedTutorialStep("finishedTutorial");
    save()->setTaskState("t_wait", 3);
    tasks()->finishTaskCountDown("t_wait");
    EXPECT_EQ(textOf(confirmNode("amount")), "30");
    advance(4000);
    save()->addGamePoint(50);
    tasks()->confirmInstantFinishTaskCountDown("t_wait");
    EXPECT_EQ(save()->getGamePoint(), 50);
}

// Without its configuration a countdown would read -1 and complete at once: it is reported, not started,
// and stays open without a time.
TEST_F(TaskManagerTest, ACountdownWithoutItsConfigurationStaysOpen) {
    startWithEnergy("mainCH2");
    tasks()->startTask("t_wait_broken");
    EXPECT_EQ(save()->getTaskState("t_wait_broken"), 0);
    EXPECT_EQ(save()->getTaskCountDownStartTime("t_wait_broken"), 0);
    EXPECT_EQ(tasks()->getCurrentTaskID(), "");
    EXPECT_FALSE(reports().empty());
    EXPECT_EQ(tasks()->getTaskCountDownRemainTime("t_wait_broken"), -1);
    EXPECT_EQ(tasks()->getTaskCountDownRemainTimeString("t_wait_broken"), "--:--:--");

    // One an older game started.
    save()->setTaskState("t_wait_broken", 3);
    save()->setTaskCountDownStartTime("t_wait_broken", now());
    tasks()->finishTaskCountDown("t_wait_broken");
    tasks()->confirmInstantFinishTaskCountDown("t_wait_broken");
    EXPECT_EQ(save()->getTaskState("t_wait_broken"), 3);
    EXPECT_EQ(tasks()->getUseCurrencyMenu(), nullptr);
    EXPECT_EQ(take(), Log{});
    EXPECT_NE(texts(tasks()->updateChapterActivatedTaskList("mainCH2")).size(), 0u);
    EXPECT_FALSE(reports().empty());
}

// A start past 2038 holds across a restart.
TEST_F(TaskManagerTest, ACountdownStartHoldsPast2038) {
    device = 2200000000.0;
    startWithEnergy("mainCH2");
    tasks()->startTask("t_wait");
    EXPECT_EQ(save()->getTaskCountDownStartTime("t_wait"), INT64_C(2200000000));
    advance(600);
    restart();
    ASSERT_NE(data()->getChapterDataWithChapterID("mainCH2"), nullptr);
    EXPECT_EQ(save()->getTaskCountDownStartTime("t_wait"), INT64_C(2200000000));
    EXPECT_EQ(tasks()->getTaskCountDownRemainTime("t_wait"), 3000);
}

// A start an older save holds as an int reads the same, and resumes the countdown game.
TEST_F(TaskManagerTest, ACountdownStartFromAnOlderSaveReadsTheSame) {
    startWithEnergy("mainCH2");
    save()->setTaskState("t_mid_wait", 3);
    save()->setLocalSave("TBGAME_SAVE_TASK_COUNTDOWN_START_TIME_t_mid_wait",
                         QfValue::create(static_cast<int>(now() - 25)));
    ASSERT_TRUE(save()->commitSaveNow());
    restart();
    ASSERT_NE(data()->getChapterDataWithChapterID("mainCH2"), nullptr);
    EXPECT_EQ(save()->getTaskCountDownStartTime("t_mid_wait"), now() - 25);
    EXPECT_EQ(tasks()->getTaskObject("t_mid_wait")->getCurrentGameIndex(), 1);
    EXPECT_EQ(tasks()->getTaskCountDownRemainTime("t_mid_wait"), 35);
}

// A task's second game a countdown: the first game's screen, then the wait, resumed after a restart.
TEST_F(TaskManagerTest, ACountdownBehindAGameResumesAfterARestart) {
    startWithEnergy("mainCH2");
    tasks()->startTask("t_mid_wait");
    screen()->complete(1.0f);
    frames(2);
    EXPECT_EQ(take(), (Log{"screen RotateTarget t_mid_wait #0", "hidden t_mid_wait #0"}));
    EXPECT_EQ(save()->getTaskState("t_mid_wait"), 3);
    EXPECT_EQ(save()->getTaskCountDownStartTime("t_mid_wait"), now());
    EXPECT_EQ(tasks()->getCurrentGameMenu(), nullptr) << "the wait has no screen";
    restart();
    ASSERT_NE(data()->getChapterDataWithChapterID("mainCH2"), nullptr);
    advance(20);
    EXPECT_EQ(tasks()->getTaskObject("t_mid_wait")->getCurrentGameIndex(), 1);
    EXPECT_EQ(tasks()->getTaskCountDownRemainTime("t_mid_wait"), 40);
}

// ---- Actions ----

// Actions and action dictionaries run side by side on the node and are kept until each has ended; an
// action that cannot run ends at once and is not kept; what is neither is passed over with a report.
TEST_F(TaskManagerTest, ActionsAreKeptUntilTheyEnd) {
    startWithEnergy("mainCH2");
    engine::Node* hint = engine::Node::create();
    hint->setName("hint");
    hint->setVisible(false);
    root->addChild(hint);
    record(TbMiniGameAction::kActionCallbackNotification,
           [](QfNotification* n) { return "action " + QfMapKit::getString(n->userInfo, "callbackName"); });

    // Held: the frames drain the autoreleased.
    const engine::RefPtr<QfMap> show(QfMap::create());
    show->insert("action", QfValue::create("ShowNode"));
    show->insert("targetName", QfValue::create("hint"));
    show->insert("endCallback", QfValue::create("shown"));
    const engine::RefPtr<QfMap> missing(QfMap::create());
    missing->insert("action", QfValue::create("HideNode"));
    missing->insert("targetName", QfValue::create("nowhere"));
    missing->insert("endCallback", QfValue::create("nothing"));
    const engine::RefPtr<QfVector> actions(QfVector::create());
    actions->pushBack(show.get());
    actions->pushBack(TbMiniGameAction::miniGameActionWithDict(missing.get()));
    actions->pushBack(QfValue::create("not an action"));
    tasks()->runMiniGameActions(root, actions.get());
    EXPECT_EQ(tasks()->getRunningActions()->size(), 1u);
    EXPECT_TRUE(hint->isVisible());
    EXPECT_FALSE(reports().empty());
    frames(12);
    EXPECT_EQ(tasks()->getRunningActions()->size(), 0u);
    EXPECT_EQ(take(), (Log{"action ", "action ", "action nothing", "action shown"}));

    tasks()->runMiniGameActions(nullptr, actions.get());
    tasks()->runMiniGameActions(root, nullptr);
    tasks()->runMiniGameAction(root, nullptr);
    EXPECT_EQ(tasks()->getRunningActions()->size(), 0u);

    // Again: the dictionary makes a new action, the action that has run is not run twice (it would
    // never end). The manager may go while an action runs.
    tasks()->runMiniGameActions(root, actions.get());
    EXPECT_EQ(tasks()->getRunningActions()->size(), 1u);
    EXPECT_EQ(take(), Log{"action "});
    TbTaskManager::releaseManager();
    frames(12);
}

}  // namespace
