/*
 * Joins a sound's PCM data, its mixer track and the listener's callback into one player. The
 * player owns its track, while the controller and the thread helper are borrowed and must outlive
 * it. It has to be created with new, because it ends by deleting itself.
 */
#pragma once

#include <string>

#include "QfAudioEngine/internal/IAudioPlayer.h"
#include "QfAudioEngine/internal/PcmData.h"

namespace internal {

class AudioMixerController;
class ICallerThreadUtils;
class Track;

// A short sound played as one track of the shared mixer. Deletes itself on the rendering thread once
// its track has left the mixer.
class PcmAudioPlayer : public IAudioPlayer {
  public:
    PcmAudioPlayer(AudioMixerController* controller, ICallerThreadUtils* callerThreadUtils);
    ~PcmAudioPlayer() override;
    PcmAudioPlayer(const PcmAudioPlayer&) = delete;
    PcmAudioPlayer& operator=(const PcmAudioPlayer&) = delete;

    bool prepare(const std::string& url, const PcmData& data);

    int getId() const override { return id; }
    void setId(int newId) override { id = newId; }
    std::string getUrl() const override { return url; }
    State getState() const override;
    void play() override;
    void pause() override;
    void resume() override;
    void stop() override;
    void rewind() override;
    void setVolume(float volume) override;
    float getVolume() const override;
    void setLoop(bool loop) override;
    bool isLoop() const override;
    float getDuration() const override;
    float getPosition() const override;
    bool setPosition(float pos) override;
    void setPlayEventCallback(const PlayEventCallback& callback) override { playEventCallback = callback; }

  private:
    // Takes Track::State as an int, because Track is only forward-declared here and its nested
    // enum cannot be named.
    void onTrackState(int state);

    int id = -1;
    std::string url;
    PcmData data;
    // Null until prepare(); deleted by the destructor.
    Track* track = nullptr;
    AudioMixerController* controller;
    ICallerThreadUtils* callerThreadUtils;
    // May be empty; it is checked before each call.
    PlayEventCallback playEventCallback;
};

}  // namespace internal
