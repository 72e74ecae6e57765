// The properties of the scene file's text-bearing nodes: titled buttons, labels and edit boxes, with
// their translations, language fonts and size caps.
#include "toolkit/scenefiles/RapidCCBProperties.h"

#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Localization.h"
#include "foundation/QfMapKit.h"
#include "foundation/QfNotificationCenter.h"
#include "foundation/QfStringKit.h"
#include "toolkit/nodes/QfLabel.h"
#include "toolkit/scenefiles/RapidCCB.h"
#include "toolkit/ui/QfUIButton.h"
#include "toolkit/ui/QfUIEditBox.h"

namespace ccb {

namespace {

// Outline widths and shadow blurs past this are held here: no design needs more, and the label keeps
// them as whole pixels.
constexpr float kMaxLabelEffectPixels = 128.0f;

// Font sizes past this are held here: a system-font label renders its whole text into one texture, so a
// size of 30000 from a file took gigabytes.
constexpr float kMaxFontSize = 512.0f;

// The translation of the key in the current language, or the key itself; translated tells which.
std::string translationOrKey(const std::string& key, bool* translated) {
    // An empty result counts as no translation, so a key whose translation is an empty text is
    // shown as the key itself.
    const std::string translation = Localization::sharedManager()->localizedString(key, true);
    if (translated) *translated = !translation.empty();
    return translation.empty() ? key : translation;
}

// The file counts language fonts from 1 and the lookup from 0, so index 1 asks for entry 0. Index
// 0 means no language font, and callers test for it before calling. An empty result tells them to
// keep the font they already have.
std::string languageFont(int languageFontIndex) {
    Localization* localization = Localization::sharedManager();
    return Localization::getLanguageFontName(localization->getCurrentLanguage(), languageFontIndex - 1);
}

// Only 0 to 2 may be cast; a value such as 3 or -1 would give an enumerator that does not exist,
// so it falls back to LEFT.
engine::TextHAlignment hAlignment(int value) {
    return value >= 0 && value <= 2 ? static_cast<engine::TextHAlignment>(value)
                                    : engine::TextHAlignment::LEFT;
}

// The same range rule as hAlignment, with TOP as the fallback.
engine::TextVAlignment vAlignment(int value) {
    return value >= 0 && value <= 2 ? static_cast<engine::TextVAlignment>(value)
                                    : engine::TextVAlignment::TOP;
}

// A font size from the file, held at the cap; one that is no finite number is refused.
std::optional<float> fontSizeOf(const rapidccb::Props* props, const char* field, float size) {
    // This has to come before the cap: NaN would slip through the comparison below, and infinity
    // would be held at 512 as if it were a real size.
    if (!std::isfinite(size)) {
        warn(props, "%s is not a finite number: ignored", field);
        return std::nullopt;
    }
    if (size > kMaxFontSize) {
        warn(props, "%s %g held at %g", field, size, kMaxFontSize);
        return kMaxFontSize;
    }
    // Only the upper end is held; zero and negative sizes come back unchanged.
    return size;
}

// The file stores a value and its unit. The cap applies after the unit is resolved: 300 in unit 1
// with a scale factor of 2 becomes 600 and is held at 512. A missing pair gives no size and no
// warning.
std::optional<float> scalarFontSize(const rapidccb::Props* props) {
    auto v = floats<2>(props->fontSize());
    if (!v) return std::nullopt;
    return fontSizeOf(props, "fontSize", RapidCCB::convertScalar((*v)[0], (*v)[1]));
}

// One row for each button state, so that a single loop can configure them all. The pointers are
// borrowed from the file's data and must not be kept beyond it. A negative opacity means that the
// file sets none.
struct ButtonStateFields {
    QfUIButton::State state;
    const flatbuffers::String* title;
    const StringVector* frame;
    const FloatVector* colour;
    float opacity;
    const FloatVector* titleColour;
    float titleOpacity;
};

// A label effect's width as whole pixels: negatives give 0, widths past the cap are held at it, and one
// that is no finite number is refused.
std::optional<int> effectPixels(const rapidccb::Props* props, const char* field, float value) {
    // NaN and infinity have to go first, since converting NaN to int below would be undefined.
    if (!std::isfinite(value)) {
        warn(props, "%s is not a finite number: ignored", field);
        return std::nullopt;
    }
    if (value > kMaxLabelEffectPixels) {
        warn(props, "%s %g held at %g", field, value, kMaxLabelEffectPixels);
        value = kMaxLabelEffectPixels;
    }
    // The fraction is dropped, so 2.9 gives 2 and 0.5 gives 0. The cap above keeps the conversion
    // well inside the int range.
    return value > 0 ? static_cast<int>(value) : 0;
}

// Whole points for the edit box; out-of-range values are held to the int range instead of overflowing.
int points(float value) {
    // The negated comparison is true for NaN as well as for values that are too low; the
    // self-comparison then tells them apart, NaN giving 0 and the rest the lowest int. 2147483520
    // is the largest float below the int limit.
    if (!(value > -2147483520.0f)) return value != value ? 0 : -2147483647 - 1;
    // The bound itself also maps to the highest int, as does anything larger, such as 1e10.
    if (value >= 2147483520.0f) return 2147483647;
    return static_cast<int>(value);
}

// The edit box takes system fonts only, not font files.
bool isSystemFont(const std::string& name) {
    // An empty name has none of these endings and would pass as a system font, so callers rule it
    // out first.
    for (const char* extension : {".ttf", ".TTF", ".fnt", ".FNT", ".plist"}) {
        if (QfStringKit::isStringEndedWith(name, extension)) return false;
    }
    return true;
}

}  // namespace

// Works in three stages: a look for each state that has a frame, then the title's layout and font,
// then a listener if anything shown depends on the language. The second stage can end the function
// early, and the looks set before it stay in place.
void configureTitledButton(QfUIButton* button, const rapidccb::Props* props, const engine::Size& reference) {
    using State = QfUIButton::State;
    const ButtonStateFields states[] = {
        {State::Normal, props->titleNormal(), props->frameNormal(), props->colorNormal(),
         props->opacityNormal(), props->titleColorNormal(), props->titleOpacityNormal()},
        {State::Highlighted, props->titleHighlighted(), props->frameHighlighted(), props->colorHighlighted(),
         props->opacityHighlighted(), props->titleColorHighlighted(), props->titleOpacityHighlighted()},
        {State::Disabled, props->titleDisabled(), props->frameDisabled(), props->colorDisabled(),
         props->opacityDisabled(), props->titleColorDisabled(), props->titleOpacityDisabled()},
        {State::Selected, props->titleSelected(), props->frameSelected(), props->colorSelected(),
         props->opacitySelected(), props->titleColorSelected(), props->titleOpacitySelected()},
    };
    // Keys are kept as strings of their own because the listener outlives this call and may run
    // after the file's data is gone.
    struct TranslatedTitle {
        State state;
        std::string key;
    };
    std::vector<TranslatedTitle> translatedTitles;
    for (const ButtonStateFields& fields : states) {
        auto frame = names(fields.frame);
        // A state without a frame is skipped whole: its title, colours and opacities are not
        // applied, and its title does not follow the language.
        if (!frame) continue;
        QfUIButton::Look look;
        // The look refers to its image by frame name alone, so the sheet is added before the look
        // reaches the button.
        addSpriteSheet(frame->first);
        look.image = frame->second;
        // A negative opacity leaves the default of Look in place.
        if (fields.opacity >= 0) look.opacity = byteOf(fields.opacity);
        if (auto v = floats<3>(fields.colour)) look.colour = color3(*v);
        bool translated = false;
        const std::string key = text(fields.title);
        look.title = translationOrKey(key, &translated);
        // Only titles that had a translation are recorded. The others are literal text, and the
        // listener must not look them up.
        if (translated) translatedTitles.push_back({fields.state, key});
        if (fields.titleOpacity >= 0) look.titleOpacity = byteOf(fields.titleOpacity);
        if (auto v = floats<3>(fields.titleColour)) look.titleColour = color3(*v);
        button->setLookForState(look, fields.state, true);
    }

    const auto preferred = floats<4>(props->preferredSize());
    const auto maxSize = floats<4>(props->maxSize());
    const auto fontSize = scalarFontSize(props);
    const auto padding = floats<2>(props->titlePadding());
    // The title needs all of these fields together. The comparisons are negated as a group so that
    // a NaN inset fails as a negative one does. If one is unusable, neither the title layout nor
    // the language listener is set up.
    if (!(props->titleInsetTop() >= 0 && props->titleInsetLeft() >= 0 && props->titleInsetBottom() >= 0 &&
          props->titleInsetRight() >= 0 && preferred && maxSize && props->fontName() && fontSize &&
          padding)) {
        return;
    }
    const int languageFontIndex = props->languageFont();
    std::string font = fileName(props->fontName());
    // A language without a font of its own keeps the one named in the file.
    if (languageFontIndex > 0) {
        const std::string replacement = languageFont(languageFontIndex);
        if (!replacement.empty()) font = replacement;
    }
    // The size before language adjustment is kept for the listener. Starting from the adjusted
    // size would pile one adjustment on another with each change of language.
    const float keptSize = *fontSize;
    const float titleSize =
        languageFontIndex != 0 ? Localization::adjustLanguageFontSize(keptSize) : keptSize;
    // A single padding value serves for both padding arguments below.
    const float pad = RapidCCB::convertScalar((*padding)[0], (*padding)[1]);
    button->configureTitle(QfEdgeInsets(props->titleInsetTop(), props->titleInsetLeft(),
                                        props->titleInsetBottom(), props->titleInsetRight()),
                           size(*preferred, reference), size(*maxSize, reference),
                           translationOrKey(text(props->titleNormal()), nullptr), font, titleSize,
                           hAlignment(props->horizontalAlignment()), vAlignment(props->verticalAlignment()),
                           pad, pad);
    // With no translated title and no language font, nothing would change with the language, so no
    // listener is needed.
    if (translatedTitles.empty() && languageFontIndex == 0) return;
    // The keys and the size are captured by value because the locals end with this call. The
    // button is captured as a plain pointer and is not retained.
    button->setOnLocalizationChangeFunc(
        [button, translatedTitles, languageFontIndex, keptSize](QfNotification*) {
            Localization* localization = Localization::sharedManager();
            for (const TranslatedTitle& title : translatedTitles) {
                // The result is shown as it comes, without the fallback test of translationOrKey;
                // only keys that had a translation at load time are in the list.
                button->setTitleForState(localization->localizedString(title.key, false), title.state, true);
            }
            if (languageFontIndex == 0) return;
            const std::string font = languageFont(languageFontIndex);
            // With no font for the new language, the button keeps the one it shows now.
            if (!font.empty()) button->setTitleFontName(font);
            button->setTitleFontSize(Localization::adjustLanguageFontSize(keptSize));
        },
        false);
}

// Each field is applied only if the file gives a usable value, except for the alignments, which
// are always set. The size and the key are remembered along the way for the listener at the end.
void configureFontLabel(QfLabel* label, const rapidccb::Props* props, const engine::Size& reference) {
    const int languageFontIndex = props->languageFont();
    std::string font = fileName(props->fontName());
    // An empty name is not passed on, so the label keeps the font it already has.
    if (!font.empty()) {
        if (languageFontIndex > 0) {
            const std::string replacement = languageFont(languageFontIndex);
            if (!replacement.empty()) font = replacement;
        }
        label->setFontName(font);
    }
    const std::string key = text(props->text());
    bool translated = false;
    // An empty key leaves the label's string alone and counts as untranslated.
    if (!key.empty()) label->setString(translationOrKey(key, &translated));
    // If the file gives no usable size, 12 is only the base from which the listener adjusts;
    // setFontSize is not called here in that case.
    float keptSize = 12.0f;
    if (auto fontSize = scalarFontSize(props)) {
        keptSize = *fontSize;
        label->setFontSize(languageFontIndex != 0 ? Localization::adjustLanguageFontSize(keptSize)
                                                  : keptSize);
    }
    if (auto v = floats<4>(props->textColor())) label->setTextColor(color4(*v));
    if (auto v = floats<4>(props->dimensions())) {
        const engine::Size box = size(*v, reference);
        label->setDimensions(box.width, box.height);
    }
    label->setHorizontalAlignment(hAlignment(props->horizontalAlignment()));
    label->setVerticalAlignment(vAlignment(props->verticalAlignment()));

    const auto outlineColour = floats<4>(props->outlineColor());
    const auto outlineSize = floats<2>(props->outlineSize());
    if (outlineColour && outlineSize) {
        const engine::Color4B colour = color4(*outlineColour);
        // All four channels at zero mean no outline. Opaque black still counts as a colour,
        // because its alpha is 255.
        if (colour.r || colour.g || colour.b || colour.a) {
            const float width = RapidCCB::convertScalar((*outlineSize)[0], (*outlineSize)[1]);
            // For a width of zero or less effectPixels returns 0 rather than nothing, so the width
            // is tested as well to keep the outline off.
            if (auto pixels = effectPixels(props, "outlineSize", width); pixels && width > 0)
                label->enableOutline(colour, *pixels);
        }
    }
    const auto shadowColour = floats<4>(props->shadowColor());
    const auto shadowBlur = floats<2>(props->shadowBlurRadius());
    const auto shadowOffset = floats<5>(props->shadowOffset());
    // The shadow needs all three fields; a missing one leaves it off.
    if (shadowColour && shadowBlur && shadowOffset) {
        const engine::Color4B colour = color4(*shadowColour);
        if (colour.r || colour.g || colour.b || colour.a) {
            const engine::Vec2 offset = position(*shadowOffset, reference);
            // A shadow with no offset is left off, whatever its blur.
            if (offset.x != 0 || offset.y != 0) {
                const float blur = RapidCCB::convertScalar((*shadowBlur)[0], (*shadowBlur)[1]);
                // Unlike an outline, 0 pixels is accepted here and gives a shadow without blur.
                if (auto pixels = effectPixels(props, "shadowBlurRadius", blur))
                    label->enableShadow(colour, engine::Size(offset.x, offset.y), *pixels);
            }
        }
    }

    if (!translated && languageFontIndex == 0) return;
    label->setOnLocalizationChangeFunc(
        [label, key, translated, languageFontIndex, keptSize](QfNotification*) {
            // A label whose text had no translation keeps its string and changes only its font and
            // size.
            if (translated) label->setString(Localization::sharedManager()->localizedString(key, false));
            if (languageFontIndex == 0) return;
            const std::string font = languageFont(languageFontIndex);
            if (!font.empty()) label->setFontName(font);
            // Tested when the language changes rather than at load, because refineLabel runs after
            // this function and can switch both settings. In either mode the label's current size
            // is left alone.
            if (!label->isForcedSingleline() && label->getOverflow() == engine::Label::Overflow::NONE) {
                label->setFontSize(Localization::adjustLanguageFontSize(keptSize));
            }
        },
        false);
}

void configureBitmapLabel(QfLabel* label, const rapidccb::Props* props) {
    const std::string fnt = fileName(props->fntFile());
    if (!fnt.empty()) label->setBMFontFilePath(fnt, engine::Vec2::ZERO, 0.0f);
    const std::string key = text(props->text());
    bool translated = false;
    // As with font labels, an empty key leaves the string untouched.
    if (!key.empty()) label->setString(translationOrKey(key, &translated));
    // The pair is the source factor followed by the destination factor.
    if (auto blend = ints2(props->blendFunc())) {
        engine::BlendFunc func;
        func.src = static_cast<unsigned>((*blend)[0]);
        func.dst = static_cast<unsigned>((*blend)[1]);
        label->setBlendFunc(func);
    }
    // Language fonts are not applied to bitmap labels, so only a translated text needs the
    // listener.
    if (!translated) return;
    label->setOnLocalizationChangeFunc(
        [label, key](QfNotification*) {
            label->setString(Localization::sharedManager()->localizedString(key, false));
        },
        false);
}

void refineLabel(QfLabel* label, QfMap* dict) {
    if (!dict) return;
    if (QfMapKit::getBool(dict, "tuneFont")) label->forceSingleLine(true);
    const int overflow = QfMapKit::getInt(dict, "overflow");
    // Only 1 to 3 are cast; other values, 0 included, leave the label's overflow mode as it is.
    if (overflow >= 1 && overflow <= 3) label->setOverflow(static_cast<engine::Label::Overflow>(overflow));
    if (QfMapKit::getBool(dict, "italics")) label->enableItalics();
    if (QfMapKit::getBool(dict, "bold")) label->enableBold();
    // Underline wins over strikethrough: with both set, only the underline is enabled.
    const bool underline = QfMapKit::getBool(dict, "underline");
    if (underline) label->enableUnderline();
    if (QfMapKit::getBool(dict, "strikethrough") && !underline) label->enableStrikethrough();
}

// The props serve only to give fontSizeOf a node to name in its warning.
void refineBitmapLabel(QfLabel* label, const rapidccb::Props* props, QfMap* dict) {
    if (!dict) return;
    // -1 marks a missing key, so a -1 written in the dictionary is also read as no size.
    const float fontSize = QfMapKit::getFloat(dict, "fontSize", -1.0f);
    if (fontSize != -1.0f) {
        if (auto held = fontSizeOf(props, "fontSize", fontSize)) label->setFontSize(*held);
    }
    const engine::Size box = QfStringKit::toSize(QfMapKit::getString(dict, "dimensions"), ',');
    // One side is enough: "200,0" sets a width of 200 and a height of 0, while 0 for both leaves
    // the dimensions alone.
    if (box.width != 0 || box.height != 0) label->setDimensions(box.width, box.height);
}

void configureEditBox(QfUIEditBox* box, const rapidccb::Props* props, const engine::Size& reference) {
    const std::string font = fileName(props->fontName());
    // A font file is passed over, and the box keeps its current font.
    if (!font.empty() && isSystemFont(font)) box->setFontName(font);
    // This size carries no unit, so it skips scalarFontSize and goes straight to the cap. The box
    // takes whole points: 14.8 becomes 14.
    if (auto fontSize = fontSizeOf(props, "editFontSize", props->editFontSize()))
        box->setFontSize(points(*fontSize));
    if (auto v = floats<4>(props->preferredSize())) box->setContentSize(size(*v, reference));
    if (auto background = names(props->background()); background && !background->second.empty()) {
        addSpriteSheet(background->first);
        box->setBackground(background->second.c_str());
    }
    const std::string textKey = text(props->text());
    bool textTranslated = false;
    // Set even when the key is empty, which clears the box; the labels leave their string alone in
    // that case.
    box->setText(translationOrKey(textKey, &textTranslated));
    const std::string placeholderFont = fileName(props->placeholderFontName());
    if (!placeholderFont.empty() && isSystemFont(placeholderFont))
        box->setPlaceholderFontName(placeholderFont);
    if (auto fontSize = fontSizeOf(props, "placeholderFontSize", props->placeholderFontSize()))
        box->setPlaceholderFontSize(points(*fontSize));
    if (auto v = floats<3>(props->placeholderColor())) box->setPlaceholderFontColor(color3(*v));
    const std::string placeholderKey = text(props->placeholder());
    bool placeholderTranslated = false;
    box->setPlaceHolder(translationOrKey(placeholderKey, &placeholderTranslated));
    // Text and placeholder are tracked separately, and one translated key is enough to need the
    // listener.
    if (!textTranslated && !placeholderTranslated) return;
    box->setOnLocalizationChangeFunc(
        [box, textKey, textTranslated, placeholderKey, placeholderTranslated](QfNotification*) {
            Localization* localization = Localization::sharedManager();
            if (textTranslated) box->setText(localization->localizedString(textKey, false));
            if (placeholderTranslated)
                box->setPlaceHolder(localization->localizedString(placeholderKey, false));
        },
        false);
}

void refineEditBox(QfUIEditBox* box, QfMap* dict) {
    if (!dict) return;
    // 6 stands for a missing key and lies just past the accepted modes, 0 to 5.
    const int inputMode = QfMapKit::getInt(dict, "inputMode", 6);
    if (inputMode != 6 && inputMode >= 0 && inputMode < 6)
        box->setInputMode(static_cast<engine::EditBoxInputMode>(inputMode));
    const int maxLength = QfMapKit::getInt(dict, "maxLength");
    // 0, whether written or used for a missing key, leaves the box's limit unchanged.
    if (maxLength != 0) box->setMaxLength(maxLength);
    // 4 stands for a missing key, so a 4 in the dictionary changes nothing either; 0 to 3 and 5
    // are applied.
    const int inputFlag = QfMapKit::getInt(dict, "inputFlag", 4);
    if (inputFlag != 4 && inputFlag >= 0 && inputFlag <= 5)
        box->setInputFlag(static_cast<engine::EditBoxInputFlag>(inputFlag));
}

}  // namespace ccb
