/*
 * Answers letter lookups from a table that grows as letters are asked for, and shares finished
 * atlases between callers through one process-wide table. Each cache getter turns its arguments
 * into a text key and passes it to lookUp with a small function that builds the font and its atlas
 * on a miss. Ownership is by reference count: the table holds one reference, each successful
 * getter call adds another, and releaseFontAtlas must be called once for each of those.
 */
#include "engine/font_atlas.h"

#include <cstdio>
#include <new>
#include <unordered_map>

#include "engine/file_utils.h"
#include "engine/font_char_map.h"
#include "engine/font_fnt.h"
#include "engine/font_freetype.h"
#include "engine/texture2d.h"

namespace engine {

// FontAtlas

FontAtlas::FontAtlas(Font* font) : _font(font) {
    // With a null font the line height stays 0 until setLineHeight is called.
    if (_font) _lineHeight = _font->getLineHeight();
}

FontAtlas::~FontAtlas() {
    for (auto& [slot, texture] : _textures) texture->release();
}

// Known letters are answered first, then remembered misses; the font is asked last and its answer
// is stored either way. An atlas without a font knows just the letters added to it.
bool FontAtlas::getLetterDefinitionForChar(char32_t letter, FontLetterDefinition* out) {
    auto it = _letters.find(letter);
    if (it != _letters.end()) {
        if (out) *out = it->second;
        return it->second.validDefinition;
    }
    if (!_font || _missing.count(letter)) return false;
    FontLetterDefinition definition;
    if (!_font->getLetterDefinition(letter, &definition)) {
        _missing.emplace(letter, true);
        return false;
    }
    definition.validDefinition = true;
    _letters.emplace(letter, definition);
    if (out) *out = definition;
    return true;
}

void FontAtlas::addLetterDefinition(char32_t letter, const FontLetterDefinition& definition) {
    _letters[letter] = definition;
    // Keeps a letter from being listed as both known and missing.
    _missing.erase(letter);
}

void FontAtlas::addTexture(Texture2D* texture, int slot) {
    if (!texture) return;
    // Retaining before releasing matters when the same texture is put in its slot again: if the
    // atlas held the last reference, releasing first would destroy it.
    texture->retain();
    auto it = _textures.find(slot);
    if (it != _textures.end()) {
        it->second->release();
        it->second = texture;
    } else {
        _textures.emplace(slot, texture);
    }
}

// The pointer is borrowed; a caller that keeps it beyond the atlas must retain it.
Texture2D* FontAtlas::getTexture(int slot) const {
    auto it = _textures.find(slot);
    return it == _textures.end() ? nullptr : it->second;
}

// FontAtlasCache

namespace {

std::unordered_map<std::string, FontAtlas*>& atlases() {
    static std::unordered_map<std::string, FontAtlas*> table;
    return table;
}

// Different spellings of one file resolve to the same full path and so share a key; an unresolved
// path is used as it stands.
std::string resolved(const std::string& path) {
    const std::string full = FileUtils::getInstance()->fullPathForFilename(path);
    return full.empty() ? path : full;
}

// The cached atlas with a reference for the caller, or a new one made by `make` and cached.
template <class Make>
FontAtlas* lookUp(const std::string& key, Make make) {
    auto& table = atlases();
    auto it = table.find(key);
    if (it != table.end()) {
        it->second->retain();
        return it->second;
    }
    FontAtlas* atlas = make();
    // A failure is not cached, so the next request tries to load the font again.
    if (!atlas) return nullptr;
    table.emplace(key, atlas);  // the cache keeps the new atlas's first reference
    // A new atlas leaves here with a count of 2, the table's and the caller's; a second caller
    // makes it 3. releaseFontAtlas relies on this.
    atlas->retain();
    return atlas;
}

// Fixed four decimals give equal floats equal text, so 24 becomes "24.0000".
std::string number(float value) {
    char text[32];
    std::snprintf(text, sizeof(text), "%.4f", value);
    return text;
}

}  // namespace

FontAtlas* FontAtlasCache::getFontAtlasTTF(const TTFConfig& config) {
    const std::string path = resolved(config.fontFilePath);
    // Whatever changes the atlas has to be part of the key, or two different fonts would share
    // one. The custom letters count just for CUSTOM, so leftover text in that field does not split
    // the cache.
    const std::string key = "ttf|" + path + "|" + number(config.fontSize) + "|" +
                            std::to_string(static_cast<int>(config.glyphs)) + "|" +
                            (config.glyphs == GlyphCollection::CUSTOM ? config.customGlyphs : std::string()) +
                            "|" + (config.distanceFieldEnabled ? "df" : "") + "|" +
                            std::to_string(config.outlineSize);
    return lookUp(key, [&]() -> FontAtlas* {
        FontFreeType* font = FontFreeType::create(path, config.fontSize, config.glyphs, config.customGlyphs,
                                                  config.distanceFieldEnabled, config.outlineSize);
        return font ? font->newFontAtlas() : nullptr;
    });
}

FontAtlas* FontAtlasCache::getFontAtlasFNT(const std::string& fntFilePath, const Vec2& imageOffset) {
    const std::string path = resolved(fntFilePath);
    const std::string key = "fnt|" + path + "|" + number(imageOffset.x) + "|" + number(imageOffset.y);
    return lookUp(key, [&]() -> FontAtlas* {
        FontFNT* font = FontFNT::create(path, imageOffset);
        return font ? font->newFontAtlas() : nullptr;
    });
}

FontAtlas* FontAtlasCache::getFontAtlasCharMap(const std::string& plistFile) {
    const std::string path = resolved(plistFile);
    return lookUp("charmap-plist|" + path, [&]() -> FontAtlas* {
        FontCharMap* font = FontCharMap::create(path);
        return font ? font->newFontAtlas() : nullptr;
    });
}

FontAtlas* FontAtlasCache::getFontAtlasCharMap(const std::string& charMapFile, int itemWidth, int itemHeight,
                                               int startCharMap) {
    const std::string path = resolved(charMapFile);
    const std::string key = "charmap|" + path + "|" + std::to_string(itemWidth) + "|" +
                            std::to_string(itemHeight) + "|" + std::to_string(startCharMap);
    return lookUp(key, [&]() -> FontAtlas* {
        FontCharMap* font = FontCharMap::create(path, itemWidth, itemHeight, startCharMap);
        return font ? font->newFontAtlas() : nullptr;
    });
}

FontAtlas* FontAtlasCache::getFontAtlasCharMap(Texture2D* texture, int itemWidth, int itemHeight,
                                               int startCharMap) {
    if (!texture) return nullptr;
    // Keyed by the texture's stand-in GL name, which is unique while the texture lives.
    const std::string key = "charmap-texture|" + std::to_string(texture->getName()) + "|" +
                            std::to_string(itemWidth) + "|" + std::to_string(itemHeight) + "|" +
                            std::to_string(startCharMap);
    return lookUp(key, [&]() -> FontAtlas* {
        FontCharMap* font = FontCharMap::create(texture, itemWidth, itemHeight, startCharMap);
        return font ? font->newFontAtlas() : nullptr;
    });
}

void FontAtlasCache::releaseFontAtlas(FontAtlas* atlas) {
    if (!atlas) return;
    auto& table = atlases();
    // A count of 2 means this caller and the table. With two labels the count is 3: the first
    // release leaves 2 and the entry stays, the second removes the entry and ends at 0. An atlas
    // already purged may also have a count of 2; the search then finds nothing and just the
    // caller's reference goes.
    if (atlas->getReferenceCount() == 2) {
        for (auto it = table.begin(); it != table.end(); ++it) {
            if (it->second == atlas) {
                table.erase(it);
                atlas->release();  // the cache's reference
                break;
            }
        }
    }
    atlas->release();
}

void FontAtlasCache::purgeCachedData() {
    auto& table = atlases();
    std::unordered_map<std::string, FontAtlas*> old;
    // Emptying the table before releasing means no destructor run by the loop can meet a
    // half-purged cache.
    old.swap(table);
    for (auto& [key, atlas] : old) atlas->release();
}

size_t FontAtlasCache::getCachedAtlasCount() {
    return atlases().size();
}

}  // namespace engine
