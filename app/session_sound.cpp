/*
 * Ties a session's sound to its clock and can record it to a WAV file. In a fast session the
 * device is pumped: advanceTo turns session time into whole buffers, has them rendered and passes
 * them to writeFrames, and finish completes the file. Otherwise the device runs in real time and
 * gets the path itself, so advanceTo and finish do nothing. start comes first, as it picks the
 * mode.
 */
#include "app/session_sound.h"

#include <cmath>
#include <vector>

#include "ndk/audio_device.h"

namespace {

// A RIFF file ends at 4 GiB.
constexpr uint64_t kMaxDataBytes = 0xFFFFFFFFull - 36;

}  // namespace

SessionSound::~SessionSound() {
    // The session ends with main(); the device's thread must not outlive it into the static destructors,
    // which free memory that players the game never destroyed still read.
    ndk::AudioDevice::stop();
    if (_wav) std::fclose(_wav);
}

bool SessionSound::start(bool fast, const std::string& wavPath, std::string* error) {
    _fast = fast;
    _wavPath = wavPath;
    // Baseline for renderedSeconds, which subtracts it in real-time mode so that buffers rendered
    // before this session don't count.
    _startBuffers = ndk::AudioDevice::renderedBuffers();
    if (!fast) {
        if (wavPath.empty()) return true;
        if (!ndk::AudioDevice::setSinkMode(ndk::AudioDevice::SinkMode::RealTime, wavPath)) {
            *error = "cannot write " + wavPath;
            return false;
        }
        return true;
    }
    if (!wavPath.empty()) {
        _wav = std::fopen(wavPath.c_str(), "wb");
        unsigned char header[ndk::AudioDevice::kWavHeaderBytes];
        // The length isn't known yet, so a header for zero data bytes holds the place until finish
        // overwrites it.
        ndk::AudioDevice::wavHeader(header, 0, ndk::AudioDevice::sampleRate());
        if (!_wav || std::fwrite(header, 1, sizeof header, _wav) != sizeof header) {
            *error = "cannot write " + wavPath;
            return false;
        }
    }
    ndk::AudioDevice::setSinkMode(ndk::AudioDevice::SinkMode::Pumped);
    return true;
}

bool SessionSound::writeFrames(const int16_t* samples, size_t frames) {
    // Having no file counts as success. After one failure nothing more is written, and finish
    // reports the error.
    if (!_wav || _wavFailed) return !_wavFailed;
    const uint64_t bytes = static_cast<uint64_t>(frames) * 4;
    // Checked before writing, so the total still fits the 32-bit size that finish casts it to.
    if (_dataBytes + bytes > kMaxDataBytes) {
        _wavFailed = true;
        return false;
    }
    std::vector<unsigned char> out;
    ndk::AudioDevice::wavSamples(samples, frames * 2, out);
    if (std::fwrite(out.data(), 1, out.size(), _wav) != out.size()) {
        _wavFailed = true;
        return false;
    }
    _dataBytes += bytes;
    return true;
}

void SessionSound::advanceTo(double sessionSeconds) {
    if (!_fast) return;
    const int rate = ndk::AudioDevice::sampleRate();
    const int frames = ndk::AudioDevice::bufferFrames();
    // Computed from the total time, so rounding never builds up. At 48000 Hz and 480 frames a
    // buffer, 0.025 s gives 2 buffers due; 0.035 s then gives 3, so one more is pumped.
    const uint64_t due = static_cast<uint64_t>(std::floor(sessionSeconds * rate / frames));
    if (due <= _buffersDue) return;
    const int count = static_cast<int>(due - _buffersDue);
    _buffersDue = due;
    if (ndk::AudioDevice::pump(count)) {
        _buffersRendered += static_cast<uint64_t>(count);
        const std::vector<ndk::AudioDevice::Frame> captured = ndk::AudioDevice::capturedFrames();
        ndk::AudioDevice::clearCaptured();
        static_assert(sizeof(ndk::AudioDevice::Frame) == 4, "a frame is two 16-bit samples");
        writeFrames(reinterpret_cast<const int16_t*>(captured.data()), captured.size());
    } else {
        // A failed pump still writes as many zero samples, which keeps later sound at its right
        // time in the file.
        _buffersSilent += static_cast<uint64_t>(count);
        const std::vector<int16_t> silence(static_cast<size_t>(count) * frames * 2, 0);
        writeFrames(silence.data(), silence.size() / 2);
    }
}

bool SessionSound::finish(std::string* error) {
    if (!_wav) return true;
    unsigned char header[ndk::AudioDevice::kWavHeaderBytes];
    ndk::AudioDevice::wavHeader(header, static_cast<uint32_t>(_dataBytes), ndk::AudioDevice::sampleRate());
    const bool written =
        std::fseek(_wav, 0, SEEK_SET) == 0 && std::fwrite(header, 1, sizeof header, _wav) == sizeof header;
    // Closing flushes buffered samples, so it can fail even when every write succeeded.
    const bool closed = std::fclose(_wav) == 0;
    _wav = nullptr;
    if (_wavFailed || !written || !closed) {
        *error = "the WAV file " + _wavPath + " could not be written whole";
        return false;
    }
    return true;
}

double SessionSound::renderedSeconds() const {
    const double frames = ndk::AudioDevice::bufferFrames();
    const double rate = ndk::AudioDevice::sampleRate();
    if (_fast) return static_cast<double>(_buffersRendered) * frames / rate;
    return static_cast<double>(ndk::AudioDevice::renderedBuffers() - _startBuffers) * frames / rate;
}

double SessionSound::silentSeconds() const {
    return static_cast<double>(_buffersSilent) * ndk::AudioDevice::bufferFrames() /
           ndk::AudioDevice::sampleRate();
}
