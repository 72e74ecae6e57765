// Chapters, scenes, tasks and dialogues of the design data, read from the small chapter files of
// tests/fixtures/game/data/: ch0 (a full chapter), ch1 (prerequisites, records that repeat ch0's IDs), ch2
// (an empty main story), chBad (every field of the wrong kind), chGone (its file is missing) and
// chNoFile (no file named).
#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "foundation/QfMapKit.h"
#include "foundation/QfValue.h"
#include "foundation/QfVectorKit.h"
#include "framework/GameStateManager.h"
#include "game_data_fixture.h"

using gamedatatest::GameDataTest;
using testing::HasSubstr;

namespace {

std::vector<std::string> texts(QfVector* vector) {
    std::vector<std::string> result;
    if (!vector) return result;
    for (size_t i = 0; i < vector->size(); ++i)
        result.push_back(QfVectorKit::getString(vector, static_cast<int>(i)));
    return result;
}

}  // namespace

using ChapterDataTest = GameDataTest;

// The game's delegate registers the class under the framework's name; the framework's singleton is then
// the game's, and the class still answers to the framework's name.
TEST_F(ChapterDataTest, StandsInForTheFrameworksPlayerState) {
    GameStateManager* shared = GameStateManager::sharedManager();
    ASSERT_NE(dynamic_cast<TbGameStateManager*>(shared), nullptr);
    EXPECT_EQ(GameStateManager::_pSharedManager, shared);
    EXPECT_STREQ(TbGameStateManager::getClassName(), "GameStateManager");
    EXPECT_EQ(data(), shared);
}

// The chapter list in play order and the files it names; positions outside the list and chapters
// without a file give empty texts.
TEST_F(ChapterDataTest, ChapterListAndFiles) {
    EXPECT_EQ(texts(data()->getChapterList()),
              (std::vector<std::string>{"ch0", "ch1", "ch2", "chBad", "chGone", "chNoFile"}));
    struct Case {
        int index;
        const char* id;
    };
    for (const Case& c : {Case{0, "ch0"}, Case{5, "chNoFile"}, Case{6, ""}, Case{-1, ""}})
        EXPECT_EQ(data()->getChapterIDWithIndex(c.index), c.id) << c.index;
    EXPECT_EQ(data()->getChapterFileName("ch1"), "ch1.plist");
    EXPECT_EQ(data()->getChapterFileName("chNoFile"), "");

    EXPECT_EQ(data()->getChapterDataWithIndex(0), data()->getChapterDataWithChapterID("ch0"));
    reports();
    EXPECT_EQ(data()->getChapterDataWithIndex(6), nullptr);
    EXPECT_THAT(reports(), testing::ElementsAre("[TbGameStateManager] Chapter Data Not found (index) : 6"));
}

// A chapter whose file cannot be read is reported, and not cached: once the file is there, the next call
// loads it.
TEST_F(ChapterDataTest, MissingChapterIsRetried) {
    for (const char* chapter : {"chGone", "chNoFile", "unknown"}) {
        EXPECT_EQ(data()->getChapterDataWithChapterID(chapter), nullptr) << chapter;
        EXPECT_TRUE(reported(std::string("[TbGameStateManager] Chapter Data Not Found (") + chapter + ")"))
            << chapter;
        // Every query on it answers its default.
        EXPECT_EQ(data()->getChapterDisplayName(chapter), "");
        EXPECT_EQ(data()->getChapterThumbnailName(chapter), "");
        EXPECT_EQ(data()->getChapterSceneList(chapter), nullptr);
        EXPECT_FALSE(data()->getChapterPrerequisiteFulfilled(chapter));
        EXPECT_TRUE(data()->getChapterFinished(chapter)) << "nothing to do in it";
    }
    restoreAsset("ch2.plist", "missing.plist");
    EXPECT_NE(data()->getChapterDataWithChapterID("chGone"), nullptr);
}

// Without "ChapterList.plist" there are no chapters, each query reports, and the list is read once it
// appears. A list without "ChapterFiles" names no file.
TEST_F(ChapterDataTest, ChapterListFileMissingOrIncomplete) {
    removeAsset("ChapterList.plist");
    EXPECT_EQ(data()->getChapterList(), nullptr);
    EXPECT_EQ(data()->getChapterFileName("ch0"), "");
    EXPECT_EQ(data()->getChapterDataWithChapterID("ch0"), nullptr);
    EXPECT_THAT(reports(),
                testing::IsSupersetOf({"[TbGameStateManager] ChapterList.plist Not Found",
                                       "[TbGameStateManager] ChapterFiles in ChapterList.plist Not Found"}));

    writeAsset("ChapterList.plist", plist("<key>chapterList</key><array><string>ch0</string></array>"));
    PlistManager::sharedManager()->removeAllPlist();
    EXPECT_EQ(data()->getChapterIDWithIndex(0), "ch0");
    EXPECT_EQ(data()->getChapterFileName("ch0"), "");
    EXPECT_TRUE(reported("[TbGameStateManager] ChapterFiles in ChapterList.plist Not Found"));
}

// The records of a full chapter and their defaults.
TEST_F(ChapterDataTest, ChapterRecords) {
    EXPECT_EQ(data()->getChapterDisplayName("ch0"), "The Tutorial");
    EXPECT_EQ(data()->getChapterDisplayName("ch2"), "UNTRANSLATED_NAME") << "the key itself";
    EXPECT_EQ(data()->getChapterThumbnailName("ch0"), "empty.png");
    EXPECT_EQ(data()->getChapterThumbnailName("ch1"), "ch1.png");
    QfMap* scenes = data()->getChapterSceneList("ch0");
    EXPECT_EQ(QfMapKit::getString(scenes, "1"), "s0a");
    EXPECT_EQ(QfMapKit::getString(scenes, "2"), "s0b");
    EXPECT_EQ(texts(data()->getChapterTaskList("ch0")), (std::vector<std::string>{"t0", "t1"}));
    EXPECT_EQ(texts(data()->getChapterKnowledgeList("ch0")), (std::vector<std::string>{"k_tut"}));
    QfVector* start = data()->getChapterStartActions("ch0");
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(QfMapKit::getString(QfVectorKit::getObject(start, 0), "dialogueID"), "d0");
    EXPECT_EQ(data()->getChapterStartActions("ch1"), nullptr);
    EXPECT_EQ(data()->getChapterMainStoryData("ch1"), nullptr);
    EXPECT_TRUE(reports().empty()) << "missing optional keys are not faults";
}

// Scenes, tasks and dialogues are known once their chapter has loaded, and not before.
TEST_F(ChapterDataTest, RecordsAreKnownOnceTheirChapterLoads) {
    EXPECT_EQ(data()->getSceneData("s0a"), nullptr);
    EXPECT_EQ(data()->getTaskData("t0"), nullptr);
    EXPECT_EQ(data()->getDialogueData("d0"), nullptr);
    ASSERT_NE(data()->getChapterDataWithChapterID("ch0"), nullptr);
    EXPECT_NE(data()->getSceneData("s0a"), nullptr);
    EXPECT_NE(data()->getTaskData("t0"), nullptr);
    QfVector* dialogue = data()->getDialogueData("d0");
    ASSERT_NE(dialogue, nullptr);
    EXPECT_EQ(QfMapKit::getString(QfVectorKit::getObject(dialogue, 0), "dialogue"), "LINE_0");
}

// Two chapters defining one scene, task or dialogue ID: the one loaded later wins, in either order.
TEST_F(ChapterDataTest, DuplicateIDsTakeTheLaterChapter) {
    struct Case {
        const char* first;
        const char* second;
        const char* thumbnail;
        const char* action;
    };
    for (const Case& c : {Case{"ch0", "ch1", "from_ch1.png", "HideCharacter"},
                          Case{"ch1", "ch0", "from_ch0.png", "SetDialogue"}}) {
        // A fresh manager, as in a new process.
        GameStateManager::releaseManager();
        pool.clear();
        data()->getChapterDataWithChapterID(c.first);
        data()->getChapterDataWithChapterID(c.second);
        EXPECT_EQ(data()->getSceneThumbnail("shared"), c.thumbnail) << c.first << " then " << c.second;
        EXPECT_EQ(data()->getTaskThumbnail("shared"), c.thumbnail) << c.first << " then " << c.second;
        EXPECT_EQ(QfMapKit::getString(QfVectorKit::getObject(data()->getDialogueData("d0"), 0), "action"),
                  c.action);
        // Loading again changes nothing: the cache answers.
        data()->getChapterDataWithChapterID(c.first);
        EXPECT_EQ(data()->getSceneThumbnail("shared"), c.thumbnail);
    }
}

// Scene queries with values, and the defaults of an unknown scene.
TEST_F(ChapterDataTest, SceneQueries) {
    data()->getChapterDataWithChapterID("ch0");
    EXPECT_EQ(data()->getSceneDisplayName("s0a"), "Sandy Tomb");
    EXPECT_EQ(data()->getSceneThumbnail("s0a"), "s0a.png");
    EXPECT_EQ(data()->getSceneEnergyRequirement("s0a"), 5);
    EXPECT_TRUE(data()->getSceneIsChallengeMode("s0a"));
    EXPECT_EQ(data()->getSceneUnlockCost("s0a"), 3);
    QfMap* keys = data()->getSceneKeyObjectMap("s0a");
    ASSERT_NE(keys, nullptr);
    EXPECT_EQ(keys->size(), 3u);
    for (int star : {0, 1, 2}) EXPECT_EQ(data()->getSceneStarRequireScore("s0a", star), 100 * (star + 1));
    EXPECT_EQ(data()->getSceneStarRequireScore("s0a", 3), -2) << "past the three thresholds";
    EXPECT_EQ(data()->getSceneStarRequireScore("s0a", -1), -2);
    EXPECT_TRUE(reports().empty());

    // An unknown scene: the empty name but the default picture.
    EXPECT_EQ(data()->getSceneDisplayName("nope"), "");
    EXPECT_EQ(data()->getSceneThumbnail("nope"), "empty.png");
    EXPECT_EQ(data()->getSceneEnergyRequirement("nope"), 0);
    EXPECT_FALSE(data()->getSceneIsChallengeMode("nope"));
    EXPECT_EQ(data()->getSceneUnlockCost("nope"), 0);
    EXPECT_EQ(data()->getSceneKeyObjectMap("nope"), nullptr);
    EXPECT_EQ(data()->getSceneStarRequireScore("nope", 0), -2);
    EXPECT_FALSE(data()->getScenePrerequisiteFulfilled("nope"));
}

// The loot box of a challenge scene by reward level; a level that finds nothing is reported, the empty
// level is not.
TEST_F(ChapterDataTest, ChallengeSceneLootBox) {
    data()->getChapterDataWithChapterID("ch0");
    EXPECT_EQ(data()->getChallengeSceneLootBoxID("s0a", "Lv1"), "box1");
    EXPECT_TRUE(reports().empty());
    struct Case {
        const char* scene;
        const char* level;
    };
    for (const Case& c : {Case{"s0a", "Lv2"}, Case{"s0a", "Lv3"}, Case{"s0b", "Lv1"}, Case{"nope", "Lv1"}}) {
        EXPECT_EQ(data()->getChallengeSceneLootBoxID(c.scene, c.level), "");
        EXPECT_THAT(reports(), testing::ElementsAre(
                                   std::string("[GameStateManager] ChallengeSceneLootBoxID Not Found ") +
                                   c.scene + "(" + c.level + ")"));
    }
    EXPECT_EQ(data()->getChallengeSceneLootBoxID("s0a", ""), "");
    EXPECT_TRUE(reports().empty());
}

// Task queries with values, and the defaults of an unknown task (one-off by default).
TEST_F(ChapterDataTest, TaskQueries) {
    data()->getChapterDataWithChapterID("ch0");
    EXPECT_EQ(data()->getTaskThumbnail("t0"), "t0.png");
    EXPECT_EQ(data()->getTaskRequireStar("t0"), 4);
    EXPECT_EQ(texts(data()->getTaskPrerequisite("t0")), (std::vector<std::string>{"ObjectFound:s0a:k1"}));
    EXPECT_FALSE(data()->getTaskIsOneOff("t0"));
    EXPECT_NE(data()->getTaskReward("t0"), nullptr);
    EXPECT_EQ(data()->getTaskMinEnergyReward("t0"), 2);
    EXPECT_EQ(data()->getTaskMaxEnergyReward("t0"), 6);
    EXPECT_EQ(data()->getTaskNextStepTips("t0"), "TIP_T0");

    for (const char* task : {"t1", "nope"}) {
        EXPECT_EQ(data()->getTaskThumbnail(task), "") << task;
        EXPECT_EQ(data()->getTaskRequireStar(task), 0);
        EXPECT_EQ(data()->getTaskPrerequisite(task), nullptr);
        EXPECT_TRUE(data()->getTaskIsOneOff(task));
        EXPECT_EQ(data()->getTaskReward(task), nullptr);
        EXPECT_EQ(data()->getTaskMinEnergyReward(task), 0);
        EXPECT_EQ(data()->getTaskMaxEnergyReward(task), 0);
        EXPECT_EQ(data()->getTaskNextStepTips(task), "");
    }
    EXPECT_TRUE(reports().empty());
}

// Fields of the wrong kind give their defaults and a report naming the record and the key; records of
// the wrong kind are left out of the tables. Nothing crashes.
TEST_F(ChapterDataTest, MistypedFieldsGiveDefaultsAndReports) {
    ASSERT_NE(data()->getChapterDataWithChapterID("chBad"), nullptr);
    EXPECT_THAT(reports(), testing::IsSupersetOf({
                               "[TbGameStateManager] chapter chBad: scene sText is not a dictionary",
                               "[TbGameStateManager] chapter chBad: dialogue dBad is not an array",
                               "[ERROR] KNOWLEDGE DATA NOT FOUND (kBad)",
                           }));
    EXPECT_EQ(data()->getSceneData("sText"), nullptr);
    EXPECT_EQ(data()->getDialogueData("dBad"), nullptr);

    EXPECT_EQ(data()->getChapterThumbnailName("chBad"), "empty.png");
    EXPECT_TRUE(reported("chapter chBad: \"ThumbnailName\" is not a text"));
    EXPECT_EQ(data()->getChapterSceneList("chBad"), nullptr);
    EXPECT_TRUE(reported("chapter chBad: \"SceneList\" is not a dictionary"));
    // A main story of the wrong kind counts as empty, a prerequisite of the wrong kind as none.
    EXPECT_TRUE(data()->getChapterFinished("chBad"));
    EXPECT_TRUE(data()->getChapterPrerequisiteFulfilled("chBad"));

    struct IntCase {
        int (TbGameStateManager::*query)(const std::string&);
        const char* record;
        int expected;
        const char* report;
    };
    for (const IntCase& c : {
             IntCase{&TbGameStateManager::getSceneEnergyRequirement, "sBad", 0,
                     "scene sBad: \"energyRequirement\" is not an integer"},
             IntCase{&TbGameStateManager::getSceneUnlockCost, "sBad", 7, nullptr},  // a leading number reads
             IntCase{&TbGameStateManager::getTaskRequireStar, "tBad", 0,
                     "task tBad: \"requireStar\" is not an integer"},
             IntCase{&TbGameStateManager::getTaskMinEnergyReward, "tBad", 0,
                     "task tBad reward: \"energy\" is not a dictionary"},
         }) {
        EXPECT_EQ((data()->*c.query)(c.record), c.expected) << c.record;
        if (c.report)
            EXPECT_TRUE(reported(c.report)) << c.report;
        else
            EXPECT_TRUE(reports().empty());
    }
    EXPECT_FALSE(data()->getSceneIsChallengeMode("sBad"));
    EXPECT_TRUE(reported("scene sBad: \"isChallenge\" is not a boolean"));
    EXPECT_EQ(data()->getSceneThumbnail("sBad"), "empty.png");
    EXPECT_TRUE(data()->getTaskIsOneOff("tBad"));
    EXPECT_EQ(data()->getTaskPrerequisite("tBad"), nullptr);
    EXPECT_EQ(data()->getSceneKeyObjectMap("sBad"), nullptr);
    EXPECT_EQ(data()->getChallengeSceneLootBoxID("sBad", "Lv1"), "");
    reports();

    // Star thresholds: a text is no array; unreadable elements are missing thresholds.
    EXPECT_EQ(data()->getSceneStarRequireScore("sBad", 0), -2);
    EXPECT_TRUE(reported("scene sBad: \"StarRequireScore\" is not an array"));
    struct StarCase {
        int star;
        int expected;
    };
    for (const StarCase& c : {StarCase{0, 10}, StarCase{1, -2}, StarCase{2, -2}, StarCase{3, 40}})
        EXPECT_EQ(data()->getSceneStarRequireScore("sStars", c.star), c.expected) << c.star;
}

// A chapter's prerequisites: only "ChapterCompleted" entries count; other commands and entries that are
// no dictionaries are passed over; none (missing or empty) means open.
TEST_F(ChapterDataTest, ChapterPrerequisites) {
    EXPECT_TRUE(data()->getChapterPrerequisiteFulfilled("ch0")) << "no prerequisite";
    EXPECT_TRUE(data()->getChapterPrerequisiteFulfilled("ch2")) << "an empty one";
    EXPECT_FALSE(data()->getChapterPrerequisiteFulfilled("ch1")) << "ch0 is not finished";

    for (const char* task : {"t0", "t1"}) save()->setTaskState(task, 2);
    save()->setSceneKeyObjectUnlocked("s0a", "k1");
    save()->setSceneKeyObjectUnlocked("s0a", "k2");
    EXPECT_FALSE(data()->getChapterPrerequisiteFulfilled("ch1")) << "s0b's key object is still hidden";
    save()->setSceneKeyObjectUnlocked("s0b", "k1");
    EXPECT_TRUE(data()->getChapterPrerequisiteFulfilled("ch1"));
}

// The counts of a chapter's main story: empty IDs and unknown scenes are skipped, key objects that
// cannot be built (no "ID") do not count, and only completed tasks (state 2) are finished.
TEST_F(ChapterDataTest, ChapterProgressCountsTheMainStory) {
    auto progress = [this](const char* chapter) {
        QfMap* map = data()->getChapterFinishedProgress(chapter);
        return std::vector<int>{
            QfMapKit::getInt(map, "totalKeyObject", -1), QfMapKit::getInt(map, "unlokcedKeyObject", -1),
            QfMapKit::getInt(map, "totalTask", -1), QfMapKit::getInt(map, "finishedTask", -1)};
    };
    EXPECT_EQ(progress("ch0"), (std::vector<int>{3, 0, 2, 0}));
    EXPECT_FALSE(data()->getChapterFinished("ch0"));

    save()->setTaskState("t0", 3);  // counting down is not completed
    save()->setTaskState("t1", 2);
    save()->setSceneKeyObjectUnlocked("s0a", "k1");
    save()->setSceneKeyObjectUnlocked("s0a", "noId");  // saved, but not an object the chapter counts
    save()->setSceneKeyObjectUnlocked("s0b", "k2");    // another scene's object
    EXPECT_EQ(progress("ch0"), (std::vector<int>{3, 1, 2, 1}));

    save()->setTaskState("t0", 2);
    save()->setSceneKeyObjectUnlocked("s0a", "k2");
    EXPECT_FALSE(data()->getChapterFinished("ch0"));
    save()->setSceneKeyObjectUnlocked("s0b", "k1");
    EXPECT_EQ(progress("ch0"), (std::vector<int>{3, 3, 2, 2}));
    EXPECT_TRUE(data()->getChapterFinished("ch0"));

    // Without a main story, or with an empty one, a chapter is finished.
    for (const char* chapter : {"ch1", "ch2"}) {
        EXPECT_EQ(progress(chapter), (std::vector<int>{0, 0, 0, 0})) << chapter;
        EXPECT_TRUE(data()->getChapterFinished(chapter)) << chapter;
    }
}

// A scene's prerequisite by its command; an empty task ID or an unknown command never holds.
TEST_F(ChapterDataTest, ScenePrerequisites) {
    data()->getChapterDataWithChapterID("ch0");
    data()->getChapterDataWithChapterID("ch1");
    EXPECT_TRUE(data()->getScenePrerequisiteFulfilled("shared")) << "no prerequisite";
    EXPECT_FALSE(data()->getScenePrerequisiteFulfilled("s0a"));
    save()->setTaskState("t0", 1);
    EXPECT_FALSE(data()->getScenePrerequisiteFulfilled("s0a")) << "unlocked is not finished";
    save()->setTaskState("t0", 2);
    EXPECT_TRUE(data()->getScenePrerequisiteFulfilled("s0a"));
    EXPECT_TRUE(data()->getScenePrerequisiteFulfilled("s0b")) << "ch1 has no main story: finished";
    EXPECT_FALSE(data()->getScenePrerequisiteFulfilled("s1"));
    EXPECT_FALSE(data()->getScenePrerequisiteFulfilled("s1t"));
}
