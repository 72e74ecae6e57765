// The hidden-object HUD on the playing screen's scene file, through rounds driven on the round manager: the
// word panel, the score counting up with separators, the combo and its shrinking window, the hint
// indicators and the refill meter, the scene's stars, the challenge bar, and a scene file missing nodes.

#include <climits>
#include <cmath>
#include <limits>
#include <set>

#include "engine/label.h"
#include "ho_hud_fixture.h"

namespace hohudtest {
namespace {

TEST(HoHudRules, ShownScoreReadsTheLabelWithoutSeparators) {
    // Both label forms turn up in play: the animated score has separators, the one written without
    // animation has none. Text that is not a number reads as 0, a minus sign is kept, and
    // 99,999,999,999, which does not fit an int, is held at INT_MAX instead of wrapping.
    const struct {
        const char* text;
        int value;
    } cases[] = {{"12,000", 12000}, {"26000", 26000},           {"0", 0}, {"", 0}, {"x3", 0},
                 {"-1,500", -1500}, {"99,999,999,999", INT_MAX}};
    for (const auto& c : cases) EXPECT_EQ(TbHiddenObjectHud::shownScore(c.text), c.value) << c.text;
}

TEST(HoHudRules, BarsKeepTheirOwnSizesAndLimits) {
    // The width is the progress times the full 55: 0.375 * 55 = 20.625. Progress past 1 stays at
    // 55, and NaN gives an empty bar, so a bad division cannot reach the node's size.
    EXPECT_FLOAT_EQ(TbHiddenObjectHud::starBarWidth(0.375f), 20.625f);
    EXPECT_FLOAT_EQ(TbHiddenObjectHud::starBarWidth(1.0f), 55.0f);
    EXPECT_FLOAT_EQ(TbHiddenObjectHud::starBarWidth(1.5f), 55.0f);
    EXPECT_FLOAT_EQ(TbHiddenObjectHud::starBarWidth(std::nanf("")), 0.0f);

    // This bar runs the other way: current is the time already used, so the width is 581 * (1 -
    // current / maximum), and 5 of 20 leaves 581 * 0.75 = 435.75. A negative time counts as a full
    // bar. A clock at or past its end, or a maximum of 0, leaves a sliver of 0.1 rather than 0.
    const struct {
        float current, maximum, width;
    } bars[] = {{0, 20, 581}, {5, 20, 435.75f}, {20, 20, 0.1f}, {25, 20, 0.1f}, {-3, 20, 581}, {5, 0, 0.1f}};
    for (const auto& b : bars)
        EXPECT_FLOAT_EQ(TbHiddenObjectHud::challengeBarWidth(b.current, b.maximum), b.width)
            << b.current << " of " << b.maximum;
    EXPECT_EQ(TbHiddenObjectHud::comboText(3), "x3");
}

TEST_F(HudTest, WordPanelFollowsTheShownObjectsAndEmptiesAtTheEnd) {
    startScreen();
    startRound();
    for (int slot = 1; slot <= TbHiddenObjectHud::kWordCells; ++slot) {
        auto* cell =
            dynamic_cast<TbHiddenGameWordNode*>(below("bottomNode", "wordNode_" + std::to_string(slot)));
        ASSERT_NE(cell, nullptr) << slot;
        // Cell names count from 1, the manager's displayed objects from 0.
        TbHiddenGameObject* object = manager()->getDisplayedObject(slot - 1);
        ASSERT_NE(object, nullptr) << slot;
        EXPECT_EQ(textOf(cell, "wordLabel"), object->getObjectName()) << slot;
        EXPECT_TRUE(enabled(cell->getWordButton())) << slot;
    }
    // The sample scene seeks six objects: each find empties its slot for good.
    ASSERT_TRUE(find(manager()->getDisplayedObject(2)));
    // Displayed index 2 is the cell named wordNode_3. find() redraws the panel itself, so no frame
    // has to pass before the check.
    auto* third = dynamic_cast<TbHiddenGameWordNode*>(below("bottomNode", "wordNode_3"));
    EXPECT_EQ(textOf(third, "wordLabel"), "");
    EXPECT_FALSE(enabled(third->getWordButton()));
    // The next cell keeps its word and its button: the remaining objects do not move up into the
    // emptied slot.
    EXPECT_TRUE(
        enabled(dynamic_cast<TbHiddenGameWordNode*>(below("bottomNode", "wordNode_4"))->getWordButton()));
}

TEST_F(HudTest, ScoreCountsUpThroughSeparatedValuesAndComboWindowShrinks) {
    startScreen();
    startRound();
    EXPECT_EQ(text("scoreLabel"), "0");
    EXPECT_FALSE(shown("comboNode"));

    // The label counts up over several frames, so half a second is stepped before the 10,000 of
    // this find is read.
    ASSERT_TRUE(find(manager()->getDisplayedObject(0)));
    step(0.5f);
    EXPECT_EQ(text("scoreLabel"), "10,000");
    EXPECT_TRUE(shown("comboNode"));  // combo 2 after the first find
    EXPECT_EQ(text("comboLabel"), "x2");

    ASSERT_TRUE(find(manager()->getDisplayedObject(1)));
    // The second find, made at combo 2, adds 12,000 to the first 10,000.
    ASSERT_EQ(manager()->getStageScore(), 22000);
    std::vector<std::string> seen;
    // One frame per pass, recording a text when it differs from the last one, so seen holds the
    // distinct values on the way from 10,000 to 22,000.
    for (int i = 0; i < 10; ++i) {
        step(gametest::kFrame);
        if (seen.empty() || seen.back() != text("scoreLabel")) seen.push_back(text("scoreLabel"));
    }
    // Three or more distinct texts prove that the score counts up and does not jump straight to
    // its end.
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(seen.back(), "22,000");
    // Starts at the score already settled on the label, so a count that restarted from 0 would
    // fail the first comparison.
    int previous = 10000;
    for (const std::string& shownText : seen) {
        EXPECT_NE(shownText.find(','), std::string::npos) << shownText;
        const int value = TbHiddenObjectHud::shownScore(shownText);
        EXPECT_GE(value, previous) << shownText;
        previous = value;
    }
    // The pop is over: the label is back at its size.
    EXPECT_FLOAT_EQ(node("scoreLabel")->getScale(), 1.0f);

    // Combo 3 opens an 8 s window; with 4 s of it left the bar is at half.
    EXPECT_EQ(text("comboLabel"), "x3");
    ASSERT_FLOAT_EQ(manager()->getMaxComboTime(), 8.0f);
    // The ten frames stepped above already used part of the window, so they are taken off: 4 s in
    // all have passed since the find, and 4 of 8 s gives a scale of 0.5.
    step(4.0f - 10 * gametest::kFrame);
    EXPECT_NEAR(node("comboVfx")->getScale(), 0.5f, 0.01f);
    // Without animation the score is written plainly.
    TbHiddenObjectHud::updateScoreLabel(screen.get(), manager(), false);
    EXPECT_EQ(text("scoreLabel"), "22000");
}

TEST_F(HudTest, ChallengeRoundShowsItsBarAndNeverTheCombo) {
    startScreen();
    startRound("mainCH2", "ch2_ho2_challenge");
    ASSERT_TRUE(manager()->getIsChallenge());
    engine::Node* bar = node("challengeCounterBar");
    ASSERT_NE(bar, nullptr);
    EXPECT_NEAR(bar->getContentSize().width, 581.0f, 0.5f);
    const float total = manager()->getMaxChallengeCountDownTime();
    // Leaves the round running through the 2 s stepped below.
    ASSERT_GT(total, 4.0f);
    ASSERT_TRUE(find(manager()->getDisplayedObject(0)));
    ASSERT_TRUE(find(manager()->getDisplayedObject(1)));
    step(2.0f);
    // A combo of 2 brings up the combo node in an ordinary round, so it is the challenge that
    // keeps it hidden here.
    EXPECT_GE(manager()->getCombo(), 2);
    EXPECT_FALSE(shown("comboNode"));
    // step() draws the bar after the manager's update in the same frame, so the width must match
    // the manager's clock exactly.
    const float expected =
        TbHiddenObjectHud::challengeBarWidth(manager()->getCurChallengeCountDownTime(), total);
    EXPECT_LT(expected, 581.0f);
    EXPECT_FLOAT_EQ(bar->getContentSize().width, expected);
    EXPECT_FLOAT_EQ(bar->getContentSize().height, 21.0f);
}

TEST_F(HudTest, SpentHintsHideIndicatorsAndTheRefillMeterFillsPieceByPiece) {
    startScreen();
    startRound();
    // step() redraws the refill meter but not the indicators, so when a hint comes back by time
    // they are redrawn through this notification.
    QfNotificationCenter::sharedManager()->addObserver(
        &observer, [this](QfNotification*) { TbHiddenObjectHud::updateHintsNode(screen.get(), manager()); },
        TbHiddenObjectManager::kTbHOManager_updateHintsNode, nullptr);
    auto indicator = [this](int i) { return below("hintsNode", "hint_indicator_" + std::to_string(i)); };
    // A round starts with three hints, while the scene file has five indicators.
    for (int i = 1; i <= 5; ++i) EXPECT_EQ(indicator(i)->isVisible(), i <= 3) << i;
    EXPECT_FALSE(shown("refillNode"));

    for (int i = 0; i < 3; ++i) ASSERT_TRUE(manager()->useHint());
    TbHiddenObjectHud::updateHintsNode(screen.get(), manager());
    for (int i = 1; i <= 5; ++i) EXPECT_FALSE(indicator(i)->isVisible()) << i;
    // The hint button faded the first indicator when it was spent.
    indicator(1)->setScale(0.3f);
    indicator(1)->setOpacity(40);

    step(3.5625f);  // 114 frames: 2.5 pieces of 10/7 s
    ASSERT_NEAR(manager()->getHintRefillTime(), 3.5625f, 1e-3f);
    EXPECT_TRUE(shown("refillNode"));
    auto piece = [this](int a) {
        return below("refillNode", "refillSprite_" + std::to_string(a))->getOpacity();
    };
    // 3.5625 s over 10/7 s per piece is about 2.49: pieces 0 and 1 are full, piece 2 has an
    // opacity of about 0.49 * 255 = 126, and the later ones are still clear.
    EXPECT_EQ(piece(0), 255);
    EXPECT_EQ(piece(1), 255);
    EXPECT_NEAR(piece(2), 126, 2);
    EXPECT_EQ(piece(3), 0);
    EXPECT_EQ(piece(6), 0);

    // The hint back by time: the notification redraws the indicators, the fade undone.
    step(6.5f);
    // 3.5625 s and 6.5 s make 10.0625 s, just past the 10 s that seven pieces take.
    ASSERT_EQ(manager()->getHints(), 1);
    EXPECT_TRUE(indicator(1)->isVisible());
    EXPECT_FLOAT_EQ(indicator(1)->getScale(), 1.0f);
    EXPECT_EQ(indicator(1)->getOpacity(), 255);
    EXPECT_FALSE(indicator(2)->isVisible());
    EXPECT_FALSE(shown("refillNode"));
}

TEST_F(HudTest, StarsShowTheSavedTotalWithTheHudsWiderBars) {
    startScreen();
    // The middle total is 50000 + 100000 * 3 / 8 = 87500, so star 1 is full and star 2 is at 0.375
    // of its own span: width 20.625, and 37.5 shown as 38%. The label belongs to the star in
    // progress, so at the last threshold none is left.
    const struct {
        int total;
        std::vector<bool> labels;
        std::vector<bool> bars;
        std::vector<float> widths;
        std::string percent;  // of the star in progress
    } cases[] = {
        {0, {true, false, false}, {true, false, false}, {0, 0, 0}, "0%"},
        {kStar1 + (kStar2 - kStar1) * 3 / 8,
         {false, true, false},
         {true, true, false},
         {55, 20.625f, 0},
         "38%"},
        {kStar3, {false, false, false}, {true, true, true}, {55, 55, 55}, ""},
    };
    for (const auto& c : cases) {
        // Saved before startRound(), which draws the stars from it. The cases share one screen, so
        // each redraw must also undo what the previous total showed or hid.
        save()->setSceneTotalScore(kScene, c.total);
        startRound();
        for (int k = 0; k < 3; ++k) {
            engine::Node* star = below("stageStarNode", "star_" + std::to_string(k + 1));
            ASSERT_NE(star, nullptr);
            // The stars repeat these child names, so the search starts at the star and not at the
            // screen.
            engine::Node* label = QfNodeKit::getChildByName(star, "progressLabel", true);
            engine::Node* bar = QfNodeKit::getChildByName(star, "progressBar", true);
            EXPECT_EQ(label->isVisible(), c.labels[k]) << c.total << " star " << k;
            EXPECT_EQ(bar->isVisible(), c.bars[k]) << c.total << " star " << k;
            if (c.bars[k]) {
                EXPECT_FLOAT_EQ(bar->getContentSize().width, c.widths[k]) << c.total << " star " << k;
                EXPECT_FLOAT_EQ(bar->getContentSize().height, 55.0f);
            }
            if (c.labels[k]) {
                EXPECT_EQ(textOf(label), c.percent) << c.total;
            }
        }
    }
}

TEST_F(HudTest, MissingNodesAreLoggedOnceAndSkipped) {
    startScreen();
    // play() and not startRound(), which would draw the HUD on the complete screen first.
    play(kChapter, kScene);
    engine::RefPtr<engine::Node> bare(engine::Node::create());
    // Repeated as the screen's frames would repeat them: a missing node must not add a line per
    // frame.
    for (int frame = 0; frame < 3; ++frame) {
        TbHiddenObjectHud::updateDisplayWordLabel(bare.get(), manager());
        TbHiddenObjectHud::updateComboNode(bare.get(), manager(), true);
        TbHiddenObjectHud::updateScoreLabel(bare.get(), manager(), true);
        TbHiddenObjectHud::updateStageStarNode(bare.get(), manager());
        TbHiddenObjectHud::updateHintsNode(bare.get(), manager());
        TbHiddenObjectHud::updateRefillHintsNode(bare.get(), manager());
    }
    const gametest::Log warnings = reports();
    std::set<std::string> distinct(warnings.begin(), warnings.end());
    // A set drops duplicates, so equal sizes mean that no message was logged twice.
    EXPECT_EQ(distinct.size(), warnings.size());
    for (const char* name :
         {"bottomNode", "comboNode", "scoreLabel", "stageStarNode", "hintsNode", "refillNode"}) {
        bool named = false;
        for (const std::string& line : warnings)
            named = named || line.find(std::string("\"") + name + "\"") != std::string::npos;
        EXPECT_TRUE(named) << name;
    }
}

}  // namespace
}  // namespace hohudtest
