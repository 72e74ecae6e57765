/*
 * Checks image or raw pixel data and takes over its size, format and alpha mode under a fresh
 * number. initWithImage goes through initWithData, which tests its input before writing a member,
 * so a failed call leaves the earlier values in place.
 */
#include "engine/texture2d.h"

#include <atomic>

#include "engine/director.h"
#include "engine/image.h"
#include "engine/texture_cache.h"

namespace engine {

namespace {
std::atomic<unsigned int> g_nextTextureName{1};
}

Texture2D::~Texture2D() {
    // Records are found by address, so one left behind could be matched to a later texture at the
    // same address.
    VolatileTextureMgr::removeTexture(this);
}

bool Texture2D::initWithImage(Image* image) {
    if (!image || !image->getData() || image->getWidth() <= 0 || image->getHeight() <= 0) return false;
    PixelFormat format =
        image->getPixelFormat() == Image::PixelFormat::RGBA8888 ? PixelFormat::RGBA8888 : PixelFormat::RGB888;
    if (!initWithData(image->getData(), image->getDataLen(), format, image->getWidth(), image->getHeight()))
        return false;
    // Must follow initWithData, which resets the flag to false.
    _hasPremultipliedAlpha = image->isPremultipliedAlpha();
    return true;
}

bool Texture2D::initWithData(const void* data, size_t dataLen, PixelFormat format, int pixelsWide,
                             int pixelsHigh) {
    if (!data || dataLen == 0 || pixelsWide <= 0 || pixelsHigh <= 0 || format == PixelFormat::NONE)
        return false;
    const size_t bytesPerPixel = format == PixelFormat::RGBA8888 ? 4 : 3;
    // A 10 by 4 RGBA8888 texture needs 160 bytes; longer data is accepted.
    if (dataLen < bytesPerPixel * static_cast<size_t>(pixelsWide) * static_cast<size_t>(pixelsHigh))
        return false;
    _name = g_nextTextureName.fetch_add(1, std::memory_order_relaxed);
    _pixelsWide = pixelsWide;
    _pixelsHigh = pixelsHigh;
    _pixelFormat = format;
    _hasPremultipliedAlpha = false;
    return true;
}

Size Texture2D::getContentSize() const {
    float scale = Director::getInstance()->getContentScaleFactor();
    return getContentSizeInPixels() / (scale > 0.0f ? scale : 1.0f);
}

}  // namespace engine
