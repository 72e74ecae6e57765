/*
 * Skeletons are built from a binary fixture and from small files assembled in memory, then played
 * frame by frame while bones, cached motions and callbacks are checked. A data source turns pose
 * numbers into names, picks the following pose and may replace images; a delegate logs starts,
 * ends and events in one list, so their order can be compared. The fixture registers the files
 * before a skeleton is created, since creation reads them. Playback tests also need a running
 * scene, and they count time in frames of the skeleton file.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "engine/gl_program_cache.h"
#include "engine/gl_program_state.h"
#include "engine/renderer.h"
#include "schemas/skeletonsfbs_generated.h"
#include "toolkit/particles/QfParticleGroup.h"
#include "toolkit/qf_sprite_support.h"
#include "toolkit/skeleton/QfBone.h"
#include "toolkit/skeleton/QfBoneMotion.h"
#include "toolkit/skeleton/QfSkeleton.h"
#include "tools/ccb_compiler.h"

using engine::Vec2;

namespace {

// The file's keyframes count 24 to the second, so at speed 1 one test frame advances a pose by one
// keyframe number.
constexpr float kFrame = 1.0f / 24.0f;

// Names poses 0 "idle", 1 "wave", 2 "empty" (no motions), 3 "short" and 4 "missing" (not in the file).
class PoseSource : public QfSkeletonDataSource {
  public:
    std::string poseKey(int pose) override {
        // A pose without a name yields an empty string, and a skeleton can't be created from that.
        auto it = names.find(pose);
        return it == names.end() ? std::string() : it->second;
    }
    int nextPose(int pose) override {
        // With -1 no pose follows: once the queue is empty too, the skeleton stops and its playing
        // pose becomes -1.
        auto it = next.find(pose);
        return it == next.end() ? -1 : it->second;
    }
    std::string getBoneImage(QfSkeleton*, const std::string& bone, const std::string& draw) override {
        // An empty answer means no replacement, and the image named in the file is used.
        auto it = images.find(bone + "/" + draw);
        return it == images.end() ? std::string() : it->second;
    }
    std::string particleKey(QfSkeleton*, const std::string& key) override {
        // Keeping the keys shows when a particle was asked for, not just that it appeared. The
        // returned name matches the file registered in SetUp and becomes the name of the child
        // node.
        particleKeys.push_back(key);
        return "fx_" + key;
    }

    std::map<int, std::string> names{{0, "idle"}, {1, "wave"}, {2, "empty"}, {3, "short"}, {4, "missing"}};
    std::map<int, int> next;
    std::map<std::string, std::string> images;  // "bone/draw" -> image
    std::vector<std::string> particleKeys;
};

class Log : public QfSkeletonDelegate {
  public:
    void skeletonPoseDidStart(QfSkeleton*, int pose) override {
        lines.push_back("start:" + std::to_string(pose));
    }
    void skeletonPoseDidEnd(QfSkeleton*, int pose) override {
        lines.push_back("end:" + std::to_string(pose));
    }
    void skeletonDidTriggerEvent(QfSkeleton*, const std::string& event) override {
        lines.push_back("event:" + event);
    }
    std::vector<std::string> lines;
};

std::vector<unsigned char> fixtureBytes() {
    // A file that can't be opened gives an empty vector, which SetUp turns into a failure before a
    // test relies on it.
    std::ifstream in(std::string(QF_SKELETON_FIXTURES) + "/mummy.skt", std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A skeleton file with the given parts only (pose "idle" moving bone "body" with draw "body").
std::vector<unsigned char> partialFile(bool withBones, bool withDraws) {
    // FlatBuffers tables can't be nested while being built, so the innermost parts are created
    // first and the root last. A null vector leaves its field out of the file altogether, which is
    // not the same as an empty list.
    flatbuffers::FlatBufferBuilder fbb;
    std::vector<flatbuffers::Offset<skeletonsfbs::bone_data>> bones;
    if (withBones) bones.push_back(skeletonsfbs::Createbone_dataDirect(fbb, "body"));
    std::vector<flatbuffers::Offset<skeletonsfbs::draw_data>> draws;
    if (withDraws) draws.push_back(skeletonsfbs::Createdraw_dataDirect(fbb, "body", "body.png"));
    std::vector<flatbuffers::Offset<skeletonsfbs::transform>> transforms{
        skeletonsfbs::CreatetransformDirect(fbb, 0, nullptr, nullptr, nullptr, nullptr, nullptr, "body")};
    std::vector<flatbuffers::Offset<skeletonsfbs::motion>> motions{
        skeletonsfbs::CreatemotionDirect(fbb, "body", &transforms)};
    std::vector<flatbuffers::Offset<skeletonsfbs::pose_data>> poses{
        skeletonsfbs::Createpose_dataDirect(fbb, "idle", &motions)};
    fbb.Finish(skeletonsfbs::Createskeleton_dataDirect(fbb, withBones ? &bones : nullptr, &poses,
                                                       withDraws ? &draws : nullptr));
    // The builder owns its buffer and frees it on return, so the bytes are copied out.
    return std::vector<unsigned char>(fbb.GetBufferPointer(), fbb.GetBufferPointer() + fbb.GetSize());
}

class SkeletonTest : public qftest::QfSpriteFixture {
  protected:
    void SetUp() override {
        qftest::QfSpriteFixture::SetUp();
        // "arm_alt.png" is there for a test in which the data source swaps it in.
        for (const char* image : {"body.png", "arm.png", "arm_up.png", "head.png", "arm_alt.png"})
            resource(image, qftest::rgbaPng(8, 8));
        skt = fixtureBytes();
        ASSERT_FALSE(skt.empty());
        resource("mummy.skt", skt);
        std::vector<uint8_t> particle;
        std::string error;
        // A bare node is enough for the particle file, as the tests look at the group that wraps
        // it and not at its contents.
        ASSERT_TRUE(qfccb::compileJson(R"({ node: { type: "CCNode", props: {} } })", &particle, &error))
            << error;
        resource("fx_sparkle.ccb", std::vector<unsigned char>(particle.begin(), particle.end()));
    }

    QfSkeleton* make(int pose = 0, const std::string& id = "mummy") {
        QfSkeleton* skeleton = QfSkeleton::create(&source, id, pose);
        // The log is attached after creation, so it holds just what later calls report. A failed
        // creation is passed on as null for the caller to check.
        if (skeleton) skeleton->setDelegate(&log);
        return skeleton;
    }
    // In a running scene, entered, so that the next frame steps what is played now.
    QfSkeleton* makeRunning(int pose = 0) {
        QfSkeleton* skeleton = make(pose);
        if (!skeleton) return nullptr;
        runInScene(skeleton);
        // A frame of zero length lets the scene become active without using up any pose time.
        frame(0);
        return skeleton;
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) frame(kFrame);
    }
    static std::vector<std::string> childNames(engine::Node* node) {
        std::vector<std::string> names;
        for (engine::Node* child : node->getChildren()) names.push_back(child->getName());
        return names;
    }

    PoseSource source;
    Log log;
    std::vector<unsigned char> skt;
};

TEST_F(SkeletonTest, BuildsTheBonesOfTheInitialPose) {
    QfSkeleton* skeleton = make();
    ASSERT_NE(skeleton, nullptr);
    // Drawing order; "tail" has no motion in the pose, "ghost" no image, the empty name is no bone.
    EXPECT_EQ(childNames(skeleton), (std::vector<std::string>{"body", "arm", "head"}));
    EXPECT_EQ(skeleton->getPlayingPose(), 0);
    EXPECT_EQ(skeleton->getSkeletonID(), "mummy");
    EXPECT_EQ(skeleton->getBone("tail"), nullptr);

    QfBone* body = skeleton->getBone("body");
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->getTag(), QfBone::kBoneTag);
    EXPECT_EQ(body->getImageName(), "body.png");
    EXPECT_NE(body->getTexture(), nullptr);
    EXPECT_EQ(body->getAnchorPoint(), Vec2(0.5f, 0.0f));
    EXPECT_EQ(body->getPosition(), Vec2(10, 20));
    EXPECT_EQ(body->getRotationSkewX(), 350.0f);
    // Cascading lets nodes attached to a bone take on its opacity and colour; the drawing test
    // relies on this for its badge.
    EXPECT_TRUE(body->isCascadeOpacityEnabled());
    EXPECT_TRUE(body->isCascadeColorEnabled());

    QfBone* arm = skeleton->getBone("arm");
    ASSERT_NE(arm, nullptr);
    EXPECT_EQ(arm->getAnchorPoint(), Vec2(0.5f, 0.5f));
    QfBone* head = skeleton->getBone("head");
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(head->getScaleX(), 2.0f);
    EXPECT_EQ(head->getAnchorPoint(), Vec2(0.5f, 0.25f));

    // A child of the bone's name that is no bone is not found as one.
    engine::Node* impostor = engine::Node::create();
    impostor->setName("tail");
    skeleton->addChild(impostor);
    EXPECT_EQ(skeleton->getBone("tail"), nullptr);
}

TEST_F(SkeletonTest, CreationFailures) {
    resource("nobones.skt", partialFile(false, true));
    resource("nodraws.skt", partialFile(true, false));
    resource("complete.skt", partialFile(true, true));
    QfSkeletonDataSource unnamed;  // every pose name is empty

    // The file with both parts must load; this ties the two failures at the end to the part left
    // out and not to the way the files are built.
    EXPECT_NE(QfSkeleton::create(&source, "complete", 0), nullptr);
    EXPECT_EQ(QfSkeleton::create(&unnamed, "mummy", 0), nullptr);
    EXPECT_EQ(QfSkeleton::create(nullptr, "mummy", 0), nullptr);
    EXPECT_EQ(QfSkeleton::create(&source, "", 0), nullptr);
    EXPECT_EQ(QfSkeleton::create(&source, "nothing", 0), nullptr);
    EXPECT_EQ(QfSkeleton::create(&source, "mummy", 2), nullptr);  // a pose without motions
    EXPECT_EQ(QfSkeleton::create(&source, "mummy", 4), nullptr);  // a pose the file lacks
    EXPECT_EQ(QfSkeleton::create(&source, "nobones", 0), nullptr);
    EXPECT_EQ(QfSkeleton::create(&source, "nodraws", 0), nullptr);
}

TEST_F(SkeletonTest, DamagedFilesReadAsMissing) {
    std::vector<unsigned char> truncated(skt.begin(), skt.begin() + static_cast<long>(skt.size() / 2));
    resource("truncated.skt", truncated);

    // The length of an image name made to run far past the end of the file.
    std::vector<unsigned char> corrupted = skt;
    const std::string needle = "body.png";
    auto at = std::search(corrupted.begin(), corrupted.end(), needle.begin(), needle.end());
    ASSERT_NE(at, corrupted.end());
    const uint32_t huge = 0x00FFFFFF;
    // FlatBuffers stores a string's length in the four bytes before its characters. With this
    // value the name would claim about 16 million bytes, so the file has to be checked before it
    // is read.
    std::memcpy(&*(at - 4), &huge, 4);
    resource("corrupted.skt", corrupted);

    std::vector<unsigned char> badRoot = skt;
    const uint32_t outside = 0x7FFFFFF0;
    // The first four bytes of the buffer are the offset of the root table, which now points far
    // outside the file.
    std::memcpy(badRoot.data(), &outside, 4);
    resource("badroot.skt", badRoot);

    for (const char* id : {"truncated", "corrupted", "badroot"}) EXPECT_EQ(make(0, id), nullptr) << id;

    // Nothing of a refused file was kept: the repaired file loads.
    resource("corrupted.skt", skt);
    EXPECT_NE(make(0, "corrupted"), nullptr);
}

TEST_F(SkeletonTest, PoseDurations) {
    QfSkeleton* skeleton = makeRunning();
    ASSERT_NE(skeleton, nullptr);
    // The longest motion decides: 48 / 24 = 2 seconds. Poses without motions or missing from the
    // file give 0 and no error.
    EXPECT_FLOAT_EQ(skeleton->getPoseDuration(0), 2.0f);  // motions end at 12, 48 and 6
    EXPECT_FLOAT_EQ(skeleton->getPoseDuration(1), 0.5f);
    EXPECT_FLOAT_EQ(skeleton->getPoseDuration(2), 0.0f);
    EXPECT_FLOAT_EQ(skeleton->getPoseDuration(4), 0.0f);

    EXPECT_NEAR(skeleton->playPose(0, false), 2.0f, 1e-5f);
    EXPECT_NE(skeleton->getActionByTag(QfSkeleton::kEndPoseTag), nullptr);
    // Passing true costs one frame more than the pose's own length: 12 / 24 + 1 / 24 = 13 / 24 s.
    EXPECT_NEAR(skeleton->playPose(1, true), 0.5f + kFrame, 1e-5f);

    // A pose without motions still becomes the playing one, but there is nothing to wait for, so
    // no end action is left running.
    EXPECT_EQ(skeleton->playPose(2, false), 0.0f);
    EXPECT_EQ(skeleton->getActionByTag(QfSkeleton::kEndPoseTag), nullptr);
    EXPECT_TRUE(skeleton->isPlaying(2));

    // Speed divides the duration, 2 s at double speed being 1 s. Zero is handled apart: the result
    // is 0 and no end is scheduled.
    skeleton->setSpeed(2.0f);
    EXPECT_NEAR(skeleton->playPose(0, false), 1.0f, 1e-5f);
    skeleton->setSpeed(0.0f);
    EXPECT_EQ(skeleton->playPose(0, false), 0.0f);
    EXPECT_EQ(skeleton->getActionByTag(QfSkeleton::kEndPoseTag), nullptr);
    // Five calls but three starts: the pose without motions and the one played at speed 0 report
    // none. A pose replaced by another reports no end.
    EXPECT_EQ(log.lines, (std::vector<std::string>{"start:0", "start:1", "start:0"}));
}

TEST_F(SkeletonTest, CachedMotionsSkipDroppedKeyframes) {
    QfSkeleton* skeleton = make();
    ASSERT_NE(skeleton, nullptr);
    skeleton->cachePose("idle");
    // The cache is keyed by pose name, then by bone name, and holds one action for each keyframe
    // kept.
    QfSkeleton::BoneMotions* idle = skeleton->getPoseCache()->at("idle");
    ASSERT_NE(idle, nullptr);
    EXPECT_FALSE(idle->contains("ghost"));  // not a bone of this skeleton

    QfSkeleton::MotionList* arm = idle->at("arm");
    ASSERT_NE(arm, nullptr);
    ASSERT_EQ(arm->size(), 3u);  // the frame -1 keyframe is dropped
    std::vector<float> durations;
    for (engine::FiniteTimeAction* action : arm->data()) durations.push_back(action->getDuration());
    // An action lasts from the previous kept keyframe to its own: frames 0, 24 and 48 give 0, 1
    // and 1 second. Counted from the dropped frame -1, the second would be 25 / 24.
    EXPECT_EQ(durations, (std::vector<float>{0.0f, 1.0f, 1.0f}));  // 24 counts from frame 0, not from -1
    auto* second = dynamic_cast<QfBoneMotion*>(arm->at(1));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->getTargetPosition(), Vec2(5, 29));
    EXPECT_EQ(second->getImage(), "arm_up.png");
    EXPECT_FLOAT_EQ(second->getTargetColorTransform().alphaWeight, 0.5f);

    // Cached once: the same lists on a second request.
    skeleton->cachePose("idle");
    // Comparing pointers shows that the list was not rebuilt, which equal contents would not.
    EXPECT_EQ(skeleton->getPoseCache()->at("idle")->at("arm"), arm);
}

TEST_F(SkeletonTest, PlaybackDrivenByFrames) {
    // Pose 1 follows pose 0 by itself; the end of this test depends on it.
    source.next[0] = 1;
    QfSkeleton* skeleton = makeRunning();
    ASSERT_NE(skeleton, nullptr);
    QfBone* body = skeleton->getBone("body");
    QfBone* arm = skeleton->getBone("arm");
    QfBone* head = skeleton->getBone("head");
    skeleton->playPose(0, false);

    frames(6);  // a quarter second
    // 350 to 10 degrees turns forwards by 20, through 360, not back by 340.
    EXPECT_NEAR(body->getRotationSkewX(), 360.0f, 0.01f);
    EXPECT_NEAR(body->getRotationSkewY(), 360.0f, 0.01f);
    // Body's next keyframe is at 12, so 6 frames are half way: y has gone 5 of the 10 points from
    // 20 to 30, and the angle 10 of its 20 degrees.
    EXPECT_NEAR(body->getPositionY(), 25.0f, 0.01f);
    // From 5 to 29 is 24 points, and a quarter of that gives 5 + 6 = 11. The alpha weight falls
    // from 1 towards 0.5, so it stands at 1 - 0.5 / 4 = 0.875.
    EXPECT_NEAR(arm->getPositionY(), 11.0f, 0.01f);  // a quarter of the way to frame 24
    EXPECT_NEAR(arm->getColorTransform().alphaWeight, 0.875f, 1e-4f);
    // The image changes when the move towards its keyframe begins, not when it arrives: frame 24
    // is still 18 frames away.
    EXPECT_EQ(arm->getImageName(), "arm_up.png");

    // Head's keyframe is at 6; eight frames in all are safely past it.
    frames(2);
    // A keyframe without values moves the bone to the defaults.
    EXPECT_EQ(head->getPosition(), Vec2(0, 0));
    EXPECT_EQ(head->getScaleX(), 1.0f);
    EXPECT_EQ(head->getScaleY(), 1.0f);

    frames(3);  // 11 frames: body short of its frame 12
    EXPECT_EQ(log.lines, (std::vector<std::string>{"start:0"}));
    // The events belong to frame 12 of body and fire on arrival. Checking at 11 and at 14 frames
    // brackets that moment without depending on the exact frame.
    frames(3);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"start:0", "event:step", "event:blink"}));
    // The angle stays at 370 and is not brought back to 10.
    EXPECT_NEAR(body->getRotationSkewX(), 370.0f, 0.01f);

    frames(32);  // 46 frames: arm short of its frame 48
    EXPECT_TRUE(source.particleKeys.empty());
    EXPECT_EQ(skeleton->getChildByName("fx_sparkle"), nullptr);
    // Fifty frames in all, past arm's keyframe at 48, which asks for the particle and is also
    // where the pose ends.
    frames(4);
    EXPECT_EQ(source.particleKeys, (std::vector<std::string>{"sparkle"}));
    auto* sparkle = dynamic_cast<QfParticleGroup*>(skeleton->getChildByName("fx_sparkle"));
    ASSERT_NE(sparkle, nullptr);
    EXPECT_EQ(sparkle->getPosition(), Vec2(3, 4));

    // The pose ended and its next one plays.
    EXPECT_EQ(skeleton->getPlayingPose(), 1);
    // The next pose starts before the end of the old one is reported, so a delegate told of the
    // end already finds the new pose playing.
    EXPECT_EQ(log.lines,
              (std::vector<std::string>{"start:0", "event:step", "event:blink", "start:1", "end:0"}));
}

TEST_F(SkeletonTest, QueuedPosesThenTheDataSourcesNext) {
    QfSkeleton* skeleton = makeRunning();
    ASSERT_NE(skeleton, nullptr);
    skeleton->playSequence({3, 1});
    // The first pose of a sequence starts at once; the queue keeps just those still to come.
    EXPECT_EQ(skeleton->getPoseSequence(), (std::vector<int>{1}));
    EXPECT_TRUE(skeleton->isPlaying(3));

    frames(9);  // "short" lasts 6 frames
    EXPECT_TRUE(skeleton->isPlaying(1));
    EXPECT_TRUE(skeleton->getPoseSequence().empty());
    EXPECT_EQ(skeleton->getBone("body")->getPosition(), Vec2(1, 1));

    frames(10);  // "wave" lasts 13 frames from its first frame
    // After 19 frames in all "wave" has not used up its 13; after 25 it has.
    EXPECT_TRUE(skeleton->isPlaying(1));
    frames(6);
    EXPECT_EQ(skeleton->getPlayingPose(), -1);  // nextPose gives none
    // Bones keep the values they ended on when no pose follows.
    EXPECT_NEAR(skeleton->getBone("arm")->getRotationSkewY(), 90.0f, 0.01f);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"start:3", "start:1", "end:3", "end:1"}));

    // Two idle seconds add nothing to the log, so a finished sequence neither restarts nor reports
    // its end again.
    frames(48);
    EXPECT_EQ(log.lines.size(), 4u);
}

TEST_F(SkeletonTest, PauseResumeAndStop) {
    QfSkeleton* skeleton = makeRunning();
    ASSERT_NE(skeleton, nullptr);
    QfBone* body = skeleton->getBone("body");
    skeleton->playPose(0, false);
    frames(3);
    skeleton->pausePose();
    EXPECT_TRUE(skeleton->isPaused());
    const Vec2 held = body->getPosition();
    frames(10);
    EXPECT_EQ(body->getPosition(), held);

    skeleton->resumePose();
    EXPECT_FALSE(skeleton->isPaused());
    // Three frames before the pause and three after make six played frames, so y is 25 as in
    // uninterrupted playback; the ten paused frames don't count.
    frames(3);
    EXPECT_NEAR(body->getPositionY(), 25.0f, 0.01f);

    skeleton->pausePose();
    skeleton->playPose(0, false);  // playing resumes first
    EXPECT_FALSE(skeleton->isPaused());

    skeleton->stopPose();
    EXPECT_EQ(skeleton->getPlayingPose(), -1);
    EXPECT_EQ(skeleton->getActionByTag(QfSkeleton::kEndPoseTag), nullptr);
    EXPECT_EQ(body->getNumberOfRunningActions(), 0u);
    // Sixty frames outlast the pose's 48, so an end action left behind would have logged an end.
    // Stopping reports none.
    frames(60);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"start:0", "start:0"}));
}

TEST_F(SkeletonTest, DataSourceImagesReplaceTheFilesImages) {
    // Replacements are set before creation because the bones of the initial pose ask for their
    // images while being built.
    source.images["body/body"] = "arm.png";
    source.images["arm/arm_up"] = "arm_alt.png";
    QfSkeleton* skeleton = makeRunning();
    ASSERT_NE(skeleton, nullptr);
    EXPECT_EQ(skeleton->getBone("body")->getImageName(), "arm.png");
    // With no replacement for this bone, the name passed in comes back.
    EXPECT_EQ(skeleton->boneImage("head", "head", "head.png"), "head.png");
    skeleton->playPose(0, false);
    frames(3);
    // The file's "arm_up.png" is replaced during playback as well, so motions ask the data source
    // too.
    EXPECT_EQ(skeleton->getBone("arm")->getImageName(), "arm_alt.png");
}

TEST_F(SkeletonTest, BonesDrawThroughTheirColourTransform) {
    QfSkeleton* skeleton = make();
    ASSERT_NE(skeleton, nullptr);
    QfBone* arm = skeleton->getBone("arm");
    engine::Node* badge = engine::Node::create();
    badge->setOpacity(200);
    arm->addChild(badge);
    auto draw = [&] {
        // A new renderer for each pass keeps nodes drawn earlier out of the list, so the result
        // tells whether arm was drawn this time.
        engine::Renderer renderer;
        skeleton->visit(&renderer, engine::AffineTransform::IDENTITY);
        renderer.render();
        std::vector<const engine::Node*> drawn = renderer.getDrawnNodes();
        return std::find(drawn.begin(), drawn.end(), arm) != drawn.end();
    };

    EXPECT_TRUE(draw());
    EXPECT_EQ(arm->getGLProgramState(), arm->getDefaultGLProgramState());

    // Four weights come first, then four offsets, in the order red, green, blue, alpha. A
    // transform that changes something makes the bone switch to the skeleton shader.
    arm->setColorTransform(QfColorTransform(1, 0.5f, 1, 0.6f, 0, 10, 0, 0));
    EXPECT_TRUE(draw());
    engine::GLProgramState* state = arm->getGLProgramState();
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->getGLProgram(), engine::GLProgramCache::getInstance()->getGLProgram("QfSkeletonShader"));
    EXPECT_EQ(state->getUniformFloats("u_weights"), (std::vector<float>{1, 0.5f, 1, 0.6f}));
    EXPECT_EQ(state->getUniformFloats("u_offsets"), (std::vector<float>{0, 10, 0, 0}));
    EXPECT_EQ(badge->getDisplayedOpacity(), 120);  // 200 * (0.6 * 255) / 255
    // The shared program got the bone's values when the bone drew.
    engine::GLProgram* program = state->getGLProgram();
    EXPECT_EQ(program->getUniformFloats(program->getUniformLocation("u_weights")),
              (std::vector<float>{1, 0.5f, 1, 0.6f}));

    arm->setColorTransform(QfColorTransform());
    EXPECT_TRUE(draw());
    // Going back to the neutral transform must also undo the shader switch, or the bone would stay
    // on the special program.
    EXPECT_EQ(arm->getGLProgramState(), arm->getDefaultGLProgramState());

    // An alpha weight of 0 with no alpha offset leaves nothing to see, so the bone skips its draw.
    arm->setColorTransform(QfColorTransform(1, 1, 1, 0, 0, 0, 0, 0));
    EXPECT_FALSE(draw());
    // The colour is made neutral again first, so that the zero scale alone can account for the
    // missing draw.
    arm->setColorTransform(QfColorTransform());
    arm->setScaleY(0);
    EXPECT_FALSE(draw());
}

TEST_F(SkeletonTest, AddSkeletonPlacesAndPlays) {
    engine::Node* parent = engine::Node::create();
    runInScene(parent);
    frame(0);
    // Without a parent, or with a skeleton that can't be created, the result is null.
    EXPECT_EQ(source.addSkeleton("mummy", 0, nullptr, Vec2(), true), nullptr);
    EXPECT_EQ(source.addSkeleton("nothing", 0, parent, Vec2(), true), nullptr);

    QfSkeleton* still = source.addSkeleton("mummy", 0, parent, Vec2(7, 8), false);
    ASSERT_NE(still, nullptr);
    EXPECT_EQ(still->getParent(), parent);
    EXPECT_EQ(still->getPosition(), Vec2(7, 8));
    // Not playing means the initial pose is built and placed but no end is scheduled.
    EXPECT_EQ(still->getActionByTag(QfSkeleton::kEndPoseTag), nullptr);

    QfSkeleton* playing = source.addSkeleton("mummy", 0, parent, Vec2(), true);
    ASSERT_NE(playing, nullptr);
    EXPECT_NE(playing->getActionByTag(QfSkeleton::kEndPoseTag), nullptr);
    // One action on the bone shows that its motions really run, beyond the end action on the
    // skeleton itself.
    EXPECT_EQ(playing->getBone("body")->getNumberOfRunningActions(), 1u);
}

}  // namespace
