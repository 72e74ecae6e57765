/*
 * Parses JSON text into a RapidJSON document and reads typed values out of it with defaults. Text
 * passes through a reader whose events go by way of a depth guard into the document; an error at
 * any stage leaves the document null. Each getter first looks its value up, by key or by index,
 * giving a null pointer when absent, and then lets Read check the JSON type and convert. Maps and
 * arrays therefore share the same conversion rules.
 */
#include "foundation/QfJSONKit.h"

#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>

#include "engine/file_utils.h"
#include "foundation/QfFileKit.h"
#include "foundation/QfSerializeKit.h"
#include "foundation/QfStringKit.h"

namespace {

// Forwards parser events to a handler, refusing containers nested deeper than the limit so that external
// text cannot drive the recursive parser into the ground.
template <class Handler>
class DepthGuard {
  public:
    // Keeps a reference to the handler, so the handler must outlive the guard.
    DepthGuard(Handler& handler, int maxDepth) : _handler(handler), _maxDepth(maxDepth) {}

    bool Null() { return _handler.Null(); }
    bool Bool(bool b) { return _handler.Bool(b); }
    bool Int(int i) { return _handler.Int(i); }
    bool Uint(unsigned u) { return _handler.Uint(u); }
    bool Int64(int64_t i) { return _handler.Int64(i); }
    bool Uint64(uint64_t u) { return _handler.Uint64(u); }
    bool Double(double d) { return _handler.Double(d); }
    bool RawNumber(const char* s, rapidjson::SizeType n, bool copy) { return _handler.RawNumber(s, n, copy); }
    // The copy flag has to pass through unchanged: it tells the document to make its own copy of
    // the characters, which would otherwise point into storage of the reader that is soon gone.
    bool String(const char* s, rapidjson::SizeType n, bool copy) { return _handler.String(s, n, copy); }
    bool Key(const char* s, rapidjson::SizeType n, bool copy) { return _handler.Key(s, n, copy); }
    // Returning false makes the reader stop with an error. Objects and arrays share one counter:
    // with a limit of 2, "[[1]]" passes, while a third opening bracket raises the depth to 3 and
    // is refused before the handler hears of it.
    bool StartObject() { return ++_depth <= _maxDepth && _handler.StartObject(); }
    bool EndObject(rapidjson::SizeType n) {
        // Only open containers count, so siblings do not add up: "[[],[],[]]" never goes deeper
        // than 2.
        --_depth;
        return _handler.EndObject(n);
    }
    bool StartArray() { return ++_depth <= _maxDepth && _handler.StartArray(); }
    bool EndArray(rapidjson::SizeType n) {
        --_depth;
        return _handler.EndArray(n);
    }

  private:
    Handler& _handler;
    const int _maxDepth;
    int _depth = 0;
};

// Generator for Document::Populate, which calls it with the document as handler and takes over the
// parsed root only when it returns true.
struct TextSource {
    const char* text;
    size_t length;

    template <class Handler>
    bool operator()(Handler& handler) {
        DepthGuard<Handler> guard(handler, QfSerializeKit::kMaxDepth);
        rapidjson::Reader reader(nullptr, 1024);
        rapidjson::MemoryStream stream(text, length);
        // Trailing whitespace is consumed by the reader, so it still passes the length check
        // below. For the four bytes "{}", NUL, "x" the reader stops at position 2, which is not 4,
        // and the text is rejected.
        if (reader.Parse(stream, guard).IsError()) return false;
        // The reader takes a NUL byte for the end; anything after one is trailing garbage.
        return stream.Tell() == length;
    }
};

// Checks the type first because FindMember may be called only on an object. The result points into
// the document and is valid only while that document lives unchanged.
const rapidjson::Value* member(const rapidjson::Value& object, const std::string& key) {
    if (!object.IsObject() || key.empty()) return nullptr;
    // StringRef borrows the key's characters instead of copying them, which needs no allocator;
    // the key outlives this local name.
    rapidjson::Value name(rapidjson::StringRef(key.data(), static_cast<rapidjson::SizeType>(key.size())));
    auto it = object.FindMember(name);
    return it == object.MemberEnd() ? nullptr : &it->value;
}

// Valid indexes run from 0 to Size() - 1. The sign is tested before the cast to the unsigned size
// type.
const rapidjson::Value* element(const rapidjson::Value& array, int index) {
    if (!array.IsArray() || index < 0 || static_cast<rapidjson::SizeType>(index) >= array.Size())
        return nullptr;
    return &array[static_cast<rapidjson::SizeType>(index)];
}

// The caller must have checked IsNumber. Integers are tried from narrow to wide and wrap to their
// low 32 bits, while values held as doubles are clamped: 3000000000 becomes -1294967296, but
// 3000000000.0 becomes INT_MAX.
int toInt(const rapidjson::Value& v) {
    if (v.IsInt()) return v.GetInt();
    if (v.IsUint()) return static_cast<int>(v.GetUint());
    if (v.IsInt64()) return static_cast<int>(static_cast<uint32_t>(v.GetInt64()));
    if (v.IsUint64()) return static_cast<int>(static_cast<uint32_t>(v.GetUint64()));
    const double d = v.GetDouble();
    // The limits are tested before the cast because converting an out-of-range double to int is
    // undefined. Inside them the cast drops the fraction, so -2.7 gives -2.
    if (d >= 2147483647.0) return INT_MAX;
    if (d <= -2147483648.0) return INT_MIN;
    return static_cast<int>(d);
}

// Narrowing a double outside the float range is undefined in C++, so such values are turned into
// infinities by hand: 1e39 gives positive infinity.
float toFloat(double d) {
    if (d > FLT_MAX) return std::numeric_limits<float>::infinity();
    if (d < -FLT_MAX) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(d);
}

// One reader for both kinds of container, fed the looked-up value (null when absent).
struct Read {
    // Borrowed from the document; null stands for an absent value, which is why each read tests it
    // before asking for the type.
    const rapidjson::Value* v;

    const rapidjson::Value* object(const rapidjson::Value* def) const { return v && v->IsObject() ? v : def; }
    const rapidjson::Value* array(const rapidjson::Value* def) const { return v && v->IsArray() ? v : def; }
    std::string string(const std::string& def) const { return v && v->IsString() ? v->GetString() : def; }
    // There is no conversion between JSON types: the string "5" gives the default, not 5.
    int integer(int def) const { return v && v->IsNumber() ? toInt(*v) : def; }
    // The type of the default selects the overload, so a float default narrows the number and a
    // double default keeps its full precision.
    float real(float def) const { return v && v->IsNumber() ? toFloat(v->GetDouble()) : def; }
    double real(double def) const { return v && v->IsNumber() ? v->GetDouble() : def; }
    // Only true and false count; the number 1 gives the default.
    bool boolean(bool def) const { return v && v->IsBool() ? v->GetBool() : def; }
    template <class T, class Parse>
    T geometry(const T& def, Parse parse) const {
        return v && v->IsString() ? parse(v->GetString(), ',') : def;
    }
};

}  // namespace

// The text needs no terminating NUL, since its length bounds the stream, and it may be freed after
// the call because the document holds copies of the strings.
rapidjson::Document QfJSONKit::parseText(const char* text, size_t length) {
    rapidjson::Document document(nullptr, 1024);
    if (!text || length == 0) return document;
    TextSource source{text, length};
    // When the source returns false, Populate leaves the document as it was constructed, which is
    // null.
    document.Populate(source);
    return document;
}

rapidjson::Document QfJSONKit::parseDocument(const std::string& name) {
    // Skips the path lookup, so an empty name is never resolved to a file.
    if (name.empty()) return parseText(nullptr, 0);
    const std::string text =
        engine::FileUtils::getInstance()->getStringFromFile(QfFileKit::getPathForResource(name.c_str()));
    return parseText(text.data(), text.size());
}

// QfJSONKit::Map

using JMap = QfJSONKit::Map;
using JArray = QfJSONKit::Array;

// The default pointer is returned as given, so the caller must keep its target alive as long as
// the result is used.
const rapidjson::Value* JMap::getObject(const rapidjson::Value& o, const std::string& k,
                                        const rapidjson::Value* d) {
    return Read{member(o, k)}.object(d);
}
const rapidjson::Value* JMap::getArray(const rapidjson::Value& o, const std::string& k,
                                       const rapidjson::Value* d) {
    return Read{member(o, k)}.array(d);
}
std::string JMap::getString(const rapidjson::Value& o, const std::string& k, const std::string& d) {
    return Read{member(o, k)}.string(d);
}
int JMap::getInt(const rapidjson::Value& o, const std::string& k, int d) {
    return Read{member(o, k)}.integer(d);
}
float JMap::getFloat(const rapidjson::Value& o, const std::string& k, float d) {
    return Read{member(o, k)}.real(d);
}
bool JMap::getBool(const rapidjson::Value& o, const std::string& k, bool d) {
    return Read{member(o, k)}.boolean(d);
}
double JMap::getDouble(const rapidjson::Value& o, const std::string& k, double d) {
    return Read{member(o, k)}.real(d);
}
// The parser is passed as a function, and its result type must match the default's, because both
// are returned from the same expression.
engine::Vec2 JMap::getVec2(const rapidjson::Value& o, const std::string& k, const engine::Vec2& d) {
    return Read{member(o, k)}.geometry(d, QfStringKit::toVec2);
}
engine::Size JMap::getSize(const rapidjson::Value& o, const std::string& k, const engine::Size& d) {
    return Read{member(o, k)}.geometry(d, QfStringKit::toSize);
}
engine::Rect JMap::getRect(const rapidjson::Value& o, const std::string& k, const engine::Rect& d) {
    return Read{member(o, k)}.geometry(d, QfStringKit::toRect);
}
engine::Color3B JMap::getColor3B(const rapidjson::Value& o, const std::string& k, const engine::Color3B& d) {
    return Read{member(o, k)}.geometry(d, QfStringKit::toColor3B);
}
engine::Color4B JMap::getColor4B(const rapidjson::Value& o, const std::string& k, const engine::Color4B& d) {
    return Read{member(o, k)}.geometry(d, QfStringKit::toColor4B);
}
QfEdgeInsets JMap::getEdgeInsets(const rapidjson::Value& o, const std::string& k, const QfEdgeInsets& d) {
    return Read{member(o, k)}.geometry(d, QfStringKit::toEdgeInsets);
}
QfColorTransform JMap::getColorTransform(const rapidjson::Value& o, const std::string& k,
                                         const QfColorTransform& d) {
    return Read{member(o, k)}.geometry(d, QfStringKit::toColorTransform);
}

// QfJSONKit::Array

const rapidjson::Value* JArray::getObject(const rapidjson::Value& a, int i, const rapidjson::Value* d) {
    return Read{element(a, i)}.object(d);
}
// The result can be passed straight back into these getters to walk nested arrays.
const rapidjson::Value* JArray::getArray(const rapidjson::Value& a, int i, const rapidjson::Value* d) {
    return Read{element(a, i)}.array(d);
}
std::string JArray::getString(const rapidjson::Value& a, int i, const std::string& d) {
    return Read{element(a, i)}.string(d);
}
// Wraps and clamps just as the map version does, since both end in toInt.
int JArray::getInt(const rapidjson::Value& a, int i, int d) {
    return Read{element(a, i)}.integer(d);
}
float JArray::getFloat(const rapidjson::Value& a, int i, float d) {
    return Read{element(a, i)}.real(d);
}
bool JArray::getBool(const rapidjson::Value& a, int i, bool d) {
    return Read{element(a, i)}.boolean(d);
}
double JArray::getDouble(const rapidjson::Value& a, int i, double d) {
    return Read{element(a, i)}.real(d);
}
engine::Vec2 JArray::getVec2(const rapidjson::Value& a, int i, const engine::Vec2& d) {
    return Read{element(a, i)}.geometry(d, QfStringKit::toVec2);
}
engine::Size JArray::getSize(const rapidjson::Value& a, int i, const engine::Size& d) {
    return Read{element(a, i)}.geometry(d, QfStringKit::toSize);
}
engine::Rect JArray::getRect(const rapidjson::Value& a, int i, const engine::Rect& d) {
    return Read{element(a, i)}.geometry(d, QfStringKit::toRect);
}
engine::Color3B JArray::getColor3B(const rapidjson::Value& a, int i, const engine::Color3B& d) {
    return Read{element(a, i)}.geometry(d, QfStringKit::toColor3B);
}
engine::Color4B JArray::getColor4B(const rapidjson::Value& a, int i, const engine::Color4B& d) {
    return Read{element(a, i)}.geometry(d, QfStringKit::toColor4B);
}
QfEdgeInsets JArray::getEdgeInsets(const rapidjson::Value& a, int i, const QfEdgeInsets& d) {
    return Read{element(a, i)}.geometry(d, QfStringKit::toEdgeInsets);
}
// Only the lookup differs from the map version: the text goes through the same parser, and an
// index out of range gives d.
QfColorTransform JArray::getColorTransform(const rapidjson::Value& a, int i, const QfColorTransform& d) {
    return Read{element(a, i)}.geometry(d, QfStringKit::toColorTransform);
}
