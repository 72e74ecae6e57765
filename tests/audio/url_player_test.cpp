// The streaming player on the pumped device: the file played as it is, its end handed to the rendering
// thread, the state rules, volume in millibels, and events for players that are gone.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "../ndk/audio_test_support.h"
#include "QfAudioEngine/internal/UrlAudioPlayer.h"
#include "mixer_test_support.h"
#include "queued_caller_thread.h"

using namespace internal;
namespace fs = std::filesystem;
using audio_test::kBuffer;
using audio_test::kRate;
using State = IAudioPlayer::State;

namespace {

// Each test has its own folder and a caller queue that runs nothing until drain(). A test thereby
// decides when an end event raised on the device's thread reaches the player. Players delete
// themselves once they are over or stopped, so a test must not touch the pointer after either.
class UrlPlayerTest : public audio_test::AudioDeviceTest {
  protected:
    void SetUp() override {
        AudioDeviceTest::SetUp();
        dir = audio_test::tempDir(testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    void TearDown() override {
        // Players are stopped while the engine and the mix object still exist. Draining then runs
        // the events still queued, and only after that does the base class take down the device.
        UrlAudioPlayer::stopAll();
        caller.drain();
        AudioDeviceTest::TearDown();
        fs::remove_all(dir);
    }

    std::string wav(const std::string& name, const std::vector<int16_t>& samples) {
        const fs::path path = dir / name;
        audio_test::writeFile(path, audio_test::wavBytes(samples, 2, kRate));
        return path.string();
    }

    // A prepared player of the file whose events are recorded.
    UrlAudioPlayer* player(const std::string& path, std::vector<State>* events) {
        auto* p = new UrlAudioPlayer(engine, mixObject, &caller);
        // EXPECT rather than ASSERT, since a fatal assertion returns without a value and does not
        // compile in a function that returns one.
        EXPECT_TRUE(p->prepare(path, SL_DATALOCATOR_URI, nullptr, 0, 0));
        p->setPlayEventCallback([events](State s) { events->push_back(s); });
        return p;
    }

    fs::path dir;
    qftest::QueuedCallerThread caller;
    qftest::LogCapture log;
};

TEST_F(UrlPlayerTest, PlaysTheFileAndEndsOnTheRenderingThread) {
    const std::vector<int16_t> samples = audio_test::sine(4 * kBuffer, 2, kRate);
    std::vector<State> events;
    UrlAudioPlayer* p = player(wav("tone.wav", samples), &events);
    EXPECT_EQ(p->getState(), State::INITIALIZED);
    EXPECT_FLOAT_EQ(p->getVolume(), 1.0f);
    EXPECT_FLOAT_EQ(p->getDuration(), -1.0f) << "not known before the source is read";
    p->play();
    EXPECT_EQ(p->getState(), State::PLAYING);
    ASSERT_TRUE(ndk::AudioDevice::pump(1));
    EXPECT_FLOAT_EQ(p->getDuration(), 4.0f * kBuffer / kRate) << "asked again once known";
    // Together with the first pump this makes six buffers for a file of four, so the end has been
    // reached.
    ASSERT_TRUE(ndk::AudioDevice::pump(5));

    // The end arrived on the device's thread and waits for the rendering thread.
    EXPECT_TRUE(events.empty());
    caller.drain();
    EXPECT_EQ(events, std::vector<State>{State::OVER});  // and the player deleted itself

    const std::vector<int16_t> out = audio_test::capturedSamples();
    ASSERT_GE(out.size(), samples.size());
    // The device ran on past the end of the file, so only the part as long as the file is
    // compared.
    EXPECT_EQ(std::vector<int16_t>(out.begin(), out.begin() + samples.size()), samples);
}

TEST_F(UrlPlayerTest, VolumeIsSentInMillibels) {
    const std::vector<int16_t> samples = audio_test::sine(8 * kBuffer, 2, kRate, 20000.0);
    struct Case {
        float volume;
        // For 0.5 the formula gives -602.06, cut to -602. The float nearest 0.1 lies slightly
        // above it, giving just over -2000, which truncates to -1999. Zero has no logarithm and
        // takes the minimum.
        int millibels;  // 2000 log10(volume), truncated
    } cases[] = {{1.0f, 0}, {0.5f, -602}, {0.1f, -1999}, {0.0f, SL_MILLIBEL_MIN}};
    for (const Case& c : cases) {
        // Turns the truncated millibels back into a factor, so the expected sound includes the
        // truncation: -602 gives about 0.50003, not 0.5.
        const double gain = c.millibels == SL_MILLIBEL_MIN ? 0.0 : std::pow(10.0, c.millibels / 2000.0);
        static std::vector<State> events;  // outlives a failed case's player
        events.clear();
        UrlAudioPlayer* p = player(wav("v.wav", samples), &events);
        p->setVolume(c.volume);
        EXPECT_FLOAT_EQ(p->getVolume(), c.volume);
        // Drops the output of the case before, so that index 0 of the capture matches index 0 of
        // the file.
        ndk::AudioDevice::clearCaptured();
        p->play();
        // Four of the file's eight buffers: the player is still playing when stop() is called, so
        // the event is STOPPED and not OVER.
        ASSERT_TRUE(ndk::AudioDevice::pump(4));
        const std::vector<int16_t> out = audio_test::capturedSamples();
        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_NEAR(out[i], samples[i] * gain, 1.0) << "volume " << c.volume << " sample " << i;
        p->stop();
        EXPECT_EQ(events, std::vector<State>{State::STOPPED});
    }
}

TEST_F(UrlPlayerTest, StateChangesOutsideTheRulesAreWarnedAndIgnored) {
    std::vector<State> events;
    UrlAudioPlayer* p = player(wav("s.wav", audio_test::sine(20 * kBuffer, 2, kRate)), &events);
    // Discards what preparing the player logged, so the count below covers only the three refused
    // calls.
    log.take();
    p->pause();
    EXPECT_EQ(p->getState(), State::INITIALIZED);
    p->resume();
    EXPECT_EQ(p->getState(), State::INITIALIZED);
    p->stop();
    EXPECT_EQ(p->getState(), State::INITIALIZED);
    std::vector<std::string> lines = log.take();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find("state:1) isn't playing, could not invoke pause!"), std::string::npos)
        << lines[0];
    EXPECT_NE(lines[1].find("isn't paused, could not invoke resume!"), std::string::npos);
    EXPECT_NE(lines[2].find("isn't playing or paused, could not invoke stop!"), std::string::npos);

    p->play();
    p->pause();
    p->pause();
    EXPECT_EQ(p->getState(), State::PAUSED);
    EXPECT_TRUE(log.contains("state:3) isn't playing, could not invoke pause!"));
    const size_t before = ndk::AudioDevice::capturedFrameCount();
    ASSERT_TRUE(ndk::AudioDevice::pump(2));
    // The capture is interleaved stereo, so a count of frames is doubled to give the index of the
    // first sample after the pause.
    for (size_t i = before * 2; i < audio_test::capturedSamples().size(); ++i)
        ASSERT_EQ(audio_test::capturedSamples()[i], 0) << "paused is silent";
    p->play();  // play resumes a paused player
    EXPECT_EQ(p->getState(), State::PLAYING);
    p->play();
    EXPECT_TRUE(log.contains("state:2) isn't paused or initialized, could not invoke play!"));
    p->stop();
    // Starting, pausing and resuming are not reported through the callback; the stop alone is, and
    // at once, with no drain.
    EXPECT_EQ(events, std::vector<State>{State::STOPPED});
}

TEST_F(UrlPlayerTest, LoopsUntilStoppedAndSeeks) {
    const std::vector<int16_t> samples = audio_test::sine(3 * kBuffer, 2, kRate);
    std::vector<State> events;
    UrlAudioPlayer* p = player(wav("loop.wav", samples), &events);
    p->setLoop(true);
    EXPECT_TRUE(p->isLoop());
    p->play();
    // More than three passes over a file of three buffers; the drain that follows would deliver an
    // end if any pass had raised one.
    ASSERT_TRUE(ndk::AudioDevice::pump(10));
    caller.drain();
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(p->getState(), State::PLAYING);

    EXPECT_TRUE(p->setPosition(0.002f));
    EXPECT_NEAR(p->getPosition(), 0.002f, 0.0005f);
    p->stop();
    EXPECT_EQ(events, std::vector<State>{State::STOPPED});
}

TEST_F(UrlPlayerTest, AnEndArrivingAfterTheStopIsIgnored) {
    std::vector<State> events;
    UrlAudioPlayer* p = player(wav("late.wav", audio_test::sine(2 * kBuffer, 2, kRate)), &events);
    p->play();
    ASSERT_TRUE(ndk::AudioDevice::pump(4));  // the end is queued for the rendering thread
    p->stop();                               // which stops (and deletes) the player first
    // Runs the queued end for a player that no longer exists. It has to be recognised as gone, or
    // OVER would follow STOPPED in events.
    caller.drain();
    EXPECT_EQ(events, std::vector<State>{State::STOPPED});
}

TEST_F(UrlPlayerTest, StopAllStopsEveryLivePlayer) {
    std::vector<State> a, b, c;
    const std::string path = wav("all.wav", audio_test::sine(40 * kBuffer, 2, kRate));
    UrlAudioPlayer* pa = player(path, &a);
    UrlAudioPlayer* pb = player(path, &b);
    UrlAudioPlayer* pc = player(path, &c);  // never played: stop leaves it alone
    pa->play();
    pb->play();
    pb->pause();
    ASSERT_TRUE(ndk::AudioDevice::pump(2));
    UrlAudioPlayer::stopAll();
    EXPECT_EQ(a, std::vector<State>{State::STOPPED});
    EXPECT_EQ(b, std::vector<State>{State::STOPPED});
    EXPECT_TRUE(c.empty());
    EXPECT_EQ(pc->getState(), State::INITIALIZED);
    // It was not stopped, so it did not delete itself and the test has to.
    delete pc;
}

TEST_F(UrlPlayerTest, BadLocatorFailsPrepare) {
    auto* p = new UrlAudioPlayer(engine, mixObject, &caller);
    EXPECT_FALSE(p->prepare("x.wav", SL_DATALOCATOR_ADDRESS, nullptr, 0, 0));
    EXPECT_TRUE(log.contains("UrlAudioPlayer: Oops, invalid locatorType: 2"));
    EXPECT_EQ(p->getState(), State::INVALID);
    // A player that failed to prepare does not reach the end or stop that would delete it.
    delete p;
}

}  // namespace
