#pragma once

#include <cstddef>
#include <cstdint>

namespace internal {

// Sample-format conversions to 16-bit PCM, one value at a time; source and destination must not overlap.

// (x - 128) * 256.
void memcpy_to_i16_from_u8(int16_t* dst, const uint8_t* src, size_t count);
// Scaled by 32768, rounded to the nearest, clamped to -32768 .. 32767; NaN becomes 0.
void memcpy_to_i16_from_float(int16_t* dst, const float* src, size_t count);
// The upper 16 bits.
void memcpy_to_i16_from_i32(int16_t* dst, const int32_t* src, size_t count);
// Packed 24-bit little-endian samples (3 bytes each); the upper two bytes.
void memcpy_to_i16_from_p24(int16_t* dst, const uint8_t* src, size_t count);

}  // namespace internal
