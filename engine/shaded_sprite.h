#pragma once

#include "engine/renderer.h"
#include "engine/sprite.h"

namespace engine {

class GLProgram;
class GLProgramState;

// A sprite drawn through a GL program state: the renderer's default textured program until another is
// set. Its draw queues the state's apply() just ahead of the draw itself, so the values a program gets
// are the ones set when the frame was visited, and each rendered frame applies them once.
//
// Rendering thread only.
class ShadedSprite : public Sprite {
  public:
    // Autoreleased, or null when init fails.
    static ShadedSprite* create();
    static ShadedSprite* createWithTexture(Texture2D* texture);
    ~ShadedSprite() override;

    // The engine sprite's init, with a state of the default program.
    using Sprite::initWithTexture;
    bool initWithTexture(Texture2D* texture, const Rect& rect, bool rotated) override;

    // A new state for the program (its earlier uniform values are dropped). Null is ignored.
    virtual void setGLProgram(GLProgram* program);
    // Null is ignored.
    virtual void setGLProgramState(GLProgramState* state);
    GLProgramState* getGLProgramState() const { return _glProgramState.get(); }
    GLProgram* getGLProgram() const;

    void draw(Renderer* renderer, const AffineTransform& transform) override;

  protected:
    ShadedSprite() = default;

    RefPtr<GLProgramState> _glProgramState;
    CustomCommand _applyCommand;
};

}  // namespace engine
