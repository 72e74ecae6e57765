/*
 * Makes decoded PCM playable: it works out how many whole frames the bytes hold, passes them to
 * the base provider, and keeps the state, gain and cursor that change during playback. State and
 * volume changes each have their own mutex, while seeking and reading the position lock the
 * provider's mutex around the cursor.
 */
#include "QfAudioEngine/internal/Track.h"

#include <algorithm>
#include <cmath>

namespace internal {

Track::Track(const PcmData& pcm) : data(pcm) {
    size_t frameBytes = 0;
    size_t frames = 0;
    if (data.samples && data.numChannels > 0 && data.bitPerSample > 0 && data.numFrames > 0) {
        // Stereo at 16 bits gives 2 * 16 / 8 = 4 bytes a frame. A product under 8 bits gives 0,
        // which leaves the track without frames instead of dividing by zero.
        frameBytes = static_cast<size_t>(data.numChannels) * static_cast<size_t>(data.bitPerSample) / 8;
        // Never past the bytes there are, whatever the header said.
        if (frameBytes > 0)
            frames = std::min(static_cast<size_t>(data.numFrames), data.samples->size() / frameBytes);
    }
    init(data.samples ? data.samples->data() : nullptr, frames, frameBytes);
}

Track::~Track() = default;

void Track::setState(State newState) {
    std::lock_guard<std::mutex> lock(stateMutex);
    const State old = state.load();
    if (old == newState) return;
    previousState.store(old);
    state.store(newState);
    if (onStateChanged) onStateChanged(newState);
}

void Track::setVolume(float newVolume) {
    std::lock_guard<std::mutex> lock(volumeMutex);
    if (std::fabs(volume.load() - newVolume) > 0.00001f) {
        volume.store(newVolume);
        volumeChanged.store(true);
    }
}

gain_minifloat_packed_t Track::getVolumeLR() {
    const gain_minifloat_t gain = gain_from_float(volume.load());
    return gain_minifloat_pack(gain, gain);
}

bool Track::setPosition(float seconds) {
    std::lock_guard<std::mutex> lock(mutex);
    size_t frame = 0;
    if (seconds > 0.0f && data.duration > 0.0f) {
        // Worked out in double to keep long sounds exact: 0.5 s into 88200 frames lasting 2 s is
        // frame 22050.
        const double exact = static_cast<double>(numFrames) * seconds / data.duration;
        // Past the end means at the end: the next mix sees the sound finished.
        frame = exact >= static_cast<double>(numFrames) ? numFrames : static_cast<size_t>(exact);
    }
    cursorFrame = frame;
    unreleased = 0;
    return true;
}

float Track::getPosition() const {
    std::lock_guard<std::mutex> lock(mutex);
    if (numFrames == 0) return 0.0f;
    return static_cast<float>(static_cast<double>(cursorFrame) * data.duration /
                              static_cast<double>(numFrames));
}

}  // namespace internal
