#pragma once

#include <flatbuffers/flatbuffers.h>

#include <string>

#include "engine/geometry.h"
#include "foundation/QfGeometry.h"

// Texts and engine values out of FlatBuffers string fields, with the caller's default for an absent field.
// Geometry is read as comma-separated numbers by the string kit's parsers; an empty text is the default
// too.
class QfFlatBuffersKit {
  public:
    QfFlatBuffersKit() = delete;

    // Every stored byte, embedded zero bytes included; a present empty string is "", not the default.
    static std::string getString(const flatbuffers::String* field, const std::string& def = "");

    static engine::Vec2 getVec2(const flatbuffers::String* field, const engine::Vec2& def);
    static engine::Size getSize(const flatbuffers::String* field, const engine::Size& def);
    static engine::Rect getRect(const flatbuffers::String* field, const engine::Rect& def);
    static engine::Color3B getColor3B(const flatbuffers::String* field, const engine::Color3B& def);
    static engine::Color4B getColor4B(const flatbuffers::String* field, const engine::Color4B& def);
    // top, left, bottom, right.
    static QfEdgeInsets getEdgeInsets(const flatbuffers::String* field, const QfEdgeInsets& def);
    static QfColorTransform getColorTransform(const flatbuffers::String* field, const QfColorTransform& def);
};
