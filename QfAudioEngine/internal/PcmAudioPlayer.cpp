/*
 * Plays one decoded sound by wrapping a Track: prepare() creates it, play() hands it to the mixer
 * controller, and the other controls set state or values on the track. State changes come back
 * through the track's callback and are moved to the caller thread, where onTrackState() tells the
 * listener or deletes the player. prepare() has to run before the controls, as they use the track
 * without a null check.
 */
#include "QfAudioEngine/internal/PcmAudioPlayer.h"

#include <thread>

#include "QfAudioEngine/internal/AudioMixerController.h"
#include "QfAudioEngine/internal/ICallerThreadUtils.h"
#include "QfAudioEngine/internal/Track.h"
#include "ndk/android_log.h"

namespace internal {

PcmAudioPlayer::PcmAudioPlayer(AudioMixerController* controller, ICallerThreadUtils* callerThreadUtils)
    : controller(controller), callerThreadUtils(callerThreadUtils) {}

PcmAudioPlayer::~PcmAudioPlayer() {
    delete track;
}

bool PcmAudioPlayer::prepare(const std::string& newUrl, const PcmData& newData) {
    url = newUrl;
    data = newData;
    track = new Track(data);
    // Read once and captured by value, so a later change of caller thread does not affect the
    // comparison in this player's callback.
    const std::thread::id callerThread = callerThreadUtils->getCallerThreadId();
    track->onStateChanged = [this, callerThread](Track::State state) {
        const int s = static_cast<int>(state);
        if (std::this_thread::get_id() != callerThread) {
            // The queued function holds a bare `this`, so the player must still exist when the
            // function runs on the caller thread.
            callerThreadUtils->performFunctionInCallerThread([this, s]() { onTrackState(s); });
            return;
        }
        onTrackState(s);
    };
    setVolume(1.0f);
    return true;
}

void PcmAudioPlayer::onTrackState(int state) {
    const auto s = static_cast<Track::State>(state);
    if (s == Track::State::STOPPED || s == Track::State::OVER) {
        if (playEventCallback) playEventCallback(s == Track::State::STOPPED ? State::STOPPED : State::OVER);
    } else if (s == Track::State::DESTROYED) {
        // Ends the player's life, and the destructor deletes the track with it. Nothing may touch
        // the player afterwards, so DESTROYED has to be the last state handled.
        delete this;
    }
}

// Folds the track's states into the interface's: RESUMED counts as PLAYING, and IDLE, a track not
// yet started, as INITIALIZED. Without a track the answer is INVALID.
IAudioPlayer::State PcmAudioPlayer::getState() const {
    if (!track) return State::INVALID;
    switch (track->getState()) {
        case Track::State::IDLE:
            return State::INITIALIZED;
        case Track::State::PLAYING:
        case Track::State::RESUMED:
            return State::PLAYING;
        case Track::State::PAUSED:
            return State::PAUSED;
        case Track::State::STOPPED:
            return State::STOPPED;
        case Track::State::OVER:
            return State::OVER;
        default:
            return State::INVALID;
    }
}

void PcmAudioPlayer::play() {
    controller->addTrack(track);
}
void PcmAudioPlayer::pause() {
    track->setState(Track::State::PAUSED);
}
void PcmAudioPlayer::resume() {
    track->setState(Track::State::RESUMED);
}
void PcmAudioPlayer::stop() {
    track->setState(Track::State::STOPPED);
}
void PcmAudioPlayer::rewind() {
    __android_log_print(ANDROID_LOG_WARN, "PcmAudioPlayer", "PcmAudioPlayer::rewind isn't supported!");
}
void PcmAudioPlayer::setVolume(float volume) {
    track->setVolume(volume);
}
float PcmAudioPlayer::getVolume() const {
    return track->getVolume();
}
void PcmAudioPlayer::setLoop(bool loop) {
    track->setLoop(loop);
}
bool PcmAudioPlayer::isLoop() const {
    return track->isLoop();
}
float PcmAudioPlayer::getDuration() const {
    return data.duration;
}
float PcmAudioPlayer::getPosition() const {
    return track->getPosition();
}
bool PcmAudioPlayer::setPosition(float pos) {
    return track->setPosition(pos);
}

}  // namespace internal
