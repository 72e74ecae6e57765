// QfTextFormat: texts from the string tables used as printf formats. The format is data, so every
// placeholder that has no argument of its type, and everything that is not a placeholder, must come out
// as written instead of reading an argument that is not there.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/QfTextFormat.h"

namespace {

struct Case {
    const char* format;
    std::vector<QfFormatArg> args;
    const char* expected;
};

void expectCases(const std::vector<Case>& cases) {
    for (const Case& c : cases)
        EXPECT_EQ(QfTextFormat::format(c.format, c.args), c.expected) << "format: " << c.format;
}

// The placeholders the screens use, filled as printf would fill them.
TEST(QfTextFormatTest, FillsWellFormedPlaceholders) {
    expectCases({
        {"Spend %d gems?", {25}, "Spend 25 gems?"},
        {"%i/%i", {3, 5}, "3/5"},
        {"%s found %d of %d", {"Nebet", 2, 6}, "Nebet found 2 of 6"},
        {"%.2f s", {1.5}, "1.50 s"},
        {"%f", {0.25f}, "0.250000"},
        {"%.0f%%", {99.6}, "100%"},
        {"%5d|%-5d|%05d|%+d", {42, 42, 42, 42}, "   42|42   |00042|+42"},
        {"%.2d:%.2d", {3, 7}, "03:07"},
        {"%e %g", {12345.678, 0.0001}, "1.234568e+04 0.0001"},
        {"%.3s", {"abcdef"}, "abc"},
        {"%ld and %lld and %lf", {7L, 8LL, 0.5}, "7 and 8 and 0.500000"},
        {"%d", {-2147483648LL}, "-2147483648"},
        {"%d", {9000000000LL}, "9000000000"},
        {"no placeholders", {1, "unused"}, "no placeholders"},
        {"", {}, ""},
        {"100%%", {}, "100%"},
    });
}

// A real conversion takes an integer too (no value changes); the other way round, and text for numbers,
// is a mistyped placeholder.
TEST(QfTextFormatTest, ShowsMistypedPlaceholdersAsWritten) {
    expectCases({
        {"%.1f", {3}, "3.0"},
        {"%d gems", {2.5}, "%d gems"},
        {"%d gems", {"two"}, "%d gems"},
        {"%s wins", {7}, "%s wins"},
        {"%.2f", {"x"}, "%.2f"},
        // The rest still fill: one bad placeholder does not spoil the text.
        {"%s has %d", {1, 2}, "%s has 2"},
    });
}

// More placeholders than arguments: the extra ones are shown, never filled from elsewhere.
TEST(QfTextFormatTest, ShowsPlaceholdersWithoutArguments) {
    expectCases({
        {"%d", {}, "%d"},
        {"%d of %d", {1}, "1 of %d"},
        {"%s %s %s", {"a"}, "a %s %s"},
        {"%3$s", {"a", "b"}, "%3$s"},
    });
}

// Texts that are no placeholder, including those printf would act on dangerously ("%n" writes, "*"
// reads an argument for the width) or could not bound (wide fields).
TEST(QfTextFormatTest, LeavesMalformedPlaceholdersAsText) {
    expectCases({
        {"50%", {1}, "50%"},
        {"50% off %d", {3}, "50% off 3"},
        {"%n", {1}, "%n"},
        {"%*d", {5, 1}, "%*d"},
        {"%.*f", {2, 1.0}, "%.*f"},
        {"%q %d", {4}, "%q 4"},
        {"%x", {255}, "%x"},
        {"%c", {65}, "%c"},
        {"%p", {1}, "%p"},
        {"%999d", {1}, "%999d"},
        {"%.100f", {1.0}, "%.100f"},
        {"%0$d", {1}, "%0$d"},
        {"%-", {}, "%-"},
        {"%5", {1}, "%5"},
        {"%l", {1}, "%l"},
        {"%lllld", {1}, "%lllld"},
    });
    // A zero byte inside a format is just a character.
    EXPECT_EQ(QfTextFormat::format(std::string("a\0%d", 4), {1}), std::string("a\0"
                                                                              "1",
                                                                              3));
}

// Positions choose the argument; unnumbered placeholders keep their own order beside them.
TEST(QfTextFormatTest, FillsPositionalPlaceholders) {
    expectCases({
        {"%2$s %1$s", {"world", "hello"}, "hello world"},
        {"%1$d+%1$d=%2$d", {2, 4}, "2+2=4"},
        {"%2$.1f%%", {"unused", 12.34}, "12.3%"},
        {"%1$s %s %s", {"a", "b"}, "a a b"},
        {"%2$d", {1, "two"}, "%2$d"},
    });
}

// Flags C leaves undefined for a conversion are dropped rather than passed on.
TEST(QfTextFormatTest, DropsFlagsUndefinedForTheConversion) {
    expectCases({
        {"%#d", {5}, "5"},
        {"%05s", {"ab"}, "   ab"},
        {"%#.0f", {3.0}, "3."},
    });
}

// Texts hold any bytes, and null texts are empty.
TEST(QfTextFormatTest, TakesTextArgumentsAsTheyAre) {
    expectCases({
        {"[%s]", {static_cast<const char*>(nullptr)}, "[]"},
        {"[%s]", {std::string("%d%n")}, "[%d%n]"},
        {"%s", {"\xe6\x96\x87"}, "\xe6\x96\x87"},
    });
}

}  // namespace
