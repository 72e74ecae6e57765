/*
 * Builds text labels whose rendering kind follows the font name, and keeps their size consistent
 * as font, box or texture resolution changes. The creators go through make, which runs init and
 * then a setup step passed as a lambda; createWithFontName chooses among them. Sizes cross between
 * texture units and points in atlasTextureScale: getFontSize multiplies by it and setFontSize
 * divides, so single-line fitting, built on both, works in texture units. That fitting is
 * triggered from visit, before the base class draws.
 */
#include "toolkit/nodes/QfLabel.h"

#include <algorithm>
#include <cctype>
#include <new>

#include "engine/file_utils.h"
#include "engine/font_atlas.h"
#include "foundation/QfFileKit.h"
#include "foundation/QfFileUtils.h"
#include "foundation/QfTextureCache.h"
#include "toolkit/nodes/QfLocalizationHook.h"
#include "toolkit/nodes/QfSprite.h"

using engine::Label;
using engine::Size;
using engine::TextHAlignment;
using engine::TextVAlignment;
using engine::Vec2;

namespace {

// The extension with its dot, in lower case as the engine's file utilities report it; "" without one.
std::string lowerCaseExtension(const std::string& name) {
    // A dot before the last slash belongs to a folder, so "fonts.v2/Title" has no extension, while
    // "fonts/Title.TTF" gives ".ttf".
    const size_t dot = name.find_last_of('.');
    const size_t slash = name.find_last_of('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string extension = name.substr(dot);
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // a plain char can hold for non-ASCII bytes.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

bool resourceExists(const std::string& name) {
    return QfFileKit::checkFileExistsForResource(name.c_str());
}

// The && keeps the setup step from running on a label whose own init failed. A setup step that
// returns false counts as a failed initialisation too.
template <class Init>
QfLabel* make(TextHAlignment hAlignment, TextVAlignment vAlignment, Init init) {
    return engine::initAutoreleased(new (std::nothrow) QfLabel(hAlignment, vAlignment),
                                    [&](QfLabel* label) { return label->init() && init(label); });
}

}  // namespace

// Creation

QfLabel::LabelType QfLabel::getLabelTypeFromFontName(const std::string& fontName) {
    if (fontName.empty()) return LabelType::STRING_TEXTURE;
    const std::string extension = lowerCaseExtension(fontName);
    if (extension == ".ttf") return LabelType::TTF;
    if (extension == ".fnt") return LabelType::BMFONT;
    if (extension == ".plist") return LabelType::CHARMAP;
    // Any other extension ends up here as well: "Title.otf" is taken as the name of a system font.
    return LabelType::STRING_TEXTURE;
}

QfLabel* QfLabel::createWithFontName(const std::string& text, const std::string& fontName, float fontSize,
                                     const Size& dimensions, TextHAlignment hAlignment,
                                     TextVAlignment vAlignment) {
    // Needed because getLabelTypeFromFontName would class an empty name as a system font and a
    // label would be created.
    if (fontName.empty()) return nullptr;
    QfLabel* label = nullptr;
    switch (getLabelTypeFromFontName(fontName)) {
        case LabelType::TTF:
            return createWithTTF(text, fontName, fontSize, dimensions, hAlignment, vAlignment);
        case LabelType::BMFONT:
            label = createWithBMFont(fontName, text, hAlignment, 0, Vec2::ZERO);
            if (label) {
                // A size of 0 or less is ignored by setFontSize, which leaves the bitmap font at
                // the size it was loaded with.
                label->setFontSize(fontSize);
                label->setDimensions(dimensions.width, dimensions.height);
                // The horizontal alignment was already handed over at creation, so it is read back
                // here and only the vertical one is new.
                label->setAlignment(label->getHorizontalAlignment(), vAlignment);
            }
            return label;
        case LabelType::CHARMAP:
            label = createWithCharMap(fontName);
            if (label) {
                // The character map creator takes neither text nor layout, so all of it is applied
                // here, once the map has loaded.
                label->setString(text);
                label->setFontSize(fontSize);
                label->setDimensions(dimensions.width, dimensions.height);
                label->setAlignment(hAlignment, vAlignment);
            }
            return label;
        case LabelType::STRING_TEXTURE:
            break;
    }
    return createWithSystemFont(text, fontName, fontSize, dimensions, hAlignment, vAlignment);
}

QfLabel* QfLabel::createWithTTF(const std::string& text, const std::string& fontFile, float fontSize,
                                const Size& dimensions, TextHAlignment hAlignment,
                                TextVAlignment vAlignment) {
    // Tested before anything is allocated, so a missing file costs no label.
    if (!resourceExists(fontFile)) return nullptr;
    return make(hAlignment, vAlignment, [&](QfLabel* label) {
        // The font comes first: if it is refused, creation ends here and the box and text are not
        // applied.
        if (!label->setTTFConfig(engine::TTFConfig(fontFile, fontSize))) return false;
        label->setDimensions(dimensions.width, dimensions.height);
        label->setString(text);
        return true;
    });
}

QfLabel* QfLabel::createWithTTF(const engine::TTFConfig& ttfConfig, const std::string& text,
                                TextHAlignment hAlignment, int maxLineWidth) {
    if (!resourceExists(ttfConfig.fontFilePath)) return nullptr;
    return make(hAlignment, TextVAlignment::TOP, [&](QfLabel* label) {
        if (!label->setTTFConfig(ttfConfig)) return false;
        label->setMaxLineWidth(static_cast<float>(maxLineWidth));
        label->setString(text);
        return true;
    });
}

QfLabel* QfLabel::createWithBMFont(const std::string& fontFile, const std::string& text,
                                   TextHAlignment hAlignment, int maxLineWidth, const Vec2& imageOffset) {
    // Unlike the TrueType creators, this one makes no file check first; the result of
    // initWithBMFont decides whether there is a label.
    return make(hAlignment, TextVAlignment::TOP, [&](QfLabel* label) {
        return label->initWithBMFont(fontFile, text, hAlignment, maxLineWidth, imageOffset);
    });
}

QfLabel* QfLabel::createWithCharMap(const std::string& plistFile) {
    return make(TextHAlignment::LEFT, TextVAlignment::TOP,
                [&](QfLabel* label) { return label->setCharMap(plistFile); });
}

QfLabel* QfLabel::createWithCharMap(const std::string& charMapFile, int itemWidth, int itemHeight,
                                    int startCharMap) {
    return make(TextHAlignment::LEFT, TextVAlignment::TOP, [&](QfLabel* label) {
        return label->setCharMap(charMapFile, itemWidth, itemHeight, startCharMap);
    });
}

QfLabel* QfLabel::createWithCharMap(engine::Texture2D* texture, int itemWidth, int itemHeight,
                                    int startCharMap) {
    return make(TextHAlignment::LEFT, TextVAlignment::TOP, [&](QfLabel* label) {
        return label->setCharMap(texture, itemWidth, itemHeight, startCharMap);
    });
}

QfLabel* QfLabel::createWithSystemFont(const std::string& text, const std::string& fontName, float fontSize,
                                       const Size& dimensions, TextHAlignment hAlignment,
                                       TextVAlignment vAlignment) {
    return make(hAlignment, vAlignment, [&](QfLabel* label) {
        return label->initWithSystemFont(text, fontName, fontSize, dimensions, hAlignment, vAlignment);
    });
}

QfLabel* QfLabel::create() {
    // The setup step has nothing to do, so the label starts without a font or text chosen here.
    return make(TextHAlignment::LEFT, TextVAlignment::TOP, [](QfLabel*) { return true; });
}

QfLabel::QfLabel(TextHAlignment hAlignment, TextVAlignment vAlignment) : Label(hAlignment, vAlignment) {}

QfLabel::~QfLabel() {
    _localizationCallback = nullptr;
}

// Fonts

float QfLabel::atlasTextureScale() const {
    // Falling back to 1 without an atlas or a texture lets callers multiply and divide by the
    // result unchecked.
    if (!_fontAtlas) return 1.0f;
    const auto& textures = _fontAtlas->getTextures();
    if (textures.empty()) return 1.0f;
    // The cast gives null for a plain engine texture, which carries no scale factor and so counts
    // as 1. Only the first texture is consulted.
    const auto* texture = dynamic_cast<const QfTexture2D*>(textures.begin()->second);
    return texture ? texture->getTextureScaleFactor() : 1.0f;
}

bool QfLabel::setBMFontFilePath(const std::string& path, const Vec2& imageOffset, float fontSize) {
    // A path that cannot be resolved is passed on as given, leaving the base class to accept or
    // refuse it.
    const std::string fullPath = engine::FileUtils::getInstance()->fullPathForFilename(path);
    if (!Label::setBMFontFilePath(fullPath.empty() ? path : fullPath, imageOffset, fontSize)) return false;
    // Can only be read after the base call, which loads the atlas. With a factor of 2, a font size
    // of 32 becomes 16 points.
    const float scale = atlasTextureScale();
    if (scale != 1.0f) {
        _bmFontSize /= scale;
        // The original size has to follow, because setFontSize applies sizes through this field
        // and setFontName carries it over to the next font.
        _originalFontSize = _bmFontSize;
    }
    return true;
}

float QfLabel::getFontSize() {
    return getRenderingFontSize() * atlasTextureScale();
}

void QfLabel::setFontSize(float fontSize) {
    // The negated comparison rejects NaN as well as sizes of 0 or less. An unchanged size returns
    // before anything is written.
    if (!(fontSize > 0.0f) || fontSize == getFontSize()) return;
    // A cap of 0 means no cap. With a cap of 24, a request for 30 is held to 24, and a texture
    // factor of 2 then stores 12 points.
    const float size =
        _singlelineFontCap > 0.0f && _singlelineFontCap < fontSize ? _singlelineFontCap : fontSize;
    // getFontSize reports texture units; the engine keeps points.
    _originalFontSize = size / atlasTextureScale();
    restoreFontSize();
}

void QfLabel::setFontName(const std::string& fontName) {
    if (fontName.empty()) return;
    // Read before any setter runs, since switching the font can change the label's kind and the
    // branches below compare with the one in use.
    const LabelType current = getLabelType();
    // The size in points the label shows now, carried over to fonts sized by number.
    const float size = _originalFontSize;
    switch (getLabelTypeFromFontName(fontName)) {
        case LabelType::CHARMAP:
            if (resourceExists(fontName)) setCharMap(fontName);
            break;
        case LabelType::BMFONT: {
            if (current == LabelType::BMFONT) {
                // setBMFontFilePath passes on the full path when it finds one and the given name
                // otherwise, so the stored path may be in either form and both are compared.
                const std::string fullPath = engine::FileUtils::getInstance()->fullPathForFilename(fontName);
                if (_bmFontPath == fontName || (!fullPath.empty() && _bmFontPath == fullPath)) break;
            }
            if (resourceExists(fontName)) setBMFontFilePath(fontName, Vec2::ZERO, 0.0f);
            break;
        }
        case LabelType::STRING_TEXTURE:
            if (current == LabelType::STRING_TEXTURE && getSystemFontName() == fontName) break;
            setSystemFontName(fontName);
            // Only a label coming from another kind needs the size set; a label already on a
            // system font has its own.
            if (current != LabelType::STRING_TEXTURE && size > 0.0f) setSystemFontSize(size);
            break;
        case LabelType::TTF: {
            if (current == LabelType::TTF && _fontConfig.fontFilePath == fontName) break;
            if (!resourceExists(fontName)) break;
            // Starting from a copy keeps the other settings of the current configuration, so only
            // the path and, after a change of kind, the size differ.
            engine::TTFConfig config = _fontConfig;
            config.fontFilePath = fontName;
            if (current != LabelType::TTF && size > 0.0f) config.fontSize = size;
            setTTFConfig(config);
            break;
        }
    }
}

// Single-line mode

void QfLabel::forceSingleLine(bool on) {
    if (on) {
        _forcedSingleline = true;
        // The cap is the size at the moment of this call. Calling it again after a fitting has
        // shrunk the font makes the smaller size the new cap.
        _singlelineFontCap = getFontSize();
        // visit fits the text only while overflow is NONE, so another mode left in place would
        // keep the fitting from running.
        setOverflow(Overflow::NONE);
    } else {
        // Lifting the cap does not restore the earlier size; the font stays as last fitted until a
        // new size is set.
        _forcedSingleline = false;
        _singlelineFontCap = 0.0f;
    }
}

void QfLabel::singlelineTextWrap() {
    const Size box = _labelDimensions;
    // Fitting into no width would take the font to size 0.
    if (!(box.width > 0.0f)) return;
    // Without a box the text is not wrapped, so the content size read next is its natural width.
    setDimensions(0.0f, 0.0f);
    const float width = getContentSize().width;
    // With a box of 100, a natural width of 200 and size 24, the new size is 12. A natural width
    // of 50 asks for 48, which setFontSize holds to the cap.
    if (width > 0.0f) setFontSize(getFontSize() * box.width / width);
    // Back to the box without asking for a new fitting; laid out now so that the label shows the box
    // whether or not the size changed.
    _labelDimensions = box;
    _contentDirty = true;
    updateContent();
}

void QfLabel::visit(engine::Renderer* renderer, const engine::AffineTransform& parentTransform,
                    uint32_t parentFlags) {
    // Fitting comes before the base visit, so this frame is already drawn at the fitted size.
    // Overflow is tested again because it can be changed after forceSingleLine.
    if (_forcedSingleline && _overflow == Overflow::NONE && _contentDirty) singlelineTextWrap();
    Label::visit(renderer, parentTransform, parentFlags);
}

// Language changes

void QfLabel::setOnLocalizationChangeFunc(const LocalizationCallback& callback, bool callNow) {
    // Removes the previous callback before the new one is registered, so replacing a callback does
    // not leave two in place.
    muteLocalizationChange();
    QfLocalizationHook::set(this, _localizationCallback, _observingLocalization, callback, callNow);
}

void QfLabel::muteLocalizationChange() {
    QfLocalizationHook::mute(this, _localizationCallback, _observingLocalization);
}

// System-font rendering

float QfLabel::systemFontRenderScale() const {
    return QfFileUtils::getMaxTextureScale();
}

engine::Texture2D* QfLabel::newSystemFontTexture(float scale) {
    auto* texture = new (std::nothrow) QfTexture2D();
    // A scale of 4 or more gives kind 2, from 2 up to 4 gives kind 1, and less gives kind 0; a
    // scale of 3 is therefore tagged as 1. A failed allocation is returned as null.
    if (texture) texture->setScaleKind(scale >= 4.0f ? 2 : (scale >= 2.0f ? 1 : 0));
    return texture;
}

// The scale argument is unused because the texture already carries its scale kind from
// newSystemFontTexture.
engine::Sprite* QfLabel::createTextSprite(engine::Texture2D* texture, float) {
    return QfSprite::createWithTexture(texture);
}
