/*
 * Owns the engine's subsystems and drives them one frame at a time. init() builds them, runFrame()
 * passes dt to the scheduler, has the running scene queue its draws and then empties the
 * autorelease pool. The current director is one global pointer holding one reference, which is
 * switched before the old director is released. The view can arrive before or after init(), so the
 * renderer is told of it in both places.
 */
#include "engine/director.h"

#include "engine/action_manager.h"
#include "engine/affine_transform.h"
#include "engine/event_dispatcher.h"
#include "engine/frame_buffer.h"
#include "engine/gl_view.h"
#include "engine/renderer.h"
#include "engine/scene.h"
#include "engine/scheduler.h"
#include "engine/texture_cache.h"

namespace engine {

namespace {
Director* g_director = nullptr;
}

Director* Director::getInstance() {
    if (!g_director) {
        // Installed before init() so that code run by init() finds this director.
        g_director = new Director();
        g_director->init();
    }
    return g_director;
}

void Director::setInstance(Director* director) {
    if (director == g_director) return;
    // The new director is current, and initialised, before the old one is released, so whatever
    // the old one's destructor runs finds the replacement through getInstance().
    Director* previous = g_director;
    g_director = director;
    if (director && !director->_initialized) director->init();
    safeRelease(previous);
}

void Director::destroyInstance() {
    Director* director = g_director;
    // Cleared first, so hasInstance() is already false while the destructor runs.
    g_director = nullptr;
    safeRelease(director);
}

bool Director::hasInstance() {
    return g_director != nullptr;
}

Director::Director() = default;

Director::~Director() {
    if (RefPtr<Scene> scene = std::move(_runningScene)) {
        if (scene->isRunning()) scene->onExit();
        scene->cleanup();
    }
    // The scheduled callback holds a bare pointer to the action manager, so it is unscheduled
    // while both still exist.
    if (_scheduler && _actionManager) _scheduler->unscheduleUpdate(_actionManager.get());
    // In this order: the view goes only once the renderer has let go of it.
    _actionManager = nullptr;
    _scheduler = nullptr;
    _textureCache = nullptr;
    if (_renderer) _renderer->setGLView(nullptr);
    _openGLView = nullptr;
    _defaultFBO = nullptr;
    _renderer = nullptr;
    _eventDispatcher = nullptr;  // nodes still alive hold their own reference
    // After setInstance() the pointer already names the successor and has to stay; it is cleared
    // only when this director is destroyed while still current.
    if (g_director == this) g_director = nullptr;
}

bool Director::init() {
    if (_initialized) return true;
    // Set before the work, so a call to init() from code run below returns at once instead of
    // building everything twice.
    _initialized = true;
    _scheduler = RefPtr<Scheduler>::adopt(new Scheduler());
    _actionManager = RefPtr<ActionManager>::adopt(new ActionManager());
    ActionManager* actions = _actionManager.get();
    _scheduler->scheduleUpdate(actions, Scheduler::PRIORITY_SYSTEM, false,
                               [actions](float dt) { actions->update(dt); });
    _animating = true;
    _eventDispatcher = RefPtr<EventDispatcher>::adopt(new EventDispatcher());
    _renderer = RefPtr<Renderer>::adopt(new Renderer());
    _renderer->setGLView(_openGLView.get());
    _defaultFBO = RefPtr<FrameBuffer>::adopt(new FrameBuffer(0, 0, true));
    initTextureCache();
    return true;
}

void Director::initTextureCache() {
    RefPtr<TextureCache> cache = RefPtr<TextureCache>::adopt(new TextureCache());
    setTextureCache(cache.get());
}

void Director::setTextureCache(TextureCache* cache) {
    _textureCache.reset(cache);
}

void Director::setOpenGLView(GLView* view) {
    if (view == _openGLView) return;
    _openGLView.reset(view);
    if (_renderer) _renderer->setGLView(view);
    if (view && _defaultFBO) {
        const Size& frame = view->getFrameSize();
        // The casts drop fractions: a 1080.5 wide frame gives 1080. With a null view the buffer
        // keeps its last size.
        _defaultFBO->setSize(static_cast<unsigned int>(frame.width), static_cast<unsigned int>(frame.height));
    }
}

Size Director::getWinSize() const {
    return _openGLView ? _openGLView->getDesignResolutionSize() : Size::ZERO;
}

Size Director::getWinSizeInPixels() const {
    // A design of 960 x 640 at a factor of 2 gives 1920 x 1280.
    return getWinSize() * _contentScaleFactor;
}

Size Director::getVisibleSize() const {
    return _openGLView ? _openGLView->getVisibleSize() : getWinSize();
}

Vec2 Director::getVisibleOrigin() const {
    return _openGLView ? _openGLView->getVisibleOrigin() : Vec2::ZERO;
}

void Director::setContentScaleFactor(float scaleFactor) {
    if (scaleFactor > 0.0f) _contentScaleFactor = scaleFactor;
}

void Director::setClearColor(const Color4F& color) {
    if (_defaultFBO) _defaultFBO->setClearColor(color);
}

Color4F Director::getClearColor() const {
    return _defaultFBO ? _defaultFBO->getClearColor() : Color4F(0, 0, 0, 1);
}

void Director::purgeCachedData() {
    if (_textureCache) _textureCache->removeAllTextures();
}

void Director::runFrame(float dt) {
    RefPtr<Director> self(this);  // a callback may destroy the current director
    // Tested once per frame: an end() or stopAnimation() called by an update still lets this frame
    // draw and count.
    if (_animating && !_ended && _scheduler) {
        _deltaTime = dt;
        _scheduler->update(dt);
        drawScene();
        ++_totalFrames;
    }
    PoolManager::getInstance()->getCurrentPool()->clear();
}

void Director::drawScene() {
    if (!_renderer) return;
    _renderer->clear();
    if (RefPtr<Scene> scene = _runningScene) {  // a draw may replace the running scene
        scene->visit(_renderer.get(), AffineTransform::IDENTITY, 0);
    }
    _renderer->render();
    if (_openGLView) _openGLView->swapBuffers();
}

void Director::runWithScene(Scene* scene) {
    if (!scene || scene == _runningScene) return;
    // Holds the new scene while the old one exits, since that exit may drop the last other
    // reference to it.
    RefPtr<Scene> next(scene);
    if (RefPtr<Scene> previous = std::move(_runningScene)) {
        if (previous->isRunning()) previous->onExit();
        previous->cleanup();
    }
    // Assigned before onEnter(), so code run on entering finds this scene through
    // getRunningScene().
    _runningScene = std::move(next);
    scene->onEnter();
}

}  // namespace engine
