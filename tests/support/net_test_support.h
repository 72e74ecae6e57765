#pragma once

// Shared by the network tests: a reference HMAC-SHA1 (OpenSSL) to check the system's digests against,
// and frames run until a transfer of the real transport has been delivered.
#include <openssl/hmac.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "engine/director.h"

namespace qftest {

inline std::string hmacSha1Hex(const std::string& key, const std::string& text) {
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()),
         reinterpret_cast<const unsigned char*>(text.data()), text.size(), mac, &length);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        out += hex[mac[i] >> 4];
        out += hex[mac[i] & 15];
    }
    return out;
}

// Frames until the condition holds. The workers and the local servers run in real time, so this is a
// bounded wait, not a measurement.
inline bool runFramesUntil(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        engine::Director::getInstance()->runFrame(0.02f);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace qftest
