#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Scene files (".ccb") from a readable source: JSON laid out as the rapidccb schema (field names as in the
// schema, comments allowed), parsed against the schema. Sequences come out sorted by id, as readers
// expect; every result has passed the verifier the game loads with.
namespace qfccb {

extern const char* const kSchemaText;

// The buffer, or false with *error set (a parse error with its line, or a failed verification).
bool compileJson(const std::string& json, std::vector<uint8_t>* out, std::string* error);
// Reads sourcePath, writes outputPath.
bool compileFile(const std::string& sourcePath, const std::string& outputPath, std::string* error);

}  // namespace qfccb
