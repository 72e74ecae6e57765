// Tracing and rinsing on the sample's tasks and scenes, driven by a finger through the touch dispatcher:
// points passed in order, objects one after another on a touch area that stays usable, rubs counted per
// visit, the pictures that follow them, the tools, the result in the mode, and broken configurations.

#include <algorithm>
#include <string>
#include <vector>

#include "engine/director.h"
#include "engine/sprite.h"
#include "engine/texture_cache.h"
#include "game/tasks/TbDragThroughPointMenu.h"
#include "game/tasks/TbRinseMenu.h"
#include "scratch_game_fixture.h"
#include "toolkit/ui/QfUIButton.h"

namespace {

using gametest::Log;
using scratchtest::ScratchGameTest;

const char* const kTraceTask = "ch2_s2_mn2";
const char* const kRinseTask = "ch2_s1_mn2";
const engine::Vec2 kAway(480, 560);  // on the touch area, on no point

class TraceTest : public ScratchGameTest {
  protected:
    void SetUp() override {
        ScratchGameTest::SetUp();
        installScenes({"TbDragThroughPointMenu", "TbRinseMenu"});
    }
    // The place of the first game of that type among the task's games, -1 without one.
    int indexOf(const std::string& taskID, int type) {
        TbTaskObject* task = tasks()->getTaskObject(taskID);
        for (int i = 0; task && i < task->getGameCount(); ++i)
            if (task->getGameType(i) == type) return i;
        return -1;
    }
    TbDragThroughPointMenu* trace(bool inMode = false) {
        return play<TbDragThroughPointMenu>(kTraceTask, indexOf(kTraceTask, kMiniGameTypeDragThroughPoint),
                                            inMode);
    }
    TbRinseMenu* rinse(bool inMode = false) {
        return play<TbRinseMenu>(kRinseTask, indexOf(kRinseTask, kMiniGameTypeRinse), inMode);
    }
    // The point of the group, and its centre on the screen.
    static engine::Node* pointIn(TbMiniGameMenu* menu, const std::string& group, const std::string& point) {
        engine::Node* g = nodeOf(menu, group);
        return g ? QfNodeKit::getChildByName(g, point, true) : nullptr;
    }
    static engine::Vec2 centre(engine::Node* node) {
        const engine::Size size = node->getContentSize();
        return node->convertToWorldSpace(engine::Vec2(size.width / 2, size.height / 2));
    }
    // A finger that rests on each point in turn (two moves inside it), leaving it between points.
    void visit(TbMiniGameMenu* menu, const std::string& group, const std::vector<std::string>& points) {
        for (const std::string& name : points) {
            engine::Node* point = pointIn(menu, group, name);
            ASSERT_NE(point, nullptr) << name;
            move(centre(point));
            move(centre(point) + engine::Vec2(5, 5));
            move(kAway);
        }
    }
    // Every listed point of the group rubbed `times` times, lifting at the end.
    void rubAll(TbMiniGameMenu* menu, const std::string& group, int times, int points = 4) {
        std::vector<std::string> names;
        for (int i = 1; i <= points; ++i) names.push_back("point_" + std::to_string(i));
        down(kAway);
        for (int i = 0; i < times; ++i) visit(menu, group, names);
        up(kAway);
    }
    static bool enabled(TbDragThroughPointMenu* menu) {
        auto* button = dynamic_cast<QfUIButton*>(menu->getScratchButton());
        return button && button->isEnabled();
    }
    static float dotScale(TbMiniGameMenu* menu, const std::string& group, const std::string& point) {
        engine::Node* p = pointIn(menu, group, point);
        engine::Node* dot = p ? QfNodeKit::getChildByName(p, "dot", true) : nullptr;
        return dot ? dot->getScale() : -1.0f;
    }
    static bool showsImage(engine::Node* node, const std::string& image) {
        auto* sprite = dynamic_cast<engine::Sprite*>(node);
        return sprite && sprite->getTexture() &&
               sprite->getTexture() == engine::Director::getInstance()->getTextureCache()->addImage(image);
    }
    static engine::Node* partOf(TbMiniGameMenu* menu, const std::string& group, const std::string& point,
                                const char* child) {
        engine::Node* p = pointIn(menu, group, point);
        return p ? QfNodeKit::getChildByName(p, child, true) : nullptr;
    }
    // The seconds in whole frames.
    void wait(float seconds) { MiniGameTest::play(seconds); }
    bool tapScene(TbMiniGameMenu* menu, const std::string& name) {
        frames(1);
        engine::Node* shown = nodeOf(menu, name);
        engine::Node* button = shown ? QfNodeKit::getChildByName(shown, "button", true) : nullptr;
        if (!button) return false;
        tap(button);
        frames(1);
        return true;
    }
};

// Points out of order are ignored; in order each is hidden and swells the next one's dot, the last runs
// its action; lifting completes the object, which fades into the next. The touch area is usable again for
// the second object, whose points share the first's names, and finishing it ends the game outside the
// mode.
TEST_F(TraceTest, APerfectTracePassesThePointsInOrderAndEndsOutsideTheMode) {
    startSample();
    const engine::RefPtr<TbDragThroughPointMenu> game(trace());
    ASSERT_NE(game, nullptr);
    EXPECT_EQ(game->getObjectCount(), 2);
    EXPECT_EQ(game->getStepCount(), 3);
    EXPECT_FLOAT_EQ(dotScale(game.get(), "cut", "point_1"), 1.5f);
    EXPECT_FLOAT_EQ(dotScale(game.get(), "cut", "point_2"), 1.0f);
    EXPECT_EQ(game->getPointParticles(0), "px_point_reached");

    played();
    down(centre(pointIn(game.get(), "cut", "point_3")));
    EXPECT_EQ(played(), std::vector<std::string>{"btn_click"});
    EXPECT_EQ(game->getCurrentStep(), 0) << "point 3 before point 1";
    move(centre(pointIn(game.get(), "cut", "point_1")));
    move(centre(pointIn(game.get(), "cut", "point_3")));
    EXPECT_EQ(game->getCurrentStep(), 1) << "point 3 before point 2";
    EXPECT_FALSE(pointIn(game.get(), "cut", "point_1")->isVisible());
    EXPECT_FLOAT_EQ(dotScale(game.get(), "cut", "point_2"), 1.5f);
    move(centre(pointIn(game.get(), "cut", "point_2")));
    move(centre(pointIn(game.get(), "cut", "point_3")));
    EXPECT_EQ(game->getCurrentStep(), 3);
    frames(1);
    EXPECT_TRUE(nodeOf(game.get(), "cut_done")->isVisible()) << "the last point's action";
    up(kAway);
    EXPECT_TRUE(game->isObjectAllPointCompleted(0));
    EXPECT_EQ(game->getCurrentObjectIndex(), 1);
    EXPECT_EQ(game->getStepCount(), 2);
    EXPECT_TRUE(enabled(game.get())) << "the second object is traced on the same area";
    EXPECT_TRUE(nodeOf(game.get(), "seal")->isVisible());
    wait(0.6f);
    EXPECT_EQ(nodeOf(game.get(), "seal")->getOpacity(), 255) << "faded in";
    EXPECT_EQ(nodeOf(game.get(), "cut")->getOpacity(), 0) << "faded out";
    EXPECT_FLOAT_EQ(dotScale(game.get(), "seal", "point_1"), 1.5f) << "the second object's own point";

    down(centre(pointIn(game.get(), "seal", "point_1")));
    move(centre(pointIn(game.get(), "seal", "point_2")));
    EXPECT_FALSE(pointIn(game.get(), "seal", "point_2")->isVisible());
    EXPECT_NE(save()->getTaskState(kTraceTask), 2) << "not before the lift";
    up(kAway);
    EXPECT_FALSE(enabled(game.get()));
    EXPECT_TRUE(game->isAllObjectCompleted());
    EXPECT_EQ(save()->getTaskState(kTraceTask), 2) << "its last game reported: the task is completed";
    EXPECT_TRUE(reports().empty());
}

// A poor trace: lifting before the last point leaves the object open; a second finger goes on from the
// step reached.
TEST_F(TraceTest, LiftingBeforeTheLastPointLeavesTheObjectOpen) {
    startSample();
    const engine::RefPtr<TbDragThroughPointMenu> game(trace());
    ASSERT_NE(game, nullptr);
    down(centre(pointIn(game.get(), "cut", "point_1")));
    move(centre(pointIn(game.get(), "cut", "point_2")));
    up(kAway);
    EXPECT_FALSE(game->isObjectAllPointCompleted(0));
    EXPECT_EQ(game->getCurrentObjectIndex(), 0);
    EXPECT_TRUE(enabled(game.get()));
    EXPECT_EQ(tasks()->getCurrentGameState(), kMiniGameStatePlaying);
    down(centre(pointIn(game.get(), "cut", "point_3")));
    up(kAway);
    EXPECT_EQ(game->getCurrentObjectIndex(), 1);
}

// In the mode both objects can be traced too; the game keeps no score of its own: the good result scene
// follows its end and the max score counts as scored. No fault is set.
TEST_F(TraceTest, InTheModeTheTraceScoresTheMaximumWithTheGoodResult) {
    startSample();
    const engine::RefPtr<TbDragThroughPointMenu> game(trace(true));
    ASSERT_NE(game, nullptr);
    ASSERT_TRUE(game->getIsMummification());
    down(kAway);
    for (const char* p : {"point_1", "point_2", "point_3"}) move(centre(pointIn(game.get(), "cut", p)));
    up(kAway);
    EXPECT_TRUE(enabled(game.get()));
    down(kAway);
    for (const char* p : {"point_1", "point_2"}) move(centre(pointIn(game.get(), "seal", p)));
    up(kAway);
    ASSERT_TRUE(tapScene(game.get(), "ani_mummification_result_good"));
    EXPECT_EQ(mode()->getMummificationScore(), 100);
    EXPECT_EQ(mode()->getMummificationMaxScore(), 100);
    const TbMummificationFaults& f = mode()->getFaults();
    EXPECT_FALSE(f.overWrapped || f.removedHeart || f.mismatchedJar || f.wrongDehydration ||
                 f.wrongAmuletsOrder);
}

// Broken configurations: no objects close the menu at once; a listed point the scene lacks is logged and
// passed over, and an entry that is no name likewise, so the object can still be finished.
TEST_F(TraceTest, BrokenConfigurationsAreLoggedAndEndCleanly) {
    startSample();
    QfMap* entry = objectEntry(kTraceTask, indexOf(kTraceTask, kMiniGameTypeDragThroughPoint));
    ASSERT_NE(entry, nullptr);
    QfVector* list = QfVector::create();
    list->pushBack(QfValue::create(std::string("point_1")));
    list->pushBack(QfValue::create(std::string("nowhere")));
    list->pushBack(QfValue::create(7));
    list->pushBack(QfValue::create(std::string("point_3")));
    entry->insert(TbDragThroughPointMenu::kObjectPointStepListKey, list);
    {
        const engine::RefPtr<TbDragThroughPointMenu> game(trace());
        ASSERT_NE(game, nullptr);
        EXPECT_EQ(game->getStepCount(), 4);
        down(centre(pointIn(game.get(), "cut", "point_1")));
        move(kAway);
        move(kAway + engine::Vec2(10, 0));
        move(centre(pointIn(game.get(), "cut", "point_3")));
        up(kAway);
        EXPECT_TRUE(game->isObjectAllPointCompleted(0));
        bool logged = false;
        for (const std::string& line : reports()) logged |= line.find("\"nowhere\"") != std::string::npos;
        EXPECT_TRUE(logged);
        down(kAway);
        for (const char* p : {"point_1", "point_2"}) move(centre(pointIn(game.get(), "seal", p)));
        up(kAway);
        EXPECT_TRUE(game->isAllObjectCompleted());
    }

    TbTaskObject* task = tasks()->getTaskObject(kTraceTask);
    QfMap* config = task->getGameConfig(indexOf(kTraceTask, kMiniGameTypeDragThroughPoint));
    config->erase(TbDragThroughPointMenu::kObjectConfigArrayKey);
    const engine::RefPtr<TbDragThroughPointMenu> game(trace());
    ASSERT_NE(game, nullptr);
    wait(0.5f);
    EXPECT_TRUE(game->getIsQuit()) << "closed at once";
    EXPECT_FALSE(reports().empty());
}

// A body rubbed clean before any tool is picked waits (object 1 is named by the tool); the pick moves on.
TEST_F(TraceTest, ARinseWithoutAToolWaitsForThePick) {
    startSample();
    const engine::RefPtr<TbRinseMenu> game(rinse());
    ASSERT_NE(game, nullptr);
    rubAll(game.get(), "body", 4);
    EXPECT_TRUE(game->isObjectAllPointCompleted(0));
    EXPECT_EQ(game->getCurrentObjectIndex(), 0);
    EXPECT_TRUE(partOf(game.get(), "body", "point_1", "wet")->getOpacity() == 0);
    tap(nodeOf(game.get(), "cinnamonButton"));
    EXPECT_EQ(game->getCurrentObjectIndex(), 1);
    EXPECT_TRUE(nodeOf(game.get(), "object_wrong")->isVisible());
    rubAll(game.get(), "object_wrong", 4);
    EXPECT_TRUE(game->isAllObjectCompleted());
}

TEST(RinseRules, PointPicturesFollowTheRubsAndTheTool) {
    struct Case {
        int object, tool, rubs;
        const char* icon;
        int iconOpacity;
        const char* wet;
        int wetOpacity;
    } cases[] = {
        {0, 1, 1, "mummification_rinse_dirty_1.png", -1, "", -1},
        {0, 1, 3, "mummification_rinse_dirty_3.png", -1, "", -1},
        {0, 1, 4, "", 0, "", -1},
        {0, 0, 2, "mummification_rinse_dirty_2.png", -1, "", -1},
        {0, 2, 1, "mummification_rinse_dirty_1.png", -1, "mummification_rinse_power_wet_4.png", 255},
        {0, 2, 4, "", 0, "mummification_rinse_power_wet_1.png", 255},
        {1, 1, 1, "mummification_rinse_power_dry_4.png", 255, "", -1},
        {1, 1, 4, "mummification_rinse_power_dry_1.png", 255, "", -1},
        {1, 2, 3, "mummification_rinse_power_wet_3.png", 255, "", -1},
        {1, 2, 4, "empty.png", 255, "", -1},
        {0, 1, 0, "", -1, "", -1},
        {0, 1, 5, "", -1, "", -1},
        {2, 1, 2, "", -1, "", -1},
    };
    for (const Case& c : cases) {
        const TbRinseMenu::PointLook look = TbRinseMenu::pointLook(c.object, c.tool, c.rubs);
        SCOPED_TRACE(std::to_string(c.object) + "/" + std::to_string(c.tool) + "/" + std::to_string(c.rubs));
        EXPECT_EQ(look.icon, c.icon);
        EXPECT_EQ(look.iconOpacity, c.iconOpacity);
        EXPECT_EQ(look.wet, c.wet);
        EXPECT_EQ(look.wetOpacity, c.wetOpacity);
    }
    EXPECT_EQ(TbRinseMenu::wrongResultStep(3), 85);
    EXPECT_EQ(TbRinseMenu::wrongResultStep(4), 63);
    EXPECT_EQ(TbRinseMenu::wrongResultStep(0), 0);
}

// With the wine: a finger resting on a point rubs it once, leaving it and coming back rubs it again; the
// dirt clears over four rubs; the object completes at the lift after every point's fourth; then the
// drying on "object_correct"; the end runs the task's end action and reports outside the mode.
TEST_F(TraceTest, ARinseWithTheWineCountsVisitsAndEnds) {
    startSample();
    const engine::RefPtr<TbRinseMenu> game(rinse());
    ASSERT_NE(game, nullptr);
    EXPECT_EQ(game->getObjectName(1), "") << "no tool yet";
    played();
    tap(nodeOf(game.get(), "wineButton"));
    EXPECT_EQ(played(), std::vector<std::string>{"btn_click"});
    EXPECT_EQ(game->getTool(), TbRinseMenu::kToolWine);
    EXPECT_FALSE(nodeOf(game.get(), "toolMenu")->isVisible());
    EXPECT_TRUE(nodeOf(game.get(), "tool")->isVisible());
    EXPECT_TRUE(showsImage(nodeOf(game.get(), "tool"), "mummification_rinse_tool_wine.png"));
    EXPECT_EQ(game->getObjectName(1), "object_correct");

    engine::Node* first = pointIn(game.get(), "body", "point_1");
    down(centre(first));
    for (int i = 0; i < 4; ++i) move(centre(first) + engine::Vec2(float(i), 0));
    EXPECT_EQ(game->getPointStep("point_1"), 1) << "resting counts once";
    EXPECT_TRUE(showsImage(partOf(game.get(), "body", "point_1", "icon"), "mummification_rinse_dirty_1.png"));
    move(kAway);
    move(centre(first));
    EXPECT_EQ(game->getPointStep("point_1"), 2) << "back again";
    up(kAway);
    EXPECT_FALSE(game->isObjectAllPointCompleted(0));

    rubAll(game.get(), "body", 4);
    EXPECT_EQ(game->getPointStep("point_1"), 0) << "object 1's counts";
    EXPECT_TRUE(game->isObjectAllPointCompleted(0));
    EXPECT_EQ(game->getCurrentObjectIndex(), 1);
    EXPECT_EQ(partOf(game.get(), "body", "point_4", "icon")->getOpacity(), 0) << "clean";
    EXPECT_EQ(partOf(game.get(), "body", "point_4", "wet")->getOpacity(), 0) << "no cinnamon";
    EXPECT_TRUE(nodeOf(game.get(), "object_correct")->isVisible());

    rubAll(game.get(), "object_correct", 1);
    engine::Node* icon = partOf(game.get(), "object_correct", "point_2", "icon");
    EXPECT_EQ(icon->getOpacity(), 255);
    EXPECT_TRUE(showsImage(icon, "mummification_rinse_power_dry_4.png"));
    EXPECT_EQ(nodeOf(game.get(), "wrongResult")->getOpacity(), 0);
    rubAll(game.get(), "object_correct", 3);
    EXPECT_TRUE(showsImage(icon, "mummification_rinse_power_dry_1.png"));
    EXPECT_EQ(game->getScore(), 100);
    EXPECT_NE(save()->getTaskState(kRinseTask), 2) << "the end action first";
    wait(0.5f);
    EXPECT_TRUE(nodeOf(game.get(), "body_clean")->isVisible()) << "the task's end action";
    EXPECT_EQ(save()->getTaskState(kRinseTask), 2) << "its last game reported: the task is completed";
}

// With the cinnamon and three points on object 1: the wetness follows object 0's rubs, and every point's
// fourth rub on object 1 brings "wrongResult" a third of the way, to full opacity at the last. Lifting
// with one point at three rubs leaves the object open. In the mode the game scores its maximum with the
// good result.
TEST_F(TraceTest, ARinseWithTheCinnamonFillsTheWrongResultInTheMode) {
    startSample();
    QfMap* second = objectEntry(kRinseTask, indexOf(kRinseTask, kMiniGameTypeRinse), 1, true);
    ASSERT_NE(second, nullptr);
    QfVector* three = QfVector::create();
    for (const char* p : {"point_1", "point_2", "point_3"}) three->pushBack(QfValue::create(std::string(p)));
    second->insert(TbDragThroughPointMenu::kObjectPointStepListKey, three);
    const engine::RefPtr<TbRinseMenu> game(rinse(true));
    ASSERT_NE(game, nullptr);
    tap(nodeOf(game.get(), "cinnamonButton"));
    EXPECT_EQ(game->getTool(), TbRinseMenu::kToolCinnamon);
    EXPECT_TRUE(showsImage(nodeOf(game.get(), "tool"), "mummification_rinse_tool_cinnamon.png"));

    rubAll(game.get(), "body", 1);
    engine::Node* wet = partOf(game.get(), "body", "point_1", "wet");
    EXPECT_EQ(wet->getOpacity(), 255);
    EXPECT_TRUE(showsImage(wet, "mummification_rinse_power_wet_4.png"));
    rubAll(game.get(), "body", 3);
    EXPECT_TRUE(nodeOf(game.get(), "object_wrong")->isVisible());

    engine::Node* wrong = nodeOf(game.get(), "wrongResult");
    rubAll(game.get(), "object_wrong", 3, 3);
    EXPECT_EQ(wrong->getOpacity(), 0);
    EXPECT_TRUE(showsImage(partOf(game.get(), "object_wrong", "point_1", "icon"),
                           "mummification_rinse_power_wet_3.png"));
    down(kAway);
    visit(game.get(), "object_wrong", {"point_1", "point_2"});
    up(kAway);
    EXPECT_EQ(wrong->getOpacity(), 170);
    EXPECT_FALSE(game->isObjectAllPointCompleted(1)) << "point 3 at three rubs";
    EXPECT_TRUE(showsImage(partOf(game.get(), "object_wrong", "point_1", "icon"), "empty.png"));
    down(kAway);
    visit(game.get(), "object_wrong", {"point_3"});
    up(kAway);
    EXPECT_EQ(wrong->getOpacity(), 255);
    wait(0.5f);  // the task's end action comes first
    ASSERT_TRUE(tapScene(game.get(), "ani_mummification_result_good"));
    EXPECT_EQ(mode()->getMummificationScore(), 100) << "the tool does not change the score";
    EXPECT_EQ(mode()->getMummificationMaxScore(), 100);
}

}  // namespace
