#pragma once

// The mixer's gain kernels, one template for every channel count, mix type and pair of sample types. Only the
// mixer includes this file.

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "QfAudioEngine/internal/AudioPrimitives.h"

namespace internal {
namespace mixer_ops {

enum {
    MIXTYPE_MULTI = 0,           // accumulate every channel with its gain
    MIXTYPE_MONOEXPAND = 1,      // one input channel to every output channel
    MIXTYPE_MULTI_SAVEONLY = 2,  // a single track: write, do not accumulate
};

// GCC's -O2 vectorizes only loops whose trip count needs no remainder; the whole-buffer kernels ask for its
// cheap model (clang vectorizes them at -O2 as they are).
#if defined(__GNUC__) && !defined(__clang__)
#define QF_MIX_KERNEL __attribute__((optimize("vect-cost-model=cheap")))
#else
#define QF_MIX_KERNEL
#endif

// add_sat32 without a branch, so that loops over whole buffers vectorize.
inline int32_t addSat(int32_t a, int32_t b) {
    const auto sum = static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
    const int32_t overflow = ((a ^ sum) & (b ^ sum)) >> 31;
    const int32_t limit = (a >> 31) ^ INT32_MAX;
    return (limit & overflow) | (sum & ~overflow);
}

// Accumulates 16-bit stereo frames times constant 4.12 gains.
QF_MIX_KERNEL inline void mixStereo16(int32_t* __restrict out, const int16_t* __restrict in,
                                      size_t frameCount, int16_t vl, int16_t vr) {
    for (size_t f = 0; f < frameCount; ++f) {
        out[2 * f] = addSat(out[2 * f], static_cast<int32_t>(in[2 * f]) * vl);
        out[2 * f + 1] = addSat(out[2 * f + 1], static_cast<int32_t>(in[2 * f + 1]) * vr);
    }
}

// Accumulates 16-bit stereo frames under ramping 4.28 gains: frame f takes (ramp + f * step) >> 16 on each
// side. The caller stops short of the frame where a ramp would reach its target, so no gain passes it and
// the sums cannot overflow.
QF_MIX_KERNEL inline void mixStereo16Ramp(int32_t* __restrict out, const int16_t* __restrict in,
                                          size_t frameCount, int32_t rampL, int32_t stepL, int32_t rampR,
                                          int32_t stepR) {
    for (size_t f = 0; f < frameCount; ++f) {
        out[2 * f] = addSat(out[2 * f], static_cast<int32_t>(in[2 * f]) * (rampL >> 16));
        out[2 * f + 1] = addSat(out[2 * f + 1], static_cast<int32_t>(in[2 * f + 1]) * (rampR >> 16));
        rampL += stepL;
        rampR += stepR;
    }
}

// 4.27 to 16 bits as clamp16_from_q4_27, in a form that vectorizes.
QF_MIX_KERNEL inline void toI16FromQ4_27(int16_t* __restrict out, const int32_t* __restrict in,
                                         size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const int32_t v = in[i] >> 12;
        out[i] = static_cast<int16_t>(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
    }
}

// An input sample times a 4.12 gain, in 4.27. Resampled input is already 4.27 at unity.
inline int32_t mulGain(int16_t in, int32_t gain) {
    return in * gain;
}
inline int32_t mulGain(int32_t in, int32_t gain) {
    return (in >> 12) * gain;
}

inline int32_t toSample16(int16_t in) {
    return in;
}
inline int32_t toSample16(int32_t in) {
    return in >> 12;
}

template <typename TO>
inline void put(TO& out, int32_t v, bool accumulate) {
    if constexpr (std::is_same_v<TO, int32_t>) {
        out = accumulate ? add_sat32(out, v) : v;
    } else if constexpr (std::is_same_v<TO, int16_t>) {
        out = clamp16_from_q4_27(v);
    } else {
        static_assert(std::is_same_v<TO, float>, "output is 4.27, 16-bit or float");
        out = float_from_q4_27(v);
    }
}

// Channel c takes the left gain when even, the right gain when odd.
template <int MIXTYPE, int NCHAN, bool AUX, typename TO, typename TI>
void volumeMulti(TO* out, size_t frameCount, const TI* in, int32_t* aux, const int16_t gain[2],
                 int32_t auxGain) {
    constexpr int kInStride = MIXTYPE == MIXTYPE_MONOEXPAND ? 1 : NCHAN;
    constexpr bool kAccumulate = MIXTYPE != MIXTYPE_MULTI_SAVEONLY;
    const int32_t g[2] = {gain[0], gain[1]};
    for (size_t f = 0; f < frameCount; ++f) {
        if (AUX) {
            int32_t sum = 0;
            for (int c = 0; c < kInStride; ++c) sum += toSample16(in[c]);
            *aux = add_sat32(*aux, (sum / kInStride) * auxGain);
            ++aux;
        }
        for (int c = 0; c < NCHAN; ++c) {
            put(out[c], mulGain(in[MIXTYPE == MIXTYPE_MONOEXPAND ? 0 : c], g[c & 1]), kAccumulate);
        }
        out += NCHAN;
        in += kInStride;
    }
}

// A ramp moves by its step every frame and stops at its target rather than pass it.
inline void advanceRamp(int32_t& ramp, int32_t step, int32_t target) {
    if (step > 0) {
        ramp = ramp + step < target ? ramp + step : target;
    } else if (step < 0) {
        ramp = ramp + step > target ? ramp + step : target;
    }
}

struct Ramp {
    int32_t* gain;          // 2 values, 4.28
    const int32_t* step;    // 2 values
    const int32_t* target;  // 2 values, 4.28
    int32_t* auxGain;       // 4.28
    int32_t auxStep;
    int32_t auxTarget;
};

template <int MIXTYPE, int NCHAN, bool AUX, typename TO, typename TI>
void volumeRampMulti(TO* out, size_t frameCount, const TI* in, int32_t* aux, const Ramp& r) {
    constexpr int kInStride = MIXTYPE == MIXTYPE_MONOEXPAND ? 1 : NCHAN;
    constexpr bool kAccumulate = MIXTYPE != MIXTYPE_MULTI_SAVEONLY;
    int32_t v[2] = {r.gain[0], r.gain[1]};
    int32_t va = *r.auxGain;
    for (size_t f = 0; f < frameCount; ++f) {
        if (AUX) {
            int32_t sum = 0;
            for (int c = 0; c < kInStride; ++c) sum += toSample16(in[c]);
            *aux = add_sat32(*aux, (sum / kInStride) * (va >> 16));
            ++aux;
            advanceRamp(va, r.auxStep, r.auxTarget);
        }
        const int32_t g[2] = {v[0] >> 16, v[1] >> 16};
        for (int c = 0; c < NCHAN; ++c) {
            put(out[c], mulGain(in[MIXTYPE == MIXTYPE_MONOEXPAND ? 0 : c], g[c & 1]), kAccumulate);
        }
        advanceRamp(v[0], r.step[0], r.target[0]);
        advanceRamp(v[1], r.step[1], r.target[1]);
        out += NCHAN;
        in += kInStride;
    }
    r.gain[0] = v[0];
    r.gain[1] = v[1];
    if (AUX) *r.auxGain = va;
}

}  // namespace mixer_ops
}  // namespace internal
