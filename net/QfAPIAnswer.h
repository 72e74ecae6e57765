#pragma once

// Reading the game server's answers, shared by the client's calls and the server-side save. Answers are
// outside input: each reader returns null (or false) for anything not of the expected shape.
#include <string>

#include "foundation/QfMap.h"
#include "foundation/QfSerializeKit.h"
#include "foundation/QfValue.h"
#include "foundation/QfVector.h"

namespace qfapi {

// The answer as a JSON object (autoreleased), or null.
inline QfMap* parseObject(const std::string& answer) {
    return dynamic_cast<QfMap*>(QfSerializeKit::deserialize(answer, true));
}

// The "body" object of a 200 answer that parses as an object holding one; null otherwise.
inline QfMap* usableBody(int status, const std::string& answer) {
    if (status != 200) return nullptr;
    QfMap* object = parseObject(answer);
    return object ? dynamic_cast<QfMap*>(object->at("body")) : nullptr;
}

// The text of a plain value under key; false (out untouched) for a missing one, an object or an array.
inline bool plainText(const QfMap* map, const std::string& key, std::string* out) {
    auto* value = map ? dynamic_cast<QfValue*>(map->at(key)) : nullptr;
    if (!value) return false;
    *out = value->value().asString();
    return true;
}

// A user-info map of one or two entries (a null key or value is left out).
inline QfMap* info(const char* key, engine::Ref* value, const char* key2 = nullptr,
                   engine::Ref* value2 = nullptr) {
    QfMap* map = QfMap::create();
    if (key && value) map->insert(key, value);
    if (key2 && value2) map->insert(key2, value2);
    return map;
}

inline QfValue* text(const std::string& value) {
    return QfValue::create(value);
}

}  // namespace qfapi
