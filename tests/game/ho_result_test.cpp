// The normal round's result on the playing screen: a round of the sample scene played to its end through
// the round manager, its result presented to the end (scores, stars, experience with the top bar, level-up
// popup, buttons), skipping a sequence, playing again with and without the top bar and with too little
// energy, leaving to the chapter home with and without a loot box held, and a round end without a result.

#include <algorithm>

#include "engine/label.h"
#include "foundation/QfMapKit.h"
#include "game/core/TbGameStateManager.h"
#include "game/core/TbLevelUpMenu.h"
#include "game/core/TbTopBar.h"
#include "game/hiddenobject/TbHiddenObjectResult.h"
#include "game/hiddenobject/TbSceneStarNode.h"
#include "ho_screen_fixture.h"

namespace {

constexpr const char* kScene = hoscreen::kScene;
constexpr int kSceneEnergy = 5;  // its "energyRequirement"
// The seven sequences, their 0.2 s gaps and a little more.
constexpr float kPresentationSeconds = 17.0f;

std::string withSeparators(int value) {
    std::string digits = std::to_string(value), out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

TEST(HoResultRules, ValuesDefaultToZeroAndTheGainIsTheExperienceDifference) {
    engine::RefPtr<QfMap> result(QfMap::create());
    result->insert("stageScore", QfValue::create(22000));
    result->insert("oldExp", QfValue::create(40));
    result->insert("newExp", QfValue::create(140));
    result->insert("timeBonus", QfValue::create("many"));  // mistyped: the default
    const TbHiddenObjectResult::Values values = TbHiddenObjectResult::readValues(result.get());
    EXPECT_EQ(values.stageScore, 22000);
    EXPECT_EQ(values.timeBonus, 0);
    EXPECT_EQ(values.totalScore, 0);
    EXPECT_EQ(values.expGain(), 100);
    EXPECT_EQ(TbHiddenObjectResult::readValues(nullptr).newEnergy, 0);
    EXPECT_EQ(TbHiddenObjectResult::expText(100), "XP+ 100");
}

class ResultTest : public hoscreen::ScreenTest {
  protected:
    void SetUp() override {
        ScreenTest::SetUp();
        installScenes({"TbHiddenObjectResult", "TbLvUpPopupMenu"});
    }
    void TearDown() override {
        QfNotificationCenter::sharedManager()->removeAllObservers(&resultObserver);
        TbLevelUpMenu::releaseManager();
        ScreenTest::TearDown();
    }

    // The round entered, past its start, every sought object found; the end is announced on the next
    // running frame at the latest. The result map is recorded.
    void playToEnd() {
        enterRunning();
        if (!layer) return;
        QfNotificationCenter::sharedManager()->addObserver(
            &resultObserver, [this](QfNotification* n) { result = engine::RefPtr<QfMap>(n->userInfo); },
            TbHiddenObjectManager::kTbHOManager_GameEndNotification, nullptr);
        while (TbHiddenGameObject* object = firstShown()) {
            frames(8);
            ASSERT_TRUE(manager()->HiddenObjClicked(object));
        }
        for (int i = 0; i < 3 && !result; ++i) frames(1);
        ASSERT_NE(result, nullptr);
        ASSERT_EQ(manager()->getGameState(), kTbHOGameStateFinished);
    }
    void seconds(float s) { frames(static_cast<int>(s / gametest::kFrame + 0.5f)); }
    int value(const char* key) const { return QfMapKit::getInt(result.get(), key, -1); }
    std::string text(const char* name) const { return textOf(node(name)); }
    bool enabled(const char* name) const {
        auto* button = dynamic_cast<QfUIButton*>(node(name));
        return button && button->isEnabled();
    }
    bool visible(const char* name) const {
        engine::Node* n = node(name);
        return n && n->isVisible();
    }
    TbTopBar* topBar() const { return dynamic_cast<TbTopBar*>(node("topBar")); }

    Observer resultObserver;
    engine::RefPtr<QfMap> result;
};

TEST_F(ResultTest, PresentationRunsToItsEndWithLevelUp) {
    playToEnd();
    if (!layer) return;
    ASSERT_EQ(value("oldExp"), 0);
    ASSERT_EQ(value("newExp"), 100);  // level 2 begins at 100
    EXPECT_EQ(layer->getPendingSequenceCount(), 7u);
    EXPECT_TRUE(visible("skipAnimButton"));
    EXPECT_TRUE(enabled("skipAnimButton"));
    EXPECT_FALSE(enabled("nextBtn"));
    EXPECT_EQ(text("expRewardLabel"), "XP+ 100");
    ASSERT_NE(topBar(), nullptr);
    EXPECT_TRUE(topBar()->isFixed());
    gametest::Log sounds = played();
    EXPECT_EQ(countOf(sounds, "sfx_endGame"), 1);

    seconds(kPresentationSeconds);
    EXPECT_EQ(manager()->getGameState(), kTbHOGameStateResultShown);
    EXPECT_EQ(layer->getPendingSequenceCount(), 0u);
    EXPECT_FALSE(visible("skipAnimButton"));
    EXPECT_EQ(text("stageScoreLabel"), withSeparators(value("stageScore")));
    EXPECT_EQ(text("hintsScoreLabel"), withSeparators(value("hintsBonus")));
    EXPECT_EQ(text("timeScoreLabel"), withSeparators(value("timeBonus")));
    EXPECT_EQ(text("totalScoreLabel"), withSeparators(value("totalScore")));
    EXPECT_EQ(text("expRewardLabel"), "XP+ 0");  // counted down as the top bar took it
    for (const char* shown : {"starRewardNode", "expRewardNode", "buttonNode", "rewardNodeContainer"})
        EXPECT_TRUE(visible(shown)) << shown;
    for (const char* merged : {"stageScoreNode", "timeBonusNode", "hintsBonusNode"})
        EXPECT_FALSE(visible(merged)) << merged;
    EXPECT_EQ(node("buttonNode")->getOpacity(), 255);
    EXPECT_TRUE(enabled("nextBtn"));
    EXPECT_TRUE(enabled("playAgainBtn"));
    EXPECT_TRUE(enabled("resultButton"));
    EXPECT_FALSE(topBar()->isFixed());
    EXPECT_TRUE(TbLevelUpMenu::hasInstance() && TbLevelUpMenu::sharedManager()->getIsShowingMenu());

    sounds = played();
    EXPECT_EQ(countOf(sounds, "sfx_scorePerType"), 3);
    EXPECT_EQ(countOf(sounds, "sfx_finalScore"), 1);
    EXPECT_EQ(countOf(sounds, "sfx_hoReward"), 1);

    // The stars went from the old score to the new, saved total.
    auto* stars = dynamic_cast<TbSceneStarNode*>(node("stageStarNode"));
    ASSERT_NE(stars, nullptr);
    EXPECT_EQ(save()->getSceneTotalScore(kScene), value("newScore"));
    const int earned = save()->getSceneLastStar(kScene);
    ASSERT_GE(earned, 1);  // one round of the sample scene passes the first threshold
    EXPECT_FLOAT_EQ(stars->starBar(0)->getContentSize().width, TbSceneStarNode::kBarSize);
    EXPECT_EQ(text("resultTotalStarLabel"), std::to_string(save()->getChapterUsableStar(hoscreen::kChapter)));
    EXPECT_EQ(reports(), gametest::Log{});
}

TEST_F(ResultTest, AtTheMaximumLevelTheGainIsZeroAndNoPopupShows) {
    enter();
    if (!layer) return;
    save()->addPlayerExp(100000);
    const int maxExp = save()->getPlayerExp();
    frames(hoscreen::kStartAnimFrames);
    QfNotificationCenter::sharedManager()->addObserver(
        &resultObserver, [this](QfNotification* n) { result = engine::RefPtr<QfMap>(n->userInfo); },
        TbHiddenObjectManager::kTbHOManager_GameEndNotification, nullptr);
    while (TbHiddenGameObject* object = firstShown()) {
        frames(8);
        ASSERT_TRUE(manager()->HiddenObjClicked(object));
    }
    frames(2);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(value("oldExp"), maxExp);
    EXPECT_EQ(value("newExp"), maxExp);
    EXPECT_EQ(text("expRewardLabel"), "XP+ 0");
    seconds(kPresentationSeconds);
    EXPECT_EQ(manager()->getGameState(), kTbHOGameStateResultShown);
    EXPECT_FALSE(TbLevelUpMenu::hasInstance() && TbLevelUpMenu::sharedManager()->getIsShowingMenu());
}

// Skip speeds the running sequence up five times; the next starts at normal speed with skip enabled.
TEST_F(ResultTest, SkipSpeedsUpOnlyTheRunningSequence) {
    playToEnd();
    if (!layer) return;
    seconds(0.5f);
    played();
    tap(node("skipAnimButton"));
    EXPECT_EQ(played(), gametest::Log{"btn_click"});
    EXPECT_FALSE(enabled("skipAnimButton"));
    // Sequence 1 lasts 4.9 s to its end callback: 4.4 s were left, 0.88 s at five times the speed.
    seconds(0.8f);
    EXPECT_EQ(layer->getPendingSequenceCount(), 7u);
    seconds(0.2f);
    EXPECT_EQ(layer->getPendingSequenceCount(), 6u);
    EXPECT_TRUE(enabled("skipAnimButton"));
    // Sequence 2 takes its full 2 s.
    seconds(1.8f);
    EXPECT_EQ(layer->getPendingSequenceCount(), 6u);
    seconds(0.3f);
    EXPECT_EQ(layer->getPendingSequenceCount(), 5u);
}

TEST_F(ResultTest, PlayingAgainPaysTheEnergyThenStartsWhenTheTopBarHasShownIt) {
    playToEnd();
    if (!layer) return;
    seconds(kPresentationSeconds);
    const int energy = save()->getEnergy();
    ASSERT_GE(energy, kSceneEnergy);
    const int statesBefore = static_cast<int>(root->getStateHistory().size());
    tap(node("playAgainBtn"));
    EXPECT_EQ(save()->getEnergy(), energy - kSceneEnergy);
    EXPECT_FALSE(enabled("playAgainBtn"));
    EXPECT_FALSE(enabled("nextBtn"));
    frames(2);
    ASSERT_FALSE(topBar()->isEnergyAnimEnded());                                // counting the energy down
    EXPECT_EQ(static_cast<int>(root->getStateHistory().size()), statesBefore);  // not yet
    seconds(TbTopBar::kCountDuration + TbTopBar::kEndDelay + 0.2f);
    ASSERT_GT(static_cast<int>(root->getStateHistory().size()), statesBefore);
    EXPECT_EQ(root->getStateHistory().back(), TbHiddenObjectLayer::kProgramState);
    EXPECT_NE(root->getCurLayer(), layer);  // a new screen and a new round
    EXPECT_EQ(manager()->getGameState(), kTbHOGameStateRunning);
}

TEST_F(ResultTest, PlayingAgainWithoutTopBarGoesOnAtOnce) {
    playToEnd();
    if (!layer) return;
    seconds(kPresentationSeconds);
    node("topBar")->removeFromParent();
    const int energy = save()->getEnergy();
    tap(node("playAgainBtn"));
    EXPECT_EQ(save()->getEnergy(), energy - kSceneEnergy);
    EXPECT_EQ(root->getNextProgramState(), TbHiddenObjectLayer::kProgramState);
    frames(3);
    EXPECT_EQ(root->getStateHistory().back(), TbHiddenObjectLayer::kProgramState);
    EXPECT_NE(root->getCurLayer(), layer);
}

// A free scene changes no energy, so the top bar has nothing to show and would never call back.
TEST_F(ResultTest, PlayingAFreeSceneAgainGoesOnAtOnce) {
    std::string chapter =
        qftest::readFixture(std::filesystem::path(QF_SAMPLE_RESOURCES) / "Chapter_mainCH1.plist");
    const std::string priced = "<key>energyRequirement</key>\n            <integer>5</integer>";
    ASSERT_NE(chapter.find(priced), std::string::npos);
    chapter.replace(chapter.find(priced), priced.size(), "<key>energyRequirement</key><integer>0</integer>");
    write("Chapter_mainCH1.plist", chapter);
    playToEnd();
    if (!layer) return;
    seconds(kPresentationSeconds);
    const int energy = save()->getEnergy();
    tap(node("playAgainBtn"));
    EXPECT_EQ(save()->getEnergy(), energy);
    EXPECT_EQ(root->getNextProgramState(), TbHiddenObjectLayer::kProgramState);
    frames(3);
    EXPECT_NE(root->getCurLayer(), layer);
}

TEST_F(ResultTest, PlayingAgainWithTooLittleEnergyChangesNothing) {
    playToEnd();
    if (!layer) return;
    seconds(kPresentationSeconds);
    save()->setEnergy(kSceneEnergy - 1);
    frames(int(2 / gametest::kFrame));  // the top bar settles on the new energy
    const int statesBefore = static_cast<int>(root->getStateHistory().size());
    tap(node("playAgainBtn"));
    EXPECT_EQ(save()->getEnergy(), kSceneEnergy - 1);
    EXPECT_TRUE(enabled("playAgainBtn"));
    EXPECT_TRUE(enabled("nextBtn"));
    seconds(2);
    EXPECT_EQ(static_cast<int>(root->getStateHistory().size()), statesBefore);
    EXPECT_EQ(root->getCurLayer(), layer);
}

// Any loot box held, in whichever slot, leads to the loot-box menu with its dot set.
TEST_F(ResultTest, LeavingOpensTheNextStepMenuOrTheLootBoxMenuWhenABoxIsHeld) {
    playToEnd();
    if (!layer) return;
    seconds(kPresentationSeconds);
    const struct {
        int heldSlot;  // 0: none
        int menu;
    } cases[] = {{0, 4}, {2, 6}, {1, 6}};
    for (const auto& c : cases) {
        SCOPED_TRACE("box in slot " + std::to_string(c.heldSlot));
        for (int slot = 1; slot <= TbGameSaveManager::kLootBoxSlotCount; ++slot)
            save()->setLootBoxIDForSlot(slot, slot == c.heldSlot ? "box_bronze" : "");
        save()->setShouldShowLootboxMenuNotification(false);
        EXPECT_EQ(TbHiddenObjectResult::leaveMenuState(save()), c.menu);
        if (c.heldSlot == 2) {
            played();
            tap(node("nextBtn"));
            EXPECT_EQ(played(), gametest::Log{"btn_click"});
        } else {
            layer->nextButtonOnClick(nullptr, nullptr, QfUIControlEventTouchUpInside);
        }
        EXPECT_EQ(root->getNextProgramState(), 4);
        QfMap* target = root->getNextProgramStateUserInfo();
        EXPECT_EQ(QfMapKit::getInt(target, "targetMenuState", -1), c.menu);
        EXPECT_EQ(QfMapKit::getString(target, "curChapterID", ""), hoscreen::kChapter);
        EXPECT_EQ(save()->getShouldShowLootboxMenuNotification(), c.menu == 6);
    }
}

TEST_F(ResultTest, RoundEndWithoutResultIsReported) {
    enterRunning();
    if (!layer) return;
    played();
    reports();
    QfNotificationCenter::sharedManager()->postNotification(
        TbHiddenObjectManager::kTbHOManager_GameEndNotification, nullptr, nullptr);
    EXPECT_EQ(manager()->getGameState(), kTbHOGameStateFinished);
    EXPECT_EQ(reports(), gametest::Log{"[TbHiddenObjectLayer] result info not found"});
    EXPECT_EQ(played(), gametest::Log{"sfx_endGame"});
    EXPECT_EQ(layer->getPendingSequenceCount(), 0u);
}

}  // namespace
