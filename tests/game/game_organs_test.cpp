// The judged games, removing the organs and placing the amulets, on their sample scenes: the drops, the
// teacher, the reset and its cost, the confirm button, the score, the faults set in the mummification
// mode, the report to either manager, and bad data.

#include <string>
#include <vector>

#include "chapter_plist.h"
#include "engine/director.h"
#include "engine/sprite.h"
#include "engine/texture_cache.h"
#include "foundation/QfValue.h"
#include "game/tasks/TbMiniGameScoring.h"
#include "game/tasks/TbPlaceAmuletsMenu.h"
#include "game/tasks/TbRemoveOrgansMenu.h"
#include "game/tasks/TbWashBodyMenu.h"
#include "pour_organs_fixture.h"

namespace {

using gametest::Log;
using pourorganstest::PourOrgansTest;
using Names = std::vector<std::string>;
using Placements = std::map<std::string, std::string>;

std::string organsTask(const std::string& id, int maxScore, const std::vector<std::string>& jars,
                       const std::string& more) {
    using namespace chapterplist;
    return task(id, "DragObjectToTarget_RemoveOrgans", "TbRemoveOrgansMenu.ccb",
                integer("maxScore", maxScore), object("organs", jars, more), id == "organs");
}
// The amulets in the order 1 to 4; without a maxScore below 1.
std::string amuletsTask(const std::string& id, int maxScore) {
    using namespace chapterplist;
    return task(id, "DragObjectToTarget_PlaceAmulets", "TbPlaceAmuletsMenu.ccb",
                maxScore > 0 ? integer("maxScore", maxScore) : "",
                maxScore > 0 ? object("amulets", {"body"},
                                      "<key>correctAmuletsOrder</key><array><integer>1</integer>"
                                      "<integer>2</integer><integer>3</integer><integer>4</integer></array>")
                             : object("no_such_group", {}),
                id == "amulets");
}

const std::string kJudgedChapter = [] {
    using namespace chapterplist;
    const std::vector<std::string> jars{"jar_1", "jar_2", "jar_3", "jar_4"};
    std::vector<std::string> badJars = jars;
    badJars.push_back("no_such_jar");
    return chapter(
        {"organs", "amulets"},
        {organsTask("organs", 100, jars,
                    "<key>correctOrgans</key><dict>" + text("point_a", "object1") +
                        text("point_b", "object2") + text("point_c", "object3") + text("point_d", "object4") +
                        "</dict>"),
         organsTask("organs_bad", -10, badJars, ""), amuletsTask("amulets", 100),
         amuletsTask("amulets_300", 300), amuletsTask("amulets_1000", 1000), amuletsTask("amulets_bad", 0)});
}();

class JudgedTest : public PourOrgansTest {
  protected:
    void SetUp() override {
        PourOrgansTest::SetUp();
        installScenes({"ani_closing_jar"});
        startWith(kJudgedChapter);
    }
    static bool pictured(engine::Node* node, const std::string& image) {
        auto* sprite = dynamic_cast<engine::Sprite*>(node);
        return sprite && sprite->getTexture() &&
               sprite->getTexture() == engine::Director::getInstance()->getTextureCache()->addImage(image);
    }
    static TbSnapObject* piece(TbMiniGameMenu* game, const std::string& name) {
        return dynamic_cast<TbSnapObject*>(find(game, name));
    }
    // The organ into the jar (1 to 4).
    void putIn(TbMiniGameMenu* game, const std::string& organ, int jar) {
        drag(find(game, organ), find(game, "jar_" + std::to_string(jar)));
    }
    // The amulet (tag 1 to 4) onto the body.
    void place(TbMiniGameMenu* game, int amulet) {
        drag(find(game, "amulet" + std::to_string(amulet)), find(game, "body"));
    }
    // Every organ into its own jar.
    void fillJars(TbMiniGameMenu* game) {
        for (int jar = 1; jar <= 4; ++jar) putIn(game, "object" + std::to_string(jar), jar);
    }
    // The four amulets in their order.
    void placeInOrder(TbMiniGameMenu* game) {
        for (int amulet = 1; amulet <= 4; ++amulet) place(game, amulet);
    }
};

TEST(JudgedRules, ScoresFaultsAndTeachers) {
    struct Case {
        int maxScore, faults, resets, score;
        bool bad;
    };
    for (const Case& c :
         {Case{100, 0, 0, 100, false}, Case{100, 1, 0, 75, false}, Case{100, 0, 1, 0, false},
          Case{100, 2, 0, 50, false}, Case{300, 0, 1, 200, false}, Case{1000, 0, 1, 900, false},
          Case{100, 5, 0, 0, false}, Case{0, 0, 0, 0, true}, Case{-10, 1, 0, 0, true}}) {
        bool bad = !c.bad;
        EXPECT_EQ(TbMiniGameScoring::judgedScore(c.maxScore, c.faults, c.resets, &bad), c.score)
            << c.maxScore << " " << c.faults << " " << c.resets;
        EXPECT_EQ(bad, c.bad);
    }
    EXPECT_FALSE(TbMiniGameScoring::isGoodScore(200, 300)) << "66 percent";
    EXPECT_TRUE(TbMiniGameScoring::isGoodScore(900, 1000));

    QfMap* correct = QfMap::create();
    for (const char* p : {"point_a", "point_b", "point_c", "point_d"})
        correct->insert(p, QfValue::create(std::string("object") + std::to_string(p[6] - 'a' + 1)));
    const Placements four{
        {"point_a", "object1"}, {"point_b", "object2"}, {"point_c", "object3"}, {"point_d", "object4"}};
    EXPECT_STREQ(TbRemoveOrgansMenu::teacherPicture({}, correct, false), TbRemoveOrgansMenu::kTeacherNormal);
    EXPECT_STREQ(TbRemoveOrgansMenu::teacherPicture({{"point_a", "object1"}}, correct, false),
                 TbRemoveOrgansMenu::kTeacherNormal);
    EXPECT_STREQ(TbRemoveOrgansMenu::teacherPicture(four, correct, false), TbRemoveOrgansMenu::kTeacherHappy);
    EXPECT_STREQ(TbRemoveOrgansMenu::teacherPicture({{"point_a", "object2"}}, correct, false),
                 TbRemoveOrgansMenu::kTeacherSad);
    EXPECT_STREQ(TbRemoveOrgansMenu::teacherPicture({{"point_a", "object1"}}, correct, true),
                 TbRemoveOrgansMenu::kTeacherSad);
    EXPECT_EQ(TbRemoveOrgansMenu::countMismatches(
                  {{"point_a", "object2"}, {"point_b", "object1"}, {"point_x", "object3"}}, correct),
              2)
        << "a point without a correct organ is no mismatch";
    EXPECT_STREQ(TbRemoveOrgansMenu::putinPicture("object5"), "mummification_remove_organs_heart_putin.png");
    EXPECT_STREQ(TbRemoveOrgansMenu::putinPicture("object9"), "empty.png");
    EXPECT_EQ(TbRemoveOrgansMenu::jarOfPoint("point_d"), 4);
    EXPECT_EQ(TbRemoveOrgansMenu::jarOfPoint("point_e"), 0);

    QfVector* order = QfVector::create();
    for (const char* t : {"1", "2", "3", "4"}) order->pushBack(QfValue::create(std::string(t)));
    EXPECT_EQ(TbPlaceAmuletsMenu::countWrong({1, 2, 3, 4}, order), 0);
    EXPECT_EQ(TbPlaceAmuletsMenu::countWrong({2, 1, 3, 4}, order), 2);
    EXPECT_EQ(TbPlaceAmuletsMenu::countWrong({1, 2, 3, 4}, nullptr), 0);
    EXPECT_STREQ(TbPlaceAmuletsMenu::teacherPicture({1, 2, 3, 4}, order), TbRemoveOrgansMenu::kTeacherHappy);
    EXPECT_STREQ(TbPlaceAmuletsMenu::teacherPicture({1, 3}, order), TbRemoveOrgansMenu::kTeacherSad);
    EXPECT_STREQ(TbPlaceAmuletsMenu::teacherPicture({1}, order), TbRemoveOrgansMenu::kTeacherNormal);
}

// All four organs in their jars in the mode: each jar closes over its organ, the confirm button shows
// with the fourth and the teacher is happy; 100 points, the good result, no faults.
TEST_F(JudgedTest, AllOrgansInTheirJarsScoreFull) {
    mode()->startMummification(0);
    auto* game = begin<TbRemoveOrgansMenu>(mode(), "organs");
    ASSERT_NE(game, nullptr);
    ASSERT_EQ(mode()->getCurrentGameState(), kMiniGameStatePlaying);
    EXPECT_TRUE(pictured(find(game, "teacher"), TbRemoveOrgansMenu::kTeacherNormal));
    EXPECT_FALSE(shown(game, "confirmButton"));

    putIn(game, "object1", 1);
    EXPECT_FALSE(shown(game, "object1"));
    EXPECT_TRUE(piece(game, "object1")->getIsStatic());
    EXPECT_FALSE(shown(game, "head_1")) << "the lid goes onto the closing jar";
    engine::Node* closing = find(game, "jar_anim_1")->getChildren().at(0);
    EXPECT_TRUE(pictured(QfNodeKit::getChildByName(closing, "putin", true),
                         "mummification_remove_organs_stomach_putin.png"));
    EXPECT_EQ(dynamic_cast<engine::Sprite*>(QfNodeKit::getChildByName(closing, "head", true))->getTexture(),
              dynamic_cast<engine::Sprite*>(find(game, "head_1"))->getTexture());
    EXPECT_FALSE(shown(game, "objectFinger"));
    for (int jar : {2, 3}) putIn(game, "object" + std::to_string(jar), jar);
    EXPECT_FALSE(shown(game, "confirmButton"));
    EXPECT_TRUE(pictured(find(game, "teacher"), TbRemoveOrgansMenu::kTeacherNormal));
    putIn(game, "object4", 4);
    EXPECT_TRUE(shown(game, "confirmButton"));
    EXPECT_TRUE(pictured(find(game, "teacher"), TbRemoveOrgansMenu::kTeacherHappy));
    EXPECT_TRUE(shown(game, "object5")) << "the heart stays in the body";

    played();
    tap(find(game, "confirmButton"));
    EXPECT_EQ(played(), Names{"btn_click"});
    EXPECT_EQ(game->getScore(), 100);
    EXPECT_EQ(tapResult(game), "good");
    EXPECT_EQ(mode()->getMummificationScore(), 100);
    EXPECT_FALSE(mode()->getMummificationMismatchedJar());
    EXPECT_FALSE(mode()->getMummificationRemovedHeart());
}

// One organ in the wrong jar: the teacher turns sad at that drop; 75 points but the bad result, and the
// wrong-jar fault.
TEST_F(JudgedTest, AWrongJarCostsAQuarterAndIsBad) {
    mode()->startMummification(0);
    auto* game = begin<TbRemoveOrgansMenu>(mode(), "organs");
    ASSERT_NE(game, nullptr);
    putIn(game, "object2", 1);
    EXPECT_TRUE(pictured(find(game, "teacher"), TbRemoveOrgansMenu::kTeacherSad));
    putIn(game, "object1", 2);
    putIn(game, "object3", 3);
    putIn(game, "object4", 4);
    EXPECT_TRUE(pictured(find(game, "teacher"), TbRemoveOrgansMenu::kTeacherSad));
    tap(find(game, "confirmButton"));
    EXPECT_EQ(game->getMismatchCount(), 2) << "two organs swapped: two wrong jars";
    EXPECT_EQ(game->getScore(), 50);
    EXPECT_EQ(tapResult(game), "bad");
    EXPECT_TRUE(mode()->getMummificationMismatchedJar());
    EXPECT_FALSE(mode()->getMummificationRemovedHeart());
}

// The heart taken out: the teacher is sad at once, a second organ dropped on the filled jar flies back
// and stays in play, and the game still ends, with the heart fault set in the mode.
TEST_F(JudgedTest, TheHeartTakenOutIsAFault) {
    mode()->startMummification(0);
    auto* game = begin<TbRemoveOrgansMenu>(mode(), "organs");
    ASSERT_NE(game, nullptr);
    putIn(game, "object5", 1);
    EXPECT_TRUE(game->getHeartRemoved());
    EXPECT_TRUE(pictured(find(game, "teacher"), TbRemoveOrgansMenu::kTeacherSad));
    EXPECT_TRUE(pictured(QfNodeKit::getChildByName(find(game, "jar_anim_1"), "putin", true),
                         "mummification_remove_organs_heart_putin.png"));

    const engine::Vec2 home = piece(game, "object1")->getStartingPosition();
    putIn(game, "object1", 1);
    frames(12);
    EXPECT_EQ(piece(game, "object1")->getPosition(), home) << "flown back";
    EXPECT_TRUE(shown(game, "object1"));
    EXPECT_FALSE(piece(game, "object1")->getIsStatic());
    EXPECT_EQ(game->getPlacements().size(), 1u);

    for (int jar : {2, 3, 4}) putIn(game, "object" + std::to_string(jar), jar);
    tap(find(game, "confirmButton"));
    EXPECT_EQ(game->getScore(), 75) << "the jar of the heart is one wrong jar";
    EXPECT_EQ(tapResult(game), "bad");
    EXPECT_TRUE(mode()->getMummificationRemovedHeart());
    EXPECT_TRUE(mode()->getMummificationMismatchedJar());
}

// The reset puts every organ back into play and empties the jars, at a cost of 100: a perfect play after
// one reset scores 0. The jars themselves stay where they are and cannot be dragged.
TEST_F(JudgedTest, AResetStartsOverAtACost) {
    mode()->startMummification(0);
    auto* game = begin<TbRemoveOrgansMenu>(mode(), "organs");
    ASSERT_NE(game, nullptr);
    putIn(game, "object5", 1);
    putIn(game, "object2", 2);
    played();
    tap(find(game, "resetButton"));
    EXPECT_EQ(played(), Names{"btn_click"});
    EXPECT_EQ(game->getResetCount(), 1);
    EXPECT_FALSE(game->getHeartRemoved());
    EXPECT_TRUE(game->getPlacements().empty());
    for (const char* organ : {"object2", "object5"}) {
        EXPECT_TRUE(shown(game, organ)) << organ;
        EXPECT_FALSE(piece(game, organ)->getIsStatic()) << organ;
        EXPECT_EQ(piece(game, organ)->getPosition(), piece(game, organ)->getStartingPosition()) << organ;
    }
    for (int jar = 1; jar <= 4; ++jar) {
        EXPECT_TRUE(piece(game, "jar_" + std::to_string(jar))->getIsStatic()) << jar;
        EXPECT_TRUE(shown(game, "head_" + std::to_string(jar))) << jar;
        EXPECT_EQ(find(game, "jar_anim_" + std::to_string(jar))->getChildrenCount(), 0u) << jar;
    }
    EXPECT_TRUE(pictured(find(game, "teacher"), TbRemoveOrgansMenu::kTeacherNormal));
    EXPECT_TRUE(shown(game, "objectFinger"));
    EXPECT_TRUE(tapScene(game, "ani_mummification_remove_organs_countdown"));

    fillJars(game);
    tap(find(game, "confirmButton"));
    EXPECT_EQ(game->getScore(), 0);
    EXPECT_EQ(tapResult(game), "bad");
    EXPECT_FALSE(mode()->getMummificationMismatchedJar());
}

// In a chapter task the organs report to the task manager; the reset's countdown shows there too.
TEST_F(JudgedTest, ChapterOrgansReportToTheTaskManager) {
    auto* game = begin<TbRemoveOrgansMenu>(tasks(), "organs");
    ASSERT_NE(game, nullptr);
    game->resetButtonOnClick(nullptr, nullptr, QfUIControlEventNone);
    EXPECT_TRUE(tapScene(game, "ani_mummification_remove_organs_countdown"));
    take();
    fillJars(game);
    tap(find(game, "confirmButton"));
    EXPECT_EQ(take(), Log{"completed"});
    EXPECT_EQ(save()->getTaskState("organs"), 2);
}

// The amulets in the right order: each drop marks the next position, shows the amulet there and its
// badge with the place; the confirm button shows with the fourth, after which a drop is ignored. With one
// reset: 900 of 1000 is good.
TEST_F(JudgedTest, AmuletsInOrderWithOneReset) {
    mode()->startMummification(0);
    auto* game = begin<TbPlaceAmuletsMenu>(mode(), "amulets_1000");
    ASSERT_NE(game, nullptr);
    EXPECT_EQ(game->getPositionIndex(), 1);
    EXPECT_TRUE(shown(game, "position_1") && shown(game, "dot"));
    place(game, 1);
    EXPECT_EQ(game->getPlacedOrder(), std::vector<int>{1});
    EXPECT_EQ(game->getPositionIndex(), 2);
    EXPECT_FALSE(QfNodeKit::getChildByName(find(game, "position_1"), "dot", true)->isVisible());
    EXPECT_TRUE(QfNodeKit::getChildByName(find(game, "position_2"), "arrow", true)->isVisible());
    EXPECT_EQ(textOf(find(game, "order_1"), "orderLabel"), "1");
    EXPECT_TRUE(QfNodeKit::getChildByName(find(game, "order_1"), "particle", true)->isVisible());
    EXPECT_TRUE(shown(game, "amulet_1"));
    EXPECT_TRUE(pictured(find(game, "amulet_1"), "mummification_amulets_placed_1.png"));
    EXPECT_EQ(piece(game, "amulet1")->getOpacity(), 125);
    EXPECT_TRUE(piece(game, "amulet1")->getIsStatic());

    tap(find(game, "resetButton"));
    EXPECT_TRUE(game->getPlacedOrder().empty());
    EXPECT_EQ(game->getPositionIndex(), 1);
    EXPECT_EQ(find(game, "amulet_1")->getOpacity(), 0);
    EXPECT_EQ(textOf(find(game, "order_1"), "orderLabel"), " ");
    EXPECT_FALSE(piece(game, "amulet1")->getIsStatic());
    EXPECT_EQ(piece(game, "amulet1")->getOpacity(), 255);
    EXPECT_TRUE(piece(game, "body")->getIsStatic()) << "the body stays the target";
    EXPECT_TRUE(tapScene(game, "ani_mummification_amulets_countdown"));

    for (int amulet = 1; amulet <= 3; ++amulet) place(game, amulet);
    EXPECT_FALSE(shown(game, "confirmButton"));
    place(game, 4);
    EXPECT_TRUE(shown(game, "confirmButton"));
    EXPECT_FALSE(QfNodeKit::getChildByName(find(game, "position_4"), "arrow", true)->isVisible());
    EXPECT_TRUE(pictured(find(game, "teacher"), TbRemoveOrgansMenu::kTeacherHappy));
    piece(game, "amulet2")->setIsStatic(false);
    place(game, 2);
    EXPECT_EQ(game->getPlacedOrder(), (std::vector<int>{1, 2, 3, 4})) << "the fifth drop is ignored";

    tap(find(game, "confirmButton"));
    EXPECT_EQ(game->getScore(), 900);
    EXPECT_EQ(tapResult(game), "good");
    EXPECT_FALSE(mode()->getMummificationWrongAmuletsOrder());
    EXPECT_EQ(mode()->getMummificationScore(), 900);
}

// The right order after a reset with a maximum of 300 is 200 points, 66 percent: bad. Two amulets
// swapped without a reset: 50 of 100, bad, the wrong-order fault, and a sad teacher.
TEST_F(JudgedTest, AmuletScoresBelowSeventyPercentAreBad) {
    mode()->startMummification(0);
    auto* game = begin<TbPlaceAmuletsMenu>(mode(), "amulets_300");
    ASSERT_NE(game, nullptr);
    game->resetButtonOnClick(nullptr, nullptr, QfUIControlEventNone);
    EXPECT_TRUE(tapScene(game, "ani_mummification_amulets_countdown"));
    placeInOrder(game);
    tap(find(game, "confirmButton"));
    EXPECT_EQ(game->getScore(), 200);
    EXPECT_EQ(tapResult(game), "bad");
    EXPECT_FALSE(mode()->getMummificationWrongAmuletsOrder());

    mode()->startMummification(0);
    game = begin<TbPlaceAmuletsMenu>(mode(), "amulets");
    ASSERT_NE(game, nullptr);
    for (int amulet : {2, 1, 3, 4}) place(game, amulet);
    EXPECT_TRUE(pictured(find(game, "teacher"), TbRemoveOrgansMenu::kTeacherSad));
    tap(find(game, "confirmButton"));
    EXPECT_EQ(game->getWrongCount(), 2);
    EXPECT_EQ(game->getScore(), 50);
    EXPECT_EQ(tapResult(game), "bad");
    EXPECT_TRUE(mode()->getMummificationWrongAmuletsOrder());
}

// A chapter task's amulets: the reset shows no countdown there; the end goes to the task manager.
TEST_F(JudgedTest, ChapterAmuletsReportToTheTaskManager) {
    auto* game = begin<TbPlaceAmuletsMenu>(tasks(), "amulets");
    ASSERT_NE(game, nullptr);
    game->resetButtonOnClick(nullptr, nullptr, QfUIControlEventNone);
    frames(1);
    EXPECT_EQ(find(game, "ani_mummification_amulets_countdown"), nullptr);
    take();
    placeInOrder(game);
    tap(find(game, "confirmButton"));
    EXPECT_EQ(take(), Log{"completed"});
}

// Bad data: a maximum score below 1, no correct organs, a target that is not in the scene; a group that
// is not in the scene. Reported; the games play what they can, score 0 without dividing, and end.
TEST_F(JudgedTest, BadConfigurationsScoreZeroAndEndCleanly) {
    mode()->startMummification(0);
    reports();
    auto* organs = begin<TbRemoveOrgansMenu>(mode(), "organs_bad");
    ASSERT_NE(organs, nullptr);
    EXPECT_FALSE(reports().empty());
    fillJars(organs);
    EXPECT_EQ(organs->getPlacements().size(), 4u);
    organs->confirmButtonOnClick(nullptr, nullptr, QfUIControlEventNone);
    EXPECT_EQ(organs->getScore(), 0);
    EXPECT_FALSE(reports().empty());
    EXPECT_EQ(tapResult(organs), "bad");
    EXPECT_EQ(mode()->getMummificationScore(), 0);

    mode()->startMummification(0);
    auto* amulets = begin<TbPlaceAmuletsMenu>(mode(), "amulets_bad");
    ASSERT_NE(amulets, nullptr);
    EXPECT_FALSE(reports().empty());
    place(amulets, 1);
    EXPECT_TRUE(amulets->getPlacedOrder().empty()) << "no group: nothing of this game";
    amulets->confirmButtonOnClick(nullptr, nullptr, QfUIControlEventNone);
    EXPECT_EQ(amulets->getScore(), 0);
    EXPECT_EQ(tapResult(amulets), "bad");
}

}  // namespace

namespace {

// The sample game's own embalming stages, as the mode's stage buttons start them: the organs stage
// plays to a full score, the washing stage to the score of its hidden random target.
TEST_F(JudgedTest, TheSampleStagesPlay) {
    // As the mode's screen loads them.
    ASSERT_NE(data()->getMummificationTaskList(), nullptr);
    mode()->startMummification(0);
    auto* organs = begin<TbRemoveOrgansMenu>(mode(), "Mummification-Organs");
    ASSERT_NE(organs, nullptr);
    fillJars(organs);
    tap(find(organs, "confirmButton"));
    EXPECT_EQ(organs->getScore(), 100);
    EXPECT_EQ(tapResult(organs), "good");

    mode()->startMummification(0);
    auto* wash = begin<TbWashBodyMenu>(mode(), "Mummification-Wash");
    ASSERT_NE(wash, nullptr);
    const int target = wash->getTargetAmount();
    ASSERT_GE(target, 20);
    ASSERT_LE(target, 80);
    for (int round = 0; round < 20; ++round) {
        const char* pot = round % 3 == 0 ? "jar_1" : round % 3 == 1 ? "jar_2" : "jar_3";
        if (wash->getCurrentAmount() + wash->amountOf(pot) > target) break;
        drag(find(wash, pot), find(wash, "bodyTarget"));
    }
    ASSERT_GT(wash->getCurrentAmount(), 0);
    tap(find(wash, "confirmButton"));
    EXPECT_EQ(wash->getScore(), TbMiniGameScoring::pourScore(100, wash->getCurrentAmount(), target));
    EXPECT_GT(wash->getScore(), 80) << "short of the target by less than one pot of at most 15";
    EXPECT_NE(tapResult(wash), "none");
    EXPECT_EQ(mode()->getMummificationMaxScore(), 100);
}

}  // namespace
