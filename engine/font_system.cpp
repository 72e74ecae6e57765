/*
 * Finds the TrueType file for a font name, measures text in that font and gives a texture a blank
 * bitmap of the measured size. renderText runs the whole chain: measureText on a string resolves
 * the file and borrows an atlas from FontAtlasCache, its overload on code points lays out the
 * lines and fixes the pixel size, and initBlankTexture fills the texture. The folder list and the
 * fallback path are shared by all callers, and setting either one raises the settings generation.
 */
#include "engine/font_system.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/file_utils.h"
#include "engine/font_atlas.h"
#include "engine/texture2d.h"

namespace engine {

namespace {

// A static inside the function is built on first use, so static initialisers elsewhere can call
// this in any order.
std::vector<std::string>& folders() {
    static std::vector<std::string> list{SystemFont::DEFAULT_FONT_FOLDER};
    return list;
}

std::string& fallback() {
    static std::string path = SystemFont::DEFAULT_FALLBACK_FONT;
    return path;
}

unsigned g_settingsGeneration = 0;

// The dot must come after the last slash and have something behind it: "a/b.ttf" passes,
// "fonts.v2/Arial" and "Arial." do not.
bool hasExtension(const std::string& name) {
    const size_t dot = name.find_last_of('.');
    const size_t slash = name.find_last_of('/');
    return dot != std::string::npos && (slash == std::string::npos || dot > slash) && dot + 1 < name.size();
}

// At 4 bytes a pixel this is 65536 pixels, for example 256 x 256.
constexpr size_t kReusedBlankBytes = 256 * 1024;

// 100.0005 gives 100, while 100.2 gives 101.
int wholePixels(float value) {
    // Float sums of integral advances may land a hair above an integer.
    return static_cast<int>(std::ceil(value - 1e-3f));
}

}  // namespace

void SystemFont::setFontFolders(const std::vector<std::string>& list) {
    folders() = list;
    ++g_settingsGeneration;
}

unsigned SystemFont::getSettingsGeneration() {
    return g_settingsGeneration;
}

const std::vector<std::string>& SystemFont::getFontFolders() {
    return folders();
}

void SystemFont::setFallbackFontFile(const std::string& path) {
    fallback() = path.empty() ? std::string(DEFAULT_FALLBACK_FONT) : path;
    ++g_settingsGeneration;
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
        // A name with a slash that did not resolve above skips the folders and goes straight to
        // the fallback.
        if (fontName.find('/') == std::string::npos) {
            for (const std::string& folder : folders()) {
                std::string candidate = folder;
                // An empty folder entry gets no slash, which would turn the candidate into a path
                // from the root.
                if (!candidate.empty() && candidate.back() != '/') candidate += '/';
                candidate += fontName + ".ttf";
                if (files->isFileExist(candidate)) return candidate;
            }
        }
    }
    return files->isFileExist(fallback()) ? fallback() : std::string();
}

bool SystemFont::measureText(const std::string& text, const FontDefinition& definition, Measurement* out) {
    // Written as a negated comparison so that a NaN size is refused too.
    if (text.empty() || !(definition.fontSize > 0.0f)) return false;
    const std::string file = resolveFontFile(definition.fontName);
    if (file.empty()) return false;
    FontAtlas* atlas = FontAtlasCache::getFontAtlasTTF(TTFConfig(file, definition.fontSize));
    if (!atlas) return false;
    Measurement measurement;
    measureText(utf8ToUtf32(text), definition, *atlas, measurement);
    // Gives back the reference taken above. The measurement holds no pointer to the atlas, so it
    // stays usable afterwards.
    FontAtlasCache::releaseFontAtlas(atlas);
    if (out) *out = std::move(measurement);
    return true;
}

bool SystemFont::measureText(const std::u32string& letters, const FontDefinition& definition,
                             FontAtlas& atlas, Measurement& out) {
    // On failure `out` keeps whatever it held before.
    if (letters.empty() || !(definition.fontSize > 0.0f)) return false;
    TextLayoutOptions options;
    options.lineHeight = atlas.getLineHeight();
    options.lineSpacing = definition.lineSpacing;
    if (definition.enableWrap && definition.dimensions.width > 0.0f) {
        options.maxLineWidth = definition.dimensions.width;
    }
    out.lineHeight = options.lineHeight;
    layoutText(letters, atlas, options, out.layout);

    const float width = definition.dimensions.width > 0.0f ? definition.dimensions.width : out.layout.width;
    const float height =
        definition.dimensions.height > 0.0f ? definition.dimensions.height : out.layout.height;
    // Text made only of spaces has width 0 but still gets a bitmap one pixel wide.
    out.pixelsWide = std::max(1, wholePixels(width));
    out.pixelsHigh = std::max(1, wholePixels(height));
    return true;
}

bool SystemFont::initBlankTexture(const Measurement& measurement, Texture2D* texture) {
    if (!texture) return false;
    const size_t bytes = static_cast<size_t>(measurement.pixelsWide) * measurement.pixelsHigh * 4;
    // Texts of label size reuse one blank bitmap; a large one is not kept after its rendering.
    static std::vector<unsigned char> reused;
    std::vector<unsigned char> large;
    std::vector<unsigned char>& blank = bytes <= kReusedBlankBytes ? reused : large;
    // The reused buffer only grows, and the exact byte count is passed on below, so a 100 x 20
    // text (8000 bytes) can use a buffer grown for a larger one.
    if (blank.size() < bytes) blank.assign(bytes, 0);
    return texture->initWithData(blank.data(), bytes, Texture2D::PixelFormat::RGBA8888,
                                 measurement.pixelsWide, measurement.pixelsHigh);
}

bool SystemFont::renderText(const std::string& text, const FontDefinition& definition, Texture2D* texture,
                            Measurement* out) {
    if (!texture) return false;
    Measurement measurement;
    if (!measureText(text, definition, &measurement)) return false;
    if (!initBlankTexture(measurement, texture)) return false;
    if (out) *out = std::move(measurement);
    return true;
}

}  // namespace engine
