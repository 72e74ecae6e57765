/*
 * Cuts a texture into equal cells and gives consecutive code points to them. The create overloads
 * form a chain: the property list version finds the image and numbers, the image version loads the
 * texture, and the texture version checks the arguments and builds the font. newFontAtlas then
 * fills the whole atlas at once, with cell positions in texture pixels and sizes divided by the
 * content scale factor.
 */
#include "engine/font_char_map.h"

#include <new>

#include "engine/director.h"
#include "engine/file_utils.h"
#include "engine/font_atlas.h"
#include "engine/texture2d.h"
#include "engine/texture_cache.h"
#include "engine/value.h"

namespace engine {

namespace {

// Falls back to 1 so that callers can divide by the result.
float contentScale() {
    const float scale = Director::getInstance()->getContentScaleFactor();
    return scale > 0.0f ? scale : 1.0f;
}

// A missing key reads as 0, which fails the version test and the cell size test, while a missing
// "firstChar" simply starts the map at code point 0.
int intAt(const ValueMap& map, const char* key) {
    auto it = map.find(key);
    return it == map.end() ? 0 : it->second.asInt();
}

}  // namespace

FontCharMap* FontCharMap::create(const std::string& plistFile) {
    FileUtils* files = FileUtils::getInstance();
    const std::string fullPath = files->fullPathForFilename(plistFile);
    if (fullPath.empty()) return nullptr;
    const ValueMap map = files->getValueMapFromFile(fullPath);
    if (intAt(map, "version") != 1) return nullptr;
    auto file = map.find("textureFilename");
    if (file == map.end() || file->second.asString().empty()) return nullptr;
    const size_t slash = fullPath.find_last_of('/');
    // The folder keeps its slash: "fonts/digits.plist" naming "digits.png" gives
    // "fonts/digits.png".
    const std::string folder = slash == std::string::npos ? std::string() : fullPath.substr(0, slash + 1);
    return create(folder + file->second.asString(), intAt(map, "itemWidth"), intAt(map, "itemHeight"),
                  intAt(map, "firstChar"));
}

FontCharMap* FontCharMap::create(const std::string& charMapFile, int itemWidth, int itemHeight,
                                 int startCharMap) {
    TextureCache* cache = Director::getInstance()->getTextureCache();
    // A missing cache or a failed load becomes a null texture, which the next overload turns into
    // a null font.
    Texture2D* texture = cache ? cache->addImage(charMapFile) : nullptr;
    return create(texture, itemWidth, itemHeight, startCharMap);
}

FontCharMap* FontCharMap::create(Texture2D* texture, int itemWidth, int itemHeight, int startCharMap) {
    // newFontAtlas divides by the cell sizes and uses the texture unchecked, so both must be
    // settled here. A negative first code point is refused too.
    if (!texture || itemWidth <= 0 || itemHeight <= 0 || startCharMap < 0) return nullptr;
    return initAutoreleased(new (std::nothrow) FontCharMap(), [&](FontCharMap* font) {
        font->_texture.reset(texture);
        font->_itemWidth = itemWidth;
        font->_itemHeight = itemHeight;
        font->_startChar = startCharMap;
        return true;
    });
}

FontCharMap::~FontCharMap() = default;

FontAtlas* FontCharMap::newFontAtlas() {
    FontAtlas* atlas = new (std::nothrow) FontAtlas(this);
    if (!atlas) return nullptr;
    atlas->addTexture(_texture.get(), 0);
    // Whole cells only: an image 100 pixels wide with 16-pixel cells has 6 columns, and the last 4
    // pixels are unused. An image smaller than one cell gives an atlas without letters.
    const int columns = _texture->getPixelsWide() / _itemWidth;
    const int rows = _texture->getPixelsHigh() / _itemHeight;
    const float scale = contentScale();
    // One definition serves all cells, since just u and v differ between them.
    FontLetterDefinition def;
    def.width = static_cast<float>(_itemWidth) / scale;
    def.height = static_cast<float>(_itemHeight) / scale;
    def.xAdvance = def.width;
    def.validDefinition = true;
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            def.u = static_cast<float>(column * _itemWidth);
            def.v = static_cast<float>(row * _itemHeight);
            // With first code point 48 and 5 columns, row 1, column 2 is 48 + 5 + 2 = 55, the
            // digit 7.
            atlas->addLetterDefinition(static_cast<char32_t>(_startChar + row * columns + column), def);
        }
    }
    atlas->setLineHeight(getLineHeight());
    return atlas;
}

float FontCharMap::getLineHeight() const {
    return static_cast<float>(_itemHeight) / contentScale();
}

}  // namespace engine
