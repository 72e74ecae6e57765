/*
 * Builds PCM test signals and WAV bytes, and gives a test a realised OpenSL ES engine and output
 * mix to play them on. Samples from sine reach a player through a buffer queue or a file; the test
 * pumps the device and compares capturedSamples with what it fed in. The fixture's player makers
 * record each player in a list, and TearDown destroys those players before the mix and the engine.
 * A test that creates a player itself, or lets one destroy itself, has to keep that list in step.
 */
#pragma once

// Shared by the audio device tests: an engine with an output mix on the pumped device, WAV fixtures
// written at test time, and the small waits for work the device does on its own threads.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ndk/audio_device.h"
#include "ndk/opensl_es.h"
#include "support/shared_state.h"

namespace audio_test {

namespace fs = std::filesystem;

constexpr int kRate = ndk::AudioDevice::kDefaultSampleRate;
constexpr int kBuffer = ndk::AudioDevice::kDefaultBufferFrames;

// The process id keeps test processes that run side by side apart. Anything left under the same
// name is deleted first, so a second call with that name empties the first one's directory.
inline fs::path tempDir(const std::string& name) {
    fs::path dir = fs::path(testing::TempDir()) / ("qf_audio_" + std::to_string(::getpid()) + "_" + name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// The sines of tools/make_audio_fixtures.py: 0.5 s, amplitude 0.5, 440 Hz left (mono: only), 660 Hz right.
inline fs::path fixture(const std::string& name) {
    // Resolved from the path this header was compiled under, so the source tree must still be
    // there when the tests run.
    return fs::path(__FILE__).parent_path() / ".." / "fixtures" / "audio" / name;
}

// Interleaved 16-bit samples: channel c carries a sine of frequencies[c].
inline std::vector<int16_t> sine(int frames, int channels, int rate, double amplitude = 12000.0,
                                 std::vector<double> frequencies = {440.0, 660.0}) {
    // The channel number is taken modulo the size of frequencies, so that list must not be empty;
    // with the two defaults a third channel would get 440 Hz again. The amplitude has to stay
    // within 32767 to fit the cast.
    std::vector<int16_t> out(static_cast<size_t>(frames) * channels);
    for (int n = 0; n < frames; ++n)
        for (int c = 0; c < channels; ++c)
            out[static_cast<size_t>(n) * channels + c] = static_cast<int16_t>(
                std::lround(amplitude * std::sin(2 * M_PI * frequencies[c % frequencies.size()] * n / rate)));
    return out;
}

// The low byte goes first and bits above the given width are dropped: 44100 (0xAC44) in 2 bytes
// becomes 44 AC.
inline void putLe(std::string& s, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// A 16-bit PCM WAV file's bytes.
inline std::string wavBytes(const std::vector<int16_t>& samples, int channels, int rate) {
    std::string s = "RIFF";
    const uint32_t data = static_cast<uint32_t>(samples.size() * 2);
    // The RIFF size leaves out its own 8-byte header: 4 bytes for WAVE, 24 for the fmt chunk and 8
    // for the data header make 36, plus the samples. One stereo frame gives data = 4, a RIFF size
    // of 40 and a file of 48 bytes.
    putLe(s, 36 + data, 4);
    s += "WAVEfmt ";
    putLe(s, 16, 4);
    putLe(s, 1, 2);
    putLe(s, static_cast<uint32_t>(channels), 2);
    putLe(s, static_cast<uint32_t>(rate), 4);
    putLe(s, static_cast<uint32_t>(rate * channels * 2), 4);
    putLe(s, static_cast<uint32_t>(channels * 2), 2);
    putLe(s, 16, 2);
    s += "data";
    putLe(s, data, 4);
    for (int16_t v : samples) putLe(s, static_cast<uint16_t>(v), 2);
    return s;
}

inline void writeFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    // The temporary stream is closed at the end of this statement, so the bytes can be read back
    // once the function returns.
    std::ofstream(path, std::ios::binary) << bytes;
}

inline bool waitFor(const std::function<bool()>& done,
                    std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    // The condition is asked before the clock, so one that already holds succeeds even with a zero
    // timeout, and it is asked once more after the last sleep.
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

template <class Itf>
Itf getInterface(SLObjectItf object, SLInterfaceID iid) {
    Itf itf = nullptr;
    // ASSERT needs a void function, so a failed lookup is recorded and the caller still gets itf.
    // Itf has to match iid, which the compiler cannot check through the untyped out pointer.
    EXPECT_EQ((*object)->GetInterface(object, iid, &itf), SL_RESULT_SUCCESS);
    return itf;
}

// Captured frames as interleaved samples.
inline std::vector<int16_t> capturedSamples() {
    std::vector<int16_t> out;
    for (const auto& f : ndk::AudioDevice::capturedFrames()) {
        out.push_back(f.left);
        out.push_back(f.right);
    }
    return out;
}

// An engine and an output mix on the pumped device; everything is destroyed again afterwards, and the
// shared teardown puts the device back as it starts.
class AudioDeviceTest : public qftest::SharedStateTest {
  protected:
    void SetUp() override {
        SharedStateTest::SetUp();
        // A failed ASSERT in SetUp skips the test body but not TearDown, which therefore tests the
        // object pointers for null.
        ASSERT_TRUE(ndk::AudioDevice::setSinkMode(ndk::AudioDevice::SinkMode::Pumped));
        ASSERT_EQ(slCreateEngine(&engineObject, 0, nullptr, 0, nullptr, nullptr), SL_RESULT_SUCCESS);
        ASSERT_EQ((*engineObject)->Realize(engineObject, SL_BOOLEAN_FALSE), SL_RESULT_SUCCESS);
        engine = getInterface<SLEngineItf>(engineObject, SL_IID_ENGINE);
        ASSERT_EQ((*engine)->CreateOutputMix(engine, &mixObject, 0, nullptr, nullptr), SL_RESULT_SUCCESS);
        ASSERT_EQ((*mixObject)->Realize(mixObject, SL_BOOLEAN_FALSE), SL_RESULT_SUCCESS);
    }
    void TearDown() override {
        for (SLObjectItf p : players) (*p)->Destroy(p);
        if (mixObject) (*mixObject)->Destroy(mixObject);
        if (engineObject) (*engineObject)->Destroy(engineObject);
        SharedStateTest::TearDown();
    }

    // A realised player of a URI or descriptor source on the output mix, with play, seek, volume and
    // prefetch status.
    SLObjectItf streamPlayer(void* locator) {
        SLDataFormat_MIME mime = {SL_DATAFORMAT_MIME, nullptr, SL_CONTAINERTYPE_UNSPECIFIED};
        SLDataSource source = {locator, &mime};
        SLDataLocator_OutputMix out = {SL_DATALOCATOR_OUTPUTMIX, mixObject};
        SLDataSink sink = {&out, nullptr};
        // SL_IID_PLAY is not listed because an audio player offers it without being asked.
        const SLInterfaceID ids[] = {SL_IID_SEEK, SL_IID_PREFETCHSTATUS, SL_IID_VOLUME};
        const SLboolean required[] = {SL_BOOLEAN_TRUE, SL_BOOLEAN_TRUE, SL_BOOLEAN_TRUE};
        SLObjectItf player = nullptr;
        EXPECT_EQ((*engine)->CreateAudioPlayer(engine, &player, &source, &sink, 3, ids, required),
                  SL_RESULT_SUCCESS);
        if (!player) return nullptr;
        EXPECT_EQ((*player)->Realize(player, SL_BOOLEAN_FALSE), SL_RESULT_SUCCESS);
        players.push_back(player);
        return player;
    }
    SLObjectItf streamPlayer(const fs::path& path) {
        // The locator points into this member, so the characters outlive the call; the next call
        // replaces them. Pass an fs::path rather than a char*, which would select the void*
        // overload.
        _uri = path.string();
        SLDataLocator_URI uri = {SL_DATALOCATOR_URI, reinterpret_cast<SLchar*>(_uri.data())};
        return streamPlayer(&uri);
    }

    // A realised buffer-queue player of 16-bit PCM on the output mix.
    SLObjectItf queuePlayer(int channels, int rate, SLuint32 buffers, int bits = 16) {
        SLDataLocator_AndroidSimpleBufferQueue queue = {SL_DATALOCATOR_ANDROIDSIMPLEBUFFERQUEUE, buffers};
        // OpenSL ES counts sample rates in milliHertz, so 48000 Hz is passed as 48000000. The
        // container is as wide as the sample, and any channel count but 1 gets the stereo mask.
        SLDataFormat_PCM pcm = {
            SL_DATAFORMAT_PCM,
            static_cast<SLuint32>(channels),
            static_cast<SLuint32>(rate) * 1000,
            static_cast<SLuint32>(bits),
            static_cast<SLuint32>(bits),
            channels == 1 ? SL_SPEAKER_FRONT_CENTER : SL_SPEAKER_FRONT_LEFT | SL_SPEAKER_FRONT_RIGHT,
            SL_BYTEORDER_LITTLEENDIAN};
        SLDataSource source = {&queue, &pcm};
        SLDataLocator_OutputMix out = {SL_DATALOCATOR_OUTPUTMIX, mixObject};
        SLDataSink sink = {&out, nullptr};
        const SLInterfaceID ids[] = {SL_IID_ANDROIDSIMPLEBUFFERQUEUE, SL_IID_VOLUME};
        const SLboolean required[] = {SL_BOOLEAN_TRUE, SL_BOOLEAN_TRUE};
        SLObjectItf player = nullptr;
        EXPECT_EQ((*engine)->CreateAudioPlayer(engine, &player, &source, &sink, 2, ids, required),
                  SL_RESULT_SUCCESS);
        if (!player) return nullptr;
        EXPECT_EQ((*player)->Realize(player, SL_BOOLEAN_FALSE), SL_RESULT_SUCCESS);
        players.push_back(player);
        return player;
    }

  public:
    // Takes the player off the list first, so that TearDown does not destroy it a second time. It
    // is public because a guard object in a test calls it through a BufferQueueTest pointer, which
    // protected access would not allow.
    void destroy(SLObjectItf player) {
        for (auto it = players.begin(); it != players.end(); ++it)
            if (*it == player) {
                players.erase(it);
                break;
            }
        (*player)->Destroy(player);
    }

  protected:
    SLObjectItf engineObject = nullptr;
    SLEngineItf engine = nullptr;
    SLObjectItf mixObject = nullptr;
    std::vector<SLObjectItf> players;

  private:
    std::string _uri;
};

}  // namespace audio_test
