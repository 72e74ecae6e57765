#pragma once

#include "QfAudioEngine/internal/AudioResampler.h"

namespace internal {

// Four-point cubic (Catmull-Rom) interpolation with a 14-bit fraction. Each channel keeps a window of the
// last four input samples and its polynomial; every input frame passed shifts one sample in. The window
// starts from zeros, so the output lags the input by three input frames.
class AudioResamplerCubic : public AudioResampler {
  public:
    AudioResamplerCubic(int channelCount, int32_t outRate, src_quality quality = MED_QUALITY);

    void init() override;
    size_t resample(int32_t* out, size_t outFrameCount, AudioBufferProvider* provider) override;
    size_t resampleWithRamp(int32_t* out, size_t outFrameCount, AudioBufferProvider* provider,
                            VolumeRamp& ramp) override;
    void reset() override;

  private:
    static constexpr int kNumInterpBits = 14;
    static constexpr int kPreInterpShift = kNumPhaseBits - kNumInterpBits;

    struct State {
        int32_t a = 0, b = 0, c = 0;
        int32_t y0 = 0, y1 = 0, y2 = 0, y3 = 0;  // x-1, x0, x1, x2
    };

    static int32_t interp(const State& p, int32_t t) {
        return p.y1 + ((t * (p.c + ((t * (p.b + ((p.a * t) >> kNumInterpBits))) >> kNumInterpBits))) >>
                       kNumInterpBits);
    }
    static void advance(State& p, int16_t in) {
        p.y0 = p.y1;
        p.y1 = p.y2;
        p.y2 = p.y3;
        p.y3 = in;
        p.a = (3 * p.y1 - 3 * p.y2 + p.y3 - p.y0) >> 1;
        p.b = p.y0 + 2 * p.y2 - ((p.y3 + 5 * p.y1) >> 1);
        p.c = (p.y2 - p.y0) >> 1;
    }

    template <typename Gains>
    size_t resampleChannels(int32_t* out, size_t outFrameCount, AudioBufferProvider* provider, Gains& gains);
    template <int CHANNELS, typename Gains>
    size_t resample16(int32_t* out, size_t outFrameCount, AudioBufferProvider* provider, Gains& gains);

    State left;
    State right;
    // Input frames the phase has passed but the window has not taken in yet: the provider ran dry.
    uint32_t pendingSteps = 0;
};

}  // namespace internal
