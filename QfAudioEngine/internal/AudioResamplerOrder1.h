#pragma once

#include "QfAudioEngine/internal/AudioResampler.h"

namespace internal {

// Linear interpolation with a 15-bit fraction between consecutive input frames; the last frame of the
// previous buffer bridges buffer boundaries. At equal rates the output is the input one frame late.
class AudioResamplerOrder1 : public AudioResampler {
  public:
    AudioResamplerOrder1(int channelCount, int32_t outRate, src_quality quality = LOW_QUALITY);

    void init() override;
    size_t resample(int32_t* out, size_t outFrameCount, AudioBufferProvider* provider) override;
    size_t resampleWithRamp(int32_t* out, size_t outFrameCount, AudioBufferProvider* provider,
                            VolumeRamp& ramp) override;

  private:
    static constexpr int kNumInterpBits = 15;
    static constexpr int kPreInterpShift = kNumPhaseBits - kNumInterpBits;

    static int32_t interp(int32_t x0, int32_t x1, uint32_t phaseFraction) {
        const int32_t f = static_cast<int32_t>(phaseFraction >> kPreInterpShift);
        return x0 + (((x1 - x0) * f) >> kNumInterpBits);
    }

    template <typename Gains>
    size_t resampleChannels(int32_t* out, size_t outFrameCount, AudioBufferProvider* provider, Gains& gains);
    template <int CHANNELS, typename Gains>
    size_t resample16(int32_t* out, size_t outFrameCount, AudioBufferProvider* provider, Gains& gains);

    int32_t lastSample[2] = {0, 0};
};

}  // namespace internal
