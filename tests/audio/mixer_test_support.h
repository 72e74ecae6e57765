#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "QfAudioEngine/internal/AudioBufferProvider.h"
#include "ndk/android_log.h"

namespace qftest {

// Frames of any sample type, handed out at most `chunk` frames at a time; `limit` frames in all, then dry.
// Records every presentation time it is given and every release.
template <typename T>
class VectorProvider : public internal::AudioBufferProvider {
  public:
    VectorProvider(std::vector<T> samples, size_t channels, size_t chunk = SIZE_MAX)
        : samples(std::move(samples)),
          channels(channels),
          chunk(chunk),
          limit(this->samples.size() / channels) {}

    int getNextBuffer(Buffer* buffer, int64_t pts) override {
        ptsLog.push_back(pts);
        const size_t left = limit > cursor ? limit - cursor : 0;
        const size_t n = std::min({buffer->frameCount, chunk, left});
        if (n == 0) {
            *buffer = {};
            ++dryCalls;
            return NOT_ENOUGH_DATA;
        }
        buffer->raw = samples.data() + cursor * channels;
        buffer->frameCount = n;
        outstanding = n;
        return 0;
    }
    void releaseBuffer(Buffer* buffer) override {
        EXPECT_LE(buffer->frameCount, outstanding) << "released more frames than were handed out";
        cursor += std::min(buffer->frameCount, outstanding);
        outstanding = 0;
        *buffer = {};
    }

    std::vector<T> samples;
    size_t channels;
    size_t chunk;
    size_t limit;
    size_t cursor = 0;
    size_t outstanding = 0;
    size_t dryCalls = 0;
    std::vector<int64_t> ptsLog;
};

using Provider16 = VectorProvider<int16_t>;

inline std::vector<int16_t> randomSamples(size_t count, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> dist(-32768, 32767);
    std::vector<int16_t> v(count);
    for (auto& s : v) s = static_cast<int16_t>(dist(gen));
    // The extremes are where arithmetic goes wrong.
    if (count >= 4) {
        v[0] = 32767;
        v[1] = -32768;
        v[2] = -1;
        v[3] = 1;
    }
    return v;
}

// A sine of `frames` frames, the same on every channel.
inline std::vector<int16_t> sine(double frequency, int rate, size_t frames, size_t channels = 1,
                                 double amplitude = 20000.0, double phase = 0.0) {
    std::vector<int16_t> v(frames * channels);
    for (size_t f = 0; f < frames; ++f) {
        const auto s = static_cast<int16_t>(
            std::lround(amplitude * std::sin(2.0 * M_PI * frequency * f / rate + phase)));
        for (size_t c = 0; c < channels; ++c) v[f * channels + c] = s;
    }
    return v;
}

// Log lines captured while the object lives.
class LogCapture {
  public:
    LogCapture() { ndk::AndroidLog::startCapture(); }
    ~LogCapture() { ndk::AndroidLog::stopCapture(); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Every line since the last call (or the start), "tag: message" each.
    std::vector<std::string> take() {
        std::vector<std::string> lines;
        for (const auto& line : ndk::AndroidLog::takeCaptured())
            lines.push_back(line.tag + ": " + line.message);
        return lines;
    }
    bool contains(const std::string& text) {
        for (const auto& line : take()) {
            if (line.find(text) != std::string::npos) return true;
        }
        return false;
    }
};

}  // namespace qftest
