#pragma once

#include <cstddef>
#include <cstdint>

namespace internal {

// Fixed-point gains and the mix's own sample conversions. The mix accumulates 16-bit samples times 4.12
// gains in 32 bits: "4.27" values, 16 times the range of a 16-bit sample.

// ---- 16-bit minifloat gains: 3-bit exponent in the top bits, 13-bit mantissa ----

using gain_minifloat_t = uint16_t;
// Left in the low 16 bits, right in the high 16 bits.
using gain_minifloat_packed_t = uint32_t;

constexpr gain_minifloat_t GAIN_MINIFLOAT_UNITY = 0xE000;
constexpr gain_minifloat_t GAIN_MINIFLOAT_MAX = 0xFFFF;  // just below 2.0

// 0 or less and NaN give 0; 2.0 or more gives the largest gain; values too small for the format give 0.
gain_minifloat_t gain_from_float(float v);
float float_from_gain(gain_minifloat_t gain);

inline gain_minifloat_packed_t gain_minifloat_pack(gain_minifloat_t left, gain_minifloat_t right) {
    return static_cast<gain_minifloat_packed_t>(left) | (static_cast<gain_minifloat_packed_t>(right) << 16);
}
inline gain_minifloat_t gain_minifloat_unpack_left(gain_minifloat_packed_t packed) {
    return static_cast<gain_minifloat_t>(packed & 0xFFFF);
}
inline gain_minifloat_t gain_minifloat_unpack_right(gain_minifloat_packed_t packed) {
    return static_cast<gain_minifloat_t>(packed >> 16);
}

// ---- Unsigned fixed-point gains ----

// 4.12 (4096 = unity): 0 or less and NaN give 0, 65535/4096 or more gives 65535, the rest is rounded.
uint16_t u4_12_from_float(float v);
inline float float_from_u4_12(uint16_t v) {
    return static_cast<float>(v) * (1.0f / 4096.0f);
}

// 4.28, the precision of gain ramps: 0 or less and NaN give 0, 16 or more gives the largest value, the rest
// is rounded.
uint32_t u4_28_from_float(float v);
inline float float_from_u4_28(uint32_t v) {
    return static_cast<float>(v) * (1.0f / 268435456.0f);
}

// ---- Samples ----

inline int16_t clamp16(int32_t sample) {
    if ((sample >> 15) ^ (sample >> 31)) return static_cast<int16_t>(0x7FFF ^ (sample >> 31));
    return static_cast<int16_t>(sample);
}

// A 4.27 value to 16 bits: v >> 12 when it fits, else the limit of its sign.
inline int16_t clamp16_from_q4_27(int32_t v) {
    return clamp16(v >> 12);
}
inline float float_from_q4_27(int32_t v) {
    return static_cast<float>(v) * (1.0f / 134217728.0f);
}

void memcpy_to_i16_from_q4_27(int16_t* dst, const int32_t* src, size_t count);
void memcpy_to_float_from_q4_27(float* dst, const int32_t* src, size_t count);

// Accumulation into 32-bit mix buffers. Every product fits, but a sum of many loud tracks need not: it
// stops at the limits instead of wrapping round to the other sign.
inline int32_t add_sat32(int32_t acc, int32_t v) {
    int32_t sum;
    if (__builtin_add_overflow(acc, v, &sum)) return acc < 0 ? INT32_MIN : INT32_MAX;
    return sum;
}

}  // namespace internal
