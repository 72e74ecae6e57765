// The audio engine front and its implementation on the pumped device: ids and their bookkeeping, the play
// limits, finish callbacks on the rendering thread, preload and its bounded wait, and the background and
// foreground events, on both the streaming path and the mixer path.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../ndk/audio_test_support.h"
#include "QfAudioEngine/internal/AudioEngine.h"
#include "QfAudioEngine/internal/AudioPlayerProvider.h"
#include "engine/director.h"
#include "engine/event_dispatcher.h"
#include "engine/wall_clock.h"
#include "foundation/QfFileUtils.h"
#include "mixer_test_support.h"
#include "support/jvm.h"
#include "support/sdk_version.h"
#include "support/shared_state.h"

using internal::AudioEngine;
using internal::AudioProfile;
namespace fs = std::filesystem;
using audio_test::kBuffer;
using audio_test::kRate;

namespace {

// Cast once, so they compare directly with what getState returns.
constexpr int kPlaying = static_cast<int>(AudioEngine::AudioState::PLAYING);
constexpr int kPaused = static_cast<int>(AudioEngine::AudioState::PAUSED);
// Also the answer for an id the engine does not hold: stopped, finished, uncached or never issued.
// The tests therefore use it to see that an id is gone.
constexpr int kError = static_cast<int>(AudioEngine::AudioState::ERROR);

// Streaming relies on the API level being unknown. Mixer needs level 26 and, for a sound to play
// there, a preload that has decoded it.
enum class Path { Streaming, Mixer };

// The test thread doubles as the rendering thread and as the device's clock: sound advances only
// when a test pumps buffers, and queued engine work runs only when it runs a frame. Tests rely on
// this to place a check between the two.
class AudioEngineTest : public qftest::SharedStateTest {
  protected:
    void SetUp() override {
        SharedStateTest::SetUp();
        ASSERT_TRUE(ndk::AudioDevice::setSinkMode(ndk::AudioDevice::SinkMode::Pumped));
        dir = audio_test::tempDir(testing::UnitTest::GetInstance()->current_test_info()->name());
        ASSERT_NE(QfFileUtils::getInstance(), nullptr);
        // Named profiles outlive the engine, with their last start: the clock never goes back in a process.
        static double start = 0.0;
        // Each test in the process starts 1000 seconds after the last one, so the first sees 1000
        // and the second 2000. A start time kept by a named profile then lies far enough back not
        // to trip a minimum delay.
        now = start += 1000.0;
        // The member is read on each call, so a test moves the clock simply by assigning to it.
        engine::setTimeSource([this] { return now; });
    }
    // The order matters: players are stopped, the device and the rendering thread get to see that,
    // and only then does the engine end. The last frame runs what is still queued before the
    // shared state and the files go. Tests that ended the engine themselves also come through
    // here, so these calls must work without a running engine.
    void TearDown() override {
        AudioEngine::stopAll();
        settle();
        AudioEngine::end();
        runFrame();
        SharedStateTest::TearDown();
        fs::remove_all(dir);
    }

    // API 26 plays short files in the mixer; without a JVM the level is unknown and everything streams.
    void usePath(Path path) {
        // Set before the start, so that the engine finds this level when it initializes.
        if (path == Path::Mixer) sdk.set(26);
        ASSERT_TRUE(AudioEngine::lazyInit());
    }

    // Writes a stereo sine into the test's directory and returns its path. Lengths are given in
    // multiples of kBuffer so they can be counted in device buffers: 4 * kBuffer lasts four.
    std::string wav(const std::string& name, int frames, double amplitude = 12000.0) {
        const fs::path path = dir / name;
        audio_test::writeFile(path,
                              audio_test::wavBytes(audio_test::sine(frames, 2, kRate, amplitude), 2, kRate));
        return path.string();
    }

    // Work queued for the rendering thread runs inside this call, on the calling thread.
    void runFrame() { engine::Director::getInstance()->runFrame(1.0f / 60); }

    // Renders and runs frames until done() holds; bounded by buffers, not by the clock.
    bool pumpUntil(const std::function<bool()>& done, int maxBuffers = 200) {
        // The frame comes before the check, so done() sees what the previous buffer queued. A
        // failed pump ends the wait with false instead of using up the remaining rounds.
        for (int i = 0; i < maxBuffers; ++i) {
            runFrame();
            if (done()) return true;
            if (!ndk::AudioDevice::pump(1)) return false;
        }
        // The last buffer may have queued something as well, so it gets a frame before the final
        // check.
        runFrame();
        return done();
    }

    // Lets stopped mixer tracks leave the mixer and their players end, so nothing outlives the engine.
    void settle() {
        // The pump's answer is ignored because TearDown also calls this after a test has already
        // ended the engine.
        for (int i = 0; i < 4; ++i) {
            ndk::AudioDevice::pump(1);
            runFrame();
        }
    }

    // A preload from another thread while this (the rendering) thread runs frames.
    bool preloadFromOtherThread(const std::string& path) {
        // -1 means no answer yet, 0 and 1 are the callback's false and true. It is atomic because
        // the callback may run on the other thread while this one polls.
        std::atomic<int> answer{-1};
        // preload holds its caller until the answer comes or the bound runs out, and the answer
        // passes through this thread's queue. Called from here directly, it would block the very
        // frames it waits for.
        std::thread other([&] { AudioEngine::preload(path, [&](bool ok) { answer = ok ? 1 : 0; }); });
        // A non-fatal check on purpose: leaving before the join would destroy a running
        // std::thread, which terminates the process, and the lambdas still refer to locals.
        EXPECT_TRUE(audio_test::waitFor([&] {
            runFrame();
            return answer.load() >= 0;
        }));
        other.join();
        return answer.load() == 1;
    }

    // An empty capture counts as silent too, so callers first assert that the pump succeeded.
    static bool isSilent(const std::vector<int16_t>& samples) {
        return std::all_of(samples.begin(), samples.end(), [](int16_t v) { return v == 0; });
    }

    fs::path dir;
    // In seconds, the unit of AudioProfile::minimumDelay; the time source installed in SetUp reads
    // it.
    double now = 0.0;
    qftest::SdkVersion sdk;
    qftest::LogCapture log;
    // Whatever an earlier test of the process started: without a JVM the API level is unknown.
    std::optional<qftest::NoJvmScope> noJvm{std::in_place};
};

// Runs each test once per path. The engine is already started when the body begins, so these tests
// do not call usePath; they get their files from sound() instead of wav().
class AudioEngineBothPaths : public AudioEngineTest, public testing::WithParamInterface<Path> {
  protected:
    void SetUp() override {
        AudioEngineTest::SetUp();
        usePath(GetParam());
    }
    // On the mixer path the sound is decoded first, so its plays are mixer tracks.
    std::string sound(const std::string& name, int frames) {
        const std::string path = wav(name, frames);
        if (GetParam() == Path::Mixer) {
            // Frames must run during the decoding, hence the second thread. A failure is recorded
            // but the path is still returned.
            EXPECT_TRUE(preloadFromOtherThread(path));
        }
        return path;
    }
};

INSTANTIATE_TEST_SUITE_P(Paths, AudioEngineBothPaths, testing::Values(Path::Streaming, Path::Mixer),
                         [](const testing::TestParamInfo<Path>& info) {
                             // This becomes the end of the test's name, so the two runs also hand
                             // different names to tempDir in SetUp.
                             return info.param == Path::Streaming ? "Streaming" : "Mixer";
                         });

// 23 loops and one sound that ends by itself make 24, the full limit. As the loops do not end on
// their own, only the last sound can free a place.
TEST_P(AudioEngineBothPaths, TheTwentyFifthPlayIsRefusedUntilAnInstanceEnds) {
    const std::string loop = sound("loop.wav", 4 * kBuffer);
    const std::string once = sound("once.wav", 2 * kBuffer);
    std::vector<int> ids;
    for (int i = 0; i < 23; ++i) ids.push_back(AudioEngine::play2d(loop, true));
    const int ending = AudioEngine::play2d(once);
    ids.push_back(ending);
    for (int id : ids) ASSERT_NE(id, AudioEngine::INVALID_AUDIO_ID);

    // The refusal is written to stderr, not to the captured log, and names both the path and the
    // reason.
    testing::internal::CaptureStderr();
    EXPECT_EQ(AudioEngine::play2d(loop, true), AudioEngine::INVALID_AUDIO_ID);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Fail to play " + loop + " cause by limited max instance of AudioEngine"),
              std::string::npos)
        << err;

    // After its two buffers the sound ends, but its id is given up only when a frame delivers that
    // end. pumpUntil alternates buffers and frames for this reason.
    ASSERT_TRUE(pumpUntil([&] { return AudioEngine::getState(ending) == kError; }));
    const int next = AudioEngine::play2d(loop, true);
    EXPECT_NE(next, AudioEngine::INVALID_AUDIO_ID);
    EXPECT_EQ(AudioEngine::getState(next), kPlaying);
}

// Both bounds are tried from each side: 0 and 25 fail, 1 and 24 pass. A refused value must leave
// the current limit as it was.
TEST_F(AudioEngineTest, SetMaxAudioInstanceAcceptsOneToTwentyFour) {
    struct Case {
        int n;
        bool accepted;
    } cases[] = {{0, false}, {25, false}, {-1, false}, {1, true}, {24, true}, {3, true}};
    for (const Case& c : cases) {
        // Read anew for each case, since an accepted value changes what a later refusal has to
        // preserve.
        const int before = AudioEngine::getMaxAudioInstance();
        EXPECT_EQ(AudioEngine::setMaxAudioInstance(c.n), c.accepted) << c.n;
        EXPECT_EQ(AudioEngine::getMaxAudioInstance(), c.accepted ? c.n : before) << c.n;
    }

    // The last limit (3) is the one play2d applies.
    usePath(Path::Streaming);
    const std::string path = wav("a.wav", 4 * kBuffer);
    // Three loops fill the limit left by the last case, so the fourth play is refused.
    for (int i = 0; i < 3; ++i) ASSERT_NE(AudioEngine::play2d(path, true), AudioEngine::INVALID_AUDIO_ID);
    EXPECT_EQ(AudioEngine::play2d(path, true), AudioEngine::INVALID_AUDIO_ID);
}

// Both limits of one profile are walked through on the fake clock. The times are offsets from the
// first start: 0 plays, 0.2 and 0.5 are too soon, 0.6 plays, and 1.6 meets the instance limit.
TEST_F(AudioEngineTest, ProfileLimitsInstancesAndTheDelayBetweenStarts) {
    usePath(Path::Streaming);
    const std::string path = wav("fx.wav", 4 * kBuffer);
    AudioProfile fx;
    fx.name = "fx";
    fx.instanceLimit = 2;
    fx.minimumDelay = 0.5;

    // Plays the looping file under the profile. An empty argument expects success; otherwise it is
    // the reason that must follow "cause by" in the message.
    auto play = [&](const std::string& expected) {
        testing::internal::CaptureStderr();
        const int id = AudioEngine::play2d(path, true, 1.0f, &fx);
        const std::string err = testing::internal::GetCapturedStderr();
        if (expected.empty()) {
            EXPECT_NE(id, AudioEngine::INVALID_AUDIO_ID) << err;
        } else {
            EXPECT_EQ(id, AudioEngine::INVALID_AUDIO_ID);
            EXPECT_NE(err.find("Fail to play " + path + " cause by " + expected), std::string::npos) << err;
        }
        return id;
    };

    const double start = now;
    const int first = play("");
    now += 0.2;
    play("limited minimum delay");
    // start is a multiple of 1000, so adding 0.5 is exact in a double and the comparison really
    // meets the boundary.
    now = start + 0.5;  // exactly the delay: still too soon
    play("limited minimum delay");
    // Only 0.1 after the last refused attempt, yet it plays: the delay counts from the last
    // successful start, not from the last try.
    now = start + 0.6;
    const int second = play("");
    // Well past the delay, so the two running instances are the only reason left to refuse.
    now += 1.0;
    play("limited max instance of AudioProfile");

    // The first id is still looping, which this needs: for an id that is gone, getProfile answers
    // null.
    ASSERT_NE(AudioEngine::getProfile(first), nullptr);
    EXPECT_EQ(AudioEngine::getProfile(first)->name, "fx");
    EXPECT_EQ(AudioEngine::getProfile(first), AudioEngine::getProfile("fx"));
    EXPECT_EQ(AudioEngine::getProfile("other"), nullptr);

    // The clock has not moved since the refusal and no frame runs in between, so stop itself must
    // free the slot at once.
    AudioEngine::stop(second);
    EXPECT_NE(play(""), AudioEngine::INVALID_AUDIO_ID) << "a stopped id frees its profile slot";
}

// Follows plays that name no profile, first without a default profile and then with one, and a
// play whose profile has no name.
TEST_F(AudioEngineTest, DefaultAndUnnamedProfiles) {
    usePath(Path::Streaming);
    const std::string path = wav("d.wav", 4 * kBuffer);
    EXPECT_EQ(AudioEngine::getProfile(AudioEngine::play2d(path, true)), nullptr) << "no default yet";

    AudioProfile* defaults = AudioEngine::getDefaultProfile();
    ASSERT_NE(defaults, nullptr);
    EXPECT_EQ(defaults, AudioEngine::getDefaultProfile());
    EXPECT_TRUE(defaults->name.empty());
    EXPECT_EQ(defaults->instanceLimit, 0u);
    // The play made before the default profile existed is still looping but is not counted, so the
    // next one fits into a limit of 1.
    defaults->instanceLimit = 1;
    const int first = AudioEngine::play2d(path, true);
    EXPECT_EQ(AudioEngine::getProfile(first), defaults);
    // Passing the default profile explicitly and passing none count against the same limit.
    EXPECT_EQ(AudioEngine::play2d(path, true, 1.0f, defaults), AudioEngine::INVALID_AUDIO_ID);
    EXPECT_EQ(AudioEngine::play2d(path, true), AudioEngine::INVALID_AUDIO_ID);

    // Another profile without a name is reported but plays, under its own helper.
    log.take();
    // The default profile is full at this point, so this play can only succeed if it is counted
    // separately.
    AudioProfile unnamed;
    const int other = AudioEngine::play2d(path, true, 1.0f, &unnamed);
    EXPECT_NE(other, AudioEngine::INVALID_AUDIO_ID);
    EXPECT_TRUE(log.contains("QfAudioEngine/AudioEngine function:play2d line:189"));
    EXPECT_EQ(AudioEngine::getProfile(other), AudioEngine::getProfile(""));
}

// Volumes are held between 0 and 1, both in play2d and in setVolume: -3 becomes 0 and 7 becomes 1.
// The captured samples show that the value reaches the sound and not just the bookkeeping.
TEST_F(AudioEngineTest, VolumeIsClampedAndReachesThePlayer) {
    usePath(Path::Streaming);
    const std::string path = wav("v.wav", 40 * kBuffer, 20000.0);
    const int quiet = AudioEngine::play2d(path, false, -3.0f);
    ASSERT_NE(quiet, AudioEngine::INVALID_AUDIO_ID);
    EXPECT_FLOAT_EQ(AudioEngine::getVolume(quiet), 0.0f);
    ASSERT_TRUE(ndk::AudioDevice::pump(3));
    EXPECT_TRUE(isSilent(audio_test::capturedSamples()));

    AudioEngine::setVolume(quiet, 7.0f);
    EXPECT_FLOAT_EQ(AudioEngine::getVolume(quiet), 1.0f);
    // Drops the silent buffers from before the change, so that the check covers only what is
    // rendered at the new volume.
    ndk::AudioDevice::clearCaptured();
    ASSERT_TRUE(ndk::AudioDevice::pump(2));
    EXPECT_FALSE(isSilent(audio_test::capturedSamples()));
    AudioEngine::stop(quiet);

    const int loud = AudioEngine::play2d(path, false, 7.0f);
    EXPECT_FLOAT_EQ(AudioEngine::getVolume(loud), 1.0f);
    EXPECT_FALSE(AudioEngine::isLoop(loud));
    AudioEngine::setLoop(loud, true);
    EXPECT_TRUE(AudioEngine::isLoop(loud));
}

// Ids are handed out in sequence, which makes a used-up one visible. If the first is n, the
// missing file takes none and the next play gets n + 1; the empty file takes n + 2 although it
// fails, so the last play gets n + 3.
TEST_F(AudioEngineTest, MissingFilesConsumeNoIdButUnplayableFilesDo) {
    usePath(Path::Streaming);
    const std::string good = wav("good.wav", 4 * kBuffer);
    const std::string empty = (dir / "empty.wav").string();
    audio_test::writeFile(empty, "");
    const int first = AudioEngine::play2d(good, true);
    ASSERT_NE(first, AudioEngine::INVALID_AUDIO_ID);

    // Clears what earlier plays logged, since the missing file must leave both the log and stderr
    // empty.
    log.take();
    testing::internal::CaptureStderr();
    EXPECT_EQ(AudioEngine::play2d((dir / "missing.wav").string()), AudioEngine::INVALID_AUDIO_ID);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(log.take().empty());
    EXPECT_EQ(AudioEngine::play2d(good, true), first + 1);

    EXPECT_EQ(AudioEngine::play2d(empty), AudioEngine::INVALID_AUDIO_ID);
    EXPECT_TRUE(log.contains("Oops, player is null ..."));
    EXPECT_EQ(AudioEngine::play2d(good, true), first + 3);
}

TEST_F(AudioEngineTest, DurationIsAskedUntilThePlayerKnowsIt) {
    usePath(Path::Streaming);
    // Frames divided by the rate, in seconds. Looping does not change it: the duration is that of
    // one pass.
    const float expected = 8.0f * kBuffer / kRate;
    const int id = AudioEngine::play2d(wav("d.wav", 8 * kBuffer), true);
    // The device reads the source at the latest before the first buffer; until then it cannot tell.
    const float early = AudioEngine::getDuration(id);
    // Either answer is right, because it depends on whether the source has been read by now.
    EXPECT_TRUE(early == AudioEngine::TIME_UNKNOWN || early == expected) << early;
    // After one buffer the source has certainly been read, so from here on the exact value is
    // required.
    ASSERT_TRUE(ndk::AudioDevice::pump(1));
    EXPECT_FLOAT_EQ(AudioEngine::getDuration(id), expected);
    EXPECT_TRUE(AudioEngine::setCurrentTime(id, 0.0f));
    EXPECT_GE(AudioEngine::getCurrentTime(id), 0.0f);
}

// Queries about an id the engine does not hold give fixed answers, and commands on it do nothing.
// A live sound of the same file runs alongside to show that nothing spills over to it.
TEST_F(AudioEngineTest, UnknownIdsAreAnsweredAndIgnored) {
    usePath(Path::Streaming);
    const std::string path = wav("u.wav", 4 * kBuffer);
    const int live = AudioEngine::play2d(path, true, 0.5f);
    const int gone = AudioEngine::play2d(path, true);
    AudioEngine::stop(gone);

    // Three ways to be unknown: issued and stopped, never issued, and the invalid id itself.
    for (int id : {gone, 12345, AudioEngine::INVALID_AUDIO_ID}) {
        SCOPED_TRACE(id);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(AudioEngine::isLoop(id));
        EXPECT_FLOAT_EQ(AudioEngine::getVolume(id), 0.0f);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(
            err.find("AudioEngine::isLoop-->The audio instance " + std::to_string(id) + " is non-existent"),
            std::string::npos)
            << err;
        EXPECT_NE(err.find("AudioEngine::getVolume-->The audio instance " + std::to_string(id) +
                           " is non-existent"),
                  std::string::npos);
        EXPECT_EQ(AudioEngine::getState(id), kError);
        EXPECT_FLOAT_EQ(AudioEngine::getDuration(id), AudioEngine::TIME_UNKNOWN);
        EXPECT_FLOAT_EQ(AudioEngine::getCurrentTime(id), 0.0f);
        EXPECT_FALSE(AudioEngine::setCurrentTime(id, 0.1f));
        EXPECT_EQ(AudioEngine::getProfile(id), nullptr);
        // These return nothing, so their effect is judged after the loop on the live id and by the
        // callback that must not run.
        AudioEngine::setLoop(id, true);
        AudioEngine::setVolume(id, 0.1f);
        AudioEngine::pause(id);
        AudioEngine::resume(id);
        AudioEngine::setFinishCallback(id, [](int, const std::string&) { ADD_FAILURE(); });
        AudioEngine::stop(id);
        AudioEngine::remove(id);
    }
    // A command that had reached the wrong instance would show here as a paused or stopped state,
    // or as a volume of 0.1 instead of 0.5.
    EXPECT_EQ(AudioEngine::getState(live), kPlaying) << "a live id is left alone";
    EXPECT_FLOAT_EQ(AudioEngine::getVolume(live), 0.5f);
}

// Of two sounds with the same callback, one plays out and one is stopped by hand; only the first
// may report. The callback set last replaces the earlier one.
TEST_P(AudioEngineBothPaths, FinishCallbackRunsOnTheRenderingThreadOnlyForANaturalEnd) {
    const std::string once = sound("once.wav", 2 * kBuffer);
    const std::string loop = sound("loop.wav", 4 * kBuffer);
    struct Call {
        int id;
        std::string path;
        std::thread::id thread;
    };
    // Needs no lock as long as the callbacks run on this thread, which the stored thread id
    // confirms.
    std::vector<Call> calls;
    auto record = [&](int id, const std::string& path) {
        calls.push_back({id, path, std::this_thread::get_id()});
    };

    const int ending = AudioEngine::play2d(once);
    const int stopped = AudioEngine::play2d(loop, true);
    AudioEngine::setFinishCallback(ending, [](int, const std::string&) { ADD_FAILURE() << "replaced"; });
    AudioEngine::setFinishCallback(ending, record);
    AudioEngine::setFinishCallback(stopped, record);

    // One of the two buffers of the ending sound, so both sounds have started and neither has
    // finished when the stop comes.
    ASSERT_TRUE(ndk::AudioDevice::pump(1));
    AudioEngine::stop(stopped);
    EXPECT_EQ(AudioEngine::getState(stopped), kError);
    ASSERT_TRUE(pumpUntil([&] { return !calls.empty(); }));
    // Gives a wrong second call, for the stopped sound or a repeated end, the chance to arrive
    // before the calls are counted.
    settle();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].id, ending);
    EXPECT_EQ(calls[0].path, once);
    EXPECT_EQ(calls[0].thread, std::this_thread::get_id());
    EXPECT_EQ(AudioEngine::getState(ending), kError);
}

// Covers an end that is noticed while the engine lives but delivered after it is gone.
TEST_P(AudioEngineBothPaths, EndsQueuedBeforeEndAreDroppedAfterIt) {
    const std::string once = sound("once.wav", 2 * kBuffer);
    bool called = false;
    const int id = AudioEngine::play2d(once);
    AudioEngine::setFinishCallback(id, [&](int, const std::string&) { called = true; });
    // The end is queued for the rendering thread, which runs no frame before the engine ends.
    ASSERT_TRUE(ndk::AudioDevice::pump(8));
    // Eight buffers are well beyond the sound's two, so its end is already waiting. The frame
    // after this runs the queue, where the callback must no longer be reached.
    AudioEngine::end();
    runFrame();
    EXPECT_FALSE(called);
    EXPECT_EQ(AudioEngine::getState(id), kError);
}

// States change with the call itself, while the sound is checked on the samples that follow. At
// forty buffers the file is longer than the whole test.
TEST_P(AudioEngineBothPaths, PauseAndResumeFollowTheState) {
    const std::string path = sound("p.wav", 40 * kBuffer);
    const int a = AudioEngine::play2d(path, true);
    const int b = AudioEngine::play2d(path, true);
    ASSERT_TRUE(ndk::AudioDevice::pump(2));

    AudioEngine::pause(a);
    EXPECT_EQ(AudioEngine::getState(a), kPaused);
    AudioEngine::resume(b);  // not paused: nothing
    EXPECT_EQ(AudioEngine::getState(b), kPlaying);
    // One of the two is already paused here; the call has to leave it so and pause the other.
    AudioEngine::pauseAll();
    EXPECT_EQ(AudioEngine::getState(b), kPaused);
    ndk::AudioDevice::pump(2);  // a paused mixer track may finish its current buffer
    // The two buffers before this belong to the transition and are thrown away, so that only full
    // silence counts.
    ndk::AudioDevice::clearCaptured();
    ASSERT_TRUE(ndk::AudioDevice::pump(3));
    EXPECT_TRUE(isSilent(audio_test::capturedSamples()));

    // Resumes both, including the one paused on its own before pauseAll.
    AudioEngine::resumeAll();
    EXPECT_EQ(AudioEngine::getState(a), kPlaying);
    EXPECT_EQ(AudioEngine::getState(b), kPlaying);
    ndk::AudioDevice::clearCaptured();
    ASSERT_TRUE(ndk::AudioDevice::pump(3));
    EXPECT_FALSE(isSilent(audio_test::capturedSamples()));
}

// Profiles limited to one instance serve as probes: a new play under the same profile succeeds
// only if the earlier id has left it.
TEST_P(AudioEngineBothPaths, StopAllUncacheAndUncacheAllForgetTheirIds) {
    const std::string p = sound("p.wav", 4 * kBuffer);
    const std::string q = sound("q.wav", 4 * kBuffer);
    AudioProfile pOnly, qOnly;
    pOnly.name = "p";
    qOnly.name = "q";
    pOnly.instanceLimit = qOnly.instanceLimit = 1;

    const int p1 = AudioEngine::play2d(p, true, 1.0f, &pOnly);
    // Plays without the profile, to show that uncache goes by the file and stops each instance of
    // it.
    const int p2 = AudioEngine::play2d(p, true);
    const int q1 = AudioEngine::play2d(q, true, 1.0f, &qOnly);
    // The other file must keep playing, unlike with stopAll and uncacheAll below.
    AudioEngine::uncache(p);
    EXPECT_EQ(AudioEngine::getState(p1), kError);
    EXPECT_EQ(AudioEngine::getState(p2), kError);
    EXPECT_EQ(AudioEngine::getState(q1), kPlaying);
    settle();
    // The uncached ids left their profile too.
    const int p3 = AudioEngine::play2d(p, true, 1.0f, &pOnly);
    EXPECT_EQ(AudioEngine::getState(p3), kPlaying);

    AudioEngine::stopAll();
    EXPECT_EQ(AudioEngine::getState(p3), kError);
    EXPECT_EQ(AudioEngine::getState(q1), kError);
    settle();
    const int q2 = AudioEngine::play2d(q, true, 1.0f, &qOnly);
    EXPECT_NE(q2, AudioEngine::INVALID_AUDIO_ID) << "stopAll emptied the profile";
    EXPECT_NE(AudioEngine::play2d(p, true, 1.0f, &pOnly), AudioEngine::INVALID_AUDIO_ID);

    // Besides dropping the cache, this stops what is playing, so q2 is gone and its profile is
    // free again.
    AudioEngine::uncacheAll();
    EXPECT_EQ(AudioEngine::getState(q2), kError);
    settle();
    EXPECT_NE(AudioEngine::play2d(q, true, 1.0f, &qOnly), AudioEngine::INVALID_AUDIO_ID);
}

// The same file is asked for from both threads in turn. On the rendering thread only a cached
// sound can answer true, which makes that call a probe for the cache; the other thread is used
// whenever something has to be decoded.
TEST_F(AudioEngineTest, PreloadWaitsAtMostItsBoundAndReportsTheCache) {
    usePath(Path::Mixer);
    const std::string path = wav("pre.wav", 4 * kBuffer);
    auto preloadHere = [&](const std::string& file) {
        // A plain local captured by reference, which works only because the callback does not come
        // after preload has returned.
        int answer = -1;
        AudioEngine::preload(file, [&](bool ok) { answer = ok ? 1 : 0; });
        return answer;  // the callback has run before preload returns
    };

    EXPECT_EQ(preloadHere((dir / "missing.wav").string()), 0);
    // Answered through this thread's queue, which cannot run while it waits.
    EXPECT_EQ(preloadHere(path), 0);
    EXPECT_TRUE(preloadFromOtherThread(path)) << "answered within the wait";
    EXPECT_EQ(preloadHere(path), 1) << "a cache hit does not wait";

    AudioEngine::uncache(path);
    EXPECT_EQ(preloadHere(path), 0) << "uncache dropped the decoded data";
    // The data is gone, so it is decoded again to give uncacheAll something to drop.
    EXPECT_TRUE(preloadFromOtherThread(path));
    EXPECT_EQ(preloadHere(path), 1);
    AudioEngine::uncacheAll();
    EXPECT_EQ(preloadHere(path), 0);
    // Decoded once more for the play below.
    EXPECT_TRUE(preloadFromOtherThread(path));

    // A decoded sound plays as a mixer track.
    const int id = AudioEngine::play2d(path);
    // No buffer has been pumped yet. A streamed sound may still answer TIME_UNKNOWN at this point.
    EXPECT_FLOAT_EQ(AudioEngine::getDuration(id), 4.0f * kBuffer / kRate) << "known at once";
    ASSERT_TRUE(pumpUntil([&] { return AudioEngine::getState(id) == kError; }));
}

// Nothing is decoded ahead on this path, so the answer is there when preload returns, even on the
// rendering thread and without a frame.
TEST_F(AudioEngineTest, PreloadOnTheStreamingPathAnswersAtOnce) {
    usePath(Path::Streaming);
    int answer = -1;
    AudioEngine::preload(wav("s.wav", 4 * kBuffer), [&](bool ok) { answer = ok ? 1 : 0; });
    EXPECT_EQ(answer, 1);
    AudioEngine::preload(wav("t.wav", 4 * kBuffer));  // no callback
}

// The two events silence the whole output and bring it back, while the state of each id stays as
// it was.
TEST_F(AudioEngineTest, BackgroundAndForegroundPauseAndResumeTheMixer) {
    usePath(Path::Mixer);
    const std::string path = wav("bg.wav", 40 * kBuffer, 20000.0);
    ASSERT_TRUE(preloadFromOtherThread(path));
    const int id = AudioEngine::play2d(path, true);
    ASSERT_TRUE(ndk::AudioDevice::pump(3));
    EXPECT_FALSE(isSilent(audio_test::capturedSamples()));

    engine::EventDispatcher* dispatcher = engine::Director::getInstance()->getEventDispatcher();
    dispatcher->dispatchCustomEvent("event_come_to_background");
    // Unlike after pauseAll, no buffer is skipped here: the first one after the event must already
    // be silent.
    ndk::AudioDevice::clearCaptured();
    ASSERT_TRUE(ndk::AudioDevice::pump(3));
    EXPECT_TRUE(isSilent(audio_test::capturedSamples()));
    EXPECT_EQ(AudioEngine::getState(id), kPlaying) << "the instance itself is not paused";

    dispatcher->dispatchCustomEvent("event_come_to_foreground");
    ndk::AudioDevice::clearCaptured();
    ASSERT_TRUE(ndk::AudioDevice::pump(3));
    EXPECT_FALSE(isSilent(audio_test::capturedSamples()));

    // The track leaves the mixer before the engine ends.
    AudioEngine::stop(id);
    settle();
    AudioEngine::end();
    // end has to remove both listeners, or a later event would still call into the ended engine.
    EXPECT_FALSE(dispatcher->hasEventListener("event_come_to_background"));
    EXPECT_FALSE(dispatcher->hasEventListener("event_come_to_foreground"));
}

// The old engine's default profile is filled up with one instance. If it survived end, the second
// play on the new engine would be refused.
TEST_F(AudioEngineTest, EndForgetsLiveIdsAndTheEngineStartsAgain) {
    usePath(Path::Streaming);
    const std::string path = wav("e.wav", 4 * kBuffer);
    AudioEngine::getDefaultProfile()->instanceLimit = 1;
    const int before = AudioEngine::play2d(path, true);
    ASSERT_NE(before, AudioEngine::INVALID_AUDIO_ID);
    AudioEngine::end();
    EXPECT_EQ(AudioEngine::getState(before), kError);
    // Stopping an id of the ended engine must simply do nothing.
    AudioEngine::stop(before);

    // The next use starts a new engine; the new default profile has no limit.
    const int a = AudioEngine::play2d(path, true);
    const int b = AudioEngine::play2d(path, true);
    EXPECT_NE(a, AudioEngine::INVALID_AUDIO_ID);
    EXPECT_NE(b, AudioEngine::INVALID_AUDIO_ID);
    // Nobody has asked the new engine for its default profile yet, so a play without a profile has
    // none.
    EXPECT_EQ(AudioEngine::getProfile(a), nullptr);
}

TEST_F(AudioEngineTest, DeviceParametersComeFromTheJavaHelperOrTheDevice) {
    sdk.set(26);
    // Must precede lazyInit, where the values are read and logged. They differ from kRate and
    // kBuffer, so the log line cannot match by chance.
    ASSERT_TRUE(ndk::AudioDevice::configure(44100, 256));
    log.take();
    ASSERT_TRUE(AudioEngine::lazyInit());
    EXPECT_TRUE(log.contains("deviceSampleRate: 44100, bufferSizeInFrames: 256"));
    AudioEngine::end();
    // Puts back the values the other tests count with. It stands before the JVM part because that
    // part may leave the test early.
    ASSERT_TRUE(ndk::AudioDevice::configure(kRate, kBuffer));

    // Lifts the fixture's no-JVM scope, so that the engine can ask the Java side.
    noJvm.reset();
    // Skipping returns from the test body, but the checks above have run by then and TearDown
    // still follows.
    if (!qftest::startJvm()) GTEST_SKIP() << qftest::jvmUnavailableReason();
    // Neither number is the device's own, so the logged values show which source was used.
    qftest::JavaProperty sampleRate("qf.device.sampleRate", "22050");
    qftest::JavaProperty bufferFrames("qf.device.audioBufferFrames", "512");
    log.take();
    ASSERT_TRUE(AudioEngine::lazyInit());
    EXPECT_TRUE(log.contains("deviceSampleRate: 22050, bufferSizeInFrames: 512"));
    AudioEngine::end();
}

}  // namespace
