#include "foundation/QfCryptoKit.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "engine/jni_helper.h"
#include "foundation/mtwist.h"

namespace {

const char* const kCryptoClass = "com/quillfen/QfPortableGameClient/Utility/QfCryptoKit";

// The pad count is stored in one byte.
constexpr size_t kMaxBlockSize = 256;

// R comes from the process's lrand48 stream, and this kit never seeds it: the format only needs R to
// differ between scramblings, and the stream's seed belongs to the process (whoever wants reproducible
// blobs, a test say, calls srand48). lrand48 keeps its state unlocked, so the kit's own draws are
// serialised; other users of lrand48 in the process are outside this lock.
std::mutex g_lrand48Mutex;

// The generator stream of the scrambler; without a seed it mixes in nothing.
class Stream {
  public:
    explicit Stream(unsigned int seed) {
        if (seed == 0) return;
        _state = mtwist_new();
        if (_state) mtwist_init(_state, seed);
    }
    ~Stream() { mtwist_free(_state); }
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    bool failed(unsigned int seed) const { return seed != 0 && !_state; }
    unsigned char next() { return _state ? static_cast<unsigned char>(mtwist_u32rand(_state) & 0xFF) : 0; }

  private:
    mtwist_state* _state = nullptr;
};

engine::JniBytes bytes(const void* data, size_t length) {
    return engine::JniBytes{data, length};
}

}  // namespace

unsigned char* QfCryptoKit::xor_encrypt(const unsigned char* data, size_t length, const unsigned char* key,
                                        size_t blockSize, unsigned int seed, size_t* outLength) {
    if (!key || (!data && length > 0) || blockSize == 0 || blockSize > kMaxBlockSize) return nullptr;
    const size_t blocks = length / blockSize + (length % blockSize ? 1 : 0);
    if (blocks > (SIZE_MAX - 1) / blockSize - 2) return nullptr;
    const size_t payloadBytes = blocks * blockSize;
    const size_t total = 1 + 2 * blockSize + payloadBytes;

    Stream stream(seed);
    if (stream.failed(seed)) return nullptr;
    unsigned char* out = static_cast<unsigned char*>(std::malloc(total));
    if (!out) return nullptr;

    out[0] = static_cast<unsigned char>(payloadBytes - length);
    std::memcpy(out + 1, key, blockSize);
    unsigned char* chain = out + 1 + blockSize;
    {
        std::lock_guard<std::mutex> lock(g_lrand48Mutex);
        for (size_t i = 0; i < blockSize; ++i) chain[i] = static_cast<unsigned char>(lrand48() & 0xFF);
    }
    size_t pos = 0;
    for (size_t k = 0; k < blocks; ++k) {
        unsigned char* block = chain + blockSize;
        for (size_t i = 0; i < blockSize; ++i, ++pos) {
            const unsigned char d = pos < length ? data[pos] : 0;
            block[i] = chain[i] ^ d ^ key[i] ^ stream.next();
        }
        chain = block;
    }
    if (outLength) *outLength = total;
    return out;
}

unsigned char* QfCryptoKit::xor_decrypt(const unsigned char* data, size_t length, size_t blockSize,
                                        unsigned int seed, size_t* outLength) {
    if (!data || blockSize == 0 || length < 1 || (length - 1) % blockSize != 0) return nullptr;
    const size_t totalBlocks = (length - 1) / blockSize;
    if (totalBlocks < 2) return nullptr;
    const size_t payloadBytes = (totalBlocks - 2) * blockSize;
    const size_t pad = data[0];
    // A pad count beyond the blocks would give a negative length.
    if (pad >= blockSize || pad > payloadBytes) return nullptr;

    Stream stream(seed);
    if (stream.failed(seed)) return nullptr;
    // At least one byte, so that an empty payload still comes back as a buffer.
    unsigned char* out = static_cast<unsigned char*>(std::malloc(payloadBytes ? payloadBytes : 1));
    if (!out) return nullptr;

    const unsigned char* key = data + 1;
    const unsigned char* previous = key + blockSize;
    for (size_t pos = 0; pos < payloadBytes; pos += blockSize) {
        const unsigned char* block = previous + blockSize;
        for (size_t i = 0; i < blockSize; ++i) out[pos + i] = block[i] ^ key[i] ^ previous[i] ^ stream.next();
        previous = block;
    }
    if (outLength) *outLength = payloadBytes - pad;
    return out;
}

std::string QfCryptoKit::HMAC_SHA1(const void* key, size_t keyLength, const void* data, size_t dataLength) {
    return engine::JniHelper::callStaticStringMethod(kCryptoClass, "HMAC_SHA1", "([B[B)Ljava/lang/String;",
                                                     bytes(key, keyLength), bytes(data, dataLength))
        .value_or("");
}

void QfCryptoKit::HMAC_SHA1_INIT(const void* key, size_t keyLength) {
    engine::JniHelper::callStaticVoidMethod(kCryptoClass, "HMAC_SHA1_INIT", "([B)V", bytes(key, keyLength));
}

void QfCryptoKit::HMAC_SHA1_UPDATE(const void* data, size_t length) {
    engine::JniHelper::callStaticVoidMethod(kCryptoClass, "HMAC_SHA1_UPDATE", "([B)V", bytes(data, length));
}

std::string QfCryptoKit::HMAC_SHA1_FINALIZE() {
    return engine::JniHelper::callStaticStringMethod(kCryptoClass, "HMAC_SHA1_FINALIZE",
                                                     "()Ljava/lang/String;")
        .value_or("");
}

std::string QfCryptoKit::SHA1(const void* data, size_t length) {
    return engine::JniHelper::callStaticStringMethod(kCryptoClass, "SHA1", "([B)Ljava/lang/String;",
                                                     bytes(data, length))
        .value_or("");
}

std::string QfCryptoKit::MD5(const void* data, size_t length) {
    return engine::JniHelper::callStaticStringMethod(kCryptoClass, "MD5", "([B)Ljava/lang/String;",
                                                     bytes(data, length))
        .value_or("");
}
