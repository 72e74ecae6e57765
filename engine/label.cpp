/*
 * Turns a string with its font, box and effect settings into placed lines of text, shown either as
 * glyphs of a shared font atlas or as a sprite whose bitmap the system font renders. Setters store
 * a value and mark the content dirty; updateContent does the work once, when a visible label is
 * visited or a getter needs the result. Whether _fontAtlas is set picks the path: layoutAtlasText
 * with it, createSpriteForSystemFont without. Both hand their layout to placeLines, which fills
 * the list that drawing and decorations read. Atlas pointers are raw, so a reference taken from
 * FontAtlasCache has to be given back by hand.
 */
#include "engine/label.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <new>

#include "engine/file_utils.h"
#include "engine/font_atlas.h"
#include "engine/font_fnt.h"
#include "engine/font_system.h"
#include "engine/renderer.h"
#include "engine/texture2d.h"

namespace engine {

namespace {

// Float sums of integral metrics must not count as overflowing a box they fit exactly.
constexpr float kFitTolerance = 1e-3f;
// Steps of the search for the largest shrink factor that fits; 2^-24 is below any visible difference.
constexpr int kShrinkSearchSteps = 24;

Color4F colorFrom(const Color4B& color) {
    return Color4F(color);
}

// A font definition's pixel count as an int: NaN and negatives give 0, values past the int range its end.
int wholePixels(float value) {
    // Written as a negated test because NaN fails every ordering comparison; value <= 0 would let
    // it through to the cast, which is undefined for NaN.
    if (!(value > 0.0f)) return 0;
    // Casting a float of 2^31 or more to int is undefined, and no float lies between this bound
    // and 2^31, so the test catches all of them.
    if (value >= 2147483520.0f) return std::numeric_limits<int>::max();  // the largest float below 2^31
    return static_cast<int>(value);
}

// 0..1 to a byte, NaN as 0.
uint8_t unitToByte(float unit) {
    if (!(unit > 0.0f)) return 0;
    // Rounds to nearest: 0.5 gives 127.5 and so 128. Values of 1 and above stop at 255 instead of
    // wrapping around in the byte.
    return unit < 1.0f ? static_cast<uint8_t>(std::lround(unit * 255.0f)) : 255;
}

// Runs the label's basic init first and the given step only if that succeeded, so a false from
// either one fails the creation. The factories' lambdas capture their arguments by reference and
// must therefore run before the factory returns.
template <class Init>
Label* createWith(Init init) {
    return initAutoreleased(new (std::nothrow) Label(),
                            [&](Label* label) { return label->init() && init(label); });
}

}  // namespace

// Creation

Label* Label::create() {
    return createWith([](Label*) { return true; });
}

Label* Label::createWithSystemFont(const std::string& text, const std::string& font, float fontSize,
                                   const Size& dimensions, TextHAlignment hAlignment,
                                   TextVAlignment vAlignment) {
    return createWith([&](Label* label) {
        return label->initWithSystemFont(text, font, fontSize, dimensions, hAlignment, vAlignment);
    });
}

Label* Label::createWithTTF(const std::string& text, const std::string& fontFilePath, float fontSize,
                            const Size& dimensions, TextHAlignment hAlignment, TextVAlignment vAlignment) {
    return createWith([&](Label* label) {
        return label->initWithTTF(text, fontFilePath, fontSize, dimensions, hAlignment, vAlignment);
    });
}

Label* Label::createWithTTF(const TTFConfig& ttfConfig, const std::string& text, TextHAlignment hAlignment,
                            int maxLineWidth) {
    return createWith(
        [&](Label* label) { return label->initWithTTF(ttfConfig, text, hAlignment, maxLineWidth); });
}

Label* Label::createWithBMFont(const std::string& bmfontPath, const std::string& text,
                               TextHAlignment hAlignment, int maxLineWidth, const Vec2& imageOffset) {
    return createWith([&](Label* label) {
        return label->initWithBMFont(bmfontPath, text, hAlignment, maxLineWidth, imageOffset);
    });
}

// The character map factories set up only the font; the text has to be given with setString
// afterwards.
Label* Label::createWithCharMap(const std::string& charMapFile, int itemWidth, int itemHeight,
                                int startCharMap) {
    return createWith(
        [&](Label* label) { return label->setCharMap(charMapFile, itemWidth, itemHeight, startCharMap); });
}

Label* Label::createWithCharMap(Texture2D* texture, int itemWidth, int itemHeight, int startCharMap) {
    return createWith(
        [&](Label* label) { return label->setCharMap(texture, itemWidth, itemHeight, startCharMap); });
}

Label* Label::createWithCharMap(const std::string& plistFile) {
    return createWith([&](Label* label) { return label->setCharMap(plistFile); });
}

Label::Label(TextHAlignment hAlignment, TextVAlignment vAlignment)
    : _originalFontSize(DEFAULT_SYSTEM_FONT_SIZE), _hAlignment(hAlignment), _vAlignment(vAlignment) {
    _anchorPoint = Vec2::ANCHOR_MIDDLE;
}

// The sprites and textures are counted pointers, but both atlas references have to be returned to
// the cache explicitly. Each release does nothing when its pointer is already null.
Label::~Label() {
    releaseFontAtlas();
    releaseSystemFontAtlas();
    removeSystemFontSprites();
}

bool Label::initWithSystemFont(const std::string& text, const std::string& font, float fontSize,
                               const Size& dimensions, TextHAlignment hAlignment, TextVAlignment vAlignment) {
    // The name goes first because it turns the label into a system font one, which makes the size
    // that follows take effect at once. A size that is zero, negative or NaN is ignored and the
    // previous one stays.
    setSystemFontName(font);
    setSystemFontSize(fontSize);
    setDimensions(dimensions.width, dimensions.height);
    setAlignment(hAlignment, vAlignment);
    setString(text);
    return true;
}

bool Label::initWithTTF(const std::string& text, const std::string& fontFilePath, float fontSize,
                        const Size& dimensions, TextHAlignment hAlignment, TextVAlignment vAlignment) {
    if (!FileUtils::getInstance()->isFileExist(fontFilePath)) return false;
    // The font is set before the rest because it is the step that can fail; on failure the box,
    // alignment and text are still untouched.
    if (!setTTFConfig(TTFConfig(fontFilePath, fontSize))) return false;
    setDimensions(dimensions.width, dimensions.height);
    setAlignment(hAlignment, vAlignment);
    setString(text);
    return true;
}

bool Label::initWithTTF(const TTFConfig& ttfConfig, const std::string& text, TextHAlignment hAlignment,
                        int maxLineWidth) {
    if (!setTTFConfig(ttfConfig)) return false;
    setMaxLineWidth(static_cast<float>(maxLineWidth));
    setAlignment(hAlignment, _vAlignment);
    setString(text);
    return true;
}

bool Label::initWithBMFont(const std::string& bmfontPath, const std::string& text, TextHAlignment hAlignment,
                           int maxLineWidth, const Vec2& imageOffset) {
    if (!setBMFontFilePath(bmfontPath, imageOffset)) return false;
    setMaxLineWidth(static_cast<float>(maxLineWidth));
    setAlignment(hAlignment, _vAlignment);
    setString(text);
    return true;
}

// Fonts

void Label::setFontAtlas(FontAtlas* atlas, LabelType type) {
    // The caller's reference to the atlas passes to the label here, so callers must not release it
    // themselves. A different atlas replaces the old one, whose reference is returned first.
    if (atlas == _fontAtlas) {
        FontAtlasCache::releaseFontAtlas(atlas);  // the label already holds one reference
    } else {
        releaseFontAtlas();
        _fontAtlas = atlas;
    }
    // From here on the label draws from its own atlas, so the atlas used for measuring system text
    // is dropped, and the system sprites with it.
    releaseSystemFontAtlas();
    _currentLabelType = type;
    removeSystemFontSprites();
    _contentDirty = true;
}

// The member is cleared before the reference goes back, so the label never points at an atlas that
// the cache may already have destroyed.
void Label::releaseFontAtlas() {
    if (!_fontAtlas) return;
    FontAtlas* atlas = _fontAtlas;
    _fontAtlas = nullptr;
    FontAtlasCache::releaseFontAtlas(atlas);
}

bool Label::setTTFConfig(const TTFConfig& ttfConfig) {
    // The atlas is fetched before any member changes, so a false result leaves the label with its
    // old font and config intact.
    FontAtlas* atlas = FontAtlasCache::getFontAtlasTTF(ttfConfig);
    if (!atlas) return false;
    _fontConfig = ttfConfig;
    _originalFontSize = ttfConfig.fontSize;
    setFontAtlas(atlas, LabelType::TTF);
    // The effect follows the config: an outline size above 0 replaces whatever effect was on,
    // while 0 ends only an outline and leaves a glow standing.
    if (ttfConfig.outlineSize > 0) {
        _outlineSize = ttfConfig.outlineSize;
        _currLabelEffect = LabelEffect::OUTLINE;
    } else if (_currLabelEffect == LabelEffect::OUTLINE) {
        _outlineSize = 0;
        _currLabelEffect = LabelEffect::NORMAL;
    }
    // Style flags live both in the label and in _fontConfig. Keeping them equal matters because
    // enableOutline and restoreFontSize build a new config from a copy of _fontConfig and come
    // back through here, which would otherwise reset the styles.
    _italicsEnabled = ttfConfig.italics;
    _boldEnabled = ttfConfig.bold;
    _underlineEnabled = ttfConfig.underline;
    _strikethroughEnabled = ttfConfig.strikethrough;
    return true;
}

bool Label::setBMFontFilePath(const std::string& bmfontFilePath, const Vec2& imageOffset, float fontSize) {
    FontAtlas* atlas = FontAtlasCache::getFontAtlasFNT(bmfontFilePath, imageOffset);
    if (!atlas) return false;
    // A font that is not a FontFNT counts as having size 0, which layoutAtlasText takes as a
    // request for no scaling. Without a requested size the font's own one is used, so the scale
    // comes out as 1.
    auto* font = dynamic_cast<FontFNT*>(atlas->getFont());
    const float original = font ? font->getOriginalFontSize() : 0.0f;
    _bmFontPath = bmfontFilePath;
    _bmFontSize = fontSize > 0.0f ? fontSize : original;
    _originalFontSize = _bmFontSize;
    setFontAtlas(atlas, LabelType::BMFONT);
    return true;
}

// The setCharMap overloads differ only in how the atlas is found. No size is recorded, as
// restoreFontSize has nothing to restore for this kind, and a null atlas leaves the label as it
// was.
bool Label::setCharMap(const std::string& plistFile) {
    FontAtlas* atlas = FontAtlasCache::getFontAtlasCharMap(plistFile);
    if (!atlas) return false;
    setFontAtlas(atlas, LabelType::CHARMAP);
    return true;
}

bool Label::setCharMap(const std::string& charMapFile, int itemWidth, int itemHeight, int startCharMap) {
    FontAtlas* atlas = FontAtlasCache::getFontAtlasCharMap(charMapFile, itemWidth, itemHeight, startCharMap);
    if (!atlas) return false;
    setFontAtlas(atlas, LabelType::CHARMAP);
    return true;
}

bool Label::setCharMap(Texture2D* texture, int itemWidth, int itemHeight, int startCharMap) {
    FontAtlas* atlas = FontAtlasCache::getFontAtlasCharMap(texture, itemWidth, itemHeight, startCharMap);
    if (!atlas) return false;
    setFontAtlas(atlas, LabelType::CHARMAP);
    return true;
}

void Label::setSystemFontName(const std::string& font) {
    // The same name still has work to do on a label of another kind, which must first be turned
    // into a system font label, hence the second condition.
    if (font == _systemFont && _currentLabelType == LabelType::STRING_TEXTURE) return;
    _systemFont = font;
    if (_currentLabelType != LabelType::STRING_TEXTURE) {
        // An atlas of another kind is stale now; the size is the system font's again.
        releaseFontAtlas();
        _currentLabelType = LabelType::STRING_TEXTURE;
        _originalFontSize = _systemFontSize;
    }
    _contentDirty = true;
}

void Label::setSystemFontSize(float fontSize) {
    setFontSizeOfType(_systemFontSize, LabelType::STRING_TEXTURE, fontSize);
}

void Label::setBMFontSize(float fontSize) {
    setFontSizeOfType(_bmFontSize, LabelType::BMFONT, fontSize);
}

// A kind's size is kept for when the label becomes of that kind; it shows at once when it already is.
void Label::setFontSizeOfType(float& size, LabelType type, float fontSize) {
    // Zero, negative and NaN sizes are dropped here, so the stored sizes stay usable for every
    // caller.
    if (!(fontSize > 0.0f)) return;
    size = fontSize;
    if (_currentLabelType == type) {
        _originalFontSize = fontSize;
        _contentDirty = true;
    }
}

// Puts the current kind's size back to _originalFontSize through that kind's own setter, so the
// atlas and the dirty flag follow. A TTF size is tied to its atlas, so another one is fetched only
// when the size really differs.
void Label::restoreFontSize() {
    switch (_currentLabelType) {
        case LabelType::TTF:
            if (_fontConfig.fontSize != _originalFontSize) {
                TTFConfig config = _fontConfig;
                config.fontSize = _originalFontSize;
                setTTFConfig(config);
            }
            break;
        case LabelType::BMFONT:
            setBMFontSize(_originalFontSize);
            break;
        case LabelType::STRING_TEXTURE:
            setSystemFontSize(_originalFontSize);
            break;
        case LabelType::CHARMAP:
            break;
    }
}

float Label::getRenderingFontSize() {
    // Only a shrinking label needs its layout to know the size.
    float shrink = 1.0f;
    if (_overflow == Overflow::SHRINK) {
        updateContent();
        shrink = _shrinkScale;
    }
    // The shrink factor applies to the nominal size: a TTF label of size 40 shrunk to 0.5 reports
    // 20.
    switch (_currentLabelType) {
        case LabelType::TTF:
            return _fontConfig.fontSize * shrink;
        case LabelType::BMFONT:
            return _bmFontSize * shrink;
        case LabelType::CHARMAP:
            return (_fontAtlas ? _fontAtlas->getLineHeight() : 0.0f) * shrink;
        case LabelType::STRING_TEXTURE:
            break;
    }
    // System text returns its size without the factor, since its rendering leaves _shrinkScale at
    // the 1 that updateContent sets.
    return _systemFontSize;
}

// Text

void Label::setString(const std::string& text) {
    if (text == _originalUTF8String) return;
    _originalUTF8String = text;
    utf8ToUtf32(text, _utf32Text);
    // Opacities are indexed by decoded character, not by byte, and belong to the old text. An
    // empty list reads as 255 for each index.
    _letterOpacities.clear();
    _contentDirty = true;
}

void Label::setLetterOpacity(int index, uint8_t opacity) {
    if (index < 0 || index >= getStringLength()) return;
    // The list is made on first use, with every letter opaque. The content is not marked dirty,
    // because the layout does not read opacities.
    if (_letterOpacities.size() != _utf32Text.size()) _letterOpacities.assign(_utf32Text.size(), 255);
    _letterOpacities[static_cast<size_t>(index)] = opacity;
}

uint8_t Label::getLetterOpacity(int index) const {
    if (index < 0 || static_cast<size_t>(index) >= _letterOpacities.size()) return 255;
    return _letterOpacities[static_cast<size_t>(index)];
}

int Label::getStringNumLines() {
    updateContent();
    return static_cast<int>(_lines.size());
}

// The reference is to the live list, which the next layout clears and refills, so read it again
// after changing a setting.
const std::vector<Label::LabelLine>& Label::getLines() {
    updateContent();
    return _lines;
}

// Layout settings

void Label::setAlignment(TextHAlignment hAlignment) {
    setAlignment(hAlignment, _vAlignment);
}

void Label::setAlignment(TextHAlignment hAlignment, TextVAlignment vAlignment) {
    // Here and in the setters below, an unchanged value returns early, so setting the same thing
    // every frame does not force a new layout or bitmap.
    if (hAlignment == _hAlignment && vAlignment == _vAlignment) return;
    _hAlignment = hAlignment;
    _vAlignment = vAlignment;
    _contentDirty = true;
}

// In layoutAtlasText this width counts only while wrapping is on, the box has no width of its own
// and the overflow is not RESIZE_HEIGHT.
void Label::setMaxLineWidth(float maxLineWidth) {
    if (maxLineWidth == _maxLineWidth) return;
    _maxLineWidth = maxLineWidth;
    _contentDirty = true;
}

// In the atlas layout a width or height of 0 or less leaves that side free, and the content takes
// the size of the text there.
void Label::setDimensions(float width, float height) {
    if (width == _labelDimensions.width && height == _labelDimensions.height) return;
    _labelDimensions = Size(width, height);
    _contentDirty = true;
}

void Label::setLineBreakWithoutSpace(bool breakWithoutSpace) {
    if (breakWithoutSpace == _lineBreakWithoutSpaces) return;
    _lineBreakWithoutSpaces = breakWithoutSpace;
    _contentDirty = true;
}

void Label::enableWrap(bool enable) {
    if (enable == _enableWrap) return;
    _enableWrap = enable;
    _contentDirty = true;
}

void Label::setOverflow(Overflow overflow) {
    if (overflow == _overflow) return;
    _overflow = overflow;
    _contentDirty = true;
}

void Label::setLineHeight(float height) {
    if (_currentLabelType == LabelType::STRING_TEXTURE) return;
    // Negative and NaN heights become 0, which layoutAtlasText reads as the atlas's own line
    // height.
    const float value = height > 0.0f ? height : 0.0f;
    if (value == _lineHeight) return;
    _lineHeight = value;
    _contentDirty = true;
}

// Gives the line height before shrinking by dividing the factor back out: 40 shrunk to 0.5 is
// rendered at 20 and reported as 40. The test keeps a factor of 0 from becoming a divisor.
float Label::getLineHeight() {
    updateContent();
    return _shrinkScale > 0.0f ? _renderedLineHeight / _shrinkScale : _renderedLineHeight;
}

void Label::setLineSpacing(float spacing) {
    if (spacing == _lineSpacing) return;
    _lineSpacing = spacing;
    _contentDirty = true;
}

void Label::setAdditionalKerning(float space) {
    if (space == _additionalKerning) return;
    _additionalKerning = space;
    _contentDirty = true;
}

// Colour and effects

void Label::setTextColor(const Color4B& color) {
    if (color == _textColor) return;
    _textColor = color;
    // System text has its colour rendered into the bitmap, which must be made again. An atlas
    // layout does not depend on colour, so there the stored value is enough.
    if (_currentLabelType == LabelType::STRING_TEXTURE) _contentDirty = true;
}

// The colour is kept in several forms: floats, and a separate colour and opacity for the shadow
// sprite and the font definition. A negative blur counts as 0.
void Label::enableShadow(const Color4B& shadowColor, const Size& offset, int blurRadius) {
    _shadowEnabled = true;
    _shadowOffset = offset;
    _shadowBlurRadius = static_cast<float>(blurRadius > 0 ? blurRadius : 0);
    _shadowColor4F = colorFrom(shadowColor);
    _shadowColor3B = Color3B(shadowColor.r, shadowColor.g, shadowColor.b);
    _shadowOpacity = shadowColor.a;
    if (_currentLabelType == LabelType::STRING_TEXTURE) _contentDirty = true;
}

void Label::enableOutline(const Color4B& outlineColor, int outlineSize) {
    _effectColorF = colorFrom(outlineColor);
    // A size of 0 or less changes only the effect colour; ending an outline is the job of
    // disableEffect.
    if (outlineSize <= 0) return;
    if (_currentLabelType == LabelType::TTF) {
        // A TTF outline belongs to the atlas, so another size needs another atlas. If that cannot
        // be had, the label keeps its previous outline size and effect.
        if (_fontConfig.outlineSize != outlineSize) {
            TTFConfig config = _fontConfig;
            config.outlineSize = outlineSize;
            if (!setTTFConfig(config)) return;
        }
    } else if (_currentLabelType == LabelType::STRING_TEXTURE) {
        _contentDirty = true;
    }
    _outlineSize = outlineSize;
    _currLabelEffect = LabelEffect::OUTLINE;
}

// Glow and outline share one colour and one effect slot, so the later call replaces the earlier.
// The shadow has its own fields and can be combined with either.
void Label::enableGlow(const Color4B& glowColor) {
    _effectColorF = colorFrom(glowColor);
    _currLabelEffect = LabelEffect::GLOW;
}

void Label::enableItalics() {
    _italicsEnabled = true;
    _fontConfig.italics = true;
}

void Label::enableBold() {
    _boldEnabled = true;
    _fontConfig.bold = true;
}

void Label::enableUnderline() {
    if (_underlineEnabled) return;
    _underlineEnabled = true;
    _fontConfig.underline = true;
    // Glyphs do not move, but the decoration lines are worked out at the end of updateContent, so
    // it has to run again.
    _contentDirty = true;
}

void Label::enableStrikethrough() {
    if (_strikethroughEnabled) return;
    _strikethroughEnabled = true;
    _fontConfig.strikethrough = true;
    _contentDirty = true;
}

void Label::disableEffect() {
    disableEffect(LabelEffect::ALL);
}

void Label::disableEffect(LabelEffect effect) {
    const bool all = effect == LabelEffect::ALL;
    if (all || effect == LabelEffect::OUTLINE) {
        if (_currLabelEffect == LabelEffect::OUTLINE) {
            // An outlined TTF atlas has to be exchanged for a plain one. setTTFConfig then resets
            // the size and effect itself; the assignments after this block do the same for the
            // other kinds.
            if (_currentLabelType == LabelType::TTF && _fontConfig.outlineSize > 0) {
                TTFConfig config = _fontConfig;
                config.outlineSize = 0;
                setTTFConfig(config);
            }
            _outlineSize = 0;
            _currLabelEffect = LabelEffect::NORMAL;
            if (_currentLabelType == LabelType::STRING_TEXTURE) _contentDirty = true;
        }
    }
    if ((all || effect == LabelEffect::GLOW) && _currLabelEffect == LabelEffect::GLOW) {
        _currLabelEffect = LabelEffect::NORMAL;
    }
    if ((all || effect == LabelEffect::SHADOW) && _shadowEnabled) {
        _shadowEnabled = false;
        _contentDirty = true;
    }
    if (all || effect == LabelEffect::ITALICS) _italicsEnabled = _fontConfig.italics = false;
    if (all || effect == LabelEffect::BOLD) _boldEnabled = _fontConfig.bold = false;
    if ((all || effect == LabelEffect::UNDERLINE) && _underlineEnabled) {
        _underlineEnabled = _fontConfig.underline = false;
        _contentDirty = true;
    }
    if ((all || effect == LabelEffect::STRIKETHROUGH) && _strikethroughEnabled) {
        _strikethroughEnabled = _fontConfig.strikethrough = false;
        _contentDirty = true;
    }
}

const std::vector<Label::DecorationLine>& Label::getDecorationLines() {
    updateContent();
    return _decorationLines;
}

FontDefinition Label::getFontDefinition() const {
    FontDefinition definition;
    definition.fontName = _systemFont;
    definition.fontSize = _systemFontSize;
    definition.alignment = _hAlignment;
    definition.vertAlignment = _vAlignment;
    definition.dimensions = _labelDimensions;
    definition.fontFillColor = Color3B(_textColor.r, _textColor.g, _textColor.b);
    definition.fontAlpha = _textColor.a;
    definition.shadow.shadowEnabled = _shadowEnabled;
    definition.shadow.shadowOffset = _shadowOffset;
    definition.shadow.shadowBlur = _shadowBlurRadius;
    // A definition holds this opacity as 0..1, and unitToByte turns it back in setFontDefinition:
    // 128 goes out as about 0.502 and returns as 128.
    definition.shadow.shadowOpacity = static_cast<float>(_shadowOpacity) / 255.0f;
    definition.shadow.shadowColor = _shadowColor3B;
    // Both conditions are needed: enableGlow overwrites the shared colour but leaves _outlineSize
    // as it was, so the size alone could stroke the text in the glow's colour.
    if (_currLabelEffect == LabelEffect::OUTLINE && _outlineSize > 0) {
        definition.stroke.strokeEnabled = true;
        definition.stroke.strokeColor = Color3B(static_cast<uint8_t>(std::lround(_effectColorF.r * 255.0f)),
                                                static_cast<uint8_t>(std::lround(_effectColorF.g * 255.0f)),
                                                static_cast<uint8_t>(std::lround(_effectColorF.b * 255.0f)));
        definition.stroke.strokeAlpha = static_cast<uint8_t>(std::lround(_effectColorF.a * 255.0f));
        definition.stroke.strokeSize = static_cast<float>(_outlineSize);
    }
    definition.enableWrap = _enableWrap;
    definition.overflow = static_cast<int>(_overflow);
    definition.lineSpacing = _lineSpacing;
    return definition;
}

void Label::setFontDefinition(const FontDefinition& definition) {
    // This goes first because it turns the label into a system font one, whatever it was before;
    // the setters after it then act on that kind.
    setSystemFontName(definition.fontName);
    setSystemFontSize(definition.fontSize);
    setAlignment(definition.alignment, definition.vertAlignment);
    setDimensions(definition.dimensions.width, definition.dimensions.height);
    setTextColor(Color4B(definition.fontFillColor.r, definition.fontFillColor.g, definition.fontFillColor.b,
                         definition.fontAlpha));
    if (definition.shadow.shadowEnabled) {
        const Color3B& c = definition.shadow.shadowColor;
        enableShadow(Color4B(c.r, c.g, c.b, unitToByte(definition.shadow.shadowOpacity)),
                     definition.shadow.shadowOffset, wholePixels(definition.shadow.shadowBlur));
    } else {
        disableEffect(LabelEffect::SHADOW);
    }
    // The stroke is rounded to whole pixels, so 1.6 becomes 2, while the shadow blur above is cut
    // off, so 1.6 becomes 1.
    if (definition.stroke.strokeEnabled && definition.stroke.strokeSize > 0.0f) {
        const Color3B& c = definition.stroke.strokeColor;
        enableOutline(Color4B(c.r, c.g, c.b, definition.stroke.strokeAlpha),
                      wholePixels(std::round(definition.stroke.strokeSize)));
    } else {
        disableEffect(LabelEffect::OUTLINE);
    }
    enableWrap(definition.enableWrap);
    setOverflow(static_cast<Overflow>(definition.overflow));
    setLineSpacing(definition.lineSpacing);
    // Forces a new rendering even when each setter found its value unchanged.
    _contentDirty = true;
}

// Measurement

const Size& Label::getContentSize() const {
    // Measuring is what a reader of the size asks for; the layout state is a cache of the settings.
    const_cast<Label*>(this)->updateContent();
    return _contentSize;
}

void Label::updateContent() {
    if (!_contentDirty) return;
    // Cleared before the work starts, so a getter called during the layout, such as
    // getContentSize, returns at once instead of starting it again.
    _contentDirty = false;
    _lines.clear();
    // Reset for both paths, because only a SHRINK layout on an atlas sets another value.
    _shrinkScale = 1.0f;
    if (_fontAtlas) {
        removeSystemFontSprites();
        layoutAtlasText();
    } else {
        // The text sprite and its texture are handed to the new rendering, which may reuse them.
        _shadowNode = nullptr;
        // The shadow is dropped before the text is made because a shadow of the same look holds
        // the text's own texture. Its references would push the count past the 2 that reusing the
        // texture requires.
        _shadowTexture = nullptr;
        const FontDefinition definition = getFontDefinition();
        createSpriteForSystemFont(definition);
        if (_textSprite && _shadowEnabled) createShadowSpriteForSystemFont(definition);
        // Without a sprite, for instance when measuring failed, the label still takes up the box
        // it was given.
        setContentSize(_textSprite ? _textSprite->getContentSize() : _labelDimensions);
    }
    // Runs last because it reads the placed lines and the rendered line height of whichever path
    // was taken.
    computeDecorationLines();
}

// Gives each line its origin, the bottom left corner, in label units with y pointing up. The
// layout's measures are divided by unit: 1 for atlas text, the render scale for system text.
// lineHeight, lineSpacing and content must already be in label units.
void Label::placeLines(const TextLayout& layout, const Size& content, float lineHeight, float lineSpacing,
                       float unit) {
    const float textHeight = layout.height / unit;
    // The first line starts at the top edge and moves down by the free height, or half of it. With
    // content 100 high and two lines of 20 without spacing, centring starts at 70 and gives
    // origins at 50 and 30. Text taller than the content makes the free height negative, so it
    // sticks out.
    float top = content.height;
    if (_vAlignment == TextVAlignment::CENTER) top -= (content.height - textHeight) / 2.0f;
    if (_vAlignment == TextVAlignment::BOTTOM) top -= content.height - textHeight;
    // The share of a line's free width that goes to its left. A line of 80 in a content width of
    // 200 starts at 0, 60 or 120.
    const float factor =
        _hAlignment == TextHAlignment::CENTER ? 0.5f : (_hAlignment == TextHAlignment::RIGHT ? 1.0f : 0.0f);
    _lines.clear();
    _lines.reserve(layout.lines.size());
    for (const TextLine& line : layout.lines) {
        LabelLine placed;
        placed.text = utf32ToUtf8(line.text);
        placed.width = line.width / unit;
        placed.origin = Vec2((content.width - placed.width) * factor, top - lineHeight);
        _lines.push_back(std::move(placed));
        top -= lineHeight + lineSpacing;
    }
}

// Lays the text out at full size and, for SHRINK, searches for a smaller scale if that does not
// fit. It needs a non-null _fontAtlas, which updateContent checks before calling.
void Label::layoutAtlasText() {
    FontAtlas& atlas = *_fontAtlas;
    _bmfontScale = 1.0f;
    if (_currentLabelType == LabelType::BMFONT) {
        auto* font = dynamic_cast<FontFNT*>(atlas.getFont());
        const float original = font ? font->getOriginalFontSize() : 0.0f;
        // A font made at size 32 and asked for at 48 gets a scale of 1.5, so an atlas line height
        // of 40 becomes 60. An explicit _lineHeight is taken as it is, without this scale.
        if (original > 0.0f && _bmFontSize > 0.0f) _bmfontScale = _bmFontSize / original;
    }
    const float baseLineHeight = _lineHeight > 0.0f ? _lineHeight : atlas.getLineHeight() * _bmfontScale;
    const float boxWidth = _labelDimensions.width;
    const float boxHeight = _labelDimensions.height;
    const bool resizeHeight = _overflow == Overflow::RESIZE_HEIGHT;
    // A width of 0 means no wrapping. RESIZE_HEIGHT wraps at the box width even with wrapping
    // switched off, because there the height is what gives way.
    float wrapWidth = 0.0f;
    if (resizeHeight) {
        wrapWidth = boxWidth;
    } else if (_enableWrap) {
        wrapWidth = boxWidth > 0.0f ? boxWidth : _maxLineWidth;
    }

    // Every measure is scaled except the wrap width, so smaller text fits more on a line: at 0.5 a
    // width of 200 holds what 400 would at full size. Line breaks can therefore change with the
    // scale, and each trial needs a whole new layout rather than a scaled copy.
    auto run = [&](float scale) {
        TextLayoutOptions options;
        options.metricScale = _bmfontScale * scale;
        options.lineHeight = baseLineHeight * scale;
        options.lineSpacing = _lineSpacing * scale;
        options.additionalKerning = _additionalKerning * scale;
        options.maxLineWidth = wrapWidth;
        options.breakWithoutSpace = _lineBreakWithoutSpaces;
        return layoutText(_utf32Text, atlas, options);
    };
    // A side without a size puts no limit on the text. While wrapping, a layout that had to split
    // a word counts as not fitting, so the text shrinks further rather than breaking words.
    auto fits = [&](const TextLayout& layout) {
        return (boxWidth <= 0.0f || layout.width <= boxWidth + kFitTolerance) &&
               (boxHeight <= 0.0f || layout.height <= boxHeight + kFitTolerance) &&
               !(wrapWidth > 0.0f && layout.wordBroken);
    };

    TextLayout layout = run(1.0f);
    if (_overflow == Overflow::SHRINK && (boxWidth > 0.0f || boxHeight > 0.0f) && !fits(layout)) {
        float low = 0.0f;
        float high = 1.0f;
        TextLayout best;
        bool found = false;
        // Halves the range each time: high is a scale that does not fit, low the largest tried
        // that does, or 0 at first. If the limit were 0.6, the trials would run 0.5 (fits), 0.75
        // (no), 0.625 (no), 0.5625 (fits) and close in from there. The last fitting layout is
        // kept, so it need not be made again.
        for (int step = 0; step < kShrinkSearchSteps; ++step) {
            const float middle = (low + high) / 2.0f;
            TextLayout candidate = run(middle);
            if (fits(candidate)) {
                low = middle;
                best = std::move(candidate);
                found = true;
            } else {
                high = middle;
            }
        }
        // If nothing fitted, high has been halved down to 2^-24 and is used, so the factor stays
        // above 0 for the division in getLineHeight. That layout was not kept as a candidate and
        // has to be made now.
        _shrinkScale = found ? low : high;
        layout = found ? std::move(best) : run(high);
    }

    const float lineHeight = baseLineHeight * _shrinkScale;
    const float lineSpacing = _lineSpacing * _shrinkScale;
    _renderedLineHeight = lineHeight;
    // A box side fixes the content size, except that RESIZE_HEIGHT takes the height of the text.
    // Text 90 high in a box of 200 by 50 gives 200 by 90 there and 200 by 50 otherwise.
    const Size content(boxWidth > 0.0f ? boxWidth : layout.width,
                       boxHeight > 0.0f && !resizeHeight ? boxHeight : layout.height);
    setContentSize(content);
    placeLines(layout, content, lineHeight, lineSpacing, 1.0f);
    // Clamping hides whole lines and never cuts one. Three lines of 20 centred in a height of 50
    // have origins at 35, 15 and -5: the first passes the top edge, the last the bottom, and only
    // the middle one shows.
    if (_overflow == Overflow::CLAMP && boxHeight > 0.0f) {
        for (LabelLine& line : _lines) {
            line.visible = line.origin.y >= -kFitTolerance &&
                           line.origin.y + lineHeight <= content.height + kFitTolerance;
        }
    }
}

void Label::computeDecorationLines() {
    _decorationLines.clear();
    if (!_underlineEnabled && !_strikethroughEnabled) return;
    const float lineWidth = _renderedLineHeight / 6.0f;
    for (const LabelLine& line : _lines) {
        if (!line.visible || line.width <= 0.0f) continue;
        const float left = line.origin.x;
        const float right = line.origin.x + line.width;
        if (_underlineEnabled) {
            _decorationLines.push_back(
                {Vec2(left, line.origin.y), Vec2(right, line.origin.y), lineWidth, false});
        }
        if (_strikethroughEnabled) {
            const float y = line.origin.y + _renderedLineHeight / 2.0f;
            _decorationLines.push_back({Vec2(left, y), Vec2(right, y), lineWidth, true});
        }
    }
}

// System fonts

Texture2D* Label::newSystemFontTexture(float) {
    // The new texture comes with one reference, which callers take over with RefPtr::adopt.
    return new (std::nothrow) Texture2D();
}

Sprite* Label::createTextSprite(Texture2D* texture, float) {
    return Sprite::createWithTexture(texture);
}

// The text and shadow sprites are visited from draw rather than as children, so the label's state
// has to be copied to them. The zero anchor puts the text sprite's bottom left corner at the
// label's origin, where the line positions start.
void Label::adoptSpriteState(Sprite* sprite, const Color3B& color, uint8_t opacity) const {
    sprite->setAnchorPoint(Vec2::ZERO);
    sprite->setGlobalZOrder(_globalZOrder);
    // Only a blend function set explicitly is passed on; until then a sprite keeps the one it was
    // created with.
    if (_blendFuncDirty) sprite->setBlendFunc(_blendFunc);
    sprite->setColor(color);
    sprite->setOpacity(opacity);
}

// Measures the text at the render scale, makes or reuses a texture of that pixel size, and shows
// it through a sprite. Afterwards the pixel measures are brought back to label units for the line
// list.
void Label::createSpriteForSystemFont(const FontDefinition& definition) {
    const float scale = systemFontRenderScale() > 0.0f ? systemFontRenderScale() : 1.0f;
    FontDefinition scaled = definition;
    // Lengths that end up in the bitmap are multiplied, so size 24 at scale 2 is rendered at 48.
    // The shadow offset is not among them, because it becomes the position of a separate sprite in
    // label units.
    scaled.fontSize *= scale;
    scaled.dimensions = definition.dimensions * scale;
    scaled.stroke.strokeSize *= scale;
    scaled.lineSpacing *= scale;
    const auto limit = static_cast<float>(MAX_TEXTURE_SIZE);
    // Keeps a large box from asking for a bitmap beyond the texture limit; scaling can take a box
    // past it that was within it before.
    scaled.dimensions.width = std::min(scaled.dimensions.width, limit);
    scaled.dimensions.height = std::min(scaled.dimensions.height, limit);

    // Any early return leaves the label without text output.
    RefPtr<Texture2D> previousTexture = std::move(_textTexture);
    // Both are moved and not copied, since a copy would add a reference and the counts tested for
    // reuse would never match.
    RefPtr<Sprite> previousSprite = std::move(_textSprite);

    const bool held = holdSystemFontAtlas(scaled);
    SystemFont::Measurement& measurement = _systemFontMeasurement;
    // With the atlas held, the already decoded text is measured directly against it. Otherwise
    // measuring starts from the UTF-8 text and the definition alone.
    const bool measured = held ? SystemFont::measureText(_utf32Text, scaled, *_systemFontAtlas, measurement)
                               : SystemFont::measureText(_originalUTF8String, scaled, &measurement);
    if (!measured) return;

    // A text of the same bitmap size (a clock's next second) is rendered into the texture it replaces
    // and shown by the same sprite, when nothing but that sprite and this label holds the texture and it
    // was made for this scale: the sprite's rect and size stay right, and no texture or sprite is made.
    const bool reuse = previousTexture && previousSprite && previousTexture->getReferenceCount() == 2 &&
                       previousSprite->getReferenceCount() == 1 &&
                       previousSprite->getTexture() == previousTexture.get() && _textTextureScale == scale &&
                       previousTexture->getPixelsWide() == measurement.pixelsWide &&
                       previousTexture->getPixelsHigh() == measurement.pixelsHigh;
    RefPtr<Texture2D> texture =
        reuse ? std::move(previousTexture) : RefPtr<Texture2D>::adopt(newSystemFontTexture(scale));
    if (!texture || !SystemFont::initBlankTexture(measurement, texture.get())) return;
    Sprite* sprite = reuse ? previousSprite.get() : createTextSprite(texture.get(), scale);
    if (!sprite) return;
    _textTexture = std::move(texture);
    // When the sprite is reused, previousSprite still holds it until the function returns, so it
    // stays alive while _textSprite takes it up.
    _textSprite.reset(sprite);
    // Remembered for the reuse test: a bitmap of equal pixel size made for another scale would be
    // shown at the wrong size.
    _textTextureScale = scale;
    adoptSpriteState(sprite, _displayedColor, _displayedOpacity);

    // Pixels back to label units: 48 at scale 2 is 24. For the same reason placeLines gets the
    // line spacing of the unscaled definition, with the scale as its unit.
    _renderedLineHeight = measurement.lineHeight / scale;
    placeLines(measurement.layout, _textSprite->getContentSize(), _renderedLineHeight, definition.lineSpacing,
               scale);
}

void Label::createShadowSpriteForSystemFont(const FontDefinition& definition) {
    // Without a stroke and with the same colour and alpha, the shadow's bitmap would equal the
    // text's, so the second sprite can share that texture and save a rendering.
    const bool sameLook = !definition.stroke.strokeEnabled &&
                          definition.shadow.shadowColor == definition.fontFillColor &&
                          _shadowOpacity == definition.fontAlpha;
    const float scale = systemFontRenderScale() > 0.0f ? systemFontRenderScale() : 1.0f;
    RefPtr<Texture2D> texture;
    if (sameLook) {
        texture = _textTexture;
    } else {
        // Fill and stroke both take the shadow's colour and alpha, so an outlined text casts a
        // shadow that includes its outline. The lengths are scaled as for the text, to keep the
        // two bitmaps matching.
        FontDefinition shadow = definition;
        shadow.fontFillColor = definition.shadow.shadowColor;
        shadow.fontAlpha = _shadowOpacity;
        shadow.stroke.strokeColor = definition.shadow.shadowColor;
        shadow.stroke.strokeAlpha = _shadowOpacity;
        shadow.fontSize *= scale;
        shadow.dimensions = definition.dimensions * scale;
        shadow.stroke.strokeSize *= scale;
        shadow.lineSpacing *= scale;
        const auto limit = static_cast<float>(MAX_TEXTURE_SIZE);
        shadow.dimensions.width = std::min(shadow.dimensions.width, limit);
        shadow.dimensions.height = std::min(shadow.dimensions.height, limit);
        texture = RefPtr<Texture2D>::adopt(newSystemFontTexture(scale));
        if (!texture) return;
        // Failing here or at the steps around it leaves the label with its text and no shadow.
        if (!SystemFont::renderText(_originalUTF8String, shadow, texture.get())) return;
    }
    Sprite* sprite = createTextSprite(texture.get(), scale);
    if (!sprite) return;
    _shadowTexture = std::move(texture);
    _shadowNode.reset(sprite);
    adoptSpriteState(sprite, _shadowColor3B, _shadowOpacity);
    // The offset is in label units with y up, so (2, -2) puts the shadow to the right of the text
    // and below it.
    sprite->setPosition(definition.shadow.shadowOffset.width, definition.shadow.shadowOffset.height);
}

// Keeps the atlas for the current system font between updates, so that new text in the same font
// needs no new lookup. The result says whether the caller may measure with it, which is not the
// same as whether one is held.
bool Label::holdSystemFontAtlas(const FontDefinition& definition) {
    if (_originalUTF8String.empty() || !(definition.fontSize > 0.0f)) return false;
    // A name with a dot, such as arial.ttf, still gets its atlas held, but the result is false and
    // the caller measures from the name.
    const bool byName = definition.fontName.find('.') == std::string::npos;
    const unsigned generation = SystemFont::getSettingsGeneration();
    // The size compared is the scaled one, so a new render scale also brings a new atlas. A
    // changed settings generation makes the atlas stale even with the same name and size, as the
    // name may then resolve to another file.
    if (_systemFontAtlas && _systemFontAtlasName == definition.fontName &&
        _systemFontAtlasSize == definition.fontSize && _systemFontAtlasGeneration == generation)
        return byName;
    // Released before the lookup, so a failure below leaves no atlas. The stored name and size may
    // then be old, but they are compared only while an atlas is held.
    releaseSystemFontAtlas();
    const std::string file = SystemFont::resolveFontFile(definition.fontName);
    if (file.empty()) return false;
    _systemFontAtlas = FontAtlasCache::getFontAtlasTTF(TTFConfig(file, definition.fontSize));
    if (!_systemFontAtlas) return false;
    _systemFontAtlasName = definition.fontName;
    _systemFontAtlasSize = definition.fontSize;
    _systemFontAtlasGeneration = generation;
    return byName;
}

void Label::releaseSystemFontAtlas() {
    if (!_systemFontAtlas) return;
    FontAtlas* atlas = _systemFontAtlas;
    _systemFontAtlas = nullptr;
    FontAtlasCache::releaseFontAtlas(atlas);
}

void Label::removeSystemFontSprites() {
    _textSprite = nullptr;
    _shadowNode = nullptr;
    _textTexture = nullptr;
    _shadowTexture = nullptr;
}

// Drawing

void Label::setBlendFunc(const BlendFunc& blendFunc) {
    _blendFunc = blendFunc;
    // Existing sprites get the function at once; the flag makes adoptSpriteState pass it to those
    // created later.
    _blendFuncDirty = true;
    if (_textSprite) _textSprite->setBlendFunc(blendFunc);
    if (_shadowNode) _shadowNode->setBlendFunc(blendFunc);
}

void Label::visit(Renderer* renderer, const AffineTransform& parentTransform, uint32_t parentFlags) {
    // The layout comes first, so that the flags gathered next and the drawing see finished
    // content. A hidden label stays dirty and costs nothing until it is shown or measured.
    if (_visible) updateContent();
    // What the children get: the parent's flags plus this label's own changes (cleared by the visit).
    _visitFlags = parentFlags | getDirtyFlags();
    Node::visit(renderer, parentTransform, parentFlags);
}

void Label::draw(Renderer* renderer, const AffineTransform& transform) {
    if (!renderer) return;
    if (_fontAtlas) {
        // One draw entry covers the whole label, so the search stops at the first line with
        // something to show. A label whose lines are all empty or clamped away adds none.
        for (const LabelLine& line : _lines) {
            if (line.visible && line.width > 0.0f) {
                renderer->addDraw(this, _globalZOrder);
                return;
            }
        }
        return;
    }
    // The shadow is visited first so that the text covers it where they overlap at the same order.
    if (_shadowNode) _shadowNode->visit(renderer, transform, _visitFlags);
    if (_textSprite) _textSprite->visit(renderer, transform, _visitFlags);
}

void Label::setGlobalZOrder(float globalZOrder) {
    Node::setGlobalZOrder(globalZOrder);
    // The sprites carry their own order and are not children, so the new value has to be handed to
    // them.
    if (_textSprite) _textSprite->setGlobalZOrder(globalZOrder);
    if (_shadowNode) _shadowNode->setGlobalZOrder(globalZOrder);
}

// Colour changes reach the text sprite without a new rendering. The shadow is left alone because
// it keeps its own colour and opacity, and an atlas label has no sprite to update.
void Label::updateColor() {
    if (!_textSprite) return;
    _textSprite->setColor(_displayedColor);
    _textSprite->setOpacity(_displayedOpacity);
}

}  // namespace engine
