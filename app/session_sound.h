#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// The host's side of the audio device. In real time the device plays by the wall clock, into the null
// sink or a WAV file. In fast mode frames come faster than the clock, so the device is pumped by the
// session's own time instead: the sound (and a WAV of it) covers the session, not the wall-clock time
// the run took. Rendering thread only.
class SessionSound {
  public:
    SessionSound() = default;
    ~SessionSound();
    SessionSound(const SessionSound&) = delete;
    SessionSound& operator=(const SessionSound&) = delete;

    // Before the audio engine starts. False, with the reason, when the WAV file cannot be made.
    bool start(bool fast, const std::string& wavPath, std::string* error);

    // Fast mode: renders the device up to sessionSeconds. While the device does not run (no output mix)
    // the WAV gets silence for that time, so that it stays in step with the session.
    void advanceTo(double sessionSeconds);

    // Closes the WAV (fast mode). False, with the reason, when it could not be written whole.
    bool finish(std::string* error);

    // Seconds of sound the device rendered (fast mode: of the session time pumped so far).
    double renderedSeconds() const;
    // Fast mode: seconds of that time in which the device did not run.
    double silentSeconds() const;
    bool fast() const { return _fast; }

  private:
    bool writeFrames(const int16_t* samples, size_t frames);

    bool _fast = false;
    uint64_t _buffersDue = 0;
    uint64_t _buffersRendered = 0;
    uint64_t _buffersSilent = 0;
    uint64_t _startBuffers = 0;
    std::FILE* _wav = nullptr;
    std::string _wavPath;
    uint64_t _dataBytes = 0;
    bool _wavFailed = false;
};
