// The sand timer on its sample scene: the sand clock at 36 times real time for the picture and the
// mode's day clock, the confirm button, running out into the drying fault, pause, the chapter tasks
// (where it never moves), and bad data.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "board_games_fixture.h"
#include "game/core/TbPauseMenu.h"
#include "game/tasks/TbSandTimerMenu.h"

namespace {

using boardgamestest::BoardGameTest;
using gametest::Log;
using Sand = TbSandTimerMenu;

TEST(SandTimerRules, TheSandFallsInProportionAndStopsBelowATenthLeft) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float sand, target;
        bool drawn;
        float top, bottom;
    } cases[] = {
        {0, 1200, true, 120, 0.1f},    {600, 1200, true, 60, 60}, {1199.85f, 1200, true, 0.1f, 119.98f},
        {1199.95f, 1200, false, 0, 0}, {1500, 1200, false, 0, 0},  // run out: the picture stays
        {0, 0, false, 0, 0},           {0, -30, false, 0, 0},     {0, nan, false, 0, 0},
        {0, inf, false, 0, 0},         {nan, 1200, false, 0, 0},
    };
    for (const Case& c : cases) {
        Sand::SandHeights h;
        h.top = h.bottom = -1;
        EXPECT_EQ(Sand::sandHeights(c.sand, c.target, &h), c.drawn) << c.sand << " of " << c.target;
        if (!c.drawn) continue;
        EXPECT_NEAR(h.top, c.top, 0.01f) << c.sand;
        EXPECT_NEAR(h.bottom, c.bottom, 0.01f) << c.sand;
    }
}

class SandTimerTest : public BoardGameTest {
  protected:
    Sand* sand(const std::string& task = "sand", bool inMode = true) { return begin<Sand>(task, inMode); }
    static float heightOf(Sand* game, const char* name) { return find(game, name)->getContentSize().height; }
};

// Stopped when the sand has run out (1200 sand seconds after 33.3 real ones): the full score, the good
// result, no fault. On the way the sand falls in proportion, the clock shows real time, and the mode's
// day clock runs 36 times faster; the confirm adds the target once more.
TEST_F(SandTimerTest, StoppedInTimeItScoresFullWithoutAFault) {
    Sand* game = sand();
    ASSERT_NE(game, nullptr);
    ASSERT_EQ(mode()->getCurrentGameState(), kMiniGameStatePlaying);
    EXPECT_FLOAT_EQ(game->getTargetTime(), 1200);
    EXPECT_FLOAT_EQ(game->getMaxTime(), 60);
    EXPECT_NEAR(heightOf(game, "sand_top"), 120, 0.2f) << "one frame of play";
    EXPECT_TRUE(shown(game, "dayBar"));

    frames(32 * 50 / 3);  // 16.66 s: half the sand
    EXPECT_NEAR(game->getSandTime(), 600, 1.5f);
    EXPECT_FLOAT_EQ(game->getSandTime(), 36 * game->getElapsedTime());
    EXPECT_NEAR(heightOf(game, "sand_top"), 60, 0.1f);
    EXPECT_NEAR(heightOf(game, "sand_bottom"), 60, 0.1f);
    EXPECT_EQ(textOf(game->getTimeLabel()), "00:16");
    EXPECT_FLOAT_EQ(mode()->getMummificationUsedTime(), game->getSandTime()) << "no second clock";

    frames(32 * 50 / 3 + 2);  // 33.4 s: run out, the picture as last drawn
    EXPECT_GT(game->getSandTime(), 1200);
    EXPECT_LT(heightOf(game, "sand_top"), 1.0f);
    EXPECT_GT(heightOf(game, "sand_bottom"), 119);
    const float used = mode()->getMummificationUsedTime();
    played();
    tap(game->getConfirmButton());
    EXPECT_EQ(played(), (Log{"btn_click"}));
    EXPECT_FLOAT_EQ(mode()->getMummificationUsedTime(), used + 1200);
    EXPECT_EQ(game->getScore(), 100);
    tap(game->getConfirmButton());
    EXPECT_FLOAT_EQ(mode()->getMummificationUsedTime(), used + 1200) << "once";
    EXPECT_EQ(tapResult(game), "good");
    EXPECT_EQ(mode()->getMummificationScore(), 100);
    EXPECT_EQ(mode()->getMummificationMaxScore(), 100);
    EXPECT_TRUE(noFaults());
    EXPECT_FALSE(mode()->getIsMummificationMode()) << "the mode's one game reported";
}

// Left to run: at 60 real seconds the game ends by itself with the wrong-dehydration fault (and still
// the full score). While paused neither the sand nor the clock moves.
TEST_F(SandTimerTest, RunningOutEndsTheGameWithTheDryingFault) {
    Sand* game = sand();
    ASSERT_NE(game, nullptr);
    frames(320);
    tap(game->getPauseButton());
    ASSERT_EQ(mode()->getCurrentGameState(), kMiniGameStatePaused);
    const float sandTime = game->getSandTime();
    const float used = mode()->getMummificationUsedTime();
    const std::string clock = textOf(game->getTimeLabel());
    EXPECT_EQ(clock, "00:10");
    frames(64);
    EXPECT_EQ(game->getSandTime(), sandTime);
    EXPECT_EQ(mode()->getMummificationUsedTime(), used);
    EXPECT_EQ(textOf(game->getTimeLabel()), clock);
    tap(game->getPauseMenu()->getCloseButton());
    frames(16);
    ASSERT_EQ(mode()->getCurrentGameState(), kMiniGameStatePlaying);

    float before = 0;
    for (int i = 0; i < 32 * 60 && mode()->getCurrentGameState() == kMiniGameStatePlaying; ++i) {
        before = game->getElapsedTime();
        EXPECT_FALSE(mode()->getMummificationWrongDehydration());
        frames(1);
    }
    EXPECT_NE(mode()->getCurrentGameState(), kMiniGameStatePlaying);
    EXPECT_TRUE(mode()->getMummificationWrongDehydration());
    EXPECT_LT(before, 60);
    EXPECT_GE(game->getElapsedTime(), 60);
    EXPECT_EQ(mode()->getMummificationEndCCB(), TbMummificationManager::kEndingBad) << "the fault costs";
    const float atEnd = game->getSandTime();
    played();
    tap(game->getConfirmButton());
    EXPECT_EQ(game->getSandTime(), atEnd);
    EXPECT_EQ(tapResult(game), "good");
    EXPECT_EQ(mode()->getMummificationScore(), 100);
}

// In a chapter task the clock never moves and the button does nothing (only a click sound); the player
// leaves by the pause menu, and the task is not completed.
TEST_F(SandTimerTest, OutsideTheModeNothingMovesAndThePauseMenuLeaves) {
    Sand* game = sand("sand", false);
    ASSERT_NE(game, nullptr);
    ASSERT_EQ(tasks()->getCurrentGameState(), kMiniGameStatePlaying);
    take();
    frames(32 * 70);
    EXPECT_EQ(game->getSandTime(), 0);
    EXPECT_EQ(game->getElapsedTime(), 0);
    EXPECT_EQ(textOf(game->getTimeLabel()), "00:00");
    EXPECT_FLOAT_EQ(heightOf(game, "sand_top"), 120);
    EXPECT_FALSE(shown(game, "dayBar"));
    played();
    tap(game->getConfirmButton());
    frames(2);
    EXPECT_EQ(played(), (Log{"btn_click"}));
    EXPECT_EQ(tasks()->getCurrentGameState(), kMiniGameStatePlaying);
    EXPECT_FALSE(mode()->getMummificationWrongDehydration());
    EXPECT_TRUE(take().empty());

    tap(game->getPauseButton());
    frames(16);
    tap(game->getPauseMenu()->getQuitButton());
    frames(16);
    EXPECT_TRUE(game->getIsQuit());
    EXPECT_EQ(tasks()->getCurrentTaskID(), "");
    EXPECT_EQ(save()->getTaskState("sand"), 0);
}

// Only the mode's current game counts: once the next game plays, the finished timer, still held, adds
// nothing to the mode's clock and cannot end again.
TEST_F(SandTimerTest, AFinishedTimerDoesNotPlayIntoTheNextGame) {
    const engine::RefPtr<Sand> game(sand("sand_two"));
    ASSERT_NE(game, nullptr);
    frames(8);
    game->confirmButtonOnClick(nullptr, nullptr, QfUIControlEventTouchUpInside);
    EXPECT_EQ(tapResult(game.get()), "good");
    frames(4);
    ASSERT_NE(mode()->getCurrentGameMenu(), game.get());
    ASSERT_EQ(mode()->getCurrentGameState(), kMiniGameStatePlaying) << "the second game";
    const float used = mode()->getMummificationUsedTime();
    const float sandTime = game->getSandTime();
    frames(64);
    EXPECT_FLOAT_EQ(mode()->getMummificationUsedTime(), used + 2.0f) << "the second game's clock only";
    EXPECT_EQ(game->getSandTime(), sandTime);
    game->confirmButtonOnClick(nullptr, nullptr, QfUIControlEventTouchUpInside);
    EXPECT_EQ(mode()->getCurrentGameState(), kMiniGameStatePlaying);
    EXPECT_EQ(mode()->getMummificationMaxScore(), 100) << "reported once";
}

// A non-numeric or negative time reads as 0 with a log line: with no maximum time the game ends at its
// first playing frame, with the drying fault, and reports cleanly. A scene without the sand and the
// button logs them and plays on its clock alone.
TEST_F(SandTimerTest, BadTimesAndMissingNodesAreLoggedAndEndCleanly) {
    Sand* game = sand("sand_bad");
    ASSERT_NE(game, nullptr);
    EXPECT_TRUE(logged("maxTime"));
    EXPECT_EQ(game->getTargetTime(), 0);
    EXPECT_EQ(game->getMaxTime(), 0);
    EXPECT_TRUE(mode()->getMummificationWrongDehydration());
    EXPECT_FLOAT_EQ(heightOf(game, "sand_top"), 120) << "nothing drawn for no target";
    EXPECT_EQ(tapResult(game), "good");
    EXPECT_EQ(mode()->getMummificationScore(), 100);
    EXPECT_FALSE(mode()->getIsMummificationMode());

    game = sand("sand_no_nodes");
    ASSERT_NE(game, nullptr);
    const Log lines = reports();
    for (const char* name : {"sand_top", "sand_bottom", "confirmButton", "targetTime"})
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
            return l.find(name) != std::string::npos;
        })) << name;
    EXPECT_EQ(game->getConfirmButton(), nullptr);
    frames(60);
    EXPECT_EQ(mode()->getCurrentGameState(), kMiniGameStatePlaying);
    frames(6);
    EXPECT_TRUE(mode()->getMummificationWrongDehydration());
    EXPECT_EQ(tapResult(game), "good");
    EXPECT_FALSE(mode()->getIsMummificationMode());
}

}  // namespace
