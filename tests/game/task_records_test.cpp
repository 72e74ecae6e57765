// The task and mini-game records built from the design data: the game-type table, the fields a record
// fills and the defaults it leaves, the actions' callback names, the countdown resume of a rebuilt task,
// broken records, and the sample chapters' tasks.

#include <set>
#include <string>

#include "foundation/QfVectorKit.h"
#include "game/core/TbGameStateManagerSupport.h"
#include "game/tasks/TbMiniGameAction.h"
#include "task_fixture.h"

namespace {

using tasktest::TaskTest;

class TaskRecordsTest : public TaskTest {
  protected:
    void SetUp() override {
        TaskTest::SetUp();
        startOn("mainCH2");
    }
    static TbTaskObject* build(const std::string& id) { return TbTaskObject::taskObjectWithTaskID(id); }
};

// Names map exactly, both ways, in the table's order; anything else is -1 and has no screen.
TEST_F(TaskRecordsTest, GameTypeNamesMapExactly) {
    const char* const names[] = {"RotatePuzzle",
                                 "DragObjectToFindHidden",
                                 "DragObjectToTarget",
                                 "DragObjectToTarget_WashBody",
                                 "DragObjectToTarget_PlaceAmulets",
                                 "DragObjectToTarget_RemoveOrgans",
                                 "DragObjectToTarget_PlaceNatron",
                                 "DragObjectToTarget_RemoveNatron",
                                 "DragObjectToTarget_Sarcophagus",
                                 "DragObjectToTarget_PlaceMask",
                                 "DragObjectToTarget_MixRinseTool",
                                 "DragThroughPoint",
                                 "DragThroughPoint_Rinse",
                                 "CountDown",
                                 "ScratchObject",
                                 "ScratchObject_WrapFinalLinen",
                                 "ScratchObject_OilLinen",
                                 "ScratchObjectWithTool",
                                 "ScratchObjectWithTool_RemoveBrain",
                                 "SandTimer",
                                 "Puzzle",
                                 "Surgery",
                                 "RotateTarget"};
    for (int type = 0; type < kMiniGameTypeCount; ++type) {
        EXPECT_EQ(TbMiniGameObject::gameTypeOfName(names[type]), type) << names[type];
        EXPECT_STREQ(TbMiniGameObject::nameOfGameType(type), names[type]);
        EXPECT_EQ(TbMiniGameObject::isScreenGameType(type), type != kMiniGameTypeCountDown) << names[type];
    }
    for (const char* name : {"rotateTarget", "RotateTarget ", " CountDown", "", "Drag"})
        EXPECT_EQ(TbMiniGameObject::gameTypeOfName(name), kMiniGameTypeUnknown) << "'" << name << "'";
    for (int type : {-1, static_cast<int>(kMiniGameTypeCount), 99}) {
        EXPECT_FALSE(TbMiniGameObject::isScreenGameType(type));
        EXPECT_STREQ(TbMiniGameObject::nameOfGameType(type), "");
    }
}

// A full record: its fields, its games in order with the design data's own configuration (shared, not
// copied), the actions built with the callback names that chain them, and the getters out of range.
TEST_F(TaskRecordsTest, ARecordFillsTheTaskAndItsGames) {
    const engine::RefPtr<TbTaskObject> task(build("t_three"));
    ASSERT_TRUE(task);
    EXPECT_EQ(task->getTaskID(), "t_three");
    EXPECT_EQ(task->getName(), "TASK_CH1_S1_MN1");
    EXPECT_EQ(task->getThumbnail(), "task_seal.png");
    EXPECT_EQ(task->getRequireStar(), 3);
    EXPECT_EQ(task->getMinEnergyReward(), 5);
    EXPECT_EQ(task->getMaxEnergyReward(), 20);
    EXPECT_EQ(task->getGameCount(), 3);
    EXPECT_EQ(task->getCurrentGameIndex(), 0);
    EXPECT_FLOAT_EQ(task->getUsedTime(), 0.0f);
    EXPECT_EQ(task->getSharedGameData()->size(), 0u);

    EXPECT_EQ(task->getGameType(0), kMiniGameTypeRotateTarget);
    EXPECT_EQ(task->getGameType(1), kMiniGameTypePuzzle);
    EXPECT_EQ(task->getGameType(2), kMiniGameTypeSandTimer);
    QfVector* games = tbdata::asVector(data()->getTaskData("t_three")->at("miniGames"));
    EXPECT_EQ(task->getGameConfig(0), tbdata::asMap(tbdata::asMap(games->at(0))->at("gameConfig")));
    EXPECT_EQ(QfMapKit::getInt(task->getCurrentGameConfig(), "rotationInterval"), 90);

    QfVector* start = task->getGameStartActions(0);
    ASSERT_EQ(start->size(), 2u);
    for (engine::Ref* element : *start) {
        auto* action = dynamic_cast<TbMiniGameAction*>(element);
        ASSERT_NE(action, nullptr);
        EXPECT_EQ(action->getEndCallbackName(), "kMiniGameStartActionFinished");
        EXPECT_EQ(action->getTargetName(), "hint");
    }
    EXPECT_EQ(dynamic_cast<TbMiniGameAction*>(start->at(0))->getKind(), TbMiniGameAction::kShowNode);
    ASSERT_EQ(task->getCurrentGameEndActions()->size(), 1u);
    EXPECT_EQ(dynamic_cast<TbMiniGameAction*>(task->getGameEndActions(0)->at(0))->getEndCallbackName(),
              "kMiniGameEndActionFinished");
    EXPECT_TRUE(task->getGameStartActions(1)->empty()) << "a game without actions has empty lists";

    for (int index : {-1, 3, 100}) {
        EXPECT_EQ(task->getGameObject(index), nullptr);
        EXPECT_EQ(task->getGameType(index), kMiniGameTypeUnknown);
        EXPECT_EQ(task->getGameConfig(index), nullptr);
        EXPECT_EQ(task->getGameStartActions(index), nullptr);
        EXPECT_EQ(task->getGameEndActions(index), nullptr);
    }
    task->setCurrentGameIndex(3);
    EXPECT_FALSE(task->hasCurrentGame());
    EXPECT_EQ(task->getCurrentGameType(), kMiniGameTypeUnknown);
}

// What a record leaves out keeps the defaults; a null record changes nothing; an unknown ID builds no task.
TEST_F(TaskRecordsTest, AbsentFieldsKeepTheDefaults) {
    const engine::RefPtr<TbTaskObject> two(build("t_two"));
    ASSERT_TRUE(two);
    EXPECT_EQ(two->getName(), "");
    EXPECT_EQ(two->getThumbnail(), "empty.png");
    EXPECT_EQ(two->getRequireStar(), 0);
    EXPECT_EQ(two->getGameCount(), 2);
    EXPECT_EQ(two->getGameConfig(0), nullptr);

    const engine::RefPtr<TbTaskObject> empty(build("t_empty"));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->getGameCount(), 0);
    EXPECT_FALSE(empty->hasCurrentGame());
    const engine::RefPtr<TbTaskObject> bare(TbTaskObject::createWithRecord("bare", QfMap::create()));
    EXPECT_EQ(bare->getGameCount(), 0);
    EXPECT_EQ(bare->getMaxEnergyReward(), 0);
    EXPECT_TRUE(bare->initWithDict(nullptr));
    EXPECT_EQ(bare->getThumbnail(), "empty.png");

    const engine::RefPtr<TbTaskObject> badType(build("t_bad_type"));
    EXPECT_EQ(badType->getGameCount(), 1) << "a game of an unknown type is still a game";
    EXPECT_EQ(badType->getCurrentGameType(), kMiniGameTypeUnknown);

    EXPECT_EQ(build("no_such_task"), nullptr);
    EXPECT_EQ(TbMiniGameObject::miniGameObjectWithDict(nullptr), nullptr);
}

// Mistyped fields read as absent and are reported; a game that is not a dictionary is left out.
TEST_F(TaskRecordsTest, BrokenFieldsAreReportedAndReadAsAbsent) {
    reports();
    const engine::RefPtr<TbTaskObject> task(build("t_broken"));
    ASSERT_TRUE(task);
    EXPECT_EQ(task->getRequireStar(), 0);
    EXPECT_EQ(task->getGameCount(), 1);
    EXPECT_EQ(task->getCurrentGameType(), kMiniGameTypeSurgery);
    EXPECT_EQ(task->getCurrentGameConfig(), nullptr);
    EXPECT_TRUE(task->getCurrentGameStartActions()->empty());
    EXPECT_EQ(task->getMinEnergyReward(), 0);
    EXPECT_EQ(task->getMaxEnergyReward(), 4);
    const gametest::Log warnings = reports();
    auto mentions = [&](const std::string& text) {
        for (const std::string& line : warnings)
            if (line.find(text) != std::string::npos) return true;
        return false;
    };
    EXPECT_TRUE(mentions("requireStar"));
    EXPECT_TRUE(mentions("not a dictionary"));
    EXPECT_TRUE(mentions("gameConfig"));
    EXPECT_TRUE(mentions("min"));
}

// A task rebuilt while its countdown runs resumes at the countdown game, wherever it stands.
TEST_F(TaskRecordsTest, ARunningCountdownIsWhereARebuiltTaskResumes) {
    EXPECT_EQ(build("t_mid_wait")->getCurrentGameIndex(), 0);
    save()->setTaskCountDownStartTime("t_mid_wait", 1);
    EXPECT_EQ(build("t_mid_wait")->getCurrentGameIndex(), 1);
    save()->setTaskCountDownStartTime("t_mid_wait", 0);
    EXPECT_EQ(build("t_mid_wait")->getCurrentGameIndex(), 0);
    save()->setTaskCountDownStartTime("t_mid_wait", now());
    EXPECT_EQ(build("t_mid_wait")->getCurrentGameIndex(), 1);
}

// The sample chapters' tasks build, every game has a known type and every screen its scene file, every
// countdown a positive duration, and between them the samples hold a game of every type.
TEST_F(TaskRecordsTest, TheSampleTasksCoverEveryGameType) {
    write("Chapter_mainCH2.plist",
          qftest::readFixture(std::filesystem::path(QF_SAMPLE_RESOURCES) / "Chapter_mainCH2.plist"));
    restart();
    std::set<int> types;
    for (const char* chapter : {"mainCH1", "mainCH2"}) {
        ASSERT_NE(data()->getChapterDataWithChapterID(chapter), nullptr);
        for (const std::string& id : texts(data()->getChapterTaskList(chapter))) {
            const engine::RefPtr<TbTaskObject> task(build(id));
            ASSERT_TRUE(task) << id;
            EXPECT_GT(task->getGameCount(), 0) << id;
            for (int i = 0; i < task->getGameCount(); ++i) {
                const int type = task->getGameType(i);
                types.insert(type);
                EXPECT_NE(type, kMiniGameTypeUnknown) << id << " #" << i;
                if (type == kMiniGameTypeCountDown) {
                    EXPECT_GT(QfMapKit::getInt(task->getGameConfig(i), "time"), 0) << id;
                } else {
                    EXPECT_FALSE(QfMapKit::getString(task->getGameConfig(i), "ccbName").empty())
                        << id << " #" << i;
                }
            }
        }
    }
    EXPECT_EQ(types.size(), static_cast<size_t>(kMiniGameTypeCount));
    EXPECT_TRUE(reports().empty()) << "the samples hold no broken field";
}

}  // namespace
