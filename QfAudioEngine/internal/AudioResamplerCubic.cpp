#include "QfAudioEngine/internal/AudioResamplerCubic.h"

#include "QfAudioEngine/internal/AudioAssert.h"

namespace internal {

AudioResamplerCubic::AudioResamplerCubic(int channelCount, int32_t outRate, src_quality quality)
    : AudioResampler(channelCount, outRate, quality) {}

void AudioResamplerCubic::init() {
    left = State();
    right = State();
    pendingSteps = 0;
}

void AudioResamplerCubic::reset() {
    AudioResampler::reset();
    pendingSteps = 0;
}

size_t AudioResamplerCubic::resample(int32_t* out, size_t outFrameCount, AudioBufferProvider* provider) {
    switch (channelCount) {
        case 1:
            return resample16<1>(out, outFrameCount, provider);
        case 2:
            return resample16<2>(out, outFrameCount, provider);
        default:
            QF_AUDIO_FATAL("AudioResamplerCubic", "invalid channel count: %d", channelCount);
    }
}

template <int CHANNELS>
size_t AudioResamplerCubic::resample16(int32_t* out, size_t outFrameCount, AudioBufferProvider* provider) {
    const int32_t vl = gain[0];
    const int32_t vr = gain[1];
    const size_t inFrameCount = inputFramesFor(outFrameCount);
    size_t outputIndex = 0;

    if (buffer.raw == nullptr && !fetchBuffer(provider, inFrameCount, calculateOutputPTS(0))) return 0;
    for (;;) {
        // Take in the frames the phase has passed; a dry provider leaves the rest for the next call.
        while (pendingSteps > 0) {
            if (buffer.raw == nullptr &&
                !fetchBuffer(provider, inFrameCount, calculateOutputPTS(outputIndex))) {
                return outputIndex;
            }
            const int16_t* in = buffer.i16() + static_cast<size_t>(inputPos) * CHANNELS;
            advance(left, in[0]);
            if (CHANNELS == 2) advance(right, in[1]);
            --pendingSteps;
            if (static_cast<size_t>(++inputPos) == buffer.frameCount) {
                releaseBuffer(provider);
                inputPos = 0;
            }
        }
        if (outputIndex == outFrameCount) break;
        const int32_t t = static_cast<int32_t>(phaseFrac >> kPreInterpShift);
        out[2 * outputIndex] = add_sat32(out[2 * outputIndex], vl * interp(left, t));
        out[2 * outputIndex + 1] =
            add_sat32(out[2 * outputIndex + 1], vr * interp(CHANNELS == 2 ? right : left, t));
        ++outputIndex;
        pendingSteps += advancePhase();
    }
    return outputIndex;
}

}  // namespace internal
