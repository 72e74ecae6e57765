#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "engine/event_touch.h"
#include "engine/geometry.h"
#include "engine/ref.h"
#include "engine/ref_ptr.h"
#include "engine/touch.h"

namespace engine {

class Touch;

// How a design resolution is fitted to the frame (the screen in pixels).
enum class ResolutionPolicy {
    EXACT_FIT,     // both axes stretched to the frame; the aspect ratio may change
    NO_BORDER,     // the larger scale on both axes: fills the frame, the design is cropped on one axis
    SHOW_ALL,      // the smaller scale on both axes: the whole design shows, with borders on one axis
    FIXED_HEIGHT,  // the height fits; the design width grows or shrinks to the frame's aspect ratio
    FIXED_WIDTH,   // the width fits; the design height follows the frame's aspect ratio
    UNKNOWN,       // no design resolution set: the design is the frame, at scale 1
};

// Colour, depth and stencil bits the GL context is asked for.
struct GLContextAttrs {
    int redBits = 8;
    int greenBits = 8;
    int blueBits = 8;
    int alphaBits = 8;
    int depthBits = 24;
    int stencilBits = 8;
};

// The surface the game draws on. Nothing is drawn here; the view keeps the geometry the engine and the
// game compute with: the frame size in pixels, the design resolution and how it maps to the frame, and
// the scissor box.
//
// With frame F, design D and policy P (before the policy adjusts D):
//   sx = Fw / Dw, sy = Fh / Dh, then
//   NO_BORDER:    sx = sy = max(sx, sy)
//   SHOW_ALL:     sx = sy = min(sx, sy)
//   FIXED_HEIGHT: sx = sy;  Dw = ceil(Fw * Dh / Fh)   (the frame's width in design units)
//   FIXED_WIDTH:  sy = sx;  Dh = ceil(Fh * Dw / Fw)
//   EXACT_FIT:    sx, sy as they are
// The viewport is D scaled by (sx, sy), centred in the frame. Only NO_BORDER shows less than the design:
//   visible size   = NO_BORDER ? (Fw / sx, Fh / sy) : D
//   visible origin = NO_BORDER ? ((Dw - Fw / sx) / 2, (Dh - Fh / sy) / 2) : (0, 0)
// The fixed policies compute the new design size from the ratio of the integral sizes rather than from
// the float scale, which would round 1024 * 720 / 768 up to 961.
//
// Rendering thread only.
class GLView : public Ref {
  public:
    ~GLView() override;
    GLView(const GLView&) = delete;
    GLView& operator=(const GLView&) = delete;

    // Asked for by every view created afterwards.
    static void setGLContextAttrs(const GLContextAttrs& attrs);
    static GLContextAttrs getGLContextAttrs();

    // Closes the view; it is no longer ready for drawing.
    virtual void end();
    virtual bool isOpenGLReady() { return !_ended; }
    bool isEnded() const { return _ended; }
    // Counts the frames presented.
    virtual void swapBuffers() { ++_swapCount; }
    unsigned int getSwapCount() const { return _swapCount; }

    const std::string& getViewName() const { return _viewName; }
    void setViewName(const std::string& name) { _viewName = name; }

    const Size& getFrameSize() const { return _frameSize; }
    // The host reports the surface size; a design resolution already set is fitted again.
    virtual void setFrameSize(float width, float height);
    float getFrameZoomFactor() const { return _frameZoomFactor; }

    // A zero or negative width or height, or UNKNOWN, is ignored.
    virtual void setDesignResolutionSize(float width, float height, ResolutionPolicy policy);
    // The design size after the policy's adjustment.
    const Size& getDesignResolutionSize() const { return _designResolutionSize; }
    ResolutionPolicy getResolutionPolicy() const { return _resolutionPolicy; }
    float getScaleX() const { return _scaleX; }
    float getScaleY() const { return _scaleY; }
    // In frame pixels.
    const Rect& getViewPortRect() const { return _viewPortRect; }

    // The part of the design shown on screen, in design units.
    virtual Size getVisibleSize() const;
    virtual Vec2 getVisibleOrigin() const;
    Rect getVisibleRect() const { return Rect(getVisibleOrigin(), getVisibleSize()); }

    // Scissor box in design units (points); kept while enabled or not.
    virtual void enableScissor() { _scissorEnabled = true; }
    virtual void disableScissor() { _scissorEnabled = false; }
    virtual bool isScissorEnabled() const { return _scissorEnabled; }
    virtual void setScissorInPoints(float x, float y, float width, float height);
    virtual Rect getScissorRect() const { return _scissorRect; }

    // Touches from the host: the platform's pointer ids and screen points (frame pixels, y down), turned
    // into design points (y up) through the viewport and scale, and dispatched as EventTouch by the
    // director's event dispatcher. A finger keeps one Touch from begin to end; a touch's id is the lowest
    // one free when it began (the first finger down is 0), not the platform's. Begins of ids already down
    // and moves, ends or cancels of ids not down are ignored; at most MAX_TOUCHES are down at once.
    static constexpr int MAX_TOUCHES = 10;
    virtual void handleTouchesBegin(int num, const intptr_t ids[], const float xs[], const float ys[]);
    virtual void handleTouchesMove(int num, const intptr_t ids[], const float xs[], const float ys[]);
    virtual void handleTouchesEnd(int num, const intptr_t ids[], const float xs[], const float ys[]);
    virtual void handleTouchesCancel(int num, const intptr_t ids[], const float xs[], const float ys[]);
    // Cancels every touch down (the application going to the background).
    void cancelAllTouches();
    size_t getActiveTouchCount() const { return _activeTouches.size(); }
    Vec2 convertScreenToDesign(float x, float y) const;
    Vec2 convertDesignToScreen(const Vec2& designPoint) const;

  protected:
    GLView() = default;
    // Applies the policy to the requested design size and frame.
    void updateDesignResolutionSize();
    // Ends (or cancels) the touches of the ids given, dispatching them first.
    void finishTouches(bool cancelled, int num, const intptr_t ids[], const float xs[], const float ys[]);

    std::string _viewName;
    Size _frameSize;
    float _frameZoomFactor = 1.0f;

  private:
    Size _requestedDesignSize;  // as given, before FIXED_HEIGHT or FIXED_WIDTH adjust it
    Size _designResolutionSize;
    ResolutionPolicy _resolutionPolicy = ResolutionPolicy::UNKNOWN;
    float _scaleX = 1.0f;
    float _scaleY = 1.0f;
    Rect _viewPortRect;
    bool _scissorEnabled = false;
    Rect _scissorRect;
    bool _ended = false;
    unsigned int _swapCount = 0;
    // A finger down: the platform's id and its touch.
    struct ActiveTouch {
        intptr_t platformId;
        RefPtr<Touch> touch;
    };
    // Finds the finger of a platform id; null when it is not down.
    ActiveTouch* findActive(intptr_t platformId);
    // Keeps the touches of lifted fingers that nobody else holds for the next fingers.
    void recycle(RefPtr<Touch>* touches, int count);
    // Hands the touches of `list` (lent by lendEventList) to the director's event dispatcher, holding
    // them meanwhile, and takes the list back.
    std::vector<Touch*>& lendEventList();
    void dispatchTouches(EventTouch::EventCode code, std::vector<Touch*>& list);

    // Fingers down in platform id order, with room for MAX_TOUCHES kept: taps allocate nothing.
    std::vector<ActiveTouch> _activeTouches;
    uint32_t _usedTouchIds = 0;  // bit i: touch id i is down
    // Touches of fingers lifted that nobody else holds any more, made ready for the next fingers.
    std::vector<RefPtr<Touch>> _spareTouches;
    // The touch lists of the events under way, by depth: a listener may feed touches meanwhile.
    std::deque<std::vector<Touch*>> _eventTouches;
    size_t _eventDepth = 0;
};

// The Android view: a full-screen surface whose size the host gives, or a window of a given size.
class GLViewImpl : public GLView {
  public:
    // Full screen.
    static GLViewImpl* create(const std::string& viewName);
    // A window of rect's size (frame zoom factor kept for the host); null for an empty size or a zoom <= 0.
    static GLViewImpl* createWithRect(const std::string& viewName, const Rect& rect,
                                      float frameZoomFactor = 1.0f);
    // Null when the full-screen size is empty.
    static GLViewImpl* createWithFullScreen(const std::string& viewName);

    // The surface size full-screen views start with until the host reports the real one; 1280 x 720.
    static void setDefaultFrameSize(const Size& size);
    static Size getDefaultFrameSize();

  protected:
    GLViewImpl() = default;
    bool initWithRect(const std::string& viewName, const Rect& rect, float frameZoomFactor);
    bool initWithFullScreen(const std::string& viewName);
};

}  // namespace engine
