#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ndk {

// The audio output device behind the OpenSL-ES-shaped API (ndk/opensl_es.h). Every player on an output
// mix is summed into one sink of 16-bit stereo frames at the device rate, one buffer of bufferFrames()
// frames at a time. The device runs (has its thread) while at least one output mix is realised.
//
// Sink modes:
//   - Pumped: nothing plays until the caller asks: pump(n) renders n buffers on the device thread and
//     returns when they are done. Every rendered frame is captured in memory (capturedFrames, writeWav).
//   - RealTime: the device thread renders one buffer per buffer duration, as a phone does, into a null
//     sink or a WAV file (written as it plays and always readable: its header is kept up to date).
//
// Threads: callable from any thread except the device's own (pump refuses to run there).
class AudioDevice {
  public:
    AudioDevice() = delete;

    // The same defaults as the Java helper's device answers ("qf.device.sampleRate",
    // "qf.device.audioBufferFrames"): a host that changes one side changes the other too.
    static constexpr int kDefaultSampleRate = 48000;
    static constexpr int kDefaultBufferFrames = 192;

    // Only while the device is not running (no output mix realised). False, with nothing changed, while
    // it runs, or for a rate outside 8000 .. 192000 Hz or a buffer outside 16 .. 16384 frames.
    static bool configure(int sampleRate, int bufferFrames);
    static int sampleRate();
    static int bufferFrames();

    enum class SinkMode { Pumped, RealTime };

    // RealTime is the mode at start, with the null sink. A mode set starts afresh: the capture is
    // emptied; a WAV file of real time (wavPath not empty) is created or truncated. False, with the mode
    // unchanged, when the WAV file cannot be created.
    static bool setSinkMode(SinkMode mode, const std::string& wavPath = std::string());
    static SinkMode sinkMode();

    // A device without an audio output (none fitted, or held by another application): realising an output
    // mix fails with SL_RESULT_RESOURCE_ERROR. Mixes already realised play on. Present at start.
    static void setOutputPresent(bool present);

    // Renders `buffers` buffers (Pumped mode). Work that was asked of the device before (a player's
    // prefetch, a seek) is done before the first of them. False, rendering nothing, in RealTime mode,
    // while the device is not running, or on the device's own thread.
    static bool pump(int buffers);

    struct Frame {
        int16_t left = 0;
        int16_t right = 0;
        bool operator==(const Frame& o) const { return left == o.left && right == o.right; }
    };
    static std::vector<Frame> capturedFrames();
    static size_t capturedFrameCount();
    static void clearCaptured();
    // The captured frames as a 16-bit stereo WAV file at the device rate. False when it cannot be written.
    static bool writeWav(const std::string& path);
    // The pieces of such a file, for WAV files of frames written elsewhere (the host's session recording):
    // the header for dataBytes bytes of frames at `rate`, and `count` samples as the file's little-endian
    // bytes (out is resized to 2 * count).
    static constexpr size_t kWavHeaderBytes = 44;
    static void wavHeader(unsigned char* header, uint32_t dataBytes, int rate);
    static void wavSamples(const int16_t* samples, size_t count, std::vector<unsigned char>& out);

    // Buffers rendered since the process started, in either mode.
    static uint64_t renderedBuffers();

    // Stops the device: the mixing thread finishes the buffer it is on and ends (joined), so that no
    // player's buffer is read once this returns. Exit paths call it before the memory behind those
    // buffers goes (static storage included). Players and mixes stay; nothing renders until an output
    // mix is realised again, which starts the device anew. Not on the device's own thread (refused).
    static void stop();
    // Whether the mixing thread runs.
    static bool running();

    // True on the device's threads: the mixing thread and the decoders' threads, where every OpenSL ES
    // callback runs.
    static bool onDeviceThread();
};

}  // namespace ndk
