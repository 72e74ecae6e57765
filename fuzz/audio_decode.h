// The body of the sound-file targets: the bytes as a file with the format's extension, decoded whole
// through the decoder provider at the device rate. A decode that succeeds must give what every player
// expects: 16-bit stereo at the device rate, exactly numFrames frames.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>

#include "QfAudioEngine/internal/AudioDecoder.h"
#include "QfAudioEngine/internal/AudioDecoderProvider.h"
#include "fuzz/fuzz_support.h"

namespace qffuzz {

inline void decodeSound(const std::string& extension, const uint8_t* data, size_t size) {
    constexpr int kDeviceRate = 44100;
    const std::string path = writeResource("fuzz." + extension, data, size);
    internal::AudioDecoder* decoder =
        internal::AudioDecoderProvider::createAudioDecoder(nullptr, path, 192, kDeviceRate, nullptr);
    if (!decoder) return;
    if (decoder->start()) {
        const internal::PcmData& pcm = decoder->getResult();
        if (!pcm.isValid() || pcm.numChannels != 2 || pcm.bitPerSample != 16 ||
            pcm.sampleRate != kDeviceRate || pcm.samples->size() != static_cast<size_t>(pcm.numFrames) * 4)
            std::abort();
    }
    internal::AudioDecoderProvider::destroyAudioDecoder(&decoder);
}

}  // namespace qffuzz
