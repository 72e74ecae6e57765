// The player's progression: level from experience, level-ups with their maximum energy, refill and
// announcements, energy above the maximum and its recovery on the root scene's clock, and the sums that
// stop at the int limits.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "engine/director.h"
#include "engine/jni_helper.h"
#include "foundation/PlistManager.h"
#include "foundation/QfDirector.h"
#include "foundation/QfGLView.h"
#include "framework/RootScene.h"
#include "game/core/TbSkillManager.h"
#include "game/hiddenobject/TbHiddenObjectManager.h"
#include "progression_fixture.h"
#include "support/jvm.h"

namespace {

using progressiontest::ProgressionTest;
using Heard = std::vector<std::string>;

// Records each level-up with the level the player has at that moment.
class LevelUpRecordingSave : public TbGameSaveManager {
  public:
    static LevelUpRecordingSave* createInstance() { return qfCreateInstance<LevelUpRecordingSave>(); }
    void handleLevelUp() override {
        levelUps.push_back(getPlayerLevel());
        TbGameSaveManager::handleLevelUp();
    }
    std::vector<int> levelUps;
};

// Level records of "PlayerInfoData.plist" as XML.
std::string level(int number, const std::string& body) {
    return "<key>" + std::to_string(number) + "</key><dict>" + body + "</dict>";
}
std::string integer(const char* key, int value) {
    return std::string("<key>") + key + "</key><integer>" + std::to_string(value) + "</integer>";
}

class PlayerProgressionTest : public ProgressionTest {
  protected:
    static std::string levelFile(const std::string& records) {
        return plist("<key>LevelData</key><dict>" + records + "</dict>");
    }

    // The recording save, the skills (bonus 3) and the player at an experience with the given energy,
    // with everything announced so far delivered and forgotten.
    LevelUpRecordingSave* arrange(int exp, int energy, int maxEnergy) {
        AutoClassManager::sharedManager()->registerAutoClass(
            "TbGameSaveManager", []() -> engine::Ref* { return LevelUpRecordingSave::createInstance(); });
        auto* recorder = dynamic_cast<LevelUpRecordingSave*>(save());
        EXPECT_NE(recorder, nullptr);
        TbSkillManager* skills = TbSkillManager::sharedManager();
        EXPECT_EQ(skills->maxEnergyBonus, 3);
        player()->setExp(exp);
        player()->setMaxEnergy(maxEnergy);
        player()->setEnergy(energy, true);
        drain();
        heard();
        reports();
        return recorder;
    }
};

// Thresholds 0, 100, 250, 450, 700 and 1000 for levels 1 to 6.
TEST_F(PlayerProgressionTest, LevelArithmeticFollowsTheThresholds) {
    EXPECT_EQ(data()->getMaxLevel(), 6);
    struct ByExp {
        int exp;
        int level;
        int current;
    };
    const ByExp byExp[] = {
        {INT_MIN, 1, INT_MIN}, {-5, 1, -5}, {0, 1, 0},     {99, 1, 99},   {100, 2, 0},
        {249, 2, 149},         {250, 3, 0}, {699, 4, 249}, {999, 5, 299}, {1000, 6, 1000},
        {INT_MAX, 6, INT_MAX},
    };
    for (const ByExp& c : byExp) {
        EXPECT_EQ(data()->getLevelByExp(c.exp), c.level) << c.exp;
        EXPECT_EQ(data()->getCurrentExp(c.exp), c.current) << c.exp;
    }
    struct Requirement {
        int level;
        int exp;
    };
    // The last level spans its own threshold; levels without a record span nothing known.
    const Requirement requirements[] = {{1, 100}, {2, 150}, {5, 300},     {6, 1000},
                                        {0, -2},  {7, -2},  {INT_MAX, -2}};
    for (const Requirement& c : requirements)
        EXPECT_EQ(data()->getCurrentExpRequirement(c.level), c.exp) << c.level;

    player()->setExp(260);
    EXPECT_EQ(save()->getPlayerLevel(), 3);
}

// A gain from level 3 over level 4 to level 5 levels up once, at level 5: the maximum becomes level 5's
// plus the skill bonus, the energy is refilled to it, and each change is announced once, at the next
// drain, with its old and new value.
TEST_F(PlayerProgressionTest, AGainAcrossSeveralLevelsLevelsUpOnce) {
    LevelUpRecordingSave* recorder = arrange(260, 5, 28);

    recorder->addPlayerExp(500);
    EXPECT_EQ(recorder->levelUps, std::vector<int>{5});
    EXPECT_EQ(recorder->getPlayerExp(), 760);
    EXPECT_EQ(recorder->getMaxEnergy(), 33);
    EXPECT_EQ(recorder->getEnergy(), 33);
    EXPECT_TRUE(heard().empty()) << "delivered at the next drain";
    drain();
    EXPECT_EQ(heard(), (Heard{"maxEnergy", "energy 5->33", "exp 260->760"}));

    // A gain within the level: no level-up, only the experience.
    recorder->addPlayerExp(10);
    drain();
    EXPECT_EQ(recorder->levelUps.size(), 1u);
    EXPECT_EQ(heard(), Heard{"exp 760->770"});
}

// Rewards are added without a cap; a level-up raises the maximum but does not lower such energy.
TEST_F(PlayerProgressionTest, ALevelUpKeepsEnergyAboveTheNewMaximum) {
    LevelUpRecordingSave* recorder = arrange(650, 30, 31);
    recorder->addEnergy(20);
    EXPECT_EQ(recorder->getEnergy(), 50);

    recorder->addPlayerExp(100);
    EXPECT_EQ(recorder->levelUps, std::vector<int>{5});
    EXPECT_EQ(recorder->getMaxEnergy(), 33);
    EXPECT_EQ(recorder->getEnergy(), 50);
    drain();
    EXPECT_EQ(heard(), (Heard{"energy 30->50", "maxEnergy", "exp 650->750"}));
}

// Experience stops at the last level's threshold; the announcement carries what was asked for. From
// then on a gain changes and announces nothing.
TEST_F(PlayerProgressionTest, ExperienceStopsAtTheLastLevelsThreshold) {
    LevelUpRecordingSave* recorder = arrange(900, 30, 33);
    recorder->addPlayerExp(500);
    EXPECT_EQ(recorder->getPlayerExp(), 1000);
    EXPECT_EQ(recorder->getPlayerLevel(), 6);
    EXPECT_EQ(recorder->levelUps, std::vector<int>{6});
    drain();
    EXPECT_EQ(heard(), (Heard{"maxEnergy", "energy 30->38", "exp 900->1400"}));

    recorder->addPlayerExp(10);
    recorder->addPlayerExp(INT_MAX);
    EXPECT_EQ(recorder->getPlayerExp(), 1000);
    drain();
    EXPECT_TRUE(heard().empty());
    EXPECT_EQ(recorder->levelUps.size(), 1u);
}

// A last threshold at the int limit: the sum stops there instead of wrapping below it.
TEST_F(PlayerProgressionTest, AGainStopsAtTheIntLimit) {
    writeAsset("PlayerInfoData.plist",
               levelFile(level(1, integer("totalExp", 0) + integer("maxEnergy", 20)) +
                         level(2, integer("totalExp", INT_MAX) + integer("maxEnergy", 25))));
    LevelUpRecordingSave* recorder = arrange(INT_MAX - 10, 20, 23);
    recorder->addPlayerExp(100);
    EXPECT_EQ(recorder->getPlayerExp(), INT_MAX);
    EXPECT_EQ(recorder->levelUps, std::vector<int>{2});
    drain();
    EXPECT_EQ(heard(), (Heard{"maxEnergy", "energy 20->28",
                              "exp " + std::to_string(INT_MAX - 10) + "->" + std::to_string(INT_MAX)}));
}

// The level table's shapes: the levels are the records 1 to N without a gap. Without any, the level is
// 0 and equals the maximum, so experience is never added.
TEST_F(PlayerProgressionTest, LevelTableShapes) {
    struct Case {
        const char* what;
        std::string file;  // empty: no file
        int maxLevel;
        bool reported;
    };
    const std::string one = integer("totalExp", 0) + integer("maxEnergy", 20);
    const std::string two = integer("totalExp", 100) + integer("maxEnergy", 22);
    const Case cases[] = {
        {"no file", "", 0, true},
        {"no records", levelFile(""), 0, false},
        {"a stray key", levelFile(level(1, one) + level(2, two) + "<key>01</key><dict/>"), 2, true},
        {"a gap", levelFile(level(1, one) + level(3, two)), 1, true},
        {"a record that is no dictionary", levelFile(level(1, one) + "<key>2</key><string>x</string>"), 1,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The level file is read once per manager, through the property-list cache.
        GameStateManager::releaseManager();
        PlistManager::releaseManager();
        if (c.file.empty()) {
            removeAsset("PlayerInfoData.plist");
        } else {
            writeAsset("PlayerInfoData.plist", c.file);
        }
        player()->setExp(50);
        EXPECT_EQ(data()->getMaxLevel(), c.maxLevel);
        EXPECT_EQ(data()->getMaxLevel(), c.maxLevel);
        EXPECT_EQ(reports().size(), c.reported ? 1u : 0u);
        if (c.maxLevel > 0) continue;
        EXPECT_EQ(save()->getPlayerLevel(), 0);
        EXPECT_EQ(data()->getCurrentExp(50), -2);
        save()->addPlayerExp(30);
        EXPECT_EQ(save()->getPlayerExp(), 50);
        drain();
        EXPECT_TRUE(heard().empty());
    }
}

// Without the reached level's "maxEnergy" the data's missing marker (-2) would become the maximum and
// empty the bar: the maximum and the energy stay, and the fault is reported.
TEST_F(PlayerProgressionTest, WithoutTheLevelsMaxEnergyALevelUpKeepsTheMaximum) {
    writeAsset("PlayerInfoData.plist",
               levelFile(level(1, integer("totalExp", 0) + integer("maxEnergy", 20)) +
                         level(2, integer("totalExp", 100)) +
                         level(3, integer("totalExp", 200) + integer("maxEnergy", 25))));
    LevelUpRecordingSave* recorder = arrange(50, 12, 20);
    recorder->addPlayerExp(60);
    EXPECT_EQ(recorder->levelUps, std::vector<int>{2});
    EXPECT_EQ(recorder->getMaxEnergy(), 20);
    EXPECT_EQ(recorder->getEnergy(), 12);
    EXPECT_TRUE(reported("lacks \"maxEnergy\""));
    drain();
    EXPECT_EQ(heard(), Heard{"exp 50->110"});
}

// setEnergy with the current value stores and posts nothing, not even the player state's own change;
// setMaxEnergy posts every time. The save's forwards go through the same rule.
TEST_F(PlayerProgressionTest, EnergyChangesAreAnnouncedWithTheirValues) {
    struct Observer : engine::Ref {};
    Observer observer;
    int stored = 0;
    QfNotificationCenter::sharedManager()->addObserver(
        &observer, [&](QfNotification*) { ++stored; }, GameStateManager::kEnergyOnChangedNotification,
        nullptr);

    const int initial = player()->getEnergy();
    ASSERT_NE(initial, 7);
    player()->setEnergy(7, true);
    EXPECT_EQ(stored, 1);
    player()->setEnergy(7, false);
    save()->setEnergy(7);
    save()->addEnergy(0);
    EXPECT_EQ(stored, 1);
    save()->setMaxEnergy(20);
    save()->setMaxEnergy(20);
    EXPECT_TRUE(save()->spendEnergy(3));
    EXPECT_FALSE(save()->spendEnergy(5));
    save()->addEnergy(2);
    EXPECT_EQ(save()->getEnergy(), 6);
    drain();
    EXPECT_EQ(heard(), (Heard{"energy " + std::to_string(initial) + "->7", "maxEnergy", "maxEnergy",
                              "energy 7->4", "energy 4->6"}));

    // Sums stop at the int limits.
    save()->setEnergy(INT_MAX - 1);
    save()->addEnergy(10);
    EXPECT_EQ(save()->getEnergy(), INT_MAX);
    player()->setGamePoint(INT_MAX - 5, true);
    save()->addGamePoint(10);
    EXPECT_EQ(save()->getGamePoint(), INT_MAX);
    drain();
    EXPECT_EQ(heard(), (Heard{"energy 6->" + std::to_string(INT_MAX - 1),
                              "energy " + std::to_string(INT_MAX - 1) + "->" + std::to_string(INT_MAX),
                              "gamePoint " + std::to_string(INT_MAX - 5) + "->" + std::to_string(INT_MAX)}));
    QfNotificationCenter::sharedManager()->removeAllObservers(&observer);
}

// The analytics event of a level-up names the scene being played, when there is one.
TEST_F(PlayerProgressionTest, ALevelUpIsReportedWithTheScenePlaying) {
    QFTEST_REQUIRE_JVM();
    const char* const java = "com/quillfen/QfPortableGameClient/Vantor/VantorWrapper";
    auto takeCalls = [java] {
        return engine::JniHelper::callStaticStringMethod(java, "takeRecordedCalls", "()Ljava/lang/String;")
            .value_or("<no Java>");
    };
    LevelUpRecordingSave* recorder = arrange(0, 20, 20);
    takeCalls();
    recorder->addPlayerExp(100);
    EXPECT_EQ(takeCalls(), R"(reportAppEvent("Level Up", "{"level":2}"))");
    TbHiddenObjectManager::sharedManager()->setSceneName("sSteps");
    recorder->addPlayerExp(150);
    // The dictionary's own order decides the order of the fields.
    const std::string call = takeCalls();
    EXPECT_EQ(call.rfind(R"(reportAppEvent("Level Up", "{)", 0), 0u) << call;
    EXPECT_NE(call.find(R"("level":3)"), std::string::npos) << call;
    EXPECT_NE(call.find(R"("scene playing":"sSteps")"), std::string::npos) << call;
    EXPECT_EQ(call.find("reportAppEvent", 1), std::string::npos) << call;
}

// Energy from rewards stands above the maximum, and the root scene's clock recovers nothing until
// spending takes it below; then one unit per 120 s of trusted time, each announced, up to the maximum.
TEST_F(ProgressionTest, TheEnergyClockWaitsWhileEnergyIsAboveTheMaximum) {
    EXPECT_EQ(player()->getEnergyRecoverInterval(), 120.0);
    engine::Director* director = QfDirector::getInstance();
    director->setOpenGLView(QfGLView::createWithRect("game", engine::Rect(0, 0, 480, 320)));
    RootScene::setServerLoginHandler([] {});
    RootScene* root = RootScene::sharedManager();
    ASSERT_NE(root, nullptr);
    director->runWithScene(root);
    root->setEnergyClockEnabled(true);
    save()->setMaxEnergy(20);
    save()->setEnergy(20);
    save()->addEnergy(6);
    director->runFrame(1.5f);
    heard();

    advance(1000);
    director->runFrame(1.5f);
    EXPECT_EQ(save()->getEnergy(), 26);
    EXPECT_EQ(player()->getEnergyStartRecoverTime(), 0.0);

    ASSERT_TRUE(save()->spendEnergy(10));
    EXPECT_EQ(player()->getEnergyStartRecoverTime(), now());
    director->runFrame(1.5f);
    EXPECT_EQ(heard(), Heard{"energy 26->16"});
    for (int energy = 17; energy <= 18; ++energy) {
        advance(119);
        director->runFrame(1.5f);
        EXPECT_EQ(save()->getEnergy(), energy - 1);
        advance(1);
        director->runFrame(1.5f);
        EXPECT_EQ(save()->getEnergy(), energy);
    }
    advance(100000);
    director->runFrame(1.5f);
    EXPECT_EQ(save()->getEnergy(), 20);
    EXPECT_EQ(player()->getEnergyStartRecoverTime(), 0.0);
    EXPECT_EQ(heard(), (Heard{"energy 16->17", "energy 17->18", "energy 18->20"}));
}

}  // namespace
