#include "foundation/CCRC32.h"

#include <libdeflate.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr unsigned int kPolynomial = 0x04C11DB7u;
constexpr size_t kDefaultChunk = 1048576;

inline uint32_t load32(const unsigned char* p) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
#else
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
#endif
}

unsigned int reflect(unsigned int value, int bits) {
    const int n = bits < 0 ? 0 : (bits > 32 ? 32 : bits);
    unsigned int result = 0;
    for (int i = 0; i < n; ++i, value >>= 1) {
        if (value & 1u) result |= 1u << (n - 1 - i);
    }
    return result;
}

struct Tables {
    unsigned int slices[8][256];
};

Tables buildTables() {
    Tables t;
    for (unsigned int i = 0; i < 256; ++i) {
        unsigned int value = reflect(i, 8) << 24;
        for (int bit = 0; bit < 8; ++bit) value = (value << 1) ^ ((value & 0x80000000u) ? kPolynomial : 0);
        t.slices[0][i] = reflect(value, 32);
    }
    for (int k = 1; k < 8; ++k) {
        for (unsigned int i = 0; i < 256; ++i) {
            const unsigned int prev = t.slices[k - 1][i];
            t.slices[k][i] = (prev >> 8) ^ t.slices[0][prev & 0xFF];
        }
    }
    return t;
}

#ifndef QF_SHORT
#define QF_SHORT 24
#endif
constexpr size_t kShort = QF_SHORT;

// The running value without the initial and final inversion, which libdeflate applies itself.
inline uint32_t update(const unsigned int (*table)[256], uint32_t c, const unsigned char* data, size_t length) {
    if (length >= kShort) return ~libdeflate_crc32(~c, data, length);
    while (length >= 8) {
        const uint32_t lo = load32(data) ^ c;
        const uint32_t hi = load32(data + 4);
        c = table[7][lo & 0xFF] ^ table[6][(lo >> 8) & 0xFF] ^ table[5][(lo >> 16) & 0xFF] ^
            table[4][lo >> 24] ^ table[3][hi & 0xFF] ^ table[2][(hi >> 8) & 0xFF] ^
            table[1][(hi >> 16) & 0xFF] ^ table[0][hi >> 24];
        data += 8;
        length -= 8;
    }
    while (length--) c = table[0][(c ^ *data++) & 0xFF] ^ (c >> 8);
    return c;
}

}  // namespace

CCRC32::CCRC32() {
    Initialize();
}

void CCRC32::Initialize() {
    static const Tables tables = buildTables();
    _table = tables.slices;
}

unsigned int CCRC32::Reflect(unsigned int value, char bits) {
    return reflect(value, bits);
}

void CCRC32::PartialCRC(unsigned int* crc, const unsigned char* data, size_t length) {
    if (!crc || !data) return;
    *crc = update(_table, *crc, data, length);
}

unsigned int CCRC32::FullCRC(const unsigned char* data, size_t length, unsigned int* out) {
    const unsigned int crc = data ? ~update(_table, 0xFFFFFFFFu, data, length) : 0u;
    if (out) *out = crc;
    return crc;
}

unsigned int CCRC32::FullCRC(const unsigned char* data, size_t length) {
    return data ? ~update(_table, 0xFFFFFFFFu, data, length) : 0u;
}

bool CCRC32::FileCRC(const char* path, unsigned int* out, size_t chunkSize) {
    if (!out) return false;
    *out = 0xFFFFFFFFu;
    if (!path || chunkSize == 0) return false;
    std::FILE* file = std::fopen(path, "rb");
    if (!file) return false;
    unsigned char* chunk = static_cast<unsigned char*>(std::malloc(chunkSize));
    if (!chunk) {
        std::fclose(file);
        return false;
    }
    unsigned int crc = 0xFFFFFFFFu;
    size_t got;
    while ((got = std::fread(chunk, 1, chunkSize, file)) > 0) crc = update(_table, crc, chunk, got);
    // A read error must not pass for the checksum of a shorter file.
    const bool ok = !std::ferror(file);
    std::free(chunk);
    std::fclose(file);
    if (ok) *out = ~crc;
    return ok;
}

bool CCRC32::FileCRC(const char* path, unsigned int* out) {
    return FileCRC(path, out, kDefaultChunk);
}
