#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "QfAudioEngine/internal/AudioBufferProvider.h"
#include "QfAudioEngine/internal/AudioResampler.h"
#include "QfAudioEngine/internal/AudioTypes.h"

namespace internal {

// Speed and pitch of a track; stored for the caller, the mixer plays at normal speed.
struct AudioPlaybackRate {
    float speed = 1.0f;
    float pitch = 1.0f;
    int stretchMode = 0;
    int fallbackMode = 0;
};

// Mixes up to 32 tracks of PCM into output buffers of a fixed number of frames. Each track pulls its frames
// from a buffer provider, is resampled when its rate differs from the mixer's, is scaled by a left and a
// right gain (constant or ramped over one call) and may feed an auxiliary send. After any change of
// configuration the next process() picks the cheapest routine for the set of tracks; later calls reuse it.
//
// Tracks are mixed in 4.27 (16-bit samples times 4.12 gains, 32-bit accumulators) and written as 16-bit
// or float. Input of 8, 24 or 32 bits or float is turned into 16 bits on the way in.
//
// Not thread-safe: one thread at a time configures and runs a mixer. Wrong targets, parameters, names,
// formats or channel layouts are programming errors and fatal.
class AudioMixer {
  public:
    static constexpr uint32_t MAX_NUM_TRACKS = 32;
    static constexpr uint32_t MAX_NUM_CHANNELS = 8;
    static constexpr int TRACK0 = 4096;
    static constexpr int16_t UNITY_GAIN_INT = 0x1000;
    static constexpr float UNITY_GAIN_FLOAT = 1.0f;
    // Frames per pass of the non-resampling routine.
    static constexpr size_t BLOCKSIZE = 16;
    // Presentation times count nanoseconds.
    static constexpr uint64_t kLocalTimeFreq = 1000000000;

    // setParameter targets.
    enum {
        TRACK = 0x3000,
        RESAMPLE = 0x3001,
        RAMP_VOLUME = 0x3002,
        VOLUME = 0x3003,
        TIMESTRETCH = 0x3004,
    };
    // setParameter parameters. The value is an integer cast to void* (masks, formats, rates), a pointer
    // (buffers), a float* (gains) or an AudioPlaybackRate* (playback rate); RESET and REMOVE ignore it.
    enum {
        CHANNEL_MASK = 0x4000,
        FORMAT = 0x4001,
        MAIN_BUFFER = 0x4002,
        AUX_BUFFER = 0x4003,
        MIXER_FORMAT = 0x4005,
        MIXER_CHANNEL_MASK = 0x4006,
        SAMPLE_RATE = 0x4100,
        RESET = 0x4101,
        REMOVE = 0x4102,
        VOLUME0 = 0x4200,
        VOLUME1 = 0x4201,
        AUXLEVEL = 0x4210,
        PLAYBACK_RATE = 0x4300,
    };

    static void* intValue(uintptr_t v) { return reinterpret_cast<void*>(v); }

    // The usable names are the first maxNumTracks (all 32 from 32 up).
    AudioMixer(size_t framesPerCall, uint32_t sampleRate, uint32_t maxNumTracks = MAX_NUM_TRACKS);
    ~AudioMixer();
    AudioMixer(const AudioMixer&) = delete;
    AudioMixer& operator=(const AudioMixer&) = delete;

    // A free track, disabled, at unity gain, in a stereo 16-bit mix: TRACK0 + index, or -1 (logged) for a
    // format the mixer cannot take or when every name is in use.
    int getTrackName(audio_channel_mask_t channelMask, audio_format_t format, int groupId);
    void deleteTrackName(int name);
    void enable(int name);
    void disable(int name);
    void setParameter(int name, int target, int param, void* value);
    // setParameter with the value's own type, so that no caller casts an integer to a pointer or hands a
    // gain where a rate is read.
    void setChannelMask(int name, audio_channel_mask_t mask) {
        setParameter(name, TRACK, CHANNEL_MASK, intValue(mask));
    }
    void setFormat(int name, audio_format_t format) { setParameter(name, TRACK, FORMAT, intValue(format)); }
    void setMainBuffer(int name, void* buffer) { setParameter(name, TRACK, MAIN_BUFFER, buffer); }
    void setAuxBuffer(int name, int32_t* buffer) { setParameter(name, TRACK, AUX_BUFFER, buffer); }
    void setMixerFormat(int name, audio_format_t format) {
        setParameter(name, TRACK, MIXER_FORMAT, intValue(format));
    }
    void setMixerChannelMask(int name, audio_channel_mask_t mask) {
        setParameter(name, TRACK, MIXER_CHANNEL_MASK, intValue(mask));
    }
    void setSourceSampleRate(int name, uint32_t rate) {
        setParameter(name, RESAMPLE, SAMPLE_RATE, intValue(rate));
    }
    void resetResampler(int name) { setParameter(name, RESAMPLE, RESET, nullptr); }
    void removeResampler(int name) { setParameter(name, RESAMPLE, REMOVE, nullptr); }
    // With ramp the gains move there over the next process() call, else at once.
    void setVolume(int name, float left, float right, bool ramp = false) {
        setParameter(name, ramp ? RAMP_VOLUME : VOLUME, VOLUME0, &left);
        setParameter(name, ramp ? RAMP_VOLUME : VOLUME, VOLUME1, &right);
    }
    void setAuxLevel(int name, float level, bool ramp = false) {
        setParameter(name, ramp ? RAMP_VOLUME : VOLUME, AUXLEVEL, &level);
    }
    void setPlaybackRate(int name, AudioPlaybackRate rate) {
        setParameter(name, TIMESTRETCH, PLAYBACK_RATE, &rate);
    }
    void setBufferProvider(int name, AudioBufferProvider* provider);

    // Mixes framesPerCall frames into the main buffer of every enabled track. presentationTime is when the
    // first frame plays (kInvalidPTS: unscheduled); providers get it advanced by the frames before theirs.
    void process(int64_t presentationTime);

    uint32_t trackNames() const { return trackNamesInUse; }
    // The input frames a track's resampler holds; 0 without resampler or for a bad name.
    size_t getUnreleasedFrames(int name) const;
    size_t getFramesPerCall() const { return framesPerCall; }
    uint32_t getSampleRate() const { return sampleRate; }

    struct track_t;
    using hook_t = void (*)(track_t* t, int32_t* out, size_t frameCount, int32_t* temp, int32_t* aux);

    enum {
        NEEDS_CHANNEL_COUNT_MASK = 0x00000007,
        NEEDS_MUTE = 0x00000100,
        NEEDS_RESAMPLE = 0x00001000,
        NEEDS_AUX = 0x00010000,
    };

    struct track_t {
        uint32_t needFlags;
        int16_t gainInt[2];      // 4.12
        int32_t rampGainInt[2];  // 4.28
        int32_t rampStepInt[2];  // per frame, 0 when not ramping
        int32_t auxStepInt;
        int32_t rampAuxInt;
        int16_t auxGainInt;
        uint8_t channelCount;
        bool enabled;
        audio_channel_mask_t channelMask;
        AudioBufferProvider* provider;
        AudioBufferProvider::Buffer buffer;
        hook_t trackHook;
        const int16_t* cursor;
        AudioResampler* resampler;
        uint32_t sourceRate;
        void* outputBuffer;
        int32_t* auxOutput;
        int groupId;
        audio_format_t outFormat;
        audio_format_t format;
        audio_format_t mixerInFormat;
        float gain[2];
        float rampGain[2];
        float rampStep[2];
        float auxGain;
        float rampAux;
        float auxStep;
        audio_channel_mask_t outChannelMask;
        uint32_t outChannelCount;
        AudioPlaybackRate playbackRate;

        // Turns other input formats into 16 bits in front of the provider; null for 16-bit input.
        std::unique_ptr<AudioBufferProvider> reformat;

        bool doesResample() const { return resampler != nullptr; }
        bool isRamping() const { return (rampStepInt[0] | rampStepInt[1]) != 0; }
        AudioBufferProvider* inputProvider() const { return reformat ? reformat.get() : provider; }
        // Ends a ramp about to reach its target; after every ramped block.
        void adjustVolumeRamp(bool aux);
        bool setResampler(uint32_t trackSampleRate, uint32_t mixerSampleRate);
    };

  private:
    using process_hook_t = void (AudioMixer::*)(int64_t presentationTime);

    enum { TRACKTYPE_NOP, TRACKTYPE_RESAMPLE, TRACKTYPE_NORESAMPLE, TRACKTYPE_NORESAMPLEMONO };
    enum { PROCESSTYPE_NORESAMPLEONETRACK };

    int indexOf(int name) const;
    void invalidateState(uint32_t mask);
    bool setChannelMasks(int index, audio_channel_mask_t trackMask, audio_channel_mask_t mixerMask);
    void prepareForReformat(int index);
    int64_t ptsAfter(int64_t presentationTime, size_t frames) const;
    uint32_t groupOf(uint32_t mask) const;
    void chooseOneTrackRoutine(uint32_t enabledMask);

    static hook_t getTrackHook(int trackType, uint32_t channelCount, audio_format_t mixerInFormat,
                               audio_format_t mixerOutFormat);
    static process_hook_t getProcessHook(int processType, uint32_t channelCount, audio_format_t mixerInFormat,
                                         audio_format_t mixerOutFormat);
    static void convertMixerFormat(void* out, audio_format_t mixerOutFormat, const int32_t* in,
                                   audio_format_t mixerInFormat, size_t sampleCount);

    static void trackNop(track_t* t, int32_t* out, size_t frameCount, int32_t* temp, int32_t* aux);
    static void track16BitsStereo(track_t* t, int32_t* out, size_t frameCount, int32_t* temp, int32_t* aux);
    static void track16BitsMono(track_t* t, int32_t* out, size_t frameCount, int32_t* temp, int32_t* aux);
    static void trackGenericResample(track_t* t, int32_t* out, size_t frameCount, int32_t* temp,
                                     int32_t* aux);
    template <int MIXTYPE, int NCHAN>
    static void trackNoResample(track_t* t, int32_t* out, size_t frameCount, int32_t* temp, int32_t* aux);
    template <int MIXTYPE>
    static hook_t selectNoResample(uint32_t channelCount);
    template <typename TO>
    static process_hook_t selectOneTrack(uint32_t channelCount);

    void processValidate(int64_t presentationTime);
    void processNop(int64_t presentationTime);
    void processGenericNoResampling(int64_t presentationTime);
    void processGenericResampling(int64_t presentationTime);
    void processOneTrack16BitsStereoNoResampling(int64_t presentationTime);
    template <int MIXTYPE, int NCHAN, typename TO, typename TI>
    void processNoResampleOneTrack(int64_t presentationTime);

    uint32_t activeMask = 0;
    uint32_t changedTracks = 0;
    const size_t framesPerCall;
    process_hook_t processHook;
    // framesPerCall frames of 8 channels each: the mix, from the first mix on, and the resampled frames,
    // only while a track resamples.
    std::unique_ptr<int32_t[]> outputTemp;
    std::unique_ptr<int32_t[]> resampleTemp;
    const uint32_t sampleRate;
    const uint32_t configuredNames;
    uint32_t trackNamesInUse = 0;
    track_t tracks[MAX_NUM_TRACKS];
};

}  // namespace internal
