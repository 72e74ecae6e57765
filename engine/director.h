#pragma once

#include <atomic>

#include "engine/autorelease_pool.h"  // runFrame drains the current pool
#include "engine/geometry.h"
#include "engine/ref.h"
#include "engine/ref_ptr.h"

namespace engine {

class ActionManager;
class EventDispatcher;
class FrameBuffer;
class GLView;
class Renderer;
class Scene;
class Scheduler;
class TextureCache;

// Runs the game's frames. One director is the current one (getInstance); the host may install its own
// subclass before first use.
//
// A frame (runFrame) is, in this order:
//   1. the scheduler's update, i.e. the action manager (scheduled at Scheduler::PRIORITY_SYSTEM, ahead of
//      every other update), the updates by priority, the timers, the functions queued from other threads;
//   2. drawing: the renderer forgets the previous frame's draws, the running scene is visited (flags 0,
//      the identity transform) and the renderer renders what the visit queued; the view swaps buffers;
//   3. the rendering thread's current autorelease pool is drained.
// So a frame's draws show the state its updates and actions left, and objects autoreleased while drawing
// live until the frame ends. While animation is stopped, or after end(), a frame only drains the pool.
//
// Used from the rendering thread only.
class Director : public Ref {
  public:
    // The current director; a default one is made (and init()ed) on first use.
    static Director* getInstance();
    // Makes `director` the current one, taking over the caller's reference (do not release or
    // autorelease it afterwards); the previous director is released. init() is called if it has not run.
    // Install it before nodes act, schedule or listen: a node keeps the scheduler, action manager and event
    // dispatcher of the director current when it first needed them, and a replaced director's no longer
    // run.
    static void setInstance(Director* director);
    // Releases the current director; the next getInstance() makes a new one.
    static void destroyInstance();
    // Whether a director is current, without making one.
    static bool hasInstance();

    Director();
    ~Director() override;
    Director(const Director&) = delete;
    Director& operator=(const Director&) = delete;

    // Makes the scheduler, action manager, event dispatcher, renderer and default frame buffer, then calls
    // initTextureCache(). Runs once.
    virtual bool init();
    // Installs the texture cache (setTextureCache); subclasses that bring their own cache override it.
    virtual void initTextureCache();

    Scheduler* getScheduler() const { return _scheduler.get(); }
    ActionManager* getActionManager() const { return _actionManager.get(); }

    void runFrame(float dt);

    // Makes the scene the running one and enters it at once. A scene already running is exited, cleaned
    // up and released first.
    void runWithScene(Scene* scene);
    Scene* getRunningScene() const { return _runningScene.get(); }

    // Animation is on from init().
    void startAnimation() { _animating = true; }
    void stopAnimation() { _animating = false; }
    bool isAnimating() const { return _animating; }
    // Seconds per frame the host should aim for; 1/60 by default.
    void setAnimationInterval(double interval) { _animationInterval = interval; }
    double getAnimationInterval() const { return _animationInterval; }

    // Marks the director as ended; the frame in progress finishes, later frames run nothing. The host
    // checks isEnded() and tears down (destroyInstance).
    void end() { _ended = true; }
    bool isEnded() const { return _ended; }

    // Frames run so far (the frame in progress not counted yet).
    unsigned int getTotalFrames() const { return _totalFrames; }
    // The dt of the last frame that ran.
    float getDeltaTime() const { return _deltaTime; }

    // The view the game draws on, retained; the sizes below follow its design resolution.
    void setOpenGLView(GLView* view);
    GLView* getOpenGLView() const { return _openGLView.get(); }
    // The design size in points (zero without a view), and in pixels.
    Size getWinSize() const;
    Size getWinSizeInPixels() const;
    // The part of the design shown on screen (the design size and origin 0 without a view).
    Size getVisibleSize() const;
    Vec2 getVisibleOrigin() const;
    // Pixels per point of textures; 1 by default. Values <= 0 are ignored.
    float getContentScaleFactor() const { return _contentScaleFactor; }
    void setContentScaleFactor(float scaleFactor);

    // Null only when a subclass's initTextureCache installs none.
    TextureCache* getTextureCache() const { return _textureCache.get(); }
    EventDispatcher* getEventDispatcher() const { return _eventDispatcher.get(); }
    Renderer* getRenderer() const { return _renderer.get(); }
    // The screen's frame buffer; its clear colour is the one the game sets at start-up.
    FrameBuffer* getDefaultFBO() const { return _defaultFBO.get(); }
    void setClearColor(const Color4F& color);
    Color4F getClearColor() const;

    // Empties the texture cache; textures still in use stay alive with their users.
    void purgeCachedData();

  protected:
    // Retained; replaces (and releases) the current cache.
    void setTextureCache(TextureCache* cache);

  private:
    // Step 2 of a frame.
    void drawScene();

    RefPtr<GLView> _openGLView;
    RefPtr<TextureCache> _textureCache;
    RefPtr<EventDispatcher> _eventDispatcher;
    RefPtr<Renderer> _renderer;
    RefPtr<FrameBuffer> _defaultFBO;
    float _contentScaleFactor = 1.0f;

    RefPtr<Scheduler> _scheduler;
    RefPtr<ActionManager> _actionManager;
    RefPtr<Scene> _runningScene;
    bool _initialized = false;
    // Written from Java threads too (advertising takeovers stop and restart the frame loop).
    std::atomic<bool> _animating{false};
    bool _ended = false;
    double _animationInterval = 1.0 / 60.0;
    unsigned int _totalFrames = 0;
    float _deltaTime = 0.0f;
};

}  // namespace engine
