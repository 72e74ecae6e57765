// Removing the natron and mixing the rinse tool on their sample scenes, driven by fingers and frames on
// the task managers.
#include <gtest/gtest.h>

#include "drag_target_fixture.h"
#include "game/core/TbPauseMenu.h"
#include "game/tasks/TbMixRinseToolMenu.h"
#include "game/tasks/TbRemoveNatronMenu.h"

namespace {

using dragtargettest::DragTargetTest;
using engine::Vec2;
using gametest::Log;

TEST(RemoveNatronRules, ScoresAFifthLessPerEmptyPointAndNothingForBadMaxima) {
    struct Case {
        int maxScore, left, score;
    } cases[] = {
        {100, 0, 100}, {100, 2, 60}, {100, 4, 20}, {100, 5, 0},    {100, 9, 0},  // not below nothing
        {7, 1, 5},                                                               // whole points, rounded down
        {0, 0, 0},     {-40, 0, 0},  {-40, 3, 0},  {100, -2, 100},  // a count below 0 is none left
    };
    for (const Case& c : cases)
        EXPECT_EQ(TbRemoveNatronMenu::natronScore(c.maxScore, c.left), c.score)
            << c.maxScore << " " << c.left;
    EXPECT_EQ(TbRemoveNatronMenu::pointsLeft({"p1", "p2", "p3"}, {"p3", "x", "p1"}), 1)
        << "a filled name no target has leaves the count alone";
}

class RemoveNatronTest : public DragTargetTest {
  protected:
    TbRemoveNatronMenu* natron(const std::string& task = "natron", bool inMode = true) {
        return begin<TbRemoveNatronMenu>(task, inMode);
    }
    void drop(TbRemoveNatronMenu* menu, int piece) {
        const std::string n = std::to_string(piece);
        dropOn(menu, "natron" + n, "basket", "p" + n);
        wait(0.35f);
    }
};

// Perfect and poor plays in the mode: all five points filled score the maximum with the good result;
// three of five score 60 with the bad one. The confirm button shows from the first drop; the score
// reaches the mode and no fault is set.
TEST_F(RemoveNatronTest, TheScoreFallsWithEveryEmptyPoint) {
    struct Case {
        int drops, score;
        const char* result;
    } cases[] = {{5, 100, "ani_mummification_result_good"}, {3, 60, "ani_mummification_result_bad"}};
    startGames();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.drops);
        TbRemoveNatronMenu* menu = natron();
        ASSERT_NE(menu, nullptr);
        ASSERT_NE(menu->getConfirmButton(), nullptr);
        EXPECT_EQ(menu->getRequiredSnapPoints().size(), 5u);
        EXPECT_FALSE(menu->getConfirmButton()->isVisible());
        for (int i = 1; i <= c.drops; ++i) drop(menu, i);
        EXPECT_EQ(menu->getFilledSnapPoints().size(), static_cast<size_t>(c.drops));
        EXPECT_TRUE(menu->getConfirmButton()->isVisible());
        EXPECT_EQ(mode()->getCurrentGameState(), kMiniGameStatePlaying) << "only the button ends the game";
        played();
        tap(menu->getConfirmButton());
        frames(1);
        EXPECT_EQ(played(), (Log{"btn_click"}));
        EXPECT_EQ(menu->getScore(), c.score);
        EXPECT_TRUE(tapResult(menu, c.result));
        frames(2);
        EXPECT_EQ(mode()->getMummificationScore(), c.score);
        EXPECT_EQ(mode()->getMummificationMaxScore(), 100);
        EXPECT_FALSE(mode()->getIsMummificationMode());
        EXPECT_TRUE(noFaults());
    }
}

// The hints: a touch shows where to drop only until the first drop and hides what to drag; a release
// hides where to drop and shows what to drag until the first drop. A piece released outside fills
// nothing. Confirming while paused does nothing; in the chapter tasks the game reports to the task
// manager without a score.
TEST_F(RemoveNatronTest, HintsPauseAndTheChapterReport) {
    startGames();
    TbRemoveNatronMenu* menu = natron("natron", false);
    ASSERT_NE(menu, nullptr);
    take();
    TbSnapObject* piece = pieceOf(menu, "natron2");
    const engine::Size size = piece->getContentSize();
    const Vec2 at = piece->convertToWorldSpace(Vec2(size.width / 2, size.height / 2));
    press(&TouchInjector::begin, at);
    EXPECT_TRUE(shown(menu, "targetFinger"));
    EXPECT_FALSE(shown(menu, "objectFinger"));
    press(&TouchInjector::end, at);
    EXPECT_FALSE(shown(menu, "targetFinger"));
    EXPECT_TRUE(shown(menu, "objectFinger"));
    EXPECT_FALSE(menu->getConfirmButton()->isVisible()) << "no drop yet";

    drop(menu, 2);
    EXPECT_FALSE(shown(menu, "objectFinger"));
    press(&TouchInjector::begin, worldOf(pieceOf(menu, "natron4")));
    EXPECT_FALSE(shown(menu, "targetFinger")) << "a point is filled";
    press(&TouchInjector::end, worldOf(pieceOf(menu, "natron4")));
    dragBy(pieceOf(menu, "natron3"), Vec2(0, 300));
    wait(0.35f);
    EXPECT_EQ(menu->getFilledSnapPoints(), (std::vector<std::string>{"p2"}));

    menu->pauseButtonOnClick(nullptr, nullptr, QfUIControlEventTouchUpInside);
    frames(1);
    ASSERT_EQ(tasks()->getCurrentGameState(), kMiniGameStatePaused);
    menu->confirmButtonOnClick(nullptr, nullptr, QfUIControlEventTouchUpInside);
    frames(1);
    EXPECT_FALSE(menu->isAllObjectCompleted());
    EXPECT_TRUE(take().empty());
    tasks()->setCurrentGameState(kMiniGameStatePlaying);
    menu->confirmButtonOnClick(nullptr, nullptr, QfUIControlEventTouchUpInside);
    menu->confirmButtonOnClick(nullptr, nullptr, QfUIControlEventTouchUpInside);
    frames(2);
    EXPECT_EQ(take(), (Log{"completed"})) << "reported once";
}

// A maxScore of 0 (absent) or below is no maximum: a perfect play scores 0 with the bad result, logs,
// adds nothing to the mode's maximum and ends cleanly. A scene without the confirm button or the hints
// logs and plays on.
TEST_F(RemoveNatronTest, BadMaximaAndMissingNodes) {
    startGames();
    for (const char* task : {"natron_zero", "natron_negative"}) {
        SCOPED_TRACE(task);
        reports();
        TbRemoveNatronMenu* menu = natron(task);
        ASSERT_NE(menu, nullptr);
        for (int i = 1; i <= 5; ++i) drop(menu, i);
        tap(menu->getConfirmButton());
        EXPECT_TRUE(tapResult(menu, "ani_mummification_result_bad"));
        frames(2);
        EXPECT_EQ(menu->getScore(), 0);
        EXPECT_EQ(mode()->getMummificationScore(), 0);
        EXPECT_EQ(mode()->getMummificationMaxScore(), 0);
        EXPECT_FALSE(mode()->getIsMummificationMode());
        const Log logged = reports();
        EXPECT_NE(
            std::find_if(logged.begin(), logged.end(),
                         [](const std::string& l) { return l.find("no maximum") != std::string::npos; }),
            logged.end());
    }

    reports();
    TbRemoveNatronMenu* bare = natron("natron_bare", false);
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->getConfirmButton(), nullptr);
    EXPECT_FALSE(reports().empty());
    bare->confirmButtonOnClick(nullptr, nullptr, QfUIControlEventTouchUpInside);
    frames(2);
    EXPECT_EQ(take(), (Log{"completed"}));
}

class MixRinseToolTest : public DragTargetTest {};

// Wine first, then powder: the wine shows, then gives way to the mixture; the game completes one second
// after the second drop (not before) and reports to the task manager. Powder first mirrors it. A jar
// released outside shows what to drag again and fills nothing.
TEST_F(MixRinseToolTest, TheMixtureFollowsTheOrderOfTheDrops) {
    struct Case {
        const char* firstJar;
        const char* firstPoint;
        const char* firstShown;
        const char* firstFinger;
        const char* secondJar;
        const char* secondPoint;
    } cases[] = {
        {"wineJar", "point_b", "wine", "wine_finger", "powderJar", "point_a"},
        {"powderJar", "point_a", "powder", "powder_finger", "wineJar", "point_b"},
    };
    startGames();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.firstJar);
        TbMixRinseToolMenu* menu = begin<TbMixRinseToolMenu>("rinse");
        ASSERT_NE(menu, nullptr);
        take();
        dragBy(pieceOf(menu, c.secondJar), Vec2(0, -150));
        EXPECT_TRUE(shown(menu, "objectFinger"));
        EXPECT_FALSE(shown(menu, "targetFinger"));
        wait(0.35f);
        EXPECT_TRUE(menu->getFilledSnapPoints().empty());

        dropOn(menu, c.firstJar, "bowlTarget", c.firstPoint);
        frames(1);
        EXPECT_TRUE(shown(menu, c.firstShown));
        EXPECT_FALSE(shown(menu, c.firstFinger));
        EXPECT_FALSE(shown(menu, "final"));
        EXPECT_TRUE(shown(menu, "objectFinger"));
        wait(0.35f);
        dropOn(menu, c.secondJar, "bowlTarget", c.secondPoint);
        EXPECT_FALSE(shown(menu, "objectFinger"));
        wait(0.35f);
        EXPECT_FALSE(shown(menu, c.firstShown));
        EXPECT_TRUE(shown(menu, "final"));
        wait(0.5f);
        EXPECT_TRUE(take().empty()) << "a second after the drop";
        wait(0.2f);
        EXPECT_EQ(take(), (Log{"completed"}));
        frames(3);
    }
}

// In the mode the mix completes with the good result and the maximum score, and sets no fault. A quit
// from the pause menu inside the second before completion leaves the game unreported (the completion
// goes with the screen), and a pause in that second holds the completion until play resumes.
TEST_F(MixRinseToolTest, TheModeAndAPauseBeforeCompletion) {
    startGames();
    TbMixRinseToolMenu* menu = begin<TbMixRinseToolMenu>("rinse", true);
    ASSERT_NE(menu, nullptr);
    dropOn(menu, "powderJar", "bowlTarget", "point_a");
    dropOn(menu, "wineJar", "bowlTarget", "point_b");
    menu->pauseButtonOnClick(nullptr, nullptr, QfUIControlEventTouchUpInside);
    wait(1.5f);
    EXPECT_EQ(mode()->getCurrentGameState(), kMiniGameStatePaused);
    EXPECT_EQ(mode()->getMummificationMaxScore(), 0) << "held while paused";
    mode()->setCurrentGameState(kMiniGameStatePlaying);
    wait(0.5f);
    EXPECT_TRUE(tapResult(menu, "ani_mummification_result_good"));
    frames(2);
    EXPECT_EQ(mode()->getMummificationScore(), 100);
    EXPECT_EQ(mode()->getMummificationMaxScore(), 100);
    EXPECT_TRUE(noFaults());

    menu = begin<TbMixRinseToolMenu>("rinse");
    ASSERT_NE(menu, nullptr);
    take();
    dropOn(menu, "powderJar", "bowlTarget", "point_a");
    dropOn(menu, "wineJar", "bowlTarget", "point_b");
    quit(menu);
    wait(1.5f);
    EXPECT_TRUE(take().empty());
    EXPECT_FALSE(menu->getIsShowingMenu());
}

}  // namespace
