/*
 * Loads images into textures and keeps one for each key, so a repeated request returns the same
 * object. Files are keyed by full path and ready images by the caller's key, both in one map. A
 * new texture gets its scale from the name in its key, and VolatileTextureMgr is told about it.
 * Returned pointers are borrowed; the map holds the reference.
 */
#include "foundation/QfTextureCache.h"

#include <new>

#include "engine/file_utils.h"
#include "engine/image.h"

// Kinds 2 and 1 are what autoScaleTexture sets for "-xd" and "-hd" names.
float QfTexture2D::getTextureScaleFactor() const {
    switch (_scaleKind) {
        case 2:
            return 4.0f;
        case 1:
            return 2.0f;
        default:
            return 1.0f;
    }
}

QfTextureCache::~QfTextureCache() = default;

void QfTextureCache::autoScaleTexture(QfTexture2D* texture, const std::string& path) {
    if (!texture) return;
    // Only the file's own name: a folder such as "ui-hd/" would otherwise shrink every image below it.
    const size_t slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // "-xd" is tested first and wins when a name has both marks. A mark counts anywhere in the
    // name, not just before the extension.
    if (name.find("-xd") != std::string::npos) {
        texture->setScaleKind(2);
    } else if (name.find("-hd") != std::string::npos) {
        texture->setScaleKind(1);
    } else {
        texture->setScaleKind(0);
    }
}

engine::Texture2D* QfTextureCache::addImage(const std::string& path) {
    std::string fullPath = engine::FileUtils::getInstance()->fullPathForFilename(path);
    if (fullPath.empty()) return nullptr;
    auto it = _textures.find(fullPath);
    if (it != _textures.end()) return it->second.get();

    auto image = engine::RefPtr<engine::Image>::adopt(new (std::nothrow) engine::Image());
    if (!image || !image->initWithImageFile(fullPath)) return nullptr;
    auto texture = engine::RefPtr<QfTexture2D>::adopt(new (std::nothrow) QfTexture2D());
    // Failures return before the map is touched, so a later call tries the file again.
    if (!texture || !texture->initWithImage(image.get())) return nullptr;
    // Taken before the move below, which leaves texture empty.
    QfTexture2D* cached = texture.get();
    autoScaleTexture(cached, fullPath);
    engine::VolatileTextureMgr::addImageTexture(cached, fullPath);
    _textures.emplace(fullPath, std::move(texture));
    parseNinePatchImage(image.get(), cached, path);
    return cached;
}

engine::Texture2D* QfTextureCache::addImage(engine::Image* image, const std::string& key) {
    if (!image || key.empty()) return nullptr;
    engine::Texture2D* texture = nullptr;
    auto it = _textures.find(key);
    if (it != _textures.end()) {
        texture = it->second.get();
    } else {
        auto made = engine::RefPtr<QfTexture2D>::adopt(new (std::nothrow) QfTexture2D());
        if (!made || !made->initWithImage(image)) return nullptr;
        autoScaleTexture(made.get(), key);
        texture = made.get();
        _textures.emplace(key, std::move(made));
    }
    // This runs for a cached texture too, so the manager gets the image of this call although the
    // texture was not rebuilt from it.
    engine::VolatileTextureMgr::addImage(texture, image);
    return texture;
}
