#pragma once

#include <string>

// The name without the word: first every occurrence of the word itself (ASCII case ignored, the last
// occurrence first, again after each removal, since a removal may join a new one), then every look-alike
// spelling of it, until none is left. A look-alike has each letter of the word, in any of its forms
// (itself, either ASCII case, full-width, circled and the other symbols of QfStringKit::charToSymbols),
// somewhere at or after the position of the first letter's form. Exactly the matched characters go, so
// the characters between them and every UTF-8 sequence stay whole.
// The name comes back unchanged when it is empty, shorter than the word (in bytes) or the word is empty.
std::string filterWordFromName(const std::string& name, const std::string& word);
