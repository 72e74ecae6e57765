// The mini-games' draggable and snapping pieces, built from scene files by class name as the root scene
// registers them, on the real director under injected touches.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "QfAudioEngine/QfSoundEventManager.h"
#include "engine/autorelease_pool.h"
#include "engine/director.h"
#include "engine/scene.h"
#include "foundation/AutoClassManager.h"
#include "foundation/QfNodeKit.h"
#include "foundation/QfNotificationCenter.h"
#include "game/game_test_support.h"
#include "game/tasks/TbDraggableObject.h"
#include "game/tasks/TbSnapObject.h"
#include "support/touch_injector.h"
#include "toolkit/scene_loader_support.h"
#include "toolkit/scenefiles/RapidCCB.h"

using engine::Vec2;
using Names = std::vector<std::string>;

namespace {

using gametest::kFrame;
using gametest::RecordingSounds;

// One heard notification: its name, the sender's node name, and the names of the point and partner
// of its user info ("" when absent).
struct Heard {
    std::string name;
    std::string sender;
    std::string point;
    std::string partner;
    bool operator==(const Heard& o) const {
        return name == o.name && sender == o.sender && point == o.point && partner == o.partner;
    }
};

std::ostream& operator<<(std::ostream& out, const Heard& h) {
    return out << h.name << "(" << h.sender << ", " << h.point << ", " << h.partner << ")";
}

std::string nodeName(engine::Ref* ref) {
    auto* node = dynamic_cast<engine::Node*>(ref);
    return node ? node->getName() : "";
}

// A snap point: a small box named after the point, at a position in the piece.
struct Point {
    std::string name;
    float x, y, w, h;
};

// A 40 x 40 piece whose "button" covers it and whose snap points sit in "snapPointNode" at the origin.
std::string piece(const std::string& cls, const std::string& name, Vec2 at, const std::string& dict,
                  const std::vector<Point>& points) {
    std::string pointNodes;
    for (const Point& p : points) {
        if (!pointNodes.empty()) pointNodes += ", ";
        pointNodes += R"({ type: "CCNode", props: { name: ")" + p.name + R"(", position: [)" +
                      std::to_string(p.x) + ", " + std::to_string(p.y) + R"(, 0, 0, 0], contentSize: [)" +
                      std::to_string(p.w) + ", " + std::to_string(p.h) + R"(, 0, 0] } })";
    }
    return R"({ type: "CCNode", customClass: ")" + cls + R"(", customDict: ")" + dict + R"(",
        props: { name: ")" +
           name + R"(", position: [)" + std::to_string(at.x) + ", " + std::to_string(at.y) +
           R"(, 0, 0, 0], contentSize: [40, 40, 0, 0] },
        children: [
          { type: "CCButton", props: { name: "button", contentSize: [40, 40, 0, 0], anchorPoint: [0, 0],
                                        position: [0, 0, 0, 0, 0] } },
          { type: "CCNode", props: { name: "icon" } },
          { type: "CCNode", props: { name: "snapPointNode" }, children: [ )" +
           pointNodes + R"( ] } ] })";
}

std::string board(const std::vector<std::string>& pieces) {
    std::string children;
    for (const std::string& p : pieces) children += (children.empty() ? "" : ", ") + p;
    return R"({ node: { type: "CCNode", props: { name: "board", contentSize: [480, 320, 0, 0] }, children: [ )" +
           children + " ] } }";
}

class TaskPiecesTest : public qftest::SceneFileTest {
  protected:
    void SetUp() override {
        SceneFileTest::SetUp();
        AutoClassManager::sharedManager()->registerAutoClass(
            "QfSoundEventManager", []() -> engine::Ref* { return RecordingSounds::createInstance(); });
        RapidCCB::registerClass(
            "TbDraggableObject", [] { return TbDraggableObject::node(); }, TbDraggableObject::onCCBCreated);
        RapidCCB::registerClass(
            "TbSnapObject", [] { return TbSnapObject::node(); }, TbSnapObject::onCCBCreated);
        stage = engine::Scene::create();
        engine::Director::getInstance()->runWithScene(stage);
        frame(kFrame);
        listener.reset(engine::Node::create());
        for (const char* name :
             {TbDraggableObject::kDraggableObjectTouchDown, TbDraggableObject::kDraggableObjectTouchUp,
              TbSnapObject::kSnapObjectSnapReady, TbSnapObject::kSnapObjectSnapCancel}) {
            QfNotificationCenter::sharedManager()->addObserver(
                listener.get(),
                [this](QfNotification* n) {
                    heard.push_back(
                        {n->name, nodeName(n->sender),
                         nodeName(n->userInfo ? n->userInfo->at(TbSnapObject::kSnapPointKey) : nullptr),
                         nodeName(n->userInfo ? n->userInfo->at(TbSnapObject::kTargetObjectKey) : nullptr)});
                },
                name, nullptr);
        }
    }
    void TearDown() override {
        listener.reset();
        SceneFileTest::TearDown();
    }

    // The board of the file, added to the stage.
    // Each board its own file: the loader keeps the files it has read.
    engine::Node* load(const std::string& json) {
        const std::string file = "board" + std::to_string(++boards) + ".ccb";
        scene(file, json);
        engine::Node* root = RapidCCB::node(file);
        if (root) stage->addChild(root);
        frame(kFrame);
        return root;
    }
    template <class T>
    T* get(engine::Node* root, const std::string& name) {
        return dynamic_cast<T*>(QfNodeKit::getChildByName(root, name, false));
    }
    static Names& played() {
        return static_cast<RecordingSounds*>(QfSoundEventManager::sharedManager())->played;
    }
    void frames(float seconds) {
        for (float t = 0; t < seconds - 1e-6f; t += kFrame) frame(kFrame);
    }
    void down(const Vec2& at) { touch(&TouchInjector::begin, at); }
    void move(const Vec2& at) { touch(&TouchInjector::move, at); }
    void up(const Vec2& at) { touch(&TouchInjector::end, at); }
    void touch(void (TouchInjector::*what)(intptr_t, float, float), const Vec2& at) {
        const Vec2 p = TouchInjector::toScreen(at);
        (touches.*what)(1, p.x, p.y);
    }
    // Down, moves in equal steps, up at the end point. The steps must be shorter than the finger's distance
    // to the button's edges: a step that leaves the button is no drag (the button reports leaving).
    void dragAlong(const Vec2& from, const Vec2& to, int steps) {
        down(from);
        for (int i = 1; i <= steps; ++i) move(from + (to - from) * (static_cast<float>(i) / steps));
        up(to);
    }
    Names heardNames() const {
        Names names;
        for (const Heard& h : heard) names.push_back(h.name);
        return names;
    }

    engine::Scene* stage = nullptr;
    int boards = 0;
    TouchInjector touches{true, kFrame};
    engine::RefPtr<engine::Node> listener;
    std::vector<Heard> heard;
};

void expectNear(const Vec2& actual, const Vec2& expected, float tolerance = 0.01f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
}

}  // namespace

// ---- TbDraggableObject ----

// A piece from its scene file finds its button and icon and follows the finger under it; a static one
// posts the same notifications but stays put. A call from the program (no sender, no touch) posts without
// the click sound and moves nothing.
TEST_F(TaskPiecesTest, ADraggablePieceFollowsTheFingerUnlessStatic) {
    for (bool isStatic : {false, true}) {
        SCOPED_TRACE(isStatic ? "static" : "plain");
        heard.clear();
        played().clear();
        engine::Node* root = load(board({piece("TbDraggableObject", "p", Vec2(100, 100), "", {})}));
        ASSERT_NE(root, nullptr);
        auto* p = get<TbDraggableObject>(root, "p");
        ASSERT_NE(p, nullptr);
        ASSERT_NE(p->getButton(), nullptr);
        EXPECT_EQ(p->getButton()->getName(), "button");
        ASSERT_NE(p->getIcon(), nullptr);
        EXPECT_FALSE(p->getIsStatic());
        EXPECT_TRUE(p->getIsDynamic());
        p->setIsStatic(isStatic);
        p->setIsDynamic(false);

        dragAlong(Vec2(110, 110), Vec2(150, 130), 4);
        expectNear(p->getPosition(), isStatic ? Vec2(100, 100) : Vec2(140, 120));
        EXPECT_EQ(heardNames(), (Names{"kDraggableObjectTouchDown", "kDraggableObjectTouchUp"}));
        EXPECT_EQ(heard[0].sender, "p");
        EXPECT_EQ(played(), Names{"btn_click"});

        p->buttonTouchDown(nullptr, nullptr, QfUIControlEventTouchDown);
        EXPECT_EQ(heard.size(), 3u);
        EXPECT_EQ(played(), Names{"btn_click"});
        root->removeFromParent();
    }
}

// A dynamic piece flies on only when the last drag step was longer than 15 points: then it covers about
// the whole drag distance once more (19 steps of a twentieth of it) and stops within 0.2 s. A new touch
// stops a running fling.
TEST_F(TaskPiecesTest, ADynamicPieceFlingsAfterAQuickRelease) {
    struct Case {
        int steps;  // over 60 points: 20- or 10-point steps
        bool flies;
    };
    for (const Case& c : {Case{6, false}, Case{3, true}}) {
        SCOPED_TRACE(c.steps);
        engine::Node* root = load(board({piece("TbDraggableObject", "p", Vec2(100, 100), "", {})}));
        auto* p = get<TbDraggableObject>(root, "p");
        ASSERT_NE(p, nullptr);
        dragAlong(Vec2(110, 110), Vec2(170, 110), c.steps);
        EXPECT_EQ(p->isFlinging(), c.flies);
        frames(0.1875f);  // 0.2 s from the release, with the frame the release ran in
        EXPECT_FALSE(p->isFlinging());
        const float extra = p->getPosition().x - 160.0f;
        if (c.flies) {
            EXPECT_GE(extra, 0.95f * 60.0f - 0.1f);
            EXPECT_LE(extra, 60.1f);
        } else {
            EXPECT_FLOAT_EQ(extra, 0.0f);
        }
        EXPECT_NEAR(p->getPosition().y, 100.0f, 0.01f);
        root->removeFromParent();
    }

    engine::Node* root = load(board({piece("TbDraggableObject", "p", Vec2(100, 100), "", {})}));
    auto* p = get<TbDraggableObject>(root, "p");
    dragAlong(Vec2(110, 110), Vec2(170, 110), 3);
    ASSERT_TRUE(p->isFlinging());
    frame(kFrame);
    down(p->getPosition() + Vec2(10, 10));
    EXPECT_FALSE(p->isFlinging());
    up(p->getPosition() + Vec2(10, 10));
}

// ---- TbSnapObject ----

// Dropped with matching points overlapping, or only touching at an edge, a piece glides in 0.3 s until
// the points coincide and both sides record the lock; the touch up names point and partner. A gap of one
// point does not snap. The kind comes from "snapObjectType" (an integer or a text holding one; other text
// reads as 0): two pieces of kind 1 never snap, a kind 0 and a kind 1 do.
TEST_F(TaskPiecesTest, PiecesSnapWhenMatchingPointsMeet) {
    struct Case {
        const char* name;
        float overlap;  // of a's point box (its right edge) over b's (its left edge) after the drag
        std::string kindA, kindB;
        int expectedKindA;
        bool snaps;
    };
    const Case cases[] = {
        {"overlap", 2, "", "", 0, true},
        {"edge", 0, R"({\"snapObjectType\": 1})", "", 1, true},
        {"gap", -1, "", "", 0, false},
        {"both exclusive", 2, R"({\"snapObjectType\": \"1\"})", R"({\"snapObjectType\": 1})", 1, false},
        {"unreadable kind", 2, R"({\"snapObjectType\": \"one\"})", R"({\"snapObjectType\": 1})", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        heard.clear();
        // a's point "p" spans x 36..40 of a; b's spans 0..4 of b. b stands at 200.
        engine::Node* root =
            load(board({piece("TbSnapObject", "a", Vec2(100, 100), c.kindA, {{"p", 36, 18, 4, 4}}),
                        piece("TbSnapObject", "b", Vec2(200, 100), c.kindB, {{"p", 0, 18, 4, 4}})}));
        auto* a = get<TbSnapObject>(root, "a");
        auto* b = get<TbSnapObject>(root, "b");
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(a->getSnapObjectType(), c.expectedKindA);
        EXPECT_FALSE(a->getIsDynamic());
        // Moves a so that its point's right edge lies at 200 + overlap.
        const float dx = 200.0f + c.overlap - 140.0f;
        dragAlong(Vec2(110, 110), Vec2(110 + dx, 110), 6);
        if (!c.snaps) {
            EXPECT_FALSE(a->isSnapped("p"));
            EXPECT_EQ(heard.back(), (Heard{"kDraggableObjectTouchUp", "a", "", ""}));
            EXPECT_EQ(a->getOpacity(), 255);
            root->removeFromParent();
            continue;
        }
        EXPECT_EQ(a->getSnappedPartner("p"), b);
        EXPECT_EQ(b->getSnappedPartner("p"), a);
        EXPECT_TRUE(a->isSnapped(b));
        EXPECT_EQ(heard.back(), (Heard{"kDraggableObjectTouchUp", "a", "p", "b"}));
        frames(0.15625f);
        EXPECT_GT(a->getNumberOfRunningActions(), 0u);
        frames(0.15625f);
        // The points' positions coincide: a's point at 136 + offset lands on b's at 200.
        expectNear(a->getPosition(), Vec2(164, 100));
        expectNear(b->getPosition(), Vec2(200, 100));
        root->removeFromParent();
    }
}

// While dragging, the piece announces a possible snap once and blinks (down to opacity 125); moving off
// cancels it, naming the point that was ready, and restores full opacity.
TEST_F(TaskPiecesTest, ADragAnnouncesAndCancelsAPossibleSnap) {
    engine::Node* root = load(board({piece("TbSnapObject", "a", Vec2(100, 100), "", {{"p", 36, 18, 4, 4}}),
                                     piece("TbSnapObject", "b", Vec2(200, 100), "", {{"p", 0, 18, 4, 4}})}));
    auto* a = get<TbSnapObject>(root, "a");
    down(Vec2(110, 110));
    // Steps that keep the finger on the button: leaving it is no drag.
    move(Vec2(140, 110));
    move(Vec2(170, 110));  // a's point now at 196..200: touching
    move(Vec2(172, 110));
    EXPECT_TRUE(a->isSnapReady());
    ASSERT_NE(a->getReadyPoint(), nullptr);
    EXPECT_EQ(a->getReadyPoint()->getName(), "p");
    int lowest = 255;
    for (int i = 0; i < 20; ++i) {
        frame(kFrame);
        lowest = std::min<int>(lowest, a->getOpacity());
    }
    EXPECT_LE(lowest, 130);
    move(Vec2(165, 110));  // the point at 191..195
    EXPECT_FALSE(a->isSnapReady());
    EXPECT_EQ(a->getOpacity(), 255);
    up(Vec2(165, 110));
    EXPECT_EQ(heard, (std::vector<Heard>{{"kDraggableObjectTouchDown", "a", "", ""},
                                         {"kSnapObjectSnapReady", "a", "p", "b"},
                                         {"kSnapObjectSnapCancel", "a", "p", ""},
                                         {"kDraggableObjectTouchUp", "a", "", ""}}));
}

// Locked pieces move as one group whichever of them is dragged, and a point name that is locked on a
// piece takes no second partner. A dropped piece that returns to its start glides back in 0.3 s while
// its partners stay where they are. A static piece posts its touch down only and never moves.
TEST_F(TaskPiecesTest, LockedPiecesMoveTogether) {
    engine::Node* root = load(board({piece("TbSnapObject", "a", Vec2(100, 100), "", {{"p", 36, 18, 4, 4}}),
                                     piece("TbSnapObject", "b", Vec2(200, 100), "", {{"p", 0, 18, 4, 4}}),
                                     piece("TbSnapObject", "c", Vec2(300, 200), "", {{"p", 36, 18, 4, 4}})}));
    auto* a = get<TbSnapObject>(root, "a");
    auto* b = get<TbSnapObject>(root, "b");
    auto* c = get<TbSnapObject>(root, "c");
    dragAlong(Vec2(110, 110), Vec2(170, 110), 3);
    frames(0.3125f);
    ASSERT_EQ(b->getSnappedPartner("p"), a);

    // Dragging b carries a; dragging a carries b.
    dragAlong(Vec2(210, 110), Vec2(210, 150), 2);
    expectNear(b->getPosition(), Vec2(200, 140));
    expectNear(a->getPosition(), Vec2(164, 140));
    dragAlong(Vec2(170, 150), Vec2(170, 130), 2);
    expectNear(a->getPosition(), Vec2(164, 120));
    expectNear(b->getPosition(), Vec2(200, 120));

    // c's "p" over b's "p": b already holds a partner under that name.
    heard.clear();
    dragAlong(Vec2(310, 210), Vec2(176, 130), 14);
    expectNear(c->getPosition(), Vec2(166, 120));
    EXPECT_FALSE(c->isSnapped("p"));
    EXPECT_EQ(heard.back(), (Heard{"kDraggableObjectTouchUp", "c", "", ""}));

    // c returns to its start; a and b stay.
    c->setIsReturnToOriginPosition(true);
    dragAlong(Vec2(180, 130), Vec2(200, 130), 2);
    frames(0.3125f);
    expectNear(c->getPosition(), Vec2(300, 200));
    expectNear(a->getPosition(), Vec2(164, 120));

    heard.clear();
    a->setIsStatic(true);
    dragAlong(Vec2(170, 130), Vec2(190, 130), 2);
    expectNear(a->getPosition(), Vec2(164, 120));
    EXPECT_EQ(heardNames(), Names{"kDraggableObjectTouchDown"});
}

// A ring of locks moves every other piece exactly once; a piece that goes drops the locks on both sides,
// so the survivors never reach it (the sanitizer build catches any stale pointer).
TEST_F(TaskPiecesTest, LocksFormRingsAndDieWithTheirPieces) {
    engine::Node* root = load(board({piece("TbSnapObject", "a", Vec2(0, 0), "", {}),
                                     piece("TbSnapObject", "b", Vec2(100, 0), "", {}),
                                     piece("TbSnapObject", "c", Vec2(200, 0), "", {})}));
    auto* a = get<TbSnapObject>(root, "a");
    auto* b = get<TbSnapObject>(root, "b");
    auto* c = get<TbSnapObject>(root, "c");
    a->snapToPoint("x", b);
    b->snapToPoint("x", a);
    b->snapToPoint("y", c);
    c->snapToPoint("y", b);
    c->snapToPoint("z", a);
    a->snapToPoint("z", c);
    a->updateSnappedObejctPosition(Vec2(5, 7), a, nullptr);
    expectNear(a->getPosition(), Vec2(0, 0));
    expectNear(b->getPosition(), Vec2(105, 7));
    expectNear(c->getPosition(), Vec2(205, 7));
    a->updateSnappedObejctPosition(Vec2(1, 0), a, c);
    expectNear(b->getPosition(), Vec2(106, 7));
    expectNear(c->getPosition(), Vec2(205, 7));

    b->unSnap("x");
    EXPECT_FALSE(a->isSnapped("x"));
    EXPECT_FALSE(b->isSnapped(a));

    {
        engine::AutoreleasePool pool;
        c->removeFromParent();
    }
    EXPECT_FALSE(a->isSnapped("z"));
    EXPECT_FALSE(b->isSnapped("y"));
    a->updateSnappedObejctPosition(Vec2(1, 1), a, nullptr);
    b->updateSnappedObejctPosition(Vec2(1, 1), b, nullptr);
}

// The partner filter: every sibling with a point of a matching name starts as snappable; a piece that
// locks onto one neighbour while its point also touches a second one is taken out of the second's filter
// (and the second out of its own), so it cannot lock onto both.
TEST_F(TaskPiecesTest, ThePartnerFilterKeepsAPieceToOneNeighbour) {
    engine::Node* root = load(board({piece("TbSnapObject", "a", Vec2(100, 100), "", {{"p", 36, 18, 4, 4}}),
                                     piece("TbSnapObject", "b", Vec2(200, 100), "", {{"p", 0, 18, 4, 4}}),
                                     piece("TbSnapObject", "c", Vec2(200, 100), "", {{"p", 0, 18, 4, 4}}),
                                     piece("TbSnapObject", "d", Vec2(300, 100), "", {{"q", 0, 18, 4, 4}})}));
    std::vector<TbSnapObject*> pieces;
    for (const char* name : {"a", "b", "c", "d"}) pieces.push_back(get<TbSnapObject>(root, name));
    for (TbSnapObject* p : pieces) p->initSnappableObject();
    TbSnapObject *a = pieces[0], *b = pieces[1], *c = pieces[2], *d = pieces[3];
    EXPECT_TRUE(a->isContainSnappableObject(b));
    EXPECT_TRUE(a->isContainSnappableObject(c));
    EXPECT_FALSE(a->isContainSnappableObject(d));
    EXPECT_FALSE(d->isContainSnappableObject(a));
    engine::Node* point = QfNodeKit::getChildByName(a, "p", true);

    // At the drop a's point touches b's and c's; b comes first among the siblings.
    down(Vec2(110, 110));
    move(Vec2(140, 110));
    move(Vec2(170, 110));
    EXPECT_TRUE(c->checkShouldSnap(a, point));
    up(Vec2(170, 110));
    EXPECT_EQ(a->getSnappedPartner("p"), b);
    EXPECT_FALSE(c->checkShouldSnap(a, point));
    EXPECT_FALSE(b->checkShouldSnap(a, point));
    EXPECT_FALSE(a->removeSnappableObject(d));
}
