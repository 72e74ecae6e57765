/*
 * Plays sounds through one OpenSL ES engine and output mix, and steers the running ones by integer
 * id. play2d resolves the path, gets a player from the provider and files it under a fresh id; the
 * calls that follow look the player up by that id. When a player reports STOPPED or OVER,
 * onPlayEvent runs or drops the finish callback and forgets the id, both here and in the static
 * front. init has to succeed first: without a provider play2d fails, the preloads answer false and
 * uncaching does nothing. Destruction undoes init in an order the player events depend on.
 */
#include "QfAudioEngine/internal/AudioEngineImpl.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "QfAudioEngine/internal/AudioPlayerProvider.h"
#include "QfAudioEngine/internal/CallerThreadUtils.h"
#include "engine/director.h"
#include "engine/event_dispatcher.h"
#include "engine/event_listener_custom.h"
#include "engine/file_utils.h"
#include "engine/jni_helper.h"
#include "engine/log.h"
#include "ndk/android_log.h"
#include "ndk/asset_manager.h"
#include "ndk/audio_device.h"

namespace internal {

namespace {

const char* const kTag = "AudioEngineImpl";

// 300,000,000 ns is 0.3 s, the longest preload holds its caller.
constexpr std::chrono::nanoseconds kPreloadWait{300000000};

void logInitFailure(int line, const char* reason) {
    engine::log(kTag, "fun:%s,line:%d,msg:\"%s\"", "bool internal::AudioEngineImpl::init()", line, reason);
}

// The Java helper's answer, or the device's own setting without Java (or with a useless answer).
int deviceParameter(const char* method, int fallback) {
    // A failed call becomes 0 here and so meets the same test as a useless answer: 48000 is taken,
    // while 0 or -1 gives the fallback.
    const int value =
        engine::JniHelper::callStaticIntMethod(engine::kEngineHelperClassName, method, "()I").value_or(0);
    return value > 0 ? value : fallback;
}

// Sounds of the application package: the engine uses no expansion file, so every one is an asset.
int getAssetFd(const std::string& path, off_t* start, off_t* length) {
    int fd = -1;
    AAsset* asset = AAssetManager_open(ndk::AssetManager::get(), path.c_str(), AASSET_MODE_UNKNOWN);
    if (asset) {
        // The descriptor is a new one that stays open after the asset is closed, so it passes to
        // the caller. The asset is a stretch of the package file, which start and length describe.
        fd = AAsset_openFileDescriptor(asset, start, length);
        AAsset_close(asset);
    }
    if (fd < 1)
        __android_log_print(ANDROID_LOG_ERROR, kTag, "Failed to open file descriptor for '%s'", path.c_str());
    return fd;
}

// Shared by a preload and its completion, which may run after the preload stopped waiting.
struct PreloadWait {
    std::mutex mutex;
    std::condition_variable condition;
    bool success = false;
    // Set when the completion ran on the very thread that called preload. That thread cannot be
    // waiting at the same time, so preload then skips the wait.
    bool sameThread = false;
    // The wait's predicate: it covers a completion that came before the wait began, as well as
    // spurious wakeups.
    bool done = false;
};

}  // namespace

// The 10s are initial bucket counts for the two hash maps, not a limit on players. The
// constructing thread is attached as the rendering thread, so construction belongs there.
AudioEngineImpl::AudioEngineImpl() : players(10), finishCallbacks(10) {
    CallerThreadUtils::getInstance()->attachToRenderThread();
}

AudioEngineImpl::~AudioEngineImpl() {
    // Streaming players are stopped here, and their events still reach onPlayEvent.
    delete _audioPlayerProvider;
    _audioPlayerProvider = nullptr;

    // The mix was created from the engine, so it goes first, and both go after the provider whose
    // players use them. The null tests serve an init that failed half way.
    if (_outputMixObject) (*_outputMixObject)->Destroy(_outputMixObject);
    _outputMixObject = nullptr;
    if (_engineObject) (*_engineObject)->Destroy(_engineObject);
    _engineObject = nullptr;
    // An interface lives inside its object and went with it, so there is nothing to destroy here.
    _engineEngine = nullptr;

    // Null when init failed before it registered the listeners. They hold a plain pointer to this
    // object and must leave the dispatcher before it is gone.
    if (_eventDispatcher) {
        for (engine::EventListenerCustom* listener : {_onPauseListener.get(), _onResumeListener.get()})
            if (listener) _eventDispatcher->removeEventListener(listener);
    }
    _onPauseListener = nullptr;
    _onResumeListener = nullptr;
    _eventDispatcher = nullptr;

    // From here on, queued player events find their token expired and return. Doing this earlier
    // would also silence the stops raised while the provider was deleted.
    _alive.reset();
    CallerThreadUtils::getInstance()->detach();
}

// Each step needs the one before: the interface comes from a realized engine, the mix from the
// interface, the provider from both. A failure returns false at once and leaves what already
// exists to the destructor.
bool AudioEngineImpl::init() {
    if (slCreateEngine(&_engineObject, 0, nullptr, 0, nullptr, nullptr) != SL_RESULT_SUCCESS) {
        _engineObject = nullptr;
        logInitFailure(157, "create opensl engine fail");
        return false;
    }
    // SL_BOOLEAN_FALSE asks for a synchronous Realize, so the result tested here is the final one.
    if ((*_engineObject)->Realize(_engineObject, SL_BOOLEAN_FALSE) != SL_RESULT_SUCCESS) {
        logInitFailure(161, "realize the engine fail");
        return false;
    }
    if ((*_engineObject)->GetInterface(_engineObject, SL_IID_ENGINE, &_engineEngine) != SL_RESULT_SUCCESS) {
        _engineEngine = nullptr;
        logInitFailure(165, "get the engine interface fail");
        return false;
    }
    if ((*_engineEngine)->CreateOutputMix(_engineEngine, &_outputMixObject, 0, nullptr, nullptr) !=
        SL_RESULT_SUCCESS) {
        _outputMixObject = nullptr;
        logInitFailure(171, "create output mix fail");
        return false;
    }
    if ((*_outputMixObject)->Realize(_outputMixObject, SL_BOOLEAN_FALSE) != SL_RESULT_SUCCESS) {
        logInitFailure(175, "realize the output mix fail");
        return false;
    }

    const int sampleRate = deviceParameter("getDeviceSampleRate", ndk::AudioDevice::sampleRate());
    const int bufferFrames =
        deviceParameter("getDeviceAudioBufferSizeInFrames", ndk::AudioDevice::bufferFrames());
    _audioPlayerProvider = new AudioPlayerProvider(_engineEngine, _outputMixObject, sampleRate, bufferFrames,
                                                   getAssetFd, CallerThreadUtils::getInstance());

    _eventDispatcher.reset(engine::Director::getInstance()->getEventDispatcher());
    // The destructor clears _audioPlayerProvider before it removes these listeners, which is why
    // both lambdas test it.
    _onPauseListener.reset(
        _eventDispatcher->addCustomEventListener(EVENT_COME_TO_BACKGROUND, [this](engine::EventCustom*) {
            if (_audioPlayerProvider) _audioPlayerProvider->pause();
        }));
    _onResumeListener.reset(
        _eventDispatcher->addCustomEventListener(EVENT_COME_TO_FOREGROUND, [this](engine::EventCustom*) {
            if (_audioPlayerProvider) _audioPlayerProvider->resume();
        }));
    return true;
}

int AudioEngineImpl::play2d(const std::string& filePath, bool loop, float volume) {
    if (!_engineEngine || !_audioPlayerProvider) return AudioEngine::INVALID_AUDIO_ID;

    const std::string fullPath = engine::FileUtils::getInstance()->fullPathForFilename(filePath);
    // Taken before the player exists: an id is never handed out twice, also after a failure.
    const int audioId = nextAudioId++;

    IAudioPlayer* player = _audioPlayerProvider->getAudioPlayer(fullPath);
    if (!player) {
        __android_log_print(ANDROID_LOG_ERROR, kTag, "Oops, player is null ...");
        return AudioEngine::INVALID_AUDIO_ID;
    }

    // The id, the map entry and the event callback are in place before play, so an event finds
    // them however early it comes. Loop and volume are set first too, so the sound starts with
    // them.
    player->setId(audioId);
    players.emplace(audioId, player);
    std::weak_ptr<bool> alive = _alive;
    player->setPlayEventCallback([this, alive, audioId](IAudioPlayer::State state) {
        if (alive.expired()) return;
        onPlayEvent(audioId, state);
    });
    player->setLoop(loop);
    player->setVolume(volume);
    player->play();
    // The index operator creates the id's info if there is none yet. A fresh entry has a null
    // path, and onPlayEvent skips the finish callback while it is null.
    AudioEngine::_audioIDInfoMap[audioId].state = static_cast<int>(AudioEngine::AudioState::PLAYING);
    return audioId;
}

// The end of an id's life; states other than STOPPED and OVER are ignored. STOPPED discards the
// finish callback unheard, OVER may run it, and both then drop the id.
void AudioEngineImpl::onPlayEvent(int audioId, IAudioPlayer::State state) {
    if (state != IAudioPlayer::State::STOPPED && state != IAudioPlayer::State::OVER) return;

    auto callbackIt = finishCallbacks.find(audioId);
    if (callbackIt != finishCallbacks.end()) {
        // Taken out before the call: the callback may play, stop or uncache, changing both maps.
        AudioEngine::FinishCallback callback = std::move(callbackIt->second);
        finishCallbacks.erase(callbackIt);
        if (state == IAudioPlayer::State::OVER) {
            // An id the caller already stopped (its info is gone) did not finish on its own.
            auto info = AudioEngine::_audioIDInfoMap.find(audioId);
            if (info != AudioEngine::_audioIDInfoMap.end() && info->second.path && callback) {
                // Copied because the path points at a map key that the callback can destroy, for
                // instance by uncaching the file.
                const std::string path = *info->second.path;
                callback(audioId, path);
            }
        }
    }

    // Removal waits until the callback has returned, so the callback can still query the id.
    // Erasing by key also holds when the callback has already changed the map.
    AudioEngine::remove(audioId);
    players.erase(audioId);
}

// An id without a player is ignored silently, here and in setLoop, pause, resume and stop.
void AudioEngineImpl::setVolume(int audioID, float volume) {
    auto it = players.find(audioID);
    if (it != players.end()) it->second->setVolume(volume);
}

void AudioEngineImpl::setLoop(int audioID, bool loop) {
    auto it = players.find(audioID);
    if (it != players.end()) it->second->setLoop(loop);
}

void AudioEngineImpl::pause(int audioID) {
    auto it = players.find(audioID);
    if (it != players.end()) it->second->pause();
}

void AudioEngineImpl::resume(int audioID) {
    auto it = players.find(audioID);
    if (it != players.end()) it->second->resume();
}

void AudioEngineImpl::stop(int audioID) {
    // A streaming player reports its stop and deletes itself inside stop(): nothing of it is touched
    // afterwards.
    auto it = players.find(audioID);
    if (it != players.end()) it->second->stop();
}

// stop can report back within the call, and onPlayEvent then erases from players. The pointers are
// copied first so that no iterator over the map is live at that moment.
void AudioEngineImpl::stopAll() {
    std::vector<IAudioPlayer*> all;
    all.reserve(players.size());
    for (const auto& entry : players) all.push_back(entry.second);
    for (IAudioPlayer* player : all) player->stop();
}

// An id without a player gives 0 here, not TIME_UNKNOWN.
float AudioEngineImpl::getDuration(int audioID) {
    auto it = players.find(audioID);
    return it != players.end() ? it->second->getDuration() : 0.0f;
}

float AudioEngineImpl::getCurrentTime(int audioID) {
    auto it = players.find(audioID);
    return it != players.end() ? it->second->getPosition() : 0.0f;
}

bool AudioEngineImpl::setCurrentTime(int audioID, float time) {
    auto it = players.find(audioID);
    return it != players.end() && it->second->setPosition(time);
}

// A second callback for the same id replaces the first.
void AudioEngineImpl::setFinishCallback(int audioID, const AudioEngine::FinishCallback& callback) {
    finishCallbacks[audioID] = callback;
}

// Starts the decode, then waits on a state shared with the completion. If the decode takes 400 ms,
// the callback hears false after 300 ms, and the late completion writes into the shared state,
// which its own reference keeps alive.
void AudioEngineImpl::preload(const std::string& filePath, const AudioEngine::PreloadCallback& callback) {
    if (!_audioPlayerProvider) {
        if (callback) callback(false);
        return;
    }

    const std::string fullPath = engine::FileUtils::getInstance()->fullPathForFilename(filePath);
    auto wait = std::make_shared<PreloadWait>();
    const std::thread::id callerThread = std::this_thread::get_id();
    _audioPlayerProvider->preloadEffect(fullPath, [wait, callerThread](bool succeed, PcmData) {
        std::lock_guard<std::mutex> lock(wait->mutex);
        wait->sameThread = std::this_thread::get_id() == callerThread;
        wait->success = succeed;
        wait->done = true;
        wait->condition.notify_all();
    });

    bool success = false;
    {
        std::unique_lock<std::mutex> lock(wait->mutex);
        // When another thread has already completed the decode, done is set and this returns
        // without waiting.
        if (!wait->sameThread) wait->condition.wait_for(lock, kPreloadWait, [&wait] { return wait->done; });
        success = wait->success;
    }
    // Called after the lock is released, so a slow callback does not hold up a late completion.
    if (callback) callback(success);
}

void AudioEngineImpl::preloadInBackground(const std::string& filePath,
                                          const AudioEngine::PreloadCallback& callback) {
    if (!_audioPlayerProvider) {
        if (callback) callback(false);
        return;
    }
    const std::string fullPath = engine::FileUtils::getInstance()->fullPathForFilename(filePath);
    // The provider answers on the rendering thread through the caller-thread utility.
    _audioPlayerProvider->preloadEffect(fullPath, [callback](bool succeed, PcmData) {
        if (callback) callback(succeed);
    });
}

void AudioEngineImpl::uncache(const std::string& filePath) {
    if (!_audioPlayerProvider) return;
    // Resolved the same way as in play2d and the preloads, so that the path matches the one the
    // provider was given there.
    const std::string fullPath = engine::FileUtils::getInstance()->fullPathForFilename(filePath);
    _audioPlayerProvider->clearPcmCache(fullPath);
}

void AudioEngineImpl::uncacheAll() {
    if (_audioPlayerProvider) _audioPlayerProvider->clearAllPcmCaches();
}

}  // namespace internal
