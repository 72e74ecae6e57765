#pragma once

#include <cstddef>
#include <cstdint>

#include "QfAudioEngine/internal/AudioBufferProvider.h"
#include "QfAudioEngine/internal/AudioTypes.h"

namespace internal {

// Converts 16-bit PCM of one or two channels from the input rate to the output rate and adds the result,
// scaled by the left and right gains, into interleaved 32-bit stereo frames. Input and output are 16-bit
// samples times 4.12 gains: at unity a sample s comes out as s * 4096.
//
// A resampler keeps its place in the provider's buffer, its phase and its history between calls. One thread
// at a time uses an instance; only the process-wide load estimate is shared.
class AudioResampler {
  public:
    enum src_quality {
        DEFAULT_QUALITY = 0,
        LOW_QUALITY = 1,
        MED_QUALITY = 2,
        HIGH_QUALITY = 3,
        VERY_HIGH_QUALITY = 4,
    };

    static constexpr float UNITY_GAIN_FLOAT = 1.0f;
    static constexpr uint16_t UNITY_GAIN_INT = 0x1000;

    // Medium quality gives the cubic kind, low and default the linear kind. High and very high have no kind
    // of their own and get the cubic one, the best there is. An explicitly asked quality is always granted;
    // the default steps down when the process-wide load would pass its limit. Programming errors (a format
    // other than 16-bit, a channel count other than 1 or 2, a rate of 0 or less) are fatal. The caller owns
    // the result.
    static AudioResampler* create(audio_format_t format, int channelCount, int32_t outRate,
                                  src_quality quality = DEFAULT_QUALITY);

    static bool qualityIsSupported(src_quality quality);
    // Estimated load of one resampler of this quality.
    static int qualityMHz(src_quality quality);
    // The load of every resampler alive.
    static int currentLoadMHz();

    virtual ~AudioResampler();
    virtual void init() = 0;
    // The ratio must stay below 4: inRate * 2^30 / outRate has to fit the 32-bit phase step. A rate of 0 or
    // less, or a ratio beyond that, is fatal.
    virtual void setSampleRate(int32_t inRate);
    // Each gain is clamped to 0 .. 1 first.
    virtual void setVolume(float left, float right);
    virtual void setLocalTimeFreq(uint64_t freq);
    // The presentation time of the first output frame of the next call (kInvalidPTS: none).
    virtual void setPTS(int64_t pts);
    // Adds outFrameCount stereo frames into out, which it never clears. Stops early when the provider has no
    // more frames, keeping its place and phase for the next call; returns the frames written.
    virtual size_t resample(int32_t* out, size_t outFrameCount, AudioBufferProvider* provider) = 0;
    // Forgets the place in the input and the phase; a buffer still held is dropped without being released.
    virtual void reset();
    // Input frames of the current buffer already used.
    virtual int getUnreleasedFrames() const { return inputPos; }

    int getChannelCount() const { return channelCount; }
    int32_t getInSampleRate() const { return inRate; }
    int32_t getOutSampleRate() const { return outRate; }
    src_quality getQuality() const { return quality; }
    uint32_t getPhaseStep() const { return phaseStep; }
    uint16_t getGain(int channel) const { return gain[channel & 1]; }

    AudioResampler(const AudioResampler&) = delete;
    AudioResampler& operator=(const AudioResampler&) = delete;

  protected:
    static constexpr int kNumPhaseBits = 30;
    static constexpr uint32_t kPhaseMask = (1u << kNumPhaseBits) - 1;

    AudioResampler(int channelCount, int32_t outRate, src_quality quality);

    // The presentation time of output frame n of this call.
    int64_t calculateOutputPTS(size_t outputFrameIndex) const;
    // Input frames asked for per request: enough for outFrameCount output frames, rounded up.
    size_t inputFramesFor(size_t outFrameCount) const;
    // Adds the phase step to the phase; returns the whole input frames it passed.
    uint32_t advancePhase() {
        const uint64_t phase = static_cast<uint64_t>(phaseFrac) + phaseStep;
        phaseFrac = static_cast<uint32_t>(phase) & kPhaseMask;
        return static_cast<uint32_t>(phase >> kNumPhaseBits);
    }
    // Asks for the next buffer; false, with no buffer held, when the provider has none.
    bool fetchBuffer(AudioBufferProvider* provider, size_t frames, int64_t pts);
    void releaseBuffer(AudioBufferProvider* provider);

    const int channelCount;
    const int32_t outRate;
    int32_t inRate;
    AudioBufferProvider::Buffer buffer;
    uint16_t gain[2];
    uint32_t phaseStep;
    int inputPos = 0;
    uint32_t phaseFrac = 0;
    uint64_t localTimeFreq = 0;
    int64_t pts = AudioBufferProvider::kInvalidPTS;
    const src_quality quality;
};

}  // namespace internal
