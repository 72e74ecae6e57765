#pragma once

#include <string>

#include "engine/geometry.h"
#include "engine/ref.h"
#include "engine/ref_ptr.h"

namespace engine {

class Texture2D;

// A rectangle of a texture that a sprite shows, as a sprite sheet describes it.
//
// Units: the rectangle, offset and original size are kept in points and in pixels; setting one form sets
// the other through the director's content scale factor at that moment. The rectangle is the frame's size
// as shown: a rotated frame occupies the rectangle's height across and its width down in the texture,
// turned 90 degrees clockwise. The offset is how far the trimmed rectangle's centre sits from the centre
// of the original (untrimmed) image, y up.
//
// Texture: either held (retained) or named; a named texture is loaded through the director's texture
// cache when first asked for and then held.
class SpriteFrame : public Ref {
  public:
    // Rectangles in points. Null for an empty file name or a null texture.
    static SpriteFrame* create(const std::string& filename, const Rect& rect);
    static SpriteFrame* create(const std::string& filename, const Rect& rect, bool rotated,
                               const Vec2& offset, const Size& originalSize);
    static SpriteFrame* createWithTexture(Texture2D* texture, const Rect& rect);
    static SpriteFrame* createWithTexture(Texture2D* texture, const Rect& rect, bool rotated,
                                          const Vec2& offset, const Size& originalSize);

    SpriteFrame() = default;
    ~SpriteFrame() override;
    SpriteFrame(const SpriteFrame&) = delete;
    SpriteFrame& operator=(const SpriteFrame&) = delete;

    bool initWithTexture(Texture2D* texture, const Rect& rect, bool rotated, const Vec2& offset,
                         const Size& originalSize);
    bool initWithTextureFilename(const std::string& filename, const Rect& rect, bool rotated,
                                 const Vec2& offset, const Size& originalSize);

    const Rect& getRect() const { return _rect; }
    void setRect(const Rect& rect);
    const Rect& getRectInPixels() const { return _rectInPixels; }
    void setRectInPixels(const Rect& rect);
    bool isRotated() const { return _rotated; }
    void setRotated(bool rotated) { _rotated = rotated; }
    const Vec2& getOffset() const { return _offset; }
    void setOffset(const Vec2& offset);
    const Vec2& getOffsetInPixels() const { return _offsetInPixels; }
    void setOffsetInPixels(const Vec2& offset);
    const Size& getOriginalSize() const { return _originalSize; }
    void setOriginalSize(const Size& size);
    const Size& getOriginalSizeInPixels() const { return _originalSizeInPixels; }
    void setOriginalSizeInPixels(const Size& size);

    // Loads a named texture on first use; null when there is none or it does not load.
    Texture2D* getTexture();
    // The texture held so far, without loading a named one.
    Texture2D* getLoadedTexture() const { return _texture.get(); }
    // Holds the texture (retained) in place of whatever was held or named.
    void setTexture(Texture2D* texture);
    // The name given at creation; empty for a frame made with a texture.
    const std::string& getTextureFilename() const { return _textureFilename; }

    // A new frame with the same values and texture (or texture name), autoreleased.
    SpriteFrame* clone() const;

  private:
    RefPtr<Texture2D> _texture;
    std::string _textureFilename;
    Rect _rect;
    Rect _rectInPixels;
    bool _rotated = false;
    Vec2 _offset;
    Vec2 _offsetInPixels;
    Size _originalSize;
    Size _originalSizeInPixels;
};

}  // namespace engine
