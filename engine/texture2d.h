#pragma once

#include <string>

#include "engine/geometry.h"
#include "engine/ref.h"

namespace engine {

class Image;

// A texture as the engine sees it: its pixel size, pixel format and alpha mode. No GL texture is made;
// the name is a unique number standing in for one, and the pixels are not kept.
class Texture2D : public Ref {
  public:
    enum class PixelFormat { NONE, RGBA8888, RGB888 };

    Texture2D() = default;
    // Also drops the texture's reload record (VolatileTextureMgr).
    ~Texture2D() override;
    Texture2D(const Texture2D&) = delete;
    Texture2D& operator=(const Texture2D&) = delete;

    // False for a null or empty image; a texture initialised again takes the new image's values.
    bool initWithImage(Image* image);
    // Raw pixels of the given format and size; false for no data or an empty size.
    bool initWithData(const void* data, size_t dataLen, PixelFormat format, int pixelsWide, int pixelsHigh);

    // 0 until initialised.
    unsigned int getName() const { return _name; }
    int getPixelsWide() const { return _pixelsWide; }
    int getPixelsHigh() const { return _pixelsHigh; }
    PixelFormat getPixelFormat() const { return _pixelFormat; }
    bool hasPremultipliedAlpha() const { return _hasPremultipliedAlpha; }
    // In pixels, and in points (pixels divided by the director's content scale factor).
    Size getContentSizeInPixels() const {
        return Size(static_cast<float>(_pixelsWide), static_cast<float>(_pixelsHigh));
    }
    Size getContentSize() const;

    // Sampling mode; linear by default.
    void setAntiAliasTexParameters() { _antialiased = true; }
    void setAliasTexParameters() { _antialiased = false; }
    bool isAntialiased() const { return _antialiased; }

    // Frees the (stand-in) GL texture; the texture keeps its sizes and can be initialised again.
    void releaseGLTexture() { _name = 0; }

  private:
    unsigned int _name = 0;
    int _pixelsWide = 0;
    int _pixelsHigh = 0;
    PixelFormat _pixelFormat = PixelFormat::NONE;
    bool _hasPremultipliedAlpha = false;
    bool _antialiased = true;
};

}  // namespace engine
