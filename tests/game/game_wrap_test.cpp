// The final linen wrapping on the sample's tasks and scene, driven by a finger through the touch
// dispatcher: the confirm from the target on, the guide's colours, the score over the target, the
// over-wrap that scores nothing, marks the run, shows the fat ending and quits, the linen image left for
// the later games, the wrapping of a chapter task, and limits that cannot judge a wrapping.

#include <string>
#include <vector>

#include "game/tasks/TbWrapFinalLinenMenu.h"
#include "scratch_game_fixture.h"

namespace {

using Names = std::vector<std::string>;
using scratchtest::ScratchGameTest;

const engine::Vec2 kCentre(480, 330);
const char* const kModeWrap = "Mummification-Wrap";
const char* const kChapterTask = "ch2_s2_mn2";
const engine::Color3B kGreen(0, 255, 0);
const engine::Color3B kRed(255, 0, 0);

TEST(WrapRules, ScoreVerdictAndLinen) {
    struct Score {
        int maxScore, progress, target, bad, score;
        bool good;
    };
    for (const Score& c : {Score{100, 200, 200, 400, 100, true}, Score{100, 300, 200, 400, 70, true},
                           Score{100, 301, 200, 400, 69, false}, Score{100, 400, 200, 400, 0, false},
                           Score{100, 450, 200, 400, 0, false}, Score{100, 149, 100, 150, 85, true},
                           Score{100, 100, 200, 400, 100, true}, Score{100, 700, 200, 1000, 0, false},
                           Score{0, 200, 200, 400, 0, false}, Score{-5, 200, 200, 400, 0, false}}) {
        const int score = TbWrapFinalLinenMenu::wrapScore(c.maxScore, c.progress, c.target, c.bad);
        EXPECT_EQ(score, c.score) << c.progress << " of target " << c.target;
        EXPECT_EQ(TbWrapFinalLinenMenu::isGoodWrap(score, c.maxScore, c.progress, c.bad), c.good)
            << c.progress;
    }
    struct Linen {
        int progress;
        const char* image;
    };
    for (const Linen& c :
         {Linen{149, ""}, Linen{150, "mummification_final_linen_4.png"},
          Linen{199, "mummification_final_linen_4.png"}, Linen{200, "mummification_final_linen_5.png"}})
        EXPECT_EQ(TbWrapFinalLinenMenu::finalLinenImage(c.progress, 150, 200), c.image) << c.progress;

    EXPECT_TRUE(TbWrapFinalLinenMenu::areLimitsSound(100, 150, 200));
    EXPECT_TRUE(TbWrapFinalLinenMenu::areLimitsSound(100, 250, 200)) << "an over-wrap that cannot happen";
    EXPECT_FALSE(TbWrapFinalLinenMenu::areLimitsSound(100, 0, 200)) << "every wrap over-wrapped";
    EXPECT_FALSE(TbWrapFinalLinenMenu::areLimitsSound(150, 100, 200));
    EXPECT_FALSE(TbWrapFinalLinenMenu::areLimitsSound(0, 150, 200));
    EXPECT_FALSE(TbWrapFinalLinenMenu::areLimitsSound(250, 300, 200)) << "the confirm could never show";
}

class WrapTest : public ScratchGameTest {
  protected:
    TbWrapFinalLinenMenu* wrap(bool inMode) {
        if (inMode) return play<TbWrapFinalLinenMenu>(kModeWrap, 0, true);
        return play<TbWrapFinalLinenMenu>(kChapterTask, wrapIndex(), false);
    }
    // The wrapping's place among the chapter task's games.
    int wrapIndex() {
        TbTaskObject* task = tasks()->getTaskObject(kChapterTask);
        for (int i = 0; task && i < task->getGameCount(); ++i)
            if (task->getGameType(i) == kMiniGameTypeWrapFinalLinen) return i;
        return -1;
    }
    // Wraps to the progress in strokes of 5 and lifts the finger.
    void wrapTo(TbWrapFinalLinenMenu* game, int progress) {
        down(kCentre);
        for (int i = 0; game->getProgress() < progress && i < 200; ++i)
            move(kCentre + engine::Vec2(i % 2 == 0 ? 50.0f : 0.0f, 0));
        ASSERT_EQ(game->getProgress(), progress);
        up(kCentre);
    }
    // Taps the button of a scene the end actions show, after the frame that places it.
    bool tapScene(TbMiniGameMenu* game, const std::string& name) {
        frames(1);
        engine::Node* shown = nodeOf(game, name);
        engine::Node* button = shown ? QfNodeKit::getChildByName(shown, "button", true) : nullptr;
        if (!button) return false;
        tap(button);
        return true;
    }
    static std::string linenOf(TbTaskManager* manager, const std::string& taskID) {
        return QfMapKit::getString(manager->getTaskObject(taskID)->getSharedGameData(),
                                   TbTaskObject::kFinalLinenImageKey, "<none>");
    }
};

// In the mode, stopping at the target: the confirm and the green guide from the target on, the game
// waits at the lift, the confirm scores the full score with the good result; no linen image, no fault.
TEST_F(WrapTest, APerfectWrapStopsAtTheTarget) {
    startSample();
    const engine::RefPtr<TbWrapFinalLinenMenu> game(wrap(true));
    ASSERT_NE(game, nullptr);
    EXPECT_TRUE(reports().empty());
    EXPECT_EQ(game->getTargetProgress(), 100);
    EXPECT_EQ(game->getBadProgress(), 150);
    EXPECT_FALSE(game->getConfirmButton()->isVisible());
    tap(game->getConfirmButton());
    EXPECT_EQ(mode()->getCurrentGameState(), kMiniGameStatePlaying) << "hidden: not before the target";

    down(kCentre);
    for (int i = 0; i < 19; ++i) move(kCentre + engine::Vec2(i % 2 == 0 ? 50.0f : 0.0f, 0));
    EXPECT_EQ(game->getProgress(), 95);
    EXPECT_FALSE(game->getConfirmButton()->isVisible());
    game->confirmButtonOnClick(nullptr, nullptr, QfUIControlEventTouchUpInside);
    EXPECT_EQ(mode()->getCurrentGameState(), kMiniGameStatePlaying) << "nor by a call";
    move(kCentre);
    EXPECT_EQ(game->getProgress(), 100);
    EXPECT_TRUE(game->getConfirmButton()->isVisible());
    EXPECT_EQ(game->getGuide()->getColor(), kGreen);
    up(kCentre);
    EXPECT_TRUE(game->getFingerTool()->isVisible()) << "the wrapping keeps its finger tool";
    EXPECT_EQ(mode()->getCurrentGameState(), kMiniGameStatePlaying) << "the lift ends nothing";

    played();
    tap(game->getConfirmButton());
    EXPECT_EQ(played(), Names{"btn_click"});
    EXPECT_EQ(game->getScore(), 100);
    ASSERT_TRUE(tapScene(game.get(), "ani_mummification_result_good"));
    EXPECT_EQ(mode()->getMummificationScore(), 100);
    EXPECT_EQ(mode()->getMummificationMaxScore(), 100);
    EXPECT_FALSE(mode()->getFaults().overWrapped);
    EXPECT_EQ(linenOf(mode(), kModeWrap), "<none>");
    EXPECT_FALSE(mode()->getIsMummificationMode()) << "the stage is done";
}

// Past the target but short of the bad progress: a lower score, still good, no image; at the brink
// (149) the score is 85.
TEST_F(WrapTest, APoorWrapScoresLess) {
    startSample();
    const engine::RefPtr<TbWrapFinalLinenMenu> game(wrap(true));
    ASSERT_NE(game, nullptr);
    wrapTo(game.get(), 145);
    down(kCentre);
    move(kCentre + engine::Vec2(40, 0));
    up(kCentre + engine::Vec2(40, 0));
    ASSERT_EQ(game->getProgress(), 149);
    EXPECT_EQ(game->getGuide()->getColor(), kGreen);
    tap(game->getConfirmButton());
    EXPECT_EQ(game->getScore(), 85);
    ASSERT_TRUE(tapScene(game.get(), "ani_mummification_result_good"));
    EXPECT_EQ(mode()->getMummificationScore(), 85);
    EXPECT_EQ(linenOf(mode(), kModeWrap), "<none>");
}

// Wrapping to the bad progress and beyond: the guide turns red, the confirm scores 0 with the bad result,
// the run is marked over-wrapped and its fat ending follows; the game is quit, its sums untouched; the
// linen image tells how far (to the maximum: the fifth).
TEST_F(WrapTest, AnOverWrapScoresNothingAndGivesTheFatEnding) {
    startSample();
    for (const int progress : {150, 200}) {
        SCOPED_TRACE(progress);
        const engine::RefPtr<TbWrapFinalLinenMenu> game(wrap(true));
        ASSERT_NE(game, nullptr);
        mode()->getTaskObject(kModeWrap)->getSharedGameData()->erase(TbTaskObject::kFinalLinenImageKey);
        wrapTo(game.get(), progress);
        EXPECT_EQ(game->getGuide()->getColor(), kRed);
        tap(game->getConfirmButton());
        EXPECT_EQ(game->getScore(), 0);
        EXPECT_TRUE(mode()->getFaults().overWrapped);
        EXPECT_EQ(linenOf(mode(), kModeWrap),
                  progress == 200 ? "mummification_final_linen_5.png" : "mummification_final_linen_4.png");
        ASSERT_TRUE(tapScene(game.get(), "ani_mummification_result_bad"));
        ASSERT_TRUE(tapScene(game.get(), "ani_mummification_ending_fat"));
        EXPECT_FALSE(mode()->getIsMummificationMode()) << "quit";
        EXPECT_EQ(mode()->getMummificationScore(), 0);
        EXPECT_EQ(mode()->getMummificationMaxScore(), 0);
        EXPECT_EQ(mode()->getCurrentTaskID(), "");
        frames(20);
    }
}

// A chapter task's wrapping: the confirm answers to the task manager's play, so the game ends there and
// is reported (the mode's state would never let it); no score, no image, no fault. Reaching the maximum
// ends nothing by itself.
TEST_F(WrapTest, OutsideTheModeTheConfirmEndsTheWrapping) {
    startSample();
    ASSERT_GE(wrapIndex(), 0);
    const engine::RefPtr<TbWrapFinalLinenMenu> game(wrap(false));
    ASSERT_NE(game, nullptr);
    EXPECT_FALSE(game->getIsMummification());
    wrapTo(game.get(), 200);
    EXPECT_EQ(game->getGuide()->getColor(), kRed);
    EXPECT_EQ(tasks()->getCurrentGameMenu(), game.get()) << "full, and still playing";
    tap(game->getConfirmButton());
    EXPECT_EQ(tasks()->getTaskObject(kChapterTask)->getCurrentGameIndex(), wrapIndex() + 1) << "reported";
    EXPECT_EQ(linenOf(tasks(), kChapterTask), "<none>");
    EXPECT_FALSE(TbMummificationManager::hasInstance() && mode()->getFaults().overWrapped);
    tap(game->getConfirmButton());
    EXPECT_EQ(tasks()->getTaskObject(kChapterTask)->getCurrentGameIndex(), wrapIndex() + 1) << "once only";
}

// Limits that cannot judge a wrapping (no bad progress: every wrap would be an over-wrap and the fat
// ending) are reported, and the first lift ends the game unjudged: no score, no fault, no image, no
// result. A maxScore of 0 in the mode scores 0 with the bad result instead of dividing by it.
TEST_F(WrapTest, LimitsThatCannotJudgeEndTheGameUnjudged) {
    startSample();
    objectEntry(kModeWrap, 0, 0, true)->erase(TbWrapFinalLinenMenu::kObjectBadProgressKey);
    const engine::RefPtr<TbWrapFinalLinenMenu> game(wrap(true));
    ASSERT_NE(game, nullptr);
    const Names warned = reports();
    ASSERT_EQ(warned.size(), 1u);
    EXPECT_NE(warned[0].find("objectBadProgress 0"), std::string::npos) << warned[0];
    wrapTo(game.get(), 20);
    frames(2);
    EXPECT_EQ(nodeOf(game.get(), "ani_mummification_result_bad"), nullptr);
    EXPECT_EQ(nodeOf(game.get(), "ani_mummification_ending_fat"), nullptr);
    EXPECT_FALSE(mode()->getFaults().overWrapped);
    EXPECT_EQ(mode()->getMummificationMaxScore(), 0);
    EXPECT_EQ(linenOf(mode(), kModeWrap), "<none>");
    EXPECT_FALSE(mode()->getIsMummificationMode()) << "ended, not stuck";
    frames(20);

    mode()->getTaskObject(kModeWrap)->getGameConfig(0)->insert(TbMiniGameObject::kMaxScoreKey,
                                                               QfValue::create(0));
    setInt(objectEntry(kModeWrap, 0, 0, true), TbWrapFinalLinenMenu::kObjectBadProgressKey, 150);
    mode()->getTaskObject(kModeWrap)->setCurrentGameIndex(0);
    const engine::RefPtr<TbWrapFinalLinenMenu> unscored(wrap(true));
    ASSERT_NE(unscored, nullptr);
    reports();
    wrapTo(unscored.get(), 100);
    tap(unscored->getConfirmButton());
    EXPECT_EQ(unscored->getScore(), 0);
    const Names scored = reports();
    ASSERT_EQ(scored.size(), 1u);
    EXPECT_NE(scored[0].find("maxScore 0"), std::string::npos) << scored[0];
    ASSERT_TRUE(tapScene(unscored.get(), "ani_mummification_result_bad"));
    EXPECT_FALSE(mode()->getFaults().overWrapped);
    EXPECT_FALSE(mode()->getIsMummificationMode());
}

}  // namespace
