// The software mixer against the real-time budget of its output callback, and the resamplers against
// libsamplerate on the same input.
//
// Mixer: one call mixes a 256-frame buffer at 48 kHz, which the device plays in 5.33 ms. "ns/frame" is the
// cost of one output frame; "x_realtime" is how many times over the mix would fit in that budget (1 =
// just in time).
//
// Resamplers: one second of stereo audio converted to 48 kHz in calls of 4096 output frames. "x_realtime" is
// seconds of audio per second of work; "snr_dB" is the quality on a 1 kHz sine (measured once, outside the
// timing). The linear kind is set against libsamplerate's linear converter (the same interpolation); the
// cubic kind against its fastest sinc converter, the cheapest of its band-limited ones.
#include <benchmark/benchmark.h>
#include <samplerate.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "QfAudioEngine/internal/AudioMixer.h"
#include "QfAudioEngine/internal/AudioPrimitives.h"
#include "QfAudioEngine/internal/AudioResampler.h"

using namespace internal;

namespace {

constexpr size_t kFrames = 256;
constexpr uint32_t kRate = 48000;

// An endless sound: the frames of a buffer over and over.
class LoopProvider : public AudioBufferProvider {
  public:
    LoopProvider(std::vector<int16_t> samples, size_t channels)
        : _samples(std::move(samples)), _channels(channels), _frames(_samples.size() / channels) {}

    int getNextBuffer(Buffer* buffer, int64_t) override {
        buffer->raw = _samples.data() + _cursor * _channels;
        buffer->frameCount = std::min(buffer->frameCount, _frames - _cursor);
        return 0;
    }
    void releaseBuffer(Buffer* buffer) override {
        _cursor = (_cursor + buffer->frameCount) % _frames;
        *buffer = {};
    }

  private:
    std::vector<int16_t> _samples;
    size_t _channels;
    size_t _frames;
    size_t _cursor = 0;
};

std::vector<int16_t> noise(size_t count, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> dist(-8000, 8000);
    std::vector<int16_t> v(count);
    for (auto& s : v) s = static_cast<int16_t>(dist(gen));
    return v;
}

std::vector<int16_t> sine(double frequency, int rate, size_t frames, size_t channels) {
    std::vector<int16_t> v(frames * channels);
    for (size_t f = 0; f < frames; ++f) {
        const auto s =
            static_cast<int16_t>(std::lround(20000.0 * std::sin(2.0 * M_PI * frequency * f / rate)));
        for (size_t c = 0; c < channels; ++c) v[f * channels + c] = s;
    }
    return v;
}

enum Variant { kConstant = 0, kRamps = 1, kOneResampling = 2 };

// Tracks as the mixer controller sets them up: 16-bit stereo into one 16-bit stereo buffer.
void BM_Mixer(benchmark::State& state) {
    const auto tracks = static_cast<size_t>(state.range(0));
    const auto variant = static_cast<Variant>(state.range(1));
    AudioMixer mixer(kFrames, kRate);
    std::vector<int16_t> out(kFrames * 2);
    std::vector<std::unique_ptr<LoopProvider>> providers;
    std::vector<int> names;
    for (size_t t = 0; t < tracks; ++t) {
        providers.push_back(std::make_unique<LoopProvider>(noise(4801 * 2, static_cast<unsigned>(t)), 2));
        const int name = mixer.getTrackName(AUDIO_CHANNEL_OUT_STEREO, AUDIO_FORMAT_PCM_16_BIT, 0);
        mixer.setBufferProvider(name, providers.back().get());
        mixer.setParameter(name, AudioMixer::TRACK, AudioMixer::MAIN_BUFFER, out.data());
        float gain = 0.7f;
        mixer.setParameter(name, AudioMixer::VOLUME, AudioMixer::VOLUME0, &gain);
        mixer.setParameter(name, AudioMixer::VOLUME, AudioMixer::VOLUME1, &gain);
        mixer.enable(name);
        names.push_back(name);
    }
    if (variant == kOneResampling) {
        mixer.setParameter(names[0], AudioMixer::RESAMPLE, AudioMixer::SAMPLE_RATE,
                           AudioMixer::intValue(44100));
    }
    mixer.process(AudioBufferProvider::kInvalidPTS);

    bool high = false;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (variant == kRamps) {
            // Every track ramps over every call (a ramp lasts one call), as when all volumes change at once.
            high = !high;
            float gain = high ? 1.0f : 0.5f;
            for (int name : names) {
                mixer.setParameter(name, AudioMixer::RAMP_VOLUME, AudioMixer::VOLUME0, &gain);
                mixer.setParameter(name, AudioMixer::RAMP_VOLUME, AudioMixer::VOLUME1, &gain);
            }
        }
        mixer.process(AudioBufferProvider::kInvalidPTS);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double frames = static_cast<double>(state.iterations()) * kFrames;
    state.counters["ns/frame"] = seconds * 1e9 / frames;
    state.counters["x_realtime"] = frames / kRate / seconds;
}
BENCHMARK(BM_Mixer)
    ->ArgNames({"tracks", "variant"})
    ->ArgsProduct({{1, 8, 32}, {kConstant, kRamps, kOneResampling}});

// ---- Against a plain loop ----

// The anchor: the mixer's arithmetic for 32 stereo tracks as one plain loop per track over contiguous input,
// with no providers, routines or state kept between calls beyond the read position and the gains.
struct PlainMix {
    explicit PlainMix(size_t frames, size_t tracks) : acc(frames * 2), out(frames * 2) {
        for (size_t t = 0; t < tracks; ++t) in.push_back(noise(48000 * 2, static_cast<unsigned>(t)));
        pos.assign(tracks, 0);
        phase.assign(tracks, 0);
        gain.assign(tracks, 2867 << 16);
    }

    static int32_t interp(int32_t x0, int32_t x1, uint32_t phase) {
        const auto f = static_cast<int32_t>(phase >> 15);
        return x0 + (((x1 - x0) * f) >> 15);
    }

    void run(bool ramp, bool resample, bool high) {
        const size_t frames = out.size() / 2;
        std::fill(acc.begin(), acc.end(), 0);
        const int32_t target = (high ? 4096 : 2048) << 16;
        const uint32_t step = static_cast<uint32_t>((uint64_t{44100} << 30) / kRate);
        for (size_t t = 0; t < in.size(); ++t) {
            const int16_t* src = in[t].data();
            size_t p = pos[t];
            uint32_t ph = phase[t];
            int32_t v = gain[t];
            const int32_t inc = ramp ? (target - v) / static_cast<int32_t>(frames) : 0;
            const size_t limit = in[t].size() / 2 - 2 * frames;
            for (size_t f = 0; f < frames; ++f) {
                int32_t l, r;
                if (resample) {
                    l = interp(src[2 * p], src[2 * p + 2], ph);
                    r = interp(src[2 * p + 1], src[2 * p + 3], ph);
                    const uint64_t next = uint64_t{ph} + step;
                    ph = static_cast<uint32_t>(next) & ((1u << 30) - 1);
                    p += static_cast<size_t>(next >> 30);
                } else {
                    l = src[2 * p];
                    r = src[2 * p + 1];
                    ++p;
                }
                const int32_t g = v >> 16;
                acc[2 * f] = add_sat32(acc[2 * f], l * g);
                acc[2 * f + 1] = add_sat32(acc[2 * f + 1], r * g);
                if (inc > 0) v = v + inc < target ? v + inc : target;
                if (inc < 0) v = v + inc > target ? v + inc : target;
            }
            pos[t] = p >= limit ? 0 : p;
            phase[t] = ph;
            gain[t] = ramp ? target : v;
        }
        for (size_t i = 0; i < acc.size(); ++i) out[i] = clamp16_from_q4_27(acc[i]);
    }

    std::vector<std::vector<int16_t>> in;
    std::vector<size_t> pos;
    std::vector<uint32_t> phase;
    std::vector<int32_t> gain;
    std::vector<int32_t> acc;
    std::vector<int16_t> out;
};

enum Path { kPathConstant = 0, kPathRamps = 1, kPathResampled = 2, kPathResampledRamps = 3 };

// 32 stereo tracks through the mixer and through the plain loop, call by call in the same run. "ratio" is the
// plain loop's time over ours: 1 or more means the mixer is at least as fast. The constant path is the one
// the mixer controller takes; its target is x_realtime of 500 or more. The ramped and resampled paths'
// target is a ratio of 1 or more.
void BM_MixerAgainstPlainLoop(benchmark::State& state) {
    const auto path = static_cast<Path>(state.range(0));
    const auto frames = static_cast<size_t>(state.range(1));
    const size_t tracks = 32;
    const bool ramp = path == kPathRamps || path == kPathResampledRamps;
    const bool resample = path == kPathResampled || path == kPathResampledRamps;
    AudioMixer mixer(frames, kRate);
    std::vector<int16_t> out(frames * 2);
    std::vector<std::unique_ptr<LoopProvider>> providers;
    std::vector<int> names;
    for (size_t t = 0; t < tracks; ++t) {
        providers.push_back(std::make_unique<LoopProvider>(noise(4801 * 2, static_cast<unsigned>(t)), 2));
        const int name = mixer.getTrackName(AUDIO_CHANNEL_OUT_STEREO, AUDIO_FORMAT_PCM_16_BIT, 0);
        mixer.setBufferProvider(name, providers.back().get());
        mixer.setParameter(name, AudioMixer::TRACK, AudioMixer::MAIN_BUFFER, out.data());
        float gain = 0.7f;
        mixer.setParameter(name, AudioMixer::VOLUME, AudioMixer::VOLUME0, &gain);
        mixer.setParameter(name, AudioMixer::VOLUME, AudioMixer::VOLUME1, &gain);
        if (resample) {
            mixer.setParameter(name, AudioMixer::RESAMPLE, AudioMixer::SAMPLE_RATE,
                               AudioMixer::intValue(44100));
        }
        mixer.enable(name);
        names.push_back(name);
    }
    mixer.process(AudioBufferProvider::kInvalidPTS);
    PlainMix plain(frames, tracks);

    using Clock = std::chrono::steady_clock;
    Clock::duration ours{}, anchor{};
    bool high = false;
    for (auto _ : state) {
        high = !high;
        const auto t0 = Clock::now();
        if (ramp) {
            float gain = high ? 1.0f : 0.5f;
            for (int name : names) {
                mixer.setParameter(name, AudioMixer::RAMP_VOLUME, AudioMixer::VOLUME0, &gain);
                mixer.setParameter(name, AudioMixer::RAMP_VOLUME, AudioMixer::VOLUME1, &gain);
            }
        }
        mixer.process(AudioBufferProvider::kInvalidPTS);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
        const auto t1 = Clock::now();
        plain.run(ramp, resample, high);
        benchmark::DoNotOptimize(plain.out.data());
        benchmark::ClobberMemory();
        const auto t2 = Clock::now();
        ours += t1 - t0;
        anchor += t2 - t1;
    }
    const double audio = static_cast<double>(state.iterations()) * static_cast<double>(frames) / kRate;
    const double oursSeconds = std::chrono::duration<double>(ours).count();
    const double anchorSeconds = std::chrono::duration<double>(anchor).count();
    state.counters["x_realtime"] = audio / oursSeconds;
    state.counters["plain_x_realtime"] = audio / anchorSeconds;
    state.counters["ratio"] = anchorSeconds / oursSeconds;
}
BENCHMARK(BM_MixerAgainstPlainLoop)
    ->ArgNames({"path", "frames"})
    ->ArgsProduct({{kPathConstant, kPathRamps, kPathResampled, kPathResampledRamps}, {192, 256}});

// ---- Resamplers ----

constexpr size_t kChunk = 4096;

// The share of the output that is the 1 kHz input sine, in dB; a few hundred frames at the start (the
// converters' delay) are left out.
double snrDb(const std::vector<float>& left, int rate) {
    const double frequency = 1000.0;
    double sc = 0, ss = 0, cc = 0, ys = 0, yc = 0, yy = 0;
    for (size_t i = 512; i + 512 < left.size(); ++i) {
        const double w = 2 * M_PI * frequency * static_cast<double>(i) / rate;
        const double s = std::sin(w), c = std::cos(w), y = left[i];
        ss += s * s;
        cc += c * c;
        sc += s * c;
        ys += y * s;
        yc += y * c;
        yy += y * y;
    }
    const double det = ss * cc - sc * sc;
    const double signal = ((ys * cc - yc * sc) * ys + (yc * ss - ys * sc) * yc) / det;
    return 10 * std::log10(signal / std::max(yy - signal, 1e-12));
}

// Converts all of `in` (stereo) with one of our kinds; returns the left channel as floats when asked to
// collect it, else only its last sample (the timed runs do nothing but convert).
std::vector<float> runOurs(AudioResampler::src_quality quality, const std::vector<int16_t>& in, int inRate,
                           std::vector<int32_t>& work, bool collect) {
    std::unique_ptr<AudioResampler> r(AudioResampler::create(AUDIO_FORMAT_PCM_16_BIT, 2, kRate, quality));
    r->setSampleRate(inRate);
    class Source : public AudioBufferProvider {
      public:
        explicit Source(const std::vector<int16_t>& s) : _s(s) {}
        int getNextBuffer(Buffer* b, int64_t) override {
            const size_t left = _s.size() / 2 - _cursor;
            b->frameCount = std::min(b->frameCount, left);
            b->raw = b->frameCount ? _s.data() + 2 * _cursor : nullptr;
            return b->frameCount ? 0 : NOT_ENOUGH_DATA;
        }
        void releaseBuffer(Buffer* b) override {
            _cursor += b->frameCount;
            *b = {};
        }

      private:
        const std::vector<int16_t>& _s;
        size_t _cursor = 0;
    } source(in);
    std::vector<float> left;
    for (;;) {
        std::fill(work.begin(), work.end(), 0);
        const size_t n = r->resample(work.data(), kChunk, &source);
        if (collect) {
            for (size_t f = 0; f < n; ++f) left.push_back(static_cast<float>(work[2 * f] >> 12));
        } else if (n > 0) {
            left.assign(1, static_cast<float>(work[2 * n - 2]));
        }
        if (n < kChunk) break;
    }
    return left;
}

std::vector<float> runSamplerate(int converter, const std::vector<float>& in, int inRate,
                                 std::vector<float>& work, bool collect) {
    int error = 0;
    SRC_STATE* src = src_new(converter, 2, &error);
    SRC_DATA data{};
    data.src_ratio = static_cast<double>(kRate) / inRate;
    data.data_in = in.data();
    data.input_frames = static_cast<long>(in.size() / 2);
    data.end_of_input = 1;
    std::vector<float> left;
    for (;;) {
        data.data_out = work.data();
        data.output_frames = static_cast<long>(kChunk);
        if (src_process(src, &data) != 0) break;
        if (collect) {
            for (long f = 0; f < data.output_frames_gen; ++f)
                left.push_back(work[2 * static_cast<size_t>(f)]);
        } else if (data.output_frames_gen > 0) {
            left.assign(1, work[2 * static_cast<size_t>(data.output_frames_gen) - 2]);
        }
        data.data_in += 2 * data.input_frames_used;
        data.input_frames -= data.input_frames_used;
        if (data.output_frames_gen == 0) break;
    }
    src_delete(src);
    return left;
}

enum Converter { kOursLinear = 0, kOursCubic = 1, kSrcLinear = 2, kSrcSincFastest = 3 };

void BM_Resampler(benchmark::State& state) {
    const auto converter = static_cast<Converter>(state.range(0));
    const int inRate = static_cast<int>(state.range(1));
    // The timed input is a sine under noise, the quality input the sine alone; both one second long.
    std::vector<int16_t> timed = sine(1000.0, inRate, static_cast<size_t>(inRate), 2);
    const std::vector<int16_t> hiss = noise(timed.size(), 3);
    for (size_t i = 0; i < timed.size(); ++i) timed[i] = static_cast<int16_t>(timed[i] / 2 + hiss[i]);
    const std::vector<int16_t> clean = sine(1000.0, inRate, static_cast<size_t>(inRate), 2);
    const auto toFloat = [](const std::vector<int16_t>& v) {
        std::vector<float> f(v.size());
        src_short_to_float_array(v.data(), f.data(), static_cast<int>(v.size()));
        return f;
    };
    const std::vector<float> timedFloat = toFloat(timed);
    const std::vector<float> cleanFloat = toFloat(clean);
    std::vector<int32_t> work32(kChunk * 2);
    std::vector<float> workFloat(kChunk * 2);

    const auto run = [&](bool quality) {
        switch (converter) {
            case kOursLinear:
                return runOurs(AudioResampler::LOW_QUALITY, quality ? clean : timed, inRate, work32, quality);
            case kOursCubic:
                return runOurs(AudioResampler::MED_QUALITY, quality ? clean : timed, inRate, work32, quality);
            case kSrcLinear:
                return runSamplerate(SRC_LINEAR, quality ? cleanFloat : timedFloat, inRate, workFloat,
                                     quality);
            default:
                return runSamplerate(SRC_SINC_FASTEST, quality ? cleanFloat : timedFloat, inRate, workFloat,
                                     quality);
        }
    };
    state.counters["snr_dB"] = snrDb(run(true), kRate);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        std::vector<float> out = run(false);
        benchmark::DoNotOptimize(out.data());
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.counters["x_realtime"] = static_cast<double>(state.iterations()) / seconds;
}
BENCHMARK(BM_Resampler)
    ->ArgNames({"converter", "in_rate"})
    ->ArgsProduct({{kOursLinear, kSrcLinear, kOursCubic, kSrcSincFastest}, {22050, 44100}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
