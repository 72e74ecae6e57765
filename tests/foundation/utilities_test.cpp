/*
 * Runs the Utilities helpers and the free text functions on small containers and compares what
 * they return, including the results for empty, missing and null input. The local pool keeps the
 * created objects alive until the test ends, so nothing is released by hand.
 */
#include <gtest/gtest.h>

#include "engine/autorelease_pool.h"
#include "foundation/QfMapKit.h"
#include "foundation/QfValue.h"
#include "foundation/Utilities.h"

TEST(UtilitiesTest, ForwardsUnderTheEarlierNames) {
    engine::AutoreleasePool pool;
    QfValue* a = QfValue::create("a");
    QfValue* b = QfValue::create("b");
    QfValue* c = QfValue::create("c");
    QfVector* input = QfVector::create(a, b, c, nullptr);
    QfVector* reversed = Utilities::arrayReverse(input);
    ASSERT_NE(reversed, nullptr);
    EXPECT_EQ(reversed->at(0), c);
    EXPECT_EQ(reversed->at(2), a);
    EXPECT_EQ(input->at(0), a);  // the input is untouched
    // An empty input gives null and not an empty vector, so callers must check before using the
    // result.
    EXPECT_EQ(Utilities::arrayReverse(QfVector::create()), nullptr);

    // Each object comes before its key, and the null ends the list.
    QfMap* map = Utilities::dictionaryWithObjectsAndKeys(QfValue::create(12), "level_3", QfValue::create("9"),
                                                         "count", nullptr);
    // The number completes the key: 3 gives "level_3", which holds 12, while "level_4" is absent
    // and reads as 0.
    EXPECT_EQ(Utilities::dictionaryGetIntWithFormat(map, "level_%d", 3), 12);
    EXPECT_EQ(Utilities::dictionaryGetIntWithFormat(map, "level_%d", 4), 0);
    EXPECT_EQ(Utilities::dictionaryGetLongWithDefault(map, "count", -1), 9);
    EXPECT_EQ(Utilities::dictionaryGetLongWithDefault(map, "missing", -1), -1);

    EXPECT_FALSE(Utilities::dictionarySetDataWithFormat(nullptr, "k", a));
    EXPECT_TRUE(Utilities::dictionarySetDataWithFormat(map, "k_%d", a));
    EXPECT_EQ(map->at("k_%d"), a);  // stored under the key as given
    // A null object counts as success but stores nothing; only the null map above reports false.
    EXPECT_TRUE(Utilities::dictionarySetDataWithFormat(map, "none", nullptr));
    EXPECT_FALSE(map->contains("none"));

    EXPECT_EQ(itoa(42), "42");
    EXPECT_EQ(valueToString(engine::Vec2(0.5f, 100), ','), "0.5,100");
    // Numbers missing from the text become 0, here the width and height.
    EXPECT_EQ(stringToRect("1,2", ','), engine::Rect(1, 2, 0, 0));
}
