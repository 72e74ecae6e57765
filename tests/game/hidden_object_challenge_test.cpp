// Challenge rounds of the sample game's challenge scene (three objects a round, each round shorter, a
// loot box by the rounds completed), and scenes the design data may get wrong or make small: no object
// list, a target of 0, fewer objects than the target, every object behind a condition, a key object
// clashing with an ordinary one, a challenge scene with too few objects. Each of them ends cleanly once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/core/TbGameSaveManager.h"
#include "hidden_object_fixture.h"

namespace {

using gametest::kFrame;
using hotest::RoundTest;

const char* const kChallenge = "ch2_ho2_challenge";

// Completes the running challenge round: its three shown objects, then the screen's change of round.
void completeRound(RoundTest& test) {
    TbHiddenObjectManager* manager = TbHiddenObjectManager::sharedManager();
    for (int i = 0; i < 3; ++i) {
        test.run(0.5f);
        ASSERT_TRUE(manager->HiddenObjClicked(test.firstShown()));
    }
    if (manager->getGameState() != kTbHOGameStateRunning) return;
    // While the screen animates the change, the round stands still.
    EXPECT_TRUE(manager->getGoToNextRoundAnimating());
    const float clock = manager->getElapsedTime();
    test.run(3);
    EXPECT_EQ(manager->getElapsedTime(), clock);
    manager->setGoToNextRoundAnimating(false);
}

// Rounds completed before the time runs out decide the box; all six end the challenge at the last find.
// The box goes into the first empty loot-box slot; none is given for no round, nor when the bar is full.
// A challenge saves no score and grants no experience.
TEST_F(RoundTest, AChallengeEndsWithTheBoxOfItsRounds) {
    const struct {
        int rounds;
        int slotsTaken;
        const char* box;
        int slot;
    } cases[] = {
        {0, 0, "", -1},          {1, 0, "box_bronze", 1}, {2, 1, "box_bronze", 2},
        {3, 0, "box_silver", 1}, {6, 2, "box_gold", 3},   {6, 4, "box_gold", -1},
    };
    startGame();
    TbSkillManager::sharedManager()->freeModeTimeBonus = 2;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.rounds) + " rounds, " + std::to_string(c.slotsTaken) + " slots taken");
        for (int slot = 1; slot <= TbGameSaveManager::kLootBoxSlotCount; ++slot)
            save()->setLootBoxIDForSlot(slot, slot <= c.slotsTaken ? "box_bronze" : "");
        play("mainCH2", kChallenge);
        EXPECT_TRUE(manager()->getIsChallenge());
        EXPECT_TRUE(manager()->getIsLightningMode());
        EXPECT_EQ(manager()->getTargetObjectNumber(), 18);
        EXPECT_EQ(manager()->getMaxChallengeRound(), 6);
        EXPECT_EQ(manager()->getMaxChallengeCountDownTime(), 22);
        std::vector<std::string> panel = shown();
        EXPECT_EQ(panel, (std::vector<std::string>{panel[0], panel[1], panel[2], "", "", ""}));
        played();

        for (int r = 0; r < c.rounds; ++r) {
            completeRound(*this);
            if (r + 1 < 6) {
                EXPECT_EQ(take(), (gametest::Log{"next round"}));
                EXPECT_EQ(played(), (gametest::Log{"sfx_passed"}));
                EXPECT_EQ(manager()->getCurChallengeRound(), r + 1);
                EXPECT_EQ(manager()->getMaxChallengeCountDownTime(),
                          TbHiddenObjectManager::challengeRoundSeconds(r + 1) + 2);
                EXPECT_EQ(manager()->getCurChallengeCountDownTime(), 0);
            }
        }
        if (c.rounds < 6) {
            const float left = manager()->getMaxChallengeCountDownTime();
            run(left);
            EXPECT_EQ(manager()->getGameState(), kTbHOGameStateRunning);
            EXPECT_TRUE(take().empty());
            run(kFrame);
        }
        EXPECT_EQ(take(), (gametest::Log{"end"}));
        EXPECT_EQ(manager()->getGameState(), kTbHOGameStateFinished);
        EXPECT_EQ(manager()->getCurChallengeRound(), c.rounds);
        EXPECT_EQ(manager()->getChallengeRewardLootBoxID(), c.box);
        EXPECT_EQ(manager()->getChallengeRewardLootBoxSlot(), c.slot);
        if (c.slot != -1) {
            EXPECT_EQ(save()->getLootBoxIDForSlot(c.slot), c.box);
        }
        for (int slot = c.slotsTaken + 1; slot <= TbGameSaveManager::kLootBoxSlotCount; ++slot)
            if (slot != c.slot) {
                EXPECT_EQ(save()->getLootBoxIDForSlot(slot), "") << slot;
            }
        run(5);
        EXPECT_TRUE(take().empty());
        EXPECT_EQ(save()->getSceneTotalScore(kChallenge), 0);
        EXPECT_EQ(save()->getPlayerExp(), 0);
    }
}

// Scenes of the test's own chapter file in place of the second chapter's.
const char* const kEdgeScenes = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>SceneList</key><dict><key>1</key><string>t_tiny</string></dict>
<key>SceneData</key><dict>
  <key>t_no_list</key><dict><key>targetObjectNumber</key><integer>4</integer></dict>
  <key>t_zero</key><dict><key>targetObjectNumber</key><integer>0</integer><key>ObjectList</key><dict>
    <key>a</key><dict><key>ID</key><string>1</string><key>fileName</key><string>obj_lamp.png</string></dict>
    <key>b</key><dict><key>ID</key><string>2</string><key>fileName</key><string>obj_jar.png</string></dict>
  </dict></dict>
  <key>t_tiny</key><dict><key>targetObjectNumber</key><integer>6</integer><key>ObjectList</key><dict>
    <key>a</key><dict><key>ID</key><string>1</string><key>fileName</key><string>obj_lamp.png</string></dict>
    <key>b</key><dict><key>ID</key><string>2</string><key>fileName</key><string>obj_jar.png</string></dict>
    <key>c</key><dict><key>fileName</key><string>obj_jar.png</string></dict>
  </dict></dict>
  <key>t_blocked</key><dict><key>targetObjectNumber</key><integer>2</integer><key>ObjectList</key><dict>
    <key>a</key><dict><key>ID</key><string>1</string><key>prerequisite</key><array>
      <string>TaskCompleted:no_such_task</string></array></dict>
    <key>b</key><dict><key>ID</key><string>2</string><key>prerequisite</key><array>
      <string>star:3</string></array></dict>
  </dict></dict>
  <key>t_dup</key><dict><key>targetObjectNumber</key><integer>1</integer><key>ObjectList</key><dict>
    <key>a</key><dict><key>ID</key><string>5</string><key>fileName</key><string>obj_lamp.png</string></dict>
  </dict><key>KeyObjectList</key><dict>
    <key>k</key><dict><key>ID</key><string>5</string><key>isKey</key><true/></dict>
  </dict></dict>
  <key>t_small_challenge</key><dict><key>isChallenge</key><true/>
    <key>LootBoxData</key><dict><key>Lv1</key><string>box_bronze</string></dict>
    <key>ObjectList</key><dict>
    <key>a</key><dict><key>ID</key><string>1</string></dict>
    <key>b</key><dict><key>ID</key><string>2</string></dict>
    <key>c</key><dict><key>ID</key><string>3</string></dict>
    <key>d</key><dict><key>ID</key><string>4</string></dict>
  </dict></dict>
</dict></dict></plist>)";

// Nothing to seek ends the round at its first running frame with nothing earned; a scene smaller than
// its target is played with what it has and ends when that is found; each fault is reported.
TEST_F(RoundTest, EmptyAndTinyScenesEndCleanly) {
    write("Chapter_mainCH2.plist", kEdgeScenes);
    startGame();
    const int energy = save()->getEnergy();
    const struct {
        const char* scene;
        const char* reported;
        int remaining;
    } cases[] = {
        {"t_no_list", "objectListNotFound (t_no_list)", 0},
        {"t_zero", nullptr, 0},
        {"t_blocked", "[TbHiddenObjectManager] Not Enough Oject Fulfill Prerequisite (MaxCount 2 -> 0)", 0},
        {"t_tiny",
         "[TbHiddenObjectManager] targetObjectNumber(6) > objects in objectList(2) sceneName:t_tiny", 2},
        {"t_dup", "Duplicat Object ID (t_dup): 5", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scene);
        reports();
        play("mainCH2", c.scene);
        const gametest::Log said = reports();
        if (c.reported) {
            EXPECT_NE(std::find(said.begin(), said.end(), c.reported), said.end());
        }
        EXPECT_EQ(manager()->getRemainingObjects(), c.remaining);
        EXPECT_EQ(manager()->getTargetObjectNumber(), c.remaining);
        findAll(1.0f);
        EXPECT_TRUE(take().empty());
        run(kFrame);
        const gametest::Log ended = take();
        ASSERT_EQ(ended.size(), 1u);
        if (c.remaining == 0) {
            EXPECT_EQ(ended[0],
                      "end stageScore=0 timeBonus=0 hintsBonus=0 totalScore=0 oldScore=0 newScore=0 "
                      "oldExp=0 newExp=0 oldEnergy=" +
                          std::to_string(energy) + " newEnergy=" + std::to_string(energy));
        } else {
            EXPECT_NE(
                ended[0].find(" totalScore=" + std::to_string(c.remaining == 2 ? 22000 + 34000 : 44000)),
                std::string::npos)
                << ended[0];
        }
        run(1);
        EXPECT_TRUE(take().empty());
        EXPECT_EQ(manager()->getGameState(), kTbHOGameStateFinished);
    }
    EXPECT_EQ(save()->getSceneTotalScore("t_zero"), 0);
    EXPECT_EQ(save()->getPlayerExp(), 200);  // the two rounds that had objects
}

// A challenge scene too small for its six rounds ends when it runs out: four objects are one full round
// and a part, which earns the first level's box.
TEST_F(RoundTest, ASmallChallengeEndsWhenItsObjectsRunOut) {
    write("Chapter_mainCH2.plist", kEdgeScenes);
    startGame();
    play("mainCH2", "t_small_challenge");
    EXPECT_EQ(manager()->getTargetObjectNumber(), 4);
    completeRound(*this);
    EXPECT_EQ(take(), (gametest::Log{"next round"}));
    ASSERT_TRUE(manager()->HiddenObjClicked(firstShown()));
    EXPECT_EQ(take(), (gametest::Log{"end"}));
    EXPECT_EQ(manager()->getCurChallengeRound(), 2);
    EXPECT_EQ(manager()->getChallengeRewardLootBoxID(), "box_bronze");
    EXPECT_EQ(manager()->getChallengeRewardLootBoxSlot(), 1);
    run(30);
    EXPECT_TRUE(take().empty());
}

}  // namespace
