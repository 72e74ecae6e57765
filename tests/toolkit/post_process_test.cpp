// QfPostProcessNode: the two render passes of each frame, the program and uniforms they draw with, and
// the built-in shader sources; with the render targets and program states of the engine layer.
#include "toolkit/nodes/QfPostProcessNode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/autorelease_pool.h"
#include "engine/director.h"
#include "engine/frame_buffer.h"
#include "engine/gl_program.h"
#include "engine/gl_program_cache.h"
#include "engine/gl_program_state.h"
#include "engine/render_texture.h"
#include "engine/renderer.h"
#include "engine/scene.h"
#include "engine/shaded_sprite.h"
#include "engine/sprite.h"
#include "engine/texture2d.h"
#include "foundation/QfGLView.h"
#include "support/shared_state.h"
#include "toolkit/nodes/QfShaders.h"

using engine::Rect;
using engine::Size;
using engine::Vec2;
using Nodes = std::vector<const engine::Node*>;

namespace {

// Fixture for the node tests. Each test starts with a 480 x 320 view and a running scene, and
// frames are advanced by hand, so that what was drawn can be read back after every one of them.
class PostProcessTest : public qftest::SharedStateTest {
  protected:
    void SetUp() override {
        SharedStateTest::SetUp();
        // The view comes before any node is made, because a new node takes its size and position
        // from the director's visible size.
        director()->setOpenGLView(QfGLView::createWithRect("game", Rect(0, 0, 480, 320)));
        scene = engine::Scene::create();
        director()->runWithScene(scene);
    }
    static engine::Director* director() { return engine::Director::getInstance(); }
    static void frame() { director()->runFrame(1.0f / 60); }
    static Nodes drawn() { return director()->getRenderer()->getDrawnNodes(); }
    // The node in the scene with one child sprite.
    QfPostProcessNode* node(engine::Sprite** child = nullptr) {
        QfPostProcessNode* post = QfPostProcessNode::create();
        // EXPECT rather than ASSERT: the fatal form returns from the function without a value,
        // which a helper with a return type can't do.
        EXPECT_NE(post, nullptr);
        engine::Sprite* sprite = engine::Sprite::create();
        post->addChild(sprite);
        scene->addChild(post);
        if (child) *child = sprite;
        return post;
    }
    // Builds a program from two sources and reports a failure to compile or link as a test
    // failure. The caller still gets the pointer, null included, so the link check is made only
    // when there is a program.
    static engine::GLProgram* program(const char* vs, const char* fs) {
        engine::GLProgram* p = engine::GLProgram::createWithByteArrays(vs, fs);
        EXPECT_NE(p, nullptr);
        if (p) {
            EXPECT_TRUE(p->isLinked());
        }
        return p;
    }
    // Reads the values back from the program itself, not from the program state that holds them
    // until the draw. Comparing the two shows whether a uniform was merely stored or really handed
    // over. Empty means nothing has been applied yet.
    static std::vector<float> applied(engine::GLProgram* p, const char* uniform) {
        return p->getUniformFloats(p->getUniformLocation(uniform));
    }
    // The vertex half for tests that bring just a fragment source, since program() needs both.
    static const char* texturedVS() {
        return engine::getDefaultTexturedProgram()->getVertexShaderSource().c_str();
    }

    // A plain pointer; the fixture takes no reference of its own.
    engine::Scene* scene = nullptr;
};

}  // namespace

TEST_F(PostProcessTest, ANodeCoversTheVisibleSizeAndSitsAtItsCentre) {
    QfPostProcessNode* post = node();
    EXPECT_EQ(post->getContentSize(), Size(480, 320));
    EXPECT_EQ(post->getPosition(), Vec2(240, 160));
    // The box starts at the origin only if the node is anchored in its middle: 240 - 480 / 2 = 0
    // and 160 - 320 / 2 = 0.
    EXPECT_EQ(post->getBoundingBox(), Rect(0, 0, 480, 320));
    for (engine::RenderTexture* target : {post->getSceneTarget(), post->getOutputTarget()}) {
        EXPECT_EQ(target->getTexture()->getPixelsWide(), 480);
        EXPECT_EQ(target->getTexture()->getPixelsHigh(), 320);
        EXPECT_EQ(target->getSprite()->getPosition(), Vec2(240, 160));
        // OpenGL keeps the bottom row of a rendered texture first, so each sprite is flipped to
        // show its picture upright.
        EXPECT_TRUE(target->getSprite()->isFlippedY());
    }
    // The scene target is hidden because its picture reaches the screen through the output target;
    // drawn directly as well, the children would appear twice.
    EXPECT_FALSE(post->getSceneTarget()->isVisible());
    EXPECT_TRUE(post->getOutputTarget()->isVisible());

    // A visible size with a fraction: the targets take whole points.
    director()->getOpenGLView()->setFrameSize(1000, 700);
    // NO_BORDER uses the larger of the two scales, 1000 / 480 = 2.083 and 700 / 320 = 2.1875. The
    // visible width is then 1000 / 2.1875, about 457.14 points, while the height stays 320.
    director()->getOpenGLView()->setDesignResolutionSize(480, 320, engine::ResolutionPolicy::NO_BORDER);
    const Size visible = director()->getVisibleSize();
    // Makes sure the width really has a fraction. With a whole width the checks below could not
    // tell a cut size from an uncut one.
    ASSERT_NE(visible.width, static_cast<float>(static_cast<int>(visible.width)));
    QfPostProcessNode* cropped = QfPostProcessNode::create();
    EXPECT_EQ(cropped->getContentSize(), visible);
    // The node keeps the full 457.14 while the texture gets 457 pixels: the fraction is cut, not
    // rounded.
    EXPECT_EQ(cropped->getSceneTarget()->getTexture()->getPixelsWide(), static_cast<int>(visible.width));
    EXPECT_EQ(cropped->getPosition(), Vec2(visible.width / 2, visible.height / 2));
}

TEST_F(PostProcessTest, WithTheDefaultProgramTheChildrenShowThroughTwoCopies) {
    engine::Sprite* child = nullptr;
    QfPostProcessNode* post = node(&child);
    engine::ShadedSprite* sceneSprite = post->getSceneTarget()->getSprite();
    engine::ShadedSprite* outputSprite = post->getOutputTarget()->getSprite();
    EXPECT_EQ(sceneSprite->getGLProgram(), engine::getDefaultTexturedProgram());
    EXPECT_EQ(engine::GLProgramCache::getInstance()->getGLProgram(
                  engine::ShaderNames::PROGRAM_POSITION_TEXTURE_COLOR),
              engine::getDefaultTexturedProgram());

    // Two frames, to tell what starts anew each frame from what adds up: the pass lists hold one
    // entry both times, while the pass and apply counts go from 1 to 2.
    for (int i = 0; i < 2; ++i) {
        frame();
        // The child only into the scene target, its copy into the output, and the output on screen.
        EXPECT_EQ(drawn(), (Nodes{child, sceneSprite, outputSprite}));
        ASSERT_EQ(post->getSceneTarget()->getPasses().size(), 1u);
        ASSERT_EQ(post->getOutputTarget()->getPasses().size(), 1u);
        // Looked up again in each round, because every frame records new passes.
        const engine::RenderTexture::Pass& scenePass = post->getSceneTarget()->getPasses()[0];
        const engine::RenderTexture::Pass& outputPass = post->getOutputTarget()->getPasses()[0];
        EXPECT_EQ(scenePass.drawnNodes, (Nodes{child}));
        EXPECT_EQ(outputPass.drawnNodes, (Nodes{sceneSprite}));
        for (const auto* pass : {&scenePass, &outputPass}) {
            EXPECT_TRUE(pass->cleared);
            // Transparent black, so places no child covers stay see-through when the output is
            // drawn over the scene.
            EXPECT_EQ(pass->clearColor, engine::Color4F(0, 0, 0, 0));
        }
        EXPECT_EQ(post->getSceneTarget()->getPassCount(), i + 1u);
        EXPECT_EQ(sceneSprite->getGLProgramState()->getApplyCount(), i + 1u);
    }
    EXPECT_EQ(post->getOutputTarget()->getFrameBuffer()->getClearColor(), engine::Color4F(0, 0, 0, 0));

    // Hidden: no pass at all.
    post->setVisible(false);
    frame();
    EXPECT_TRUE(drawn().empty());
    // Still 2 after a third frame: hiding the node skips the work of the passes, not just the
    // final picture.
    EXPECT_EQ(post->getSceneTarget()->getPassCount(), 2u);
}

// Follows a uniform from the node's setter into the program state and, when the frame renders, on
// into the program. A state keeps its values between frames, so a value set once stays in force
// until it is changed.
TEST_F(PostProcessTest, UniformsReachTheProgramOncePerFrame) {
    QfPostProcessNode* post = node();
    engine::GLProgram* blur = program(QfShaders::Blur::getVSSourceWithCrossReference(),
                                      QfShaders::Blur::getPSSourceWithEightCoord());
    blur->retain();  // read after the node lets it go
    post->setGLProgram(blur);
    ASSERT_EQ(post->getSceneTarget()->getSprite()->getGLProgram(), blur);
    // The effect is applied once, while the scene picture is copied into the output. With the
    // program on both sprites the blur would run twice.
    EXPECT_EQ(post->getOutputTarget()->getSprite()->getGLProgram(), engine::getDefaultTexturedProgram());

    post->setUniformFloat("u_blurOffsetX", 0.25f);
    post->setUniformFloat("u_blurOffsetY", 0.5f);
    post->setUniformFloat("u_undeclared", 1.0f);          // kept, never handed to the program
    EXPECT_TRUE(applied(blur, "u_blurOffsetX").empty());  // nothing before the frame renders
    frame();
    EXPECT_EQ(applied(blur, "u_blurOffsetX"), std::vector<float>{0.25f});
    EXPECT_EQ(applied(blur, "u_blurOffsetY"), std::vector<float>{0.5f});
    // Two uniforms and one draw make one use: the values are handed over together, not with a use
    // for each setter.
    EXPECT_EQ(blur->getUseCount(), 1u);
    EXPECT_EQ(post->getGLProgramState()->getUniformFloats("u_undeclared"), std::vector<float>{1.0f});

    post->setUniformFloat("u_blurOffsetX", 0.75f);
    frame();
    EXPECT_EQ(applied(blur, "u_blurOffsetX"), std::vector<float>{0.75f});
    EXPECT_EQ(blur->getUseCount(), 2u);
    // Frames are numbered from 0 and the total has already moved on when runFrame returns, so the
    // frame just drawn is the total minus one.
    EXPECT_EQ(post->getGLProgramState()->getLastAppliedFrame(), director()->getTotalFrames() - 1);

    // Vector uniforms, on a state of the game's own.
    engine::GLProgram* wave = program(texturedVS(), QfShaders::Shockwave::getPSSourceWithFourPoints());
    engine::GLProgramState* state = engine::GLProgramState::create(wave);
    // Replaces the program and the stored values together. The setters below write into this new
    // state, and since the test holds the same pointer it can look at them directly.
    post->setGLProgramState(state);
    post->setUniformVec2("pt1", Vec2(0.5f, 0.25f));
    post->setUniformVec3("pt2", engine::Vec3(1, 2, 3));
    post->setUniformVec4("u_time", engine::Vec4(0.1f, 0.2f, 0.3f, 0.4f));
    // Nothing set for the blur has come along; the names are those set since the swap.
    EXPECT_EQ(state->getUniformNames(), (std::vector<std::string>{"pt1", "pt2", "u_time"}));
    EXPECT_EQ(state->getUniformFloats("pt2"), (std::vector<float>{1, 2, 3}));
    frame();
    EXPECT_EQ(applied(wave, "pt1"), (std::vector<float>{0.5f, 0.25f}));
    EXPECT_EQ(applied(wave, "u_time"), (std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f}));
    EXPECT_EQ(blur->getUseCount(), 2u);  // no longer drawn with
    blur->release();
}

TEST_F(PostProcessTest, TheTargetsEnterAndExitWithTheNode) {
    QfPostProcessNode* post = node();
    EXPECT_TRUE(post->getSceneTarget()->isRunning());
    EXPECT_TRUE(post->getOutputTarget()->getSprite()->isRunning());
    // Removing the node drops the scene's reference, so the test takes its own to be able to look
    // at the targets afterwards.
    post->retain();
    post->removeFromParent();
    EXPECT_FALSE(post->getSceneTarget()->isRunning());
    EXPECT_FALSE(post->getOutputTarget()->isRunning());
    EXPECT_FALSE(post->getOutputTarget()->getSprite()->isRunning());
    post->release();
}

// Nested passes: b belongs to the inner target, while a and c, drawn before and after it, belong
// to the outer one. The end of the inner pass must therefore give drawing back to the outer pass
// and not to the screen.
TEST_F(PostProcessTest, APassBegunInsideAnotherKeepsItsOwnDraws) {
    engine::RenderTexture* outer = engine::RenderTexture::create(64, 32);
    engine::RenderTexture* inner = engine::RenderTexture::create(16, 16);
    ASSERT_NE(outer, nullptr);
    ASSERT_NE(inner, nullptr);
    // A target without area can't be made; create gives null instead of an empty texture.
    EXPECT_EQ(engine::RenderTexture::create(0, 10), nullptr);
    engine::Sprite* a = engine::Sprite::create();
    engine::Sprite* b = engine::Sprite::create();
    engine::Sprite* c = engine::Sprite::create();
    engine::Renderer* renderer = director()->getRenderer();
    const engine::AffineTransform& identity = engine::AffineTransform::IDENTITY;

    outer->begin();
    a->visit(renderer, identity);
    inner->beginWithClear(1, 0, 0, 1);
    b->visit(renderer, identity);
    inner->end();
    c->visit(renderer, identity);
    outer->end();
    // The visits above only queue their draws. The passes are read after render() has carried the
    // queue out.
    renderer->render();
    ASSERT_EQ(outer->getPasses().size(), 1u);
    ASSERT_EQ(inner->getPasses().size(), 1u);
    EXPECT_EQ(outer->getPasses()[0].drawnNodes, (Nodes{a, c}));
    // begin() keeps what the target held before; clearing takes beginWithClear, which also sets
    // the colour checked below.
    EXPECT_FALSE(outer->getPasses()[0].cleared);
    EXPECT_EQ(inner->getPasses()[0].drawnNodes, (Nodes{b}));
    EXPECT_EQ(inner->getFrameBuffer()->getClearColor(), engine::Color4F(1, 0, 0, 1));
}

TEST(QfShadersTest, TheSourcesDeclareTheirUniformsAndWeights) {
    struct Case {
        const char* source;
        std::vector<std::string> uniforms;
        // Looked for as text in the source, so the spelling counts: 10.0 rewritten as 10. would
        // fail although the value is the same.
        std::vector<std::string> numbers;
    };
    const std::vector<Case> cases = {
        {QfShaders::Blur::getVSSourceWithCrossReference(),
         {"u_MVPMatrix", "u_blurOffsetX", "u_blurOffsetY"},
         {"1.384615", "3.230769"}},
        {QfShaders::Blur::getVSSourceWithNeighboursReference(),
         {"u_MVPMatrix", "u_blurOffsetX", "u_blurOffsetY"},
         {"-u_blurOffsetX"}},
        {QfShaders::Blur::getPSSourceWithEightCoord(),
         {"u_texture"},
         {"0.166720", "0.120794", "0.087526", "9.0"}},
        {QfShaders::Blur::getPSSourceWithTwentyFourPatch(),
         {"u_texture", "u_blurOffsetX", "u_blurOffsetY"},
         {"0.054765", "0.050386", "0.046358", "0.039241", "0.036103", "0.028117", "25.0"}},
        {QfShaders::Shockwave::getPSSourceWithFourPoints(),
         {"u_texture", "pt1", "pt2", "pt3", "pt4", "u_time"},
         {"0.1", "10.0", "0.8"}},
    };
    for (const Case& c : cases) {
        ASSERT_NE(c.source, nullptr);
        // A fresh program for each source, so no names are left over from the case before.
        engine::GLProgram p;
        // Paired with a source that declares nothing, so the names are this source's own.
        ASSERT_TRUE(p.initWithByteArrays(c.source, "void main() {}"));
        ASSERT_TRUE(p.link());
        // The whole list is compared, order included, so an extra, missing or moved uniform fails.
        // The source is printed to show which case it was.
        EXPECT_EQ(p.getUniformNames(), c.uniforms) << c.source;
        for (const std::string& number : c.numbers)
            EXPECT_NE(std::string(c.source).find(number), std::string::npos) << number;
    }
}
