#pragma once

#include <map>
#include <string>
#include <unordered_map>
#include <utility>

#include "engine/font.h"

namespace engine {

// A bitmap font from an AngelCode text ".fnt" file: lines of a tag followed by key=value pairs
// ("info", "common", "page", "chars", "char", "kernings", "kerning"; quoted values may hold spaces).
// Positions are texture pixels, shown as points by dividing by the director's content scale factor. The
// page images are named relative to the .fnt file and loaded through the director's texture cache; the
// image offset moves every letter's box within the page (fonts packed into a larger image).
class FontFNT : public Font {
  public:
    struct CharDef {
        Rect rect;  // in the page, pixels, offset applied
        float xOffset = 0.0f;
        float yOffset = 0.0f;
        float xAdvance = 0.0f;
        int page = 0;
    };

    // Autoreleased; null when the file cannot be read or lacks its "common" line, a page or any letter.
    // The page images are not loaded here (newFontAtlas does).
    static FontFNT* create(const std::string& fntFilePath, const Vec2& imageOffset = Vec2::ZERO);

    // Null when a page image does not load.
    FontAtlas* newFontAtlas() override;
    float getKerning(char32_t first, char32_t second) const override;
    float getLineHeight() const override;

    // The resolved .fnt path.
    const std::string& getFilePath() const { return _filePath; }
    // The "info" size (its magnitude: negative sizes mark a character-height match in the tool).
    float getOriginalFontSize() const { return _originalFontSize; }
    // The "common" line height and base, in pixels.
    float getCommonLineHeight() const { return _commonLineHeight; }
    float getBase() const { return _base; }
    // Page id -> resolved image path.
    const std::map<int, std::string>& getPages() const { return _pages; }
    const std::unordered_map<char32_t, CharDef>& getCharDefs() const { return _chars; }
    size_t getKerningCount() const { return _kernings.size(); }

  private:
    FontFNT() = default;
    bool parse(const std::string& text, const Vec2& imageOffset);

    std::string _filePath;
    float _originalFontSize = 0.0f;
    float _commonLineHeight = 0.0f;
    float _base = 0.0f;
    std::map<int, std::string> _pages;
    std::unordered_map<char32_t, CharDef> _chars;
    std::map<std::pair<char32_t, char32_t>, float> _kernings;
};

}  // namespace engine
