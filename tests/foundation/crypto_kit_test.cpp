/*
 * Checks the digests against OpenSSL and the XOR scrambler against its byte layout. The digests
 * need a Java VM and give empty strings without one; the streaming HMAC runs as INIT, any number
 * of UPDATE calls, then FINALIZE, with its state kept per thread. Scrambled data is a pad count,
 * one block of key, one random block and then the payload blocks, each chained to the block
 * before. The scrambler hands out malloc buffers, which the helpers here wrap in an owning pointer
 * so that no test frees them by hand.
 */
#include "foundation/QfCryptoKit.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/jvm.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Writes the high half of each byte first and keeps leading zeros, so 0x0A gives "0a" and a
// 20-byte digest always has 40 characters.
std::string hex(const unsigned char* p, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out.push_back(digits[p[i] >> 4]);
        out.push_back(digits[p[i] & 0xF]);
    }
    return out;
}

std::string refDigest(const EVP_MD* md, const std::string& data) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(data.data(), data.size(), out, &len, md, nullptr);
    return hex(out, len);
}

// The key goes first here as in HMAC_SHA1; both are taken with explicit lengths, so zero bytes
// inside them count.
std::string refHmac(const std::string& key, const std::string& data) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()),
         reinterpret_cast<const unsigned char*>(data.data()), data.size(), out, &len);
    return hex(out, len);
}

// Bytes of any value, zeros included, so code that stopped at a terminator would give a wrong
// result.
std::string randomText(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(gen() & 0xFF);
    return s;
}

Bytes randomBytes(size_t n, unsigned seed) {
    const std::string s = randomText(n, seed);
    return Bytes(s.begin(), s.end());
}

// The buffers come from malloc, so the default delete of unique_ptr would not match.
struct FreeDeleter {
    void operator()(unsigned char* p) const { std::free(p); }
};
using Buffer = std::unique_ptr<unsigned char, FreeDeleter>;

struct Scrambled {
    Buffer data;
    size_t length = 0;
};

// The key's own size is not passed on, so the key must hold at least blockSize bytes. On refusal
// data is null and length stays 0.
Scrambled scramble(const Bytes& payload, const Bytes& key, size_t blockSize, unsigned seed) {
    Scrambled s;
    s.data.reset(
        QfCryptoKit::xor_encrypt(payload.data(), payload.size(), key.data(), blockSize, seed, &s.length));
    return s;
}

// The payload, or nothing when xor_decrypt refuses the data.
std::optional<Bytes> unscramble(const unsigned char* data, size_t length, size_t blockSize, unsigned seed) {
    size_t outLength = 0;
    Buffer out(QfCryptoKit::xor_decrypt(data, length, blockSize, seed, &outLength));
    // Null means refused. An empty payload comes back as a real buffer of length 0 and so becomes
    // an empty vector, not nullopt.
    if (!out) return std::nullopt;
    return Bytes(out.get(), out.get() + outLength);
}

// Lets two threads take each step together.
class Lockstep {
  public:
    void arrive() {
        std::unique_lock<std::mutex> lock(_mutex);
        // The generation number marks which meeting this thread waits for. A waiter that saw 0
        // leaves once the second thread sets it to 1, even if that thread has already arrived for
        // the next meeting. Testing _waiting instead could miss that moment, and the loop in
        // wait() also covers spurious wakeups.
        const int generation = _generation;
        if (++_waiting == 2) {
            // Reset before the waiter is woken, so the next meeting counts from zero. This works
            // for exactly two threads that arrive equally often.
            _waiting = 0;
            ++_generation;
            _cv.notify_all();
        } else {
            _cv.wait(lock, [&] { return _generation != generation; });
        }
    }

  private:
    std::mutex _mutex;
    std::condition_variable _cv;
    int _waiting = 0;
    int _generation = 0;
};

}  // namespace

// ---- Digests ----

TEST(CryptoKitDigestTest, DigestsMatchOpenSsl) {
    QFTEST_REQUIRE_JVM();
    // The explicit length 3 keeps the leading zero bytes, which a plain C string would end at.
    const std::string inputs[] = {"",
                                  "abc",
                                  std::string("\0\0\xFF", 3),
                                  "\xE6\x9C\xA8\xE4\xB9\x83\xE4\xBC\x8A",
                                  randomText(1000, 1),
                                  randomText(100000, 2)};
    for (const std::string& in : inputs) {
        SCOPED_TRACE(in.size());
        EXPECT_EQ(QfCryptoKit::SHA1(in.data(), in.size()), refDigest(EVP_sha1(), in));
        EXPECT_EQ(QfCryptoKit::MD5(in.data(), in.size()), refDigest(EVP_md5(), in));
    }
    // Lowercase hexadecimal, the case stored digests use.
    EXPECT_EQ(QfCryptoKit::MD5("abc", 3), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(CryptoKitDigestTest, HmacTakesKeyFirstAndMatchesOpenSsl) {
    QFTEST_REQUIRE_JVM();
    struct Case {
        std::string key, data;
    };
    const Case cases[] = {
        {"key", "The quick brown fox jumps over the lazy dog"},
        {"", "empty key"},  // the Java key class refuses empty keys
        {"k", ""},
        {randomText(64, 3), randomText(500, 4)},  // exactly one block of key
        {randomText(100, 5), "a key longer than the block is hashed first"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key.size());
        EXPECT_EQ(QfCryptoKit::HMAC_SHA1(c.key.data(), c.key.size(), c.data.data(), c.data.size()),
                  refHmac(c.key, c.data));
    }
    // A literal result, independent of the OpenSSL helper above.
    EXPECT_EQ(QfCryptoKit::HMAC_SHA1("key", 3, "The quick brown fox jumps over the lazy dog", 43),
              "de7c9b85b8b78aa6bc8a7a36f70a90701c9db4d9");
    // Swapped arguments must change the result; otherwise a mix-up of key and data would go
    // unnoticed.
    EXPECT_NE(QfCryptoKit::HMAC_SHA1("data", 4, "key", 3), QfCryptoKit::HMAC_SHA1("key", 3, "data", 4));
}

TEST(CryptoKitDigestTest, StreamingHmacEqualsOneShot) {
    QFTEST_REQUIRE_JVM();
    const std::string key = "archive key", data = randomText(10000, 6);
    QfCryptoKit::HMAC_SHA1_INIT(key.data(), key.size());
    // 10000 bytes make twelve updates of 777 and a last one of 676, so the updates do not line up
    // with SHA-1's 64-byte blocks.
    for (size_t pos = 0; pos < data.size(); pos += 777) {
        QfCryptoKit::HMAC_SHA1_UPDATE(data.data() + pos, std::min<size_t>(777, data.size() - pos));
    }
    // A null pointer with length 0 adds nothing.
    QfCryptoKit::HMAC_SHA1_UPDATE(nullptr, 0);
    EXPECT_EQ(QfCryptoKit::HMAC_SHA1_FINALIZE(), refHmac(key, data));
    // Finalising ends the computation.
    EXPECT_EQ(QfCryptoKit::HMAC_SHA1_FINALIZE(), "");
}

TEST(CryptoKitDigestTest, StreamingHmacsOnTwoThreadsDoNotMeet) {
    QFTEST_REQUIRE_JVM();
    Lockstep step;
    // Each thread writes only its own slot, and the slots are read after both joins.
    std::string results[2];
    const std::string keys[2] = {"first key", "second key"};
    const std::string parts[2][3] = {{"alpha", "beta", "gamma"}, {"one", "two", "three"}};
    auto run = [&](int t) {
        // Each step is taken by both threads before either goes on, so that a state shared between them
        // would mix keys and data.
        QfCryptoKit::HMAC_SHA1_INIT(keys[t].data(), keys[t].size());
        step.arrive();
        // Both threads have three parts, so each arrives four times in all. With unequal counts
        // one thread would wait forever.
        for (const std::string& part : parts[t]) {
            QfCryptoKit::HMAC_SHA1_UPDATE(part.data(), part.size());
            step.arrive();
        }
        results[t] = QfCryptoKit::HMAC_SHA1_FINALIZE();
    };
    std::thread a(run, 0), b(run, 1);
    a.join();
    b.join();
    EXPECT_EQ(results[0], refHmac(keys[0], "alphabetagamma"));
    EXPECT_EQ(results[1], refHmac(keys[1], "onetwothree"));
}

TEST(CryptoKitDigestTest, WithoutJavaEveryDigestIsEmpty) {
    // Hides the VM for this test; the streaming calls have to cope with a computation that never
    // started.
    qftest::NoJvmScope noJvm;
    EXPECT_EQ(QfCryptoKit::SHA1("abc", 3), "");
    EXPECT_EQ(QfCryptoKit::MD5("abc", 3), "");
    EXPECT_EQ(QfCryptoKit::HMAC_SHA1("k", 1, "d", 1), "");
    QfCryptoKit::HMAC_SHA1_INIT("k", 1);
    QfCryptoKit::HMAC_SHA1_UPDATE("d", 1);
    EXPECT_EQ(QfCryptoKit::HMAC_SHA1_FINALIZE(), "");
}

// ---- Scrambler ----

TEST(CryptoKitScramblerTest, LayoutAndChainingForEveryShape) {
    struct Case {
        size_t length, blockSize;
        unsigned seed;
    };
    // Covers an empty payload, one byte over a block, exact blocks and the smallest and largest
    // block sizes. One byte in a block of 256 needs 255 bytes of padding, the most the leading
    // count byte can hold.
    const Case cases[] = {
        {0, 16, 0},      {17, 16, 0}, {16, 16, 0},
        {1, 1, 0},       {100, 7, 0}, {1, 256, 0},
        {40, 16, 12345}, {15, 16, 1}, {1000, 32, 0xFFFFFFFFu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.length << " bytes, block " << c.blockSize << ", seed " << c.seed);
        const Bytes payload = randomBytes(c.length, 10 + static_cast<unsigned>(c.length));
        const Bytes key = randomBytes(c.blockSize + 3, 99);  // only the first block of the key counts
        const Scrambled s = scramble(payload, key, c.blockSize, c.seed);
        ASSERT_TRUE(s.data);
        // Rounds up to whole blocks; the two extra are the key and the random block. For 17 bytes
        // and B = 16: 2 blocks, 16 * 4 + 1 = 65 bytes, pad count 32 - 17 = 15.
        const size_t B = c.blockSize, blocks = (c.length + B - 1) / B;
        ASSERT_EQ(s.length, B * (blocks + 2) + 1);
        const unsigned char* out = s.data.get();
        EXPECT_EQ(out[0], B * blocks - c.length);
        EXPECT_EQ(Bytes(out + 1, out + 1 + B), Bytes(key.begin(), key.begin() + B));

        // Every block is the previous one XOR payload XOR key, XOR the low byte of MT19937 with a seed.
        std::mt19937 gen(c.seed);
        for (size_t k = 0; k < blocks; ++k) {
            // For k = 0 this is the random block, which starts the chain. With B = 16 it begins at
            // 17 and the first payload block at 33.
            const unsigned char* previous = out + 1 + B * (k + 1);
            for (size_t i = 0; i < B; ++i) {
                const size_t pos = k * B + i;
                // Padding positions count as payload bytes of 0.
                unsigned char expected = previous[i] ^ (pos < c.length ? payload[pos] : 0) ^ key[i];
                // Seed 0 means no extra mask. Otherwise one draw is used per output byte, padding
                // included, so the generator must not be skipped for padding or reset between
                // blocks.
                if (c.seed) expected ^= static_cast<unsigned char>(gen() & 0xFF);
                ASSERT_EQ(previous[B + i], expected) << "block " << k << " position " << i;
            }
        }
        EXPECT_EQ(unscramble(out, s.length, B, c.seed), payload);
    }
}

TEST(CryptoKitScramblerTest, EachScramblingDrawsANewRandomBlock) {
    const Bytes payload = randomBytes(50, 7), key = randomBytes(16, 8);
    const Scrambled a = scramble(payload, key, 16, 0), b = scramble(payload, key, 16, 0);
    ASSERT_TRUE(a.data && b.data);
    EXPECT_NE(Bytes(a.data.get(), a.data.get() + a.length), Bytes(b.data.get(), b.data.get() + b.length));
    // The output carries its random block, so both versions decode without knowing how it was
    // drawn.
    EXPECT_EQ(unscramble(a.data.get(), a.length, 16, 0), payload);
    EXPECT_EQ(unscramble(b.data.get(), b.length, 16, 0), payload);

    // The random block is the process's lrand48 stream, reproducible for whoever seeds it.
    srand48(42);
    const Scrambled c = scramble(payload, key, 16, 0);
    // The first scrambling advanced the stream, so it is set back to the same start before the
    // second.
    srand48(42);
    const Scrambled d = scramble(payload, key, 16, 0);
    EXPECT_EQ(Bytes(c.data.get(), c.data.get() + c.length), Bytes(d.data.get(), d.data.get() + d.length));
}

TEST(CryptoKitScramblerTest, WrongBlockSizeOrSeedDoesNotGiveThePayloadBack) {
    const Bytes payload = randomBytes(32, 11), key = randomBytes(16, 12);
    const Scrambled plain = scramble(payload, key, 16, 0), seeded = scramble(payload, key, 16, 7);
    ASSERT_TRUE(plain.data && seeded.data);
    // 65 bytes also fit blocks of 8, as 1 + 8 * 8, so the length does not give the wrong size
    // away. A refusal would satisfy this check as well as different bytes.
    EXPECT_NE(unscramble(plain.data.get(), plain.length, 8, 0), payload);
    EXPECT_NE(unscramble(seeded.data.get(), seeded.length, 16, 8), payload);
    EXPECT_NE(unscramble(seeded.data.get(), seeded.length, 16, 0), payload);
    EXPECT_EQ(unscramble(seeded.data.get(), seeded.length, 16, 7), payload);
}

TEST(CryptoKitScramblerTest, MalformedInputGivesNullAndNoLength) {
    const Bytes payload = randomBytes(17, 13), key = randomBytes(16, 14);
    const Scrambled s = scramble(payload, key, 16, 0);  // 65 bytes, pad count 15
    ASSERT_TRUE(s.data);
    ASSERT_EQ(s.length, 65u);
    const Bytes good(s.data.get(), s.data.get() + s.length);
    // Takes the bytes by value, so good stays unchanged for the other cases.
    auto withPad = [&](Bytes b, unsigned char pad) {
        b[0] = pad;
        return b;
    };
    // One zero byte, not an empty vector.
    const Bytes empty = {0};
    struct Case {
        const char* what;
        Bytes data;
        size_t blockSize;
    };
    // The smallest valid input is 1 + 2 * B bytes, 33 for B = 16, so 32 is too short. 64 fails
    // because 63 is no multiple of 16. The 33-byte case has a valid length but no payload block
    // from which 5 pad bytes could be taken. For B = 1 at least 3 bytes are needed.
    const Case cases[] = {
        {"block size 0", good, 0},
        {"nothing at all", Bytes(), 16},
        {"shorter than two blocks and the pad count", Bytes(good.begin(), good.begin() + 32), 16},
        {"not 1 + B * k bytes", Bytes(good.begin(), good.begin() + 64), 16},
        {"pad count equal to the block size", withPad(good, 16), 16},
        {"pad count 255", withPad(good, 255), 16},
        {"pad count without payload blocks", withPad(Bytes(good.begin(), good.begin() + 33), 5), 16},
        {"a lone pad count", empty, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // An arbitrary marker: a refused call must leave the caller's length untouched.
        size_t outLength = 12345;
        unsigned char* out = QfCryptoKit::xor_decrypt(c.data.empty() ? nullptr : c.data.data(), c.data.size(),
                                                      c.blockSize, 0, &outLength);
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(outLength, 12345u);
        std::free(out);
    }
    // Null data whatever length it claims.
    size_t outLength = 12345;
    EXPECT_EQ(QfCryptoKit::xor_decrypt(nullptr, 65, 16, 0, &outLength), nullptr);
    EXPECT_EQ(outLength, 12345u);
}

TEST(CryptoKitScramblerTest, EmptyPayloadStillGivesABuffer) {
    const Bytes key = randomBytes(16, 15);
    size_t length = 0;
    Buffer s(QfCryptoKit::xor_encrypt(nullptr, 0, key.data(), 16, 0, &length));
    ASSERT_TRUE(s);
    // Pad count, key block and random block only: 1 + 16 * 2.
    EXPECT_EQ(length, 33u);
    EXPECT_EQ(s.get()[0], 0);
    size_t outLength = 12345;
    Buffer out(QfCryptoKit::xor_decrypt(s.get(), length, 16, 0, &outLength));
    // The pointer, not the length, tells an empty payload from a refusal.
    EXPECT_TRUE(out);
    EXPECT_EQ(outLength, 0u);
    // The length pointers are optional.
    Buffer again(QfCryptoKit::xor_decrypt(s.get(), length, 16, 0, nullptr));
    EXPECT_TRUE(again);
}

TEST(CryptoKitScramblerTest, EncryptRefusesWhatItCannotWrite) {
    // The key is longer than 257 bytes, so the oversized block is refused for its size and not for
    // a short key.
    const Bytes payload = randomBytes(10, 16), key = randomBytes(300, 17);
    struct Case {
        const char* what;
        const unsigned char* data;
        size_t length;
        const unsigned char* key;
        size_t blockSize;
    };
    // Block size 257 is refused even though 10 bytes would need only 247 bytes of padding: the
    // limit depends on the block size, not on this payload. In the overflow case, rounding up adds
    // 15 to SIZE_MAX - 5, which wraps to 9 and would look like a tiny payload, so the size must be
    // checked before anything is allocated or read.
    const Case cases[] = {
        {"block size 0", payload.data(), payload.size(), key.data(), 0},
        {"pad count beyond one byte", payload.data(), payload.size(), key.data(), 257},
        {"no key", payload.data(), payload.size(), nullptr, 16},
        {"no data for a length", nullptr, 10, key.data(), 16},
        {"size overflow", payload.data(), SIZE_MAX - 5, key.data(), 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        size_t outLength = 12345;
        EXPECT_EQ(QfCryptoKit::xor_encrypt(c.data, c.length, c.key, c.blockSize, 0, &outLength), nullptr);
        EXPECT_EQ(outLength, 12345u);
    }
}
