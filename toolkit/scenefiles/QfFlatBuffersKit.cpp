/*
 * Turns FlatBuffers string fields into texts and geometry values. The geometry getters share one
 * helper, parsed, which settles absent and empty fields and hands other text to the matching
 * string kit parser; getString stands apart because an empty text is a valid answer there.
 */
#include "toolkit/scenefiles/QfFlatBuffersKit.h"

#include "foundation/QfStringKit.h"

namespace {

// The default is used only for a null or empty field; it is not passed to the parser, so what
// malformed text yields is up to the parser. The separator is given explicitly because a call
// through a function pointer cannot use default arguments.
template <class T, class Parse>
T parsed(const flatbuffers::String* field, const T& def, Parse parse) {
    if (!field || field->size() == 0) return def;
    return parse(std::string(field->c_str(), field->size()), ',');
}

}  // namespace

std::string QfFlatBuffersKit::getString(const flatbuffers::String* field, const std::string& def) {
    // Only null selects the default, so an empty field gives "" here, while getVec2 would return
    // its default for the same field.
    if (!field) return def;
    return std::string(field->c_str(), field->size());
}

engine::Vec2 QfFlatBuffersKit::getVec2(const flatbuffers::String* field, const engine::Vec2& def) {
    return parsed(field, def, &QfStringKit::toVec2);
}

engine::Size QfFlatBuffersKit::getSize(const flatbuffers::String* field, const engine::Size& def) {
    return parsed(field, def, &QfStringKit::toSize);
}

engine::Rect QfFlatBuffersKit::getRect(const flatbuffers::String* field, const engine::Rect& def) {
    return parsed(field, def, &QfStringKit::toRect);
}

engine::Color3B QfFlatBuffersKit::getColor3B(const flatbuffers::String* field, const engine::Color3B& def) {
    return parsed(field, def, &QfStringKit::toColor3B);
}

engine::Color4B QfFlatBuffersKit::getColor4B(const flatbuffers::String* field, const engine::Color4B& def) {
    return parsed(field, def, &QfStringKit::toColor4B);
}

QfEdgeInsets QfFlatBuffersKit::getEdgeInsets(const flatbuffers::String* field, const QfEdgeInsets& def) {
    return parsed(field, def, &QfStringKit::toEdgeInsets);
}

QfColorTransform QfFlatBuffersKit::getColorTransform(const flatbuffers::String* field,
                                                     const QfColorTransform& def) {
    return parsed(field, def, &QfStringKit::toColorTransform);
}
