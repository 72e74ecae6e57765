/*
 * Models playback as a small state machine without decoding anything. Calls that do not fit the
 * current state are ignored; the others set the new state first and then call report, so the
 * listener already sees it. Both native events end in complete, and a change of source or leaving
 * the tree goes through stop.
 */
#include "engine/video_player.h"

#include <new>

#include "engine/ref_ptr.h"

namespace engine {

VideoPlayer* VideoPlayer::create() {
    return initAutoreleased(new (std::nothrow) VideoPlayer(),
                            [](VideoPlayer* player) { return player->init(); });
}

void VideoPlayer::setFileName(const std::string& file) {
    // Stopping comes first, so a listener told STOPPED still reads the old source.
    if (isPlaying() || isPaused()) stop();
    _file = file;
    _url.clear();
    _position = 0.0f;
}

void VideoPlayer::setURL(const std::string& url) {
    if (isPlaying() || isPaused()) stop();
    _url = url;
    _file.clear();
    _position = 0.0f;
}

void VideoPlayer::play() {
    if (_file.empty() && _url.empty()) return;
    if (_state == State::Playing) return;
    if (_state == State::Paused) {
        resume();
        return;
    }
    // A first play from Idle keeps the position, so a seekTo made before it takes effect.
    if (_state == State::Stopped || _state == State::Completed) _position = 0.0f;
    _state = State::Playing;
    // Counts starts only; continuing from a pause returned above.
    ++_playCount;
    report(EventType::PLAYING);
}

void VideoPlayer::pause() {
    if (_state != State::Playing) return;
    _state = State::Paused;
    report(EventType::PAUSED);
}

void VideoPlayer::resume() {
    if (_state != State::Paused) return;
    _state = State::Playing;
    report(EventType::PLAYING);
}

void VideoPlayer::stop() {
    if (_state != State::Playing && _state != State::Paused) return;
    _state = State::Stopped;
    _position = 0.0f;
    report(EventType::STOPPED);
}

void VideoPlayer::seekTo(float seconds) {
    _position = seconds > 0.0f ? seconds : 0.0f;
}

void VideoPlayer::nativeFinish() {
    complete();
}

void VideoPlayer::nativeSkip() {
    complete();
}

void VideoPlayer::complete() {
    if (_state != State::Playing && _state != State::Paused) return;
    _state = State::Completed;
    report(EventType::COMPLETED);
}

void VideoPlayer::onExit() {
    stop();
    Node::onExit();
}

void VideoPlayer::report(EventType event) {
    if (!_callback) return;
    // The listener may drop the player and its own capture with it.
    const RefPtr<VideoPlayer> keep(this);
    // Called through a copy, because the listener may replace _callback while it runs.
    const EventCallback callback = _callback;
    callback(this, event);
}

}  // namespace engine
