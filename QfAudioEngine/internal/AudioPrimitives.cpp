/*
 * Converts gains between float and the fixed-point or minifloat forms, and whole buffers of 4.27
 * mix values into 16-bit or float samples. The conversions from float deal with NaN, negative and
 * too large input before casting, because casting an out-of-range float to an integer is
 * undefined.
 */
#include "QfAudioEngine/internal/AudioPrimitives.h"

#include <cmath>

namespace internal {

gain_minifloat_t gain_from_float(float v) {
    if (std::isnan(v) || v <= 0.0f) return 0;
    if (v >= 2.0f) return GAIN_MINIFLOAT_MAX;
    int exponent;
    const float mantissa = std::frexp(v, &exponent);  // v = mantissa * 2^exponent, 0.5 <= mantissa < 1
    if (exponent + 6 > 7) return GAIN_MINIFLOAT_MAX;
    if (exponent < -18) return 0;
    const int m = static_cast<int>(mantissa * 16384.0f);  // 0x2000 .. 0x3FFF
    // For 1.0, frexp gives 0.5 and exponent 1, so m is 0x2000; its implied leading bit is dropped
    // and 7 << 13 gives 0xE000.
    if (exponent >= -5) return static_cast<gain_minifloat_t>(((exponent + 6) << 13) | (m & ~0x2000));
    // Below the smallest normal exponent the mantissa loses its leading bit and more.
    return static_cast<gain_minifloat_t>((m >> (-5 - exponent)) & 0x1FFF);
}

float float_from_gain(gain_minifloat_t gain) {
    const int exponent = gain >> 13;
    const int mantissa = gain & 0x1FFF;
    if (exponent == 0) return std::ldexp(static_cast<float>(mantissa), -19);
    return std::ldexp(static_cast<float>(mantissa | 0x2000), exponent - 20);
}

uint16_t u4_12_from_float(float v) {
    if (std::isnan(v) || v <= 0.0f) return 0;
    if (v >= 65535.0f / 4096.0f) return 0xFFFF;
    return static_cast<uint16_t>(v * 4096.0f + 0.5f);
}

uint32_t u4_28_from_float(float v) {
    if (std::isnan(v) || v <= 0.0f) return 0;
    if (v >= 16.0f) return 0xFFFFFFFFu;
    // Computed in double because a float's 24-bit significand would lose the added 0.5 for larger
    // gains.
    return static_cast<uint32_t>(static_cast<double>(v) * 268435456.0 + 0.5);
}

void memcpy_to_i16_from_q4_27(int16_t* dst, const int32_t* src, size_t count) {
    for (size_t i = 0; i < count; ++i) dst[i] = clamp16_from_q4_27(src[i]);
}

void memcpy_to_float_from_q4_27(float* dst, const int32_t* src, size_t count) {
    for (size_t i = 0; i < count; ++i) dst[i] = float_from_q4_27(src[i]);
}

}  // namespace internal
