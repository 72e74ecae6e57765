#pragma once

#include <string>

#include "engine/geometry.h"
#include "engine/node.h"

namespace engine {

class SpriteBatchNode;
class SpriteFrame;
class Texture2D;

// Blend factors of a draw (GL enum values). Kept and reported, never applied: nothing is drawn.
struct BlendFunc {
    static constexpr unsigned int ZERO = 0;
    static constexpr unsigned int ONE = 1;
    static constexpr unsigned int SRC_ALPHA = 0x0302;
    static constexpr unsigned int ONE_MINUS_SRC_ALPHA = 0x0303;

    unsigned int src = ONE;
    unsigned int dst = ONE_MINUS_SRC_ALPHA;

    bool operator==(const BlendFunc& o) const { return src == o.src && dst == o.dst; }
    bool operator!=(const BlendFunc& o) const { return !(*this == o); }

    static const BlendFunc DISABLE;                  // ONE, ZERO
    static const BlendFunc ALPHA_PREMULTIPLIED;      // ONE, ONE_MINUS_SRC_ALPHA
    static const BlendFunc ALPHA_NON_PREMULTIPLIED;  // SRC_ALPHA, ONE_MINUS_SRC_ALPHA
};

struct Tex2F {
    float u = 0, v = 0;
    constexpr Tex2F() = default;
    constexpr Tex2F(float u_, float v_) : u(u_), v(v_) {}
    bool operator==(const Tex2F& o) const { return u == o.u && v == o.v; }
};

struct SpriteVertex {
    Vec2 position;
    Color4B color = Color4B::WHITE;
    Tex2F texCoords;  // 0..1 across the texture, v down from its top row
};

// The four corners of a sprite: bottom left, bottom right, top left, top right.
struct SpriteQuad {
    SpriteVertex bl, br, tl, tr;
};

// Where a sprite made from a polygon takes its image: a file and the rectangle (points) around the polygon.
// Only the rectangle is used: without a GPU a polygon mesh would change no size or position.
struct PolygonInfo {
    std::string filename;
    Rect rect;
};

// A node showing a rectangle of a texture.
//
// Geometry: the content size is the untrimmed size of what is shown (a frame's original size); the quad is
// the texture rectangle's size, placed at the offset position: the frame's centre offset (mirrored by the
// flips) plus half the difference between content size and rectangle. Changing the content size later
// leaves the quad alone. The anchor point starts at the middle.
//
// Textures: rectangles are in points; texture coordinates are taken from them in pixels (the director's
// content scale factor), with rotated frames read turned 90 degrees clockwise. A sprite with a premultiplied
// texture blends ALPHA_PREMULTIPLIED and multiplies its vertex colours by its opacity; otherwise
// ALPHA_NON_PREMULTIPLIED.
//
// Drawing: a sprite on its own records one draw with the renderer. A sprite inside a SpriteBatchNode (a
// child of one, or a child of such a sprite) does not draw: the batch node draws all its sprites at once and
// has their quads recomputed in its own space (updateTransform). Such a sprite shares the batch node's
// texture: children that are not sprites of that texture are refused, and so is another texture.
class Sprite : public Node {
  public:
    static Sprite* create();
    static Sprite* create(const PolygonInfo& info);
    static Sprite* create(const std::string& filename);
    static Sprite* create(const std::string& filename, const Rect& rect);
    static Sprite* createWithTexture(Texture2D* texture);
    static Sprite* createWithTexture(Texture2D* texture, const Rect& rect, bool rotated = false);
    static Sprite* createWithSpriteFrame(SpriteFrame* frame);
    // The frame of that name in the SpriteFrameCache; null when there is none.
    static Sprite* createWithSpriteFrameName(const std::string& name);

    Sprite();
    ~Sprite() override;

    // No texture, an empty rectangle.
    bool init() override;
    // The whole texture.
    virtual bool initWithTexture(Texture2D* texture);
    virtual bool initWithTexture(Texture2D* texture, const Rect& rect);
    virtual bool initWithTexture(Texture2D* texture, const Rect& rect, bool rotated);
    virtual bool initWithSpriteFrame(SpriteFrame* frame);
    virtual bool initWithSpriteFrameName(const std::string& name);
    // Through the director's texture cache; false for an empty name or an image that does not load.
    virtual bool initWithFile(const std::string& filename);
    virtual bool initWithFile(const std::string& filename, const Rect& rect);
    virtual bool initWithPolygon(const PolygonInfo& info);

    // Texture
    // Refused (the texture stays) while in a batch node of another texture. Null is allowed: nothing
    // shown.
    virtual void setTexture(Texture2D* texture);
    // The file's texture through the texture cache, shown whole; a file that does not load leaves no
    // texture and an empty rectangle.
    virtual void setTexture(const std::string& filename);
    Texture2D* getTexture() const { return _texture.get(); }

    // Rectangle of the texture, in points. The short form keeps rotation off and takes the rectangle's
    // size as the untrimmed size.
    virtual void setTextureRect(const Rect& rect);
    virtual void setTextureRect(const Rect& rect, bool rotated, const Size& untrimmedSize);
    // As given to setTextureRect.
    const Rect& getTextureRect() const { return _rect; }
    bool isTextureRectRotated() const { return _rectRotated; }
    // The size the quad is drawn at (the texture rectangle's, unless a subclass scales it).
    const Rect& getVertexRect() const { return _vertexRect; }
    // Bottom-left corner of the quad in the sprite's space.
    const Vec2& getOffsetPosition() const { return _offsetPosition; }

    // Frames
    // Shows the frame: its texture, rectangle, rotation, offset and original size. Null is ignored.
    virtual void setSpriteFrame(SpriteFrame* frame);
    // By name from the SpriteFrameCache; an unknown name is ignored.
    virtual void setSpriteFrame(const std::string& name);
    // The frame last shown when it is still what the sprite shows, else a new one (autoreleased) made of
    // the current texture, rectangle, rotation, offset and untrimmed size. Null without a texture.
    virtual SpriteFrame* getSpriteFrame() const;
    // Same texture, rectangle, rotation and offset.
    virtual bool isFrameDisplayed(SpriteFrame* frame) const;

    // Flips mirror the texture coordinates and the frame offset; the content size stays.
    virtual void setFlippedX(bool flipped);
    virtual void setFlippedY(bool flipped);
    bool isFlippedX() const { return _flippedX; }
    bool isFlippedY() const { return _flippedY; }

    void setBlendFunc(const BlendFunc& blendFunc) { _blendFunc = blendFunc; }
    const BlendFunc& getBlendFunc() const { return _blendFunc; }
    // Whether vertex colours are multiplied by the opacity (set from the texture's premultiplied alpha).
    virtual void setOpacityModifyRGB(bool modify);
    bool isOpacityModifyRGB() const { return _opacityModifyRGB; }

    // In the sprite's space on its own; in the batch node's space after the batch node's last draw.
    const SpriteQuad& getQuad() const { return _quad; }

    // Batch rendering
    SpriteBatchNode* getBatchNode() const { return _batchNode; }
    // Set by the batch node (and passed on to child sprites); null returns the sprite to drawing itself.
    virtual void setBatchNode(SpriteBatchNode* batchNode);
    // Recomputes the quad in the batch node's space, then does the same for the child sprites. An
    // invisible sprite (or one below an invisible sprite) gets an empty quad. Nothing outside a batch node.
    virtual void updateTransform();
    // Node to batch-node space, as of the last updateTransform.
    const AffineTransform& getTransformToBatch() const { return _transformToBatch; }

    void draw(Renderer* renderer, const AffineTransform& transform) override;

    // While in a batch node only sprites of its texture are taken (others are ignored).
    void addChild(Node* child) override;
    void addChild(Node* child, int localZOrder) override;
    void addChild(Node* child, int localZOrder, int tag) override;
    void addChild(Node* child, int localZOrder, const std::string& name) override;
    void removeChild(Node* child, bool cleanup = true) override;
    void removeAllChildrenWithCleanup(bool cleanup) override;

  protected:
    // What setTextureRect does, with the shown size and offset given apart from the texture rectangle, for
    // subclasses that draw a texture at another size than its pixels: texture coordinates from `rect`, the
    // quad from `vertexSize`, `contentSize` through setContentSize, `centreOffset` as the frame offset.
    void applyTextureRect(const Rect& rect, bool rotated, const Size& untrimmedSize, const Size& vertexSize,
                          const Size& contentSize, const Vec2& centreOffset);
    // Offset position, texture coordinates and (outside a batch node) the quad from the stored values.
    void refreshQuad();
    void setTextureCoords(const Rect& rect);
    void updateColor() override;
    void updateBlendFunc();
    // Whether a child may join this sprite while it is in a batch node.
    bool acceptsChild(const Node* child) const;
    void adoptChild(Node* child);

    RefPtr<Texture2D> _texture;
    SpriteBatchNode* _batchNode = nullptr;  // not retained: the batch node is an ancestor
    RefPtr<SpriteFrame> _spriteFrame;       // last frame shown
    Rect _rect;
    bool _rectRotated = false;
    Size _untrimmedSize;
    Rect _vertexRect;
    Vec2 _unflippedOffsetPositionFromCenter;  // the frame's offset, as the frame gives it
    Vec2 _centreOffset;                       // the offset the quad is placed with
    Vec2 _offsetPosition;
    bool _flippedX = false;
    bool _flippedY = false;
    bool _opacityModifyRGB = false;
    BlendFunc _blendFunc = BlendFunc::ALPHA_PREMULTIPLIED;
    SpriteQuad _quad;
    AffineTransform _transformToBatch;
    bool _shouldBeHidden = false;  // in a batch node: invisible itself or below an invisible sprite
};

}  // namespace engine
