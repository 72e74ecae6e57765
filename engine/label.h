#pragma once

#include <string>
#include <vector>

#include "engine/font.h"
#include "engine/font_layout.h"
#include "engine/font_system.h"
#include "engine/node.h"
#include "engine/sprite.h"

namespace engine {

class FontAtlas;
class Texture2D;

// A text node. Four kinds of font:
//   TTF            a TrueType file measured with FreeType (FontFreeType) at the configured size;
//   BMFONT         an AngelCode .fnt bitmap font, shown at the bitmap-font size (its letters scaled by that
//                  size over the font's own "info" size);
//   CHARMAP        fixed-size cells from an image, shown at the cell size;
//   STRING_TEXTURE a system font: the text is rendered by the device (SystemFont) into a texture that a
//                  text sprite shows.
//
// Layout is lazy: changes mark the content dirty and updateContent lays the text out again, which runs
// on visit and whenever a measurement is asked for (getContentSize, getLines, getStringNumLines).
//
// Box and wrapping: the dimensions are the label's box; 0 on an axis means "as large as the text". With
// wrapping on (the default), lines wrap at the box width, or at the maximum line width when the box has
// none. The content size is the box on each axis that has one and the text's extent on the others:
// widest line by lines x line height + (lines - 1) x line spacing, where the line height is the font's
// unless one was set (setLineHeight). Lines align horizontally within the content width and the text
// block vertically within the content height.
//
// Overflow (atlas fonts; a system-font text is cut by its box):
//   NONE           the text may spill out of the box;
//   CLAMP          lines that do not fit the box height whole are not shown;
//   SHRINK         the text is laid out smaller, by the largest factor that fits it in the box (with
//                  wrapping, also without breaking a word); the base font size is kept and re-applied
//                  when the text changes, the rendering font size reports the shrunk size;
//   RESIZE_HEIGHT  wraps at the box width and the content height follows the text.
//
// Nothing is drawn: a label with visible text records one draw for itself (atlas fonts) or lets its
// shadow and text sprites (engine sprites on the rendered textures, not children of the label) record
// theirs (system fonts), at the label's global z order. Outline, glow, shadow and the style flags are
// kept as state and change no measurement; underline and strike-through lines are computed
// (getDecorationLines). Labels anchor at their middle.
class Label : public Node {
  public:
    enum class LabelType { TTF = 0, BMFONT = 1, CHARMAP = 2, STRING_TEXTURE = 3 };
    enum class Overflow { NONE = 0, CLAMP = 1, SHRINK = 2, RESIZE_HEIGHT = 3 };
    enum class LabelEffect { NORMAL, OUTLINE, SHADOW, GLOW, ITALICS, BOLD, UNDERLINE, STRIKETHROUGH, ALL };

    // The GL maximum texture size the devices the game runs on guarantee; system-font bitmaps are
    // limited to it on both axes.
    static constexpr int MAX_TEXTURE_SIZE = 4096;
    static constexpr float DEFAULT_SYSTEM_FONT_SIZE = 12.0f;

    // One laid-out line: origin is the bottom-left of its line box in the label's space.
    struct LabelLine {
        std::string text;
        float width = 0.0f;
        Vec2 origin;
        bool visible = true;
    };
    // An underline or strike-through stroke, in the label's space.
    struct DecorationLine {
        Vec2 from;
        Vec2 to;
        float lineWidth = 0.0f;
        bool strikethrough = false;
    };

    // All creators return an autoreleased label, or null when the font cannot be loaded.
    static Label* create();
    static Label* createWithSystemFont(const std::string& text, const std::string& font, float fontSize,
                                       const Size& dimensions = Size::ZERO,
                                       TextHAlignment hAlignment = TextHAlignment::LEFT,
                                       TextVAlignment vAlignment = TextVAlignment::TOP);
    static Label* createWithTTF(const std::string& text, const std::string& fontFilePath, float fontSize,
                                const Size& dimensions = Size::ZERO,
                                TextHAlignment hAlignment = TextHAlignment::LEFT,
                                TextVAlignment vAlignment = TextVAlignment::TOP);
    static Label* createWithTTF(const TTFConfig& ttfConfig, const std::string& text,
                                TextHAlignment hAlignment = TextHAlignment::LEFT, int maxLineWidth = 0);
    static Label* createWithBMFont(const std::string& bmfontPath, const std::string& text,
                                   TextHAlignment hAlignment = TextHAlignment::LEFT, int maxLineWidth = 0,
                                   const Vec2& imageOffset = Vec2::ZERO);
    static Label* createWithCharMap(const std::string& charMapFile, int itemWidth, int itemHeight,
                                    int startCharMap);
    static Label* createWithCharMap(Texture2D* texture, int itemWidth, int itemHeight, int startCharMap);
    static Label* createWithCharMap(const std::string& plistFile);

    explicit Label(TextHAlignment hAlignment = TextHAlignment::LEFT,
                   TextVAlignment vAlignment = TextVAlignment::TOP);
    ~Label() override;

    // The creators' steps, for subclasses that create themselves.
    bool initWithSystemFont(const std::string& text, const std::string& font, float fontSize,
                            const Size& dimensions, TextHAlignment hAlignment, TextVAlignment vAlignment);
    bool initWithTTF(const std::string& text, const std::string& fontFilePath, float fontSize,
                     const Size& dimensions, TextHAlignment hAlignment, TextVAlignment vAlignment);
    bool initWithTTF(const TTFConfig& ttfConfig, const std::string& text, TextHAlignment hAlignment,
                     int maxLineWidth);
    bool initWithBMFont(const std::string& bmfontPath, const std::string& text, TextHAlignment hAlignment,
                        int maxLineWidth, const Vec2& imageOffset);

    // Fonts. Each setter makes the label that kind; on failure the label is left as it was.
    virtual bool setTTFConfig(const TTFConfig& ttfConfig);
    const TTFConfig& getTTFConfig() const { return _fontConfig; }
    // fontSize > 0 sets the bitmap-font size, else the font's own size is used.
    virtual bool setBMFontFilePath(const std::string& bmfontFilePath, const Vec2& imageOffset = Vec2::ZERO,
                                   float fontSize = 0.0f);
    // The path as given.
    const std::string& getBMFontFilePath() const { return _bmFontPath; }
    virtual bool setCharMap(const std::string& plistFile);
    virtual bool setCharMap(const std::string& charMapFile, int itemWidth, int itemHeight, int startCharMap);
    virtual bool setCharMap(Texture2D* texture, int itemWidth, int itemHeight, int startCharMap);
    virtual void setSystemFontName(const std::string& font);
    const std::string& getSystemFontName() const { return _systemFont; }
    // Sizes that are not positive are ignored.
    virtual void setSystemFontSize(float fontSize);
    float getSystemFontSize() const { return _systemFontSize; }
    virtual void setBMFontSize(float fontSize);
    float getBMFontSize() const { return _bmFontSize; }

    LabelType getLabelType() const { return _currentLabelType; }
    // The size letters are shown at: the TrueType size, the bitmap-font size or the system-font size,
    // times the shrink factor under SHRINK; a character map's cell height.
    float getRenderingFontSize();
    FontAtlas* getFontAtlas() const { return _fontAtlas; }

    // Text (UTF-8).
    virtual void setString(const std::string& text);
    const std::string& getString() const { return _originalUTF8String; }
    // Letters (code points), newlines included.
    int getStringLength() const { return static_cast<int>(_utf32Text.size()); }
    // Letters of atlas-font labels keep an opacity of their own (the per-letter sprites of a device),
    // 255 until set and reset by a new string; indexes outside the string are ignored.
    void setLetterOpacity(int index, uint8_t opacity);
    uint8_t getLetterOpacity(int index) const;
    int getStringNumLines();
    const std::vector<LabelLine>& getLines();

    // Alignment.
    void setAlignment(TextHAlignment hAlignment);
    void setAlignment(TextHAlignment hAlignment, TextVAlignment vAlignment);
    void setHorizontalAlignment(TextHAlignment hAlignment) { setAlignment(hAlignment, _vAlignment); }
    void setVerticalAlignment(TextVAlignment vAlignment) { setAlignment(_hAlignment, vAlignment); }
    TextHAlignment getTextAlignment() const { return _hAlignment; }
    TextHAlignment getHorizontalAlignment() const { return _hAlignment; }
    TextVAlignment getVerticalAlignment() const { return _vAlignment; }

    // Box and breaking.
    void setMaxLineWidth(float maxLineWidth);
    float getMaxLineWidth() const { return _maxLineWidth; }
    void setDimensions(float width, float height);
    const Size& getDimensions() const { return _labelDimensions; }
    void setWidth(float width) { setDimensions(width, _labelDimensions.height); }
    float getWidth() const { return _labelDimensions.width; }
    void setHeight(float height) { setDimensions(_labelDimensions.width, height); }
    float getHeight() const { return _labelDimensions.height; }
    void setLineBreakWithoutSpace(bool breakWithoutSpace);
    bool isLineBreakWithoutSpace() const { return _lineBreakWithoutSpaces; }
    void enableWrap(bool enable);
    bool isWrapEnabled() const { return _enableWrap; }
    void setOverflow(Overflow overflow);
    Overflow getOverflow() const { return _overflow; }
    // Points between line tops; 0 restores the font's. System-font labels keep the device's.
    void setLineHeight(float height);
    float getLineHeight();
    void setLineSpacing(float spacing);
    float getLineSpacing() const { return _lineSpacing; }
    void setAdditionalKerning(float space);
    float getAdditionalKerning() const { return _additionalKerning; }

    // Colour and effects.
    void setTextColor(const Color4B& color);
    const Color4B& getTextColor() const { return _textColor; }
    void enableShadow(const Color4B& shadowColor = Color4B::BLACK, const Size& offset = Size(2, -2),
                      int blurRadius = 0);
    // A TrueType label takes the outline into its configuration (outlineSize > 0), a system-font label
    // strokes its text; bitmap fonts and character maps keep the colour only.
    void enableOutline(const Color4B& outlineColor, int outlineSize = -1);
    void enableGlow(const Color4B& glowColor);
    void enableItalics();
    void enableBold();
    void enableUnderline();
    void enableStrikethrough();
    void disableEffect();
    void disableEffect(LabelEffect effect);
    LabelEffect getLabelEffectType() const { return _currLabelEffect; }
    Color4F getEffectColor() const { return _effectColorF; }
    float getOutlineSize() const { return static_cast<float>(_outlineSize); }
    bool isShadowEnabled() const { return _shadowEnabled; }
    Size getShadowOffset() const { return _shadowOffset; }
    float getShadowBlurRadius() const { return _shadowBlurRadius; }
    Color4F getShadowColor() const { return _shadowColor4F; }
    bool isItalicsEnabled() const { return _italicsEnabled; }
    bool isBoldEnabled() const { return _boldEnabled; }
    bool isUnderlineEnabled() const { return _underlineEnabled; }
    bool isStrikethroughEnabled() const { return _strikethroughEnabled; }
    const std::vector<DecorationLine>& getDecorationLines();

    // The definition a system-font label renders with, from its current state.
    FontDefinition getFontDefinition() const;
    // Takes font, size, alignment, box, colour, shadow and stroke from the definition and makes the
    // label a system-font label.
    void setFontDefinition(const FontDefinition& definition);
    // The system-font output: the text sprite (on the rendered texture) and the shadow sprite; null
    // when there is none.
    Sprite* getTextSprite() const { return _textSprite.get(); }
    Sprite* getShadowSprite() const { return _shadowNode.get(); }
    Texture2D* getTextTexture() const { return _textTexture.get(); }
    Texture2D* getShadowTexture() const { return _shadowTexture.get(); }

    // Measured: the content is laid out first when it is dirty. Hides the node's accessor, which a
    // caller holding a Node pointer reads as of the last layout.
    const Size& getContentSize() const;
    bool isContentDirty() const { return _contentDirty; }

    // Blending of the text sprites; until one is set they keep their own (from their texture).
    void setBlendFunc(const BlendFunc& blendFunc);
    const BlendFunc& getBlendFunc() const { return _blendFunc; }
    bool isBlendFuncSet() const { return _blendFuncDirty; }

    void visit(Renderer* renderer, const AffineTransform& parentTransform, uint32_t parentFlags = 0) override;
    void draw(Renderer* renderer, const AffineTransform& transform) override;
    void setGlobalZOrder(float globalZOrder) override;

    // Lays the text out again when the content is dirty.
    virtual void updateContent();

  protected:
    // The text sprite shows the label's displayed colour and opacity.
    void updateColor() override;
    // Replaces the atlas (the cache's reference is taken over) and makes the label the given kind.
    void setFontAtlas(FontAtlas* atlas, LabelType type);
    void releaseFontAtlas();
    void setFontSizeOfType(float& size, LabelType type, float fontSize);
    // Re-applies _originalFontSize for the current kind (a character map keeps its size).
    void restoreFontSize();
    // The atlas layout: lines, shrink factor and content size.
    void layoutAtlasText();
    // The system-font output from the definition: the definition's sizes are multiplied by
    // systemFontRenderScale() (dimensions limited to MAX_TEXTURE_SIZE), the text is rendered into a
    // texture from newSystemFontTexture and shown by a sprite from createTextSprite at point size.
    virtual void createSpriteForSystemFont(const FontDefinition& definition);
    // From the text sprite's own texture when the definition has no stroke and the shadow's colour and
    // opacity are the text's, else from a second rendering in the shadow's colour; placed at the offset.
    virtual void createShadowSpriteForSystemFont(const FontDefinition& definition);
    // Pixels rendered per point of system-font text; 1 here.
    virtual float systemFontRenderScale() const { return 1.0f; }
    // An uninitialised texture for a rendering at that scale (one reference for the caller).
    virtual Texture2D* newSystemFontTexture(float scale);
    // A sprite showing the texture at point size (its size divided by scale). The engine's sprite shows
    // a texture at its pixel size over the content scale factor, which is right for scale 1, the only
    // scale this class renders at; subclasses that render at another scale bring their own sprite.
    virtual Sprite* createTextSprite(Texture2D* texture, float scale);
    // Lines from a layout made in units of `unit` points, placed in a content box of the given size.
    void placeLines(const TextLayout& layout, const Size& content, float lineHeight, float lineSpacing,
                    float unit);
    // Hands the label's global z order, blend function (when set), colour and opacity to a text or
    // shadow sprite, anchored at its bottom left.
    void adoptSpriteState(Sprite* sprite, const Color3B& color, uint8_t opacity) const;
    void removeSystemFontSprites();
    void computeDecorationLines();

    FontAtlas* _fontAtlas = nullptr;
    LabelType _currentLabelType = LabelType::STRING_TEXTURE;
    bool _contentDirty = false;

    std::string _originalUTF8String;
    std::u32string _utf32Text;
    std::vector<uint8_t> _letterOpacities;

    TTFConfig _fontConfig;
    std::string _bmFontPath;
    float _bmFontSize = 0.0f;
    float _bmfontScale = 1.0f;
    std::string _systemFont = "Helvetica";
    float _systemFontSize = DEFAULT_SYSTEM_FONT_SIZE;
    // The size the label was given, which SHRINK and restoreFontSize start from.
    float _originalFontSize = 0.0f;
    float _shrinkScale = 1.0f;

    TextHAlignment _hAlignment;
    TextVAlignment _vAlignment;
    Size _labelDimensions;
    float _maxLineWidth = 0.0f;
    bool _lineBreakWithoutSpaces = false;
    bool _enableWrap = true;
    Overflow _overflow = Overflow::NONE;
    float _lineHeight = 0.0f;  // 0: the font's
    float _lineSpacing = 0.0f;
    float _additionalKerning = 0.0f;

    Color4B _textColor = Color4B::WHITE;
    LabelEffect _currLabelEffect = LabelEffect::NORMAL;
    Color4F _effectColorF = Color4F::BLACK;
    int _outlineSize = 0;
    bool _shadowEnabled = false;
    Size _shadowOffset;
    float _shadowBlurRadius = 0.0f;
    Color4F _shadowColor4F = Color4F::BLACK;
    Color3B _shadowColor3B = Color3B::BLACK;
    uint8_t _shadowOpacity = 255;
    bool _italicsEnabled = false;
    bool _boldEnabled = false;
    bool _underlineEnabled = false;
    bool _strikethroughEnabled = false;

    BlendFunc _blendFunc = BlendFunc::ALPHA_PREMULTIPLIED;
    bool _blendFuncDirty = false;
    // The flags of the current visit, for the text sprites visited from draw().
    uint32_t _visitFlags = 0;

    std::vector<LabelLine> _lines;
    std::vector<DecorationLine> _decorationLines;
    float _renderedLineHeight = 0.0f;

    RefPtr<Sprite> _textSprite;
    RefPtr<Sprite> _shadowNode;
    RefPtr<Texture2D> _textTexture;
    RefPtr<Texture2D> _shadowTexture;
    // The render scale the text texture was made for.
    float _textTextureScale = 0.0f;

    // The system font's atlas, held so that the font cache keeps it between renderings: a changing text
    // would otherwise load the font file again each time. The name, size and font settings it was
    // resolved for; the last measurement, whose storage the next one reuses.
    FontAtlas* _systemFontAtlas = nullptr;
    std::string _systemFontAtlasName;
    float _systemFontAtlasSize = 0.0f;
    unsigned _systemFontAtlasGeneration = 0;
    SystemFont::Measurement _systemFontMeasurement;
    // Whether the held atlas is the one the definition's font resolves to now (a font named by a
    // resource file is resolved through the file utility on every rendering instead).
    bool holdSystemFontAtlas(const FontDefinition& definition);
    void releaseSystemFontAtlas();
};

}  // namespace engine
