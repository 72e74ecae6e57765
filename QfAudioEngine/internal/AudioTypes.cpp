/*
 * Maps audio format codes to bytes per sample and output channel masks to channel counts, giving 0
 * for whatever it does not recognise.
 */
#include "QfAudioEngine/internal/AudioTypes.h"

namespace internal {

size_t audio_bytes_per_sample(audio_format_t format) {
    switch (format) {
        case AUDIO_FORMAT_PCM_16_BIT:
            return 2;
        case AUDIO_FORMAT_PCM_8_BIT:
            return 1;
        case AUDIO_FORMAT_PCM_32_BIT:
        case AUDIO_FORMAT_PCM_8_24_BIT:
        case AUDIO_FORMAT_PCM_FLOAT:
            return 4;
        case AUDIO_FORMAT_PCM_24_BIT_PACKED:
            return 3;
        default:
            return 0;
    }
}

uint32_t audio_channel_count_from_out_mask(audio_channel_mask_t mask) {
    // The top two bits select the representation: 0 counts the low 18 bits, 2 the low 30, so 0x3
    // gives 2.
    switch (mask >> 30) {
        case 0:
            return static_cast<uint32_t>(__builtin_popcount(mask & ((1u << 18) - 1)));
        case 2:
            return static_cast<uint32_t>(__builtin_popcount(mask & ((1u << 30) - 1)));
        default:
            return 0;
    }
}

}  // namespace internal
