// The playing screen's camera: its arithmetic, then pan and pinch through real touches, the line between
// a tap and a drag, and the mirrored scene.

#include "ho_screen_fixture.h"

namespace hoscreen {
namespace {

using L = TbHiddenObjectLayer;
// Half of this, (480, 360), is the middle of the window and the only position the scene can take
// at scale 1.
const engine::Size kWindow(960, 720);

// The scene may leave the centre by window * (scale - 1) / 2 on each axis: nothing at scale 1,
// (240, 180) at 1.5, (480, 360) at 2. The clamp applies that around the centre, so at 1.5 x stays
// within 240 to 720 and y within 180 to 540, and (800, 600) becomes (720, 540).
TEST(CameraRulesTest, DraggingAreaAndClampFollowTheScale) {
    EXPECT_EQ(L::draggingArea(kWindow, 1), engine::Vec2(0, 0));
    EXPECT_EQ(L::draggingArea(kWindow, 2), engine::Vec2(480, 360));
    EXPECT_EQ(L::draggingArea(kWindow, 1.5f), engine::Vec2(240, 180));
    struct Case {
        engine::Vec2 in;
        float scale;
        engine::Vec2 out;
    };
    for (const Case& c :
         {Case{{700, 100}, 1, {480, 360}}, Case{{2000, -900}, 2, {960, 0}}, Case{{-100, 900}, 2, {0, 720}},
          Case{{600, 400}, 2, {600, 400}}, Case{{800, 600}, 1.5f, {720, 540}}})
        EXPECT_EQ(L::clampScenePosition(c.in, kWindow, c.scale), c.out)
            << c.in.x << "," << c.in.y << " @" << c.scale;
    // Each axis is limited on its own and keeps its sign; with a zero area no delta is left.
    EXPECT_EQ(L::limitDragDelta(engine::Vec2(900, -500), engine::Vec2(480, 360)), engine::Vec2(480, -360));
    EXPECT_EQ(L::limitDragDelta(engine::Vec2(5, 5), engine::Vec2(0, 0)), engine::Vec2(0, 0));
}

TEST(CameraRulesTest, PinchScaleStaysWithinOneAndTwo) {
    EXPECT_FLOAT_EQ(L::pinchScale(1, 100, 150), 1.5f);
    // The change is added to the scale, 1.8 + 0.5 = 2.3; multiplying by 150 / 100 would have given
    // 2.7.
    EXPECT_FLOAT_EQ(L::pinchScale(1.8f, 100, 150), 2.0f) << "2.3 stops at 2";
    EXPECT_FLOAT_EQ(L::pinchScale(1.2f, 150, 100), 1.0f);
    EXPECT_FLOAT_EQ(L::pinchScale(1.5f, 100, 100), 1.5f);
    // A distance that is not a number must leave the scale as it was, or the NaN would spread to
    // the scene's scale.
    EXPECT_FLOAT_EQ(L::pinchScale(1.5f, 0, std::nan("")), 1.5f);
}

TEST(CameraRulesTest, TapDragLineClockAndMeters) {
    // The line is the straight distance and must be exceeded: exactly 10 is still a tap, while (8,
    // 8) is a drag because its length is about 11.3, though neither axis passes 10.
    EXPECT_FALSE(L::isDrag(engine::Vec2(0, 0), engine::Vec2(10, 0)));
    EXPECT_TRUE(L::isDrag(engine::Vec2(0, 0), engine::Vec2(11, 0)));
    EXPECT_TRUE(L::isDrag(engine::Vec2(0, 0), engine::Vec2(8, 8)));
    struct Clock {
        float seconds;
        const char* text;
    };
    // Seconds are cut, not rounded, and not padded to two digits, so 65 reads 1:5. Negative and
    // NaN times read 0:0.
    for (const Clock& c : {Clock{0, "0:0"}, Clock{9.5f, "0:9"}, Clock{65, "1:5"}, Clock{120, "2:0"},
                           Clock{3599.9f, "59:59"}, Clock{-3, "0:0"}, Clock{std::nanf(""), "0:0"}})
        EXPECT_EQ(L::formatClock(c.seconds), c.text) << c.seconds;
    // Seven pieces over the ten-second refill, each filling in its own 10/7 s.
    EXPECT_EQ(L::refillPieceOpacity(0, 0), 0);
    EXPECT_EQ(L::refillPieceOpacity(0, 10.0f / 7 / 2), 127);
    EXPECT_EQ(L::refillPieceOpacity(0, 2), 255);
    // Piece 1 starts at 10/7 s, about 1.43, so at 2 s it is 0.4 of the way through its own span.
    // Piece 6 starts at about 8.57 s and is still at 0 at 5 s.
    EXPECT_EQ(L::refillPieceOpacity(1, 2), static_cast<uint8_t>((2 - 10.0f / 7) / (10.0f / 7) * 255));
    EXPECT_EQ(L::refillPieceOpacity(6, 9.9f), static_cast<uint8_t>((9.9f - 60.0f / 7) / (10.0f / 7) * 255));
    EXPECT_EQ(L::refillPieceOpacity(6, 5), 0);
    EXPECT_FLOAT_EQ(L::comboVfxScale(4, 8), 0.5f);
    // The ratio is capped at 1, and a maximum of 0 gives 0 instead of a division by zero.
    EXPECT_FLOAT_EQ(L::comboVfxScale(9, 8), 1.0f);
    EXPECT_FLOAT_EQ(L::comboVfxScale(1, 0), 0.0f);
}

using CameraScreenTest = ScreenTest;

// The manager's elapsed time tells taps from drags here: a missed tap adds exactly one second, so
// an unchanged clock means that the gesture was not taken as a tap.
TEST_F(CameraScreenTest, PanAndPinchKeepTheSceneWithinItsLimits) {
    enterRunning();
    engine::Node* scene = layer->getObjectNode();
    engine::Node* particles = layer->getParticleNode();
    const engine::Vec2 centre(480, 360);
    // At scale 1 a drag does not move the scene; the scene not having moved, the touch ends as a tap
    // (here a miss).
    float clock = manager()->getElapsedTime();
    dragBy(engine::Vec2(300, 300), engine::Vec2(200, 100));
    EXPECT_EQ(scene->getPosition(), centre);
    EXPECT_FLOAT_EQ(manager()->getElapsedTime(), clock + 1);
    clock = manager()->getElapsedTime();

    pinch(100, 400, 6);
    EXPECT_FLOAT_EQ(scene->getScale(), 2.0f) << "a pinch that would reach 4 stops at 2";
    EXPECT_FLOAT_EQ(particles->getScale(), 2.0f);
    EXPECT_EQ(scene->getPosition(), centre);
    EXPECT_FLOAT_EQ(manager()->getElapsedTime(), clock) << "a pinch is no tap";

    // At scale 2 on 960 x 720 the scene moves at most 480 sideways and 360 up or down.
    dragBy(engine::Vec2(100, 100), engine::Vec2(700, 500), 10);
    EXPECT_EQ(scene->getPosition(), engine::Vec2(960, 720));
    EXPECT_EQ(particles->getPosition(), scene->getPosition());
    // One drag is not enough to reach the far corner: from (960, 720) the first leads to (360,
    // 320), and the second would reach (-240, -80) and is clamped to (0, 0).
    dragBy(engine::Vec2(700, 450), engine::Vec2(-600, -400), 10);
    dragBy(engine::Vec2(700, 450), engine::Vec2(-600, -400), 10);
    EXPECT_EQ(scene->getPosition(), engine::Vec2(0, 0));

    // Pinching back in re-clamps the position at once.
    pinch(400, 150, 4);
    EXPECT_FLOAT_EQ(scene->getScale(), 1.0f);
    EXPECT_EQ(scene->getPosition(), centre);
    EXPECT_FLOAT_EQ(manager()->getElapsedTime(), clock);
}

TEST_F(CameraScreenTest, ASmallDragIsStillATapAndLiftingOneFingerOfAPinchIsNot) {
    enterRunning();
    pinch(100, 200, 2);
    ASSERT_FLOAT_EQ(layer->getObjectNode()->getScale(), 2.0f);
    const engine::Vec2 start = layer->getObjectNode()->getPosition();
    float clock = manager()->getElapsedTime();
    EXPECT_FLOAT_EQ(lastPinchAfterFirstLift, clock) << "one finger up mid-pinch is no tap";
    EXPECT_FALSE(layer->isPinching());
    EXPECT_EQ(layer->getActiveTouchCount(), 0u);

    // Ten points still taps (a miss here); eleven points is a drag.
    dragBy(engine::Vec2(470, 470), engine::Vec2(10, 0), 2);
    // Moving the scene and counting as a tap do not exclude each other: the scene follows even
    // this short drag, and the miss is still charged.
    EXPECT_EQ(layer->getObjectNode()->getPosition(), start + engine::Vec2(10, 0));
    EXPECT_FLOAT_EQ(manager()->getElapsedTime(), clock + 1);
    clock = manager()->getElapsedTime();
    dragBy(engine::Vec2(470, 470), engine::Vec2(11, 0), 2);
    EXPECT_FLOAT_EQ(manager()->getElapsedTime(), clock);

    // A tap on a shown object still finds it in the zoomed scene.
    TbHiddenGameObject* object = nullptr;
    for (TbHiddenGameObject* candidate : shown()) {
        if (!candidate) continue;
        // The position is in the parent's space; converting it takes in the zoom and the shift of
        // the scene, which decide where the object appears in the window.
        const engine::Vec2 at = candidate->getParent()->convertToWorldSpace(candidate->getPosition());
        // At scale 2 only a quarter of the scene's area fits the window, so a shown object can lie
        // outside it and be out of reach of a touch.
        if (at.x > 20 && at.x < 760 && at.y > 120 && at.y < 560) object = candidate;
    }
    ASSERT_NE(object, nullptr) << "a shown object in view of the zoomed scene";
    const int remaining = manager()->getRemainingObjects();
    tap(object);
    EXPECT_EQ(manager()->getRemainingObjects(), remaining - 1);
}

TEST_F(CameraScreenTest, AMirroredSceneReflectsPositionsAndKeepsTheMirrorDuringTheFlight) {
    enterRunning(kMirroredScene);
    ASSERT_TRUE(manager()->getIsMirror());
    for (const auto& entry : *manager()->getAllObjects()) {
        TbHiddenGameObject* object = entry.second;
        // Mirroring reflects x across the 960 wide scene and flips the picture with a negative x
        // scale; the custom position keeps the unmirrored value.
        EXPECT_FLOAT_EQ(object->getPositionX(), 960 - object->getCustomPosition().x) << entry.first;
        EXPECT_FLOAT_EQ(object->getScaleX(), -1.0f) << entry.first;
    }
    // A fixed number checks the reflection apart from the getter used above: 960 - 150 = 810.
    EXPECT_FLOAT_EQ(manager()->getObjectByID("51")->getPositionX(), 810.0f);
    TbHiddenGameObject* object = firstShown();
    // The reference keeps the object alive through the flight, as its scale is still read after
    // the tap has taken it as found.
    const engine::RefPtr<TbHiddenGameObject> held(object);
    tap(object);
    frames(4);
    // Growing while mirrored means going below -1 in x as y rises above 1; an animation setting
    // the same positive scale on both axes would flip the picture back.
    EXPECT_LT(object->getScaleX(), -1.0f) << "grows mirrored";
    EXPECT_GT(object->getScaleY(), 1.0f);
    frames(10);
    EXPECT_LT(object->getScaleX(), 0.0f) << "shrinks mirrored";
}

}  // namespace
}  // namespace hoscreen
