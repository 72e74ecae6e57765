/*
 * Exercises the QfNodeKit helpers on small node trees: lookup, z-order, moving between parents,
 * layout, touch tests and rectangle overlap. The fixture builds the trees from autoreleased nodes
 * and the tests hold raw pointers, so a test that clears the pool must first retain the roots it
 * still needs. The layout results depend on the view set in the director, so useGameView has to
 * run before they are asked for. Many of the checks pass null or childless nodes to pin down the
 * neutral answer.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/action_interval.h"
#include "engine/autorelease_pool.h"
#include "engine/director.h"
#include "engine/gl_view.h"
#include "engine/node.h"
#include "engine/touch.h"
#include "foundation/QfDirector.h"
#include "foundation/QfGLView.h"
#include "foundation/QfMap.h"
#include "foundation/QfNodeKit.h"
#include "foundation/QfValue.h"
#include "support/shared_state.h"

using engine::Node;
using engine::Rect;
using engine::Size;
using engine::Vec2;

namespace {

class NodeKitTest : public qftest::SharedStateTest {
  protected:
    // A parent keeps its children alive, but a node made without one has only the autorelease pool
    // to hold it.
    static Node* named(const std::string& name, Node* parent = nullptr, int z = 0) {
        Node* node = Node::create();
        node->setName(name);
        if (parent) parent->addChild(node, z);
        return node;
    }
    // The game's view with a design of 960 x 720 on the given frame.
    static void useGameView(const Size& frame, engine::ResolutionPolicy policy) {
        // The frame's shape and the policy decide how much more than 960 x 720 is visible. Each
        // call replaces the director's view, so one test can try several screens.
        QfGLView* view = QfGLView::createWithRect("game", Rect(Vec2::ZERO, frame));
        view->setDesignResolutionSize(960, 720, policy);
        QfDirector::getInstance()->setOpenGLView(view);
    }
    // Sorting comes first because a changed z or arrival order need not have reached the stored
    // child list yet.
    static std::vector<std::string> drawOrder(Node* parent) {
        parent->sortAllChildren();
        std::vector<std::string> names;
        for (Node* child : parent->getChildren()) names.push_back(child->getName());
        return names;
    }
};

// Autoreleased, so a call can be written inline as an argument without anyone having to delete the
// touch.
engine::Touch* touchAt(float x, float y) {
    auto* touch = new engine::Touch();
    touch->autorelease();
    touch->setTouchInfo(0, x, y);
    return touch;
}

}  // namespace

TEST_F(NodeKitTest, LookupWalksTheTreeInStoredPreOrder) {
    Node* root = named("root");
    Node* first = named("first", root);
    Node* inner = named("inner", first);
    // This target is deeper than the one under second but comes earlier in pre-order. A
    // breadth-first search would return the other one.
    Node* deep = named("target", inner);  // great-grandchild under the first child
    Node* second = named("second", root);
    named("target", second);  // grandchild under the second child
    Node* leaf = named("leaf", second);

    EXPECT_EQ(QfNodeKit::getChildByName(root, "target", false), nullptr);
    EXPECT_EQ(QfNodeKit::getChildByName(root, "target", true), deep);
    EXPECT_EQ(QfNodeKit::getChildByName(root, "second", false), second);
    EXPECT_EQ(QfNodeKit::getChildByName(root, "", true), nullptr);
    EXPECT_EQ(QfNodeKit::getChildByName(nullptr, "target", true), nullptr);

    // The list leaves out the root itself. For a childless or null node the result is null, not an
    // empty list, so callers must check it.
    QfNodeVector* all = QfNodeKit::getAllChild(root);
    ASSERT_NE(all, nullptr);
    std::vector<std::string> names;
    for (Node* n : *all) names.push_back(n->getName());
    EXPECT_EQ(names, (std::vector<std::string>{"first", "inner", "target", "second", "target", "leaf"}));
    EXPECT_EQ(QfNodeKit::getAllChild(leaf), nullptr);
    EXPECT_EQ(QfNodeKit::getAllChild(nullptr), nullptr);

    // Only direct children are counted: root has six descendants, yet index 2 is already out of
    // range.
    EXPECT_EQ(QfNodeKit::getChildByIndex(root, 1), second);
    EXPECT_EQ(QfNodeKit::getChildByIndex(root, 2), nullptr);
    EXPECT_EQ(QfNodeKit::getChildByIndex(root, -1), nullptr);
    EXPECT_EQ(QfNodeKit::getChildByIndex(nullptr, 0), nullptr);

    // The result is half the content size, whatever the node's position; the odd height shows that
    // the half is kept (11 gives 5.5).
    first->setContentSize(Size(30, 11));
    EXPECT_EQ(QfNodeKit::getCenter(first), Size(15, 5.5f));
    EXPECT_EQ(QfNodeKit::getCenter(nullptr), Size::ZERO);
}

TEST_F(NodeKitTest, ZOrderHelpers) {
    Node* parent = named("parent");
    Node* a = named("a", parent, 0);
    named("b", parent, 4);
    Node* c = named("c", parent, -2);
    EXPECT_EQ(QfNodeKit::getMaxZOrderOfChild(parent), 4);
    EXPECT_EQ(QfNodeKit::getMinZOrderOfChild(parent), -2);
    // A node without children and a null node both answer 0, so 0 does not prove that a child with
    // that z exists.
    EXPECT_EQ(QfNodeKit::getMaxZOrderOfChild(a), 0);
    EXPECT_EQ(QfNodeKit::getMinZOrderOfChild(nullptr), 0);

    // The new z is the largest among the children plus one, 4 + 1 = 5. The child itself counts
    // towards that maximum, so the repeated call goes from 5 to 6.
    QfNodeKit::bringChildToTop(c);
    EXPECT_EQ(c->getLocalZOrder(), 5);
    QfNodeKit::bringChildToTop(c);  // already on top: still one above the largest
    EXPECT_EQ(c->getLocalZOrder(), 6);
    EXPECT_EQ(drawOrder(parent), (std::vector<std::string>{"a", "b", "c"}));

    // An only child has no siblings to pass, so neither call may touch it. The unchanged arrival
    // number shows that it was not even re-ordered.
    Node* only = named("only", a, 3);
    unsigned int arrival = only->getOrderOfArrival();
    QfNodeKit::bringChildToTop(only);
    QfNodeKit::sendChildToBottom(only);
    EXPECT_EQ(only->getLocalZOrder(), 3);
    EXPECT_EQ(only->getOrderOfArrival(), arrival);

    // To the bottom of z 0, before siblings that arrived earlier, who keep their own order.
    Node* row = named("row");
    // These three share z 0, so only their arrival order separates them, and w has to get ahead of
    // all of it.
    named("x", row), named("y", row), named("z", row);
    Node* w = named("w", row, 2);
    // Stays below w afterwards: the bottom is z 0, not one less than the smallest z.
    named("under", row, -1);
    QfNodeKit::sendChildToBottom(w);
    EXPECT_EQ(w->getLocalZOrder(), 0);
    EXPECT_EQ(drawOrder(row), (std::vector<std::string>{"under", "w", "x", "y", "z"}));
    QfNodeKit::sendChildToBottom(nullptr);
    QfNodeKit::bringChildToTop(nullptr);
}

TEST_F(NodeKitTest, ChangeParentKeepsActionsAndRefusesCycles) {
    Node* oldParent = named("old");
    Node* newParent = named("new");
    Node* node = named("node", oldParent, 1);
    Node* grandchild = named("grandchild", node);
    // A repeated action never ends by itself, so if it were gone after the move, the move would
    // have cleaned it up.
    node->runAction(engine::RepeatForever::create(engine::DelayTime::create(1.0f)));
    // Clearing the pool below would otherwise destroy both parents. The two releases at the end
    // balance these calls.
    oldParent->retain();
    newParent->retain();
    // Taking the node out of its old parent now drops the last reference, so changeParent has to
    // hold the node itself during the move.
    engine::PoolManager::getInstance()->getCurrentPool()->clear();  // only the parents hold the node now

    QfNodeKit::changeParent(node, newParent, 7);
    EXPECT_EQ(node->getParent(), newParent);
    EXPECT_EQ(node->getLocalZOrder(), 7);
    EXPECT_EQ(oldParent->getChildrenCount(), 0u);
    EXPECT_EQ(node->getNumberOfRunningActions(), 1u);  // not cleaned up
    // The new parent's reference is the only one left, so any hold taken for the move was given
    // back.
    EXPECT_EQ(node->getReferenceCount(), 1u);

    unsigned int arrival = node->getOrderOfArrival();
    QfNodeKit::changeParent(node, newParent, 2);  // same parent: only re-ordered
    EXPECT_EQ(node->getLocalZOrder(), 2);
    // A fresh arrival number puts the node after siblings that have the same z.
    EXPECT_GT(node->getOrderOfArrival(), arrival);

    // Under itself or its own descendant: it would drop out of the tree; nothing happens.
    QfNodeKit::changeParent(node, grandchild, 0);
    QfNodeKit::changeParent(node, node, 0);
    EXPECT_EQ(node->getParent(), newParent);

    // A node without a parent is simply added. A null new parent, below, does not detach it.
    Node* loose = Node::create();
    QfNodeKit::changeParent(loose, oldParent, -3);
    EXPECT_EQ(loose->getParent(), oldParent);
    EXPECT_EQ(loose->getLocalZOrder(), -3);
    QfNodeKit::changeParent(nullptr, oldParent, 0);
    QfNodeKit::changeParent(loose, nullptr, 0);
    EXPECT_EQ(loose->getParent(), oldParent);
    oldParent->release();
    newParent->release();
}

TEST_F(NodeKitTest, LayoutLettersAdaptTheReferenceDesignToTheVisibleArea) {
    struct Case {
        const char* letters;
        Vec2 position;
    };
    // Reference 960 x 720 shown as 1280 x 720 (fixed height on a 16:9 screen).
    useGameView(Size(1280, 720), engine::ResolutionPolicy::FIXED_HEIGHT);
    // 1280 - 960 leaves 320 extra units of width and none of height. R adds all of it (100 + 320 =
    // 420), C adds half (260) and wins over R, and T adds 0. Lower-case and unknown letters change
    // nothing.
    for (const Case& c : std::vector<Case>{{"TR", {420, 50}},
                                           {"C", {260, 50}},
                                           {"RC", {260, 50}},
                                           {"", {100, 50}},
                                           {"tr", {100, 50}},
                                           {"X", {100, 50}}}) {
        SCOPED_TRACE(c.letters);
        EXPECT_EQ(QfNodeKit::getAlignedPosition(Vec2(100, 50), c.letters), c.position);
    }
    // The width is scaled by 1280 / 960. The height factor is 1 on this screen, so adding H makes
    // no difference.
    EXPECT_EQ(QfNodeKit::getAutoSizedLayout(Size(960, 100), "W"), Size(1280, 100));
    EXPECT_EQ(QfNodeKit::getAutoSizedLayout(Size(960, 100), "WH"), Size(1280, 100));
    EXPECT_EQ(QfNodeKit::getAutoSizedLayout(Size(960, 100), "w"), Size(960, 100));

    // Shown as 960 x 900 (fixed width on a taller screen): the vertical letters matter.
    useGameView(Size(1280, 1200), engine::ResolutionPolicy::FIXED_WIDTH);
    // The scale is 1280 / 960, so 1200 / (4/3) = 900 units of height are visible, 180 more than
    // the design. T adds 180 (50 + 180 = 230), M adds 90 and wins over T, and R finds no extra
    // width.
    for (const Case& c :
         std::vector<Case>{{"T", {100, 230}}, {"M", {100, 140}}, {"TM", {100, 140}}, {"R", {100, 50}}}) {
        SCOPED_TRACE(c.letters);
        EXPECT_EQ(QfNodeKit::getAlignedPosition(Vec2(100, 50), c.letters), c.position);
    }
    // Sizes are multiplied, not extended by the extra space: 72 * 900 / 720 = 90. Without W the
    // width stays 10.
    EXPECT_EQ(QfNodeKit::getAutoSizedLayout(Size(10, 72), "H"), Size(10, 90));

    // Another engine view: no adaptation.
    QfDirector::getInstance()->setOpenGLView(engine::GLViewImpl::create("plain"));
    EXPECT_EQ(QfNodeKit::getAlignedPosition(Vec2(100, 50), "TR"), Vec2(100, 50));
    EXPECT_EQ(QfNodeKit::getAutoSizedLayout(Size(960, 100), "W"), Size(960, 100));
}

TEST_F(NodeKitTest, TouchTestUsesTheParentsSpaceAndTheTouchTolerance) {
    Node* parent = named("parent");
    parent->setPosition(100, 100);
    // One parent unit now covers two screen units: a touch at x = 170 becomes (170 - 100) / 2 =
    // 35, while the box ends at 30.
    parent->setScale(2);
    Node* button = named("button", parent);
    button->setContentSize(Size(20, 10));
    button->setPosition(10, 10);  // box (10, 10, 20, 10) in the parent: (120..160, 120..140) on screen

    EXPECT_TRUE(QfNodeKit::isTouchInside(button, touchAt(130, 130)));
    EXPECT_TRUE(QfNodeKit::isTouchInside(button, touchAt(160, 140)));   // edges count
    EXPECT_FALSE(QfNodeKit::isTouchInside(button, touchAt(170, 130)));  // 5 units outside in the parent

    // 10 units of tolerance on every side take in a touch 5 units outside.
    QfMap* custom = QfMap::create();
    // The tolerance is in the parent's units. The box grows to 0..40 by 0..30, so y = 110 (5 in
    // the parent) is inside and y = 95 (-2.5) is not.
    custom->insert("touchTolerance", QfValue::create("10,10,10,10"));
    button->setUserObject(custom);
    EXPECT_TRUE(QfNodeKit::isTouchInside(button, touchAt(170, 130)));
    EXPECT_TRUE(QfNodeKit::isTouchInside(button, touchAt(130, 110)));
    EXPECT_FALSE(QfNodeKit::isTouchInside(button, touchAt(130, 95)));

    // Only the top is widened: insets are top, left, bottom, right.
    custom->insert("touchTolerance", QfValue::create("10,0,0,0"));
    // The same dictionary is still attached, so the new text counts without another setUserObject.
    // Top means larger y: 155 becomes 27.5, within 20 + 10, while 115 becomes 7.5, under the
    // unwidened lower edge at 10.
    EXPECT_TRUE(QfNodeKit::isTouchInside(button, touchAt(130, 155)));
    EXPECT_FALSE(QfNodeKit::isTouchInside(button, touchAt(130, 115)));

    // Not exactly a dictionary: no tolerance.
    button->setUserObject(QfValue::create("10,10,10,10"));
    // The text is the one that let this touch in before; only the type of the user object differs.
    EXPECT_FALSE(QfNodeKit::isTouchInside(button, touchAt(170, 130)));

    EXPECT_FALSE(QfNodeKit::isTouchInside(button, nullptr));
    EXPECT_FALSE(QfNodeKit::isTouchInside(nullptr, touchAt(0, 0)));
    EXPECT_FALSE(QfNodeKit::isTouchInside(parent, touchAt(100, 100)));  // no parent
}

TEST_F(NodeKitTest, VisibleParentsAndIntersections) {
    Node* root = named("root");
    Node* middle = named("middle", root);
    Node* leaf = named("leaf", middle);
    leaf->setVisible(false);
    EXPECT_TRUE(QfNodeKit::hasVisibleParents(leaf));  // itself not tested
    root->setVisible(false);
    EXPECT_FALSE(QfNodeKit::hasVisibleParents(leaf));
    // Root is hidden itself but has no parents that could be, so the answer is true; a null node
    // gives false.
    EXPECT_TRUE(QfNodeKit::hasVisibleParents(root));
    EXPECT_FALSE(QfNodeKit::hasVisibleParents(nullptr));

    struct Case {
        Rect a, b, overlap;
    };
    // The overlap runs from the larger start to the smaller end on each axis. In the last case x
    // goes from 0 to 2 and y from -5 to 5, giving (0, -5, 2, 10). Rectangles that only touch give
    // Rect::ZERO, not an empty strip at x = 10.
    for (const Case& c : std::vector<Case>{
             {{0, 0, 10, 10}, {10, 0, 5, 5}, Rect::ZERO},  // touching edges
             {{0, 0, 10, 10}, {5, 5, 10, 10}, {5, 5, 5, 5}},
             {{0, 0, 10, 10}, {2, 3, 4, 5}, {2, 3, 4, 5}},
             {{0, 0, 10, 10}, {20, 20, 5, 5}, Rect::ZERO},
             {{-5, -5, 10, 10}, {0, -20, 2, 40}, {0, -5, 2, 10}},
         }) {
        EXPECT_EQ(QfNodeKit::intersectedRect(c.a, c.b), c.overlap);
        // Swapping the arguments must not change the result.
        EXPECT_EQ(QfNodeKit::intersectedRect(c.b, c.a), c.overlap);
    }
}
