/*
 * Turns UTF-8 text into code points and breaks those into measured lines. layoutText cuts the text
 * at '\n' and gives each piece to layoutParagraph, which walks it letter by letter, asks
 * LineMeasure for the width so far and calls emit for each finished line. The count `used` runs
 * through all these calls so that new lines overwrite the entries of an earlier layout. Only after
 * the last piece are leftover entries dropped and the total width and height worked out.
 */
#include "engine/font_layout.h"

#include <utf8cpp/utf8.h>

#include <iterator>

#include "engine/font.h"
#include "engine/font_atlas.h"

namespace engine {

std::u32string utf8ToUtf32(const std::string& text) {
    std::u32string out;
    utf8ToUtf32(text, out);
    return out;
}

void utf8ToUtf32(const std::string& text, std::u32string& out) {
    out.clear();
    // The checked utf8to32 throws on malformed input, so only valid text is decoded directly;
    // other text is first copied with its bad sequences replaced.
    if (utf8::is_valid(text.begin(), text.end())) {
        utf8::utf8to32(text.begin(), text.end(), std::back_inserter(out));
        return;
    }
    std::string valid;
    utf8::replace_invalid(text.begin(), text.end(), std::back_inserter(valid), 0xFFFD);
    utf8::utf8to32(valid.begin(), valid.end(), std::back_inserter(out));
}

std::string utf32ToUtf8(const std::u32string& text) {
    std::string out;
    for (char32_t letter : text) {
        // Surrogates and values beyond Unicode cannot be encoded.
        const bool valid = letter <= 0x10FFFF && (letter < 0xD800 || letter > 0xDFFF);
        utf8::append(valid ? letter : 0xFFFD, std::back_inserter(out));
    }
    return out;
}

// '\n' is not listed because layoutText has already split on it. A no-break space (U+00A0) is not
// listed either, so it holds its neighbours together and counts towards the width.
bool isBreakingSpace(char32_t letter) {
    return letter == U' ' || letter == U'\t' || letter == 0x3000;
}

// The third range starts at U+3001 because U+3000 is a breaking space, not a letter.
bool isCJKLetter(char32_t c) {
    return (c >= 0x1100 && c <= 0x11FF) || (c >= 0x2E80 && c <= 0x2FDF) || (c >= 0x3001 && c <= 0x303F) ||
           (c >= 0x3040 && c <= 0x31FF) || (c >= 0x3200 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFFEF) ||
           (c >= 0x20000 && c <= 0x2FA1F);
}

namespace {

// Widths rounded by float sums must not break a line that fits exactly.
constexpr float kWidthTolerance = 1e-3f;

// Holds references only, so the atlas and the options must outlive it; layoutText makes one per
// call.
class LineMeasure {
  public:
    LineMeasure(FontAtlas& atlas, const TextLayoutOptions& options) : _atlas(atlas), _options(options) {}

    // The width of text[begin, end): the pen after its last letter that is not a space.
    float width(const std::u32string& text, size_t begin, size_t end) {
        // The pen counts every letter, the width only up to the last visible one. With advances of
        // 10, no font kerning and an additional kerning of 1, "a b" moves the pen to 10, 21 and
        // 32; after the space the width is still 10, after 'b' it is 32.
        float pen = 0.0f;
        float width = 0.0f;
        bool first = true;
        char32_t previous = 0;
        for (size_t i = begin; i < end; ++i) {
            const char32_t letter = text[i];
            FontLetterDefinition def;
            // A letter the atlas lacks leaves `previous` alone, so its two neighbours are kerned
            // against each other.
            if (!_atlas.getLetterDefinitionForChar(letter, &def)) continue;
            if (!first) {
                Font* font = _atlas.getFont();
                pen += (font ? font->getKerning(previous, letter) * _options.metricScale : 0.0f) +
                       _options.additionalKerning;
            }
            pen += def.xAdvance * _options.metricScale;
            first = false;
            previous = letter;
            if (!isBreakingSpace(letter)) width = pen;
        }
        return width;
    }

  private:
    FontAtlas& _atlas;
    const TextLayoutOptions& _options;
};

bool hasLetter(const std::u32string& text, size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) {
        if (!isBreakingSpace(text[i])) return true;
    }
    return false;
}

// Breaking between a and b without losing a letter: after spaces, or next to a CJK letter.
bool mayBreakBetween(char32_t a, char32_t b) {
    // In "a  b" the only break allowed is before 'b', so the whole run of spaces stays on the
    // earlier line, where emit trims it.
    if (isBreakingSpace(b)) return false;
    if (isBreakingSpace(a)) return true;
    return isCJKLetter(a) || isCJKLetter(b);
}

// Lines are written over the layout's first `used` entries, which keep their storage from an earlier
// layout; the caller drops the ones left over.
void emit(TextLayout& layout, size_t& used, LineMeasure& measure, const std::u32string& text, size_t begin,
          size_t end, bool trimTrailingSpaces) {
    size_t stop = end;
    if (trimTrailingSpaces) {
        while (stop > begin && isBreakingSpace(text[stop - 1])) --stop;
    }
    if (used == layout.lines.size()) layout.lines.emplace_back();
    TextLine& line = layout.lines[used++];
    line.text.assign(text, begin, stop - begin);
    line.width = measure.width(text, begin, stop);
}

// The paragraph text[first, last).
void layoutParagraph(TextLayout& layout, size_t& used, LineMeasure& measure, const std::u32string& text,
                     size_t first, size_t last, const TextLayoutOptions& options) {
    const float maxWidth = options.maxLineWidth;
    if (maxWidth <= 0.0f) {
        emit(layout, used, measure, text, first, last, false);
        return;
    }
    size_t start = first;
    size_t i = first;
    while (i < last) {
        const char32_t letter = text[i];
        // Spaces never cause a break, and the first visible letter of a line is accepted at any
        // width. Without that, a letter wider than the maximum would be broken off again and again
        // with no progress.
        if (isBreakingSpace(letter) || !hasLetter(text, start, i) ||
            measure.width(text, start, i + 1) <= maxWidth + kWidthTolerance) {
            ++i;
            continue;
        }
        // The letter overflows a line that already shows something: find where to break.
        size_t at = i;
        bool splitsWord = false;
        if (!options.breakWithoutSpace) {
            // Walks back to the nearest allowed break that leaves something visible on the line.
            // With letters and spaces 10 wide and a maximum of 40, "ab cd" overflows at 'd' and
            // breaks before 'c'; "abcde" has no such place and is split into "abcd" and "e".
            size_t j = i;
            while (j > start && !(mayBreakBetween(text[j - 1], text[j]) && hasLetter(text, start, j))) --j;
            if (j > start) {
                at = j;
            } else {
                splitsWord = true;
            }
        }
        emit(layout, used, measure, text, start, at, true);
        if (splitsWord) layout.wordBroken = true;
        start = at;
        while (start < last && isBreakingSpace(text[start])) ++start;
        // Letters carried over from the broken line are measured again from the new start.
        i = start;
    }
    // Also runs for an empty paragraph, which gives a blank line its entry.
    emit(layout, used, measure, text, start, last, false);
}

}  // namespace

TextLayout layoutText(const std::u32string& text, FontAtlas& atlas, const TextLayoutOptions& options) {
    TextLayout layout;
    layoutText(text, atlas, options, layout);
    return layout;
}

void layoutText(const std::u32string& text, FontAtlas& atlas, const TextLayoutOptions& options,
                TextLayout& out) {
    out.width = 0.0f;
    out.height = 0.0f;
    out.wordBroken = false;
    size_t used = 0;
    if (!text.empty()) {
        LineMeasure measure(atlas, options);
        size_t begin = 0;
        // A '\n' at the very end leaves an empty last piece, so "a\n" makes two lines.
        while (true) {
            const size_t end = text.find(U'\n', begin);
            layoutParagraph(out, used, measure, text, begin, end == std::u32string::npos ? text.size() : end,
                            options);
            if (end == std::u32string::npos) break;
            begin = end + 1;
        }
    }
    out.lines.resize(used);
    for (const TextLine& line : out.lines) {
        if (line.width > out.width) out.width = line.width;
    }
    const float count = static_cast<float>(out.lines.size());
    // Three lines of height 20 with spacing 4 give 60 + 8 = 68. Without the test for empty text, a
    // count of 0 would give minus one line spacing.
    out.height = text.empty() ? 0.0f : count * options.lineHeight + (count - 1.0f) * options.lineSpacing;
}

}  // namespace engine
