#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "QfAudioEngine/internal/AudioBufferProvider.h"
#include "QfAudioEngine/internal/AudioPrimitives.h"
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

    // Gains on the move, left and right: each 4.28 gain moves by its step after every output frame and stops
    // at its target rather than pass it; a frame takes gain >> 16, a 4.12 gain. A step of 0 holds the gain.
    struct VolumeRamp {
        int32_t gain[2];
        int32_t step[2];
        int32_t target[2];

        // Moves both sides on by `frames` frames at once.
        void advance(size_t frames);
    };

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
    // As resample, under the gains of `ramp` in place of the constant ones; the ramp moves on by the frames
    // written. A mixer track whose volume ramps needs no pass of its own over the resampled frames.
    virtual size_t resampleWithRamp(int32_t* out, size_t outFrameCount, AudioBufferProvider* provider,
                                    VolumeRamp& ramp) = 0;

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
    // How the kinds add interpolated frames into the output: under constant 4.12 gains, or under a ramp.
    // `steadyFrames` frames at most go by between calls of `passed`, which tells how many did; `skip` moves
    // the gains on over frames that a loop of its own added under `lanes`.
    struct Lanes {
        int32_t gain[2];  // a frame's 4.12 gain is gain >> shift
        int32_t step[2];  // per frame
        int shift;
    };
    struct ConstantGains {
        int32_t left;
        int32_t right;

        static size_t steadyFrames() { return SIZE_MAX; }
        void add(int32_t* out, int32_t l, int32_t r) {
            out[0] = add_sat32(out[0], left * l);
            out[1] = add_sat32(out[1], right * r);
        }
        static void skip(size_t) {}
        static void passed(size_t) {}
        Lanes lanes() const { return {{left, right}, {0, 0}, 0}; }
    };
    // The steady frames of a ramp are those before one side reaches its target: over them each gain moves by
    // its step alone, with nothing to test. At its target a side holds it.
    struct RampSide {
        int64_t gain;
        int64_t step;
        int32_t target;
        size_t toTarget;  // SIZE_MAX: holding

        RampSide(int32_t gain, int32_t step, int32_t target);
        int32_t now() const { return static_cast<int32_t>(gain >> 16); }
        void passed(size_t frames);
    };
    struct RampedGains {
        RampSide side[2];

        explicit RampedGains(const VolumeRamp& r)
            : side{{r.gain[0], r.step[0], r.target[0]}, {r.gain[1], r.step[1], r.target[1]}} {}
        size_t steadyFrames() const { return std::min(side[0].toTarget, side[1].toTarget); }
        void add(int32_t* out, int32_t l, int32_t r) {
            out[0] = add_sat32(out[0], side[0].now() * l);
            out[1] = add_sat32(out[1], side[1].now() * r);
            skip(1);
        }
        void skip(size_t frames) {
            side[0].gain += static_cast<int64_t>(frames) * side[0].step;
            side[1].gain += static_cast<int64_t>(frames) * side[1].step;
        }
        void passed(size_t frames) {
            side[0].passed(frames);
            side[1].passed(frames);
        }
        // Within the steady frames every gain is between its start and its target: 32 bits hold it.
        Lanes lanes() const {
            return {{static_cast<int32_t>(side[0].gain), static_cast<int32_t>(side[1].gain)},
                    {static_cast<int32_t>(side[0].step), static_cast<int32_t>(side[1].step)},
                    16};
        }
        void store(VolumeRamp& r) const {
            r.gain[0] = static_cast<int32_t>(side[0].gain);
            r.gain[1] = static_cast<int32_t>(side[1].gain);
        }
    };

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
