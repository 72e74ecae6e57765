/*
 * Plays one current background music and many sound effects through the inherited back end, and
 * keeps the volumes, switches and gains that scale them. A play call starts an instance with
 * play2d, records its kind and gain in _audioIDExtraInfoMap and sets a finish callback that
 * removes the record; the stop calls remove it through forget instead. The calls for a whole kind
 * sort instances by file name: ids under the current music's name are music, the rest are sound
 * effects. PreloadScope counts running preloads so that clean() can wait for them before it ends
 * the back end.
 */
#include "QfAudioEngine/QfAudioEngine.h"

#include <algorithm>
#include <limits>
#include <new>

#include "engine/director.h"
#include "engine/scheduler.h"
#include "foundation/QfFileUtils.h"

// Together with the object pointer this names the fade timer in the scheduler; schedule and
// unschedule must use the same pair or a fade cannot be stopped.
const char* const QfAudioEngine::kFadeBGMKey = "FadeBGM";

QfAudioEngine* QfAudioEngine::s_instance = nullptr;
std::mutex QfAudioEngine::s_instanceMutex;
std::condition_variable QfAudioEngine::s_preloadsDone;
int QfAudioEngine::s_preloadsInProgress = 0;
// Static, so that the finish callbacks can erase their entries without holding a pointer to the
// engine, which may be gone by then.
std::unordered_map<int, QfAudioEngine::AudioIDExtraInfo> QfAudioEngine::_audioIDExtraInfoMap;

// A preload holds one of these on its stack, so the count drops on every way out, including the
// early return for a wrong extension.
class QfAudioEngine::PreloadScope {
  public:
    PreloadScope() {
        std::lock_guard<std::mutex> lock(s_instanceMutex);
        ++s_preloadsInProgress;
    }
    ~PreloadScope() {
        std::lock_guard<std::mutex> lock(s_instanceMutex);
        // Only the last preload to leave wakes clean(), since its wait ends at zero and not
        // before.
        if (--s_preloadsInProgress == 0) s_preloadsDone.notify_all();
    }
    PreloadScope(const PreloadScope&) = delete;
    PreloadScope& operator=(const PreloadScope&) = delete;
};

QfAudioEngine* QfAudioEngine::getInstance() {
    // Held through lazyInit(), so two first callers cannot both create an engine. PreloadScope
    // needs the same mutex and waits meanwhile.
    std::lock_guard<std::mutex> lock(s_instanceMutex);
    if (s_instance) return s_instance;
    auto* instance = new (std::nothrow) QfAudioEngine();
    if (!instance) return nullptr;
    if (!lazyInit()) {
        delete instance;
        return nullptr;
    }
    // Published only after the back end has started; after a failure s_instance is still null and
    // the next call tries again.
    s_instance = instance;
    return s_instance;
}

void QfAudioEngine::clean() {
    QfAudioEngine* instance = nullptr;
    {
        std::unique_lock<std::mutex> lock(s_instanceMutex);
        if (!s_instance) return;
        instance = s_instance;
        // Cleared before the wait, which lets go of the mutex: a second clean() then returns at
        // once instead of deleting the same object. The wait has to release the mutex because the
        // PreloadScope destructors take it to count down.
        s_instance = nullptr;
        // A worker's preload still uses the back end; it gives up within its own wait limit.
        s_preloadsDone.wait(lock, [] { return s_preloadsInProgress == 0; });
    }
    end();
    delete instance;
    // Every instance died with the back end.
    _audioIDExtraInfoMap.clear();
}

QfAudioEngine::QfAudioEngine() = default;

QfAudioEngine::~QfAudioEngine() {
    // The fade timer calls into this object; it must not outlive it.
    if (engine::Director::hasInstance()) {
        engine::Director::getInstance()->getScheduler()->unschedule(kFadeBGMKey, this);
    }
}

// Case counts, and only the last dot matters: for "ogg", "a.b.ogg" matches, while "a.OGG" and a
// name without a dot do not.
bool QfAudioEngine::hasExtension(const std::string& file, const std::string& extension) {
    const size_t dot = file.rfind('.');
    if (dot == std::string::npos) return false;
    return file.compare(dot + 1, std::string::npos, extension) == 0;
}

// Returns a copy, so callers can stop instances while looping over it even if that changes the
// back end's own list.
std::vector<int> QfAudioEngine::getAudioIDs(const std::string& file) {
    auto it = _audioPathIDMap.find(file);
    if (it == _audioPathIDMap.end()) return {};
    return std::vector<int>(it->second.begin(), it->second.end());
}

int QfAudioEngine::getNewestAudioID(const std::string& file) {
    auto it = _audioPathIDMap.find(file);
    if (it == _audioPathIDMap.end() || it->second.empty()) return INVALID_AUDIO_ID;
    return it->second.back();
}

bool QfAudioEngine::isAudioIDLive(int audioID) {
    return _audioIDInfoMap.count(audioID) != 0;
}

std::vector<int> QfAudioEngine::soundEffectIDs() const {
    std::vector<int> ids;
    for (const auto& entry : _audioPathIDMap) {
        // With no current music nothing is skipped, so music released by clearCurrentBGMFileName
        // counts as a sound effect here and follows the calls for all effects.
        if (!_currentMusicFile.empty() && entry.first == _currentMusicFile) continue;
        ids.insert(ids.end(), entry.second.begin(), entry.second.end());
    }
    return ids;
}

// Stopped instances get no finish callback, so their entries would stay for good.
void QfAudioEngine::forget(const std::vector<int>& ids) {
    for (int id : ids) {
        if (!isAudioIDLive(id)) _audioIDExtraInfoMap.erase(id);
    }
}

// Kinds and extensions

bool QfAudioEngine::isBackGroundMusicFile(const std::string& file) const {
    std::lock_guard<std::mutex> lock(_extensionMutex);
    return hasExtension(file, _defaultMusicExtension);
}

std::string QfAudioEngine::getDefaultBackGroundMusicExtension() const {
    std::lock_guard<std::mutex> lock(_extensionMutex);
    return _defaultMusicExtension;
}

void QfAudioEngine::setDefaultBackGroundMusicExtension(const std::string& extension) {
    std::lock_guard<std::mutex> lock(_extensionMutex);
    _defaultMusicExtension = extension;
}

std::string QfAudioEngine::getCurrentBGMFileName() const {
    return _currentMusicFile;
}

bool QfAudioEngine::isAutoFixBackGroundMusicExtension() const {
    return _autoFixMusicExtension;
}

void QfAudioEngine::setAutoFixBackGroundMusicExtension(bool autoFix) {
    _autoFixMusicExtension = autoFix;
}

bool QfAudioEngine::isSoundEffectFile(const std::string& file) const {
    std::lock_guard<std::mutex> lock(_extensionMutex);
    return hasExtension(file, _defaultSoundEffectExtension);
}

std::string QfAudioEngine::getDefaultSoundEffectExtension() const {
    std::lock_guard<std::mutex> lock(_extensionMutex);
    return _defaultSoundEffectExtension;
}

void QfAudioEngine::setDefaultSoundEffectExtension(const std::string& extension) {
    std::lock_guard<std::mutex> lock(_extensionMutex);
    _defaultSoundEffectExtension = extension;
}

bool QfAudioEngine::isAutoFixSoundEffectExtension() const {
    return _autoFixSoundEffectExtension;
}

void QfAudioEngine::setAutoFixSoundEffectExtension(bool autoFix) {
    _autoFixSoundEffectExtension = autoFix;
}

// Swaps the text after the last dot: with the default "ogg", "hit.wav" becomes "hit.ogg" if that
// resource exists and stays "hit.wav" if not. A name without a dot is returned as it is.
std::string QfAudioEngine::updateFileWithSFXExtension(const std::string& file) {
    if (!_autoFixSoundEffectExtension) return file;
    const size_t dot = file.rfind('.');
    if (dot == std::string::npos) return file;
    const std::string candidate = file.substr(0, dot + 1) + getDefaultSoundEffectExtension();
    return QfFileUtils::checkIfFileExistsInResource(candidate) ? candidate : file;
}

std::string QfAudioEngine::updateSFXExtension(const std::string& file) {
    return updateFileWithSFXExtension(file);
}

// Background music

bool QfAudioEngine::isBackGroundMusicEnable() const {
    return _musicEnabled;
}

void QfAudioEngine::enableBackGroundMusic(bool enable) {
    _musicEnabled = enable;
    // Sends the volume again so that live music goes silent or comes back at once. It keeps
    // running while silent, _musicVolume is untouched, and a running fade is stopped.
    setBackGroundMusicVolume(_musicVolume, true);
}

void QfAudioEngine::preloadBackGroundMusic(const std::string& file,
                                           const std::function<void(bool)>& callback) {
    // Counted before the extension check and the back end call, so clean() cannot destroy the
    // engine between the two.
    PreloadScope scope;
    if (!isBackGroundMusicFile(file)) return;
    preload(file, callback);
}

void QfAudioEngine::unloadBackGroundMusic(const std::string& file) {
    uncache(file);
}

bool QfAudioEngine::isBackGroundMusicPlaying() const {
    // False while music is off even if an instance runs silently, so playBackGroundMusic with the
    // same file then starts it over instead of resuming it.
    if (!_musicEnabled || _currentMusicFile.empty()) return false;
    auto it = _audioPathIDMap.find(_currentMusicFile);
    return it != _audioPathIDMap.end() && !it->second.empty();
}

int QfAudioEngine::playBackGroundMusic(const std::string& file, bool loop) {
    if (file == _currentMusicFile && isBackGroundMusicPlaying()) {
        resumeBackGroundMusic();
        return 0;
    }
    // Must come before the new name is stored, because the old instances are found by the old
    // name.
    stopBackGroundMusic();
    _currentMusicFile = file;
    // With music off the instance still starts, at volume 0, so that enabling music later makes it
    // audible. If the start fails the file stays current but has no live instance, and the same
    // call can try again.
    const int id = play2d(file, loop, _musicEnabled ? _musicVolume : 0.0f, nullptr);
    if (id != INVALID_AUDIO_ID) {
        _audioIDExtraInfoMap[id] = AudioIDExtraInfo{false, 1.0f};
        // The lambda captures values only and erases the entry just when both id and path match
        // this start.
        setFinishCallback(id, [id, file](int finishedID, const std::string& path) {
            if (finishedID == id && path == file) _audioIDExtraInfoMap.erase(finishedID);
        });
    }
    return 0;
}

void QfAudioEngine::stopBackGroundMusic() {
    if (_currentMusicFile.empty()) return;
    // The ids are taken first and the name is cleared last, since the lookup depends on it.
    const std::vector<int> ids = getAudioIDs(_currentMusicFile);
    for (int id : ids) stop(id);
    forget(ids);
    _currentMusicFile.clear();
}

void QfAudioEngine::pauseBackGroundMusic() {
    if (_currentMusicFile.empty()) return;
    for (int id : getAudioIDs(_currentMusicFile)) pause(id);
}

void QfAudioEngine::resumeBackGroundMusic() {
    if (_currentMusicFile.empty()) return;
    for (int id : getAudioIDs(_currentMusicFile)) resume(id);
}

void QfAudioEngine::rewindBackGroundMusic() {
    if (_currentMusicFile.empty()) return;
    for (int id : getAudioIDs(_currentMusicFile)) setCurrentTime(id, 0.0f);
}

float QfAudioEngine::getBackGroundMusicVolume() const {
    return _musicVolume;
}

// Stores the volume even without current music, so the next playBackGroundMusic starts with it.
// fadeStep passes false for stopFade, as it must not cancel the timer that is running it.
void QfAudioEngine::setBackGroundMusicVolume(float volume, bool stopFade) {
    if (stopFade && _fading) {
        // The flag stays set: only a fade that reaches its target clears it.
        engine::Director::getInstance()->getScheduler()->unschedule(kFadeBGMKey, this);
    }
    _musicVolume = volume;
    if (_currentMusicFile.empty()) return;
    const float applied = _musicEnabled ? volume : 0.0f;
    for (int id : getAudioIDs(_currentMusicFile)) setVolume(id, applied);
}

void QfAudioEngine::fadeBackGroundMusicToVolume(float target, float duration) {
    engine::Scheduler* scheduler = engine::Director::getInstance()->getScheduler();
    // A new fade replaces a running one and starts from the volume reached so far.
    scheduler->unschedule(kFadeBGMKey, this);
    const float start = _musicVolume;
    // Without a duration the first step lands on the target.
    float step = std::numeric_limits<float>::infinity();
    if (duration > 0.0f) {
        // Change per second, negative when fading down: from 1.0 to 0.4 in 3 seconds gives -0.2.
        step = (target - start) / duration;
    } else if (target < start) {
        step = -step;
    }
    _fading = true;
    scheduler->schedule([this, target, step](float dt) { fadeStep(target, step, dt); }, this, 0.0f, false,
                        kFadeBGMKey);
}

void QfAudioEngine::fadeStep(float target, float step, float dt) {
    const float volume = _musicVolume + step * dt;
    // The sign of the step tells which side of the target counts as reached. At -0.2 per second
    // and a frame of 0.5 seconds, 0.45 would become 0.35, which is past 0.4, so exactly 0.4 is set
    // and the timer ends.
    const bool reached = step >= 0.0f ? volume >= target : volume <= target;
    if (reached) {
        setBackGroundMusicVolume(target, false);
        engine::Director::getInstance()->getScheduler()->unschedule(kFadeBGMKey, this);
        _fading = false;
    } else {
        setBackGroundMusicVolume(volume, false);
    }
}

void QfAudioEngine::clearCurrentBGMFileName() {
    _currentMusicFile.clear();
}

// Sound effects

bool QfAudioEngine::isSoundEffectEnable() const {
    return _soundEffectsEnabled;
}

void QfAudioEngine::enableSoundEffect(bool enable) {
    _soundEffectsEnabled = enable;
    setSoundEffectsVolume(_soundEffectsVolume);
}

void QfAudioEngine::preloadSoundEffect(const std::string& file, const std::function<void(bool)>& callback) {
    PreloadScope scope;
    if (!isSoundEffectFile(file)) return;
    preload(file, callback);
}

void QfAudioEngine::unloadSoundEffect(const std::string& file) {
    uncache(file);
}

int QfAudioEngine::playSoundEffect(const std::string& file) {
    return playSoundEffect(file, false, 1.0f, 1.0f);
}

int QfAudioEngine::playSoundEffect(const std::string& file, bool loop, float /*pitch*/, float gain) {
    const std::string fixed = updateFileWithSFXExtension(file);
    const float volume = _soundEffectsEnabled ? _soundEffectsVolume : 0.0f;
    // The instance starts at the kind's volume times its own gain: 0.5 × 0.8 gives 0.4, or 0 while
    // effects are off. The gain is recorded either way, so setGain can work from it later.
    const int id = play2d(fixed, loop, volume * gain, nullptr);
    if (id == INVALID_AUDIO_ID) return id;
    _audioIDExtraInfoMap[id] = AudioIDExtraInfo{true, gain};
    setFinishCallback(id, [](int finishedID, const std::string&) { _audioIDExtraInfoMap.erase(finishedID); });
    return id;
}

int QfAudioEngine::playSoundEffectWithPitch(const std::string& file, float pitch) {
    return playSoundEffect(file, false, pitch, 1.0f);
}

int QfAudioEngine::playLongSoundEffect(const std::string& file) {
    return playSoundEffect(file);
}

// Works by id alone, so it can also stop music that is no longer current; QfCrossFadeBGM ends the
// old music this way.
void QfAudioEngine::stopSoundEffect(int audioID) {
    stop(audioID);
    forget({audioID});
}

void QfAudioEngine::stopAllSoundEffects() {
    const std::vector<int> ids = soundEffectIDs();
    for (int id : ids) stop(id);
    forget(ids);
}

void QfAudioEngine::pauseSoundEffect(int audioID) {
    pause(audioID);
}

void QfAudioEngine::pauseAllSoundEffects() {
    for (int id : soundEffectIDs()) pause(id);
}

void QfAudioEngine::resumeSoundEffect(int audioID) {
    resume(audioID);
}

void QfAudioEngine::resumeAllSoundEffects() {
    for (int id : soundEffectIDs()) resume(id);
}

// With the effects volume at 0.5, a gain set to 0.5 reads back as 0.25 here; getGain returns the
// 0.5.
float QfAudioEngine::getSoundEffectGain(int audioID) {
    return getVolume(audioID);
}

void QfAudioEngine::setSoundEffectGain(int audioID, float gain) {
    setGain(audioID, gain);
}

float QfAudioEngine::getSoundEffectsVolume() const {
    return _soundEffectsVolume;
}

void QfAudioEngine::setSoundEffectsVolume(float volume) {
    _soundEffectsVolume = volume;
    const float applied = _soundEffectsEnabled ? volume : 0.0f;
    for (int id : soundEffectIDs()) setVolume(id, applied);
}

// Gain

float QfAudioEngine::getGain(int audioID) const {
    if (!isAudioIDLive(audioID)) return 0.0f;
    auto it = _audioIDExtraInfoMap.find(audioID);
    return it == _audioIDExtraInfoMap.end() ? 0.0f : it->second.gain;
}

// Does nothing for an ended instance or one without an entry, so callers may pass an id they have
// held for a while.
void QfAudioEngine::setGain(int audioID, float gain) {
    if (!isAudioIDLive(audioID)) return;
    auto it = _audioIDExtraInfoMap.find(audioID);
    if (it == _audioIDExtraInfoMap.end()) return;
    gain = std::clamp(gain, 0.0f, 1.0f);
    // Compared after clamping, so 1.5 on an instance already at 1 changes nothing and leaves its
    // volume alone.
    if (gain == it->second.gain) return;
    float volume = 0.0f;
    // The recorded kind decides which volume and switch apply, not the current music name, so old
    // music in a cross-fade still scales with the music volume.
    if (it->second.isSoundEffect) {
        if (_soundEffectsEnabled) volume = gain * _soundEffectsVolume;
    } else if (_musicEnabled) {
        volume = gain * _musicVolume;
    }
    setVolume(audioID, volume);
    it->second.gain = gain;
}
