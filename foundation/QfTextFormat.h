#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

// One typed argument of QfTextFormat: an integer, a real or a text.
class QfFormatArg {
  public:
    enum class Kind { Integer, Real, Text };

    template <class T, std::enable_if_t<std::is_integral<T>::value && !std::is_same<T, bool>::value &&
                                            !std::is_same<T, char>::value,
                                        int> = 0>
    QfFormatArg(T value) : _kind(Kind::Integer), _integer(static_cast<int64_t>(value)) {}
    template <class T, std::enable_if_t<std::is_floating_point<T>::value, int> = 0>
    QfFormatArg(T value) : _kind(Kind::Real), _real(static_cast<double>(value)) {}
    // A null text is the empty text.
    QfFormatArg(const char* text) : _kind(Kind::Text), _text(text ? text : "") {}
    QfFormatArg(std::string text) : _kind(Kind::Text), _text(std::move(text)) {}
    // A flag or a character would print as a number: say which was meant.
    QfFormatArg(bool) = delete;
    QfFormatArg(char) = delete;

    Kind kind() const { return _kind; }
    int64_t integer() const { return _integer; }
    double real() const { return _real; }
    const std::string& text() const { return _text; }

  private:
    Kind _kind;
    int64_t _integer = 0;
    double _real = 0;
    std::string _text;
};

// printf-style formatting of texts that come from data (string tables, design data), where the format is
// outside input and the arguments are the program's: a placeholder is only ever filled from an argument
// that exists and has its type, so no format can read past the arguments or misread one.
//
// A placeholder is "%", an optional position "N$" (1 to 99), flags from "-+ 0#", a width of at most two
// digits, an optional "." and a precision of at most two digits, an optional length "l" or "ll" (ignored),
// and a conversion:
//   d i          an Integer argument;
//   f F e E g G  a Real or an Integer argument;
//   s            a Text argument.
// "%%" is a percent sign. Without a position, placeholders take the arguments in order (a positional one
// does not move that order); with one, the argument of that position, counted from 1.
//
// What is not a placeholder stays as written: a "%" that does not begin one (at the end, before an unknown
// conversion, "*" or a width of three digits), and a placeholder whose argument is missing or of another
// type shows its own text ("%d", "%2$s"). Arguments no placeholder takes are ignored.
// Numbers are written in the classic locale. Any thread.
class QfTextFormat {
  public:
    QfTextFormat() = delete;

    static std::string format(const std::string& format, std::initializer_list<QfFormatArg> args);
    static std::string format(const std::string& format, const std::vector<QfFormatArg>& args);
};
