#pragma once

#include <cstddef>
#include <string>

#include "foundation/QfMap.h"

// Pieces the store's source files share.
namespace qfprofile {

extern const char* const kLogTag;

// Block size of the scrambler for stored dictionaries.
constexpr size_t kScrambleBlockSize = 7;

// The dictionary of a JSON object text (one reference owned by the caller); null for anything else.
QfMap* parseDictionary(const std::string& text);
// The dictionary of a stored blob: plain JSON when it begins with "{", else scrambled JSON. Null when
// the blob gives no dictionary.
QfMap* parseBlob(const unsigned char* bytes, size_t length);

}  // namespace qfprofile
