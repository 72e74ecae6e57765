// JSON text, both readers: the value-tree mapping (QfSerializeKit) and the typed reads over a RapidJSON
// document (QfJSONKit). A tree written out and read back must come back the same.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "foundation/QfJSONKit.h"
#include "foundation/QfMap.h"
#include "foundation/QfSerializeKit.h"
#include "foundation/QfValue.h"
#include "foundation/QfVector.h"
#include "fuzz/fuzz_support.h"

namespace {

void readMembers(const rapidjson::Value& value, int depth) {
    if (depth > 8) return;
    if (value.IsObject()) {
        for (auto it = value.MemberBegin(); it != value.MemberEnd(); ++it) {
            const std::string key(it->name.GetString(), it->name.GetStringLength());
            QfJSONKit::Map::getString(value, key);
            QfJSONKit::Map::getInt(value, key);
            QfJSONKit::Map::getFloat(value, key);
            QfJSONKit::Map::getDouble(value, key);
            QfJSONKit::Map::getBool(value, key);
            QfJSONKit::Map::getRect(value, key);
            QfJSONKit::Map::getColor4B(value, key);
            QfJSONKit::Map::getEdgeInsets(value, key);
            QfJSONKit::Map::getColorTransform(value, key);
            readMembers(it->value, depth + 1);
        }
    } else if (value.IsArray()) {
        const int count = static_cast<int>(value.Size());
        for (int i = -1; i <= count; ++i) {
            QfJSONKit::Array::getString(value, i);
            QfJSONKit::Array::getInt(value, i);
            QfJSONKit::Array::getVec2(value, i);
            QfJSONKit::Array::getBool(value, i);
            if (i >= 0 && i < count) readMembers(value[static_cast<rapidjson::SizeType>(i)], depth + 1);
        }
    }
}

// Trees alike in kind and content; members of an object in any order (the map keeps none).
bool sameTree(engine::Ref* a, engine::Ref* b, int depth) {
    if (!a || !b) return a == b;
    if (depth > QfSerializeKit::kMaxDepth) return false;
    if (auto* map = dynamic_cast<QfMap*>(a)) {
        auto* other = dynamic_cast<QfMap*>(b);
        if (!other || other->size() != map->size()) return false;
        for (const auto& member : *map) {
            if (!other->contains(member.first) ||
                !sameTree(member.second, other->at(member.first), depth + 1))
                return false;
        }
        return true;
    }
    if (auto* list = dynamic_cast<QfVector*>(a)) {
        auto* other = dynamic_cast<QfVector*>(b);
        if (!other || other->size() != list->size()) return false;
        for (size_t i = 0; i < list->size(); ++i) {
            if (!sameTree(list->at(i), other->at(i), depth + 1)) return false;
        }
        return true;
    }
    auto* value = dynamic_cast<QfValue*>(a);
    auto* other = dynamic_cast<QfValue*>(b);
    if (!value || !other) return false;
    const engine::Value& x = value->value();
    const engine::Value& y = other->value();
    // RapidJSON's default number parsing is within a few units in the last place, not exact, so a double
    // may move by that much on each reading.
    if (x.getType() == engine::Value::Type::DOUBLE && y.getType() == engine::Value::Type::DOUBLE)
        return std::fabs(x.asDouble() - y.asDouble()) <= 1e-15 * std::fmax(std::fabs(x.asDouble()), 1e-300);
    return x == y;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qffuzz::setUpEngine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    QfSerializeKit::serialize(QfSerializeKit::deserialize(text, true), true);
    const std::string once = QfSerializeKit::serialize(QfSerializeKit::deserialize(text, true), false);
    // The first write may still hold nulls for values JSON cannot carry; those drop out when read back,
    // after which a tree must survive being written and read again unchanged.
    engine::Ref* first = QfSerializeKit::deserialize(once, true);
    if (first) {
        const std::string twice = QfSerializeKit::serialize(first, false);
        if (!sameTree(first, QfSerializeKit::deserialize(twice, true), 0)) {
            std::fprintf(stderr, "JSON changed on a round trip:\n  %s\n  %s\n", once.c_str(), twice.c_str());
            std::abort();
        }
    }

    qffuzz::writeResource("fuzz.json", data, size);
    rapidjson::Document document = QfJSONKit::parseDocument("fuzz.json");
    if (!document.HasParseError()) readMembers(document, 0);
    qffuzz::drainPool();
    return 0;
}
