// The mini-game screens' base on the task managers: set-up from the task, the start actions one after
// another, the clock, pause from the button and from the background, quit, the end actions and the
// report, to the task manager and to the mummification manager.

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/label.h"
#include "foundation/QfMapKit.h"
#include "foundation/QfNotificationCenter.h"
#include "foundation/QfValue.h"
#include "framework/GameApplication.h"
#include "game/tasks/TbMummificationDayBar.h"
#include "mini_game_fixture.h"

namespace {

using gametest::Log;
using minigametest::MiniGameTest;
using minigametest::PlayMenu;
using Names = std::vector<std::string>;

void post(const char* name, engine::Ref* sender = nullptr, QfMap* info = nullptr) {
    QfNotificationCenter::sharedManager()->postNotification(name, sender, info);
}

QfMap* callback(const char* name) {
    QfMap* info = QfMap::create();
    info->insert(TbMiniGameAction::kCallbackNameKey, QfValue::create(std::string(name)));
    return info;
}

TEST(MiniGameMenuRules, TheClockShowsWholeMinutesAndSeconds) {
    struct Case {
        float elapsed;
        const char* text;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (const Case& c : {Case{125.7f, "02:05"}, Case{0, "00:00"}, Case{59.99f, "00:59"}, Case{60, "01:00"},
                          Case{6000, "100:00"}, Case{-3, "00:00"}, Case{nan, "00:00"}, Case{inf, "00:00"}})
        EXPECT_EQ(TbMiniGameMenu::timeText(c.elapsed), c.text) << c.elapsed;
}

// A screen on its own: no configuration, no scene file, nothing to report; created but never shown it
// takes no part.
TEST_F(MiniGameTest, AScreenWithoutATaskStandsOnItsOwn) {
    startGames();
    const engine::RefPtr<TbMiniGameMenu> bare(TbMiniGameMenu::create());
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->getCCBFile(), "");
    bare->initWithTaskObject(nullptr);
    EXPECT_EQ(bare->getTaskID(), "");
    EXPECT_EQ(bare->getStartActions(), nullptr);
    ASSERT_NE(bare->getMenuNode(), nullptr);
    EXPECT_EQ(bare->getTimeLabel(), nullptr);
    bare->pauseButtonOnClick(nullptr, nullptr, QfUIControlEventNone);
    EXPECT_EQ(bare->getPauseMenu(), nullptr);
    post(GameApplication::kDidEnterBackgroundNotification);
    frames(2);
    EXPECT_EQ(bare->getElapsedTime(), 0.0f);
}

// A game without actions: set up from the task (its configuration, its max score, its scene's three
// nodes), initGame at will-show, playing once shown; the clock runs while playing; without end actions
// it reports at once on completion, to the task manager, which pays the reward by the time played.
TEST_F(MiniGameTest, AGameWithoutActionsPlaysAtOnceAndReportsAtOnce) {
    startGames();
    tasks()->startTask("g_plain");
    PlayMenu* game = menu();
    ASSERT_NE(game, nullptr);
    EXPECT_EQ(take(), (Log{"screen g_plain #0", "initGame config"}));
    EXPECT_FALSE(game->getIsMummification());
    EXPECT_EQ(game->getMaxScore(), 100);
    EXPECT_EQ(game->getGameIndex(), 0);
    ASSERT_NE(game->getTimeLabel(), nullptr);
    ASSERT_NE(game->getPauseButton(), nullptr);
    ASSERT_NE(game->getDayBar(), nullptr);
    EXPECT_FALSE(game->getDayBar()->isVisible()) << "no days outside the mode";
    EXPECT_TRUE(game->getPauseButton()->isVisible());
    EXPECT_NE(tasks()->getCurrentGameState(), kMiniGameStatePlaying);

    frames(1);
    EXPECT_EQ(take(), (Log{"start g_plain"}));
    EXPECT_EQ(tasks()->getCurrentGameState(), kMiniGameStatePlaying);
    // The frame of the show counts: the game plays from its start on.
    play(2.9f);
    EXPECT_EQ(textOf(game->getTimeLabel()), "00:02");
    play(0.1f);
    EXPECT_NEAR(game->getElapsedTime(), 3.0f + gametest::kFrame, 1e-4f);
    EXPECT_EQ(textOf(game->getTimeLabel()), "00:03");

    const int energy = save()->getEnergy();
    game->finish();
    EXPECT_EQ(take(), (Log{"end g_plain", "completed"}));
    EXPECT_EQ(save()->getTaskState("g_plain"), 2);
    EXPECT_EQ(save()->getEnergy(), energy + 17);
    EXPECT_EQ(tasks()->getCurrentGameState(), kMiniGameStateReward);
    frames(2);
    EXPECT_FALSE(game->getIsShowingMenu());
    EXPECT_EQ(tasks()->getCurrentTaskID(), "");
}

// Three start actions run one after another, each only when the one before has ended (the first waits
// for its button); the game starts after the third. Pausing meanwhile does nothing. Only the menu's own
// running action moves its chain: a finished callback from elsewhere is not one. The end action runs
// after completion and the report follows it. Every action ran through the manager is let go.
TEST_F(MiniGameTest, ActionsRunOneAfterAnotherAroundThePlay) {
    startGames();
    record(TbMiniGameAction::kActionCallbackNotification, [](QfNotification* n) {
        return "cb " + QfMapKit::getString(n->userInfo, TbMiniGameAction::kCallbackNameKey);
    });
    tasks()->startTask("g_chain");
    PlayMenu* game = menu();
    ASSERT_NE(game, nullptr);
    take();
    ASSERT_EQ(game->getStartActions()->size(), 3u);
    frames(1);
    EXPECT_EQ(tasks()->getCurrentGameState(), kMiniGameStateActions);
    EXPECT_EQ(game->getStartActions()->size(), 2u);
    EXPECT_EQ(tasks()->getRunningActions()->size(), 1u);
    game->pauseButtonOnClick(nullptr, nullptr, QfUIControlEventNone);
    EXPECT_EQ(game->getPauseMenu(), nullptr) << "no pause during the actions";
    post(GameApplication::kDidEnterBackgroundNotification);
    EXPECT_EQ(game->getPauseMenu(), nullptr);
    play(2.0f);
    EXPECT_EQ(game->find("background")->getOpacity(), 255) << "the second waits for the first";
    EXPECT_EQ(game->getElapsedTime(), 0.0f);

    ASSERT_TRUE(tapSceneButton(game, "ani_mummification_ending_good"));
    EXPECT_EQ(game->find("ani_mummification_ending_good"), nullptr);
    play(0.2f);
    EXPECT_LT(game->find("background")->getOpacity(), 255) << "fading out";
    EXPECT_EQ(tasks()->getCurrentGameState(), kMiniGameStateActions);
    play(0.7f);
    EXPECT_EQ(game->find("background")->getOpacity(), 255) << "and in again";
    EXPECT_EQ(tasks()->getCurrentGameState(), kMiniGameStatePlaying);
    EXPECT_EQ(take(), (Log{"cb ", "cb kMiniGameStartActionFinished", "cb ", "cb kMiniGameStartActionFinished",
                           "cb ", "cb kMiniGameStartActionFinished", "start g_chain"}));
    EXPECT_TRUE(tasks()->getRunningActions()->empty());
    // The task's own lists stay whole: the menu consumed copies.
    EXPECT_EQ(tasks()->getTaskObject("g_chain")->getCurrentGameStartActions()->size(), 3u);

    // Not this menu's: its chains are done.
    post(TbTaskManager::kTaskManagerActionCallbackNotification, nullptr,
         callback(TbMiniGameMenu::kMiniGameEndActionFinished));
    post(TbTaskManager::kTaskManagerActionCallbackNotification, nullptr,
         callback(TbMiniGameMenu::kMiniGameStartActionFinished));
    EXPECT_EQ(take(), (Log{"cb kMiniGameEndActionFinished", "cb kMiniGameStartActionFinished"}));
    EXPECT_EQ(tasks()->getCurrentTaskID(), "g_chain");

    game->finish();
    EXPECT_EQ(tasks()->getCurrentGameState(), kMiniGameStateActions);
    EXPECT_EQ(take(), (Log{"cb "}));
    play(0.4f);
    EXPECT_EQ(take(), (Log{"cb kMiniGameEndActionFinished", "end g_chain", "completed"}));
    EXPECT_TRUE(tasks()->getRunningActions()->empty());
    EXPECT_EQ(game->getEndActions()->size(), 0u);
}

// The pause button: its sound, the pause popup on the menu, the clock stopped; resume plays on. The
// background pauses a playing game and does nothing more while paused. Another popup's hide is not this
// game's. Quit abandons the whole task: the next start begins at its first game.
TEST_F(MiniGameTest, PausesFromTheButtonAndTheBackgroundAndQuitsTheTask) {
    startGames();
    tasks()->startTask("g_two");
    PlayMenu* game = menu();
    ASSERT_NE(game, nullptr);
    frames(2);
    played();
    tap(game->getPauseButton());
    EXPECT_EQ(played(), Names{"btn_pause"});
    EXPECT_EQ(tasks()->getCurrentGameState(), kMiniGameStatePaused);
    TbPauseMenu* pause = game->getPauseMenu();
    ASSERT_NE(pause, nullptr);
    EXPECT_EQ(pause->getMenuNode()->getParent(), game->getMenuNode());
    const float paused = game->getElapsedTime();
    play(1.0f);
    EXPECT_EQ(game->getElapsedTime(), paused);
    tap(pause->getCloseButton());
    play(0.5f);
    EXPECT_EQ(tasks()->getCurrentGameState(), kMiniGameStatePlaying);
    EXPECT_GT(game->getElapsedTime(), paused);

    post(GameApplication::kDidEnterBackgroundNotification);
    EXPECT_EQ(tasks()->getCurrentGameState(), kMiniGameStatePaused);
    EXPECT_EQ(game->getPauseMenu(), pause) << "one pause popup for every pause";
    EXPECT_TRUE(pause->getIsShowingMenu());
    played();
    post(GameApplication::kDidEnterBackgroundNotification);
    EXPECT_TRUE(played().empty());
    play(0.5f);

    // Another screen's pause popup says quit: not to this game.
    TbPauseMenu* stranger = TbPauseMenu::create();
    QfMap* quit = QfMap::create();
    quit->insert(TbPauseMenu::kPauseMenu_QuitGame, QfValue::create(true));
    post(TbPauseMenu::kPauseMenu_DidHide, stranger, quit);
    EXPECT_FALSE(game->getIsQuit());
    EXPECT_EQ(tasks()->getCurrentTaskID(), "g_two");

    take();
    tap(pause->getQuitButton());
    play(0.5f);
    EXPECT_TRUE(game->getIsQuit());
    EXPECT_EQ(tasks()->getCurrentTaskID(), "");
    EXPECT_EQ(tasks()->getCurrentGameState(), kMiniGameStateIdle) << "nothing left paused";
    EXPECT_FALSE(game->getIsShowingMenu());
    EXPECT_EQ(save()->getTaskState("g_two"), 0);
    tasks()->startTask("g_two");
    EXPECT_EQ(take(), (Log{"screen g_two #0", "initGame config"}));
}

// During the first-run tutorial the pause button is hidden and pausing does nothing.
TEST_F(MiniGameTest, TheTutorialKeepsThePauseAway) {
    startOn("mainCH2");
    ASSERT_FALSE(save()->getFinishedTutorialStep(TbMiniGameMenu::kFirstRunTutorial));
    tasks()->startTask("g_plain");
    PlayMenu* game = menu();
    ASSERT_NE(game, nullptr);
    frames(2);
    EXPECT_FALSE(game->getPauseButton()->isVisible());
    game->pauseButtonOnClick(nullptr, nullptr, QfUIControlEventNone);
    post(GameApplication::kDidEnterBackgroundNotification);
    EXPECT_EQ(game->getPauseMenu(), nullptr);
    EXPECT_EQ(tasks()->getCurrentGameState(), kMiniGameStatePlaying);
}

// In the mode the screen reports to the mummification manager: it counts the mode's days while playing,
// adds the good result scene after its own end actions, and a game that keeps no score counts as
// perfect. The task manager is not touched: no reward, no task state, no notification.
TEST_F(MiniGameTest, InTheModeTheScreenReportsToTheMummificationManager) {
    startGames();
    mode()->startMummification(0);
    mode()->startTask("g_chain");
    PlayMenu* game = modeMenu();
    ASSERT_NE(game, nullptr);
    EXPECT_EQ(take(), (Log{"screen g_chain #0 mummification", "initGame config"}));
    EXPECT_EQ(tasks()->getCurrentGameMenu(), nullptr);
    ASSERT_NE(game->getDayBar(), nullptr);
    EXPECT_TRUE(game->getDayBar()->isVisible());
    frames(1);
    EXPECT_EQ(mode()->getCurrentGameState(), kMiniGameStateActions);
    ASSERT_TRUE(tapSceneButton(game, "ani_mummification_ending_good"));
    play(1.0f);
    ASSERT_EQ(mode()->getCurrentGameState(), kMiniGameStatePlaying);
    EXPECT_TRUE(mode()->getRunningActions()->empty()) << "the mode's actions are let go too";

    // One frame short of 75 s, which the next frame makes up.
    mode()->updateMummification(75.0f - gametest::kFrame - mode()->getMummificationUsedTime());
    frames(1);
    EXPECT_NEAR(mode()->getMummificationUsedTime(), 75.0f, 1e-3f);
    auto* dayLabel = dynamic_cast<engine::Label*>(game->getDayBar()->getDayLabel());
    ASSERT_NE(dayLabel, nullptr);
    EXPECT_EQ(dayLabel->getString(), "2");
    EXPECT_NEAR(game->getDayBar()->getBarNode()->getContentSize().width, 100.0f, 2.0f);

    take();
    game->finish();
    play(0.4f);
    EXPECT_TRUE(tapSceneButton(game, "ani_mummification_result_good")) << "after the game's own end action";
    EXPECT_EQ(take(), (Log{"end g_chain"}));
    EXPECT_EQ(mode()->getMummificationScore(), 40);
    EXPECT_EQ(mode()->getMummificationMaxScore(), 40);
    EXPECT_FALSE(mode()->getIsMummificationMode()) << "its last game is done";
    EXPECT_EQ(save()->getTaskState("g_chain"), 0);
    EXPECT_EQ(mode()->getTaskRewardMenu(), nullptr);
    frames(2);
    EXPECT_FALSE(game->getIsShowingMenu());
    EXPECT_TRUE(mode()->getRunningActions()->empty());
}

// A two-game task in the mode: the first game's report hides its screen and the second follows; the
// scores add up; the task manager's state is untouched throughout.
TEST_F(MiniGameTest, TheModeGoesFromGameToGame) {
    startGames();
    mode()->startMummification(0);
    mode()->startTask("g_two");
    frames(1);
    modeMenu()->finish(30);
    EXPECT_TRUE(tapSceneButton(modeMenu(), "ani_mummification_result_good"));
    frames(2);
    ASSERT_NE(modeMenu(), nullptr);
    EXPECT_EQ(modeMenu()->getGameIndex(), 1);
    frames(1);
    modeMenu()->finish(20);
    EXPECT_TRUE(tapSceneButton(modeMenu(), "ani_mummification_result_bad")) << "20 of 50";
    EXPECT_EQ(mode()->getMummificationScore(), 50);
    EXPECT_EQ(mode()->getMummificationMaxScore(), 80);
    EXPECT_FALSE(mode()->getIsMummificationMode());
    EXPECT_EQ(tasks()->getCurrentGameState(), kMiniGameStateIdle);
    EXPECT_EQ(take(), (Log{"screen g_two #0 mummification", "initGame config", "start g_two", "end g_two",
                           "screen g_two #1 mummification", "initGame config", "start g_two", "end g_two"}));
}

}  // namespace
