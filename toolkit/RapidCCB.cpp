/*
 * Turns a FlatBuffers layout file into a tree of engine nodes. RapidCCB::node fetches the buffer,
 * reads the file's sequences and hands the root entry to buildNode, which picks or creates a node,
 * configures it, builds its children depth first and attaches its timelines. Nested files and
 * scroll containers come back through RapidCCB::node, so a shared stack of file names stops a file
 * from loading inside itself. Properties come from typed Props fields, set by the configure
 * functions, and from a custom dictionary applied by the refine functions. Custom classes have to
 * be registered before a file naming them is loaded, otherwise the kind's default class is used.
 */
#include "toolkit/RapidCCB.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdarg>
#include <map>
#include <optional>
#include <typeinfo>
#include <vector>

#include "engine/director.h"
#include "engine/log.h"
#include "engine/node.h"
#include "engine/sprite_frame_cache.h"
#include "engine/texture2d.h"
#include "engine/texture_cache.h"
#include "foundation/Localization.h"
#include "foundation/QfMapKit.h"
#include "foundation/QfNodeKit.h"
#include "foundation/QfSerializeKit.h"
#include "foundation/QfStringKit.h"
#include "schemas/rapidccb_generated.h"
#include "toolkit/FlatBuffersManager.h"
#include "toolkit/QfClippingNode.h"
#include "toolkit/QfFlatBuffersKit.h"
#include "toolkit/QfLabel.h"
#include "toolkit/QfNode.h"
#include "toolkit/QfParticleGroup.h"
#include "toolkit/QfParticleSystemQuad.h"
#include "toolkit/QfPostProcessNode.h"
#include "toolkit/QfSprite.h"
#include "toolkit/QfTimeline.h"
#include "toolkit/QfUIButton.h"
#include "toolkit/QfUICollectionNode.h"
#include "toolkit/QfUICollectionNodeCell.h"
#include "toolkit/QfUIEditBox.h"
#include "toolkit/QfUIScrollNode.h"
#include "toolkit/QfUITableNode.h"
#include "toolkit/QfUITableNodeCell.h"

namespace {

using Sequences = std::map<int, Timeline>;
using FloatVector = flatbuffers::Vector<float>;
using StringVector = flatbuffers::Vector<flatbuffers::Offset<flatbuffers::String>>;

// The node categories the builder tells apart. Several file types can share one, as both sprite
// types do, and Unknown makes buildNode drop the entry together with its whole subtree.
enum class Kind {
    Node,
    File,
    Sprite,
    Button,
    LabelTTF,
    LabelBMFont,
    ScrollView,
    Particle,
    TextField,
    Unknown
};

Kind kindOf(const std::string& type) {
    static const std::map<std::string, Kind> kinds = {
        {"CCNode", Kind::Node},
        {"CCBFile", Kind::File},
        {"CCSprite", Kind::Sprite},
        {"CCSprite9Slice", Kind::Sprite},
        {"CCButton", Kind::Button},
        {"CCLabelTTF", Kind::LabelTTF},
        {"CCLabelBMFont", Kind::LabelBMFont},
        {"CCScrollView", Kind::ScrollView},
        {"CCTextField", Kind::TextField},
        {"CCParticleSystem", Kind::Particle},
    };
    // A type the table lacks becomes Unknown instead of a plain node, so an unsupported entry
    // disappears from the tree rather than showing up half configured.
    auto found = kinds.find(type);
    return found == kinds.end() ? Kind::Unknown : found->second;
}

// Custom classes by name, written by registerClass and read by buildNode. The function-local
// static is built on first use, so a registration made during the static initialisation of another
// source file still finds a constructed map.
std::map<std::string, RapidCCB::NodeCalls>& registry() {
    static std::map<std::string, RapidCCB::NodeCalls> classes;
    return classes;
}

// The files being loaded, outermost first: a file met again inside itself closes a loop.
std::vector<std::string>& filesInProgress() {
    // One unlocked list serves the whole process, so loads have to stay on a single thread.
    // Besides catching loops it tells warn which file is current: the last entry.
    static std::vector<std::string> files;
    return files;
}

const char* const kLogTag = "RapidCCB";

// Outline widths and shadow blurs past this are held here: no design needs more, and the label keeps
// them as whole pixels.
constexpr float kMaxLabelEffectPixels = 128.0f;

// Font sizes past this are held here: a system-font label renders its whole text into one texture, so a
// size of 30000 from a file took gigabytes.
constexpr float kMaxFontSize = 512.0f;

// One log line naming the file being read and the node.
void warn(const rapidccb::Props* props, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

// The message is cut to fit 512 bytes, terminator included. The file named is the innermost one in
// progress, so a warning raised inside a nested file names that file and not the one including it.
// With no load running, or with null props, the matching part of the line is left empty.
void warn(const rapidccb::Props* props, const char* format, ...) {
    char message[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof(message), format, args);
    va_end(args);
    const std::string file = filesInProgress().empty() ? std::string() : filesInProgress().back();
    const std::string name = props ? QfFlatBuffersKit::getString(props->name()) : std::string();
    engine::log(kLogTag, "%s: node \"%s\": %s", file.c_str(), name.c_str(), message);
}

// The multiplier behind unit 1. The convert functions and the scale code treat a factor of zero or
// less as no scaling.
float contentScaleFactor() {
    return engine::Director::getInstance()->getContentScaleFactor();
}

// Units and kinds are whole numbers stored as floats; anything that is no such number is no known unit.
unsigned unitOf(float value) {
    // The comparison is negated so that NaN, which fails both tests, takes this exit too. The
    // bounds are needed because converting a float outside the range of unsigned is undefined;
    // 4294967296 is 2 to the 32nd, one past the largest 32-bit value. An accepted value loses its
    // fraction, so 1.9 reads as unit 1.
    if (!(value >= 0.0f && value < 4294967296.0f)) return ~0u;
    return static_cast<unsigned>(value);
}

// Channel values 0..1 scaled to bytes; out-of-range values are clamped rather than wrapped.
uint8_t byteOf(float value) {
    const float scaled = value * 255.0f;
    // Negated so that NaN gives 0 along with zero and negative values. Values in between are
    // truncated: 0.5 scales to 127.5 and gives 127.
    if (!(scaled > 0.0f)) return 0;
    if (scaled >= 255.0f) return 255;
    return static_cast<uint8_t>(scaled);
}

// Reads a vector only if it holds exactly N numbers. A missing field and one of another length
// both give nullopt, which callers take as not set, so a result can be indexed up to N - 1 without
// further checks.
template <size_t N>
std::optional<std::array<float, N>> floats(const FloatVector* vector) {
    if (!vector || vector->size() != N) return std::nullopt;
    std::array<float, N> values;
    for (size_t i = 0; i < N; ++i) values[i] = vector->Get(static_cast<flatbuffers::uoffset_t>(i));
    return values;
}

std::optional<engine::Vec2> vec2Of(const FloatVector* vector) {
    auto v = floats<2>(vector);
    if (!v) return std::nullopt;
    return engine::Vec2((*v)[0], (*v)[1]);
}

// A two-part resource reference. In image fields the first part is the sprite sheet and the second
// the frame inside it, or the image file itself when the first part is empty.
struct Pair {
    std::string first;
    std::string second;
};

// A pair of file names, each reduced to its last path component.
std::optional<Pair> names(const StringVector* vector) {
    // Anything but two entries counts as no reference at all. Either part of an accepted pair can
    // still be empty, so callers test the second part before using it as an image.
    if (!vector || vector->size() != 2) return std::nullopt;
    return Pair{QfStringKit::removePath(QfFlatBuffersKit::getString(vector->Get(0))),
                QfStringKit::removePath(QfFlatBuffersKit::getString(vector->Get(1)))};
}

std::string text(const flatbuffers::String* field) {
    return QfFlatBuffersKit::getString(field);
}

// Directories are dropped, so two resources with the same base name in different folders cannot be
// told apart from here on.
std::string fileName(const flatbuffers::String* field) {
    return QfStringKit::removePath(text(field));
}

// The five floats are, in file order, x, y, corner, x unit and y unit.
engine::Vec2 position(const std::array<float, 5>& v, const engine::Size& reference) {
    return RapidCCB::convertPosition(v[0], v[1], v[2], v[3], v[4], reference);
}

// The four floats are width, height, width unit and height unit, in that order.
engine::Size size(const std::array<float, 4>& v, const engine::Size& reference) {
    return RapidCCB::convertSize(v[0], v[1], v[2], v[3], reference);
}

engine::Color3B color3(const std::array<float, 3>& v) {
    return engine::Color3B(byteOf(v[0]), byteOf(v[1]), byteOf(v[2]));
}

engine::Color4B color4(const std::array<float, 4>& v) {
    return engine::Color4B(byteOf(v[0]), byteOf(v[1]), byteOf(v[2]), byteOf(v[3]));
}

// The translation of the key in the current language, or the key itself; translated tells which.
std::string translationOrKey(const std::string& key, bool* translated) {
    // An empty answer is taken as no translation, and the key then shows as it is. Callers use the
    // flag to decide whether the text has to be looked up again when the language changes; literal
    // text is left alone.
    const std::string translation = Localization::sharedManager()->localizedString(key, true);
    if (translated) *translated = !translation.empty();
    return translation.empty() ? key : translation;
}

// Files count language fonts from 1, so index 1 asks for font 0 of the current language. The
// answer can be empty, and callers then keep the font they already have.
std::string languageFont(int languageFontIndex) {
    Localization* localization = Localization::sharedManager();
    return Localization::getLanguageFontName(localization->getCurrentLanguage(), languageFontIndex - 1);
}

// A single null result covers a missing field, text that does not parse, a value of another type
// and an empty dictionary.
QfMap* parseDictionary(const flatbuffers::String* field) {
    if (!field || field->size() == 0) return nullptr;
    engine::Ref* parsed = QfSerializeKit::deserialize(text(field), true);
    // The null test has to come first, because typeid on a dereferenced null pointer throws. The
    // comparison demands exactly QfMap, not a subclass, and the static cast below relies on it.
    if (!parsed || typeid(*parsed) != typeid(QfMap)) return nullptr;
    QfMap* map = static_cast<QfMap*>(parsed);
    return map->empty() ? nullptr : map;
}

engine::TextHAlignment hAlignment(int value) {
    // The range test keeps numbers from the file that match no enumerator from being cast; they
    // fall back to left.
    return value >= 0 && value <= 2 ? static_cast<engine::TextHAlignment>(value)
                                    : engine::TextHAlignment::LEFT;
}

engine::TextVAlignment vAlignment(int value) {
    // Same guard as for horizontal alignment, with top as the fallback.
    return value >= 0 && value <= 2 ? static_cast<engine::TextVAlignment>(value)
                                    : engine::TextVAlignment::TOP;
}

void addSpriteSheet(const std::string& sheet) {
    // An empty sheet name is normal: the button and edit box code passes it along for images that
    // belong to no sheet.
    if (!sheet.empty()) engine::SpriteFrameCache::getInstance()->addSpriteFramesWithFile(sheet);
}

// A blend source that matches how the texture stores its alpha.
engine::BlendFunc adjustedBlend(const std::array<int, 2>& v, const engine::Texture2D* texture) {
    engine::BlendFunc blend;
    blend.src = static_cast<unsigned>(v[0]);
    blend.dst = static_cast<unsigned>(v[1]);
    if (texture) {
        // Premultiplied pixels already carry their alpha, so multiplying by it again would darken
        // translucent edges, while straight-alpha pixels drawn with ONE would come out too bright.
        // Only these two sources are swapped and the destination stays as given. Without a texture
        // the pair passes unchanged, so an image has to be set before this is called.
        if (texture->hasPremultipliedAlpha() && blend.src == engine::BlendFunc::SRC_ALPHA) {
            blend.src = engine::BlendFunc::ONE;
        } else if (!texture->hasPremultipliedAlpha() && blend.src == engine::BlendFunc::ONE) {
            blend.src = engine::BlendFunc::SRC_ALPHA;
        }
    }
    return blend;
}

std::optional<std::array<int, 2>> ints2(const flatbuffers::Vector<int32_t>* vector) {
    if (!vector || vector->size() != 2) return std::nullopt;
    return std::array<int, 2>{vector->Get(0), vector->Get(1)};
}

// ---- configuration and refinements -------------------------------------------------------------------

void configureCommon(engine::Node* node, const rapidccb::Props* props, const engine::Size& reference) {
    // Optional fields that are missing or of the wrong length leave the node's present value.
    // Name, rotation, tag and visibility are written every time, so an existing node handed in by
    // a caller, or the root of a nested file, loses its own values for these.
    node->setName(text(props->name()));
    if (auto v = floats<5>(props->position())) node->setPosition(position(*v, reference));
    if (auto v = floats<4>(props->contentSize())) node->setContentSize(size(*v, reference));
    if (auto v = floats<2>(props->anchorPoint())) node->setAnchorPoint(engine::Vec2((*v)[0], (*v)[1]));
    if (auto v = floats<3>(props->scale())) {
        float x = (*v)[0], y = (*v)[1];
        const float factor = contentScaleFactor();
        // The third number is the unit, and only unit 1 follows the content scale factor: with a
        // factor of 2, a scale of 0.5 becomes 1.0.
        if (unitOf((*v)[2]) == 1 && factor > 0) {
            x *= factor;
            y *= factor;
        }
        node->setScaleX(x);
        node->setScaleY(y);
    }
    node->setRotation(props->rotation());
    if (auto v = floats<2>(props->skew())) {
        node->setSkewX((*v)[0]);
        node->setSkewY((*v)[1]);
    }
    node->setTag(props->tag());
    node->setVisible(props->visible());
    if (auto v = floats<3>(props->color())) node->setColor(color3(*v));
    // A negative opacity marks the field as not set. Zero is a real value and makes the node fully
    // transparent.
    if (props->opacity() >= 0) node->setOpacity(byteOf(props->opacity()));
}

// Has to run after configureCommon: alignment starts from the position the node has now, and
// auto-sizing from its present content size. Run earlier, both results would be overwritten by the
// file's own values.
void refineCommon(engine::Node* node, QfMap* dict) {
    if (!dict) return;
    if (QfMapKit::getScalar(dict, "align")) {
        node->setPosition(
            QfNodeKit::getAlignedPosition(node->getPosition(), QfMapKit::getString(dict, "align")));
    }
    if (QfMapKit::getScalar(dict, "autoSizing")) {
        node->setContentSize(
            QfNodeKit::getAutoSizedLayout(node->getContentSize(), QfMapKit::getString(dict, "autoSizing")));
    }
    const int zOrder = QfMapKit::getInt(dict, "zOrder");
    // Zero leaves the node's current order in place instead of resetting it.
    if (zOrder != 0) node->setLocalZOrder(zOrder);
    // The cascade flags are only ever switched on here. A false in the dictionary does not turn
    // off cascading that the node already has.
    if (QfMapKit::getBool(dict, "cascadeColorEnabled")) node->setCascadeColorEnabled(true);
    if (QfMapKit::getBool(dict, "cascadeOpacityEnabled")) node->setCascadeOpacityEnabled(true);
}

void refineNode(QfNode* node, QfMap* dict) {
    if (QfMapKit::getBool(dict, "clipsToBounds")) node->setClippingEnabled(true);
}

void configureSprite(QfSprite* sprite, const rapidccb::Props* props) {
    if (auto frame = names(props->spriteFrame())) {
        // Without a name in the second part there is no image to set, whatever the first part
        // says. With a sheet named, the second part is a frame to look up in the cache; without
        // one it is a texture file of its own.
        if (!frame->second.empty()) {
            if (!frame->first.empty()) {
                addSpriteSheet(frame->first);
                // A frame the cache does not know leaves the sprite's current image unchanged.
                if (engine::SpriteFrame* spriteFrame =
                        engine::SpriteFrameCache::getInstance()->getSpriteFrameByName(frame->second)) {
                    sprite->setSpriteFrame(spriteFrame);
                }
            } else {
                sprite->setTextureWithFile(frame->second);
            }
        }
    }
    if (const auto* flip = props->flip(); flip && flip->size() == 2) {
        sprite->setFlippedX(flip->Get(0) != 0);
        sprite->setFlippedY(flip->Get(1) != 0);
    }
    // Comes after the image is set, because the texture decides whether the blend source is
    // swapped.
    if (auto blend = ints2(props->blendFunc()))
        sprite->setBlendFunc(adjustedBlend(*blend, sprite->getTexture()));
    // Insets count only as a full set: if one of the four is negative, none is applied and the
    // sprite keeps the scaling mode it has.
    if (props->insetTop() >= 0 && props->insetLeft() >= 0 && props->insetBottom() >= 0 &&
        props->insetRight() >= 0) {
        sprite->setScale9Insets(
            QfEdgeInsets(props->insetTop(), props->insetLeft(), props->insetBottom(), props->insetRight()));
    }
}

void refineSprite(QfSprite* sprite, QfMap* dict) {
    const std::string animationFile = QfMapKit::getString(dict, "animationFile");
    if (!animationFile.empty()) sprite->setAnimFile(animationFile);
}

// Serves a sprite entry whose class is a button. The entry has just one image, colour and opacity,
// so these become the button's Normal state, on top of what configureSprite has already set on the
// same object.
void configureButtonImage(QfUIButton* button, const rapidccb::Props* props) {
    using State = QfUIButton::State;
    if (auto frame = names(props->spriteFrame())) {
        addSpriteSheet(frame->first);
        if (!frame->second.empty()) button->setImageForState(frame->second, State::Normal, true);
    }
    if (auto v = floats<3>(props->color())) button->setColorForState(color3(*v), State::Normal, true);
    if (props->opacity() >= 0) button->setOpacityForState(byteOf(props->opacity()), State::Normal, true);
}

// A font size from the file, held at the cap; one that is no finite number is refused.
std::optional<float> fontSizeOf(const rapidccb::Props* props, const char* field, float size) {
    // Tested before the cap because NaN compares false with everything and would slip past it.
    if (!std::isfinite(size)) {
        warn(props, "%s is not a finite number: ignored", field);
        return std::nullopt;
    }
    if (size > kMaxFontSize) {
        warn(props, "%s %g held at %g", field, size, kMaxFontSize);
        return kMaxFontSize;
    }
    // Zero and negative sizes pass through as they are; only the upper end is held.
    return size;
}

// The cap applies after unit conversion, so it limits the real size: 300 in unit 1 with a factor
// of 2 becomes 600 and is held at 512. A missing field gives nullopt without a warning.
std::optional<float> scalarFontSize(const rapidccb::Props* props) {
    auto v = floats<2>(props->fontSize());
    if (!v) return std::nullopt;
    return fontSizeOf(props, "fontSize", RapidCCB::convertScalar((*v)[0], (*v)[1]));
}

// One state's fields gathered from the flat Props table, so that a single loop can treat all four
// states alike. The pointers lead into the file's buffer and are used only while the button is
// being configured. A negative opacity means not set.
struct ButtonStateFields {
    QfUIButton::State state;
    const flatbuffers::String* title;
    const StringVector* frame;
    const FloatVector* colour;
    float opacity;
    const FloatVector* titleColour;
    float titleOpacity;
};

// Works in two parts: first the look of each state, then the title's layout, which is applied only
// if its fields are complete. A language handler follows when something in the title depends on
// the language.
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
    struct TranslatedTitle {
        State state;
        std::string key;
    };
    std::vector<TranslatedTitle> translatedTitles;
    for (const ButtonStateFields& fields : states) {
        auto frame = names(fields.frame);
        // The frame pair decides whether a state is configured at all. Without it the state's
        // colours, opacities and title are skipped too, even if the file gives them.
        if (!frame) continue;
        QfUIButton::Look look;
        addSpriteSheet(frame->first);
        look.image = frame->second;
        if (fields.opacity >= 0) look.opacity = byteOf(fields.opacity);
        if (auto v = floats<3>(fields.colour)) look.colour = color3(*v);
        bool translated = false;
        const std::string key = text(fields.title);
        look.title = translationOrKey(key, &translated);
        // The key is kept rather than the translation, since the handler has to look it up again
        // in the new language. States with literal titles are not recorded and so keep their text.
        if (translated) translatedTitles.push_back({fields.state, key});
        if (fields.titleOpacity >= 0) look.titleOpacity = byteOf(fields.titleOpacity);
        if (auto v = floats<3>(fields.titleColour)) look.titleColour = color3(*v);
        button->setLookForState(look, fields.state, true);
    }

    const auto preferred = floats<4>(props->preferredSize());
    const auto maxSize = floats<4>(props->maxSize());
    const auto fontSize = scalarFontSize(props);
    const auto padding = floats<2>(props->titlePadding());
    // These fields are needed together. If one is missing or an inset is negative, the title
    // layout and the language handler are both left out, while the state looks applied above
    // remain.
    if (!(props->titleInsetTop() >= 0 && props->titleInsetLeft() >= 0 && props->titleInsetBottom() >= 0 &&
          props->titleInsetRight() >= 0 && preferred && maxSize && props->fontName() && fontSize &&
          padding)) {
        return;
    }
    const int languageFontIndex = props->languageFont();
    std::string font = fileName(props->fontName());
    // A positive index replaces the file's font with one chosen by language, unless that language
    // has none. Index 0 means the file's own font and size are used as given.
    if (languageFontIndex > 0) {
        const std::string replacement = languageFont(languageFontIndex);
        if (!replacement.empty()) font = replacement;
    }
    // The size before any language adjustment. The handler always starts from this value;
    // adjusting the previous result instead would add up with each change of language.
    const float keptSize = *fontSize;
    const float titleSize =
        languageFontIndex != 0 ? Localization::adjustLanguageFontSize(keptSize) : keptSize;
    const float pad = RapidCCB::convertScalar((*padding)[0], (*padding)[1]);
    button->configureTitle(QfEdgeInsets(props->titleInsetTop(), props->titleInsetLeft(),
                                        props->titleInsetBottom(), props->titleInsetRight()),
                           size(*preferred, reference), size(*maxSize, reference),
                           translationOrKey(text(props->titleNormal()), nullptr), font, titleSize,
                           hAlignment(props->horizontalAlignment()), vAlignment(props->verticalAlignment()),
                           pad, pad);
    // With no translated title and no language font, nothing on this button depends on the
    // language, so no handler is installed.
    if (translatedTitles.empty() && languageFontIndex == 0) return;
    // The lambda holds the button as a plain pointer without retaining it, so it is valid only
    // while the button lives. Keys, index and size are captured by value, so the handler does not
    // read the file's buffer later.
    button->setOnLocalizationChangeFunc(
        [button, translatedTitles, languageFontIndex, keptSize](QfNotification*) {
            Localization* localization = Localization::sharedManager();
            for (const TranslatedTitle& title : translatedTitles) {
                button->setTitleForState(localization->localizedString(title.key, false), title.state, true);
            }
            if (languageFontIndex == 0) return;
            const std::string font = languageFont(languageFontIndex);
            if (!font.empty()) button->setTitleFontName(font);
            button->setTitleFontSize(Localization::adjustLanguageFontSize(keptSize));
        },
        false);
}

void refineButton(QfUIButton* button, QfMap* dict) {
    if (!dict) return;
    // The default is true, so only an explicit false disables the button; a true does not enable
    // one that is disabled already.
    if (!QfMapKit::getBool(dict, "enabled", true)) button->setEnabled(false);
    const QfEdgeInsets tolerance =
        QfStringKit::toEdgeInsets(QfMapKit::getString(dict, "touchTolerance"), ',');
    // Four zeros count as no tolerance given and leave the button's own setting alone. One
    // non-zero side is enough to apply all four.
    if (tolerance.top != 0 || tolerance.left != 0 || tolerance.bottom != 0 || tolerance.right != 0) {
        button->setTouchTolerance(tolerance);
    }
}

// A label effect's width as whole pixels: negatives give 0, widths past the cap are held at it, and one
// that is no finite number is refused.
std::optional<int> effectPixels(const rapidccb::Props* props, const char* field, float value) {
    if (!std::isfinite(value)) {
        warn(props, "%s is not a finite number: ignored", field);
        return std::nullopt;
    }
    if (value > kMaxLabelEffectPixels) {
        warn(props, "%s %g held at %g", field, value, kMaxLabelEffectPixels);
        value = kMaxLabelEffectPixels;
    }
    // The fraction is cut off, not rounded: 2.9 gives 2 and 0.6 gives 0.
    return value > 0 ? static_cast<int>(value) : 0;
}

void configureFontLabel(QfLabel* label, const rapidccb::Props* props, const engine::Size& reference) {
    const int languageFontIndex = props->languageFont();
    std::string font = fileName(props->fontName());
    if (!font.empty()) {
        // The language font is considered only when the file names a font at all; an empty name
        // leaves the label's current font.
        if (languageFontIndex > 0) {
            const std::string replacement = languageFont(languageFontIndex);
            if (!replacement.empty()) font = replacement;
        }
        label->setFontName(font);
    }
    const std::string key = text(props->text());
    bool translated = false;
    if (!key.empty()) label->setString(translationOrKey(key, &translated));
    // Used by the handler below when the file gives no usable size. The label's own size is not
    // touched in that case until the language changes.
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
        // All four channels at zero mean that no outline colour was chosen. Opaque black still
        // passes, because its alpha is 255.
        if (colour.r || colour.g || colour.b || colour.a) {
            const float width = RapidCCB::convertScalar((*outlineSize)[0], (*outlineSize)[1]);
            // The call comes before the width test so that a value that is not finite is still
            // reported. A width of zero or less then adds no outline.
            if (auto pixels = effectPixels(props, "outlineSize", width); pixels && width > 0)
                label->enableOutline(colour, *pixels);
        }
    }
    const auto shadowColour = floats<4>(props->shadowColor());
    const auto shadowBlur = floats<2>(props->shadowBlurRadius());
    const auto shadowOffset = floats<5>(props->shadowOffset());
    // A shadow needs its colour, blur and offset together; with one missing, none is drawn.
    if (shadowColour && shadowBlur && shadowOffset) {
        const engine::Color4B colour = color4(*shadowColour);
        if (colour.r || colour.g || colour.b || colour.a) {
            // The offset takes the full position conversion, corner included. A plain offset
            // therefore needs corner 0: corners 1 to 3 would measure it from the far side of the
            // parent.
            const engine::Vec2 offset = position(*shadowOffset, reference);
            // An offset of zero in both directions switches the shadow off, whatever its blur.
            if (offset.x != 0 || offset.y != 0) {
                const float blur = RapidCCB::convertScalar((*shadowBlur)[0], (*shadowBlur)[1]);
                if (auto pixels = effectPixels(props, "shadowBlurRadius", blur))
                    label->enableShadow(colour, engine::Size(offset.x, offset.y), *pixels);
            }
        }
    }

    // A label with literal text and no language font never changes with the language, so it gets
    // no handler.
    if (!translated && languageFontIndex == 0) return;
    label->setOnLocalizationChangeFunc(
        [label, key, translated, languageFontIndex, keptSize](QfNotification*) {
            if (translated) label->setString(Localization::sharedManager()->localizedString(key, false));
            if (languageFontIndex == 0) return;
            const std::string font = languageFont(languageFontIndex);
            if (!font.empty()) label->setFontName(font);
            // Tested when the handler runs and not at load time, because refineLabel can force a
            // single line or set an overflow mode only after this handler is installed. Labels
            // using either keep their current size when the language changes.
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
    if (!key.empty()) label->setString(translationOrKey(key, &translated));
    // The blend pair is used as given. Unlike for sprites and particles, the source is not adapted
    // to the texture's alpha.
    if (auto blend = ints2(props->blendFunc())) {
        engine::BlendFunc func;
        func.src = static_cast<unsigned>((*blend)[0]);
        func.dst = static_cast<unsigned>((*blend)[1]);
        label->setBlendFunc(func);
    }
    // Only the text can depend on the language here; bitmap labels take no language font, so a
    // translated key is the one reason for a handler.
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
    // Values outside 1 to 3, 0 included, leave the label's current overflow mode and are never
    // cast.
    if (overflow >= 1 && overflow <= 3) label->setOverflow(static_cast<engine::Label::Overflow>(overflow));
    if (QfMapKit::getBool(dict, "italics")) label->enableItalics();
    if (QfMapKit::getBool(dict, "bold")) label->enableBold();
    const bool underline = QfMapKit::getBool(dict, "underline");
    if (underline) label->enableUnderline();
    // Underline wins when the dictionary asks for both, and the strikethrough is dropped.
    if (QfMapKit::getBool(dict, "strikethrough") && !underline) label->enableStrikethrough();
}

void refineBitmapLabel(QfLabel* label, const rapidccb::Props* props, QfMap* dict) {
    if (!dict) return;
    const float fontSize = QfMapKit::getFloat(dict, "fontSize", -1.0f);
    // Here -1 stands for no size given, so it is passed over without a warning. Other values skip
    // unit conversion but go through the same finite check and cap as sizes from Props.
    if (fontSize != -1.0f) {
        if (auto held = fontSizeOf(props, "fontSize", fontSize)) label->setFontSize(*held);
    }
    const engine::Size box = QfStringKit::toSize(QfMapKit::getString(dict, "dimensions"), ',');
    // One non-zero side is enough; the other is then passed on as 0.
    if (box.width != 0 || box.height != 0) label->setDimensions(box.width, box.height);
}

void configureScroll(QfUIScrollNode* scroll, const rapidccb::Props* props, const engine::Size& reference) {
    // The same field that configureCommon used as the node's content size also gives the size of
    // the visible window.
    if (auto v = floats<4>(props->contentSize())) scroll->setViewSize(size(*v, reference));
    const std::string containerFile = fileName(props->containerFile());
    if (!containerFile.empty()) {
        // Loaded with the scroll node as parent, so relative lengths in the container file are
        // measured against the scroll node's content size at this moment. A file that cannot be
        // loaded, or that is already being loaded further out, leaves the present container in
        // place.
        if (engine::Node* container = RapidCCB::node(containerFile, nullptr, scroll, true, true)) {
            scroll->setContainer(container);
        }
    }
    using Direction = engine::ScrollView::Direction;
    const bool horizontal = props->horizontal(), vertical = props->vertical();
    scroll->setDirection(horizontal && vertical ? Direction::BOTH
                         : horizontal           ? Direction::HORIZONTAL
                         : vertical             ? Direction::VERTICAL
                                                : Direction::NONE);
    scroll->setBounceable(props->bounces());
    // Without an anchor in the file, configureCommon has set none, and a scroll node then gets 0,
    // 0 rather than keeping the one it was created with.
    if (!floats<2>(props->anchorPoint())) scroll->setAnchorPoint(engine::Vec2::ZERO);
}

void refineScroll(QfUIScrollNode* scroll, QfMap* dict) {
    if (!dict) return;
    // Both scroll bar flags default to true, so only an explicit false has an effect.
    if (!QfMapKit::getBool(dict, "enableScrollBar", true)) scroll->enableScrollBar(false);
    if (!QfMapKit::getBool(dict, "autoHideScrollBar", true)) scroll->setScrollBarIsAutoHide(false);
    const std::vector<std::string> slider =
        QfStringKit::stringSplit(QfMapKit::getString(dict, "scrollBarSliderImage"), ",", true);
    // Exactly two image names are needed; a list of any other length is ignored.
    if (slider.size() == 2) scroll->setScrollBarSliderImage(slider[0], slider[1]);
    const std::string sliderColour = QfMapKit::getString(dict, "scrollBarSliderColor");
    if (!sliderColour.empty()) scroll->setScrollBarSliderColor(QfStringKit::toColor3B(sliderColour, ','));
    const int shownOpacity = QfMapKit::getInt(dict, "scrollBarShownOpacity", -1);
    // Negative means not given. Larger values wrap instead of being clamped: 255 stays 255 and 256
    // becomes 0.
    if (shownOpacity >= 0) scroll->setScrollBarShownOpacity(static_cast<uint8_t>(shownOpacity % 256));
    const engine::Vec2 offset = QfStringKit::toVec2(QfMapKit::getString(dict, "contentOffset"), ',');
    if (offset.x != 0 || offset.y != 0) scroll->setContentOffset(offset, false);
    const QfEdgeInsets insets = QfStringKit::toEdgeInsets(QfMapKit::getString(dict, "contentInsets"), ',');
    if (insets.top != 0 || insets.left != 0 || insets.bottom != 0 || insets.right != 0) {
        scroll->setContentInsets(insets);
    }
}

// Whole points for the edit box; out-of-range values are held to the int range instead of overflowing.
int points(float value) {
    // NaN and very low values fail this test together: NaN gives 0 and the rest the smallest int,
    // written as a subtraction because 2147483648 does not fit an int literal. Just below 2 to the
    // 31st floats lie 128 apart, so 2147483520 is the largest float that still fits.
    if (!(value > -2147483520.0f)) return value != value ? 0 : -2147483647 - 1;
    if (value >= 2147483520.0f) return 2147483647;
    return static_cast<int>(value);
}

// The edit box takes system fonts only, not font files.
bool isSystemFont(const std::string& name) {
    for (const char* extension : {".ttf", ".TTF", ".fnt", ".FNT", ".plist"}) {
        if (QfStringKit::isStringEndedWith(name, extension)) return false;
    }
    return true;
}

void configureEditBox(QfUIEditBox* box, const rapidccb::Props* props, const engine::Size& reference) {
    const std::string font = fileName(props->fontName());
    // The name of a font file is passed over and the box keeps its present font.
    if (!font.empty() && isSystemFont(font)) box->setFontName(font);
    // The edit box sizes are bare numbers without a unit, so no conversion takes place. After the
    // finite check and the cap, the fraction is cut off.
    if (auto fontSize = fontSizeOf(props, "editFontSize", props->editFontSize()))
        box->setFontSize(points(*fontSize));
    if (auto v = floats<4>(props->preferredSize())) box->setContentSize(size(*v, reference));
    if (auto background = names(props->background()); background && !background->second.empty()) {
        addSpriteSheet(background->first);
        box->setBackground(background->second.c_str());
    }
    const std::string textKey = text(props->text());
    bool textTranslated = false;
    // Unlike for labels, an empty key is passed through as well and not skipped.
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
    if (!textTranslated && !placeholderTranslated) return;
    // Each text has its own flag, because one can be translated while the other is literal. A
    // literal text is not replaced when the language changes. The box is captured as a plain
    // pointer and has to outlive the handler.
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
    const int inputMode = QfMapKit::getInt(dict, "inputMode", 6);
    // 6 stands for no mode given. Only 0 to 5 are cast, and other values leave the box's mode
    // alone.
    if (inputMode != 6 && inputMode >= 0 && inputMode < 6)
        box->setInputMode(static_cast<engine::EditBoxInputMode>(inputMode));
    const int maxLength = QfMapKit::getInt(dict, "maxLength");
    if (maxLength != 0) box->setMaxLength(maxLength);
    const int inputFlag = QfMapKit::getInt(dict, "inputFlag", 4);
    // 4 stands for no flag given although it lies inside the accepted range, so 0 to 3 and 5 are
    // the values that take effect here.
    if (inputFlag != 4 && inputFlag >= 0 && inputFlag <= 5)
        box->setInputFlag(static_cast<engine::EditBoxInputFlag>(inputFlag));
}

void refineTable(QfUITableNode* table, QfMap* dict) {
    const int fillOrder = QfMapKit::getInt(dict, "fillOrder");
    if (fillOrder != 0) table->setFillOrder(fillOrder);
}

void refineCell(QfUITableNodeCell* cell, QfMap* dict) {
    const std::string reuseID = QfMapKit::getString(dict, "reuseID");
    if (!reuseID.empty()) cell->setReuseID(reuseID);
}

engine::Color4F colour4F(float r, float g, float b, float a) {
    return engine::Color4F(r, g, b, a);
}

// The file's particle capacity, held within what an emitter may allocate; a negative one is refused.
std::optional<int> particleCount(const rapidccb::Props* props) {
    const int count = props->totalParticles();
    const int limit = engine::ParticleSystem::MAX_PARTICLES;
    if (count < 0) {
        warn(props, "totalParticles %d is negative: ignored", count);
        return std::nullopt;
    }
    if (count > limit) {
        warn(props, "totalParticles %d held at %d", count, limit);
        return limit;
    }
    return count;
}

// A particle colour and its variance; one that is not all finite numbers is refused.
std::optional<std::array<float, 8>> colourAndVariance(const rapidccb::Props* props, const char* field,
                                                      const FloatVector* vector) {
    // The first four floats are the colour and the last four its variance. One bad value refuses
    // all eight, so a colour is never set with half of its data. Finite values outside 0 to 1 pass
    // unchanged.
    auto values = floats<8>(vector);
    if (!values) return std::nullopt;
    for (float value : *values) {
        if (!std::isfinite(value)) {
            warn(props, "%s holds a value that is not a finite number: ignored", field);
            return std::nullopt;
        }
    }
    return values;
}

// The texture is set first because the blend adjustment further down reads it. In the two-number
// fields the first is the base value and the second its variance, and a missing field keeps the
// emitter's own setting.
void configureParticles(QfParticleSystemQuad* particles, const rapidccb::Props* props) {
    if (auto texture = names(props->texture()); texture && !texture->second.empty()) {
        if (!texture->first.empty()) {
            addSpriteSheet(texture->first);
            engine::SpriteFrame* frame =
                engine::SpriteFrameCache::getInstance()->getSpriteFrameByName(texture->second);
            // Particles draw the frame's rectangle as it lies in the texture: trimmed or rotated frames would
            // show wrongly, so they are not used.
            if (frame && frame->getTexture() && frame->getOffset() == engine::Vec2::ZERO &&
                !frame->isRotated()) {
                particles->setTextureWithRect(frame->getTexture(), frame->getRect());
            }
        } else if (engine::Texture2D* image =
                       engine::Director::getInstance()->getTextureCache()->addImage(texture->second)) {
            // An image without a sheet is drawn whole, so the rectangle covers its full extent
            // from 0, 0.
            const engine::Size extent = image->getContentSize();
            particles->setTextureWithRect(image, engine::Rect(0, 0, extent.width, extent.height));
        }
    }
    using Mode = engine::ParticleSystem::Mode;
    const int mode = props->emitterMode();
    // Any mode but 1 runs as gravity. The gravity fields below are read for mode 0 only, so an
    // emitter with some other number keeps its own values for them.
    particles->setEmitterMode(mode == 1 ? Mode::RADIUS : Mode::GRAVITY);
    if (auto v = vec2Of(props->posVar())) particles->setPosVar(*v);
    particles->setEmissionRate(props->emissionRate());
    particles->setDuration(props->duration());
    // A refused count leaves the capacity the emitter already has.
    if (auto count = particleCount(props)) particles->setTotalParticles(*count);
    if (auto v = floats<2>(props->life())) {
        particles->setLife((*v)[0]);
        particles->setLifeVar((*v)[1]);
    }
    if (auto v = floats<2>(props->startSize())) {
        particles->setStartSize((*v)[0]);
        particles->setStartSizeVar((*v)[1]);
    }
    if (auto v = floats<2>(props->endSize())) {
        particles->setEndSize((*v)[0]);
        particles->setEndSizeVar((*v)[1]);
    }
    if (auto v = floats<2>(props->startSpin())) {
        particles->setStartSpin((*v)[0]);
        particles->setStartSpinVar((*v)[1]);
    }
    if (auto v = floats<2>(props->endSpin())) {
        particles->setEndSpin((*v)[0]);
        particles->setEndSpinVar((*v)[1]);
    }
    if (auto v = floats<2>(props->angle())) {
        particles->setAngle((*v)[0]);
        particles->setAngleVar((*v)[1]);
    }
    if (auto v = colourAndVariance(props, "startColor", props->startColor())) {
        particles->setStartColor(colour4F((*v)[0], (*v)[1], (*v)[2], (*v)[3]));
        particles->setStartColorVar(colour4F((*v)[4], (*v)[5], (*v)[6], (*v)[7]));
    }
    if (auto v = colourAndVariance(props, "endColor", props->endColor())) {
        particles->setEndColor(colour4F((*v)[0], (*v)[1], (*v)[2], (*v)[3]));
        particles->setEndColorVar(colour4F((*v)[4], (*v)[5], (*v)[6], (*v)[7]));
    }
    if (auto blend = ints2(props->blendFunc())) {
        // Needs the texture set above: its alpha format decides whether the blend source is
        // swapped.
        particles->setBlendFunc(adjustedBlend(*blend, particles->getTexture()));
    }
    particles->setResetOnVisibilityToggle(props->resetOnVisibilityToggle());
    // The two modes use separate sets of fields, and those of the mode not in use are ignored even
    // if the file gives them.
    if (mode == 0) {
        if (auto v = vec2Of(props->gravity())) particles->setGravity(*v);
        if (auto v = floats<2>(props->speed())) {
            particles->setSpeed((*v)[0]);
            particles->setSpeedVar((*v)[1]);
        }
        if (auto v = floats<2>(props->tangentialAccel())) {
            particles->setTangentialAccel((*v)[0]);
            particles->setTangentialAccelVar((*v)[1]);
        }
        if (auto v = floats<2>(props->radialAccel())) {
            particles->setRadialAccel((*v)[0]);
            particles->setRadialAccelVar((*v)[1]);
        }
    } else if (mode == 1) {
        if (auto v = floats<2>(props->startRadius())) {
            particles->setStartRadius((*v)[0]);
            particles->setStartRadiusVar((*v)[1]);
        }
        if (auto v = floats<2>(props->endRadius())) {
            particles->setEndRadius((*v)[0]);
            particles->setEndRadiusVar((*v)[1]);
        }
        if (auto v = floats<2>(props->rotatePerSecond())) {
            particles->setRotatePerSecond((*v)[0]);
            particles->setRotatePerSecondVar((*v)[1]);
        }
    }
}

void refineParticles(QfParticleSystemQuad* particles, QfMap* dict) {
    const int positionType = QfMapKit::getInt(dict, "positionType", 1);
    // 1 stands for no type given, so only 0 and 2 are ever applied.
    if (positionType != 1 && positionType >= 0 && positionType <= 2) {
        particles->setPositionType(static_cast<engine::ParticleSystem::PositionType>(positionType));
    }
}

// ---- timelines --------------------------------------------------------------------------------------

QfKeyframe keyframeOf(const rapidccb::Keyframe* file) {
    QfKeyframe keyframe;
    keyframe.time = file->time();
    if (const rapidccb::Easing* easing = file->easing())
        keyframe.easing = QfKeyframeEasing{easing->type(), easing->rate()};
    keyframe.position = vec2Of(file->position());
    keyframe.scale = vec2Of(file->scale());
    keyframe.rotation = file->rotation();
    keyframe.skew = vec2Of(file->skew());
    keyframe.visible = file->visible();
    keyframe.color = floats<3>(file->color());
    keyframe.opacity = file->opacity();
    if (const auto* frame = file->spriteFrame(); frame && frame->size() == 2) {
        // The sheet and frame names keep their directories here, unlike those read through names,
        // which are reduced to the last path component.
        keyframe.spriteFrame = QfKeyframeFrame{text(frame->Get(0)), text(frame->Get(1))};
    }
    return keyframe;
}

std::vector<QfKeyframe> keyframesOf(
    const flatbuffers::Vector<flatbuffers::Offset<rapidccb::Keyframe>>* list) {
    std::vector<QfKeyframe> keyframes;
    // A missing track gives an empty list, so the spline can be filled without testing each track.
    if (!list) return keyframes;
    keyframes.reserve(list->size());
    for (const rapidccb::Keyframe* keyframe : *list) keyframes.push_back(keyframeOf(keyframe));
    return keyframes;
}

// Runs one timeline action on the node for each spline whose sequence is known. The parent serves
// only as an argument for building the keyframes; the node does not have to be attached to it yet.
void runTimelines(engine::Node* node, const rapidccb::Node* fileNode, const rapidccb::Props* props,
                  engine::Node* parent, const Sequences& sequences) {
    const auto* splines = fileNode->splines();
    if (sequences.empty() || !splines) return;
    // The position and scale are passed as the file has them, units and corner included, and not
    // as the converted values now set on the node.
    QfKeyframeProps keyframeProps;
    keyframeProps.position = floats<5>(props->position());
    keyframeProps.scale = floats<3>(props->scale());
    for (const rapidccb::Spline* entry : *splines) {
        auto sequence = sequences.find(entry->sequence());
        // The sequence can be absent from the map because readSequences skipped it for a negative
        // id or an empty name. The spline is then ignored and the others still run.
        if (sequence == sequences.end()) continue;
        QfSpline spline;
        spline.sequence = entry->sequence();
        spline.position = keyframesOf(entry->position());
        spline.scale = keyframesOf(entry->scale());
        spline.rotation = keyframesOf(entry->rotation());
        spline.skew = keyframesOf(entry->skew());
        spline.visible = keyframesOf(entry->visible());
        spline.color = keyframesOf(entry->color());
        spline.opacity = keyframesOf(entry->opacity());
        spline.spriteFrame = keyframesOf(entry->spriteFrame());
        // All eight kinds go into one action vector, so a single timeline covers the node's tracks
        // for this sequence.
        QfActionVector* tracks = QfActionVector::create();
        for (QfTrackKind kind :
             {QfTrackKind::Position, QfTrackKind::Scale, QfTrackKind::Rotation, QfTrackKind::Skew,
              QfTrackKind::Visible, QfTrackKind::Color, QfTrackKind::Opacity, QfTrackKind::SpriteFrame}) {
            QfTimeline::configKeyframes(tracks, keyframeProps, parent, spline, kind);
        }
        // If no timeline can be made, the node simply stays without animation for this sequence.
        if (QfTimeline* timeline = QfTimeline::create(sequence->second, tracks)) node->runAction(timeline);
    }
}

Sequences readSequences(const rapidccb::Root* root) {
    Sequences sequences;
    const auto* list = root->sequences();
    if (!list) return sequences;
    for (const rapidccb::Sequence* entry : *list) {
        const std::string name = text(entry->name());
        // Splines refer to a sequence by id and playTimeline asks for one by name, so an entry
        // lacking either cannot be used.
        if (entry->id() < 0 || name.empty()) continue;
        Timeline timeline;
        timeline.name = name;
        timeline.duration = entry->duration();
        timeline.autoPlay = entry->autoPlay();
        if (entry->next() >= 0) {
            // The follow-up is stored by name, although the file gives an id. LookupByKey is a
            // binary search and relies on the list being sorted by id. An id that is not found
            // leaves no follow-up set.
            if (const rapidccb::Sequence* next = list->LookupByKey(entry->next()))
                timeline.next = text(next->name());
        }
        // emplace keeps the first entry, so a later sequence with the same id is ignored.
        sequences.emplace(entry->id(), timeline);
    }
    return sequences;
}

// ---- building ---------------------------------------------------------------------------------------

bool fitsKind(Kind kind, engine::Node* node) {
    // This check backs the static casts in configure: a node accepted here has the class that its
    // kind's branch casts to. A new kind needs the same class in both places. Node and File take
    // any node, since their branches make no such cast.
    switch (kind) {
        case Kind::Node:
        case Kind::File:
            return node != nullptr;
        case Kind::Sprite:
            return dynamic_cast<QfSprite*>(node) != nullptr;
        case Kind::Button:
            return dynamic_cast<QfUIButton*>(node) != nullptr;
        case Kind::LabelTTF:
        case Kind::LabelBMFont:
            return dynamic_cast<QfLabel*>(node) != nullptr;
        case Kind::ScrollView:
            return dynamic_cast<QfUIScrollNode*>(node) != nullptr;
        case Kind::Particle:
            return dynamic_cast<QfParticleSystemQuad*>(node) != nullptr;
        case Kind::TextField:
            return dynamic_cast<QfUIEditBox*>(node) != nullptr;
        case Kind::Unknown:
            break;
    }
    return false;
}

// The built-in class of that name for the kind; null when the name is none of the kind's.
engine::Node* createBuiltIn(Kind kind, const std::string& name) {
    // What a name gives depends on the kind: QfUIButton is accepted for nodes, sprites and
    // buttons, but not for labels or scroll views.
    switch (kind) {
        case Kind::Node:
            if (name == "QfNode") return QfNode::create();
            // QfUIControl is a second name for a button here; no separate class is created for it.
            if (name == "QfUIButton" || name == "QfUIControl") return QfUIButton::create();
            if (name == "QfUIScrollNode") return QfUIScrollNode::create();
            if (name == "QfUITableNode") return QfUITableNode::create();
            // The reuse ID given here is replaced later by refineCell if the dictionary names one.
            if (name == "QfUITableNodeCell") return QfUITableNodeCell::create("");
            if (name == "QfUICollectionNode") return QfUICollectionNode::create();
            if (name == "QfUICollectionNodeCell") return QfUICollectionNodeCell::create();
            if (name == "QfParticleGroup") return QfParticleGroup::create();
            if (name == "QfClippingNode") return QfClippingNode::create();
            if (name == "QfPostProcessNode") return QfPostProcessNode::create();
            return nullptr;
        case Kind::Sprite:
            if (name == "QfSprite") return QfSprite::create();
            if (name == "QfUIButton") return QfUIButton::create();
            return nullptr;
        case Kind::Button:
            return name == "QfUIButton" ? QfUIButton::create() : nullptr;
        case Kind::LabelTTF:
            // Both label kinds create the same class. The difference lies in configure, which
            // fills one from a system or font file name and the other from a bitmap font.
            return name == "QfLabel" || name == "QfLabelTTF" ? QfLabel::create() : nullptr;
        case Kind::LabelBMFont:
            return name == "QfLabel" || name == "QfLabelBMF" ? QfLabel::create() : nullptr;
        case Kind::ScrollView:
            if (name == "QfUIScrollNode") return QfUIScrollNode::create();
            if (name == "QfUITableNode") return QfUITableNode::create();
            if (name == "QfUICollectionNode") return QfUICollectionNode::create();
            return nullptr;
        case Kind::Particle:
            return name == "QfParticleSystemQuad" ? QfParticleSystemQuad::create() : nullptr;
        case Kind::TextField:
            return name == "QfUIEditBox" ? QfUIEditBox::create() : nullptr;
        case Kind::File:
        case Kind::Unknown:
            break;
    }
    return nullptr;
}

// Has to list the same names as createBuiltIn. A name present only there would be looked up as a
// custom class and never reach it; one present only here would give the kind's default class.
bool isBuiltInName(Kind kind, const std::string& name) {
    static const std::map<Kind, std::vector<std::string>> names = {
        {Kind::Node,
         {"QfNode", "QfUIButton", "QfUIControl", "QfUIScrollNode", "QfUITableNode", "QfUICollectionNode",
          "QfUITableNodeCell", "QfUICollectionNodeCell", "QfParticleGroup", "QfClippingNode",
          "QfPostProcessNode"}},
        {Kind::Sprite, {"QfSprite", "QfUIButton"}},
        {Kind::Button, {"QfUIButton"}},
        {Kind::LabelTTF, {"QfLabel", "QfLabelTTF"}},
        {Kind::LabelBMFont, {"QfLabel", "QfLabelBMF"}},
        {Kind::ScrollView, {"QfUIScrollNode", "QfUITableNode", "QfUICollectionNode"}},
        {Kind::Particle, {"QfParticleSystemQuad"}},
        {Kind::TextField, {"QfUIEditBox"}},
    };
    auto found = names.find(kind);
    if (found == names.end()) return false;
    return std::find(found->second.begin(), found->second.end(), name) != found->second.end();
}

// A node entry without a class becomes a bare engine::Node and not a QfNode, so the clipping
// option in its dictionary has no effect. File has no default, because its node is the root of the
// nested file.
engine::Node* createDefault(Kind kind) {
    switch (kind) {
        case Kind::Node:
            return engine::Node::create();
        case Kind::Sprite:
            return QfSprite::create();
        case Kind::Button:
            return QfUIButton::create();
        case Kind::LabelTTF:
        case Kind::LabelBMFont:
            return QfLabel::create();
        case Kind::ScrollView:
            return QfUIScrollNode::create();
        case Kind::Particle:
            return QfParticleSystemQuad::create();
        case Kind::TextField:
            return QfUIEditBox::create();
        case Kind::File:
        case Kind::Unknown:
            break;
    }
    return nullptr;
}

// Expects a node that fits the kind, since most branches cast without checking. A null dictionary
// is normal and means that no refinements were given.
void configure(Kind kind, engine::Node* node, const rapidccb::Props* props, QfMap* dict,
               const engine::Size& reference) {
    switch (kind) {
        case Kind::Node:
            // A node entry can be of many classes, so its class is tested at run time. A button
            // made this way takes only dictionary settings; its images and titles are read from
            // sprite and button entries alone.
            if (auto* qfNode = dynamic_cast<QfNode*>(node)) {
                refineNode(qfNode, dict);
            } else if (auto* button = dynamic_cast<QfUIButton*>(node)) {
                refineButton(button, dict);
            } else if (auto* cell = dynamic_cast<QfUITableNodeCell*>(node)) {
                refineCell(cell, dict);
            }
            break;
        // A nested file has already configured its own root while loading. Only the common
        // properties of the including entry are laid over it below, such as its position in the
        // new parent.
        case Kind::File:
        case Kind::ScrollView:
            break;
        case Kind::Sprite: {
            auto* sprite = static_cast<QfSprite*>(node);
            configureSprite(sprite, props);
            refineSprite(sprite, dict);
            if (auto* button = dynamic_cast<QfUIButton*>(node)) {
                configureButtonImage(button, props);
                refineButton(button, dict);
            }
            break;
        }
        case Kind::Button: {
            auto* button = static_cast<QfUIButton*>(node);
            configureTitledButton(button, props, reference);
            refineButton(button, dict);
            break;
        }
        case Kind::LabelTTF: {
            auto* label = static_cast<QfLabel*>(node);
            configureFontLabel(label, props, reference);
            refineLabel(label, dict);
            break;
        }
        case Kind::LabelBMFont: {
            auto* label = static_cast<QfLabel*>(node);
            configureBitmapLabel(label, props);
            refineBitmapLabel(label, props, dict);
            refineLabel(label, dict);
            break;
        }
        case Kind::Particle: {
            auto* particles = static_cast<QfParticleSystemQuad*>(node);
            configureParticles(particles, props);
            refineParticles(particles, dict);
            break;
        }
        case Kind::TextField: {
            auto* box = static_cast<QfUIEditBox*>(node);
            configureEditBox(box, props, reference);
            refineEditBox(box, dict);
            break;
        }
        case Kind::Unknown:
            return;
    }
    // A kind's own properties come first, then the common ones; a scroll node's last.
    configureCommon(node, props, reference);
    refineCommon(node, dict);
    // A scroll node arrives either as a plain node entry with a scroll class or as a scroll view
    // entry, and both are handled here. It comes last because a container file is measured against
    // the content size that configureCommon has just set.
    if (kind != Kind::Node && kind != Kind::ScrollView) return;
    if (auto* scroll = dynamic_cast<QfUIScrollNode*>(node)) {
        configureScroll(scroll, props, reference);
        refineScroll(scroll, dict);
        if (auto* table = dynamic_cast<QfUITableNode*>(scroll)) refineTable(table, dict);
    }
}

// Builds one entry and, if asked, its subtree. The result is not attached to the parent, which
// only supplies the size to measure against; adding the node is left to the caller. Null means
// that the entry could not be built.
engine::Node* buildNode(const rapidccb::Node* fileNode, engine::Node* existing, engine::Node* parent,
                        bool doConfigure, bool withChildren, const Sequences& sequences) {
    const rapidccb::Props* props = fileNode->props();
    const std::string type = text(fileNode->type());
    if (type.empty() || !props) return nullptr;
    const Kind kind = kindOf(type);
    if (kind == Kind::Unknown) return nullptr;

    engine::Node* node = nullptr;
    engine::Node* created = nullptr;  // the registered creator's node, kept for the after-load callback
    const RapidCCB::NodeCalls* calls = nullptr;
    if (existing) {
        // An existing node of the wrong class is refused, not replaced, so the caller's node stays
        // untouched.
        if (!fitsKind(kind, existing)) return nullptr;
        node = existing;
    } else if (kind == Kind::File) {
        const std::string nested = fileName(props->ccbFile());
        if (nested.empty()) return nullptr;
        // The entry's custom class is not consulted: the node is whatever the nested file's root
        // turns out to be. Children listed under this entry are added to that same root further
        // down. Null covers both a file that cannot be loaded and one that would include itself.
        node = RapidCCB::node(nested, nullptr, parent, doConfigure, withChildren);
        if (!node) return nullptr;
    } else {
        const std::string customClass = text(fileNode->customClass());
        if (customClass.empty()) {
            node = createDefault(kind);
        } else if (isBuiltInName(kind, customClass)) {
            node = createBuiltIn(kind, customClass);
            if (!node) node = createDefault(kind);
        } else {
            auto entry = registry().find(customClass);
            if (entry != registry().end()) {
                // This pointer is used again after the children are built, when other classes may
                // have been registered. A std::map keeps it valid when entries are added.
                calls = &entry->second;
                if (calls->creator) created = calls->creator();
                if (created) {
                    // Held so that the pointer is still valid for the callback even if the node
                    // does not fit the kind and a default one takes its place in the tree. Both
                    // ways out below have to release it exactly once.
                    created->retain();
                    if (fitsKind(kind, created)) node = created;
                }
            }
            // An unregistered name, a creator that returns null and a node that does not fit all
            // end here, so the entry still gets a usable node.
            if (!node) node = createDefault(kind);
        }
    }
    if (!node) {
        if (created) created->release();
        return nullptr;
    }

    QfMap* dict = parseDictionary(fileNode->customDict());
    // Read from the parent as it stands now. This is why a node is configured before its children
    // are built: they would otherwise be measured against a size not yet set.
    const engine::Size reference = RapidCCB::referenceSize(parent);
    if (doConfigure) configure(kind, node, props, dict, reference);

    if (withChildren) {
        if (const auto* children = fileNode->children()) {
            for (const rapidccb::Node* child : *children) {
                // Children are always configured and built in full; doConfigure and withChildren
                // apply to this entry alone. A child that cannot be built is left out and its
                // siblings carry on. Each child is added only once its own subtree is complete.
                if (engine::Node* built = buildNode(child, nullptr, node, true, true, sequences))
                    node->addChild(built);
            }
        }
    }
    // Timelines are attached even when doConfigure is false, so an existing node gets its
    // animations without having its properties changed.
    runTimelines(node, fileNode, props, parent, sequences);

    // Runs once the children and timelines are in place. It receives the creator's own node, which
    // is not the one in the tree if it did not fit the kind.
    if (calls && calls->afterLoad && created) calls->afterLoad(created, dict);
    if (created) created->release();
    return node;
}

}  // namespace

// Loads a file into a new node, or applies it to the given one. The result is null for an empty
// name, a loop, a buffer that is not available and a file without a root node, as well as for a
// root that cannot be built.
engine::Node* RapidCCB::node(const std::string& file, engine::Node* node, engine::Node* parent,
                             bool configure, bool withChildren) {
    if (file.empty()) return nullptr;
    auto& inProgress = filesInProgress();
    // Names are compared exactly. If A includes B and B includes A, the second A gives null and B
    // loses only that entry. The same file used twice side by side is allowed, since its name has
    // been removed again after the first load.
    if (std::find(inProgress.begin(), inProgress.end(), file) != inProgress.end()) return nullptr;
    const uint8_t* bytes = FlatBuffersManager::sharedManager()->getBuffers(
        file, &FlatBuffersManager::verifyRoot<rapidccb::Root>);
    if (!bytes) return nullptr;
    const rapidccb::Root* root = rapidccb::GetRoot(bytes);
    if (!root->node()) return nullptr;
    // Sequences belong to their file: a nested file reads its own, so equal ids in two files do
    // not clash. The root of a nested file can take timelines from both, first its own and then
    // those of the entry that includes it.
    const Sequences sequences = readSequences(root);

    // Removes the name on every way out, exceptions included, so that a failed load does not block
    // later loads of the same file. The entry has to be in place before buildNode runs, because
    // nested loads and warnings read the list.
    struct InProgress {
        explicit InProgress(const std::string& file) { filesInProgress().push_back(file); }
        ~InProgress() { filesInProgress().pop_back(); }
    } guard(file);
    return buildNode(root->node(), node, parent, configure, withChildren, sequences);
}

bool RapidCCB::registerClass(const std::string& name, const Creator& creator, const AfterLoad& afterLoad) {
    if (name.empty()) return false;
    // Registering a name again replaces the earlier functions. Either may be empty: without a
    // creator the default class is used, and the after-load function is then not called. For a
    // kind where the name is built in, the built-in class wins.
    registry()[name] = NodeCalls{creator, afterLoad};
    return true;
}

float RapidCCB::playTimeline(engine::Node* node, const std::string& name, bool recursive) {
    return QfTimeline::playTimeline(node, name, recursive);
}

engine::Size RapidCCB::referenceSize(const engine::Node* parent) {
    // The parent's size comes first; a node loaded without a parent is measured against the
    // visible screen area.
    if (parent) return parent->getContentSize();
    return engine::Director::getInstance()->getVisibleSize();
}

engine::Vec2 RapidCCB::convertPosition(float x, float y, float corner, float xUnit, float yUnit,
                                       const engine::Size& reference) {
    // Supplies the current content scale factor; the overload below takes it as an argument, so
    // its result depends on its inputs alone.
    return convertPosition(x, y, corner, xUnit, yUnit, reference, contentScaleFactor());
}

engine::Vec2 RapidCCB::convertPosition(float x, float y, float corner, float xUnit, float yUnit,
                                       const engine::Size& reference, float factor) {
    // A factor of zero or less returns the raw numbers, leaving both units and corner out of
    // account.
    if (factor <= 0) return engine::Vec2(x, y);
    auto byUnit = [factor](float value, float unit, float extent) {
        // Unit 1 scales by the factor and unit 2 is a fraction of the parent: 0.5 in a parent 640
        // wide gives 320. Any other unit, including one that is no valid number, leaves the value
        // as it is.
        switch (unitOf(unit)) {
            case 1:
                return value * factor;
            case 2:
                return value * extent;
            default:
                return value;
        }
    };
    x = byUnit(x, xUnit, reference.width);
    y = byUnit(y, yUnit, reference.height);
    // The units have to be resolved first, because the corner step subtracts a finished distance
    // from the parent's size. Corner 1 flips y, 3 flips x and 2 flips both: 10, 20 from corner 2
    // in a parent of 200 by 100 gives 190, 80.
    switch (unitOf(corner)) {
        case 1:
            y = reference.height - y;
            break;
        case 2:
            x = reference.width - x;
            y = reference.height - y;
            break;
        case 3:
            x = reference.width - x;
            break;
        default:
            break;
    }
    return engine::Vec2(x, y);
}

engine::Size RapidCCB::convertSize(float width, float height, float widthUnit, float heightUnit,
                                   const engine::Size& reference) {
    return convertSize(width, height, widthUnit, heightUnit, reference, contentScaleFactor());
}

engine::Size RapidCCB::convertSize(float width, float height, float widthUnit, float heightUnit,
                                   const engine::Size& reference, float factor) {
    // As with positions, an unusable factor returns the raw numbers, even for units that do not
    // need it.
    if (factor <= 0) return engine::Size(width, height);
    auto byUnit = [factor](float value, float unit, float extent) {
        // Units 3 and 4 give what the parent has left over: in a parent 320 wide, 20 in unit 3
        // gives 300, and in unit 4 with a factor of 2 it gives 280. Nothing is clamped, so a value
        // larger than the parent gives a negative size.
        switch (unitOf(unit)) {
            case 1:
                return value * factor;
            case 2:
                return value * extent;
            case 3:
                return extent - value;
            case 4:
                return extent - value * factor;
            default:
                return value;
        }
    };
    return engine::Size(byUnit(width, widthUnit, reference.width),
                        byUnit(height, heightUnit, reference.height));
}

float RapidCCB::convertScalar(float value, float unit) {
    return convertScalar(value, unit, contentScaleFactor());
}

float RapidCCB::convertScalar(float value, float unit, float factor) {
    // Only unit 1 changes the value: 12 with a factor of 2 gives 24. There is no parent size here,
    // so unit 2 is not read as a fraction and the number passes through unchanged.
    return unitOf(unit) == 1 && factor > 0 ? value * factor : value;
}
