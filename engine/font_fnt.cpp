#include "engine/font_fnt.h"

#include <cmath>
#include <cstdlib>
#include <new>
#include <sstream>
#include <unordered_map>

#include "engine/director.h"
#include "engine/file_utils.h"
#include "engine/font_atlas.h"
#include "engine/texture2d.h"
#include "engine/texture_cache.h"

namespace engine {

namespace {

using Fields = std::unordered_map<std::string, std::string>;

// "tag key=value key="quoted value" ..." -> tag and fields.
std::string parseLine(const std::string& line, Fields* fields) {
    size_t i = 0;
    const size_t n = line.size();
    auto skipSpaces = [&] {
        while (i < n && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    };
    skipSpaces();
    const size_t tagStart = i;
    while (i < n && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
    std::string tag = line.substr(tagStart, i - tagStart);
    while (true) {
        skipSpaces();
        if (i >= n) break;
        const size_t keyStart = i;
        while (i < n && line[i] != '=' && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
        std::string key = line.substr(keyStart, i - keyStart);
        std::string value;
        if (i < n && line[i] == '=') {
            ++i;
            if (i < n && line[i] == '"') {
                const size_t end = line.find('"', i + 1);
                const size_t stop = end == std::string::npos ? n : end;
                value = line.substr(i + 1, stop - i - 1);
                i = end == std::string::npos ? n : end + 1;
            } else {
                const size_t valueStart = i;
                while (i < n && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
                value = line.substr(valueStart, i - valueStart);
            }
        }
        if (!key.empty()) (*fields)[key] = value;
    }
    return tag;
}

float number(const Fields& fields, const char* key, float fallback = 0.0f) {
    auto it = fields.find(key);
    if (it == fields.end() || it->second.empty()) return fallback;
    return std::strtof(it->second.c_str(), nullptr);
}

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
    FontFNT* font = new (std::nothrow) FontFNT();
    if (!font) return nullptr;
    font->_filePath = fullPath;
    if (!font->parse(text, imageOffset)) {
        delete font;
        return nullptr;
    }
    font->autorelease();
    return font;
}

bool FontFNT::parse(const std::string& text, const Vec2& imageOffset) {
    bool haveCommon = false;
    std::istringstream lines(text);
    std::string line;
    const std::string folder = folderOf(_filePath);
    while (std::getline(lines, line)) {
        Fields fields;
        const std::string tag = parseLine(line, &fields);
        if (tag == "info") {
            _originalFontSize = std::fabs(number(fields, "size"));
        } else if (tag == "common") {
            _commonLineHeight = number(fields, "lineHeight");
            _base = number(fields, "base");
            haveCommon = true;
        } else if (tag == "page") {
            auto file = fields.find("file");
            if (file == fields.end() || file->second.empty()) return false;
            _pages[static_cast<int>(number(fields, "id"))] = folder + file->second;
        } else if (tag == "char") {
            CharDef def;
            def.rect = Rect(number(fields, "x") + imageOffset.x, number(fields, "y") + imageOffset.y,
                            number(fields, "width"), number(fields, "height"));
            def.xOffset = number(fields, "xoffset");
            def.yOffset = number(fields, "yoffset");
            def.xAdvance = number(fields, "xadvance");
            def.page = static_cast<int>(number(fields, "page"));
            const float id = number(fields, "id", -1.0f);
            if (id < 0.0f) continue;
            _chars[static_cast<char32_t>(id)] = def;
        } else if (tag == "kerning") {
            const auto first = static_cast<char32_t>(number(fields, "first"));
            const auto second = static_cast<char32_t>(number(fields, "second"));
            _kernings[{first, second}] = number(fields, "amount");
        }
    }
    if (!haveCommon || _pages.empty() || _chars.empty()) return false;
    for (const auto& [letter, def] : _chars) {
        if (!_pages.count(def.page)) return false;
    }
    return true;
}

FontAtlas* FontFNT::newFontAtlas() {
    TextureCache* cache = Director::getInstance()->getTextureCache();
    if (!cache) return nullptr;
    FontAtlas* atlas = new (std::nothrow) FontAtlas(this);
    if (!atlas) return nullptr;
    for (const auto& [id, path] : _pages) {
        Texture2D* texture = cache->addImage(path);
        if (!texture) {
            atlas->release();
            return nullptr;
        }
        atlas->addTexture(texture, id);
    }
    const float scale = contentScale();
    for (const auto& [letter, def] : _chars) {
        FontLetterDefinition letterDef;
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
    return atlas;
}

float FontFNT::getKerning(char32_t first, char32_t second) const {
    auto it = _kernings.find({first, second});
    return it == _kernings.end() ? 0.0f : it->second / contentScale();
}

float FontFNT::getLineHeight() const {
    return _commonLineHeight / contentScale();
}

}  // namespace engine
