/*
 * Turns JSON scene sources into binary FlatBuffers. compileJson does the work in memory: one
 * parser takes the schema, then the JSON, and the result must pass the loader's verifier.
 * compileFile wraps it with reading and writing, and puts the path in front of its error message.
 */
#include "tools/ccb_compiler.h"

#include <flatbuffers/idl.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "schemas/rapidccb_generated.h"
#include "toolkit/scenefiles/FlatBuffersManager.h"

namespace qfccb {

bool compileJson(const std::string& json, std::vector<uint8_t>* out, std::string* error) {
    flatbuffers::IDLOptions options;
    flatbuffers::Parser parser(options);
    // The schema has to go first, because the same parser then uses its types to read the JSON.
    if (!parser.Parse(kSchemaText)) {
        if (error) *error = "schema: " + parser.error_;
        return false;
    }
    // Passed as a C string, so parsing ends at the first zero byte.
    if (!parser.Parse(json.c_str())) {
        if (error) *error = parser.error_;
        return false;
    }
    const uint8_t* data = parser.builder_.GetBufferPointer();
    const size_t size = parser.builder_.GetSize();
    if (!FlatBuffersManager::verifyRoot<rapidccb::Root>(data, size)) {
        if (error) *error = "the result does not verify (nesting deeper than the loader accepts?)";
        return false;
    }
    // Copied out, since the parser owns the buffer and is destroyed on return.
    if (out) out->assign(data, data + size);
    return true;
}

bool compileFile(const std::string& sourcePath, const std::string& outputPath, std::string* error) {
    std::ifstream in(sourcePath, std::ios::binary);
    if (!in) {
        if (error) *error = "cannot read " + sourcePath;
        return false;
    }
    const std::string json((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<uint8_t> bytes;
    std::string message;
    // Nothing has been written yet, so a bad source leaves an existing output untouched.
    if (!compileJson(json, &bytes, &message)) {
        if (error) *error = sourcePath + ": " + message;
        return false;
    }
    // Written beside the target and renamed, so a failed run leaves no half file for the game to read.
    const std::string temporary = outputPath + ".tmp";
    {
        // The enclosing block closes the stream before the rename.
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!file) {
            if (error) *error = "cannot write " + temporary;
            std::remove(temporary.c_str());
            return false;
        }
    }
    if (std::rename(temporary.c_str(), outputPath.c_str()) != 0) {
        if (error) *error = "cannot write " + outputPath;
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace qfccb
