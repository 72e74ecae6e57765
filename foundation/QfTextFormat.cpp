#include "foundation/QfTextFormat.h"

#include <locale.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr int kMaxDigits = 2;

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
// strchr alone would also find the terminating zero.
bool isOneOf(char c, const char* set) {
    return c != '\0' && std::strchr(set, c) != nullptr;
}

// The classic ("C") locale, made once; null when the platform cannot make it (then the thread's own).
locale_t classicLocale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

// snprintf in the classic locale, so that a real never shows a decimal comma.
template <class T>
void appendFormatted(std::string& out, const std::string& conversion, T value) {
    const locale_t classic = classicLocale();
    const locale_t previous = classic ? uselocale(classic) : static_cast<locale_t>(nullptr);
    const int length = std::snprintf(nullptr, 0, conversion.c_str(), value);
    if (length > 0) {
        std::string piece(static_cast<size_t>(length) + 1, '\0');
        std::snprintf(&piece[0], piece.size(), conversion.c_str(), value);
        piece.resize(static_cast<size_t>(length));
        out += piece;
    }
    if (classic) uselocale(previous);
}

// Reads at most kMaxDigits digits at pos; false when a further digit follows.
bool readNumber(const std::string& text, size_t& pos, int& value, int& digits) {
    value = 0;
    digits = 0;
    while (pos < text.size() && isDigit(text[pos])) {
        if (digits == kMaxDigits) return false;
        value = value * 10 + (text[pos] - '0');
        ++digits;
        ++pos;
    }
    return true;
}

struct Placeholder {
    size_t end = 0;    // one past the conversion
    int position = 0;  // 1-based, 0 for "the next one"
    std::string flags;
    std::string width;      // digits as written
    std::string precision;  // "." and digits as written, or empty
    char conversion = 0;
};

// Parses the placeholder whose "%" is at start; false when the text there is not one.
bool parsePlaceholder(const std::string& text, size_t start, Placeholder& p) {
    size_t pos = start + 1;
    int number = 0;
    int digits = 0;
    // "N$" first; digits without "$" are the width.
    const size_t numberStart = pos;
    if (readNumber(text, pos, number, digits) && digits > 0 && pos < text.size() && text[pos] == '$') {
        if (number < 1) return false;
        p.position = number;
        ++pos;
    } else {
        pos = numberStart;
    }
    while (pos < text.size() && isOneOf(text[pos], "-+ 0#")) p.flags += text[pos++];
    const size_t widthStart = pos;
    if (!readNumber(text, pos, number, digits)) return false;
    p.width = text.substr(widthStart, pos - widthStart);
    if (pos < text.size() && text[pos] == '.') {
        const size_t precisionStart = pos++;
        if (!readNumber(text, pos, number, digits)) return false;
        p.precision = text.substr(precisionStart, pos - precisionStart);
    }
    if (pos < text.size() && text[pos] == 'l') ++pos;
    if (pos < text.size() && text[pos] == 'l') ++pos;
    if (pos >= text.size() || !isOneOf(text[pos], "difFeEgGs")) return false;
    p.conversion = text[pos];
    p.end = pos + 1;
    return true;
}

bool isIntegerConversion(char c) {
    return c == 'd' || c == 'i';
}
bool isTextConversion(char c) {
    return c == 's';
}

// The conversion text for snprintf, without the flags C leaves undefined for the conversion.
std::string specFor(const Placeholder& p, const char* length) {
    std::string flags;
    for (char f : p.flags) {
        if (f == '#' && !isOneOf(p.conversion, "fFeEgG")) continue;
        if (f == '0' && isTextConversion(p.conversion)) continue;
        flags += f;
    }
    return "%" + flags + p.width + p.precision + length + p.conversion;
}

// Appends the filled placeholder; false when the argument does not fit it.
bool fill(std::string& out, const Placeholder& p, const QfFormatArg& arg) {
    if (isIntegerConversion(p.conversion)) {
        if (arg.kind() != QfFormatArg::Kind::Integer) return false;
        appendFormatted(out, specFor(p, "ll"), static_cast<long long>(arg.integer()));
    } else if (isTextConversion(p.conversion)) {
        if (arg.kind() != QfFormatArg::Kind::Text) return false;
        appendFormatted(out, specFor(p, ""), arg.text().c_str());
    } else {
        if (arg.kind() == QfFormatArg::Kind::Text) return false;
        const double value =
            arg.kind() == QfFormatArg::Kind::Real ? arg.real() : static_cast<double>(arg.integer());
        appendFormatted(out, specFor(p, ""), value);
    }
    return true;
}

}  // namespace

std::string QfTextFormat::format(const std::string& format, std::initializer_list<QfFormatArg> args) {
    return QfTextFormat::format(format, std::vector<QfFormatArg>(args));
}

std::string QfTextFormat::format(const std::string& format, const std::vector<QfFormatArg>& args) {
    std::string out;
    out.reserve(format.size());
    size_t next = 0;
    size_t i = 0;
    while (i < format.size()) {
        const char c = format[i];
        if (c != '%') {
            out += c;
            ++i;
            continue;
        }
        if (i + 1 < format.size() && format[i + 1] == '%') {
            out += '%';
            i += 2;
            continue;
        }
        Placeholder p;
        if (!parsePlaceholder(format, i, p)) {
            out += '%';
            ++i;
            continue;
        }
        const size_t index = p.position > 0 ? static_cast<size_t>(p.position - 1) : next++;
        if (index >= args.size() || !fill(out, p, args[index])) out.append(format, i, p.end - i);
        i = p.end;
    }
    return out;
}
