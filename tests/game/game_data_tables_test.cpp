// The data files beside the chapters (levels, characters, knowledge, fragments, skills, mummification
// tasks, loot boxes), read from tests/fixtures/game/data/, and what their absence gives.
#include <gmock/gmock.h>

#include <algorithm>

#include <string>
#include <vector>

#include "foundation/QfMapKit.h"
#include "foundation/QfVectorKit.h"
#include "game_data_fixture.h"

using gamedatatest::GameDataTest;

using TableDataTest = GameDataTest;

// Levels are looked up by the decimal text of the number: "01" is another key, never read. Level 0,
// levels past the last, missing and unreadable values all give -2.
TEST_F(TableDataTest, LevelTable) {
    using Query = int (TbGameStateManager::*)(int);
    struct Case {
        Query query;
        int level;
        int expected;
    };
    const Case cases[] = {
        {&TbGameStateManager::getLevelTotalExp, 1, 0},
        {&TbGameStateManager::getLevelMaxEnergy, 1, 20},
        {&TbGameStateManager::getLevelMaxComboCount, 1, 3},
        {&TbGameStateManager::getLevelMaxHintsCount, 1, 2},
        {&TbGameStateManager::getLevelScoreMultiplier, 1, 1},
        {&TbGameStateManager::getLevelGamePointReward, 1, 50},
        {&TbGameStateManager::getLevelTotalExp, 2, 100},
        {&TbGameStateManager::getLevelMaxComboCount, 2, -2},  // key missing
        {&TbGameStateManager::getLevelTotalExp, 3, -2},       // "abc"
        {&TbGameStateManager::getLevelMaxEnergy, 3, 25},      // "25 units": a leading number
        {&TbGameStateManager::getLevelTotalExp, 0, -2},
        {&TbGameStateManager::getLevelTotalExp, 4, -2},
        {&TbGameStateManager::getLevelTotalExp, -1, -2},
    };
    for (const Case& c : cases) EXPECT_EQ((data()->*c.query)(c.level), c.expected) << "level " << c.level;
    EXPECT_EQ(data()->getCachedPlayerLevelDataDict()->size(), 4u) << "\"01\" is an entry of its own";
    EXPECT_EQ(data()->getLevelData(0), nullptr);
}

// Without "PlayerInfoData.plist" the table is empty (never null) and every level query gives -2; the
// file is looked for once only, so a file that appears later is not read.
TEST_F(TableDataTest, LevelTableWithoutItsFile) {
    removeAsset("PlayerInfoData.plist");
    QfMap* table = data()->getCachedPlayerLevelDataDict();
    ASSERT_NE(table, nullptr);
    EXPECT_TRUE(table->empty());
    EXPECT_TRUE(reported("PlayerInfoData.plist not found"));
    EXPECT_EQ(data()->getLevelMaxEnergy(1), -2);
    EXPECT_EQ(data()->getLevelGamePointReward(1), -2);
    restoreAsset("PlayerInfoData.plist");
    EXPECT_EQ(data()->getLevelMaxEnergy(1), -2);
    EXPECT_EQ(data()->getCachedPlayerLevelDataDict(), table);
}

// Characters: the name's tags are expanded; an unknown character has no name and the default image.
TEST_F(TableDataTest, Characters) {
    EXPECT_EQ(data()->getCharacterName("anubis"), "sun of Anubis");
    EXPECT_EQ(data()->getCharacterImage("anubis"), "anubis.png");
    EXPECT_EQ(data()->getCharacterName("plain"), "");
    EXPECT_EQ(data()->getCharacterImage("plain"), "empty.png");
    EXPECT_EQ(data()->getCharacterDict("nope"), nullptr);
    EXPECT_EQ(data()->getCharacterName("nope"), "");
    EXPECT_EQ(data()->getCharacterImage("nope"), "empty.png");

    // Until the file is found, each call looks again.
    GameStateManager::releaseManager();
    removeAsset("CharacterData.plist");
    PlistManager::sharedManager()->removeAllPlist();
    EXPECT_EQ(data()->getCharacterDict("anubis"), nullptr);
    restoreAsset("CharacterData.plist");
    EXPECT_NE(data()->getCharacterDict("anubis"), nullptr);
}

// Knowledge records of a chapter loaded before the knowledge table (the tutorial's chapter) still reach
// the table, and a chapter's entry replaces the file's entry of the same ID whichever loads first;
// between chapters the later one wins.
TEST_F(TableDataTest, ChapterKnowledgeJoinsTheTableInAnyOrder) {
    auto desc = [this](const char* id) {
        return QfMapKit::getString(data()->getKnowledgeData(id), "desc", "?");
    };
    for (bool chapterFirst : {true, false}) {
        GameStateManager::releaseManager();
        pool.clear();
        if (chapterFirst) data()->getChapterDataWithChapterID("ch0");
        EXPECT_NE(data()->getKnowledgeData("k_file"), nullptr);
        if (!chapterFirst) data()->getChapterDataWithChapterID("ch0");
        EXPECT_NE(data()->getKnowledgeData("k_tut"), nullptr) << "chapter first: " << chapterFirst;
        EXPECT_EQ(desc("k_both"), "from ch0") << "chapter first: " << chapterFirst;
        data()->getChapterDataWithChapterID("ch2");
        EXPECT_EQ(desc("k_both"), "from ch2");
        EXPECT_EQ(QfMapKit::getString(data()->getKnowledgeData("k_file"), "ID"), "k_file");
    }
    // The property-list cache's copy of the file is left as it was read.
    QfMap* file = PlistManager::sharedManager()->getUpdatedPlistForResource("KnowledgeData.plist");
    EXPECT_FALSE(QfMapKit::getObject(file, "KnowledgeData") &&
                 static_cast<QfMap*>(QfMapKit::getObject(file, "KnowledgeData"))->contains("k_tut"));
}

// Without "KnowledgeData.plist" the knowledge queries report and answer null, and look again next time;
// the chapter entries kept meanwhile join the table once the file is there.
TEST_F(TableDataTest, KnowledgeWithoutItsFile) {
    removeAsset("KnowledgeData.plist");
    data()->getChapterDataWithChapterID("ch0");
    reports();
    EXPECT_EQ(data()->getKnowledgeData("k_tut"), nullptr);
    EXPECT_EQ(data()->getKnowledgeList(), nullptr);
    EXPECT_EQ(data()->getKnowledgeFragmentData("f1"), nullptr);
    EXPECT_EQ(data()->getKnowledgeFragmentIcon("f1"), "empty.png");
    EXPECT_EQ(data()->getSkillList(), nullptr);
    EXPECT_EQ(data()->getSkillData("sk1"), nullptr);
    const auto messages = reports();
    EXPECT_EQ(
        std::count(messages.begin(), messages.end(), "[GameStateManager] KnowledgeData.plist not found"), 4)
        << "knowledge, list, fragment and its icon; the skills do not report";

    restoreAsset("KnowledgeData.plist");
    EXPECT_NE(data()->getKnowledgeData("k_tut"), nullptr);
    EXPECT_EQ(QfMapKit::getString(data()->getKnowledgeData("k_both"), "desc"), "from ch0");
    EXPECT_EQ(QfVectorKit::getString(data()->getKnowledgeList(), 1), "k_tut");
    EXPECT_EQ(data()->getKnowledgeFragmentIcon("f1"), "f1.png");
    EXPECT_EQ(data()->getKnowledgeFragmentIcon("f2"), "empty.png");
    EXPECT_EQ(data()->getKnowledgeFragmentIcon("nope"), "empty.png");
}

// Skills: names and descriptions translated, the icon's default without a report; every query on an
// unknown skill reports and gives its default.
TEST_F(TableDataTest, Skills) {
    EXPECT_EQ(QfVectorKit::getString(data()->getSkillList(), 0), "sk1");
    EXPECT_EQ(data()->getSkillName("sk1"), "Strength");
    EXPECT_EQ(data()->getSkillDesc("sk1"), "More energy");
    EXPECT_EQ(data()->getSkillIconFile("sk1"), "sk1.png");
    EXPECT_EQ(QfMapKit::getString(data()->getSkillInfo("sk1"), "type"), "maxEnergyBonus");
    EXPECT_EQ(QfMapKit::getInt(data()->getSkillPrerequisite("sk1"), "value"), 3);
    EXPECT_EQ(data()->getSkillIconFile("sk2"), "empty.png");
    EXPECT_EQ(data()->getSkillDesc("sk2"), "");
    EXPECT_EQ(data()->getSkillPrerequisite("sk2"), nullptr);
    EXPECT_TRUE(reports().empty());

    EXPECT_EQ(data()->getSkillName("nope"), "");
    EXPECT_EQ(data()->getSkillDesc("nope"), "");
    EXPECT_EQ(data()->getSkillIconFile("nope"), "empty.png");
    EXPECT_EQ(data()->getSkillInfo("nope"), nullptr);
    EXPECT_EQ(data()->getSkillPrerequisite("nope"), nullptr);
    EXPECT_EQ(reports(), std::vector<std::string>(5, "Skill Data Not Found (nope)"));
}

// Loot boxes: a full record, and the defaults of an empty record and of an unknown box. The bonus cap
// exists for Rare (2) and SuperRare (3) only.
TEST_F(TableDataTest, LootBoxes) {
    EXPECT_EQ(
        QfMapKit::getInt(QfVectorKit::getObject(data()->getLootBoxFixedItemList("box1"), 0), "quantity"), 5);
    EXPECT_NE(QfMapKit::getObject(data()->getLootBoxAllRarityData("box1"), "Normal"), nullptr);
    EXPECT_EQ(data()->getLootBoxRequiredTime("box1"), 3600);
    struct Bonus {
        int rarity;
        int expected;
    };
    for (const Bonus& b : {Bonus{0, 0}, Bonus{1, 0}, Bonus{2, 10}, Bonus{3, 5}, Bonus{4, 0}})
        EXPECT_EQ(data()->getLootBoxMaxBonus("box1", b.rarity), b.expected) << b.rarity;
    EXPECT_EQ(data()->getLootBoxIcon("box1"), "box1.png");
    EXPECT_EQ(data()->getLootBoxOpenAnimCCB("box1"), "box1.ccb");
    EXPECT_EQ(data()->getLootBoxBaseFile("box1"), "box1_base.png");
    EXPECT_EQ(data()->getLootBoxCoverFile("box1"), "box1_cover.png");
    EXPECT_EQ(data()->getLootBoxCollectedSfx("box1"), "box1_sfx");

    for (const char* box : {"box2", "nope"}) {
        EXPECT_EQ(data()->getLootBoxFixedItemList(box), nullptr) << box;
        EXPECT_EQ(data()->getLootBoxAllRarityData(box), nullptr);
        EXPECT_EQ(data()->getLootBoxRequiredTime(box), 0);
        EXPECT_EQ(data()->getLootBoxMaxBonus(box, 2), 0);
        EXPECT_EQ(data()->getLootBoxMaxBonus(box, 3), 0);
        EXPECT_EQ(data()->getLootBoxIcon(box), "empty.png");
        EXPECT_EQ(data()->getLootBoxOpenAnimCCB(box), "TbOpenLootBoxAnimation.ccb");
        EXPECT_EQ(data()->getLootBoxBaseFile(box), "chest_open_lv1_base.png");
        EXPECT_EQ(data()->getLootBoxCoverFile(box), "chest_open_lv1_cover.png");
        EXPECT_EQ(data()->getLootBoxCollectedSfx(box), "");
    }
    EXPECT_TRUE(reports().empty()) << "an unknown box in a present table is no fault";
}

// Without "LootBoxData.plist" each box query reports the missing file and the box, and the file is
// looked for again.
TEST_F(TableDataTest, LootBoxesWithoutTheirFile) {
    removeAsset("LootBoxData.plist");
    EXPECT_EQ(data()->getLootBoxIcon("box1"), "empty.png");
    EXPECT_THAT(reports(), testing::ElementsAre("[GameStateManager] LootBoxData.plist not found",
                                                "[GameStateManager] Loot Box Data Not Found : box1"));
    restoreAsset("LootBoxData.plist");
    EXPECT_EQ(data()->getLootBoxIcon("box1"), "box1.png");
}

// The mummification file joins its tasks to the task table when first read, replacing chapter tasks of
// the same ID; without it the mode has no tasks, silently, for good.
TEST_F(TableDataTest, MummificationTasks) {
    data()->getChapterDataWithChapterID("ch0");
    EXPECT_EQ(data()->getTaskData("m1"), nullptr) << "not read yet";
    EXPECT_EQ(QfVectorKit::getString(data()->getMummificationTaskList(), 0), "m1");
    EXPECT_EQ(data()->getTaskThumbnail("m1"), "m1.png");
    EXPECT_EQ(data()->getTaskThumbnail("shared"), "from_mummification.png");

    GameStateManager::releaseManager();
    pool.clear();
    removeAsset("MummificationData.plist");
    PlistManager::sharedManager()->removeAllPlist();
    QfMap* root = data()->getCachedMummificationDataDict();
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(root->empty());
    EXPECT_EQ(data()->getMummificationTaskList(), nullptr);
    EXPECT_EQ(data()->getTaskData("m1"), nullptr);
    EXPECT_TRUE(reports().empty());
    restoreAsset("MummificationData.plist");
    EXPECT_EQ(data()->getMummificationTaskList(), nullptr) << "looked for once only";
}
