/*
 * Drives a label's text from an action's progress: one action reveals a string, another counts
 * between two integers, and a third reuses that count with comma grouping. Typing captures the
 * label's text at start and works from that copy, so its own setString calls do not shorten the
 * source. Counting keeps no state between updates: the value is computed from t, formatted through
 * the virtual textFor and compared with the label's current text.
 */
#include "toolkit/actions/QfLabelActions.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "engine/label.h"
#include "foundation/QfStringKit.h"

namespace {

// In UTF-8 the bytes after a character's first have the form 10xxxxxx, so the top two bits tell
// them from lead bytes and ASCII.
bool isContinuationByte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The first `letters` UTF-8 characters of text (all of it when it has fewer).
std::string utf8Prefix(const std::string& text, int letters) {
    size_t end = 0;
    for (int seen = 0; end < text.size(); ++end) {
        if (isContinuationByte(text[end])) continue;
        // The loop stops on the lead byte of the next character, so a character is not cut in
        // half: with a two-byte letter followed by "a" and letters = 1, end stops at 2.
        if (seen == letters) break;
        ++seen;
    }
    return text.substr(0, end);
}

}  // namespace

// LabelTyping

LabelTyping* LabelTyping::create(float duration) {
    return engine::initAutoreleased(new (std::nothrow) LabelTyping(),
                                    [&](LabelTyping* action) { return action->init(duration); });
}

bool LabelTyping::init(float duration) {
    initWithDuration(duration);
    return true;
}

uint8_t LabelTyping::letterOpacity(int index, int count, float t) {
    if (count <= 0) return 255;
    const float begin = static_cast<float>(index) / static_cast<float>(count);
    const float slice = 1.0f / static_cast<float>(count);
    if (t < begin) return 0;
    if (t >= begin + slice) return 255;
    // For index 1 of 4 the slice runs from 0.25 to 0.5; t = 0.375 gives 0.125 * 255 / 0.25 =
    // 127.5, truncated to 127. The clamp below keeps a rounded-up result within uint8_t.
    const float value = (t - begin) * 255.0f / slice;
    return value >= 255.0f ? 255 : static_cast<uint8_t>(value);
}

void LabelTyping::startWithTarget(engine::Node* target) {
    engine::ActionInterval::startWithTarget(target);
    auto* label = dynamic_cast<engine::Label*>(target);
    _text = label ? label->getString() : std::string();
    _letters = label ? label->getStringLength() : 0;
}

void LabelTyping::update(float t) {
    auto* label = dynamic_cast<engine::Label*>(_target);
    if (!label || _text.empty() || _letters <= 0) return;
    // The qualified call bypasses virtual dispatch, so the engine's own answer is used even if a
    // subclass overrides it.
    switch (label->engine::Label::getLabelType()) {
        case engine::Label::LabelType::TTF:
        case engine::Label::LabelType::BMFONT:
            if (t <= 0.0f) {
                label->setOpacity(0);
            } else if (t >= 1.0f) {
                label->setOpacity(255);
            } else {
                for (int i = 0; i < _letters; ++i) label->setLetterOpacity(i, letterOpacity(i, _letters, t));
            }
            break;
        case engine::Label::LabelType::STRING_TEXTURE:
            if (t <= 0.0f) {
                label->setString(std::string());
            } else if (t >= 1.0f) {
                label->setString(_text);
            } else {
                // Rounding up shows the first letter as soon as t leaves 0: with 5 letters, t =
                // 0.1 shows 1 and t = 0.5 shows 3.
                const int shown = static_cast<int>(std::ceil(static_cast<float>(_letters) * t));
                label->setString(utf8Prefix(_text, shown));
            }
            break;
        case engine::Label::LabelType::CHARMAP:
            break;
    }
}

LabelTyping* LabelTyping::clone() const {
    return nullptr;
}

// LabelCount

bool LabelCount::isIntegerFormat(const std::string& format) {
    const size_t n = format.size();
    int conversions = 0;
    for (size_t i = 0; i < n; ++i) {
        if (format[i] != '%') continue;
        if (++i < n && format[i] == '%') continue;  // a literal percent sign
        while (i < n && format[i] != '\0' && std::strchr("-+ #0'", format[i])) ++i;
        while (i < n && format[i] >= '0' && format[i] <= '9') ++i;
        if (i < n && format[i] == '.') {
            ++i;
            while (i < n && format[i] >= '0' && format[i] <= '9') ++i;
        }
        if (i < n && format[i] == 'h') {
            ++i;
            if (i < n && format[i] == 'h') ++i;
        }
        // strchr also matches the terminating NUL, so an embedded '\0' is ruled out first. A lone
        // '%' at the end, a '*' and length modifiers such as 'l' are refused here too.
        if (i >= n || format[i] == '\0' || !std::strchr("diouxXc", format[i])) return false;
        // A second conversion, as in "%d/%d", is refused because textFor passes a single int. A
        // format with no conversion is accepted and shows fixed text.
        if (++conversions > 1) return false;
    }
    return true;
}

LabelCount* LabelCount::create(float duration, int from, int to, const std::string& format) {
    return engine::initAutoreleased(new (std::nothrow) LabelCount(), [&](LabelCount* action) {
        return action->init(duration, from, to, format);
    });
}

bool LabelCount::init(float duration, int from, int to, const std::string& format) {
    if (!isIntegerFormat(format)) return false;
    initWithDuration(duration);
    _from = from;
    _to = to;
    _format = format;
    return true;
}

// The negated lower-bound test is also true for NaN, which then yields _from. Both bounds are
// checked before the cast because converting an out-of-range double to int is undefined.
int LabelCount::valueAt(float t) const {
    if (t == 1.0f) return _to;
    // Widening _to before the subtraction keeps a span as large as INT_MIN to INT_MAX from
    // overflowing int. From 10 to 20, t = 0.25 gives 12.5, returned as 12.
    double value = static_cast<double>(_from) + (static_cast<double>(_to) - _from) * static_cast<double>(t);
    // Eased time may overshoot; keep the value an int.
    if (!(value > std::numeric_limits<int>::min()))
        return std::isnan(value) ? _from : std::numeric_limits<int>::min();
    if (value > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    return static_cast<int>(value);
}

std::string LabelCount::textFor(int value) const {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    // The format was checked in init: at most one int conversion.
    return QfStringKit::stringWithFormat(_format.c_str(), value);
#pragma GCC diagnostic pop
}

void LabelCount::update(float t) {
    auto* label = dynamic_cast<engine::Label*>(_target);
    if (!label) return;
    std::string text = textFor(valueAt(t));
    if (text != label->getString()) label->setString(text);
}

LabelCount* LabelCount::clone() const {
    return nullptr;
}

// LabelDigit

LabelDigit* LabelDigit::create(float duration, int from, int to) {
    return engine::initAutoreleased(new (std::nothrow) LabelDigit(),
                                    [&](LabelDigit* action) { return action->init(duration, from, to); });
}

bool LabelDigit::init(float duration, int from, int to) {
    // The "%d" only has to pass the format check; this class's textFor does not read _format.
    return LabelCount::init(duration, from, to, "%d");
}

LabelDigit* LabelDigit::clone() const {
    return nullptr;
}

std::string LabelDigit::textFor(int value) const {
    // LabelCount::update gets here through the virtual call, so the value is already truncated and
    // clamped.
    return QfStringKit::stringWithCommas(value);
}
