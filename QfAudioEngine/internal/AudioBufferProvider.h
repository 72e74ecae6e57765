#pragma once

#include <cstddef>
#include <cstdint>

#include "QfAudioEngine/internal/AudioPrimitives.h"

namespace internal {

// A source of PCM frames pulled by the mixer and the resamplers. The consumer asks for up to a number of
// frames, reads them, then gives the buffer back saying how many frames it used; only one buffer is out at
// a time.
class AudioBufferProvider {
  public:
    struct Buffer {
        const void* raw = nullptr;
        size_t frameCount = 0;

        const int16_t* i16() const { return static_cast<const int16_t*>(raw); }
    };

    // No frames are left (-ENODATA).
    static constexpr int NOT_ENOUGH_DATA = -61;
    // The presentation time of a buffer nobody schedules.
    static constexpr int64_t kInvalidPTS = INT64_MAX;

    virtual ~AudioBufferProvider() = default;

    // On entry buffer->frameCount is the number of frames wanted. On return the buffer holds between 1 and
    // that many frames and the result is 0, or raw is null, frameCount 0 and the result an error.
    // presentationTime is when the first frame plays, or kInvalidPTS.
    virtual int getNextBuffer(Buffer* buffer, int64_t presentationTime) = 0;
    // buffer->frameCount frames were used; the buffer is emptied.
    virtual void releaseBuffer(Buffer* buffer) = 0;
};

// The gains a player wants for its track, as a packed pair of minifloat gains.
class VolumeProvider {
  public:
    virtual ~VolumeProvider() = default;
    virtual gain_minifloat_packed_t getVolumeLR() = 0;
};

}  // namespace internal
