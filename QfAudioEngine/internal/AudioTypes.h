#pragma once

#include <cstddef>
#include <cstdint>

namespace internal {

// Sample formats and output channel masks, by the platform's codes.
using audio_format_t = int;
using audio_channel_mask_t = uint32_t;

constexpr audio_format_t AUDIO_FORMAT_PCM_16_BIT = 1;
constexpr audio_format_t AUDIO_FORMAT_PCM_8_BIT = 2;  // unsigned
constexpr audio_format_t AUDIO_FORMAT_PCM_32_BIT = 3;
constexpr audio_format_t AUDIO_FORMAT_PCM_8_24_BIT = 4;
constexpr audio_format_t AUDIO_FORMAT_PCM_FLOAT = 5;
constexpr audio_format_t AUDIO_FORMAT_PCM_24_BIT_PACKED = 6;

constexpr audio_channel_mask_t AUDIO_CHANNEL_OUT_MONO = 0x1;
constexpr audio_channel_mask_t AUDIO_CHANNEL_OUT_STEREO = 0x3;

// 0 for a code that is not a sample format.
size_t audio_bytes_per_sample(audio_format_t format);

// The two top bits tell the kind of mask: 00 positional (channels among the low 18 bits), 10 index (among
// the low 30 bits); any other kind has no channel count here and gives 0.
uint32_t audio_channel_count_from_out_mask(audio_channel_mask_t mask);

}  // namespace internal
