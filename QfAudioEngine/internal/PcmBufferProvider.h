#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "QfAudioEngine/internal/AudioBufferProvider.h"

namespace internal {

// Hands out the frames of PCM held in memory, from the cursor on. Frames handed out count as unreleased
// until given back; only released frames move the cursor. The owner of the bytes keeps them alive.
//
// Threads: the mixer pulls on the audio thread while the game moves the cursor (Track::setPosition), so
// every operation holds the provider's lock.
class PcmBufferProvider : public AudioBufferProvider {
  public:
    PcmBufferProvider() = default;

    // Starts over a block of frames of bytesPerFrame bytes each; false, with no frames, for no bytes or a
    // frame size of 0.
    bool init(const void* addr, size_t frames, size_t bytesPerFrame);

    // min(wanted, frames left) frames from the cursor, or NOT_ENOUGH_DATA and no buffer when none are left.
    int getNextBuffer(Buffer* buffer, int64_t presentationTime) override;
    // Moves the cursor by the frames used, at most the frames handed out.
    void releaseBuffer(Buffer* buffer) override;
    // Back to the first frame.
    void reset();

    size_t getNumFrames() const;
    size_t getCursorFrame() const;
    size_t getUnreleasedFrames() const;
    // Every frame has been handed out (released or not).
    bool hasHandedOutAllFrames() const;

  protected:
    mutable std::mutex mutex;
    const char* addr = nullptr;
    size_t numFrames = 0;
    size_t bytesPerFrame = 0;
    size_t cursorFrame = 0;
    size_t unreleased = 0;
};

}  // namespace internal
