#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/map.h"
#include "engine/sprite_frame.h"
#include "engine/value.h"

namespace engine {

class Texture2D;

// The sprite frames known by name, most of them read from sprite-sheet property lists.
//
// A sprite sheet is a dictionary with "frames" (frame name -> frame dictionary) and optional "metadata",
// whose "format" (0 when absent) says how frames are written; other formats are refused:
//   0: "x", "y", "width", "height", "offsetX", "offsetY", "originalWidth", "originalHeight" (numbers);
//   1: "frame" "{{x,y},{w,h}}", "offset" "{x,y}", "sourceSize" "{w,h}";
//   2: as 1, with "rotated" (bool);
//   3: "textureRect", "spriteOffset", "textureRotated", "spriteSourceSize", optionally "spriteSize" (the
//      rectangle's size when given) and "aliases" (more names for the frame).
// Values are in points. A frame entry that cannot be read is skipped. The texture is the metadata's
// "textureFileName" taken beside the list as named (so a relative list name gives a relative texture name,
// resolved like any other), else the list's name with its extension replaced by ".png"; it is loaded
// through the director's texture cache, and a list whose texture does not load adds nothing.
//
// A list is remembered by its resolved path: loading it again changes nothing, and its frames can be
// removed together. A name loaded again replaces the earlier frame. Removing a frame of a list makes the
// list count as not loaded, so that loading it again restores the frame. Rendering thread only.
class SpriteFrameCache {
  public:
    static SpriteFrameCache* getInstance();
    static void destroyInstance();

    SpriteFrameCache() = default;
    SpriteFrameCache(const SpriteFrameCache&) = delete;
    SpriteFrameCache& operator=(const SpriteFrameCache&) = delete;

    // True when the list's frames are in the cache afterwards (also when they were already).
    bool addSpriteFramesWithFile(const std::string& plist);
    // With the texture given, in place of the one the list names.
    bool addSpriteFramesWithFile(const std::string& plist, const std::string& textureFileName);
    bool addSpriteFramesWithFile(const std::string& plist, Texture2D* texture);
    // A sheet already read; not remembered as a file.
    bool addSpriteFramesWithDictionary(const ValueMap& dictionary, Texture2D* texture);
    bool isSpriteFramesWithFileLoaded(const std::string& plist) const;

    // Null frames and empty names are ignored.
    void addSpriteFrame(SpriteFrame* frame, const std::string& name);
    // By name, then by alias; null when unknown.
    SpriteFrame* getSpriteFrameByName(const std::string& name) const;
    size_t getSpriteFrameCount() const { return _frames.size(); }

    // The frame of the name or alias, with its aliases.
    void removeSpriteFrameByName(const std::string& name);
    // The frames the list added that are still the cached ones under their names.
    void removeSpriteFramesFromFile(const std::string& plist);
    void removeSpriteFramesFromTexture(Texture2D* texture);
    // Frames nothing but the cache holds.
    void removeUnusedSpriteFrames();
    void removeSpriteFrames();

  private:
    // A frame a list added, told apart from later frames of the same name by its serial.
    struct Loaded {
        std::string name;
        unsigned long long serial;
    };

    bool loadFile(const std::string& plist, const std::string& textureFileName, Texture2D* texture);
    bool addFrames(const ValueMap& dictionary, Texture2D* texture, std::vector<Loaded>* added);
    void insertFrame(const std::string& name, SpriteFrame* frame);
    void removeFrame(const std::string& name);

    Map<std::string, SpriteFrame*> _frames;
    std::unordered_map<std::string, std::string> _aliases;         // alias -> frame name
    std::unordered_map<std::string, std::vector<Loaded>> _files;   // resolved list path -> its frames
    std::unordered_map<std::string, unsigned long long> _serials;  // name -> serial of its frame
    unsigned long long _nextSerial = 1;
};

}  // namespace engine
