/*
 * Checks the number formats behind mixing: float gains to and from a 16-bit minifloat and two
 * fixed-point forms, mix sums to output samples, saturating addition, and the decoding of channel
 * masks and sample formats. The tests are independent and mainly table driven, with bounds,
 * overflow, negative values and NaN next to ordinary ones. Expected values are mostly powers of
 * two or bit patterns that a float holds exactly, so they are compared for equality; a tolerance
 * appears only where bits are dropped.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "QfAudioEngine/internal/AudioPrimitives.h"
#include "QfAudioEngine/internal/AudioTypes.h"

using namespace internal;

namespace {

// NaN fails every ordered comparison, so a conversion has to deal with it explicitly. As a gain it
// must give 0, like a negative value.
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

}  // namespace

// The top three bits hold the exponent and the low thirteen the fraction below an implied leading
// one. 0.75 is 0xD000: exponent 6, fraction 0x1000, so (0x2000 + 0x1000) * 2^-14. With exponent 0
// there is no implied one, and the step stays at 2^-19.
TEST(MinifloatGainTest, KnownValues) {
    struct Case {
        float value;
        gain_minifloat_t gain;
    } cases[] = {
        {1.0f, 0xE000},
        {0.5f, 0xC000},
        {0.75f, 0xD000},
        {1.5f, 0xF000},
        {0.0f, 0},
        {-0.5f, 0},
        {kNaN, 0},
        {2.0f, 0xFFFF},
        {100.0f, 0xFFFF},
        {kInf, 0xFFFF},
        {1.9999f, 0xFFFF},  // just below 2: the largest mantissa
        // Exponent -5 is the smallest with the leading bit; below it the mantissa shifts right.
        {std::ldexp(0.5f, -5), 0x2000},
        {std::ldexp(0.5f, -6), 0x1000},
        {std::ldexp(0.5f, -18), 0x0001},
        {std::ldexp(0.5f, -19), 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(gain_from_float(c.value), c.gain) << c.value;
    }
    EXPECT_EQ(float_from_gain(0xE000), 1.0f);
    EXPECT_EQ(float_from_gain(0xC000), 0.5f);
    EXPECT_EQ(float_from_gain(0), 0.0f);
    EXPECT_EQ(float_from_gain(0x0001), std::ldexp(1.0f, -19));
    // The largest gain, 16383 / 8192, a little under 2. Inputs of 2 and above saturate to it.
    EXPECT_EQ(float_from_gain(0xFFFF), 0x3FFF * std::ldexp(1.0f, -13));
}

TEST(MinifloatGainTest, RoundTripKeepsThirteenBitsAndNeverGrows) {
    // Steps of one percent cross both the normal range and the small values with the fixed step.
    for (float v = 1e-5f; v < 2.0f; v *= 1.01f) {
        const float back = float_from_gain(gain_from_float(v));
        EXPECT_LE(back, v) << v;  // the mantissa is truncated
        // 13 fraction bits below the leading one in the normal range; a fixed step of 2^-19 below it.
        const float tolerance = std::max(v * std::ldexp(1.0f, -13), std::ldexp(1.0f, -19));
        EXPECT_NEAR(back, v, tolerance) << v;
    }
    // In this direction nothing is lost: a float has room for all the bits of a gain, so the same
    // pattern must come back.
    for (unsigned g = 0; g <= 0xFFFF; g += 7) {
        EXPECT_EQ(gain_from_float(float_from_gain(static_cast<gain_minifloat_t>(g))), g) << g;
    }
}

// The right gain fills the upper sixteen bits. The two differ, so swapped halves would show.
TEST(MinifloatGainTest, PackingPutsLeftLow) {
    const gain_minifloat_packed_t packed = gain_minifloat_pack(0x1234, 0xE000);
    EXPECT_EQ(packed, 0xE0001234u);
    EXPECT_EQ(gain_minifloat_unpack_left(packed), 0x1234);
    EXPECT_EQ(gain_minifloat_unpack_right(packed), 0xE000);
}

// One unit is 4096 in the first form and 2^28 in the second. Values round to the nearest step:
// 1/8192 is half a step of the first and gives 1, 1/16384 is a quarter and gives 0. From 16 on
// both saturate instead of wrapping.
TEST(FixedPointGainTest, FourTwelveAndFourTwentyEight) {
    struct Case {
        float value;
        uint16_t u4_12;
        uint32_t u4_28;
    } cases[] = {
        {0.0f, 0, 0},
        {-1.0f, 0, 0},
        {kNaN, 0, 0},
        {1.0f, 4096, 1u << 28},
        {0.5f, 2048, 1u << 27},
        {1.0f / 8192, 1, 1u << 15},  // a half step rounds up
        {1.0f / 16384, 0, 1u << 14},
        {15.9997f, 65535, static_cast<uint32_t>(static_cast<double>(15.9997f) * 268435456.0 + 0.5)},
        {65535.0f / 4096.0f, 65535, static_cast<uint32_t>(65535.0 / 4096.0 * 268435456.0 + 0.5)},
        {16.0f, 65535, 0xFFFFFFFFu},
        {kInf, 65535, 0xFFFFFFFFu},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(u4_12_from_float(c.value), c.u4_12) << c.value;
        EXPECT_EQ(u4_28_from_float(c.value), c.u4_28) << c.value;
    }
    EXPECT_EQ(float_from_u4_12(2048), 0.5f);
    EXPECT_EQ(float_from_u4_28(1u << 28), 1.0f);
    // Sixteen bits fit into a float's mantissa, so the way back must be exact.
    for (unsigned g = 0; g < 65535; g += 13) {
        EXPECT_EQ(u4_12_from_float(float_from_u4_12(static_cast<uint16_t>(g))), g);
    }
}

// 1.0 is 2^27, and one 16-bit step is 2^27 / 32768 = 4096. So 4095 gives 0, and 32768 * 4096,
// exactly 1.0, is clamped to 32767.
TEST(MixSampleTest, Q4_27ToSixteenBitsAndFloat) {
    struct Case {
        int32_t in;
        int16_t out16;
    } cases[] = {
        {0, 0},
        {4096, 1},
        {4095, 0},
        {-1, -1},  // arithmetic shift: toward minus infinity
        {-4096, -1},
        {32767 * 4096, 32767},
        {-32768 * 4096, -32768},
        {32768 * 4096, 32767},
        {-32769 * 4096, -32768},
        {INT32_MAX, 32767},
        {INT32_MIN, -32768},
    };
    for (const Case& c : cases) {
        int16_t out16 = 0;
        memcpy_to_i16_from_q4_27(&out16, &c.in, 1);
        EXPECT_EQ(out16, c.out16) << c.in;
        float outFloat = 0;
        memcpy_to_float_from_q4_27(&outFloat, &c.in, 1);
        // The float output is not clamped: INT32_MAX comes out near 16, not 1. The double holds
        // the scaled value exactly, so only the final cast rounds.
        EXPECT_EQ(outFloat, static_cast<float>(std::ldexp(static_cast<double>(c.in), -27))) << c.in;
    }
    EXPECT_EQ(float_from_q4_27(-32768 * 4096), -1.0f);
}

TEST(MixSampleTest, SaturatingAccumulation) {
    EXPECT_EQ(add_sat32(INT32_MAX - 5, 10), INT32_MAX);
    EXPECT_EQ(add_sat32(INT32_MIN + 5, -10), INT32_MIN);
    // Opposite signs cannot overflow, so even the two extremes give the plain sum.
    EXPECT_EQ(add_sat32(INT32_MAX, INT32_MIN), -1);
    EXPECT_EQ(add_sat32(1000, -2000), -1000);
}

// The top two bits of a mask select its kind. With 00 the low 18 bits are counted, with 10 the low
// 30, and 01 and 11 give 0: 0x80000003 has two channels, 0x40000003 none.
TEST(AudioTypesTest, ChannelCountsAndSampleSizes) {
    struct Case {
        audio_channel_mask_t mask;
        uint32_t channels;
    } cases[] = {
        {AUDIO_CHANNEL_OUT_MONO, 1},
        {AUDIO_CHANNEL_OUT_STEREO, 2},
        {0x3F, 6},
        {0xFF, 8},
        {0x3FFFF, 18},
        {0x7FFFF, 18},  // positional: the low 18 bits only
        {0x80000003u, 2},
        {0xBFFFFFFFu, 30},  // index mask
        {0x40000003u, 0},
        {0xC0000003u, 0},  // other kinds
        {0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(audio_channel_count_from_out_mask(c.mask), c.channels) << std::hex << c.mask;

    EXPECT_EQ(audio_bytes_per_sample(AUDIO_FORMAT_PCM_16_BIT), 2u);
    EXPECT_EQ(audio_bytes_per_sample(AUDIO_FORMAT_PCM_8_BIT), 1u);
    EXPECT_EQ(audio_bytes_per_sample(AUDIO_FORMAT_PCM_32_BIT), 4u);
    EXPECT_EQ(audio_bytes_per_sample(AUDIO_FORMAT_PCM_8_24_BIT), 4u);
    EXPECT_EQ(audio_bytes_per_sample(AUDIO_FORMAT_PCM_FLOAT), 4u);
    // Packed samples take three bytes, while the 8.24 format above fills a whole 32-bit word.
    EXPECT_EQ(audio_bytes_per_sample(AUDIO_FORMAT_PCM_24_BIT_PACKED), 3u);
    // Values that are no known format give 0, so a caller must check before dividing by the size.
    EXPECT_EQ(audio_bytes_per_sample(0), 0u);
    EXPECT_EQ(audio_bytes_per_sample(7), 0u);
}
