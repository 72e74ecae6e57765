// Typed getters of QfMapKit and QfVectorKit: both look an entry up by their own rule, then read it
// through the same scalar and geometry conversions.
#include <typeinfo>

#include "foundation/QfMapKit.h"
#include "foundation/QfStringKit.h"
#include "foundation/QfValue.h"
#include "foundation/QfVectorKit.h"

namespace {

// The run-time type must be exactly T; a subclass or another template instance does not count.
template <class T>
const T* exactly(const engine::Ref* object) {
    // The null test must come first, because typeid on a dereferenced null pointer throws
    // std::bad_typeid. The static_cast is valid since the types have just been found identical.
    return object && typeid(*object) == typeid(T) ? static_cast<const T*>(object) : nullptr;
}

// A QfValue that holds a container counts as absent, so the typed getters give their default for
// it instead of converting it. The pointer returned is borrowed from the object passed in.
const QfValue* asScalar(const engine::Ref* object) {
    const QfValue* value = exactly<QfValue>(object);
    return value && !value->value().isContainer() ? value : nullptr;
}

// Reads the scalar found by lookup(container, where) with the same rules for both kits.
template <class Kit, class Where>
struct Reader {
    // Borrowed, not retained. The readers are temporaries used within one expression, so the
    // container needs to outlive only that.
    const engine::Ref* container;
    // For maps this is a reference to the caller's key, so a stored MapReader could outlive its
    // key; for vectors it is an index held by value.
    Where where;

    // Kit supplies the lookup, so the rules for missing keys and bad indexes stay in each kit's
    // getScalar, and null is the one sign of absence here.
    const QfValue* scalar() const { return Kit::getScalar(container, where); }

    std::string string(const std::string& def) const {
        const QfValue* v = scalar();
        return v ? v->value().asString() : def;
    }
    // A type mismatch does not give the default here: any scalar is converted by the value's own
    // asInt, and def serves only when there is no scalar at all.
    int integer(int def) const {
        const QfValue* v = scalar();
        return v ? v->value().asInt() : def;
    }
    float real(float def) const {
        const QfValue* v = scalar();
        return v ? v->value().asFloat() : def;
    }
    double real(double def) const {
        const QfValue* v = scalar();
        return v ? v->value().asDouble() : def;
    }
    bool boolean(bool def) const {
        const QfValue* v = scalar();
        return v ? v->value().asBool() : def;
    }
    // Geometry travels as text; an absent or empty text gives the default.
    template <class T, class Parse>
    T geometry(const T& def, Parse parse) const {
        // The empty default makes an absent entry, a container entry and an empty text look alike,
        // so the one test below covers all three.
        std::string text = string(std::string());
        return text.empty() ? def : parse(text, ',');
    }
};

using MapReader = Reader<QfMapKit, const std::string&>;
using VectorReader = Reader<QfVectorKit, int>;

}  // namespace

// QfMapKit

engine::Ref* QfMapKit::getObject(const engine::Ref* map, const std::string& key, engine::Ref* def) {
    // A null pointer or an object of any type other than QfMap ends up here as null and gives def.
    const QfMap* dict = exactly<QfMap>(map);
    if (!dict || key.empty()) return def;
    engine::Ref* object = dict->at(key);
    // No reference is added for the caller: the object still belongs to the map, and def is handed
    // back as it came.
    return object ? object : def;
}

// Passes null as the default so that a missing entry, an empty key and a wrong container all reach
// asScalar as null.
const QfValue* QfMapKit::getScalar(const engine::Ref* map, const std::string& key) {
    return asScalar(getObject(map, key, nullptr));
}

std::string QfMapKit::getString(const engine::Ref* map, const std::string& key, const std::string& def) {
    return MapReader{map, key}.string(def);
}
int QfMapKit::getInt(const engine::Ref* map, const std::string& key, int def) {
    return MapReader{map, key}.integer(def);
}
float QfMapKit::getFloat(const engine::Ref* map, const std::string& key, float def) {
    return MapReader{map, key}.real(def);
}
double QfMapKit::getDouble(const engine::Ref* map, const std::string& key, double def) {
    return MapReader{map, key}.real(def);
}
bool QfMapKit::getBool(const engine::Ref* map, const std::string& key, bool def) {
    return MapReader{map, key}.boolean(def);
}
// Geometry is read from the entry's text form, with a comma as the separator handed to the parser.
engine::Vec2 QfMapKit::getVec2(const engine::Ref* map, const std::string& key, const engine::Vec2& def) {
    return MapReader{map, key}.geometry(def, QfStringKit::toVec2);
}
engine::Size QfMapKit::getSize(const engine::Ref* map, const std::string& key, const engine::Size& def) {
    return MapReader{map, key}.geometry(def, QfStringKit::toSize);
}
engine::Rect QfMapKit::getRect(const engine::Ref* map, const std::string& key, const engine::Rect& def) {
    return MapReader{map, key}.geometry(def, QfStringKit::toRect);
}
engine::Color3B QfMapKit::getColor3B(const engine::Ref* map, const std::string& key,
                                     const engine::Color3B& def) {
    return MapReader{map, key}.geometry(def, QfStringKit::toColor3B);
}
engine::Color4B QfMapKit::getColor4B(const engine::Ref* map, const std::string& key,
                                     const engine::Color4B& def) {
    return MapReader{map, key}.geometry(def, QfStringKit::toColor4B);
}
QfEdgeInsets QfMapKit::getEdgeInsets(const engine::Ref* map, const std::string& key,
                                     const QfEdgeInsets& def) {
    return MapReader{map, key}.geometry(def, QfStringKit::toEdgeInsets);
}
QfColorTransform QfMapKit::getColorTransform(const engine::Ref* map, const std::string& key,
                                             const QfColorTransform& def) {
    return MapReader{map, key}.geometry(def, QfStringKit::toColorTransform);
}

// Arguments alternate object, key, object, key, and a null object pointer ends them. The
// terminator has to be passed as a pointer: a plain 0 would be an int, which va_arg must not read
// as a pointer.
QfMap* QfMapKit::mapWithPairs(engine::Ref* object, const char* key, ...) {
    va_list list;
    va_start(list, key);
    QfMap* map = mapWithVariableList(object, key, list);
    // The list has to be closed in this function, where va_start opened it, and only after the
    // callee has finished reading.
    va_end(list);
    return map;
}

// Takes the first pair as named parameters and the remaining ones from the list. It consumes the
// list, so the caller may only close it afterwards, not read on. A null first object gives an
// empty map, not null.
QfMap* QfMapKit::mapWithVariableList(engine::Ref* object, const char* key, va_list list) {
    QfMap* map = QfMap::create();
    if (!map) return nullptr;
    // For (a, "x", b, "y", null) the loop stores a under "x", reads b and "y", stores b under "y",
    // then reads null and stops. An empty key also ends the list, and the object paired with it is
    // not stored.
    while (object && key && *key) {
        map->insert(key, object);
        object = va_arg(list, engine::Ref*);
        // Must leave before the next va_arg: the terminator is a single null with no key after it,
        // and reading past the last argument is undefined.
        if (!object) break;
        key = va_arg(list, const char*);
    }
    return map;
}

// QfVectorKit

engine::Ref* QfVectorKit::getObject(const engine::Ref* vector, int index, engine::Ref* def) {
    const QfVector* array = exactly<QfVector>(vector);
    // The sign is tested before the cast, since a negative index turned into size_t would become a
    // huge number. An index equal to the size is already out of range.
    if (!array || index < 0 || static_cast<size_t>(index) >= array->size()) return def;
    engine::Ref* object = array->at(static_cast<size_t>(index));
    // A null element is treated like a missing one and gives def.
    return object ? object : def;
}

// The vector counterpart of the map lookup: a bad index, a wrong container type and a container
// element all come back as null.
const QfValue* QfVectorKit::getScalar(const engine::Ref* vector, int index) {
    return asScalar(getObject(vector, index, nullptr));
}

std::string QfVectorKit::getString(const engine::Ref* vector, int index, const std::string& def) {
    return VectorReader{vector, index}.string(def);
}
// The conversion is the same one the map getter uses, so a value reads alike whether it is stored
// under a key or at an index.
int QfVectorKit::getInt(const engine::Ref* vector, int index, int def) {
    return VectorReader{vector, index}.integer(def);
}
float QfVectorKit::getFloat(const engine::Ref* vector, int index, float def) {
    return VectorReader{vector, index}.real(def);
}
double QfVectorKit::getDouble(const engine::Ref* vector, int index, double def) {
    return VectorReader{vector, index}.real(def);
}
bool QfVectorKit::getBool(const engine::Ref* vector, int index, bool def) {
    return VectorReader{vector, index}.boolean(def);
}
engine::Vec2 QfVectorKit::getVec2(const engine::Ref* vector, int index, const engine::Vec2& def) {
    return VectorReader{vector, index}.geometry(def, QfStringKit::toVec2);
}
engine::Size QfVectorKit::getSize(const engine::Ref* vector, int index, const engine::Size& def) {
    return VectorReader{vector, index}.geometry(def, QfStringKit::toSize);
}
engine::Rect QfVectorKit::getRect(const engine::Ref* vector, int index, const engine::Rect& def) {
    return VectorReader{vector, index}.geometry(def, QfStringKit::toRect);
}
engine::Color3B QfVectorKit::getColor3B(const engine::Ref* vector, int index, const engine::Color3B& def) {
    return VectorReader{vector, index}.geometry(def, QfStringKit::toColor3B);
}
engine::Color4B QfVectorKit::getColor4B(const engine::Ref* vector, int index, const engine::Color4B& def) {
    return VectorReader{vector, index}.geometry(def, QfStringKit::toColor4B);
}
QfEdgeInsets QfVectorKit::getEdgeInsets(const engine::Ref* vector, int index, const QfEdgeInsets& def) {
    return VectorReader{vector, index}.geometry(def, QfStringKit::toEdgeInsets);
}
// The default comes back whole when the entry is missing or its text is empty; it is not merged
// with parsed fields.
QfColorTransform QfVectorKit::getColorTransform(const engine::Ref* vector, int index,
                                                const QfColorTransform& def) {
    return VectorReader{vector, index}.geometry(def, QfStringKit::toColorTransform);
}
