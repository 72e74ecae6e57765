/*
 * Turns raw file fields into engine values and holds the stack of files being loaded, which log
 * lines use to say where a value came from. Fixed-size vectors are accepted only at their exact
 * length and otherwise read as absent, so callers can leave a node's setting alone. Positions and
 * sizes go on to RapidCCB's unit conversion.
 */
#include "toolkit/scenefiles/RapidCCBFields.h"

#include <cstdarg>
#include <cstdio>

#include "engine/director.h"
#include "engine/log.h"
#include "engine/sprite_frame_cache.h"
#include "foundation/QfStringKit.h"
#include "toolkit/scenefiles/QfFlatBuffersKit.h"
#include "toolkit/scenefiles/RapidCCB.h"

namespace ccb {

namespace {

const char* const kLogTag = "RapidCCB";

}  // namespace

std::vector<std::string>& filesInProgress() {
    static std::vector<std::string> files;
    return files;
}

// The message is cut at 511 characters, since vsnprintf stays within the buffer. The file is the
// innermost one in progress, blank outside a load, and null props give a blank node name.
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

float contentScaleFactor() {
    return engine::Director::getInstance()->getContentScaleFactor();
}

// The negated test also catches NaN. The bounds are those of a 32-bit unsigned, outside which the
// cast would be undefined. A fraction is dropped: 1.9 gives 1, while -1 gives ~0u.
unsigned unitOf(float value) {
    if (!(value >= 0.0f && value < 4294967296.0f)) return ~0u;
    return static_cast<unsigned>(value);
}

// The fraction is cut, not rounded: 0.5 scales to 127.5 and gives 127. The negated test sends NaN
// to 0 together with negative values.
uint8_t byteOf(float value) {
    const float scaled = value * 255.0f;
    if (!(scaled > 0.0f)) return 0;
    if (scaled >= 255.0f) return 255;
    return static_cast<uint8_t>(scaled);
}

std::optional<engine::Vec2> vec2Of(const FloatVector* vector) {
    auto v = floats<2>(vector);
    if (!v) return std::nullopt;
    return engine::Vec2((*v)[0], (*v)[1]);
}

std::optional<Pair> names(const StringVector* vector) {
    if (!vector || vector->size() != 2) return std::nullopt;
    return Pair{QfStringKit::removePath(QfFlatBuffersKit::getString(vector->Get(0))),
                QfStringKit::removePath(QfFlatBuffersKit::getString(vector->Get(1)))};
}

std::string text(const flatbuffers::String* field) {
    return QfFlatBuffersKit::getString(field);
}

std::string fileName(const flatbuffers::String* field) {
    return QfStringKit::removePath(text(field));
}

engine::Vec2 position(const std::array<float, 5>& v, const engine::Size& reference) {
    return RapidCCB::convertPosition(v[0], v[1], v[2], v[3], v[4], reference);
}

engine::Size size(const std::array<float, 4>& v, const engine::Size& reference) {
    return RapidCCB::convertSize(v[0], v[1], v[2], v[3], reference);
}

engine::Color3B color3(const std::array<float, 3>& v) {
    return engine::Color3B(byteOf(v[0]), byteOf(v[1]), byteOf(v[2]));
}

engine::Color4B color4(const std::array<float, 4>& v) {
    return engine::Color4B(byteOf(v[0]), byteOf(v[1]), byteOf(v[2]), byteOf(v[3]));
}

void addSpriteSheet(const std::string& sheet) {
    if (!sheet.empty()) engine::SpriteFrameCache::getInstance()->addSpriteFramesWithFile(sheet);
}

std::optional<std::array<int, 2>> ints2(const flatbuffers::Vector<int32_t>* vector) {
    if (!vector || vector->size() != 2) return std::nullopt;
    return std::array<int, 2>{vector->Get(0), vector->Get(1)};
}

}  // namespace ccb
