#pragma once

#include <cstdint>
#include <string>

#include "engine/action_interval.h"

// Label effects. They act on engine labels, QfLabel included; on any other target they do nothing. Like
// the other toolkit actions they have no clone or reverse (nullptr).

// Types a label's text out over the duration. What it remembers when started (the text and its number of
// letters, n) is what it types; an empty text types nothing.
// - System-font labels show the first ceil(n t) letters (whole UTF-8 characters): nothing at t <= 0, the
//   whole remembered text at t >= 1.
// - TrueType and bitmap-font labels keep their text and fade it in letter by letter: the label's opacity
//   is 0 at t <= 0 and 255 at t >= 1, and letter i would fade in while t runs from i/n to (i+1)/n
//   (letterOpacity). The engine label draws its letters as one batch and offers no per-letter colours,
//   so in between the label is left as it is.
// - Character-map labels are left alone.
// Stopped early, a system-font label keeps the part typed so far.
class LabelTyping : public engine::ActionInterval {
  public:
    static LabelTyping* create(float duration);
    bool init(float duration);

    // The opacity letter `index` of `count` has at progress t.
    static uint8_t letterOpacity(int index, int count, float t);

    void startWithTarget(engine::Node* target) override;
    void update(float t) override;
    LabelTyping* clone() const override;

  protected:
    LabelTyping() = default;

    std::string _text;
    int _letters = 0;
};

// Counts a number up (or down) on a label: at progress t the value is from + (to - from) * t, truncated
// towards zero, and exactly `to` at the end; the label shows QfStringKit::stringWithFormat(format, value).
// The text is set only when it changes. The value is worked out in double, so counts beyond 2^24 still
// end on `to`. The format is printf-style and may hold at most one conversion, for an int
// (d i o u x X c, with flags, width and precision, no '*'); create gives nullptr for any other format, which
// would read arguments that are not there.
class LabelCount : public engine::ActionInterval {
  public:
    static LabelCount* create(float duration, int from, int to, const std::string& format = "%d");
    bool init(float duration, int from, int to, const std::string& format);

    void update(float t) override;
    LabelCount* clone() const override;

    // Whether the format is one LabelCount accepts.
    static bool isIntegerFormat(const std::string& format);
    // The value at progress t.
    int valueAt(float t) const;

  protected:
    LabelCount() = default;
    // The label text for a value.
    virtual std::string textFor(int value) const;

    int _from = 0;
    int _to = 0;
    std::string _format = "%d";
};

// LabelCount with the value written with commas between groups of three digits (1,234,567).
class LabelDigit : public LabelCount {
  public:
    static LabelDigit* create(float duration, int from, int to);
    bool init(float duration, int from, int to);

    LabelDigit* clone() const override;

  protected:
    LabelDigit() = default;
    std::string textFor(int value) const override;
};
