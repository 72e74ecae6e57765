/*
 * Serves in-memory PCM to the mixer in two steps: getNextBuffer() lends a stretch of frames
 * without copying, and releaseBuffer() advances the cursor by what was used. All methods share the
 * cursor and the unreleased count under one mutex.
 */
#include "QfAudioEngine/internal/PcmBufferProvider.h"

#include <algorithm>

namespace internal {

bool PcmBufferProvider::init(const void* data, size_t frames, size_t frameBytes) {
    std::lock_guard<std::mutex> lock(mutex);
    const bool ok = data != nullptr && frameBytes > 0;
    addr = static_cast<const char*>(data);
    // Bad input leaves zero frames, so getNextBuffer() reports NOT_ENOUGH_DATA before it can use
    // the address.
    numFrames = ok ? frames : 0;
    bytesPerFrame = frameBytes;
    cursorFrame = 0;
    unreleased = 0;
    return ok;
}

int PcmBufferProvider::getNextBuffer(Buffer* buffer, int64_t /*presentationTime*/) {
    std::lock_guard<std::mutex> lock(mutex);
    const size_t left = cursorFrame < numFrames ? numFrames - cursorFrame : 0;
    const size_t frames = std::min(buffer->frameCount, left);
    if (frames == 0) {
        buffer->raw = nullptr;
        buffer->frameCount = 0;
        return NOT_ENOUGH_DATA;
    }
    buffer->raw = addr + cursorFrame * bytesPerFrame;
    buffer->frameCount = frames;
    // Replaces the count rather than adding to it: a second call without a release lends the same
    // frames again.
    unreleased = frames;
    return 0;
}

void PcmBufferProvider::releaseBuffer(Buffer* buffer) {
    std::lock_guard<std::mutex> lock(mutex);
    // With 10 frames and the cursor at 8, a request for 4 lends 2; releasing 1 moves the cursor to
    // 9 and leaves 1 unreleased.
    const size_t frames = std::min(unreleased, buffer->frameCount);
    cursorFrame += frames;
    unreleased -= frames;
    buffer->raw = nullptr;
    buffer->frameCount = 0;
}

void PcmBufferProvider::reset() {
    std::lock_guard<std::mutex> lock(mutex);
    cursorFrame = 0;
}

size_t PcmBufferProvider::getNumFrames() const {
    std::lock_guard<std::mutex> lock(mutex);
    return numFrames;
}

size_t PcmBufferProvider::getCursorFrame() const {
    std::lock_guard<std::mutex> lock(mutex);
    return cursorFrame;
}

size_t PcmBufferProvider::getUnreleasedFrames() const {
    std::lock_guard<std::mutex> lock(mutex);
    return unreleased;
}

bool PcmBufferProvider::hasHandedOutAllFrames() const {
    std::lock_guard<std::mutex> lock(mutex);
    return cursorFrame + unreleased >= numFrames;
}

}  // namespace internal
