#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "engine/ref.h"

namespace engine {

// A decoded image: 8-bit RGBA (images with an alpha channel or PNG transparency) or 8-bit RGB pixels, rows
// top to bottom. PNG and WebP alpha is premultiplied into the colour on load unless turned off; JPEG
// has no alpha. The format is told by the file's magic bytes, never by its name.
//
// Decoding touches no shared state, so worker threads may decode; the premultiply switch is set at
// start-up.
class Image : public Ref {
  public:
    enum class Format { JPG, PNG, WEBP, UNKNOWN };
    enum class PixelFormat { RGBA8888, RGB888, NONE };

    // Larger images are refused before any pixel memory is taken. The game's largest images, sprite sheets
    // and full-screen backgrounds in their highest resolution variant, stay within the 4096 x 4096 the
    // engine keeps textures to (Label::MAX_TEXTURE_SIZE); a side may be longer while the pixel count stays
    // within that.
    static constexpr int MAX_DIMENSION = 16384;
    static constexpr long long MAX_PIXELS = 4096LL * 4096LL;

    Image() = default;
    ~Image() override = default;

    // The file is resolved and read through FileUtils. False (and the image left empty, the reason logged)
    // when it cannot be read, its format is unknown, it is too large, its header claims more pixels than
    // its data can hold, or it does not decode in full.
    bool initWithImageFile(const std::string& path);
    bool initWithImageData(const unsigned char* data, size_t length);

    static Format detectFormat(const unsigned char* data, size_t length);
    // Premultiplied alpha for PNG and WebP images decoded afterwards; on by default.
    static void setPNGPremultipliedAlphaEnabled(bool enabled);
    static bool isPNGPremultipliedAlphaEnabled();

    const unsigned char* getData() const { return _data.empty() ? nullptr : _data.data(); }
    size_t getDataLen() const { return _data.size(); }
    Format getFileType() const { return _fileType; }
    PixelFormat getPixelFormat() const { return _pixelFormat; }
    int getWidth() const { return _width; }
    int getHeight() const { return _height; }
    int getBitsPerComponent() const { return _pixelFormat == PixelFormat::NONE ? 0 : 8; }
    // 32 for RGBA8888, 24 for RGB888.
    int getBitPerPixel() const;
    bool hasAlpha() const { return _hasAlpha; }
    bool isPremultipliedAlpha() const { return _premultiplied; }
    // The resolved path of the file the image came from; empty for data.
    const std::string& getFilePath() const { return _filePath; }

  private:
    void reset();

    std::vector<unsigned char> _data;
    Format _fileType = Format::UNKNOWN;
    PixelFormat _pixelFormat = PixelFormat::NONE;
    int _width = 0;
    int _height = 0;
    bool _hasAlpha = false;
    bool _premultiplied = false;
    std::string _filePath;
};

}  // namespace engine
