/*
 * Drives a scrolling view with injected touches and hand-stepped frames, then checks where its
 * content ends up. The fixture puts one vertical view into a running scene; with 1000 points of
 * content behind a window of 100, the y offset runs from -900 to 0. A drag has to touch down and
 * cross a threshold before later moves change the offset, and flings and animations advance when a
 * frame is run. A delegate records the reports made along the way.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/autorelease_pool.h"
#include "engine/director.h"
#include "engine/gl_view.h"
#include "engine/node.h"
#include "engine/renderer.h"
#include "engine/scene.h"
#include "engine/scroll_view.h"
#include "support/shared_state.h"
#include "support/touch_injector.h"

using namespace engine;

namespace {

struct Probe : ScrollViewDelegate {
    void scrollViewDidScroll(ScrollView* view) override { offsets.push_back(view->getContentOffset()); }
    void scrollViewDidZoom(ScrollView*) override { ++zooms; }
    std::vector<Vec2> offsets;
    int zooms = 0;
};

// Plain nodes leave no entry in the renderer's draw list; this one records itself, so the scissor
// test can see draw order and clipping.
class Drawn : public Node {
  public:
    static Drawn* create(float w, float h) {
        auto* node = new Drawn();
        node->init();
        node->setContentSize(Size(w, h));
        node->autorelease();
        return node;
    }
    void draw(Renderer* r, const AffineTransform&) override { r->addDraw(this, getGlobalZOrder()); }
};

// A 480 x 320 design shown 1:1. The view (200 x 100 at (50, 50)) looks at a 200 x 1000 container.
class ScrollViewTest : public qftest::SharedStateTest {
  protected:
    void SetUp() override {
        SharedStateTest::SetUp();
        view = GLViewImpl::createWithRect("game", Rect(0, 0, 480, 320));
        view->setDesignResolutionSize(480, 320, ResolutionPolicy::SHOW_ALL);
        Director::getInstance()->setOpenGLView(view);
        scene = Scene::create();
        Director::getInstance()->runWithScene(scene);
        scroll = ScrollView::create(Size(200, 100));
        scroll->setPosition(50, 50);
        scroll->getContainer()->setContentSize(Size(200, 1000));
        scroll->setDirection(ScrollView::Direction::VERTICAL);
        scroll->setDelegate(&probe);
        scene->addChild(scroll);
    }
    // A fixed step of 1/60 s turns durations into frame counts: 0.1 s is 6 frames, 1 s is 60.
    static void frame() { Director::getInstance()->runFrame(1.0f / 60.0f); }
    // Takes design points. The id tells fingers apart, so one touch has to keep its id from begin
    // to end; an unknown phase does nothing.
    void touch(const char* phase, float x, float y, intptr_t id = 0) {
        const Vec2 s = TouchInjector::toScreen(Vec2(x, y));
        const std::string p(phase);
        if (p == "begin") inject.begin(id, s.x, s.y);
        if (p == "move") inject.move(id, s.x, s.y);
        if (p == "end") inject.end(id, s.x, s.y);
        if (p == "cancel") inject.cancel(id, s.x, s.y);
    }
    // Down at (100, y0), past the threshold, then moves of `step` points up to `moves` times, up.
    void fling(float y0, float step, int moves) {
        touch("begin", 100, y0);
        // This move starts the drag without scrolling, so the offset changes by moves * step in
        // total: fling(100, 20, 1) scrolls by 20 and lets go at a speed of 20 points per step.
        float y = y0 + (step > 0 ? 1 : -1) * ScrollView::MOVE_THRESHOLD;
        touch("move", 100, y);
        for (int i = 0; i < moves; ++i) touch("move", 100, y += step);
        touch("end", 100, y);
    }

    GLViewImpl* view = nullptr;
    Scene* scene = nullptr;
    ScrollView* scroll = nullptr;
    Probe probe;
    TouchInjector inject{false};
};

}  // namespace

TEST_F(ScrollViewTest, DragFollowsTheFingerOnceItPassesTheThresholdAlongTheScrolledAxis) {
    scroll->setContentOffset(Vec2(0, -500));
    touch("begin", 100, 100);
    EXPECT_TRUE(scroll->isDragging());
    EXPECT_EQ(scroll->getTrackedTouchCount(), 1u);

    touch("move", 130, 106);  // 6 points along y: the sideways 30 do not count for a vertical view
    EXPECT_FALSE(scroll->isTouchMoved());
    EXPECT_EQ(scroll->getContentOffset(), Vec2(0, -500));

    // 7 points reach the threshold. Later moves count from here, not from the first touch: 127 -
    // 107 = 20 turns -500 into -480.
    touch("move", 130, 107);
    EXPECT_TRUE(scroll->isTouchMoved());
    EXPECT_EQ(scroll->getContentOffset(), Vec2(0, -500)) << "no jump by the threshold";

    touch("move", 160, 127);
    EXPECT_EQ(scroll->getContentOffset(), Vec2(0, -480)) << "x stays: vertical only";
    EXPECT_EQ(scroll->getScrollDistance(), Vec2(0, 20));

    touch("end", 160, 127);
    EXPECT_FALSE(scroll->isDragging());
    EXPECT_FALSE(scroll->isTouchMoved());
    EXPECT_TRUE(scroll->isDecelerating());
}

TEST_F(ScrollViewTest, FlingSlowsByTheRatePerFrameAndStopsAtOnePoint) {
    scroll->setContentOffset(Vec2(0, -800));
    fling(100, 20, 1);
    const Vec2 released = scroll->getContentOffset();

    // One step per frame, however long the frame: the speed is per step.
    float speed = 20, expected = released.y;
    int steps = 0;
    // The expected rule worked out by hand: move by the current speed, then slow down, until the
    // speed is no longer above the limit. From 20 that takes 59 steps.
    while (speed > ScrollView::DECELERATE_STOP_SPEED) {
        expected += speed;
        speed *= ScrollView::DECELERATE_RATE;
        ++steps;
    }
    // Runs 58 of the 59 steps, with frames of 1 ms and 100 ms in turn; motion scaled by elapsed
    // time would end at another place.
    for (int i = 0; i < steps - 1; ++i) {
        Director::getInstance()->runFrame(i % 2 ? 0.1f : 0.001f);
        ASSERT_TRUE(scroll->isDecelerating()) << "stopped early at step " << i + 1;
    }
    frame();
    EXPECT_FALSE(scroll->isDecelerating());
    EXPECT_EQ(steps, 59);
    EXPECT_NEAR(scroll->getContentOffset().y, expected, 1e-2f);
    EXPECT_FALSE(scroll->isAnimatingContentOffset()) << "inside the limits: nothing to relocate";
}

TEST_F(ScrollViewTest, FlingPastTheEndStopsAtTheBounceMarginAndSpringsBack) {
    struct Case {
        bool bounce;
        float stopsBeyond;  // how far past the maximum offset (0) the fling ends, at most
    };
    // The bounce margin is a share of the view's height of 100. The last step may carry the offset
    // past it by up to the release speed of 50, hence the sum. Both cases share one view, so the
    // first has to come to rest before the second.
    for (const Case c : {Case{true, 100 * ScrollView::BOUNCE_RATIO + 50}, Case{false, 0}}) {
        SCOPED_TRACE(c.bounce ? "bouncing" : "not bouncing");
        scroll->setBounceable(c.bounce);
        scroll->setContentOffset(Vec2(0, -100));
        // The drag takes -100 to -50; the first step at speed 50 reaches 0 and the next one
        // crosses it.
        fling(100, 50, 1);  // towards the bottom end: offset y grows to 0 and beyond

        float furthest = scroll->getContentOffset().y;
        int frames = 0;
        // The cap keeps a fling that does not end from hanging the test; the check on frames then
        // fails.
        while (scroll->isDecelerating() && frames++ < 100) {
            frame();
            furthest = std::max(furthest, scroll->getContentOffset().y);
        }
        EXPECT_LT(frames, 10) << "a fast fling ends once it crosses the limit";
        EXPECT_LE(furthest, c.stopsBeyond);
        if (c.bounce) {
            EXPECT_GT(furthest, 100 * ScrollView::BOUNCE_RATIO) << "beyond the widened limit";
            EXPECT_TRUE(scroll->isAnimatingContentOffset()) << "springs back";
            // BOUNCE_DURATION (0.15 s) is nine frames of 1/60 s.
            for (int i = 0; i < 9; ++i) frame();
        } else {
            EXPECT_EQ(furthest, 0.0f) << "clamped at the limit";
        }
        EXPECT_FALSE(scroll->isAnimatingContentOffset());
        EXPECT_EQ(scroll->getContentOffset(), Vec2(0, 0));
    }
}

TEST_F(ScrollViewTest, AnimatedOffsetReportsEveryFrameAndCanBeStopped) {
    scroll->setContentOffsetInDuration(Vec2(0, -300), 0.1f);
    EXPECT_TRUE(scroll->isAnimatingContentOffset());
    for (int i = 0; i < 6; ++i) frame();
    EXPECT_EQ(scroll->getContentOffset(), Vec2(0, -300));
    EXPECT_FALSE(scroll->isAnimatingContentOffset());
    const size_t reports = probe.offsets.size();
    EXPECT_GE(reports, 6u) << "each frame, then once at the end";
    EXPECT_EQ(probe.offsets.back(), Vec2(0, -300));
    frame();
    EXPECT_EQ(probe.offsets.size(), reports) << "quiet once arrived";

    scroll->setContentOffset(Vec2(0, -300), true);  // animated, BOUNCE_DURATION
    scroll->setContentOffsetInDuration(Vec2(0, -600), 1.0f);
    frame();
    frame();
    const Vec2 halted = scroll->getContentOffset();
    scroll->stopAnimatedContentOffset();
    probe.offsets.clear();
    // 70 frames outlast the 1 s animation, so a leftover action would have moved the content by
    // now.
    for (int i = 0; i < 70; ++i) frame();
    EXPECT_EQ(scroll->getContentOffset(), halted);
    EXPECT_TRUE(probe.offsets.empty());

    // A new drag takes over from a running animation.
    scroll->setContentOffsetInDuration(Vec2(0, -900), 1.0f);
    frame();
    // Touching down is enough, without a move. The finger then rests, so the offset has to hold.
    touch("begin", 100, 100);
    EXPECT_FALSE(scroll->isAnimatingContentOffset());
    const Vec2 grabbed = scroll->getContentOffset();
    for (int i = 0; i < 70; ++i) frame();
    EXPECT_EQ(scroll->getContentOffset(), grabbed);
    touch("end", 100, 100);

    // Once more, shorter than any before: it arrives in its own time, reports it and is over.
    scroll->setContentOffsetInDuration(Vec2(0, -150), 0.05f);
    // 0.05 s is three frames, and the fourth shows that nothing runs on. The action count also
    // covers leftovers of the animations stopped above.
    for (int i = 0; i < 4; ++i) frame();
    EXPECT_FALSE(scroll->isAnimatingContentOffset());
    EXPECT_EQ(scroll->getContainer()->getNumberOfRunningActions(), 0u);
    EXPECT_EQ(scroll->getContentOffset(), Vec2(0, -150));
    EXPECT_EQ(probe.offsets.back(), Vec2(0, -150));
}

TEST_F(ScrollViewTest, TouchesAreTakenOnlyInsideAVisibleViewAndAtMostTwo) {
    touch("begin", 10, 10, 1);  // outside the view (50, 50, 200, 100)
    EXPECT_EQ(scroll->getTrackedTouchCount(), 0u);

    // The view spans x 50 to 250 and y 50 to 150, so these three land inside it. The third is
    // ignored, and its end must not upset the count.
    touch("begin", 100, 100, 2);
    touch("begin", 120, 100, 3);
    touch("begin", 140, 100, 4);
    EXPECT_EQ(scroll->getTrackedTouchCount(), ScrollView::MAX_TRACKED_TOUCHES);
    EXPECT_FALSE(scroll->isDragging()) << "two fingers pinch instead";
    touch("end", 100, 100, 2);
    touch("end", 120, 100, 3);
    touch("end", 140, 100, 4);
    EXPECT_EQ(scroll->getTrackedTouchCount(), 0u);

    touch("begin", 100, 100, 5);
    // 20 points along y start the scrolling; before that a second finger would have been taken, as
    // above.
    touch("move", 100, 120, 5);
    touch("begin", 120, 100, 6);
    EXPECT_EQ(scroll->getTrackedTouchCount(), 1u) << "no second finger once the drag moves";
    touch("cancel", 100, 120, 5);
    EXPECT_FALSE(scroll->isDragging());

    Node* holder = Node::create();
    scene->addChild(holder);
    scroll->retain();
    scroll->removeFromParentAndCleanup(false);
    holder->addChild(scroll);
    scroll->release();
    holder->setVisible(false);
    touch("begin", 100, 100, 7);
    EXPECT_EQ(scroll->getTrackedTouchCount(), 0u) << "an invisible ancestor refuses";
    holder->setVisible(true);
    scroll->setTouchEnabled(false);
    touch("begin", 100, 100, 8);
    EXPECT_EQ(scroll->getTrackedTouchCount(), 0u);
}

TEST_F(ScrollViewTest, CancelledDragIsPutBackInsideTheLimits) {
    scroll->setContentOffset(Vec2(0, -10));
    touch("begin", 100, 100);
    // Starts the drag; the next move adds 40 and takes -10 to 30. That is past the maximum of 0
    // and is allowed because the view bounces.
    touch("move", 100, 110);
    touch("move", 100, 150);
    EXPECT_EQ(scroll->getContentOffset(), Vec2(0, 30));
    touch("cancel", 100, 150);
    EXPECT_FALSE(scroll->isDecelerating());
    for (int i = 0; i < 10; ++i) frame();
    EXPECT_EQ(scroll->getContentOffset(), Vec2(0, 0));
}

TEST_F(ScrollViewTest, LimitsFollowTheContainerAndTheMaximumWinsForSmallContent) {
    EXPECT_EQ(scroll->minContainerOffset(), Vec2(0, -900));
    EXPECT_EQ(scroll->maxContainerOffset(), Vec2(0, 0));
    scroll->setBounceable(false);
    scroll->setContentOffset(Vec2(40, -2000));
    EXPECT_EQ(scroll->getContentOffset(), Vec2(0, -900)) << "clamped on both axes when not bouncing";

    // The minimum is view size minus container size, here (200 - 100, 100 - 50) = (100, 50). That
    // lies above the maximum of (0, 0), so no offset meets both and one limit has to take
    // precedence.
    scroll->getContainer()->setContentSize(Size(100, 50));
    scroll->setContentOffset(Vec2(30, 20));
    EXPECT_EQ(scroll->getContentOffset(), Vec2(0, 0));
}

TEST_F(ScrollViewTest, ZoomKeepsThePointAtTheCentreWithinTheScaleRange) {
    scroll->setContentOffset(Vec2(0, -400));
    scroll->setMaxScale(2.0f);
    // 3 is cut to 2 before the content is placed, and the whole change is reported once.
    scroll->setZoomScale(3.0f);
    EXPECT_EQ(scroll->getZoomScale(), 2.0f);
    EXPECT_EQ(probe.zooms, 1);
    // Container point (100, 450) was at the centre (100, 50); it stays there at scale 2.
    EXPECT_EQ(scroll->getContentOffset(), Vec2(100 - 200, 50 - 900));
    scroll->setZoomScale(0.5f);
    EXPECT_EQ(scroll->getZoomScale(), 1.0f) << "the minimum is 1 unless set";
}

TEST_F(ScrollViewTest, ChildrenGoIntoTheContainerAndDrawUnderTheViewScissor) {
    Drawn* content = Drawn::create(10, 10);
    scroll->addChild(content);
    EXPECT_EQ(content->getParent(), scroll->getContainer());

    Drawn* outside = Drawn::create(10, 10);
    scene->addChild(outside);
    frame();
    const auto& draws = Director::getInstance()->getRenderer()->getDraws();
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].node, content);
    EXPECT_TRUE(draws[0].scissored);
    EXPECT_EQ(draws[0].scissor, Rect(50, 50, 200, 100));
    EXPECT_FALSE(draws[1].scissored);
    EXPECT_FALSE(view->isScissorEnabled());

    // Inside a box already in force, the intersection, and the outer box comes back after.
    view->enableScissor();
    // x 0 to 100 and x 50 to 250 overlap in 50 to 100, and y 50 to 150 lies inside 0 to 300, which
    // gives (50, 50, 50, 100) for the content.
    view->setScissorInPoints(0, 0, 100, 300);
    frame();
    EXPECT_EQ(Director::getInstance()->getRenderer()->getDraws()[0].scissor, Rect(50, 50, 50, 100));
    EXPECT_EQ(Director::getInstance()->getRenderer()->getDraws()[1].scissor, Rect(0, 0, 100, 300));

    scroll->setClippingToBounds(false);
    view->disableScissor();
    frame();
    EXPECT_FALSE(Director::getInstance()->getRenderer()->getDraws()[0].scissored);
}

TEST_F(ScrollViewTest, AContainerThatOutlivesItsViewDropsTheViewsAnimation) {
    Node* container = scroll->getContainer();
    container->retain();
    scroll->setContentOffsetInDuration(Vec2(0, -300), 0.5f);
    // The frame also drains the autorelease pool, which leaves the scene holding the view.
    frame();
    scroll->removeFromParent();  // the last reference: the view is destroyed mid-animation
    EXPECT_EQ(container->getParent(), nullptr);
    scene->addChild(container);
    const Vec2 stopped = container->getPosition();
    // 29 of the 30 frames were left, so 40 would reveal an action still moving the container on
    // behalf of the destroyed view.
    for (int i = 0; i < 40; ++i) frame();
    EXPECT_EQ(container->getPosition(), stopped);
    container->release();
}
