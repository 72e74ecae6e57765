#pragma once

#include <cstdarg>
#include <cstddef>
#include <ctime>
#include <locale>
#include <string>
#include <vector>

#include "engine/geometry.h"
#include "foundation/QfGeometry.h"

// Groups digits in threes with "," when imbued into a stream; everything else is the classic locale's.
class comma_numpunct : public std::numpunct<char> {
  public:
    explicit comma_numpunct(std::size_t refs = 0) : std::numpunct<char>(refs) {}

  protected:
    char do_thousands_sep() const override { return ','; }
    std::string do_grouping() const override { return "\3"; }
};

// Stateless text helpers. Numbers are always written and read in the classic locale, so the text forms
// of values stay the same whatever global locale the process runs under.
class QfStringKit {
  public:
    QfStringKit() = delete;

    // printf-style formatting; the empty text on a formatting error or a null format.
    static std::string stringWithFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
    static std::string vstringWithFormat(const char* format, va_list args)
        __attribute__((format(printf, 1, 0)));
    // 1234567 -> "1,234,567".
    static std::string stringWithCommas(int value);

    static std::string stringify(int value);
    static std::string stringify(unsigned int value);
    static std::string stringify(long value);
    static std::string stringify(long long value);
    static std::string stringify(unsigned long value);
    static std::string stringify(unsigned long long value);
    // At most six significant digits, shortest of fixed and scientific: 0.5, 100, 1.23457e+06.
    static std::string stringify(float value);
    static std::string stringify(double value);
    // Copied as is; a null pointer gives the empty text.
    static std::string stringify(char* text);
    static std::string stringify(const char* text);
    static std::string stringify(const engine::Vec2& value, char sep);
    static std::string stringify(const engine::Size& value, char sep);
    static std::string stringify(const engine::Rect& value, char sep);
    static std::string stringify(const engine::Color3B& value, char sep);
    static std::string stringify(const engine::Color4B& value, char sep);
    static std::string stringify(const QfEdgeInsets& value, char sep);
    static std::string stringify(const QfColorTransform& value, char sep);

    // Leading white space is skipped and the longest number prefix read ("12abc" -> 12). 0 when nothing
    // could be read or the value does not fit the type; the unsigned readers treat a minus sign as out of
    // range instead of wrapping.
    static int toInt(const std::string& text);
    static long toLong(const std::string& text);
    static long long toLongLong(const std::string& text);
    static unsigned long toUnsignedLong(const std::string& text);
    static unsigned long long toUnsignedLongLong(const std::string& text);
    static float toFloat(const std::string& text);
    static double toDouble(const std::string& text);

    // Fields are cut at sep in the order stringify writes them; missing fields read as 0, extra text is
    // ignored. Colour fields keep the low 8 bits of the integer read (256 -> 0, -1 -> 255).
    static engine::Vec2 toVec2(const std::string& text, char sep);
    static engine::Size toSize(const std::string& text, char sep);
    static engine::Rect toRect(const std::string& text, char sep);
    static engine::Color3B toColor3B(const std::string& text, char sep);
    static engine::Color4B toColor4B(const std::string& text, char sep);
    static QfEdgeInsets toEdgeInsets(const std::string& text, char sep);
    static QfColorTransform toColorTransform(const std::string& text, char sep);

    // An empty sep gives the whole text as the one piece, even when the text is empty.
    static std::vector<std::string> stringSplit(const std::string& text, const std::string& sep,
                                                bool keepEmpty);
    // sep goes in front of a piece only once the result is non-empty: {"", "", "b"} -> "b".
    static std::string stringJoin(const std::vector<std::string>& pieces, const std::string& sep);
    // Searching resumes after each replacement, so "a" -> "aa" on "aaa" gives "aaaaaa". An empty find does
    // nothing.
    static void findAndReplaceInPlace(std::string& text, const std::string& find, const std::string& repl);
    static std::string findAndReplace(const std::string& text, const std::string& find,
                                      const std::string& repl);
    // ASCII only; bytes from 128 up (UTF-8 sequences) pass through.
    static std::string stringToUpper(const std::string& text);
    static std::string stringToLower(const std::string& text);
    static bool isStringEndedWith(const std::string& text, const std::string& ending);
    // The part after the last "/".
    static std::string removePath(const std::string& path);
    // The part before the last "." anywhere in the text, directories included.
    static std::string removeExtension(const std::string& name);

    // Reads "YYYY-mm-dd HH:MM:SS" as a UTC time and returns its epoch seconds; 0 when the text does not
    // match. offset does not change the result (see the definition).
    static time_t parseDateTime(const std::string& text, long offset);

    // Writes the 1 to 4 byte UTF-8 form of codePoint to out (room for 4 bytes, no NUL terminator is
    // written) and its length to *outLen; returns 0. Returns -1 and writes nothing when codePoint is
    // negative or above U+10FFFF, or out or outLen is null. Surrogates are encoded like any code point.
    static int utf8Encode(int codePoint, char* out, int* outLen);

    // Decorative look-alikes for making a player name unique.
    // The full-width form of printable ASCII (U+FF00 + c - 32); empty for anything else.
    static std::string charToFullWidth(char c);
    // Circled, parenthesised and similar forms of a digit or letter; empty for anything else.
    static std::vector<std::string> charToSymbols(char c);
};
