#pragma once

#include "engine/geometry.h"
#include "engine/ref.h"

namespace engine {

// A render target. Nothing is drawn; the clear values are kept so that what the game asks for can be
// checked. The director owns the default one, the screen.
class FrameBuffer : public Ref {
  public:
    FrameBuffer(unsigned int width, unsigned int height, bool isDefault)
        : _width(width), _height(height), _isDefault(isDefault) {}

    void setClearColor(const Color4F& color) { _clearColor = color; }
    const Color4F& getClearColor() const { return _clearColor; }
    void setClearDepth(float depth) { _clearDepth = depth; }
    float getClearDepth() const { return _clearDepth; }
    void setClearStencil(int stencil) { _clearStencil = stencil; }
    int getClearStencil() const { return _clearStencil; }

    unsigned int getWidth() const { return _width; }
    unsigned int getHeight() const { return _height; }
    void setSize(unsigned int width, unsigned int height) {
        _width = width;
        _height = height;
    }
    bool isDefaultFBO() const { return _isDefault; }

  private:
    unsigned int _width;
    unsigned int _height;
    bool _isDefault;
    Color4F _clearColor{0, 0, 0, 1};
    float _clearDepth = 1.0f;
    int _clearStencil = 0;
};

}  // namespace engine
