/*
 * Scroll behaviour is checked by placing a node in a running scene, injecting touches and stepping
 * frames by hand. A touch runs no frame of its own, so deceleration, spring back, fades and
 * drawing advance when a test calls frame(). Results are read from three sides: the node's offset
 * and bars, a delegate that notes where scrolling settled, and a child that notes how it was
 * visited and clipped. With the fixture's container, offsets run from 0 at the bottom of the
 * content to -900 at its top.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/autorelease_pool.h"
#include "engine/director.h"
#include "engine/node.h"
#include "engine/renderer.h"
#include "engine/scene.h"
#include "foundation/QfGLView.h"
#include "support/image_fixtures.h"
#include "support/touch_injector.h"
#include "toolkit/nodes/QfNode.h"
#include "toolkit/nodes/QfSprite.h"
#include "toolkit/scroll_test_support.h"
#include "toolkit/ui/QfUIScrollBar.h"
#include "toolkit/ui/QfUIScrollNode.h"

using engine::Rect;
using engine::Size;
using engine::Vec2;
using Direction = engine::ScrollView::Direction;

namespace {

// The length of settledAt tells how often a settle was reported and its entries tell where, so a
// late, missing or repeated report shows up as a wrong size.
struct Probe : QfUIScrollNodeDelegate {
    void scrollNodeDidScroll(QfUIScrollNode*) override { ++scrolls; }
    void scrollNodeDidSettled(QfUIScrollNode* node) override {
        settledAt.push_back(node->getContentOffset());
    }
    int scrolls = 0;
    std::vector<Vec2> settledAt;
};

// Remembers how it was visited: the flags and the scissor box in force (what a button reads).
class Leaf : public engine::Node {
  public:
    static Leaf* create() {
        auto* node = new Leaf();
        node->init();
        node->setContentSize(Size(10, 10));
        node->autorelease();
        return node;
    }
    void visit(engine::Renderer* r, const engine::AffineTransform& t, uint32_t parentFlags = 0) override {
        // Flags and box are taken before the base visit, while the state set up by the ancestors
        // is in force. They keep their last values when the leaf is not visited, so a test for
        // that must clear them first.
        flags = parentFlags;
        auto* view = static_cast<QfGLView*>(engine::Director::getInstance()->getOpenGLView());
        box = view->getCurrentScissorRect();
        Node::visit(r, t, parentFlags);
    }
    void draw(engine::Renderer* r, const engine::AffineTransform&) override {
        // Queues a record under this node, which lets drawsOf() find it together with the scissor
        // state it was drawn with.
        r->addDraw(this, getGlobalZOrder());
    }
    uint32_t flags = 0;
    Rect box;
};

// A 480 x 320 design shown 1:1; the scroll node's view is (50, 50, 200, 100) over a 200 x 1000 container.
class ScrollNodeTest : public qftest::ScrollSceneTest {
  protected:
    void SetUp() override {
        // The base set-up makes the scene that the scroll node is added to, so it has to run
        // first.
        ScrollSceneTest::SetUp();
        scroll = QfUIScrollNode::create(Size(200, 100), nullptr);
        scroll->setPosition(50, 50);
        scroll->getContainer()->setContentSize(Size(200, 1000));
        // Leaves just the vertical bar, the one bar() returns; the horizontal getter gives null
        // from here on.
        scroll->setDirection(Direction::VERTICAL);
        scroll->setDelegate(&probe);
        scene->addChild(scroll);
    }
    static void frames(int n) {
        for (int i = 0; i < n; ++i) frame();
    }
    // A vertical drag from (100, y0) past the threshold, then one move of `step`; released.
    void fling(float y0, float step) {
        touch("begin", 100, y0);
        // The first move goes the same way as the step, so the drag does not turn round. The
        // second move's step becomes the speed at release: a step of 16 makes the first free frame
        // move by 16.
        const float y = y0 + (step > 0 ? 1 : -1) * engine::ScrollView::MOVE_THRESHOLD;
        touch("move", 100, y);
        touch("move", 100, y + step);
        touch("end", 100, y + step);
    }
    QfUIScrollBar* bar() const { return scroll->getVerticalScrollBar(); }
    // The draws of one node in the last frame (the bars' sprites draw too).
    static std::vector<engine::Renderer::DrawRecord> drawsOf(const engine::Node* node) {
        std::vector<engine::Renderer::DrawRecord> found;
        for (const auto& d : engine::Director::getInstance()->getRenderer()->getDraws())
            if (d.node == node) found.push_back(d);
        return found;
    }

    QfUIScrollNode* scroll = nullptr;
    Probe probe;
};

}  // namespace

TEST_F(ScrollNodeTest, BarsFollowTheDirectionAndTheViewSize) {
    // This node is not in the scene and no frame runs, so the bar layout below must come from the
    // create and setter calls alone. Each bar sits at the middle of its edge: half of 200 across
    // the bottom, half of 100 up the right side.
    QfUIScrollNode* fresh = QfUIScrollNode::create(Size(200, 100), nullptr);
    EXPECT_FALSE(fresh->isIgnoreAnchorPointForPosition());
    ASSERT_NE(fresh->getHorizontalScrollBar(), nullptr) << "both bars until the direction is set";
    ASSERT_NE(fresh->getVerticalScrollBar(), nullptr);
    EXPECT_EQ(fresh->getHorizontalScrollBar()->getPosition(), Vec2(100, 0));
    EXPECT_EQ(fresh->getVerticalScrollBar()->getPosition(), Vec2(200, 50));
    EXPECT_EQ(fresh->getVerticalScrollBar()->getLocalZOrder(), 1);
    EXPECT_EQ(fresh->getVerticalScrollBar()->getParent(), fresh) << "the node's own child, not content";
    EXPECT_EQ(fresh->getHorizontalScrollBar()->getContentSize(), Size(200, 6));
    EXPECT_EQ(fresh->getVerticalScrollBar()->getContentSize(), Size(6, 100));

    struct Case {
        Direction direction;
        bool horizontal, vertical;
    };
    // The cases run on one node in this order, so BOTH after NONE also proves that removed bars
    // are made again.
    for (const Case c : {Case{Direction::HORIZONTAL, true, false}, Case{Direction::NONE, false, false},
                         Case{Direction::BOTH, true, true}, Case{Direction::VERTICAL, false, true}}) {
        fresh->setDirection(c.direction);
        EXPECT_EQ(fresh->getHorizontalScrollBar() != nullptr, c.horizontal) << static_cast<int>(c.direction);
        EXPECT_EQ(fresh->getVerticalScrollBar() != nullptr, c.vertical) << static_cast<int>(c.direction);
    }

    // The loop ended on VERTICAL, which has no horizontal bar; without this call the getters below
    // would return null and be dereferenced.
    fresh->setDirection(Direction::BOTH);
    fresh->setViewSize(Size(300, 150));
    EXPECT_EQ(fresh->getContentSize(), Size(300, 150));
    EXPECT_EQ(fresh->getHorizontalScrollBar()->getContentSize(), Size(300, 6));
    EXPECT_EQ(fresh->getHorizontalScrollBar()->getPosition(), Vec2(150, 0));
    EXPECT_EQ(fresh->getVerticalScrollBar()->getContentSize(), Size(6, 150));
    EXPECT_EQ(fresh->getVerticalScrollBar()->getPosition(), Vec2(300, 75));
    // A positive offset pushes the bars outwards: the horizontal one down from 0 to -4, the
    // vertical one right from 300 to 304.
    fresh->setScrollBarPositionOffset(4);
    EXPECT_EQ(fresh->getHorizontalScrollBar()->getPositionY(), -4);
    EXPECT_EQ(fresh->getVerticalScrollBar()->getPositionX(), 304);

    QfUIScrollBar* kept = fresh->getVerticalScrollBar();
    // Removal drops the node's hold on the bar; this extra reference keeps it alive for the checks
    // below and is given back at the end.
    kept->retain();
    fresh->enableScrollBar(false);
    EXPECT_EQ(fresh->getChildByTag(QfUIScrollNode::HORIZONTAL_BAR_TAG), nullptr);
    EXPECT_EQ(fresh->getChildByTag(QfUIScrollNode::VERTICAL_BAR_TAG), nullptr);
    EXPECT_EQ(kept->getScrollNode(), nullptr) << "a removed bar lets go of its node";
    kept->needsLayout();  // harmless
    kept->release();
}

TEST_F(ScrollNodeTest, FlingUsesItsOwnRateAndReportsTheSettleOnce) {
    // Mid-range, far from both 0 and -900, so the fling neither hits an end nor springs back.
    scroll->setContentOffset(Vec2(0, -500));
    scroll->setScrollDecelerateRate(0.5f);
    fling(100, 16);
    // Read after the release, so the sums below don't depend on how far the drag itself carried
    // the content.
    const float released = scroll->getContentOffset().y;
    // Steps of 16, 8, 4, 2; the speed is then 1, which is not above 1.
    for (float expected : {16.0f, 24.0f, 28.0f}) {
        frame();
        EXPECT_EQ(scroll->getContentOffset().y, released + expected);
        EXPECT_TRUE(scroll->isDecelerating());
        EXPECT_TRUE(probe.settledAt.empty());
    }
    // The fourth step adds 2, giving 16 + 8 + 4 + 2 = 30, and ends the deceleration in the same
    // frame.
    frame();
    EXPECT_EQ(scroll->getContentOffset().y, released + 30);
    EXPECT_FALSE(scroll->isDecelerating());
    ASSERT_EQ(probe.settledAt.size(), 1u) << "nothing to relocate: settled at once";
    EXPECT_EQ(probe.settledAt[0], Vec2(0, released + 30));
    // Further frames at rest must not repeat the report.
    frames(20);
    EXPECT_EQ(probe.settledAt.size(), 1u);
}

TEST_F(ScrollNodeTest, SpringBackSettlesWhenItArrivesAndAStoppedAnimationNever) {
    scroll->setContentOffset(Vec2(0, -20));
    fling(100, 40);  // pulled past the bottom end (offset above 0)
    // The guard bounds the loop, so a deceleration that fails to end makes the test fail instead
    // of hang.
    int guard = 0;
    while (scroll->isDecelerating() && guard++ < 100) frame();
    EXPECT_TRUE(scroll->isAnimatingContentOffset());
    EXPECT_TRUE(probe.settledAt.empty()) << "not before the spring back arrives";
    // Nine frames of 1/60 s make 0.15 s.
    frames(9);  // BOUNCE_DURATION
    ASSERT_EQ(probe.settledAt.size(), 1u);
    EXPECT_EQ(probe.settledAt[0], Vec2(0, 0));

    // Half a second is 30 frames. The animation is stopped after 3, and the 40 that follow would
    // have finished it, so an unchanged count shows that stopping does not count as settling.
    scroll->setContentOffsetInDuration(Vec2(0, -300), 0.5f);
    frames(3);
    scroll->stopAnimatedContentOffset();
    frames(40);
    EXPECT_EQ(probe.settledAt.size(), 1u);
    EXPECT_FALSE(scroll->isAnimatingContentOffset());
}

TEST_F(ScrollNodeTest, ContentInsetsWidenTheRange) {
    scroll->setDirection(Direction::BOTH);
    scroll->getContainer()->setContentSize(Size(400, 1000));
    scroll->setContentInsets(QfEdgeInsets(10, 30, 20, 40));
    // The insets read as top 10, left 30, bottom 20, right 40. Right and top lower the minimum,
    // left and bottom raise the maximum above 0.
    EXPECT_EQ(scroll->minContainerOffset(), Vec2(200 - 400 - 40, 100 - 1000 - 10));
    EXPECT_EQ(scroll->maxContainerOffset(), Vec2(30, 20));

    // Dragged right (and up) as far as it goes, without bouncing: 30 points further than without insets.
    scroll->setBounceable(false);
    // The first move passes the threshold; the second asks for 130 across and 40 up, more than the
    // 30 and 20 allowed, so the offset stops at the maximum.
    touch("begin", 100, 100);
    touch("move", 110, 100);
    touch("move", 240, 140);
    touch("end", 240, 140);
    EXPECT_EQ(scroll->getContentOffset(), Vec2(30, 20));
    scroll->setContentInsets(QfEdgeInsets());
    // With bouncing still off, an offset set directly is clamped too: without insets the maximum
    // is 0 on both axes.
    scroll->setContentOffset(Vec2(100, 100));
    EXPECT_EQ(scroll->getContentOffset(), Vec2(0, 0));
}

TEST_F(ScrollNodeTest, RelocationClampsBothAxesWhateverTheDirection) {
    scroll->setContentOffset(Vec2(35, -300));  // x is off, though the node scrolls vertically
    // The content is as wide as the view, so 0 is the one valid x, while -300 lies within the
    // vertical range and stays. The second call finds nothing to move and reports the settle at
    // once, although animation was asked for.
    scroll->relocateContainer(false);
    EXPECT_EQ(scroll->getContentOffset(), Vec2(0, -300));
    EXPECT_TRUE(probe.settledAt.empty()) << "it had to move";
    scroll->relocateContainer(true);
    ASSERT_EQ(probe.settledAt.size(), 1u);
}

TEST_F(ScrollNodeTest, ContentIsVisitedWithTheScrollFlagAndClippedToTheView) {
    Leaf* leaf = Leaf::create();
    scroll->addChildToContainer(leaf);
    EXPECT_EQ(leaf->getParent(), scroll->getContainer());
    frame();
    // Both top bits are set while the node clips. Without clipping the lower of the two goes and
    // the highest stays.
    EXPECT_EQ(leaf->flags & 0xC0000000u, 0xC0000000u);
    EXPECT_EQ(leaf->box, Rect(50, 50, 200, 100)) << "the box a button limits its hits to";
    const auto draws = drawsOf(leaf);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_TRUE(draws[0].scissored);
    EXPECT_EQ(draws[0].scissor, Rect(50, 50, 200, 100));
    // Clipping must be undone after the visit, or nodes drawn later would be cut to this view as
    // well.
    EXPECT_FALSE(view->isScissorEnabled());
    EXPECT_EQ(view->getCurrentScissorRect(), QfGLView::NO_SCISSOR_RECT);

    scroll->setClippingEnabled(false);
    EXPECT_FALSE(scroll->isClippingToBounds());
    frame();
    EXPECT_EQ(leaf->flags & 0xC0000000u, 0x80000000u) << "still inside a scroll node, but no clip";
    ASSERT_EQ(drawsOf(leaf).size(), 1u);
    EXPECT_FALSE(drawsOf(leaf)[0].scissored);
}

TEST_F(ScrollNodeTest, ClippingNestsWithClippingNodesBothWays) {
    // The scroll node inside a clipping node that covers its left half.
    QfNode* outer = QfNode::create();
    outer->setContentSize(Size(150, 320));
    outer->setClippingEnabled(true);
    // Taking the node off the scene gives up the scene's reference; holding one here keeps it
    // alive until its new parent has it.
    scroll->retain();
    scroll->removeFromParentAndCleanup(false);
    outer->addChild(scroll);
    scroll->release();
    scene->addChild(outer);

    // A clipping node in the content, sticking out of the view at the top.
    QfNode* inner = QfNode::create();
    inner->setPosition(20, 60);
    inner->setContentSize(Size(50, 80));
    inner->setClippingEnabled(true);
    Leaf* leaf = Leaf::create();
    inner->addChild(leaf);
    scroll->addChildToContainer(inner);
    frame();
    // The inner node starts at (50 + 20, 50 + 60) and would reach up to 190, but the view ends at
    // 150, so 40 of its 80 points of height remain. Its right edge, 120, is inside the outer
    // node's 150.
    EXPECT_EQ(leaf->box, Rect(70, 110, 50, 40));
    ASSERT_EQ(drawsOf(leaf).size(), 1u);
    EXPECT_EQ(drawsOf(leaf)[0].scissor, Rect(70, 110, 50, 40));

    // Scrolled out of the view: the inner node and its content are not visited at all.
    scroll->setContentOffset(Vec2(0, -200));
    // An offset of -200 moves the inner node to y -90, with its top at -10, below the view's
    // bottom at 50. The flags are cleared because the leaf would otherwise still show those of the
    // last frame.
    leaf->flags = 0;
    frame();
    EXPECT_EQ(leaf->flags, 0u);
    EXPECT_TRUE(drawsOf(leaf).empty());
    EXPECT_FALSE(view->isScissorEnabled());
}

TEST_F(ScrollNodeTest, BoundingBoxIsTheViewInTheParentsSpace) {
    scroll->setAnchorPoint(Vec2(0.5f, 0.5f));
    scroll->setPosition(150, 100);
    scroll->getContainer()->setContentSize(Size(900, 900));
    // Centred on (150, 100), a 200 x 100 view starts at (50, 50). The 900 x 900 container must not
    // enlarge the box, and a call through the base type must give the same answer.
    EXPECT_EQ(scroll->getBoundingBox(), Rect(50, 50, 200, 100));
    EXPECT_EQ(static_cast<engine::Node*>(scroll)->getBoundingBox(), Rect(50, 50, 200, 100));
}

TEST_F(ScrollNodeTest, SliderShowsTheVisibleFractionAndShrinksWhenPulledPastAnEnd) {
    // Without auto-hide the slider keeps its shown opacity, so the cases can set offsets directly
    // with no drag.
    scroll->setScrollBarIsAutoHide(false);
    ASSERT_NE(bar(), nullptr);
    EXPECT_FALSE(bar()->isAutoHide());
    // View 100 over content 1000: a tenth, 10 points of the 100-point bar; caps of 3, a body of 1.
    struct Case {
        float offsetY;
        float position, length;
    };
    // Inside the range the position is -offset / 1000 x 100, so -450 gives 45. Past an end, a
    // tenth of the excess comes off the length: -2000 is 1100 too far, so 10 - 110 = -100, and the
    // position grows to 90 + 110 = 200.
    const std::vector<Case> cases = {
        {0, 0, 10},          // the bottom of the content
        {-900, 90, 10},      // the top
        {-450, 45, 10},      // half way
        {50, 0, 5},          // 50 past the start: shrinks by 50 x 0.1, stays at 0
        {-950, 95, 5},       // 50 past the end: shrinks and stays at the far end
        {-2000, 200, -100},  // far past the end: nothing left of it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offsetY);
        scroll->setContentOffset(Vec2(0, c.offsetY));
        frame();
        engine::Node* slider = bar()->getSlider();
        EXPECT_TRUE(slider->isVisible());
        EXPECT_EQ(slider->getOpacity(), QfUIScrollBar::DEFAULT_SHOWN_OPACITY);
        EXPECT_FLOAT_EQ(slider->getPositionY(), c.position);
        // The body stretches between the caps, at least to its own height.
        EXPECT_FLOAT_EQ(bar()->getBody()->getScaleY(), std::max(1.0f, c.length - 6));
        EXPECT_FLOAT_EQ(bar()->getTopCap()->getPositionY(), std::max(c.length - 3, 4.0f));
    }
    EXPECT_EQ(bar()->getBottomCap()->getScaleY(), -1.0f);
    EXPECT_EQ(bar()->getBottomCap()->getPositionY(), 3.0f);

    // Insets count as content: 1000 + 100 of insets; the bottom inset is where the bar starts.
    scroll->setContentInsets(QfEdgeInsets(0, 0, 100, 0));
    // 100 is now the maximum offset, so the slider is back at position 0; its length is 100 / 1100
    // of the bar, about 9.09.
    scroll->setContentOffset(Vec2(0, 100));
    frame();
    EXPECT_FLOAT_EQ(bar()->getSlider()->getPositionY(), 0);
    EXPECT_FLOAT_EQ(bar()->getTopCap()->getPositionY(), 100.0f / 1100 * 100 - 3);

    scroll->setContentInsets(QfEdgeInsets());
    scroll->getContainer()->setContentSize(Size(200, 100));
    frame();
    EXPECT_FALSE(bar()->getSlider()->isVisible()) << "content exactly as large as the view";
}

TEST_F(ScrollNodeTest, AutoHidingBarShowsWhileDraggedAndFadesOnceTheOffsetHoldsStill) {
    scroll->setContentOffset(Vec2(0, -500));
    engine::Node* slider = bar()->getSlider();
    frame();
    EXPECT_EQ(slider->getOpacity(), 0) << "hidden until the player drags";

    touch("begin", 100, 100);
    // No move has been made yet: touching down is enough to show the bar.
    frame();
    EXPECT_EQ(slider->getOpacity(), 102);
    touch("move", 100, 107);
    touch("move", 100, 127);
    touch("end", 100, 127);
    while (scroll->isDecelerating()) {
        frame();
        EXPECT_EQ(slider->getOpacity(), 102) << "a moving list keeps its bar";
    }
    EXPECT_EQ(probe.settledAt.size(), 1u);
    frame();  // the offset held still: the fade starts
    EXPECT_EQ(slider->getNumberOfRunningActions(), 1u);
    // The fade lasts 12 frames of 1/60 s; after 11 it must still be faintly visible.
    frames(11);
    EXPECT_GT(slider->getOpacity(), 0);
    frame();  // 0.2 s
    EXPECT_EQ(slider->getOpacity(), 0);
    EXPECT_EQ(bar()->getTopCap()->getDisplayedOpacity(), 0) << "the opacity cascades to the sprites";

    touch("begin", 100, 100);
    frame();
    EXPECT_EQ(slider->getOpacity(), 102) << "back as soon as the player drags again";
    touch("end", 100, 100);
    // One frame to notice that the offset holds still, then 12 for the fade.
    frames(13);
    EXPECT_EQ(slider->getOpacity(), 0) << "and fades again once it rests";
}

TEST_F(ScrollNodeTest, SliderLooksCanBeChanged) {
    scroll->setScrollBarSliderColor(engine::Color3B(10, 20, 30));
    scroll->setScrollBarShownOpacity(200);
    EXPECT_EQ(bar()->getSlider()->getColor(), engine::Color3B(10, 20, 30));
    // The colour is set on the slider and reaches the sprites by cascading, hence the displayed
    // colour.
    EXPECT_EQ(bar()->getBody()->getDisplayedColor(), engine::Color3B(10, 20, 30));
    EXPECT_EQ(bar()->getShownOpacity(), 200);

    qftest::TempDir dir;
    const std::string cap =
        dir.write("cap.png", qftest::encodePng(10, 4, std::vector<unsigned char>(160, 255), 4));
    const std::string body =
        dir.write("body.png", qftest::encodePng(8, 2, std::vector<unsigned char>(64, 255), 4));
    scroll->setScrollBarSliderImage(cap, body);
    EXPECT_EQ(bar()->getCapHeight(), 4.0f);
    EXPECT_EQ(bar()->getContentSize(), Size(8, 100)) << "as thick as the body is wide";
    // The body starts where the bottom cap ends, so it moves from 3 to 4 with the taller cap
    // image.
    EXPECT_EQ(bar()->getBody()->getPositionY(), 4.0f);
    EXPECT_EQ(bar()->getBottomCap()->getPositionY(), 4.0f);

    scroll->setScrollBarSliderImage("", body);
    EXPECT_EQ(bar()->getCapHeight(), 4.0f) << "both names are needed";
}
