#pragma once

#include <vector>

#include "ndk/opensl_es.h"

namespace internal {

class AudioMixerController;

// The one buffer-queue player on the output mix that plays what the mixer controller mixes.
class PcmAudioService {
  public:
    PcmAudioService(SLEngineItf engineItf, SLObjectItf outputMixObject);
    ~PcmAudioService();
    PcmAudioService(const PcmAudioService&) = delete;
    PcmAudioService& operator=(const PcmAudioService&) = delete;

    bool init(AudioMixerController* controller, int numChannels, int sampleRate, int bufferSizeInBytes);
    void pause();
    void resume();

    int getChannelCount() const { return numChannels; }
    int getSampleRate() const { return sampleRate; }

  private:
    static void bufferQueueCallback(SLAndroidSimpleBufferQueueItf queue, void* context);
    void enqueue();

    SLEngineItf engineItf;
    SLObjectItf outputMixObj;
    SLObjectItf playObj = nullptr;
    SLPlayItf playItf = nullptr;
    SLVolumeItf volumeItf = nullptr;
    SLAndroidSimpleBufferQueueItf bufferQueueItf = nullptr;
    int numChannels = 0;
    int sampleRate = 0;
    int bufferSizeInBytes = 0;
    AudioMixerController* controller = nullptr;
    // Queued whenever nothing plays. The service's own, so that it lives as long as the player that reads
    // it: a process's static storage goes at exit while a player the game never destroyed still plays.
    std::vector<char> silence;
};

}  // namespace internal
