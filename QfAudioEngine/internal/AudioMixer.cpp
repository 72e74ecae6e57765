/*
 * Mixes PCM tracks into their output buffers, framesPerCall frames at a time. Setters change a
 * track's record and, where the choice of routines depends on it, mark the track, which sends the
 * next process through processValidate. That picks a routine for each active track and one for the
 * whole mix, runs it, and leaves the choice standing until the next change. Tracks that share an
 * output buffer form a group, summed in 4.27 fixed point and converted once. Gains are 4.12
 * integers with 4.28 ramps, mirrored in floats. Input is pulled from providers, with a converter
 * in between when it is not 16-bit.
 */
#include "QfAudioEngine/internal/AudioMixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "QfAudioEngine/internal/AudioAssert.h"
#include "QfAudioEngine/internal/AudioMixerOps.h"
#include "QfAudioEngine/internal/AudioPrimitives.h"
#include "QfAudioEngine/internal/SampleConversion.h"
#include "ndk/android_log.h"

namespace internal {

using namespace mixer_ops;

namespace {

const char* const kTag = "AudioMixer";

// The formats a track may deliver: 16-bit, which is mixed as it is, and the four that
// ReformatBufferProvider converts. Anything else gets -1 from getTrackName and a fatal error from
// setParameter.
bool isValidPcmTrackFormat(audio_format_t format) {
    switch (format) {
        case AUDIO_FORMAT_PCM_16_BIT:
        case AUDIO_FORMAT_PCM_8_BIT:
        case AUDIO_FORMAT_PCM_32_BIT:
        case AUDIO_FORMAT_PCM_FLOAT:
        case AUDIO_FORMAT_PCM_24_BIT_PACKED:
            return true;
        default:
            return false;
    }
}

// The mask must not be 0, for which __builtin_clz is undefined. 0x14 has 27 leading zeros, which
// gives bit 4.
inline int highestIndex(uint32_t mask) {
    return 31 - __builtin_clz(mask);
}

// Turns a track's input into 16-bit samples, at most a fixed number of frames per buffer.
class ReformatBufferProvider : public AudioBufferProvider {
  public:
    // The converted buffer is allocated once, here, so pulling input does not allocate. Its size
    // reads _maxFrames, which therefore has to stay declared before it.
    ReformatBufferProvider(audio_format_t format, uint32_t channelCount, size_t maxFrames,
                           AudioBufferProvider* upstream)
        : _format(format),
          _channelCount(channelCount),
          _maxFrames(std::max<size_t>(maxFrames, 1)),
          _converted(_maxFrames * channelCount),
          _upstream(upstream) {}

    // A buffer still recorded from the old provider is forgotten, so a later releaseBuffer cannot
    // hand it to the new one.
    void setUpstream(AudioBufferProvider* upstream) {
        _upstream = upstream;
        _upstreamBuffer = {};
    }

    // The caller's frameCount is a wish that may be met in part: asked for 1000 frames with
    // _maxFrames at 256, it delivers up to 256 and the caller comes back for more. Without data
    // the buffer comes back empty and the result is not 0.
    int getNextBuffer(Buffer* buffer, int64_t presentationTime) override {
        if (_upstream == nullptr) {
            *buffer = {};
            return NOT_ENOUGH_DATA;
        }
        // Cleared first, so a provider that leaves the buffer untouched reads as dry instead of
        // handing back an old pointer.
        _upstreamBuffer.raw = nullptr;
        _upstreamBuffer.frameCount = std::min(buffer->frameCount, _maxFrames);
        const int rc = _upstream->getNextBuffer(&_upstreamBuffer, presentationTime);
        if (_upstreamBuffer.raw == nullptr || _upstreamBuffer.frameCount == 0) {
            // A buffer with a pointer but no frames was still handed out, so it is given back.
            if (_upstreamBuffer.raw != nullptr) _upstream->releaseBuffer(&_upstreamBuffer);
            _upstreamBuffer = {};
            *buffer = {};
            return rc != 0 ? rc : NOT_ENOUGH_DATA;
        }
        // Guards _converted against a provider that returns more frames than it was asked for.
        _upstreamBuffer.frameCount = std::min(_upstreamBuffer.frameCount, _maxFrames);
        const size_t samples = _upstreamBuffer.frameCount * _channelCount;
        int16_t* dst = _converted.data();
        switch (_format) {
            case AUDIO_FORMAT_PCM_8_BIT:
                memcpy_to_i16_from_u8(dst, static_cast<const uint8_t*>(_upstreamBuffer.raw), samples);
                break;
            case AUDIO_FORMAT_PCM_FLOAT:
                memcpy_to_i16_from_float(dst, static_cast<const float*>(_upstreamBuffer.raw), samples);
                break;
            case AUDIO_FORMAT_PCM_32_BIT:
                memcpy_to_i16_from_i32(dst, static_cast<const int32_t*>(_upstreamBuffer.raw), samples);
                break;
            case AUDIO_FORMAT_PCM_24_BIT_PACKED:
                memcpy_to_i16_from_p24(dst, static_cast<const uint8_t*>(_upstreamBuffer.raw), samples);
                break;
            default:
                // 16-bit input would also end here; prepareForReformat makes no converter for it.
                QF_AUDIO_FATAL(kTag, "bad track format: %#x", _format);
        }
        buffer->raw = dst;
        buffer->frameCount = _upstreamBuffer.frameCount;
        return 0;
    }

    // Converted and upstream frames match one to one, so the consumed count passes straight
    // through: after 256 converted frames of which 100 were used, upstream is told 100.
    void releaseBuffer(Buffer* buffer) override {
        if (_upstream != nullptr && _upstreamBuffer.raw != nullptr) {
            _upstreamBuffer.frameCount = std::min(buffer->frameCount, _upstreamBuffer.frameCount);
            _upstream->releaseBuffer(&_upstreamBuffer);
        }
        _upstreamBuffer = {};
        *buffer = {};
    }

  private:
    const audio_format_t _format;
    const uint32_t _channelCount;
    const size_t _maxFrames;
    std::vector<int16_t> _converted;
    AudioBufferProvider* _upstream;
    Buffer _upstreamBuffer;
};

// Sets a gain at once (ramp 0) or as a ramp over `ramp` frames; false when the value is already the gain.
bool setVolumeRampVariables(float newVolume, int32_t ramp, int16_t* intGain, int32_t* intRamp,
                            int32_t* intStep, float* gain, float* rampGain, float* rampStep) {
    // Compared with the last target, not with where a ramp stands, so repeating a target leaves
    // its running ramp alone. NaN equals nothing and goes on to the next test.
    if (newVolume == *gain) return false;
    // NaN, negative and subnormal values become 0 and values above 1 become 1, so the integer gain
    // below stays between 0 and unity.
    if (std::isnan(newVolume) || newVolume < 0.0f || std::fpclassify(newVolume) == FP_SUBNORMAL) {
        newVolume = 0.0f;
    } else if (newVolume > 1.0f) {
        newVolume = 1.0f;
    }

    if (ramp != 0) {
        // A ramp still under way is not finished first. The new one starts from rampGain, where
        // the old one stands, so the volume does not jump.
        if (*rampGain != *gain) {
            __android_log_print(ANDROID_LOG_DEBUG, kTag,
                                "previous float ramp hasn't finished, prev:%f  set_to:%f",
                                static_cast<double>(*gain), static_cast<double>(newVolume));
        }
        // From 0 to 1 over 256 frames the step is 1/256, or 0.00390625.
        const float inc = (newVolume - *rampGain) / static_cast<float>(ramp);
        const float maxv = std::max(newVolume, *rampGain);
        // A step lost in the larger value's rounding would never arrive.
        if (std::isnormal(inc) && maxv + inc != maxv) {
            *rampStep = inc;
        } else {
            // Makes the change immediate, through the ramp == 0 block further down.
            ramp = 0;
        }
    }

    // Unity is 4096 in 4.12, and fractions are cut off: 0.5 gives 2048, and 0.0001 gives 0.4096
    // and so 0.
    const float scaled = newVolume * static_cast<float>(AudioMixer::UNITY_GAIN_INT);
    const int16_t newInt = scaled >= static_cast<float>(AudioMixer::UNITY_GAIN_INT)
                               ? AudioMixer::UNITY_GAIN_INT
                               : static_cast<int16_t>(scaled);
    if (ramp != 0) {
        if (*intRamp != (*intGain << 16)) {
            __android_log_print(ANDROID_LOG_DEBUG, kTag,
                                "previous int ramp hasn't finished, prev:%d  set_to:%d", *intGain << 16,
                                newInt << 16);
        }
        // Both ends are 4.28 values. From 0 to unity over 256 frames this is 268435456 / 256 =
        // 1048576 a frame. The division rounds toward zero, so the steps may add up to slightly
        // less than the distance; adjustVolumeRamp closes that gap.
        const int32_t inc = ((static_cast<int32_t>(newInt) << 16) - *intRamp) / ramp;
        if (inc == 0) {
            ramp = 0;
        } else {
            *intStep = inc;
        }
    }
    // Reached by an immediate change and by a ramp that either the float or the integer side gave
    // up. Clearing both steps keeps the two representations agreed that nothing is ramping.
    if (ramp == 0) {
        *rampStep = 0.0f;
        *rampGain = newVolume;
        *intStep = 0;
        *intRamp = static_cast<int32_t>(newInt) << 16;
    }
    *gain = newVolume;
    *intGain = newInt;
    // Tells the caller to invalidate the track, since a new gain can change which routine fits.
    return true;
}

// Integer gains over 16-bit or resampled (4.27) input; ADJUST runs the ramp end check after the piece.
template <int MIXTYPE, int NCHAN, bool ADJUST, typename TO, typename TI>
void mixTrack(TO* out, size_t frameCount, const TI* in, int32_t* aux, AudioMixer::track_t* t) {
    // The aux send can ramp while both main gains rest. The ramped kernel then runs with main
    // steps of 0, which hold those gains where they are.
    const bool ramp = t->isRamping() || (aux != nullptr && t->auxStepInt != 0);
    if (ramp) {
        const int32_t target[2] = {t->gainInt[0] << 16, t->gainInt[1] << 16};
        const Ramp r{t->rampGainInt, t->rampStepInt, target,
                     &t->rampAuxInt, t->auxStepInt,  t->auxGainInt << 16};
        if (aux != nullptr) {
            volumeRampMulti<MIXTYPE, NCHAN, true>(out, frameCount, in, aux, r);
        } else {
            volumeRampMulti<MIXTYPE, NCHAN, false>(out, frameCount, in, aux, r);
        }
        if (ADJUST) t->adjustVolumeRamp(aux != nullptr);
    } else if (aux != nullptr) {
        volumeMulti<MIXTYPE, NCHAN, true>(out, frameCount, in, aux, t->gainInt, t->auxGainInt);
    } else {
        volumeMulti<MIXTYPE, NCHAN, false>(out, frameCount, in, aux, t->gainInt, t->auxGainInt);
    }
}

// The first frame k >= 1, counted from a frame whose 4.28 gain is `ramp`, at which the ramp end check finds
// the ramp arrived: (ramp + k * step) >> 16 at or past the 4.12 gain.
int64_t arrivalFrame(int32_t ramp, int32_t step, int16_t gain) {
    // 64-bit arithmetic keeps the sums and the negated step below from overflowing.
    const int64_t target = static_cast<int64_t>(gain) << 16;
    // A falling ramp counts as arrived once its upper 16 bits equal the gain, up to 0xFFFF above
    // the exact target. With gain 1, ramp 131072 and step -40000, the first step gives 91072,
    // whose upper part is already 1, so the distance is 1 and the arrival frame 1.
    const int64_t distance = step > 0 ? target - ramp : ramp - (target + 0xFFFF);
    const int64_t pace = step > 0 ? step : -static_cast<int64_t>(step);
    // Rounds up to whole frames. From 0 to gain 4096 at 1048576 a frame this gives 268435456 /
    // 1048576 = 256.
    return distance <= pace ? 1 : (distance + pace - 1) / pace;
}

// One side of a ramp over a piece of `frames` frames that starts `start` frames into the call, with the ramp
// end check after every BLOCKSIZE frames of the call and at the end of the piece: the frames that take the
// ramped gain, and whether the ramp ends within the piece (the frames after take the target).
struct RampRun {
    size_t frames;
    bool ends;
};

RampRun rampRun(int32_t ramp, int32_t step, int16_t gain, size_t start, size_t frames) {
    // A side at rest counts as covering the whole piece at its present gain.
    if (step == 0) return {frames, false};
    const int64_t arrival = arrivalFrame(ramp, step, gain);
    // The end check looks one step ahead. After `frames` frames it tests frame `frames` + 1, so an
    // arrival later than that leaves the ramp running.
    if (arrival - 1 > static_cast<int64_t>(frames)) return {frames, false};
    // The number of frames after which the end check would first succeed. Were BLOCKSIZE 16, with
    // start 0 and 64 frames, arrival 17 gives 16, a block boundary, so 16 frames are ramped.
    // Arrival 20 gives 19, which falls between checks, so frame 19 is still ramped and the count
    // is 20.
    const auto last = static_cast<size_t>(arrival - 1);
    // A check right before frame `last` ends the ramp there; without one, frame `arrival` is the first at the
    // target (no step passes it) and the next check only makes that final.
    const bool checked = last == frames || (last > 0 && (start + last) % AudioMixer::BLOCKSIZE == 0);
    return {checked ? last : last + 1, true};
}

// A 16-bit stereo track whose volume ramps, over one provider buffer `start` frames into the call. Running
// the block routine every BLOCKSIZE frames costs a branch per frame and a call per block; instead each side's
// ramped frames are counted first, then loops without branches run them and the rest at the reached gains.
// The ramp end check counts as run where the block routine runs it, so ramps end on the same frame as ever.
void mixRampedStereo16(AudioMixer::track_t& t, int32_t* out, const int16_t* in, size_t frames, size_t start) {
    RampRun run[2];
    for (int c = 0; c < 2; ++c) {
        run[c] = rampRun(t.rampGainInt[c], t.rampStepInt[c], t.gainInt[c], start, frames);
    }
    // Orders the sides so that a <= b. If the left side ramps for 100 frames and the right for 180
    // out of 256, both ramp in frames 0 to 99, the right alone in 100 to 179, and 180 to 255 take
    // constant gains.
    const int first = run[0].frames <= run[1].frames ? 0 : 1;
    const int second = 1 - first;
    const size_t a = run[first].frames;
    const size_t b = run[second].frames;
    int32_t ramp[2] = {t.rampGainInt[0], t.rampGainInt[1]};
    int32_t step[2] = {t.rampStepInt[0], t.rampStepInt[1]};
    mixStereo16Ramp(out, in, a, ramp[0], step[0], ramp[1], step[1]);
    if (a < b) {
        // The side that ended holds its target.
        ramp[first] = t.gainInt[first] << 16;
        step[first] = 0;
        // Moves the longer side on by the a frames already mixed, so the second stretch continues
        // where the first stopped.
        ramp[second] += static_cast<int32_t>(a) * step[second];
        mixStereo16Ramp(out + 2 * a, in + 2 * a, b - a, ramp[0], step[0], ramp[1], step[1]);
    }
    // A side at rest counts as `frames` long, so b is smaller than that only when both sides
    // ramped and both ended; the target gains then hold for the remainder.
    if (b < frames) mixStereo16(out + 2 * b, in + 2 * b, frames - b, t.gainInt[0], t.gainInt[1]);

    // The end check finds the ramps that ended at their targets and moves the others on.
    for (int c = 0; c < 2; ++c) {
        // An ended side is put on its target, where the look-ahead in adjustVolumeRamp is bound to
        // succeed and clears the step. A running side moves on by the whole piece. Resting sides
        // keep their gain.
        if (t.rampStepInt[c] == 0) continue;
        t.rampGainInt[c] = run[c].ends ? t.gainInt[c] << 16
                                       : t.rampGainInt[c] + static_cast<int32_t>(frames) * t.rampStepInt[c];
    }
    t.adjustVolumeRamp(false);
}

// The dedicated stereo gain stage over 4.27 values (resampled at unity), constant or ramped.
void volumeStereo(AudioMixer::track_t* t, int32_t* out, size_t frameCount, const int32_t* temp,
                  int32_t* aux) {
    const int32_t vl = t->gainInt[0];
    const int32_t vr = t->gainInt[1];
    const int32_t va = t->auxGainInt;
    for (size_t f = 0; f < frameCount; ++f) {
        // Shifting 4.27 by 12 returns to the scale of 16-bit samples, and the 4.12 gain brings it
        // back to 4.27. A sample of 1000 arrives as 4096000, becomes 1000 again, and at gain 2048
        // adds 2048000, half of what came in. The aux send takes the mean of the two sides.
        const int32_t l = temp[2 * f] >> 12;
        const int32_t r = temp[2 * f + 1] >> 12;
        if (aux != nullptr) aux[f] = add_sat32(aux[f], va * ((l + r) >> 1));
        out[2 * f] = add_sat32(out[2 * f], l * vl);
        out[2 * f + 1] = add_sat32(out[2 * f + 1], r * vr);
    }
}

// The ramped counterpart of volumeStereo. The gains are advanced in local copies, and a frame uses
// its gain before the step, so the first frame still has the starting gain.
void volumeRampStereo(AudioMixer::track_t* t, int32_t* out, size_t frameCount, const int32_t* temp,
                      int32_t* aux) {
    int32_t vl = t->rampGainInt[0];
    int32_t vr = t->rampGainInt[1];
    int32_t va = t->rampAuxInt;
    const int32_t tl = t->gainInt[0] << 16;
    const int32_t tr = t->gainInt[1] << 16;
    const int32_t ta = t->auxGainInt << 16;
    for (size_t f = 0; f < frameCount; ++f) {
        const int32_t l = temp[2 * f] >> 12;
        const int32_t r = temp[2 * f + 1] >> 12;
        if (aux != nullptr) {
            // Shifting by 17 instead of 16 halves the gain, which turns l + r into the mean of the
            // sides.
            aux[f] = add_sat32(aux[f], (l + r) * (va >> 17));
            advanceRamp(va, t->auxStepInt, ta);
        }
        out[2 * f] = add_sat32(out[2 * f], (vl >> 16) * l);
        out[2 * f + 1] = add_sat32(out[2 * f + 1], (vr >> 16) * r);
        advanceRamp(vl, t->rampStepInt[0], tl);
        advanceRamp(vr, t->rampStepInt[1], tr);
    }
    // Written back before adjustVolumeRamp, which reads the positions from the track. The aux
    // position is stored only when there was an aux buffer to advance it.
    t->rampGainInt[0] = vl;
    t->rampGainInt[1] = vr;
    if (aux != nullptr) t->rampAuxInt = va;
    t->adjustVolumeRamp(aux != nullptr);
}

}  // namespace

// ---- Track record ----

void AudioMixer::track_t::adjustVolumeRamp(bool aux) {
    // Ends a ramp when its next step would reach or pass the target, and puts both representations
    // exactly on it. With target 4096 and a step of 16 gain units, a ramp standing at 4080 ends
    // here. Without this, a step rounded down could leave the gain slightly off its target.
    for (int i = 0; i < 2; ++i) {
        if (rampStepInt[i] == 0) continue;
        const int32_t next = (rampGainInt[i] + rampStepInt[i]) >> 16;
        if ((rampStepInt[i] > 0 && next >= gainInt[i]) || (rampStepInt[i] < 0 && next <= gainInt[i])) {
            rampStepInt[i] = 0;
            rampGainInt[i] = gainInt[i] << 16;
            rampStep[i] = 0.0f;
            rampGain[i] = gain[i];
        } else {
            // The float position follows the integer one, so a later ramp starts from where the
            // sound really is.
            rampGain[i] = float_from_u4_28(static_cast<uint32_t>(rampGainInt[i]));
        }
    }
    // Callers pass false when no aux samples were mixed, which leaves an aux ramp where it stands.
    if (aux && auxStepInt != 0) {
        const int32_t next = (rampAuxInt + auxStepInt) >> 16;
        if ((auxStepInt > 0 && next >= auxGainInt) || (auxStepInt < 0 && next <= auxGainInt)) {
            auxStepInt = 0;
            rampAuxInt = auxGainInt << 16;
            auxStep = 0.0f;
            rampAux = auxGain;
        } else {
            rampAux = float_from_u4_28(static_cast<uint32_t>(rampAuxInt));
        }
    }
}

// Returns whether the track changed. A track without a resampler has sourceRate equal to the
// mixer's rate, an invariant that REMOVE and setChannelMasks restore. Once made, the resampler
// stays even when the track's rate returns to the mixer's; REMOVE takes it away.
bool AudioMixer::track_t::setResampler(uint32_t trackSampleRate, uint32_t mixerSampleRate) {
    if (trackSampleRate == mixerSampleRate && resampler == nullptr) return false;
    if (trackSampleRate == sourceRate) return false;
    sourceRate = trackSampleRate;
    if (resampler == nullptr) {
        resampler = AudioResampler::create(mixerInFormat, channelCount, static_cast<int32_t>(mixerSampleRate),
                                           AudioResampler::DEFAULT_QUALITY);
        resampler->setLocalTimeFreq(kLocalTimeFreq);
    }
    // A rate the resampler cannot take fails here rather than in the middle of a mix.
    resampler->setSampleRate(static_cast<int32_t>(sourceRate));
    return true;
}

// ---- Configuration ----

AudioMixer::AudioMixer(size_t framesPerCall, uint32_t sampleRate, uint32_t maxNumTracks)
    : framesPerCall(framesPerCall),
      processHook(&AudioMixer::processNop),
      sampleRate(sampleRate),
      configuredNames(maxNumTracks >= MAX_NUM_TRACKS ? ~0u : (1u << maxNumTracks) - 1),
      tracks{} {
    // Both values are divisors or sizes further on: the frame count is the length of a volume
    // ramp, and the rate divides in ptsAfter. The rate is also passed on as int32_t, hence the
    // upper bound.
    QF_AUDIO_FATAL_IF(framesPerCall == 0, kTag, "no frames per call");
    QF_AUDIO_FATAL_IF(sampleRate == 0 || sampleRate > INT32_MAX, kTag, "bad sample rate %u", sampleRate);
}

AudioMixer::~AudioMixer() {
    // Resamplers are owned through plain pointers in the track records; deleting a null one does
    // nothing.
    for (track_t& t : tracks) delete t.resampler;
}

// Hands out the lowest free slot as TRACK0 + n, or -1 when the format is unsupported or no slot is
// left. With slots 0 to 7 configured and 0, 1 and 3 in use, the free mask is 0xF4 and n is 2.
int AudioMixer::getTrackName(audio_channel_mask_t channelMask, audio_format_t format, int groupId) {
    if (!isValidPcmTrackFormat(format)) {
        __android_log_print(ANDROID_LOG_ERROR, kTag, "AudioMixer::getTrackName invalid format (%#x)", format);
        return -1;
    }
    const uint32_t free = ~trackNamesInUse & configuredNames;
    if (free == 0) {
        __android_log_print(ANDROID_LOG_ERROR, kTag, "AudioMixer::getTrackName out of available tracks");
        return -1;
    }
    const int n = __builtin_ctz(free);
    track_t& t = tracks[n];
    // Has to come before the record is overwritten, which would lose the pointer.
    delete t.resampler;
    t = track_t{};
    t.gainInt[0] = t.gainInt[1] = UNITY_GAIN_INT;
    t.rampGainInt[0] = t.rampGainInt[1] = UNITY_GAIN_INT << 16;
    t.gain[0] = t.gain[1] = UNITY_GAIN_FLOAT;
    t.rampGain[0] = t.rampGain[1] = UNITY_GAIN_FLOAT;
    t.channelMask = channelMask;
    t.channelCount = static_cast<uint8_t>(audio_channel_count_from_out_mask(channelMask));
    // Starting at the mixer's rate means no resampler is made until SAMPLE_RATE names a different
    // one.
    t.sourceRate = sampleRate;
    t.groupId = groupId;
    t.outFormat = AUDIO_FORMAT_PCM_16_BIT;
    t.format = format;
    t.mixerInFormat = AUDIO_FORMAT_PCM_16_BIT;
    t.outChannelMask = AUDIO_CHANNEL_OUT_STEREO;
    t.outChannelCount = 2;
    trackNamesInUse |= 1u << n;
    // Reads the format and channel count, so it comes after both are set.
    prepareForReformat(n);
    return TRACK0 + n;
}

// Turns a name into a slot and stops the program for one that is out of range or not in use. The
// setters rely on this and index tracks without further tests.
int AudioMixer::indexOf(int name) const {
    const int n = name - TRACK0;
    QF_AUDIO_FATAL_IF(n < 0 || n >= static_cast<int>(MAX_NUM_TRACKS) || !(trackNamesInUse & (1u << n)), kTag,
                      "bad track name %d", name);
    return n;
}

// Collects changed tracks until the next process, so a run of setter calls costs a single
// validation.
void AudioMixer::invalidateState(uint32_t mask) {
    if (mask == 0) return;
    changedTracks |= mask;
    processHook = &AudioMixer::processValidate;
}

void AudioMixer::deleteTrackName(int name) {
    const int n = indexOf(name);
    track_t& t = tracks[n];
    // Deleting an enabled track marks it as changed, so the next process takes it out of
    // activeMask even though its name is already free.
    if (t.enabled) {
        t.enabled = false;
        invalidateState(1u << n);
    }
    delete t.resampler;
    t.resampler = nullptr;
    t.reformat.reset();
    trackNamesInUse &= ~(1u << n);
}

void AudioMixer::enable(int name) {
    const int n = indexOf(name);
    if (!tracks[n].enabled) {
        tracks[n].enabled = true;
        invalidateState(1u << n);
    }
}

void AudioMixer::disable(int name) {
    const int n = indexOf(name);
    if (tracks[n].enabled) {
        tracks[n].enabled = false;
        invalidateState(1u << n);
    }
}

// Does not invalidate: the routines are chosen from formats, channels, rates and gains, and the
// provider is fetched anew in the process routines.
void AudioMixer::setBufferProvider(int name, AudioBufferProvider* provider) {
    track_t& t = tracks[indexOf(name)];
    // Setting the same provider again keeps the resampler's history and avoids a break in the
    // sound.
    if (t.provider == provider) return;
    t.provider = provider;
    t.buffer = {};
    // Whatever the resampler or converter holds belongs to the previous provider.
    if (t.resampler != nullptr) t.resampler->reset();
    // The cast holds because prepareForReformat, the one place that fills reformat, creates
    // exactly this type.
    if (t.reformat) static_cast<ReformatBufferProvider*>(t.reformat.get())->setUpstream(provider);
}

// Returns whether either mask changed and leaves the invalidation to the caller.
bool AudioMixer::setChannelMasks(int n, audio_channel_mask_t trackMask, audio_channel_mask_t mixerMask) {
    track_t& t = tracks[n];
    if (t.channelMask == trackMask && t.outChannelMask == mixerMask) return false;
    const uint8_t oldCount = t.channelCount;
    t.channelMask = trackMask;
    t.channelCount = static_cast<uint8_t>(audio_channel_count_from_out_mask(trackMask));
    t.outChannelMask = mixerMask;
    t.outChannelCount = audio_channel_count_from_out_mask(mixerMask);
    // The converter sizes its buffer by the input channel count, so a new count needs a new
    // converter.
    if (t.channelCount != oldCount) {
        prepareForReformat(n);
        // A resampler reads frames of the channel count it was made for.
        if (t.resampler != nullptr) {
            delete t.resampler;
            t.resampler = nullptr;
            const uint32_t rate = t.sourceRate;
            // Without this, setResampler would see the rate unchanged and return early, leaving
            // the track without its resampler. If the rate equals the mixer's, none is made, and
            // sourceRate is already right.
            t.sourceRate = sampleRate;
            t.setResampler(rate, sampleRate);
        }
    }
    return true;
}

void AudioMixer::prepareForReformat(int n) {
    track_t& t = tracks[n];
    // The track's current provider is handed to the new converter, so format and provider may be
    // set in either order.
    if (t.format == t.mixerInFormat) {
        t.reformat.reset();
    } else {
        t.reformat =
            std::make_unique<ReformatBufferProvider>(t.format, t.channelCount, framesPerCall, t.provider);
    }
}

// value carries either a number packed into the pointer (masks, formats, rates) or a real pointer
// (buffers, gains, playback rate), depending on target and param. Unknown combinations are fatal.
// Setting a value that is already there mostly changes nothing and avoids a new validation.
void AudioMixer::setParameter(int name, int target, int param, void* value) {
    const int n = indexOf(name);
    track_t& t = tracks[n];
    const auto valueInt = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(value));

    switch (target) {
        case TRACK:
            switch (param) {
                case CHANNEL_MASK:
                    if (setChannelMasks(n, valueInt, t.outChannelMask)) invalidateState(1u << n);
                    break;
                case FORMAT: {
                    const auto format = static_cast<audio_format_t>(valueInt);
                    QF_AUDIO_FATAL_IF(!isValidPcmTrackFormat(format), kTag,
                                      "setParameter track: bad format %#x", format);
                    if (t.format != format) {
                        t.format = format;
                        prepareForReformat(n);
                        invalidateState(1u << n);
                    }
                    break;
                }
                case MAIN_BUFFER:
                    if (t.outputBuffer != value) {
                        // The address also decides the grouping, as tracks with equal addresses
                        // are summed together. The buffer is not owned here and must hold
                        // framesPerCall frames in the track's output format and channel count.
                        t.outputBuffer = value;
                        invalidateState(1u << n);
                    }
                    break;
                case AUX_BUFFER:
                    if (t.auxOutput != value) {
                        // The process routines do not clear the aux buffer, so that is left to its
                        // owner.
                        t.auxOutput = static_cast<int32_t*>(value);
                        invalidateState(1u << n);
                    }
                    break;
                case MIXER_FORMAT: {
                    // The routines are chosen for the output format: a new one needs a new choice, or a
                    // routine would write samples of the old size into the buffer.
                    const auto format = static_cast<audio_format_t>(valueInt);
                    if (t.outFormat != format) {
                        t.outFormat = format;
                        invalidateState(1u << n);
                    }
                    break;
                }
                case MIXER_CHANNEL_MASK:
                    if (setChannelMasks(n, t.channelMask, valueInt)) invalidateState(1u << n);
                    break;
                default:
                    QF_AUDIO_FATAL(kTag, "setParameter track: bad param %d", param);
            }
            break;

        case RESAMPLE:
            switch (param) {
                case SAMPLE_RATE:
                    QF_AUDIO_FATAL_IF(valueInt == 0 || valueInt > INT32_MAX, kTag,
                                      "setParameter resample: bad sample rate %u", valueInt);
                    if (t.setResampler(valueInt, sampleRate)) invalidateState(1u << n);
                    break;
                case RESET:
                    // Drops the resampler's history but keeps it and its rate, unlike REMOVE.
                    if (t.resampler != nullptr) t.resampler->reset();
                    invalidateState(1u << n);
                    break;
                case REMOVE:
                    delete t.resampler;
                    t.resampler = nullptr;
                    // Restores the rule that a track without a resampler runs at the mixer's rate;
                    // otherwise a later SAMPLE_RATE with the old value would be taken for no
                    // change.
                    t.sourceRate = sampleRate;
                    invalidateState(1u << n);
                    break;
                default:
                    QF_AUDIO_FATAL(kTag, "setParameter resample: bad param %d", param);
            }
            break;

        case RAMP_VOLUME:
        case VOLUME: {
            // RAMP_VOLUME spreads the change over the frames of one call, VOLUME applies it at
            // once.
            const int32_t ramp = target == RAMP_VOLUME ? static_cast<int32_t>(framesPerCall) : 0;
            switch (param) {
                case VOLUME0:
                case VOLUME1: {
                    QF_AUDIO_FATAL_IF(value == nullptr, kTag, "setParameter volume: no value");
                    // 0 is the left side and 1 the right, as in the gain arrays.
                    const int i = param - VOLUME0;
                    if (setVolumeRampVariables(*static_cast<const float*>(value), ramp, &t.gainInt[i],
                                               &t.rampGainInt[i], &t.rampStepInt[i], &t.gain[i],
                                               &t.rampGain[i], &t.rampStep[i])) {
                        invalidateState(1u << n);
                    }
                    break;
                }
                case AUXLEVEL:
                    QF_AUDIO_FATAL_IF(value == nullptr, kTag, "setParameter volume: no value");
                    if (setVolumeRampVariables(*static_cast<const float*>(value), ramp, &t.auxGainInt,
                                               &t.rampAuxInt, &t.auxStepInt, &t.auxGain, &t.rampAux,
                                               &t.auxStep)) {
                        invalidateState(1u << n);
                    }
                    break;
                default:
                    QF_AUDIO_FATAL(kTag, "setParameter volume: bad param %d", param);
            }
            break;
        }

        case TIMESTRETCH:
            switch (param) {
                case PLAYBACK_RATE: {
                    QF_AUDIO_FATAL_IF(value == nullptr, kTag, "setParameter timestretch: no value");
                    const AudioPlaybackRate rate = *static_cast<const AudioPlaybackRate*>(value);
                    // This pair of modes has the narrower speed range: speed 8 is reported here
                    // but accepted silently with another fallbackMode.
                    const bool narrow =
                        (rate.stretchMode == 0 || rate.stretchMode == 1) && rate.fallbackMode == 2;
                    const float speedMin = narrow ? 0.1f : 0.01f;
                    const float speedMax = narrow ? 6.0f : 20.0f;
                    // Writing the ranges negated also catches NaN. A value outside them is logged
                    // and still stored.
                    if (!(rate.speed >= speedMin && rate.speed <= speedMax) ||
                        !(rate.pitch >= 0.25f && rate.pitch <= 4.0f)) {
                        __android_log_print(ANDROID_LOG_WARN, kTag, "bad parameters speed %f, pitch %f",
                                            static_cast<double>(rate.speed), static_cast<double>(rate.pitch));
                    }
                    t.playbackRate = rate;
                    break;
                }
                default:
                    QF_AUDIO_FATAL(kTag, "setParameter timestretch: bad param %d", param);
            }
            break;

        default:
            QF_AUDIO_FATAL(kTag, "setParameter: bad target %d", target);
    }
}

// Unlike the setters, this answers 0 for an unknown name instead of stopping the program.
size_t AudioMixer::getUnreleasedFrames(int name) const {
    const int n = name - TRACK0;
    if (n < 0 || n >= static_cast<int>(MAX_NUM_TRACKS) || !(trackNamesInUse & (1u << n))) return 0;
    const AudioResampler* resampler = tracks[n].resampler;
    return resampler != nullptr ? static_cast<size_t>(resampler->getUnreleasedFrames()) : 0;
}

// The hook is processValidate after a change, and otherwise the routine that was chosen last.
void AudioMixer::process(int64_t presentationTime) {
    (this->*processHook)(presentationTime);
}

int64_t AudioMixer::ptsAfter(int64_t presentationTime, size_t frames) const {
    // An invalid time stays invalid instead of turning into a number that looks real. Otherwise,
    // 480 frames at a rate of 48000 add a hundredth of kLocalTimeFreq.
    if (presentationTime == AudioBufferProvider::kInvalidPTS) return presentationTime;
    return presentationTime +
           static_cast<int64_t>(static_cast<uint64_t>(frames) * kLocalTimeFreq / sampleRate);
}

// Returns the tracks of the mask that write to the same buffer as its highest one. The mask must
// not be 0. If tracks 0 and 2 write to one buffer and 1 to another, 0b111 gives 0b101 and the
// remaining 0b010 gives itself. The result contains the highest track, so callers that strip it
// from their mask come to an end.
uint32_t AudioMixer::groupOf(uint32_t mask) const {
    const void* buffer = tracks[highestIndex(mask)].outputBuffer;
    uint32_t group = 0;
    for (uint32_t m = mask; m != 0;) {
        const int j = highestIndex(m);
        m &= ~(1u << j);
        if (tracks[j].outputBuffer == buffer) group |= 1u << j;
    }
    return group;
}

// ---- Choosing the routines ----

AudioMixer::hook_t AudioMixer::getTrackHook(int trackType, uint32_t channelCount,
                                            audio_format_t mixerInFormat, audio_format_t /*mixerOutFormat*/) {
    if (trackType == TRACKTYPE_NOP) return &AudioMixer::trackNop;
    // 16-bit input into a stereo mix has routines of its own. Other layouts get templates whose
    // channel count is fixed at compile time.
    if (channelCount == 2 && mixerInFormat == AUDIO_FORMAT_PCM_16_BIT) {
        switch (trackType) {
            case TRACKTYPE_RESAMPLE:
                return &AudioMixer::trackGenericResample;
            case TRACKTYPE_NORESAMPLEMONO:
                return &AudioMixer::track16BitsMono;
            case TRACKTYPE_NORESAMPLE:
                return &AudioMixer::track16BitsStereo;
            default:
                QF_AUDIO_FATAL(kTag, "bad trackType: %d", trackType);
        }
    }
    QF_AUDIO_FATAL_IF(channelCount > MAX_NUM_CHANNELS, kTag, "channelCount > MAX_NUM_CHANNELS");
    switch (trackType) {
        case TRACKTYPE_NORESAMPLEMONO:
            QF_AUDIO_FATAL_IF(mixerInFormat != AUDIO_FORMAT_PCM_16_BIT, kTag, "bad mixerInFormat: %#x",
                              mixerInFormat);
            return selectNoResample<MIXTYPE_MONOEXPAND>(channelCount);
        case TRACKTYPE_NORESAMPLE:
            QF_AUDIO_FATAL_IF(mixerInFormat != AUDIO_FORMAT_PCM_16_BIT, kTag, "bad mixerInFormat: %#x",
                              mixerInFormat);
            return selectNoResample<MIXTYPE_MULTI>(channelCount);
        default:
            // The resamplers make stereo only; resampling into other layouts is refused before this.
            QF_AUDIO_FATAL(kTag, "bad trackType: %d", trackType);
    }
}

template <int MIXTYPE>
AudioMixer::hook_t AudioMixer::selectNoResample(uint32_t channelCount) {
    // Turns the count known at run time into a template argument. 0 is fatal here as well, though
    // processValidate has ruled it out before.
    switch (channelCount) {
        case 1:
            return &AudioMixer::trackNoResample<MIXTYPE, 1>;
        case 2:
            return &AudioMixer::trackNoResample<MIXTYPE, 2>;
        case 3:
            return &AudioMixer::trackNoResample<MIXTYPE, 3>;
        case 4:
            return &AudioMixer::trackNoResample<MIXTYPE, 4>;
        case 5:
            return &AudioMixer::trackNoResample<MIXTYPE, 5>;
        case 6:
            return &AudioMixer::trackNoResample<MIXTYPE, 6>;
        case 7:
            return &AudioMixer::trackNoResample<MIXTYPE, 7>;
        case 8:
            return &AudioMixer::trackNoResample<MIXTYPE, 8>;
        default:
            QF_AUDIO_FATAL(kTag, "channelCount > MAX_NUM_CHANNELS");
    }
}

AudioMixer::process_hook_t AudioMixer::getProcessHook(int processType, uint32_t channelCount,
                                                      audio_format_t mixerInFormat,
                                                      audio_format_t mixerOutFormat) {
    QF_AUDIO_FATAL_IF(processType != PROCESSTYPE_NORESAMPLEONETRACK, kTag, "bad processType: %d",
                      processType);
    // The stereo routine decides between float and 16-bit output itself, so the output format
    // matters only for the templates below.
    if (channelCount == 2 && mixerInFormat == AUDIO_FORMAT_PCM_16_BIT) {
        return &AudioMixer::processOneTrack16BitsStereoNoResampling;
    }
    QF_AUDIO_FATAL_IF(channelCount > MAX_NUM_CHANNELS, kTag, "channelCount > MAX_NUM_CHANNELS");
    QF_AUDIO_FATAL_IF(mixerInFormat != AUDIO_FORMAT_PCM_16_BIT, kTag, "bad mixerInFormat: %#x",
                      mixerInFormat);
    switch (mixerOutFormat) {
        case AUDIO_FORMAT_PCM_FLOAT:
            return selectOneTrack<float>(channelCount);
        case AUDIO_FORMAT_PCM_16_BIT:
            return selectOneTrack<int16_t>(channelCount);
        default:
            QF_AUDIO_FATAL(kTag, "bad mixerOutFormat: %#x", mixerOutFormat);
    }
}

template <typename TO>
AudioMixer::process_hook_t AudioMixer::selectOneTrack(uint32_t channelCount) {
    // processNoResampleOneTrack neither clears the output buffer nor converts it afterwards, so
    // its kernel has to store finished samples instead of adding to what is there.
    constexpr int M = MIXTYPE_MULTI_SAVEONLY;
    switch (channelCount) {
        case 1:
            return &AudioMixer::processNoResampleOneTrack<M, 1, TO, int16_t>;
        case 2:
            return &AudioMixer::processNoResampleOneTrack<M, 2, TO, int16_t>;
        case 3:
            return &AudioMixer::processNoResampleOneTrack<M, 3, TO, int16_t>;
        case 4:
            return &AudioMixer::processNoResampleOneTrack<M, 4, TO, int16_t>;
        case 5:
            return &AudioMixer::processNoResampleOneTrack<M, 5, TO, int16_t>;
        case 6:
            return &AudioMixer::processNoResampleOneTrack<M, 6, TO, int16_t>;
        case 7:
            return &AudioMixer::processNoResampleOneTrack<M, 7, TO, int16_t>;
        case 8:
            return &AudioMixer::processNoResampleOneTrack<M, 8, TO, int16_t>;
        default:
            QF_AUDIO_FATAL(kTag, "channelCount > MAX_NUM_CHANNELS");
    }
}

void AudioMixer::convertMixerFormat(void* out, audio_format_t mixerOutFormat, const int32_t* in,
                                    audio_format_t mixerInFormat, size_t sampleCount) {
    // sampleCount counts single samples, that is frames times channels.
    QF_AUDIO_FATAL_IF(mixerInFormat != AUDIO_FORMAT_PCM_16_BIT, kTag, "bad mixerInFormat: %#x",
                      mixerInFormat);
    switch (mixerOutFormat) {
        case AUDIO_FORMAT_PCM_FLOAT:
            memcpy_to_float_from_q4_27(static_cast<float*>(out), in, sampleCount);
            break;
        case AUDIO_FORMAT_PCM_16_BIT:
            toI16FromQ4_27(static_cast<int16_t*>(out), in, sampleCount);
            break;
        default:
            QF_AUDIO_FATAL(kTag, "bad mixerOutFormat: %#x", mixerOutFormat);
    }
}

void AudioMixer::chooseOneTrackRoutine(uint32_t enabledMask) {
    // Expects a mask with exactly one bit set.
    const track_t& t = tracks[__builtin_ctz(enabledMask)];
    processHook =
        getProcessHook(PROCESSTYPE_NORESAMPLEONETRACK, t.outChannelCount, t.mixerInFormat, t.outFormat);
}

// Brings activeMask up to date, picks the routines, runs this call with them and then looks at the
// gains once more. Whatever it leaves in processHook serves the following calls until a setter
// invalidates again.
void AudioMixer::processValidate(int64_t presentationTime) {
    if (changedTracks == 0) {
        __android_log_print(ANDROID_LOG_WARN, kTag, "in process__validate() but nothing's invalid");
    }
    // Visits just the changed tracks; the bits of the others in activeMask are still right.
    for (uint32_t changed = changedTracks; changed != 0;) {
        const int i = __builtin_ctz(changed);
        changed &= ~(1u << i);
        if (tracks[i].enabled) {
            activeMask |= 1u << i;
        } else {
            activeMask &= ~(1u << i);
        }
    }
    changedTracks = 0;

    // Broader than its name: it stays true for multichannel tracks whose input and output counts
    // match, and getProcessHook then picks a template by channel count. Resampling, an aux send or
    // mono input turns it off.
    bool all16BitsStereoNoResample = true;
    bool resampling = false;
    bool volumeRamp = false;
    const uint32_t enabled = activeMask;
    const int countActiveTracks = __builtin_popcount(enabled);
    for (uint32_t en = enabled; en != 0;) {
        const int i = __builtin_ctz(en);
        en &= ~(1u << i);
        track_t& t = tracks[i];
        QF_AUDIO_FATAL_IF(t.channelCount > MAX_NUM_CHANNELS || t.outChannelCount > MAX_NUM_CHANNELS, kTag,
                          "channelCount > MAX_NUM_CHANNELS");
        QF_AUDIO_FATAL_IF(t.channelCount == 0 || t.outChannelCount == 0, kTag, "track %d: no channels", i);
        QF_AUDIO_FATAL_IF(t.outputBuffer == nullptr, kTag, "track %d: no main buffer", i);
        QF_AUDIO_FATAL_IF(t.outFormat != AUDIO_FORMAT_PCM_16_BIT && t.outFormat != AUDIO_FORMAT_PCM_FLOAT,
                          kTag, "bad mixerOutFormat: %#x", t.outFormat);

        // The low bits hold the channel count less one, so stereo input gives 1, and the flags are
        // added above them.
        uint32_t needs = t.channelCount - 1u;
        if (t.doesResample()) needs |= NEEDS_RESAMPLE;
        if (t.auxGainInt != 0 && t.auxOutput != nullptr) needs |= NEEDS_AUX;
        if (t.isRamping()) {
            // A ramping track is not muted even at gain 0, since it may be on its way up. A
            // resampling track is not muted either: its routine is what pulls its input, so an
            // idle one would stop its time.
            volumeRamp = true;
        } else if (!t.doesResample() && t.gainInt[0] == 0 && t.gainInt[1] == 0) {
            needs |= NEEDS_MUTE;
        }
        t.needFlags = needs;

        if (needs & NEEDS_MUTE) {
            // The mixing loops still take and release this track's buffers; just the adding falls
            // away.
            t.trackHook = &AudioMixer::trackNop;
            continue;
        }
        if (needs & NEEDS_AUX) all16BitsStereoNoResample = false;
        if (needs & NEEDS_RESAMPLE) {
            all16BitsStereoNoResample = false;
            resampling = true;
            QF_AUDIO_FATAL_IF(t.outChannelCount != 2, kTag,
                              "track %d: resampling needs a stereo mix, not %u channels", i,
                              t.outChannelCount);
            t.trackHook = getTrackHook(TRACKTYPE_RESAMPLE, t.outChannelCount, t.mixerInFormat, t.outFormat);
        } else if (t.channelCount == 1 && t.outChannelCount > 1) {
            all16BitsStereoNoResample = false;
            t.trackHook =
                getTrackHook(TRACKTYPE_NORESAMPLEMONO, t.outChannelCount, t.mixerInFormat, t.outFormat);
        } else {
            // Apart from spreading mono, input frames are read with the mix's channel count.
            QF_AUDIO_FATAL_IF(t.channelCount != t.outChannelCount, kTag,
                              "track %d: %u input channels cannot be mixed into %u", i, t.channelCount,
                              t.outChannelCount);
            if (t.channelCount == 1) all16BitsStereoNoResample = false;
            t.trackHook = getTrackHook(TRACKTYPE_NORESAMPLE, t.outChannelCount, t.mixerInFormat, t.outFormat);
        }
    }

    processHook = &AudioMixer::processNop;
    if (enabled != 0) {
        // Made on first need and sized for MAX_NUM_CHANNELS, so a later change of layout fits
        // without a new allocation. The second buffer is given back once no track resamples.
        if (!outputTemp) outputTemp.reset(new int32_t[MAX_NUM_CHANNELS * framesPerCall]);
        if (resampling) {
            if (!resampleTemp) resampleTemp.reset(new int32_t[MAX_NUM_CHANNELS * framesPerCall]);
            processHook = &AudioMixer::processGenericResampling;
        } else {
            resampleTemp.reset();
            processHook = &AudioMixer::processGenericNoResampling;
            // A lone track can be written straight to the output without the 32-bit sum. Ramps are
            // kept out because the stereo one-track routine reads constant gains.
            if (all16BitsStereoNoResample && !volumeRamp && countActiveTracks == 1 &&
                !(tracks[__builtin_ctz(enabled)].needFlags & NEEDS_MUTE)) {
                chooseOneTrackRoutine(enabled);
            }
        }
    }

    (this->*processHook)(presentationTime);

    // The ramps have moved on: tracks that came to rest at 0 stop costing anything.
    if (enabled != 0) {
        // Chooses again from what the call left behind, without another validation. A lone stereo
        // track that faded to 0 gets processNop for the next call; one that faded to 0.5 gets the
        // one-track routine its ramp had ruled out.
        bool allMuted = true;
        volumeRamp = false;
        for (uint32_t en = enabled; en != 0;) {
            const int i = __builtin_ctz(en);
            en &= ~(1u << i);
            track_t& t = tracks[i];
            // Tests the integer gains, so a float gain too small for 4.12 also counts as silent.
            if (!t.doesResample() && !t.isRamping() && t.gainInt[0] == 0 && t.gainInt[1] == 0) {
                t.needFlags |= NEEDS_MUTE;
                t.trackHook = &AudioMixer::trackNop;
            } else {
                allMuted = false;
            }
            if (t.isRamping()) volumeRamp = true;
        }
        if (allMuted) {
            processHook = &AudioMixer::processNop;
        } else if (all16BitsStereoNoResample && countActiveTracks == 1 && !volumeRamp) {
            chooseOneTrackRoutine(enabled);
        }
    }
}

// ---- Track routines ----

void AudioMixer::trackNop(track_t*, int32_t*, size_t, int32_t*, int32_t*) {}

// Adds 16-bit samples times 4.12 gains into the 4.27 sum, saturating. Sample 1000 at gain 2048
// adds 2048000, which is 500 after the final shift by 12. The constant-gain case is split by aux
// so that its loops carry no test per frame.
void AudioMixer::track16BitsStereo(track_t* t, int32_t* out, size_t frameCount, int32_t*, int32_t* aux) {
    const int16_t* in = t->cursor;
    if (t->isRamping() || (aux != nullptr && t->auxStepInt != 0)) {
        int32_t vl = t->rampGainInt[0];
        int32_t vr = t->rampGainInt[1];
        int32_t va = t->rampAuxInt;
        const int32_t tl = t->gainInt[0] << 16;
        const int32_t tr = t->gainInt[1] << 16;
        const int32_t ta = t->auxGainInt << 16;
        for (size_t f = 0; f < frameCount; ++f) {
            const int32_t l = in[2 * f];
            const int32_t r = in[2 * f + 1];
            if (aux != nullptr) {
                // The extra shift halves the gain in place of the sum. For 1000 and 3000 at unity
                // this adds 4000 * 2048 = 8192000, the mean 2000 in 4.27.
                aux[f] = add_sat32(aux[f], (l + r) * (va >> 17));
                advanceRamp(va, t->auxStepInt, ta);
            }
            out[2 * f] = add_sat32(out[2 * f], l * (vl >> 16));
            out[2 * f + 1] = add_sat32(out[2 * f + 1], r * (vr >> 16));
            advanceRamp(vl, t->rampStepInt[0], tl);
            advanceRamp(vr, t->rampStepInt[1], tr);
        }
        t->rampGainInt[0] = vl;
        t->rampGainInt[1] = vr;
        if (aux != nullptr) t->rampAuxInt = va;
        // Looks for the end of the ramp after the whole piece, so the caller's choice of piece
        // length decides where ramps may end.
        t->adjustVolumeRamp(aux != nullptr);
    } else {
        const int32_t vl = t->gainInt[0];
        const int32_t vr = t->gainInt[1];
        if (aux != nullptr) {
            const int32_t va = t->auxGainInt;
            for (size_t f = 0; f < frameCount; ++f) {
                const int32_t l = in[2 * f];
                const int32_t r = in[2 * f + 1];
                aux[f] = add_sat32(aux[f], va * ((l + r) >> 1));
                out[2 * f] = add_sat32(out[2 * f], l * vl);
                out[2 * f + 1] = add_sat32(out[2 * f + 1], r * vr);
            }
        } else {
            for (size_t f = 0; f < frameCount; ++f) {
                out[2 * f] = add_sat32(out[2 * f], in[2 * f] * vl);
                out[2 * f + 1] = add_sat32(out[2 * f + 1], in[2 * f + 1] * vr);
            }
        }
    }
    // Lets the next piece from the same provider buffer start where this one stopped.
    t->cursor = in + 2 * frameCount;
}

// Spreads one input sample over both sides, each with its own gain.
void AudioMixer::track16BitsMono(track_t* t, int32_t* out, size_t frameCount, int32_t*, int32_t* aux) {
    const int16_t* in = t->cursor;
    if (t->isRamping() || (aux != nullptr && t->auxStepInt != 0)) {
        int32_t vl = t->rampGainInt[0];
        int32_t vr = t->rampGainInt[1];
        int32_t va = t->rampAuxInt;
        const int32_t tl = t->gainInt[0] << 16;
        const int32_t tr = t->gainInt[1] << 16;
        const int32_t ta = t->auxGainInt << 16;
        for (size_t f = 0; f < frameCount; ++f) {
            const int32_t s = in[f];
            if (aux != nullptr) {
                // The send takes the one sample as it is, with no mean to form, so the shift is 16
                // and not 17.
                aux[f] = add_sat32(aux[f], s * (va >> 16));
                advanceRamp(va, t->auxStepInt, ta);
            }
            out[2 * f] = add_sat32(out[2 * f], s * (vl >> 16));
            out[2 * f + 1] = add_sat32(out[2 * f + 1], s * (vr >> 16));
            advanceRamp(vl, t->rampStepInt[0], tl);
            advanceRamp(vr, t->rampStepInt[1], tr);
        }
        t->rampGainInt[0] = vl;
        t->rampGainInt[1] = vr;
        if (aux != nullptr) t->rampAuxInt = va;
        t->adjustVolumeRamp(aux != nullptr);
    } else {
        const int32_t vl = t->gainInt[0];
        const int32_t vr = t->gainInt[1];
        const int32_t va = t->auxGainInt;
        for (size_t f = 0; f < frameCount; ++f) {
            const int32_t s = in[f];
            if (aux != nullptr) aux[f] = add_sat32(aux[f], s * va);
            out[2 * f] = add_sat32(out[2 * f], s * vl);
            out[2 * f + 1] = add_sat32(out[2 * f + 1], s * vr);
        }
    }
    // A mono frame is a single sample, so the cursor moves by the frame count alone.
    t->cursor = in + frameCount;
}

// Covers a whole call at once, because the resampler pulls its own input. It goes one of three
// ways: a ramp inside the resampler, a separate gain stage when there is an aux send, or constant
// gains given to the resampler.
void AudioMixer::trackGenericResample(track_t* t, int32_t* out, size_t frameCount, int32_t* temp,
                                      int32_t* aux) {
    AudioResampler* resampler = t->resampler;
    if (resampler->getInSampleRate() != static_cast<int32_t>(t->sourceRate)) {
        resampler->setSampleRate(static_cast<int32_t>(t->sourceRate));
    }
    if (aux == nullptr && t->isRamping()) {
        // The ramp rides in the resampler's own loop rather than in a second pass over a buffer of resampled
        // frames.
        AudioResampler::VolumeRamp ramp{{t->rampGainInt[0], t->rampGainInt[1]},
                                        {t->rampStepInt[0], t->rampStepInt[1]},
                                        {t->gainInt[0] << 16, t->gainInt[1] << 16}};
        const size_t written = resampler->resampleWithRamp(out, frameCount, t->inputProvider(), ramp);
        // Frames the provider could not give move the ramp on all the same.
        ramp.advance(frameCount - written);
        // The positions go back to the track before the end check, which reads them there and runs
        // once for the call.
        t->rampGainInt[0] = ramp.gain[0];
        t->rampGainInt[1] = ramp.gain[1];
        t->adjustVolumeRamp(false);
    } else if (aux != nullptr) {
        // The send needs the resampled samples themselves.
        resampler->setVolume(UNITY_GAIN_FLOAT, UNITY_GAIN_FLOAT);
        // resample adds to what the buffer holds, as the direct path below relies on to sum into
        // the mix, so the scratch buffer has to start at 0.
        std::memset(temp, 0, frameCount * 2 * sizeof(int32_t));
        resampler->resample(temp, frameCount, t->inputProvider());
        if (t->isRamping() || (aux != nullptr && t->auxStepInt != 0)) {
            volumeRampStereo(t, out, frameCount, temp, aux);
        } else {
            volumeStereo(t, out, frameCount, temp, aux);
        }
    } else {
        // The integer gains, exactly: n / 4096 comes back as n from the resampler's rounding.
        resampler->setVolume(float_from_u4_12(static_cast<uint16_t>(t->gainInt[0])),
                             float_from_u4_12(static_cast<uint16_t>(t->gainInt[1])));
        // Adds straight into the group's sum, with no scratch buffer.
        resampler->resample(out, frameCount, t->inputProvider());
    }
}

template <int MIXTYPE, int NCHAN>
void AudioMixer::trackNoResample(track_t* t, int32_t* out, size_t frameCount, int32_t*, int32_t* aux) {
    const int16_t* in = t->cursor;
    mixTrack<MIXTYPE, NCHAN, true>(out, frameCount, in, aux, t);
    // Mono expansion reads one sample per frame however many channels it fills; otherwise a frame
    // is NCHAN samples.
    t->cursor = in + frameCount * (MIXTYPE == MIXTYPE_MONOEXPAND ? 1 : NCHAN);
}

// ---- Mix routines ----

void AudioMixer::processNop(int64_t presentationTime) {
    // Writes silence to the groups' buffers. With no active track there is no group, and nothing
    // is written.
    for (uint32_t e0 = activeMask; e0 != 0;) {
        const uint32_t group = groupOf(e0);
        e0 &= ~group;
        const track_t& t1 = tracks[highestIndex(group)];
        // The group's highest track supplies layout and format for the whole buffer, so tracks
        // that share one need equal output settings. Zero bytes are silence in both 16-bit and
        // float.
        std::memset(t1.outputBuffer, 0,
                    framesPerCall * t1.outChannelCount * audio_bytes_per_sample(t1.outFormat));
        // Time goes on for silent tracks: their frames are taken and dropped.
        for (uint32_t m = group; m != 0;) {
            const int j = highestIndex(m);
            m &= ~(1u << j);
            track_t& t = tracks[j];
            AudioBufferProvider* provider = t.inputProvider();
            if (provider == nullptr) continue;
            // A provider may deliver less than it is asked for: 256 frames may come as 100, 100
            // and 56. An empty answer ends the track's turn.
            for (size_t done = 0; done < framesPerCall;) {
                t.buffer.raw = nullptr;
                t.buffer.frameCount = framesPerCall - done;
                provider->getNextBuffer(&t.buffer, ptsAfter(presentationTime, done));
                if (t.buffer.raw == nullptr || t.buffer.frameCount == 0) {
                    if (t.buffer.raw != nullptr) provider->releaseBuffer(&t.buffer);
                    break;
                }
                // Caps a provider that returned too much, so that what is released matches what
                // was taken.
                t.buffer.frameCount = std::min(t.buffer.frameCount, framesPerCall - done);
                done += t.buffer.frameCount;
                provider->releaseBuffer(&t.buffer);
            }
            // The buffer has been released, so its pointer must not outlive the loop.
            t.buffer = {};
        }
    }
}

// Track by track over the whole call into one 4.27 buffer: the constant-gain kernels run over whole
// provider buffers. Ramps still end (adjustVolumeRamp) at the same block boundaries as they always have,
// which keeps the gains they leave behind.
void AudioMixer::processGenericNoResampling(int64_t presentationTime) {
    int32_t* const mix = outputTemp.get();
    for (uint32_t e0 = activeMask; e0 != 0;) {
        const uint32_t group = groupOf(e0);
        e0 &= ~group;
        const track_t& t1 = tracks[highestIndex(group)];
        const size_t outChannels = t1.outChannelCount;
        // One sum buffer serves the groups one after another, so it is cleared for each.
        std::memset(mix, 0, framesPerCall * outChannels * sizeof(int32_t));
        for (uint32_t m = group; m != 0;) {
            const int j = highestIndex(m);
            m &= ~(1u << j);
            track_t& t = tracks[j];
            int32_t* const aux = (t.needFlags & NEEDS_AUX) ? t.auxOutput : nullptr;
            AudioBufferProvider* provider = t.inputProvider();
            for (size_t done = 0; done < framesPerCall;) {
                // With a null provider the pointer simply stays null, and the track counts as dry
                // below.
                t.buffer.raw = nullptr;
                t.buffer.frameCount = framesPerCall - done;
                if (provider != nullptr) provider->getNextBuffer(&t.buffer, ptsAfter(presentationTime, done));
                if (t.buffer.raw == nullptr || t.buffer.frameCount == 0) {
                    // Dry: out of the mix for the rest of this call.
                    if (t.buffer.raw != nullptr) provider->releaseBuffer(&t.buffer);
                    break;
                }
                const size_t n = std::min(t.buffer.frameCount, framesPerCall - done);
                t.buffer.frameCount = n;
                t.cursor = t.buffer.i16();
                // Comparing the hook picks out 16-bit stereo, which without an aux send has
                // kernels that take a whole provider buffer at once.
                if (t.trackHook == &AudioMixer::track16BitsStereo && aux == nullptr) {
                    if (t.isRamping()) {
                        mixRampedStereo16(t, mix + done * 2, t.cursor, n, done);
                    } else {
                        mixStereo16(mix + done * 2, t.cursor, n, t.gainInt[0], t.gainInt[1]);
                    }
                } else if (t.isRamping() || (aux != nullptr && t.auxStepInt != 0)) {
                    for (size_t k = done; k < done + n;) {
                        // Pieces are cut at multiples of BLOCKSIZE counted from the start of the
                        // call, not of the provider buffer, so a ramp ends on the same frame
                        // however the input is split. Were BLOCKSIZE 16, a buffer covering frames
                        // 10 to 39 would run as 10 to 15, 16 to 31 and 32 to 39. Once the ramp has
                        // ended, the hook takes its constant path for the remaining pieces.
                        const size_t end = std::min(done + n, (k / BLOCKSIZE + 1) * BLOCKSIZE);
                        t.trackHook(&t, mix + k * outChannels, end - k, nullptr,
                                    aux != nullptr ? aux + k : nullptr);
                        k = end;
                    }
                } else {
                    t.trackHook(&t, mix + done * outChannels, n, nullptr,
                                aux != nullptr ? aux + done : nullptr);
                }
                done += n;
                // Comes after the mixing, because the cursor reads from the provider's memory.
                provider->releaseBuffer(&t.buffer);
            }
            t.buffer = {};
        }
        // This is the conversion convertMixerFormat would make for 16-bit output, called directly.
        if (t1.outFormat == AUDIO_FORMAT_PCM_16_BIT && t1.mixerInFormat == AUDIO_FORMAT_PCM_16_BIT) {
            toI16FromQ4_27(static_cast<int16_t*>(t1.outputBuffer), mix, framesPerCall * outChannels);
        } else {
            convertMixerFormat(t1.outputBuffer, t1.outFormat, mix, t1.mixerInFormat,
                               framesPerCall * outChannels);
        }
    }
}

// Sums each group as processGenericNoResampling does, but lets resampling tracks run through the
// call in one go. The scratch buffer is shared, since tracks are mixed one after another.
void AudioMixer::processGenericResampling(int64_t presentationTime) {
    int32_t* const outTemp = outputTemp.get();
    int32_t* const temp = resampleTemp.get();
    for (uint32_t e0 = activeMask; e0 != 0;) {
        const uint32_t group = groupOf(e0);
        e0 &= ~group;
        const track_t& t1 = tracks[highestIndex(group)];
        const size_t outChannels = t1.outChannelCount;
        std::memset(outTemp, 0, framesPerCall * outChannels * sizeof(int32_t));
        for (uint32_t m = group; m != 0;) {
            const int j = highestIndex(m);
            m &= ~(1u << j);
            track_t& t = tracks[j];
            int32_t* aux = (t.needFlags & NEEDS_AUX) ? t.auxOutput : nullptr;
            AudioBufferProvider* provider = t.inputProvider();
            if (provider == nullptr) continue;
            if (t.needFlags & NEEDS_RESAMPLE) {
                // The resampler requests its input itself, so it gets the call's start time before
                // it runs.
                t.resampler->setPTS(presentationTime);
                t.trackHook(&t, outTemp, framesPerCall, temp, aux);
                continue;
            }
            for (size_t done = 0; done < framesPerCall;) {
                t.buffer.raw = nullptr;
                t.buffer.frameCount = framesPerCall - done;
                provider->getNextBuffer(&t.buffer, ptsAfter(presentationTime, done));
                if (t.buffer.raw == nullptr || t.buffer.frameCount == 0) {
                    if (t.buffer.raw != nullptr) provider->releaseBuffer(&t.buffer);
                    break;
                }
                const size_t n = std::min(t.buffer.frameCount, framesPerCall - done);
                t.cursor = t.buffer.i16();
                // The piece is the whole provider buffer, so a ramp's end is checked once per
                // buffer here, not every BLOCKSIZE frames.
                t.trackHook(&t, outTemp + done * outChannels, n, temp, aux != nullptr ? aux + done : nullptr);
                done += n;
                t.buffer.frameCount = n;
                provider->releaseBuffer(&t.buffer);
            }
            t.buffer = {};
        }
        convertMixerFormat(t1.outputBuffer, t1.outFormat, outTemp, t1.mixerInFormat,
                           framesPerCall * outChannels);
    }
}

// Writes the only active track directly to the output. There is no sum to clear or convert, so
// every frame of the call has to be stored, with silence where input is lacking.
void AudioMixer::processOneTrack16BitsStereoNoResampling(int64_t presentationTime) {
    const int i = __builtin_ctz(activeMask);
    track_t& t = tracks[i];
    AudioBufferProvider* provider = t.inputProvider();
    const bool floatOut = t.outFormat == AUDIO_FORMAT_PCM_FLOAT;
    auto* out16 = static_cast<int16_t*>(t.outputBuffer);
    auto* outFloat = static_cast<float*>(t.outputBuffer);
    const int32_t vl = t.gainInt[0];
    const int32_t vr = t.gainInt[1];
    const bool clamp = vl > UNITY_GAIN_INT || vr > UNITY_GAIN_INT;

    for (size_t done = 0; done < framesPerCall;) {
        t.buffer.raw = nullptr;
        t.buffer.frameCount = framesPerCall - done;
        if (provider != nullptr) provider->getNextBuffer(&t.buffer, ptsAfter(presentationTime, done));
        const int16_t* in = t.buffer.i16();
        // A stereo 16-bit frame is 4 bytes, and this routine requires buffers to start on such a
        // boundary.
        const bool misaligned = in != nullptr && (reinterpret_cast<uintptr_t>(in) & 3) != 0;
        if (in == nullptr || t.buffer.frameCount == 0 || misaligned) {
            if (misaligned) {
                __android_log_print(
                    ANDROID_LOG_ERROR, kTag,
                    "process__OneTrack16BitsStereoNoResampling: misaligned buffer %p track %d, "
                    "channels %d, needs %08x, volume %08x vfl %f vfr %f",
                    static_cast<const void*>(in), i, t.channelCount, t.needFlags,
                    (static_cast<uint32_t>(static_cast<uint16_t>(vr)) << 16) | static_cast<uint16_t>(vl),
                    static_cast<double>(t.gain[0]), static_cast<double>(t.gain[1]));
            }
            // Counted in samples. The output pointers have already moved past the finished frames,
            // so the fill starts right behind them.
            const size_t rest = (framesPerCall - done) * 2;
            if (floatOut) {
                std::fill(outFloat, outFloat + rest, 0.0f);
            } else {
                std::fill(out16, out16 + rest, int16_t{0});
            }
            // A misaligned buffer's frames are dropped; silence stands in for them.
            if (in != nullptr) {
                t.buffer.frameCount = std::min(t.buffer.frameCount, framesPerCall - done);
                provider->releaseBuffer(&t.buffer);
            }
            break;
        }
        const size_t n = std::min(t.buffer.frameCount, framesPerCall - done);
        if (floatOut) {
            for (size_t k = 0; k < n; ++k) {
                // A 16-bit sample times a 4.12 gain is a 4.27 value, which is scaled to float
                // without passing through 16 bits.
                outFloat[2 * k] = float_from_q4_27(in[2 * k] * vl);
                outFloat[2 * k + 1] = float_from_q4_27(in[2 * k + 1] * vr);
            }
            outFloat += 2 * n;
        } else if (clamp) {
            for (size_t k = 0; k < n; ++k) {
                out16[2 * k] = clamp16_from_q4_27(in[2 * k] * vl);
                out16[2 * k + 1] = clamp16_from_q4_27(in[2 * k + 1] * vr);
            }
            out16 += 2 * n;
        } else {
            // At most unity a product cannot leave 16 bits.
            for (size_t k = 0; k < n; ++k) {
                // 20000 at gain 2048 gives 40960000 >> 12 = 10000, and -32768 at unity comes back
                // as -32768.
                out16[2 * k] = static_cast<int16_t>((in[2 * k] * vl) >> 12);
                out16[2 * k + 1] = static_cast<int16_t>((in[2 * k + 1] * vr) >> 12);
            }
            out16 += 2 * n;
        }
        done += n;
        t.buffer.frameCount = n;
        provider->releaseBuffer(&t.buffer);
    }
    t.buffer = {};
}

// The one-track routine for layouts other than stereo, with the output type and channel count
// fixed at compile time. It stores directly like the stereo one, and fills the remainder of the
// call with silence when the input runs dry.
template <int MIXTYPE, int NCHAN, typename TO, typename TI>
void AudioMixer::processNoResampleOneTrack(int64_t presentationTime) {
    track_t& t = tracks[__builtin_ctz(activeMask)];
    AudioBufferProvider* provider = t.inputProvider();
    TO* out = static_cast<TO*>(t.outputBuffer);
    int32_t* aux = (t.needFlags & NEEDS_AUX) ? t.auxOutput : nullptr;
    const bool ramp = t.isRamping() || (aux != nullptr && t.auxStepInt != 0);

    for (size_t done = 0; done < framesPerCall;) {
        t.buffer.raw = nullptr;
        t.buffer.frameCount = framesPerCall - done;
        if (provider != nullptr) provider->getNextBuffer(&t.buffer, ptsAfter(presentationTime, done));
        const TI* in = static_cast<const TI*>(t.buffer.raw);
        // Frames of an odd channel count start at any multiple of the sample size; only that is required.
        const bool misaligned = in != nullptr && (reinterpret_cast<uintptr_t>(in) % alignof(TI)) != 0;
        if (in == nullptr || t.buffer.frameCount == 0 || misaligned) {
            if (misaligned) {
                __android_log_print(ANDROID_LOG_ERROR, kTag,
                                    "process_NoResampleOneTrack: bus error: buffer %p track %p, channels %d, "
                                    "needs %#x",
                                    static_cast<const void*>(in), static_cast<const void*>(&t),
                                    t.channelCount, t.needFlags);
            }
            std::fill(out, out + (framesPerCall - done) * NCHAN, TO{});
            if (in != nullptr) {
                t.buffer.frameCount = std::min(t.buffer.frameCount, framesPerCall - done);
                provider->releaseBuffer(&t.buffer);
            }
            break;
        }
        const size_t n = std::min(t.buffer.frameCount, framesPerCall - done);
        // ADJUST is false, so the end of a ramp is not looked for between provider buffers but
        // once, after the loop.
        mixTrack<MIXTYPE, NCHAN, false>(out, n, in, aux, &t);
        out += n * NCHAN;
        // The aux buffer has one value per frame, whatever the channel count.
        if (aux != nullptr) aux += n;
        done += n;
        t.buffer.frameCount = n;
        provider->releaseBuffer(&t.buffer);
    }
    t.buffer = {};
    if (ramp) t.adjustVolumeRamp(aux != nullptr);
}

}  // namespace internal
