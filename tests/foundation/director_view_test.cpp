/*
 * Exercises the game's director, GL view and shader program against the engine they extend. A
 * program built from shader texts or files listens for a custom event on the director's
 * dispatcher; dispatching it makes a live program reset, link and fetch its uniforms again, and
 * the listener count shows whether a registration is still there. The director, dispatcher and
 * autorelease pool are shared by the whole process, so two tests retain a program and then clear
 * the pool, which lets a single release decide when the destructor runs.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/autorelease_pool.h"
#include "engine/director.h"
#include "engine/event_custom.h"
#include "engine/event_dispatcher.h"
#include "engine/file_utils.h"
#include "engine/frame_buffer.h"
#include "foundation/QfDirector.h"
#include "foundation/QfGLProgram.h"
#include "foundation/QfGLView.h"
#include "foundation/QfTextureCache.h"
#include "support/image_fixtures.h"
#include "support/shared_state.h"

namespace {

// Each text declares one uniform, so finding u_tint later shows that the fragment text reached the
// linked program.
const char* const kVertex = "uniform mat4 u_mvp;\nvoid main() {}\n";
const char* const kFragment = "uniform vec4 u_tint;\nvoid main() {}\n";

std::vector<unsigned char> bytes(const std::string& text) {
    return std::vector<unsigned char>(text.begin(), text.end());
}

class DirectorViewTest : public qftest::SharedStateTest {
  protected:
    // Sends the event by name through the current director's dispatcher. The director comes from
    // getInstance(), which makes one when none exists.
    static void recreateRenderer() {
        QfDirector::getInstance()->getEventDispatcher()->dispatchCustomEvent("event_renderer_recreated");
    }
};

}  // namespace

TEST_F(DirectorViewTest, FirstUseInstallsTheGamesDirectorWithItsTextureCache) {
    engine::Director* director = QfDirector::getInstance();
    ASSERT_NE(dynamic_cast<QfDirector*>(director), nullptr);
    EXPECT_EQ(engine::Director::getInstance(), director);
    EXPECT_EQ(QfDirector::getInstance(), director);
    EXPECT_NE(dynamic_cast<QfTextureCache*>(director->getTextureCache()), nullptr);
    EXPECT_NE(director->getScheduler(), nullptr);

    QfDirector* game = static_cast<QfDirector*>(director);
    // The colour is set on the frame buffer and read back through the director, so both must work
    // on the same value.
    game->getDefaultFrameBuffer()->setClearColor(engine::Color4F(1, 0, 0, 1));
    EXPECT_EQ(director->getClearColor(), engine::Color4F(1, 0, 0, 1));

    // A director the engine already runs is the one returned.
    engine::Director::destroyInstance();
    // With no instance left, the engine's own accessor makes a plain director and the game's
    // accessor adopts it. A result of QfDirector::getInstance() is therefore a QfDirector only if
    // a dynamic_cast says so.
    engine::Director* plain = engine::Director::getInstance();
    EXPECT_EQ(QfDirector::getInstance(), plain);
    EXPECT_EQ(dynamic_cast<QfDirector*>(plain), nullptr);
}

TEST_F(DirectorViewTest, ViewKeepsTheDesignAsReferenceResolution) {
    QfGLView* view = QfGLView::create("QfPortableGameClient");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->getViewName(), "QfPortableGameClient");
    EXPECT_EQ(view->getFrameSize(), engine::Size(1280, 720));
    EXPECT_EQ(view->getReferenceResolutionSize(), engine::Size(480, 360));

    // With the height fixed, the frame of 1280 x 720 and a design of 960 x 720 give a scale of 720
    // / 720 = 1, so the engine widens its design to 1280 / 1 = 1280. The reference size keeps the
    // 960 that was asked for.
    view->setDesignResolutionSize(960, 720, engine::ResolutionPolicy::FIXED_HEIGHT);
    EXPECT_EQ(view->getReferenceResolutionSize(), engine::Size(960, 720));
    EXPECT_EQ(view->getDesignResolutionSize(), engine::Size(1280, 720));  // the engine's part ran too
    // A zero size is not taken over: the reference from the previous call stays.
    view->setDesignResolutionSize(0, 0, engine::ResolutionPolicy::SHOW_ALL);
    EXPECT_EQ(view->getReferenceResolutionSize(), engine::Size(960, 720));

    // No clipping node is active yet.
    EXPECT_EQ(view->getCurrentScissorRect(), engine::Rect(-1, -1, -1, -1));
    view->setCurrentScissorRect(engine::Rect(1, 2, 3, 4));
    EXPECT_EQ(view->getCurrentScissorRect(), engine::Rect(1, 2, 3, 4));

    EXPECT_EQ(QfGLView::createWithRect("w", engine::Rect(0, 0, 0, 0)), nullptr);
    QfGLView* window = QfGLView::createWithRect("w", engine::Rect(0, 0, 800, 600));
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->getFrameSize(), engine::Size(800, 600));
    EXPECT_NE(QfGLView::createWithFullScreen("f"), nullptr);
}

TEST_F(DirectorViewTest, ProgramRebuildsFromItsTextsUntilDestroyed) {
    QfGLProgram* program = QfGLProgram::createWithByteArrays(kVertex, kFragment, "#define X\n");
    ASSERT_NE(program, nullptr);
    // Without this reference, clearing the pool below would already destroy the program.
    program->retain();
    EXPECT_EQ(program->getCompileTimeDefines(), "#define X\n");
    EXPECT_EQ(program->getLinkCount(), 1u);
    EXPECT_EQ(program->getUpdateUniformsCount(), 1u);
    EXPECT_EQ(QfDirector::getInstance()->getEventDispatcher()->getListenerCount("event_renderer_recreated"),
              1u);
    // Kept to show that the rebuild makes a new program object instead of reusing the old id.
    unsigned int before = program->getProgram();

    recreateRenderer();
    EXPECT_EQ(program->getResetCount(), 1u);
    EXPECT_EQ(program->getLinkCount(), 2u);
    EXPECT_EQ(program->getUpdateUniformsCount(), 2u);
    EXPECT_EQ(program->getVertexShaderSource(), kVertex);
    EXPECT_EQ(program->getFragmentShaderSource(), kFragment);
    EXPECT_TRUE(program->getCompileTimeDefines().empty());
    EXPECT_NE(program->getProgram(), before);
    EXPECT_NE(program->getUniformLocation("u_tint"), -1);

    // This drops the pool's reference, so the retain above holds the last one and the release
    // destroys the program at once.
    engine::PoolManager::getInstance()->getCurrentPool()->clear();
    program->release();  // destroyed: the event must not reach it any more
    EXPECT_EQ(QfDirector::getInstance()->getEventDispatcher()->getListenerCount("event_renderer_recreated"),
              0u);
    // A listener left behind would be called here on a destroyed program.
    recreateRenderer();
}

TEST_F(DirectorViewTest, ProgramsThatCannotInitialiseLeaveNoListener) {
    // An empty text, a null text and unreadable files each end in null. The listener check below
    // covers all three at once, since a leftover from any of them would show.
    EXPECT_EQ(QfGLProgram::createWithByteArrays(kVertex, ""), nullptr);
    EXPECT_EQ(QfGLProgram::createWithByteArrays(nullptr, kFragment), nullptr);
    EXPECT_EQ(QfGLProgram::createWithFilenames("/no/such/shader.vsh", "/no/such/shader.fsh"), nullptr);
    EXPECT_FALSE(
        QfDirector::getInstance()->getEventDispatcher()->hasEventListener("event_renderer_recreated"));

    qftest::TempDir dir;
    std::string vertex = dir.write("shaders/tint.vsh", bytes(kVertex));
    std::string fragment = dir.write("shaders/tint.fsh", bytes(kFragment));
    QfGLProgram* fromFiles = QfGLProgram::createWithFilenames(vertex, fragment);
    ASSERT_NE(fromFiles, nullptr);
    EXPECT_EQ(fromFiles->getVertexShaderSource(), kVertex);
    EXPECT_EQ(fromFiles->getFragmentShaderSource(), kFragment);
}

TEST_F(DirectorViewTest, ProgramOutlivingItsDirectorIsDestroyedSafely) {
    QfGLProgram* program = QfGLProgram::createWithByteArrays(kVertex, kFragment);
    program->retain();
    engine::PoolManager::getInstance()->getCurrentPool()->clear();
    // The director goes first, so the program's destructor runs with no dispatcher to unregister
    // from.
    engine::Director::destroyInstance();
    program->release();
    EXPECT_FALSE(engine::Director::hasInstance());  // and no director was made to remove the listener
}
