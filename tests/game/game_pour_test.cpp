// The pouring games, washing and natron, on their sample scenes: the meter, the stages, the refills, the
// confirm button, the score against the hidden target, the report to either manager, and bad data.

#include <climits>
#include <string>
#include <vector>

#include "chapter_plist.h"
#include "game/tasks/TbMiniGameScoring.h"
#include "game/tasks/TbPlaceNatronMenu.h"
#include "game/tasks/TbWashBodyMenu.h"
#include "pour_organs_fixture.h"

namespace {

using gametest::Log;
using pourorganstest::PourOrgansTest;
using Names = std::vector<std::string>;
namespace scoring = TbMiniGameScoring;

// One object per game. "exact" games have a fixed target of 40 in a meter of 50 (the target's upper
// bound is 50 x 4 / 5) and pieces of 10.
// The pouring keys of an entry: the capacity's range and one piece's, and the pieces.
std::string amounts(int minTarget, int maxTarget, int minAmount, int maxAmount,
                    const std::vector<std::string>& pieces) {
    using namespace chapterplist;
    return integer("minTargetAmount", minTarget) + integer("maxTargetAmount", maxTarget) +
           integer("minAmount", minAmount) + integer("maxAmount", maxAmount) + texts("objectList", pieces);
}
// A progress mark that shows the node.
std::string mark(const char* progress, const std::string& node) {
    using namespace chapterplist;
    return std::string("<dict><key>targetProgress</key><real>") + progress +
           "</real><key>actions</key><array><dict>" + text("action", "ShowNode") + text("targetName", node) +
           "</dict></array></dict>";
}

const std::string kPourChapter = [] {
    using namespace chapterplist;
    const char* const wash = "DragObjectToTarget_WashBody";
    const char* const natron = "DragObjectToTarget_PlaceNatron";
    return chapter(
        {"wash", "natron"},
        {task("wash", wash, "TbWashBodyMenu.ccb", maxScore(100),
              object("body", {"bodyTarget"}, amounts(40, 50, 10, 10, {"jar_1", "jar_2", "jar_3"})), true),
         task("natron", natron, "TbPlaceNatronMenu.ccb", maxScore(100),
              object("body", {"bodyTarget"},
                     amounts(40, 50, 10, 10, {"natron_1", "natron_2"}) +
                         text("snapStayCCB", "TbNatronHeap.ccb") + "<key>actionList</key><array>" +
                         mark("0.5", "natron_half") + "<string>not a mark</string>" +
                         mark("1.0", "natron_full") + "</array>"),
              true),
         task("wash_no_target", wash, "TbWashBodyMenu.ccb", maxScore(100),
              object("body", {}, amounts(0, 50, 15, 5, {"jar_1", "no_such_pot"}))),
         task(
             "natron_no_max", natron, "TbPlaceNatronMenu.ccb", "",
             object("no_such_group", {}, integer("minTargetAmount", 10) + integer("maxTargetAmount", -50)))});
}();

class PourTest : public PourOrgansTest {
  protected:
    void SetUp() override {
        PourOrgansTest::SetUp();
        startWith(kPourChapter);
    }
    // Pours the pot onto the body.
    void pour(TbMiniGameMenu* game, const std::string& pot) {
        drag(find(game, pot), find(game, "bodyTarget"));
    }
};

TEST(PourRules, TheScoreMeasuresTheMissAgainstTheTarget) {
    struct Case {
        int maxScore, current, target, score;
        bool bad;
    };
    for (const Case& c :
         {Case{100, 40, 40, 100, false}, Case{100, 50, 40, 75, false}, Case{100, 30, 40, 75, false},
          Case{100, 20, 40, 50, false}, Case{100, 0, 40, 0, false},
          // Not clamped at 0: more than twice the target.
          Case{100, 100, 40, -50, false}, Case{100, 40, 0, 0, true}, Case{100, 40, -40, 0, true},
          Case{0, 40, 40, 0, true}, Case{-5, 40, 40, 0, true},
          // Far outside the int range: held at its edge.
          Case{INT_MAX, INT_MAX, 1, INT_MIN, false}}) {
        bool bad = !c.bad;
        EXPECT_EQ(scoring::pourScore(c.maxScore, c.current, c.target, &bad), c.score)
            << c.maxScore << " " << c.current << " " << c.target;
        EXPECT_EQ(bad, c.bad) << c.maxScore << " " << c.current << " " << c.target;
    }
    EXPECT_TRUE(scoring::isGoodScore(75, 100));
    EXPECT_FALSE(scoring::isGoodScore(69, 100));
    EXPECT_FALSE(scoring::isGoodScore(50, 0));
}

TEST(PourRules, TheMeterTheStagesAndTheRanges) {
    EXPECT_FLOAT_EQ(scoring::meterWidth(40, 50, 390), 312.0f);
    EXPECT_FLOAT_EQ(scoring::meterWidth(0, 50, 390), 0.1f);
    EXPECT_FLOAT_EQ(scoring::meterWidth(10, 0, 390), 0.1f) << "no capacity: no division";
    EXPECT_FLOAT_EQ(scoring::meterWidth(10, -50, 490), 0.1f);
    EXPECT_EQ(scoring::pourRatio(10, 0), 0.0f);
    EXPECT_EQ(scoring::targetUpperBound(50), 40);
    EXPECT_EQ(scoring::targetUpperBound(INT_MAX), static_cast<int>(static_cast<long long>(INT_MAX) * 4 / 5));

    struct Stage {
        float ratio;
        const char* wet;
        const char* cover;
    };
    for (const Stage& s :
         {Stage{0.0f, "", ""}, Stage{0.01f, "", "body_2"}, Stage{0.1f, "wet_1", "body_2"},
          Stage{0.25f, "wet_2", "body_2"}, Stage{0.3f, "wet_2", "body_3"}, Stage{0.5f, "wet_3", "body_3"},
          Stage{0.6f, "wet_3", "body_4"}, Stage{0.75f, "wet_4", "body_4"}, Stage{0.95f, "wet_5", "body_5"},
          Stage{1.01f, "wet_6", "body_6"}, Stage{1.1f, "wet_6", "body_7"}}) {
        EXPECT_EQ(scoring::wetStage(s.ratio), s.wet) << s.ratio;
        EXPECT_EQ(scoring::coverStage(s.ratio), s.cover) << s.ratio;
    }

    // Reversed bounds are put in order.
    engine::seedSharedRandomEngine(3);
    for (int i = 0; i < 50; ++i) {
        const int drawn = scoring::drawInRange(15, 5, "test");
        EXPECT_GE(drawn, 5);
        EXPECT_LE(drawn, 15);
    }
    EXPECT_EQ(scoring::drawInRange(7, 7, "test"), 7);
}

// A perfect wash in the mode: four pots of 10 reach the target of 40 exactly. Each pour fills the meter,
// shows the wetness stage, leaves a splash named after the pot and the amount, and sends the pot home
// with a new amount; the confirm button shows after the first pour. Confirming scores 100, the good
// result shows, and its tap reports to the mummification manager.
TEST_F(PourTest, APerfectWashInTheModeScoresFull) {
    mode()->startMummification(0);
    auto* game = begin<TbWashBodyMenu>(mode(), "wash");
    ASSERT_NE(game, nullptr);
    ASSERT_EQ(mode()->getCurrentGameState(), kMiniGameStatePlaying);
    EXPECT_EQ(game->getMaximumAmount(), 50);
    EXPECT_EQ(game->getTargetAmount(), 40);
    EXPECT_EQ(game->amountOf("jar_1"), 10);
    EXPECT_FLOAT_EQ(find(game, "jar_1")->getScale(), 1.5f);
    EXPECT_FLOAT_EQ(find(game, "targetLine")->getPositionX(), 312.0f);
    EXPECT_FALSE(shown(game, "confirmButton"));
    EXPECT_FALSE(shown(game, "previewBarNode"));
    const engine::Vec2 home = find(game, "jar_1")->getPosition();

    pour(game, "jar_1");
    EXPECT_EQ(game->getCurrentAmount(), 10);
    EXPECT_FLOAT_EQ(find(game, "barNode")->getContentSize().width, 78.0f);
    EXPECT_TRUE(shown(game, "confirmButton"));
    EXPECT_FALSE(shown(game, "previewBarNode")) << "hidden on every touch up";
    EXPECT_NE(find(game, "jar_1_10"), nullptr) << "the splash";
    EXPECT_EQ(find(game, "jar_1")->getPosition(), home) << "back home at once";
    EXPECT_EQ(game->amountOf("jar_1"), 10) << "refilled";
    frames(12);
    EXPECT_TRUE(shown(game, "wet_2")) << "a quarter of the target";
    EXPECT_FALSE(shown(game, "wet_3"));

    for (const char* pot : {"jar_2", "jar_3", "jar_1"}) pour(game, pot);
    EXPECT_EQ(game->getCurrentAmount(), 40);
    frames(12);
    EXPECT_TRUE(shown(game, "wet_5"));
    EXPECT_FALSE(shown(game, "wet_6"));

    played();
    tap(find(game, "confirmButton"));
    EXPECT_EQ(played(), Names{"btn_click"});
    EXPECT_EQ(game->getScore(), 100);
    EXPECT_EQ(tapResult(game), "good");
    EXPECT_EQ(mode()->getMummificationScore(), 100);
    EXPECT_EQ(mode()->getMummificationMaxScore(), 100);
    EXPECT_EQ(take(), Log{}) << "nothing for the chapter's task manager";
}

// Pouring past the capacity stops at it and every pot turns static: another drag pours nothing. 50 for
// a target of 40 still scores 75, a good result.
TEST_F(PourTest, PouringStopsAtTheCapacity) {
    mode()->startMummification(0);
    auto* game = begin<TbWashBodyMenu>(mode(), "wash");
    ASSERT_NE(game, nullptr);
    for (const char* pot : {"jar_1", "jar_2", "jar_3", "jar_1", "jar_2"}) pour(game, pot);
    EXPECT_EQ(game->getCurrentAmount(), 50);
    EXPECT_FLOAT_EQ(find(game, "barNode")->getContentSize().width, 390.0f);
    for (const char* pot : {"jar_1", "jar_2", "jar_3"})
        EXPECT_TRUE(dynamic_cast<TbSnapObject*>(find(game, pot))->getIsStatic()) << pot;
    pour(game, "jar_3");
    EXPECT_EQ(game->getCurrentAmount(), 50);
    frames(12);
    EXPECT_TRUE(shown(game, "wet_6"));
    game->confirmButtonOnClick(nullptr, nullptr, QfUIControlEventNone);
    EXPECT_EQ(game->getScore(), 75);
    EXPECT_EQ(tapResult(game), "good");
    EXPECT_EQ(mode()->getMummificationScore(), 75);
}

// A poor wash: two pots, half the target, 50 points and the bad result. The confirm button does nothing
// before the game plays, or after it ended.
TEST_F(PourTest, APoorWashScoresHalfAndBad) {
    mode()->startMummification(0);
    mode()->startTask("wash");
    auto* game = screenOf<TbWashBodyMenu>(mode());
    ASSERT_NE(game, nullptr);
    game->confirmButtonOnClick(nullptr, nullptr, QfUIControlEventNone);
    EXPECT_EQ(game->getEndActions(), nullptr) << "not playing yet: no result scene";
    frames(1);
    pour(game, "jar_1");
    pour(game, "jar_2");
    game->confirmButtonOnClick(nullptr, nullptr, QfUIControlEventNone);
    EXPECT_EQ(game->getScore(), 50);
    game->confirmButtonOnClick(nullptr, nullptr, QfUIControlEventNone);
    EXPECT_EQ(tapResult(game), "bad");
    EXPECT_EQ(mode()->getMummificationScore(), 50);
    EXPECT_EQ(mode()->getMummificationMaxScore(), 100);
}

// A drag that misses the body pours nothing and the pot flies home by itself. Touch down shows the
// preview of the pour and the hint at the body while nothing is poured.
TEST_F(PourTest, AMissPoursNothingAndThePreviewFollowsTheFinger) {
    auto* game = begin<TbWashBodyMenu>(tasks(), "wash");
    ASSERT_NE(game, nullptr);
    engine::Node* pot = find(game, "jar_1");
    const engine::Vec2 home = pot->getPosition();
    const engine::Vec2 p = TouchInjector::toScreen(centreOf(pot));
    touches.begin(1, p.x, p.y);
    EXPECT_TRUE(shown(game, "previewBarNode"));
    EXPECT_FLOAT_EQ(find(game, "previewBarNode")->getContentSize().width, 78.0f);
    EXPECT_TRUE(shown(game, "targetFinger"));
    EXPECT_FALSE(shown(game, "objectFinger"));
    touches.move(1, p.x + 8, p.y);
    touches.end(1, p.x + 8, p.y);
    frames(20);
    EXPECT_EQ(game->getCurrentAmount(), 0);
    EXPECT_FALSE(shown(game, "previewBarNode"));
    EXPECT_FALSE(shown(game, "confirmButton"));
    EXPECT_EQ(pot->getPosition(), home);
}

// In a chapter task the wash reports to the task manager, which completes the task; no score, no
// result scene.
TEST_F(PourTest, AChapterWashReportsToTheTaskManager) {
    auto* game = begin<TbWashBodyMenu>(tasks(), "wash");
    ASSERT_NE(game, nullptr);
    take();
    pour(game, "jar_1");
    tap(find(game, "confirmButton"));
    EXPECT_EQ(take(), Log{"completed"});
    EXPECT_EQ(save()->getTaskState("wash"), 2);
    EXPECT_EQ(find(game, "ani_mummification_result_good"), nullptr);
}

// Natron in a chapter task: the progress marks run their actions in order as the ratio reaches them (a
// mark that is not one is reported and passed over); the heaps stay behind, shrinking; the target's and
// the full meter's particles start once.
TEST_F(PourTest, NatronRunsItsProgressMarksInATask) {
    auto* game = begin<TbPlaceNatronMenu>(tasks(), "natron");
    ASSERT_NE(game, nullptr);
    EXPECT_EQ(game->getProgressActionCount(), 3);
    EXPECT_FLOAT_EQ(find(game, "targetLine")->getPositionX(), 392.0f);
    EXPECT_FLOAT_EQ(find(game, "targetParticle")->getPositionX(), 392.0f);
    reports();
    pour(game, "natron_1");
    frames(16);
    EXPECT_FALSE(shown(game, "natron_half"));
    EXPECT_EQ(game->getProgressActionIndex(), 0);
    engine::Node* heap = find(game, "animContainer")->getChildren().at(0);
    EXPECT_FLOAT_EQ(heap->getScale(), 0.75f) << "half the heap's scale of 1.5";
    EXPECT_FALSE(shown(game, "objectFinger")) << "shown only while nothing is poured";

    pour(game, "natron_2");
    frames(12);
    EXPECT_TRUE(shown(game, "natron_half"));
    EXPECT_FALSE(shown(game, "natron_full"));
    EXPECT_EQ(game->getProgressActionIndex(), 2) << "past the bad mark";
    EXPECT_FALSE(reports().empty());
    EXPECT_FALSE(shown(game, "body_3")) << "the covering stages belong to the mode";

    pour(game, "natron_1");
    EXPECT_FALSE(shown(game, "targetParticle"));
    pour(game, "natron_2");
    frames(12);
    EXPECT_TRUE(shown(game, "natron_full"));
    EXPECT_TRUE(shown(game, "targetParticle"));
    EXPECT_FALSE(shown(game, "meterMaxParticle"));
    pour(game, "natron_1");
    EXPECT_TRUE(shown(game, "meterMaxParticle"));
    EXPECT_EQ(find(game, "animContainer")->getChildrenCount(), 5u);
    take();
    tap(find(game, "confirmButton"));
    EXPECT_EQ(take(), Log{"completed"});
}

// Natron in the mode: the body's covering stages instead of the marks, the score and the result.
TEST_F(PourTest, NatronInTheModeCoversTheBodyAndScores) {
    mode()->startMummification(0);
    auto* game = begin<TbPlaceNatronMenu>(mode(), "natron");
    ASSERT_NE(game, nullptr);
    for (const char* heap : {"natron_1", "natron_2", "natron_1"}) pour(game, heap);
    frames(12);
    EXPECT_TRUE(shown(game, "body_4"));
    EXPECT_FALSE(shown(game, "natron_half"));
    EXPECT_EQ(game->getProgressActionIndex(), 0);
    tap(find(game, "confirmButton"));
    EXPECT_EQ(game->getScore(), 75);
    EXPECT_EQ(tapResult(game), "good");
    EXPECT_EQ(mode()->getMummificationScore(), 75);
}

// Bad data: no target (a lower bound of 0), reversed amounts, a pot that is not in the scene; or no
// capacity and no group. Each is reported; the game plays what it can, scores 0 without dividing by the
// target, and ends cleanly with the bad result.
TEST_F(PourTest, BadConfigurationsScoreZeroAndEndCleanly) {
    mode()->startMummification(0);
    reports();
    auto* wash = begin<TbWashBodyMenu>(mode(), "wash_no_target");
    ASSERT_NE(wash, nullptr);
    EXPECT_EQ(wash->getTargetAmount(), 0);
    EXPECT_GE(wash->amountOf("jar_1"), 5);
    EXPECT_LE(wash->amountOf("jar_1"), 15);
    EXPECT_FALSE(reports().empty());
    pour(wash, "jar_1");
    EXPECT_GT(wash->getCurrentAmount(), 0);
    frames(12);
    EXPECT_FALSE(shown(wash, "wet_1")) << "no ratio without a target";
    tap(find(wash, "confirmButton"));
    EXPECT_EQ(wash->getScore(), 0);
    EXPECT_EQ(tapResult(wash), "bad");
    EXPECT_EQ(mode()->getMummificationScore(), 0);

    mode()->startMummification(0);
    auto* natron = begin<TbPlaceNatronMenu>(mode(), "natron_no_max");
    ASSERT_NE(natron, nullptr);
    EXPECT_FALSE(reports().empty());
    EXPECT_FLOAT_EQ(find(natron, "targetLine")->getPositionX(), 0.1f);
    pour(natron, "natron_1");
    EXPECT_EQ(natron->getCurrentAmount(), 0);
    natron->confirmButtonOnClick(nullptr, nullptr, QfUIControlEventNone);
    EXPECT_EQ(natron->getScore(), 0);
    EXPECT_EQ(tapResult(natron), "bad");
    EXPECT_EQ(mode()->getMummificationMaxScore(), 0);
}

}  // namespace
