#pragma once

#include <string>

#include "engine/ref.h"

// The one mapping between JSON text and value trees (QfMap, QfVector, QfValue).
//
// Reading: objects become QfMap (a later duplicate name wins), arrays QfVector, strings text values (cut at
// the first NUL), numbers that fit 32 bits ints (2147483648..4294967295 keep their bits: 4294967295 reads as
// -1), other numbers with a fraction or exponent doubles, true/false bools. null and integers beyond 32 bits
// map to nothing: the member or element is left out. Integers too long for 64 bits are parsed as doubles.
//
// Writing: exactly a QfMap gives an object (iteration order), exactly a QfVector an array (an element that
// maps to nothing is written as null), exactly a QfValue of kind int, float (widened to double), double, bool
// or text its JSON form. NaN and infinities are written as null so the document stays valid. Every other kind
// (none, byte, unsigned, containers inside a QfValue) and any other object is written as null, so an
// unsigned root gives the empty text.
class QfSerializeKit {
  public:
    QfSerializeKit() = delete;

    // Containers nested deeper than this are refused, in both directions: external text must not be able
    // to exhaust the stack, and a tree holding itself must not write forever.
    static constexpr int kMaxDepth = 512;

    // The JSON text of a tree; compact, or indented by 4 spaces per level when pretty. The empty text when
    // the object is null, the root maps to null, or the tree is nested deeper than kMaxDepth.
    static std::string serialize(engine::Ref* object, bool pretty);

    // The root of the tree, or null for empty or invalid text (trailing characters included), a root that
    // maps to nothing, or containers nested deeper than kMaxDepth. Every node below the root is autoreleased;
    // the root is autoreleased only when asked, else the caller owns one reference.
    static engine::Ref* deserialize(const std::string& text, bool autorelease);
};

// An overridable front of the kit for callers that hold a serializer object; writes compact text.
class QfJSONSerializer {
  public:
    virtual ~QfJSONSerializer();
    virtual engine::Ref* deserialize(const std::string& text, bool autorelease);
    virtual std::string serialize(engine::Ref* object);
};
