/*
 * Measures TrueType letters through FreeType without drawing them. A font opens a face of its own
 * over file bytes shared with other sizes of the same file, and sets the face to the font size
 * times the content scale factor. Its atlas starts empty and calls getLetterDefinition for each
 * new letter; results are divided by the same scale to give points. The FreeType library is one
 * shared object, created on first need and closed by shutdownFreeType once no face is open.
 */
#include "engine/font_freetype.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <memory>
#include <new>
#include <unordered_map>

#include "engine/director.h"
#include "engine/file_utils.h"
#include "engine/font_atlas.h"
#include "engine/font_layout.h"

namespace engine {

namespace {

FT_Library g_library = nullptr;
// Closing the library also destroys its faces, so this count keeps shutdownFreeType from leaving
// live fonts with dangling ones.
int g_liveFaces = 0;

FT_Library library() {
    // After a failed start the pointer stays null, and the next call tries again.
    if (!g_library && FT_Init_FreeType(&g_library) != 0) g_library = nullptr;
    return g_library;
}

// The bytes of each font file while any face uses them: fitting a label tries sizes one after another,
// and each size is a face of its own.
std::shared_ptr<const std::vector<unsigned char>> fontData(const std::string& path) {
    // Weak pointers let the bytes go with the last font using them; an expired entry is replaced
    // on the next load.
    static std::unordered_map<std::string, std::weak_ptr<const std::vector<unsigned char>>> files;
    const std::string full = FileUtils::getInstance()->fullPathForFilename(path);
    const std::string& key = full.empty() ? path : full;
    auto it = files.find(key);
    if (it != files.end()) {
        if (auto data = it->second.lock()) return data;
    }
    auto data = std::make_shared<std::vector<unsigned char>>();
    if (FileUtils::getInstance()->getContents(key, data.get()) != FileUtils::Status::OK || data->empty()) {
        return nullptr;
    }
    files[key] = data;
    return data;
}

// 26.6 fixed point to pixels.
float fromFixed(FT_Pos value) {
    // There are 64 units to a pixel, so 800 is 12.5 pixels.
    return static_cast<float>(value) / 64.0f;
}

}  // namespace

FontFreeType* FontFreeType::create(const std::string& fontPath, float fontSize, GlyphCollection glyphs,
                                   const std::string& customGlyphs, bool distanceFieldEnabled,
                                   int outlineSize) {
    return initAutoreleased(new (std::nothrow) FontFreeType(), [&](FontFreeType* font) {
        font->_glyphs = glyphs;
        if (glyphs == GlyphCollection::CUSTOM) {
            for (char32_t letter : utf8ToUtf32(customGlyphs)) font->_customGlyphs.insert(letter);
        }
        font->_distanceFieldEnabled = distanceFieldEnabled;
        font->_outlineSize = outlineSize > 0 ? outlineSize : 0;
        return font->initWithFile(fontPath, fontSize);
    });
}

// Does nothing while a face is open. A font created after a shutdown starts the library again.
void FontFreeType::shutdownFreeType() {
    if (g_library && g_liveFaces == 0) {
        FT_Done_FreeType(g_library);
        g_library = nullptr;
    }
}

FontFreeType::~FontFreeType() {
    if (_face) {
        // The face reads from _fontData, which is destroyed after this body has run, so the bytes
        // outlast the face.
        FT_Done_Face(_face);
        --g_liveFaces;
    }
}

bool FontFreeType::initWithFile(const std::string& fontPath, float fontSize) {
    // Written as a negated comparison so that NaN is refused along with zero and negative sizes.
    if (fontPath.empty() || !(fontSize > 0.0f)) return false;
    // FreeType does not copy a memory font, so the font must hold these bytes for as long as the
    // face is open.
    _fontData = fontData(fontPath);
    if (!_fontData) return false;
    FT_Library lib = library();
    if (!lib) return false;
    FT_Face face = nullptr;
    if (FT_New_Memory_Face(lib, _fontData->data(), static_cast<FT_Long>(_fontData->size()), 0, &face) != 0) {
        return false;
    }
    // Counted and stored before the steps that can still fail, so the destructor closes the face
    // in those cases too.
    ++g_liveFaces;
    _face = face;
    // Unicode maps are what labels index by; fonts without one keep FreeType's default map.
    FT_Select_Charmap(face, FT_ENCODING_UNICODE);

    const float contentScale = Director::getInstance()->getContentScaleFactor();
    _pixelScale = contentScale > 0.0f ? contentScale : 1.0f;
    // The size is in 1/64 points, and at 72 dpi a point is a pixel: size 12 at scale 2 gives 12 *
    // 2 * 64 = 1536. A size so small that it rounds to 0 is refused below.
    const FT_F26Dot6 charSize = static_cast<FT_F26Dot6>(std::lround(fontSize * _pixelScale * 64.0f));
    if (charSize <= 0 || FT_Set_Char_Size(face, 0, charSize, 72, 72) != 0) return false;

    _fontPath = fontPath;
    _fontSize = fontSize;
    _lineHeight = fromFixed(face->size->metrics.height) / _pixelScale;
    _ascender = fromFixed(face->size->metrics.ascender) / _pixelScale;
    // FreeType measures upwards from the baseline, so the descender is normally negative.
    _descender = fromFixed(face->size->metrics.descender) / _pixelScale;
    return true;
}

// No letters are added here. The atlas retains this font and asks it for them one by one.
FontAtlas* FontFreeType::newFontAtlas() {
    return new (std::nothrow) FontAtlas(this);
}

bool FontFreeType::inCollection(char32_t letter) const {
    switch (_glyphs) {
        case GlyphCollection::DYNAMIC:
            return true;
        case GlyphCollection::ASCII:
            return letter >= 32 && letter <= 126;
        case GlyphCollection::NEHE:
            return letter >= 32 && letter <= 127;
        case GlyphCollection::CUSTOM:
            return _customGlyphs.count(letter) != 0;
    }
    return false;
}

// Index 0 is the missing-glyph box. The glyph collection is not consulted, so this can be true for
// a letter getLetterDefinition refuses.
bool FontFreeType::hasGlyph(char32_t letter) const {
    return _face && FT_Get_Char_Index(_face, letter) != 0;
}

bool FontFreeType::getLetterDefinition(char32_t letter, FontLetterDefinition* out) const {
    if (!_face || !inCollection(letter)) return false;
    // A letter the font lacks shows the font's missing-glyph box (glyph 0), as renderers do.
    const FT_UInt index = FT_Get_Char_Index(_face, letter);
    if (FT_Load_Glyph(_face, index, FT_LOAD_DEFAULT) != 0) return false;
    // The face has a single glyph slot that the next load overwrites, so the metrics are copied
    // out before any other letter is loaded.
    const FT_Glyph_Metrics& metrics = _face->glyph->metrics;
    FontLetterDefinition definition;
    definition.width = fromFixed(metrics.width) / _pixelScale;
    definition.height = fromFixed(metrics.height) / _pixelScale;
    definition.offsetX = fromFixed(metrics.horiBearingX) / _pixelScale;
    // Turns the height above the baseline into a distance down from the ascender line: with an
    // ascender of 20 and a bearing of 14 points the letter starts 6 below the top.
    definition.offsetY = _ascender - fromFixed(metrics.horiBearingY) / _pixelScale;
    definition.xAdvance = fromFixed(_face->glyph->advance.x) / _pixelScale;
    definition.validDefinition = true;
    if (out) *out = definition;
    return true;
}

float FontFreeType::getKerning(char32_t first, char32_t second) const {
    if (!_face || !FT_HAS_KERNING(_face)) return 0.0f;
    const FT_UInt left = FT_Get_Char_Index(_face, first);
    const FT_UInt right = FT_Get_Char_Index(_face, second);
    // A letter the font lacks would be kerned as the missing-glyph box, so such pairs get 0.
    if (left == 0 || right == 0) return 0.0f;
    FT_Vector delta{0, 0};
    if (FT_Get_Kerning(_face, left, right, FT_KERNING_DEFAULT, &delta) != 0) return 0.0f;
    // Negative values pull the letters together: -64 units at scale 2 is -0.5 points.
    return fromFixed(delta.x) / _pixelScale;
}

}  // namespace engine
