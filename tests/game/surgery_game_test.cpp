// The surgery game on its sample scenes, in a task and in the mummification mode: the stages played by
// touches, the coaching, the report of the time used, the failures by the clock and by the meter, the
// game state of the manager that runs it, and configurations that cannot be played.

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "chapter_plist.h"
#include "engine/random.h"
#include "foundation/QfValue.h"
#include "game/tasks/TbMiniGameScreens.h"
#include "game/tasks/TbMummificationGameObject.h"
#include "game/tasks/TbSurgeryMenu.h"
#include "mini_game_fixture.h"

namespace {

using Stages = std::vector<std::pair<std::string, std::string>>;
using engine::Vec2;
using Score = TbMummificationGameScore;
// The save's state of a completed task.
constexpr int kTaskCompleted = 2;

const Stages kWashAndClose = {{"washBody", "Mummification_WashBody.ccb"},
                              {"closeCut", "Mummification_CloseCut.ccb"}};
const Stages kWash = {{"washBody", "Mummification_WashBody.ccb"}};

// A task of one surgery game whose first completion pays max(1, 60 - whole seconds used) energy.
std::string surgeryTask(const std::string& id, int maxTime, int maxPerfection, const Stages& stages) {
    using namespace chapterplist;
    std::string list;
    for (const auto& stage : stages)
        list += "<dict>" + text("gameName", stage.first) + text("ccbName", stage.second) + "</dict>";
    return "<key>" + id + "</key><dict><key>prerequisite</key><array/><key>miniGames</key><array><dict>" +
           text("gameType", "Surgery") + "<key>gameConfig</key><dict>" +
           text("ccbName", "TbSurgeryMenu.ccb") + maxScore(100) + integer("maxTime", maxTime) +
           integer("maxPerfectation", maxPerfection) + "<key>progressList</key><array>" + list +
           "</array></dict></dict></array><key>reward</key><dict><key>energy</key><dict>" +
           integer("min", 1) + integer("max", 60) + "</dict></dict></dict>";
}

const std::string kSurgeryChapter = chapterplist::chapter(
    {"surgery", "short", "weak", "no_time", "no_meter", "misnamed"},
    {surgeryTask("surgery", 60, 100, kWashAndClose), surgeryTask("short", 3, 100, kWash),
     surgeryTask("weak", 60, 3, kWash), surgeryTask("no_time", 0, 100, kWash),
     surgeryTask("no_meter", 60, -1, kWash),
     surgeryTask(
         "misnamed", 60, 100,
         {{"end", "Mummification_WashBody.ccb"}, {"washbody", "Mummification_WashBody.ccb"}, kWash[0]})});

class SurgeryTest : public minigametest::MiniGameTest {
  protected:
    void SetUp() override {
        MiniGameTest::SetUp();
        installScenes({"TbSurgeryMenu", "Mummification_"});
        TbMiniGameScreens::install();
        engine::seedSharedRandomEngine(11);
        write("Chapter_mainCH2.plist", kSurgeryChapter);
        startGames();
        reports();
    }
    TbSurgeryMenu* begin(TbTaskManager* manager, const std::string& task) {
        manager->startTask(task);
        game = dynamic_cast<TbSurgeryMenu*>(manager->getCurrentGameMenu());
        frames(1);
        return game;
    }
    engine::Node* node(const std::string& name) const {
        return QfNodeKit::getChildByName(game->getMenuNode(), name, true);
    }
    Vec2 at(const std::string& name) const {
        engine::Node* n = node(name);
        EXPECT_NE(n, nullptr) << name;
        return n ? middleOf(n) : Vec2();
    }
    void dragAlong(const std::vector<Vec2>& points) {
        finger(&TouchInjector::begin, points.front());
        for (size_t i = 1; i < points.size(); ++i) {
            finger(&TouchInjector::move, points[i]);
            frames(1);
        }
        finger(&TouchInjector::end, points.back());
        frames(1);
    }
    void pick(const char* tool) {
        tap(node(tool));
        frames(1);
    }
    bool mentioned(const gametest::Log& lines, const std::string& part) {
        return std::any_of(lines.begin(), lines.end(),
                           [&part](const std::string& line) { return line.find(part) != std::string::npos; });
    }

    TbSurgeryMenu* game = nullptr;
};

}  // namespace

// The meter of a game of its own scale: object bonuses stop at the full meter, the purifier at 100, and
// no gain takes the meter down; the pollution starts below half the scale and the bar measures against it.
TEST(SurgeryRules, TheMeterHasTheGamesScale) {
    Score low(60.0f, 80.0f);
    EXPECT_FLOAT_EQ(low.getTimeLeft(), 60.0f);
    EXPECT_FLOAT_EQ(low.getPerfection(), 80.0f);
    low.objectCompleted(kTbGameObjectTypeDirty);
    EXPECT_FLOAT_EQ(low.getPerfection(), 80.0f);
    ASSERT_TRUE(low.usePurifier());
    EXPECT_FLOAT_EQ(low.getPerfection(), 85.0f) << "the purifier goes past a full meter below 100";
    low.objectCompleted(kTbGameObjectTypeCutLine);
    EXPECT_FLOAT_EQ(low.getPerfection(), 85.0f) << "a bonus capped below the meter keeps it";
    EXPECT_FLOAT_EQ(low.decayBarWidth(), 85.0f * 375.0f / 80.0f);

    Score high(60.0f, 150.0f);
    ASSERT_TRUE(high.usePurifier());
    EXPECT_FLOAT_EQ(high.getPerfection(), 150.0f) << "a purifier capped at 100 does not drain a fuller meter";

    // Half of 80 is the pollution's line: crossed once.
    Score meter(600.0f, 80.0f);
    int started = 0;
    for (int i = 0; i < 80; ++i) started += meter.advance(1.0f).pollutionStarted ? 1 : 0;
    EXPECT_EQ(started, 1);
    EXPECT_LT(meter.getPerfection(), 40.0f);

    // The mummification game's own meter is unchanged: 50 of 100.
    Score standard;
    for (int i = 0; i < 100 && !standard.advance(1.0f).pollutionStarted; ++i) {
    }
    EXPECT_LT(standard.getPerfection(), 50.0f);
    EXPECT_GT(standard.getPerfection(), 49.0f);
}

// The stages of a configuration: step names of the playable steps only ("end" and misspellings name no
// step), and an entry that is not a dictionary reads as an empty stage.
TEST_F(SurgeryTest, TheStagesOfAConfiguration) {
    QfMap* config = QfMap::create();
    QfVector* list = QfVector::create();
    auto entry = [](const char* name, const char* ccb) {
        QfMap* stage = QfMap::create();
        stage->insert("gameName", QfValue::create(std::string(name)));
        stage->insert("ccbName", QfValue::create(std::string(ccb)));
        return stage;
    };
    list->pushBack(entry("cleanAir", "a.ccb"));
    list->pushBack(entry("chooseCoffin", "b.ccb"));
    list->pushBack(entry("end", "c.ccb"));
    list->pushBack(entry("CleanAir", "d.ccb"));
    list->pushBack(QfValue::create(std::string("not a stage")));
    config->insert("progressList", list);
    const std::vector<TbSurgeryMenu::Stage> stages = TbSurgeryMenu::readStages(config, "test");
    ASSERT_EQ(stages.size(), 5u);
    const int steps[] = {kTbMummificationStepCleanAir, kTbMummificationStepChooseCoffin,
                         kTbMummificationStepNone, kTbMummificationStepNone, kTbMummificationStepNone};
    for (size_t i = 0; i < stages.size(); ++i) EXPECT_EQ(stages[i].step, steps[i]) << i;
    EXPECT_EQ(stages[1].ccbName, "b.ccb");
    EXPECT_EQ(stages[4].ccbName, "");
    EXPECT_EQ(reports().size(), 3u);
}

// In a task: washBody then closeCut, each held while its start timeline plays. washBody coaches with its
// dialogue for 5 s, then its hint; closeCut has a hint only. The clock shows the time left; the game
// reports the time it used, so the quick player is paid 60 - used seconds. The mode's manager is never
// asked.
TEST_F(SurgeryTest, ATaskPlaysItsStagesAndReportsTheTimeUsed) {
    const int energy = save()->getEnergy();
    ASSERT_NE(begin(tasks(), "surgery"), nullptr);
    EXPECT_EQ(game->getStageCount(), 2);
    EXPECT_EQ(game->getGameProgress(), kTbMummificationStepWashBody);
    EXPECT_EQ(tasks()->getCurrentGameState(), kMiniGameStatePaused) << "held by the start timeline";
    // A tap while held counts nothing.
    tapAt(Vec2(700, 200));
    EXPECT_FLOAT_EQ(game->getPerfection(), 100.0f);
    frames(16);
    ASSERT_EQ(tasks()->getCurrentGameState(), kMiniGameStatePlaying);
    frames(8);
    EXPECT_EQ(textOf(node("dialogueLabel")), data()->praseLocalizedString("MU_DIALOGUE_S5"));
    frames(6 * 32);
    EXPECT_EQ(textOf(node("hintsLabel")), data()->praseLocalizedString("MU_HITNS_S5"));
    EXPECT_LT(game->getTimeLeft(), 54.0f);
    EXPECT_EQ(textOf(node("timeLabel")), TbMiniGameMenu::timeText(game->getTimeLeft()));

    // A miss costs a point of the meter.
    const float before = game->getPerfection();
    tapAt(Vec2(700, 200));
    EXPECT_NEAR(game->getPerfection(), before - 1.0f - 0.55f / 32, 0.01f);

    // The towel rubs the dirt (a touch down rubs once); a finger that has left it keeps rubbing until it
    // lifts.
    pick("towelBtn");
    const Vec2 dirt = at("dirt");
    dragAlong({dirt, dirt + Vec2(200, 0)});
    EXPECT_FALSE(node("dirt")->isVisible());
    EXPECT_EQ(game->getStageIndex(), 0) << "the next stage comes after a pause";
    frames(40);
    ASSERT_EQ(game->getStageIndex(), 1);
    EXPECT_EQ(game->getGameProgress(), kTbMummificationStepCloseCut);
    frames(24);
    EXPECT_EQ(textOf(node("hintsLabel")), data()->praseLocalizedString("MU_HITNS_S24"));

    pick("stitchBtn");
    tapAt(at("closeCut_damage"));
    pick("resinBtn");
    tapAt(at("closeCut_damage"));
    tapAt(at("closeCut_damage"));
    const float used = game->getElapsedTime();
    EXPECT_GT(used, 5.0f);
    EXPECT_LT(used, 30.0f);
    const engine::RefPtr<TbSurgeryMenu> keep(game);
    frames(40);
    EXPECT_EQ(save()->getTaskState("surgery"), kTaskCompleted);
    // The pause before the end counts as played; the time left (over 40 s) would pay under 20.
    EXPECT_NEAR(game->getElapsedTime(), used + TbSurgeryMenu::kStagePause, 0.1f);
    EXPECT_EQ(save()->getEnergy(), energy + 60 - static_cast<int>(used + TbSurgeryMenu::kStagePause));
    EXPECT_GT(save()->getEnergy(), energy + 30);
    EXPECT_FALSE(game->getIsShowingMenu());
    EXPECT_FALSE(TbMummificationManager::hasInstance());
}

// Unusable objects on top are passed over: with the towel in hand, a cut line lying over the dirt does not
// keep the finger from it (on the mummification game's own screen it would, as a miss).
TEST_F(SurgeryTest, AnUnusableObjectOnTopIsPassedOver) {
    ASSERT_NE(begin(tasks(), "surgery"), nullptr);
    frames(16);
    ASSERT_EQ(tasks()->getCurrentGameState(), kMiniGameStatePlaying);
    engine::Node* dirt = node("dirt");
    ASSERT_NE(dirt, nullptr);
    QfMap* props = QfMap::create();
    props->insert("gameObjectType", QfValue::create(std::string("CutLine")));
    TbMummificationGameObject* cover = TbMummificationGameObject::node();
    ASSERT_NE(cover, nullptr);
    TbMummificationGameObject::onCCBCreated(cover, props);
    cover->setAnchorPoint(dirt->getAnchorPoint());
    cover->setContentSize(dirt->getContentSize());
    cover->setPosition(dirt->getPosition());
    dirt->getParent()->addChild(cover);
    cover->setDelegate(game);

    pick("towelBtn");
    played();
    finger(&TouchInjector::begin, at("dirt"));
    EXPECT_EQ(game->getScoreState().getMistakes(), 0);
    EXPECT_NE(game->getHeldObject(), cover);
    finger(&TouchInjector::end, at("dirt"));
    const gametest::Log sounds = played();
    EXPECT_EQ(std::count(sounds.begin(), sounds.end(), "sfx_ho_wrong"), 0);
}

// The failures in a task: the clock running out, and a poor play that empties the meter. Each plays the
// fail ending (not in the sample: reported and ended at once), quits the task and leaves the manager
// idle for the home screen's back key; nothing is paid.
TEST_F(SurgeryTest, TheClockOrAnEmptyMeterQuitsTheTask) {
    for (const char* task : {"short", "weak"}) {
        SCOPED_TRACE(task);
        const int energy = save()->getEnergy();
        ASSERT_NE(begin(tasks(), task), nullptr);
        const engine::RefPtr<TbSurgeryMenu> keep(game);
        frames(24);
        ASSERT_EQ(tasks()->getCurrentGameState(), kMiniGameStatePlaying);
        reports();
        if (std::string(task) == "weak") {
            // Three misses take the meter of 3 to 0 or below; the next frame fails.
            for (int i = 0; i < 3; ++i) tapAt(Vec2(700, 200 + 40 * i));
            frames(1);
        } else {
            frames(3 * 32);
        }
        EXPECT_EQ(game->getGameProgress(), kTbMummificationStepEnd);
        EXPECT_TRUE(mentioned(reports(), "Mummification_ani_ending_fail.ccb"));
        EXPECT_FALSE(game->getIsShowingMenu());
        EXPECT_EQ(tasks()->getCurrentTaskID(), "");
        EXPECT_EQ(tasks()->getCurrentGameState(), kMiniGameStateIdle);
        EXPECT_NE(save()->getTaskState(task), kTaskCompleted);
        EXPECT_EQ(save()->getEnergy(), energy);
        // Nothing more happens however long the screen waits for removal.
        frames(64);
        EXPECT_EQ(tasks()->getCurrentGameState(), kMiniGameStateIdle);
    }
}

// In the mode the game reads and writes the mode manager's state, not the task manager's; its failure
// tells the mode's manager, which hides the menu and ends the mode.
TEST_F(SurgeryTest, InTheModeTheModesManagerRunsIt) {
    mode()->startMummification(0);
    const int taskState = tasks()->getCurrentGameState();
    ASSERT_NE(begin(mode(), "short"), nullptr);
    const engine::RefPtr<TbSurgeryMenu> keep(game);
    EXPECT_EQ(mode()->getCurrentGameState(), kMiniGameStatePaused);
    frames(24);
    EXPECT_EQ(mode()->getCurrentGameState(), kMiniGameStatePlaying);
    EXPECT_EQ(tasks()->getCurrentGameState(), taskState);
    EXPECT_GT(mode()->getMummificationUsedTime(), 0.0f) << "the mode's clock runs with the game";
    tapAt(Vec2(700, 200));
    EXPECT_LT(game->getPerfection(), 99.5f) << "touches count while the mode plays";

    frames(3 * 32);
    EXPECT_EQ(game->getGameProgress(), kTbMummificationStepEnd);
    EXPECT_FALSE(game->getIsShowingMenu());
    EXPECT_FALSE(TbMummificationManager::isModeOn());
    EXPECT_EQ(mode()->getCurrentTaskID(), "");
    EXPECT_EQ(tasks()->getCurrentGameState(), taskState);
}

// A countdown or a meter of 0 or less cannot be played: reported, and the game ends in its first playing
// frame without dividing by it: complete in a task, with a score of 0 against its maximum in the mode.
// Stages that name no step are reported and passed over.
TEST_F(SurgeryTest, ConfigurationsThatCannotBePlayed) {
    ASSERT_NE(begin(tasks(), "no_time"), nullptr);
    EXPECT_TRUE(game->hasBadData());
    EXPECT_TRUE(mentioned(reports(), "maxTime"));
    frames(2);
    EXPECT_EQ(save()->getTaskState("no_time"), kTaskCompleted);
    tasks()->handleRewardMenuDidHide();
    frames(1);

    ASSERT_NE(begin(tasks(), "misnamed"), nullptr);
    EXPECT_EQ(game->getStageCount(), 3);
    EXPECT_EQ(node("washBody"), nullptr);
    frames(34);
    EXPECT_EQ(game->getStageIndex(), 1);
    frames(34);
    EXPECT_EQ(game->getStageIndex(), 2);
    EXPECT_NE(node("washBody"), nullptr);
    EXPECT_TRUE(mentioned(reports(), "\"end\""));
    tasks()->gameQuited("misnamed");
    frames(1);

    mode()->startMummification(0);
    ASSERT_NE(begin(mode(), "no_meter"), nullptr);
    EXPECT_TRUE(game->hasBadData());
    frames(2);
    EXPECT_EQ(mode()->getMummificationScore(), 0);
    EXPECT_EQ(mode()->getMummificationMaxScore(), 100);
}
