// The drag-to-find game on its sample scene: the stones dragged off the hidden scarab, the scarab found
// by a tap, the burst, the growth and the end, either manager, and bad data.
#include <gtest/gtest.h>

#include "board_games_fixture.h"
#include "game/tasks/TbDragFindObjectMenu.h"
#include "game/tasks/TbDraggableObject.h"
#include "toolkit/ui/QfUIButton.h"

namespace {

using boardgamestest::BoardGameTest;
using engine::Vec2;
using gametest::Log;
using Find = TbDragFindObjectMenu;

class FindTest : public BoardGameTest {
  protected:
    Find* findGame(const std::string& task = "find", bool inMode = false) {
        return begin<Find>(task, inMode);
    }
    // The scarab's middle, tapped on the screen (whatever lies on top takes it).
    void tapScarab(Find* game) { tap(game->getTargetObject()->getButton()); }
    // The upper stone first: a finger on both takes the one on top.
    void clearStones(Find* game) {
        dragBy(find(game, "stone2"), Vec2(300, -150));
        dragBy(find(game, "stone1"), Vec2(0, 250));
    }
};

// A perfect play: the scarab is static; both stones dragged aside, a tap on it bursts "px_tap_correct",
// turns its button off, brings it above its siblings and grows it by half in 0.3 s; 1.5 s later the game
// reports to the task manager.
TEST_F(FindTest, TheScarabFoundUnderTheStonesEndsTheTask) {
    Find* game = findGame();
    ASSERT_NE(game, nullptr);
    TbDraggableObject* scarab = game->getTargetObject();
    ASSERT_NE(scarab, nullptr);
    EXPECT_EQ(scarab->getName(), "hiddenScarab");
    EXPECT_TRUE(scarab->getIsStatic());
    ASSERT_NE(game->getObjectContainer(), nullptr);
    take();

    const Vec2 home = scarab->getPosition();
    const Vec2 stone = find(game, "stone2")->getPosition();
    dragBy(scarab, Vec2(0, 200));
    EXPECT_EQ(scarab->getPosition(), home);
    EXPECT_FALSE(game->getIsFound()) << "under the stones, the touch went to them";
    EXPECT_EQ(find(game, "stone2")->getPosition(), stone + Vec2(0, 200));

    clearStones(game);
    EXPECT_FALSE(game->getIsFound());
    tapScarab(game);
    EXPECT_TRUE(game->getIsFound());
    EXPECT_NE(QfNodeKit::getChildByName(scarab, "px_tap_correct", false), nullptr);
    EXPECT_FALSE(dynamic_cast<QfUIButton*>(scarab->getButton())->isEnabled());
    EXPECT_EQ(scarab->getLocalZOrder(), QfNodeKit::getMaxZOrderOfChild(game->getObjectContainer()));
    wait(0.35f);
    EXPECT_FLOAT_EQ(scarab->getScale(), 1.5f);
    wait(1.0f);
    EXPECT_TRUE(take().empty());
    wait(0.5f);
    EXPECT_EQ(take(), (Log{"completed"}));
    EXPECT_EQ(save()->getTaskState("find"), 2);
}

// A poor play: releasing another object does nothing, nor does a second find by the program; the game
// reports once. In the mode the max score counts as scored, without a result scene or a fault.
TEST_F(FindTest, OtherObjectsDoNothingAndTheModeScoresTheMaximum) {
    Find* game = findGame("find", true);
    ASSERT_NE(game, nullptr);
    dragBy(find(game, "linen"), Vec2(100, 0));
    tapScarab(game);
    EXPECT_FALSE(game->getIsFound());
    auto* linen = dynamic_cast<TbDraggableObject*>(find(game, "linen"));
    ASSERT_NE(linen, nullptr);
    linen->buttonTouchUp(nullptr, nullptr, QfUIControlEventTouchUpInside);
    EXPECT_FALSE(game->getIsFound());

    clearStones(game);
    tapScarab(game);
    ASSERT_TRUE(game->getIsFound());
    game->getTargetObject()->buttonTouchUp(nullptr, nullptr, QfUIControlEventTouchUpInside);
    wait(2.0f);
    EXPECT_EQ(find(game, "ani_mummification_result_good"), nullptr);
    EXPECT_EQ(mode()->getMummificationScore(), 100);
    EXPECT_EQ(mode()->getMummificationMaxScore(), 100);
    EXPECT_TRUE(noFaults());
    EXPECT_FALSE(mode()->getIsMummificationMode());
}

// A target that is no draggable object is logged and the game cannot end by itself; the player leaves by
// the pause menu. A game quit while its end is pending reports nothing.
TEST_F(FindTest, ABadTargetIsLoggedAndAQuitDuringTheEndReportsNothing) {
    Find* game = findGame("find_none");
    ASSERT_NE(game, nullptr);
    EXPECT_TRUE(logged("no draggable target object \"background\""));
    EXPECT_EQ(game->getTargetObject(), nullptr);
    take();
    dragBy(find(game, "hiddenScarab"), Vec2(0, 200));
    dragBy(find(game, "stone1"), Vec2(0, 250));
    wait(2.0f);
    EXPECT_EQ(tasks()->getCurrentGameState(), kMiniGameStatePlaying);
    tasks()->gameQuited("find_none");
    frames(3);

    game = findGame();
    ASSERT_NE(game, nullptr);
    clearStones(game);
    tapScarab(game);
    ASSERT_TRUE(game->getIsFound());
    tasks()->gameQuited("find");
    wait(2.0f);
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(save()->getTaskState("find"), 0);
}

}  // namespace
