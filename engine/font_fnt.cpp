/*
 * Reads a text bitmap font description and turns it into a filled atlas. create loads the file and
 * hands it to parse, which splits each line with parseLine, checks its numbers and stores pages,
 * letters and kerning in pixels. A line with a bad number is logged and skipped as a whole, and
 * the font is refused at the end if what remains is not enough to draw with. newFontAtlas later
 * loads the page images and converts letter sizes to points; kerning and line height are converted
 * on each call.
 */
#include "engine/font_fnt.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <new>
#include <optional>
#include <sstream>
#include <unordered_map>

#include "engine/director.h"
#include "engine/file_utils.h"
#include "engine/font_atlas.h"
#include "engine/log.h"
#include "engine/texture2d.h"
#include "engine/texture_cache.h"

namespace engine {

namespace {

using Fields = std::unordered_map<std::string, std::string>;

// "tag key=value key="quoted value" ..." -> tag and fields.
std::string parseLine(const std::string& line, Fields* fields) {
    size_t i = 0;
    const size_t n = line.size();
    // The carriage return counts as a space because getline leaves it at the end of lines from
    // files with Windows line endings.
    auto skipSpaces = [&] {
        while (i < n && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    };
    skipSpaces();
    const size_t tagStart = i;
    while (i < n && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
    std::string tag = line.substr(tagStart, i - tagStart);
    // Each pass uses up at least one character, even for a stray '=' with no key before it, so the
    // loop ends on malformed lines too.
    while (true) {
        skipSpaces();
        if (i >= n) break;
        const size_t keyStart = i;
        while (i < n && line[i] != '=' && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
        std::string key = line.substr(keyStart, i - keyStart);
        std::string value;
        // A key without '=' is stored with an empty value, which parse treats as absent.
        if (i < n && line[i] == '=') {
            ++i;
            if (i < n && line[i] == '"') {
                const size_t end = line.find('"', i + 1);
                // A missing closing quote makes the value run to the end of the line.
                const size_t stop = end == std::string::npos ? n : end;
                value = line.substr(i + 1, stop - i - 1);
                i = end == std::string::npos ? n : end + 1;
            } else {
                const size_t valueStart = i;
                while (i < n && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
                value = line.substr(valueStart, i - valueStart);
            }
        }
        // When a key is repeated on a line, the last value wins.
        if (!key.empty()) (*fields)[key] = value;
    }
    return tag;
}

const char* const kLogTag = "FontFNT";

// Every number of the format is a whole number. Pixel values beyond this are no font's; the bound keeps
// sums of them far from overflowing a float's exact integers.
constexpr long kMaxPixels = 1L << 16;
constexpr long kMaxPageId = 1L << 16;
// The highest Unicode code point.
constexpr long kMaxCodePoint = 0x10FFFF;

// The text as a whole number in [low, high]; null for anything else (a fraction, "inf", "nan", trailing
// text, out of range).
std::optional<long> integer(const std::string& text, long low, long high) {
    const char* start = text.c_str();
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would
    // reject a good number.
    errno = 0;
    const long value = std::strtol(start, &end, 10);
    // For "12.5" strtol stops at the '.', so end is not at the terminator and the text is refused;
    // for empty text end equals start.
    if (end == start || *end != '\0' || errno == ERANGE || value < low || value > high) return std::nullopt;
    return value;
}

// Keeps the trailing slash so that a file name can be appended directly; a path without a folder
// gives an empty string.
std::string folderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

float contentScale() {
    const float scale = Director::getInstance()->getContentScaleFactor();
    return scale > 0.0f ? scale : 1.0f;
}

}  // namespace

FontFNT* FontFNT::create(const std::string& fntFilePath, const Vec2& imageOffset) {
    FileUtils* files = FileUtils::getInstance();
    const std::string fullPath = files->fullPathForFilename(fntFilePath);
    if (fullPath.empty()) return nullptr;
    const std::string text = files->getStringFromFile(fullPath);
    if (text.empty()) return nullptr;
    return initAutoreleased(new (std::nothrow) FontFNT(), [&](FontFNT* font) {
        // Set before parse, which takes the page image folder and the path in its log messages
        // from it.
        font->_filePath = fullPath;
        return font->parse(text, imageOffset);
    });
}

// Requirements are checked after the last line, so the order of lines does not matter. Tags not
// handled below, such as "chars" and "kernings", are skipped without a message.
bool FontFNT::parse(const std::string& text, const Vec2& imageOffset) {
    bool haveCommon = false;
    std::istringstream lines(text);
    std::string line;
    int lineNumber = 0;
    const std::string folder = folderOf(_filePath);
    while (std::getline(lines, line)) {
        ++lineNumber;
        Fields fields;
        const std::string tag = parseLine(line, &fields);
        // The first field that is no whole number in range; the line it is on is ignored.
        const char* bad = nullptr;
        // An absent or empty field takes the fallback, 0 by default; passing nullopt makes the
        // field required. A bad field returns 0 and is noted in bad, so callers must test
        // ignoreIfBad before they store anything.
        auto read = [&](const char* key, long low, long high, std::optional<long> fallback = 0L) -> long {
            auto it = fields.find(key);
            const bool absent = it == fields.end() || it->second.empty();
            std::optional<long> value = absent ? fallback : integer(it->second, low, high);
            if (!value && !bad) bad = key;
            return value.value_or(0);
        };
        auto pixels = [&](const char* key) { return static_cast<float>(read(key, -kMaxPixels, kMaxPixels)); };
        auto ignoreIfBad = [&] {
            if (!bad) return false;
            auto it = fields.find(bad);
            engine::log(kLogTag, "%s:%d: %s line ignored: %s=%s is not a whole number in range",
                        _filePath.c_str(), lineNumber, tag.c_str(), bad,
                        it == fields.end() ? "(missing)" : it->second.c_str());
            return true;
        };
        if (tag == "info") {
            const float size = pixels("size");
            // A bad size is no reason to refuse the font; the original size just stays 0.
            if (!ignoreIfBad()) _originalFontSize = std::fabs(size);
        } else if (tag == "common") {
            const float lineHeight = pixels("lineHeight");
            const float base = pixels("base");
            // Both fields are read before the test, so a bad line changes neither. It also leaves
            // haveCommon unset, and without another good "common" line the font is refused.
            if (ignoreIfBad()) continue;
            _commonLineHeight = lineHeight;
            _base = base;
            haveCommon = true;
        } else if (tag == "page") {
            auto file = fields.find("file");
            // A page without an image name fails the whole font at once, unlike a bad number,
            // which costs just its line.
            if (file == fields.end() || file->second.empty()) return false;
            const long id = read("id", 0, kMaxPageId);
            if (ignoreIfBad()) continue;
            _pages[static_cast<int>(id)] = folder + file->second;
        } else if (tag == "char") {
            // The id is required: with a fallback of 0, a line lacking it would define code point
            // 0.
            const long id = read("id", 0, kMaxCodePoint, std::nullopt);
            CharDef def;
            // The offset is added once, here, so later code uses the box as it is: x=10 with an
            // offset of 100 is stored as 110. Widths and heights may not be negative, while
            // positions and offsets may.
            def.rect = Rect(pixels("x") + imageOffset.x, pixels("y") + imageOffset.y,
                            static_cast<float>(read("width", 0, kMaxPixels)),
                            static_cast<float>(read("height", 0, kMaxPixels)));
            def.xOffset = pixels("xoffset");
            def.yOffset = pixels("yoffset");
            def.xAdvance = pixels("xadvance");
            def.page = static_cast<int>(read("page", 0, kMaxPageId));
            if (ignoreIfBad()) continue;
            _chars[static_cast<char32_t>(id)] = def;
        } else if (tag == "kerning") {
            const long first = read("first", 0, kMaxCodePoint, std::nullopt);
            const long second = read("second", 0, kMaxCodePoint, std::nullopt);
            const float amount = pixels("amount");
            if (ignoreIfBad()) continue;
            // The pair is ordered, so "AV" and "VA" are separate entries.
            _kernings[{static_cast<char32_t>(first), static_cast<char32_t>(second)}] = amount;
        }
    }
    if (!haveCommon || _pages.empty() || _chars.empty()) return false;
    // Each letter must name a page that was read, so every textureID set by newFontAtlas has a
    // texture in its slot. A skipped "page" line can therefore cause the refusal here.
    for (const auto& [letter, def] : _chars) {
        if (!_pages.count(def.page)) return false;
    }
    return true;
}

FontAtlas* FontFNT::newFontAtlas() {
    TextureCache* cache = Director::getInstance()->getTextureCache();
    if (!cache) return nullptr;
    // Held by a smart pointer so that the early return below frees the atlas together with the
    // pages already added.
    auto atlas = RefPtr<FontAtlas>::adopt(new (std::nothrow) FontAtlas(this));
    if (!atlas) return nullptr;
    for (const auto& [id, path] : _pages) {
        Texture2D* texture = cache->addImage(path);
        if (!texture) return nullptr;
        // The page id serves as the texture slot, matching the textureID given to the letters
        // below.
        atlas->addTexture(texture, id);
    }
    const float scale = contentScale();
    for (const auto& [letter, def] : _chars) {
        FontLetterDefinition letterDef;
        // Texture positions stay in pixels while the sizes, offsets and advance become points: at
        // a content scale of 2, a letter 24 pixels wide gets width 12.
        letterDef.u = def.rect.origin.x;
        letterDef.v = def.rect.origin.y;
        letterDef.width = def.rect.size.width / scale;
        letterDef.height = def.rect.size.height / scale;
        letterDef.offsetX = def.xOffset / scale;
        letterDef.offsetY = def.yOffset / scale;
        letterDef.xAdvance = def.xAdvance / scale;
        letterDef.textureID = def.page;
        letterDef.validDefinition = true;
        atlas->addLetterDefinition(letter, letterDef);
    }
    atlas->setLineHeight(getLineHeight());
    return atlas.detach();  // the caller's reference
}

// Pairs without an entry need no adjustment and give 0.
float FontFNT::getKerning(char32_t first, char32_t second) const {
    auto it = _kernings.find({first, second});
    return it == _kernings.end() ? 0.0f : it->second / contentScale();
}

float FontFNT::getLineHeight() const {
    return _commonLineHeight / contentScale();
}

}  // namespace engine
