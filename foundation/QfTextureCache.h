#pragma once

#include <cstdint>
#include <string>

#include "engine/geometry.h"
#include "engine/texture2d.h"
#include "engine/texture_cache.h"

// A texture that remembers which resolution variant of its image it was loaded from: scale kind 1 for a
// "-hd" image (double resolution), 2 for "-xd" (quadruple), 0 for the normal one. Sprites and labels divide
// sizes by the scale factor, so every variant shows at the same point size.
class QfTexture2D : public engine::Texture2D {
  public:
    QfTexture2D() = default;

    // 4 for scale kind 2, 2 for 1, 1 otherwise.
    virtual float getTextureScaleFactor() const;
    engine::Size resizeWithAutoScale(const engine::Size& size) const {
        return size / getTextureScaleFactor();
    }

    uint8_t getScaleKind() const { return _scaleKind; }
    void setScaleKind(uint8_t kind) { _scaleKind = kind; }

  private:
    uint8_t _scaleKind = 0;
};

// The engine's texture cache, installed by QfDirector, making QfTexture2D textures tagged with the
// resolution variant their path names.
class QfTextureCache : public engine::TextureCache {
  public:
    QfTextureCache() = default;
    ~QfTextureCache() override;

    // Resolves the path; the texture cached under the full path, or a new one loaded from the file and
    // tagged by the full path. Null when the path does not resolve or the image does not load, and the
    // cache is then unchanged.
    engine::Texture2D* addImage(const std::string& path) override;
    // The texture cached under key, or a new one made of the image and tagged by the key; the image is
    // registered for reloading either way. Null for a null image or an empty key.
    engine::Texture2D* addImage(engine::Image* image, const std::string& key) override;

    // Scale kind 2 when the path's file name (the part after the last "/") contains "-xd" anywhere, else 1
    // when it contains "-hd", else 0; folder names do not count. Nothing for a null texture.
    virtual void autoScaleTexture(QfTexture2D* texture, const std::string& path);
};
