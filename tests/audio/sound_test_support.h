#pragma once

// Shared by the sound API and sound event tests: the game's audio engine on the pumped device, with its
// sounds as application assets, frames that advance game time and device time together, and levels
// read off the captured output.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "../ndk/audio_test_support.h"
#include "QfAudioEngine/QfAudioEngine.h"
#include "QfAudioEngine/QfSoundEventManager.h"
#include "QfAudioEngine/internal/AudioPlayerProvider.h"
#include "engine/autorelease_pool.h"
#include "engine/director.h"
#include "engine/file_utils.h"
#include "foundation/PlistManager.h"
#include "foundation/QfFileUtils.h"
#include "mixer_test_support.h"
#include "ndk/asset_manager.h"
#include "ndk/audio_device.h"
#include "support/jvm.h"
#include "support/sdk_version.h"
#include "support/shared_state.h"

namespace soundtest {

namespace fs = std::filesystem;
using audio_test::kBuffer;
using audio_test::kRate;

// One frame is 20 ms of game time and the same 20 ms of device output (5 buffers of 192 frames).
constexpr float kDt = 0.02f;
constexpr int kBuffersPerFrame = 5;
constexpr int kFramesPerStep = kBuffersPerFrame * kBuffer;
static_assert(kFramesPerStep == 960, "a frame is 20 ms at 48 kHz");

// Music sines: amplitude kAmplitude, on the left channel (440 Hz) or the right one (660 Hz) only, so two
// pieces of music can be told apart in the output.
constexpr double kAmplitude = 16000.0;
enum class Side { Left, Right, Both };

// The sine fixture of Ogg Vorbis: amplitude 0.5 of full scale on both channels, 0.5 s.
constexpr double kOggAmplitude = 16383.5;

inline std::string musicBytes(double seconds, Side side) {
    const int frames = static_cast<int>(seconds * kRate);
    std::vector<int16_t> samples = audio_test::sine(frames, 2, kRate, kAmplitude, {440.0, 660.0});
    for (size_t i = 0; i < samples.size(); i += 2) {
        if (side == Side::Right) samples[i] = 0;
        if (side == Side::Left) samples[i + 1] = 0;
    }
    return audio_test::wavBytes(samples, 2, kRate);
}

// The largest absolute sample of a channel (0 left, 1 right) over captured frames [from, to).
inline double peak(int channel, size_t from, size_t to) {
    const std::vector<ndk::AudioDevice::Frame> frames = ndk::AudioDevice::capturedFrames();
    to = std::min(to, frames.size());
    int best = 0;
    for (size_t i = from; i < to; ++i) {
        const int v = channel == 0 ? frames[i].left : frames[i].right;
        best = std::max(best, std::abs(v));
    }
    return best;
}

// The first captured frame at or after `from` whose channel is louder than `threshold`; npos when none.
inline size_t firstLoudFrame(int channel, size_t from = 0, int threshold = 200) {
    const std::vector<ndk::AudioDevice::Frame> frames = ndk::AudioDevice::capturedFrames();
    for (size_t i = from; i < frames.size(); ++i) {
        const int v = channel == 0 ? frames[i].left : frames[i].right;
        if (std::abs(v) > threshold) return i;
    }
    return std::string::npos;
}

// The peak of a channel over the output of the last `frames` frames.
inline double recentPeakOf(int channel, int frames = 1) {
    const size_t end = ndk::AudioDevice::capturedFrameCount();
    const size_t span = static_cast<size_t>(frames) * kFramesPerStep;
    return peak(channel, end > span ? end - span : 0, end);
}

class SoundTest : public qftest::SharedStateTest {
  protected:
    void SetUp() override {
        SharedStateTest::SetUp();
        ASSERT_TRUE(ndk::AudioDevice::setSinkMode(ndk::AudioDevice::SinkMode::Pumped));
        dir = audio_test::tempDir(testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(assets());
        ASSERT_TRUE(ndk::AssetManager::setRoot(assets().string()));
        ASSERT_NE(QfFileUtils::getInstance(), nullptr);
        audio = QfAudioEngine::getInstance();
        ASSERT_NE(audio, nullptr);
    }
    void TearDown() override {
        QfSoundEventManager::releaseManager();
        // Stopped mixer tracks leave the mixer on its next buffers: before the engine ends, so that their
        // players end with them.
        QfAudioEngine::stopAll();
        settle();
        QfAudioEngine::clean();
        settle();
        SharedStateTest::TearDown();
        fs::remove_all(dir);
    }

    fs::path assets() const { return dir / "assets"; }

    // An asset of music; its name is relative to the assets, as the game names its sounds.
    std::string music(const std::string& name, double seconds = 1.0, Side side = Side::Left) {
        audio_test::writeFile(assets() / name, musicBytes(seconds, side));
        return name;
    }
    // An asset copied from the Ogg fixture.
    std::string effect(const std::string& name) {
        fs::create_directories((assets() / name).parent_path());
        fs::copy_file(audio_test::fixture("sine_stereo_44100.ogg"), assets() / name,
                      fs::copy_options::overwrite_existing);
        return name;
    }

    // Frames of game time, each followed by its 20 ms of output.
    void step(int frames = 1) {
        for (int i = 0; i < frames; ++i) {
            engine::Director::getInstance()->runFrame(kDt);
            ASSERT_TRUE(ndk::AudioDevice::pump(kBuffersPerFrame));
        }
    }

    // Runs frames without output, so that queued player events reach the rendering thread.
    void settle() {
        for (int i = 0; i < 4; ++i) {
            ndk::AudioDevice::pump(1);
            engine::Director::getInstance()->runFrame(0.0f);
        }
    }

    fs::path dir;
    QfAudioEngine* audio = nullptr;
    // A test of the mixer path plays a newer device here (sdk.set(26)) until it ends.
    qftest::SdkVersion sdk;
    // Without the Java helper the device level is unknown: every sound streams, so volumes reach the
    // output exactly.
    qftest::NoJvmScope noJvm;
    qftest::LogCapture log;
};

}  // namespace soundtest
