/*
 * Checks the linear and cubic resamplers bit for bit against formulas written out independently,
 * and then as signal processors by fitting sines to their output. Most tests build a resampler
 * with make, feed it seeded random samples through a provider that limits buffer sizes, collect
 * interleaved stereo output, and compare it with reference times the gain. Output is accumulated
 * into the caller's buffer, so buffers start from known values before each checked call. Other
 * tests cover load accounting, gains and ramps, presentation times, reset and fatal arguments.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "QfAudioEngine/internal/AudioResampler.h"
#include "QfAudioEngine/internal/AudioResamplerCubic.h"
#include "QfAudioEngine/internal/AudioResamplerOrder1.h"
#include "mixer_test_support.h"

using namespace internal;
using qftest::Provider16;

namespace {

using Kind = AudioResampler::src_quality;
// These two stand for the linear and the cubic kind throughout; the first test confirms which
// class each quality creates.
const Kind kLinear = AudioResampler::LOW_QUALITY;
const Kind kCubic = AudioResampler::MED_QUALITY;

// The output rate is fixed at creation and the input rate is set afterwards, which determines the
// phase step. The returned pointer owns the resampler, so its load is given back when it goes out
// of scope.
std::unique_ptr<AudioResampler> make(Kind quality, int channels, int outRate, int inRate) {
    std::unique_ptr<AudioResampler> r(
        AudioResampler::create(AUDIO_FORMAT_PCM_16_BIT, channels, outRate, quality));
    r->setSampleRate(inRate);
    return r;
}

// Frames before the start or past the end read as zero, which reproduces the resampler's initial
// history. The negative test comes first because the cast to size_t would turn -1 into a huge
// index.
int64_t sampleAt(const std::vector<int16_t>& in, size_t channels, int64_t frame, size_t channel) {
    if (frame < 0 || static_cast<size_t>(frame) * channels >= in.size()) return 0;
    return in[static_cast<size_t>(frame) * channels + channel];
}

// The interpolations written out per output frame from the position n * phaseStep, independently of any
// buffering: what either resampler must give (at unity gain, before the 4.12 scaling).
std::vector<int32_t> reference(Kind kind, const std::vector<int16_t>& in, size_t channels, uint32_t phaseStep,
                               size_t outFrames) {
    std::vector<int32_t> out(outFrames * 2);
    for (size_t n = 0; n < outFrames; ++n) {
        // Positions have 30 fractional bits. With a step of 1 << 29 (doubling the rate), output
        // frame 3 is at 3 << 29: whole is 1 and frac is 1 << 29, one half. Multiplying afresh in
        // 64 bits for each n avoids both overflow and any dependence on earlier frames.
        const uint64_t position = static_cast<uint64_t>(n) * phaseStep;
        const int64_t whole = static_cast<int64_t>(position >> 30);
        const uint32_t frac = static_cast<uint32_t>(position & ((1u << 30) - 1));
        for (size_t c = 0; c < 2; ++c) {
            // Output is always stereo, so a mono input is read twice, once for each side.
            const size_t ch = channels == 1 ? 0 : c;
            int32_t s;
            if (kind == kLinear) {
                // x0 is frame whole - 1 (the history starts at zero), x1 frame whole.
                const auto x0 = static_cast<int32_t>(sampleAt(in, channels, whole - 1, ch));
                const auto x1 = static_cast<int32_t>(sampleAt(in, channels, whole, ch));
                // The fraction is cut to 15 bits so the product stays in 32: the widest
                // difference, 65535, times 32767 is 2147385345, just below INT32_MAX. With x0 =
                // 100, x1 = 200 and frac one half, 100 * 16384 >> 15 adds 50, giving 150.
                s = x0 + (((x1 - x0) * static_cast<int32_t>(frac >> 15)) >> 15);
            } else {
                // After `whole` frames shifted into a window of zeros: x2 is frame whole - 1.
                const auto xm1 = static_cast<int32_t>(sampleAt(in, channels, whole - 4, ch));
                const auto x0 = static_cast<int32_t>(sampleAt(in, channels, whole - 3, ch));
                const auto x1 = static_cast<int32_t>(sampleAt(in, channels, whole - 2, ch));
                const auto x2 = static_cast<int32_t>(sampleAt(in, channels, whole - 1, ch));
                // The cubic runs from x0 at t = 0 to x1 as t nears 1, with xm1 and x2 shaping the
                // slopes. For samples 0, 100, 200, 300, a and b are 0 and cc is 100, so the
                // halfway point t = 8192 gives 150. The shifts truncate at each stage, so
                // regrouping the terms would change low bits and break the exact comparisons.
                const int32_t a = (3 * x0 - 3 * x1 + x2 - xm1) >> 1;
                const int32_t b = xm1 + 2 * x1 - ((x2 + 5 * x0) >> 1);
                const int32_t cc = (x1 - xm1) >> 1;
                const auto t = static_cast<int32_t>(frac >> 16);
                s = x0 + ((t * (cc + ((t * (b + ((a * t) >> 14))) >> 14))) >> 14);
            }
            out[2 * n + c] = s;
        }
    }
    return out;
}

// Runs in calls of the given sizes (cycled) until `outFrames` frames are out or the provider is dry.
std::vector<int32_t> run(AudioResampler& r, Provider16& provider, size_t outFrames,
                         const std::vector<size_t>& callSizes) {
    std::vector<int32_t> out;
    for (size_t call = 0; out.size() < outFrames * 2; ++call) {
        // The last call is trimmed so the total never exceeds outFrames. callSizes must not be
        // empty, and needs a nonzero entry for the loop to advance.
        const size_t n = std::min(callSizes[call % callSizes.size()], outFrames - out.size() / 2);
        // Fresh zeros for every call, because resample adds to what the buffer already holds.
        std::vector<int32_t> part(n * 2, 0);
        const size_t written = r.resample(part.data(), n, &provider);
        // Only the frames reported as written are kept, so after a dry provider the result is
        // shorter than asked; callers check its size before indexing.
        out.insert(out.end(), part.begin(), part.begin() + static_cast<std::ptrdiff_t>(written * 2));
        if (written < n) break;
    }
    return out;
}

// The nine ordered pairs cover equal rates, an exact factor of two both ways, and ratios such as
// 48000 to 44100 whose phase step has to be truncated.
const int kRates[] = {22050, 44100, 48000};

}  // namespace

TEST(AudioResamplerTest, QualitiesPickKindsAndCountTheirLoad) {
    struct Case {
        Kind asked;
        Kind granted;
        bool cubic;
        int mhz;
    } cases[] = {
        {AudioResampler::DEFAULT_QUALITY, AudioResampler::LOW_QUALITY, false, 3},
        {AudioResampler::LOW_QUALITY, AudioResampler::LOW_QUALITY, false, 3},
        {AudioResampler::MED_QUALITY, AudioResampler::MED_QUALITY, true, 6},
        {AudioResampler::HIGH_QUALITY, AudioResampler::HIGH_QUALITY, true, 20},
        {AudioResampler::VERY_HIGH_QUALITY, AudioResampler::VERY_HIGH_QUALITY, true, 34},
    };
    // The load is shared by all resamplers in the process, so the test measures changes from this
    // starting value rather than absolute numbers.
    const int before = AudioResampler::currentLoadMHz();
    for (const Case& c : cases) {
        std::unique_ptr<AudioResampler> r(AudioResampler::create(AUDIO_FORMAT_PCM_16_BIT, 2, 48000, c.asked));
        EXPECT_EQ(r->getQuality(), c.granted) << c.asked;
        EXPECT_EQ(dynamic_cast<AudioResamplerCubic*>(r.get()) != nullptr, c.cubic) << c.asked;
        EXPECT_EQ(dynamic_cast<AudioResamplerOrder1*>(r.get()) != nullptr, !c.cubic) << c.asked;
        // The resampler of the previous round was destroyed at the end of its loop body, so just
        // one is counted here on top of the starting load.
        EXPECT_EQ(AudioResampler::currentLoadMHz(), before + c.mhz) << c.asked;
        EXPECT_EQ(
            AudioResampler::qualityMHz(c.asked == AudioResampler::DEFAULT_QUALITY ? c.granted : c.asked),
            c.mhz);
    }
    EXPECT_EQ(AudioResampler::currentLoadMHz(), before);

    // Explicit requests are granted past the limit; the default still gets the cheap kind.
    std::vector<std::unique_ptr<AudioResampler>> heavy;
    for (int i = 0; i < 5; ++i) {
        heavy.emplace_back(
            AudioResampler::create(AUDIO_FORMAT_PCM_16_BIT, 2, 48000, AudioResampler::VERY_HIGH_QUALITY));
        EXPECT_EQ(heavy.back()->getQuality(), AudioResampler::VERY_HIGH_QUALITY);
    }
    // Five at 34 MHz add 170, so the default request below is made while the load is already high.
    EXPECT_GT(AudioResampler::currentLoadMHz(), 130);
    std::unique_ptr<AudioResampler> cheap(AudioResampler::create(AUDIO_FORMAT_PCM_16_BIT, 1, 48000));
    EXPECT_EQ(cheap->getQuality(), AudioResampler::LOW_QUALITY);
    // Destroying the resamplers must return the load exactly to where it began, or later creations
    // would see a load that no longer exists.
    heavy.clear();
    cheap.reset();
    EXPECT_EQ(AudioResampler::currentLoadMHz(), before);

    for (int q = 0; q <= 4; ++q) EXPECT_TRUE(AudioResampler::qualityIsSupported(static_cast<Kind>(q)));
    EXPECT_FALSE(AudioResampler::qualityIsSupported(static_cast<Kind>(5)));
    EXPECT_FALSE(AudioResampler::qualityIsSupported(static_cast<Kind>(-1)));
}

// The step is the input rate over the output rate with 30 fractional bits, rounded down. Gains are
// 4.12 fixed point: 0.5 becomes 2048.
TEST(AudioResamplerTest, PhaseStepAndGains) {
    struct Rates {
        int in, out;
        uint32_t step;
    } rates[] = {
        {44100, 44100, 1u << 30},
        {22050, 44100, 1u << 29},
        {48000, 44100, static_cast<uint32_t>((48000ull << 30) / 44100)},
        {22050, 48000, static_cast<uint32_t>((22050ull << 30) / 48000)},
        {176399, 44100,
         static_cast<uint32_t>((176399ull << 30) / 44100)},  // the largest ratio there is room for
    };
    for (const Rates& c : rates) {
        auto r = make(kLinear, 2, c.out, c.in);
        EXPECT_EQ(r->getPhaseStep(), c.step) << c.in << " -> " << c.out;
        EXPECT_EQ(r->getInSampleRate(), c.in);
    }

    struct Gains {
        float left, right;
        uint16_t l, r;
    } gains[] = {
        {1.5f, -0.2f, 4096, 0},
        {0.5f, 0.25f, 2048, 1024},
        {1.0f / 8192, 0.0f, 1, 0},
        {std::nanf(""), 1.0f, 0, 4096},
    };
    auto r = make(kCubic, 2, 48000, 48000);
    EXPECT_EQ(r->getGain(0), 4096);  // unity until told otherwise
    for (const Gains& g : gains) {
        r->setVolume(g.left, g.right);
        EXPECT_EQ(r->getGain(0), g.l) << g.left;
        EXPECT_EQ(r->getGain(1), g.r) << g.right;
    }
}

// At equal rates the fraction stays 0, so both formulas reduce to x0, which is frame whole - 1 for
// linear and whole - 3 for cubic. The output is then the input shifted by that delay, and the
// different left and right gains would expose swapped sides.
TEST(AudioResamplerTest, EqualRatesDelayLinearByOneFrameAndCubicByThree) {
    const std::vector<int16_t> in = qftest::randomSamples(2 * 300, 7);
    for (Kind kind : {kLinear, kCubic}) {
        const size_t delay = kind == kLinear ? 1 : 3;
        Provider16 provider(in, 2, 13);
        auto r = make(kind, 2, 44100, 44100);
        r->setVolume(0.5f, 1.0f);
        // Calls of 64 and 5 frames against buffers of at most 13 make call and buffer boundaries
        // fall at different places.
        const std::vector<int32_t> out = run(*r, provider, 300, {64, 5});
        ASSERT_EQ(out.size(), 600u);
        for (size_t f = 0; f < 300; ++f) {
            const int32_t l = f < delay ? 0 : in[2 * (f - delay)];
            const int32_t rr = f < delay ? 0 : in[2 * (f - delay) + 1];
            ASSERT_EQ(out[2 * f], l * 2048) << kind << " frame " << f;
            ASSERT_EQ(out[2 * f + 1], rr * 4096) << kind << " frame " << f;
        }
    }
}

TEST(AudioResamplerTest, DoublingTheRateGivesTwoFramesPerInputFrame) {
    const std::vector<int16_t> in = qftest::randomSamples(200, 3);
    Provider16 provider(in, 1);
    auto r = make(kLinear, 1, 44100, 22050);
    // Two output frames per input frame, two sides each: input frame k accounts for the four
    // values starting at 4 * k.
    std::vector<int32_t> out(2 * 2 * 100, 0);
    ASSERT_EQ(r->resample(out.data(), 200, &provider), 200u);
    for (size_t k = 0; k < 100; ++k) {
        const int32_t x0 = k == 0 ? 0 : in[k - 1];
        const int32_t x1 = in[k];
        EXPECT_EQ(out[4 * k], x0 * 4096) << k;
        // The second frame of each pair lies halfway, where the 15-bit fraction is 16384.
        EXPECT_EQ(out[4 * k + 2], (x0 + (((x1 - x0) * 16384) >> 15)) * 4096) << k;
        EXPECT_EQ(out[4 * k + 1], out[4 * k]);  // mono feeds both sides
    }
    // Two hundred output frames at half a step use exactly 100 input frames, whether they were
    // already released to the provider or still belong to a held buffer.
    EXPECT_EQ(provider.cursor + static_cast<size_t>(r->getUnreleasedFrames()), 100u);
}

// Both kinds against the formulas, for every pair of rates, any buffering and any call sizes.
TEST(AudioResamplerTest, OutputFollowsTheInterpolationFormulasExactly) {
    for (Kind kind : {kLinear, kCubic}) {
        for (int inRate : kRates) {
            for (int outRate : kRates) {
                for (size_t channels : {1u, 2u}) {
                    // 100000 exceeds the 1000 input frames, so the provider sets no smaller limit
                    // there; 1 forces a buffer change at every input frame.
                    for (size_t chunk : {1u, 7u, 100000u}) {
                        const std::vector<int16_t> in =
                            qftest::randomSamples(channels * 1000, inRate + chunk);
                        Provider16 provider(in, channels, chunk);
                        auto r = make(kind, static_cast<int>(channels), outRate, inRate);
                        // Enough output to use about 900 of the 1000 input frames, so the provider
                        // does not run dry: 22050 to 48000 asks for 1959 frames.
                        const size_t outFrames = 900u * outRate / inRate;
                        const std::vector<int32_t> out = run(*r, provider, outFrames, {256, 33, 1});
                        const std::vector<int32_t> want =
                            reference(kind, in, channels, r->getPhaseStep(), outFrames);
                        ASSERT_EQ(out.size(), want.size());
                        for (size_t i = 0; i < out.size(); ++i) {
                            ASSERT_EQ(out[i], want[i] * 4096)
                                << (kind == kLinear ? "linear " : "cubic ") << inRate << " -> " << outRate
                                << " x" << channels << " chunk " << chunk << " sample " << i;
                        }
                    }
                }
            }
        }
    }
}

TEST(AudioResamplerTest, DryProviderStopsTheCallAndTheNextCallContinuesInPhase) {
    for (Kind kind : {kLinear, kCubic}) {
        for (int inRate : kRates) {
            const int outRate = 44100;
            const std::vector<int16_t> in = qftest::randomSamples(2 * 600, 11);
            Provider16 provider(in, 2, 50);
            provider.limit = 97;  // dry after some frames, mid-buffer
            auto r = make(kind, 2, outRate, inRate);
            // This needs about 400 input frames, far more than the 97 available at first, so the
            // first call must come up short.
            const size_t outFrames = 400u * outRate / inRate;

            std::vector<int32_t> out;
            std::vector<int32_t> part(outFrames * 2, 0);
            const size_t first = r->resample(part.data(), outFrames, &provider);
            EXPECT_LT(first, outFrames);
            EXPECT_GT(first, 0u);
            out.insert(out.end(), part.begin(), part.begin() + static_cast<std::ptrdiff_t>(first * 2));
            // Still dry: nothing, and nothing lost.
            std::fill(part.begin(), part.end(), 0);
            // A call that writes nothing must leave phase and history alone; otherwise the output
            // joined together below would drift from the uninterrupted reference.
            EXPECT_EQ(r->resample(part.data(), outFrames, &provider), 0u);

            provider.limit = 600;
            const std::vector<int32_t> rest = run(*r, provider, outFrames - first, {outFrames});
            out.insert(out.end(), rest.begin(), rest.end());
            const std::vector<int32_t> want = reference(kind, in, 2, r->getPhaseStep(), outFrames);
            ASSERT_EQ(out.size(), want.size());
            for (size_t i = 0; i < out.size(); ++i)
                ASSERT_EQ(out[i], want[i] * 4096) << kind << " " << inRate << " " << i;
        }
    }
}

// Under a ramp each side's gain moves by its step after every output frame and stops at its target; a frame
// takes gain >> 16 times the interpolated sample. The ramp moves on by the frames written, across calls of
// any size and a provider that runs dry.
TEST(AudioResamplerTest, RampedGainsMoveEveryFrameAndStopAtTheirTargets) {
    using Ramp = AudioResampler::VolumeRamp;
    // Ramp gains carry 16 more fractional bits than the 4.12 gains, so small steps are not lost
    // between frames.
    const int32_t unity = 4096 << 16;
    const Ramp ramps[] = {
        {{0, 0}, {unity / 300, unity / 300}, {unity, unity}},                // alike, arrives mid-way
        {{unity, 5}, {-(3096 << 16) / 100 + 7, 1234}, {1000 << 16, unity}},  // apart; right never arrives
        {{2048 << 16, 0}, {0, unity}, {2048 << 16, unity}},                  // left holds, right at once
        {{100 << 16, 7 << 16}, {(12000 << 16) / 500, 99}, {12000 << 16, 7 << 16}},  // above unity
    };
    // The closed form of the ramp: the gain for frame n is the start plus n steps, limited at the
    // target, and frame 0 uses the start itself. The sum is 64-bit because 900 steps of unity
    // overflow 32 bits. A zero step ignores the target.
    const auto gainAt = [](const Ramp& r, int c, size_t n) {
        const int64_t moved = r.gain[c] + static_cast<int64_t>(n) * r.step[c];
        if (r.step[c] > 0) return static_cast<int32_t>(std::min<int64_t>(moved, r.target[c]));
        if (r.step[c] < 0) return static_cast<int32_t>(std::max<int64_t>(moved, r.target[c]));
        return r.gain[c];
    };
    for (Kind kind : {kLinear, kCubic}) {
        for (size_t channels : {1u, 2u}) {
            for (size_t chunk : {7u, 100000u}) {
                for (const Ramp& start : ramps) {
                    for (bool dry : {false, true}) {
                        const std::vector<int16_t> in = qftest::randomSamples(channels * 1000, 60 + chunk);
                        Provider16 provider(in, channels, chunk);
                        if (dry) provider.limit = 97;
                        auto r = make(kind, static_cast<int>(channels), 48000, 44100);
                        const size_t outFrames = 900;
                        // A working copy that each call advances; the start stays unchanged for
                        // computing the expected gains.
                        Ramp ramp = start;
                        std::vector<int32_t> out;
                        for (size_t call = 0; out.size() < outFrames * 2; ++call) {
                            const size_t sizes[] = {256, 33, 1};
                            const size_t n = std::min(sizes[call % 3], outFrames - out.size() / 2);
                            std::vector<int32_t> part(n * 2, 0);
                            const size_t written = r->resampleWithRamp(part.data(), n, &provider, ramp);
                            out.insert(out.end(), part.begin(),
                                       part.begin() + static_cast<std::ptrdiff_t>(written * 2));
                            if (written < n) break;
                        }
                        const size_t frames = out.size() / 2;
                        // 900 output frames use about 827 of the 1000 input frames, so only the
                        // runs with the 97-frame limit may end early.
                        EXPECT_EQ(frames < outFrames, dry);
                        const std::vector<int32_t> want =
                            reference(kind, in, channels, r->getPhaseStep(), frames);
                        for (size_t i = 0; i < out.size(); ++i) {
                            const int c = static_cast<int>(i % 2);
                            ASSERT_EQ(out[i], want[i] * (gainAt(start, c, i / 2) >> 16))
                                << (kind == kLinear ? "linear" : "cubic") << " x" << channels << " chunk "
                                << chunk << " ramp " << (&start - ramps) << " sample " << i;
                        }
                        // The ramp left behind must match the frames actually written, not those
                        // requested, so that the next call starts at the right gain.
                        for (int c = 0; c < 2; ++c) EXPECT_EQ(ramp.gain[c], gainAt(start, c, frames)) << c;
                    }
                }
            }
        }
    }
}

TEST(AudioResamplerTest, AddsIntoTheOutputAndSaturates) {
    const std::vector<int16_t> in(2 * 64, 32767);
    Provider16 provider(in, 2);
    auto r = make(kLinear, 2, 48000, 48000);
    std::vector<int32_t> out(2 * 32, 1000);
    // Frame 10 adds 32767 * 4096 = 134213632 to a value 10 below the maximum, so a plain 32-bit
    // sum would overflow.
    out[2 * 10] = INT32_MAX - 10;
    r->resample(out.data(), 32, &provider);
    EXPECT_EQ(out[0], 1000);  // the history's zero
    EXPECT_EQ(out[2], 1000 + 32767 * 4096);
    EXPECT_EQ(out[2 * 10], INT32_MAX);
}

TEST(AudioResamplerTest, PresentationTimesOfTheOutputFrames) {
    const std::vector<int16_t> in(2 * 100, 0);
    Provider16 provider(in, 2, 10);
    auto r = make(kLinear, 2, 48000, 48000);
    r->setLocalTimeFreq(1000000000);
    std::vector<int32_t> out(2 * 30, 0);
    r->resample(out.data(), 30, &provider);  // no time set: invalid throughout
    for (int64_t pts : provider.ptsLog) EXPECT_EQ(pts, AudioBufferProvider::kInvalidPTS);

    // Drops the requests from the untimed call so that index 0 is the first request after setPTS.
    provider.ptsLog.clear();
    r->setPTS(1000);
    r->resample(out.data(), 30, &provider);
    ASSERT_GE(provider.ptsLog.size(), 3u);
    // The first buffer of this call is asked for at its output frame 0, the next at frame 10, and so on.
    EXPECT_EQ(provider.ptsLog[0], 1000);
    // Ten frames at 48000 Hz are 208333 ticks after truncation, giving 209333. The third buffer's
    // time is computed from 20 frames, not twice the truncated value, so rounding does not build
    // up.
    EXPECT_EQ(provider.ptsLog[1], 1000 + 10 * 1000000000ll / 48000);
    EXPECT_EQ(provider.ptsLog[2], 1000 + 20 * 1000000000ll / 48000);
}

TEST(AudioResamplerTest, ResetStartsOverAtTheProviderPosition) {
    const std::vector<int16_t> in = qftest::randomSamples(2 * 200, 5);
    for (Kind kind : {kLinear, kCubic}) {
        Provider16 provider(in, 2, 64);
        auto r = make(kind, 2, 44100, 22050);
        // 49 frames at twice the rate leave the first buffer (25 frames) partly used.
        std::vector<int32_t> out(2 * 49, 0);
        r->resample(out.data(), 49, &provider);
        EXPECT_GT(r->getUnreleasedFrames(), 0);
        r->reset();
        EXPECT_EQ(r->getUnreleasedFrames(), 0);
        // The held buffer was dropped unreleased: the provider hands out the same frames again.
        provider.outstanding = 0;
        std::vector<int32_t> again(2 * 4, 0);
        EXPECT_EQ(r->resample(again.data(), 4, &provider), 4u);
        // One request from before the reset and one after it: the resampler asked again instead of
        // reading on in the dropped buffer.
        EXPECT_EQ(provider.ptsLog.size(), 2u);
    }
}

namespace {

struct SineFit {
    double frequency;  // from the zero crossings
    double amplitude;  // of the least-squares sine at the input's frequency
    double snrDb;      // that sine against everything else
};

SineFit measure(Kind kind, int inRate, int outRate, double frequency) {
    Provider16 provider(qftest::sine(frequency, inRate, static_cast<size_t>(inRate)), 1, 512);  // one second
    auto r = make(kind, 1, outRate, inRate);
    // Stopping 64 frames short of a full second keeps the request within the one second of input.
    const size_t outFrames = static_cast<size_t>(outRate) - 64;
    const std::vector<int32_t> out = run(*r, provider, outFrames, {256});
    EXPECT_EQ(out.size(), outFrames * 2);

    // The cubic delay is three input frames, at most about 6.5 output frames (22050 to 48000), so
    // 16 clears it for every rate pair.
    const size_t skip = 16;  // the history of zeros
    std::vector<double> y;
    // The left side is enough for a mono input, and dividing by 4096 undoes the unity gain.
    for (size_t f = skip; f < out.size() / 2; ++f) y.push_back(out[2 * f] / 4096.0);
    size_t crossings = 0;
    for (size_t i = 1; i < y.size(); ++i) crossings += (y[i - 1] < 0) != (y[i] < 0);

    // Sums for the least-squares fit of as * sin + ac * cos. Fitting both terms leaves the phase
    // free, so neither the resampler's delay nor the skipped frames affect the result.
    double sc = 0, ss = 0, cc = 0, ys = 0, yc = 0, yy = 0;
    for (size_t i = 0; i < y.size(); ++i) {
        const double w = 2 * M_PI * frequency * static_cast<double>(i) / outRate;
        const double s = std::sin(w), c = std::cos(w);
        ss += s * s;
        cc += c * c;
        sc += s * c;
        ys += y[i] * s;
        yc += y[i] * c;
        yy += y[i] * y[i];
    }
    const double det = ss * cc - sc * sc;
    const double as = (ys * cc - yc * sc) / det;
    const double ac = (yc * ss - ys * sc) / det;
    // The energy explained by the fit; what remains of yy is noise and distortion.
    const double signal = as * ys + ac * yc;
    // A sine crosses zero twice per period, hence the division by 2 before dividing by the
    // duration. The floor of 1e-9 keeps rounding from producing a zero or negative residual.
    return {crossings / 2.0 / (static_cast<double>(y.size()) / outRate), std::hypot(as, ac),
            10 * std::log10(signal / std::max(yy - signal, 1e-9))};
}

}  // namespace

// Frequency is kept from and to every rate (zero crossings), and the output is the input's sine to the
// accuracy of each kind: interpolating between input samples t = f / inRate apart, linear interpolation
// misses by about (pi t)^2 of the sine and the cubic kind by about (pi t)^3, down to what 16-bit samples and
// the 14- and 15-bit fractions allow.
TEST(AudioResamplerTest, KeepsFrequencyAtEveryRateWithTheQualityOfItsKind) {
    const double amplitude = 20000.0;
    for (int inRate : kRates) {
        for (int outRate : kRates) {
            for (double frequency : {440.0, 1000.0, 3000.0}) {
                const std::string where = std::to_string(inRate) + " -> " + std::to_string(outRate) + " at " +
                                          std::to_string(static_cast<int>(frequency)) + " Hz";
                const double pt = M_PI * frequency / inRate;
                const SineFit linear = measure(kLinear, inRate, outRate, frequency);
                const SineFit cubic = measure(kCubic, inRate, outRate, frequency);
                for (const SineFit* fit : {&linear, &cubic}) {
                    // Counting whole crossings over roughly a second is coarse, so the tolerance
                    // has a fixed 1 Hz plus 0.2 percent: 1.88 Hz at 440 Hz.
                    EXPECT_NEAR(fit->frequency, frequency, frequency * 0.002 + 1.0) << where;
                    EXPECT_LT(fit->amplitude, amplitude * 1.001) << where;
                }
                EXPECT_GT(linear.amplitude, amplitude * (1 - pt * pt / 2)) << where;
                EXPECT_GT(cubic.amplitude, amplitude * (1 - pt * pt * pt / 2)) << where;
                // At 3000 Hz from 22050, pt is about 0.427, so linear must exceed about 20.8 dB
                // and cubic about 28.1 dB. At low frequencies the formula would demand more than
                // 16-bit data can give, hence the cap of 75.
                EXPECT_GT(linear.snrDb, std::min(-20 * std::log10(pt * pt) + 6, 75.0)) << "linear " << where;
                EXPECT_GT(cubic.snrDb, std::min(-20 * std::log10(pt * pt * pt) + 6, 75.0))
                    << "cubic " << where;
                // Where interpolation matters at all, the cubic kind is far better.
                if (linear.snrDb < 70) {
                    // At equal rates the fraction is always 0 and both kinds merely delay the
                    // input, so there is no advantage to demand.
                    EXPECT_GT(cubic.snrDb, linear.snrDb + 10) << where;
                }
            }
        }
    }
}

TEST(AudioResamplerDeathTest, ProgrammingErrorsAreFatal) {
    // In this style each death test runs the test binary again instead of only forking, which is
    // more robust if other threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(AudioResampler::create(AUDIO_FORMAT_PCM_32_BIT, 2, 48000), "invalid pcm format");
    EXPECT_DEATH(AudioResampler::create(AUDIO_FORMAT_PCM_16_BIT, 3, 48000),
                 "Unsupported sample format 1 quality 3 channels");
    EXPECT_DEATH(AudioResampler::create(AUDIO_FORMAT_PCM_16_BIT, 2, 0), "Unsupported sample rate 0 Hz");
    auto r = make(kLinear, 2, 44100, 44100);
    // The resampler is created with valid rates first, so the failure can come only from the new
    // input rate, the first whose ratio reaches 4.
    EXPECT_DEATH(r->setSampleRate(4 * 44100), "Unsupported sample rate 176400 Hz");
    EXPECT_DEATH(r->setSampleRate(-5), "Unsupported sample rate -5 Hz");
}
