/*
 * Both entry points wrap their gains in an object and run the same templated loop, compiled per
 * channel count. The loop alternates two steps: shift every input frame the phase has passed into
 * the windows, then add one interpolated frame to the output and move the phase on. Buffer,
 * position, phase, windows and pending steps outlive the call, so output continues seamlessly in
 * the next one.
 */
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

// The windows keep their samples here; only init zeroes them.
void AudioResamplerCubic::reset() {
    AudioResampler::reset();
    pendingSteps = 0;
}

size_t AudioResamplerCubic::resample(int32_t* out, size_t outFrameCount, AudioBufferProvider* provider) {
    ConstantGains gains{gain[0], gain[1]};
    return resampleChannels(out, outFrameCount, provider, gains);
}

size_t AudioResamplerCubic::resampleWithRamp(int32_t* out, size_t outFrameCount,
                                             AudioBufferProvider* provider, VolumeRamp& ramp) {
    RampedGains gains(ramp);
    const size_t written = resampleChannels(out, outFrameCount, provider, gains);
    gains.store(ramp);
    return written;
}

template <typename Gains>
size_t AudioResamplerCubic::resampleChannels(int32_t* out, size_t outFrameCount,
                                             AudioBufferProvider* provider, Gains& gains) {
    switch (channelCount) {
        case 1:
            return resample16<1>(out, outFrameCount, provider, gains);
        case 2:
            return resample16<2>(out, outFrameCount, provider, gains);
        default:
            QF_AUDIO_FATAL("AudioResamplerCubic", "invalid channel count: %d", channelCount);
    }
}

template <int CHANNELS, typename Gains>
size_t AudioResamplerCubic::resample16(int32_t* out, size_t outFrameCount, AudioBufferProvider* provider,
                                       Gains& callerGains) {
    const size_t inFrameCount = inputFramesFor(outFrameCount);
    size_t outputIndex = 0;

    // Returning here leaves phase, windows and the caller's gains untouched.
    if (buffer.raw == nullptr && !fetchBuffer(provider, inFrameCount, calculateOutputPTS(0))) return 0;
    // In a local for the call: out may alias the caller's gains.
    Gains gains = callerGains;
    bool dry = false;
    for (;;) {
        // Take in the frames the phase has passed; a dry provider leaves the rest for the next call.
        while (pendingSteps > 0) {
            if (buffer.raw == nullptr &&
                !fetchBuffer(provider, inFrameCount, calculateOutputPTS(outputIndex))) {
                dry = true;
                break;
            }
            const int16_t* in = buffer.i16() + static_cast<size_t>(inputPos) * CHANNELS;
            advance(left, in[0]);
            if (CHANNELS == 2) advance(right, in[1]);
            --pendingSteps;
            // A used-up buffer goes back at once; its successor is requested only when another
            // frame is needed.
            if (static_cast<size_t>(++inputPos) == buffer.frameCount) {
                releaseBuffer(provider);
                inputPos = 0;
            }
        }
        // Tested after the intake, so the input frames passed by the last output frame are
        // consumed before returning.
        if (dry || outputIndex == outFrameCount) break;
        // The top 14 of the 30 phase bits: a half, 2^29, gives 8192.
        const int32_t t = static_cast<int32_t>(phaseFrac >> kPreInterpShift);
        gains.add(out + 2 * outputIndex, interp(left, t), interp(CHANNELS == 2 ? right : left, t));
        gains.passed(1);
        ++outputIndex;
        // With a step of 1.5 * 2^30 from phase 0, successive frames add 1, then 2 pending steps.
        pendingSteps += advancePhase();
    }
    callerGains = gains;
    return outputIndex;
}

}  // namespace internal
