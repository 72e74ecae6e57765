#pragma once

// Shared by the decoder tests: WAV files built byte by byte, the sines the committed Ogg and MP3 fixtures
// were made from (tools/make_audio_fixtures.py), a measure of how close decoded samples are to them, and
// decoding through the provider with the log captured.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "QfAudioEngine/internal/AudioDecoder.h"
#include "QfAudioEngine/internal/AudioDecoderProvider.h"
#include "ndk/android_log.h"

namespace audiotest {

namespace fs = std::filesystem;

inline std::string le16(uint32_t v) {
    return std::string{char(v & 0xFF), char((v >> 8) & 0xFF)};
}
inline std::string le32(uint32_t v) {
    return le16(v & 0xFFFF) + le16(v >> 16);
}

inline std::string chunk(const std::string& id, const std::string& body) {
    return id + le32(static_cast<uint32_t>(body.size())) + body;
}
// A chunk whose header claims another size than its body.
inline std::string chunkClaiming(const std::string& id, uint32_t size, const std::string& body) {
    return id + le32(size) + body;
}

// The 16 bytes of a plain "fmt " body.
inline std::string fmtBody(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits) {
    const uint32_t blockAlign = channels * bits / 8;
    return le16(tag) + le16(channels) + le32(rate) + le32(rate * blockAlign) + le16(blockAlign) + le16(bits);
}
// The 40 bytes of an extensible body whose sub-format GUID starts with subFormat.
inline std::string extensibleBody(uint16_t channels, uint32_t rate, uint16_t bits, uint16_t subFormat) {
    static const char guidTail[] = "\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71";
    return fmtBody(0xFFFE, channels, rate, bits) + le16(22) + le16(bits) + le32(channels == 1 ? 4 : 3) +
           le16(subFormat) + std::string(guidTail, 14);
}

// "RIFF", the size of what follows (or the one given), "WAVE" and the chunks.
inline std::string riff(const std::string& chunks, int64_t riffSize = -1) {
    const uint32_t size =
        riffSize < 0 ? static_cast<uint32_t>(4 + chunks.size()) : static_cast<uint32_t>(riffSize);
    return "RIFF" + le32(size) + "WAVE" + chunks;
}

inline std::string pcm16(const std::vector<int16_t>& samples) {
    std::string bytes;
    for (int16_t s : samples) bytes += le16(static_cast<uint16_t>(s));
    return bytes;
}

inline std::vector<int16_t> samplesOf(const std::vector<char>& bytes) {
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

inline fs::path fixture(const std::string& name) {
    return fs::path(__FILE__).parent_path() / ".." / "fixtures" / "audio" / name;
}

inline std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The fixtures' sine: round(16383.5 * sin(2 pi f n / rate)).
inline double sine(double frequency, int rate, int64_t n) {
    return 16383.5 * std::sin(2 * M_PI * frequency * static_cast<double>(n) / rate);
}

// Signal-to-error ratio in dB of one channel of interleaved samples against a sine, at the best delay of
// 0 .. maxLag frames (codecs and resamplers may delay the signal a little). The first and last `margin`
// frames are left out: codecs ramp in and out there.
inline double sineSnrDb(const std::vector<int16_t>& interleaved, int channels, int channel, double frequency,
                        int rate, int maxLag, int margin = 2048) {
    const int64_t frames = static_cast<int64_t>(interleaved.size()) / channels;
    double best = -1e9;
    for (int lag = 0; lag <= maxLag; ++lag) {
        double signal = 0;
        double error = 0;
        for (int64_t n = margin; n + margin < frames; ++n) {
            const double reference = sine(frequency, rate, n - lag);
            const double diff = interleaved[static_cast<size_t>(n * channels + channel)] - reference;
            signal += reference * reference;
            error += diff * diff;
        }
        if (signal <= 0) continue;
        best = std::max(best, 10 * std::log10(signal / std::max(error, 1e-9)));
    }
    return best;
}

// Normalised correlation (1: the same shape, whatever the level) of one channel with the sine, at the
// best delay of 0 .. maxLag frames. Codecs may change the level slightly; the shape must stay.
inline double sineCorrelation(const std::vector<int16_t>& interleaved, int channels, int channel,
                              double frequency, int rate, int maxLag, int margin = 2048) {
    const int64_t frames = static_cast<int64_t>(interleaved.size()) / channels;
    double best = -1;
    for (int lag = 0; lag <= maxLag; ++lag) {
        double cross = 0;
        double signal = 0;
        double reference = 0;
        for (int64_t n = margin; n + margin < frames; ++n) {
            const double r = sine(frequency, rate, n - lag);
            const double x = interleaved[static_cast<size_t>(n * channels + channel)];
            cross += x * r;
            signal += x * x;
            reference += r * r;
        }
        if (signal > 0 && reference > 0) best = std::max(best, cross / std::sqrt(signal * reference));
    }
    return best;
}

struct Decoded {
    bool ok = false;
    internal::PcmData data;
    std::vector<ndk::AndroidLog::Line> log;

    bool logged(const std::string& text) const {
        for (const auto& line : log) {
            if (line.message.find(text) != std::string::npos) return true;
        }
        return false;
    }
    std::string logText() const {
        std::string text;
        for (const auto& line : log) text += line.tag + ": " + line.message + "\n";
        return text;
    }
};

inline Decoded decode(const std::string& path, int targetRate) {
    Decoded decoded;
    ndk::AndroidLog::startCapture();
    internal::AudioDecoder* decoder =
        internal::AudioDecoderProvider::createAudioDecoder(nullptr, path, 192, targetRate, nullptr);
    if (decoder) {
        decoded.ok = decoder->start();
        decoded.data = decoder->getResult();
        internal::AudioDecoderProvider::destroyAudioDecoder(&decoder);
    }
    decoded.log = ndk::AndroidLog::takeCaptured();
    ndk::AndroidLog::stopCapture();
    return decoded;
}

// A folder of its own for each test, removed afterwards.
class TempFolder {
  public:
    TempFolder() {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        _path = fs::path(testing::TempDir()) / ("qf_audio_" + std::to_string(::getpid()) + "_" +
                                                info->test_suite_name() + "_" + info->name());
        // Parameterised names carry '/'.
        std::string name = _path.filename().string();
        for (char& c : name) {
            if (c == '/') c = '_';
        }
        _path = _path.parent_path() / name;
        fs::remove_all(_path);
        fs::create_directories(_path);
    }
    ~TempFolder() {
        std::error_code ignored;
        fs::remove_all(_path, ignored);
    }
    std::string write(const std::string& name, const std::string& bytes) const {
        const fs::path path = _path / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }
    const fs::path& path() const { return _path; }

  private:
    fs::path _path;
};

}  // namespace audiotest
