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
    Image* old = record.image;
    record.kind = Kind::IMAGE_FILE;
    record.path = imageFileName;
    record.image = nullptr;
    safeRelease(old);
}

void VolatileTextureMgr::addImage(Texture2D* texture, Image* image) {
    if (!texture || !image) return;
    Record& record = recordFor(texture);
    image->retain();
    Image* old = record.image;
    record.kind = Kind::IMAGE;
    record.path.clear();
    record.image = image;
    safeRelease(old);
}

void VolatileTextureMgr::removeTexture(Texture2D* texture) {
    auto& list = records();
    auto it =
        std::find_if(list.begin(), list.end(), [texture](const Record& r) { return r.texture == texture; });
    if (it == list.end()) return;
    Image* image = it->image;
    list.erase(it);
    safeRelease(image);
}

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
    auto it = _textures.find(fullPath);
    if (it != _textures.end()) return it->second;

    Image* image = new (std::nothrow) Image();
    if (!image) return nullptr;
    Texture2D* texture = nullptr;
    if (image->initWithImageFile(fullPath)) {
        texture = new (std::nothrow) Texture2D();
        if (texture && !texture->initWithImage(image)) {
            texture->release();
            texture = nullptr;
        }
        if (texture) {
            VolatileTextureMgr::addImageTexture(texture, fullPath);
            _textures.emplace(fullPath, texture);
            parseNinePatchImage(image, texture, path);
        }
    }
    image->release();
    return texture;
}

Texture2D* TextureCache::addImage(Image* image, const std::string& key) {
    if (!image || key.empty()) return nullptr;
    Texture2D* texture = nullptr;
    auto it = _textures.find(key);
    if (it != _textures.end()) {
        texture = it->second;
    } else {
        texture = new (std::nothrow) Texture2D();
        if (!texture) return nullptr;
        if (!texture->initWithImage(image)) {
            texture->release();
            return nullptr;
        }
        _textures.emplace(key, texture);
    }
    VolatileTextureMgr::addImage(texture, image);
    return texture;
}

Texture2D* TextureCache::getTextureForKey(const std::string& key) const {
    auto it = _textures.find(key);
    if (it != _textures.end()) return it->second;
    std::string fullPath = FileUtils::getInstance()->fullPathForFilename(key);
    if (fullPath.empty()) return nullptr;
    it = _textures.find(fullPath);
    return it == _textures.end() ? nullptr : it->second;
}

void TextureCache::removeTexture(Texture2D* texture) {
    if (!texture) return;
    std::vector<Texture2D*> removed;
    for (auto it = _textures.begin(); it != _textures.end();) {
        if (it->second == texture) {
            removed.push_back(it->second);
            it = _textures.erase(it);
        } else {
            ++it;
        }
    }
    for (Texture2D* t : removed) t->release();
}

void TextureCache::removeTextureForKey(const std::string& key) {
    auto it = _textures.find(key);
    if (it == _textures.end()) {
        std::string fullPath = FileUtils::getInstance()->fullPathForFilename(key);
        if (fullPath.empty()) return;
        it = _textures.find(fullPath);
        if (it == _textures.end()) return;
    }
    Texture2D* texture = it->second;
    _textures.erase(it);
    texture->release();
}

void TextureCache::removeAllTextures() {
    std::unordered_map<std::string, Texture2D*> textures;
    textures.swap(_textures);
    for (auto& entry : textures) entry.second->release();
}

void TextureCache::removeUnusedTextures() {
    std::vector<Texture2D*> removed;
    for (auto it = _textures.begin(); it != _textures.end();) {
        if (it->second->getReferenceCount() == 1) {
            removed.push_back(it->second);
            it = _textures.erase(it);
        } else {
            ++it;
        }
    }
    for (Texture2D* t : removed) t->release();
}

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
