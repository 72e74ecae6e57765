#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <string>
#include <thread>

#include "engine/autorelease_pool.h"
#include "foundation/QfJSONKit.h"
#include "foundation/QfMap.h"
#include "foundation/QfMapKit.h"
#include "foundation/QfSerializeKit.h"
#include "foundation/QfValue.h"
#include "foundation/QfVector.h"

using engine::Value;
using Type = engine::Value::Type;

namespace {

class SerializeKitTest : public ::testing::Test {
  protected:
    engine::AutoreleasePool pool;
};

const QfValue* scalar(const engine::Ref* map, const std::string& key) {
    return dynamic_cast<const QfValue*>(static_cast<const QfMap*>(map)->at(key));
}

QfValue* boxed(const Value& v) {
    auto* value = new QfValue(v);
    value->autorelease();
    return value;
}

std::string nestedArrays(int depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

// {"a":{"a":...{}...}} with depth objects in all.
std::string nestedObjects(int depth) {
    std::string text;
    for (int i = 1; i < depth; ++i) text += "{\"a\":";
    return text + "{}" + std::string(depth - 1, '}');
}

}  // namespace

TEST_F(SerializeKitTest, TextsThatGiveNoTree) {
    const std::string cases[] = {
        "",
        "{",
        "[1] 2",
        "null",
        "1099511627776",  // an integer beyond 32 bits maps to nothing, even as the root
        std::string("[1]\0 2", 6),
        "{\"a\":1,}",
        "NaN",
        // Cut off part-way: everything built so far is freed with the pool.
        "{\"a\": [1, \"a text longer than the inline buffer\", {\"b\": [true, 2.5, {\"c\": \"d\"",
    };
    for (const auto& text : cases) EXPECT_EQ(QfSerializeKit::deserialize(text, true), nullptr) << text;
}

TEST_F(SerializeKitTest, ReadingMapsKindsAndDropsWhatHasNoValue) {
    engine::Ref* root = QfSerializeKit::deserialize(
        R"({"a": 5, "b": 5.0, "c": 1099511627776, "d": null, "e": 4294967295, "f": 2147483648,
            "g": -2147483648, "h": true, "i": "x\u0000y", "j": 1e2, "k": 1, "k": 2, "l": -4294967296})",
        true);
    ASSERT_NE(root, nullptr);
    const auto* map = dynamic_cast<const QfMap*>(root);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->size(), 9u);
    EXPECT_FALSE(map->contains("c"));
    EXPECT_FALSE(map->contains("d"));
    EXPECT_FALSE(map->contains("l"));
    struct {
        const char* key;
        Value expected;
    } cases[] = {
        {"a", Value(5)},       {"b", Value(5.0)},     {"e", Value(-1)},
        {"f", Value(INT_MIN)}, {"g", Value(INT_MIN)}, {"h", Value(true)},
        {"i", Value("x")},     {"j", Value(100.0)},   {"k", Value(2)},
    };
    for (const auto& c : cases) {
        const QfValue* v = scalar(root, c.key);
        ASSERT_NE(v, nullptr) << c.key;
        EXPECT_EQ(v->value(), c.expected) << c.key;  // kind and value
    }
    // The bits of an unsigned number survive.
    EXPECT_EQ(scalar(root, "e")->value().asUnsignedInt(), 4294967295u);

    engine::Ref* array = QfSerializeKit::deserialize("[null, 1, 1099511627776, \"s\"]", true);
    const auto* vector = dynamic_cast<const QfVector*>(array);
    ASSERT_NE(vector, nullptr);
    ASSERT_EQ(vector->size(), 2u);
    EXPECT_EQ(static_cast<QfValue*>(vector->at(0))->value(), Value(1));
    EXPECT_EQ(static_cast<QfValue*>(vector->at(1))->value(), Value("s"));

    const auto* five = dynamic_cast<const QfValue*>(QfSerializeKit::deserialize("5", true));
    ASSERT_NE(five, nullptr);
    EXPECT_EQ(five->value(), Value(5));
}

TEST_F(SerializeKitTest, OnlyTheRootMayBeOwnedByTheCaller) {
    engine::Ref* owned = QfSerializeKit::deserialize(R"({"list": [1]})", false);
    ASSERT_NE(owned, nullptr);
    engine::PoolManager* pools = engine::PoolManager::getInstance();
    EXPECT_FALSE(pools->isObjectInPools(owned));
    EXPECT_EQ(owned->getReferenceCount(), 1u);
    engine::Ref* list = static_cast<QfMap*>(owned)->at("list");
    EXPECT_TRUE(pools->isObjectInPools(list));
    EXPECT_EQ(list->getReferenceCount(), 2u);  // the map's and the pool's
    owned->release();

    engine::Ref* pooled = QfSerializeKit::deserialize("[1]", true);
    EXPECT_TRUE(pools->isObjectInPools(pooled));
    EXPECT_EQ(pooled->getReferenceCount(), 1u);
}

// A tree's nodes share memory blocks; a member kept from a document must keep its memory when the rest of
// the tree goes. Parsing another document afterwards reuses every block that was given back, so a block
// given back too early would overwrite what the member still holds.
TEST_F(SerializeKitTest, MembersKeptFromADocumentOutliveIt) {
    QfVector* list = nullptr;
    QfValue* title = nullptr;
    {
        engine::AutoreleasePool inner;
        engine::Ref* root = QfSerializeKit::deserialize(
            R"({"list": [1, "a text longer than the inline buffer", {"k": true}], "title": "scarab",
                "rest": [[2, 3], {"x": "y"}]})",
            false);
        ASSERT_NE(root, nullptr);
        list = static_cast<QfVector*>(static_cast<QfMap*>(root)->at("list"));
        title = static_cast<QfValue*>(static_cast<QfMap*>(root)->at("title"));
        list->retain();
        title->retain();
        root->release();
    }
    {
        engine::AutoreleasePool other;
        for (int i = 0; i < 3; ++i) {
            ASSERT_NE(QfSerializeKit::deserialize(R"({"list": ["overwritten", "overwritten", "overwritten"],
                                                     "title": "something else entirely, and long"})",
                                                  true),
                      nullptr);
        }
    }
    EXPECT_EQ(list->getReferenceCount(), 1u);
    ASSERT_EQ(list->size(), 3u);
    EXPECT_EQ(static_cast<QfValue*>(list->at(0))->value(), Value(1));
    EXPECT_EQ(static_cast<QfValue*>(list->at(1))->value(), Value("a text longer than the inline buffer"));
    EXPECT_TRUE(QfMapKit::getBool(list->at(2), "k", false));
    EXPECT_EQ(title->value(), Value("scarab"));
    list->release();
    title->release();
}

// Trees are built on a loader thread and used and dropped on the main thread (the notification hand-off
// does this); the memory of the tree follows whichever thread frees it last.
TEST_F(SerializeKitTest, ATreeBuiltOnOneThreadMayBeFreedOnAnother) {
    engine::Ref* root = nullptr;
    std::thread loader([&root] {
        engine::AutoreleasePool loaderPool;
        root = QfSerializeKit::deserialize(R"({"levels": [{"id": 1, "name": "tomb"}, {"id": 2}], "n": 2})",
                                           false);
    });
    loader.join();
    ASSERT_NE(root, nullptr);
    const auto* levels = dynamic_cast<const QfVector*>(static_cast<QfMap*>(root)->at("levels"));
    ASSERT_NE(levels, nullptr);
    ASSERT_EQ(levels->size(), 2u);
    EXPECT_EQ(levels->at(0)->getReferenceCount(), 1u);  // the loader's pool has let go
    EXPECT_EQ(QfMapKit::getString(levels->at(0), "name", ""), "tomb");
    EXPECT_EQ(QfMapKit::getInt(root, "n", 0), 2);
    root->release();
}

TEST_F(SerializeKitTest, NestingIsCappedWhileReading) {
    const int cap = QfSerializeKit::kMaxDepth;
    EXPECT_NE(QfSerializeKit::deserialize(nestedArrays(cap), true), nullptr);
    EXPECT_EQ(QfSerializeKit::deserialize(nestedArrays(cap + 1), true), nullptr);
    EXPECT_NE(QfSerializeKit::deserialize(nestedObjects(cap), true), nullptr);
    EXPECT_EQ(QfSerializeKit::deserialize(nestedObjects(cap + 1), true), nullptr);
    EXPECT_TRUE(QfJSONKit::parseText(nestedObjects(cap).c_str(), nestedObjects(cap).size()).IsObject());
    // Far deeper than any stack would take if the parser recursed without a limit.
    EXPECT_EQ(QfSerializeKit::deserialize(std::string(1000000, '['), true), nullptr);
    EXPECT_EQ(QfJSONKit::parseText(std::string(1000000, '[').c_str(), 1000000).GetType(),
              rapidjson::kNullType);
}

TEST_F(SerializeKitTest, WritingEachKind) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Ignored : engine::Ref {};
    struct SubValue : QfValue {
        SubValue() : QfValue(5) {}
    };
    struct {
        engine::Ref* element;
        const char* json;
    } cases[] = {
        {QfValue::create(2), "[2]"},
        {QfValue::create(-7), "[-7]"},
        {QfValue::create(1.5f), "[1.5]"},
        {QfValue::create(0.1f), "[0.10000000149011612]"},
        {QfValue::create(2.0), "[2.0]"},
        {QfValue::create(true), "[true]"},
        {QfValue::create("a\"b\\c\n\x01\xc3\xa9"), "[\"a\\\"b\\\\c\\n\\u0001\xc3\xa9\"]"},
        {boxed(Value(4294967295u)), "[null]"},  // unsigned is not among the written kinds
        {boxed(Value(static_cast<unsigned char>('A'))), "[null]"},
        {boxed(Value()), "[null]"},
        {boxed(Value(engine::ValueVector{Value(1)})), "[null]"},
        {QfValue::create(nan), "[null]"},
        {QfValue::create(inf), "[null]"},
        {QfValue::create(-std::numeric_limits<float>::infinity()), "[null]"},
        {(new Ignored())->autorelease(), "[null]"},
        {(new SubValue())->autorelease(), "[null]"},
        {QfMap::create(), "[{}]"},
        {QfVector::create(), "[[]]"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(QfSerializeKit::serialize(QfVector::create(c.element, nullptr), false), c.json);
    }
}

TEST_F(SerializeKitTest, RootsThatMapToNullGiveTheEmptyText) {
    EXPECT_EQ(QfSerializeKit::serialize(nullptr, false), "");
    EXPECT_EQ(QfSerializeKit::serialize(boxed(Value(static_cast<unsigned char>(1))), false), "");
    EXPECT_EQ(QfSerializeKit::serialize(boxed(Value(5u)), true), "");
    EXPECT_EQ(QfSerializeKit::serialize(QfValue::create(std::nan("")), true), "");
    EXPECT_EQ(QfSerializeKit::serialize(QfValue::create(5), false), "5");
    EXPECT_EQ(QfSerializeKit::serialize(QfValue::create("s"), true), "\"s\"");
}

TEST_F(SerializeKitTest, NonFiniteValuesKeepTheDocumentWhole) {
    QfMap* map = QfMapKit::mapWithPairs(QfValue::create(std::numeric_limits<double>::infinity()), "inf",
                                        QfValue::create(1), "one", nullptr);
    map->insert("list", QfVector::create(QfValue::create(std::nan("")), QfValue::create("after"), nullptr));
    for (bool pretty : {false, true}) {
        const std::string json = QfSerializeKit::serialize(map, pretty);
        engine::Ref* back = QfSerializeKit::deserialize(json, true);
        ASSERT_NE(back, nullptr) << json;
        EXPECT_EQ(QfMapKit::getInt(back, "one", 0), 1);
        EXPECT_FALSE(static_cast<QfMap*>(back)->contains("inf"));
        auto* list = static_cast<QfVector*>(static_cast<QfMap*>(back)->at("list"));
        ASSERT_NE(list, nullptr) << json;
        ASSERT_EQ(list->size(), 1u);  // the null element is left out on reading
        EXPECT_EQ(static_cast<QfValue*>(list->at(0))->value(), Value("after"));
    }
}

TEST_F(SerializeKitTest, Layouts) {
    EXPECT_EQ(QfSerializeKit::serialize(QfMap::create(), true), "{}");
    EXPECT_EQ(QfSerializeKit::serialize(QfVector::create(), true), "[]");
    QfMap* map =
        QfMapKit::mapWithPairs(QfVector::create(QfValue::create(1), QfMap::create(), nullptr), "a", nullptr);
    EXPECT_EQ(QfSerializeKit::serialize(map, false), "{\"a\":[1,{}]}");
    EXPECT_EQ(QfSerializeKit::serialize(map, true), "{\n    \"a\": [\n        1,\n        {}\n    ]\n}");
    QfJSONSerializer serializer;
    EXPECT_EQ(serializer.serialize(map), "{\"a\":[1,{}]}");
    EXPECT_NE(serializer.deserialize("[1]", true), nullptr);
}

TEST_F(SerializeKitTest, RoundTripKeepsEverythingButTheFloatKind) {
    QfMap* inner = QfMapKit::mapWithPairs(QfValue::create("x"), "text", nullptr);
    QfMap* map = QfMapKit::mapWithPairs(
        QfValue::create(INT_MIN), "int", QfValue::create(0.1), "double", QfValue::create(2.0), "whole",
        QfValue::create(0.25f), "float", QfValue::create(false), "bool", QfValue::create(""), "empty",
        boxed(Value(3000000000u)), "unsigned", QfVector::create(QfValue::create(1), inner, nullptr), "list",
        nullptr);
    engine::Ref* back = QfSerializeKit::deserialize(QfSerializeKit::serialize(map, false), true);
    ASSERT_NE(back, nullptr);
    struct {
        const char* key;
        Value expected;
    } cases[] = {
        {"int", Value(INT_MIN)},
        {"double", Value(0.1)},
        {"whole", Value(2.0)},
        // The float comes back a double.
        {"float", Value(0.25)},
        {"bool", Value(false)},
        {"empty", Value("")},
    };
    for (const auto& c : cases) {
        const QfValue* v = scalar(back, c.key);
        ASSERT_NE(v, nullptr) << c.key;
        EXPECT_EQ(v->value(), c.expected) << c.key;
    }
    auto* list = dynamic_cast<QfVector*>(static_cast<QfMap*>(back)->at("list"));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ(QfMapKit::getString(list->at(1), "text", ""), "x");
    // An unsigned value is written as null, which reading leaves out; nothing else is lost.
    EXPECT_FALSE(static_cast<QfMap*>(back)->contains("unsigned"));
    EXPECT_EQ(static_cast<QfMap*>(back)->size(), map->size() - 1);
}

TEST_F(SerializeKitTest, TreesTooDeepToWriteGiveTheEmptyText) {
    QfVector* root = QfVector::create();
    QfVector* tip = root;
    for (int i = 1; i < QfSerializeKit::kMaxDepth; ++i) {
        QfVector* next = QfVector::create();
        tip->pushBack(next);
        tip = next;
    }
    EXPECT_EQ(QfSerializeKit::serialize(root, false).size(), 2u * QfSerializeKit::kMaxDepth);
    tip->pushBack(QfVector::create());
    EXPECT_EQ(QfSerializeKit::serialize(root, false), "");

    // A map that holds itself would otherwise write forever.
    QfMap* loop = QfMap::create();
    loop->insert("self", loop);
    EXPECT_EQ(QfSerializeKit::serialize(loop, true), "");
    loop->erase("self");
}

TEST_F(SerializeKitTest, JSONKitGettersCheckTheJSONType) {
    const std::string text =
        R"({"o": {"x": 1}, "a": [2.9, -2.9, 4294967295, "1.5,2", true, 1e300, 5000000000], "s": "", "g": "1,2,3,4",
            "n": 7, "f": 0.1, "b": false, "z": null})";
    rapidjson::Document doc = QfJSONKit::parseText(text.data(), text.size());
    ASSERT_TRUE(doc.IsObject());
    using M = QfJSONKit::Map;
    using A = QfJSONKit::Array;
    EXPECT_NE(M::getObject(doc, "o"), nullptr);
    EXPECT_EQ(M::getObject(doc, "a"), nullptr);
    EXPECT_NE(M::getArray(doc, "a"), nullptr);
    EXPECT_EQ(M::getString(doc, "n", "d"), "d");
    EXPECT_EQ(M::getInt(doc, "s", -1), -1);
    EXPECT_EQ(M::getInt(doc, "n", -1), 7);
    EXPECT_EQ(M::getInt(doc, "z", -1), -1);
    EXPECT_EQ(M::getInt(doc, "missing", -1), -1);
    EXPECT_EQ(M::getInt(doc, "", -1), -1);
    EXPECT_FLOAT_EQ(M::getFloat(doc, "f", 0), 0.1f);
    EXPECT_FALSE(M::getBool(doc, "b", true));
    EXPECT_TRUE(M::getBool(doc, "n", true));  // a number is not a bool
    // An empty text is parsed, not replaced by the default.
    EXPECT_EQ(M::getVec2(doc, "s", engine::Vec2(9, 9)), engine::Vec2(0, 0));
    EXPECT_EQ(M::getRect(doc, "g", engine::Rect::ZERO), engine::Rect(1, 2, 3, 4));
    EXPECT_EQ(M::getInt(*M::getObject(doc, "o"), "x", 0), 1);
    EXPECT_EQ(M::getInt(doc["a"], "x", -1), -1);  // an array is not an object

    const rapidjson::Value& a = doc["a"];
    EXPECT_EQ(A::getInt(a, 0, 0), 2);
    EXPECT_EQ(A::getInt(a, 1, 0), -2);
    EXPECT_EQ(A::getInt(a, 2, 0), -1);
    EXPECT_EQ(A::getInt(a, 5, 0), INT_MAX);
    EXPECT_EQ(A::getInt(a, 6, 0), static_cast<int>(5000000000LL - 4294967296LL));  // the low 32 bits
    EXPECT_EQ(A::getFloat(a, 5, 0), std::numeric_limits<float>::infinity());
    EXPECT_EQ(A::getVec2(a, 3, engine::Vec2::ZERO), engine::Vec2(1.5f, 2));
    EXPECT_TRUE(A::getBool(a, 4, false));
    for (int index : {-1, 7, 100}) EXPECT_EQ(A::getInt(a, index, 42), 42) << index;
    EXPECT_EQ(A::getInt(doc, 0, 42), 42);  // an object is not an array

    EXPECT_TRUE(QfJSONKit::parseText("[1] x", 5).IsNull());
    EXPECT_TRUE(QfJSONKit::parseText("", 0).IsNull());
}
