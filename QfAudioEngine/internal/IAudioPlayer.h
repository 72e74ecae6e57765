/*
 * Sets the contract through which the engine drives one sound: control calls, a state to read back
 * and one callback for state events. PcmAudioPlayer implements it on top of a mixer track.
 */
#pragma once

#include <functional>
#include <string>

namespace internal {

// A player of the audio back end as the engine sees it.
class IAudioPlayer {
  public:
    // PcmAudioPlayer passes only STOPPED and OVER to the callback; the other values are seen
    // through getState().
    enum class State {
        INVALID = 0,
        INITIALIZED = 1,
        PLAYING = 2,
        PAUSED = 3,
        STOPPED = 4,
        OVER = 5,
    };
    using PlayEventCallback = std::function<void(State)>;

    virtual ~IAudioPlayer() = default;
    virtual int getId() const = 0;
    virtual void setId(int id) = 0;
    virtual std::string getUrl() const = 0;
    virtual State getState() const = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void resume() = 0;
    virtual void stop() = 0;
    virtual void rewind() = 0;
    virtual void setVolume(float volume) = 0;
    virtual float getVolume() const = 0;
    virtual void setLoop(bool loop) = 0;
    virtual bool isLoop() const = 0;
    virtual float getDuration() const = 0;
    virtual float getPosition() const = 0;
    virtual bool setPosition(float pos) = 0;
    virtual void setPlayEventCallback(const PlayEventCallback& callback) = 0;
};

}  // namespace internal
