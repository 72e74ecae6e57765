#pragma once

#include <cstddef>
#include <string>

// The system's two kinds of cryptographic helper.
//
// A block XOR scrambler of the system's own design for the saved profiles: it hides them from casual
// inspection, nothing more (the scrambled form carries its own key block). For a payload of n bytes and
// a block size B the scrambled form is: the pad count P = B * ceil(n / B) - n (1 byte), the key block (B
// bytes), a random initial block R (B bytes, from lrand48), then the payload blocks, zero-padded to B,
// each XORed with the key block and the previous scrambled block (R for the first), and, with a seed
// other than 0, with the low bytes of a Mersenne Twister stream seeded with it.
//
// Digests computed by the application's Java crypto class and returned as lowercase hexadecimal text;
// the empty text when the Java class cannot be reached (no JVM, class or method missing) or a byte array
// cannot be made.
class QfCryptoKit {
  public:
    QfCryptoKit() = delete;

    // key holds at least blockSize bytes; only those are used. The result is malloc'ed (free it with
    // free) and its length written to *outLength when given. Null, with nothing written, for a null key,
    // null data with a length, a block size of 0 or above 256 (the pad count must fit its byte), or a
    // size overflow.
    static unsigned char* xor_encrypt(const unsigned char* data, size_t length, const unsigned char* key,
                                      size_t blockSize, unsigned int seed, size_t* outLength);
    // The key block is read from the data. Returns a malloc'ed buffer of the scrambled blocks' length of
    // which the first *outLength bytes are the payload. Null, with nothing written, unless length is
    // 1 + blockSize * k with k >= 2, blockSize is not 0 and the pad count is below blockSize (and 0 when
    // there are no payload blocks).
    static unsigned char* xor_decrypt(const unsigned char* data, size_t length, size_t blockSize,
                                      unsigned int seed, size_t* outLength);

    static std::string HMAC_SHA1(const void* key, size_t keyLength, const void* data, size_t dataLength);
    // The streaming form. The running state lives in the Java class, one per thread: a computation must
    // start, continue and end on one thread, and computations on different threads do not meet.
    static void HMAC_SHA1_INIT(const void* key, size_t keyLength);
    static void HMAC_SHA1_UPDATE(const void* data, size_t length);
    // The empty text also when the thread has no computation started.
    static std::string HMAC_SHA1_FINALIZE();
    static std::string SHA1(const void* data, size_t length);
    static std::string MD5(const void* data, size_t length);
};
