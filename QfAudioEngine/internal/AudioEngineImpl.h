#pragma once

#include <memory>
#include <string>
#include <unordered_map>

#include "QfAudioEngine/internal/AudioEngine.h"
#include "QfAudioEngine/internal/IAudioPlayer.h"
#include "engine/ref.h"
#include "engine/ref_ptr.h"
#include "ndk/opensl_es.h"

namespace engine {
class EventDispatcher;
class EventListenerCustom;
}  // namespace engine

namespace internal {

class AudioPlayerProvider;

// Custom events the application posts when it leaves and re-enters the foreground.
inline constexpr const char* EVENT_COME_TO_BACKGROUND = "event_come_to_background";
inline constexpr const char* EVENT_COME_TO_FOREGROUND = "event_come_to_foreground";

// The one OpenSL ES engine and output mix of the process, and the players by audio id. Rendering thread
// only, except preload; player events reach it on the rendering thread through CallerThreadUtils.
class AudioEngineImpl : public engine::Ref {
  public:
    AudioEngineImpl();
    ~AudioEngineImpl() override;
    AudioEngineImpl(const AudioEngineImpl&) = delete;
    AudioEngineImpl& operator=(const AudioEngineImpl&) = delete;

    bool init();

    // The new id, or -1 when no player could be made.
    int play2d(const std::string& filePath, bool loop, float volume);
    void setVolume(int audioID, float volume);
    void setLoop(int audioID, bool loop);
    void pause(int audioID);
    void resume(int audioID);
    void stop(int audioID);
    void stopAll();
    float getDuration(int audioID);
    float getCurrentTime(int audioID);
    bool setCurrentTime(int audioID, float time);
    void setFinishCallback(int audioID, const AudioEngine::FinishCallback& callback);

    // Blocks for at most 300 ms; see AudioEngine::preload.
    void preload(const std::string& filePath, const AudioEngine::PreloadCallback& callback);
    // Does not wait; see AudioEngine::preloadInBackground.
    void preloadInBackground(const std::string& filePath, const AudioEngine::PreloadCallback& callback);
    void uncache(const std::string& filePath);
    void uncacheAll();

  private:
    void onPlayEvent(int audioID, IAudioPlayer::State state);

    SLObjectItf _engineObject = nullptr;
    SLEngineItf _engineEngine = nullptr;
    SLObjectItf _outputMixObject = nullptr;

    std::unordered_map<int, IAudioPlayer*> players;
    std::unordered_map<int, AudioEngine::FinishCallback> finishCallbacks;

    AudioPlayerProvider* _audioPlayerProvider = nullptr;

    // Retained, so the listeners leave the dispatcher they joined even when the director changed.
    engine::RefPtr<engine::EventDispatcher> _eventDispatcher;
    engine::RefPtr<engine::EventListenerCustom> _onPauseListener;
    engine::RefPtr<engine::EventListenerCustom> _onResumeListener;

    int nextAudioId = 0;

    // Player events already queued on the rendering thread may run after this object is gone; they
    // check this token first.
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

}  // namespace internal
