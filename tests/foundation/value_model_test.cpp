/*
 * Pins down how values convert between types, how maps and vectors hold their objects, and when
 * the typed getters return their default. Value does the conversions, QfValue wraps one as a
 * counted object, and QfMapKit and QfVectorKit read such objects back out of containers. Reference
 * counts are checked as exact numbers, so each extra retain, release or autorelease in a test
 * changes what it must expect.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

#include "engine/autorelease_pool.h"
#include "foundation/QfMap.h"
#include "foundation/QfMapKit.h"
#include "foundation/QfValue.h"
#include "foundation/QfVector.h"
#include "foundation/QfVectorKit.h"

using engine::Value;

namespace {

// Every test drains its own pool so retain counts are observable and nothing lingers.
class ValueModelTest : public ::testing::Test {
  protected:
    // As a member it is destroyed after the test body, so autoreleased objects outlive the body's
    // local variables.
    engine::AutoreleasePool pool;
};

// The map retains the object. A caller that made it with new still owns its own reference and has
// to release it.
QfMap* single(const char* key, engine::Ref* object) {
    QfMap* map = QfMap::create();
    map->insert(key, object);
    return map;
}

}  // namespace

struct ConversionCase {
    const char* label;
    Value value;
    const char* asString;
    int asInt;
    double asDouble;
    bool asBool;
};

// Floats print with seven decimals and doubles with sixteen. Conversion to int drops the fraction
// towards zero, so -2.9 gives -2, and the largest unsigned value wraps to -1.
TEST_F(ValueModelTest, ConversionTableOfTheVariant) {
    // Text read as a double is cut after seven decimals, not rounded: "0.123456789" gives
    // 0.1234567, where rounding would give 0.1234568.
    const ConversionCase cases[] = {
        {"none", Value(), "", 0, 0, false},
        {"byte", Value(static_cast<unsigned char>('A')), "A", 65, 65, true},
        {"int", Value(-42), "-42", -42, -42, true},
        {"int zero", Value(0), "0", 0, 0, false},
        {"unsigned", Value(4294967295u), "4294967295", -1, 4294967295.0, true},
        {"float", Value(1.5f), "1.5000000", 1, 1.5, true},
        {"float truncates", Value(2.9f), "2.9000001", 2, static_cast<double>(2.9f), true},
        {"negative float truncates", Value(-2.9f), "-2.9000001", -2, static_cast<double>(-2.9f), true},
        {"double", Value(0.25), "0.2500000000000000", 0, 0.25, true},
        {"bool true", Value(true), "true", 1, 1, true},
        {"bool false", Value(false), "false", 0, 0, false},
        {"text number prefix", Value("12abc"), "12abc", 12, 12, true},
        {"text no number", Value("abc"), "abc", 0, 0, true},
        {"text empty", Value(""), "", 0, 0, true},
        {"text zero", Value("0"), "0", 0, 0, false},
        {"text false", Value("false"), "false", 0, 0, false},
        {"text FALSE", Value("FALSE"), "FALSE", 0, 0, true},
        {"text no", Value("no"), "no", 0, 0, true},
        {"text seven decimals", Value("0.123456789"), "0.123456789", 0, 0.1234567, true},
        {"text pi", Value("3.14159265358979"), "3.14159265358979", 3, 3.1415926, true},
        {"text leading space and sign", Value("  -7.5kg"), "  -7.5kg", -7, -7.5, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.value.asString(), c.asString);
        EXPECT_EQ(c.value.asInt(), c.asInt);
        // This comparison allows only a few units in the last place of a double. The table
        // therefore widens 2.9f instead of writing 2.9, which differs by far more.
        EXPECT_DOUBLE_EQ(c.value.asDouble(), c.asDouble);
        EXPECT_EQ(c.value.asBool(), c.asBool);
    }
}

// Converting an out-of-range floating value to int is undefined in C++, so the limits have to be
// applied before the cast. NaN has no nearest limit and gives 0, and the two exact limits pass
// unchanged.
TEST_F(ValueModelTest, OutOfRangeFloatingValuesClampInsteadOfOverflowing) {
    struct {
        Value value;
        int expected;
    } cases[] = {
        {Value(1e20f), INT_MAX},
        {Value(-1e20f), INT_MIN},
        {Value(3e9), INT_MAX},
        {Value(-3e9), INT_MIN},
        {Value(std::numeric_limits<double>::infinity()), INT_MAX},
        {Value(std::numeric_limits<double>::quiet_NaN()), 0},
        {Value("99999999999999999999"), INT_MAX},
        {Value("-99999999999999999999"), INT_MIN},
        {Value(2147483647.0), INT_MAX},
        {Value(-2147483648.0), INT_MIN},
    };
    for (const auto& c : cases) EXPECT_EQ(c.value.asInt(), c.expected) << c.value.asString();
    // Both lines expect the same number for different reasons: -1.0 wraps around, while 1e12 is
    // above the range and is clamped.
    EXPECT_EQ(Value(-1.0).asUnsignedInt(), 0xFFFFFFFFu);
    EXPECT_EQ(Value(1e12).asUnsignedInt(), UINT_MAX);
}

TEST_F(ValueModelTest, VariantCopiesAreDeep) {
    engine::ValueMap inner{{"k", Value(1)}};
    Value a(engine::ValueVector{Value(inner), Value("x")});
    Value b = a;
    // The write goes through a vector into a map inside it, so a copy that shared either level
    // would change a as well.
    b.asValueVector()[0].asValueMap()["k"] = Value(2);
    EXPECT_EQ(a.asValueVector()[0].asValueMap().at("k").asInt(), 1);
    EXPECT_EQ(b.asValueVector()[0].asValueMap().at("k").asInt(), 2);
    EXPECT_NE(a, b);
    Value moved = std::move(b);
    // Reading b after the move is intended: a moved-from Value must be null, not merely
    // unspecified.
    EXPECT_TRUE(b.isNull());
    EXPECT_EQ(moved.asValueVector().size(), 2u);
}

// A text is stored with its length: bytes after a NUL are kept, compared and copied like any other, and
// only the exact texts "0" and "false" read as false.
TEST_F(ValueModelTest, TextsKeepEveryByte) {
    // The explicit length is needed, because without it the string would end at the NUL and hold
    // just "a".
    const std::string withNul("a\0b", 3);
    const Value text(withNul);
    EXPECT_EQ(text.asString(), withNul);
    EXPECT_EQ(Value(text).asString(), withNul);
    EXPECT_EQ(text, Value(withNul));
    EXPECT_NE(text, Value(std::string("a\0c", 3)));
    EXPECT_NE(text, Value("a"));
    EXPECT_EQ(Value("").asString(), "");
    EXPECT_EQ(Value(static_cast<const char*>(nullptr)).asString(), "");
    struct {
        std::string text;
        bool asBool;
    } cases[] = {
        {"0", false}, {"false", false}, {std::string("0\0", 2), true}, {"00", true}, {"falsey", true}};
    // The length goes into the message because "0" and "0" followed by a NUL can look alike when
    // printed.
    for (const auto& c : cases) EXPECT_EQ(Value(c.text).asBool(), c.asBool) << c.text.size();
}

TEST_F(ValueModelTest, TypedGettersReadScalarsWithTheConversionTable) {
    QfMap* map = QfMapKit::mapWithPairs(QfValue::create("12abc"), "text", QfValue::create(1.5f), "float",
                                        QfValue::create(-2.9f), "neg", QfValue::create(true), "bool",
                                        QfValue::create("3.14159265358979"), "pi", nullptr);
    EXPECT_EQ(QfMapKit::getInt(map, "text", -1), 12);
    EXPECT_EQ(QfMapKit::getInt(map, "neg", -1), -2);
    EXPECT_EQ(QfMapKit::getString(map, "float", "d"), "1.5000000");
    EXPECT_EQ(QfMapKit::getString(map, "bool", "d"), "true");
    EXPECT_DOUBLE_EQ(QfMapKit::getDouble(map, "pi", 0), 3.1415926);
    EXPECT_FLOAT_EQ(QfMapKit::getFloat(map, "float", 0), 1.5f);
    EXPECT_TRUE(QfMapKit::getBool(map, "text", false));
    // Missing keys, the empty key and a null map give the default.
    EXPECT_EQ(QfMapKit::getInt(map, "missing", 7), 7);
    EXPECT_EQ(QfMapKit::getInt(map, "", 7), 7);
    EXPECT_EQ(QfMapKit::getString(nullptr, "text", "d"), "d");

    // A none value is a scalar: it converts, it does not fall back to the default.
    QfMap* none = single("n", new QfValue(Value()));
    // Gives up the reference from new, which leaves the map as the owner.
    none->at("n")->release();
    EXPECT_EQ(QfMapKit::getInt(none, "n", 9), 0);
    EXPECT_EQ(QfMapKit::getString(none, "n", "d"), "");
}

// The getters compare the exact type, so a near match gives the default just as a missing key
// does. Each object below holds something that a looser check could have returned.
TEST_F(ValueModelTest, TheExactTypeRuleTreatsOtherTypesAsMissing) {
    // A QfValue holding a container is not a scalar.
    QfValue* list = new QfValue(engine::ValueVector{Value(1)});
    QfMap* map = single("list", list);
    list->release();
    EXPECT_EQ(QfMapKit::getString(map, "list", "default"), "default");

    // A subclass of QfValue is not exactly a QfValue.
    struct SubValue : QfValue {
        // The 5 would come back if subclasses were accepted.
        SubValue() : QfValue(5) {}
    };
    SubValue* sub = new SubValue();
    map->insert("sub", sub);
    sub->release();
    EXPECT_EQ(QfMapKit::getInt(map, "sub", -1), -1);

    // Another dictionary instance is not the system's dictionary.
    using OtherMap = QfTMap<std::string, QfValue*>;
    OtherMap* other = OtherMap::create();
    // The entry exists and holds 3, but this map type is not QfMap, so both getters give their
    // defaults.
    other->insert("x", QfValue::create(3));
    EXPECT_EQ(QfMapKit::getObject(other, "x", nullptr), nullptr);
    EXPECT_EQ(QfMapKit::getInt(other, "x", -1), -1);

    // A vector is not a map, and a map is not a vector.
    QfVector* vector = QfVector::create(QfValue::create(4), nullptr);
    // The vector does hold 4 at index 0; the text "0" must not be taken for that index.
    EXPECT_EQ(QfMapKit::getInt(vector, "0", -1), -1);
    EXPECT_EQ(QfVectorKit::getInt(vector, 0, -1), 4);
    EXPECT_EQ(QfVectorKit::getInt(map, 0, -1), -1);
}

TEST_F(ValueModelTest, GeometryTravelsAsText) {
    QfValue point(engine::Vec2(1.5f, 2));
    EXPECT_EQ(point.getWrapper().asString(), "1.5,2");
    QfValue rect(engine::Rect(0.5f, 100, 1234567, 3));
    // Numbers are written with six significant digits, so 1234567 becomes 1.23457e+06 and would
    // read back as 1234570.
    EXPECT_EQ(rect.getWrapper().asString(), "0.5,100,1.23457e+06,3");
    QfValue color(engine::Color4B(255, 128, 0, 7));
    EXPECT_EQ(color.getWrapper().asString(), "255,128,0,7");

    QfMap* map = QfMapKit::mapWithPairs(QfValue::create("3"), "short", QfValue::create("1.5,2,9"), "long",
                                        QfValue::create(""), "empty", nullptr);
    // The insert raises the count of this stack object to 2 and the erase at the end brings it
    // back to 1. The checks in between are EXPECTs, which do not return on failure, so the erase
    // is still reached.
    map->insert("point", &point);
    const engine::Vec2 def(-1, -1);
    EXPECT_EQ(QfMapKit::getVec2(map, "point", def), engine::Vec2(1.5f, 2));
    // Too few numbers are filled up with 0 and extra ones are ignored: "3" gives (3, 0) and
    // "1.5,2,9" gives (1.5, 2). Only an empty or missing text gives the default.
    EXPECT_EQ(QfMapKit::getVec2(map, "short", def), engine::Vec2(3, 0));
    EXPECT_EQ(QfMapKit::getVec2(map, "long", def), engine::Vec2(1.5f, 2));
    EXPECT_EQ(QfMapKit::getVec2(map, "empty", def), def);
    EXPECT_EQ(QfMapKit::getVec2(map, "missing", def), def);
    EXPECT_EQ(QfMapKit::getRect(map, "long", engine::Rect::ZERO), engine::Rect(1.5f, 2, 9, 0));
    map->erase("point");  // the stack object must not be released by the pool
}

TEST_F(ValueModelTest, ShallowCopiesShareTheirObjects) {
    QfValue* value = QfValue::create(1);
    QfMap* source = single("a", value);
    EXPECT_EQ(value->getReferenceCount(), 2u);  // the pool's and the map's
    QfMap* copy = QfMap::create(source);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, source);
    EXPECT_EQ(copy->at("a"), value);
    // The third reference belongs to the copy, which holds the same object and not a duplicate.
    EXPECT_EQ(value->getReferenceCount(), 3u);

    // Copying an empty or null container gives null, unlike create() without arguments, which
    // gives an empty one.
    EXPECT_EQ(QfMap::create(QfMap::create()), nullptr);
    EXPECT_EQ(QfMap::create(nullptr), nullptr);
    EXPECT_EQ(QfVector::create(QfVector::create()), nullptr);

    QfVector* vector = QfVector::create(value, nullptr);
    QfVector* vcopy = QfVector::create(vector);
    ASSERT_NE(vcopy, nullptr);
    EXPECT_EQ(vcopy->at(0), value);
}

TEST_F(ValueModelTest, ContainersRetainWhatTheyHoldAndReleaseOnReplace) {
    // Objects made with new start at a count of 1 and are not in the pool, so the counts below
    // show just this reference and those of the containers.
    QfValue* a = new QfValue(1);
    QfValue* b = new QfValue(2);
    {
        QfMap map;
        map.insert("k", a);
        EXPECT_EQ(a->getReferenceCount(), 2u);
        map.insert("k", b);
        EXPECT_EQ(a->getReferenceCount(), 1u);
        EXPECT_EQ(b->getReferenceCount(), 2u);
        map.insert("k", b);  // the same object again changes nothing
        EXPECT_EQ(b->getReferenceCount(), 2u);
    }
    // Leaving the block destroyed the map, which released b.
    EXPECT_EQ(b->getReferenceCount(), 1u);
    {
        QfVector vector;
        vector.pushBack(a);
        vector.pushBack(a);
        // The source grows while it is being read, so the append must stop at the two original
        // entries. That makes four entries, each with its own reference, and a count of 5 with the
        // test's own.
        vector.pushOther(&vector);  // appending itself doubles it
        EXPECT_EQ(vector.size(), 4u);
        EXPECT_EQ(a->getReferenceCount(), 5u);
    }
    EXPECT_EQ(a->getReferenceCount(), 1u);
    a->release();
    b->release();
}

TEST_F(ValueModelTest, MapWithPairsStopsAtNullObjectOrEmptyKey) {
    QfValue* a = QfValue::create("a");
    QfValue* b = QfValue::create("b");
    QfValue* c = QfValue::create("c");

    // A repeated key keeps the later object.
    QfMap* repeated = QfMapKit::mapWithPairs(a, "x", b, "x", nullptr);
    ASSERT_EQ(repeated->size(), 1u);
    EXPECT_EQ(repeated->at("x"), b);

    // The empty key ends the list, so b is not stored and the pair of c and "z" after it is not
    // reached.
    QfMap* emptyKey = QfMapKit::mapWithPairs(a, "x", b, "", c, "z", nullptr);
    ASSERT_EQ(emptyKey->size(), 1u);
    EXPECT_EQ(emptyKey->at("x"), a);

    // These calls need no closing null, since the null object or the empty key already ends the
    // list.
    EXPECT_TRUE(QfMapKit::mapWithPairs(nullptr, "x")->empty());
    EXPECT_TRUE(QfMapKit::mapWithPairs(a, "")->empty());
}

TEST_F(ValueModelTest, VectorsFromArgumentListsAndIndexChecks) {
    QfValue* a = QfValue::create(1);
    QfValue* b = QfValue::create(2);
    QfValue* c = QfValue::create(3);
    // The list ends at the first null, so c is left out.
    QfVector* v = QfVector::create(a, b, nullptr, c);
    ASSERT_EQ(v->size(), 2u);
    EXPECT_EQ(v->at(0), a);
    EXPECT_EQ(v->at(1), b);
    // The cast selects the argument list form, where a leading null means an empty vector. The
    // copying form would return null instead.
    EXPECT_TRUE(QfVector::create(static_cast<engine::Ref*>(nullptr))->empty());

    // With two entries the valid indexes are 0 and 1. The value 2 tests the first index past the
    // end, and -1 must not wrap to a large position.
    for (int index : {-1, 2, 100}) EXPECT_EQ(QfVectorKit::getObject(v, index, c), c) << index;
    EXPECT_EQ(QfVectorKit::getInt(v, 1, -1), 2);
    EXPECT_EQ(QfVectorKit::getString(nullptr, 0, "d"), "d");

    QfVector* more = QfVector::create();
    more->pushOther(v);
    // Appending null adds nothing, so the size stays at the two entries taken from v.
    more->pushOther(nullptr);
    EXPECT_EQ(more->size(), 2u);
}
