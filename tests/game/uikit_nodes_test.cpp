// The game's scene-file node classes and its streak action, on the real director: the haptic button
// under injected touches, the blur node's program and tweens, the sound cue node under a timeline, and the
// particle trail along its arc.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "QfAudioEngine/QfSoundEventManager.h"
#include "engine/director.h"
#include "engine/gl_program.h"
#include "engine/gl_program_cache.h"
#include "engine/gl_program_state.h"
#include "engine/render_texture.h"
#include "engine/scene.h"
#include "engine/shaded_sprite.h"
#include "foundation/AutoClassManager.h"
#include "foundation/QfGLView.h"
#include "foundation/QfNodeKit.h"
#include "foundation/QfValue.h"
#include "game/core/natru/BlurNode.h"
#include "game/core/natru/SFXNode.h"
#include "game/core/natru/StreakTo.h"
#include "game/core/natru/TapticBtn.h"
#include "game/game_test_support.h"
#include "ndk/android_log.h"
#include "support/touch_injector.h"
#include "toolkit/particles/QfParticleGroup.h"
#include "toolkit/scene_loader_support.h"
#include "toolkit/scenefiles/RapidCCB.h"

using engine::Size;
using engine::Vec2;
using Names = std::vector<std::string>;

namespace {

using gametest::kFrame;
using gametest::RecordingSounds;

// The haptic requests, in order: "play 5", "prepare 6", ...
class RecordingTapticBtn : public natru::TapticBtn {
  public:
    static RecordingTapticBtn* create() {
        auto* button = new RecordingTapticBtn();
        if (!button->init()) {
            delete button;
            return nullptr;
        }
        button->autorelease();
        return button;
    }
    Names requests;

  protected:
    void playTaptic(int kind) override { requests.push_back("play " + std::to_string(kind)); }
    void prepareTaptic(int kind) override { requests.push_back("prepare " + std::to_string(kind)); }
};

class UikitNodesTest : public qftest::SceneFileTest {
  protected:
    void SetUp() override {
        SceneFileTest::SetUp();
        AutoClassManager::sharedManager()->registerAutoClass(
            "QfSoundEventManager", []() -> engine::Ref* { return RecordingSounds::createInstance(); });
        RapidCCB::registerClass(
            "TapticBtn", [] { return natru::TapticBtn::create(); }, natru::TapticBtn::onCCBCreated);
        RapidCCB::registerClass(
            "SFXNode", [] { return natru::SFXNode::create(); }, natru::SFXNode::onCCBCreated);
        RapidCCB::registerClass(
            "BlurNode", [] { return natru::BlurNode::create(); }, nullptr);
        stage = engine::Scene::create();
        engine::Director::getInstance()->runWithScene(stage);
        frame(kFrame);
    }
    static Names& played() {
        return static_cast<RecordingSounds*>(QfSoundEventManager::sharedManager())->played;
    }
    void frames(int count) {
        for (int i = 0; i < count; ++i) frame(kFrame);
    }
    void press(const Vec2& at) {
        const Vec2 p = TouchInjector::toScreen(at);
        touches.begin(1, p.x, p.y);
    }
    void release(const Vec2& at) {
        const Vec2 p = TouchInjector::toScreen(at);
        touches.end(1, p.x, p.y);
    }

    engine::Scene* stage = nullptr;
    TouchInjector touches{true, kFrame};
};

}  // namespace

// TapticBtn

// A press shrinks the content diagonal by 4.8 * sqrt(2) points and the release restores the scale
// exactly, whatever scale the button had; each press plays the press feedback and prepares the release
// one, each release plays it. The factor is worked out once, on the first press.
TEST_F(UikitNodesTest, ATapticButtonShrinksWhilePressedAndAsksForFeedback) {
    RecordingTapticBtn* button = RecordingTapticBtn::create();
    ASSERT_NE(button, nullptr);
    button->setContentSize(Size(48, 64));  // diagonal 80
    button->setScale(2.0f);
    button->setPosition(Vec2(200, 150));
    stage->addChild(button);
    frame(kFrame);
    const float factor = 1.0f - 6.788225f / 80.0f;

    press(Vec2(200, 150));
    EXPECT_TRUE(button->isHighlighted());
    EXPECT_FLOAT_EQ(button->getPressScale(), factor);
    EXPECT_FLOAT_EQ(button->getScaleX(), 2.0f * factor);
    EXPECT_FLOAT_EQ(button->getScaleY(), 2.0f * factor);
    EXPECT_EQ(button->requests, (Names{"play 5", "prepare 6"}));

    release(Vec2(200, 150));
    EXPECT_FLOAT_EQ(button->getScaleX(), 2.0f);
    EXPECT_FLOAT_EQ(button->getScaleY(), 2.0f);
    EXPECT_EQ(button->requests, (Names{"play 5", "prepare 6", "play 6"}));

    // A changed size later keeps the first factor, so press and release stay symmetric.
    button->setContentSize(Size(10, 10));
    button->setHighlighted(true);
    EXPECT_FLOAT_EQ(button->getScaleX(), 2.0f * factor);
    button->setHighlighted(false);
    EXPECT_FLOAT_EQ(button->getScaleX(), 2.0f);
}

// Buttons whose factor comes out zero or below never scale (a content diagonal of 4.8 * sqrt(2) points or
// less, or no content at all), but still ask for their feedback; other state changes do neither.
TEST_F(UikitNodesTest, ATapticButtonTooSmallToShrinkStillAsksForFeedback) {
    struct Case {
        Size size;
        float factor;
    };
    for (const Case& c : {Case{Size(0, 0), 0.0f}, Case{Size(3, 4), 1.0f - 6.788225f / 5.0f}}) {
        SCOPED_TRACE(c.size.width);
        RecordingTapticBtn* button = RecordingTapticBtn::create();
        button->setContentSize(c.size);
        button->setSelected(true);
        button->setEnabled(false);
        button->setEnabled(true);
        EXPECT_TRUE(button->requests.empty());
        button->setHighlighted(true);
        EXPECT_FLOAT_EQ(button->getPressScale(), c.factor);
        EXPECT_FLOAT_EQ(button->getScaleX(), 1.0f);
        button->setHighlighted(false);
        EXPECT_FLOAT_EQ(button->getScaleY(), 1.0f);
        EXPECT_EQ(button->requests, (Names{"play 5", "prepare 6", "play 6"}));
    }
}

// Loaded from a scene file, the button's highlighted look takes the pale tint and the normal look's title
// colour, and the normal look stays as the file set it.
TEST_F(UikitNodesTest, ATapticButtonFromASceneFileGetsItsHighlightedLook) {
    dir.write("btn.png", qftest::encodePng(40, 20, std::vector<unsigned char>(40 * 20 * 4, 200), 4));
    scene("taptic.ccb", R"({ node: { type: "CCNode", props: { name: "root" }, children: [ {
        type: "CCButton", customClass: "TapticBtn",
        props: { name: "b", frameNormal: ["", "btn.png"], colorNormal: [1, 0, 0], titleColorNormal: [0, 0, 1] }
    } ] } })");
    engine::Node* root = RapidCCB::node("taptic.ccb");
    ASSERT_NE(root, nullptr);
    auto* button = dynamic_cast<natru::TapticBtn*>(QfNodeKit::getChildByName(root, "b", true));
    ASSERT_NE(button, nullptr);
    using State = QfUIButton::State;
    EXPECT_EQ(button->getColorForState(State::Highlighted), engine::Color3B(230, 230, 230));
    EXPECT_EQ(button->getTitleColorForState(State::Highlighted), engine::Color3B(0, 0, 255));
    EXPECT_EQ(button->getColorForState(State::Normal), engine::Color3B(255, 0, 0));
    EXPECT_TRUE(button->isCascadeColorEnabled());

    button->setHighlighted(true);
    EXPECT_EQ(button->getColor(), engine::Color3B(230, 230, 230));
    button->setHighlighted(false);
    EXPECT_EQ(button->getColor(), engine::Color3B(255, 0, 0));
}

// SFXNode

// A timeline's visibility keys are the node's sound cues: each key that shows it plays its event (hiding
// plays nothing), and the node's own visibility never changes. Without an event, or with one that is not
// a text, the same timeline stays silent.
TEST_F(UikitNodesTest, ASoundCueNodePlaysItsEventWhenATimelineShowsIt) {
    auto file = [](const std::string& dict) {
        return R"({ sequences: [ { id: 0, name: "Default", duration: 1 } ],
          node: { type: "CCNode", props: { name: "root" }, children: [ {
            type: "CCNode", customClass: "SFXNode", customDict: ")" +
               dict + R"(",
            props: { name: "cue", visible: false },
            splines: [ { sequence: 0, visible: [
                { time: 0.25, visible: true }, { time: 0.5, visible: false }, { time: 0.75, visible: true } ] } ]
          } ] } })";
    };
    struct Case {
        const char* name;
        std::string dict;
        Names played;
    };
    const Case cases[] = {
        {"event", R"({\"event\": \"sfx_star\"})", {"sfx_star", "sfx_star"}},
        {"none", "{}", {}},
        {"number", R"({\"event\": 7})", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        played().clear();
        scene(std::string(c.name) + ".ccb", file(c.dict));
        engine::Node* root = RapidCCB::node(std::string(c.name) + ".ccb");
        ASSERT_NE(root, nullptr);
        auto* cue = dynamic_cast<natru::SFXNode*>(QfNodeKit::getChildByName(root, "cue", true));
        ASSERT_NE(cue, nullptr);
        stage->addChild(root);
        frames(4);  // 0.125 s: before the first key
        EXPECT_TRUE(played().empty());
        frames(8);  // 0.375 s: the first key has shown it
        EXPECT_EQ(played().size(), c.played.empty() ? 0u : 1u);
        frames(24);
        EXPECT_EQ(played(), c.played);
        EXPECT_TRUE(cue->isVisible());  // as constructed; the file's "visible: false" is a cue too
        root->removeFromParent();
    }
}

// BlurNode

// The blur node covers the visible screen with its targets, draws through the cached "NatruBlurNode"
// program (its blur uniforms set, the radius at 0), and a second node shares that program.
TEST_F(UikitNodesTest, ABlurNodeCoversTheScreenAndDrawsThroughTheCachedBlurProgram) {
    natru::BlurNode* node = natru::BlurNode::create();
    ASSERT_NE(node, nullptr);
    const Size visible = engine::Director::getInstance()->getVisibleSize();
    const Vec2 centre =
        engine::Director::getInstance()->getVisibleOrigin() + Vec2(visible.width / 2, visible.height / 2);
    EXPECT_EQ(node->getContentSize(), visible);
    EXPECT_EQ(node->getPosition(), centre);
    EXPECT_EQ(node->getSceneTarget()->getSprite()->getPosition(), centre);
    EXPECT_EQ(node->getOutputTarget()->getSprite()->getPosition(), centre);

    engine::GLProgram* program = engine::GLProgramCache::getInstance()->getGLProgram("NatruBlurNode");
    ASSERT_NE(program, nullptr);
    engine::GLProgramState* state = node->getProgramState();
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->getGLProgram(), program);
    EXPECT_EQ(node->getSceneTarget()->getSprite()->getGLProgramState(), state);
    for (const char* uniform : {"resolution", "blurRadius", "sampleNum", "u_texture"}) {
        const auto& names = program->getUniformNames();
        EXPECT_NE(std::find(names.begin(), names.end(), uniform), names.end()) << uniform;
    }
    EXPECT_EQ(state->getUniformFloats("blurRadius"), std::vector<float>{0.0f});
    EXPECT_EQ(state->getUniformFloats("sampleNum"), std::vector<float>{8.0f});
    EXPECT_EQ(state->getUniformFloats("resolution"), (std::vector<float>{visible.width, visible.height}));

    natru::BlurNode* second = natru::BlurNode::create();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->getProgramState()->getGLProgram(), program);
    EXPECT_NE(second->getProgramState(), state);
}

// blur() tweens the radius 0 -> 5 and clear() 20 -> 0, each over 0.5 s; a new tween replaces the running
// one, and keys other than the radius reach no uniform.
TEST_F(UikitNodesTest, BlurAndClearTweenTheRadius) {
    natru::BlurNode* node = natru::BlurNode::create();
    ASSERT_NE(node, nullptr);
    stage->addChild(node);
    auto radius = [node] { return node->getProgramState()->getUniformFloats("blurRadius").at(0); };

    node->blur();
    frames(8);  // 0.25 s
    EXPECT_FLOAT_EQ(radius(), 2.5f);
    node->clear();
    frames(4);  // 0.125 s into the clear
    EXPECT_FLOAT_EQ(radius(), 15.0f);
    frames(12);
    EXPECT_FLOAT_EQ(radius(), 0.0f);
    EXPECT_EQ(node->getNumberOfRunningActions(), 0u);
    node->blur();
    frames(20);
    EXPECT_FLOAT_EQ(radius(), 5.0f);

    node->updateTweenAction(3.0f, "sampleNum");
    EXPECT_EQ(node->getProgramState()->getUniformFloats("sampleNum"), std::vector<float>{8.0f});
}

// StreakTo

// The arc: it starts and ends on the points, and at any moment in between the height has covered more of
// its way than the width (the height rises early, the width follows late).
TEST_F(UikitNodesTest, TheStreakPathArcsFromStartToEnd) {
    const Vec2 start(10, 20), end(110, 220);
    EXPECT_EQ(natru::StreakTo::pathPoint(start, end, 0.0f), start);
    const Vec2 last = natru::StreakTo::pathPoint(start, end, 1.0f);
    EXPECT_FLOAT_EQ(last.x, end.x);
    EXPECT_FLOAT_EQ(last.y, end.y);
    // t = 0.5: eased sin(pi / 4); x follows t'^2 (3 - 2 t'), y follows 1 - (1 - t')^3.
    const float e = std::sin(static_cast<float>(M_PI) / 4);
    const Vec2 mid = natru::StreakTo::pathPoint(start, end, 0.5f);
    EXPECT_NEAR(mid.x, 10 + 100 * e * e * (3 - 2 * e), 1e-3);
    EXPECT_NEAR(mid.y, 20 + 200 * (1 - std::pow(1 - e, 3.0f)), 1e-3);
    for (float t = 0.1f; t < 1.0f; t += 0.1f) {
        const Vec2 p = natru::StreakTo::pathPoint(start, end, t);
        EXPECT_GT((p.y - start.y) / 200, (p.x - start.x) / 100) << t;
    }
}

// A streak refuses an empty particle name, equal points and a rate that is not positive; a valid one
// emits every 1 / rate seconds.
TEST_F(UikitNodesTest, AStreakRefusesWhatCannotMakeATrail) {
    struct Case {
        const char* name;
        Vec2 end;
        float rate;
        bool made;
    };
    const Case cases[] = {
        {"px", Vec2(5, 5), 50, true}, {"", Vec2(5, 5), 50, false},   {"px", Vec2(0, 0), 50, false},
        {"px", Vec2(5, 5), 0, false}, {"px", Vec2(5, 5), -1, false}, {"px", Vec2(5, 5), NAN, false},
    };
    for (const Case& c : cases) {
        natru::StreakTo* streak = natru::StreakTo::create(0.8f, c.name, Vec2(0, 0), c.end, c.rate);
        EXPECT_EQ(streak != nullptr, c.made) << "'" << c.name << "' " << c.end.x << " " << c.rate;
        if (streak) {
            EXPECT_FLOAT_EQ(streak->getEmissionInterval(), 0.02f);
        }
    }
}

// Fired between two nodes, the streak runs on the runner from the centre of one to the centre of the other,
// in the runner's space, and drops the particle effect at the current point of the arc each time the
// emission interval has passed; it ends on the end point. Without any of its nodes it does nothing.
TEST_F(UikitNodesTest, AFiredStreakDropsParticlesAlongTheArcOnTheRunner) {
    dir.write("px_dot.png", qftest::encodePng(8, 8, std::vector<unsigned char>(8 * 8 * 4, 255), 4));
    scene("px_trail.ccb", R"({ node: { type: "CCNode", props: { name: "px_trail" }, children: [ {
        type: "CCParticleSystem",
        props: { name: "dot", texture: ["", "px_dot.png"], emissionRate: 10, duration: 5, totalParticles: 4,
                 life: [0.5, 0] } } ] } })");
    engine::Node* from = engine::Node::create();
    from->setContentSize(Size(40, 20));
    from->setPosition(Vec2(30, 40));  // centre (50, 50)
    engine::Node* to = engine::Node::create();
    to->setContentSize(Size(20, 20));
    to->setPosition(Vec2(390, 240));  // centre (400, 250)
    engine::Node* runner = engine::Node::create();
    runner->setPosition(Vec2(100, 50));
    for (engine::Node* node : {from, to, runner}) stage->addChild(node);

    EXPECT_EQ(natru::StreakTo::fire(0.8f, "px_trail", 50, nullptr, to, runner), nullptr);
    EXPECT_EQ(natru::StreakTo::fire(0.8f, "px_trail", 50, from, to, nullptr), nullptr);
    EXPECT_EQ(runner->getNumberOfRunningActions(), 0u);

    natru::StreakTo* streak = natru::StreakTo::fire(0.8f, "px_trail", 50, from, nullptr, runner);
    EXPECT_EQ(streak, nullptr);
    streak = natru::StreakTo::fire(0.8f, "px_trail", 50, from, to, runner);
    ASSERT_NE(streak, nullptr);
    EXPECT_EQ(runner->getNumberOfRunningActions(), 1u);

    // Steps of 1/128 s: an emission every third step (3/128 >= 0.02 > 2/128).
    const Vec2 start(-50, 0), end(300, 200);  // the centres in the runner's space
    std::vector<Vec2> expected;
    for (int step = 1; step * (1.0f / 128) < 0.8f + 1e-6f; ++step) {
        frame(1.0f / 128);
        if (step == 1) {
            EXPECT_EQ(streak->getStartPoint(), start);
            EXPECT_EQ(streak->getEndPoint(), end);
        }
        if (step % 3 == 0) expected.push_back(natru::StreakTo::pathPoint(start, end, step / 128.0f / 0.8f));
    }
    frame(1.0f / 128);  // the last step of 0.8 s
    std::vector<Vec2> dropped;
    for (engine::Node* child : runner->getChildren())
        if (dynamic_cast<QfParticleGroup*>(child) && child->getName() == "px_trail")
            dropped.push_back(child->getPosition());
    ASSERT_EQ(dropped.size(), expected.size());  // 34: the last step comes too soon after the 102nd
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(dropped[i].x, expected[i].x, 1e-2) << i;
        EXPECT_NEAR(dropped[i].y, expected[i].y, 1e-2) << i;
    }
    EXPECT_EQ(runner->getNumberOfRunningActions(), 0u);
}
