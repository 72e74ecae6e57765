#pragma once

// Pieces the scene loader's source files share: the node kinds, the files being read, and the readers of
// the file's fields.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/geometry.h"
#include "schemas/rapidccb_generated.h"

namespace ccb {

using FloatVector = flatbuffers::Vector<float>;
using StringVector = flatbuffers::Vector<flatbuffers::Offset<flatbuffers::String>>;

// The node kinds of the file ("type"), each with the classes that may stand for it.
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

// The files being loaded, outermost first: a file met again inside itself closes a loop.
std::vector<std::string>& filesInProgress();

// One log line naming the file being read and the node.
void warn(const rapidccb::Props* props, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

float contentScaleFactor();

// Units and kinds are whole numbers stored as floats; anything that is no such number is no known unit.
unsigned unitOf(float value);

// Channel values 0..1 scaled to bytes; out-of-range values are clamped rather than wrapped.
uint8_t byteOf(float value);

// A vector of exactly N floats; nothing for a missing vector or one of another length.
template <size_t N>
std::optional<std::array<float, N>> floats(const FloatVector* vector) {
    if (!vector || vector->size() != N) return std::nullopt;
    std::array<float, N> values;
    for (size_t i = 0; i < N; ++i) values[i] = vector->Get(static_cast<flatbuffers::uoffset_t>(i));
    return values;
}

std::optional<engine::Vec2> vec2Of(const FloatVector* vector);

struct Pair {
    std::string first;
    std::string second;
};

// A pair of file names, each reduced to its last path component.
std::optional<Pair> names(const StringVector* vector);

std::string text(const flatbuffers::String* field);
// The last path component of the text.
std::string fileName(const flatbuffers::String* field);

// The file's position {x, y, corner, x unit, y unit} and size {width, height, width unit, height unit}
// against the reference size, by the unit rules of RapidCCB::convertPosition and convertSize.
engine::Vec2 position(const std::array<float, 5>& v, const engine::Size& reference);
engine::Size size(const std::array<float, 4>& v, const engine::Size& reference);
engine::Color3B color3(const std::array<float, 3>& v);
engine::Color4B color4(const std::array<float, 4>& v);
// A pair of ints (a blend function); nothing for a missing vector or one of another length.
std::optional<std::array<int, 2>> ints2(const flatbuffers::Vector<int32_t>* vector);

// Loads the sprite sheet's frames into the engine's frame cache; nothing for an empty name.
void addSpriteSheet(const std::string& sheet);

}  // namespace ccb
