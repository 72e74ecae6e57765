#pragma once

#include <atomic>
#include <functional>
#include <mutex>

#include "QfAudioEngine/internal/AudioBufferProvider.h"
#include "QfAudioEngine/internal/PcmBufferProvider.h"
#include "QfAudioEngine/internal/PcmData.h"

namespace internal {

// One playing instance of a decoded sound: the mixer pulls its frames (it is their provider) and its
// gains. The game thread changes state, volume, loop and position; the audio thread registers the track
// with the mixer, reads and clears the volume change and moves the state on.
class Track : public PcmBufferProvider, public VolumeProvider {
  public:
    enum class State {
        IDLE = 0,
        PLAYING = 1,
        RESUMED = 2,
        PAUSED = 3,
        STOPPED = 4,
        OVER = 5,
        DESTROYED = 6,
    };

    // The frames are the data's, as far as its bytes hold them; the data's bytes are shared, not copied.
    explicit Track(const PcmData& data);
    ~Track() override;
    Track(const Track&) = delete;
    Track& operator=(const Track&) = delete;

    State getState() const { return state.load(); }
    State getPrevState() const { return previousState.load(); }
    // A new state is recorded, then onStateChanged is called with it, while the state lock is held: the
    // callback must not set the state again.
    void setState(State newState);

    int getName() const { return name; }
    void setName(int trackName) { name = trackName; }

    // Changes below 0.00001 are ignored.
    void setVolume(float newVolume);
    float getVolume() const { return volume.load(); }
    // The volume changed since the audio thread last took it. It reads and clears the flag under
    // volumeDirtyMutex().
    bool isVolumeDirty() const { return volumeChanged.load(); }
    void setVolumeDirty(bool dirty) { volumeChanged.store(dirty); }
    std::mutex& volumeDirtyMutex() { return volumeMutex; }

    // The volume as left and right minifloat gains.
    gain_minifloat_packed_t getVolumeLR() override;

    bool isInitialized() const { return initialized.load(); }
    void setInitialized(bool registered) { initialized.store(registered); }

    bool isLoop() const { return loop.load(); }
    void setLoop(bool looping) { loop.store(looping); }

    // Seconds from the start, clamped to the sound: a negative time (or NaN) goes to the first frame, a
    // time past the end to the end. Frames handed out and not released are forgotten.
    bool setPosition(float seconds);
    float getPosition() const;

    const PcmData& getData() const { return data; }

    std::function<void(State)> onStateChanged;

  private:
    PcmData data;
    std::atomic<State> previousState{State::IDLE};
    std::atomic<State> state{State::IDLE};
    std::mutex stateMutex;
    int name = -1;
    std::atomic<float> volume{1.0f};
    std::atomic<bool> volumeChanged{true};
    std::mutex volumeMutex;
    std::atomic<bool> loop{false};
    std::atomic<bool> initialized{false};
};

}  // namespace internal
