#pragma once

#include <cstdint>
#include <vector>

#include "engine/geometry.h"
#include "engine/node.h"
#include "engine/renderer.h"

namespace engine {

class FrameBuffer;
class ShadedSprite;
class Texture2D;

// An off-screen render target: a texture of its size with a frame buffer, and the sprite that shows the
// texture (drawn through a program state, flipped vertically as render targets are).
//
// Nothing is drawn. begin() and end() queue commands around whatever is visited between them; when the
// renderer runs them, the draws recorded in between (and not inside a target begun within) are this
// target's pass: the pass keeps the nodes drawn into it, in order, and the clear colour it began with.
// The renderer's own record keeps every draw, into targets or not, in the order it ran.
// The bracketing commands take the target's global z, so draws of other global z values fall outside.
//
// Visiting the target draws its sprite with the target's transform; the sprite is not a child, it
// enters and exits with the target.
//
// Rendering thread only.
class RenderTexture : public Node {
  public:
    struct Pass {
        unsigned int frame = 0;  // the director's frame count when it was rendered
        bool cleared = false;
        Color4F clearColor;
        std::vector<const Node*> drawnNodes;  // identity only
    };

    // Autoreleased; null when init fails.
    static RenderTexture* create(int width, int height);
    ~RenderTexture() override;

    // Width and height in points; the texture has them times the content scale factor in pixels. False
    // for a side that is not positive.
    virtual bool initWithWidthAndHeight(int width, int height);

    ShadedSprite* getSprite() const { return _sprite.get(); }
    Texture2D* getTexture() const { return _texture.get(); }
    FrameBuffer* getFrameBuffer() const { return _frameBuffer.get(); }

    // Visit time. The director's renderer is used.
    virtual void begin();
    // The clear colour is kept by the frame buffer when the pass runs.
    virtual void beginWithClear(float r, float g, float b, float a);
    virtual void end();
    // Between begin and end at visit time.
    bool isBegun() const { return _begun; }

    // The passes of the last frame this target was rendered in, in order; how many ran in all.
    const std::vector<Pass>& getPasses() const { return _passes; }
    unsigned int getPassCount() const { return _passCount; }

    void visit(Renderer* renderer, const AffineTransform& parentTransform, uint32_t parentFlags = 0) override;
    void onEnter() override;
    void onExit() override;
    void cleanup() override;

  protected:
    RenderTexture() = default;

    void queue(bool clear, const Color4F& colour);
    // Render time.
    void startPass(bool clear, const Color4F& colour);
    void finishPass();
    // Gives the draws recorded since the last begin or end to the innermost running pass.
    static void handOutDraws(const Renderer* renderer);

    RefPtr<ShadedSprite> _sprite;
    RefPtr<Texture2D> _texture;
    RefPtr<FrameBuffer> _frameBuffer;
    bool _begun = false;
    CustomCommand _beginCommand;
    CustomCommand _endCommand;
    std::vector<Pass> _passes;
    unsigned int _passCount = 0;
};

}  // namespace engine
