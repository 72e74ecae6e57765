/*
 * Compares the CRC-32 class and the Mersenne Twister functions with independent implementations,
 * zlib and std::mt19937. The CRC tests feed the same bytes through whole-buffer, piecewise and
 * file calls, and the results must agree whatever the length, alignment or split. The generator
 * tests draw from both generators in step, so the first difference is reported with its seed and
 * position. Test data comes from fixed seeds, which makes a failure repeatable.
 */
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "foundation/CCRC32.h"
#include "foundation/mtwist.h"

namespace {

// Keeps the low byte of each 32-bit draw; the same n and seed give the same bytes in every run.
std::vector<unsigned char> randomBytes(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::vector<unsigned char> v(n);
    for (unsigned char& b : v) b = static_cast<unsigned char>(gen());
    return v;
}

// The inner call with a null buffer returns zlib's starting value. zlib inverts the value
// internally at both ends, so the result compares directly with FullCRC.
unsigned int zlibCrc(const unsigned char* p, size_t n) {
    return static_cast<unsigned int>(crc32_z(crc32_z(0, nullptr, 0), p, n));
}

// Returns the full path, or an empty string when the file cannot be opened. The caller removes the
// file.
std::string writeTempFile(const std::string& name, const std::vector<unsigned char>& bytes) {
    // The process id keeps concurrent test runs apart.
    const std::string path = testing::TempDir() + std::to_string(getpid()) + "_" + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return {};
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return path;
}

}  // namespace

// ---- CRC-32 ----

TEST(Crc32Test, StandardCheckValueAndEmptyInput) {
    CCRC32 crc;
    const unsigned char check[] = "123456789";
    unsigned int out = 0;
    EXPECT_EQ(crc.FullCRC(check, 9, &out), 0xCBF43926u);
    EXPECT_EQ(out, 0xCBF43926u);
    // With no input the starting value 0xFFFFFFFF is only inverted at the end, which gives 0.
    EXPECT_EQ(crc.FullCRC(check, 0), 0u);
    EXPECT_EQ(crc.FullCRC(nullptr, 0), 0u);
}

TEST(Crc32Test, ReflectReversesTheLowBits) {
    CCRC32 crc;
    EXPECT_EQ(crc.Reflect(0x04C11DB7u, 32), 0xEDB88320u);
    // Bit 0 of an 8-bit value moves to bit 7, so 0x01 becomes 0x80. Below, only the low four bits
    // of 0xF1 count: 0001 turns into 1000, which is 0x8.
    EXPECT_EQ(crc.Reflect(0x01u, 8), 0x80u);
    EXPECT_EQ(crc.Reflect(0xF1u, 4), 0x8u);  // bits above the count are ignored
    EXPECT_EQ(crc.Reflect(0xFFu, 0), 0u);
}

TEST(Crc32Test, MatchesZlibForEveryLengthAndAlignment) {
    CCRC32 crc;
    const std::vector<unsigned char> data = randomBytes(5000, 1);
    // The largest offset plus the longest length is 7 + 4992 = 4999, which stays inside the 5000
    // bytes.
    for (size_t offset = 0; offset < 8; ++offset) {
        for (size_t length : {size_t(0), size_t(1), size_t(7), size_t(8), size_t(9), size_t(63), size_t(1000),
                              size_t(4992)}) {
            ASSERT_EQ(crc.FullCRC(data.data() + offset, length), zlibCrc(data.data() + offset, length))
                << "offset " << offset << " length " << length;
        }
    }
}

TEST(Crc32Test, PartialCrcContinuesAcrossPieces) {
    CCRC32 crc;
    const std::vector<unsigned char> data = randomBytes(1001, 2);
    // PartialCRC works on the raw register: the caller starts it at all ones and inverts it after
    // the last piece. Inverting between pieces would break the chain.
    unsigned int running = 0xFFFFFFFFu;
    // Pieces grow as 1, 3, 7, 15 and so on. After the piece of 255 the position is 502, so the
    // next one, 511, is cut to the remaining 499 bytes.
    for (size_t pos = 0, piece = 1; pos < data.size(); pos += piece, piece = piece * 2 + 1) {
        crc.PartialCRC(&running, data.data() + pos, std::min(piece, data.size() - pos));
    }
    EXPECT_EQ(~running, zlibCrc(data.data(), data.size()));
}

// Short runs, mid-sized and long ones take different routes (tables, libdeflate, our own folding with a
// prefetching main loop); every length up to well past the last switch, at an aligned and an odd start,
// and one long run must agree with zlib.
TEST(Crc32Test, MatchesZlibForEveryLengthUpTo2100AndALongRun) {
    CCRC32 crc;
    const std::vector<unsigned char> data = randomBytes((size_t(1) << 20) + 77, 5);
    for (size_t offset : {size_t(0), size_t(3)}) {
        for (size_t length = 0; length <= 2100; ++length) {
            ASSERT_EQ(crc.FullCRC(data.data() + offset, length), zlibCrc(data.data() + offset, length))
                << "offset " << offset << " length " << length;
        }
    }
    EXPECT_EQ(crc.FullCRC(data.data() + 1, data.size() - 1), zlibCrc(data.data() + 1, data.size() - 1));
}

// A running value must carry over whatever route each piece takes, empty pieces included.
TEST(Crc32Test, PartialCrcMatchesZlibForRandomSplits) {
    CCRC32 crc;
    const std::vector<unsigned char> data = randomBytes(5000, 6);
    std::mt19937 gen(7);
    for (int trial = 0; trial < 300; ++trial) {
        const size_t length = gen() % (data.size() + 1);
        // Up to five random cuts plus both ends, sorted, split the run into pieces that cover it
        // exactly once. Equal cuts give empty pieces: length 10 with cuts 4 and 4 becomes 0, 4, 4,
        // 10, so pieces of 4, 0 and 6 bytes.
        std::vector<size_t> cuts(gen() % 6);
        for (size_t& cut : cuts) cut = gen() % (length + 1);
        cuts.push_back(0);
        cuts.push_back(length);
        std::sort(cuts.begin(), cuts.end());
        unsigned int running = 0xFFFFFFFFu;
        for (size_t i = 1; i < cuts.size(); ++i) {
            crc.PartialCRC(&running, data.data() + cuts[i - 1], cuts[i] - cuts[i - 1]);
        }
        ASSERT_EQ(~running, zlibCrc(data.data(), length)) << "trial " << trial << " length " << length;
    }
}

TEST(Crc32Test, FileCrcEqualsFullCrcForAnyChunkSize) {
    CCRC32 crc;
    const std::vector<unsigned char> data = randomBytes(100003, 3);
    const std::string path = writeTempFile("qf_crc32_file.bin", data);
    ASSERT_FALSE(path.empty());
    const unsigned int expected = zlibCrc(data.data(), data.size());
    // Chunks from a single byte up to the exact file size and beyond it, so the last read may be
    // full, short or the only one.
    for (size_t chunk : {size_t(1), size_t(3), size_t(7), size_t(8), size_t(4095), size_t(65536),
                         size_t(100003), size_t(1) << 20}) {
        unsigned int out = 0;
        EXPECT_TRUE(crc.FileCRC(path.c_str(), &out, chunk)) << chunk;
        EXPECT_EQ(out, expected) << chunk;
    }
    unsigned int out = 0;
    EXPECT_TRUE(crc.FileCRC(path.c_str(), &out));
    EXPECT_EQ(out, expected);
    std::remove(path.c_str());

    const std::string empty = writeTempFile("qf_crc32_empty.bin", {});
    EXPECT_TRUE(crc.FileCRC(empty.c_str(), &out));
    // An empty file is a success with CRC 0, unlike a file that cannot be read.
    EXPECT_EQ(out, 0u);
    std::remove(empty.c_str());
}

TEST(Crc32Test, FileCrcFailuresLeaveTheInitialValue) {
    CCRC32 crc;
    const std::string file = writeTempFile("qf_crc32_small.bin", randomBytes(10, 4));
    struct Case {
        const char* what;
        std::string path;
        size_t chunk;
    };
    const Case cases[] = {
        {"missing file", testing::TempDir() + "qf_no_such_file.bin", 4096},
        {"a folder opens but cannot be read", testing::TempDir(), 4096},
        {"chunk size 0", file, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Preset to 0 so that finding 0xFFFFFFFF afterwards proves the failing call wrote the
        // initial value.
        unsigned int out = 0;
        EXPECT_FALSE(crc.FileCRC(c.path.c_str(), &out, c.chunk));
        EXPECT_EQ(out, 0xFFFFFFFFu);
    }
    // The file itself is readable here; the missing output pointer alone makes the call fail.
    EXPECT_FALSE(crc.FileCRC(file.c_str(), nullptr));
    std::remove(file.c_str());
}

// ---- Mersenne Twister ----

TEST(MersenneTwisterTest, MatchesReferenceAcrossRegenerations) {
    mtwist_state* state = mtwist_new();
    ASSERT_NE(state, nullptr);
    for (uint32_t seed : {0u, 1u, 5489u, 19650218u, 0xFFFFFFFFu}) {
        // One state serves all seeds, so mtwist_init must leave nothing behind from the previous
        // sequence.
        mtwist_init(state, seed);
        std::mt19937 reference(seed);
        // Three whole blocks and five draws more, so the state is regenerated several times within
        // one sequence.
        for (int i = 0; i < 3 * MTWIST_N + 5; ++i) {
            ASSERT_EQ(mtwist_u32rand(state), reference()) << "seed " << seed << " draw " << i;
        }
    }
    // Seeding again restarts the sequence, also in the middle of a block of 624.
    mtwist_init(state, 77);
    const uint32_t first = mtwist_u32rand(state);
    // With the draw above this makes 701, which is 77 into the second block of 624 when the state
    // is seeded again.
    for (int i = 0; i < 700; ++i) mtwist_u32rand(state);
    mtwist_init(state, 77);
    EXPECT_EQ(mtwist_u32rand(state), first);
    mtwist_free(state);
}

TEST(MersenneTwisterTest, DrandScalesTheNextOutput) {
    mtwist_state* a = mtwist_new();
    mtwist_state* b = mtwist_new();
    mtwist_init(a, 9);
    mtwist_init(b, 9);
    for (int i = 0; i < 1000; ++i) {
        const double d = mtwist_drand(a);
        // Both states share a seed and advance together, one draw per drand. Exact comparison is
        // sound: a 32-bit integer fits a double and dividing by 2^32 only changes the exponent.
        // The largest result is 4294967295 / 4294967296, just below 1.
        EXPECT_EQ(d, mtwist_u32rand(b) / 4294967296.0);
        EXPECT_GE(d, 0.0);
        EXPECT_LT(d, 1.0);
    }
    mtwist_free(a);
    mtwist_free(b);
}

TEST(MersenneTwisterTest, UnseededStateSeedsItselfOnFirstDraw) {
    mtwist_state* state = mtwist_new();
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->flags, 0);
    // The flag has to be set before the first draw, because that draw picks the seed.
    state->flags |= MTWIST_FLAG_DEFAULT_SEED;
    EXPECT_EQ(mtwist_seed_from_system(state), 5489u);
    std::mt19937 reference;  // 5489 as well
    for (int i = 0; i < 700; ++i) ASSERT_EQ(mtwist_u32rand(state), reference());
    EXPECT_TRUE(state->flags & MTWIST_FLAG_SEEDED);
    mtwist_free(state);

    // Without the flag the seed is not known in advance, so only the seeded mark is checked and
    // not the output.
    state = mtwist_new();
    mtwist_u32rand(state);
    EXPECT_TRUE(state->flags & MTWIST_FLAG_SEEDED);
    mtwist_free(state);
}

// Draws and seeds from a null state are 0; init and free pass by returning at all.
TEST(MersenneTwisterTest, NullStateDoesNothing) {
    EXPECT_EQ(mtwist_u32rand(nullptr), 0u);
    EXPECT_EQ(mtwist_drand(nullptr), 0.0);
    EXPECT_EQ(mtwist_seed_from_system(nullptr), 0u);
    mtwist_init(nullptr, 1);
    mtwist_free(nullptr);
}
