// Frame animations: when each frame shows, delay units, loops, restoring the original frame, and the
// action manager driving them frame by frame.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/animate.h"
#include "engine/animation.h"
#include "engine/autorelease_pool.h"
#include "engine/director.h"
#include "engine/scene.h"
#include "engine/sprite.h"
#include "engine/sprite_frame.h"
#include "engine/texture2d.h"
#include "support/shared_state.h"

using namespace engine;

namespace {

// Gives each test a sprite on a 64 x 16 texture with room for eight frames side by side. Frames
// are told apart by where they start, not by their pixels, so x = 40 reads back as frame 5.
class AnimateTest : public qftest::SharedStateTest {
  protected:
    void SetUp() override {
        SharedStateTest::SetUp();
        static const unsigned char pixels[64 * 16 * 4] = {};
        texture = new Texture2D();
        ASSERT_TRUE(texture->initWithData(pixels, sizeof pixels, Texture2D::PixelFormat::RGBA8888, 64, 16));
        sprite = Sprite::createWithTexture(texture, Rect(0, 0, 1, 1));
        // Holds the sprite until TearDown, even when a director frame drains a pool in between.
        sprite->retain();
    }
    void TearDown() override {
        sprite->release();
        texture->release();
        SharedStateTest::TearDown();
    }
    // Frame i is the 8 x 16 rectangle at x = 8 i.
    Vector<SpriteFrame*> frames(int count) {
        Vector<SpriteFrame*> list;
        for (int i = 0; i < count; ++i)
            list.pushBack(SpriteFrame::createWithTexture(texture, Rect(8.0f * i, 0, 8, 16)));
        return list;
    }
    int shownFrame() const { return static_cast<int>(sprite->getTextureRect().origin.x / 8); }

    Texture2D* texture = nullptr;
    Sprite* sprite = nullptr;
};

}  // namespace

TEST_F(AnimateTest, AFrameShowsInTheStepThatReachesItsStart) {
    // Frame deltas that add up to a frame's start exactly must show it in that step, not one late.
    struct Case {
        int fps;
        int framesPerSecond;  // of the host
        int frameCount;
    };
    for (const Case& c : {Case{15, 60, 4}, Case{10, 30, 5}, Case{12, 60, 6}, Case{24, 48, 8}, Case{30, 30, 3},
                          Case{20, 120, 7}, Case{25, 50, 3}, Case{10, 50, 7}}) {
        SCOPED_TRACE(std::to_string(c.fps) + " fps at " + std::to_string(c.framesPerSecond) + " Hz");
        // Integer division, so each host rate has to be a multiple of fps: 60 / 15 = 4 steps per
        // frame.
        const int stepsPerFrame = c.framesPerSecond / c.fps;
        Animate* animate =
            Animate::create(Animation::createWithSpriteFrames(frames(c.frameCount), 1.0f / c.fps));
        ASSERT_NE(animate, nullptr);
        animate->startWithTarget(sprite);
        const float dt = 1.0f / static_cast<float>(c.framesPerSecond);
        const int totalSteps = stepsPerFrame * c.frameCount;
        for (int step = 1; step <= totalSteps; ++step) {
            animate->step(dt);
            // At 15 fps and 60 Hz, steps 1 to 3 show frame 0 and step 4 shows frame 1. The final
            // step 16 gives 16 / 4 = 4, one past the last index, so the minimum holds it at 3.
            const int expected = std::min(step / stepsPerFrame, c.frameCount - 1);
            ASSERT_EQ(shownFrame(), expected) << "step " << step;
            ASSERT_EQ(animate->isDone(), step == totalSteps) << "step " << step;
        }
    }
}

TEST_F(AnimateTest, DelayUnitsLengthenFramesAndLoopsStartOver) {
    Vector<AnimationFrame*> list;
    const float units[] = {1, 2, 1};
    Vector<SpriteFrame*> sprites = frames(3);
    for (int i = 0; i < 3; ++i)
        list.pushBack(AnimationFrame::create(sprites.at(static_cast<size_t>(i)), units[i]));
    Animation* animation = Animation::create(list, 0.1f, 2);
    EXPECT_FLOAT_EQ(animation->getTotalDelayUnits(), 4.0f);
    EXPECT_FLOAT_EQ(animation->getDuration(), 0.4f);
    Animate* animate = Animate::create(animation);
    // The animation's duration is one loop, 4 units x 0.1; the action's covers both loops.
    EXPECT_FLOAT_EQ(animate->getDuration(), 0.8f);

    animate->startWithTarget(sprite);
    std::vector<int> shown;
    // After n steps the time is n x 0.1. Within a loop frame 1 starts at 0.1 and frame 2 at 0.3,
    // so frame 0 shows again only at 0.4, when the second loop begins.
    for (int step = 0; step < 8; ++step) {
        animate->step(0.1f);
        shown.push_back(shownFrame());
    }
    // Frame 0 for one unit, frame 1 for two, frame 2 for one; twice; the last step ends on the last frame.
    EXPECT_EQ(shown, (std::vector<int>{1, 1, 2, 0, 1, 1, 2, 2}));
    EXPECT_TRUE(animate->isDone());

    // One long step over several frames shows the latest one due.
    animate->startWithTarget(sprite);
    // Frame 2 starts at 0.3, so 0.35 jumps over frame 1. Restarting the finished action must have
    // put it back in the first loop.
    animate->step(0.35f);
    EXPECT_EQ(animate->getCurrentFrameIndex(), 2);
    animate->step(0.1f);  // into the second loop
    EXPECT_EQ(shownFrame(), 0);
}

TEST_F(AnimateTest, TheOriginalFrameComesBackOnlyWhenAsked) {
    // Frame 5 is not among the two frames played, so seeing it later can only mean that the
    // original was restored.
    sprite->setTextureRect(Rect(40, 0, 8, 16));
    Animation* animation = Animation::createWithSpriteFrames(frames(2), 0.5f);
    Animate* keep = Animate::create(animation);
    keep->startWithTarget(sprite);
    keep->step(1.0f);
    keep->stop();
    EXPECT_EQ(shownFrame(), 1);

    // The first half left the sprite on frame 1, so the recognisable original is put back.
    sprite->setTextureRect(Rect(40, 0, 8, 16));
    animation->setRestoreOriginalFrame(true);
    Animate* restore = Animate::create(animation);
    restore->startWithTarget(sprite);
    restore->step(1.0f);
    // Finishing alone restores nothing; the last frame stays until stop is called.
    EXPECT_EQ(shownFrame(), 1);
    restore->stop();
    EXPECT_EQ(shownFrame(), 5);

    Animate* backwards = restore->reverse();
    ASSERT_NE(backwards, nullptr);
    backwards->startWithTarget(sprite);
    // The reversed action begins with the last frame, and a step of 0 is enough to show it.
    backwards->step(0.0f);
    EXPECT_EQ(shownFrame(), 1);
    EXPECT_EQ(Animate::create(nullptr), nullptr);
}

TEST_F(AnimateTest, TheActionManagerPlaysItOnARunningSprite) {
    Scene* scene = Scene::create();
    scene->addChild(sprite);
    Director::getInstance()->runWithScene(scene);
    Animate* animate = Animate::create(Animation::createWithSpriteFrames(frames(3), 0.25f));
    sprite->runAction(animate);
    std::vector<int> shown;
    for (int i = 0; i < 3; ++i) {
        // Frame 1 starts at 0.25 and shows in the first director frame, so the action gets that
        // frame's whole delta. At 0.75 it ends on frame 2 and the manager drops it.
        Director::getInstance()->runFrame(0.25f);
        shown.push_back(shownFrame());
    }
    EXPECT_EQ(shown, (std::vector<int>{1, 2, 2}));
    EXPECT_EQ(sprite->getNumberOfRunningActions(), 0u);
    scene->removeChild(sprite);
}
