#pragma once

#include <string>
#include <vector>

namespace engine {

class FontAtlas;

// UTF-8 to code points; malformed bytes become U+FFFD so that a bad text still lays out.
std::u32string utf8ToUtf32(const std::string& text);
// The same into `out`, reusing its storage.
void utf8ToUtf32(const std::string& text, std::u32string& out);
std::string utf32ToUtf8(const std::u32string& text);

// Breaking rules: '\n' always ends a line. With a maximum width, a line breaks before the word that would
// overflow it; spaces (' ', '\t', U+3000) at the break are dropped, and every CJK letter (kana, han,
// hangul, full-width forms) is a word of its own. A word wider than a whole line, or any word when
// breakWithoutSpace is set, is broken between letters; a line keeps at least one letter.
//
// Widths: a line's pen runs over letter advances, the font's kerning between neighbours and the
// additional kerning between letters; its width is where the pen stands after its last letter that is
// not a space. Letters the atlas lacks take no room.
struct TextLayoutOptions {
    float metricScale = 1.0f;  // multiplies the atlas's advances and kerning
    // The following are in laid-out units (after metricScale).
    float lineHeight = 0.0f;
    float lineSpacing = 0.0f;  // between lines, on top of the line height
    float additionalKerning = 0.0f;
    float maxLineWidth = 0.0f;  // <= 0: no wrapping
    bool breakWithoutSpace = false;
};

struct TextLine {
    std::u32string text;  // without the spaces dropped at a break
    float width = 0.0f;
};

struct TextLayout {
    std::vector<TextLine> lines;  // none for an empty text
    float width = 0.0f;           // the widest line
    float height = 0.0f;          // lines x line height + (lines - 1) x line spacing
    bool wordBroken = false;      // a word had to be broken between letters to fit
};

TextLayout layoutText(const std::u32string& text, FontAtlas& atlas, const TextLayoutOptions& options);
// The same into `out`, reusing its lines' storage: a text laid out again and again allocates nothing
// once its lines have had room.
void layoutText(const std::u32string& text, FontAtlas& atlas, const TextLayoutOptions& options,
                TextLayout& out);

bool isCJKLetter(char32_t letter);
bool isBreakingSpace(char32_t letter);

}  // namespace engine
