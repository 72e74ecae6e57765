// The rotate-target game on its sample scene: the scramble on the interval's grid, a turn per tap with
// the button off meanwhile, the glow and the end once all pictures are upright, either manager, and bad
// data.
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "board_games_fixture.h"
#include "game/tasks/TbRotateTargetMenu.h"
#include "toolkit/ui/QfUIButton.h"

namespace {

using boardgamestest::BoardGameTest;
using gametest::Log;
using Rotate = TbRotateTargetMenu;

TEST(RotateTargetRules, StartAnglesLieOnTheGridAndTheScrambleIsBounded) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float angle;
        int interval;
        std::vector<int> draws;
        float start;
        int drawsUsed;
    } cases[] = {
        {315, 45, {3}, 315, 0},  // turned by the scene file: kept
        {30, 45, {3}, 45, 0},    // off the grid: to the nearest grid angle
        {-30, 45, {3}, -45, 0},
        {10, 45, {0, 0, 5}, 225, 3},  // snapped upright: drawn until it is not
        {0, 90, {4}, 360, 1},         // 360 is no 0: it stays, upright
        {0, 45, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 45, Rotate::kMaxScrambleDraws},
        {nan, 45, {2}, 90, 1},
    };
    for (const Case& c : cases) {
        size_t used = 0;
        const auto draw = [&] { return used < c.draws.size() ? c.draws[used++] : 0; };
        EXPECT_FLOAT_EQ(Rotate::scrambledAngle(c.angle, c.interval, draw), c.start) << c.angle;
        EXPECT_EQ(static_cast<int>(used), c.drawsUsed) << c.angle;
    }
    for (const auto& [configured, used] : std::vector<std::pair<int, int>>{
             {45, 45}, {90, 90}, {360, 360}, {1, 1}, {0, 45}, {-45, 45}, {361, 45}})
        EXPECT_EQ(Rotate::usableInterval(configured), used) << configured;
    EXPECT_EQ(Rotate::turnedAngle(315, 45), 0);
    EXPECT_EQ(Rotate::turnedAngle(-45, 45), 0);
    EXPECT_EQ(Rotate::turnedAngle(350.7f, 45), 35);
    EXPECT_EQ(Rotate::turnedAngle(90, 90), 180);
    EXPECT_EQ(Rotate::wholeDegrees(nan), 0);
    EXPECT_EQ(Rotate::wholeDegrees(std::numeric_limits<float>::infinity()), 0);
    EXPECT_EQ(Rotate::wholeDegrees(1e30f), 360000000);
    EXPECT_EQ(Rotate::wholeDegrees(-1e30f), -360000000);
}

class RotateTest : public BoardGameTest {
  protected:
    Rotate* rotate(const std::string& task = "rotate", bool inMode = false) {
        return begin<Rotate>(task, inMode);
    }
    static int angleOf(Rotate* game, int number) {
        return Rotate::wholeDegrees(game->getTarget(number)->getRotation());
    }
    // The taps that bring the picture upright.
    static int tapsToUpright(Rotate* game, int number) {
        const int angle = ((angleOf(game, number) % 360) + 360) % 360;
        return (360 - angle) % 360 / game->getRotationInterval();
    }
    // Taps the button and lets its turn end.
    void turn(Rotate* game, int number) {
        tap(game->getTargetButton(number));
        wait(game->getRotationInterval() * Rotate::kSecondsPerDegree + 0.05f);
    }
    void solve(Rotate* game) {
        for (int i = 1; i <= 4; ++i)
            for (int n = tapsToUpright(game, i); n > 0; --n) turn(game, i);
    }
};

// A perfect play: the sample scene's drawn angles kept (315 and 90), the others scrambled on the grid;
// every picture tapped round to upright. The glow fades in over a second, a second later the game reports
// to the task manager, which completes the task.
TEST_F(RotateTest, APerfectPlayLightsThePanelAndEndsTheTask) {
    Rotate* game = rotate();
    ASSERT_NE(game, nullptr);
    EXPECT_EQ(game->getRotationInterval(), 45);
    EXPECT_EQ(angleOf(game, 2), 315);
    EXPECT_EQ(angleOf(game, 4), 90);
    for (int i : {1, 3}) {
        EXPECT_NE(angleOf(game, i), 0) << i;
        EXPECT_EQ(angleOf(game, i) % 45, 0) << i;
    }
    EXPECT_FALSE(game->checkIsAllTargetComplete());
    take();

    turn(game, 2);
    EXPECT_EQ(angleOf(game, 2), 0) << "315 + 45";
    solve(game);
    EXPECT_TRUE(game->checkIsAllTargetComplete());
    EXPECT_TRUE(game->getIsFinishing());
    engine::Node* glow = find(game, "panelGlow");
    EXPECT_TRUE(glow->isVisible());
    EXPECT_LT(glow->getOpacity(), 255);
    wait(1.0f);
    EXPECT_EQ(glow->getOpacity(), 255);
    EXPECT_TRUE(take().empty()) << "a second more";
    wait(1.0f);
    EXPECT_EQ(take(), (Log{"completed"}));
    EXPECT_EQ(save()->getTaskState("rotate"), 2);
}

// A poor play: a picture turned past upright goes round again; a second tap during a turn is impossible
// (the button is off until the turn ends); after the end has begun taps turn nothing, and the game
// reports once.
TEST_F(RotateTest, ExtraTapsGoRoundAndTheEndComesOnce) {
    Rotate* game = rotate();
    ASSERT_NE(game, nullptr);
    take();
    auto* button = dynamic_cast<QfUIButton*>(game->getTargetButton(4));
    ASSERT_NE(button, nullptr);
    tap(button);
    EXPECT_FALSE(button->isEnabled());
    tap(button);
    wait(0.3f);
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(angleOf(game, 4), 135) << "one step only";
    for (int n = 0; n < 8; ++n) turn(game, 4);
    EXPECT_EQ(angleOf(game, 4), 135) << "a full circle";
    EXPECT_FALSE(game->getIsFinishing());

    solve(game);
    ASSERT_TRUE(game->getIsFinishing());
    tap(game->getTargetButton(1));
    wait(0.3f);
    EXPECT_EQ(angleOf(game, 1), 0) << "no turn once the end has begun";
    wait(2.0f);
    EXPECT_EQ(take(), (Log{"completed"}));
}

// In the mode the game keeps the base's report: the max score as scored, no result scene, no fault.
TEST_F(RotateTest, InTheModeItScoresTheMaximumWithoutAResult) {
    Rotate* game = rotate("rotate", true);
    ASSERT_NE(game, nullptr);
    solve(game);
    wait(2.1f);
    EXPECT_EQ(find(game, "ani_mummification_result_good"), nullptr);
    EXPECT_EQ(mode()->getMummificationScore(), 100);
    EXPECT_EQ(mode()->getMummificationMaxScore(), 100);
    EXPECT_TRUE(noFaults());
    EXPECT_FALSE(mode()->getIsMummificationMode());
    EXPECT_EQ(save()->getTaskState("rotate"), 0);
}

// An interval of 0 would never scramble nor turn: logged, 45 is used and the game plays to its end. A
// scene without the container logs it; nothing can end the game, and the player leaves by the pause
// menu.
TEST_F(RotateTest, BadIntervalsAndMissingNodesAreLoggedAndPlaySafely) {
    Rotate* game = rotate("rotate_zero");
    ASSERT_NE(game, nullptr);
    EXPECT_TRUE(logged("rotationInterval of 0 is no turn"));
    EXPECT_EQ(game->getRotationInterval(), 45);
    take();
    solve(game);
    wait(2.1f);
    EXPECT_EQ(take(), (Log{"completed"}));

    game = rotate("rotate_frame");
    ASSERT_NE(game, nullptr);
    EXPECT_TRUE(logged("targetContainer"));
    EXPECT_FALSE(game->checkIsAllTargetComplete());
    game->targetButtonOnClick(game->getPauseButton(), nullptr, QfUIControlEventTouchUpInside);
    game->targetButtonOnClick(nullptr, nullptr, QfUIControlEventTouchUpInside);
    game->handleAnimationFinished();
    wait(2.1f);
    EXPECT_EQ(tasks()->getCurrentGameState(), kMiniGameStatePlaying);
    tasks()->gameQuited("rotate_frame");
    frames(3);
    EXPECT_TRUE(take().empty());
}

}  // namespace
