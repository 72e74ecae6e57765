// The player provider on the pumped device: which files are decoded and which stream, the first play of a
// short file streaming while its decode fills the cache, one decode for concurrent requests, old Android
// versions, and the answers reaching the rendering thread through the engine scheduler.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../ndk/audio_test_support.h"
#include "QfAudioEngine/internal/AssetFd.h"
#include "QfAudioEngine/internal/AudioPlayerProvider.h"
#include "QfAudioEngine/internal/CallerThreadUtils.h"
#include "QfAudioEngine/internal/PcmAudioPlayer.h"
#include "QfAudioEngine/internal/UrlAudioPlayer.h"
#include "engine/director.h"
#include "engine/scheduler.h"
#include "foundation/QfFileUtils.h"
#include "mixer_test_support.h"
#include "ndk/asset_manager.h"
#include "support/sdk_version.h"

using namespace internal;
namespace fs = std::filesystem;
using audio_test::kBuffer;
using audio_test::kRate;
using State = IAudioPlayer::State;

namespace {

// The file utility, with reads on other threads than the test's held at a gate while it is closed.
class GatedFileUtils : public QfFileUtils_android {
  public:
    // Call this on the test's thread: the constructor records the current thread as the one that
    // passes the gate freely.
    static GatedFileUtils* install() {
        auto* utils = new GatedFileUtils();
        utils->init();
        engine::FileUtils::setDelegate(utils);
        return utils;
    }
    Status getContents(const std::string& filename, std::vector<unsigned char>* buffer) override {
        // The test's thread must not wait here, since it is the one that opens the gate.
        if (std::this_thread::get_id() != testThread) {
            std::unique_lock<std::mutex> lock(mutex);
            // Counted before the wait, so waitForWorkerReads can report a read that has begun but
            // is still held.
            ++workerReads;
            // One condition variable serves both the gate and the read count, so every waiter is
            // woken to check its own condition.
            changed.notify_all();
            changed.wait(lock, [this] { return open; });
        }
        // The lock is released by now, so a slow read blocks neither the counters nor other reads.
        return QfFileUtils_android::getContents(filename, buffer);
    }
    void setOpen(bool value) {
        std::lock_guard<std::mutex> lock(mutex);
        open = value;
        changed.notify_all();
    }
    // Returns false after five seconds, so a decode that does not start fails the test instead of
    // hanging it.
    bool waitForWorkerReads(int n) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(5), [&] { return workerReads >= n; });
    }
    // Leaves out reads by the test's own thread, which lets the tests use it as a count of
    // decodes.
    int reads() {
        std::lock_guard<std::mutex> lock(mutex);
        return workerReads;
    }

  private:
    std::thread::id testThread = std::this_thread::get_id();
    std::mutex mutex;
    std::condition_variable changed;
    bool open = true;
    int workerReads = 0;
};

// What a preload callback delivered, and on which thread. It has no lock, so read it on the thread
// that runs the callback or after joining that thread.
struct PreloadAnswer {
    bool called = false;
    bool success = false;
    PcmData data;
    std::thread::id thread;
};

// Gives each test its own directory, the gated file reads and a rendering thread, which is the
// test's own. Answers sent through the engine scheduler arrive only inside runFrame, so a test
// that waits for one has to keep running frames.
class ProviderTest : public audio_test::AudioDeviceTest {
  protected:
    void SetUp() override {
        AudioDeviceTest::SetUp();
        dir = audio_test::tempDir(testing::UnitTest::GetInstance()->current_test_info()->name());
        files = GatedFileUtils::install();
        CallerThreadUtils::getInstance()->attachToRenderThread();
    }
    void TearDown() override {
        // A test that stopped early may have left the gate closed, and a worker held there could
        // not finish its read.
        if (files) files->setOpen(true);
        provider.reset();
        // Runs what is still queued on the scheduler while the thread is attached.
        runFrame();
        CallerThreadUtils::getInstance()->detach();
        AudioDeviceTest::TearDown();
        fs::remove_all(dir);
    }

    // Not part of SetUp, so that a test can choose the Android version or pack its assets before
    // the provider exists.
    void makeProvider() {
        provider = std::make_unique<AudioPlayerProvider>(
            engine, mixObject, kRate, kBuffer,
            [this](const std::string& path, off_t* start, off_t* length) {
                return openAsset(path, start, length);
            },
            CallerThreadUtils::getInstance());
    }

    // The asset manager's descriptor for a packaged file, as the engine hands it out.
    int openAsset(const std::string& path, off_t* start, off_t* length) {
        {
            // Only the list is guarded; the asset is opened outside the lock.
            std::lock_guard<std::mutex> lock(assetMutex);
            assetRequests.push_back(path);
        }
        AAsset* asset = AAssetManager_open(ndk::AssetManager::get(), path.c_str(), AASSET_MODE_UNKNOWN);
        if (!asset) return -1;
        const int fd = AAsset_openFileDescriptor(asset, start, length);
        // The descriptor is a new one of its own and outlives the asset, so it passes to the
        // caller.
        AAsset_close(asset);
        return fd;
    }

    // Stereo 16-bit, so the file holds four bytes per frame plus its header. Tests pick `frames`
    // from this to land on either side of the size limit.
    std::string wav(const std::string& name, int frames) {
        const fs::path path = dir / name;
        audio_test::writeFile(path, audio_test::wavBytes(audio_test::sine(frames, 2, kRate), 2, kRate));
        return path.string();
    }

    void runFrame() { engine::Director::getInstance()->getScheduler()->update(0.0f); }

    // Runs frames until the answer is in.
    bool waitFor(const PreloadAnswer& answer) {
        return audio_test::waitFor([&] {
            runFrame();
            return answer.called;
        });
    }

    // The callback keeps raw pointers, so the answer and the order list must live until it has
    // run. `tag` shows which request was answered when several share one list.
    AudioPlayerProvider::PreloadCallback recordInto(PreloadAnswer* answer, std::vector<int>* order = nullptr,
                                                    int tag = 0) {
        return [answer, order, tag](bool success, PcmData data) {
            answer->called = true;
            answer->success = success;
            answer->data = std::move(data);
            answer->thread = std::this_thread::get_id();
            if (order) order->push_back(tag);
        };
    }

    fs::path dir;
    GatedFileUtils* files = nullptr;
    // API 26: short files are decoded for the mixer.
    qftest::SdkVersion sdk{26};
    std::unique_ptr<AudioPlayerProvider> provider;
    qftest::LogCapture log;
    std::mutex assetMutex;
    std::vector<std::string> assetRequests;
};

TEST(PlayerProviderSmallFiles, ThresholdsByExtension) {
    struct Case {
        const char* url;
        int length;
        bool small;
    } cases[] = {
        {"a.wav", 500000, true},   {"a.ogg", 500000, false}, {"a.WAV", 500000, false},
        {"a.WAV", 127999, true},   {"a.ogg", 128000, false}, {"a.ogg", 127999, true},
        {"a.mp3", 159999, true},   {"a.mp3", 160000, false}, {"a.wav", 1023999, true},
        {"a.wav", 1024000, false}, {"noext", 127999, true},  {"d.ir/noext", 128000, false},
        {"a.m4a", 127999, true},   {"a.m4a", 128000, false},
    };
    // The limits are exclusive: 1024000 bytes for .wav, 160000 for .mp3 and 128000 for the rest.
    // The extension is matched by case, so a.WAV falls under the general limit and 500000 bytes is
    // too long for it.
    for (const Case& c : cases) {
        AudioPlayerProvider::AudioFileInfo info;
        info.url = c.url;
        info.length = c.length;
        EXPECT_EQ(AudioPlayerProvider::isSmallFile(info), c.small) << c.url << " " << c.length;
    }
}

TEST_F(ProviderTest, FirstPlayOfAShortFileStreamsWhileItsDecodeFillsTheCache) {
    makeProvider();
    const std::string path = wav("short.wav", 4 * kBuffer);
    // With the gate closed the decode cannot finish early, so the first player has to be a
    // streaming one.
    files->setOpen(false);
    IAudioPlayer* first = provider->getAudioPlayer(path);
    ASSERT_NE(dynamic_cast<UrlAudioPlayer*>(first), nullptr);
    // A check with contains empties the captured log, so each line can be looked for only once.
    EXPECT_TRUE(log.contains("preloadEffect (" + path + ") failed"));

    // The first play streams the file to its end while the decode waits.
    std::vector<State> events;
    first->setPlayEventCallback([&](State s) { events.push_back(s); });
    first->play();
    // Six buffers cover the four of the file and leave two for the end to be noticed.
    ASSERT_TRUE(ndk::AudioDevice::pump(6));
    runFrame();
    EXPECT_EQ(events, std::vector<State>{State::OVER});

    // Shows that getAudioPlayer itself started a decode, since nothing has asked for a preload
    // yet.
    ASSERT_TRUE(files->waitForWorkerReads(1));
    files->setOpen(true);
    PreloadAnswer answer;
    // Whether this joins the running decode or finds it in the cache, it must not start another;
    // the read count below checks that.
    provider->preloadEffect(path, recordInto(&answer));
    ASSERT_TRUE(waitFor(answer));
    ASSERT_TRUE(answer.success);
    EXPECT_EQ(answer.data.numFrames, 4 * kBuffer);

    IAudioPlayer* second = provider->getAudioPlayer(path);
    ASSERT_NE(dynamic_cast<PcmAudioPlayer*>(second), nullptr);
    EXPECT_EQ(files->reads(), 1) << "decoded once";
    events.clear();
    second->setPlayEventCallback([&](State s) { events.push_back(s); });
    ndk::AudioDevice::clearCaptured();
    second->play();
    ASSERT_TRUE(ndk::AudioDevice::pump(8));
    // The end of a mixed sound comes back through the scheduler, so frames run until it arrives.
    ASSERT_TRUE(audio_test::waitFor([&] {
        runFrame();
        return !events.empty();
    }));
    EXPECT_EQ(events, std::vector<State>{State::OVER});
    size_t loud = 0;
    for (int16_t v : audio_test::capturedSamples()) loud += v != 0;
    // The sound has 8 * kBuffer values in its two channels. Asking for more than half of them to
    // be non-zero leaves room for the zeros of the sine.
    EXPECT_GT(loud, static_cast<size_t>(4 * kBuffer)) << "the mixer played the cached sound";
}

TEST_F(ProviderTest, ConcurrentPreloadsShareOneDecodeAndAnswerInOrderOnTheRenderingThread) {
    makeProvider();
    const std::string path = wav("twice.wav", 2 * kBuffer);
    files->setOpen(false);
    PreloadAnswer a, b;
    std::vector<int> order;
    // Joined before the second request, so the order 1, 2 is fixed. Coming from another thread, it
    // also shows that the answer goes to the rendering thread and not back to the one that asked.
    std::thread other([&] { provider->preloadEffect(path, recordInto(&a, &order, 1)); });
    other.join();
    ASSERT_TRUE(files->waitForWorkerReads(1));
    provider->preloadEffect(path, recordInto(&b, &order, 2));
    files->setOpen(true);
    ASSERT_TRUE(audio_test::waitFor([&] {
        runFrame();
        return a.called && b.called;
    }));
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_TRUE(a.success && b.success);
    // Compares the shared pointers, not the contents: two equal decodes would fail here.
    EXPECT_EQ(a.data.samples, b.data.samples) << "one decoded buffer";
    EXPECT_EQ(a.thread, std::this_thread::get_id());
    EXPECT_EQ(files->reads(), 1);

    // A cache hit is answered at once, on the calling thread.
    PreloadAnswer c;
    std::thread third([&] { provider->preloadEffect(path, recordInto(&c)); });
    // Taken before the join, because a joined thread no longer has an id.
    const std::thread::id thirdId = third.get_id();
    third.join();
    // No frame has run since the request, so the answer cannot have come through the scheduler.
    EXPECT_TRUE(c.called && c.success);
    EXPECT_EQ(c.thread, thirdId);
}

TEST_F(ProviderTest, LargeInvalidAndBrokenFiles) {
    makeProvider();
    // Large: streams and is never decoded, but the answer still goes through the rendering thread.
    const std::string large = wav("large.wav", 1024000 / 4 + 100);
    PreloadAnswer answer;
    provider->preloadEffect(large, recordInto(&answer));
    // Still unanswered when the call returns, which shows that the answer waits for a frame.
    EXPECT_FALSE(answer.called);
    ASSERT_TRUE(waitFor(answer));
    EXPECT_TRUE(answer.success);
    // Success without samples means that the file can be played, but by streaming.
    EXPECT_FALSE(answer.data.isValid());
    IAudioPlayer* player = provider->getAudioPlayer(large);
    EXPECT_NE(dynamic_cast<UrlAudioPlayer*>(player), nullptr);
    // This player was never started, so no end event will come for it and the test deletes it.
    delete player;

    // Missing.
    EXPECT_EQ(provider->getAudioPlayer((dir / "missing.wav").string()), nullptr);
    EXPECT_TRUE(log.contains("File info is invalid, path: "));
    PreloadAnswer missing;
    provider->preloadEffect((dir / "missing.wav").string(), recordInto(&missing));
    ASSERT_TRUE(waitFor(missing));
    EXPECT_FALSE(missing.success);

    // Broken: the decode fails, nothing is cached, and the next request decodes again.
    const fs::path broken = dir / "broken.wav";
    audio_test::writeFile(broken, "RIFF\x10\0\0\0WAVEjunkjunkjunk");
    for (int attempt = 1; attempt <= 2; ++attempt) {
        PreloadAnswer failed;
        provider->preloadEffect(broken.string(), recordInto(&failed));
        ASSERT_TRUE(waitFor(failed));
        EXPECT_FALSE(failed.success);
        // The count starts from zero here, so neither the large nor the missing file was read by a
        // worker. A remembered failure would leave it at 1 on the second attempt.
        EXPECT_EQ(files->reads(), attempt);
    }
    EXPECT_TRUE(log.contains("decode (" + broken.string() + ") failed!"));

    log.take();
    provider->clearPcmCache(broken.string());
    EXPECT_TRUE(log.contains("AudioPlayerProvider: Couldn't find the pcm cache: (" + broken.string() + ")"));
}

TEST_F(ProviderTest, ClearingTheCacheDecodesAgain) {
    makeProvider();
    const std::string path = wav("again.wav", kBuffer);
    // Round 1 drops this file's entry and round 2 drops them all, so rounds 2 and 3 must each
    // decode again. If either call left the entry in place, the total would fall short of 3.
    for (int round = 1; round <= 3; ++round) {
        PreloadAnswer answer;
        provider->preloadEffect(path, recordInto(&answer));
        ASSERT_TRUE(waitFor(answer));
        ASSERT_TRUE(answer.success);
        if (round == 1) provider->clearPcmCache(path);
        if (round == 2) provider->clearAllPcmCaches();
    }
    EXPECT_EQ(files->reads(), 3);
}

TEST_F(ProviderTest, AssetsAreOpenedWithoutTheirPrefixAndStreamFromTheirDescriptor) {
    // Filler, so that the packed file holds more than the tones. A stream that ignored its start
    // and length could then play the wrong bytes.
    audio_test::writeFile(dir / "assets" / "a_front.bin", std::string(5000, 'x'));
    const std::vector<int16_t> samples = audio_test::sine(3 * kBuffer, 2, kRate);
    audio_test::writeFile(dir / "assets" / "sfx" / "big.ogg",
                          audio_test::wavBytes(audio_test::sine(40000, 2, kRate), 2, kRate));
    audio_test::writeFile(dir / "assets" / "sfx" / "tone.mp3", audio_test::wavBytes(samples, 2, kRate));
    ASSERT_TRUE(ndk::AssetManager::pack((dir / "assets").string(), (dir / "app.pack").string()));
    ASSERT_TRUE(ndk::AssetManager::setPacked((dir / "app.pack").string()));
    sdk.set(16);  // every file streams
    makeProvider();

    IAudioPlayer* player = provider->getAudioPlayer("assets/sfx/big.ogg");
    ASSERT_NE(dynamic_cast<UrlAudioPlayer*>(player), nullptr);
    {
        std::lock_guard<std::mutex> lock(assetMutex);
        // The opener gets the path relative to the asset root, and is asked just once for one
        // player.
        EXPECT_EQ(assetRequests, std::vector<std::string>{"sfx/big.ogg"});
    }
    delete player;

    // A WAV packed under another extension still streams exactly from its range of the packed file.
    player = provider->getAudioPlayer("sfx/tone.mp3");
    ASSERT_NE(player, nullptr);
    std::vector<State> events;
    player->setPlayEventCallback([&](State s) { events.push_back(s); });
    ndk::AudioDevice::clearCaptured();
    player->play();
    ASSERT_TRUE(ndk::AudioDevice::pump(5));
    runFrame();
    EXPECT_EQ(events, std::vector<State>{State::OVER});
    const std::vector<int16_t> out = audio_test::capturedSamples();
    ASSERT_GE(out.size(), samples.size());
    // An exact match from the first captured value: the stream adds no leading silence, and no
    // gain or resampling changes the samples.
    EXPECT_EQ(std::vector<int16_t>(out.begin(), out.begin() + samples.size()), samples);

    EXPECT_EQ(provider->getAudioPlayer("sfx/none.wav"), nullptr);
    EXPECT_TRUE(log.contains("Failed to open file descriptor for 'sfx/none.wav'"));
}

TEST_F(ProviderTest, OldAndroidStreamsEverythingAndPreloadsAnswerAtOnce) {
    sdk.set(16);
    makeProvider();
    const std::string path = wav("old.wav", kBuffer);
    PreloadAnswer answer;
    provider->preloadEffect(path, recordInto(&answer));
    // No frame has run, so the callback was called inside preloadEffect, unlike the large file on
    // newer versions.
    EXPECT_TRUE(answer.called && answer.success) << "answered at once";
    EXPECT_FALSE(answer.data.isValid());
    // Asking twice shows that the first player did not fill a cache: the second one streams as
    // well.
    for (int i = 0; i < 2; ++i) {
        IAudioPlayer* player = provider->getAudioPlayer(path);
        EXPECT_NE(dynamic_cast<UrlAudioPlayer*>(player), nullptr);
        delete player;
    }
    EXPECT_EQ(files->reads(), 0) << "nothing decoded";
    provider->pause();  // no mixer to pause: nothing happens
    provider->resume();
}

TEST_F(ProviderTest, DestroyingTheProviderStopsItsStreams) {
    makeProvider();
    // The samples take 1024040 bytes, over the .wav limit, so the file streams, and two buffers do
    // not reach its end.
    const std::string path = wav("long.wav", 1024000 / 4 + 10);
    IAudioPlayer* player = provider->getAudioPlayer(path);
    ASSERT_NE(player, nullptr);
    std::vector<State> events;
    player->setPlayEventCallback([&](State s) { events.push_back(s); });
    player->play();
    ASSERT_TRUE(ndk::AudioDevice::pump(2));
    provider.reset();
    // The event came during the reset itself, as no frame was run. `events` has to outlive the
    // provider for this, because the callback refers to it.
    EXPECT_EQ(events, std::vector<State>{State::STOPPED});
}

}  // namespace
