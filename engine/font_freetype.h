#pragma once

#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/font.h"

struct FT_FaceRec_;

namespace engine {

// A TrueType (or any FreeType-readable) font at one size, measured with FreeType: hinted glyph metrics
// loaded with FT_LOAD_DEFAULT, kerning from the font's kerning table (FT_KERNING_DEFAULT), line height
// from the size's metrics. The face is set to fontSize x the director's content scale factor pixels per
// em, and every metric is divided back into points. The file is read through the engine's file
// utility, so package and archive resources work as well as plain files.
//
// Rendering thread only (FreeType's library object is shared and not locked).
class FontFreeType : public Font {
  public:
    // Autoreleased; null when the file cannot be read or is no font FreeType knows.
    static FontFreeType* create(const std::string& fontPath, float fontSize,
                                GlyphCollection glyphs = GlyphCollection::DYNAMIC,
                                const std::string& customGlyphs = std::string(),
                                bool distanceFieldEnabled = false, int outlineSize = 0);
    // Frees FreeType's library object once no font is left; the next font makes a new one.
    static void shutdownFreeType();

    ~FontFreeType() override;

    FontAtlas* newFontAtlas() override;
    float getKerning(char32_t first, char32_t second) const override;
    float getLineHeight() const override { return _lineHeight; }
    bool getLetterDefinition(char32_t letter, FontLetterDefinition* out) const override;

    const std::string& getFontPath() const { return _fontPath; }
    float getFontSize() const { return _fontSize; }
    // Above and below the baseline, in points (the descender is negative).
    float getFontAscender() const { return _ascender; }
    float getFontDescender() const { return _descender; }
    int getOutlineSize() const { return _outlineSize; }
    bool isDistanceFieldEnabled() const { return _distanceFieldEnabled; }
    // Whether the font has a glyph for the letter (the collection aside).
    bool hasGlyph(char32_t letter) const;

  private:
    FontFreeType() = default;
    bool initWithFile(const std::string& fontPath, float fontSize);
    bool inCollection(char32_t letter) const;

    std::string _fontPath;
    float _fontSize = 0.0f;
    float _pixelScale = 1.0f;  // pixels per point
    GlyphCollection _glyphs = GlyphCollection::DYNAMIC;
    std::unordered_set<char32_t> _customGlyphs;
    bool _distanceFieldEnabled = false;
    int _outlineSize = 0;
    // FreeType reads the face from this memory for its lifetime; faces of one file share it.
    std::shared_ptr<const std::vector<unsigned char>> _fontData;
    FT_FaceRec_* _face = nullptr;
    float _lineHeight = 0.0f;
    float _ascender = 0.0f;
    float _descender = 0.0f;
};

}  // namespace engine
