/*
 * Streams one sound through an OpenSL ES player, from prepare() through play, pause and seek to
 * its own deletion. prepare() has to succeed first, since it obtains the interfaces the other
 * calls act through and sets the state from which play() can start. The platform reports the end
 * of the sound to a static callback, which looks the player up in the live list before passing the
 * event on. A stop() from playing or paused, and the end of a sound that does not loop, notify the
 * owner, release the platform player and delete the object, so the owner must drop its pointer
 * then.
 */
#include "QfAudioEngine/internal/UrlAudioPlayer.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

#include "QfAudioEngine/internal/AssetFd.h"
#include "QfAudioEngine/internal/ICallerThreadUtils.h"
#include "ndk/android_log.h"

namespace internal {

namespace {

const char* const kTag = "UrlAudioPlayer";

#define URL_LOGE(...) __android_log_print(ANDROID_LOG_ERROR, kTag, __VA_ARGS__)
#define URL_LOGW(...) __android_log_print(ANDROID_LOG_WARN, kTag, __VA_ARGS__)

// Players still alive. A platform event checks it under the mutex before touching its player, and a
// player leaves it under the same mutex before it is gone.
std::mutex& liveMutex() {
    static std::mutex mutex;
    return mutex;
}
std::vector<UrlAudioPlayer*>& livePlayers() {
    static std::vector<UrlAudioPlayer*> players = [] {
        std::vector<UrlAudioPlayer*> v;
        v.reserve(10);
        return v;
    }();
    return players;
}

// Call with liveMutex() held. The pointer is only compared, not dereferenced, so it may belong to
// a player already deleted.
bool isLive(UrlAudioPlayer* player) {
    const auto& players = livePlayers();
    return std::find(players.begin(), players.end(), player) != players.end();
}

int stateValue(IAudioPlayer::State state) {
    return static_cast<int>(state);
}

}  // namespace

// Runs when the last shared owner lets go. A streaming player holds a share, so the descriptor
// stays open for as long as the platform may read from it.
AssetFd::~AssetFd() {
    if (_fd > 0) {
        ::close(_fd);
        _fd = 0;
    }
}

UrlAudioPlayer::UrlAudioPlayer(SLEngineItf engineItf, SLObjectItf outputMixObject,
                               ICallerThreadUtils* callerThreadUtils)
    : _engineItf(engineItf),
      _outputMixObj(outputMixObject),
      _callerThreadUtils(callerThreadUtils),
      _isDestroyed(std::make_shared<std::atomic<bool>>(false)) {
    {
        // The lock covers only the list: other players may be created, deleted or receiving events
        // at the same time.
        std::lock_guard<std::mutex> lock(liveMutex());
        livePlayers().push_back(this);
    }
    _callerThreadId = callerThreadUtils->getCallerThreadId();
}

UrlAudioPlayer::~UrlAudioPlayer() {
    {
        // Taking the lock waits for an event that is already inside the static callback; later
        // events no longer find the player in the list. The scope ends before destroy(), so the
        // platform player is torn down without the lock.
        std::lock_guard<std::mutex> lock(liveMutex());
        auto& players = livePlayers();
        players.erase(std::remove(players.begin(), players.end(), this), players.end());
    }
    // A player deleted without having ended (its prepare failed, or its owner let it go) still holds its
    // platform player; that one must not outlive it and call back into freed memory.
    destroy();
}

// Builds the platform player step by step. After a failure the state is still INVALID, so play()
// refuses, and whatever was created so far is released by the destructor.
bool UrlAudioPlayer::prepare(const std::string& url, SLuint32 locatorType, std::shared_ptr<AssetFd> assetFd,
                             int start, int length) {
    _url = url;
    _assetFd = std::move(assetFd);

    // Both locators are declared out here because the data source keeps a pointer to the chosen
    // one until CreateAudioPlayer has run.
    SLDataLocator_AndroidFD fdLocator = {SL_DATALOCATOR_ANDROIDFD, 0, 0, 0};
    SLDataLocator_URI uriLocator = {SL_DATALOCATOR_URI, nullptr};
    void* locator = nullptr;
    if (locatorType == SL_DATALOCATOR_ANDROIDFD) {
        fdLocator.fd = _assetFd ? _assetFd->getFd() : -1;
        fdLocator.offset = static_cast<SLAint64>(start);
        fdLocator.length = static_cast<SLAint64>(length);
        locator = &fdLocator;
    } else if (locatorType == SL_DATALOCATOR_URI) {
        // Points into the member _url rather than the parameter, so the text does not depend on
        // the caller's string.
        uriLocator.URI = reinterpret_cast<SLchar*>(const_cast<char*>(_url.c_str()));
        locator = &uriLocator;
    } else {
        URL_LOGE("Oops, invalid locatorType: %d", static_cast<int>(locatorType));
        return false;
    }

    SLDataFormat_MIME mime = {SL_DATAFORMAT_MIME, nullptr, SL_CONTAINERTYPE_UNSPECIFIED};
    SLDataSource source = {locator, &mime};
    SLDataLocator_OutputMix outMix = {SL_DATALOCATOR_OUTPUTMIX, _outputMixObj};
    SLDataSink sink = {&outMix, nullptr};
    // The play interface is not listed because an audio player has it implicitly; seek and volume
    // must be asked for here or GetInterface fails below.
    const SLInterfaceID ids[] = {SL_IID_SEEK, SL_IID_PREFETCHSTATUS, SL_IID_VOLUME};
    const SLboolean required[] = {SL_BOOLEAN_TRUE, SL_BOOLEAN_TRUE, SL_BOOLEAN_TRUE};

    if ((*_engineItf)->CreateAudioPlayer(_engineItf, &_playObj, &source, &sink, 3, ids, required) !=
        SL_RESULT_SUCCESS) {
        _playObj = nullptr;
        URL_LOGE("CreateAudioPlayer failed");
        return false;
    }
    // SL_BOOLEAN_FALSE makes Realize synchronous. Interfaces can be fetched only from a realized
    // object, so this has to come before the GetInterface calls.
    if ((*_playObj)->Realize(_playObj, SL_BOOLEAN_FALSE) != SL_RESULT_SUCCESS) {
        URL_LOGE("Realize failed");
        return false;
    }
    if ((*_playObj)->GetInterface(_playObj, SL_IID_PLAY, &_playItf) != SL_RESULT_SUCCESS) {
        URL_LOGE("GetInterface SL_IID_PLAY failed");
        return false;
    }
    if ((*_playObj)->GetInterface(_playObj, SL_IID_SEEK, &_seekItf) != SL_RESULT_SUCCESS) {
        URL_LOGE("GetInterface SL_IID_SEEK failed");
        return false;
    }
    if ((*_playObj)->GetInterface(_playObj, SL_IID_VOLUME, &_volumeItf) != SL_RESULT_SUCCESS) {
        URL_LOGE("GetInterface SL_IID_VOLUME failed");
        return false;
    }
    if ((*_playItf)->RegisterCallback(_playItf, &UrlAudioPlayer::playEventCallback, this) !=
        SL_RESULT_SUCCESS) {
        URL_LOGE("RegisterCallback failed");
        return false;
    }
    // Head-at-end is the one event asked for; without this mask the registered callback would not
    // hear of the end and the player would not delete itself.
    if ((*_playItf)->SetCallbackEventsMask(_playItf, SL_PLAYEVENT_HEADATEND) != SL_RESULT_SUCCESS) {
        URL_LOGE("SetCallbackEventsMask SL_PLAYEVENT_HEADATEND failed");
        return false;
    }
    _state = State::INITIALIZED;
    // Replaces the initial _volume of 0 and sets the platform to 0 millibels, which is full level.
    // It needs the volume interface fetched above.
    setVolume(1.0f);
    return true;
}

void UrlAudioPlayer::playEventCallback(SLPlayItf caller, void* context, SLuint32 playEvent) {
    auto* player = static_cast<UrlAudioPlayer*>(context);
    // Held through the member call as well, so the player cannot leave the list and be freed while
    // the event is using it.
    std::lock_guard<std::mutex> lock(liveMutex());
    if (!isLive(player)) return;
    player->playEventCallback(caller, playEvent);
}

void UrlAudioPlayer::playEventCallback(SLPlayItf, SLuint32 playEvent) {
    if (playEvent != SL_PLAYEVENT_HEADATEND) return;
    // The handler carries its own share of the flag, because the player, and with it the member,
    // may be gone by the time the handler runs.
    std::shared_ptr<std::atomic<bool>> isDestroyed = _isDestroyed;
    auto handle = [this, isDestroyed]() {
        // The order matters: the flag outlives the player, but _state is part of it and may be
        // read only once the flag shows the player still exists.
        if (*isDestroyed || _state == State::STOPPED) return;
        onHeadAtEnd();
    };
    if (std::this_thread::get_id() != _callerThreadId) {
        _callerThreadUtils->performFunctionInCallerThread(handle);
        return;
    }
    handle();
}

void UrlAudioPlayer::onHeadAtEnd() {
    if (_isLoop) {
        // Looping was switched on as the head reached the end: the platform has paused at the end, and
        // playing again starts from the beginning. play() would refuse, the state still being playing.
        if ((*_playItf)->SetPlayState(_playItf, SL_PLAYSTATE_PLAYING) != SL_RESULT_SUCCESS)
            URL_LOGE("UrlAudioPlayer::play failed");
        return;
    }
    // The state is set before the owner is told, and the platform player is released after, so the
    // callback can still query this player. It must not delete the player, since that follows
    // here.
    _state = State::OVER;
    if (_playEventCallback) _playEventCallback(State::OVER);
    destroy();
    delete this;
}

// Releases the platform player once. stop() and onHeadAtEnd() call it before deleting, and the
// destructor then calls it again and returns at the flag. The same flag turns handlers still
// waiting on the caller thread into no-ops.
void UrlAudioPlayer::destroy() {
    if (*_isDestroyed) return;
    *_isDestroyed = true;
    if (_playObj) {
        (*_playObj)->Destroy(_playObj);
        _playObj = nullptr;
        _playItf = nullptr;
        _seekItf = nullptr;
        _volumeItf = nullptr;
    }
}

void UrlAudioPlayer::play() {
    if (_state == State::INITIALIZED || _state == State::PAUSED) {
        if ((*_playItf)->SetPlayState(_playItf, SL_PLAYSTATE_PLAYING) != SL_RESULT_SUCCESS) {
            URL_LOGE("UrlAudioPlayer::play failed");
            return;
        }
        _state = State::PLAYING;
    } else {
        URL_LOGW("UrlAudioPlayer (%p, state:%d) isn't paused or initialized, could not invoke play!",
                 static_cast<void*>(this), stateValue(_state));
    }
}

void UrlAudioPlayer::pause() {
    if (_state == State::PLAYING) {
        if ((*_playItf)->SetPlayState(_playItf, SL_PLAYSTATE_PAUSED) != SL_RESULT_SUCCESS) {
            URL_LOGE("UrlAudioPlayer::pause failed");
            return;
        }
        _state = State::PAUSED;
    } else {
        URL_LOGW("UrlAudioPlayer (%p, state:%d) isn't playing, could not invoke pause!",
                 static_cast<void*>(this), stateValue(_state));
    }
}

void UrlAudioPlayer::resume() {
    if (_state == State::PAUSED) {
        if ((*_playItf)->SetPlayState(_playItf, SL_PLAYSTATE_PLAYING) != SL_RESULT_SUCCESS) {
            URL_LOGE("UrlAudioPlayer::resume failed");
            return;
        }
        _state = State::PLAYING;
    } else {
        URL_LOGW("UrlAudioPlayer (%p, state:%d) isn't paused, could not invoke resume!",
                 static_cast<void*>(this), stateValue(_state));
    }
}

void UrlAudioPlayer::stop() {
    // A player whose prepare() failed early has no play interface. On failure the player stays
    // alive and the owner is not notified.
    if (!_playItf || (*_playItf)->SetPlayState(_playItf, SL_PLAYSTATE_STOPPED) != SL_RESULT_SUCCESS) {
        URL_LOGE("UrlAudioPlayer::stop failed");
        return;
    }
    if (_state == State::PLAYING || _state == State::PAUSED) {
        setLoop(false);
        // Set before the callback runs, so that an end-of-sound event still waiting is ignored and
        // the owner is told of one ending only.
        _state = State::STOPPED;
        if (_playEventCallback) _playEventCallback(State::STOPPED);
        destroy();
        delete this;
    } else {
        URL_LOGW("UrlAudioPlayer (%p, state:%d) isn't playing or paused, could not invoke stop!",
                 static_cast<void*>(this), stateValue(_state));
    }
}

// Converts a linear gain to millibels, 2000 * log10(volume): 1.0 gives 0, 0.5 gives about -602 and
// 0.1 gives -2000. Zero and negative volumes take the minimum level, as the logarithm has no value
// there.
void UrlAudioPlayer::setVolume(float volume) {
    _volume = volume;
    int level = SL_MILLIBEL_MIN;
    if (volume > 0.0f) {
        const double mb = 2000.0 * std::log10(static_cast<double>(volume));
        level = static_cast<int>(
            std::clamp(mb, static_cast<double>(SL_MILLIBEL_MIN), static_cast<double>(SL_MILLIBEL_MAX)));
    }
    if (!_volumeItf ||
        (*_volumeItf)->SetVolumeLevel(_volumeItf, static_cast<SLmillibel>(level)) != SL_RESULT_SUCCESS)
        URL_LOGE("UrlAudioPlayer::setVolume %d failed", level);
}

void UrlAudioPlayer::setLoop(bool loop) {
    _isLoop = loop;
    // The loop runs from 0 to SL_TIME_UNKNOWN, which stands for the end of the sound.
    if (!_seekItf || (*_seekItf)->SetLoop(_seekItf, loop ? SL_BOOLEAN_TRUE : SL_BOOLEAN_FALSE, 0,
                                          SL_TIME_UNKNOWN) != SL_RESULT_SUCCESS)
        URL_LOGE("UrlAudioPlayer::setLoop %d failed", loop ? 1 : 0);
}

// Gives seconds, -1 while the platform does not know the length, and 0 when it cannot be asked.
// Only a positive length is cached, so an unknown one is asked for again at the next call.
float UrlAudioPlayer::getDuration() const {
    if (_duration > 0.0f) return _duration;
    SLmillisecond ms = 0;
    if (!_playItf || (*_playItf)->GetDuration(_playItf, &ms) != SL_RESULT_SUCCESS) {
        URL_LOGE("UrlAudioPlayer::getDuration failed");
        return 0.0f;
    }
    if (ms == SL_TIME_UNKNOWN) return -1.0f;
    _duration = static_cast<float>(ms / 1000.0);
    if (_duration <= 0.0f) return -1.0f;
    return _duration;
}

float UrlAudioPlayer::getPosition() const {
    SLmillisecond ms = 0;
    if (!_playItf || (*_playItf)->GetPosition(_playItf, &ms) != SL_RESULT_SUCCESS) {
        URL_LOGE("UrlAudioPlayer::getPosition failed");
        return 0.0f;
    }
    return static_cast<float>(ms / 1000.0);
}

bool UrlAudioPlayer::setPosition(float pos) {
    // Negative times go to the start. The upper bound is one below SL_TIME_UNKNOWN (4294967295),
    // so a huge position cannot turn into that marker.
    const double ms = std::clamp(static_cast<double>(pos) * 1000.0, 0.0, 4294967294.0);
    if (!_seekItf || (*_seekItf)->SetPosition(_seekItf, static_cast<SLmillisecond>(ms),
                                              SL_SEEKMODE_ACCURATE) != SL_RESULT_SUCCESS) {
        URL_LOGE("UrlAudioPlayer::setPosition %f failed", static_cast<double>(pos));
        return false;
    }
    return true;
}

void UrlAudioPlayer::stopAll() {
    std::vector<UrlAudioPlayer*> players;
    {
        std::lock_guard<std::mutex> lock(liveMutex());
        // Works on a copy taken under the lock: stop() can delete its player, whose destructor
        // takes the same mutex and erases from the list. Looping over the list itself with the
        // lock held would deadlock.
        players = livePlayers();
    }
    for (UrlAudioPlayer* player : players) player->stop();
}

}  // namespace internal
