#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "QfAudioEngine/internal/IAudioPlayer.h"
#include "ndk/opensl_es.h"

namespace internal {

class AssetFd;
class ICallerThreadUtils;

// A sound streamed by its own platform player straight from its file to the output mix. Ends its own life
// on the rendering thread: after stop() from playing or paused, or when the head reaches the end of a
// sound that does not loop.
//
// Threads: everything but the platform's play events runs on the rendering thread. Events are handed to
// it; the process-wide list of live players lets an event for a player deleted meanwhile be ignored.
class UrlAudioPlayer : public IAudioPlayer {
  public:
    UrlAudioPlayer(SLEngineItf engineItf, SLObjectItf outputMixObject, ICallerThreadUtils* callerThreadUtils);
    ~UrlAudioPlayer() override;
    UrlAudioPlayer(const UrlAudioPlayer&) = delete;
    UrlAudioPlayer& operator=(const UrlAudioPlayer&) = delete;

    // locatorType is SL_DATALOCATOR_ANDROIDFD (the sound is bytes start .. start + length of the
    // descriptor's file) or SL_DATALOCATOR_URI (url is the path).
    bool prepare(const std::string& url, SLuint32 locatorType, std::shared_ptr<AssetFd> assetFd, int start,
                 int length);

    int getId() const override { return _id; }
    void setId(int id) override { _id = id; }
    std::string getUrl() const override { return _url; }
    State getState() const override { return _state; }
    void play() override;
    void pause() override;
    void resume() override;
    void stop() override;
    void rewind() override {}
    void setVolume(float volume) override;
    float getVolume() const override { return _volume; }
    void setLoop(bool loop) override;
    bool isLoop() const override { return _isLoop; }
    float getDuration() const override;
    float getPosition() const override;
    bool setPosition(float pos) override;
    void setPlayEventCallback(const PlayEventCallback& callback) override { _playEventCallback = callback; }

    // Stops every live streaming player.
    static void stopAll();

  private:
    static void playEventCallback(SLPlayItf caller, void* context, SLuint32 playEvent);
    void playEventCallback(SLPlayItf caller, SLuint32 playEvent);
    void onHeadAtEnd();
    void destroy();

    SLEngineItf _engineItf;
    SLObjectItf _outputMixObj;
    ICallerThreadUtils* _callerThreadUtils;
    int _id = -1;
    std::string _url;
    std::shared_ptr<AssetFd> _assetFd;
    SLObjectItf _playObj = nullptr;
    SLPlayItf _playItf = nullptr;
    SLSeekItf _seekItf = nullptr;
    SLVolumeItf _volumeItf = nullptr;
    float _volume = 0.0f;
    mutable float _duration = 0.0f;
    bool _isLoop = false;
    State _state = State::INVALID;
    PlayEventCallback _playEventCallback;
    std::shared_ptr<std::atomic<bool>> _isDestroyed;
    std::thread::id _callerThreadId;
};

}  // namespace internal
