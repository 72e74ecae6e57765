// The manager's queries on the sample game's design data (samples/resources): every chapter, scene, task,
// dialogue, character, level, knowledge item and skill the data names is found by the query the game will
// ask, and reading all of it reports no fault. (sample_data_test.cpp checks the files themselves.)
// Checked by what the game relies on, not by the content's values.
#include <gmock/gmock.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "foundation/QfMapKit.h"
#include "foundation/QfVectorKit.h"
#include "game/core/TbGameStateManagerSupport.h"
#include "game_data_fixture.h"

using gamedatatest::GameDataTest;
namespace fs = std::filesystem;

namespace {

std::vector<std::string> texts(QfVector* vector) {
    std::vector<std::string> result;
    for (size_t i = 0; vector && i < vector->size(); ++i)
        result.push_back(QfVectorKit::getString(vector, static_cast<int>(i)));
    return result;
}

QfVector* arrayOf(engine::Ref* map, const char* key) {
    return tbdata::asVector(QfMapKit::getObject(map, key));
}

// Reports of the design data's readers; the pictures the hidden objects name are the screens' business.
std::vector<std::string> dataFaults(const std::vector<std::string>& reports) {
    std::vector<std::string> faults;
    for (const std::string& message : reports)
        if (message.rfind("[TbHiddenGameObject]", 0) != 0) faults.push_back(message);
    return faults;
}

class SampleGameDataTest : public GameDataTest {
  protected:
    void SetUp() override {
        if (!fs::exists(fs::path(QF_SAMPLE_RESOURCES) / "ChapterList.plist"))
            GTEST_SKIP() << "the sample game has no chapters yet";
        GameDataTest::SetUp();
    }
    fs::path resourceFolder() const override { return QF_SAMPLE_RESOURCES; }

    // Every chapter of the list and every chapter file named, loaded.
    std::vector<std::string> loadAllChapters() {
        std::vector<std::string> chapters = texts(data()->getChapterList());
        for (const std::string& chapter : chapters)
            EXPECT_NE(data()->getChapterDataWithChapterID(chapter), nullptr) << chapter;
        return chapters;
    }
};

TEST_F(SampleGameDataTest, ChaptersNameKnownScenesAndTasks) {
    const std::vector<std::string> chapters = loadAllChapters();
    ASSERT_FALSE(chapters.empty());
    data()->getCachedMummificationDataDict();
    for (const std::string& chapter : chapters) {
        SCOPED_TRACE(chapter);
        EXPECT_NE(data()->getChapterDisplayName(chapter), "");
        // Positions 1 to 6 of the scene-selection screen.
        QfMap* sceneList = data()->getChapterSceneList(chapter);
        ASSERT_NE(sceneList, nullptr);
        std::set<std::string> scenes;
        for (const auto& item : *sceneList) {
            const int position = std::atoi(item.first.c_str());
            EXPECT_TRUE(position >= 1 && position <= 6 && std::to_string(position) == item.first)
                << item.first;
            scenes.insert(QfMapKit::getString(sceneList, item.first));
        }
        QfMap* story = data()->getChapterMainStoryData(chapter);
        for (const std::string& scene : texts(arrayOf(story, "scenes"))) scenes.insert(scene);
        for (const std::string& scene : scenes) {
            SCOPED_TRACE(scene);
            ASSERT_NE(data()->getSceneData(scene), nullptr);
            int previous = 0;
            for (int star = 0; star < 3; ++star) {
                const int threshold = data()->getSceneStarRequireScore(scene, star);
                EXPECT_GE(threshold, previous) << "star " << star + 1;
                previous = threshold;
            }
            EXPECT_GE(data()->getSceneEnergyRequirement(scene), 0);
            if (data()->getSceneIsChallengeMode(scene)) {
                for (const char* level : {"Lv1", "Lv2", "Lv3"})
                    EXPECT_NE(data()->getLootBoxData(data()->getChallengeSceneLootBoxID(scene, level)),
                              nullptr)
                        << level;
            }
        }
        std::vector<std::string> tasks = texts(data()->getChapterTaskList(chapter));
        for (const std::string& task : texts(arrayOf(story, "tasks"))) tasks.push_back(task);
        for (const std::string& task : tasks) EXPECT_NE(data()->getTaskData(task), nullptr) << task;
    }
    for (const std::string& task : texts(data()->getMummificationTaskList()))
        EXPECT_NE(data()->getTaskData(task), nullptr) << task;
    EXPECT_THAT(dataFaults(reports()), testing::IsEmpty());
}

// Each key object of a main story can be built: none drops out of the chapter's count.
TEST_F(SampleGameDataTest, EveryMainStoryKeyObjectCounts) {
    for (const std::string& chapter : loadAllChapters()) {
        int keyObjects = 0;
        for (const std::string& scene : texts(arrayOf(data()->getChapterMainStoryData(chapter), "scenes")))
            if (QfMap* objects = data()->getSceneKeyObjectMap(scene))
                keyObjects += static_cast<int>(objects->size());
        QfMap* progress = data()->getChapterFinishedProgress(chapter);
        EXPECT_EQ(QfMapKit::getInt(progress, "totalKeyObject"), keyObjects) << chapter;
        EXPECT_EQ(QfMapKit::getInt(progress, "unlokcedKeyObject"), 0) << chapter;
        EXPECT_FALSE(data()->getChapterFinished(chapter)) << chapter << ": nothing is done in a new save";
    }
    // The first chapter is open; every later one waits for one before it.
    const std::vector<std::string> chapters = texts(data()->getChapterList());
    ASSERT_FALSE(chapters.empty());
    EXPECT_TRUE(data()->getChapterPrerequisiteFulfilled(chapters[0]));
    for (size_t i = 1; i < chapters.size(); ++i)
        EXPECT_FALSE(data()->getChapterPrerequisiteFulfilled(chapters[i])) << chapters[i];
}

// Dialogues the chapters start with exist, and so does every character they show.
TEST_F(SampleGameDataTest, DialoguesShowKnownCharacters) {
    for (const std::string& chapter : loadAllChapters()) {
        QfVector* actions = data()->getChapterStartActions(chapter);
        for (size_t i = 0; actions && i < actions->size(); ++i) {
            const std::string dialogue =
                QfMapKit::getString(QfVectorKit::getObject(actions, static_cast<int>(i)), "dialogueID");
            if (!dialogue.empty()) {
                EXPECT_NE(data()->getDialogueData(dialogue), nullptr) << chapter << " " << dialogue;
            }
        }
    }
    QfMap* chapter = data()->getChapterDataWithChapterID(data()->getChapterIDWithIndex(0));
    QfMap* dialogues = tbdata::asMap(QfMapKit::getObject(chapter, "DialogueData"));
    ASSERT_NE(dialogues, nullptr);
    for (const auto& item : *dialogues) {
        QfVector* lines = data()->getDialogueData(item.first);
        ASSERT_NE(lines, nullptr) << item.first;
        for (size_t i = 0; i < lines->size(); ++i) {
            const std::string character = QfMapKit::getString(lines->at(i), "characterID");
            if (!character.empty()) {
                EXPECT_NE(data()->getCharacterDict(character), nullptr) << item.first << " " << character;
                EXPECT_NE(data()->getCharacterName(character), "") << character;
            }
        }
    }
    EXPECT_THAT(dataFaults(reports()), testing::IsEmpty());
}

// The figures a new save starts from (level 1) and the end of the table.
TEST_F(SampleGameDataTest, LevelsAnswer) {
    const int levels = static_cast<int>(data()->getCachedPlayerLevelDataDict()->size());
    ASSERT_GT(levels, 1);
    EXPECT_EQ(data()->getLevelTotalExp(1), 0);
    EXPECT_GT(data()->getLevelMaxEnergy(1), 0);
    EXPECT_GE(data()->getLevelGamePointReward(1), 0);
    EXPECT_GT(data()->getLevelTotalExp(levels), data()->getLevelTotalExp(levels - 1));
    EXPECT_EQ(data()->getLevelData(levels + 1), nullptr);
    EXPECT_THAT(dataFaults(reports()), testing::IsEmpty());
}

// The library: every knowledge item of the list and of each chapter has a record, the chapters' own too
// although they load before the knowledge table (the first as the tutorial loads it), with fragments the
// fragment table knows; every skill of the tree has its data.
TEST_F(SampleGameDataTest, KnowledgeAndSkillsAreFound) {
    const std::vector<std::string> chapters = loadAllChapters();
    std::vector<std::string> knowledge = texts(data()->getKnowledgeList());
    ASSERT_FALSE(knowledge.empty());
    for (const std::string& chapter : chapters)
        for (const std::string& id : texts(data()->getChapterKnowledgeList(chapter))) knowledge.push_back(id);
    for (const std::string& id : knowledge) {
        QfMap* record = data()->getKnowledgeData(id);
        ASSERT_NE(record, nullptr) << id;
        EXPECT_EQ(QfMapKit::getString(record, "ID"), id);
        for (const std::string& fragment : texts(arrayOf(record, "fragmentList")))
            EXPECT_NE(data()->getKnowledgeFragmentData(fragment), nullptr) << id << " " << fragment;
    }
    for (const std::string& skill : texts(data()->getSkillList())) {
        EXPECT_NE(data()->getSkillData(skill), nullptr) << skill;
        EXPECT_NE(data()->getSkillInfo(skill), nullptr) << skill;
    }
    EXPECT_THAT(dataFaults(reports()), testing::IsEmpty());
}

}  // namespace
