// Progress timers on a real decoded sprite: their state and its limits, the part of the sprite a bar
// shows, colour passed to the sprite, the draw record, and the progress actions stepped by the director.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/action_interval.h"
#include "engine/director.h"
#include "engine/progress_timer.h"
#include "engine/renderer.h"
#include "engine/scene.h"
#include "engine/sprite.h"
#include "support/image_fixtures.h"
#include "support/shared_state.h"

using namespace engine;

namespace {

class ProgressTimerTest : public qftest::SharedStateTest {
  protected:
    Sprite* sprite(int w = 40, int h = 20) {
        const std::string file =
            dir.write("ring.png", qftest::encodePng(w, h, std::vector<unsigned char>(w * h * 4, 200), 4));
        return Sprite::create(file);
    }
    qftest::TempDir dir;
};

void expectRect(const Rect& actual, float x, float y, float w, float h) {
    EXPECT_NEAR(actual.origin.x, x, 1e-5f);
    EXPECT_NEAR(actual.origin.y, y, 1e-5f);
    EXPECT_NEAR(actual.size.width, w, 1e-5f);
    EXPECT_NEAR(actual.size.height, h, 1e-5f);
}

}  // namespace

// A new timer is a radial one at 0 % around the middle, sized as its sprite; every setter holds its value
// to the range, so a NaN or an overshoot from a caller's arithmetic never reaches the drawing maths.
TEST_F(ProgressTimerTest, DefaultsAndLimits) {
    Sprite* image = sprite(40, 20);
    ASSERT_NE(image, nullptr);
    ProgressTimer* timer = ProgressTimer::create(image);
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->getSprite(), image);
    EXPECT_EQ(timer->getType(), ProgressTimer::Type::RADIAL);
    EXPECT_EQ(timer->getPercentage(), 0.0f);
    EXPECT_EQ(timer->getMidpoint(), Vec2(0.5f, 0.5f));
    EXPECT_EQ(timer->getBarChangeRate(), Vec2(1.0f, 1.0f));
    EXPECT_FALSE(timer->isReverseDirection());
    EXPECT_EQ(timer->getContentSize(), Size(40, 20));
    EXPECT_EQ(timer->getAnchorPoint(), Vec2::ANCHOR_MIDDLE);
    EXPECT_EQ(timer->getChildrenCount(), 0u);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float in, out;
    } percentages[] = {{37.5f, 37.5f}, {-5, 0}, {140, 100}, {nan, 0}, {100, 100}};
    for (const Case& c : percentages) {
        timer->setPercentage(c.in);
        EXPECT_EQ(timer->getPercentage(), c.out) << c.in;
    }
    timer->setMidpoint(Vec2(-1, 2));
    EXPECT_EQ(timer->getMidpoint(), Vec2(0, 1));
    timer->setBarChangeRate(Vec2(nan, 0.25f));
    EXPECT_EQ(timer->getBarChangeRate(), Vec2(0, 0.25f));
    timer->setType(ProgressTimer::Type::BAR);
    timer->setReverseDirection(true);
    EXPECT_EQ(timer->getType(), ProgressTimer::Type::BAR);
    EXPECT_TRUE(timer->isReverseDirection());

    // No sprite: a timer that shows nothing, not a failure.
    ProgressTimer* empty = ProgressTimer::create(nullptr);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->getSprite(), nullptr);
    EXPECT_EQ(empty->getContentSize(), Size(0, 0));
}

// The rectangle of the sprite a bar shows, for the usual bar set-ups: growing from the left, from the
// right, from the middle out, upwards, and an axis kept whole by a rate of 0.
TEST_F(ProgressTimerTest, BarRectangleFollowsMidpointAndRate) {
    ProgressTimer* timer = ProgressTimer::create(sprite());
    ASSERT_NE(timer, nullptr);
    timer->setType(ProgressTimer::Type::BAR);
    struct Case {
        Vec2 midpoint, rate;
        float percentage;
        float x, y, w, h;
    } cases[] = {
        {{0, 0.5f}, {1, 0}, 25, 0, 0, 0.25f, 1},          // left to right
        {{1, 0.5f}, {1, 0}, 25, 0.75f, 0, 0.25f, 1},      // right to left
        {{0.5f, 0.5f}, {1, 0}, 50, 0.25f, 0, 0.5f, 1},    // middle out
        {{0.5f, 0}, {0, 1}, 40, 0, 0, 1, 0.4f},           // bottom up
        {{0.5f, 0.5f}, {1, 1}, 0, 0.5f, 0.5f, 0, 0},      // nothing yet
        {{0.5f, 0.5f}, {0.5f, 0}, 0, 0.25f, 0, 0.5f, 1},  // half the axis grows
        {{0, 0}, {1, 1}, 100, 0, 0, 1, 1},                // whole
    };
    for (const Case& c : cases) {
        timer->setMidpoint(c.midpoint);
        timer->setBarChangeRate(c.rate);
        timer->setPercentage(c.percentage);
        SCOPED_TRACE(c.percentage);
        expectRect(timer->getBarRect(), c.x, c.y, c.w, c.h);
    }
    timer->setType(ProgressTimer::Type::RADIAL);
    timer->setPercentage(25);
    EXPECT_FLOAT_EQ(timer->getSweepDegrees(), 90.0f);
}

// Colour and opacity reach the sprite, also when the sprite comes after them; only a timer with a
// textured sprite and something to show records a draw.
TEST_F(ProgressTimerTest, ColourReachesTheSpriteAndDrawNeedsSomethingToShow) {
    ProgressTimer* timer = ProgressTimer::create(nullptr);
    ASSERT_NE(timer, nullptr);
    timer->setColor(Color3B(253, 223, 158));
    timer->setOpacity(128);
    Sprite* image = sprite();
    timer->setSprite(image);
    EXPECT_EQ(image->getColor(), Color3B(253, 223, 158));
    EXPECT_EQ(image->getOpacity(), 128);
    timer->setColor(Color3B::BLACK);
    EXPECT_EQ(image->getColor(), Color3B::BLACK);
    EXPECT_EQ(timer->getContentSize(), Size(40, 20));

    Renderer renderer;
    timer->draw(&renderer, AffineTransform::IDENTITY);
    renderer.render();
    EXPECT_TRUE(renderer.getDrawnNodes().empty());  // 0 %
    timer->setPercentage(1);
    timer->draw(&renderer, AffineTransform::IDENTITY);
    renderer.render();
    EXPECT_EQ(renderer.getDrawnNodes(), std::vector<const Node*>{timer});

    renderer.clear();
    ProgressTimer* bare = ProgressTimer::create(Sprite::create());
    bare->setPercentage(50);
    bare->draw(&renderer, AffineTransform::IDENTITY);
    renderer.render();
    EXPECT_TRUE(renderer.getDrawnNodes().empty());  // no texture
}

// Progress actions on the director's frames: ProgressTo starts from what the timer shows, ProgressFromTo
// from its own start; both end exactly on their value, run back through reverse, and leave other nodes
// alone.
TEST_F(ProgressTimerTest, ProgressActionsRunOnFrames) {
    Scene* scene = Scene::create();
    Director::getInstance()->runWithScene(scene);
    ProgressTimer* timer = ProgressTimer::create(sprite());
    scene->addChild(timer);
    Node* plain = Node::create();
    scene->addChild(plain);
    Director::getInstance()->runFrame(0.25f);

    timer->setPercentage(20);
    timer->runAction(ProgressTo::create(1.0f, 60));
    plain->runAction(ProgressTo::create(1.0f, 60));
    Director::getInstance()->runFrame(0.25f);
    EXPECT_FLOAT_EQ(timer->getPercentage(), 30);
    Director::getInstance()->runFrame(0.5f);
    EXPECT_FLOAT_EQ(timer->getPercentage(), 50);
    Director::getInstance()->runFrame(0.5f);  // overshoots the end: exactly the end
    EXPECT_EQ(timer->getPercentage(), 60);
    EXPECT_EQ(timer->getNumberOfRunningActions(), 0u);
    EXPECT_EQ(plain->getNumberOfRunningActions(), 0u);
    EXPECT_EQ(ProgressTo::create(1.0f, 60)->reverse(), nullptr);

    ProgressFromTo* down = ProgressFromTo::create(0.5f, 100, 0);
    RefPtr<ActionInterval> up(down->reverse());  // taken before the frames drain the autoreleased actions
    timer->runAction(down);
    Director::getInstance()->runFrame(0.125f);
    EXPECT_FLOAT_EQ(timer->getPercentage(), 75);
    Director::getInstance()->runFrame(0.5f);
    EXPECT_EQ(timer->getPercentage(), 0);

    ASSERT_NE(up, nullptr);
    EXPECT_FLOAT_EQ(up->getDuration(), 0.5f);
    timer->runAction(Sequence::create(up.get(), ProgressTo::create(0.5f, 40)->clone(), nullptr));
    Director::getInstance()->runFrame(0.25f);
    EXPECT_FLOAT_EQ(timer->getPercentage(), 50);
    Director::getInstance()->runFrame(0.25f);
    EXPECT_EQ(timer->getPercentage(), 100);
    Director::getInstance()->runFrame(0.25f);
    EXPECT_FLOAT_EQ(timer->getPercentage(), 70);
    Director::getInstance()->runFrame(0.25f);
    EXPECT_EQ(timer->getPercentage(), 40);
}
