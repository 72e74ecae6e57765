/*
 * Narrows samples of several formats to signed 16-bit, each loop converting `count` single
 * samples, not frames.
 */
#include "QfAudioEngine/internal/SampleConversion.h"

#include <cmath>

namespace internal {

void memcpy_to_i16_from_u8(int16_t* dst, const uint8_t* src, size_t count) {
    // Maps 0 to -32768, 128 to 0 and 255 to 32512.
    for (size_t i = 0; i < count; ++i) dst[i] = static_cast<int16_t>((static_cast<int>(src[i]) - 128) * 256);
}

void memcpy_to_i16_from_float(int16_t* dst, const float* src, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const float scaled = src[i] * 32768.0f;
        // Tested first, because NaN fails both comparisons below and would reach lround.
        if (std::isnan(scaled)) {
            dst[i] = 0;
        } else if (scaled >= 32767.0f) {
            dst[i] = 32767;
        } else if (scaled <= -32768.0f) {
            dst[i] = -32768;
        } else {
            dst[i] = static_cast<int16_t>(std::lround(scaled));
        }
    }
}

void memcpy_to_i16_from_i32(int16_t* dst, const int32_t* src, size_t count) {
    for (size_t i = 0; i < count; ++i) dst[i] = static_cast<int16_t>(src[i] >> 16);
}

void memcpy_to_i16_from_p24(int16_t* dst, const uint8_t* src, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* sample = src + 3 * i;
        // Skips the low byte sample[0]; bytes 00 00 80 give 0x8000, which is -32768.
        dst[i] = static_cast<int16_t>(static_cast<uint16_t>(sample[1] | (sample[2] << 8)));
    }
}

}  // namespace internal
