// A normal hidden-object round of the sample game's first scene, as the playing screen drives it: the word
// list with its key object first, finds in the list order with the combo's steps, its decay and a wrong
// tap, hints spent and refilled, the automatic hint, and the end, which pays its bonuses, experience,
// finds and the scene's accumulated score exactly once.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/jni_helper.h"
#include "game/core/TbGameSaveManager.h"
#include "hidden_object_fixture.h"
#include "support/jvm.h"

namespace {

using gametest::kFrame;
using hotest::RoundTest;

const char* const kScene = "ch1_ho1_main";

// The tables the round pays by, at their edges.
TEST(HiddenObjectRules, BonusAndComboTables) {
    const struct {
        float seconds;
        int bonus;
    } times[] = {{0, 10000}, {10.0f, 10000}, {10.1f, 7000}, {20, 7000}, {25, 5500},
                 {30, 4000}, {35, 2500},     {40, 1000},    {40.5f, 0}, {600, 0}};
    for (const auto& t : times)
        EXPECT_EQ(TbHiddenObjectManager::timeBonusFor(t.seconds), t.bonus) << t.seconds;

    const int hints[][2] = {{0, 24000}, {1, 16000}, {2, 8000}, {3, 0}, {7, 0}};
    for (const auto& h : hints) EXPECT_EQ(TbHiddenObjectManager::hintsBonusFor(h[0]), h[1]) << h[0];

    const float windows[][2] = {{0, 0}, {1, 0}, {2, 11}, {3, 8}, {4, 7}, {5, 0}};
    for (const auto& w : windows)
        EXPECT_EQ(TbHiddenObjectManager::comboWindowFor(static_cast<int>(w[0])), w[1]) << w[0];

    const struct {
        int combo;
        float skill;
        int score;
    } finds[] = {{1, 0, 10000}, {2, 0, 12000},     {3, 0, 14000},
                 {4, 0, 16000}, {1, 0.25f, 12500}, {4, 0.5f, 21000}};
    for (const auto& f : finds)
        EXPECT_EQ(TbHiddenObjectManager::findScoreFor(f.combo, f.skill), f.score)
            << f.combo << " " << f.skill;

    const float rounds[] = {20, 16, 12, 8, 6, 4, 20};
    for (int r = 0; r < 7; ++r) EXPECT_EQ(TbHiddenObjectManager::challengeRoundSeconds(r), rounds[r]) << r;
    EXPECT_EQ(TbHiddenObjectManager::challengeRoundSeconds(-1), 20);

    const std::string levels[] = {"", "Lv1", "Lv1", "Lv2", "Lv2", "Lv2", "Lv3"};
    for (int r = 0; r <= 6; ++r) EXPECT_EQ(TbHiddenObjectManager::challengeBoxLevel(r, 6), levels[r]) << r;
}

// A whole round: the key object is sought first, the others drawn from the eligible objects (never the
// knowledge object, nor the one behind a star); quick finds score by the combo's steps; the end pays time
// and hints bonuses once, however many frames follow, grants 100 experience (a level-up refills the energy
// in the result), saves the finds and the key object, and accumulates the scene's score toward its stars.
// The next play of the scene no longer holds the key object and now offers the object the first star
// opened.
void playWholeRound(RoundTest& test, float scoreSkill, int countSkill, int stageScore) {
    TbSkillManager::sharedManager()->hiddenObjectGameScoreBonus = scoreSkill;
    TbSkillManager::sharedManager()->maxHiddenObjectItemCountBonus = countSkill;
    TbGameSaveManager* save = TbGameSaveManager::sharedManager();
    TbHiddenObjectManager* manager = TbHiddenObjectManager::sharedManager();
    save->setEnergy(10);
    const std::string maxEnergy = std::to_string(save->getMaxEnergy());
    const int target = 6 + countSkill;

    test.play("mainCH1", kScene);
    EXPECT_EQ(manager->getTargetObjectNumber(), target);
    EXPECT_EQ(manager->getRemainingObjects(), target);
    EXPECT_EQ(manager->getAllObjects()->size(), 10u);
    const std::vector<std::string> panel = test.shown();
    EXPECT_EQ(panel[0], "33");
    for (const std::string& id : panel) {
        EXPECT_NE(id, "27");  // knowledge object
        EXPECT_NE(id, "30");  // behind the first star
        EXPECT_NE(id, "");
    }
    EXPECT_EQ(manager->getWordList()->size(), static_cast<size_t>(countSkill));
    std::vector<std::string> sought = panel;
    for (const std::string& id : RoundTest::ids(manager->getWordList())) sought.push_back(id);

    // Slot by slot: a waiting object takes the slot a find frees.
    std::vector<std::string> found = test.findAll(0.5f);
    EXPECT_EQ(RoundTest::ids(manager->getFoundObjects()), found);
    ASSERT_EQ(found.size(), sought.size());
    EXPECT_EQ(found[0], "33");
    if (countSkill > 0) {
        EXPECT_EQ(found[1], sought.back());
    }
    std::sort(found.begin(), found.end());
    std::sort(sought.begin(), sought.end());
    EXPECT_EQ(found, sought);
    EXPECT_EQ(manager->getStageScore(), stageScore);
    EXPECT_EQ(manager->getRemainingObjects(), 0);
    EXPECT_EQ(manager->getCombo(), 4);
    EXPECT_TRUE(test.take().empty());

    test.run(2.0f);  // a screen that does not handle the end changes nothing
    const int total = stageScore + 10000 + 24000;
    EXPECT_EQ(test.take(),
              (gametest::Log{"end stageScore=" + std::to_string(stageScore) +
                             " timeBonus=10000 hintsBonus=24000 totalScore=" + std::to_string(total) +
                             " oldScore=0 newScore=" + std::to_string(total) +
                             " oldExp=0 newExp=100 oldEnergy=10 newEnergy=" + maxEnergy}));
    EXPECT_EQ(manager->getGameState(), kTbHOGameStateFinished);
    EXPECT_FALSE(manager->HiddenObjClicked(manager->getObjectByID("33")));
    EXPECT_EQ(save->getSceneTotalScore(kScene), total);
    EXPECT_EQ(save->getPlayerExp(), 100);
    EXPECT_TRUE(save->getSceneKeyObjectUnlocked(kScene, "33"));
    for (const std::string& id : sought)
        EXPECT_TRUE(save->getIsSceneCollectionItemUnlocked(kScene, id)) << id;
    EXPECT_FALSE(save->getIsSceneCollectionItemUnlocked(kScene, "27"));
    // Thresholds 50000, 150000, 300000.
    EXPECT_EQ(save->getSceneLastStar(kScene), total >= 150000 ? 2 : 1);
    EXPECT_FLOAT_EQ(save->getSceneStarProcess(kScene, 1), std::min(1.0f, (total - 50000) / 100000.0f));
    EXPECT_FLOAT_EQ(save->getSceneStarProcess(kScene, 2), std::max(0.0f, (total - 150000) / 150000.0f));

    // Played again: the key object stays found, the star's object is now sought, the score adds up.
    test.play("mainCH1", kScene);
    EXPECT_EQ(manager->getObjectByID("33"), nullptr);
    EXPECT_EQ(manager->getAllObjects()->size(), 9u);
    ASSERT_NE(manager->getObjectByID("30"), nullptr);
    EXPECT_TRUE(manager->isPrerequisiteFulfilled(manager->getObjectByID("30")->getPrerequisiteArray()));
    EXPECT_EQ(manager->getStageScore(), 0);
    EXPECT_EQ(manager->getCombo(), 1);
    EXPECT_EQ(manager->getHints(), 3);
    test.findAll(1.0f);
    test.run(kFrame);
    const gametest::Log second = test.take();
    ASSERT_EQ(second.size(), 1u);
    EXPECT_NE(second[0].find(" oldScore=" + std::to_string(total) + " "), std::string::npos) << second[0];
    EXPECT_NE(second[0].find(" oldExp=100 newExp=200 "), std::string::npos) << second[0];
    EXPECT_EQ(save->getPlayerExp(), 200);
}

TEST_F(RoundTest, ANormalRoundPaysOnce) {
    startGame();
    playWholeRound(*this, 0, 0, 10000 + 12000 + 14000 + 16000 * 3);
}

TEST_F(RoundTest, ANormalRoundPaysOnceWithTheSkills) {
    startGame();
    playWholeRound(*this, 0.5f, 1, 15000 + 17000 + 19000 + 21000 * 4);
}

// The combo falls one step when its window runs out, each step with its own window and the sound; a wrong
// tap costs a second of the window (not below 0) and a second on the clock.
TEST_F(RoundTest, ComboDecaysStepByStepAndAWrongTapShortensIt) {
    startGame();
    play("mainCH1", kScene);
    ASSERT_TRUE(manager()->HiddenObjClicked(firstShown()));
    ASSERT_TRUE(manager()->HiddenObjClicked(firstShown()));
    EXPECT_EQ(manager()->getCombo(), 3);
    EXPECT_EQ(manager()->getComboTimeLeft(), 8);
    played();

    run(8 - kFrame);
    EXPECT_EQ(manager()->getCombo(), 3);
    run(kFrame);
    EXPECT_EQ(manager()->getCombo(), 2);
    EXPECT_EQ(manager()->getComboTimeLeft(), 11);
    EXPECT_EQ(played(), (gametest::Log{"sfx_scoreComboGone"}));
    run(11);
    EXPECT_EQ(manager()->getCombo(), 1);
    EXPECT_EQ(played(), (gametest::Log{"sfx_scoreComboGone"}));
    run(5);
    EXPECT_TRUE(played().empty());

    ASSERT_TRUE(manager()->HiddenObjClicked(firstShown()));
    EXPECT_EQ(manager()->getStageScore(), 10000 + 12000 + 10000);
    run(10.59375f);  // 0.40625 s of the window left
    const float clock = manager()->getElapsedTime();
    manager()->wrongTap();
    EXPECT_EQ(manager()->getComboTimeLeft(), 0);
    EXPECT_EQ(manager()->getElapsedTime(), clock + 1);
    EXPECT_EQ(manager()->getCombo(), 2);
    run(kFrame);
    EXPECT_EQ(manager()->getCombo(), 1);
    EXPECT_EQ(played(), (gametest::Log{"sfx_scoreComboGone"}));
}

// Hints: the button spends them down to none; with none left one comes back after 10 s, and only one,
// the next 10 s starting once it is spent. A button hint starts on the first shown object once; while it
// runs further presses still spend but announce nothing. All four used leave no hints bonus.
TEST_F(RoundTest, HintsAreSpentAndRefilledOneAtATime) {
    startGame();
    play("mainCH1", kScene);
    TbHiddenGameObject* first = firstShown();
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(manager()->useHint());
    EXPECT_FALSE(manager()->useHint());
    EXPECT_EQ(manager()->getHints(), 0);
    EXPECT_EQ(manager()->getHintsUsed(), 3);
    EXPECT_EQ(take(), (gametest::Log{"hint " + first->getID()}));
    EXPECT_EQ(first->getCurrentHintType(), TbHiddenGameObject::kHintButton);

    run(10 - kFrame);
    EXPECT_EQ(manager()->getHints(), 0);
    run(kFrame);
    EXPECT_EQ(manager()->getHints(), 1);
    EXPECT_EQ(take(), (gametest::Log{"refill"}));
    run(25);
    EXPECT_EQ(manager()->getHints(), 1);
    EXPECT_TRUE(take().empty());

    manager()->HiddenObjClicked(first);
    EXPECT_TRUE(manager()->useHint());
    EXPECT_EQ(take(), (gametest::Log{"hint " + firstShown()->getID()}));
    run(10);
    EXPECT_EQ(manager()->getHints(), 1);
    EXPECT_EQ(take(), (gametest::Log{"refill"}));
    EXPECT_EQ(manager()->getHintsUsed(), 4);
    EXPECT_EQ(manager()->getHintsBonus(), 0);
}

// After more than 20 s without a find an automatic hint starts on the first shown object, once, however
// long the idling goes on; a find restarts the idle time. The tutorial round, without automatic hints,
// never hints; a pause stops everything, and pauses nest.
TEST_F(RoundTest, TheAutomaticHintComesAfterTwentyIdleSeconds) {
    startGame();
    play("mainCH1", kScene);
    run(20);
    EXPECT_TRUE(take().empty());
    run(kFrame);
    TbHiddenGameObject* hinted = firstShown();
    EXPECT_EQ(take(), (gametest::Log{"hint " + hinted->getID()}));
    EXPECT_EQ(hinted->getCurrentHintType(), TbHiddenGameObject::kHintAuto);
    EXPECT_EQ(hinted->getNumberOfRunningActions(), 1u);
    run(30);
    EXPECT_TRUE(take().empty());

    manager()->HiddenObjClicked(hinted);
    EXPECT_EQ(manager()->getIdleTime(), 0);
    run(20 + kFrame);
    EXPECT_EQ(take(), (gametest::Log{"hint " + firstShown()->getID()}));

    manager()->gamePause();
    manager()->gamePause();
    manager()->gameResume();
    const float clock = manager()->getElapsedTime();
    run(5);
    EXPECT_EQ(manager()->getElapsedTime(), clock);
    manager()->gameResume();
    run(1);
    EXPECT_EQ(manager()->getElapsedTime(), clock + 1);

    manager()->setIsTutorial(true);
    manager()->setShouldShowHints(false);
    play("mainCH1", kScene);
    run(40);
    EXPECT_EQ(manager()->getIdleTime(), 0);
    EXPECT_TRUE(take().empty());
}

// The tutorial round seeks its six named objects in their order and always pays the same.
TEST_F(RoundTest, TheTutorialRoundSeeksItsObjectsInOrder) {
    startGame();
    manager()->setIsTutorial(true);
    manager()->setShouldShowHints(false);
    play("mainCH1", kScene);
    const int energy = save()->getEnergy();
    const int maxEnergy = save()->getMaxEnergy();
    ASSERT_LT(energy, maxEnergy);
    EXPECT_EQ(shown(), (std::vector<std::string>{"24", "36", "44", "41", "33", "37"}));
    EXPECT_EQ(manager()->getTargetObjectNumber(), 6);
    findAll(3.0f);
    run(kFrame);
    EXPECT_EQ(take(), (gametest::Log{"end stageScore=88000 timeBonus=0 hintsBonus=40000 totalScore=128000 "
                                     "oldScore=0 newScore=128000 oldExp=0 newExp=100 oldEnergy=" +
                                     std::to_string(energy) + " newEnergy=" + std::to_string(maxEnergy)}));
    EXPECT_EQ(save()->getSceneTotalScore(kScene), 128000);
    EXPECT_TRUE(save()->getSceneKeyObjectUnlocked(kScene, "33"));
}

// Only a shown object can be found, and once: a repeated find, an object still waiting for a slot, one the
// round never seeks and a null one score nothing and change nothing.
TEST_F(RoundTest, OnlyAShownObjectScoresAndOnlyOnce) {
    startGame();
    TbSkillManager::sharedManager()->maxHiddenObjectItemCountBonus = 1;
    play("mainCH1", kScene);
    ASSERT_EQ(manager()->getWordList()->size(), 1u);
    TbHiddenGameObject* waiting = manager()->getWordList()->at(0);
    TbHiddenGameObject* first = firstShown();
    ASSERT_TRUE(manager()->HiddenObjClicked(first));
    EXPECT_EQ(manager()->getDisplayWordListHiddenObjIndex(waiting), 0);  // took the freed slot

    ASSERT_NE(manager()->getObjectByID("27"), nullptr);
    TbHiddenGameObject* notSought[] = {first, manager()->getObjectByID("27"), nullptr};
    for (TbHiddenGameObject* object : notSought) {
        EXPECT_FALSE(manager()->HiddenObjClicked(object));
        EXPECT_EQ(manager()->getStageScore(), 10000);
        EXPECT_EQ(manager()->getCombo(), 2);
        EXPECT_EQ(manager()->getFoundObjects()->size(), 1u);
        EXPECT_EQ(manager()->getRemainingObjects(), 6);
    }
    EXPECT_EQ(manager()->getDisplayWordListHiddenObjIndex(first), -1);
    EXPECT_FALSE(first->getEnabled());
    EXPECT_TRUE(waiting->getEnabled());
}

// The objects' conditions against the real save: stars of this scene, another scene's key object, a task,
// a chapter; unknown kinds hold, malformed ones are reported and ignored.
TEST_F(RoundTest, PrerequisitesAreCheckedAgainstTheSave) {
    startGame();
    play("mainCH1", kScene);
    const struct {
        const char* condition;
        bool before;
        bool after;
        const char* reported;
    } cases[] = {
        {"star:1", false, true, nullptr},
        {"ObjectFound:ch1_ho2_main:59", false, true, nullptr},
        {"TaskCompleted:ch1_s1_mn1", false, true, nullptr},
        {"ChapterCompleted:mainCH1", false, false, nullptr},
        {"ObjectFound:59", true, true, "Wrong prerequisite format ObjectFound:59"},
        {"star", true, true, "Wrong prerequisite format star"},
        {"weather:rain", true, true, nullptr},
        {"", true, true, "Wrong prerequisite format "},
    };
    reports();
    for (const auto& c : cases) {
        EXPECT_EQ(manager()->isPrerequisiteFulfilled(texts({c.condition})), c.before) << c.condition;
        const gametest::Log said = reports();
        EXPECT_EQ(said.size(), c.reported ? 1u : 0u) << c.condition;
        if (c.reported && !said.empty()) {
            EXPECT_EQ(said[0], c.reported);
        }
    }
    EXPECT_TRUE(manager()->isPrerequisiteFulfilled(nullptr));
    EXPECT_TRUE(manager()->isPrerequisiteFulfilled(texts({})));
    EXPECT_FALSE(manager()->isPrerequisiteFulfilled(texts({"weather:rain", "star:1"})));

    save()->addSceneTotalScore(kScene, 50000);
    save()->setSceneKeyObjectUnlocked("ch1_ho2_main", "59");
    save()->setTaskState("ch1_s1_mn1", 2);
    for (const auto& c : cases)
        EXPECT_EQ(manager()->isPrerequisiteFulfilled(texts({c.condition})), c.after) << c.condition;
}

// The analytics of a round's end through the Java bridge: a normal round reports its scores, time and
// hints; the tutorial round reports nothing; a challenge reports its rounds.
TEST_F(RoundTest, RoundEndsAreReportedToAnalytics) {
    QFTEST_REQUIRE_JVM();
    const char* const java = "com/quillfen/QfPortableGameClient/Vantor/VantorWrapper";
    auto calls = [java] {
        return engine::JniHelper::callStaticStringMethod(java, "takeRecordedCalls", "()Ljava/lang/String;")
            .value_or("<no Java>");
    };
    startGame();
    calls();
    play("mainCH1", kScene);
    manager()->useHint();
    findAll(0.5f);
    run(kFrame);
    std::string said = calls();
    EXPECT_NE(said.find("reportAppEvent(\"Hidden Object: Normal Mode Result\""), std::string::npos) << said;
    for (const char* field :
         {"\"scene\":\"ch1_ho1_main\"", "\"stage score\":84000", "\"time bonus\":10000",
          "\"hints bonus\":16000", "\"total score\":110000", "\"hints used\":1", "\"game time\":"})
        EXPECT_NE(said.find(field), std::string::npos) << field << " in " << said;

    manager()->setIsTutorial(true);
    play("mainCH1", kScene);
    findAll(0.5f);
    run(kFrame);
    EXPECT_EQ(calls().find("Hidden Object"), std::string::npos);
    manager()->setIsTutorial(false);

    play("mainCH2", "ch2_ho2_challenge");
    run(25);
    said = calls();
    EXPECT_NE(said.find("reportAppEvent(\"Hidden Object: Challenge Mode Result\""), std::string::npos)
        << said;
    EXPECT_NE(said.find("\"rounds\":0"), std::string::npos) << said;
    EXPECT_NE(said.find("\"scene\":\"ch2_ho2_challenge\""), std::string::npos) << said;
}

}  // namespace
