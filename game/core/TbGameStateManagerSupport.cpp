/*
 * Turns loosely typed property-list data into exact containers, texts, integers and booleans, so
 * that a bad entry costs a default and a message but does not stop the caller. The field readers
 * first ask whether the key exists and then whether its value has the right kind, which is how
 * silence for an absent entry is kept apart from a report for a wrong one. The required variants
 * report both cases, and mergeEntries applies the same kind check to a whole dictionary. Nothing
 * is cached here: keeping a result is up to the caller, and the messages end in one popup call.
 */
#include "game/core/TbGameStateManagerSupport.h"

#include <cctype>
#include <cstdarg>
#include <typeinfo>

#include "foundation/PlistManager.h"
#include "foundation/QfMapKit.h"
#include "foundation/QfStringKit.h"
#include "foundation/QfValue.h"
#include "foundation/QfVectorKit.h"
#include "game/core/TbCommon.h"

namespace tbdata {

namespace {

const char* const kTag = "[TbGameStateManager]";

template <class T>
T* exactly(engine::Ref* object) {
    // The null test has to come first, because typeid on a dereferenced null pointer throws. With
    // the types known to be equal, the static cast is enough.
    return object && typeid(*object) == typeid(T) ? static_cast<T*>(object) : nullptr;
}

// The entry under key, or null; a null or non-dictionary record has none.
engine::Ref* entry(const engine::Ref* record, const char* key) {
    return QfMapKit::getObject(record, key, nullptr);
}

// Accepts leading white space, at most one sign and then a digit: " -3" passes, while "+-3", "-"
// and an empty text do not. The casts to unsigned char are needed because the character functions
// are undefined for negative values.
bool startsWithInteger(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    return i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]));
}

// False for a value that holds no integer: a container, or a text that does not begin with one.
bool readInteger(const QfValue* value, int& out) {
    if (!value) return false;
    const engine::Value& v = value->value();
    // Checked before the conversion because asInt returns a bare number and could not signal an
    // unreadable text. On failure, out keeps the value the caller gave it.
    if (v.getType() == engine::Value::Type::STRING && !startsWithInteger(v.asString())) return false;
    out = v.asInt();
    return true;
}

void reportKind(const std::string& owner, const char* key, const char* kind) {
    report("%s %s: \"%s\" is not %s; its default is used", kTag, owner.c_str(), key, kind);
}

}  // namespace

QfMap* asMap(engine::Ref* object) {
    return exactly<QfMap>(object);
}
QfVector* asVector(engine::Ref* object) {
    return exactly<QfVector>(object);
}

QfMap* readPlist(const char* name) {
    PlistManager* plists = PlistManager::sharedManager();
    return plists ? plists->getUpdatedPlistForResource(name, false) : nullptr;
}

void report(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const std::string message = QfStringKit::vstringWithFormat(format, args);
    va_end(args);
    TbCommon::showErrorAlertPopup(message);
}

// The lookup and the kind check are separate steps so that an absent key returns null quietly,
// while a value that is not a dictionary returns null with a message naming the owner and the key.
QfMap* mapField(const engine::Ref* record, const char* key, const std::string& owner) {
    engine::Ref* object = entry(record, key);
    if (!object) return nullptr;
    QfMap* map = asMap(object);
    if (!map) reportKind(owner, key, "a dictionary");
    return map;
}

QfVector* vectorField(const engine::Ref* record, const char* key, const std::string& owner) {
    engine::Ref* object = entry(record, key);
    if (!object) return nullptr;
    QfVector* vector = asVector(object);
    if (!vector) reportKind(owner, key, "an array");
    return vector;
}

std::string textField(const engine::Ref* record, const char* key, const std::string& def,
                      const std::string& owner) {
    engine::Ref* object = entry(record, key);
    if (!object) return def;
    // The entry exists at this point, so a null scalar means a value of another kind, such as a
    // container. A boxed number is not rejected: asString converts it.
    const QfValue* value = QfMapKit::getScalar(record, key);
    if (!value) {
        reportKind(owner, key, "a text");
        return def;
    }
    return value->value().asString();
}

int intField(const engine::Ref* record, const char* key, int def, const std::string& owner) {
    if (!entry(record, key)) return def;
    int result = def;
    // With a default of 0, an absent key gives 0 silently, while "abc" gives 0 and a message.
    if (!readInteger(QfMapKit::getScalar(record, key), result)) {
        reportKind(owner, key, "an integer");
        return def;
    }
    return result;
}

bool boolField(const engine::Ref* record, const char* key, bool def, const std::string& owner) {
    if (!entry(record, key)) return def;
    const QfValue* value = QfMapKit::getScalar(record, key);
    if (!value) {
        reportKind(owner, key, "a boolean");
        return def;
    }
    return value->value().asBool();
}

// Silent, unlike intField: an element has no key or owner to name in a message. The bounds test
// comes before the index is narrowed to int.
int intElement(const QfVector* vector, size_t index, int def) {
    if (!vector || index >= vector->size()) return def;
    int result = def;
    return readInteger(QfVectorKit::getScalar(vector, static_cast<int>(index)), result) ? result : def;
}

namespace {

// The root decides the wording: a null one means that the file itself was not there, so blaming
// the key would mislead.
void reportMissing(const engine::Ref* root, const char* key, const char* file) {
    if (root)
        report("[GameStateManager] %s in %s not found", key, file);
    else
        report("[GameStateManager] %s not found", file);
}

}  // namespace

QfMap* requiredMap(const engine::Ref* root, const char* key, const char* file) {
    // A null root passes through entry as null, so a missing file takes the same path as a missing
    // key and the caller can pass the result of readPlist unchecked.
    QfMap* map = asMap(entry(root, key));
    if (!map) reportMissing(root, key, file);
    return map;
}

QfVector* requiredVector(const engine::Ref* root, const char* key, const char* file) {
    QfVector* vector = asVector(entry(root, key));
    if (!vector) reportMissing(root, key, file);
    return vector;
}

void mergeEntries(QfMap& target, const QfMap* source, EntryKind kind, const char* badEntryFormat) {
    if (!source) return;
    // A rejected entry does not touch the target, so an earlier valid entry under the same key
    // stays in place.
    for (const auto& item : *source) {
        const bool fits =
            kind == EntryKind::Map ? asMap(item.second) != nullptr : asVector(item.second) != nullptr;
        if (fits)
            target.insert(item.first, item.second);
        else
            report(badEntryFormat, item.first.c_str());
    }
}

}  // namespace tbdata
