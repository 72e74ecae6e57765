/*
 * Describes a rectangle of a texture together with its rotation, offset and untrimmed size. Each
 * measure is stored twice, in points and in pixels, and every setter writes both from the one it
 * is given, using the director's content scale factor at that moment. A later change of the factor
 * therefore leaves stored values as they were. The texture is either handed over at init or named
 * by file, in which case getTexture loads it on first use.
 */
#include "engine/sprite_frame.h"

#include <new>

#include "engine/director.h"
#include "engine/texture2d.h"
#include "engine/texture_cache.h"

namespace engine {

namespace {

float contentScale() {
    return Director::getInstance()->getContentScaleFactor();
}

template <class Init>
SpriteFrame* make(Init init) {
    return engine::initAutoreleased(new (std::nothrow) SpriteFrame(), init);
}

}  // namespace

SpriteFrame* SpriteFrame::create(const std::string& filename, const Rect& rect) {
    // The short form means an untrimmed frame: not rotated, no offset, and the rectangle's own
    // size as original size.
    return create(filename, rect, false, Vec2::ZERO, rect.size);
}

SpriteFrame* SpriteFrame::create(const std::string& filename, const Rect& rect, bool rotated,
                                 const Vec2& offset, const Size& originalSize) {
    return make([&](SpriteFrame* f) {
        return f->initWithTextureFilename(filename, rect, rotated, offset, originalSize);
    });
}

SpriteFrame* SpriteFrame::createWithTexture(Texture2D* texture, const Rect& rect) {
    return createWithTexture(texture, rect, false, Vec2::ZERO, rect.size);
}

SpriteFrame* SpriteFrame::createWithTexture(Texture2D* texture, const Rect& rect, bool rotated,
                                            const Vec2& offset, const Size& originalSize) {
    return make(
        [&](SpriteFrame* f) { return f->initWithTexture(texture, rect, rotated, offset, originalSize); });
}

SpriteFrame::~SpriteFrame() = default;

bool SpriteFrame::initWithTexture(Texture2D* texture, const Rect& rect, bool rotated, const Vec2& offset,
                                  const Size& originalSize) {
    if (!texture) return false;
    _texture.reset(texture);
    // Without a file name, getTexture has nothing to load in place of this texture.
    _textureFilename.clear();
    setRect(rect);
    _rotated = rotated;
    setOffset(offset);
    setOriginalSize(originalSize);
    return true;
}

bool SpriteFrame::initWithTextureFilename(const std::string& filename, const Rect& rect, bool rotated,
                                          const Vec2& offset, const Size& originalSize) {
    // Only the name is checked. The image is not opened here, so a file that cannot be loaded
    // still gives a valid frame, whose getTexture then returns null.
    if (filename.empty()) return false;
    _texture = nullptr;
    _textureFilename = filename;
    setRect(rect);
    _rotated = rotated;
    setOffset(offset);
    setOriginalSize(originalSize);
    return true;
}

void SpriteFrame::setRect(const Rect& rect) {
    const float s = contentScale();
    _rect = rect;
    // At a scale of 2, a rectangle at (10, 20) sized 30 x 40 points becomes (20, 40) sized 60 x 80
    // pixels.
    _rectInPixels = Rect(rect.origin * s, rect.size * s);
}

void SpriteFrame::setRectInPixels(const Rect& rect) {
    const float s = contentScale();
    _rectInPixels = rect;
    // The reverse of setRect, dividing by the scale, which must not be zero: 60 pixels at a scale
    // of 2 are 30 points.
    _rect = Rect(rect.origin / s, rect.size / s);
}

void SpriteFrame::setOffset(const Vec2& offset) {
    _offset = offset;
    _offsetInPixels = offset * contentScale();
}

void SpriteFrame::setOffsetInPixels(const Vec2& offset) {
    _offsetInPixels = offset;
    _offset = offset / contentScale();
}

void SpriteFrame::setOriginalSize(const Size& size) {
    _originalSize = size;
    _originalSizeInPixels = size * contentScale();
}

void SpriteFrame::setOriginalSizeInPixels(const Size& size) {
    _originalSizeInPixels = size;
    _originalSize = size / contentScale();
}

Texture2D* SpriteFrame::getTexture() {
    // A loaded texture is kept, so the cache is asked once. After a failed load the member stays
    // null and the next call tries again.
    if (!_texture && !_textureFilename.empty()) {
        if (TextureCache* cache = Director::getInstance()->getTextureCache())
            _texture.reset(cache->addImage(_textureFilename));
    }
    return _texture.get();
}

void SpriteFrame::setTexture(Texture2D* texture) {
    // The file name stays, so setting null on a frame made from a file makes the next getTexture
    // load that file again.
    _texture.reset(texture);
}

SpriteFrame* SpriteFrame::clone() const {
    return initAutoreleased(new (std::nothrow) SpriteFrame(), [&](SpriteFrame* copy) {
        // Copies the members directly instead of going through the setters, so both units carry
        // over exactly even if the scale has changed since. The texture object is shared, and one
        // not loaded yet stays unloaded in the copy.
        copy->_texture = _texture;
        copy->_textureFilename = _textureFilename;
        copy->_rect = _rect;
        copy->_rectInPixels = _rectInPixels;
        copy->_rotated = _rotated;
        copy->_offset = _offset;
        copy->_offsetInPixels = _offsetInPixels;
        copy->_originalSize = _originalSize;
        copy->_originalSizeInPixels = _originalSizeInPixels;
        return true;
    });
}

}  // namespace engine
