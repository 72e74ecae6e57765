// The scratch games on the sample's tasks and scenes, driven by a finger through the touch dispatcher:
// rubbing objects one after another and the actions their progress fires, turning a tool within its
// angles, the brain removal's tools and confirm, oiling with the wrapping's linen, in and out of the
// mummification mode, and configurations that cannot be played as written.

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/director.h"
#include "engine/sprite.h"
#include "engine/texture_cache.h"
#include "game/tasks/TbMiniGameObject.h"
#include "game/tasks/TbOilLinenMenu.h"
#include "game/tasks/TbRemoveBrainMenu.h"
#include "game/tasks/TbScratchObjectWithToolMenu.h"
#include "scratch_game_fixture.h"
#include "toolkit/ui/QfUIButton.h"

namespace {

using Names = std::vector<std::string>;
using scratchtest::ScratchGameTest;

const engine::Vec2 kCentre(480, 330);
const char* const kTablets = "ch2_s3_mn1";  // the scratch game, then the turning tool
const char* const kBrain = "ch2_s2_mn1";    // the brain removal first
const char* const kLinen = "ch2_s1_mn1";    // the oiling first

// The point at the distance from the centre in the direction (degrees).
engine::Vec2 onCircle(float degrees, float radius = 120.0f) {
    const float r = degrees * 3.14159265f / 180.0f;
    return kCentre + engine::Vec2(radius * std::cos(r), radius * std::sin(r));
}

bool faded(engine::Node* node) {
    return node && (!node->isVisible() || node->getOpacity() == 0);
}

TEST(ScratchRules, RubbingStepsAndProgressActions) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Step {
        float distance;
        int step;
    };
    for (const Step& c : {Step{9, 0}, Step{9.99f, 0}, Step{10, 1}, Step{19.9f, 1}, Step{20, 2}, Step{49, 4},
                          Step{50, 5}, Step{5000, 5}, Step{0, 0}, Step{-20, 0}, Step{nan, 0},
                          Step{std::numeric_limits<float>::infinity(), 0}})
        EXPECT_EQ(TbScratchObjectMenu::rubStep(c.distance), c.step) << c.distance;

    struct Due {
        std::vector<int> targets;
        int next, progress, end;
    };
    for (const Due& c : {Due{{20, 40}, 0, 18, 0}, Due{{20, 40}, 0, 23, 1}, Due{{20, 40}, 1, 39, 1},
                         Due{{20, 40}, 1, 40, 2}, Due{{20, 40}, 0, 100, 2}, Due{{20, 0, 40}, 0, 100, 1},
                         Due{{0, 20}, 0, 100, 0}, Due{{20, 40}, 2, 100, 2}, Due{{}, 0, 100, 0}})
        EXPECT_EQ(TbScratchObjectMenu::dueActionEnd(c.targets, c.next, c.progress), c.end)
            << c.next << " at " << c.progress;

    EXPECT_FLOAT_EQ(TbScratchObjectMenu::progressBarWidth(0, 100, 300), 0.01f);
    EXPECT_FLOAT_EQ(TbScratchObjectMenu::progressBarWidth(50, 100, 300), 150.0f);
    EXPECT_FLOAT_EQ(TbScratchObjectMenu::progressBarWidth(100, 100, 300), 300.0f);
    EXPECT_FLOAT_EQ(TbScratchObjectMenu::progressBarWidth(0, 0, 300), 300.0f) << "no maximum: done as it is";
}

TEST(ScratchRules, TurningAnglesAndToolSteps) {
    EXPECT_NEAR(TbScratchObjectWithToolMenu::directionOf({0, 0}, {1, 0}), 0.0f, 1e-4f);
    EXPECT_NEAR(TbScratchObjectWithToolMenu::directionOf({0, 0}, {0, 1}), 90.0f, 1e-4f);
    EXPECT_NEAR(TbScratchObjectWithToolMenu::directionOf({0, 0}, {0, -1}), 270.0f, 1e-4f);
    EXPECT_NEAR(TbScratchObjectWithToolMenu::directionOf({5, 5}, {4, 4}), 225.0f, 1e-4f);
    EXPECT_EQ(TbScratchObjectWithToolMenu::turnOf(359.0f, 1.0f), 358) << "measured straight, not across 0";
    EXPECT_EQ(TbScratchObjectWithToolMenu::turnOf(30.0f, 30.9f), 0);
    EXPECT_EQ(TbScratchObjectWithToolMenu::turnOf(0.0f, std::numeric_limits<float>::quiet_NaN()), 0);

    struct Tool {
        const char* name;
        int turn, step;
    };
    for (const Tool& c : {Tool{"tool_1", 5, 5}, Tool{"tool_1", 0, 0}, Tool{"tool_1", 3, 3},
                          Tool{"tool_2", 0, 1}, Tool{"tool_2", 5, 1}, Tool{"tool_3", 0, 1},
                          Tool{"tool_3", 5, 1}, Tool{"hook", 4, 4}, Tool{"", 2, 2}})
        EXPECT_EQ(TbRemoveBrainMenu::toolStep(c.name, c.turn), c.step) << c.name << " " << c.turn;
}

// The sample's tablet, then its scarab: the dirt goes at 50 and at 100 as the finger rubs; the finger
// tool follows, the dust plays while rubbing; a full bar sparkles; lifting the finger fades the tablet out
// and the scarab in, and the scratch button stays usable until the last object is done. Then the game is
// reported and the task's next game (the turning tool) follows.
TEST_F(ScratchGameTest, APerfectRubCleansEachObjectAndEndsTheGame) {
    startSample();
    const engine::RefPtr<TbScratchObjectMenu> game(play<TbScratchObjectMenu>(kTablets, 0));
    ASSERT_NE(game, nullptr);
    EXPECT_TRUE(reports().empty());
    EXPECT_EQ(tasks()->getCurrentGameState(), kMiniGameStatePlaying);
    EXPECT_EQ(game->getObjectCount(), 2);
    EXPECT_EQ(game->getMaxProgress(), 100);
    ASSERT_NE(game->getBar(), nullptr);
    const float full = game->getBar()->getContentSize().width;
    EXPECT_FLOAT_EQ(game->getProgressBar()->getContentSize().width, 0.01f);
    EXPECT_FALSE(game->getCompleteVFX()->isVisible());
    engine::Node* dirt1 = nodeOf(game.get(), "dirt_1");
    engine::Node* dirt2 = nodeOf(game.get(), "dirt_2");

    played();
    rub(kCentre, 50, 9, false);
    EXPECT_EQ(played(), Names{"btn_click"});
    EXPECT_EQ(game->getProgress(), 45);
    EXPECT_TRUE(game->getFingerTool()->isVisible());
    EXPECT_TRUE(emitting(game->getParticles())) << "the dust plays while rubbing";
    EXPECT_FLOAT_EQ(game->getProgressBar()->getContentSize().width, full * 0.45f);
    frames(20);
    EXPECT_FALSE(faded(dirt1));
    move(kCentre);
    EXPECT_EQ(game->getProgress(), 50);
    frames(20);
    EXPECT_TRUE(faded(dirt1));
    EXPECT_FALSE(faded(dirt2));
    for (int i = 0; i < 10; ++i) move(kCentre + engine::Vec2(i % 2 == 0 ? 50.0f : 0.0f, 0));
    EXPECT_EQ(game->getProgress(), 100);
    EXPECT_TRUE(game->getCompleteVFX()->isVisible());
    EXPECT_FLOAT_EQ(game->getProgressBar()->getContentSize().width, full);
    move(kCentre + engine::Vec2(50, 0));
    EXPECT_EQ(game->getProgress(), 100) << "never past the maximum";
    EXPECT_FALSE(emitting(game->getParticles()));
    frames(20);
    EXPECT_TRUE(faded(dirt2));

    up(kCentre);
    EXPECT_FALSE(game->getFingerTool()->isVisible());
    EXPECT_TRUE(game->isObjectScratchCompleted(0));
    EXPECT_EQ(game->getCurrentObjectIndex(), 1);
    EXPECT_EQ(game->getProgress(), 0);
    EXPECT_EQ(game->getMaxProgress(), 80);
    engine::Node* scarab = nodeOf(game.get(), "scarab");
    EXPECT_TRUE(scarab->isVisible());
    EXPECT_EQ(scarab->getOpacity(), 0) << "the tablet's flag fades the next one in";
    frames(20);
    EXPECT_EQ(scarab->getOpacity(), 255);
    EXPECT_TRUE(faded(nodeOf(game.get(), "tablet")));
    EXPECT_TRUE(dynamic_cast<QfUIButton*>(game->getScratchButton())->isEnabled());
    EXPECT_EQ(tasks()->getCurrentGameMenu(), game.get());

    rub(kCentre, 50, 16);
    EXPECT_TRUE(game->isAllObjectCompleted());
    EXPECT_FALSE(dynamic_cast<QfUIButton*>(game->getScratchButton())->isEnabled());
    EXPECT_EQ(tasks()->getTaskObject(kTablets)->getCurrentGameIndex(), 1) << "reported";
    frames(20);
    EXPECT_NE(dynamic_cast<TbScratchObjectWithToolMenu*>(tasks()->getCurrentGameMenu()), nullptr);
    EXPECT_TRUE(reports().empty());
}

// Short strokes add nothing and stop the dust; strokes outside the object or after lifting too early
// leave the object as it is; rubbing on later goes on from there.
TEST_F(ScratchGameTest, APoorRubAddsLittleAndFinishesNothing) {
    startSample();
    TbScratchObjectMenu* game = play<TbScratchObjectMenu>(kTablets, 0);
    ASSERT_NE(game, nullptr);
    rub(kCentre, 9, 12, false);
    EXPECT_EQ(game->getProgress(), 0);
    EXPECT_FALSE(emitting(game->getParticles()));
    move(kCentre + engine::Vec2(15, 0));
    EXPECT_EQ(game->getProgress(), 1) << "15 units from the last point";
    // Off the tablet but on the scratch button: nothing, and the last point stays.
    move(engine::Vec2(100, 330));
    EXPECT_EQ(game->getProgress(), 1);
    EXPECT_FALSE(emitting(game->getParticles()));
    move(kCentre + engine::Vec2(35, 0));
    EXPECT_EQ(game->getProgress(), 3) << "measured from the last point on the tablet";
    up(kCentre);
    EXPECT_FALSE(game->isObjectScratchCompleted(0));
    EXPECT_EQ(game->getCurrentObjectIndex(), 0);
    EXPECT_EQ(game->getProgress(), 3);
    rub(kCentre, 50, 4);
    EXPECT_EQ(game->getProgress(), 23);
    EXPECT_EQ(tasks()->getCurrentGameMenu(), game);
}

// In the mode the game ends with the good result, whatever was rubbed, and counts as perfect.
TEST_F(ScratchGameTest, InTheModeTheResultIsAlwaysGood) {
    startSample();
    const engine::RefPtr<TbScratchObjectMenu> game(play<TbScratchObjectMenu>(kTablets, 0, true));
    ASSERT_NE(game, nullptr);
    EXPECT_TRUE(game->getIsMummification());
    rub(kCentre, 50, 20);
    frames(20);
    rub(kCentre, 50, 16);
    frames(1);
    engine::Node* result = nodeOf(game.get(), "ani_mummification_result_good");
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(mode()->getCurrentGameState(), kMiniGameStateActions);
    tap(QfNodeKit::getChildByName(result, "button", true));
    EXPECT_EQ(mode()->getMummificationScore(), 100);
    EXPECT_EQ(mode()->getMummificationMaxScore(), 100);
    EXPECT_EQ(mode()->getTaskObject(kTablets)->getCurrentGameIndex(), 1);
    EXPECT_FALSE(mode()->getFaults().overWrapped);
}

// Design data that cannot be played as written: an object without a maximum is reported and done at the
// first lift (the bar shows full, nothing is divided by 0); a progress action without actions is passed
// over once, the later one still fires; one without a target blocks the rest; an object node that is
// missing makes rubbing do nothing; a list of no objects closes the game at once.
TEST_F(ScratchGameTest, BadObjectsAreReportedAndTheGameStillEnds) {
    startSample();
    QfMap* tablet = objectEntry(kTablets, 0, 0);
    ASSERT_NE(tablet, nullptr);
    tablet->erase(TbScratchObjectMenu::kObjectMaxProgressKey);
    QfMap* scarab = objectEntry(kTablets, 0, 1);
    auto* actions = QfVector::create();
    auto entry = [](int target, QfVector* list) {
        QfMap* map = QfMap::create();
        map->insert(TbScratchObjectMenu::kTargetProgressKey, QfValue::create(target));
        if (list) map->insert(TbScratchObjectMenu::kActionsKey, list);
        return map;
    };
    QfVector* hide = QfVector::create();
    QfMap* hideScarab = QfMap::create();
    hideScarab->insert("action", QfValue::create(std::string("HideNode")));
    hideScarab->insert("targetName", QfValue::create(std::string("scarab_image")));
    hide->pushBack(hideScarab);
    actions->pushBack(entry(10, nullptr));
    actions->pushBack(entry(20, hide));
    scarab->insert(TbScratchObjectMenu::kActionListKey, actions);

    TbScratchObjectMenu* game = play<TbScratchObjectMenu>(kTablets, 0);
    ASSERT_NE(game, nullptr);
    EXPECT_EQ(game->getMaxProgress(), 0);
    EXPECT_FLOAT_EQ(game->getProgressBar()->getContentSize().width, game->getBar()->getContentSize().width);
    EXPECT_TRUE(std::isfinite(game->getProgressBar()->getContentSize().width));
    Names warned = reports();
    ASSERT_EQ(warned.size(), 1u);
    EXPECT_NE(warned[0].find("objectMaxProgress 0"), std::string::npos) << warned[0];
    rub(kCentre, 50, 3);
    EXPECT_EQ(game->getCurrentObjectIndex(), 1);

    rub(kCentre, 50, 3);
    EXPECT_EQ(game->getNextActionIndex(), 1) << "passed over, not tried again";
    warned = reports();
    ASSERT_EQ(warned.size(), 1u);
    EXPECT_NE(warned[0].find("no actions"), std::string::npos) << warned[0];
    rub(kCentre, 50, 2);
    EXPECT_EQ(game->getProgress(), 25);
    EXPECT_EQ(game->getNextActionIndex(), 2);
    frames(20);
    EXPECT_TRUE(faded(nodeOf(game, "scarab_image")));
    EXPECT_TRUE(reports().empty()) << "each entry reported once";
}

TEST_F(ScratchGameTest, UnplayableConfigurationsEndOrCloseCleanly) {
    startSample();
    // No target on the first entry: neither it nor the one after ever fires.
    QfMap* tablet = objectEntry(kTablets, 0, 0);
    auto* list = dynamic_cast<QfVector*>(tablet->at(TbScratchObjectMenu::kActionListKey));
    ASSERT_NE(list, nullptr);
    dynamic_cast<QfMap*>(list->at(0))->erase(TbScratchObjectMenu::kTargetProgressKey);
    // The scarab's node is not in the scene.
    objectEntry(kTablets, 0, 1)
        ->insert(TbScratchObjectMenu::kObjectNameKey, QfValue::create(std::string("nowhere")));

    TbScratchObjectMenu* game = play<TbScratchObjectMenu>(kTablets, 0);
    ASSERT_NE(game, nullptr);
    Names warned = reports();
    ASSERT_EQ(warned.size(), 1u);
    EXPECT_NE(warned[0].find("never fire"), std::string::npos) << warned[0];
    rub(kCentre, 50, 20);
    EXPECT_EQ(game->getNextActionIndex(), 0);
    frames(20);
    EXPECT_FALSE(faded(nodeOf(game, "dirt_1")));
    EXPECT_FALSE(faded(nodeOf(game, "dirt_2")));
    EXPECT_EQ(game->getCurrentObjectIndex(), 1);
    reports();
    rub(kCentre, 50, 4);
    EXPECT_EQ(game->getProgress(), 0) << "nothing to rub";
    warned = reports();
    ASSERT_FALSE(warned.empty());
    EXPECT_NE(warned[0].find("\"nowhere\""), std::string::npos) << warned[0];
    EXPECT_EQ(tasks()->getCurrentGameMenu(), game) << "it waits, without a crash";
    tap(game->getPauseButton());
    frames(20);
    tap(game->getPauseMenu()->getQuitButton());
    frames(20);
    EXPECT_EQ(tasks()->getCurrentTaskID(), "");

    // No objects at all: the game closes at once and the task manager is free again.
    tasks()->getTaskObject(kTablets)->getGameConfig(0)->insert(TbScratchObjectMenu::kObjectConfigArrayKey,
                                                               QfVector::create());
    const engine::RefPtr<TbScratchObjectMenu> empty(play<TbScratchObjectMenu>(kTablets, 0));
    ASSERT_NE(empty, nullptr);
    frames(20);
    EXPECT_FALSE(empty->getIsShowingMenu());
    EXPECT_EQ(tasks()->getCurrentTaskID(), "") << "quit, not waiting nor shown again";
    EXPECT_NE(play<TbScratchObjectWithToolMenu>(kTablets, 1), nullptr) << "the manager is free";
    EXPECT_NE(reports(), Names{});
}

// A scene without the game's nodes: each missing one is reported; touches and the play do nothing.
TEST_F(ScratchGameTest, MissingNodesAreReportedAndSkipped) {
    startSample();
    tasks()->getTaskObject(kTablets)->getGameConfig(0)->insert(
        TbMiniGameObject::kCCBNameKey, QfValue::create(std::string("TbMiniGameMenu.ccb")));
    TbScratchObjectMenu* game = play<TbScratchObjectMenu>(kTablets, 0);
    ASSERT_NE(game, nullptr);
    auto reported = [](const Names& warned, const char* name) {
        for (const std::string& line : warned)
            if (line.find(name) != std::string::npos) return true;
        return false;
    };
    const Names warned = reports();
    for (const char* name : {"scratchButton", "particles", "progressBarNode", "fingerTool"})
        EXPECT_TRUE(reported(warned, name)) << name;
    rub(kCentre, 50, 4);
    game->scratchButtonTouchDown(nullptr, nullptr, QfUIControlEventTouchDown);
    game->scratchButtonTouchDrag(nullptr, nullptr, QfUIControlEventTouchDragInside);
    game->scratchButtonTouchUp(nullptr, nullptr, QfUIControlEventTouchUpInside);
    EXPECT_TRUE(reported(reports(), "\"tablet\""));
    EXPECT_EQ(game->getProgress(), 0);
    EXPECT_EQ(tasks()->getCurrentGameMenu(), game);
}

// The sample's turning brush: progress follows the turn (5 at most per event), the brush turns with the
// finger; out of its angles nothing moves and the last point stays; off the brush nothing; lifting at
// full ends the game. With the angles opened to the whole circle, a turn across 0 counts as 358.
TEST_F(ScratchGameTest, TurningTheToolWithinItsAnglesScratches) {
    startSample();
    const engine::RefPtr<TbScratchObjectWithToolMenu> game(play<TbScratchObjectWithToolMenu>(kTablets, 1));
    ASSERT_NE(game, nullptr);
    ASSERT_NE(game->getToolNode(), nullptr);
    EXPECT_EQ(game->getToolNode()->getName(), "brush");
    EXPECT_FLOAT_EQ(game->getMinAngle(), 20.0f);
    EXPECT_FLOAT_EQ(game->getMaxAngle(), 100.0f);

    down(onCircle(30));
    move(onCircle(33));
    EXPECT_EQ(game->getProgress(), 3);
    EXPECT_NEAR(game->getToolNode()->getRotation(), -33.0f, 0.1f);
    EXPECT_TRUE(emitting(game->getParticles()));
    move(onCircle(60));
    EXPECT_EQ(game->getProgress(), 8) << "at most 5 per event";
    move(onCircle(150));
    EXPECT_EQ(game->getProgress(), 8);
    EXPECT_NEAR(game->getToolNode()->getRotation(), -60.0f, 0.1f);
    move(onCircle(62.5f));
    EXPECT_EQ(game->getProgress(), 10) << "measured from 60, not from 150";
    move(onCircle(63));
    EXPECT_EQ(game->getProgress(), 10);
    EXPECT_FALSE(emitting(game->getParticles()));
    move(kCentre + engine::Vec2(0, 250));
    EXPECT_EQ(game->getProgress(), 10) << "off the brush";
    for (int i = 0; i < 18; ++i) move(onCircle(i % 2 == 0 ? 70.0f : 63.0f));
    EXPECT_EQ(game->getProgress(), 100);
    up(onCircle(63));
    EXPECT_TRUE(game->isAllObjectCompleted());
    EXPECT_EQ(tasks()->getTaskObject(kTablets)->getCurrentGameIndex(), 2) << "reported";
}

TEST_F(ScratchGameTest, ATurnAcrossNoughtCountsStraight) {
    startSample();
    QfMap* jar = objectEntry(kTablets, 1);
    ASSERT_NE(jar, nullptr);
    setFloat(jar, TbScratchObjectWithToolMenu::kToolMinAngleKey, 0.0f);
    setFloat(jar, TbScratchObjectWithToolMenu::kToolMaxAngleKey, 360.0f);
    TbScratchObjectWithToolMenu* game = play<TbScratchObjectWithToolMenu>(kTablets, 1);
    ASSERT_NE(game, nullptr);
    down(onCircle(359));
    move(onCircle(1));
    EXPECT_EQ(game->getProgress(), 5);
}

// The brain removal: no tool, no progress; the first choice plays "insertTool", later ones do not; the
// chosen button lights, its tool shows and turns. The hook gains with the turn; the second tool gains 1
// on every event, turning or not. Outside the mode the confirm does nothing and the lift at full ends the
// game.
TEST_F(ScratchGameTest, TheBrainIsRemovedWithTheChosenTool) {
    startSample();
    const engine::RefPtr<TbRemoveBrainMenu> game(play<TbRemoveBrainMenu>(kBrain, 0));
    ASSERT_NE(game, nullptr);
    EXPECT_TRUE(reports().empty());
    EXPECT_EQ(game->getToolNode(), nullptr);
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(game->getToolNodeAt(i)->isVisible());
    rub(onCircle(40), 0, 0, false);
    move(onCircle(45));
    up(onCircle(45));
    EXPECT_EQ(game->getProgress(), 0) << "no tool yet";

    engine::Node* head = nodeOf(game.get(), "head");
    played();
    tap(game->getToolButton(1));
    EXPECT_EQ(played(), Names{"btn_click"});
    EXPECT_EQ(game->getSelectedTool(), 2);
    frames(8);
    EXPECT_GT(head->getScaleX(), 1.0f) << "the tool goes in";
    frames(20);
    EXPECT_FLOAT_EQ(head->getScaleX(), 1.0f);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(game->getToolNodeAt(i)->isVisible(), i == 1) << i;
        EXPECT_EQ(QfNodeKit::getChildByName(game->getToolButton(i), "highlight", false)->isVisible(), i == 1)
            << i;
        EXPECT_FALSE(QfNodeKit::getChildByName(game->getToolButton(i), "finger", false)->isVisible()) << i;
    }
    EXPECT_TRUE(nodeOf(game.get(), "toolFinger")->isVisible());
    EXPECT_EQ(game->getToolNode(), game->getToolNodeAt(1));

    down(onCircle(40));
    move(onCircle(40));
    move(onCircle(40.2f));
    move(onCircle(80));
    EXPECT_EQ(game->getProgress(), 3) << "1 per event, turning or not";
    move(onCircle(10));
    EXPECT_EQ(game->getProgress(), 3) << "not out of its angles";
    up(onCircle(80));

    tap(game->getToolButton(0));
    frames(8);
    EXPECT_FLOAT_EQ(head->getScaleX(), 1.0f) << "inserted once only";
    EXPECT_EQ(game->getToolNode(), game->getToolNodeAt(0));
    down(onCircle(40));
    move(onCircle(40));
    EXPECT_EQ(game->getProgress(), 3) << "the hook needs a turn";
    move(onCircle(43));
    EXPECT_EQ(game->getProgress(), 6);
    for (int i = 0; i < 40 && game->getProgress() < 150; ++i) move(onCircle(i % 2 == 0 ? 60.0f : 43.0f));
    EXPECT_EQ(game->getProgress(), 150);
    game->confirmButtonOnClick(game->getConfirmButton(), nullptr, QfUIControlEventTouchUpInside);
    EXPECT_FALSE(game->isObjectScratchCompleted(0)) << "the confirm is the mode's";
    up(onCircle(43));
    EXPECT_TRUE(game->isAllObjectCompleted());
    EXPECT_EQ(tasks()->getTaskObject(kBrain)->getCurrentGameIndex(), 1) << "reported";
}

// In the mode the confirm at full completes the object and ends the game without a result scene; the
// lift that follows finishes nothing twice.
TEST_F(ScratchGameTest, InTheModeTheBrainIsConfirmed) {
    startSample();
    const engine::RefPtr<TbRemoveBrainMenu> game(play<TbRemoveBrainMenu>(kBrain, 0, true));
    ASSERT_NE(game, nullptr);
    tap(game->getConfirmButton());
    EXPECT_FALSE(game->isObjectScratchCompleted(0)) << "not before the bar is full";
    tap(game->getToolButton(0));
    down(onCircle(40));
    for (int i = 0; i < 30; ++i) move(onCircle(i % 2 == 0 ? 60.0f : 40.0f));
    ASSERT_EQ(game->getProgress(), 150);
    game->confirmButtonOnClick(game->getConfirmButton(), nullptr, QfUIControlEventTouchUpInside);
    EXPECT_TRUE(game->isAllObjectCompleted());
    EXPECT_EQ(mode()->getTaskObject(kBrain)->getCurrentGameIndex(), 1) << "no result scene to wait for";
    EXPECT_EQ(mode()->getMummificationScore(), 100);
    up(onCircle(40));
    frames(2);
    EXPECT_EQ(mode()->getTaskObject(kBrain)->getCurrentGameIndex(), 1);
    EXPECT_EQ(nodeOf(game.get(), "ani_mummification_result_good"), nullptr);
}

// The oiling shows the linen the wrapping chose for its task; without a choice the scene's own stays.
TEST_F(ScratchGameTest, TheOilingShowsTheChosenLinen) {
    startSample();
    engine::TextureCache* cache = engine::Director::getInstance()->getTextureCache();
    TbOilLinenMenu* plain = play<TbOilLinenMenu>(kLinen, 0);
    ASSERT_NE(plain, nullptr);
    auto* sprite = dynamic_cast<engine::Sprite*>(nodeOf(plain, "linen_plain"));
    ASSERT_NE(sprite, nullptr);
    EXPECT_EQ(sprite->getTexture(), cache->addImage("obj_linen.png"));
    tap(plain->getPauseButton());
    frames(20);
    tap(plain->getPauseMenu()->getQuitButton());
    frames(20);

    mode()->getTaskObject(kLinen)->getSharedGameData()->insert(
        TbTaskObject::kFinalLinenImageKey, QfValue::create(std::string("mummification_final_linen_5.png")));
    TbOilLinenMenu* game = play<TbOilLinenMenu>(kLinen, 0);
    ASSERT_NE(game, nullptr);
    for (const char* name : {"linen_plain", "linen_half", "linen_oiled"}) {
        auto* layer = dynamic_cast<engine::Sprite*>(nodeOf(game, name));
        ASSERT_NE(layer, nullptr);
        EXPECT_EQ(layer->getTexture(), cache->addImage("mummification_final_linen_5.png")) << name;
    }
    rub(kCentre, 50, 24);
    frames(20);
    EXPECT_FALSE(faded(nodeOf(game, "linen_oiled")));
    EXPECT_EQ(save()->getTaskState(kLinen), 2) << "oiled and reported";
}

}  // namespace
