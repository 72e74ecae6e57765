/*
 * Plays PCM sounds through the mixer on a simulated audio device and checks both the samples that
 * come out and the events that come back. The fixture builds a mixer controller and the service
 * that feeds the device from it, and each playing test adds a player on top. Sound moves on only
 * when the device is pumped, and events reach the test only when the caller queue is drained, so a
 * check must follow both steps.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "../ndk/audio_test_support.h"
#include "QfAudioEngine/internal/AudioMixerController.h"
#include "QfAudioEngine/internal/ICallerThreadUtils.h"
#include "QfAudioEngine/internal/PcmAudioPlayer.h"
#include "QfAudioEngine/internal/PcmAudioService.h"
#include "queued_caller_thread.h"

using namespace internal;
using audio_test::kBuffer;
using audio_test::kRate;
using qftest::QueuedCallerThread;

namespace {

// Expects interleaved stereo. Each 16-bit value takes two bytes and two values make a frame, so 20
// values become 40 bytes and 10 frames.
PcmData stereoSound(const std::vector<int16_t>& samples) {
    PcmData data;
    data.samples = std::make_shared<std::vector<char>>(samples.size() * 2);
    std::memcpy(data.samples->data(), samples.data(), data.samples->size());
    data.numChannels = 2;
    data.sampleRate = kRate;
    data.bitPerSample = 16;
    data.containerSize = 16;
    data.channelMask = PcmData::kChannelMaskStereo;
    data.endianness = PcmData::kLittleEndian;
    data.numFrames = static_cast<int>(samples.size() / 2);
    data.duration = static_cast<float>(data.numFrames) / kRate;
    return data;
}

class PcmPlayerTest : public audio_test::AudioDeviceTest {
  protected:
    void SetUp() override {
        AudioDeviceTest::SetUp();
        controller = std::make_unique<AudioMixerController>(kBuffer, kRate, 2);
        ASSERT_TRUE(controller->init());
        service = std::make_unique<PcmAudioService>(engine, mixObject);
        ASSERT_TRUE(service->init(controller.get(), 2, kRate, kBuffer * 2));
    }
    void TearDown() override {
        // The service was given a raw pointer to the controller, so it goes first.
        service.reset();
        controller.reset();
        AudioDeviceTest::TearDown();
    }

    std::unique_ptr<AudioMixerController> controller;
    std::unique_ptr<PcmAudioService> service;
    QueuedCallerThread caller;
};

TEST_F(PcmPlayerTest, PlaysTheSoundUnchangedAndReportsOverBeforeDeletion) {
    // The 37 extra frames make the sound end inside a buffer, so the change from sound to silence
    // is tested too.
    const std::vector<int16_t> samples = audio_test::sine(kBuffer * 5 + 37, 2, kRate);
    auto* player = new PcmAudioPlayer(controller.get(), &caller);
    ASSERT_TRUE(player->prepare("sfx.wav", stereoSound(samples)));
    std::vector<IAudioPlayer::State> events;
    player->setPlayEventCallback([&](IAudioPlayer::State s) { events.push_back(s); });
    ASSERT_TRUE(ndk::AudioDevice::pump(4));
    ndk::AudioDevice::clearCaptured();
    player->play();
    // The sound fills five buffers and part of a sixth; the rest leave room for a late start and a
    // silent tail.
    ASSERT_TRUE(ndk::AudioDevice::pump(12));
    caller.drain();

    ASSERT_EQ(events, std::vector<IAudioPlayer::State>{IAudioPlayer::State::OVER});
    EXPECT_EQ(controller->trackCount(), 0u);  // removed, and the player deleted itself in the drain
    const std::vector<int16_t> out = audio_test::capturedSamples();
    size_t first = 0;
    while (first < out.size() && out[first] == 0) ++first;
    // Rounds down to a frame boundary: a first non-zero value at index 7 belongs to the frame at
    // 6.
    first -= first % 2;
    ASSERT_GE(first, 2u);
    first -= 2;  // the sine's first frame is (0, 0)
    ASSERT_GE(out.size(), first + samples.size());
    for (size_t i = 0; i < samples.size(); ++i) ASSERT_NEAR(out[first + i], samples[i], 1) << "sample " << i;
    for (size_t i = first + samples.size(); i < out.size(); ++i) ASSERT_EQ(out[i], 0) << "after end " << i;
}

TEST_F(PcmPlayerTest, LoopingTrackNeverEndsAndStopReportsStopped) {
    const std::vector<int16_t> samples = audio_test::sine(kBuffer + 10, 2, kRate);
    auto* player = new PcmAudioPlayer(controller.get(), &caller);
    ASSERT_TRUE(player->prepare("loop.wav", stereoSound(samples)));
    std::vector<IAudioPlayer::State> events;
    player->setPlayEventCallback([&](IAudioPlayer::State s) { events.push_back(s); });
    player->setLoop(true);
    player->play();
    // Ten buffers hold more than the sound's kBuffer + 10 frames, so it has to wrap.
    ASSERT_TRUE(ndk::AudioDevice::pump(10));
    caller.drain();
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(player->getState(), IAudioPlayer::State::PLAYING);
    player->stop();
    ASSERT_TRUE(ndk::AudioDevice::pump(3));
    caller.drain();
    EXPECT_EQ(events, std::vector<IAudioPlayer::State>{IAudioPlayer::State::STOPPED});
    EXPECT_EQ(controller->trackCount(), 0u);
}

TEST_F(PcmPlayerTest, WithoutTracksOnlySilenceIsPlayed) {
    ndk::AudioDevice::clearCaptured();
    ASSERT_TRUE(ndk::AudioDevice::pump(5));
    for (int16_t v : audio_test::capturedSamples()) ASSERT_EQ(v, 0);
    // Without this count, an empty capture would pass the loop above.
    EXPECT_GE(ndk::AudioDevice::capturedFrameCount(), static_cast<size_t>(kBuffer) * 5);
}

}  // namespace
