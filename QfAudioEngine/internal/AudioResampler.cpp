#include "QfAudioEngine/internal/AudioResampler.h"

#include <pthread.h>

#include <algorithm>
#include <mutex>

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

// ---- Linear ----

AudioResamplerOrder1::AudioResamplerOrder1(int channelCount, int32_t outRate, src_quality quality)
    : AudioResampler(channelCount, outRate, quality) {}

void AudioResamplerOrder1::init() {}

size_t AudioResamplerOrder1::resample(int32_t* out, size_t outFrameCount, AudioBufferProvider* provider) {
    switch (channelCount) {
        case 1:
            return resample16<1>(out, outFrameCount, provider);
        case 2:
            return resample16<2>(out, outFrameCount, provider);
        default:
            QF_AUDIO_FATAL(kTag, "invalid channel count: %d", channelCount);
    }
}

template <int CHANNELS>
size_t AudioResamplerOrder1::resample16(int32_t* out, size_t outFrameCount, AudioBufferProvider* provider) {
    const int32_t vl = gain[0];
    const int32_t vr = gain[1];
    size_t inputIndex = static_cast<size_t>(inputPos);
    size_t outputIndex = 0;
    const size_t inFrameCount = inputFramesFor(outFrameCount);
    // The phase lives in locals for the call: out may alias the members, which would make every store to it
    // reload and store them.
    uint32_t phase = phaseFrac;
    const uint32_t step = phaseStep;

    const auto emit = [&](int32_t l, int32_t r) {
        out[2 * outputIndex] = add_sat32(out[2 * outputIndex], vl * l);
        out[2 * outputIndex + 1] = add_sat32(out[2 * outputIndex + 1], vr * r);
        ++outputIndex;
        const uint64_t next = static_cast<uint64_t>(phase) + step;
        phase = static_cast<uint32_t>(next) & kPhaseMask;
        inputIndex += static_cast<size_t>(next >> kNumPhaseBits);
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
            const int16_t* last = buffer.i16() + (buffer.frameCount - 1) * CHANNELS;
            lastSample[0] = last[0];
            lastSample[1] = last[CHANNELS - 1];
            releaseBuffer(provider);
        }
        if (dry) break;

        const int16_t* in = buffer.i16();
        // Between the previous buffer's last frame and this buffer's first.
        while (inputIndex == 0 && outputIndex < outFrameCount) {
            emit(interp(lastSample[0], in[0], phase), interp(lastSample[1], in[CHANNELS - 1], phase));
        }
        while (inputIndex < buffer.frameCount && outputIndex < outFrameCount) {
            const int16_t* x0 = in + (inputIndex - 1) * CHANNELS;
            const int16_t* x1 = x0 + CHANNELS;
            emit(interp(x0[0], x1[0], phase), interp(x0[CHANNELS - 1], x1[CHANNELS - 1], phase));
        }
        if (inputIndex >= buffer.frameCount) {
            inputIndex -= buffer.frameCount;
            const int16_t* last = in + (buffer.frameCount - 1) * CHANNELS;
            lastSample[0] = last[0];
            lastSample[1] = last[CHANNELS - 1];
            releaseBuffer(provider);
        }
    }
    phaseFrac = phase;
    inputPos = static_cast<int>(inputIndex);
    return outputIndex;
}

}  // namespace internal
