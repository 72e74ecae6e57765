/*
 * Drives the audio mixer with made-up sample sources and compares what it writes with values
 * worked out here in the same integer arithmetic. A small rig owns one mixer and its output
 * buffers; a test adds tracks to it, sets gains, rates or sends, runs one or more mix calls and
 * then looks at the samples, at how far each source was read, or at the log. The last part hashes
 * whole scenes of tracks and compares the hashes with recorded ones, so the seeds, the order of
 * random draws and the order of hashing there are part of the expected values.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "QfAudioEngine/internal/AudioMixer.h"
#include "QfAudioEngine/internal/SampleConversion.h"
#include "mixer_test_support.h"

using namespace internal;
using qftest::Provider16;

namespace {

// Ticks of the mixer's local time in one second, in which presentation times are counted: n frames
// at 48000 Hz last n * kSecond / 48000 ticks.
const uint64_t kSecond = AudioMixer::kLocalTimeFreq;

// Sets the lowest `channels` bits, one for each channel: 1 gives 0x1, 2 gives 0x3, 6 gives 0x3F.
// The count must stay below 32, the width of the shifted value.
audio_channel_mask_t maskOf(size_t channels) {
    return (1u << channels) - 1;
}

// A mixer and one output buffer; tracks are set up the way the mixer controller does it.
struct Rig {
    // Both outputs are allocated whatever the format, and start with values a test would not take
    // for a mix (0x5555 and 123.0), so that a sample the mixer leaves out shows up. The parameters
    // hide the members of the same names; the sizes are computed from the parameters.
    explicit Rig(size_t frames, size_t outChannels = 2, audio_format_t outFormat = AUDIO_FORMAT_PCM_16_BIT,
                 uint32_t rate = 48000, uint32_t maxTracks = AudioMixer::MAX_NUM_TRACKS)
        : frames(frames),
          outChannels(outChannels),
          outFormat(outFormat),
          mixer(frames, rate, maxTracks),
          out16(frames * outChannels, 0x5555),
          outFloat(frames * outChannels, 123.0f) {}

    // The pointer goes to the mixer and is written through in later calls, so neither vector may
    // be resized once a track has been added.
    void* buffer() {
        return outFormat == AUDIO_FORMAT_PCM_FLOAT ? static_cast<void*>(outFloat.data()) : out16.data();
    }

    // Takes a free name, points the track at its source and at the shared output, and enables it
    // last, when the set-up is complete. Gains are not touched, so the track plays at unity until
    // volume() is called. The rig does not own the provider: it has to live as long as process()
    // is called with the track enabled.
    int add(AudioBufferProvider* provider, size_t inChannels = 2,
            audio_format_t format = AUDIO_FORMAT_PCM_16_BIT) {
        const int name = mixer.getTrackName(maskOf(inChannels), format, 0);
        EXPECT_GE(name, AudioMixer::TRACK0);
        mixer.setBufferProvider(name, provider);
        mixer.setParameter(name, AudioMixer::TRACK, AudioMixer::MAIN_BUFFER, buffer());
        mixer.setParameter(name, AudioMixer::TRACK, AudioMixer::MIXER_FORMAT,
                           AudioMixer::intValue(outFormat));
        mixer.setParameter(name, AudioMixer::TRACK, AudioMixer::MIXER_CHANNEL_MASK,
                           AudioMixer::intValue(maskOf(outChannels)));
        mixer.enable(name);
        return name;
    }
    // Sets the left and right gain, either at once or as a ramp over the next call. Channel 0 goes
    // through VOLUME0 and channel 1 through VOLUME1, each as a float passed by address.
    void volume(int name, float left, float right, bool ramp = false) {
        const int target = ramp ? AudioMixer::RAMP_VOLUME : AudioMixer::VOLUME;
        mixer.setParameter(name, target, AudioMixer::VOLUME0, &left);
        mixer.setParameter(name, target, AudioMixer::VOLUME1, &right);
    }
    // Both buffers are refilled before the mix, since results of the call before could otherwise
    // pass for new ones, for instance where a test expects the same constant sample twice.
    void process(int64_t pts = AudioBufferProvider::kInvalidPTS) {
        std::fill(out16.begin(), out16.end(), int16_t{0x5555});
        std::fill(outFloat.begin(), outFloat.end(), 123.0f);
        mixer.process(pts);
    }

    size_t frames;
    size_t outChannels;
    audio_format_t outFormat;
    AudioMixer mixer;
    std::vector<int16_t> out16;
    std::vector<float> outFloat;
};

// The expected sample for a gain in 4.12 fixed point, where 4096 is unity: 20000 at 2048 is
// 40960000 >> 12 = 10000. The shift rounds down, not toward zero: -3 at 2048 is -6144 >> 12 = -2.
// Expectations must round this way to match the mixer bit for bit.
int16_t scaled(int16_t s, int32_t gain) {
    return clamp16((s * gain) >> 12);
}

}  // namespace

// Alone at unity (the one-track routine), or with a silent companion (the block routine), over any
// buffering by the provider and frame counts that are not multiples of the block.
TEST(AudioMixerTest, SingleStereoTrackAtUnityReproducesItsInputExactly) {
    // 17 frames and 100 frames leave a partial block at the end, and a chunk of 1 makes the mixer
    // go back to its provider for each frame, so seams between provider buffers fall at every
    // position of a block.
    for (size_t frames : {256u, 100u, 17u}) {
        for (size_t chunk : {size_t{SIZE_MAX}, size_t{7}, size_t{1}}) {
            for (bool companion : {false, true}) {
                Rig rig(frames);
                Provider16 provider(qftest::randomSamples(frames * 2 * 3, 1), 2, chunk);
                rig.add(&provider);
                Provider16 other(qftest::randomSamples(frames * 2 * 3, 2), 2);
                // A gain of zero keeps the second track from changing the sum, while two enabled
                // tracks still rule out the one-track routine. Without this the noise of `other`
                // would be mixed in.
                if (companion) rig.volume(rig.add(&other), 0.0f, 0.0f);
                for (size_t call = 0; call < 3; ++call) {
                    rig.process();
                    // The source holds three calls of frames, and each call has to go on where the
                    // last one ended: with 100 frames, call 1 is compared from sample 200 on.
                    for (size_t i = 0; i < frames * 2; ++i) {
                        ASSERT_EQ(rig.out16[i], provider.samples[call * frames * 2 + i])
                            << frames << " frames, chunk " << chunk << ", companion " << companion
                            << ", call " << call << ", sample " << i;
                    }
                    // The cursor counts frames, not samples. It must stand exactly at the end of
                    // the call: a mixer that took frames ahead or failed to release them would
                    // give the right samples and still fail here.
                    EXPECT_EQ(provider.cursor, (call + 1) * frames);
                    if (companion) {
                        EXPECT_EQ(other.cursor, (call + 1) * frames);  // silent, but its time goes on
                    }
                }
            }
        }
    }
}

// A float gain becomes gain * 4096 with the fraction dropped, kept within 0 to 4096: 0.999 * 4096
// = 4091.9 gives 4091, and 1/3 gives 1365. The table also fixes the odd inputs: infinity counts as
// unity, NaN and negative gains as silence.
TEST(AudioMixerTest, GainsAreFourTwelveFixedPoint) {
    struct Case {
        float gain;
        int32_t gainInt;
    } cases[] = {
        {1.0f, 4096},
        {0.5f, 2048},
        {0.25f, 1024},
        {1.0f / 3, 1365},  // truncated
        {0.999f, 4091},
        {1.0f / 4096, 1},
        {2.0f, 4096},  // above unity is unity
        {std::numeric_limits<float>::infinity(), 4096},
        {-1.0f, 0},
        {std::numeric_limits<float>::quiet_NaN(), 0},
        {1e-40f, 0},  // subnormal
    };
    for (const Case& c : cases) {
        for (bool companion : {false, true}) {
            Rig rig(64);
            Provider16 provider(qftest::randomSamples(64 * 2, 3), 2);
            const int name = rig.add(&provider);
            // A track of zeros at unity adds nothing to the sum, so the same expected values hold
            // with it, but on the path for several tracks.
            Provider16 other(std::vector<int16_t>(64 * 2, 0), 2);
            if (companion) rig.add(&other);
            // Left gets the gain, right stays at unity, and the other way round.
            rig.volume(name, c.gain, 1.0f);
            rig.process();
            for (size_t f = 0; f < 64; ++f) {
                // The smallest gain, 1, shows the rounding: 8192 becomes 2, while -1 becomes -1
                // and not 0, because the shift rounds down. The right channel, at unity, shows
                // that the two gains do not leak into each other.
                ASSERT_EQ(rig.out16[2 * f], scaled(provider.samples[2 * f], c.gainInt))
                    << c.gain << " frame " << f;
                ASSERT_EQ(rig.out16[2 * f + 1], provider.samples[2 * f + 1]) << c.gain;
            }
        }
    }
}

// A track at zero gain must overwrite the buffer with zeros, not skip it, and must keep its place
// in time, so that it comes back at the right position when it is turned up. The source holds
// exactly the four calls of frames that are asked for.
TEST(AudioMixerTest, SilentTrackWritesZerosAndKeepsPullingFrames) {
    for (bool ramp : {false, true}) {
        Rig rig(128);
        Provider16 provider(std::vector<int16_t>(128 * 2 * 4, 1000), 2);
        const int name = rig.add(&provider);
        rig.volume(name, 0.0f, 0.0f, ramp);
        rig.process();  // silent, or ramping down to silence
        // Checks begin with the second call because with `ramp` set the first one still fades from
        // unity down to zero and is not silent.
        for (int call = 2; call <= 4; ++call) {
            rig.process();
            for (int16_t s : rig.out16) ASSERT_EQ(s, 0);
            EXPECT_EQ(provider.cursor, 128u * call);
        }
    }
}

// The mix adds samples times gain in 32 bits and narrows the sum at the end. At unity 32767 counts
// as 134213632; 16 of these make 2147418112, which still fits, and 32 do not. So the 16-track case
// tests the clamp to 16 bits and the 32-track cases the saturation of the sum, which would change
// sign if it wrapped.
TEST(AudioMixerTest, TracksOnOneBufferSumAndSaturate) {
    struct Case {
        size_t tracks;
        int16_t sample;
        int16_t mixed;
    } cases[] = {
        {2, 1000, 2000},      {2, 16383, 32766},  {2, 30000, 32767}, {2, -30000, -32768},
        {16, 32767, 32767},   {32, 32767, 32767},  // the 32-bit accumulators saturate rather than wrap
        {32, -32768, -32768},
    };
    for (const Case& c : cases) {
        Rig rig(32);
        // The providers sit behind pointers because the mixer is given their addresses: growing a
        // vector that held them by value would move them.
        std::vector<std::unique_ptr<Provider16>> providers;
        for (size_t t = 0; t < c.tracks; ++t) {
            providers.push_back(std::make_unique<Provider16>(std::vector<int16_t>(32 * 2, c.sample), 2));
            rig.add(providers.back().get());
        }
        rig.process();
        for (int16_t s : rig.out16) ASSERT_EQ(s, c.mixed) << c.tracks << " x " << c.sample;
    }

    // Unequal samples, and groups: tracks on another buffer are mixed apart.
    Rig rig(16);
    Provider16 a(qftest::randomSamples(32, 4), 2), b(qftest::randomSamples(32, 5), 2),
        c(qftest::randomSamples(32, 6), 2);
    rig.add(&a);
    rig.add(&b);
    std::vector<int16_t> elsewhere(32, 0x5555);
    const int name = rig.add(&c);
    // Replaces the buffer that add() has set. From here on `c` belongs to another group, and none
    // of it may appear in the sum of `a` and `b`, nor theirs in its buffer.
    rig.mixer.setParameter(name, AudioMixer::TRACK, AudioMixer::MAIN_BUFFER, elsewhere.data());
    rig.process();
    for (size_t i = 0; i < 32; ++i) {
        // The two samples are added as int and clamped once, so 30000 + 10000 gives 32767.
        EXPECT_EQ(rig.out16[i], clamp16(a.samples[i] + b.samples[i])) << i;
        EXPECT_EQ(elsewhere[i], c.samples[i]) << i;
    }
}

// A ramp set through the ramp-volume target lasts one call: the gain of frame k is k steps on, and the
// next call plays at the target.
TEST(AudioMixerTest, RampReachesItsTargetAfterOneCallOfFrames) {
    // With 256 frames a ramp from 0 to unity rises by exactly 16 of 4096 per frame, so frame 128
    // has gain 2048 and 20000 becomes 10000. 200 and 37 do not divide the range, which shows how
    // the step is rounded. The source gives 50 frames at a time, so the ramp also has to carry on
    // across provider buffers.
    for (size_t frames : {256u, 200u, 37u}) {
        for (bool up : {true, false}) {
            Rig rig(frames);
            Provider16 provider(std::vector<int16_t>(frames * 2 * 3, 20000), 2, 50);
            const int name = rig.add(&provider);
            if (up) rig.volume(name, 0.0f, 0.0f);
            // One call at the old gain, so that the ramp starts from a gain that has been played
            // and not from a change still waiting.
            rig.process();
            rig.volume(name, up ? 1.0f : 0.0f, up ? 1.0f : 0.0f, /*ramp=*/true);
            rig.process();
            // ((target << 16) - ramp) / frames, truncated toward zero.
            const int32_t start = up ? 0 : 4096 << 16;
            // Gains ramp with 16 more fraction bits than the 4.12 value, so small steps are not
            // lost. For 37 frames the step is 268435456 / 37 = 7255012, and 37 steps make
            // 268435444. Dropping the fraction leaves the ramp slightly short of its target and
            // never beyond it.
            const int32_t inc = (up ? 1 : -1) * ((4096 << 16) / static_cast<int32_t>(frames));
            for (size_t k = 0; k < frames; ++k) {
                // Frame 0 still has the old gain and frame k has k steps added; the target itself
                // is not reached within the call. The next call, checked below, starts exactly at
                // it.
                const int32_t gain = (start + static_cast<int32_t>(k) * inc) >> 16;
                ASSERT_EQ(rig.out16[2 * k], scaled(20000, gain))
                    << frames << (up ? " up" : " down") << " frame " << k;
                ASSERT_EQ(rig.out16[2 * k + 1], rig.out16[2 * k]);
            }
            rig.process();
            for (int16_t s : rig.out16) ASSERT_EQ(s, up ? 20000 : 0) << frames;
            EXPECT_EQ(provider.cursor, 3 * frames);
        }
    }
}

// The step here is 64 of 4096 per frame, so after 40 frames the gain stands at 1536. Run on at
// that step through another full call, it would pass zero after 24 frames and end at 1536 - 63 *
// 64 = -2496, turning the samples negative.
TEST(AudioMixerTest, RampInterruptedByADryProviderNeverPassesItsTarget) {
    Rig rig(64);
    Provider16 provider(std::vector<int16_t>(64 * 2 * 3, 20000), 2);
    provider.limit = 40;
    const int name = rig.add(&provider);
    rig.volume(name, 0.0f, 0.0f, /*ramp=*/true);  // 1 -> 0 over 64 frames, cut short at 40
    rig.process();
    // The limit counts frames from the start of the source, not per call, so raising it lets the
    // provider go on from frame 40.
    provider.limit = 64 * 3;
    rig.process();
    for (int16_t s : rig.out16) ASSERT_GE(s, 0);  // a gain below zero would turn the sample over
    rig.process();
    for (int16_t s : rig.out16) ASSERT_EQ(s, 0);
}

// A resampled track's ramp takes the whole call even when its provider gives fewer frames: it has ended by
// the next call, as a ramp of a track at the device rate ends.
TEST(AudioMixerTest, RampOfAResampledTrackEndsWithItsCallWhenItsProviderRunsDry) {
    // At 44100 Hz 30 source frames last for about 32 of the 64 output frames, so the source runs
    // out in the middle of the ramp. The second call has frames again, all of them 20000: any gain
    // left over from the unfinished ramp would be heard.
    Rig rig(64);
    Provider16 provider(std::vector<int16_t>(64 * 2 * 4, 20000), 2);
    provider.limit = 30;
    const int name = rig.add(&provider);
    rig.mixer.setParameter(name, AudioMixer::RESAMPLE, AudioMixer::SAMPLE_RATE, AudioMixer::intValue(44100));
    rig.volume(name, 0.0f, 0.0f, /*ramp=*/true);
    rig.process();
    // Frame 10 lies well before the source runs dry, at a gain of about 3456 of 4096. This shows
    // that the first call really ramped and was not silent from its start.
    EXPECT_GT(rig.out16[2 * 10], 0);  // still ramping down
    provider.limit = 64 * 4;
    rig.process();
    for (int16_t s : rig.out16) ASSERT_EQ(s, 0);
}

// Names are handed out from 4096 up, lowest free one first, and trackNames() holds one bit for
// each name in use, so 32 of them fill the mask. Asking for one more returns -1 and logs an error;
// it does not end the program.
TEST(AudioMixerTest, ThirtyThirdTrackIsRefused) {
    qftest::LogCapture log;
    Rig rig(16);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(rig.mixer.getTrackName(AUDIO_CHANNEL_OUT_STEREO, AUDIO_FORMAT_PCM_16_BIT, 0), 4096 + i);
    EXPECT_EQ(rig.mixer.trackNames(), 0xFFFFFFFFu);
    // Drops what the set-up has logged, so that the message found next comes from the refused
    // request.
    log.take();
    EXPECT_EQ(rig.mixer.getTrackName(AUDIO_CHANNEL_OUT_STEREO, AUDIO_FORMAT_PCM_16_BIT, 0), -1);
    EXPECT_TRUE(log.contains("AudioMixer: AudioMixer::getTrackName out of available tracks"));
    // A freed name is the lowest free one again.
    rig.mixer.deleteTrackName(4100);
    EXPECT_EQ(rig.mixer.getTrackName(AUDIO_CHANNEL_OUT_STEREO, AUDIO_FORMAT_PCM_16_BIT, 0), 4100);

    // The same limit with a lower maximum given to the constructor: three names, then -1.
    Rig small(16, 2, AUDIO_FORMAT_PCM_16_BIT, 48000, 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(small.mixer.getTrackName(AUDIO_CHANNEL_OUT_MONO, AUDIO_FORMAT_PCM_FLOAT, 0), 4096 + i);
    EXPECT_EQ(small.mixer.getTrackName(AUDIO_CHANNEL_OUT_MONO, AUDIO_FORMAT_PCM_FLOAT, 0), -1);

    // `small` has no free name left at this point, yet the invalid format is still what must be
    // reported, so the format has to be looked at even when the mixer is full. In the message a
    // zero is written without the 0x prefix.
    log.take();
    struct BadFormat {
        audio_format_t format;
        const char* text;
    } bad[] = {{AUDIO_FORMAT_PCM_8_24_BIT, "(0x4)"}, {0, "(0)"}, {7, "(0x7)"}};
    for (const BadFormat& b : bad) {
        EXPECT_EQ(small.mixer.getTrackName(AUDIO_CHANNEL_OUT_STEREO, b.format, 0), -1);
        EXPECT_TRUE(log.contains(std::string("AudioMixer::getTrackName invalid format ") + b.text))
            << b.format;
    }
}

// The source stops at frame 100 of 256, in buffers of 30, 30, 30 and 10 frames. The 312 samples
// after that have to be written as zeros: the fill values of the rig must not remain, in either
// format, alone or beside another track.
TEST(AudioMixerTest, ProviderRunningDryLeavesSilenceForTheRestOfTheBuffer) {
    for (audio_format_t outFormat : {AUDIO_FORMAT_PCM_16_BIT, AUDIO_FORMAT_PCM_FLOAT}) {
        for (bool companion : {false, true}) {
            Rig rig(256, 2, outFormat);
            Provider16 provider(qftest::randomSamples(256 * 2, 8), 2, 30);
            provider.limit = 100;
            rig.add(&provider);
            Provider16 other(std::vector<int16_t>(256 * 2 * 2, 0), 2);
            if (companion) rig.add(&other);
            rig.process();
            for (size_t i = 0; i < 256 * 2; ++i) {
                const int16_t want = i < 200 ? provider.samples[i] : 0;
                if (outFormat == AUDIO_FORMAT_PCM_FLOAT) {
                    // Dividing a 16-bit value by 32768 is exact in float, so the comparison needs
                    // no tolerance.
                    ASSERT_EQ(rig.outFloat[i], want / 32768.0f) << i;
                } else {
                    ASSERT_EQ(rig.out16[i], want) << "companion " << companion << " sample " << i;
                }
            }
            // Still dry: all silence; more frames: they play from where it stopped.
            rig.process();
            for (size_t i = 0; i < 256 * 2; ++i) {
                // Both formats are compared on the 16-bit scale; multiplying by 32768 undoes the
                // mixer's division without rounding.
                ASSERT_EQ(outFormat == AUDIO_FORMAT_PCM_FLOAT ? rig.outFloat[i] * 32768.0f : rig.out16[i], 0);
            }
            // 156 frames become available, and they begin at sample 200: the two calls that ran
            // dry must not have skipped or repeated any.
            provider.limit = 256;
            rig.process();
            for (size_t i = 0; i < 156 * 2; ++i) {
                const float got =
                    outFormat == AUDIO_FORMAT_PCM_FLOAT ? rig.outFloat[i] * 32768.0f : rig.out16[i];
                ASSERT_EQ(got, provider.samples[200 + i]) << i;
            }
        }
    }
}

// Every channel count of the mix with the same count of input, mono spread over any layout, and the left
// gain on even channels, the right on odd ones.
TEST(AudioMixerTest, EveryChannelCount) {
    // The second input count, 1, spreads one sample over all output channels. For channel c the
    // gain is 2048 if c is even and 4096 if it is odd, so a mix of one channel uses the left gain
    // alone.
    for (size_t channels = 1; channels <= 8; ++channels) {
        for (size_t inChannels : {channels, size_t{1}}) {
            for (size_t tracks : {1u, 2u}) {
                Rig rig(40, channels);
                std::vector<std::unique_ptr<Provider16>> providers;
                for (size_t t = 0; t < tracks; ++t) {
                    providers.push_back(std::make_unique<Provider16>(
                        qftest::randomSamples(40 * inChannels, 9 + t), inChannels));
                    rig.volume(rig.add(providers.back().get(), inChannels), 0.5f, 1.0f);
                }
                rig.process();
                for (size_t f = 0; f < 40; ++f) {
                    for (size_t c = 0; c < channels; ++c) {
                        int32_t sum = 0;
                        for (auto& p : providers) {
                            sum += (p->samples[f * inChannels + (inChannels == 1 ? 0 : c)] *
                                    (c % 2 ? 4096 : 2048));
                        }
                        // The products are added first and shifted once. Two samples of 1 at half
                        // gain make 4096 >> 12 = 1; shifting each before adding would give 0, so a
                        // mixer that rounds per track fails here.
                        ASSERT_EQ(rig.out16[f * channels + c], clamp16(sum >> 12))
                            << inChannels << " into " << channels << ", " << tracks << " tracks, frame " << f
                            << " channel " << c;
                    }
                }
            }
        }
    }
}

// Float output is not clamped to full scale: samples of 30000 and 10000 make 40000 / 32768 =
// 1.2207. Sums of two 16-bit samples are exact in float, which permits the test for equality.
TEST(AudioMixerTest, FloatOutput) {
    for (size_t channels : {2u, 3u}) {
        for (size_t tracks : {1u, 2u}) {
            Rig rig(48, channels, AUDIO_FORMAT_PCM_FLOAT);
            std::vector<std::unique_ptr<Provider16>> providers;
            for (size_t t = 0; t < tracks; ++t) {
                providers.push_back(
                    std::make_unique<Provider16>(qftest::randomSamples(48 * channels, 20 + t), channels));
                rig.add(providers.back().get(), channels);
            }
            rig.process();
            for (size_t i = 0; i < 48 * channels; ++i) {
                int32_t sum = 0;
                for (auto& p : providers) sum += p->samples[i];
                ASSERT_EQ(rig.outFloat[i], sum / 32768.0f)
                    << channels << " channels, " << tracks << " tracks, " << i;
            }
        }
    }

    // A new mixer format takes effect at the next call.
    Rig rig(32);
    Provider16 provider(qftest::randomSamples(32 * 2 * 2, 30), 2);
    const int name = rig.add(&provider);
    rig.process();
    // Format and buffer change together between two calls. 64 floats take 256 bytes and `out16`
    // has 128, so the float mix must not go to the old buffer.
    rig.mixer.setParameter(name, AudioMixer::TRACK, AudioMixer::MIXER_FORMAT,
                           AudioMixer::intValue(AUDIO_FORMAT_PCM_FLOAT));
    rig.mixer.setParameter(name, AudioMixer::TRACK, AudioMixer::MAIN_BUFFER, rig.outFloat.data());
    rig.process();
    for (size_t i = 0; i < 64; ++i) ASSERT_EQ(rig.outFloat[i], provider.samples[64 + i] / 32768.0f) << i;
}

// Other input formats play as their 16-bit conversion.
TEST(AudioMixerTest, InputFormatsAreTurnedIntoSixteenBits) {
    const size_t frames = 50;
    const std::vector<int16_t> base = qftest::randomSamples(frames * 2, 40);

    std::vector<uint8_t> u8(frames * 2);
    std::vector<float> f32(frames * 2);
    std::vector<int32_t> i32(frames * 2);
    std::vector<uint8_t> p24(frames * 2 * 3);
    for (size_t i = 0; i < frames * 2; ++i) {
        // Moves the signed high byte to the unsigned range: -32768 becomes 0, 0 becomes 128 and
        // 32767 becomes 255. The low byte is lost, so the expected samples below are computed from
        // `u8` and not from `base`.
        u8[i] = static_cast<uint8_t>((base[i] >> 8) + 128);
        f32[i] = base[i] / 32768.0f * 1.5f;  // some beyond full scale
        // The low half is filled with bits just under half a step, so a conversion that reads the
        // wrong half is noticed. The largest input gives 2147450879, still within 32 bits.
        i32[i] = base[i] * 65536 + 0x7FFF;
        const int32_t s24 = base[i] * 256 + 0x55;
        // Packed 24-bit samples are three bytes with the lowest first: 0x1234 in `base` becomes
        // 0x123455 and is stored as 55 34 12.
        p24[3 * i] = static_cast<uint8_t>(s24);
        p24[3 * i + 1] = static_cast<uint8_t>(s24 >> 8);
        p24[3 * i + 2] = static_cast<uint8_t>(s24 >> 16);
    }
    std::vector<int16_t> want(frames * 2);

    struct Case {
        audio_format_t format;
        std::unique_ptr<AudioBufferProvider> provider;
    };
    std::vector<Case> cases;
    // Nine frames at a time do not divide 50, so conversion also has to restart at the seams. For
    // the packed format the element is a byte, so a stereo frame counts as 6 elements and not 2.
    cases.push_back({AUDIO_FORMAT_PCM_8_BIT, std::make_unique<qftest::VectorProvider<uint8_t>>(u8, 2, 9)});
    cases.push_back({AUDIO_FORMAT_PCM_FLOAT, std::make_unique<qftest::VectorProvider<float>>(f32, 2, 9)});
    cases.push_back({AUDIO_FORMAT_PCM_32_BIT, std::make_unique<qftest::VectorProvider<int32_t>>(i32, 2, 9)});
    cases.push_back(
        {AUDIO_FORMAT_PCM_24_BIT_PACKED, std::make_unique<qftest::VectorProvider<uint8_t>>(p24, 6, 9)});
    // The expected samples come from the conversion functions themselves. What is tested is that
    // the mixer plays exactly their result, whatever rounding or clamping they apply.
    for (Case& c : cases) {
        switch (c.format) {
            case AUDIO_FORMAT_PCM_8_BIT:
                memcpy_to_i16_from_u8(want.data(), u8.data(), want.size());
                break;
            case AUDIO_FORMAT_PCM_FLOAT:
                memcpy_to_i16_from_float(want.data(), f32.data(), want.size());
                break;
            case AUDIO_FORMAT_PCM_32_BIT:
                memcpy_to_i16_from_i32(want.data(), i32.data(), want.size());
                break;
            default:
                memcpy_to_i16_from_p24(want.data(), p24.data(), want.size());
                break;
        }
        for (bool setLater : {false, true}) {
            Rig rig(frames);
            // As given at creation, or changed afterwards.
            const int name = rig.add(c.provider.get(), 2, setLater ? AUDIO_FORMAT_PCM_16_BIT : c.format);
            if (setLater)
                rig.mixer.setParameter(name, AudioMixer::TRACK, AudioMixer::FORMAT,
                                       AudioMixer::intValue(c.format));
            rig.process();
            for (size_t i = 0; i < frames * 2; ++i)
                ASSERT_EQ(rig.out16[i], want[i]) << c.format << " sample " << i;
            // Reset the source for the second round.
            if (auto* p = dynamic_cast<qftest::VectorProvider<uint8_t>*>(c.provider.get())) p->cursor = 0;
            // A cast to another element type gives null, so one of the three resets takes effect
            // for each case; the packed 24-bit source is a byte provider as well. Each source
            // holds the frames of a single call, and without the reset the second round would find
            // it empty.
            if (auto* p = dynamic_cast<qftest::VectorProvider<float>*>(c.provider.get())) p->cursor = 0;
            if (auto* p = dynamic_cast<qftest::VectorProvider<int32_t>*>(c.provider.get())) p->cursor = 0;
        }
    }
}

// A track at another rate is resampled with the linear kind; what the mix gets is exactly what that
// resampler gives, whether it applies the gains itself or the mixer does (aux send, ramps).
TEST(AudioMixerTest, TrackAtAnotherRateIsResampled) {
    // A second resampler with its own copy of the source runs beside the mixer and gives the
    // expected samples. Rate, gains, chunk size and frames per call have to be the same on both
    // sides. 192 frames at 22050 Hz use about 88 source frames, so 1000 are enough for three
    // calls.
    for (bool aux : {false, true}) {
        for (size_t inChannels : {1u, 2u}) {
            const size_t frames = 192;
            const std::vector<int16_t> in = qftest::randomSamples(inChannels * 1000, 50);

            Provider16 refProvider(in, inChannels, 64);
            std::unique_ptr<AudioResampler> ref(AudioResampler::create(
                AUDIO_FORMAT_PCM_16_BIT, static_cast<int>(inChannels), 48000, AudioResampler::LOW_QUALITY));
            ref->setSampleRate(22050);
            ref->setVolume(0.5f, 1.0f);

            Rig rig(frames);
            Provider16 provider(in, inChannels, 64);
            const int name = rig.add(&provider, inChannels);
            rig.mixer.setParameter(name, AudioMixer::RESAMPLE, AudioMixer::SAMPLE_RATE,
                                   AudioMixer::intValue(22050));
            rig.volume(name, 0.5f, 1.0f);
            std::vector<int32_t> auxBuffer(frames, 0);
            // The send needs samples before the gain is applied, so attaching it moves the gains
            // from the resampler to the mixer. The main output must be the same either way; the
            // content of the send is not compared here.
            if (aux) {
                float level = 0.5f;
                rig.mixer.setParameter(name, AudioMixer::TRACK, AudioMixer::AUX_BUFFER, auxBuffer.data());
                rig.mixer.setParameter(name, AudioMixer::VOLUME, AudioMixer::AUXLEVEL, &level);
            }
            for (int call = 0; call < 3; ++call) {
                rig.process();
                // The reference starts from zero for each call, so that nothing of the call before
                // is in it. Its result is in the mixer's wide format and is narrowed with the same
                // clamp below.
                std::vector<int32_t> want(frames * 2, 0);
                ref->resample(want.data(), frames, &refProvider);
                for (size_t i = 0; i < frames * 2; ++i) {
                    ASSERT_EQ(rig.out16[i], clamp16_from_q4_27(want[i]))
                        << "aux " << aux << " x" << inChannels << " call " << call << " sample " << i;
                }
                // The part of a provider buffer that the resampler still holds has to agree too;
                // it shows that both have read equally far into the source.
                EXPECT_EQ(rig.mixer.getUnreleasedFrames(name),
                          static_cast<size_t>(ref->getUnreleasedFrames()));
            }
        }
    }

    // Removing the resampler plays the frames as they are again.
    Rig rig(64);
    Provider16 provider(qftest::randomSamples(64 * 2 * 4, 51), 2);
    const int name = rig.add(&provider);
    rig.mixer.setParameter(name, AudioMixer::RESAMPLE, AudioMixer::SAMPLE_RATE, AudioMixer::intValue(44100));
    rig.process();
    // A resampler keeps hold of a buffer it has not used up. This makes sure there is something
    // held before the resampler is taken away.
    EXPECT_GT(rig.mixer.getUnreleasedFrames(name), 0u);
    rig.mixer.setParameter(name, AudioMixer::RESAMPLE, AudioMixer::REMOVE, nullptr);
    // Read after the removal, so that frames released by it are counted. The next call must play
    // from this frame on, unchanged.
    const size_t at = provider.cursor;
    rig.process();
    EXPECT_EQ(rig.mixer.getUnreleasedFrames(name), 0u);
    for (size_t i = 0; i < 128; ++i) ASSERT_EQ(rig.out16[i], provider.samples[at * 2 + i]) << i;
    // A name that was not handed out has no frames, and asking is not fatal, unlike enabling such
    // a name.
    EXPECT_EQ(rig.mixer.getUnreleasedFrames(12345), 0u);
}

// The send is one channel wide. Level 0.5 is 2048 in 4.12, and the result keeps those 12 fraction
// bits: left 3 and right 4 average to 7 >> 1 = 3, which adds 6144 to the 7 already there. The main
// output must stay as it is without a send.
TEST(AudioMixerTest, AuxiliarySendGetsTheAverageTimesItsGain) {
    for (size_t inChannels : {1u, 2u}) {
        Rig rig(64);
        Provider16 provider(qftest::randomSamples(64 * inChannels, 60), inChannels);
        const int name = rig.add(&provider, inChannels);
        std::vector<int32_t> aux(64, 7);
        float level = 0.5f;
        rig.mixer.setParameter(name, AudioMixer::TRACK, AudioMixer::AUX_BUFFER, aux.data());
        rig.mixer.setParameter(name, AudioMixer::VOLUME, AudioMixer::AUXLEVEL, &level);
        rig.process();
        for (size_t f = 0; f < 64; ++f) {
            const int32_t l = provider.samples[f * inChannels];
            // For a mono source this is the same sample as `l`, because the offset inChannels - 1
            // is 0; both outputs then expect that sample.
            const int32_t r = provider.samples[f * inChannels + inChannels - 1];
            const int32_t sent = inChannels == 2 ? 2048 * ((l + r) >> 1) : 2048 * l;
            ASSERT_EQ(aux[f], 7 + sent) << inChannels << " frame " << f;  // added to what was there
            ASSERT_EQ(rig.out16[2 * f], l);
            ASSERT_EQ(rig.out16[2 * f + 1], r);
        }
    }
}

// Each typed setter reaches the parameter its name says: a track set up through them mixes bit for bit
// what the same set-up through setParameter mixes, for every parameter that changes the output.
TEST(AudioMixerTest, TypedSettersMixWhatTheirSetParameterFormsMix) {
    // One set-up in two spellings. Both functions get the mixer, the track name and an aux buffer,
    // which only the send case uses; `what` names the case when it fails.
    struct Case {
        const char* what;
        std::function<void(AudioMixer&, int, int32_t*)> typed;
        std::function<void(AudioMixer&, int, int32_t*)> untyped;
    };
    const std::vector<Case> cases = {
        {"channel mask", [](AudioMixer& m, int n, int32_t*) { m.setChannelMask(n, 1); },
         [](AudioMixer& m, int n, int32_t*) {
             m.setParameter(n, AudioMixer::TRACK, AudioMixer::CHANNEL_MASK, AudioMixer::intValue(1));
         }},
        {"mono mix",
         [](AudioMixer& m, int n, int32_t*) {
             // The source still hands out stereo frames, which are now read as mono, so the sound
             // itself means nothing. The two ways only have to agree on it.
             m.setChannelMask(n, 1);
             m.setMixerChannelMask(n, 1);
         },
         [](AudioMixer& m, int n, int32_t*) {
             m.setParameter(n, AudioMixer::TRACK, AudioMixer::CHANNEL_MASK, AudioMixer::intValue(1));
             m.setParameter(n, AudioMixer::TRACK, AudioMixer::MIXER_CHANNEL_MASK, AudioMixer::intValue(1));
         }},
        {"source rate", [](AudioMixer& m, int n, int32_t*) { m.setSourceSampleRate(n, 22050); },
         [](AudioMixer& m, int n, int32_t*) {
             m.setParameter(n, AudioMixer::RESAMPLE, AudioMixer::SAMPLE_RATE, AudioMixer::intValue(22050));
         }},
        {"resampler reset then removed",
         [](AudioMixer& m, int n, int32_t*) {
             m.setSourceSampleRate(n, 22050);
             m.resetResampler(n);
             m.removeResampler(n);
         },
         [](AudioMixer& m, int n, int32_t*) {
             m.setParameter(n, AudioMixer::RESAMPLE, AudioMixer::SAMPLE_RATE, AudioMixer::intValue(22050));
             m.setParameter(n, AudioMixer::RESAMPLE, AudioMixer::RESET, nullptr);
             m.setParameter(n, AudioMixer::RESAMPLE, AudioMixer::REMOVE, nullptr);
         }},
        {"volume", [](AudioMixer& m, int n, int32_t*) { m.setVolume(n, 0.5f, 0.25f); },
         [](AudioMixer& m, int n, int32_t*) {
             float l = 0.5f, r = 0.25f;
             m.setParameter(n, AudioMixer::VOLUME, AudioMixer::VOLUME0, &l);
             m.setParameter(n, AudioMixer::VOLUME, AudioMixer::VOLUME1, &r);
         }},
        {"ramped volume", [](AudioMixer& m, int n, int32_t*) { m.setVolume(n, 0.5f, 0.25f, true); },
         [](AudioMixer& m, int n, int32_t*) {
             float l = 0.5f, r = 0.25f;
             m.setParameter(n, AudioMixer::RAMP_VOLUME, AudioMixer::VOLUME0, &l);
             m.setParameter(n, AudioMixer::RAMP_VOLUME, AudioMixer::VOLUME1, &r);
         }},
        {"aux send",
         [](AudioMixer& m, int n, int32_t* aux) {
             m.setAuxBuffer(n, aux);
             m.setAuxLevel(n, 0.75f, true);
         },
         [](AudioMixer& m, int n, int32_t* aux) {
             float level = 0.75f;
             m.setParameter(n, AudioMixer::TRACK, AudioMixer::AUX_BUFFER, aux);
             m.setParameter(n, AudioMixer::RAMP_VOLUME, AudioMixer::AUXLEVEL, &level);
         }},
    };
    // Index 0 holds the untyped run and index 1 the typed one, each with a new mixer and noise
    // from the same seed. Three calls are collected, so a ramp is compared while it runs and after
    // it has arrived.
    for (const Case& c : cases) {
        std::vector<int16_t> out[2];
        std::vector<int32_t> aux[2];
        for (int typed = 0; typed < 2; ++typed) {
            Rig rig(64);
            Provider16 provider(qftest::randomSamples(64 * 2 * 3, 70), 2);
            const int name = rig.add(&provider);
            aux[typed].assign(64, 0);
            (typed ? c.typed : c.untyped)(rig.mixer, name, aux[typed].data());
            for (int call = 0; call < 3; ++call) {
                rig.process();
                out[typed].insert(out[typed].end(), rig.out16.begin(), rig.out16.end());
            }
        }
        EXPECT_EQ(out[1], out[0]) << c.what;
        EXPECT_EQ(aux[1], aux[0]) << c.what;
    }

    // Output format and buffer: float samples in another buffer.
    std::vector<float> out[2];
    for (int typed = 0; typed < 2; ++typed) {
        Rig rig(64);
        Provider16 provider(qftest::randomSamples(64 * 2, 71), 2);
        const int name = rig.add(&provider);
        // Sized before data() is handed over, and zeroed, so that a run that wrote nowhere can be
        // told from one that did.
        out[typed].assign(64 * 2, 0.0f);
        if (typed) {
            rig.mixer.setMixerFormat(name, AUDIO_FORMAT_PCM_FLOAT);
            rig.mixer.setMainBuffer(name, out[typed].data());
        } else {
            rig.mixer.setParameter(name, AudioMixer::TRACK, AudioMixer::MIXER_FORMAT,
                                   AudioMixer::intValue(AUDIO_FORMAT_PCM_FLOAT));
            rig.mixer.setParameter(name, AudioMixer::TRACK, AudioMixer::MAIN_BUFFER, out[typed].data());
        }
        rig.process();
    }
    EXPECT_EQ(out[1], out[0]);
    // Two empty results would be equal as well; this rules out that both ways failed to reach the
    // buffer.
    EXPECT_NE(out[0], std::vector<float>(64 * 2, 0.0f));
}

// A track whose provider gives short buffers asks several times in one call, and each request has
// to carry the time of its own first frame. 256 frames in buffers of 100 take three requests, at
// frames 0, 100 and 200.
TEST(AudioMixerTest, PresentationTimesReachTheProviders) {
    Rig rig(256);
    Provider16 a(std::vector<int16_t>(256 * 2 * 2, 0), 2, 100);
    Provider16 b(std::vector<int16_t>(256 * 2 * 2, 0), 2, 100);
    rig.add(&a);
    rig.add(&b);
    rig.process();  // the controller never schedules: the invalid time goes through unchanged
    ASSERT_FALSE(a.ptsLog.empty());
    for (auto* p : {&a, &b}) {
        // The invalid time is a marker and not a number to count from: adding an offset for the
        // later buffers would turn it into an ordinary time.
        for (int64_t pts : p->ptsLog) EXPECT_EQ(pts, AudioBufferProvider::kInvalidPTS);
        p->ptsLog.clear();
    }
    rig.process(5000);
    ASSERT_EQ(a.ptsLog.size(), 3u);
    EXPECT_EQ(a.ptsLog[0], 5000);
    // Multiplied before dividing, so that the fraction of a tick is dropped once at the end. The
    // mixer has to round the same way for the values to be equal.
    EXPECT_EQ(a.ptsLog[1], static_cast<int64_t>(5000 + 100 * kSecond / 48000));
    EXPECT_EQ(a.ptsLog[2], static_cast<int64_t>(5000 + 200 * kSecond / 48000));
}

// Whether a rate warns depends on the last two fields as well as on speed and pitch: speed 7 warns
// with a last field of 2 and not with 0, and speed 0.05 warns with a third field of 1 and not with
// 2. Speed 25, pitch 5 and pitch 0.2 warn with both at 0. NaN must warn too, although it compares
// false with any limit.
TEST(AudioMixerTest, PlaybackRateIsStoredAndOddValuesWarn) {
    struct Case {
        AudioPlaybackRate rate;
        bool warns;
    } cases[] = {
        {{1.0f, 1.0f, 0, 0}, false}, {{7.0f, 1.0f, 0, 2}, true},   {{7.0f, 1.0f, 0, 0}, false},
        {{0.05f, 1.0f, 1, 2}, true}, {{0.05f, 1.0f, 2, 2}, false}, {{25.0f, 1.0f, 0, 0}, true},
        {{1.0f, 5.0f, 0, 0}, true},  {{1.0f, 0.2f, 0, 0}, true},   {{std::nanf(""), 1.0f, 0, 0}, true},
    };
    qftest::LogCapture log;
    Rig rig(16);
    // The parameter needs just a name in use; without a provider and without being enabled, the
    // track is never mixed.
    const int name = rig.mixer.getTrackName(AUDIO_CHANNEL_OUT_STEREO, AUDIO_FORMAT_PCM_16_BIT, 0);
    for (Case& c : cases) {
        log.take();
        rig.mixer.setParameter(name, AudioMixer::TIMESTRETCH, AudioMixer::PLAYBACK_RATE, &c.rate);
        EXPECT_EQ(log.contains("bad parameters speed"), c.warns) << c.rate.speed << " " << c.rate.pitch;
    }
}

// No mix call runs between the two settings, so the first ramp is bound to be unfinished when the
// second arrives.
TEST(AudioMixerTest, RampOverAnUnfinishedRampIsLogged) {
    qftest::LogCapture log;
    Rig rig(64);
    Provider16 provider(std::vector<int16_t>(64 * 2, 0), 2);
    const int name = rig.add(&provider);
    float gain = 0.5f;
    rig.mixer.setParameter(name, AudioMixer::RAMP_VOLUME, AudioMixer::VOLUME0, &gain);
    log.take();
    gain = 0.25f;
    rig.mixer.setParameter(name, AudioMixer::RAMP_VOLUME, AudioMixer::VOLUME0, &gain);
    const std::vector<std::string> lines = log.take();
    std::string all;
    for (const auto& line : lines) all += line + "\n";
    // The mixer keeps each ramp as a float and as an integer, and both report. The integers are
    // the 4.12 gain shifted up by 16: 0.5 is 2048 << 16 = 134217728 and 0.25 is 1024 << 16 =
    // 67108864.
    EXPECT_NE(all.find("previous float ramp hasn't finished, prev:0.500000  set_to:0.250000"),
              std::string::npos)
        << all;
    EXPECT_NE(all.find("previous int ramp hasn't finished, prev:134217728  set_to:67108864"),
              std::string::npos)
        << all;
}

// Each statement runs in a child process and must end it with the given message. Nothing it does
// reaches the rig of the parent, so the cases do not affect each other. The threadsafe style
// starts the test program anew for each child, which makes it usable when threads are running.
TEST(AudioMixerDeathTest, ProgrammingErrorsAreFatal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Rig rig(16);
    Provider16 provider(std::vector<int16_t>(32, 0), 2);
    const int name = rig.add(&provider);
    float v = 1.0f;
    // The messages print the value in decimal: 0x3005 is 12293. The parameter cases below follow
    // the same pattern, each with a valid target and a parameter unknown to it.
    EXPECT_DEATH(rig.mixer.setParameter(name, 0x3005, AudioMixer::VOLUME0, &v),
                 "setParameter: bad target 12293");
    EXPECT_DEATH(rig.mixer.setParameter(name, AudioMixer::TRACK, 0x4004, nullptr),
                 "setParameter track: bad param 16388");
    EXPECT_DEATH(rig.mixer.setParameter(name, AudioMixer::RESAMPLE, 0x4103, nullptr),
                 "setParameter resample: bad param 16643");
    EXPECT_DEATH(rig.mixer.setParameter(name, AudioMixer::VOLUME, 0x4202, &v),
                 "setParameter volume: bad param 16898");
    EXPECT_DEATH(rig.mixer.setParameter(name, AudioMixer::TIMESTRETCH, 0x4301, &v),
                 "setParameter timestretch: bad param 17153");
    // Only one name has been taken, so this one lies in the valid range but is not in use.
    EXPECT_DEATH(rig.mixer.enable(4096 + 31), "bad track name 4127");
    EXPECT_DEATH(rig.mixer.setParameter(name, AudioMixer::RESAMPLE, AudioMixer::SAMPLE_RATE,
                                        AudioMixer::intValue(4 * 48000)),
                 "Unsupported sample rate 192000 Hz");
    // Stereo input cannot go into a mix of six channels.
    EXPECT_DEATH(
        {
            rig.mixer.setParameter(name, AudioMixer::TRACK, AudioMixer::MIXER_CHANNEL_MASK,
                                   AudioMixer::intValue(0x3F));
            rig.process();
        },
        "2 input channels cannot be mixed into 6");
}

namespace {

// FNV-1a over whatever a scene produces.
struct Digest {
    // The start value is part of each recorded digest; changing it would change them all.
    uint64_t value = 1469598103934665603ull;
    void add(const void* data, size_t bytes) {
        const auto* p = static_cast<const uint8_t*>(data);
        // Each byte is mixed in before the multiplication, so the result depends on the order of
        // the bytes as well as on their values.
        for (size_t i = 0; i < bytes; ++i) value = (value ^ p[i]) * 1099511628211ull;
    }
    template <typename T>
    void add(T v) {
        // Hashes the bytes of the value as they lie in memory. The type therefore matters: the
        // same number as 32 or 64 bits gives another digest, which is why counts are turned into
        // uint64_t at the calls. A type with padding must not be passed.
        add(&v, sizeof v);
    }
};

// An endless loop of frames in buffers of at most `chunk` frames; every request (frames asked and
// presentation time) and every release goes into its own digest (the order among providers is free).
class LoggingLoop : public AudioBufferProvider {
  public:
    // The frame count is taken from the member, since the parameter is empty after the move. This
    // relies on `_samples` being declared before `_frames`, because members are initialised in the
    // order of their declaration.
    LoggingLoop(std::vector<int16_t> samples, size_t channels, size_t chunk)
        : _samples(std::move(samples)),
          _channels(channels),
          _frames(_samples.size() / channels),
          _chunk(chunk) {}

    // Logs the request before `frameCount` is overwritten with what is given. A buffer ends at the
    // end of the loop: with the cursor at 4800 of 4801 frames one frame is given, whatever was
    // asked. The cursor stays below `_frames`, so a request for at least one frame gets at least
    // one. Moving on is left to releaseBuffer().
    int getNextBuffer(Buffer* buffer, int64_t pts) override {
        log.add(uint64_t{buffer->frameCount});
        log.add(pts);
        buffer->raw = _samples.data() + _cursor * _channels;
        buffer->frameCount = std::min({buffer->frameCount, _frames - _cursor, _chunk});
        return 0;
    }
    void releaseBuffer(Buffer* buffer) override {
        // The top bit tells a release from a request of the same size, so swapping the two changes
        // the digest.
        log.add(uint64_t{buffer->frameCount} | 1ull << 63);
        // Advances by what is actually released, which may be less than was given; the rest is
        // handed out again. The count has to be used before the buffer is cleared.
        _cursor = (_cursor + buffer->frameCount) % _frames;
        *buffer = {};
    }

    Digest log;

  private:
    std::vector<int16_t> _samples;
    size_t _channels;
    size_t _frames;
    size_t _chunk;
    size_t _cursor = 0;
};

// The number of a kind goes into the seed of its scene. A new kind belongs at the end: inserting
// one earlier would shift the others and change their gains and their digests.
enum SceneKind {
    kConstant,
    kRamps,
    kOneResampling,
    kAllResampling,
    kResampledRamps,
    kAssorted,
    kFloatOut,
    kRampEdges,
    kResampledRampEdges,
};

// The next gain of a ramp scene: a new one, a step too small to arrive in one call (so that the ramp runs on
// into the next), all the way to 0 or 1, or the same (an unfinished ramp goes on).
float nextGain(float current, std::mt19937& gen) {
    // Two of the six outcomes, 4 and 5, fall to the default and keep the gain. The sequence of
    // draws, including how many are made per call, decides all later gains of the scene. The
    // standard fixes the output of mt19937 but not that of the distributions, so recorded digests
    // go with the standard library they were made with.
    switch (std::uniform_int_distribution<int>(0, 5)(gen)) {
        case 0:
            return std::uniform_real_distribution<float>(0.0f, 1.0f)(gen);
        case 1:
            // At most 3 steps of the 4.12 gain. One step over 192 frames is 65536 / 192 = 341 per
            // frame after truncation, and 192 of these make 65472, a little short of 65536. The
            // clamp keeps the gain from leaving 0 to 1.
            return std::clamp(current + std::uniform_int_distribution<int>(-3, 3)(gen) / 4096.0f, 0.0f, 1.0f);
        case 2:
            return 0.0f;
        case 3:
            return 1.0f;
        default:
            return current;
    }
}

// The benchmark's scenes and a few neighbours: tracks on one buffer at the device rate, at full-range
// noise so that 32-bit sums saturate, under seeded gains.
uint64_t sceneDigest(SceneKind kind, size_t frames, size_t tracks) {
    Digest digest;
    // Frames and tracks are in the seed as well, so scenes of one kind but different size get
    // different gains. The noise of a track, in contrast, depends on its index alone.
    std::mt19937 gen(static_cast<unsigned>(kind * 1000 + frames * 10 + tracks));
    std::uniform_real_distribution<float> gainDist(0.0f, 1.0f);
    const bool floatOut = kind == kFloatOut;
    AudioMixer mixer(frames, 48000);
    std::vector<int16_t> out16(frames * 2);
    std::vector<float> outFloat(frames * 2);
    std::vector<int32_t> aux(frames, 0);
    std::vector<std::unique_ptr<LoggingLoop>> providers;
    std::vector<int> names;
    // Dealt out by track index: whole requests, and three sizes that make the buffers of
    // neighbouring tracks end at different frames within a mix call.
    const size_t chunks[] = {SIZE_MAX, 100, 7, 61};
    const bool edges = kind == kRampEdges || kind == kResampledRampEdges;
    std::vector<float> gains;
    for (size_t t = 0; t < tracks; ++t) {
        // Mono tracks are mixed in among the stereo ones: every third in the assorted scene,
        // starting with 1, and every fifth in the edge scenes, starting with 3.
        const size_t channels = (kind == kAssorted && t % 3 == 1) || (edges && t % 5 == 3) ? 1 : 2;
        // 4801 frames outlast a scene: 12 calls of 256 frames use 3072 at the device rate, and
        // fewer at the lower source rates.
        providers.push_back(std::make_unique<LoggingLoop>(
            qftest::randomSamples(4801 * channels, static_cast<unsigned>(100 + t)), channels, chunks[t % 4]));
        const int name = mixer.getTrackName(maskOf(channels), AUDIO_FORMAT_PCM_16_BIT, 0);
        mixer.setBufferProvider(name, providers.back().get());
        mixer.setParameter(name, AudioMixer::TRACK, AudioMixer::MAIN_BUFFER,
                           floatOut ? static_cast<void*>(outFloat.data()) : out16.data());
        if (floatOut) {
            mixer.setParameter(name, AudioMixer::TRACK, AudioMixer::MIXER_FORMAT,
                               AudioMixer::intValue(AUDIO_FORMAT_PCM_FLOAT));
        }
        // Drawn for track 0 too, although the next line replaces them. Skipping the draw there
        // would shift the gains of all tracks after it. Track 0 at unity makes sure that this gain
        // occurs in each scene.
        float left = gainDist(gen), right = gainDist(gen);
        if (t == 0) left = right = 1.0f;
        mixer.setParameter(name, AudioMixer::VOLUME, AudioMixer::VOLUME0, &left);
        mixer.setParameter(name, AudioMixer::VOLUME, AudioMixer::VOLUME1, &right);
        gains.push_back(left);
        gains.push_back(right);
        const bool resample = kind == kAllResampling || kind == kResampledRamps ||
                              ((kind == kOneResampling || kind == kAssorted) && t == 0) ||
                              (kind == kResampledRampEdges && t % 4 != 3);
        // In the edge scene with resampling each fourth track stays at the device rate, so both
        // sorts are summed in one buffer. 47999 is a rate so close to the device's that the
        // position in the source drifts very slowly.
        if (resample) {
            const uint32_t rates[] = {44100, 22050, 32000, 47999};
            mixer.setParameter(name, AudioMixer::RESAMPLE, AudioMixer::SAMPLE_RATE,
                               AudioMixer::intValue(rates[t % 4]));
        }
        // All these sends go to one buffer. It is not cleared between calls, so it adds up over
        // the whole scene.
        if (kind == kAssorted && t % 3 == 2) {
            float level = gainDist(gen);
            mixer.setParameter(name, AudioMixer::TRACK, AudioMixer::AUX_BUFFER, aux.data());
            mixer.setParameter(name, AudioMixer::VOLUME, AudioMixer::AUXLEVEL, &level);
        }
        mixer.enable(name);
        names.push_back(name);
    }
    const bool ramps = kind == kRamps || kind == kResampledRamps || kind == kAssorted;
    for (int call = 0; call < 12; ++call) {
        // Edge scenes set a new ramp for each call, often before the last one has arrived. `gains`
        // remembers the last target of each channel, from which the next one is chosen.
        if (edges) {
            for (size_t i = 0; i < names.size(); ++i) {
                for (int c = 0; c < 2; ++c) {
                    gains[2 * i + c] = nextGain(gains[2 * i + c], gen);
                    // Counts on the two volume parameters being consecutive numbers, left first.
                    mixer.setParameter(names[i], AudioMixer::RAMP_VOLUME, AudioMixer::VOLUME0 + c,
                                       &gains[2 * i + c]);
                }
            }
        }
        // Ramps on every other call, so that calls at the reached gains come between.
        if (ramps && call % 2 == 0) {
            for (int name : names) {
                float left = gainDist(gen), right = gainDist(gen);
                mixer.setParameter(name, AudioMixer::RAMP_VOLUME, AudioMixer::VOLUME0, &left);
                mixer.setParameter(name, AudioMixer::RAMP_VOLUME, AudioMixer::VOLUME1, &right);
                if (kind == kAssorted) {
                    float level = gainDist(gen);
                    mixer.setParameter(name, AudioMixer::RAMP_VOLUME, AudioMixer::AUXLEVEL, &level);
                }
            }
        }
        // Calls 0, 3, 6 and 9 pass the invalid time and the others a rising one, so the providers
        // log both: the marker unchanged and times offset within a call.
        mixer.process(call % 3 == 0 ? AudioBufferProvider::kInvalidPTS : 1000 + call * 4000000);
        if (floatOut) {
            digest.add(outFloat.data(), outFloat.size() * sizeof(float));
        } else {
            digest.add(out16.data(), out16.size() * sizeof(int16_t));
        }
        digest.add(aux.data(), aux.size() * sizeof(int32_t));
        // How much each resampler holds back after a call goes into the digest as well, so a
        // routine that reads further ahead is noticed even when its samples agree.
        for (int name : names) digest.add(uint64_t{mixer.getUnreleasedFrames(name)});
    }
    // Added track by track after the last call. Requests of different providers may therefore
    // interleave in any order, while those of one provider must keep theirs.
    for (const auto& p : providers) digest.add(p->log.value);
    return digest.value;
}

}  // namespace

// Output, sends and provider requests of the benchmark scenes, bit for bit as the mixer has always made
// them: a faster routine must not change a single sample or request.
TEST(AudioMixerTest, BenchmarkScenesKeepTheirOutputBitForBit) {
    // Each digest belongs to one combination of kind, frames and tracks. It tells that something
    // changed but not what: samples, sends, held frames and provider requests all go into it. A
    // change to the scene code, its seeds or its draws alters it just as a change to the mixer
    // does.
    struct Case {
        SceneKind kind;
        size_t frames;
        size_t tracks;
        uint64_t digest;
    } cases[] = {
        {kConstant, 192, 1, 13246257717319093405ull},
        {kConstant, 192, 8, 3572911925649427823ull},
        {kConstant, 192, 32, 10628584809715978121ull},
        {kConstant, 256, 1, 9922927325297857009ull},
        {kConstant, 256, 8, 10546323408576176466ull},
        {kConstant, 256, 32, 5626203617038962436ull},
        {kConstant, 100, 32, 9594333678721201155ull},
        {kRamps, 192, 1, 12042373767811611850ull},
        {kRamps, 256, 8, 4866950470065548078ull},
        {kRamps, 256, 32, 2559892781143313154ull},
        {kOneResampling, 256, 32, 18132208233487962209ull},
        {kAllResampling, 192, 32, 4992971676949903281ull},
        {kAllResampling, 256, 1, 6555723782920528346ull},
        {kResampledRamps, 256, 32, 14617395458996130732ull},
        {kResampledRamps, 192, 8, 97145949247096410ull},
        {kAssorted, 192, 12, 18033521675164261332ull},
        {kAssorted, 256, 32, 6438819259524801713ull},
        {kFloatOut, 256, 32, 6960075434522370192ull},
        {kFloatOut, 256, 1, 10342232934955583291ull},
        {kRamps, 192, 32, 3592144384070627791ull},
        {kAllResampling, 256, 32, 1676457859984440594ull},
        {kResampledRamps, 192, 32, 8598504952139235021ull},
        {kRampEdges, 192, 32, 757858667051814097ull},
        {kRampEdges, 256, 32, 14617782279399397727ull},
        {kRampEdges, 256, 1, 10341795788142404212ull},
        {kRampEdges, 100, 7, 14770040867807933673ull},
        {kResampledRampEdges, 192, 32, 7614392748684329279ull},
        {kResampledRampEdges, 256, 12, 3655491000024028175ull},
        {kResampledRampEdges, 100, 5, 11331684929257488170ull},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sceneDigest(c.kind, c.frames, c.tracks), c.digest)
            << "scene " << c.kind << ", " << c.frames << " frames, " << c.tracks << " tracks";
    }
}
