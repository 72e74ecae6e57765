/*
 * Turns sprite-sheet dictionaries into named frames and keeps the tables by which frames are
 * found, replaced and removed. File and dictionary loads meet in addFrames, which reads each entry
 * with readFrame and stores the result through insertFrame, where every insertion gets a new
 * serial. A list's record in _files pairs frame names with those serials, so a frame that has
 * since been replaced is not taken for the list's own. Targeted removals go through removeFrame,
 * which keeps _frames, _serials, _aliases and _files in step.
 */
#include "engine/sprite_frame_cache.h"

#include <cmath>
#include <cstdlib>
#include <iterator>
#include <memory>

#include "engine/director.h"
#include "engine/file_utils.h"
#include "engine/texture2d.h"
#include "engine/texture_cache.h"

namespace engine {

namespace {

// Holds the instance in a function-local static, so it is made on first use and can be reset and
// made again.
std::unique_ptr<SpriteFrameCache>& instance() {
    static std::unique_ptr<SpriteFrameCache> cache;
    return cache;
}

// The numbers of "{{x,y},{w,h}}", "{x,y}" and the like, in order; false unless there are exactly `count`.
bool readNumbers(const std::string& text, float* out, int count) {
    int found = 0;
    const char* p = text.c_str();
    // Braces, commas and blanks all count as separators and their nesting is not checked:
    // "{{2,4},{30,40}}" gives 2, 4, 30, 40.
    while (*p) {
        if (*p == '{' || *p == '}' || *p == ',' || *p == ' ' || *p == '\t') {
            ++p;
            continue;
        }
        char* end = nullptr;
        const float value = std::strtof(p, &end);
        // strtof leaves end at p when no number starts there, which would otherwise loop forever.
        // The count test comes before the store, so a surplus number never lands past the end of
        // out.
        if (end == p || !std::isfinite(value) || found == count) return false;
        out[found++] = value;
        p = end;
    }
    return found == count;
}

// Returns a pointer into the map, valid only while that entry exists; null lets callers tell an
// absent key from a zero or empty value.
const Value* find(const ValueMap& map, const char* key) {
    auto it = map.find(key);
    return it == map.end() ? nullptr : &it->second;
}

// Parses into a local array first, so the caller's rectangle keeps its value when the key is
// absent or malformed.
bool readRect(const ValueMap& map, const char* key, Rect* rect) {
    const Value* value = find(map, key);
    float n[4];
    if (!value || !readNumbers(value->asString(), n, 4)) return false;
    *rect = Rect(n[0], n[1], n[2], n[3]);
    return true;
}

bool readVec2(const ValueMap& map, const char* key, Vec2* point) {
    const Value* value = find(map, key);
    float n[2];
    if (!value || !readNumbers(value->asString(), n, 2)) return false;
    *point = Vec2(n[0], n[1]);
    return true;
}

bool readSize(const ValueMap& map, const char* key, Size* size) {
    Vec2 pair;
    if (!readVec2(map, key, &pair)) return false;
    *size = Size(pair.x, pair.y);
    return true;
}

float number(const ValueMap& map, const char* key) {
    const Value* value = find(map, key);
    return value ? value->asFloat() : 0.0f;
}

bool flag(const ValueMap& map, const char* key) {
    const Value* value = find(map, key);
    return value && value->asBool();
}

// The values of one entry before a frame is made of them; a field that readFrame leaves alone
// keeps its default.
struct FrameValues {
    Rect rect;
    bool rotated = false;
    Vec2 offset;
    Size originalSize;
};

// May return false with some fields already set, so the caller must drop the values on failure.
bool readFrame(const ValueMap& entry, int format, FrameValues* out) {
    switch (format) {
        case 0:
            out->rect =
                Rect(number(entry, "x"), number(entry, "y"), number(entry, "width"), number(entry, "height"));
            out->offset = Vec2(number(entry, "offsetX"), number(entry, "offsetY"));
            // Original sizes may be written negative; -64 is taken as 64.
            out->originalSize =
                Size(std::fabs(number(entry, "originalWidth")), std::fabs(number(entry, "originalHeight")));
            return true;
        case 1:
        case 2:
            if (!readRect(entry, "frame", &out->rect)) return false;
            // An absent offset keeps the default, but one that is present and malformed rejects
            // the entry. An unreadable source size only falls back to the rectangle's size, as for
            // an untrimmed image.
            if (find(entry, "offset") && !readVec2(entry, "offset", &out->offset)) return false;
            if (!readSize(entry, "sourceSize", &out->originalSize)) out->originalSize = out->rect.size;
            out->rotated = format == 2 && flag(entry, "rotated");
            return true;
        case 3: {
            if (!readRect(entry, "textureRect", &out->rect)) return false;
            Size spriteSize;
            // Replaces the size only: textureRect "{{2,2},{40,30}}" with spriteSize "{30,40}"
            // gives origin 2,2 and size 30 by 40. This must precede the original size's fallback,
            // which copies the rectangle's size.
            if (readSize(entry, "spriteSize", &spriteSize)) out->rect.size = spriteSize;
            if (find(entry, "spriteOffset") && !readVec2(entry, "spriteOffset", &out->offset)) return false;
            if (!readSize(entry, "spriteSourceSize", &out->originalSize)) out->originalSize = out->rect.size;
            out->rotated = flag(entry, "textureRotated");
            return true;
        }
        default:
            return false;
    }
}

// Keeps the trailing slash so that a file name can be appended: "ui/menu.plist" gives "ui/", and a
// bare "menu.plist" gives an empty string.
std::string folderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string withPngExtension(const std::string& path) {
    const size_t dot = path.find_last_of('.');
    const size_t slash = path.find_last_of('/');
    // A dot before the last slash belongs to a folder, not an extension: "v1.2/menu" becomes
    // "v1.2/menu.png", while "ui/menu.plist" becomes "ui/menu.png".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path + ".png";
    return path.substr(0, dot) + ".png";
}

}  // namespace

SpriteFrameCache* SpriteFrameCache::getInstance() {
    auto& cache = instance();
    if (!cache) cache = std::make_unique<SpriteFrameCache>();
    return cache.get();
}

// Pointers from getInstance end here; the next getInstance call makes a new, empty cache.
void SpriteFrameCache::destroyInstance() {
    instance().reset();
}

bool SpriteFrameCache::addSpriteFramesWithFile(const std::string& plist) {
    return loadFile(plist, std::string(), nullptr);
}

bool SpriteFrameCache::addSpriteFramesWithFile(const std::string& plist, const std::string& textureFileName) {
    // An empty name would tell loadFile to work the texture out from the list, so it is refused
    // here.
    if (textureFileName.empty()) return false;
    return loadFile(plist, textureFileName, nullptr);
}

bool SpriteFrameCache::addSpriteFramesWithFile(const std::string& plist, Texture2D* texture) {
    // A null texture would likewise make loadFile load one of its own choosing.
    if (!texture) return false;
    return loadFile(plist, std::string(), texture);
}

bool SpriteFrameCache::isSpriteFramesWithFileLoaded(const std::string& plist) const {
    const std::string path = FileUtils::getInstance()->fullPathForFilename(plist);
    return !path.empty() && _files.count(path) != 0;
}

// The texture comes from the first of these at hand: the texture argument, the name argument, the
// metadata's name, the list's own name with ".png".
bool SpriteFrameCache::loadFile(const std::string& plist, const std::string& textureFileName,
                                Texture2D* texture) {
    if (plist.empty()) return false;
    FileUtils* files = FileUtils::getInstance();
    const std::string path = files->fullPathForFilename(plist);
    if (path.empty()) return false;
    if (_files.count(path)) return true;

    const ValueMap dictionary = files->getValueMapFromFile(path);
    const Value* frames = find(dictionary, "frames");
    // Checked before the texture is loaded, so a file that is no sprite sheet does not bring a
    // texture into the texture cache.
    if (!frames || frames->getType() != Value::Type::MAP) return false;

    if (!texture) {
        std::string textureName = textureFileName;
        if (textureName.empty()) {
            const Value* metadata = find(dictionary, "metadata");
            const Value* named = metadata ? find(metadata->asValueMap(), "textureFileName") : nullptr;
            const std::string fileName = named ? named->asString() : std::string();
            if (fileName.empty()) {
                textureName = withPngExtension(plist);
            } else {
                // For list "ui/menu.plist", the name "menu.png" becomes "ui/menu.png"; a name
                // starting with a slash is used as it stands.
                textureName = fileName.front() == '/' ? fileName : folderOf(plist) + fileName;
            }
        }
        TextureCache* cache = Director::getInstance()->getTextureCache();
        texture = cache ? cache->addImage(textureName) : nullptr;
        if (!texture) return false;
    }

    std::vector<Loaded> added;
    // Recorded only after success. addFrames fails only before its first insertion, so a refused
    // list leaves no frames behind.
    if (!addFrames(dictionary, texture, &added)) return false;
    _files[path] = std::move(added);
    return true;
}

bool SpriteFrameCache::addSpriteFramesWithDictionary(const ValueMap& dictionary, Texture2D* texture) {
    return texture && addFrames(dictionary, texture, nullptr);
}

// Returns true even when single entries were skipped. The added list may be null, for sheets that
// are not remembered as files.
bool SpriteFrameCache::addFrames(const ValueMap& dictionary, Texture2D* texture, std::vector<Loaded>* added) {
    const Value* frames = find(dictionary, "frames");
    if (!frames || frames->getType() != Value::Type::MAP) return false;
    int format = 0;
    if (const Value* metadata = find(dictionary, "metadata")) {
        if (const Value* value = find(metadata->asValueMap(), "format")) format = value->asInt();
    }
    if (format < 0 || format > 3) return false;

    for (const auto& [name, value] : frames->asValueMap()) {
        if (name.empty() || value.getType() != Value::Type::MAP) continue;
        const ValueMap& entry = value.asValueMap();
        FrameValues values;
        if (!readFrame(entry, format, &values)) continue;
        SpriteFrame* frame = SpriteFrame::createWithTexture(texture, values.rect, values.rotated,
                                                            values.offset, values.originalSize);
        if (!frame) continue;
        insertFrame(name, frame);
        // Reads back the serial that insertFrame has just given, so the pair names this very
        // insertion.
        if (added) added->push_back({name, _serials[name]});
        if (format == 3) {
            if (const Value* aliases = find(entry, "aliases")) {
                for (const Value& alias : aliases->asValueVector()) {
                    const std::string aliasName = alias.asString();
                    // An alias already in use is redirected to this frame.
                    if (!aliasName.empty()) _aliases[aliasName] = name;
                }
            }
        }
    }
    return true;
}

void SpriteFrameCache::addSpriteFrame(SpriteFrame* frame, const std::string& name) {
    if (!frame || name.empty()) return;
    insertFrame(name, frame);
}

// The new serial cuts the link to earlier lists: if one list stored "hero" under serial 5 and
// another replaces it under 9, removing the first list leaves the frame of serial 9. Aliases point
// at names, so they now lead to the new frame.
void SpriteFrameCache::insertFrame(const std::string& name, SpriteFrame* frame) {
    _frames.insert(name, frame);
    _serials[name] = _nextSerial++;
}

SpriteFrame* SpriteFrameCache::getSpriteFrameByName(const std::string& name) const {
    // Frame names win over aliases. An alias is followed one step only, since it maps straight to
    // a frame name.
    if (SpriteFrame* frame = _frames.at(name)) return frame;
    auto alias = _aliases.find(name);
    return alias == _aliases.end() ? nullptr : _frames.at(alias->second);
}

// The name must not refer to a string stored in the tables, because entries are erased while it is
// still being compared.
void SpriteFrameCache::removeFrame(const std::string& name) {
    auto serial = _serials.find(name);
    if (serial == _serials.end()) return;
    const unsigned long long current = serial->second;
    // Forgets the list that supplied the current frame, so it can be loaded again. Lists whose
    // frame of this name was replaced earlier have another serial and stay.
    for (auto file = _files.begin(); file != _files.end();) {
        bool holds = false;
        for (const Loaded& loaded : file->second)
            holds = holds || (loaded.name == name && loaded.serial == current);
        file = holds ? _files.erase(file) : std::next(file);
    }
    for (auto alias = _aliases.begin(); alias != _aliases.end();)
        alias = alias->second == name ? _aliases.erase(alias) : std::next(alias);
    _serials.erase(serial);
    _frames.erase(name);
}

void SpriteFrameCache::removeSpriteFrameByName(const std::string& name) {
    if (_frames.contains(name)) {
        removeFrame(name);
        return;
    }
    auto alias = _aliases.find(name);
    // Passes a copy, because removeFrame erases this alias entry and the string in it.
    if (alias != _aliases.end()) removeFrame(std::string(alias->second));
}

void SpriteFrameCache::removeSpriteFramesFromFile(const std::string& plist) {
    const std::string path = FileUtils::getInstance()->fullPathForFilename(plist);
    auto file = _files.find(path);
    if (path.empty() || file == _files.end()) return;
    // Takes the records out of _files before the loop, since removeFrame erases from _files any
    // list that still matches and would destroy the vector being walked.
    const std::vector<Loaded> loaded = std::move(file->second);
    _files.erase(file);
    for (const Loaded& entry : loaded) {
        auto serial = _serials.find(entry.name);
        // Skips names that were removed or given another frame since the list was loaded.
        if (serial != _serials.end() && serial->second == entry.serial) removeFrame(entry.name);
    }
}

void SpriteFrameCache::removeSpriteFramesFromTexture(Texture2D* texture) {
    // Names are gathered first because removeFrame erases from _frames, which must not happen
    // during the walk over it. The next method does the same.
    std::vector<std::string> names;
    for (const auto& [name, frame] : _frames)
        if (frame->getLoadedTexture() == texture) names.push_back(name);
    for (const std::string& name : names) removeFrame(name);
}

void SpriteFrameCache::removeUnusedSpriteFrames() {
    std::vector<std::string> names;
    for (const auto& [name, frame] : _frames)
        if (frame->getReferenceCount() == 1) names.push_back(name);
    for (const std::string& name : names) removeFrame(name);
}

// _nextSerial keeps running, so serials are not reused after the tables are emptied.
void SpriteFrameCache::removeSpriteFrames() {
    _frames.clear();
    _serials.clear();
    _aliases.clear();
    _files.clear();
}

}  // namespace engine
