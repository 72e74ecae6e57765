/*
 * Presents the software mixer as a source of finished blocks: tracks are added from outside, a
 * mixOneFrame call does the mixing, and current() with currentSize() expose the resulting block.
 * The provider calls init() right after construction, before it hands the controller to the output
 * service. Pausing only flips an atomic flag, so it takes no lock.
 */
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace internal {

class AudioMixer;
class Track;

// Mixes the active tracks into one output buffer per call of the platform's buffer queue.
class AudioMixerController {
  public:
    AudioMixerController(int bufferFrames, int sampleRate, int channelCount);
    ~AudioMixerController();
    AudioMixerController(const AudioMixerController&) = delete;
    AudioMixerController& operator=(const AudioMixerController&) = delete;

    bool init();
    void addTrack(Track* track);
    bool hasPlayingTacks();

    void pause() { paused.store(true); }
    void resume() { paused.store(false); }
    bool isPaused() const { return paused.load(); }

    // On the OpenSL ES callback thread.
    void mixOneFrame();

    // Returns the member buffer itself, not a copy and without a lock.
    const int16_t* current() const { return outputBlock; }
    size_t currentSize() const { return outputBlockSize; }
    size_t trackCount();

  private:
    bool registerTrack(Track* track);

    const int bufferFrames;
    const int sampleRate;
    AudioMixer* mixer = nullptr;
    std::vector<Track*> tracks;
    std::mutex tracksMutex;
    int16_t* outputBlock = nullptr;
    size_t outputBlockSize = 0;
    std::atomic<bool> paused{false};
    std::atomic<bool> mixing{false};
};

}  // namespace internal
