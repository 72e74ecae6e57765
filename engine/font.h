#pragma once

#include <cstdint>
#include <string>

#include "engine/geometry.h"
#include "engine/ref.h"

namespace engine {

class FontAtlas;

enum class TextHAlignment { LEFT, CENTER, RIGHT };
enum class TextVAlignment { TOP, CENTER, BOTTOM };

// Which letters a TrueType atlas offers: any the font has (DYNAMIC), printable ASCII (ASCII, 32..126),
// ASCII with DEL (NEHE, 32..127), or the letters of customGlyphs (CUSTOM).
enum class GlyphCollection { DYNAMIC, NEHE, ASCII, CUSTOM };

// A TrueType font at one size. The outline, distance-field and style flags are kept and reported; only
// the file, the size and the glyph collection change measurement.
struct TTFConfig {
    std::string fontFilePath;
    float fontSize = 12.0f;
    GlyphCollection glyphs = GlyphCollection::DYNAMIC;
    std::string customGlyphs;  // UTF-8, for CUSTOM
    bool distanceFieldEnabled = false;
    int outlineSize = 0;
    bool italics = false;
    bool bold = false;
    bool underline = false;
    bool strikethrough = false;

    TTFConfig() = default;
    explicit TTFConfig(const std::string& filePath, float size = 12.0f,
                       GlyphCollection glyphCollection = GlyphCollection::DYNAMIC,
                       const std::string& customGlyphCollection = std::string(),
                       bool useDistanceField = false, int outline = 0, bool useItalics = false,
                       bool useBold = false, bool useUnderline = false, bool useStrikethrough = false)
        : fontFilePath(filePath),
          fontSize(size),
          glyphs(glyphCollection),
          customGlyphs(customGlyphCollection),
          distanceFieldEnabled(useDistanceField),
          outlineSize(outline),
          italics(useItalics),
          bold(useBold),
          underline(useUnderline),
          strikethrough(useStrikethrough) {}
};

struct FontShadow {
    bool shadowEnabled = false;
    Size shadowOffset;
    float shadowBlur = 0.0f;
    float shadowOpacity = 0.0f;
    Color3B shadowColor = Color3B::BLACK;
};

struct FontStroke {
    bool strokeEnabled = false;
    Color3B strokeColor = Color3B::BLACK;
    uint8_t strokeAlpha = 255;
    float strokeSize = 0.0f;
};

// What a system-font text is rendered with. Sizes are in the units the text is rendered at (points, or
// pixels once a caller scales the definition).
struct FontDefinition {
    std::string fontName;
    float fontSize = 12.0f;
    TextHAlignment alignment = TextHAlignment::LEFT;
    TextVAlignment vertAlignment = TextVAlignment::TOP;
    Size dimensions;  // 0 on an axis: as large as the text
    Color3B fontFillColor = Color3B::WHITE;
    uint8_t fontAlpha = 255;
    FontShadow shadow;
    FontStroke stroke;
    bool enableWrap = true;
    int overflow = 0;  // Label::Overflow
    float lineSpacing = 0.0f;
};

// Where one letter sits, in points at the font's own size: its box relative to the pen at the top of the
// line (offsetY downwards from the line top to the box top), its box in the atlas page (u, v in texture
// pixels) and how far the pen moves on.
struct FontLetterDefinition {
    float u = 0.0f;
    float v = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
    float offsetX = 0.0f;
    float offsetY = 0.0f;
    float xAdvance = 0.0f;
    int textureID = 0;
    bool validDefinition = false;
};

// A source of letter metrics.
class Font : public Ref {
  public:
    ~Font() override = default;

    // A new atlas for this font, owned by the caller (one reference, not autoreleased); null on failure.
    virtual FontAtlas* newFontAtlas() = 0;
    // Points the pen moves between two letters on top of the first one's advance; 0 without kerning.
    virtual float getKerning(char32_t first, char32_t second) const {
        (void)first;
        (void)second;
        return 0.0f;
    }
    // Distance between the tops of two lines, in points.
    virtual float getLineHeight() const = 0;
    // For atlases filled on demand: the letter's metrics, false when the font lacks it.
    virtual bool getLetterDefinition(char32_t letter, FontLetterDefinition* out) const {
        (void)letter;
        (void)out;
        return false;
    }

  protected:
    Font() = default;
};

}  // namespace engine
