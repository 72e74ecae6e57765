#pragma once

#include <string>

#include "engine/font.h"
#include "engine/ref_ptr.h"

namespace engine {

class Texture2D;

// Fixed-size cells from one image: cell k (rows top to bottom, cells left to right) shows the letter
// startCharMap + k. Cell sizes are texture pixels; the line height is one cell.
class FontCharMap : public Font {
  public:
    // A property list with "version" 1, "textureFilename" (relative to the list), "itemWidth",
    // "itemHeight" and "firstChar". Autoreleased; null when the list or its image does not load.
    static FontCharMap* create(const std::string& plistFile);
    // The image through the director's texture cache.
    static FontCharMap* create(const std::string& charMapFile, int itemWidth, int itemHeight,
                               int startCharMap);
    // Null for a null texture or a cell size that is not positive.
    static FontCharMap* create(Texture2D* texture, int itemWidth, int itemHeight, int startCharMap);

    ~FontCharMap() override;

    FontAtlas* newFontAtlas() override;
    float getLineHeight() const override;

    Texture2D* getTexture() const { return _texture.get(); }
    int getItemWidth() const { return _itemWidth; }
    int getItemHeight() const { return _itemHeight; }
    int getStartChar() const { return _startChar; }

  private:
    FontCharMap() = default;

    RefPtr<Texture2D> _texture;
    int _itemWidth = 0;
    int _itemHeight = 0;
    int _startChar = 0;
};

}  // namespace engine
