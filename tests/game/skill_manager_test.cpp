// The skills: which are open for the knowledge items complete, the sums of their effects, the maximum
// energy they raise, and the announcement of newly opened skills, on the sample game's data and on skill
// records of every shape.
#include <gmock/gmock.h>

#include <cfloat>
#include <climits>
#include <string>
#include <vector>

#include "knowledge_fixture.h"

using knowledgetest::key;
using knowledgetest::KnowledgeTest;
using knowledgetest::SampleKnowledgeTest;
using knowledgetest::text;
using knowledgetest::texts;
using ::testing::Contains;
using ::testing::HasSubstr;

namespace {

const char* const kSampleSkills[] = {"energy_1", "items_1", "time_1", "score_1", "energy_2"};

struct Bonuses {
    int maxEnergy;
    float freeModeTime;
    int itemCount;
    float score;
};

void expectBonuses(TbSkillManager* skills, const Bonuses& b) {
    EXPECT_EQ(skills->maxEnergyBonus, b.maxEnergy);
    EXPECT_FLOAT_EQ(skills->freeModeTimeBonus, b.freeModeTime);
    EXPECT_EQ(skills->maxHiddenObjectItemCountBonus, b.itemCount);
    EXPECT_FLOAT_EQ(skills->hiddenObjectGameScoreBonus, b.score);
}

// A skill record: its effect and, when cmd is given, its prerequisite; value texts are plist elements.
std::string skill(const std::string& id, const std::string& type, const std::string& value,
                  const std::string& cmd = "", const std::string& required = "") {
    std::string record = key(id) + "<dict>" + key("skillInfo") + "<dict>" + key("type") + text(type) +
                         (value.empty() ? "" : key("value") + value) + "</dict>";
    if (!cmd.empty())
        record += key("prerequisite") + "<dict>" + key("cmd") + text(cmd) +
                  (required.empty() ? "" : key("value") + required) + "</dict>";
    return record + "</dict>";
}

std::string integer(long long value) {
    return "<integer>" + std::to_string(value) + "</integer>";
}
std::string real(const std::string& value) {
    return "<real>" + value + "</real>";
}

}  // namespace

TEST_F(SampleKnowledgeTest, AtTheStartOnlyTheSkillWithoutPrerequisiteCounts) {
    save()->setEnergy(7);
    ASSERT_NE(skills(), nullptr);
    for (const char* id : kSampleSkills)
        EXPECT_EQ(skills()->getSkillUnlocked(id), std::string(id) == "energy_2") << id;
    expectBonuses(skills(), {10, 0, 0, 0});
    // Level 1's 30 and the bonus; the energy itself stays.
    EXPECT_EQ(save()->getMaxEnergy(), 40);
    EXPECT_EQ(save()->getEnergy(), 7);
    EXPECT_TRUE(reports().empty());
}

TEST_F(SampleKnowledgeTest, CompletingKnowledgeOpensItsSkillsOnce) {
    ASSERT_NE(skills(), nullptr);
    completeSampleKnowledge1_1();
    EXPECT_TRUE(skills()->getSkillUnlocked("energy_1"));
    // The members follow the update, not the save.
    EXPECT_EQ(skills()->maxEnergyBonus, 10);

    skills()->updateSkillIsNewState();
    EXPECT_EQ(save()->getSkillIsNew("energy_1"), 1);
    EXPECT_EQ(save()->getSkillIsNew("energy_2"), 1);
    EXPECT_EQ(save()->getSkillIsNew("items_1"), 0);
    EXPECT_TRUE(save()->getShouldShowNewSkillNotification());
    expectBonuses(skills(), {15, 0, 0, 0});
    EXPECT_EQ(save()->getMaxEnergy(), 45);

    // Announced skills are passed over, seen ones keep their state.
    save()->setShouldShowNewSkillNotification(false);
    save()->setSkillIsNew("energy_2", 2);
    skills()->updateSkillIsNewState();
    EXPECT_FALSE(save()->getShouldShowNewSkillNotification());
    EXPECT_EQ(save()->getSkillIsNew("energy_2"), 2);
    EXPECT_EQ(save()->getSkillIsNew("energy_1"), 1);
    EXPECT_EQ(skills()->maxEnergyBonus, 15);

    // Every kind of effect, up to the item of the second chapter.
    completeSampleKnowledge1_2();
    completeSampleKnowledge2_1();
    ASSERT_NE(data()->getChapterDataWithChapterID("mainCH2"), nullptr);
    own({"Fragment2-2-1", "Fragment2-2-2"});
    skills()->updateSkillIsNewState();
    for (const char* id : kSampleSkills) EXPECT_NE(save()->getSkillIsNew(id), 0) << id;
    EXPECT_TRUE(save()->getShouldShowNewSkillNotification());
    expectBonuses(skills(), {15, 2.5f, 1, 0.1f});
}

class SkillRecordsTest : public KnowledgeTest {
  protected:
    // Skills of the test's own, in list order; the library has no item.
    void writeSkills(const std::vector<std::string>& list, const std::string& records) {
        writeKnowledgeData(key("KnowledgeList") + "<array/>" + key("KnowledgeData") + "<dict/>" +
                           key("SkillList") + texts(list) + key("SkillData") + "<dict>" + records +
                           "</dict>");
    }
};

TEST_F(SkillRecordsTest, SkillRecordsOfEveryShapeOpenAndAddSafely) {
    const std::string records =
        skill("e2", "maxEnergyBonus", integer(2), "requireKnowledgeCount", integer(0)) +
        skill("e3", "maxEnergyBonus", integer(3)) +
        skill("otherCmd", "freeModeTimeBonus", text("1.5"), "requireLevel", integer(99)) +
        skill("locked", "maxHiddenObjectItemCountBonus", integer(4), "requireKnowledgeCount", integer(1)) +
        skill("noCount", "maxHiddenObjectItemCountBonus", integer(2), "requireKnowledgeCount") +
        skill("strange", "luckBonus", integer(5)) +
        skill("negative", "hiddenObjectGameScoreBonus", real("-0.5")) +
        skill("noValue", "hiddenObjectGameScoreBonus", "") +
        skill("score", "hiddenObjectGameScoreBonus", real("0.25")) +
        skill("word", "freeModeTimeBonus", text("fast"));
    const struct {
        const char* id;
        bool open;
    } cases[] = {{"e2", true},      {"e3", true},      {"otherCmd", true}, {"locked", false},
                 {"noCount", true}, {"strange", true}, {"negative", true}, {"noValue", true},
                 {"score", true},   {"word", true},    {"ghost", true}};
    std::vector<std::string> list;
    for (const auto& c : cases) list.push_back(c.id);
    writeSkills(list, records);

    ASSERT_NE(skills(), nullptr);
    const std::vector<std::string> built = reports();
    EXPECT_THAT(built, Contains(HasSubstr("Skill Data Not Found (ghost)")));
    EXPECT_THAT(built, Contains(HasSubstr("skill negative: \"value\" is below 0")));
    EXPECT_THAT(built, Contains(HasSubstr("skill word: \"value\" is not a number")));
    for (const auto& c : cases) EXPECT_EQ(skills()->getSkillUnlocked(c.id), c.open) << c.id;
    // Two energy bonuses summed onto level 1's 20.
    expectBonuses(skills(), {5, 1.5f, 2, 0.25f});
    EXPECT_EQ(save()->getMaxEnergy(), 25);

    // A skill of an unknown type is announced like any other.
    skills()->updateSkillIsNewState();
    EXPECT_EQ(save()->getSkillIsNew("strange"), 1);
    EXPECT_EQ(save()->getSkillIsNew("locked"), 0);
    expectBonuses(skills(), {5, 1.5f, 2, 0.25f});
}

TEST_F(SkillRecordsTest, SumsStopAtTheLimits) {
    writeSkills({"e1", "e2", "t1", "t2", "huge"},
                skill("e1", "maxEnergyBonus", integer(INT_MAX - 1000)) +
                    skill("e2", "maxEnergyBonus", integer(2000)) +
                    skill("t1", "freeModeTimeBonus", real("3e38")) +
                    skill("t2", "freeModeTimeBonus", real("3e38")) +
                    skill("huge", "hiddenObjectGameScoreBonus", real("1e39")));
    ASSERT_NE(skills(), nullptr);
    EXPECT_THAT(reports(), Contains(HasSubstr("skill huge: \"value\" is not a number")));
    expectBonuses(skills(), {INT_MAX, FLT_MAX, 0, 0});
    EXPECT_EQ(save()->getMaxEnergy(), INT_MAX);

    const struct {
        int level, bonus, expected;
    } cases[] = {{20, 5, 25}, {INT_MAX - 1, 5, INT_MAX}, {20, INT_MAX, INT_MAX}, {0, 0, 0}};
    for (const auto& c : cases) EXPECT_EQ(tbSkilledMaxEnergy(c.level, c.bonus), c.expected) << c.level;
}

// The title screen makes the manager before the save is set up: without the level's maximum energy the
// saved maximum stays as it is.
TEST_F(SkillRecordsTest, WithoutTheLevelsMaximumEnergyTheSavedMaximumStays) {
    writeSkills({"e3"}, skill("e3", "maxEnergyBonus", integer(3)));
    removeAsset("PlayerInfoData.plist");
    save()->setMaxEnergy(17);
    ASSERT_NE(skills(), nullptr);
    EXPECT_EQ(skills()->maxEnergyBonus, 3);
    EXPECT_EQ(save()->getMaxEnergy(), 17);
    EXPECT_THAT(reports(), Contains(HasSubstr("Maximum energy not updated")));
}

TEST_F(KnowledgeTest, WithoutTheKnowledgeFileNoSkillAddsAnything) {
    removeAsset("KnowledgeData.plist");
    ASSERT_NE(skills(), nullptr);
    expectBonuses(skills(), {0, 0, 0, 0});
    EXPECT_EQ(save()->getMaxEnergy(), 20);
    skills()->updateSkillIsNewState();
    EXPECT_FALSE(save()->getShouldShowNewSkillNotification());
}
