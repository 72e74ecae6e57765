/*
 * Builds a QFA archive in memory and saves it. collectQfaEntries turns paths into named entries,
 * buildQfaArchive lays them out as header, name strings, records and entry data, and
 * writeQfaArchive puts the result on disk. Offsets are worked out from sizes before the bytes they
 * point to are appended, so the sums in buildQfaArchive and the order of its loops must change
 * together.
 */
#include "tools/qfa_writer.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "foundation/CCRC32.h"

namespace qftools {

namespace {

constexpr size_t kHeaderSize = 68;
// The signature's 40 hex digits run from offset 28 up to 68 and so fill the header exactly to its
// end.
constexpr size_t kSignatureOffset = 28;
constexpr size_t kEntryHeaderSize = 12;

bool fail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

// Stores the lowest byte first, whatever the machine's own order: 0x01020304 becomes 04 03 02 01.
// The four bytes must already exist in out, which is why append32 grows the vector before calling
// this.
void put32(std::vector<unsigned char>& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<unsigned char>((v >> (8 * i)) & 0xFF);
}

void append32(std::vector<unsigned char>& out, uint32_t v) {
    out.resize(out.size() + 4);
    put32(out, out.size() - 4, v);
}

bool readWhole(const std::filesystem::path& path, std::vector<unsigned char>* out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

}  // namespace

std::string hmacSha1Hex(const std::string& key, const unsigned char* data, size_t size) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    static const unsigned char empty = 0;
    HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()), data ? data : &empty, size, digest, &length);
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        hex.push_back(digits[digest[i] >> 4]);
        hex.push_back(digits[digest[i] & 0xF]);
    }
    return hex;
}

bool buildQfaArchive(const std::vector<QfaEntry>& entries, const std::string& key,
                     std::vector<unsigned char>* out, std::string* error) {
    if (!out) return fail(error, "no output");
    std::set<std::string> names;
    uint64_t stringSize = 0;
    uint64_t total = kHeaderSize;
    for (const QfaEntry& entry : entries) {
        if (entry.name.empty() || entry.name.find('\0') != std::string::npos) {
            return fail(error, "an entry name is empty or holds a NUL");
        }
        if (!names.insert(entry.name).second) return fail(error, "repeated entry name " + entry.name);
        stringSize += entry.name.size() + 1;
        total += entry.name.size() + 1 + 8 + kEntryHeaderSize + entry.data.size();
    }
    // Checked in 64 bits before anything is narrowed: the offsets and sizes below are at most this
    // total, so their casts to 32 bits lose nothing.
    if (total > UINT32_MAX) return fail(error, "the archive would exceed 4 GiB");

    std::vector<unsigned char>& bytes = *out;
    bytes.assign(kHeaderSize, 0);
    std::memcpy(bytes.data(), "QFA", 4);
    put32(bytes, 4, 1);
    const uint32_t stringOffset = kHeaderSize;
    // For entries "a" of 3 bytes and "bc" of 5, the strings take 2 + 3 = 5 bytes, so the records
    // start at 68 + 5 = 73 and take 16. The first entry then starts at 89, the second at 89 + 12 +
    // 3 = 104, and the archive ends at 121.
    const uint32_t recordOffset = static_cast<uint32_t>(stringOffset + stringSize);
    const uint32_t recordSize = static_cast<uint32_t>(entries.size() * 8);
    put32(bytes, 12, recordOffset);
    put32(bytes, 16, recordSize);
    put32(bytes, 20, stringOffset);
    put32(bytes, 24, static_cast<uint32_t>(stringSize));

    std::vector<uint32_t> identifiers;
    for (const QfaEntry& entry : entries) {
        identifiers.push_back(static_cast<uint32_t>(bytes.size() - stringOffset));
        bytes.insert(bytes.end(), entry.name.begin(), entry.name.end());
        bytes.push_back(0);
    }
    uint64_t entryOffset = recordOffset + recordSize;
    for (size_t i = 0; i < entries.size(); ++i) {
        append32(bytes, identifiers[i]);
        append32(bytes, static_cast<uint32_t>(entryOffset));
        entryOffset += kEntryHeaderSize + entries[i].data.size();
    }
    CCRC32 crc;
    for (const QfaEntry& entry : entries) {
        append32(bytes, crc.FullCRC(entry.data.data(), entry.data.size()));
        append32(bytes, 0);
        append32(bytes, static_cast<uint32_t>(entry.data.size()));
        bytes.insert(bytes.end(), entry.data.begin(), entry.data.end());
    }
    // Comes last because the digest covers the finished strings, records and entries. It leaves
    // out the header, so storing the signature there does not alter the signed bytes. Without a
    // key the field keeps its zeros.
    if (!key.empty()) {
        const std::string signature =
            hmacSha1Hex(key, bytes.data() + kHeaderSize, bytes.size() - kHeaderSize);
        std::memcpy(bytes.data() + kSignatureOffset, signature.data(), signature.size());
    }
    return true;
}

bool writeQfaArchive(const std::string& path, const std::vector<QfaEntry>& entries, const std::string& key,
                     std::string* error) {
    std::vector<unsigned char> bytes;
    if (!buildQfaArchive(entries, key, &bytes, error)) return false;
    // The temporary sits beside the target so that the rename stays within one file system and an
    // earlier archive is replaced only by a fully written one; the process id keeps parallel runs
    // apart.
    const std::string temporary = path + ".tmp" + std::to_string(::getpid());
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (!file) return fail(error, "cannot create " + temporary);
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // The file is closed even after a short write, and the result counts because buffered bytes
    // may fail only at this point.
    ok = std::fclose(file) == 0 && ok;
    if (!ok || std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        return fail(error, "cannot write " + path);
    }
    return true;
}

// Appends to out, so entries gathered before a failure stay there. Names may repeat across inputs:
// the files a/x.png and b/x.png both become "x.png", which buildQfaArchive then refuses.
bool collectQfaEntries(const std::vector<std::string>& inputs, std::vector<QfaEntry>* out,
                       std::string* error) {
    namespace fs = std::filesystem;
    if (!out) return fail(error, "no output");
    for (const std::string& input : inputs) {
        std::error_code ec;
        if (fs::is_directory(input, ec)) {
            std::vector<fs::path> files;
            for (fs::recursive_directory_iterator it(input, ec), end; !ec && it != end; it.increment(ec)) {
                if (it->is_regular_file(ec)) files.push_back(it->path());
            }
            if (ec) return fail(error, "cannot list " + input + ": " + ec.message());
            std::vector<std::pair<std::string, fs::path>> named;
            for (const fs::path& file : files)
                named.emplace_back(fs::relative(file, input).generic_string(), file);
            // Directory iteration has no fixed order; sorting by name gives the same folder the
            // same archive layout on each run.
            std::sort(named.begin(), named.end());
            for (const auto& [name, file] : named) {
                QfaEntry entry{name, {}};
                if (!readWhole(file, &entry.data)) return fail(error, "cannot read " + file.string());
                out->push_back(std::move(entry));
            }
        } else if (fs::is_regular_file(input, ec)) {
            QfaEntry entry{fs::path(input).filename().string(), {}};
            if (!readWhole(input, &entry.data)) return fail(error, "cannot read " + input);
            out->push_back(std::move(entry));
        } else {
            return fail(error, input + " is neither a file nor a folder");
        }
    }
    return true;
}

}  // namespace qftools
