/*
 * Checks how a tree of nodes places, orders, draws and tints its members. The tests build small
 * trees by hand, change them, and compare the result with numbers worked out in advance or, for
 * kept world transforms, with a product recomputed through the ancestors. Positions and boxes are
 * compared through expectNear, child order through names. Drawn hands itself to the renderer when
 * visited and remembers the transform it was given. create returns a plain pointer, so where a
 * node must outlive its parent or a pool clear, the test takes a reference first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "engine/affine_transform.h"
#include "engine/autorelease_pool.h"
#include "engine/director.h"
#include "engine/gl_view.h"
#include "engine/node.h"
#include "engine/renderer.h"
#include "engine/scene.h"
#include "engine/touch.h"
#include "support/shared_state.h"

using namespace engine;

namespace {

// Adds nothing to the base fixture; the derived name gives these tests a suite of their own.
class NodeGeometryTest : public qftest::SharedStateTest {};

// A node that draws: records itself.
class Drawn : public Node {
  public:
    // The caller gets a pointer it does not own: autorelease leaves the reference to the pool, so
    // the node lasts until the pool is cleared unless something else retains it.
    static Drawn* create(const std::string& name) {
        Drawn* node = new Drawn();
        node->setName(name);
        node->autorelease();
        return node;
    }
    // Reached through visit. The global z-order is read at this moment, so it has to be set before
    // the visit to show up in the draw record.
    void draw(Renderer* renderer, const AffineTransform& transform) override {
        renderer->addDraw(this, getGlobalZOrder());
        // Overwritten by each draw, so after several visits only the last one can be checked.
        lastTransform = transform;
    }
    AffineTransform lastTransform;
};

// The absolute tolerance is needed because turns and skews go through float trigonometry, where
// the cosine of 90 degrees does not come out as exactly 0.
void expectNear(const Vec2& actual, const Vec2& expected) {
    EXPECT_NEAR(actual.x, expected.x, 1e-3f);
    EXPECT_NEAR(actual.y, expected.y, 1e-3f);
}

void expectNear(const Rect& actual, const Rect& expected) {
    expectNear(actual.origin, expected.origin);
    EXPECT_NEAR(actual.size.width, expected.size.width, 1e-3f);
    EXPECT_NEAR(actual.size.height, expected.size.height, 1e-3f);
}

// Comparing names instead of pointers makes a failed order check readable. Every pointer is
// dereferenced, so the list must hold no nulls.
std::vector<std::string> names(const std::vector<Node*>& nodes) {
    std::vector<std::string> out;
    for (const Node* n : nodes) out.push_back(n->getName());
    return out;
}

}  // namespace

TEST_F(NodeGeometryTest, NodeToParentFollowsAnchorScaleSkewAndClockwiseRotation) {
    // local and parent are one point seen in two spaces, so the same pair checks the transform and
    // its inverse. For the clockwise turn, (100, 50) lies (50, 25) from the anchor, which becomes
    // (25, -50), and adding the position (200, 100) gives (225, 50).
    struct Case {
        const char* name;
        std::function<void(Node*)> setup;
        Vec2 local;
        Vec2 parent;
        Rect box;
    };
    // Content 100 x 50, anchor in the middle, at (200, 100).
    const std::vector<Case> cases = {
        {"plain", [](Node*) {}, {0, 0}, {150, 75}, {150, 75, 100, 50}},
        {"rotated 90 clockwise",
         [](Node* n) { n->setRotation(90); },
         {100, 50},
         {225, 50},
         {175, 50, 50, 100}},
        {"scaled", [](Node* n) { n->setScaleX(2), n->setScaleY(3); }, {0, 0}, {100, 25}, {100, 25, 200, 150}},
        {"skewed 45 on x", [](Node* n) { n->setSkewX(45); }, {0, 50}, {175, 125}, {125, 75, 150, 50}},
        {"skewed 45 on y", [](Node* n) { n->setSkewY(45); }, {100, 0}, {250, 125}, {150, 25, 100, 150}},
        {"anchor at origin",
         [](Node* n) { n->setAnchorPoint(Vec2::ZERO); },
         {0, 0},
         {200, 100},
         {200, 100, 100, 50}},
        // The content's origin sits at the position; scaling still happens around the anchor.
        {"anchor ignored",
         [](Node* n) { n->ignoreAnchorPointForPosition(true); },
         {0, 0},
         {200, 100},
         {200, 100, 100, 50}},
        {"anchor ignored, scaled",
         [](Node* n) { n->ignoreAnchorPointForPosition(true), n->setScale(2); },
         {0, 0},
         {150, 75},
         {150, 75, 200, 100}},
    };
    for (const Case& c : cases) {
        // A failure inside expectNear is reported at the helper's own line; the trace adds which
        // case was running.
        SCOPED_TRACE(c.name);
        Node* node = Node::create();
        node->setContentSize(Size(100, 50));
        node->setAnchorPoint(Vec2::ANCHOR_MIDDLE);
        node->setPosition(200, 100);
        // Runs after the common placement so that a case can override it, as the one moving the
        // anchor to the origin does.
        c.setup(node);
        expectNear(node->getNodeToParentTransform().apply(c.local), c.parent);
        expectNear(node->getParentToNodeTransform().apply(c.parent), c.local);
        // The box is the upright rectangle around the transformed corners. With a 45 degree skew
        // on x, the top edge slides 50 against the bottom one, so a width of 100 becomes 150,
        // starting at x = 125.
        expectNear(node->getBoundingBox(), c.box);
    }
}

TEST_F(NodeGeometryTest, ConversionsGoThroughEveryAncestor) {
    Node* root = Node::create();
    Node* parent = Node::create();
    Node* child = Node::create();
    root->addChild(parent);
    parent->addChild(child);
    root->setPosition(5, 5);
    parent->setPosition(100, 100);
    parent->setScale(2);
    parent->setRotation(90);
    child->setPosition(10, 0);
    child->setContentSize(Size(20, 10));
    child->setAnchorPoint(Vec2(0.5f, 0.5f));

    // The child's anchor sits at (10, 0) of the parent: scaled to (20, 0), turned clockwise to (0, -20).
    expectNear(child->convertToWorldSpaceAR(Vec2::ZERO), Vec2(105, 85));
    // (10, 5) is the child's anchor in its own space, half of 20 x 10, so it lands where the AR
    // form puts zero. Adding the parent's (100, 100) and the root's (5, 5) to (0, -20) gives (105,
    // 85).
    expectNear(child->convertToWorldSpace(Vec2(10, 5)), Vec2(105, 85));
    expectNear(child->convertToNodeSpaceAR(Vec2(105, 85)), Vec2::ZERO);
    expectNear(child->convertToNodeSpace(Vec2(105, 85)), Vec2(10, 5));
    const Vec2 somewhere(37, -12);
    expectNear(child->convertToWorldSpace(child->convertToNodeSpace(somewhere)), somewhere);
    AffineTransform roundTrip = child->getNodeToWorldTransform() * child->getWorldToNodeTransform();
    expectNear(roundTrip.apply(somewhere), somewhere);

    Touch touch;
    touch.setTouchInfo(0, 105, 85);
    expectNear(child->convertTouchToNodeSpace(&touch), Vec2(10, 5));
    expectNear(child->convertTouchToNodeSpaceAR(&touch), Vec2::ZERO);
    // A null touch is accepted and yields the zero point.
    expectNear(child->convertTouchToNodeSpace(nullptr), Vec2::ZERO);

    // A node scaled to nothing has no inverse; conversions stay finite.
    parent->setScale(0);
    Vec2 p = child->convertToNodeSpace(somewhere);
    EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
}

// World transforms are kept between conversions: every change of placement or of the tree, on the node
// or any ancestor, must show in the next one.
TEST_F(NodeGeometryTest, KeptWorldTransformsFollowEveryChange) {
    // apply gets the whole tree, so one case can change the node, an ancestor or the links between
    // them.
    struct Case {
        const char* change;
        std::function<void(Node* root, Node* parent, Node* child, Node* elsewhere)> apply;
    };
    const Case cases[] = {
        {"position", [](Node*, Node* p, Node*, Node*) { p->setPosition(40, -7); }},
        {"scale", [](Node*, Node* p, Node*, Node*) { p->setScale(3); }},
        {"scale x", [](Node*, Node* p, Node*, Node*) { p->setScaleX(-2); }},
        {"scale y", [](Node*, Node* p, Node*, Node*) { p->setScaleY(0.5f); }},
        {"rotation", [](Node* r, Node*, Node*, Node*) { r->setRotation(30); }},
        {"skew x", [](Node*, Node* p, Node*, Node*) { p->setSkewX(20); }},
        {"skew y", [](Node*, Node* p, Node*, Node*) { p->setSkewY(-15); }},
        {"anchor", [](Node*, Node* p, Node*, Node*) { p->setAnchorPoint(Vec2(1, 0)); }},
        {"content size under an anchor",
         [](Node*, Node* p, Node*, Node*) { p->setContentSize(Size(90, 10)); }},
        {"anchor ignored", [](Node*, Node* p, Node*, Node*) { p->ignoreAnchorPointForPosition(true); }},
        {"own position", [](Node*, Node*, Node* c, Node*) { c->setPosition(1, 2); }},
        {"moved to another parent",
         [](Node*, Node* p, Node* c, Node* elsewhere) {
             // Holds the child through the gap in which it has no parent, so the move does not
             // rely on the old parent's reference.
             RefPtr<Node> keep(c);
             p->removeChild(c);
             elsewhere->addChild(c);
         }},
        {"parent taken off the root", [](Node* r, Node* p, Node*, Node*) { r->removeChild(p, false); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        Node* root = Node::create();
        Node* parent = Node::create();
        Node* child = Node::create();
        Node* elsewhere = Node::create();
        // One case takes the parent off the root; this reference keeps it alive while the child's
        // chain is still being followed.
        RefPtr<Node> keepParent(parent);
        root->addChild(parent);
        parent->addChild(child);
        root->setPosition(5, 5);
        parent->setPosition(100, 50);
        parent->setContentSize(Size(30, 20));
        parent->setAnchorPoint(Vec2(0.5f, 0.5f));
        parent->setRotation(90);
        child->setPosition(10, 0);
        elsewhere->setPosition(-60, 300);
        elsewhere->setScale(2);
        const Vec2 somewhere(37, -12);
        // Both directions are asked for before the change. Without these calls nothing would be
        // kept yet, and a missed invalidation could not show.
        child->convertToNodeSpace(somewhere);  // both kept from here on
        child->convertToWorldSpace(somewhere);

        c.apply(root, parent, child, elsewhere);
        // Worked out afresh, through the ancestors as they are now.
        AffineTransform expected = child->getNodeToParentTransform();
        // Each ancestor multiplies from the left, so the child's own transform is applied to the
        // point first and the outermost ancestor's last.
        for (const Node* n = child->getParent(); n; n = n->getParent())
            expected = n->getNodeToParentTransform() * expected;
        expectNear(child->convertToWorldSpace(somewhere), expected.apply(somewhere));
        expectNear(child->convertToNodeSpace(somewhere), expected.inverse().apply(somewhere));
    }

    // A parent destroyed leaves its child at the root.
    Node* child = Node::create();
    // Keeps the child alive through the pool clear below, which is meant to destroy only its
    // parent.
    RefPtr<Node> keepChild(child);
    {
        Node* parent = Node::create();
        parent->setPosition(100, 100);
        parent->addChild(child);
        // Makes the child keep a transform that includes the parent's (100, 100). If it survived
        // the parent, (3, 4) would come out as (103, 104) at the end.
        child->convertToNodeSpace(Vec2::ZERO);
        // Nothing else holds the parent, so dropping the pool's reference destroys it at once.
        PoolManager::getInstance()->getCurrentPool()->clear();
    }
    EXPECT_EQ(child->getParent(), nullptr);
    expectNear(child->convertToWorldSpace(Vec2(3, 4)), Vec2(3, 4));
}

TEST_F(NodeGeometryTest, ChildrenSortByZOrderThenArrival) {
    Node* parent = Node::create();
    Node* a = Node::create();
    Node* b = Node::create();
    Node* c = Node::create();
    Node* d = Node::create();
    a->setName("a"), b->setName("b"), c->setName("c"), d->setName("d");
    parent->addChild(a, 0);
    parent->addChild(b, -1);
    parent->addChild(c, 0);
    parent->addChild(d, 1);
    EXPECT_EQ(names(parent->getChildren()), (std::vector<std::string>{"a", "b", "c", "d"}));  // until sorted
    parent->sortAllChildren();
    // Sorting is by z first: b has -1 and leads. a and c share 0 and stay in the order they were
    // added.
    EXPECT_EQ(names(parent->getChildren()), (std::vector<std::string>{"b", "a", "c", "d"}));

    parent->reorderChild(a, 0);  // same z, new arrival: after c
    parent->sortAllChildren();
    EXPECT_EQ(names(parent->getChildren()), (std::vector<std::string>{"b", "c", "a", "d"}));

    unsigned int arrival = c->getOrderOfArrival();
    c->setLocalZOrder(0);  // unchanged z: nothing happens
    EXPECT_EQ(c->getOrderOfArrival(), arrival);
    c->setLocalZOrder(5);
    // b joins d at z 1 but gets a newer arrival number, so it sorts after d, while c at 5 goes
    // last.
    b->setLocalZOrder(1);
    parent->sortAllChildren();
    EXPECT_EQ(names(parent->getChildren()), (std::vector<std::string>{"a", "d", "b", "c"}));

    Node* orphan = Node::create();
    // Without a parent there is nothing to reorder, yet the value is still stored.
    orphan->setLocalZOrder(3);
    EXPECT_EQ(orphan->getLocalZOrder(), 3);
    parent->reorderChild(orphan, 1);  // not a child: ignored
    EXPECT_EQ(orphan->getLocalZOrder(), 3);
}

TEST_F(NodeGeometryTest, VisitDrawsInOrderSkipsInvisibleAndRecordsTheScissor) {
    Director* director = Director::getInstance();
    GLViewImpl* view = GLViewImpl::create("game");
    director->setOpenGLView(view);
    Renderer* renderer = director->getRenderer();
    // Drops earlier records so that the count of four below comes from this test alone.
    renderer->clear();

    Drawn* root = Drawn::create("root");
    Drawn* behind = Drawn::create("behind");
    Drawn* front = Drawn::create("front");
    Drawn* hidden = Drawn::create("hidden");
    Drawn* underHidden = Drawn::create("underHidden");
    root->addChild(front, 1);
    // A child with negative z is drawn before its parent, the others after it. behind is added
    // second and still comes first, with no explicit sort, since visiting puts the children in
    // order.
    root->addChild(behind, -1);
    root->addChild(hidden, 0);
    hidden->addChild(underHidden);
    // Hiding a node cuts off its whole subtree: underHidden is itself visible but is not drawn.
    hidden->setVisible(false);
    front->setPosition(10, 20);
    front->setGlobalZOrder(3);

    root->visit(renderer, AffineTransform::translation(1, 1));
    // Rendered before the scissor is switched on, so that the first three records stay
    // unscissored. Records pile up over both renders until clear.
    renderer->render();
    view->enableScissor();
    view->setScissorInPoints(0, 0, 50, 60);
    front->visit(renderer, AffineTransform::IDENTITY);
    renderer->render();

    const std::vector<Renderer::DrawRecord>& draws = renderer->getDraws();
    // Stops the test on a wrong count, as the indexing below would otherwise run past the end.
    ASSERT_EQ(draws.size(), 4u);
    EXPECT_EQ(renderer->getDrawnNodes(), (std::vector<const Node*>{behind, root, front, front}));
    EXPECT_FALSE(draws[2].scissored);
    EXPECT_FLOAT_EQ(draws[2].globalZOrder, 3.0f);
    EXPECT_TRUE(draws[3].scissored);
    EXPECT_EQ(draws[3].scissor, Rect(0, 0, 50, 60));
    // Comes from the second visit, which started at identity. The first one, through the root
    // shifted by (1, 1), would have given (11, 21).
    expectNear(front->lastTransform.apply(Vec2::ZERO), Vec2(10, 20));
    renderer->clear();
    EXPECT_TRUE(renderer->getDraws().empty());
}

TEST_F(NodeGeometryTest, OpacityAndColourCascadeOnlyWhereEnabled) {
    Node* parent = Node::create();
    Node* child = Node::create();
    Node* grandchild = Node::create();
    parent->addChild(child);
    child->addChild(grandchild);
    child->setOpacity(128);
    grandchild->setOpacity(200);

    parent->setOpacity(128);
    EXPECT_EQ(child->getDisplayedOpacity(), 128);  // not cascading yet
    parent->setCascadeOpacityEnabled(true);
    // Switching the cascade on takes effect at once, with no new setOpacity: 128 * 128 / 255 is 64
    // in whole numbers.
    EXPECT_EQ(child->getDisplayedOpacity(), 64);
    EXPECT_EQ(grandchild->getDisplayedOpacity(), 200);  // the child does not cascade
    child->setCascadeOpacityEnabled(true);
    // The factor is the child's displayed 64, not its own 128, so opacity multiplies down the
    // tree: 200 * 64 / 255 gives 50.
    EXPECT_EQ(grandchild->getDisplayedOpacity(), 200 * 64 / 255);
    // Cascading changes only the displayed value; the node's own setting stays as it was.
    EXPECT_EQ(child->getOpacity(), 128);

    // Moved under a parent that does not cascade, it shows its own value again.
    Node* plain = Node::create();
    // The extra reference carries the child from one parent to the next, and is given back once
    // plain has it.
    child->retain();
    child->removeFromParent();
    plain->addChild(child);
    child->release();
    EXPECT_EQ(child->getDisplayedOpacity(), 128);
    parent->addChild(child);
    child->removeFromParent();

    parent->setColor(Color3B(255, 128, 0));
    parent->setCascadeColorEnabled(true);
    Node* tinted = Node::create();
    tinted->setColor(Color3B(128, 255, 255));
    parent->addChild(tinted);
    // Each channel is scaled separately by the parent's: 128 * 255 / 255 = 128, 255 * 128 / 255 =
    // 128 and 255 * 0 / 255 = 0. The cascade was already on, so adding the child is enough to tint
    // it.
    EXPECT_EQ(tinted->getDisplayedColor(), Color3B(128, 128, 0));
    parent->setCascadeColorEnabled(false);
    // Switching the cascade off brings the child's own colour back at once.
    EXPECT_EQ(tinted->getDisplayedColor(), Color3B(128, 255, 255));
    EXPECT_EQ(tinted->getColor(), Color3B(128, 255, 255));
}
