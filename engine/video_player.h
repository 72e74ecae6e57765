#pragma once

#include <functional>
#include <string>

#include "engine/node.h"

namespace engine {

// The platform's video view laid over the game: it plays a file or URL in a native window the size and
// place of the node. Nothing is decoded or drawn here; playback is inert and only its state and events
// are kept. The native side's own events (the video reached its end, the viewer left it early) are fed
// in by the host or a test with nativeFinish and nativeSkip, and reach the listener as the platform's
// would.
//
// Rendering thread only; the listener is called on it, synchronously.
class VideoPlayer : public Node {
  public:
    // The values the platform reports.
    enum class EventType { PLAYING = 0, PAUSED = 1, STOPPED = 2, COMPLETED = 3 };
    using EventCallback = std::function<void(Ref* sender, EventType event)>;

    static VideoPlayer* create();

    // A new source stops what plays and rewinds.
    void setFileName(const std::string& file);
    const std::string& getFileName() const { return _file; }
    void setURL(const std::string& url);
    const std::string& getURL() const { return _url; }

    // Needs a source; from stopped or completed it starts at the beginning. Reports PLAYING.
    virtual void play();
    // While playing: reports PAUSED.
    void pause() override;
    // While paused: reports PLAYING.
    void resume() override;
    // While playing or paused: reports STOPPED and rewinds.
    virtual void stop();
    // Stored position in seconds (negative reads as 0).
    virtual void seekTo(float seconds);
    float getPosition() const { return _position; }

    bool isPlaying() const { return _state == State::Playing; }
    bool isPaused() const { return _state == State::Paused; }

    void setKeepAspectRatioEnabled(bool enable) { _keepAspectRatio = enable; }
    bool isKeepAspectRatioEnabled() const { return _keepAspectRatio; }
    void setFullScreenEnabled(bool enable) { _fullScreen = enable; }
    bool isFullScreenEnabled() const { return _fullScreen; }

    // Replaces the listener; an empty one removes it.
    void addEventListener(EventCallback callback) { _callback = std::move(callback); }

    // ---- The native side ----
    // The video reached its end while playing or paused: reports COMPLETED.
    void nativeFinish();
    // The viewer closed the video early (the platform's skip or done control): playback ends as at the
    // end, and the platform reports COMPLETED as well.
    void nativeSkip();

    // Reports so far, for hosts and tests.
    unsigned int getPlayCount() const { return _playCount; }

    // A node leaving the tree takes its native view away: playback stops (reported).
    void onExit() override;

  private:
    enum class State { Idle, Playing, Paused, Stopped, Completed };
    void report(EventType event);
    void complete();

    std::string _file;
    std::string _url;
    State _state = State::Idle;
    float _position = 0.0f;
    bool _keepAspectRatio = false;
    bool _fullScreen = false;
    unsigned int _playCount = 0;
    EventCallback _callback;
};

}  // namespace engine
