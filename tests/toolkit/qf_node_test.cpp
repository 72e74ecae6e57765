/*
 * Runs small scene trees through the director and checks what gets drawn, under which scissor box,
 * and how often the scissor is touched. The tests build trees of clipping nodes and leaves; a leaf
 * queues itself with the renderer, and the fixture's frame() turns the renderer's draw list into
 * pairs of name and box. A view that counts scissor calls and passes them on sits in the director,
 * and its counters start from zero at each frame(), so they describe the latest frame. The
 * remaining tests need no scissor: they cover overridable clipping flags, the custom dictionary
 * and the stencil node.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/autorelease_pool.h"
#include "engine/director.h"
#include "engine/gl_view.h"
#include "engine/node.h"
#include "engine/renderer.h"
#include "engine/scene.h"
#include "foundation/QfGLView.h"
#include "foundation/QfMap.h"
#include "support/shared_state.h"
#include "toolkit/nodes/QfClippingNode.h"
#include "toolkit/nodes/QfNode.h"

using engine::Rect;
using engine::Vec2;

namespace {

// Tests mask with this bit, because the flags passed to a visit may carry others.
constexpr uint32_t INSIDE = QfNode::FLAGS_INSIDE_CLIPPING_NODE;

// The game's view, counting the scissor calls the clipping nodes make at render time.
class CountingView : public QfGLView {
  public:
    // The view is handed to the autorelease pool, so whoever wants to keep it has to retain it.
    static CountingView* create() {
        auto* view = new CountingView();
        view->initWithRect("game", Rect(0, 0, 480, 320), 1.0f);
        view->autorelease();
        return view;
    }
    // Counts and then forwards, so the real scissor state changes too and can be checked after the
    // frame.
    void enableScissor() override {
        ++enables;
        QfGLView::enableScissor();
    }
    void disableScissor() override {
        ++disables;
        QfGLView::disableScissor();
    }
    void setScissorInPoints(float x, float y, float w, float h) override {
        // Counts each box that is set, including an outer box put back after an inner node.
        ++boxes;
        QfGLView::setScissorInPoints(x, y, w, h);
    }
    int enables = 0, disables = 0, boxes = 0;
};

// A leaf that draws, remembering the flags it was visited with.
class Leaf : public engine::Node {
  public:
    static Leaf* create(const std::string& name) {
        auto* node = new Leaf();
        node->setName(name);
        node->setContentSize(engine::Size(5, 5));
        node->autorelease();
        return node;
    }
    // The flags are noted as they arrive from the parent, before the base class handles them.
    void visit(engine::Renderer* r, const engine::AffineTransform& t, uint32_t parentFlags = 0) override {
        flags = parentFlags;
        Node::visit(r, t, parentFlags);
    }
    void draw(engine::Renderer* r, const engine::AffineTransform&) override {
        // Queues the node itself, which is how frame() can later ask a draw for its name.
        r->addDraw(this, getGlobalZOrder());
    }
    uint32_t flags = 0;
};

// Position and size are in the parent's space. The tests count on the position being the lower
// left corner unless they set an anchor point.
QfNode* clipNode(float x, float y, float w, float h) {
    QfNode* node = QfNode::create();
    node->setPosition(x, y);
    node->setContentSize(engine::Size(w, h));
    node->setClippingEnabled(true);
    return node;
}

// What drew, and under which box ("-" for none).
struct Drew {
    std::string name;
    std::string box;
    bool operator==(const Drew& o) const { return name == o.name && box == o.box; }
};
// Lets a failed comparison print readable pairs. It has to stay in the namespace of Drew to be
// found by the test library.
std::ostream& operator<<(std::ostream& os, const Drew& d) {
    return os << d.name << "@" << d.box;
}
std::string boxText(const Rect& r) {
    // Fractions are cut off, so the tests lay out their boxes on whole numbers.
    auto n = [](float v) { return std::to_string(static_cast<int>(v)); };
    return n(r.origin.x) + "," + n(r.origin.y) + "," + n(r.size.width) + "," + n(r.size.height);
}

class QfNodeTest : public qftest::SharedStateTest {
  protected:
    // The counting view is in place before the scene runs, so the first frame is already counted.
    void SetUp() override {
        SharedStateTest::SetUp();
        view = CountingView::create();
        engine::Director::getInstance()->setOpenGLView(view);
        scene = engine::Scene::create();
        engine::Director::getInstance()->runWithScene(scene);
    }
    std::vector<Drew> frame() {
        // Counts from an earlier frame would spoil the expectations for this one.
        view->enables = view->disables = view->boxes = 0;
        engine::Director::getInstance()->runFrame(1.0f / 60.0f);
        std::vector<Drew> drew;
        // Read after the frame, in the order drawn. Names and boxes are copied to strings, so the
        // result stays valid when the nodes are gone.
        for (const auto& d : engine::Director::getInstance()->getRenderer()->getDraws())
            drew.push_back({d.node->getName(), d.scissored ? boxText(d.scissor) : "-"});
        return drew;
    }
    // What must hold after a frame, whatever was clipped: the test is off, no box is remembered,
    // and each enable had its disable.
    void expectIdleScissor() const {
        EXPECT_FALSE(view->isScissorEnabled());
        EXPECT_EQ(view->getCurrentScissorRect(), QfGLView::NO_SCISSOR_RECT);
        EXPECT_EQ(view->enables, view->disables);
    }

    CountingView* view = nullptr;
    engine::Scene* scene = nullptr;
};

}  // namespace

TEST_F(QfNodeTest, NestedClippingDrawsEachLevelUnderItsOwnBoxAndRestoresTheOuterOne) {
    // outer covers (10,10)-(210,110); inner (160,60)-(260,160) shows only where both overlap.
    QfNode* outer = clipNode(10, 10, 200, 100);
    QfNode* inner = clipNode(150, 50, 100, 100);
    Leaf* innerLeaf = Leaf::create("innerLeaf");
    Leaf* outerLeaf = Leaf::create("outerLeaf");
    Leaf* after = Leaf::create("after");
    scene->addChild(Leaf::create("before"));
    scene->addChild(outer);
    outer->addChild(outerLeaf);
    outer->addChild(inner);
    inner->addChild(innerLeaf);
    // Drawn after the inner node, so its box tells whether the outer one was put back.
    outer->addChild(Leaf::create("afterInner"));
    scene->addChild(after);

    // The overlap runs from (160,60) to (210,110), which gives the inner leaf 50 x 50.
    const std::vector<Drew> expected = {{"before", "-"},
                                        {"outerLeaf", "10,10,200,100"},
                                        {"innerLeaf", "160,60,50,50"},
                                        {"afterInner", "10,10,200,100"},
                                        {"after", "-"}};
    EXPECT_EQ(frame(), expected);
    EXPECT_EQ(view->enables, 1) << "only the outermost node switches the test";
    EXPECT_EQ(view->boxes, 3) << "outer's box, inner's box, outer's box again";
    expectIdleScissor();
    EXPECT_EQ(outerLeaf->flags & INSIDE, INSIDE);
    EXPECT_EQ(innerLeaf->flags & INSIDE, INSIDE);
    // This leaf is visited after the clipped subtree, so a flag leaking to later siblings would
    // show here.
    EXPECT_EQ(after->flags & INSIDE, 0u);

    EXPECT_EQ(frame(), expected) << "the cached regions hold while nothing moves";

    // Only the outer node is touched. The inner box starts at 165 and ends at 215 now, so it moves
    // by 5 and keeps its width of 50.
    outer->setPosition(15, 10);
    EXPECT_EQ(frame(), (std::vector<Drew>{{"before", "-"},
                                          {"outerLeaf", "15,10,200,100"},
                                          {"innerLeaf", "165,60,50,50"},
                                          {"afterInner", "15,10,200,100"},
                                          {"after", "-"}}))
        << "an ancestor's move reaches the inner node's region";
}

TEST_F(QfNodeTest, ClippedSubtreesThatCannotShowAreSkipped) {
    struct Case {
        const char* what;
        // Changes the standard tree, a clipping inner node inside a clipping outer one, into the
        // case at hand.
        std::function<void(QfNode* outer, QfNode* inner)> arrange;
        std::vector<Drew> drew;
        // Scissor boxes set in the frame. A skipped inner node sets none and needs no restoring,
        // so 1 stands for the outer box alone.
        int boxes;
    };
    // Touching is not overlapping: an inner node at 200 starts at 210 in the world, just where the
    // outer box ends, so the shared width is 0 and the subtree is skipped.
    const std::vector<Case> cases = {
        {"inner entirely outside outer",
         [](QfNode*, QfNode* inner) { inner->setPosition(300, 0); },
         {{"afterInner", "10,10,200,100"}},
         1},
        {"inner touching outer's edge only",
         [](QfNode*, QfNode* inner) { inner->setPosition(200, 0); },
         {{"afterInner", "10,10,200,100"}},
         1},
        {"inner of zero height",
         [](QfNode*, QfNode* inner) { inner->setContentSize(engine::Size(50, 0)); },
         {{"afterInner", "10,10,200,100"}},
         1},
        {"outer of zero size",
         [](QfNode* outer, QfNode*) { outer->setContentSize(engine::Size::ZERO); },
         {},
         0},
        {"outer scaled to nothing", [](QfNode* outer, QfNode*) { outer->setScale(0); }, {}, 0},
        {"outer hidden", [](QfNode* outer, QfNode*) { outer->setVisible(false); }, {}, 0},
        {"inner covering outer: no scissor change of its own",
         [](QfNode*, QfNode* inner) {
             // In the world this is (0,0) to (300,300), which contains the outer box. The overlap
             // is the box already set, so no call is needed.
             inner->setPosition(-10, -10);
             inner->setContentSize(engine::Size(300, 300));
         },
         {{"innerLeaf", "10,10,200,100"}, {"afterInner", "10,10,200,100"}},
         1},
        {"inner not clipping",
         [](QfNode*, QfNode* inner) {
             // Out here a clipping node would be skipped; that its leaf still draws shows that a
             // node which does not clip is not tested against the box.
             inner->setPosition(300, 0);
             inner->setClipsToBounds(false);
         },
         {{"innerLeaf", "10,10,200,100"}, {"afterInner", "10,10,200,100"}},
         1},
        {"neither clipping",
         [](QfNode* outer, QfNode* inner) {
             outer->setClippingEnabled(false);
             inner->setClippingEnabled(false);
         },
         {{"innerLeaf", "-"}, {"afterInner", "-"}},
         0},
    };
    for (const Case& c : cases) {
        // Each case gets fresh nodes, so no cached region is carried over from the one before.
        scene->removeAllChildren();
        QfNode* outer = clipNode(10, 10, 200, 100);
        QfNode* inner = clipNode(150, 50, 100, 100);
        scene->addChild(outer);
        outer->addChild(inner);
        inner->addChild(Leaf::create("innerLeaf"));
        outer->addChild(Leaf::create("afterInner"));
        c.arrange(outer, inner);
        EXPECT_EQ(frame(), c.drew) << c.what;
        EXPECT_EQ(view->boxes, c.boxes) << c.what;
        expectIdleScissor();
    }
}

TEST_F(QfNodeTest, RegionIsTheWorldBoxAndFollowsChangesMadeWhileClippingWasOff) {
    engine::Node* holder = engine::Node::create();
    holder->setPosition(100, 100);
    holder->setScale(2);
    QfNode* clip = clipNode(10, 0, 20, 10);
    // With a centred anchor the box starts at (10-10, 0-5) = (0,-5) in the holder. Doubled and
    // moved by 100 that is (100,90), 40 x 20 in size.
    clip->setAnchorPoint(Vec2(0.5f, 0.5f));
    holder->addChild(clip);
    scene->addChild(holder);
    clip->addChild(Leaf::create("leaf"));
    EXPECT_EQ(frame(), (std::vector<Drew>{{"leaf", "100,90,40,20"}}));
    EXPECT_EQ(clip->getScissoredRegion(), Rect(100, 90, 40, 20));

    // Each change below gets a frame of its own with clipping off. When clipping returns, no
    // change is new to that frame, so a region refreshed only by the current frame's changes would
    // be stale.
    clip->setClippingEnabled(false);
    frame();
    holder->setPosition(0, 0);
    frame();
    clip->setContentSize(engine::Size(20, 20));
    frame();
    clip->setClippingEnabled(true);
    // The larger box starts at (10-10, 0-10) = (0,-10), doubled to (0,-20), with the holder now at
    // the origin.
    EXPECT_EQ(frame(), (std::vector<Drew>{{"leaf", "0,-20,40,40"}}));
}

TEST_F(QfNodeTest, WithoutTheGamesViewAClippedSubtreeDrawsNothing) {
    QfNode* clip = clipNode(0, 0, 50, 50);
    scene->addChild(clip);
    clip->addChild(Leaf::create("leaf"));
    scene->addChild(Leaf::create("plain"));
    view->retain();  // frame() resets its counters
    // A plain engine view is not the game's view, so the clipping node finds no scissor to use and
    // leaves out its subtree instead of drawing it unclipped.
    engine::Director::getInstance()->setOpenGLView(engine::GLViewImpl::create("engine"));
    EXPECT_EQ(frame(), (std::vector<Drew>{{"plain", "-"}}));
    EXPECT_EQ(clip->_preVisitScissorConfigure(), QfNode::SCISSOR_UNAVAILABLE);
    // Gives back the reference taken above; frame() must not be called after this, as it uses the
    // view.
    view->release();
}

TEST_F(QfNodeTest, ClipsToBoundsGoesThroughTheOverridableFlag) {
    // Records what reaches the virtual setter and reports clipping as off whatever was set, so the
    // answers show whether the overrides were asked.
    class Recording : public QfNode {
      public:
        void setClippingEnabled(bool enabled) override {
            calls.push_back(enabled ? "on" : "off");
            QfNode::setClippingEnabled(enabled);
        }
        bool isClippingEnabled() const override { return false; }
        std::vector<std::string> calls;
    };
    // Lives on the stack, so it must not be handed to a parent or an autorelease pool.
    Recording node;
    node.setClipsToBounds(true);
    node.setClipsToBounds(false);
    EXPECT_EQ(node.calls, (std::vector<std::string>{"on", "off"}));
    node.setClippingEnabled(true);
    // Clipping was just switched on in the base class; false can only come from the overridden
    // getter.
    EXPECT_FALSE(node.isClipsToBounds());
}

TEST_F(QfNodeTest, CustomDictionaryIsTheUserObjectWhenItIsExactlyAMap) {
    // Adds nothing to the map. Only its type differs, and a plain dynamic_cast would accept it.
    class OtherMap : public QfMap {};
    QfNode* node = QfNode::create();
    EXPECT_EQ(node->getCustomDict(), nullptr);
    QfMap* dict = QfMap::create();
    node->setCustomDict(dict);
    EXPECT_EQ(node->getCustomDict(), dict);
    // Dictionary and user object share one slot, so setting either replaces the other.
    EXPECT_EQ(node->getUserObject(), dict);
    OtherMap* other = new OtherMap();
    node->setUserObject(other);
    // Drops the reference from new; the node goes on holding its own.
    other->release();
    EXPECT_EQ(node->getCustomDict(), nullptr);
    // Clears the slot even though the object in it did not count as a dictionary.
    node->setCustomDict(nullptr);
    EXPECT_EQ(node->getUserObject(), nullptr);
}

TEST_F(QfNodeTest, StencilClippingNodeStartsWithoutInit) {
    // Checked at compile time, since there is no behaviour to observe.
    static_assert(!std::is_base_of<QfNodeProtocol, QfClippingNode>::value, "no custom dictionary");
    QfClippingNode* node = QfClippingNode::create();
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->getStencil(), nullptr);
    EXPECT_FALSE(node->isInverted());
    EXPECT_FLOAT_EQ(node->getAlphaThreshold(), 1.0f);
    engine::Node* stencil = engine::Node::create();
    // Stencil, inversion and threshold are set before the node enters a scene, and must survive a
    // frame.
    node->setStencil(stencil);
    node->setInverted(true);
    node->setAlphaThreshold(0.5f);
    scene->addChild(node);
    node->addChild(Leaf::create("child"));
    // The stencil is not a child in the scene; it runs because the clipping node brings it along.
    EXPECT_TRUE(stencil->isRunning());
    // Clipping by stencil sets no scissor box, hence "-".
    EXPECT_EQ(frame(), (std::vector<Drew>{{"child", "-"}}));
    EXPECT_TRUE(node->isInverted());
    EXPECT_FLOAT_EQ(node->getAlphaThreshold(), 0.5f);
}
