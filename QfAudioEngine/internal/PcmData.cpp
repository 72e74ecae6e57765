/*
 * Handles the moving, clearing and describing of a decoded sound. Decoders fill in the format
 * through setDecodedFormat() and attach the bytes separately, and isValid() tells whether both
 * parts are present.
 */
#include "QfAudioEngine/internal/PcmData.h"

#include <cstdio>
#include <utility>

namespace internal {

PcmData::PcmData(PcmData&& other) noexcept {
    *this = std::move(other);
}

PcmData& PcmData::operator=(PcmData&& other) noexcept {
    // Without this check, moving an object onto itself would end in other.reset() and wipe it.
    if (this == &other) return *this;
    samples = std::move(other.samples);
    numChannels = other.numChannels;
    sampleRate = other.sampleRate;
    bitPerSample = other.bitPerSample;
    containerSize = other.containerSize;
    channelMask = other.channelMask;
    endianness = other.endianness;
    numFrames = other.numFrames;
    duration = other.duration;
    other.reset();
    return *this;
}

void PcmData::reset() {
    samples.reset();
    numChannels = -1;
    sampleRate = -1;
    bitPerSample = -1;
    containerSize = -1;
    channelMask = -1;
    endianness = -1;
    numFrames = -1;
    duration = -1.0f;
}

void PcmData::setDecodedFormat(int channels, int rate, int64_t frames) {
    numChannels = channels;
    sampleRate = rate;
    bitPerSample = 16;
    containerSize = 16;
    channelMask = channelMaskFor(channels);
    endianness = kLittleEndian;
    numFrames = static_cast<int>(frames);
    // Divides in double, since float holds whole numbers exactly only up to 2^24; 22050 frames at
    // 44100 Hz give 0.5 seconds.
    duration = static_cast<float>(static_cast<double>(frames) / rate);
}

// Checks that a byte buffer is attached, not that its size matches numFrames.
bool PcmData::isValid() const {
    return numChannels >= 1 && sampleRate >= 1 && bitPerSample >= 1 && containerSize >= 1 && numFrames >= 1 &&
           duration > 0 && samples != nullptr;
}

std::string PcmData::toString() const {
    char text[256];
    // snprintf cuts the text to fit the array and still terminates it.
    std::snprintf(text, sizeof(text),
                  "numChannels: %d, sampleRate: %d, bitPerSample: %d, containerSize: %d, channelMask: %d, "
                  "endianness: %d, numFrames: %d, duration: %f",
                  numChannels, sampleRate, bitPerSample, containerSize, channelMask, endianness, numFrames,
                  static_cast<double>(duration));
    return text;
}

}  // namespace internal
