/*
 * Implements timed sound effects, from playing a track to fading a volume, and builds them from
 * dictionaries. onStart starts or stops sound or notes a starting value, update moves a fade
 * along, and onEnd sets its exact final value. The id of a started instance is kept in its
 * QfSoundTrack, so a later effect on the same track can find that instance again. One-shot plays
 * take their duration from the back end after starting; while it is negative, update asks again.
 */
#include "QfAudioEngine/QfSoundEffect.h"

#include <cstdlib>
#include <new>

#include "QfAudioEngine/QfAudioEngine.h"
#include "foundation/QfMapKit.h"
#include "foundation/QfValue.h"

namespace {

// Uniform in 0 .. count-1, from the C generator the application seeds at launch.
int randomIndex(size_t count) {
    // Dividing by RAND_MAX + 1 keeps the value below 1, so count itself is not drawn: 0.75 with 4
    // tracks gives index 3. The sum is done in double because RAND_MAX + 1 can overflow an int.
    const double unit = static_cast<double>(std::rand()) / (static_cast<double>(RAND_MAX) + 1.0);
    const int index = static_cast<int>(unit * static_cast<double>(count));
    // Guards the upper end in case rounding in the product reaches count. The count must be at
    // least 1, which randomTrack checks first.
    return index < static_cast<int>(count) ? index : static_cast<int>(count) - 1;
}

QfSoundTrack* randomTrack(QfSoundTrackVector* localTracks, int* chosenIndex) {
    // Without tracks the chosen index is left as it was.
    if (!localTracks || localTracks->empty()) return nullptr;
    *chosenIndex = randomIndex(localTracks->size());
    // The index is handed back so that a later update can find the same track instead of drawing
    // another.
    return localTracks->at(static_cast<size_t>(*chosenIndex));
}

// Checks the range again, as the list passed to update may be shorter than the one the index was
// drawn from.
QfSoundTrack* chosenTrack(QfSoundTrackVector* localTracks, int chosenIndex) {
    if (!localTracks || chosenIndex < 0 || static_cast<size_t>(chosenIndex) >= localTracks->size())
        return nullptr;
    return localTracks->at(static_cast<size_t>(chosenIndex));
}

int audioIdOf(const QfSoundTrack* track) {
    return track ? track->getAudioId() : QfAudioEngine::INVALID_AUDIO_ID;
}

// The length of a fresh instance; an instance that did not start has none to wait for.
float lengthOf(int audioId) {
    // A length of 0 also keeps update from asking for one later, since it only acts on negative
    // durations.
    return audioId == QfAudioEngine::INVALID_AUDIO_ID ? 0.0f : QfAudioEngine::getDuration(audioId);
}

// Starts the music file of the track, which then holds its newest instance. The id, or INVALID_AUDIO_ID
// when nothing could start.
int playMusicTrack(QfSoundTrack* track, bool loop) {
    QfAudioEngine* audio = QfAudioEngine::getInstance();
    // A track refused here keeps the id it had; past this point its id is always overwritten.
    if (!track || !audio || !audio->isBackGroundMusicFile(track->getFilename())) {
        return QfAudioEngine::INVALID_AUDIO_ID;
    }
    audio->playBackGroundMusic(track->getFilename(), loop);
    // playBackGroundMusic returns 0 whatever happens, so the id has to be looked up by file. If
    // the same music was already playing this finds the resumed instance, and in a cross-fade to
    // the same file it finds the new one, as the newest comes last.
    const int id = QfAudioEngine::getNewestAudioID(track->getFilename());
    track->setAudioId(id);
    return id;
}

// Rewinds the instance the track still holds; else starts its sound-effect file. Whether a new instance
// started, and its id.
bool playEffectTrack(QfSoundTrack* track, bool loop, float gain, int* audioId) {
    *audioId = QfAudioEngine::INVALID_AUDIO_ID;
    if (!track) return false;
    const int held = track->getAudioId();
    // A global track keeps the id of its last play after that instance ended; it then plays afresh
    // instead of rewinding nothing.
    if (held != QfAudioEngine::INVALID_AUDIO_ID && QfAudioEngine::isAudioIDLive(held)) {
        // The caller gets false and leaves its duration alone, since no new instance has to be
        // measured. Loop and gain of this call are not applied to the rewound instance.
        QfAudioEngine::setCurrentTime(held, 0.0f);
        return false;
    }
    QfAudioEngine* audio = QfAudioEngine::getInstance();
    if (!audio) return false;
    // The extension is fixed before the check, so a track naming "hit.wav" passes when "hit.ogg"
    // exists and "ogg" is the effects' extension.
    const std::string file = audio->updateFileWithSFXExtension(track->getFilename());
    if (!audio->isSoundEffectFile(file)) return false;
    *audioId = audio->playSoundEffect(file, loop, 1.0f, gain);
    // Stored even when the play failed, which replaces the id of the ended instance. The result is
    // still true then, and lengthOf turns the invalid id into a length of 0.
    track->setAudioId(*audioId);
    return true;
}

// "track": an index when it reads as a non-zero integer or is "0", else a global track's name.
bool readTrack(const engine::Ref* dictionary, QfSoundTrackRef* track) {
    const QfValue* value = QfMapKit::getScalar(dictionary, "track");
    if (!value) return false;
    // The text is needed next to the number because a name also reads as 0: "7" gives index 7, "0"
    // gives index 0, and "theme" gives a lookup by name.
    const std::string text = value->value().asString();
    const int index = value->value().asInt();
    *track = (index != 0 || text == "0") ? QfSoundTrackRef(index) : QfSoundTrackRef(text);
    return true;
}

}  // namespace

// Effects call this again in each phase instead of keeping the pointer, so they need the same
// track lists throughout their run.
QfSoundTrack* QfSoundTrackRef::resolve(const QfSoundTrackVector* localTracks,
                                       const QfSoundTrackMap* globalTracks) const {
    if (index >= 0) {
        // An index past the end gives null, which the effects treat as nothing to play or change.
        if (!localTracks || static_cast<size_t>(index) >= localTracks->size()) return nullptr;
        return localTracks->at(static_cast<size_t>(index));
    }
    // Exactly -1 means lookup by name among the global tracks; other negative indexes find
    // nothing.
    if (index != -1 || !globalTracks) return nullptr;
    return globalTracks->at(name);
}

// QfSoundEffect

QfSoundEffect::QfSoundEffect() = default;

QfSoundEffect::QfSoundEffect(float duration, float delay) : _duration(duration), _delay(delay) {}

QfSoundEffect::~QfSoundEffect() = default;

// Called from update while the duration is negative, with t as the time already run. The wait is
// added to the delay so that the full length still follows it: a delay of 0.5 with t 0.1 and a
// length of 2 becomes a delay of 0.6 and a duration of 2.
void QfSoundEffect::learnDuration(float t, int audioId) {
    if (audioId == QfAudioEngine::INVALID_AUDIO_ID || !QfAudioEngine::isAudioIDLive(audioId)) {
        // An instance that failed or has already ended has nothing left to wait for; 0 also stops
        // further asking.
        _duration = 0.0f;
        return;
    }
    _delay += t;
    _duration = QfAudioEngine::getDuration(audioId);
}

// Returns null for a missing or unknown name, and for an effect that needs a track when none is
// given. The other values have defaults, so a dictionary may hold just a name and, where needed, a
// track.
QfSoundEffect* QfSoundEffect::createWithDictionary(const engine::Ref* dictionary) {
    const std::string name = QfMapKit::getString(dictionary, "name");
    if (name.empty()) return nullptr;
    const float delay = QfMapKit::getFloat(dictionary, "delay", 0.0f);
    const bool loop = QfMapKit::getBool(dictionary, "loop", false);
    const float gain = QfMapKit::getFloat(dictionary, "gain", 1.0f);
    // Used by the fades only; the play effects do not receive it and measure their instance
    // instead.
    const float duration = QfMapKit::getFloat(dictionary, "duration", 3.0f);
    const float targetVolume = QfMapKit::getFloat(dictionary, "targetVolume", 1.0f);
    QfSoundTrackRef track(-1);
    const bool hasTrack = readTrack(dictionary, &track);

    // Effects that need no track come first, so that they can be built from a dictionary without
    // one. A new effect belongs above or below the hasTrack check accordingly.
    if (name == "QfPlayRandomBGM") return QfPlayRandomBGM::create(delay);
    if (name == "QfPauseBGM") return QfPauseBGM::create(delay);
    if (name == "QfResumeBGM") return QfResumeBGM::create(delay);
    if (name == "QfStopBGM") return QfStopBGM::create(delay);
    if (name == "QfFadeBGMVolume") return QfFadeBGMVolume::create(targetVolume, duration, delay);
    if (name == "QfPlayRandomSFX") return QfPlayRandomSFX::create(gain, delay);
    if (name == "QfFadeSFXVolume") return QfFadeSFXVolume::create(targetVolume, duration, delay);
    if (!hasTrack) return nullptr;
    if (name == "QfPlayBGM") return QfPlayBGM::create(track, loop, delay);
    if (name == "QfCrossFadeBGM") return QfCrossFadeBGM::create(track, loop, gain, duration, delay);
    if (name == "QfPlaySFX") return QfPlaySFX::create(track, gain, loop, delay);
    if (name == "QfStopSFX") return QfStopSFX::create(track, delay);
    if (name == "QfFadeTrackGain") {
        return QfFadeTrackGain::create(track, QfMapKit::getFloat(dictionary, "targetGain", 1.0f), duration,
                                       delay);
    }
    return nullptr;
}

// QfPlayBGM

QfPlayBGM* QfPlayBGM::create(const QfSoundTrackRef& track, bool loop, float delay) {
    return engine::initAutoreleased(new (std::nothrow) QfPlayBGM(track, loop, delay));
}

QfPlayBGM::QfPlayBGM(const QfSoundTrackRef& track, bool loop, float delay)
    : QfSoundEffect(0.0f, delay), _track(track), _loop(loop) {}

// Goes through create with the constructor's values, so the copy is made just like a fresh effect.
// A measured duration is not copied; the copy measures its own instance.
QfSoundEffect* QfPlayBGM::clone() const {
    return create(_track, _loop, getDelay());
}

void QfPlayBGM::onStart(QfSoundTrackVector* localTracks, QfSoundTrackMap* globalTracks) {
    const int id = playMusicTrack(_track.resolve(localTracks, globalTracks), _loop);
    // Looping music has no end to wait for and keeps duration 0. A positive duration from an
    // earlier start is kept.
    if (!_loop && getDuration() <= 0.0f) setDuration(lengthOf(id));
}

void QfPlayBGM::update(float t, QfSoundTrackVector* localTracks, QfSoundTrackMap* globalTracks) {
    // Runs on only when onStart got a negative length from the back end; otherwise there is
    // nothing to do per frame.
    if (getDuration() >= 0.0f || _loop) return;
    learnDuration(t, audioIdOf(_track.resolve(localTracks, globalTracks)));
}

void QfPlayBGM::onEnd(QfSoundTrackVector*, QfSoundTrackMap*) {}

// QfPlayRandomBGM

QfPlayRandomBGM* QfPlayRandomBGM::create(float delay) {
    return engine::initAutoreleased(new (std::nothrow) QfPlayRandomBGM(delay));
}

QfPlayRandomBGM::QfPlayRandomBGM(float delay) : QfSoundEffect(0.0f, delay) {}

// The chosen index is not copied, so the clone draws its own track when it starts.
QfSoundEffect* QfPlayRandomBGM::clone() const {
    return create(getDelay());
}

void QfPlayRandomBGM::onStart(QfSoundTrackVector* localTracks, QfSoundTrackMap*) {
    // Draws from the local tracks only. An empty list gives no track, no instance and a duration
    // of 0.
    const int id = playMusicTrack(randomTrack(localTracks, &_chosenIndex), false);
    if (getDuration() <= 0.0f) setDuration(lengthOf(id));
}

void QfPlayRandomBGM::update(float t, QfSoundTrackVector* localTracks, QfSoundTrackMap*) {
    if (getDuration() >= 0.0f) return;
    // Uses the index drawn in onStart, as a new draw could measure a different track.
    learnDuration(t, audioIdOf(chosenTrack(localTracks, _chosenIndex)));
}

void QfPlayRandomBGM::onEnd(QfSoundTrackVector*, QfSoundTrackMap*) {}

// QfPauseBGM, QfResumeBGM, QfStopBGM

template <QfBGMCommand Command>
QfBGMCommandEffect<Command>* QfBGMCommandEffect<Command>::create(float delay) {
    return engine::initAutoreleased(new (std::nothrow) QfBGMCommandEffect(delay));
}
template <QfBGMCommand Command>
QfBGMCommandEffect<Command>::QfBGMCommandEffect(float delay) : QfSoundEffect(0.0f, delay) {}
template <QfBGMCommand Command>
QfSoundEffect* QfBGMCommandEffect<Command>::clone() const {
    return create(getDelay());
}
template <QfBGMCommand Command>
void QfBGMCommandEffect<Command>::onStart(QfSoundTrackVector*, QfSoundTrackMap*) {
    QfAudioEngine* audio = QfAudioEngine::getInstance();
    if (!audio) return;
    // Command is fixed by the template argument, so each of the three classes performs one action
    // and finishes with duration 0.
    switch (Command) {
        case QfBGMCommand::Pause:
            audio->pauseBackGroundMusic();
            break;
        case QfBGMCommand::Resume:
            audio->resumeBackGroundMusic();
            break;
        case QfBGMCommand::Stop:
            audio->stopBackGroundMusic();
            break;
    }
}
template <QfBGMCommand Command>
void QfBGMCommandEffect<Command>::update(float, QfSoundTrackVector*, QfSoundTrackMap*) {}
template <QfBGMCommand Command>
void QfBGMCommandEffect<Command>::onEnd(QfSoundTrackVector*, QfSoundTrackMap*) {}

// The member functions are defined in this .cpp, so other files can link only to the versions
// instantiated here. A new QfBGMCommand needs a case in onStart and a line here.
template class QfBGMCommandEffect<QfBGMCommand::Pause>;
template class QfBGMCommandEffect<QfBGMCommand::Resume>;
template class QfBGMCommandEffect<QfBGMCommand::Stop>;

// QfFadeBGMVolume

QfFadeBGMVolume* QfFadeBGMVolume::create(float targetVolume, float duration, float delay) {
    return engine::initAutoreleased(new (std::nothrow) QfFadeBGMVolume(targetVolume, duration, delay));
}

QfFadeBGMVolume::QfFadeBGMVolume(float targetVolume, float duration, float delay)
    : QfSoundEffect(duration, delay), _targetVolume(targetVolume) {}

QfSoundEffect* QfFadeBGMVolume::clone() const {
    return create(_targetVolume, getDuration(), getDelay());
}

void QfFadeBGMVolume::onStart(QfSoundTrackVector*, QfSoundTrackMap*) {
    // Noted once, because update overwrites the engine's volume and could not work out the
    // starting point from it later.
    if (QfAudioEngine* audio = QfAudioEngine::getInstance()) _startVolume = audio->getBackGroundMusicVolume();
}

void QfFadeBGMVolume::update(float t, QfSoundTrackVector*, QfSoundTrackMap*) {
    if (QfAudioEngine* audio = QfAudioEngine::getInstance()) {
        // Straight line from start to target: from 1.0 to 0.2 over 4 seconds, t = 1 gives 0.8. The
        // duration is a divisor, so update needs it to be non-zero. Passing true stops a fade
        // timer of the engine, which would otherwise move the same volume.
        audio->setBackGroundMusicVolume(_startVolume + (_targetVolume - _startVolume) * t / getDuration(),
                                        true);
    }
}

// The last update may fall short of the full duration, so the exact target is set here.
void QfFadeBGMVolume::onEnd(QfSoundTrackVector*, QfSoundTrackMap*) {
    if (QfAudioEngine* audio = QfAudioEngine::getInstance())
        audio->setBackGroundMusicVolume(_targetVolume, true);
}

// QfCrossFadeBGM

QfCrossFadeBGM* QfCrossFadeBGM::create(const QfSoundTrackRef& track, bool loop, float gain, float duration,
                                       float delay) {
    return engine::initAutoreleased(new (std::nothrow) QfCrossFadeBGM(track, loop, gain, duration, delay));
}

QfCrossFadeBGM::QfCrossFadeBGM(const QfSoundTrackRef& track, bool loop, float gain, float duration,
                               float delay)
    : QfSoundEffect(duration, delay), _track(track), _loop(loop), _gain(gain) {}

QfSoundEffect* QfCrossFadeBGM::clone() const {
    return create(_track, _loop, _gain, getDuration(), getDelay());
}

// Notes the old music first, then starts the new one beside it. The order matters: once the
// current name is cleared, the old instances can no longer be found through it.
void QfCrossFadeBGM::onStart(QfSoundTrackVector* localTracks, QfSoundTrackMap* globalTracks) {
    QfAudioEngine* audio = QfAudioEngine::getInstance();
    if (!audio) return;
    _oldIds = QfAudioEngine::getAudioIDs(audio->getCurrentBGMFileName());
    _oldGain = 1.0f;
    // One gain stands for all old instances; with several, the last and newest one decides.
    // Without old music it stays 1 and is not used.
    for (int id : _oldIds) _oldGain = audio->getGain(id);

    QfSoundTrack* track = _track.resolve(localTracks, globalTracks);
    // Checked before the name is cleared, so a track that cannot play as music leaves the old
    // music current.
    if (!track || !audio->isBackGroundMusicFile(track->getFilename())) return;
    // Without a current music the new one neither stops nor resumes the old.
    audio->clearCurrentBGMFileName();
    const int id = playMusicTrack(track, _loop);
    // The new music starts with gain 1 and is silenced at once, before update raises it. With an
    // invalid id setGain does nothing, so a failed start needs no check.
    audio->setGain(id, 0.0f);
}

void QfCrossFadeBGM::update(float t, QfSoundTrackVector* localTracks, QfSoundTrackMap* globalTracks) {
    QfAudioEngine* audio = QfAudioEngine::getInstance();
    if (!audio) return;
    const float progress = t / getDuration();
    // Both gains move by the same progress: halfway, an old gain of 0.8 is at 0.4 and a new gain
    // of 1 at 0.5. Old instances that end early are ignored by setGain.
    for (int id : _oldIds) audio->setGain(id, _oldGain - _oldGain * progress);
    const int id = audioIdOf(_track.resolve(localTracks, globalTracks));
    if (id != QfAudioEngine::INVALID_AUDIO_ID) audio->setGain(id, _gain * progress);
}

void QfCrossFadeBGM::onEnd(QfSoundTrackVector* localTracks, QfSoundTrackMap* globalTracks) {
    QfAudioEngine* audio = QfAudioEngine::getInstance();
    if (!audio) return;
    // Stops by id, because the current music is now the new one and stopBackGroundMusic would end
    // that instead. This also removes the gain records of the old instances.
    for (int id : _oldIds) audio->stopSoundEffect(id);
    const int id = audioIdOf(_track.resolve(localTracks, globalTracks));
    if (id != QfAudioEngine::INVALID_AUDIO_ID) audio->setGain(id, _gain);
}

// QfPlaySFX

QfPlaySFX* QfPlaySFX::create(const QfSoundTrackRef& track, float gain, bool loop, float delay) {
    return engine::initAutoreleased(new (std::nothrow) QfPlaySFX(track, gain, loop, delay));
}

QfPlaySFX::QfPlaySFX(const QfSoundTrackRef& track, float gain, bool loop, float delay)
    : QfSoundEffect(0.0f, delay), _track(track), _gain(gain), _loop(loop) {}

QfSoundEffect* QfPlaySFX::clone() const {
    return create(_track, _gain, _loop, getDelay());
}

void QfPlaySFX::onStart(QfSoundTrackVector* localTracks, QfSoundTrackMap* globalTracks) {
    int id = QfAudioEngine::INVALID_AUDIO_ID;
    // False means no track, a rewound instance or a file that cannot play; the duration then stays
    // as it is.
    if (!playEffectTrack(_track.resolve(localTracks, globalTracks), _loop, _gain, &id)) return;
    if (!_loop && getDuration() <= 0.0f) setDuration(lengthOf(id));
}

void QfPlaySFX::update(float t, QfSoundTrackVector* localTracks, QfSoundTrackMap* globalTracks) {
    if (getDuration() >= 0.0f || _loop) return;
    // The track holds the id that onStart stored, so this measures the instance just started.
    learnDuration(t, audioIdOf(_track.resolve(localTracks, globalTracks)));
}

void QfPlaySFX::onEnd(QfSoundTrackVector*, QfSoundTrackMap*) {}

// QfPlayRandomSFX

QfPlayRandomSFX* QfPlayRandomSFX::create(float gain, float delay) {
    return engine::initAutoreleased(new (std::nothrow) QfPlayRandomSFX(gain, delay));
}

QfPlayRandomSFX::QfPlayRandomSFX(float gain, float delay) : QfSoundEffect(0.0f, delay), _gain(gain) {}

// Copies only gain and delay; the clone makes its own draw.
QfSoundEffect* QfPlayRandomSFX::clone() const {
    return create(_gain, getDelay());
}

void QfPlayRandomSFX::onStart(QfSoundTrackVector* localTracks, QfSoundTrackMap*) {
    int id = QfAudioEngine::INVALID_AUDIO_ID;
    // If the drawn track still has a live instance it is rewound rather than doubled, so one track
    // does not overlap itself.
    if (!playEffectTrack(randomTrack(localTracks, &_chosenIndex), false, _gain, &id)) return;
    if (getDuration() <= 0.0f) setDuration(lengthOf(id));
}

void QfPlayRandomSFX::update(float t, QfSoundTrackVector* localTracks, QfSoundTrackMap*) {
    if (getDuration() >= 0.0f) return;
    // Looks up the track drawn in onStart. If it is gone from the list, the invalid id sets the
    // duration to 0.
    learnDuration(t, audioIdOf(chosenTrack(localTracks, _chosenIndex)));
}

void QfPlayRandomSFX::onEnd(QfSoundTrackVector*, QfSoundTrackMap*) {}

// QfStopSFX

QfStopSFX* QfStopSFX::create(const QfSoundTrackRef& track, float delay) {
    return engine::initAutoreleased(new (std::nothrow) QfStopSFX(track, delay));
}

QfStopSFX::QfStopSFX(const QfSoundTrackRef& track, float delay) : QfSoundEffect(0.0f, delay), _track(track) {}

QfSoundEffect* QfStopSFX::clone() const {
    return create(_track, getDelay());
}

void QfStopSFX::onStart(QfSoundTrackVector* localTracks, QfSoundTrackMap* globalTracks) {
    QfSoundTrack* track = _track.resolve(localTracks, globalTracks);
    // A track that was never played or was already stopped has nothing to stop.
    if (!track || track->getAudioId() == QfAudioEngine::INVALID_AUDIO_ID) return;
    if (QfAudioEngine* audio = QfAudioEngine::getInstance()) audio->stopSoundEffect(track->getAudioId());
    // Cleared so that later gain fades skip this track and the next play starts a new instance
    // instead of looking for the stopped one.
    track->setAudioId(QfAudioEngine::INVALID_AUDIO_ID);
}

void QfStopSFX::update(float, QfSoundTrackVector*, QfSoundTrackMap*) {}
void QfStopSFX::onEnd(QfSoundTrackVector*, QfSoundTrackMap*) {}

// QfFadeSFXVolume

QfFadeSFXVolume* QfFadeSFXVolume::create(float targetVolume, float duration, float delay) {
    return engine::initAutoreleased(new (std::nothrow) QfFadeSFXVolume(targetVolume, duration, delay));
}

QfFadeSFXVolume::QfFadeSFXVolume(float targetVolume, float duration, float delay)
    : QfSoundEffect(duration, delay), _targetVolume(targetVolume) {}

QfSoundEffect* QfFadeSFXVolume::clone() const {
    return create(_targetVolume, getDuration(), getDelay());
}

void QfFadeSFXVolume::onStart(QfSoundTrackVector*, QfSoundTrackMap*) {
    // Reads the shared effects volume, so the fade begins wherever an earlier one left it.
    if (QfAudioEngine* audio = QfAudioEngine::getInstance()) _startVolume = audio->getSoundEffectsVolume();
}

void QfFadeSFXVolume::update(float t, QfSoundTrackVector*, QfSoundTrackMap*) {
    if (QfAudioEngine* audio = QfAudioEngine::getInstance()) {
        // From 0.4 to 1.0 over 3 seconds, t = 1 gives 0.6. This is the volume of the whole kind,
        // so effects started during the fade begin at the value reached so far.
        audio->setSoundEffectsVolume(_startVolume + (_targetVolume - _startVolume) * t / getDuration());
    }
}

// Sets the exact target, which then also holds for effects played later.
void QfFadeSFXVolume::onEnd(QfSoundTrackVector*, QfSoundTrackMap*) {
    if (QfAudioEngine* audio = QfAudioEngine::getInstance()) audio->setSoundEffectsVolume(_targetVolume);
}

// QfFadeTrackGain

QfFadeTrackGain* QfFadeTrackGain::create(const QfSoundTrackRef& track, float targetGain, float duration,
                                         float delay) {
    return engine::initAutoreleased(new (std::nothrow) QfFadeTrackGain(track, targetGain, duration, delay));
}

QfFadeTrackGain::QfFadeTrackGain(const QfSoundTrackRef& track, float targetGain, float duration, float delay)
    : QfSoundEffect(duration, delay), _track(track), _targetGain(targetGain) {}

QfSoundEffect* QfFadeTrackGain::clone() const {
    return create(_track, _targetGain, getDuration(), getDelay());
}

void QfFadeTrackGain::onStart(QfSoundTrackVector* localTracks, QfSoundTrackMap* globalTracks) {
    const int id = audioIdOf(_track.resolve(localTracks, globalTracks));
    // Stays 1 when the track has no instance yet, matching the gain with which music starts.
    _startGain = 1.0f;
    if (id == QfAudioEngine::INVALID_AUDIO_ID) return;
    if (QfAudioEngine* audio = QfAudioEngine::getInstance()) _startGain = audio->getGain(id);
}

void QfFadeTrackGain::update(float t, QfSoundTrackVector* localTracks, QfSoundTrackMap* globalTracks) {
    // Looked up on each call, so if the track gets a new instance during the fade, the fade
    // continues on that one.
    const int id = audioIdOf(_track.resolve(localTracks, globalTracks));
    if (id == QfAudioEngine::INVALID_AUDIO_ID) return;
    if (QfAudioEngine* audio = QfAudioEngine::getInstance()) {
        // From 1 to 0.25 over 2 seconds, t = 1 gives 0.625. setGain limits the result to 0 .. 1
        // and ignores an instance that has ended.
        audio->setGain(id, _startGain + (_targetGain - _startGain) * t / getDuration());
    }
}

// Lands on the exact target even if the last update stopped short, unless the track was stopped
// and its id cleared meanwhile.
void QfFadeTrackGain::onEnd(QfSoundTrackVector* localTracks, QfSoundTrackMap* globalTracks) {
    const int id = audioIdOf(_track.resolve(localTracks, globalTracks));
    if (id == QfAudioEngine::INVALID_AUDIO_ID) return;
    if (QfAudioEngine* audio = QfAudioEngine::getInstance()) audio->setGain(id, _targetGain);
}
