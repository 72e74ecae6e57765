/*
 * Builds sprites from files, textures, sheets, base64 text or animation files, and turns the
 * ranges of an animation file into running actions. Each factory wraps one init function, and
 * those inits narrow down to a texture or a sprite frame handed to the engine's sprite. Nine-slice
 * state is shared by setScale9Insets, which cuts the pieces, and alignSlices, which places them
 * again on each size change. For animations, playAnim goes through setAnim and cacheAnim to a
 * cached action, and endAnim calls playAnim again for the next name. The range helpers check a
 * format before it reaches the printf-style formatter, so new callers must go through
 * parseFrameRange too.
 */
#include "toolkit/nodes/QfSprite.h"

#include <climits>
#include <new>
#include <typeinfo>

#include "engine/animation.h"
#include "engine/image.h"
#include "engine/sprite_batch_node.h"
#include "engine/sprite_frame.h"
#include "engine/sprite_frame_cache.h"
#include "engine/texture2d.h"
#include "foundation/PlistManager.h"
#include "foundation/QfMapKit.h"
#include "foundation/QfNodeKit.h"
#include "foundation/QfNotificationCenter.h"
#include "foundation/QfStringKit.h"
#include "foundation/QfTextureCache.h"
#include "foundation/QfValue.h"
#include "toolkit/actions/QfAnimate.h"

const char* const QfSprite::notification_animDidStart = "qfsprite_notification_animDidStart";
const char* const QfSprite::notification_animDidEnd = "qfsprite_notification_animDidEnd";
const char* const QfSprite::key_anim = "qfsprite_anim";

namespace {

// Compares the exact dynamic type, so an object of a class derived from QfMap also gives null.
// Null goes in and comes out, which lets lookups be nested without a check at each level.
QfMap* exactMap(engine::Ref* object) {
    return object && typeid(*object) == typeid(QfMap) ? static_cast<QfMap*>(object) : nullptr;
}

const QfVector* exactVector(engine::Ref* object) {
    return object && typeid(*object) == typeid(QfVector) ? static_cast<const QfVector*>(object) : nullptr;
}

QfMap* readPlist(const std::string& name) {
    return name.empty() ? nullptr : PlistManager::sharedManager()->getPlistForResource(name.c_str());
}

// A null texture or one that is not a QfTexture2D fails the cast and counts as 1, so dividing by
// the result changes nothing.
float scaleFactorOf(const engine::Texture2D* texture) {
    const auto* scaled = dynamic_cast<const QfTexture2D*>(texture);
    return scaled ? scaled->getTextureScaleFactor() : 1.0f;
}

// --- Frame ranges ---

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Plain text with exactly one "%[-+ 0]*[0-9]{0,2}(.[0-9]{0,2})?[di]"; "%%" is text. Anything else could
// make printf read arguments that are not there, or print without bound.
bool isFrameNameFormat(const std::string& format) {
    // Walks the text once. In "run_%02d.png" the "0" is taken as a flag, "2" as the width and "d"
    // closes the conversion, which makes one. "%%d" has none and "%d_%d" has two, so both are
    // refused.
    int conversions = 0;
    const size_t size = format.size();
    for (size_t i = 0; i < size; ++i) {
        // A std::string may hold a zero byte, but the formatter gets c_str() and would end the
        // name there.
        if (format[i] == '\0') return false;
        if (format[i] != '%') continue;
        // The index now stands on the second "%", and the loop's own increment steps over it, so
        // it cannot open a conversion.
        if (++i < size && format[i] == '%') continue;
        while (i < size && (format[i] == '-' || format[i] == '+' || format[i] == ' ' || format[i] == '0'))
            ++i;
        // Leading zeros were consumed as flags, so only what follows counts as width: "%005d"
        // passes and "%100d" does not.
        for (int digits = 0; i < size && isDigit(format[i]); ++i)
            if (++digits > 2) return false;
        if (i < size && format[i] == '.') {
            ++i;
            for (int digits = 0; i < size && isDigit(format[i]); ++i)
                if (++digits > 2) return false;
        }
        // Length modifiers such as "l" end up here and fail, because the caller passes a plain
        // int.
        if (i >= size || (format[i] != 'd' && format[i] != 'i')) return false;
        ++conversions;
    }
    return conversions == 1;
}

// The defaults describe a range that names nothing: with a count of 0 the loop over its numbers
// never runs.
struct FrameRange {
    std::string format;
    long long start = 0;
    long long count = 0;
};

// "walk_%d.png,3,4" gives start 3 and count 4, that is the numbers 3 to 6; "walk_%d.png" alone
// gives the number 0 once. Empty text is valid and leaves the count at 0. As commas separate the
// parts, a format cannot contain one.
bool parseFrameRange(const std::string& text, FrameRange* range) {
    *range = FrameRange();
    if (text.empty()) return true;
    const std::vector<std::string> parts = QfStringKit::stringSplit(text, ",", true);
    if (parts.empty() || parts.size() > 3 || !isFrameNameFormat(parts[0])) return false;
    range->format = parts[0];
    range->count = 1;
    if (parts.size() >= 2) range->start = QfStringKit::toInt(parts[1]);
    if (parts.size() == 3) {
        range->count = QfStringKit::toInt(parts[2]);
        // A count of zero or less is not an error; the range stays valid and yields no frames.
        if (range->count < 1) range->count = 0;
        if (range->count > QfSprite::kMaxFramesPerRange) return false;
        // The sum is made in long long, so it cannot wrap before the comparison. A start of
        // 2147483647 with a count of 2 would end at 2147483648 and is refused; with a count of 1
        // it passes.
        if (range->start + range->count - 1 > INT_MAX) return false;
    }
    return true;
}

// The text of a frame range; false for anything but a scalar value.
bool frameRangeText(engine::Ref* item, std::string* text) {
    // The exact type test makes the static_cast below valid and keeps out null and other object
    // types.
    if (!item || typeid(*item) != typeid(QfValue)) return false;
    const engine::Value& value = static_cast<const QfValue*>(item)->value();
    if (value.isContainer()) return false;
    *text = value.asString();
    return true;
}

// --- Base64 ---

int base64Digit(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Standard alphabet; white space is skipped, padding may only end the text.
bool decodeBase64(const char* text, std::vector<unsigned char>* out) {
    // The low "bits" bits of buffer are those not written out yet. "TWFu" supplies 19, 22, 5 and
    // 46: after the second digit 12 bits are held, 8 leave as "M" and 4 stay, and the next two
    // digits release "a" and "n".
    unsigned int buffer = 0;
    int bits = 0;
    int padding = 0;
    for (const char* p = text; *p; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c == ' ' || c == '\n' || c == '\r' || c == '\t') continue;
        if (c == '=') {
            if (++padding > 2) return false;
            continue;
        }
        const int digit = base64Digit(c);
        // Once a "=" has been seen, another digit fails the decode; white space may still follow.
        if (digit < 0 || padding) return false;
        // At most 6 bits wait when a digit arrives, so 12 are in use at the peak. The mask drops
        // bits already written out and keeps the shift from growing the value.
        buffer = ((buffer << 6) | static_cast<unsigned int>(digit)) & 0xFFFFFu;
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out->push_back(static_cast<unsigned char>(buffer >> bits));
        }
    }
    // The leftover is 0, 2 or 4 bits after a group of four, three or two digits, and 6 after a
    // lone one. Padding is therefore optional: "TWE" decodes just like "TWE=".
    return bits < 6;  // a lone last digit carries no whole byte
}

// Each factory passes its init call as a lambda. Capturing by reference works because init runs
// before this returns, while the factory's arguments are still alive.
template <class Init>
QfSprite* make(Init init) {
    return engine::initAutoreleased(new (std::nothrow) QfSprite(), init);
}

// Negative and NaN insets count as 0.
float clampTo(float value, float limit) {
    // Written as a negated comparison because every comparison with NaN is false; "value <= 0"
    // would let NaN through.
    if (!(value > 0.0f)) return 0.0f;
    return value > limit ? limit : value;
}

}  // namespace

// --- Creation ---

QfSprite* QfSprite::create() {
    return make([](QfSprite* s) { return s->init(); });
}

QfSprite* QfSprite::create(const engine::PolygonInfo& info) {
    return make([&](QfSprite* s) { return s->initWithPolygon(info); });
}

QfSprite* QfSprite::create(const std::string& file) {
    return make([&](QfSprite* s) { return s->initWithFile(file); });
}

QfSprite* QfSprite::create(const std::string& file, const engine::Rect& rect) {
    return make([&](QfSprite* s) { return s->initWithFile(file, rect); });
}

QfSprite* QfSprite::createWithTexture(engine::Texture2D* texture) {
    return make([&](QfSprite* s) { return s->initWithTexture(texture); });
}

QfSprite* QfSprite::createWithTexture(engine::Texture2D* texture, const engine::Rect& rect, bool rotated) {
    return make([&](QfSprite* s) { return s->initWithTexture(texture, rect, rotated); });
}

QfSprite* QfSprite::createWithSpriteFrame(engine::SpriteFrame* frame) {
    if (!frame) return nullptr;
    return make([&](QfSprite* s) { return s->initWithSpriteFrame(frame); });
}

QfSprite* QfSprite::createWithSpriteFrameName(const std::string& name) {
    return make([&](QfSprite* s) { return s->initWithSpriteFrameName(name); });
}

QfSprite* QfSprite::createWithSpriteFrameNameInAtlas(const std::string& plist, const std::string& frameName) {
    return make([&](QfSprite* s) { return s->initWithSpriteFrameNameInAtlas(plist, frameName); });
}

QfSprite* QfSprite::createWithAtlas(const std::string& plist) {
    return make([&](QfSprite* s) { return s->initWithAtlas(plist); });
}

QfSprite* QfSprite::createWithBase64(const char* text) {
    return make([&](QfSprite* s) { return s->initWithBase64(text); });
}

QfSprite* QfSprite::createWithAnimFile(const std::string& file, const std::string& animName) {
    return make([&](QfSprite* s) { return s->initWithAnimFile(file, animName); });
}

QfSprite::QfSprite() = default;

QfSprite::~QfSprite() = default;

bool QfSprite::initWithAtlas(const std::string& plist) {
    QfMap* frames = exactMap(QfMapKit::getObject(readPlist(plist), "frames"));
    if (!frames || frames->empty()) return false;
    // A copy of the key, so the name does not depend on the dictionary while the sheet is being
    // loaded.
    const std::string first = frames->begin()->first;
    if (first.find(".png") == std::string::npos) return false;
    return initWithSpriteFrameNameInAtlas(plist, first);
}

bool QfSprite::initWithSpriteFrameNameInAtlas(const std::string& plist, const std::string& frameName) {
    engine::SpriteFrameCache* cache = engine::SpriteFrameCache::getInstance();
    // The sheet has to be loaded first, as the lookup below asks the cache by frame name alone.
    cache->addSpriteFramesWithFile(plist);
    engine::SpriteFrame* frame = cache->getSpriteFrameByName(frameName);
    return frame && initWithSpriteFrame(frame);
}

bool QfSprite::initWithBase64(const char* text) {
    if (!text) return false;
    std::vector<unsigned char> bytes;
    if (!decodeBase64(text, &bytes) || bytes.empty()) return false;
    // adopt takes over the reference that new created, so each early return below lets go of the
    // image without an explicit release.
    auto image = engine::RefPtr<engine::Image>::adopt(new (std::nothrow) engine::Image());
    if (!image || !image->initWithImageData(bytes.data(), bytes.size())) return false;
    auto texture = engine::RefPtr<QfTexture2D>::adopt(new (std::nothrow) QfTexture2D());
    if (!texture || !texture->initWithImage(image.get())) return false;
    texture->setAliasTexParameters();
    return initWithTexture(texture.get());
}

void QfSprite::setTextureWithFileOrFrame(const std::string& name) {
    if (name.empty()) return;
    if (engine::SpriteFrame* frame = engine::SpriteFrameCache::getInstance()->getSpriteFrameByName(name)) {
        // Setting the frame again is skipped when it is already shown, which makes repeated calls
        // with the same name cheap.
        if (!isFrameDisplayed(frame)) setSpriteFrame(frame);
        return;
    }
    engine::Sprite::setTexture(name);
}

void QfSprite::setTextureWithFile(const std::string& file) {
    engine::Sprite::setTexture(file);
}

void QfSprite::setTextureWithFile(const char* file) {
    // Building a std::string from a null pointer is undefined behaviour, so null stops here and
    // leaves the texture as it is.
    if (file) setTextureWithFile(std::string(file));
}

// --- Sizes ---

void QfSprite::setTextureRect(const engine::Rect& rect, bool rotated, const engine::Size& untrimmedSize) {
    // The factor comes from the current texture, so the texture has to be in place before its
    // rectangle is set. The rectangle itself is passed on undivided, next to the divided sizes.
    const float factor = scaleFactorOf(_texture.get());
    applyTextureRect(rect, rotated, untrimmedSize, rect.size / factor, untrimmedSize / factor,
                     _unflippedOffsetPositionFromCenter / factor);
}

void QfSprite::setTexture(engine::Texture2D* texture) {
    engine::Sprite::setTexture(texture);
    // The pieces follow only when the base class really took this texture. They are not cut again
    // here; that takes another setScale9Insets call.
    if (_slices && texture && _texture == texture) _slices->setTexture(texture);
}

void QfSprite::setContentSize(const engine::Size& size) {
    if (size == _contentSize) return;
    // The base class stores the size first, because alignSlices reads _contentSize.
    engine::Sprite::setContentSize(size);
    alignSlices();
}

// --- Nine-slice ---

void QfSprite::setScale9Insets(const QfEdgeInsets& insets) {
    // Works in texture units until the insets are stored. For a 90 x 90 texture with factor 2 and
    // zero insets, each cut is 30, the stored insets are 15 points and the middle is 90 - 30 - 30
    // = 30 units wide and high.
    if (!_texture) return;
    const float factor = scaleFactorOf(_texture.get());
    QfEdgeInsets cut = insets;
    cut *= factor;  // points to texture units
    const engine::Size size = _texture->getContentSize();
    const float W = size.width;
    const float H = size.height;
    if (cut.isZero()) {
        cut.top = cut.bottom = H / 3;
        cut.left = cut.right = W / 3;
    }
    // Each inset is limited to the texture on its own, not together with the opposite one.
    cut.top = clampTo(cut.top, H);
    cut.bottom = clampTo(cut.bottom, H);
    cut.left = clampTo(cut.left, W);
    cut.right = clampTo(cut.right, W);
    // Kept in points, since alignSlices combines the insets with the content size, which is in
    // points.
    _insets = cut;
    _insets /= factor;

    // Opposite insets that meet or overlap leave 0 here: for a height of 90 with 60 at top and
    // bottom, -30 becomes 0 and the middle row gets no pieces.
    const float MH = clampTo(H - cut.top - cut.bottom, H);
    const float MW = clampTo(W - cut.left - cut.right, W);
    struct Piece {
        const char* name;
        engine::Rect rect;
    };
    const float l = cut.left, t = cut.top;
    const Piece pieces[] = {
        {"TL", {0, 0, cut.left, cut.top}},
        {"TC", {l, 0, MW, cut.top}},
        {"TR", {l + MW, 0, cut.right, cut.top}},
        {"ML", {0, t, cut.left, MH}},
        {"MC", {l, t, MW, MH}},
        {"MR", {l + MW, t, cut.right, MH}},
        {"BL", {0, t + MH, cut.left, cut.bottom}},
        {"BC", {l, t + MH, MW, cut.bottom}},
        {"BR", {l + MW, t + MH, cut.right, cut.bottom}},
    };
    // Counted before anything is built: the number is the batch node's capacity, and a count of 0
    // returns while any earlier pieces are still in place.
    size_t count = 0;
    for (const Piece& piece : pieces)
        if (piece.rect.size.width > 0 && piece.rect.size.height > 0) ++count;
    if (count == 0) return;

    if (_slices) {
        // A second call replaces the old pieces, so there is never more than one set under the
        // sprite.
        removeChild(_slices.get(), true);
        _slices = nullptr;
    }
    _slices.reset(engine::SpriteBatchNode::createWithTexture(_texture.get(), count));
    if (!_slices) return;
    addChild(_slices.get());
    // Other children of the sprite are then drawn over the pieces, as they would be over its own
    // quad.
    QfNodeKit::sendChildToBottom(_slices.get());
    // Nothing in the class sets this back, so from here on draw leaves out the sprite's own quad
    // for good.
    _isScale9 = true;

    for (const Piece& piece : pieces) {
        if (!(piece.rect.size.width > 0 && piece.rect.size.height > 0)) continue;
        // The piece is a QfSprite too, so its rectangle in texture units becomes a size in points
        // through its own setTextureRect.
        QfSprite* slice = QfSprite::createWithTexture(_texture.get(), piece.rect, false);
        if (!slice) continue;
        // A new piece starts with the sprite's displayed values; later changes reach it through
        // updateDisplayedColor and updateDisplayedOpacity.
        slice->setColor(_displayedColor);
        slice->setOpacity(_displayedOpacity);
        // The name is the only link to the piece: alignSlices looks it up to decide position and
        // scale.
        _slices->addChild(slice, 0, std::string(piece.name));
    }
    alignSlices();
}

// With a size of 100 x 50, insets of 10 and a 20 x 20 middle, cw is 80 and ch is 30, so the middle
// is scaled by 4 and 1.5 and centred at (50, 25). Node coordinates grow upwards while the texture
// was cut from its top, so the top row is placed at h - t / 2.
void QfSprite::alignSlices() {
    if (!_isScale9 || !_slices) return;
    engine::Node* mc = _slices->getChildByName("MC");
    if (!mc) return;
    const float w = _contentSize.width, h = _contentSize.height;
    const float t = _insets.top, l = _insets.left, b = _insets.bottom, r = _insets.right;
    // The content size does not include the scale set below, so repeated calls do not add up.
    const float mw = mc->getContentSize().width, mh = mc->getContentSize().height;
    const float cw = w - l - r;
    const float ch = h - t - b;
    // An inset of 0 leaves out its pieces, so a missing name is normal and gives null.
    auto place = [this](const char* name, float x, float y) -> engine::Node* {
        engine::Node* piece = _slices->getChildByName(name);
        if (piece) piece->setPosition(x, y);
        return piece;
    };
    // No division by zero here: a middle piece was only created with a width and height above 0.
    mc->setScaleX(cw / mw);
    mc->setScaleY(ch / mh);
    mc->setPosition(l + cw / 2, b + ch / 2);
    // The side edges stretch vertically and the top and bottom edges horizontally, so each border
    // keeps its thickness.
    if (engine::Node* ml = place("ML", l / 2, b + ch / 2)) ml->setScaleY(ch / mh);
    if (engine::Node* mr = place("MR", w - r / 2, b + ch / 2)) mr->setScaleY(ch / mh);
    if (engine::Node* tc = place("TC", l + cw / 2, h - t / 2)) tc->setScaleX(cw / mw);
    if (engine::Node* bc = place("BC", l + cw / 2, b / 2)) bc->setScaleX(cw / mw);
    place("TL", l / 2, h - t / 2);
    place("TR", w - r / 2, h - t / 2);
    place("BL", l / 2, b / 2);
    place("BR", w - r / 2, b / 2);
}

void QfSprite::draw(engine::Renderer* renderer, const engine::AffineTransform& transform) {
    // Only the sprite's own quad is skipped; the pieces are child nodes and draw themselves.
    if (_isScale9) return;
    engine::Sprite::draw(renderer, transform);
}

void QfSprite::updateDisplayedOpacity(uint8_t parentOpacity) {
    // The base class has to run first, as it computes the _displayedOpacity handed to the pieces.
    engine::Sprite::updateDisplayedOpacity(parentOpacity);
    if (_slices)
        for (engine::Node* piece : _slices->getChildren()) piece->setOpacity(_displayedOpacity);
}

void QfSprite::updateDisplayedColor(const engine::Color3B& parentColor) {
    // As with the opacity, _displayedColor must be up to date before it is passed on.
    engine::Sprite::updateDisplayedColor(parentColor);
    if (_slices)
        for (engine::Node* piece : _slices->getChildren()) piece->setColor(_displayedColor);
}

// --- Animation files ---

QfMap* QfSprite::usableAnimFile(const std::string& file) {
    // Checks every range of every animation up front, so one malformed range in an animation that
    // is never played still rejects the file. The parsed ranges are dropped;
    // getAnimSpriteFrameList parses them again when needed.
    QfMap* dict = readPlist(file);
    if (!dict || QfMapKit::getString(dict, "texture").empty()) return nullptr;
    QfMap* animations = exactMap(dict->at("animations"));
    if (!animations || animations->empty()) return nullptr;
    for (const auto& entry : *animations) {
        const QfVector* frames = exactVector(QfMapKit::getObject(exactMap(entry.second), "frames"));
        if (!frames) continue;  // not playable, but not malformed text either
        for (engine::Ref* item : *frames) {
            std::string text;
            FrameRange range;
            if (!frameRangeText(item, &text) || !parseFrameRange(text, &range)) return nullptr;
        }
    }
    return dict;
}

// Looks the entry up through PlistManager on each call instead of keeping a pointer. Without an
// animation file the name is empty, readPlist gives null and so does this.
QfMap* QfSprite::animEntry(const std::string& name) const {
    QfMap* animations = exactMap(QfMapKit::getObject(readPlist(_animFile), "animations"));
    return animations ? exactMap(animations->at(name)) : nullptr;
}

engine::Vector<engine::SpriteFrame*> QfSprite::getAnimSpriteFrameList(const QfVector* frames) {
    engine::Vector<engine::SpriteFrame*> list;
    if (!frames) return list;
    // All ranges are parsed before any frame is fetched, so a malformed one yields an empty list
    // and not the frames before it.
    std::vector<FrameRange> ranges;
    for (engine::Ref* item : *frames) {
        std::string text;
        FrameRange range;
        if (!frameRangeText(item, &text) || !parseFrameRange(text, &range)) return list;
        ranges.push_back(std::move(range));
    }
    engine::SpriteFrameCache* cache = engine::SpriteFrameCache::getInstance();
    for (const FrameRange& range : ranges) {
        for (long long i = 0; i < range.count; ++i) {
            // Fits an int at the upper end because parseFrameRange limited the last number.
            // "walk_%02d.png,3,2" asks for "walk_03.png" and then "walk_04.png".
            const int number = static_cast<int>(range.start + i);
            const std::string name = QfStringKit::stringWithFormat(range.format.c_str(), number);
            list.pushBack(cache->getSpriteFrameByName(name));  // a missing frame is null: not stored
        }
    }
    return list;
}

bool QfSprite::initWithAnimFile(const std::string& file, const std::string& animName) {
    QfMap* dict = usableAnimFile(file);
    if (!dict) return false;
    const std::string texture = QfMapKit::getString(dict, "texture");
    _animFile = file;
    // Must come before the frame list is built, since that finds frames only in the cache.
    engine::SpriteFrameCache::getInstance()->addSpriteFramesWithFile(texture);
    // A file without "fps" keeps the sprite's current rate.
    _animFPS = QfMapKit::getInt(dict, "fps", _animFPS);
    if (animName.empty()) return initWithAtlas(texture);

    QfMap* entry = exactMap(exactMap(dict->at("animations"))->at(animName));
    const QfVector* frames = exactVector(QfMapKit::getObject(entry, "frames"));
    if (!frames) return false;
    engine::Vector<engine::SpriteFrame*> list = getAnimSpriteFrameList(frames);
    if (list.empty() || !initWithSpriteFrame(list.at(0))) return false;
    _playingAnim = animName;
    return true;
}

// A running animation is not stopped. When it ends, endAnim looks up its "next" in the file set by
// then.
void QfSprite::setAnimFile(const std::string& file) {
    _animFile.clear();
    QfMap* dict = usableAnimFile(file);
    if (!dict) return;
    _animFile = file;
    engine::SpriteFrameCache::getInstance()->addSpriteFramesWithFile(QfMapKit::getString(dict, "texture"));
    _animFPS = QfMapKit::getInt(dict, "fps", _animFPS);
}

// --- Playing ---

void QfSprite::postAnimNotification(const char* name, const std::string& anim) {
    QfNotificationCenter::sharedManager()->postNotification(
        name, this, QfMapKit::mapWithPairs(QfValue::create(anim), key_anim, nullptr));
}

// Leaves _animSequence alone, so names still waiting there follow this animation. When nothing can
// be played the result is 0, but _playingAnim still holds the name.
float QfSprite::playAnim(const std::string& name) {
    // The node has to be resumed first, or the new action would be added to a paused node and not
    // advance.
    if (_animPaused) resumeAnim();
    stopAnim();
    // Set after stopAnim, which clears it, and before setAnim, which reads it to pick the action.
    _playingAnim = name;
    const float duration = setAnim();
    if (duration <= 0) return 0;
    if (_postAnimNotification) postAnimNotification(notification_animDidStart, name);
    return duration;
}

void QfSprite::playAnimSequence(const std::vector<std::string>& list) {
    if (list.empty()) return;
    const std::vector<std::string> names = list;  // the list may be this sprite's own sequence
    // Emptied before playing so that observers of the start notification do not see the old
    // sequence. The rest is stored after playAnim and replaces whatever an observer put there: for
    // a, b, c, a plays and b, c wait.
    _animSequence.clear();
    playAnim(names.front());
    _animSequence.assign(names.begin() + 1, names.end());
}

void QfSprite::stopAnim() {
    // Stopping by tag leaves the sprite's other actions running. No end notification is posted
    // from here, and the waiting sequence is kept.
    stopActionByTag(QfAnimate::kTag);
    _playingAnim.clear();
}

void QfSprite::pauseAnim() {
    if (_animPaused) return;
    pause();
    _animPaused = true;
}

void QfSprite::resumeAnim() {
    // Does nothing unless pauseAnim did the pausing, so a node paused by a direct pause() call
    // stays paused.
    if (!_animPaused) return;
    resume();
    _animPaused = false;
}

float QfSprite::setAnim() {
    if (!_animCache) _animCache = engine::RefPtr<AnimCache>::adopt(new (std::nothrow) AnimCache());
    // The negated comparison also turns away a NaN speed, and it keeps the division below from
    // dividing by zero.
    if (!_animCache || !(_animSpeed > 0)) return 0;
    // cacheAnim may add nothing, in which case the lookup below gives null and the result is 0.
    if (!_animCache->contains(_playingAnim)) cacheAnim(_playingAnim);
    QfAnimate* animate = _animCache->at(_playingAnim);
    if (!animate) return 0;
    // The cached action is reused for each play, so the current speed is applied every time.
    // playAnim has stopped it by then, which keeps one action object from running twice at once.
    // Twelve frames at 15 fps last 0.8 s, or 0.4 s at speed 2.
    animate->setSpeed(_animSpeed);
    runAction(animate);
    return animate->getDuration() / _animSpeed;
}

// Stores only a finished action. After a failure the name stays uncached, so a later play tries
// again, for example once the frames have been loaded.
void QfSprite::cacheAnim(const std::string& name) {
    if (!_animCache || _animFPS <= 0) return;
    QfMap* entry = animEntry(name);
    const QfVector* frames = exactVector(QfMapKit::getObject(entry, "frames"));
    if (!frames) return;
    engine::Vector<engine::SpriteFrame*> list = getAnimSpriteFrameList(frames);
    if (list.empty()) return;
    engine::Animation* animation = engine::Animation::createWithSpriteFrames(list, 1.0f / _animFPS, 1);
    QfAnimate* animate = animation ? QfAnimate::create(animation, QfMapKit::getBool(entry, "flipX", false),
                                                       QfMapKit::getBool(entry, "flipY", false))
                                   : nullptr;
    if (animate) _animCache->insert(name, animate);
}

void QfSprite::endAnim() {
    retain();  // observers of the notifications may let go of the sprite
    // Both names are read before playAnim, because stopAnim inside it clears _playingAnim.
    std::string next = QfMapKit::getString(animEntry(_playingAnim), "next");
    const std::string ended = _playingAnim;
    // The sequence wins over "next": with b, c waiting, b plays after a whatever a's entry says.
    // With neither, the name is empty and playAnim still runs, to stop the ended action and clear
    // _playingAnim. An entry whose "next" is its own name loops.
    if (!_animSequence.empty()) {
        next = _animSequence.front();
        // Taken out before playing, so observers of the start see only the names still to come.
        _animSequence.erase(_animSequence.begin());
    }
    playAnim(next);
    if (_postAnimNotification) postAnimNotification(notification_animDidEnd, ended);
    // May free the sprite if an observer dropped the last other reference, so no member may be
    // used after this.
    release();
}
