// The drag-to-target game on its sample scene, driven by fingers and frames on the task managers, and the
// game-type table that builds the screens.
#include <gtest/gtest.h>

#include <filesystem>
#include <typeinfo>

#include "drag_target_fixture.h"
#include "game/tasks/TbMixRinseToolMenu.h"
#include "game/tasks/TbRemoveNatronMenu.h"

namespace {

using dragtargettest::DragTargetTest;
using engine::Vec2;
using gametest::Log;

// The table builds each of its screens by type, nothing for the countdown, unknown numbers or types
// without a row, and the game installs it at launch: a task started on the installed table gets the
// type's screen.
TEST(MiniGameScreensTable, BuildsTheScreenOfEachTypeItHas) {
    const engine::RefPtr<TbMiniGameScreen> drag(
        TbMiniGameScreens::gameMenuForType(kMiniGameTypeDragObjectToTarget));
    const engine::RefPtr<TbMiniGameScreen> natron(
        TbMiniGameScreens::gameMenuForType(kMiniGameTypeRemoveNatron));
    const engine::RefPtr<TbMiniGameScreen> rinse(
        TbMiniGameScreens::gameMenuForType(kMiniGameTypeMixRinseTool));
    EXPECT_EQ(typeid(*drag), typeid(TbDragToTargetMenu));
    EXPECT_EQ(typeid(*natron), typeid(TbRemoveNatronMenu));
    EXPECT_EQ(typeid(*rinse), typeid(TbMixRinseToolMenu));
    for (int type :
         {int(kMiniGameTypeCountDown), int(kMiniGameTypeUnknown), int(kMiniGameTypeCount), 1000, -7}) {
        EXPECT_EQ(TbMiniGameScreens::gameMenuForType(type), nullptr) << type;
        EXPECT_FALSE(TbMiniGameScreens::hasScreenForType(type)) << type;
    }
}

TEST(DragToTargetRules, CompletesWhenAllRequiredOrEnoughPointsAreFilled) {
    using Names = std::vector<std::string>;
    struct Case {
        Names required, filled;
        int need;
        bool complete;
    } cases[] = {
        {{"a", "b", "c"}, {"a", "b"}, 0, false},
        {{"a", "b", "c"}, {"c", "a", "b"}, 0, true},
        {{"a", "b", "c"}, {"a", "b"}, 2, true},
        {{"a", "b", "c"}, {"a"}, 2, false},
        {{}, {}, 0, false},    // no targets found: nothing can complete by filling
        {{}, {"x"}, 1, true},  // but a count can
        {{"a"}, {"x", "y"}, -3, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TbDragToTargetMenu::isSnapCompletion(c.required, c.filled, c.need), c.complete)
            << c.filled.size() << " filled, need " << c.need;
}

// A perfect play: the knife within reach of the table lights the glow, moving off puts it out; dropped
// on the table it glides onto the point, stays there, shows the done mark and the game reports to the
// task manager, which completes the one-game task.
TEST_F(DragTargetTest, ThePerfectPlayFillsTheTableAndEndsTheTask) {
    startGames();
    TbDragToTargetMenu* menu = begin("drag");
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(tasks()->getCurrentGameState(), kMiniGameStatePlaying);
    EXPECT_EQ(menu->getRequiredSnapPoints(), (std::vector<std::string>{"point_table"}));
    TbSnapObject* knife = pieceOf(menu, "knife");
    TbSnapObject* table = pieceOf(menu, "table");
    ASSERT_TRUE(knife && table);
    EXPECT_TRUE(table->getIsStatic());
    EXPECT_FALSE(shown(menu, "table_glow"));
    take();

    // Within reach, then off again, with the finger down.
    const Vec2 reach = worldOf(pointOf(table, "point_table")) - worldOf(pointOf(knife, "point_table"));
    const engine::Size size = knife->getContentSize();
    const Vec2 from = knife->convertToWorldSpace(Vec2(size.width / 2, size.height / 2));
    press(&TouchInjector::begin, from);
    for (int i = 1; i <= 20; ++i) press(&TouchInjector::move, from + reach * (i / 20.0f));
    frames(1);
    EXPECT_TRUE(shown(menu, "table_glow"));
    for (int i = 1; i <= 4; ++i) press(&TouchInjector::move, from + reach - Vec2(0, 15.0f * i));
    wait(0.35f);
    EXPECT_FALSE(shown(menu, "table_glow"));
    for (int i = 3; i >= 0; --i) press(&TouchInjector::move, from + reach - Vec2(0, 15.0f * i));
    press(&TouchInjector::end, from + reach);
    wait(0.5f);

    EXPECT_TRUE(knife->getIsStatic());
    EXPECT_EQ(menu->getFilledSnapPoints(), (std::vector<std::string>{"point_table"}));
    EXPECT_LT(worldOf(pointOf(knife, "point_table")).distance(worldOf(pointOf(table, "point_table"))), 0.5f);
    EXPECT_TRUE(shown(menu, "tools_done"));
    EXPECT_EQ(take(), (Log{"completed"}));
    EXPECT_EQ(save()->getTaskState("drag"), 2) << "completed";
}

// A poor play: the knife released far from the table, or dragged only part of the way, glides back to
// its start in 0.3 s; nothing is filled and the game plays on. Dragged back to the start afterwards it
// still snaps when it reaches the table.
TEST_F(DragTargetTest, APieceReleasedOutsideReturnsAndTheGamePlaysOn) {
    startGames();
    TbDragToTargetMenu* menu = begin("drag");
    ASSERT_NE(menu, nullptr);
    TbSnapObject* knife = pieceOf(menu, "knife");
    const Vec2 start = knife->getPosition();
    take();
    for (const Vec2& by : {Vec2(0, 300), Vec2(200, 0), Vec2(400, 90)}) {
        dragBy(knife, by);
        EXPECT_GT(knife->getPosition().distance(start), 50.0f) << "before it glides back";
        wait(0.35f);
        EXPECT_LT(knife->getPosition().distance(start), 0.01f) << by.x << ", " << by.y;
        EXPECT_FALSE(knife->getIsStatic());
    }
    EXPECT_TRUE(menu->getFilledSnapPoints().empty());
    EXPECT_FALSE(shown(menu, "tools_done"));
    EXPECT_EQ(tasks()->getCurrentGameState(), kMiniGameStatePlaying);
    EXPECT_TRUE(take().empty());

    dropOn(menu, "knife", "table", "point_table");
    wait(0.5f);
    EXPECT_EQ(take(), (Log{"completed"}));
}

// In the mode the game keeps no score of its own: the good result scene follows its end, and the max
// score counts as scored. It sets no fault.
TEST_F(DragTargetTest, InTheModeAPerfectPlayScoresTheMaximum) {
    startGames();
    TbDragToTargetMenu* menu = begin("drag", true);
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(tasks()->getCurrentGameMenu(), nullptr);
    dropOn(menu, "knife", "table", "point_table");
    EXPECT_TRUE(tapResult(menu, "ani_mummification_result_good"));
    frames(2);
    EXPECT_EQ(mode()->getMummificationScore(), 100);
    EXPECT_EQ(mode()->getMummificationMaxScore(), 100);
    EXPECT_TRUE(noFaults());
    EXPECT_EQ(save()->getTaskState("drag"), 0) << "the chapter's task is not touched";
}

// Two objects: with two points needed of three, the second distinct drop completes the first object,
// which fades out and hides while the second fades in; a piece that does not belong to the current
// object changes nothing; completing the second ends the game.
TEST_F(DragTargetTest, ObjectsArePlayedOneAfterAnother) {
    startGames();
    TbDragToTargetMenu* menu = begin("drag_two");
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->getObjectCount(), 2);
    EXPECT_EQ(menu->getRequiredSnapPoints(), (std::vector<std::string>{"a", "b", "c"}));
    take();
    dropOn(menu, "pa", "board1", "a");
    wait(0.4f);
    EXPECT_EQ(menu->getCurrentObjectIndex(), 0);
    dropOn(menu, "pc", "board1", "c");
    wait(0.4f);
    EXPECT_EQ(menu->getCurrentObjectIndex(), 1);
    EXPECT_TRUE(menu->isObjectSnapCompleted(0));
    EXPECT_FALSE(shown(menu, "first")) << "faded out and hidden";
    EXPECT_TRUE(shown(menu, "second"));
    EXPECT_EQ(nodeOf(menu, "second")->getOpacity(), 255);
    EXPECT_EQ(menu->getRequiredSnapPoints(), (std::vector<std::string>{"d"}));
    EXPECT_TRUE(menu->getFilledSnapPoints().empty());
    EXPECT_TRUE(take().empty());

    // The last piece of the first object, moved by the program (its object is done).
    TbSnapObject* late = pieceOf(menu, "pb");
    late->buttonTouchUp(nullptr, nullptr, QfUIControlEventTouchUpInside);
    EXPECT_TRUE(menu->getFilledSnapPoints().empty());

    dropOn(menu, "pd", "board2", "d");
    wait(0.4f);
    EXPECT_TRUE(menu->isAllObjectCompleted());
    EXPECT_EQ(take(), (Log{"completed"}));
}

// Bad configurations: target names that find no piece (or are no names) give an empty required list and
// log lines, and the object completes through its count alone; a maxScore of 0 in the mode adds
// nothing and ends cleanly. A configuration without usable objects, or whose object is missing from the
// scene, plays on without objects (the player leaves by the pause menu) and logs.
TEST_F(DragTargetTest, BadConfigurationsAreLoggedAndPlaySafely) {
    startGames();
    reports();
    TbDragToTargetMenu* menu = begin("drag_bad", true);
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->getRequiredSnapPoints().empty());
    const Log logged = reports();
    EXPECT_NE(std::find_if(logged.begin(), logged.end(),
                           [](const std::string& l) {
                               return l.find("no snap piece \"nothing\"") != std::string::npos;
                           }),
              logged.end());
    // The knife has the table's point: the table is no target here but still a piece to snap to.
    dropOn(menu, "knife", "table", "point_table");
    EXPECT_TRUE(tapResult(menu, "ani_mummification_result_good"));
    frames(2);
    EXPECT_EQ(mode()->getMummificationScore(), 0);
    EXPECT_EQ(mode()->getMummificationMaxScore(), 0);
    EXPECT_FALSE(mode()->getIsMummificationMode());

    for (const char* task : {"drag_no_object", "drag_missing"}) {
        SCOPED_TRACE(task);
        menu = begin(task);
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(menu->getObjectNode(), nullptr);
        EXPECT_FALSE(menu->isAllObjectCompleted());
        EXPECT_FALSE(reports().empty());
        dragBy(pieceOf(menu, "knife"), Vec2(400, 0));
        wait(0.4f);
        EXPECT_TRUE(menu->getFilledSnapPoints().empty());
        EXPECT_EQ(tasks()->getCurrentGameState(), kMiniGameStatePlaying);
        quit(menu);
        EXPECT_EQ(tasks()->getCurrentTaskID(), "");
    }
    EXPECT_TRUE(take().empty());
}

// The sample chapter's games get their screens from the table and play on the sample scenes: the
// washing task's drag-to-target game, then its rinse-tool mix; the natron of the second scene's task, in
// the mode.
TEST_F(DragTargetTest, TheSampleChapterPlaysItsGamesOnTheirScenes) {
    write("Chapter_mainCH2.plist",
          qftest::readFixture(std::filesystem::path(QF_SAMPLE_RESOURCES) / "Chapter_mainCH2.plist"));
    startGames();
    TbDragToTargetMenu* drag = begin("ch2_s1_mn2");
    ASSERT_NE(drag, nullptr);
    EXPECT_EQ(typeid(*drag), typeid(TbDragToTargetMenu));
    dropOn(drag, "knife", "table", "point_table");
    wait(0.5f);
    // Held: the manager lets the screen go once its game is done.
    const engine::RefPtr<TbMixRinseToolMenu> rinse(game<TbMixRinseToolMenu>());
    ASSERT_NE(rinse, nullptr);
    EXPECT_EQ(rinse->getGameIndex(), 1);
    frames(2);
    dropOn(rinse.get(), "powderJar", "bowlTarget", "point_a");
    dropOn(rinse.get(), "wineJar", "bowlTarget", "point_b");
    wait(1.5f);
    EXPECT_FALSE(rinse->getIsShowingMenu()) << "the task went on to its next game";

    TbRemoveNatronMenu* natron = begin<TbRemoveNatronMenu>("ch2_s2_mn2", true);
    ASSERT_NE(natron, nullptr);
    EXPECT_EQ(natron->getRequiredSnapPoints().size(), 5u);
    for (int i = 1; i <= 5; ++i)
        dropOn(natron, "natron" + std::to_string(i), "basket", "p" + std::to_string(i));
    wait(0.4f);
    tap(natron->getConfirmButton());
    EXPECT_TRUE(tapResult(natron, "ani_mummification_result_good"));
    frames(2);
    EXPECT_EQ(mode()->getMummificationScore(), 100);
}

}  // namespace
