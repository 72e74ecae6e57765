// The two puzzles on their sample scenes: the jigsaw joined by fingers (counted joins, the snap actions,
// the completion 1.5 s after the picture is whole) and the rotating rings (the turns along their arcs,
// the glows, the end), on either manager, and bad data.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

#include "board_games_fixture.h"
#include "foundation/QfValue.h"
#include "game/tasks/TbPuzzleMenu.h"
#include "game/tasks/TbRotatePuzzleMenu.h"
#include "game/tasks/TbSnapObject.h"
#include "toolkit/ui/QfUIButton.h"

namespace {

using boardgamestest::BoardGameTest;
using engine::Vec2;
using gametest::Log;
using Rings = TbRotatePuzzleMenu;

TEST(JigsawRules, AJoinCountsOnlyWhenItBringsTwoGroupsTogether) {
    TbPuzzleMenu::JoinGroups groups;
    struct Step {
        const char *a, *b;
        bool counts;
    } steps[] = {
        {"p1", "p2", true},  {"p2", "p1", false},  // already one
        {"p3", "p4", true},  {"p2", "p4", true},   // two finished halves: both pieces joined before
        {"p1", "p3", false}, {"p4", "p4", false},
    };
    for (const Step& s : steps) EXPECT_EQ(groups.join(s.a, s.b), s.counts) << s.a << " " << s.b;
    groups.clear();
    EXPECT_TRUE(groups.join("p1", "p3"));
}

TEST(RingsRules, TheArcBendsAroundTheCentre) {
    const Vec2 c(410, 360);
    EXPECT_FLOAT_EQ(Rings::angleAround(c, Vec2(480, 360)), 0);
    EXPECT_FLOAT_EQ(Rings::angleAround(c, Vec2(410, 290)), 270);
    EXPECT_NEAR(Rings::angleAround(c, Vec2(340, 430)), 135, 1e-3);
    Vec2 first, second;
    // Slot1 (top left) to slot2 (top right) around the left ring's centre.
    Rings::arcControls(c, Vec2(340, 430), Vec2(480, 430), &first, &second);
    const float r = c.distance(Vec2(340, 430));
    EXPECT_NEAR(first.distance(c), r, 1e-3);
    EXPECT_NEAR(second.distance(c), r, 1e-3);
    EXPECT_NEAR(Rings::angleAround(c, first), 105, 1e-2);
    EXPECT_NEAR(Rings::angleAround(c, second), 75, 1e-2);
}

class JigsawTest : public BoardGameTest {
  protected:
    TbPuzzleMenu* jigsaw(const std::string& task = "puzzle", bool inMode = false) {
        return begin<TbPuzzleMenu>(task, inMode);
    }
    static TbSnapObject* piece(TbPuzzleMenu* game, int n) {
        return dynamic_cast<TbSnapObject*>(find(game, "piece" + std::to_string(n)));
    }
    static engine::Node* point(TbSnapObject* p, const char* name) {
        return QfNodeKit::getChildByName(p->getSnapPointNode(), name, false);
    }
    // How far the mover must go for its point to lie on the partner's point of that name.
    static Vec2 gap(TbSnapObject* mover, TbSnapObject* partner, const char* name) {
        return worldOf(point(partner, name)) - worldOf(point(mover, name));
    }
    void join(TbSnapObject* mover, TbSnapObject* partner, const char* name) {
        dragBy(mover, gap(mover, partner, name));
        wait(TbSnapObject::kMoveDuration + 0.05f);
    }
};

// A perfect play: three joins of four pieces; within reach of point_1 its glow shows and hides again
// out of reach; the first join fires the snap burst on the board. The pieces are not flung. 1.5 s after
// the third join the game completes and reports to the task manager.
TEST_F(JigsawTest, ThreeJoinsCompleteThePicture) {
    TbPuzzleMenu* game = jigsaw();
    ASSERT_NE(game, nullptr);
    for (int n = 1; n <= 4; ++n) {
        ASSERT_NE(piece(game, n), nullptr);
        EXPECT_FALSE(piece(game, n)->getIsDynamic());
        EXPECT_TRUE(piece(game, n)->hasSnappableFilter());
    }
    take();

    TbSnapObject* p2 = piece(game, 2);
    const Vec2 reach = gap(p2, piece(game, 1), "point_1");
    const Vec2 from = centreOf(p2);
    auto at = [&](const Vec2& p) { return TouchInjector::toScreen(p); };
    Vec2 s = at(from);
    touches.begin(1, s.x, s.y);
    const int steps = static_cast<int>(std::ceil(reach.length() / 8.0f));
    for (int i = 1; i <= steps; ++i) {
        s = at(from + reach * (static_cast<float>(i) / steps));
        touches.move(1, s.x, s.y);
    }
    wait(0.5f);
    EXPECT_TRUE(shown(game, "point_1_glow"));
    EXPECT_EQ(find(game, "point_1_glow")->getOpacity(), 255);
    for (int i = 1; i <= 8; ++i) {
        s = at(from + reach + Vec2(0, -8.0f * i));
        touches.move(1, s.x, s.y);
    }
    wait(0.5f);
    EXPECT_EQ(find(game, "point_1_glow")->getOpacity(), 0) << "faded out";
    for (int i = 7; i >= 0; --i) {
        s = at(from + reach + Vec2(0, -8.0f * i));
        touches.move(1, s.x, s.y);
    }
    touches.end(1, s.x, s.y);
    frames(2);
    EXPECT_NE(QfNodeKit::getChildByName(find(game, "board"), "px_puzzle_snap", false), nullptr);
    wait(0.4f);
    EXPECT_EQ(game->getJoinedNames(), (std::vector<std::string>{"piece2"}));

    join(piece(game, 3), piece(game, 1), "point_2");
    join(piece(game, 4), piece(game, 3), "point_4");
    EXPECT_EQ(game->getJoinedNames().size(), 3u);
    EXPECT_TRUE(game->getIsCompleting());
    wait(1.0f);
    EXPECT_TRUE(take().empty());
    wait(0.5f);
    EXPECT_EQ(take(), (Log{"completed"}));
}

// A poor play: a piece dropped far from its partners joins nothing. Two halves built apart and then joined
// by a piece joined before, onto a piece joined before, still make the picture whole and complete it. In
// the mode the good result follows and the max score counts.
TEST_F(JigsawTest, HalvesJoinedLastCompleteAndTheModeScoresTheMaximum) {
    TbPuzzleMenu* game = jigsaw("puzzle", true);
    ASSERT_NE(game, nullptr);
    dragBy(piece(game, 2), Vec2(-200, 0));
    wait(0.4f);
    EXPECT_TRUE(game->getJoinedNames().empty());

    join(piece(game, 2), piece(game, 1), "point_1");
    join(piece(game, 4), piece(game, 3), "point_4");
    EXPECT_EQ(game->getJoinedNames(), (std::vector<std::string>{"piece2", "piece4"}));
    EXPECT_FALSE(game->getIsCompleting());
    join(piece(game, 2), piece(game, 4), "point_3");
    EXPECT_EQ(game->getJoinedNames().size(), 3u);
    EXPECT_TRUE(game->getIsCompleting());
    wait(1.6f);
    EXPECT_EQ(tapResult(game), "good");
    EXPECT_EQ(mode()->getMummificationScore(), 100);
    EXPECT_EQ(mode()->getMummificationMaxScore(), 100);
    EXPECT_TRUE(noFaults());
    EXPECT_FALSE(mode()->getIsMummificationMode());
}

// Snap actions of the wrong kind are logged and skipped; a join reported by a piece that is not the
// container's counts nothing; the game still completes.
TEST_F(JigsawTest, BadActionsAndStrangePiecesAreSkipped) {
    TbPuzzleMenu* game = jigsaw("puzzle_bad");
    ASSERT_NE(game, nullptr);
    take();
    join(piece(game, 2), piece(game, 1), "point_1");
    EXPECT_FALSE(reports().empty());
    const engine::RefPtr<TbSnapObject> stranger(TbSnapObject::node());
    stranger->setName("piece3");
    QfMap* info = QfMap::create();
    info->insert(TbSnapObject::kSnapPointKey, engine::Node::create());
    info->insert(TbSnapObject::kTargetObjectKey, piece(game, 1));
    QfNotificationCenter::sharedManager()->postNotification(TbDraggableObject::kDraggableObjectTouchUp,
                                                            stranger.get(), info);
    EXPECT_EQ(game->getJoinedNames().size(), 1u);
    join(piece(game, 3), piece(game, 1), "point_2");
    join(piece(game, 4), piece(game, 3), "point_4");
    wait(1.6f);
    EXPECT_EQ(take(), (Log{"completed"}));
}

class RingsTest : public BoardGameTest {
  protected:
    Rings* rings(const std::string& task = "rings", bool inMode = false) {
        return begin<Rings>(task, inMode);
    }
    // Slot name -> piece name.
    static std::map<std::string, std::string> layout(Rings* game) {
        std::map<std::string, std::string> out;
        for (int i = 1; i <= 6; ++i) {
            const std::string slot = "slot" + std::to_string(i);
            engine::Node* p = game->getObjectBySlot(slot);
            out[slot] = p ? p->getName() : "";
        }
        return out;
    }
    void turn(Rings* game, bool left) {
        tap(left ? game->getLeftButton() : game->getRightButton());
        wait(Rings::kTurnDuration + 0.05f);
    }
    static bool glowing(Rings* game, int piece) {
        return QfNodeKit::getChildByName(game->getPiece(piece), "glow", false)->isVisible();
    }
};

// The start places each piece on its slot. A left turn moves the left ring's pieces one slot on along
// the arc (mid-way off the straight line), and four bring them back. The sample's start is solved by
// left, right, left, left... here the inverse of its scramble; then the glow, the end, the report.
TEST_F(RingsTest, TurnsMoveTheRingsAndTheSolvedPuzzleEnds) {
    Rings* game = rings();
    ASSERT_NE(game, nullptr);
    const auto start = layout(game);
    EXPECT_EQ(start.at("slot1"), "object4");
    EXPECT_EQ(game->getPiece(4)->getPosition(), game->getSlot(1)->getPosition());
    take();

    played();
    tap(game->getLeftButton());
    EXPECT_EQ(played(), (Log{"btn_click"}));
    auto* left = dynamic_cast<QfUIButton*>(game->getLeftButton());
    auto* right = dynamic_cast<QfUIButton*>(game->getRightButton());
    EXPECT_FALSE(left->isEnabled());
    EXPECT_FALSE(right->isEnabled());
    tap(right);
    wait(0.25f);
    // object4 goes from slot1 (top left) to slot2 (top right of the left ring) over the top.
    EXPECT_GT(game->getPiece(4)->getPositionY(), game->getSlot(1)->getPositionY() + 10);
    wait(0.3f);
    EXPECT_TRUE(left->isEnabled());
    EXPECT_EQ(game->getPiece(4)->getPosition(), game->getSlot(2)->getPosition());
    auto after = layout(game);
    EXPECT_EQ(after.at("slot2"), "object4");
    EXPECT_EQ(after.at("slot5"), "object1");
    EXPECT_EQ(after.at("slot4"), "object3");
    EXPECT_EQ(after.at("slot1"), "object2");
    EXPECT_EQ(after.at("slot3"), start.at("slot3")) << "the right press during the turn did nothing";
    for (int i = 0; i < 3; ++i) turn(game, true);
    EXPECT_EQ(layout(game), start);
    EXPECT_FALSE(game->getIsFinishing());

    // The scramble was right ring then left ring from the solution: undo it.
    for (int i = 0; i < 3; ++i) turn(game, true);
    EXPECT_TRUE(glowing(game, 1));
    for (int i = 0; i < 3; ++i) turn(game, false);
    EXPECT_EQ(layout(game), (std::map<std::string, std::string>{{"slot1", "object1"},
                                                                {"slot2", "object2"},
                                                                {"slot3", "object3"},
                                                                {"slot4", "object4"},
                                                                {"slot5", "object5"},
                                                                {"slot6", "object6"}}));
    EXPECT_TRUE(game->getIsFinishing());
    for (int i = 1; i <= 6; ++i) EXPECT_TRUE(glowing(game, i)) << i;
    EXPECT_TRUE(shown(game, "panelGlow"));
    wait(0.6f);
    EXPECT_FALSE(left->isEnabled()) << "off once the end has begun";
    tap(left);
    const auto solved = layout(game);
    game->circleButtonOnClick(left, nullptr, QfUIControlEventTouchUpInside);
    EXPECT_EQ(layout(game), solved) << "no turn by the program either";
    wait(1.5f);
    EXPECT_EQ(take(), (Log{"completed"}));
    EXPECT_EQ(save()->getTaskState("rings"), 2);
}

// Without "targetPosition" the first turn completes; in the mode the max score counts, without a result
// scene. Pieces on wrong slots show no glow.
TEST_F(RingsTest, WithoutATargetTheFirstTurnCompletesInTheMode) {
    Rings* game = rings("rings_free", true);
    ASSERT_NE(game, nullptr);
    turn(game, false);
    EXPECT_TRUE(game->getIsFinishing());
    wait(2.1f);
    EXPECT_EQ(find(game, "ani_mummification_result_good"), nullptr);
    EXPECT_EQ(mode()->getMummificationScore(), 60);
    EXPECT_EQ(mode()->getMummificationMaxScore(), 60);
    EXPECT_TRUE(noFaults());
    EXPECT_FALSE(mode()->getIsMummificationMode());
}

// Bad data: a piece placed twice lies on its last slot only, unknown slots and pieces are passed over,
// all logged; a "targetPosition" of the wrong kind is logged and reads as none. A scene without the
// rings logs its missing nodes, and the buttons do nothing; the player leaves by the pause menu.
TEST_F(RingsTest, BadPlacementsAndMissingNodesAreLoggedAndPlaySafely) {
    Rings* game = rings("rings_bad");
    ASSERT_NE(game, nullptr);
    EXPECT_TRUE(logged("placed twice"));
    int holders = 0;
    for (const auto& [slot, name] : layout(game)) holders += name == "object1";
    EXPECT_EQ(holders, 1);
    take();
    turn(game, true);
    EXPECT_TRUE(logged("targetPosition"));
    wait(2.1f);
    EXPECT_EQ(take(), (Log{"completed"})) << "no target: the first turn completes";

    game = rings("rings_frame");
    ASSERT_NE(game, nullptr);
    EXPECT_TRUE(logged("leftCircleButton"));
    game->circleButtonOnClick(nullptr, nullptr, QfUIControlEventTouchUpInside);
    wait(1.0f);
    EXPECT_FALSE(game->getIsFinishing());
    EXPECT_EQ(tasks()->getCurrentGameState(), kMiniGameStatePlaying);
    tasks()->gameQuited("rings_frame");
    frames(3);
    EXPECT_TRUE(take().empty());
}

}  // namespace
