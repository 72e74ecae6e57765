/*
 * Checks how keyframe lists become timeline actions and what those do to a node as time passes.
 * Helpers build a spline of keyframes, turn chosen property lists into tracks, wrap the tracks in
 * a timeline and run it on a node in a live scene; tests then advance the director by exact time
 * steps and read the node's properties. Beyond the interpolation, they cover timelines found and
 * played by name, chained to a next one, looped, sped up, stopped or destroyed with their node. A
 * timeline does nothing until it has been run on a node and frames have passed.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/action_ease.h"
#include "engine/autorelease_pool.h"
#include "engine/director.h"
#include "engine/file_utils.h"
#include "engine/node.h"
#include "engine/scene.h"
#include "engine/sprite.h"
#include "engine/sprite_frame.h"
#include "engine/sprite_frame_cache.h"
#include "support/image_fixtures.h"
#include "support/shared_state.h"
#include "support/sprite_sheets.h"
#include "toolkit/actions/QfTimeline.h"

using namespace engine;

namespace {

// Points, bottom-left corner: keyframe positions are taken as written.
const std::array<float, 5> kPlainPosition = {0, 0, 0, 0, 0};

// The rate matters just to the kinds whose curve takes one, such as 2 to 4.
QfKeyframeEasing easing(int type, float rate = 1) {
    QfKeyframeEasing e;
    e.type = type;
    e.rate = rate;
    return e;
}

// Left without an easing, the step that starts at this keyframe is instant: the value holds and
// then jumps.
QfKeyframe at(float time, Vec2 position, std::optional<QfKeyframeEasing> ease = std::nullopt) {
    QfKeyframe keyframe;
    keyframe.time = time;
    keyframe.position = position;
    keyframe.easing = ease;
    return keyframe;
}

// With autoPlay false the timeline waits to be played by name. `next` is the name of the timeline
// on the same node to play at the end.
Timeline record(const std::string& name, float duration, bool autoPlay = true, const std::string& next = "") {
    Timeline timeline;
    timeline.name = name;
    timeline.duration = duration;
    timeline.autoPlay = autoPlay;
    timeline.next = next;
    return timeline;
}

class TimelineTest : public qftest::SharedStateTest {
  protected:
    void SetUp() override {
        SharedStateTest::SetUp();
        scene = Scene::create();
        Director::getInstance()->runWithScene(scene);
        parent = Node::create();
        // The size matters to positions given in normalized units or measured from the right or
        // top, which are worked out against the parent.
        parent->setContentSize(Size(400, 300));
        scene->addChild(parent);
        node = Node::create();
        parent->addChild(node);
        // Tracks for position need this property of the node; without it their keyframes are
        // dropped.
        props.position = kPlainPosition;
        props.scale = std::array<float, 3>{1, 1, 0};
    }
    // Time moves by exactly dt, with no clock involved, so values can be computed for a given
    // moment.
    static void frame(float dt) { Director::getInstance()->runFrame(dt); }
    static void frames(int count, float dt) {
        for (int i = 0; i < count; ++i) frame(dt);
    }

    // A timeline of one spline on `target`, run on it.
    QfTimeline* run(Node* target, const Timeline& timeline, const QfSpline& spline,
                    std::initializer_list<QfTrackKind> kinds = {QfTrackKind::Position}) {
        QfActionVector* tracks = QfActionVector::create();
        // A kind that yields no steps adds no track, and its result is not looked at here; if no
        // track is left, create() gives null and nothing is run.
        for (QfTrackKind kind : kinds) QfTimeline::configKeyframes(tracks, props, parent, spline, kind);
        QfTimeline* result = QfTimeline::create(timeline, tracks);
        if (result) target->runAction(result);
        // The pointer is borrowed from the node running the timeline, so it is not to be used once
        // the timeline may have been removed.
        return result;
    }
    QfTimeline* runPositions(Node* target, const Timeline& timeline, std::vector<QfKeyframe> keyframes) {
        QfSpline spline;
        spline.position = std::move(keyframes);
        return run(target, timeline, spline);
    }

    Scene* scene = nullptr;
    Node* parent = nullptr;
    Node* node = nullptr;
    QfKeyframeProps props;
};

}  // namespace

TEST(TimelineTagTest, TagIsTheSignedMurmurHash2OfTheName) {
    // Values from an independent implementation (seed 0xc70f6907, little-endian blocks, 0-3 tail bytes).
    const struct {
        const char* name;
        int tag;
    } cases[] = {{"", -304901496},
                 {"a", -2127958290},
                 {"loop", -1751668968},
                 {"intro1", 1119153004},
                 {"Default Timeline", -308631452}};
    for (const auto& c : cases) EXPECT_EQ(QfTimeline::tagForName(c.name), c.tag) << c.name;

    QfActionVector* tracks = QfActionVector::create();
    tracks->pushBack(DelayTime::create(1));
    QfTimeline* timeline = QfTimeline::create(record("loop", 1), tracks);
    ASSERT_NE(timeline, nullptr);
    // The same number as for "loop" in the table: the name becomes the action's tag, by which a
    // timeline can be found on its node.
    EXPECT_EQ(timeline->getTag(), -1751668968);
    EXPECT_EQ(timeline->getDuration(), 1.0f);
    // This test has no fixture behind it, so it releases its autoreleased objects itself.
    PoolManager::getInstance()->getCurrentPool()->clear();
}

TEST_F(TimelineTest, CreationNeedsTracksAndKeyframesThatYieldSteps) {
    EXPECT_EQ(QfTimeline::create(record("a", 1), nullptr), nullptr);
    EXPECT_EQ(QfTimeline::create(record("a", 1), QfActionVector::create()), nullptr);

    QfActionVector* tracks = QfActionVector::create();
    QfSpline spline;
    // A spline with empty lists gives no track; the call says so and leaves the vector as it was.
    EXPECT_FALSE(QfTimeline::configKeyframes(tracks, props, parent, spline, QfTrackKind::Position));
    // Keyframes whose value (or the node property it needs) is missing are dropped; none left, no track.
    QfKeyframe bare;
    spline.position = {bare};
    spline.skew = {bare};
    spline.color = {bare};
    QfKeyframe transparent;
    // A negative opacity counts as no value, so this keyframe is dropped like the bare ones.
    transparent.opacity = -1;
    spline.opacity = {transparent};
    spline.scale = {bare};
    for (QfTrackKind kind : {QfTrackKind::Position, QfTrackKind::Skew, QfTrackKind::Color,
                             QfTrackKind::Opacity, QfTrackKind::Scale})
        EXPECT_FALSE(QfTimeline::configKeyframes(tracks, props, parent, spline, kind));
    // The keyframe does have a position here; what is missing is the node's own position property,
    // and that is enough to drop it.
    spline.position = {at(0, Vec2(1, 1))};
    EXPECT_FALSE(
        QfTimeline::configKeyframes(tracks, QfKeyframeProps(), parent, spline, QfTrackKind::Position));
    // None of the refused calls above may have left an empty track behind.
    EXPECT_TRUE(tracks->empty());
    EXPECT_FALSE(QfTimeline::configKeyframes(nullptr, props, parent, spline, QfTrackKind::Position));

    // One kept keyframe is a track (padded by the sequence factory).
    EXPECT_TRUE(QfTimeline::configKeyframes(tracks, props, parent, spline, QfTrackKind::Position));
    ASSERT_EQ(tracks->size(), 1u);
    auto* track = dynamic_cast<QfSequence*>(tracks->at(0));
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(track->getActions()->size(), 2u);
}

TEST_F(TimelineTest, FirstStepIsInstantAndHoldsTheNodeUntilTheFirstKeyframe) {
    node->setPosition(Vec2(7, 7));
    // With the first keyframe at 0.5 s, the node keeps its own position at 0.4 s and has jumped at
    // 0.6 s. Both keyframes hold the same position, so the step between them cannot affect the
    // result.
    QfTimeline* late = runPositions(node, record("late", 1), {at(0.5f, Vec2(100, 50)), at(1, Vec2(100, 50))});
    ASSERT_NE(late, nullptr);
    frames(2, 0.2f);
    EXPECT_EQ(node->getPosition(), Vec2(7, 7));
    frame(0.2f);
    EXPECT_EQ(node->getPosition(), Vec2(100, 50));

    Node* other = Node::create();
    other->setPosition(Vec2(7, 7));
    parent->addChild(other);
    runPositions(other, record("early", 1), {at(0, Vec2(20, 30)), at(1, Vec2(20, 30))});
    // A first keyframe at time 0 already applies in the first frame, however short.
    frame(0.01f);
    EXPECT_EQ(other->getPosition(), Vec2(20, 30));
}

TEST_F(TimelineTest, InstantStepsReachTheirKeyframeWhenFramesAddUpToItsTime) {
    // Instant steps are a hair longer than their keyframe times; at 60 frames a second the timeline
    // ends before the elapsed time passes them, and the last jump must still happen.
    runPositions(node, record("t", 1), {at(0, Vec2(0, 0)), at(0.5f, Vec2(50, 0)), at(1, Vec2(100, 0))});
    // 31 frames are about 0.517 s, one frame past the keyframe at 0.5 s. The 29 that follow make
    // 60, the full second.
    frames(31, 1.0f / 60);
    EXPECT_EQ(node->getPositionX(), 50);
    frames(29, 1.0f / 60);
    EXPECT_EQ(node->getPositionX(), 100);

    // A track made only of keyframes at time 0 has no length: its values apply on the first update.
    Node* other = Node::create();
    parent->addChild(other);
    QfSpline spline;
    QfKeyframe hidden;
    hidden.visible = false;
    QfKeyframe faded;
    faded.opacity = 0.5f;
    spline.visible = {hidden};
    spline.opacity = {faded};
    run(other, record("t", 1), spline, {QfTrackKind::Visible, QfTrackKind::Opacity});
    frame(1.0f / 60);
    EXPECT_FALSE(other->isVisible());
    // Half of 255 is 127.5, which is cut to 127.
    EXPECT_EQ(other->getOpacity(), 127);
}

TEST_F(TimelineTest, EachStepUsesTheEasingOfTheKeyframeItStartsAt) {
    // linear from 0 to 1 s, ease out (rate 2) from 1 to 2 s; the last keyframe's easing is never used.
    runPositions(
        node, record("t", 2),
        {at(0, Vec2(0, 0), easing(1)), at(1, Vec2(100, 0), easing(3, 2)), at(2, Vec2(200, 0), easing(5))});
    frame(0.5f);
    EXPECT_NEAR(node->getPositionX(), 50, 1e-3);
    frame(0.5f);
    EXPECT_NEAR(node->getPositionX(), 100, 1e-3);
    // 0.25 s into the second step, whose curve runs over 0 to 1 s of its own time and adds to the
    // 100 already reached.
    frame(0.25f);
    EXPECT_NEAR(node->getPositionX(), 100 + 100 * tweenfunc::easeOut(0.25f, 2), 1e-3);
    frame(0.75f);
    EXPECT_NEAR(node->getPositionX(), 200, 1e-3);
}

TEST_F(TimelineTest, KeyframesGoingBackInTimeAreDropped) {
    QfTimeline* timeline =
        runPositions(node, record("t", 2),
                     {at(0, Vec2(0, 0), easing(1)), at(2, Vec2(200, 0), easing(1)), at(1, Vec2(-500, 0))});
    ASSERT_NE(timeline, nullptr);
    auto* track = static_cast<QfSequence*>(timeline->getTracks()->at(0));
    // Two actions: the instant one that sets the first keyframe and the move from 0 to 2 s. The
    // keyframe at 1 s follows one at 2 s in the list and adds none.
    EXPECT_EQ(track->getActions()->size(), 2u);
    EXPECT_FLOAT_EQ(track->getDuration(), 2);
    frame(1);
    // Halfway on the straight line from 0 to 200; a kept keyframe at -500 would have pulled the
    // node elsewhere.
    EXPECT_NEAR(node->getPositionX(), 100, 1e-3);
    frame(1);
    EXPECT_NEAR(node->getPositionX(), 200, 1e-3);
}

TEST_F(TimelineTest, EveryEasingKindShapesTheStep) {
    const struct {
        int kind;
        std::function<float(float)> curve;
    } cases[] = {
        {0, [](float) { return 0.0f; }},  // instant: holds until the end of the step
        {1, tweenfunc::linear},
        {2, [](float t) { return tweenfunc::easeIn(t, 3); }},
        {3, [](float t) { return tweenfunc::easeOut(t, 3); }},
        {4, [](float t) { return tweenfunc::easeInOut(t, 3); }},
        {5, [](float t) { return tweenfunc::elasticEaseIn(t, 0.3f); }},
        {6, [](float t) { return tweenfunc::elasticEaseOut(t, 0.3f); }},
        {7, [](float t) { return tweenfunc::elasticEaseInOut(t, 0.3f); }},
        {8, tweenfunc::bounceEaseIn},
        {9, tweenfunc::bounceEaseOut},
        {10, tweenfunc::bounceEaseInOut},
        {11, tweenfunc::backEaseIn},
        {12, tweenfunc::backEaseOut},
        {13, tweenfunc::backEaseInOut},
        {99, tweenfunc::linear},  // unknown kinds move linearly
    };
    // One node per easing kind, running side by side, so a single pass through time samples the
    // whole table.
    std::vector<Node*> targets;
    for (const auto& c : cases) {
        Node* target = Node::create();
        parent->addChild(target);
        // The rate of 3 goes to every kind, but the curves above use it just for 2 to 4. The
        // elastic ones are expected with a period of 0.3 whatever the rate.
        runPositions(target, record("t", 1), {at(0, Vec2(0, 0), easing(c.kind, 3)), at(1, Vec2(100, 0))});
        targets.push_back(target);
    }
    float previous = 0;
    for (float t : {0.2f, 0.45f, 0.7f, 0.95f}) {
        // The samples are moments on the timeline while frame() takes a step, hence the
        // difference: 0.2, then 0.25, 0.25 and 0.25.
        frame(t - previous);
        previous = t;
        for (size_t i = 0; i < targets.size(); ++i)
            EXPECT_NEAR(targets[i]->getPositionX(), 100 * cases[i].curve(t), 2e-2)
                << "kind " << cases[i].kind << " at " << t;
    }
    // The last 0.05 s completes the second. Whatever the curve did on the way, the step has to end
    // on its keyframe, the instant kind included.
    frame(0.05f);
    for (size_t i = 0; i < targets.size(); ++i)
        EXPECT_NEAR(targets[i]->getPositionX(), 100, 1e-3) << "kind " << cases[i].kind;
}

TEST_F(TimelineTest, EveryTrackKindDrivesItsPropertyFromItsOwnList) {
    struct Case {
        const char* name;
        QfTrackKind kind;
        // A pointer to the member list, so the same loop can fill it and compare it with what
        // keyframes() returns for the kind.
        std::vector<QfKeyframe> QfSpline::*list;
        std::function<void(QfKeyframe&, bool end)> value;  // end: the second keyframe
        std::function<void(Node*, bool end)> check;        // at half time and at the end
    };
    const Case cases[] = {
        {"position", QfTrackKind::Position, &QfSpline::position,
         [](QfKeyframe& k, bool end) { k.position = Vec2(end ? 100 : 0, 20); },
         [](Node* n, bool end) { EXPECT_NEAR(n->getPositionX(), end ? 100 : 50, 1e-3); }},
        {"scale", QfTrackKind::Scale, &QfSpline::scale,
         [](QfKeyframe& k, bool end) { k.scale = Vec2(end ? 3 : 1, 1); },
         [](Node* n, bool end) { EXPECT_NEAR(n->getScaleX(), end ? 3 : 2, 1e-4); }},
        {"rotation", QfTrackKind::Rotation, &QfSpline::rotation,
         [](QfKeyframe& k, bool end) { k.rotation = end ? 90 : 0; },
         [](Node* n, bool end) { EXPECT_NEAR(n->getRotation(), end ? 90 : 45, 1e-3); }},
        {"skew", QfTrackKind::Skew, &QfSpline::skew,
         [](QfKeyframe& k, bool end) { k.skew = Vec2(end ? 20 : 0, end ? 10 : 0); },
         [](Node* n, bool end) {
             EXPECT_NEAR(n->getSkewX(), end ? 20 : 10, 1e-3);
             EXPECT_NEAR(n->getSkewY(), end ? 10 : 5, 1e-3);
         }},
        {"visible", QfTrackKind::Visible, &QfSpline::visible,
         [](QfKeyframe& k, bool end) { k.visible = !end; },
         [](Node* n, bool end) { EXPECT_EQ(n->isVisible(), !end); }},
        {"color", QfTrackKind::Color, &QfSpline::color,
         [](QfKeyframe& k, bool end) {
             k.color = std::array<float, 3>{end ? 1.0f : 0.0f, 0, end ? 0.5f : 0.0f};
         },
         [](Node* n, bool end) {
             EXPECT_NEAR(n->getColor().r, end ? 255 : 127, 1);
             // Blue ends at 0.5 * 255, cut to 127, and passes 63 at half time. Red is given a
             // tolerance of 1 because its halfway value lies between 127 and 128.
             EXPECT_EQ(n->getColor().b, end ? 127 : 63);
         }},
        {"opacity", QfTrackKind::Opacity, &QfSpline::opacity,
         [](QfKeyframe& k, bool end) { k.opacity = end ? 0.0f : 1.0f; },
         [](Node* n, bool end) { EXPECT_NEAR(n->getOpacity(), end ? 0 : 127, 1); }},
    };
    // One spline holding every list: each track must read its own.
    QfSpline spline;
    // The lists are filled before any timeline is built, so a track reading a wrong list would
    // find keyframes there that carry another property.
    for (const Case& c : cases) {
        QfKeyframe first;
        first.easing = easing(1);
        c.value(first, false);
        QfKeyframe second;
        second.time = 1;
        c.value(second, true);
        spline.*c.list = {first, second};
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Compares addresses, so keyframes() has to return the list itself; a copy with equal
        // content would not pass.
        EXPECT_EQ(&spline.keyframes(c.kind), &(spline.*c.list));
        Node* target = Node::create();
        parent->addChild(target);
        ASSERT_NE(run(target, record("t", 1), spline, {c.kind}), nullptr);
        frame(0.5f);
        c.check(target, false);
        frame(0.5f);
        c.check(target, true);
        // Taken out before the next case, so its finished timeline plays no part there.
        target->removeFromParent();
    }
}

TEST_F(TimelineTest, PositionsFollowTheNodeUnitsAndCornerAndScalesTheScaleKind) {
    Director::getInstance()->setContentScaleFactor(2);
    // x from the right in normalized units, y from the top in scaled points.
    props.position = std::array<float, 5>{0, 0, 2, 2, 1};
    // The last element is 1 here and 0 in the fixture; with 1 the keyframe's scale is multiplied
    // by the content scale factor.
    props.scale = std::array<float, 3>{1, 1, 1};
    QfSpline spline;
    spline.position = {at(0, Vec2(0.25f, 10))};
    QfKeyframe scaled;
    scaled.scale = Vec2(1.5f, 0.5f);
    spline.scale = {scaled};
    run(node, record("t", 1), spline, {QfTrackKind::Position, QfTrackKind::Scale});
    frame(0.01f);
    // x is 400 - 100 = 300 and y is 300 - 20 = 280: the normalized x is a share of the parent's
    // width, while the 10 points are doubled by the factor.
    EXPECT_NEAR(node->getPositionX(), 400 - 0.25f * 400, 1e-3);
    EXPECT_NEAR(node->getPositionY(), 300 - 10 * 2, 1e-3);
    // 1.5 and 0.5 times the factor of 2.
    EXPECT_NEAR(node->getScaleX(), 3, 1e-5);
    EXPECT_NEAR(node->getScaleY(), 1, 1e-5);

    // A factor of 0: as written, no units and no corner.
    Director::getInstance()->setContentScaleFactor(0);
    // The director may not accept 0, so this part runs when the factor really has that value.
    if (Director::getInstance()->getContentScaleFactor() == 0) {
        Node* other = Node::create();
        parent->addChild(other);
        run(other, record("t", 1), spline, {QfTrackKind::Position});
        frame(0.01f);
        EXPECT_EQ(other->getPosition(), Vec2(0.25f, 10));
    }
}

TEST_F(TimelineTest, SpriteFrameTrackShowsFramesAndEndsAtAKeyframeWithoutOne) {
    qftest::TempDir dir;
    // Put first in the search path, so the sheet is found under its bare name in the temporary
    // folder.
    FileUtils::getInstance()->addSearchPath(dir.path(), true);
    dir.write("sheet.png", qftest::encodePng(16, 8, std::vector<unsigned char>(16 * 8 * 4, 200), 4));
    qftest::SheetFrame left, right;
    left.name = "left.png";
    left.width = right.width = 8;
    left.height = right.height = 8;
    right.name = "right.png";
    right.x = 8;
    const std::string plist = qftest::spriteSheetPlist({left, right}, 2, "sheet.png");
    dir.write("frames.plist", std::vector<unsigned char>(plist.begin(), plist.end()));

    Sprite* sprite = Sprite::create();
    parent->addChild(sprite);
    auto frameAt = [](float time, const std::string& name) {
        QfKeyframe k;
        k.time = time;
        // The folder does not exist: frames.plist is written at the root of the temporary one.
        // Together with "art/left.png" this shows that a frame is found by the last part of both
        // paths.
        k.spriteFrame = QfKeyframeFrame{name, "some/folder/frames.plist"};
        return k;
    };
    QfSpline spline;
    QfKeyframe ending;
    ending.time = 1.5f;  // no frame: the track stops here
    // The left frame at 2 s is there to be ignored: were it kept, the sprite would change back
    // before the final check.
    spline.spriteFrame = {frameAt(0, "art/left.png"), frameAt(1, "right.png"), frameAt(1.2f, ""), ending,
                          frameAt(2, "left.png")};
    QfTimeline* timeline = run(sprite, record("t", 3), spline, {QfTrackKind::SpriteFrame});
    ASSERT_NE(timeline, nullptr);
    auto* track = static_cast<QfSequence*>(timeline->getTracks()->at(0));
    EXPECT_EQ(track->getActions()->size(), 2u);  // the empty name and everything from 1.5 s on are gone

    // The cache is queried after the track has been built and a frame run, when the sheet's frames
    // have been loaded.
    frame(0.1f);
    SpriteFrame* leftFrame = SpriteFrameCache::getInstance()->getSpriteFrameByName("left.png");
    SpriteFrame* rightFrame = SpriteFrameCache::getInstance()->getSpriteFrameByName("right.png");
    ASSERT_NE(leftFrame, nullptr);
    ASSERT_NE(rightFrame, nullptr);
    EXPECT_TRUE(sprite->isFrameDisplayed(leftFrame));
    // The total is 0.9 s, still before the keyframe at 1 s; the next 0.2 s passes it.
    frame(0.8f);
    EXPECT_TRUE(sprite->isFrameDisplayed(leftFrame));
    frame(0.2f);
    EXPECT_TRUE(sprite->isFrameDisplayed(rightFrame));
    // This reaches 2.6 s, past both the ending keyframe and the ignored one.
    frames(3, 0.5f);
    EXPECT_TRUE(sprite->isFrameDisplayed(rightFrame));
}

TEST_F(TimelineTest, AShortTrackIsFinishedOnceAndThenLeftAlone) {
    QfSpline spline;
    spline.position = {at(0, Vec2(0, 0), easing(1)), at(0.5f, Vec2(50, 0))};
    // Two keyframes left at their defaults apart from what is set below: the first stays at time 0
    // with rotation 0.
    spline.rotation.resize(2);
    spline.rotation[0].easing = easing(1);
    spline.rotation[1].time = 2;
    spline.rotation[1].rotation = 90;
    run(node, record("t", 2), spline, {QfTrackKind::Position, QfTrackKind::Rotation});
    frames(3, 0.3f);  // 0.9 s: past the position track
    EXPECT_NEAR(node->getPositionX(), 50, 1e-3);
    // Moved by hand to expose any further write: the position track ended at 0.5 s and must leave
    // the node alone, while the rotation track goes on to 2 s.
    node->setPosition(Vec2(-1, -1));
    frame(0.5f);
    EXPECT_EQ(node->getPosition(), Vec2(-1, -1));
    // 1.4 s of 2 s have passed, so the rotation is 63 degrees.
    EXPECT_NEAR(node->getRotation(), 90 * 1.4f / 2, 1e-3);
}

TEST_F(TimelineTest, AWaitingTimelineMovesNothingUntilPlayedByName) {
    node->setPosition(Vec2(5, 5));
    QfTimeline* timeline =
        runPositions(node, record("later", 1, false), {at(0, Vec2(0, 0), easing(1)), at(1, Vec2(100, 0))});
    ASSERT_NE(timeline, nullptr);
    // Running the action is not enough: with autoPlay off it sits on the node and waits.
    EXPECT_TRUE(timeline->isWaiting());
    frames(3, 0.5f);
    EXPECT_EQ(node->getPosition(), Vec2(5, 5));

    // Nothing to play gives 0, be it an unknown name or no node. A match gives the duration, and
    // the failed calls must not have started the timeline.
    EXPECT_EQ(QfTimeline::playTimeline(node, "other", false), 0);
    EXPECT_EQ(QfTimeline::playTimeline(nullptr, "later", true), 0);
    EXPECT_EQ(QfTimeline::playTimeline(node, "", true), 0);
    EXPECT_FLOAT_EQ(QfTimeline::playTimeline(node, "later", false), 1);
    EXPECT_FALSE(timeline->isWaiting());
    frame(0.25f);  // from time 0, not from the 1.5 s it waited
    EXPECT_NEAR(node->getPositionX(), 25, 1e-3);
    frame(0.75f);
    EXPECT_TRUE(timeline->isFinished());
    // Finished timelines are kept, which is what lets the call below play this one again by name.
    EXPECT_TRUE(node->getActionByTag(QfTimeline::tagForName("later")) == timeline);  // stays on the node

    // Played again mid-way: back to the start.
    QfTimeline::playTimeline(node, "later", false);
    frame(0.5f);
    EXPECT_NEAR(node->getPositionX(), 50, 1e-3);
    EXPECT_FALSE(timeline->isFinished());
}

TEST_F(TimelineTest, ATimelineHandsOverToItsNextWhenItEnds) {
    QfSpline a;
    a.position = {at(0, Vec2(0, 0), easing(1)), at(1, Vec2(100, 0))};
    QfSpline b;
    b.rotation.resize(2);
    b.rotation[0].easing = easing(1);
    b.rotation[1].time = 1;
    b.rotation[1].rotation = 80;
    // B runs first on the node, so it is stepped before A in each frame and starts in the frame after A ends.
    QfTimeline* second = run(node, record("B", 1, false), b, {QfTrackKind::Rotation});
    QfTimeline* first = run(node, record("A", 1, true, "B"), a);
    ASSERT_TRUE(first && second);
    // After 1 s A has ended and told B to play. B was already stepped in that frame, so it is no
    // longer waiting but still stands at rotation 0.
    frames(2, 0.5f);
    EXPECT_TRUE(first->isFinished());
    EXPECT_FALSE(second->isWaiting());
    EXPECT_NEAR(node->getPositionX(), 100, 1e-3);
    EXPECT_EQ(node->getRotation(), 0);
    frame(0.5f);
    EXPECT_NEAR(node->getRotation(), 40, 1e-3);
    // Moved by hand to show that A, now finished, no longer writes the position while B runs.
    node->setPosition(Vec2(3, 3));
    frame(0.5f);
    EXPECT_NEAR(node->getRotation(), 80, 1e-3);
    EXPECT_TRUE(second->isFinished());
    EXPECT_TRUE(first->isFinished());  // A stays finished until played again
    EXPECT_EQ(node->getPosition(), Vec2(3, 3));

    // A next that names no timeline on the node just ends.
    Node* lone = Node::create();
    parent->addChild(lone);
    QfTimeline* orphan = runPositions(lone, record("X", 0.5f, true, "missing"), a.position);
    frames(2, 0.5f);
    EXPECT_TRUE(orphan->isFinished());
}

TEST_F(TimelineTest, ATimelineWhoseNextIsItselfLoops) {
    QfTimeline* loop = runPositions(node, record("loop", 1, true, "loop"),
                                    {at(0, Vec2(0, 0), easing(1)), at(1, Vec2(100, 0))});
    ASSERT_NE(loop, nullptr);
    for (int cycle = 0; cycle < 3; ++cycle) {
        // In the later cycles this follows a frame that ended exactly at 1 s, so reaching 50 shows
        // that the restart began from time 0.
        frame(0.5f);
        EXPECT_NEAR(node->getPositionX(), 50, 1e-3) << cycle;
        frame(0.5f);
        EXPECT_NEAR(node->getPositionX(), 100, 1e-3) << cycle;
        EXPECT_FALSE(loop->isFinished());  // restarted at its end
    }
}

TEST_F(TimelineTest, PlayingASubtreeReturnsTheLongestDurationFound) {
    std::vector<QfKeyframe> keyframes = {at(0, Vec2(0, 0), easing(1)), at(1, Vec2(10, 0))};
    Node* a = Node::create();
    Node* b = Node::create();
    Node* grandchild = Node::create();
    node->addChild(a);
    node->addChild(b);
    a->addChild(grandchild);
    QfTimeline* ta = runPositions(a, record("show", 1, false), keyframes);
    QfTimeline* tg = runPositions(grandchild, record("show", 3, false), keyframes);
    QfTimeline* tb = runPositions(b, record("hide", 5, false), keyframes);
    // The node has no timeline of its own, and without the subtree flag its children are not
    // searched.
    EXPECT_FLOAT_EQ(QfTimeline::playTimeline(node, "show", false), 0);
    // Both timelines named "show" start, the one two levels down included, and the longer of 1 and
    // 3 s comes back. "hide" lasts 5 s but has another name, so it neither counts nor starts.
    EXPECT_FLOAT_EQ(QfTimeline::playTimeline(node, "show", true), 3);
    EXPECT_FALSE(ta->isWaiting());
    EXPECT_FALSE(tg->isWaiting());
    EXPECT_TRUE(tb->isWaiting());
}

TEST_F(TimelineTest, SpeedScalesTheTimeAndStopOrRemovalReleasesCleanly) {
    QfTimeline* timeline =
        runPositions(node, record("t", 2), {at(0, Vec2(0, 0), easing(1)), at(2, Vec2(100, 0))});
    timeline->setSpeed(2);
    EXPECT_EQ(timeline->getSpeed(), 2);
    frame(0.5f);
    // At double speed 0.5 s counts as 1 s of the 2 s timeline, which is halfway to 100.
    EXPECT_NEAR(node->getPositionX(), 50, 1e-3);

    node->stopAction(timeline);
    frame(0.5f);
    // Stopping leaves the node where it was, with no jump to the end or back. The timeline pointer
    // is not used from here on.
    EXPECT_NEAR(node->getPositionX(), 50, 1e-3);

    // A node destroyed while its timeline runs takes the timeline with it.
    Node* doomed = Node::create();
    parent->addChild(doomed);
    runPositions(doomed, record("t", 2), {at(0, Vec2(0, 0), easing(1)), at(2, Vec2(100, 0))});
    frame(0.5f);
    doomed->removeFromParent();
    // No value is checked: the frame has to run through without stepping an action whose node is
    // gone.
    frame(0.5f);
}
