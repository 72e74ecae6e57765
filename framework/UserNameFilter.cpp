#include "framework/UserNameFilter.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "foundation/QfStringKit.h"

namespace {

char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The word cut into UTF-8 characters, so that a match never starts or ends inside a sequence.
std::vector<std::string> utf8Characters(const std::string& text) {
    std::vector<std::string> characters;
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        size_t length = 1;
        if (lead >= 0xF0 && lead < 0xF8) {
            length = 4;
        } else if (lead >= 0xE0) {
            length = lead < 0xF0 ? 3 : 1;
        } else if (lead >= 0xC0) {
            length = 2;
        }
        length = std::min(length, text.size() - i);
        characters.push_back(text.substr(i, length));
        i += length;
    }
    return characters;
}

// The spellings of one (upper-case) letter, in the order they are tried.
std::vector<std::string> lookAlikeForms(const std::string& letter) {
    std::vector<std::string> forms{letter};
    if (letter.size() != 1 || static_cast<unsigned char>(letter[0]) >= 128) return forms;
    const char upper = letter[0];
    const char lower = asciiLower(upper);
    for (char c : {upper, lower}) {
        std::string wide = QfStringKit::charToFullWidth(c);
        if (!wide.empty()) forms.push_back(std::move(wide));
    }
    for (char c : {upper, lower}) {
        for (std::string& symbol : QfStringKit::charToSymbols(c)) forms.push_back(std::move(symbol));
    }
    return forms;
}

// Removes the byte ranges [first, first + second) from text; overlapping ranges are merged.
void eraseSpans(std::string& text, std::vector<std::pair<size_t, size_t>> spans) {
    std::sort(spans.begin(), spans.end());
    std::vector<std::pair<size_t, size_t>> merged;
    for (const auto& span : spans) {
        const size_t end = span.first + span.second;
        if (!merged.empty() && span.first <= merged.back().second) {
            merged.back().second = std::max(merged.back().second, end);
        } else {
            merged.emplace_back(span.first, end);
        }
    }
    for (auto it = merged.rbegin(); it != merged.rend(); ++it) text.erase(it->first, it->second - it->first);
}

}  // namespace

std::string filterWordFromName(const std::string& name, const std::string& word) {
    // An empty word would "occur" everywhere and never go away.
    if (name.empty() || word.empty() || name.size() < word.size()) return name;

    std::string result = name;
    const std::string upperWord = QfStringKit::stringToUpper(word);
    std::string upper = QfStringKit::stringToUpper(result);

    // The word itself, the last occurrence first; a removal may join the ends into a new occurrence.
    for (size_t at = upper.rfind(upperWord); at != std::string::npos; at = upper.rfind(upperWord)) {
        result.erase(at, upperWord.size());
        upper = QfStringKit::stringToUpper(result);
    }

    // Look-alike spellings: every letter must appear in some form at or after the position where the
    // first letter was found.
    std::vector<std::vector<std::string>> letterForms;
    for (const std::string& letter : utf8Characters(upperWord)) letterForms.push_back(lookAlikeForms(letter));
    while (result.size() >= word.size()) {
        std::vector<std::pair<size_t, size_t>> spans;
        size_t start = 0;
        for (const std::vector<std::string>& forms : letterForms) {
            size_t found = std::string::npos;
            size_t length = 0;
            for (const std::string& form : forms) {
                found = upper.find(form, start);
                if (found != std::string::npos) {
                    length = form.size();
                    break;
                }
            }
            if (found == std::string::npos) break;
            if (spans.empty()) start = found;
            spans.emplace_back(found, length);
        }
        if (spans.size() != letterForms.size()) break;
        eraseSpans(result, std::move(spans));
        upper = QfStringKit::stringToUpper(result);
    }
    return result;
}
