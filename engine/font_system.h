#pragma once

#include <string>
#include <vector>

#include "engine/font.h"
#include "engine/font_layout.h"

namespace engine {

class FontAtlas;
class Texture2D;

// The device's own text renderer, which system-font labels use: a font name stands for a TrueType file,
// measured with FreeType like any TrueType label. A name is taken, in order, as a resource file (a path
// with an extension, resolved through the engine's file utility), as "<folder>/<name>.ttf" in one of the
// system font folders, and otherwise as the fallback font. The defaults are Debian's DejaVu folder and
// its DejaVuSans.ttf (package fonts-dejavu-core). Rendering thread only.
class SystemFont {
  public:
    SystemFont() = delete;

    static constexpr const char* DEFAULT_FONT_FOLDER = "/usr/share/fonts/truetype/dejavu";
    static constexpr const char* DEFAULT_FALLBACK_FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

    static void setFontFolders(const std::vector<std::string>& folders);
    static const std::vector<std::string>& getFontFolders();
    // An empty path restores the default.
    static void setFallbackFontFile(const std::string& path);
    static const std::string& getFallbackFontFile();
    // "" when nothing, not even the fallback, exists.
    static std::string resolveFontFile(const std::string& fontName);
    // Changes whenever the folders or the fallback are set, so that a caller keeping a resolved font
    // knows when to resolve it again.
    static unsigned getSettingsGeneration();

    struct Measurement {
        int pixelsWide = 0;
        int pixelsHigh = 0;
        float lineHeight = 0.0f;
        TextLayout layout;
    };
    // The bitmap the text would render into, in the definition's units: on each axis the definition's
    // dimension when it is positive, else the text's extent, rounded up to whole pixels. The text wraps
    // at the width when wrapping is on and the width is positive. Stroke and shadow are kept by the
    // caller and do not enlarge the bitmap. False for an empty text, a size that is not positive, or no
    // usable font.
    static bool measureText(const std::string& text, const FontDefinition& definition, Measurement* out);
    // measureText for a text already in code points, with the atlas of the definition's font at its
    // size; the measurement's storage is reused.
    static bool measureText(const std::u32string& letters, const FontDefinition& definition, FontAtlas& atlas,
                            Measurement& out);
    // Initialises the texture with a blank bitmap of the measured size.
    static bool initBlankTexture(const Measurement& measurement, Texture2D* texture);
    // Initialises the texture with a blank bitmap of the measured size (nothing is drawn); false like
    // measureText.
    static bool renderText(const std::string& text, const FontDefinition& definition, Texture2D* texture,
                           Measurement* out = nullptr);
};

}  // namespace engine
