#pragma once

#include <string>

#include "engine/geometry.h"
#include "engine/gl_view.h"

// The game's GL view. It remembers the design resolution as the reference resolution that layout code
// adapts positions and sizes from, and the scissor box that nested clipping nodes currently apply.
class QfGLView : public engine::GLViewImpl {
  public:
    // Full screen; autoreleased, null when the view cannot be initialised.
    static QfGLView* create(const std::string& viewName);
    static QfGLView* createWithRect(const std::string& viewName, const engine::Rect& rect,
                                    float frameZoomFactor = 1.0f);
    static QfGLView* createWithFullScreen(const std::string& viewName);

    // Keeps (width, height) as the reference resolution, then applies the design resolution. A zero or
    // negative size is not kept (the engine ignores it too): layout divides by the reference size.
    void setDesignResolutionSize(float width, float height, engine::ResolutionPolicy policy) override;

    // The current scissor rect while no clipping node is active. Clipping nodes compare with it (exact
    // equality) to know that they are the outermost one, which switches the scissor test on and off.
    static constexpr engine::Rect NO_SCISSOR_RECT{-1, -1, -1, -1};

    // 480 x 360 until a design resolution is set.
    virtual engine::Size getReferenceResolutionSize() const { return _referenceResolution; }
    // Clipping nodes save this, set their own box while their subtree is visited, and restore it; it
    // starts as NO_SCISSOR_RECT.
    virtual engine::Rect getCurrentScissorRect() const { return _currentScissorRect; }
    virtual void setCurrentScissorRect(const engine::Rect& rect) { _currentScissorRect = rect; }

  protected:
    QfGLView() = default;

  private:
    engine::Rect _currentScissorRect = NO_SCISSOR_RECT;
    engine::Size _referenceResolution{480, 360};
};
