#pragma once

#include <string>
#include <vector>

// Writes QFA archives (the format QfAFile reads): header, string table, record table, then each entry
// with its CRC-32, and the HMAC-SHA1 signature of every byte after the header as 40 lowercase hexadecimal
// characters. Used by the qfa_pack tool, the resource build, and the tests.
namespace qftools {

struct QfaEntry {
    std::string name;
    std::vector<unsigned char> data;
};

// The archive's bytes, entries in the given order. An empty key leaves the archive unsigned (the
// signature field zero). False, with a reason in *error when given, for an empty, repeated or NUL-holding
// name, or an archive beyond 4 GiB.
bool buildQfaArchive(const std::vector<QfaEntry>& entries, const std::string& key,
                     std::vector<unsigned char>* out, std::string* error = nullptr);

// Builds and writes to a file beside path, renamed over it once complete.
bool writeQfaArchive(const std::string& path, const std::vector<QfaEntry>& entries, const std::string& key,
                     std::string* error = nullptr);

// Entries from inputs: a folder gives every regular file below it, named by its path relative to the
// folder ("/"-separated, in name order); a file gives itself under its file name.
bool collectQfaEntries(const std::vector<std::string>& inputs, std::vector<QfaEntry>* out,
                       std::string* error = nullptr);

// HMAC-SHA1 as lowercase hexadecimal text.
std::string hmacSha1Hex(const std::string& key, const unsigned char* data, size_t size);

}  // namespace qftools
