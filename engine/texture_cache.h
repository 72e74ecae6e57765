#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "engine/image.h"
#include "engine/ref.h"
#include "engine/ref_ptr.h"
#include "engine/texture2d.h"

namespace engine {

// What the engine would need to rebuild each texture after the GL context is lost: the file it came from
// or the image it was made of. Only recorded here, as nothing is lost without a GPU. One record per
// texture; a texture drops its record when destroyed. Rendering thread only.
class VolatileTextureMgr {
  public:
    enum class Kind { IMAGE_FILE, IMAGE };
    struct Record {
        const Texture2D* texture = nullptr;
        Kind kind = Kind::IMAGE_FILE;
        std::string path;     // IMAGE_FILE
        RefPtr<Image> image;  // IMAGE
    };

    // Both replace the texture's earlier record. Null arguments are ignored.
    static void addImageTexture(Texture2D* texture, const std::string& imageFileName);
    static void addImage(Texture2D* texture, Image* image);
    static void removeTexture(Texture2D* texture);

    // Null when the texture has no record.
    static const Record* find(const Texture2D* texture);
    static size_t size();
};

// The textures loaded so far, each under its key: the full path of its file, or the key given with an
// image. The cache owns one reference to each.
class TextureCache : public Ref {
  public:
    TextureCache() = default;
    ~TextureCache() override;
    TextureCache(const TextureCache&) = delete;
    TextureCache& operator=(const TextureCache&) = delete;

    // The cached texture of the file, or a new one loaded from it; null when the path does not resolve or
    // the file does not decode (the cache is then unchanged).
    virtual Texture2D* addImage(const std::string& path);
    // The texture cached under key, or a new one made of the image; null for a null image or empty key.
    virtual Texture2D* addImage(Image* image, const std::string& key);

    // Looks the key up as given, then as a resolved file name.
    Texture2D* getTextureForKey(const std::string& key) const;
    // Every entry holding the texture.
    void removeTexture(Texture2D* texture);
    void removeTextureForKey(const std::string& key);
    void removeAllTextures();
    // The textures nothing but the cache holds.
    void removeUnusedTextures();
    size_t getTextureCount() const { return _textures.size(); }
    // The first key the texture is cached under; empty when it is not cached.
    std::string getTextureFilePath(const Texture2D* texture) const;

    // How often the nine-patch hook ran, and the path of its last call.
    unsigned int getNinePatchParseCount() const { return _ninePatchParseCount; }
    const std::string& getLastNinePatchParsePath() const { return _lastNinePatchParsePath; }

  protected:
    // Where cap insets of a nine-patch image (".9.png") would be read; nothing is parsed yet, the call is
    // recorded.
    virtual void parseNinePatchImage(Image* image, Texture2D* texture, const std::string& path);

    std::unordered_map<std::string, RefPtr<Texture2D>> _textures;

  private:
    unsigned int _ninePatchParseCount = 0;
    std::string _lastNinePatchParsePath;
};

}  // namespace engine
