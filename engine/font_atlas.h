#pragma once

#include <map>
#include <string>
#include <unordered_map>

#include "engine/font.h"
#include "engine/ref.h"
#include "engine/ref_ptr.h"

namespace engine {

class Texture2D;

// The letters of one font at one size and the page textures they sit on. Bitmap fonts and character maps
// fill it completely when it is made; TrueType atlases ask their font for each new letter (no glyph
// pixels are rendered, so they have no page textures). Rendering thread only.
class FontAtlas : public Ref {
  public:
    // Retains the font; null is allowed for atlases filled by hand.
    explicit FontAtlas(Font* font);
    ~FontAtlas() override;
    FontAtlas(const FontAtlas&) = delete;
    FontAtlas& operator=(const FontAtlas&) = delete;

    Font* getFont() const { return _font.get(); }

    // False (and *out untouched) when the font has no such letter.
    bool getLetterDefinitionForChar(char32_t letter, FontLetterDefinition* out);
    void addLetterDefinition(char32_t letter, const FontLetterDefinition& definition);
    size_t getLetterCount() const { return _letters.size(); }

    float getLineHeight() const { return _lineHeight; }
    void setLineHeight(float lineHeight) { _lineHeight = lineHeight; }

    // Retained; a texture already in the slot is released.
    void addTexture(Texture2D* texture, int slot);
    // Null for an empty slot.
    Texture2D* getTexture(int slot) const;
    const std::map<int, Texture2D*>& getTextures() const { return _textures; }

  private:
    RefPtr<Font> _font;
    float _lineHeight = 0.0f;
    std::unordered_map<char32_t, FontLetterDefinition> _letters;
    // Letters asked for and not found, so the font is asked only once.
    std::unordered_map<char32_t, bool> _missing;
    std::map<int, Texture2D*> _textures;
};

// The atlases in use, shared by every label showing the same font. The cache holds one reference to each
// atlas and hands one more to each caller; releaseFontAtlas gives the caller's back and drops the atlas
// once nobody else holds it. Rendering thread only.
class FontAtlasCache {
  public:
    FontAtlasCache() = delete;

    // Null when the font cannot be loaded.
    static FontAtlas* getFontAtlasTTF(const TTFConfig& config);
    static FontAtlas* getFontAtlasFNT(const std::string& fntFilePath, const Vec2& imageOffset = Vec2::ZERO);
    static FontAtlas* getFontAtlasCharMap(const std::string& plistFile);
    static FontAtlas* getFontAtlasCharMap(const std::string& charMapFile, int itemWidth, int itemHeight,
                                          int startCharMap);
    static FontAtlas* getFontAtlasCharMap(Texture2D* texture, int itemWidth, int itemHeight,
                                          int startCharMap);

    // Gives back a caller's reference; null is ignored.
    static void releaseFontAtlas(FontAtlas* atlas);
    // Forgets every atlas; the ones labels still hold live on with them.
    static void purgeCachedData();
    static size_t getCachedAtlasCount();
};

}  // namespace engine
