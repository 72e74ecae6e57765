#include "QfAudioEngine/internal/AudioResampler.h"

#include <pthread.h>

#include <algorithm>
#include <mutex>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "QfAudioEngine/internal/AudioAssert.h"
#include "QfAudioEngine/internal/AudioResamplerCubic.h"
#include "QfAudioEngine/internal/AudioResamplerOrder1.h"
#include "ndk/android_log.h"

namespace internal {

namespace {

const char* const kTag = "AudioResampler";

// Above this estimate a default-quality request gets a cheaper kind.
const int kMaxLoadMHz = 130;

std::mutex gLoadMutex;
int gCurrentLoadMHz = 0;

pthread_once_t gDefaultQualityOnce = PTHREAD_ONCE_INIT;
AudioResampler::src_quality gDefaultQuality = AudioResampler::LOW_QUALITY;

// The default is the linear kind: the mixer's resampling tracks need nothing better.
void initDefaultQuality() {
    gDefaultQuality = AudioResampler::LOW_QUALITY;
}

#if defined(__SSE2__)
int32_t wrappingSum(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// Linear interpolation of 16-bit stereo frames two at a time, added into the output: one frame at a time
// leaves the mixer's resampling tracks slower than a plain loop over their frames. Every value is the scalar
// one: pmaddwd of (x0, x1) with (-f, f) is (x1 - x0) * f, of a sample with (gain, 0) is sample * gain, and
// the sums saturate as add_sat32 does. `position` holds the whole input frames above the 30-bit phase, and
// every frame must lie after the buffer's first. A frame's gain is gain >> shift, moving by gainStep each
// frame; it must fit 16 bits. Returns the frames done, an even count.
size_t linearStereoPairs(int32_t* out, const int16_t* in, uint64_t position, uint32_t step, size_t frames,
                         const int32_t gain[2], const int32_t gainStep[2], int shift) {
    // Lanes: the left and right of one frame, then of the next. The phase fills the 32 bits of a lane, so
    // that it wraps by itself; its top 15 bits are the fraction.
    const auto phaseOf = [](uint64_t p) { return static_cast<int32_t>(static_cast<uint32_t>(p) << 2); };
    const int32_t p0 = phaseOf(position);
    const int32_t p1 = phaseOf(position + step);
    __m128i phase = _mm_set_epi32(p1, p1, p0, p0);
    const __m128i phaseStep = _mm_set1_epi32(static_cast<int32_t>(step << 3));
    __m128i ramp =
        _mm_set_epi32(wrappingSum(gain[1], gainStep[1]), wrappingSum(gain[0], gainStep[0]), gain[1], gain[0]);
    const int32_t twoL = wrappingSum(gainStep[0], gainStep[0]);
    const int32_t twoR = wrappingSum(gainStep[1], gainStep[1]);
    const __m128i rampStep = _mm_set_epi32(twoR, twoL, twoR, twoL);
    const __m128i rampShift = _mm_cvtsi32_si128(shift);
    const __m128i low16 = _mm_set1_epi32(0xFFFF);
    const __m128i first = _mm_set1_epi32(1);
    const __m128i max = _mm_set1_epi32(INT32_MAX);

    const size_t pairs = frames / 2;
    for (size_t k = 0; k < pairs; ++k) {
        const uint64_t next = position + step;
        // x0L x0R x1L x1R of each frame, into (x0, x1) pairs of one channel each.
        const __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + ((position >> 30) - 1) * 2));
        const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + ((next >> 30) - 1) * 2));
        __m128i x = _mm_unpacklo_epi64(a, b);
        x = _mm_shufflehi_epi16(_mm_shufflelo_epi16(x, _MM_SHUFFLE(3, 1, 2, 0)), _MM_SHUFFLE(3, 1, 2, 0));
        const __m128i f = _mm_srli_epi32(phase, 17);
        const __m128i weights =
            _mm_or_si128(_mm_slli_epi32(f, 16), _mm_and_si128(_mm_sub_epi32(_mm_setzero_si128(), f), low16));
        const __m128i sample =
            _mm_add_epi32(_mm_madd_epi16(x, first), _mm_srai_epi32(_mm_madd_epi16(x, weights), 15));
        const __m128i g = _mm_and_si128(_mm_sra_epi32(ramp, rampShift), low16);
        const __m128i v = _mm_madd_epi16(sample, g);

        int32_t* o = out + 4 * k;
        const __m128i acc = _mm_loadu_si128(reinterpret_cast<const __m128i*>(o));
        __m128i sum = _mm_add_epi32(acc, v);
        const __m128i overflow = _mm_and_si128(_mm_xor_si128(acc, sum), _mm_xor_si128(v, sum));
        if (_mm_movemask_ps(_mm_castsi128_ps(overflow)) != 0) {
            const __m128i mask = _mm_srai_epi32(overflow, 31);
            const __m128i limit = _mm_xor_si128(_mm_srai_epi32(acc, 31), max);
            sum = _mm_or_si128(_mm_and_si128(mask, limit), _mm_andnot_si128(mask, sum));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o), sum);

        position = next + step;
        phase = _mm_add_epi32(phase, phaseStep);
        ramp = _mm_add_epi32(ramp, rampStep);
    }
    return 2 * pairs;
}
#endif

}  // namespace

bool AudioResampler::qualityIsSupported(src_quality quality) {
    return quality >= DEFAULT_QUALITY && quality <= VERY_HIGH_QUALITY;
}

int AudioResampler::qualityMHz(src_quality quality) {
    switch (quality) {
        case MED_QUALITY:
            return 6;
        case HIGH_QUALITY:
            return 20;
        case VERY_HIGH_QUALITY:
            return 34;
        default:
            return 3;
    }
}

int AudioResampler::currentLoadMHz() {
    std::lock_guard<std::mutex> lock(gLoadMutex);
    return gCurrentLoadMHz;
}

AudioResampler* AudioResampler::create(audio_format_t format, int channelCount, int32_t outRate,
                                       src_quality quality) {
    bool atFinalQuality = true;
    if (quality == DEFAULT_QUALITY) {
        const int rc = pthread_once(&gDefaultQualityOnce, initDefaultQuality);
        if (rc != 0)
            __android_log_print(ANDROID_LOG_ERROR, kTag, "%s pthread_once failed: %d", __PRETTY_FUNCTION__,
                                rc);
        quality = gDefaultQuality;
        atFinalQuality = false;
    }
    {
        std::lock_guard<std::mutex> lock(gLoadMutex);
        for (;;) {
            const int newLoad = gCurrentLoadMHz + qualityMHz(quality);
            if ((qualityIsSupported(quality) && newLoad <= kMaxLoadMHz) || atFinalQuality) {
                gCurrentLoadMHz = newLoad;
                break;
            }
            switch (quality) {
                case VERY_HIGH_QUALITY:
                    quality = HIGH_QUALITY;
                    break;
                case HIGH_QUALITY:
                    quality = MED_QUALITY;
                    break;
                case MED_QUALITY:
                    quality = LOW_QUALITY;
                    break;
                default:
                    atFinalQuality = true;
                    break;
            }
        }
    }

    QF_AUDIO_FATAL_IF(format != AUDIO_FORMAT_PCM_16_BIT, kTag, "invalid pcm format");

    AudioResampler* resampler;
    switch (quality) {
        case MED_QUALITY:
        case HIGH_QUALITY:
        case VERY_HIGH_QUALITY:
            resampler = new AudioResamplerCubic(channelCount, outRate, quality);
            break;
        default:
            resampler = new AudioResamplerOrder1(channelCount, outRate, quality);
            break;
    }
    resampler->init();
    return resampler;
}

AudioResampler::AudioResampler(int channelCount, int32_t outRate, src_quality quality)
    : channelCount(channelCount),
      outRate(outRate),
      inRate(outRate),
      gain{UNITY_GAIN_INT, UNITY_GAIN_INT},
      phaseStep(1u << kNumPhaseBits),
      quality(quality) {
    QF_AUDIO_FATAL_IF(outRate <= 0, kTag, "Unsupported sample rate %d Hz", outRate);
    QF_AUDIO_FATAL_IF(channelCount < 1 || channelCount > 2, kTag,
                      "Unsupported sample format %d quality %d channels", quality, channelCount);
}

AudioResampler::~AudioResampler() {
    std::lock_guard<std::mutex> lock(gLoadMutex);
    const int newLoad = gCurrentLoadMHz - qualityMHz(quality);
    QF_AUDIO_FATAL_IF(newLoad < 0, kTag, "negative resampler load %d MHz", newLoad);
    gCurrentLoadMHz = newLoad;
}

void AudioResampler::setSampleRate(int32_t rate) {
    const uint64_t step =
        (static_cast<uint64_t>(rate > 0 ? rate : 0) << kNumPhaseBits) / static_cast<uint64_t>(outRate);
    QF_AUDIO_FATAL_IF(rate <= 0 || step > UINT32_MAX, kTag, "Unsupported sample rate %d Hz", rate);
    inRate = rate;
    phaseStep = static_cast<uint32_t>(step);
}

void AudioResampler::setVolume(float left, float right) {
    // std::clamp would keep a NaN; u4_12_from_float turns it into 0.
    gain[0] = u4_12_from_float(std::min(left, UNITY_GAIN_FLOAT));
    gain[1] = u4_12_from_float(std::min(right, UNITY_GAIN_FLOAT));
}

void AudioResampler::setLocalTimeFreq(uint64_t freq) {
    localTimeFreq = freq;
}

void AudioResampler::setPTS(int64_t presentationTime) {
    pts = presentationTime;
}

void AudioResampler::reset() {
    inputPos = 0;
    phaseFrac = 0;
    buffer = {};
}

int64_t AudioResampler::calculateOutputPTS(size_t outputFrameIndex) const {
    if (pts == AudioBufferProvider::kInvalidPTS) return AudioBufferProvider::kInvalidPTS;
    return pts + static_cast<int64_t>(static_cast<uint64_t>(outputFrameIndex) * localTimeFreq /
                                      static_cast<uint64_t>(outRate));
}

size_t AudioResampler::inputFramesFor(size_t outFrameCount) const {
    const uint64_t frames = (static_cast<uint64_t>(outFrameCount) * static_cast<uint64_t>(inRate) +
                             static_cast<uint64_t>(outRate) - 1) /
                            static_cast<uint64_t>(outRate);
    return static_cast<size_t>(frames);
}

bool AudioResampler::fetchBuffer(AudioBufferProvider* provider, size_t frames, int64_t presentationTime) {
    buffer.raw = nullptr;
    buffer.frameCount = frames;
    provider->getNextBuffer(&buffer, presentationTime);
    if (buffer.raw != nullptr && buffer.frameCount > 0) return true;
    // A buffer of no frames would make no progress: it counts as none.
    if (buffer.raw != nullptr) provider->releaseBuffer(&buffer);
    buffer = {};
    return false;
}

void AudioResampler::releaseBuffer(AudioBufferProvider* provider) {
    provider->releaseBuffer(&buffer);
    buffer = {};
}

AudioResampler::RampSide::RampSide(int32_t gain, int32_t step, int32_t target)
    : gain(gain), step(step), target(target), toTarget(SIZE_MAX) {
    if (step == 0) return;
    // The first frame k >= 1 with gain + k * step at or past the target.
    const int64_t distance = step > 0 ? int64_t{target} - gain : int64_t{gain} - target;
    const int64_t pace = step > 0 ? int64_t{step} : -int64_t{step};
    toTarget = distance <= pace ? 1 : static_cast<size_t>((distance + pace - 1) / pace);
}

void AudioResampler::RampSide::passed(size_t frames) {
    if (toTarget == SIZE_MAX) return;
    toTarget -= frames;
    if (toTarget == 0) {
        gain = target;
        step = 0;
        toTarget = SIZE_MAX;
    }
}

void AudioResampler::VolumeRamp::advance(size_t frames) {
    for (int c = 0; c < 2; ++c) {
        const int64_t moved = gain[c] + static_cast<int64_t>(frames) * step[c];
        if (step[c] > 0) {
            gain[c] = static_cast<int32_t>(std::min<int64_t>(moved, target[c]));
        } else if (step[c] < 0) {
            gain[c] = static_cast<int32_t>(std::max<int64_t>(moved, target[c]));
        }
    }
}

// ---- Linear ----

AudioResamplerOrder1::AudioResamplerOrder1(int channelCount, int32_t outRate, src_quality quality)
    : AudioResampler(channelCount, outRate, quality) {}

void AudioResamplerOrder1::init() {}

size_t AudioResamplerOrder1::resample(int32_t* out, size_t outFrameCount, AudioBufferProvider* provider) {
    ConstantGains gains{gain[0], gain[1]};
    return resampleChannels(out, outFrameCount, provider, gains);
}

size_t AudioResamplerOrder1::resampleWithRamp(int32_t* out, size_t outFrameCount,
                                              AudioBufferProvider* provider, VolumeRamp& ramp) {
    RampedGains gains(ramp);
    const size_t written = resampleChannels(out, outFrameCount, provider, gains);
    gains.store(ramp);
    return written;
}

template <typename Gains>
size_t AudioResamplerOrder1::resampleChannels(int32_t* out, size_t outFrameCount,
                                              AudioBufferProvider* provider, Gains& gains) {
    switch (channelCount) {
        case 1:
            return resample16<1>(out, outFrameCount, provider, gains);
        case 2:
            return resample16<2>(out, outFrameCount, provider, gains);
        default:
            QF_AUDIO_FATAL(kTag, "invalid channel count: %d", channelCount);
    }
}

template <int CHANNELS, typename Gains>
size_t AudioResamplerOrder1::resample16(int32_t* out, size_t outFrameCount, AudioBufferProvider* provider,
                                        Gains& callerGains) {
    size_t inputIndex = static_cast<size_t>(inputPos);
    size_t outputIndex = 0;
    const size_t inFrameCount = inputFramesFor(outFrameCount);
    // The phase, the history and the gains live in locals for the call: out may alias the members and the
    // caller's gains, which would make every store to it reload and store them.
    Gains gains = callerGains;
    uint32_t phase = phaseFrac;
    const uint32_t step = phaseStep;
    int32_t last[2] = {lastSample[0], lastSample[1]};
    const auto keepLast = [&](const int16_t* frame) {
        last[0] = frame[0];
        last[1] = frame[CHANNELS - 1];
    };

    while (outputIndex < outFrameCount) {
        // Buffers wholly passed over (a step of several frames) only leave their last frame behind.
        bool dry = false;
        while (buffer.frameCount == 0) {
            if (!fetchBuffer(provider, inFrameCount, calculateOutputPTS(outputIndex))) {
                dry = true;
                break;
            }
            if (buffer.frameCount > inputIndex) break;
            inputIndex -= buffer.frameCount;
            keepLast(buffer.i16() + (buffer.frameCount - 1) * CHANNELS);
            releaseBuffer(provider);
        }
        if (dry) break;

        const int16_t* in = buffer.i16();
        const size_t frames = buffer.frameCount;
        // Between the previous buffer's last frame and this buffer's first.
        while (inputIndex == 0 && outputIndex < outFrameCount) {
            gains.add(out + 2 * outputIndex, interp(last[0], in[0], phase),
                      interp(last[1], in[CHANNELS - 1], phase));
            gains.passed(1);
            ++outputIndex;
            const uint64_t next = static_cast<uint64_t>(phase) + step;
            phase = static_cast<uint32_t>(next) & kPhaseMask;
            inputIndex += static_cast<size_t>(next >> kNumPhaseBits);
        }
        while (inputIndex < frames && outputIndex < outFrameCount) {
            // The frames this buffer can give are counted first, so that the loop tests its count alone; the
            // position carries the whole frames above the phase.
            uint64_t position = (static_cast<uint64_t>(inputIndex) << kNumPhaseBits) | phase;
            const uint64_t end = static_cast<uint64_t>(frames) << kNumPhaseBits;
            size_t run = std::min(outFrameCount - outputIndex, gains.steadyFrames());
            if (position + static_cast<uint64_t>(run - 1) * step >= end) {
                run = static_cast<size_t>((end - position + step - 1) / step);
            }
            int32_t* o = out + 2 * outputIndex;
            size_t k = 0;
#if defined(__SSE2__)
            if constexpr (CHANNELS == 2) {
                const Lanes lanes = gains.lanes();
                if (lanes.shift == 16 || std::max(lanes.gain[0], lanes.gain[1]) <= INT16_MAX) {
                    k = linearStereoPairs(o, in, position, step, run, lanes.gain, lanes.step, lanes.shift);
                    position += static_cast<uint64_t>(k) * step;
                    gains.skip(k);
                }
            }
#endif
            for (; k < run; ++k) {
                const int16_t* x1 = in + static_cast<size_t>(position >> kNumPhaseBits) * CHANNELS;
                const int16_t* x0 = x1 - CHANNELS;
                const uint32_t frac = static_cast<uint32_t>(position) & kPhaseMask;
                gains.add(o + 2 * k, interp(x0[0], x1[0], frac),
                          interp(x0[CHANNELS - 1], x1[CHANNELS - 1], frac));
                position += step;
            }
            gains.passed(run);
            outputIndex += run;
            inputIndex = static_cast<size_t>(position >> kNumPhaseBits);
            phase = static_cast<uint32_t>(position) & kPhaseMask;
        }
        if (inputIndex >= frames) {
            inputIndex -= frames;
            keepLast(in + (frames - 1) * CHANNELS);
            releaseBuffer(provider);
        }
    }
    phaseFrac = phase;
    inputPos = static_cast<int>(inputIndex);
    lastSample[0] = last[0];
    lastSample[1] = last[1];
    callerGains = gains;
    return outputIndex;
}

}  // namespace internal
