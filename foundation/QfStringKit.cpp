/*
 * Converts numbers, geometry, insets and colours to text and back, with helpers for splitting,
 * replacing, case, paths, dates and UTF-8. A struct is written by passing its members in a fixed
 * order to joinFloats or joinBytes. Reading cuts the text with cutFields, converts each field
 * through toFloat or toInt and fills the struct by position, so the two orders have to change
 * together. The only shared state is the look-alike table, which is built through utf8Encode on
 * first use and is constant afterwards.
 */
#include "foundation/QfStringKit.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <sstream>

namespace {

// Extraction stops at the first character that cannot continue a number of type T, so "1e3" is
// 1000 as a float but 1 as an int. With a 32-bit int, "3000000000" fails and gives 0.
template <typename T>
T readNumber(const std::string& text) {
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    T value{};
    if (!(in >> value)) return T(0);  // nothing read, or out of range (the stream then holds a clamped value)
    return value;
}

// The stream reads "-1" into an unsigned type as its maximum; that is a value out of range, not a number.
template <typename T>
T readUnsigned(const std::string& text) {
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    in >> std::ws;
    // The white space has to be gone before this look, or " -5" would show a space here and wrap
    // to a huge value. On empty text peek reports the end, and the extraction below then fails
    // into 0.
    if (in.peek() == '-') return T(0);
    T value{};
    if (!(in >> value)) return T(0);
    return value;
}

// The default precision of six digits makes this lossy for large or fine values: 16777216.0f is
// written as 1.67772e+07 and reads back as 16777200.
template <typename T>
std::string writeNumber(T value) {
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << value;
    return out.str();
}

// N is deduced from the braced list at the call, so the list alone sets the number of fields. sep
// must be a character that no written number contains: with '.', the pair 1.5 and 2 becomes
// "1.5.2" and would be cut into 1, 5 and 2.
template <std::size_t N>
std::string joinFloats(const float (&values)[N], char sep) {
    std::ostringstream out;
    out.imbue(std::locale::classic());
    for (std::size_t i = 0; i < N; ++i) {
        if (i) out << sep;
        out << values[i];
    }
    return out.str();
}

template <std::size_t N>
std::string joinBytes(const uint8_t (&values)[N], char sep) {
    std::string out;
    for (std::size_t i = 0; i < N; ++i) {
        if (i) out += sep;
        // to_string promotes the byte to int, so 65 is written as "65"; appending the byte itself
        // would add the letter A.
        out += std::to_string(values[i]);
    }
    return out;
}

// The first N fields of text cut at sep; missing ones stay empty and read as 0.
template <std::size_t N>
std::array<std::string, N> cutFields(const std::string& text, char sep) {
    std::array<std::string, N> fields;
    std::size_t start = 0;
    // start may equal text.size(), which gives the empty field after a trailing separator. Past
    // the last field it is text.size() + 1 and ends the loop, as substr would throw there. With N
    // = 4, "1,,3" gives "1", "", "3", "".
    for (std::size_t i = 0; i < N && start <= text.size(); ++i) {
        std::size_t end = text.find(sep, start);
        if (end == std::string::npos) end = text.size();
        fields[i] = text.substr(start, end - start);
        start = end + 1;
    }
    return fields;
}

// Fields are converted independently, so an unreadable one becomes 0 without shifting the others:
// "1,x,3" gives 1, 0, 3.
template <std::size_t N>
std::array<float, N> readFloats(const std::string& text, char sep) {
    std::array<float, N> values{};
    const auto fields = cutFields<N>(text, sep);
    for (std::size_t i = 0; i < N; ++i) values[i] = QfStringKit::toFloat(fields[i]);
    return values;
}

// toInt runs before the mask, so a field beyond the range of int is already 0, while 300 is read
// whole and masked to 44.
template <std::size_t N>
std::array<uint8_t, N> readBytes(const std::string& text, char sep) {
    std::array<uint8_t, N> values{};
    const auto fields = cutFields<N>(text, sep);
    // int -> unsigned is modular, so this keeps the low 8 bits without an out-of-range conversion.
    for (std::size_t i = 0; i < N; ++i)
        values[i] = static_cast<uint8_t>(static_cast<unsigned>(QfStringKit::toInt(fields[i])) & 0xFFu);
    return values;
}

std::string encode(int codePoint) {
    char bytes[4];
    int len = 0;
    if (QfStringKit::utf8Encode(codePoint, bytes, &len) != 0) return std::string();
    // The length has to be passed, because utf8Encode leaves bytes without a terminator.
    return std::string(bytes, static_cast<std::size_t>(len));
}

// Both arrays are indexed by ASCII code. Slots the constructor does not fill stay empty, and that
// is how a character without look-alikes is reported.
struct LookAlikeTables {
    std::array<std::string, 128> fullWidth;
    std::array<std::vector<std::string>, 128> symbols;

    LookAlikeTables() {
        // 'A' is 65, so it gets 0xFF00 + 33 = U+FF21; the last one, '~', gets U+FF5E.
        for (int c = 32; c <= 126; ++c) fullWidth[c] = encode(0xFF00 + (c - 32));

        // Zero is set apart because the runs below begin at the digit 1.
        symbols['0'] = {encode(0x24EA), encode(0x24FF)};
        for (int d = 1; d <= 9; ++d) {
            // Each base is the code point for 1 in one style, so '3' takes 0x2462 from the first
            // run. The order of the bases is the order in which callers get the forms.
            for (int base : {0x2460, 0x2474, 0x2488, 0x24F5, 0x2776, 0x2780, 0x278A})
                symbols['0' + d].push_back(encode(base + d - 1));
        }
        for (int k = 0; k < 26; ++k) {
            // Capitals have one form and small letters two: 'c' gives U+249E and U+24D2.
            symbols['A' + k] = {encode(0x24B6 + k)};
            symbols['a' + k] = {encode(0x249C + k), encode(0x24D0 + k)};
        }
    }
};

const LookAlikeTables& lookAlikeTables() {
    // Built on the first call; the language makes concurrent first callers wait until construction
    // is done.
    static const LookAlikeTables tables;
    return tables;
}

}  // namespace

std::string QfStringKit::stringWithFormat(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string result = vstringWithFormat(format, args);
    va_end(args);
    return result;
}

// Formats twice, first to measure and then to write. Each pass uses up its argument list, so both
// run on copies and the caller's args stays unread; the caller still has to end it.
std::string QfStringKit::vstringWithFormat(const char* format, va_list args) {
    if (!format) return std::string();
    va_list measure;
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    // A negative length is a formatting error, and zero means there is nothing to write.
    if (length <= 0) return std::string();

    std::string result(static_cast<std::size_t>(length), '\0');
    va_list write;
    va_copy(write, args);
    // The string keeps room for its terminator, so length + 1 bytes fit.
    std::vsnprintf(result.data(), result.size() + 1, format, write);
    va_end(write);
    return result;
}

std::string QfStringKit::stringWithCommas(int value) {
    std::ostringstream out;
    // The locale owns the facet, whose reference count starts at 0, and deletes it with the last
    // locale using it. Deleting it here as well would free it twice.
    out.imbue(std::locale(std::locale::classic(), new comma_numpunct()));
    out << value;
    return out.str();
}

std::string QfStringKit::stringify(int value) {
    return std::to_string(value);
}
std::string QfStringKit::stringify(unsigned int value) {
    return std::to_string(value);
}
std::string QfStringKit::stringify(long value) {
    return std::to_string(value);
}
std::string QfStringKit::stringify(long long value) {
    return std::to_string(value);
}
std::string QfStringKit::stringify(unsigned long value) {
    return std::to_string(value);
}
std::string QfStringKit::stringify(unsigned long long value) {
    return std::to_string(value);
}
std::string QfStringKit::stringify(float value) {
    // std::to_string would write fixed decimals, turning 0.5 into "0.500000", and would follow the
    // global C locale.
    return writeNumber(value);
}
std::string QfStringKit::stringify(double value) {
    return writeNumber(value);
}
std::string QfStringKit::stringify(char* text) {
    return text ? std::string(text) : std::string();
}
std::string QfStringKit::stringify(const char* text) {
    return text ? std::string(text) : std::string();
}

std::string QfStringKit::stringify(const engine::Vec2& value, char sep) {
    return joinFloats({value.x, value.y}, sep);
}
std::string QfStringKit::stringify(const engine::Size& value, char sep) {
    return joinFloats({value.width, value.height}, sep);
}
std::string QfStringKit::stringify(const engine::Rect& value, char sep) {
    return joinFloats({value.origin.x, value.origin.y, value.size.width, value.size.height}, sep);
}
std::string QfStringKit::stringify(const engine::Color3B& value, char sep) {
    return joinBytes({value.r, value.g, value.b}, sep);
}
std::string QfStringKit::stringify(const engine::Color4B& value, char sep) {
    return joinBytes({value.r, value.g, value.b, value.a}, sep);
}
std::string QfStringKit::stringify(const QfEdgeInsets& value, char sep) {
    return joinFloats({value.top, value.left, value.bottom, value.right}, sep);
}
// The four weights come first and then the four offsets, the order toColorTransform relies on.
std::string QfStringKit::stringify(const QfColorTransform& value, char sep) {
    return joinFloats({value.redWeight, value.greenWeight, value.blueWeight, value.alphaWeight,
                       value.redOffset, value.greenOffset, value.blueOffset, value.alphaOffset},
                      sep);
}

int QfStringKit::toInt(const std::string& text) {
    return readNumber<int>(text);
}
long QfStringKit::toLong(const std::string& text) {
    return readNumber<long>(text);
}
long long QfStringKit::toLongLong(const std::string& text) {
    return readNumber<long long>(text);
}
unsigned long QfStringKit::toUnsignedLong(const std::string& text) {
    return readUnsigned<unsigned long>(text);
}
unsigned long long QfStringKit::toUnsignedLongLong(const std::string& text) {
    return readUnsigned<unsigned long long>(text);
}
float QfStringKit::toFloat(const std::string& text) {
    return readNumber<float>(text);
}
double QfStringKit::toDouble(const std::string& text) {
    return readNumber<double>(text);
}

engine::Vec2 QfStringKit::toVec2(const std::string& text, char sep) {
    const auto v = readFloats<2>(text, sep);
    return {v[0], v[1]};
}
engine::Size QfStringKit::toSize(const std::string& text, char sep) {
    const auto v = readFloats<2>(text, sep);
    return {v[0], v[1]};
}
engine::Rect QfStringKit::toRect(const std::string& text, char sep) {
    const auto v = readFloats<4>(text, sep);
    return {v[0], v[1], v[2], v[3]};
}
engine::Color3B QfStringKit::toColor3B(const std::string& text, char sep) {
    const auto v = readBytes<3>(text, sep);
    return {v[0], v[1], v[2]};
}
// Missing fields are 0, alpha included: "255,0,0" gives alpha 0, not 255.
engine::Color4B QfStringKit::toColor4B(const std::string& text, char sep) {
    const auto v = readBytes<4>(text, sep);
    return {v[0], v[1], v[2], v[3]};
}
QfEdgeInsets QfStringKit::toEdgeInsets(const std::string& text, char sep) {
    const auto v = readFloats<4>(text, sep);
    return {v[0], v[1], v[2], v[3]};
}
// An empty text gives eight zeros, so the weights are 0 too and not 1.
QfColorTransform QfStringKit::toColorTransform(const std::string& text, char sep) {
    const auto v = readFloats<8>(text, sep);
    return {v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]};
}

// Cutting "a,,b" at "," gives "a", "", "b" with keepEmpty and "a", "b" without. An empty text
// gives one empty piece with keepEmpty and no pieces otherwise.
std::vector<std::string> QfStringKit::stringSplit(const std::string& text, const std::string& sep,
                                                  bool keepEmpty) {
    if (sep.empty()) return {text};
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find(sep, start);
        const std::size_t stop = end == std::string::npos ? text.size() : end;
        if (keepEmpty || stop > start) pieces.push_back(text.substr(start, stop - start));
        // Tested only after the push, so the text behind the last separator is still delivered.
        if (end == std::string::npos) break;
        start = end + sep.size();
    }
    return pieces;
}

std::string QfStringKit::stringJoin(const std::vector<std::string>& pieces, const std::string& sep) {
    std::string result;
    for (const auto& piece : pieces) {
        // The test is on the result, not the position, so only leading empty pieces lose their
        // separator: {"a", "", "b"} with "," gives "a,,b". Splitting and joining therefore does
        // not restore a text that begins with a separator.
        if (!result.empty()) result += sep;
        result += piece;
    }
    return result;
}

void QfStringKit::findAndReplaceInPlace(std::string& text, const std::string& find, const std::string& repl) {
    if (find.empty()) return;  // would match everywhere and never advance
    std::size_t pos = 0;
    while ((pos = text.find(find, pos)) != std::string::npos) {
        text.replace(pos, find.size(), repl);
        // Stepping over the inserted text keeps the loop finite when repl contains find. Matches
        // formed by a removal across the cut are left: taking "ab" out of "aabb" leaves "ab".
        pos += repl.size();
    }
}

std::string QfStringKit::findAndReplace(const std::string& text, const std::string& find,
                                        const std::string& repl) {
    std::string copy = text;
    findAndReplaceInPlace(copy, find, repl);
    return copy;
}

// Byte arithmetic rather than std::toupper: no locale, and no UB for bytes above 127 in a signed char.
std::string QfStringKit::stringToUpper(const std::string& text) {
    std::string result = text;
    for (char& c : result) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return result;
}

std::string QfStringKit::stringToLower(const std::string& text) {
    std::string result = text;
    for (char& c : result) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return result;
}

bool QfStringKit::isStringEndedWith(const std::string& text, const std::string& ending) {
    // The size test has to come first, as the subtraction would wrap for a text shorter than
    // ending. An empty ending matches every text.
    return text.size() >= ending.size() &&
           text.compare(text.size() - ending.size(), ending.size(), ending) == 0;
}

// A path that ends in "/" gives the empty text, and a backslash does not count as a separator.
std::string QfStringKit::removePath(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Only one extension goes: "a.tar.gz" becomes "a.tar". A name whose only dot is its first
// character becomes empty.
std::string QfStringKit::removeExtension(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

// Reading the fields as local time with mktime and adding back the offset it reports yields the UTC
// reading of the text on this platform, except in daylight-saving periods: mktime takes the fields as
// standard time and then reports the summer offset, an hour too far. timegm reads them as UTC directly,
// in every time zone. offset is kept for callers; mktime overwrote it, so it never had an effect.
time_t QfStringKit::parseDateTime(const std::string& text, long offset) {
    (void)offset;
    std::tm fields;
    // strptime sets only the fields its format names, so the others need a defined value first.
    std::memset(&fields, 0, sizeof fields);
    // The 0 for a mismatch equals the result for "1970-01-01 00:00:00", so callers cannot tell the
    // two apart. Text after the seconds is ignored.
    if (!strptime(text.c_str(), "%Y-%m-%d %H:%M:%S", &fields)) return 0;
    fields.tm_isdst = 0;
    return timegm(&fields);
}

int QfStringKit::utf8Encode(int codePoint, char* out, int* outLen) {
    // All checks come before the first write, so a failed call leaves out and *outLen untouched.
    if (codePoint < 0 || codePoint > 0x10FFFF || !out || !outLen) return -1;
    const unsigned cp = static_cast<unsigned>(codePoint);
    if (cp < 0x80) {
        out[0] = static_cast<char>(cp);
        *outLen = 1;
    } else if (cp < 0x800) {
        // Two bytes hold 5 + 6 bits: U+00E9 becomes C3 A9.
        out[0] = static_cast<char>(0xC0 | (cp >> 6));
        out[1] = static_cast<char>(0x80 | (cp & 0x3F));
        *outLen = 2;
    } else if (cp < 0x10000) {
        // The first byte carries the length mark and the top bits, and each following byte carries
        // six more: U+20AC splits into 2, 02 and 2C and becomes E2 82 AC.
        out[0] = static_cast<char>(0xE0 | (cp >> 12));
        out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (cp & 0x3F));
        *outLen = 3;
    } else {
        // Four bytes hold 3 + 6 + 6 + 6 bits: U+1F600 becomes F0 9F 98 80.
        out[0] = static_cast<char>(0xF0 | (cp >> 18));
        out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out[3] = static_cast<char>(0x80 | (cp & 0x3F));
        *outLen = 4;
    }
    return 0;
}

std::string QfStringKit::charToFullWidth(char c) {
    // Where char is signed, a byte from 128 up would be a negative index; as unsigned it fails the
    // bound check below instead.
    const unsigned char index = static_cast<unsigned char>(c);
    return index < 128 ? lookAlikeTables().fullWidth[index] : std::string();
}

// The list is returned as a copy, so a caller may change it without touching the table.
std::vector<std::string> QfStringKit::charToSymbols(char c) {
    const unsigned char index = static_cast<unsigned char>(c);
    return index < 128 ? lookAlikeTables().symbols[index] : std::vector<std::string>();
}
