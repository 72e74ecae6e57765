/*
 * Keeps the book on playing instances and forwards the actual work to a lazily created
 * AudioEngineImpl. play2d checks the instance and profile limits, starts the player and then
 * records its id in three places: the info map, the id list of its path and the live list of its
 * profile helper. remove, stopAll, uncache and end take ids out again and have to keep these in
 * step, as the limits are computed from them. The other calls look up the id first and do nothing
 * or return a fallback when it is unknown.
 */
#include "QfAudioEngine/internal/AudioEngine.h"

#include <new>

#include "QfAudioEngine/internal/AudioEngineImpl.h"
#include "QfAudioEngine/internal/AudioEngineThreadPool.h"
#include "engine/file_utils.h"
#include "engine/log.h"
#include "engine/wall_clock.h"
#include "ndk/android_log.h"

namespace internal {

namespace {

const char* const kTag = "AudioEngine";
const char* const kAssertTag = "AudioEngine";

// Delays and times at or below this count as zero.
constexpr double kTimeDelayPrecision = 0.0001;

// Both the initial value of _maxInstances and the highest value setMaxAudioInstance accepts.
constexpr int kMaxInstancesLimit = 24;

int stateValue(AudioEngine::AudioState state) {
    return static_cast<int>(state);
}

}  // namespace

std::unordered_map<int, AudioEngine::AudioInfo> AudioEngine::_audioIDInfoMap;
std::unordered_map<std::string, std::list<int>> AudioEngine::_audioPathIDMap;
std::unordered_map<std::string, AudioEngine::ProfileHelper> AudioEngine::_audioPathProfileHelperMap;
int AudioEngine::_maxInstances = kMaxInstancesLimit;
AudioEngine::ProfileHelper* AudioEngine::_defaultProfileHelper = nullptr;
AudioEngineImpl* AudioEngine::_audioEngineImpl = nullptr;
AudioEngine::AudioEngineThreadPool* AudioEngine::s_threadPool = nullptr;

// A failed start leaves the pointer null, so the next call tries again from the beginning. play2d,
// the preloads and addTask go through here.
bool AudioEngine::lazyInit() {
    if (_audioEngineImpl) return true;
    _audioEngineImpl = new (std::nothrow) AudioEngineImpl();
    if (!_audioEngineImpl || !_audioEngineImpl->init()) {
        if (_audioEngineImpl) _audioEngineImpl->release();
        _audioEngineImpl = nullptr;
        return false;
    }
    return true;
}

// The pool is deleted while the engine still exists. Named profiles and their last start times
// survive, but the default profile is deleted, so a pointer from getDefaultProfile is invalid
// afterwards.
void AudioEngine::end() {
    delete s_threadPool;
    s_threadPool = nullptr;

    if (_audioEngineImpl) {
        _audioEngineImpl->release();
        _audioEngineImpl = nullptr;
    }
    // Ids whose players did not report their end before the players went away would otherwise stay
    // "playing" forever, hold instance slots, and point at the profile helper deleted below.
    for (auto& entry : _audioPathProfileHelperMap) entry.second.liveIds.clear();
    _audioIDInfoMap.clear();
    _audioPathIDMap.clear();

    delete _defaultProfileHelper;
    _defaultProfileHelper = nullptr;
}

int AudioEngine::play2d(const std::string& filePath, bool loop, float volume, const AudioProfile* profile) {
    if (!lazyInit()) return INVALID_AUDIO_ID;
    if (!engine::FileUtils::getInstance()->isFileExist(filePath)) return INVALID_AUDIO_ID;

    // Without a profile argument the default helper applies; it is null until getDefaultProfile
    // has been called, and then no profile limits are checked.
    ProfileHelper* profileHelper = _defaultProfileHelper;
    if (profile && (!_defaultProfileHelper || profile != &_defaultProfileHelper->profile)) {
        if (profile->name.empty()) {
            __android_log_print(ANDROID_LOG_ERROR, kAssertTag, "%s function:%s line:%d",
                                "QfAudioEngine/AudioEngine", "play2d", 189);
        }
        // The caller's profile is copied under its name even if the play is refused below, so its
        // limits replace those stored earlier. The address stays good for AudioInfo::helper
        // because unordered_map does not move its elements when it grows.
        profileHelper = &_audioPathProfileHelperMap[profile->name];
        profileHelper->profile = *profile;
    }

    if (_audioIDInfoMap.size() >= static_cast<size_t>(_maxInstances)) {
        engine::log(kTag, "Fail to play %s cause by limited max instance of AudioEngine", filePath.c_str());
        return INVALID_AUDIO_ID;
    }
    if (profileHelper) {
        const AudioProfile& limits = profileHelper->profile;
        // An instanceLimit of 0 means no limit. With 3, a fourth play is refused until one of the
        // three live ids is removed.
        if (limits.instanceLimit != 0 && profileHelper->liveIds.size() >= limits.instanceLimit) {
            engine::log(kTag, "Fail to play %s cause by limited max instance of AudioProfile",
                        filePath.c_str());
            return INVALID_AUDIO_ID;
        }
        if (limits.minimumDelay > kTimeDelayPrecision) {
            const double now = engine::getTimeInSeconds();
            // A last start near zero means that nothing was started yet. With a delay of 0.5 s and
            // a start at 10.0, a play at 10.3 is refused and one at 10.6 goes through. Refused
            // plays do not update lastStartTime, so they do not prolong the wait.
            if (profileHelper->lastStartTime > kTimeDelayPrecision &&
                now - profileHelper->lastStartTime <= limits.minimumDelay) {
                engine::log(kTag, "Fail to play %s cause by limited minimum delay", filePath.c_str());
                return INVALID_AUDIO_ID;
            }
        }
    }

    if (volume < 0.0f) {
        volume = 0.0f;
    } else if (volume > 1.0f) {
        volume = 1.0f;
    }

    // Nothing is recorded before this succeeds, so a failed start uses up no instance slot.
    const int audioId = _audioEngineImpl->play2d(filePath, loop, volume);
    if (audioId == INVALID_AUDIO_ID) return INVALID_AUDIO_ID;

    auto pathEntry = _audioPathIDMap.emplace(filePath, std::list<int>()).first;
    pathEntry->second.push_back(audioId);

    AudioInfo& info = _audioIDInfoMap[audioId];
    info.volume = volume;
    info.loop = loop;
    // Points at the map's own key, which stays put while the entry exists. Path entries must
    // therefore not be erased before the infos that refer to them.
    info.path = &pathEntry->first;

    if (profileHelper) {
        profileHelper->lastStartTime = engine::getTimeInSeconds();
        profileHelper->liveIds.push_back(audioId);
    }
    info.helper = profileHelper;
    return audioId;
}

// A known id implies a live _audioEngineImpl: play2d adds ids after lazyInit, and end clears them.
// The setters and getters below rely on this and do not test the pointer.
void AudioEngine::setLoop(int audioID, bool loop) {
    auto it = _audioIDInfoMap.find(audioID);
    if (it == _audioIDInfoMap.end()) return;
    if (it->second.loop != loop) _audioEngineImpl->setLoop(audioID, loop);
    it->second.loop = loop;
}

void AudioEngine::setVolume(int audioID, float volume) {
    auto it = _audioIDInfoMap.find(audioID);
    if (it == _audioIDInfoMap.end()) return;
    if (volume < 0.0f) {
        volume = 0.0f;
    } else if (volume > 1.0f) {
        volume = 1.0f;
    }
    // The comparison uses the clamped value, so asking for 1.5 while the volume is 1.0 does not
    // reach the engine.
    if (it->second.volume != volume) {
        _audioEngineImpl->setVolume(audioID, volume);
        it->second.volume = volume;
    }
}

// Acts on a PLAYING instance only, so a repeated pause has no effect.
void AudioEngine::pause(int audioID) {
    auto it = _audioIDInfoMap.find(audioID);
    if (it == _audioIDInfoMap.end() || it->second.state != stateValue(AudioState::PLAYING)) return;
    _audioEngineImpl->pause(audioID);
    it->second.state = stateValue(AudioState::PAUSED);
}

void AudioEngine::pauseAll() {
    for (auto& entry : _audioIDInfoMap) {
        if (entry.second.state != stateValue(AudioState::PLAYING)) continue;
        _audioEngineImpl->pause(entry.first);
        entry.second.state = stateValue(AudioState::PAUSED);
    }
}

void AudioEngine::resume(int audioID) {
    auto it = _audioIDInfoMap.find(audioID);
    if (it == _audioIDInfoMap.end() || it->second.state != stateValue(AudioState::PAUSED)) return;
    _audioEngineImpl->resume(audioID);
    it->second.state = stateValue(AudioState::PLAYING);
}

// Resumes whatever is PAUSED, including instances that were paused one by one through pause.
void AudioEngine::resumeAll() {
    for (auto& entry : _audioIDInfoMap) {
        if (entry.second.state != stateValue(AudioState::PAUSED)) continue;
        _audioEngineImpl->resume(entry.first);
        entry.second.state = stateValue(AudioState::PLAYING);
    }
}

void AudioEngine::stop(int audioID) {
    if (_audioIDInfoMap.find(audioID) == _audioIDInfoMap.end()) return;
    // A streaming player's stop event removes the id already; remove() then finds nothing.
    _audioEngineImpl->stop(audioID);
    remove(audioID);
}

// Detaches the id from its helper and its path list before the info, which holds both pointers, is
// erased. The path entry itself remains, possibly with an empty list.
void AudioEngine::remove(int audioID) {
    auto it = _audioIDInfoMap.find(audioID);
    if (it == _audioIDInfoMap.end()) return;
    if (it->second.helper) it->second.helper->liveIds.remove(audioID);
    if (it->second.path) {
        auto pathEntry = _audioPathIDMap.find(*it->second.path);
        if (pathEntry != _audioPathIDMap.end()) pathEntry->second.remove(audioID);
    }
    _audioIDInfoMap.erase(it);
}

void AudioEngine::stopAll() {
    if (!_audioEngineImpl) return;
    _audioEngineImpl->stopAll();
    // Helpers outlive the instances, so their lists need clearing too, or the dead ids would go on
    // counting against instanceLimit. lastStartTime is kept, and the minimum delay still applies
    // after a stop.
    for (auto& entry : _audioIDInfoMap) {
        if (entry.second.helper) entry.second.helper->liveIds.remove(entry.first);
    }
    _audioIDInfoMap.clear();
    _audioPathIDMap.clear();
}

// Stops the instances of the path before the engine is told to drop its data. That last step also
// happens when nothing is playing the path.
void AudioEngine::uncache(const std::string& filePath) {
    auto pathEntry = _audioPathIDMap.find(filePath);
    if (pathEntry != _audioPathIDMap.end()) {
        // Stopping may change the list (a streaming player's stop event removes its id at once).
        const std::list<int> ids = pathEntry->second;
        for (int audioID : ids) {
            if (_audioEngineImpl) _audioEngineImpl->stop(audioID);
            auto info = _audioIDInfoMap.find(audioID);
            // The stop above may already have removed the id.
            if (info == _audioIDInfoMap.end()) continue;
            if (info->second.helper) info->second.helper->liveIds.remove(audioID);
            _audioIDInfoMap.erase(info);
        }
        // Comes after the infos are gone, because their path pointers refer to this entry's key.
        _audioPathIDMap.erase(filePath);
    }
    if (_audioEngineImpl) _audioEngineImpl->uncache(filePath);
}

void AudioEngine::uncacheAll() {
    if (!_audioEngineImpl) return;
    stopAll();
    _audioEngineImpl->uncacheAll();
}

float AudioEngine::getDuration(int audioID) {
    auto it = _audioIDInfoMap.find(audioID);
    if (it == _audioIDInfoMap.end() || it->second.state == stateValue(AudioState::INITIALIZING))
        return TIME_UNKNOWN;
    // A known duration is kept and not asked for again; while the engine answers TIME_UNKNOWN,
    // later calls repeat the question.
    if (it->second.duration == TIME_UNKNOWN) it->second.duration = _audioEngineImpl->getDuration(audioID);
    return it->second.duration;
}

// False for an unknown id or one still initialising; otherwise the engine's own answer.
bool AudioEngine::setCurrentTime(int audioID, float sec) {
    auto it = _audioIDInfoMap.find(audioID);
    if (it == _audioIDInfoMap.end() || it->second.state == stateValue(AudioState::INITIALIZING)) return false;
    return _audioEngineImpl->setCurrentTime(audioID, sec);
}

float AudioEngine::getCurrentTime(int audioID) {
    auto it = _audioIDInfoMap.find(audioID);
    if (it == _audioIDInfoMap.end() || it->second.state == stateValue(AudioState::INITIALIZING)) return 0.0f;
    return _audioEngineImpl->getCurrentTime(audioID);
}

void AudioEngine::setFinishCallback(int audioID, const FinishCallback& callback) {
    if (_audioIDInfoMap.find(audioID) == _audioIDInfoMap.end()) return;
    _audioEngineImpl->setFinishCallback(audioID, callback);
}

// Accepts 1 to 24 and leaves the old limit in place otherwise. Lowering it stops nothing: with ten
// instances playing and a new limit of 5, play2d refuses until fewer than five remain.
bool AudioEngine::setMaxAudioInstance(int maxInstances) {
    if (maxInstances > 0 && maxInstances <= kMaxInstancesLimit) {
        _maxInstances = maxInstances;
        return true;
    }
    return false;
}

bool AudioEngine::isLoop(int audioID) {
    auto it = _audioIDInfoMap.find(audioID);
    if (it != _audioIDInfoMap.end()) return it->second.loop;
    engine::log(kTag, "AudioEngine::isLoop-->The audio instance %d is non-existent", audioID);
    return false;
}

float AudioEngine::getVolume(int audioID) {
    auto it = _audioIDInfoMap.find(audioID);
    if (it != _audioIDInfoMap.end()) return it->second.volume;
    engine::log(kTag, "AudioEngine::getVolume-->The audio instance %d is non-existent", audioID);
    return 0.0f;
}

int AudioEngine::getState(int audioID) {
    auto it = _audioIDInfoMap.find(audioID);
    return it != _audioIDInfoMap.end() ? it->second.state : stateValue(AudioState::ERROR);
}

// Returns the stored profile itself, shared by the instances of that helper, so changes to it
// affect the limits of later plays. Null when the instance was started without a profile.
AudioProfile* AudioEngine::getProfile(int audioID) {
    auto it = _audioIDInfoMap.find(audioID);
    if (it == _audioIDInfoMap.end() || !it->second.helper) return nullptr;
    return &it->second.helper->profile;
}

// A name is known here once play2d has been called with a profile of that name.
AudioProfile* AudioEngine::getProfile(const std::string& profileName) {
    auto it = _audioPathProfileHelperMap.find(profileName);
    return it != _audioPathProfileHelperMap.end() ? &it->second.profile : nullptr;
}

// Creates the helper on first use; from then on plays without a profile argument are subject to
// its limits.
AudioProfile* AudioEngine::getDefaultProfile() {
    if (!_defaultProfileHelper) _defaultProfileHelper = new ProfileHelper();
    return &_defaultProfileHelper->profile;
}

void AudioEngine::preload(const std::string& filePath, const PreloadCallback& callback) {
    lazyInit();
    if (!_audioEngineImpl) return;
    if (!engine::FileUtils::getInstance()->isFileExist(filePath)) {
        if (callback) callback(false);
        return;
    }
    _audioEngineImpl->preload(filePath, callback);
}

// An engine that cannot start and a file that does not exist are both reported at once, on the
// calling thread, as false.
void AudioEngine::preloadInBackground(const std::string& filePath, const PreloadCallback& callback) {
    lazyInit();
    if (!_audioEngineImpl || !engine::FileUtils::getInstance()->isFileExist(filePath)) {
        if (callback) callback(false);
        return;
    }
    _audioEngineImpl->preloadInBackground(filePath, callback);
}

// Without an engine or a pool the task is dropped; it is not run on the calling thread instead.
void AudioEngine::addTask(const std::function<void()>& task) {
    lazyInit();
    if (_audioEngineImpl && s_threadPool) s_threadPool->addTask(task);
}

}  // namespace internal
