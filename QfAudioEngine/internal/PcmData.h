#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace internal {

// A decoded sound: interleaved PCM and its format. Copies share the sample bytes, so the PCM cache and
// every track playing a sound hold one buffer between them.
struct PcmData {
    // OpenSL ES speaker masks and byte order, as the platform's PCM formats spell them.
    static constexpr int kChannelMaskMono = 4;    // front centre
    static constexpr int kChannelMaskStereo = 3;  // front left and right
    static constexpr int kLittleEndian = 2;

    std::shared_ptr<std::vector<char>> samples;
    int numChannels = -1;
    int sampleRate = -1;
    int bitPerSample = -1;
    int containerSize = -1;
    int channelMask = -1;
    int endianness = -1;
    int numFrames = -1;
    float duration = -1.0f;

    PcmData() = default;
    PcmData(const PcmData&) = default;
    PcmData& operator=(const PcmData&) = default;
    // The source is left at the defaults, without bytes.
    PcmData(PcmData&& other) noexcept;
    PcmData& operator=(PcmData&& other) noexcept;
    ~PcmData() = default;

    // Back to the defaults; this copy's share of the bytes is released.
    void reset();
    // The format of what the decoders make: `frames` frames of 16-bit little-endian samples, `channels`
    // to a frame, at `rate` Hz. The bytes are the caller's to set.
    void setDecodedFormat(int channels, int rate, int64_t frames);
    // Channels, rate, bits, container and frames at least 1, a positive duration and bytes present. The
    // mask and the byte order are not checked.
    bool isValid() const;
    std::string toString() const;

    static int channelMaskFor(int channels) { return channels == 1 ? kChannelMaskMono : kChannelMaskStereo; }
};

}  // namespace internal
