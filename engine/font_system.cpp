#include "engine/font_system.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/file_utils.h"
#include "engine/font_atlas.h"
#include "engine/texture2d.h"

namespace engine {

namespace {

std::vector<std::string>& folders() {
    static std::vector<std::string> list{SystemFont::DEFAULT_FONT_FOLDER};
    return list;
}

std::string& fallback() {
    static std::string path = SystemFont::DEFAULT_FALLBACK_FONT;
    return path;
}

bool hasExtension(const std::string& name) {
    const size_t dot = name.find_last_of('.');
    const size_t slash = name.find_last_of('/');
    return dot != std::string::npos && (slash == std::string::npos || dot > slash) && dot + 1 < name.size();
}

int wholePixels(float value) {
    // Float sums of integral advances may land a hair above an integer.
    return static_cast<int>(std::ceil(value - 1e-3f));
}

}  // namespace

void SystemFont::setFontFolders(const std::vector<std::string>& list) {
    folders() = list;
}

const std::vector<std::string>& SystemFont::getFontFolders() {
    return folders();
}

void SystemFont::setFallbackFontFile(const std::string& path) {
    fallback() = path.empty() ? std::string(DEFAULT_FALLBACK_FONT) : path;
}

const std::string& SystemFont::getFallbackFontFile() {
    return fallback();
}

std::string SystemFont::resolveFontFile(const std::string& fontName) {
    FileUtils* files = FileUtils::getInstance();
    if (!fontName.empty()) {
        if (hasExtension(fontName)) {
            const std::string full = files->fullPathForFilename(fontName);
            if (!full.empty()) return full;
        }
        if (fontName.find('/') == std::string::npos) {
            for (const std::string& folder : folders()) {
                std::string candidate = folder;
                if (!candidate.empty() && candidate.back() != '/') candidate += '/';
                candidate += fontName + ".ttf";
                if (files->isFileExist(candidate)) return candidate;
            }
        }
    }
    return files->isFileExist(fallback()) ? fallback() : std::string();
}

bool SystemFont::measureText(const std::string& text, const FontDefinition& definition, Measurement* out) {
    if (text.empty() || !(definition.fontSize > 0.0f)) return false;
    const std::string file = resolveFontFile(definition.fontName);
    if (file.empty()) return false;
    FontAtlas* atlas = FontAtlasCache::getFontAtlasTTF(TTFConfig(file, definition.fontSize));
    if (!atlas) return false;

    TextLayoutOptions options;
    options.lineHeight = atlas->getLineHeight();
    options.lineSpacing = definition.lineSpacing;
    if (definition.enableWrap && definition.dimensions.width > 0.0f) {
        options.maxLineWidth = definition.dimensions.width;
    }
    Measurement measurement;
    measurement.lineHeight = options.lineHeight;
    measurement.layout = layoutText(utf8ToUtf32(text), *atlas, options);
    FontAtlasCache::releaseFontAtlas(atlas);

    const float width =
        definition.dimensions.width > 0.0f ? definition.dimensions.width : measurement.layout.width;
    const float height =
        definition.dimensions.height > 0.0f ? definition.dimensions.height : measurement.layout.height;
    measurement.pixelsWide = std::max(1, wholePixels(width));
    measurement.pixelsHigh = std::max(1, wholePixels(height));
    if (out) *out = std::move(measurement);
    return true;
}

bool SystemFont::renderText(const std::string& text, const FontDefinition& definition, Texture2D* texture,
                            Measurement* out) {
    if (!texture) return false;
    Measurement measurement;
    if (!measureText(text, definition, &measurement)) return false;
    const size_t bytes = static_cast<size_t>(measurement.pixelsWide) * measurement.pixelsHigh * 4;
    const std::vector<unsigned char> blank(bytes, 0);
    if (!texture->initWithData(blank.data(), blank.size(), Texture2D::PixelFormat::RGBA8888,
                               measurement.pixelsWide, measurement.pixelsHigh)) {
        return false;
    }
    if (out) *out = std::move(measurement);
    return true;
}

}  // namespace engine
