#include <gtest/gtest.h>

#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <locale>
#include <string>
#include <vector>

#include "foundation/QfStringKit.h"

using K = QfStringKit;
using Pieces = std::vector<std::string>;

namespace {

std::string viaVaList(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string viaVaList(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string result = K::vstringWithFormat(format, args);
    va_end(args);
    return result;
}

// Installs a global locale that groups digits, as a host application might, for the life of the guard.
class GroupingGlobalLocale {
  public:
    GroupingGlobalLocale()
        : _previous(std::locale::global(std::locale(std::locale::classic(), new comma_numpunct))) {}
    ~GroupingGlobalLocale() { std::locale::global(_previous); }

  private:
    std::locale _previous;
};

class TimeZone {
  public:
    explicit TimeZone(const char* zone) {
        const char* old = std::getenv("TZ");
        _hadOld = old != nullptr;
        if (_hadOld) _old = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~TimeZone() {
        if (_hadOld)
            setenv("TZ", _old.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

  private:
    bool _hadOld = false;
    std::string _old;
};

}  // namespace

// ---- formatting

TEST(StringKitFormat, FormatsAndReturnsWholeResult) {
    EXPECT_EQ(K::stringWithFormat("%d-%s-%.2f", 7, "x", 1.5), "7-x-1.50");
    EXPECT_EQ(K::stringWithFormat("%s", ""), "");
    EXPECT_EQ(K::stringWithFormat(nullptr), "");

    const std::string big = K::stringWithFormat("%5000d", 1);
    ASSERT_EQ(big.size(), 5000u);
    EXPECT_EQ(big.back(), '1');
    EXPECT_EQ(big.find_first_not_of(' '), 4999u);

    EXPECT_EQ(viaVaList("%s=%d", "n", 42), "n=42");
    EXPECT_EQ(viaVaList("%0300d", 5).size(), 300u);
}

TEST(StringKitFormat, StringWithCommasGroupsInThrees) {
    const struct {
        int value;
        const char* text;
    } cases[] = {
        {0, "0"},
        {999, "999"},
        {1000, "1,000"},
        {-1234, "-1,234"},
        {1234567, "1,234,567"},
        {-999, "-999"},
        {INT_MAX, "2,147,483,647"},
        {INT_MIN, "-2,147,483,648"},
    };
    for (const auto& c : cases) EXPECT_EQ(K::stringWithCommas(c.value), c.text) << c.value;
}

// ---- numbers to text and back

TEST(StringKitNumbers, StringifyIntegersInDecimal) {
    EXPECT_EQ(K::stringify(-42), "-42");
    EXPECT_EQ(K::stringify(INT_MIN), "-2147483648");
    EXPECT_EQ(K::stringify(UINT_MAX), "4294967295");
    EXPECT_EQ(K::stringify(LONG_MIN), "-9223372036854775808");
    EXPECT_EQ(K::stringify(LLONG_MAX), "9223372036854775807");
    EXPECT_EQ(K::stringify(ULONG_MAX), "18446744073709551615");
    EXPECT_EQ(K::stringify(ULLONG_MAX), "18446744073709551615");
}

TEST(StringKitNumbers, StringifyFloatsInDefaultNotation) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0.5, "0.5"},     {100, "100"},    {1234567, "1.23457e+06"},
        {-0.25, "-0.25"}, {1e-5, "1e-05"}, {123456, "123456"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(K::stringify(c.value), c.text) << c.text;
        EXPECT_EQ(K::stringify(static_cast<float>(c.value)), c.text) << c.text;
    }
    // Six significant digits hide the float's binary error.
    EXPECT_EQ(K::stringify(0.1f), "0.1");
}

TEST(StringKitNumbers, StringifyCopiesCText) {
    char mutableText[] = "héllo";
    EXPECT_EQ(K::stringify(mutableText), "héllo");
    EXPECT_EQ(K::stringify(static_cast<const char*>("abc")), "abc");
    EXPECT_EQ(K::stringify(static_cast<const char*>(nullptr)), "");
    EXPECT_EQ(K::stringify(static_cast<char*>(nullptr)), "");
}

TEST(StringKitNumbers, SignedReadersTakeLongestPrefixAndZeroOtherwise) {
    const struct {
        const char* text;
        long long expected;
    } cases[] = {
        {"", 0},   {"   ", 0},    {"abc", 0},   {"-", 0},     {"42", 42},  {"  \t-17", -17},
        {"+5", 5}, {"12abc", 12}, {"12.7", 12}, {"1,234", 1}, {"0x1F", 0}, {"007", 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(K::toInt(c.text), c.expected);
        EXPECT_EQ(K::toLong(c.text), c.expected);
        EXPECT_EQ(K::toLongLong(c.text), c.expected);
    }
}

TEST(StringKitNumbers, ReadersGiveZeroWhenOutOfRange) {
    EXPECT_EQ(K::toInt("2147483647"), INT_MAX);
    EXPECT_EQ(K::toInt("-2147483648"), INT_MIN);
    EXPECT_EQ(K::toInt("2147483648"), 0);
    EXPECT_EQ(K::toInt("-2147483649"), 0);

    EXPECT_EQ(K::toLong("-9223372036854775808"), LONG_MIN);
    EXPECT_EQ(K::toLong("9223372036854775808"), 0);
    EXPECT_EQ(K::toLongLong("99999999999999999999"), 0);

    EXPECT_EQ(K::toUnsignedLong("18446744073709551615"), ULONG_MAX);
    EXPECT_EQ(K::toUnsignedLong("18446744073709551616"), 0u);
    EXPECT_EQ(K::toUnsignedLongLong("18446744073709551615"), ULLONG_MAX);
    EXPECT_EQ(K::toUnsignedLongLong("18446744073709551616"), 0u);

    EXPECT_EQ(K::toFloat("1e39"), 0.0f);
    EXPECT_EQ(K::toFloat("-1e39"), 0.0f);
    EXPECT_EQ(K::toDouble("1e309"), 0.0);
    EXPECT_EQ(K::toDouble("1e39"), 1e39);
}

// A stream would wrap "-1" to the type's maximum.
TEST(StringKitNumbers, UnsignedReadersRejectNegativeText) {
    for (const char* text : {"-1", " -5", "-18446744073709551615", "-0"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(K::toUnsignedLong(text), 0u);
        EXPECT_EQ(K::toUnsignedLongLong(text), 0u);
    }
    EXPECT_EQ(K::toUnsignedLong(" +7x"), 7u);
    EXPECT_EQ(K::toUnsignedLongLong("12abc"), 12u);
}

TEST(StringKitNumbers, FloatReadersTakeLongestPrefix) {
    const struct {
        const char* text;
        double expected;
    } cases[] = {
        {"", 0},       {"x", 0},      {".", 0},   {"2.5x", 2.5}, {"  -0.125", -0.125},
        {"1e3", 1000}, {"12abc", 12}, {"3,5", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(K::toFloat(c.text), static_cast<float>(c.expected));
        EXPECT_EQ(K::toDouble(c.text), c.expected);
    }
}

// The text forms are a file format: a grouping global locale must not leak into them.
TEST(StringKitNumbers, TextFormIgnoresGlobalLocale) {
    GroupingGlobalLocale grouping;
    EXPECT_EQ(K::stringify(123456.0), "123456");
    EXPECT_EQ(K::stringify(engine::Vec2(123456, 2), ','), "123456,2");
    EXPECT_EQ(K::toInt("1,234"), 1);
    EXPECT_EQ(K::toDouble("1,234.5"), 1);
    EXPECT_EQ(K::stringWithCommas(1234), "1,234");
}

// ---- geometry to text and back

TEST(StringKitGeometry, StringifyWritesFieldsInOrder) {
    EXPECT_EQ(K::stringify(engine::Vec2(0.5f, 100), ','), "0.5,100");
    EXPECT_EQ(K::stringify(engine::Size(-3, 1234567), ','), "-3,1.23457e+06");
    EXPECT_EQ(K::stringify(engine::Rect(1, 2, 3.5f, 4), ','), "1,2,3.5,4");
    EXPECT_EQ(K::stringify(engine::Color3B(255, 0, 7), ','), "255,0,7");
    EXPECT_EQ(K::stringify(engine::Color4B(1, 2, 3, 200), ';'), "1;2;3;200");
    EXPECT_EQ(K::stringify(QfEdgeInsets(1, 2, 3, 4), ','), "1,2,3,4");
    EXPECT_EQ(K::stringify(QfColorTransform(), ','), "1,1,1,1,0,0,0,0");
    EXPECT_EQ(K::stringify(QfColorTransform(1, 2, 3, 4, 5, 6, 7, 8.5f), ' '), "1 2 3 4 5 6 7 8.5");
}

TEST(StringKitGeometry, ParsersRoundTripStringify) {
    EXPECT_EQ(K::toVec2(K::stringify(engine::Vec2(0.5f, 100), ','), ','), engine::Vec2(0.5f, 100));
    EXPECT_EQ(K::toSize(K::stringify(engine::Size(-2.25f, 8), ','), ','), engine::Size(-2.25f, 8));
    EXPECT_EQ(K::toRect(K::stringify(engine::Rect(1, -2, 3.5f, 4), ','), ','), engine::Rect(1, -2, 3.5f, 4));
    EXPECT_EQ(K::toColor3B(K::stringify(engine::Color3B(255, 0, 7), ','), ','), engine::Color3B(255, 0, 7));
    EXPECT_EQ(K::toColor4B(K::stringify(engine::Color4B(1, 2, 3, 200), ','), ','),
              engine::Color4B(1, 2, 3, 200));
    EXPECT_EQ(K::toEdgeInsets(K::stringify(QfEdgeInsets(1, 2, 3, 4), ','), ','), QfEdgeInsets(1, 2, 3, 4));
    const QfColorTransform t(0.5f, 1, 1.5f, 2, -10, 20, 30.25f, 0);
    EXPECT_EQ(K::toColorTransform(K::stringify(t, ','), ','), t);
}

TEST(StringKitGeometry, MissingFieldsAreZeroAndExtraTextIgnored) {
    EXPECT_EQ(K::toRect("1,2", ','), engine::Rect(1, 2, 0, 0));
    EXPECT_EQ(K::toRect("1,,3", ','), engine::Rect(1, 0, 3, 0));
    EXPECT_EQ(K::toRect("", ','), engine::Rect(0, 0, 0, 0));
    EXPECT_EQ(K::toVec2("1,2,3,junk", ','), engine::Vec2(1, 2));
    EXPECT_EQ(K::toVec2("7", ','), engine::Vec2(7, 0));
    EXPECT_EQ(K::toEdgeInsets("5", ','), QfEdgeInsets(5, 0, 0, 0));
    // Missing fields are 0 here too, not the identity's 1.
    EXPECT_EQ(K::toColorTransform("2,2", ','), QfColorTransform(2, 2, 0, 0, 0, 0, 0, 0));
    EXPECT_EQ(K::toVec2("1.5;2", ';'), engine::Vec2(1.5f, 2));
}

// Fields are cut before they are read, even when the separator could belong to a number.
TEST(StringKitGeometry, FieldsAreCutAtSeparatorFirst) {
    EXPECT_EQ(K::toVec2("1.5", '.'), engine::Vec2(1, 5));
    EXPECT_EQ(K::toSize("3e2e4", 'e'), engine::Size(3, 2));
}

TEST(StringKitGeometry, ColourFieldsKeepLowEightBits) {
    EXPECT_EQ(K::toColor4B("255,128,0", ','), engine::Color4B(255, 128, 0, 0));
    EXPECT_EQ(K::toColor4B("300,-1,0,0", ','), engine::Color4B(44, 255, 0, 0));
    EXPECT_EQ(K::toColor3B("256,511,-256", ','), engine::Color3B(0, 255, 0));
    // Out of range for int reads as 0, then as the field's 0.
    EXPECT_EQ(K::toColor3B("99999999999,-2147483648,2147483647", ','), engine::Color3B(0, 0, 255));
    EXPECT_EQ(K::toColor3B("12.9,x,7", ','), engine::Color3B(12, 0, 7));
}

// ---- pieces of text

TEST(StringKitText, Split) {
    const struct {
        const char* text;
        const char* sep;
        bool keepEmpty;
        Pieces expected;
    } cases[] = {
        {"a,,b", ",", false, {"a", "b"}},
        {"a,,b", ",", true, {"a", "", "b"}},
        {"", ",", true, {""}},
        {"", ",", false, {}},
        {",a,", ",", true, {"", "a", ""}},
        {",a,", ",", false, {"a"}},
        {"abc", ",", false, {"abc"}},
        {"a::b::c", "::", false, {"a", "b", "c"}},
        {"a:b", "::", true, {"a:b"}},
        {"aaa", "aa", true, {"", "a"}},
        {"a,b", "", false, {"a,b"}},
        {"", "", false, {""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " | " + c.sep);
        EXPECT_EQ(K::stringSplit(c.text, c.sep, c.keepEmpty), c.expected);
    }
}

TEST(StringKitText, JoinSkipsSeparatorsWhileResultIsEmpty) {
    const struct {
        Pieces pieces;
        const char* sep;
        const char* expected;
    } cases[] = {
        {{"", "", "b"}, ",", "b"}, {{"a", "", "b"}, ",", "a,,b"},      {{"a", ""}, ",", "a,"}, {{}, ",", ""},
        {{"a"}, ",", "a"},         {{"x", "y", "z"}, ", ", "x, y, z"},
    };
    for (const auto& c : cases) EXPECT_EQ(K::stringJoin(c.pieces, c.sep), c.expected) << c.expected;
}

TEST(StringKitText, FindAndReplace) {
    const struct {
        const char* text;
        const char* find;
        const char* repl;
        const char* expected;
    } cases[] = {
        {"aaa", "a", "aa", "aaaaaa"}, {"abcabc", "b", "", "acac"},         {"hello", "xyz", "!", "hello"},
        {"hello", "", "!", "hello"},  {"%s and %s", "%s", "x", "x and x"}, {"aaaa", "aa", "b", "bb"},
        {"", "a", "b", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(K::findAndReplace(c.text, c.find, c.repl), c.expected);
        std::string inPlace = c.text;
        K::findAndReplaceInPlace(inPlace, c.find, c.repl);
        EXPECT_EQ(inPlace, c.expected);
    }
    const std::string original = "abc";
    EXPECT_EQ(K::findAndReplace(original, "b", "x"), "axc");
    EXPECT_EQ(original, "abc");
}

TEST(StringKitText, CaseMappingIsAsciiOnly) {
    const std::string mixed = "Hello, World 09 \xC3\xA9\xC3\x89 \xE0\xFF";
    EXPECT_EQ(K::stringToUpper(mixed), "HELLO, WORLD 09 \xC3\xA9\xC3\x89 \xE0\xFF");
    EXPECT_EQ(K::stringToLower(mixed), "hello, world 09 \xC3\xA9\xC3\x89 \xE0\xFF");
    EXPECT_EQ(K::stringToUpper("@[`{"), "@[`{");
    EXPECT_EQ(K::stringToLower("@[`{"), "@[`{");
}

TEST(StringKitText, EndsWith) {
    const struct {
        const char* text;
        const char* ending;
        bool expected;
    } cases[] = {
        {"file.png", ".png", true}, {"file.png", "", true},     {"", "", true},
        {"png", "file.png", false}, {"file.png", ".pn", false}, {"file.png", "file.png", true},
        {"", "a", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(K::isStringEndedWith(c.text, c.ending), c.expected) << c.text << " / " << c.ending;
}

TEST(StringKitText, PathPieces) {
    EXPECT_EQ(K::removePath("a/b/c.txt"), "c.txt");
    EXPECT_EQ(K::removePath("a/b/"), "");
    EXPECT_EQ(K::removePath("file"), "file");
    EXPECT_EQ(K::removePath("/root"), "root");

    EXPECT_EQ(K::removeExtension("a.tar.gz"), "a.tar");
    EXPECT_EQ(K::removeExtension("noext"), "noext");
    EXPECT_EQ(K::removeExtension(".hidden"), "");
    // The last dot anywhere counts, directories included.
    EXPECT_EQ(K::removeExtension("old.dir/file"), "old");
}

// ---- date, UTF-8, look-alikes

TEST(StringKitDate, ReadsTextAsUtcInAnyZone) {
    for (const char* zone : {"UTC", "Europe/Berlin", "America/New_York", "Asia/Tokyo"}) {
        SCOPED_TRACE(zone);
        TimeZone tz(zone);
        // Summer dates catch a reading through local time, which lands an hour off under daylight saving.
        EXPECT_EQ(K::parseDateTime("2023-07-01 12:00:00", 0), 1688212800);
        EXPECT_EQ(K::parseDateTime("2023-01-01 12:00:00", 0), 1672574400);
        EXPECT_EQ(K::parseDateTime("1970-01-01 00:00:01", 0), 1);
        EXPECT_EQ(K::parseDateTime("2023-07-01 12:00:00", 3600), 1688212800);
        EXPECT_EQ(K::parseDateTime("2024-02-29 23:59:59", -18000), 1709251199);
    }
}

TEST(StringKitDate, UnreadableTextGivesZero) {
    EXPECT_EQ(K::parseDateTime("", 0), 0);
    EXPECT_EQ(K::parseDateTime("yesterday", 0), 0);
    EXPECT_EQ(K::parseDateTime("2023-07-01", 0), 0);
    EXPECT_EQ(K::parseDateTime("2023-13-01 00:00:00", 0), 0);
}

TEST(StringKitUtf8, EncodesEveryLengthBoundary) {
    const struct {
        int codePoint;
        const char* bytes;
        int length;
    } cases[] = {
        {0x00, "\x00", 1},
        {0x41, "A", 1},
        {0x7F, "\x7F", 1},
        {0x80, "\xC2\x80", 2},
        {0x7FF, "\xDF\xBF", 2},
        {0x800, "\xE0\xA0\x80", 3},
        {0x20AC, "\xE2\x82\xAC", 3},
        {0xD800, "\xED\xA0\x80", 3},
        {0xFFFF, "\xEF\xBF\xBF", 3},
        {0x10000, "\xF0\x90\x80\x80", 4},
        {0x10FFFF, "\xF4\x8F\xBF\xBF", 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.codePoint);
        char out[5] = {'#', '#', '#', '#', '#'};
        int length = -7;
        ASSERT_EQ(K::utf8Encode(c.codePoint, out, &length), 0);
        ASSERT_EQ(length, c.length);
        EXPECT_EQ(std::string(out, length), std::string(c.bytes, c.length));
        // Nothing is written past the sequence, not even a terminator.
        for (int i = length; i < 5; ++i) EXPECT_EQ(out[i], '#');
    }
}

TEST(StringKitUtf8, RejectsOutOfRangeWithoutWriting) {
    for (int codePoint : {-1, INT_MIN, 0x110000, INT_MAX}) {
        SCOPED_TRACE(codePoint);
        char out[4] = {'#', '#', '#', '#'};
        int length = -7;
        EXPECT_EQ(K::utf8Encode(codePoint, out, &length), -1);
        EXPECT_EQ(std::string(out, 4), "####");
        EXPECT_EQ(length, -7);
    }
    int length = 0;
    char out[4];
    EXPECT_EQ(K::utf8Encode(0x41, nullptr, &length), -1);
    EXPECT_EQ(K::utf8Encode(0x41, out, nullptr), -1);
}

TEST(StringKitLookAlike, FullWidthCoversPrintableAscii) {
    EXPECT_EQ(K::charToFullWidth('~'), "\uFF5E");
    EXPECT_EQ(K::charToFullWidth('!'), "\uFF01");
    EXPECT_EQ(K::charToFullWidth('A'), "\uFF21");
    EXPECT_EQ(K::charToFullWidth(' '), "\xEF\xBC\x80");  // U+FF00
    for (char c : {'\0', '\n', '\x1F', '\x7F', '\x80', '\xE9', '\xFF'}) {
        SCOPED_TRACE(static_cast<int>(c));
        EXPECT_EQ(K::charToFullWidth(c), "");
    }
}

TEST(StringKitLookAlike, SymbolsInTableOrder) {
    const struct {
        char c;
        Pieces expected;
    } cases[] = {
        {'0', {"\u24EA", "\u24FF"}},
        {'1', {"\u2460", "\u2474", "\u2488", "\u24F5", "\u2776", "\u2780", "\u278A"}},
        {'5', {"\u2464", "\u2478", "\u248C", "\u24F9", "\u277A", "\u2784", "\u278E"}},
        {'9', {"\u2468", "\u247C", "\u2490", "\u24FD", "\u277E", "\u2788", "\u2792"}},
        {'A', {"\u24B6"}},
        {'Z', {"\u24CF"}},
        {'a', {"\u249C", "\u24D0"}},
        {'z', {"\u24B5", "\u24E9"}},
        {'?', {}},
        {' ', {}},
        {'\xE9', {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.c));
        EXPECT_EQ(K::charToSymbols(c.c), c.expected);
    }
}

TEST(StringKitLookAlike, SymbolsAreCopies) {
    Pieces first = K::charToSymbols('b');
    first.clear();
    EXPECT_EQ(K::charToSymbols('b').size(), 2u);
}
