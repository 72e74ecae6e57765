/*
 * Fits a 960 x 720 design into frames of several shapes and checks the scale, visible area and
 * viewport that each resolution policy gives. The first test is a table with a new view for each
 * row; later ones change one view step by step, so the order of their calls matters. Views come
 * from factory functions that return null on bad input and leave the new view owned by the
 * autorelease pool. The last test hands a view to the director and checks that its sizes and clear
 * colour follow.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/autorelease_pool.h"
#include "engine/director.h"
#include "engine/frame_buffer.h"
#include "engine/gl_view.h"
#include "support/shared_state.h"

using namespace engine;

namespace {

// The tests share process-wide state: one leaves the default frame size at 800 x 600 while another
// expects 1280 x 720 from create. They therefore need this fixture, not a plain TEST.
class GLViewTest : public qftest::SharedStateTest {};

struct PolicyCase {
    const char* name;
    Size frame;
    ResolutionPolicy policy;
    // Each row asks for 960 x 720. A fixed-side policy keeps one side and recomputes the other, so
    // in a 1280 x 720 frame fixed height gives 1280 x 720 and fixed width gives 960 x 540.
    Size design;  // after the policy
    float scaleX, scaleY;
    Size visibleSize;
    Vec2 visibleOrigin;
    // In frame pixels. The origin goes negative when the scaled design is larger than the frame.
    Rect viewPort;
};

// Visible sizes are the result of dividing by a scale such as 4/3, which a float cannot hold
// exactly, so they are compared with a tolerance.
void expectSize(const Size& actual, const Size& expected) {
    EXPECT_NEAR(actual.width, expected.width, 1e-3f);
    EXPECT_NEAR(actual.height, expected.height, 1e-3f);
}

}  // namespace

TEST_F(GLViewTest, PoliciesFitTheDesignToTheFrame) {
    const ResolutionPolicy kFixedHeight = ResolutionPolicy::FIXED_HEIGHT;
    // The width ratio of a 1280 x 720 frame to the 960 x 720 design; the height ratio is 1. Exact
    // fit uses both, show all takes the smaller and no border the larger.
    const float k43 = 1280.0f / 960.0f;
    // The no border row traced: at scale 4/3 the design covers 1280 x 960, so the viewport starts
    // at (720 - 960) / 2 = -120. The frame shows 720 / (4/3) = 540 of the 720 design units, which
    // leaves (720 - 540) / 2 = 90 hidden below. Show all keeps scale 1 and centres 960 in 1280, a
    // margin of 160.
    const std::vector<PolicyCase> cases = {
        {"fixed height, same height",
         {1280, 720},
         kFixedHeight,
         {1280, 720},
         1,
         1,
         {1280, 720},
         {0, 0},
         {0, 0, 1280, 720}},
        {"fixed height, double",
         {2560, 1440},
         kFixedHeight,
         {1280, 720},
         2,
         2,
         {1280, 720},
         {0, 0},
         {0, 0, 2560, 1440}},
        // 1024 * 720 / 768 is exactly 960: no rounding up to 961.
        {"fixed height, 4:3",
         {1024, 768},
         kFixedHeight,
         {960, 720},
         768.0f / 720,
         768.0f / 720,
         {960, 720},
         {0, 0},
         {0, 0, 1024, 768}},
        {"fixed width",
         {1280, 720},
         ResolutionPolicy::FIXED_WIDTH,
         {960, 540},
         k43,
         k43,
         {960, 540},
         {0, 0},
         {0, 0, 1280, 720}},
        {"exact fit",
         {1280, 720},
         ResolutionPolicy::EXACT_FIT,
         {960, 720},
         k43,
         1,
         {960, 720},
         {0, 0},
         {0, 0, 1280, 720}},
        {"show all",
         {1280, 720},
         ResolutionPolicy::SHOW_ALL,
         {960, 720},
         1,
         1,
         {960, 720},
         {0, 0},
         {160, 0, 960, 720}},
        {"no border",
         {1280, 720},
         ResolutionPolicy::NO_BORDER,
         {960, 720},
         k43,
         k43,
         {960, 540},
         {0, 90},
         {0, -120, 1280, 960}},
    };
    for (const PolicyCase& c : cases) {
        SCOPED_TRACE(c.name);
        GLViewImpl* view = GLViewImpl::createWithRect("test", Rect(Vec2::ZERO, c.frame));
        ASSERT_NE(view, nullptr);
        view->setDesignResolutionSize(960, 720, c.policy);
        EXPECT_EQ(view->getResolutionPolicy(), c.policy);
        EXPECT_EQ(view->getDesignResolutionSize(), c.design);
        EXPECT_NEAR(view->getScaleX(), c.scaleX, 1e-5f);
        EXPECT_NEAR(view->getScaleY(), c.scaleY, 1e-5f);
        expectSize(view->getVisibleSize(), c.visibleSize);
        EXPECT_TRUE(view->getVisibleOrigin().fuzzyEquals(c.visibleOrigin, 1e-3f));
        EXPECT_TRUE(view->getViewPortRect().origin.fuzzyEquals(c.viewPort.origin, 1e-2f));
        expectSize(view->getViewPortRect().size, c.viewPort.size);
    }
}

TEST_F(GLViewTest, FrameChangesRefitTheDesignAndNoDesignMeansTheFrame) {
    GLViewImpl* view = GLViewImpl::create("game");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->getViewName(), "game");
    EXPECT_EQ(view->getFrameSize(), Size(1280, 720));
    EXPECT_EQ(view->getDesignResolutionSize(), Size(1280, 720));
    EXPECT_EQ(view->getVisibleSize(), Size(1280, 720));
    EXPECT_EQ(view->getResolutionPolicy(), ResolutionPolicy::UNKNOWN);

    view->setDesignResolutionSize(960, 720, ResolutionPolicy::FIXED_HEIGHT);
    // No second design call is made: the new frame alone must refit it. The width becomes 1024 *
    // 720 / 768 = 960, and for 2560 x 1440 below it is 2560 * 720 / 1440 = 1280.
    view->setFrameSize(1024, 768);
    EXPECT_EQ(view->getDesignResolutionSize(), Size(960, 720));
    view->setFrameSize(2560, 1440);
    EXPECT_EQ(view->getDesignResolutionSize(), Size(1280, 720));

    // Sizes the engine cannot fit are ignored.
    view->setDesignResolutionSize(0, 720, ResolutionPolicy::SHOW_ALL);
    view->setDesignResolutionSize(480, 360, ResolutionPolicy::UNKNOWN);
    // Both calls above are dropped whole, so the policy and the design of the last accepted call
    // stay in force.
    EXPECT_EQ(view->getResolutionPolicy(), ResolutionPolicy::FIXED_HEIGHT);
    EXPECT_EQ(view->getDesignResolutionSize(), Size(1280, 720));
}

TEST_F(GLViewTest, ViewsThatCannotInitialiseAreNotMade) {
    EXPECT_EQ(GLViewImpl::createWithRect("w", Rect(0, 0, 0, 720)), nullptr);
    EXPECT_EQ(GLViewImpl::createWithRect("w", Rect(0, 0, 640, 480), 0.0f), nullptr);
    GLViewImpl* window = GLViewImpl::createWithRect("w", Rect(10, 10, 640, 480), 2.0f);
    ASSERT_NE(window, nullptr);
    // Neither the window's position nor its zoom factor changes the frame size.
    EXPECT_EQ(window->getFrameSize(), Size(640, 480));
    EXPECT_FLOAT_EQ(window->getFrameZoomFactor(), 2.0f);

    // A full-screen view takes its size from this static default, so a zero default fails just as
    // the zero-width rectangle does above.
    GLViewImpl::setDefaultFrameSize(Size::ZERO);
    EXPECT_EQ(GLViewImpl::createWithFullScreen("f"), nullptr);
    GLViewImpl::setDefaultFrameSize(Size(800, 600));
    GLViewImpl* full = GLViewImpl::createWithFullScreen("f");
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(full->getFrameSize(), Size(800, 600));
}

TEST_F(GLViewTest, ScissorEndAndContextAttributesAreKept) {
    GLViewImpl* view = GLViewImpl::create("game");
    EXPECT_FALSE(view->isScissorEnabled());
    view->enableScissor();
    view->setScissorInPoints(10, 20, 30, 40);
    EXPECT_TRUE(view->isScissorEnabled());
    EXPECT_EQ(view->getScissorRect(), Rect(10, 20, 30, 40));
    view->disableScissor();
    EXPECT_FALSE(view->isScissorEnabled());

    EXPECT_TRUE(view->isOpenGLReady());
    // Ending the view does not free it here: the pool still holds its reference, so it can be
    // queried afterwards.
    view->end();
    EXPECT_FALSE(view->isOpenGLReady());

    GLContextAttrs attrs;
    attrs.depthBits = 16;
    attrs.stencilBits = 0;
    // The attributes are static and belong to no particular view.
    GLView::setGLContextAttrs(attrs);
    EXPECT_EQ(GLView::getGLContextAttrs().depthBits, 16);
    EXPECT_EQ(GLView::getGLContextAttrs().stencilBits, 0);
}

TEST_F(GLViewTest, DirectorSizesFollowItsView) {
    Director* director = Director::getInstance();
    EXPECT_EQ(director->getOpenGLView(), nullptr);
    EXPECT_EQ(director->getWinSize(), Size::ZERO);

    GLViewImpl* view = GLViewImpl::createWithRect("game", Rect(0, 0, 1280, 720));
    director->setOpenGLView(view);
    EXPECT_EQ(view->getReferenceCount(), 2u);  // the pool's and the director's
    // Set after the view was handed over, so the director must report the new values and not sizes
    // copied at that moment.
    view->setDesignResolutionSize(960, 720, ResolutionPolicy::NO_BORDER);
    EXPECT_EQ(director->getWinSize(), Size(960, 720));
    expectSize(director->getVisibleSize(), Size(960, 540));
    EXPECT_TRUE(director->getVisibleOrigin().fuzzyEquals(Vec2(0, 90), 1e-3f));
    // The default frame buffer is as wide as the frame, 1280, not as the design, 960.
    EXPECT_EQ(director->getDefaultFBO()->getWidth(), 1280u);

    director->setContentScaleFactor(2.0f);
    director->setContentScaleFactor(0.0f);  // ignored
    EXPECT_FLOAT_EQ(director->getContentScaleFactor(), 2.0f);
    // The design size times the content scale: 960 * 2 by 720 * 2.
    EXPECT_EQ(director->getWinSizeInPixels(), Size(1920, 1440));

    director->setClearColor(Color4F(0.1f, 0.2f, 0.3f, 1.0f));
    EXPECT_EQ(director->getDefaultFBO()->getClearColor(), Color4F(0.1f, 0.2f, 0.3f, 1.0f));
    EXPECT_EQ(director->getClearColor(), Color4F(0.1f, 0.2f, 0.3f, 1.0f));

    // Drops the pool's reference. The director's own keeps the view alive, which is why the count
    // can still be read below.
    PoolManager::getInstance()->getCurrentPool()->clear();
    EXPECT_EQ(view->getReferenceCount(), 1u);
    director->setOpenGLView(nullptr);  // releases it
}
