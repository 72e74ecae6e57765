/*
 * Keeps textures under string keys so that a file is decoded once while its texture stays cached,
 * and records what each texture was made from. A file load resolves the path, looks it up, decodes
 * on a miss, then records the source and stores the texture. Removal from the cache does not touch
 * the reload record: a texture still held elsewhere keeps it until its destructor calls
 * VolatileTextureMgr::removeTexture. Returned pointers are bare, so a caller that keeps one across
 * a removal needs its own reference.
 */
#include "engine/texture_cache.h"

#include <algorithm>
#include <new>

#include "engine/file_utils.h"
#include "engine/image.h"
#include "engine/texture2d.h"

namespace engine {

// VolatileTextureMgr

namespace {
std::vector<VolatileTextureMgr::Record>& records() {
    static std::vector<VolatileTextureMgr::Record> list;
    return list;
}

// Finds the texture's record or appends an empty one. The reference holds only until the list next
// changes, as growing or erasing moves records.
VolatileTextureMgr::Record& recordFor(Texture2D* texture) {
    auto& list = records();
    auto it =
        std::find_if(list.begin(), list.end(), [texture](const auto& r) { return r.texture == texture; });
    if (it != list.end()) return *it;
    list.push_back({});
    list.back().texture = texture;
    return list.back();
}
}  // namespace

void VolatileTextureMgr::addImageTexture(Texture2D* texture, const std::string& imageFileName) {
    if (!texture) return;
    Record& record = recordFor(texture);
    record.kind = Kind::IMAGE_FILE;
    record.path = imageFileName;
    // The record may have been of the other kind before, so the image it held is let go.
    record.image = nullptr;
}

void VolatileTextureMgr::addImage(Texture2D* texture, Image* image) {
    if (!texture || !image) return;
    Record& record = recordFor(texture);
    record.kind = Kind::IMAGE;
    record.path.clear();
    record.image.reset(image);
}

void VolatileTextureMgr::removeTexture(Texture2D* texture) {
    auto& list = records();
    auto it =
        std::find_if(list.begin(), list.end(), [texture](const Record& r) { return r.texture == texture; });
    if (it == list.end()) return;
    RefPtr<Image> image = std::move(it->image);  // released once the list is consistent again
    list.erase(it);
}

// The result points into the list, so it must not be kept across a later add or remove.
const VolatileTextureMgr::Record* VolatileTextureMgr::find(const Texture2D* texture) {
    auto& list = records();
    auto it =
        std::find_if(list.begin(), list.end(), [texture](const Record& r) { return r.texture == texture; });
    return it == list.end() ? nullptr : &*it;
}

size_t VolatileTextureMgr::size() {
    return records().size();
}

// TextureCache

TextureCache::~TextureCache() {
    removeAllTextures();
}

Texture2D* TextureCache::addImage(const std::string& path) {
    std::string fullPath = FileUtils::getInstance()->fullPathForFilename(path);
    if (fullPath.empty()) return nullptr;
    // The resolved path is the key, so different names that resolve to the same path share one
    // texture.
    auto it = _textures.find(fullPath);
    if (it != _textures.end()) return it->second.get();

    // The smart pointers own the new objects from the start, so each early return frees them and
    // leaves the map unchanged.
    auto image = RefPtr<Image>::adopt(new (std::nothrow) Image());
    if (!image || !image->initWithImageFile(fullPath)) return nullptr;
    auto texture = RefPtr<Texture2D>::adopt(new (std::nothrow) Texture2D());
    if (!texture || !texture->initWithImage(image.get())) return nullptr;
    VolatileTextureMgr::addImageTexture(texture.get(), fullPath);
    Texture2D* cached = _textures.emplace(fullPath, std::move(texture)).first->second.get();
    // Runs only for a newly loaded file, not on a cache hit, and gets the path as the caller wrote
    // it, not the resolved one.
    parseNinePatchImage(image.get(), cached, path);
    return cached;
}

Texture2D* TextureCache::addImage(Image* image, const std::string& key) {
    if (!image || key.empty()) return nullptr;
    Texture2D* texture = nullptr;
    auto it = _textures.find(key);
    if (it != _textures.end()) {
        // A key already in use returns its cached texture; no new one is made from the image.
        texture = it->second.get();
    } else {
        auto made = RefPtr<Texture2D>::adopt(new (std::nothrow) Texture2D());
        if (!made || !made->initWithImage(image)) return nullptr;
        texture = _textures.emplace(key, std::move(made)).first->second.get();
    }
    VolatileTextureMgr::addImage(texture, image);
    return texture;
}

Texture2D* TextureCache::getTextureForKey(const std::string& key) const {
    auto it = _textures.find(key);
    // The key is tried unchanged first, since a key given with an image need not name a file.
    if (it != _textures.end()) return it->second.get();
    std::string fullPath = FileUtils::getInstance()->fullPathForFilename(key);
    if (fullPath.empty()) return nullptr;
    it = _textures.find(fullPath);
    return it == _textures.end() ? nullptr : it->second.get();
}

void TextureCache::removeTexture(Texture2D* texture) {
    if (!texture) return;
    std::vector<RefPtr<Texture2D>> removed;  // released once the map is consistent again
    // Does not stop at the first match, so the texture goes from every key it is stored under.
    for (auto it = _textures.begin(); it != _textures.end();) {
        if (it->second == texture) {
            removed.push_back(std::move(it->second));
            it = _textures.erase(it);
        } else {
            ++it;
        }
    }
}

void TextureCache::removeTextureForKey(const std::string& key) {
    auto it = _textures.find(key);
    if (it == _textures.end()) {
        std::string fullPath = FileUtils::getInstance()->fullPathForFilename(key);
        if (fullPath.empty()) return;
        it = _textures.find(fullPath);
        if (it == _textures.end()) return;
    }
    // Moved to a local so that the texture is released on return, after its entry is gone from the
    // map.
    RefPtr<Texture2D> texture = std::move(it->second);
    _textures.erase(it);
}

void TextureCache::removeAllTextures() {
    std::unordered_map<std::string, RefPtr<Texture2D>> textures;
    // After the swap the member map is already empty when the textures are released at the end of
    // the function.
    textures.swap(_textures);
}

void TextureCache::removeUnusedTextures() {
    std::vector<RefPtr<Texture2D>> removed;
    for (auto it = _textures.begin(); it != _textures.end();) {
        // A count of 1 is the map's own reference. The textures are again set aside and released
        // after the loop.
        if (it->second->getReferenceCount() == 1) {
            removed.push_back(std::move(it->second));
            it = _textures.erase(it);
        } else {
            ++it;
        }
    }
}

// Searches entry by entry. The map is unordered, so which key comes first is unspecified when
// several hold the texture.
std::string TextureCache::getTextureFilePath(const Texture2D* texture) const {
    for (const auto& entry : _textures)
        if (entry.second == texture) return entry.first;
    return std::string();
}

void TextureCache::parseNinePatchImage(Image*, Texture2D*, const std::string& path) {
    ++_ninePatchParseCount;
    _lastNinePatchParsePath = path;
}

}  // namespace engine
