// The scene star node from the sample scene file, on the sample scene "ch1_ho1_main" (stars at 50000,
// 150000 and 300000) and the real save: the look of each star at and around the thresholds, the label
// switch, the saved total, the animation from an old score to the saved one on the director's frames, and
// star nodes missing from the file.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/director.h"
#include "foundation/QfNodeKit.h"
#include "game/hiddenobject/TbSceneStarNode.h"
#include "game_screen_fixture.h"

namespace {

using Stars = TbSceneStarNode;
const char* const kScene = "ch1_ho1_main";
constexpr float kStep = 0.05f;

class SceneStarNodeTest : public gametest::GameScreenTest {
  protected:
    void SetUp() override {
        GameScreenTest::SetUp();
        installScenes({"TbSceneStarNode"});
        start();
        ASSERT_NE(data()->getChapterDataWithChapterID("mainCH1"), nullptr);
        ASSERT_EQ(data()->getSceneStarRequireScore(kScene, 0), 50000);
        ASSERT_EQ(data()->getSceneStarRequireScore(kScene, 1), 150000);
        ASSERT_EQ(data()->getSceneStarRequireScore(kScene, 2), 300000);
    }

    Stars* makeStars(const char* file = "TbSceneStarNode.ccb") {
        auto* stars = dynamic_cast<Stars*>(RapidCCB::node(file));
        if (!stars) return nullptr;
        stars->setSceneName(kScene);
        root->addChild(stars, 10);
        return stars;
    }
    // Frames of kStep until `seconds` have passed.
    static void advance(float seconds) {
        for (int i = 0, n = static_cast<int>(std::lround(seconds / kStep)); i < n; ++i)
            engine::Director::getInstance()->runFrame(kStep);
    }
    // Star k as "label:<text or ->/bar:<width or ->", a hidden part as "-".
    static std::string shown(Stars* stars, int k) {
        engine::Node* label = stars->starLabel(k);
        engine::Node* bar = stars->starBar(k);
        std::string out = "label:";
        out += label && label->isVisible() ? textOf(label) : "-";
        out += " bar:";
        if (bar && bar->isVisible()) {
            EXPECT_FLOAT_EQ(bar->getContentSize().height, Stars::kBarSize);
            out += std::to_string(static_cast<int>(std::lround(bar->getContentSize().width)));
        } else {
            out += "-";
        }
        return out;
    }
    static std::string all(Stars* stars) {
        return shown(stars, 0) + " | " + shown(stars, 1) + " | " + shown(stars, 2);
    }
};

}  // namespace

// The rule for one star: earned ones full without a label, the one being earned filled by its progress
// with its percentage (when labels are on), later ones hidden; percentages round to the nearest integer.
TEST_F(SceneStarNodeTest, StarLookRule) {
    struct Case {
        int k, stars;
        float progress;
        bool showLabel;
        bool label, bar;
        float width;
        const char* text;
    } cases[] = {
        {0, 1, 0.3f, true, false, true, 50, ""},    {1, 1, 0.3f, true, true, true, 15, "30%"},
        {2, 1, 0.3f, true, false, false, 0, ""},    {1, 1, 0.3f, false, false, true, 15, "30%"},
        {0, 0, 0.0f, true, true, true, 0, "0%"},    {2, 3, 0.0f, true, false, true, 50, ""},
        {2, 2, 1.0f, true, true, true, 50, "100%"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.k) + " of " + std::to_string(c.stars));
        const Stars::StarLook look = Stars::starLook(c.k, c.stars, c.progress, c.showLabel);
        EXPECT_EQ(look.labelVisible, c.label);
        EXPECT_EQ(look.barVisible, c.bar);
        EXPECT_FLOAT_EQ(look.barWidth, c.width);
        EXPECT_EQ(look.labelText, c.text);
    }
    struct Percent {
        float progress;
        const char* text;
    } percents[] = {{0, "0%"},       {0.004f, "0%"},   {0.006f, "1%"},
                    {0.333f, "33%"}, {0.996f, "100%"}, {1, "100%"}};
    for (const Percent& p : percents) EXPECT_EQ(Stars::percentText(p.progress), p.text) << p.progress;
}

// Scores at and around each threshold of the sample scene, through the node built from the scene file.
TEST_F(SceneStarNodeTest, ScoresAtTheThresholds) {
    Stars* stars = makeStars();
    ASSERT_NE(stars, nullptr);
    EXPECT_TRUE(reports().empty());
    struct Case {
        int score;
        const char* expected;
    } cases[] = {
        {0, "label:0% bar:0 | label:- bar:- | label:- bar:-"},
        {25000, "label:50% bar:25 | label:- bar:- | label:- bar:-"},
        {49999, "label:100% bar:50 | label:- bar:- | label:- bar:-"},  // 99.998 % rounds up, not earned
        {50000, "label:- bar:50 | label:0% bar:0 | label:- bar:-"},
        {100000, "label:- bar:50 | label:50% bar:25 | label:- bar:-"},
        {150000, "label:- bar:50 | label:- bar:50 | label:0% bar:0"},
        {299999, "label:- bar:50 | label:- bar:50 | label:100% bar:50"},
        {300000, "label:- bar:50 | label:- bar:50 | label:- bar:50"},
        {2000000, "label:- bar:50 | label:- bar:50 | label:- bar:50"},
    };
    for (const Case& c : cases) {
        stars->setProgressWithScore(c.score);
        EXPECT_EQ(all(stars), c.expected) << c.score;
    }

    // Labels off: the star in progress keeps its bar, shows no percentage.
    stars->setShouldShowProgressLabel(false);
    for (int k = 0; k < 3; ++k) EXPECT_FALSE(stars->starLabel(k)->isVisible());
    stars->setProgressWithScore(100000);
    EXPECT_EQ(all(stars), "label:- bar:50 | label:- bar:25 | label:- bar:-");
    stars->setShouldShowProgressLabel(true);
    for (int k = 0; k < 3; ++k) EXPECT_TRUE(stars->starLabel(k)->isVisible());

    // The saved total.
    save()->setSceneTotalScore(kScene, 200000);
    stars->updateProgress();
    EXPECT_EQ(all(stars), "label:- bar:50 | label:- bar:50 | label:33% bar:17");
}

// From no star to star 1 and half of star 2: after 0.2 s star 1 fills in 1 s while counting, its label
// hides; 0.5 s later star 2 shows its label and its bar and fills to half in 1 s; 0.5 s later star 3 takes
// its second, still hidden, and a last 0.5 s ends the animation at 4.7 s.
TEST_F(SceneStarNodeTest, AnimationFromAnOldScoreToTheSavedOne) {
    Stars* stars = makeStars();
    ASSERT_NE(stars, nullptr);
    save()->setSceneTotalScore(kScene, 100000);
    stars->updateProgressWithAnim(0, 100000);
    engine::Action* animation = stars->getActionByTag(Stars::kAnimationTag);
    ASSERT_NE(animation, nullptr);
    EXPECT_NEAR(static_cast<engine::FiniteTimeAction*>(animation)->getDuration(), 4.7f, 1e-4f);
    EXPECT_EQ(all(stars), "label:0% bar:0 | label:- bar:- | label:- bar:-");

    advance(0.1f);
    EXPECT_EQ(all(stars), "label:0% bar:0 | label:- bar:- | label:- bar:-");
    advance(0.6f);  // 0.7 s: half of star 1's step
    EXPECT_NEAR(stars->starBar(0)->getContentSize().width, 25.0f, 1.5f);
    advance(0.75f);  // 1.45 s: star 1 done, its label hidden on its last count
    EXPECT_EQ(all(stars), "label:- bar:50 | label:- bar:- | label:- bar:-");
    EXPECT_EQ(textOf(stars->starLabel(0)), "100%");
    advance(0.75f);  // 2.2 s: star 2 half way
    EXPECT_TRUE(stars->starLabel(1)->isVisible());
    EXPECT_TRUE(stars->starBar(1)->isVisible());
    EXPECT_NEAR(stars->starBar(1)->getContentSize().width, 12.5f, 1.5f);
    advance(0.75f);  // 2.95 s
    EXPECT_EQ(all(stars), "label:- bar:50 | label:50% bar:25 | label:- bar:-");
    advance(0.75f);  // 3.7 s: star 3's step, hidden
    EXPECT_EQ(all(stars), "label:- bar:50 | label:50% bar:25 | label:- bar:-");
    advance(0.9f);  // 4.6 s
    EXPECT_NE(stars->getActionByTag(Stars::kAnimationTag), nullptr);
    advance(0.2f);  // 4.8 s
    EXPECT_EQ(stars->getActionByTag(Stars::kAnimationTag), nullptr);
    EXPECT_EQ(all(stars), "label:- bar:50 | label:50% bar:25 | label:- bar:-");
}

// Stars the old score had already earned add nothing; a new animation or a direct draw replaces one that
// runs.
TEST_F(SceneStarNodeTest, EarnedStarsAreSkippedAndADrawStopsTheAnimation) {
    Stars* stars = makeStars();
    ASSERT_NE(stars, nullptr);
    save()->setSceneTotalScore(kScene, 200000);
    stars->updateProgressWithAnim(60000, 200000);
    auto* animation = static_cast<engine::FiniteTimeAction*>(stars->getActionByTag(Stars::kAnimationTag));
    ASSERT_NE(animation, nullptr);
    // 0.2, star 2 (1 s, hide, 0.5 s), star 3 (shown, 1 s, 0.5 s).
    EXPECT_NEAR(animation->getDuration(), 3.2f, 1e-4f);
    EXPECT_EQ(all(stars), "label:- bar:50 | label:10% bar:5 | label:- bar:-");
    advance(3.3f);
    EXPECT_EQ(all(stars), "label:- bar:50 | label:- bar:50 | label:33% bar:17");

    stars->updateProgressWithAnim(0, 200000);
    advance(1.0f);
    stars->setProgressWithScore(300000);
    EXPECT_EQ(stars->getActionByTag(Stars::kAnimationTag), nullptr);
    advance(4.0f);
    EXPECT_EQ(all(stars), "label:- bar:50 | label:- bar:50 | label:- bar:50");
}

// A file without star 2: it is reported and skipped when drawing, and stands for a 0.5 s wait in the
// animation; the other stars draw and animate as usual.
TEST_F(SceneStarNodeTest, MissingStarNodes) {
    scene("two_stars.ccb", R"({ node: { type: "CCNode", customClass: "TbSceneStarNode", props: { name: "s" },
        children: [
          { type: "CCNode", props: { name: "star_1" }, children: [
            { type: "CCNode", props: { name: "progressBar", contentSize: [50, 50, 0, 0] } },
            { type: "CCLabelTTF", props: { name: "progressLabel", fontName: "Arial", fontSize: [10, 0] } } ] },
          { type: "CCNode", props: { name: "star_3" }, children: [
            { type: "CCNode", props: { name: "progressBar", contentSize: [50, 50, 0, 0] } } ] } ] } })");
    Stars* stars = makeStars("two_stars.ccb");
    ASSERT_NE(stars, nullptr);
    stars->setProgressWithScore(25000);
    EXPECT_EQ(shown(stars, 0), "label:50% bar:25");
    const gametest::Log warned = reports();
    ASSERT_EQ(warned.size(), 2u);  // star 2 missing, star 3 without a label
    EXPECT_NE(warned[0].find("star_2"), std::string::npos);
    EXPECT_NE(warned[1].find("star_3 has no progressLabel"), std::string::npos);
    EXPECT_TRUE(stars->starBar(2)->isVisible());  // left alone

    save()->setSceneTotalScore(kScene, 100000);
    stars->updateProgressWithAnim(0, 100000);
    reports();
    auto* animation = static_cast<engine::FiniteTimeAction*>(stars->getActionByTag(Stars::kAnimationTag));
    ASSERT_NE(animation, nullptr);
    // 0.2, star 1 (1 s, hide, 0.5 s), star 2 missing (0.5 s), star 3 without label (0.5 s).
    EXPECT_NEAR(animation->getDuration(), 2.7f, 1e-4f);
    advance(3.0f);
    EXPECT_EQ(shown(stars, 0), "label:- bar:50");

    EXPECT_EQ(Stars::nodeWithCCBFile("no_such_stars.ccb"), nullptr);
    Stars* direct = Stars::nodeWithCCBFile("TbSceneStarNode.ccb");
    ASSERT_NE(direct, nullptr);
    EXPECT_NE(direct->starBar(2), nullptr);
    EXPECT_NE(Stars::node(), nullptr);
}
