#include "foundation/CCRC32.h"

#include <libdeflate.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define QF_CRC32_WIDE_FOLD 1
#else
#define QF_CRC32_WIDE_FOLD 0
#endif

struct CCRC32::Tables {
    unsigned int slices[8][256];
    // The processor folds 32 bytes per carry-less multiplication (AVX2 with VPCLMULQDQ).
    bool wideFold;
};

namespace {

constexpr unsigned int kPolynomial = 0x04C11DB7u;
constexpr uint32_t kReflectedPolynomial = 0xEDB88320u;
constexpr size_t kDefaultChunk = 1048576;

// Below this the call into libdeflate costs more than the tables do.
constexpr size_t kLibraryFrom = 16;
// From here our own folding, 32 bytes per multiplication, beats libdeflate's, which folds 16 (measured
// from 128 bytes up, the least it takes).
constexpr size_t kWideFoldFrom = 128;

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

bool detectWideFold() {
#if QF_CRC32_WIDE_FOLD
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("vpclmulqdq");
#else
    return false;
#endif
}

void buildSlices(unsigned int (*slices)[256]) {
    for (unsigned int i = 0; i < 256; ++i) {
        unsigned int value = reflect(i, 8) << 24;
        for (int bit = 0; bit < 8; ++bit) value = (value << 1) ^ ((value & 0x80000000u) ? kPolynomial : 0);
        slices[0][i] = reflect(value, 32);
    }
    for (int k = 1; k < 8; ++k) {
        for (unsigned int i = 0; i < 256; ++i) {
            const unsigned int prev = slices[k - 1][i];
            slices[k][i] = (prev >> 8) ^ slices[0][prev & 0xFF];
        }
    }
}

// Slicing by eight, then byte by byte.
inline uint32_t tableUpdate(const unsigned int (*table)[256], uint32_t c, const unsigned char* data,
                            size_t length) {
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

#if QF_CRC32_WIDE_FOLD

// x^n mod P in the reflected form, where bit j is the coefficient of x^(31-j).
constexpr uint32_t xPowMod(unsigned n) {
    uint32_t r = 0x80000000u;
    while (n--) r = (r >> 1) ^ ((r & 1u) ? kReflectedPolynomial : 0u);
    return r;
}

// A 16-byte block B = H·x^64 + L (H its first eight bytes) followed by `bits` more bits of message counts
// as B·x^bits. The reflected carry-less product of H with x^(bits+31) mod P, read as a 128-bit block,
// carries a further x^33 from where it lands: it is H·x^(bits+64) mod P, ready to add to the block `bits`
// further on. L pairs with x^(bits-33) the same way.
template <unsigned bits>
struct FoldDistance {
    static_assert(bits >= 128 && bits % 128 == 0, "folds go whole blocks ahead");
    static constexpr long long kFirst = xPowMod(bits + 31);
    static constexpr long long kSecond = xPowMod(bits - 33);
};

template <unsigned bits>
__attribute__((target("pclmul,sse4.1"))) inline __m128i fold16(__m128i block, __m128i next) {
    const __m128i k = _mm_set_epi64x(FoldDistance<bits>::kSecond, FoldDistance<bits>::kFirst);
    return _mm_xor_si128(
        _mm_xor_si128(_mm_clmulepi64_si128(block, k, 0x00), _mm_clmulepi64_si128(block, k, 0x11)), next);
}

// Both 16-byte halves of a 32-byte vector, each `bits` ahead.
template <unsigned bits>
__attribute__((target("avx2,vpclmulqdq"))) inline __m256i fold32(__m256i blocks, __m256i next) {
    const __m256i k = _mm256_set_epi64x(FoldDistance<bits>::kSecond, FoldDistance<bits>::kFirst,
                                        FoldDistance<bits>::kSecond, FoldDistance<bits>::kFirst);
    return _mm256_xor_si256(_mm256_xor_si256(_mm256_clmulepi64_epi128(blocks, k, 0x00),
                                             _mm256_clmulepi64_epi128(blocks, k, 0x11)),
                            next);
}

__attribute__((target("avx2,vpclmulqdq"))) inline __m256i load256(const unsigned char* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// Four lanes of 32 bytes each, folded a whole step ahead at a time.
constexpr size_t kStep = 128;
static_assert(kWideFoldFrom >= kStep, "the wide fold starts with a whole step");

struct Lanes {
    __m256i a, b, c, d;
};

__attribute__((target("avx2,vpclmulqdq"))) inline void foldStep(Lanes& l, const unsigned char* data) {
    l.a = fold32<kStep * 8>(l.a, load256(data));
    l.b = fold32<kStep * 8>(l.b, load256(data + 32));
    l.c = fold32<kStep * 8>(l.c, load256(data + 64));
    l.d = fold32<kStep * 8>(l.d, load256(data + 96));
}

// The independent lanes hide the multiplier's latency; at the end they fold into one 16-byte block whose
// own checksum (from zero) continues the running value. Needs at least kStep bytes.
__attribute__((target("avx2,vpclmulqdq,pclmul,sse4.1"))) uint32_t wideFold(const unsigned int (*table)[256],
                                                                           uint32_t c,
                                                                           const unsigned char* data,
                                                                           size_t length) {
    // The running value enters as a change to the first four bytes.
    Lanes l = {_mm256_xor_si256(load256(data), _mm256_zextsi128_si256(_mm_cvtsi32_si128(int(c)))),
               load256(data + 32), load256(data + 64), load256(data + 96)};
    data += kStep;
    length -= kStep;
    // Long runs come from memory faster when asked for ahead of use; the hint stays inside the run.
    constexpr size_t kAhead = 1024;
    for (; length >= kStep + kAhead; data += kStep, length -= kStep) {
        _mm_prefetch(reinterpret_cast<const char*>(data + kAhead), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(data + kAhead + 64), _MM_HINT_T0);
        foldStep(l, data);
    }
    for (; length >= kStep; data += kStep, length -= kStep) foldStep(l, data);
    __m256i v = fold32<256>(fold32<256>(fold32<256>(l.a, l.b), l.c), l.d);
    for (; length >= 32; data += 32, length -= 32) v = fold32<256>(v, load256(data));
    __m128i x = fold16<128>(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    if (length >= 16) {
        x = fold16<128>(x, _mm_loadu_si128(reinterpret_cast<const __m128i*>(data)));
        data += 16;
        length -= 16;
    }
    unsigned char rest[16];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(rest), x);
    return tableUpdate(table, tableUpdate(table, 0, rest, sizeof rest), data, length);
}

#endif

// The running value without the initial and final inversion.
inline uint32_t update(const unsigned int (*table)[256], bool wide, uint32_t c, const unsigned char* data,
                       size_t length) {
    if (length < kLibraryFrom) return tableUpdate(table, c, data, length);
#if QF_CRC32_WIDE_FOLD
    if (wide && length >= kWideFoldFrom) return wideFold(table, c, data, length);
#else
    (void)wide;
#endif
    // libdeflate applies the inversions itself.
    return ~libdeflate_crc32(~c, data, length);
}

}  // namespace

CCRC32::CCRC32() {
    Initialize();
}

void CCRC32::Initialize() {
    static const Tables tables = [] {
        Tables t;
        buildSlices(t.slices);
        t.wideFold = detectWideFold();
        return t;
    }();
    _tables = &tables;
}

unsigned int CCRC32::Reflect(unsigned int value, char bits) {
    return reflect(value, bits);
}

void CCRC32::PartialCRC(unsigned int* crc, const unsigned char* data, size_t length) {
    if (!crc || !data) return;
    *crc = update(_tables->slices, _tables->wideFold, *crc, data, length);
}

unsigned int CCRC32::FullCRC(const unsigned char* data, size_t length, unsigned int* out) {
    const unsigned int crc =
        data ? ~update(_tables->slices, _tables->wideFold, 0xFFFFFFFFu, data, length) : 0u;
    if (out) *out = crc;
    return crc;
}

unsigned int CCRC32::FullCRC(const unsigned char* data, size_t length) {
    return data ? ~update(_tables->slices, _tables->wideFold, 0xFFFFFFFFu, data, length) : 0u;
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
    while ((got = std::fread(chunk, 1, chunkSize, file)) > 0)
        crc = update(_tables->slices, _tables->wideFold, crc, chunk, got);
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
