// Formats the back end has no reader of its own for go to the platform's OpenSL ES decoder: by absolute
// path or, for package files, by descriptor; its output is measured against the fixtures' sines. Also its
// failures (no descriptor, a source the platform cannot read) and several decodes at once on the pool.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "QfAudioEngine/internal/AudioDecoderSLES.h"
#include "QfAudioEngine/internal/ThreadPool.h"
#include "decoder_test_support.h"
#include "ndk/asset_manager.h"
#include "ndk/opensl_es.h"
#include "support/shared_state.h"

using namespace audiotest;

namespace {

// Each test gets a realized OpenSL ES engine and its own package root. decodeWithPlatform() then
// makes one decoder, runs it, takes its result and log, and destroys it while the engine still
// exists.
class SlesDecoderTest : public qftest::SharedStateTest {
  protected:
    void SetUp() override {
        SharedStateTest::SetUp();
        ASSERT_EQ(slCreateEngine(&_engineObject, 0, nullptr, 0, nullptr, nullptr), SL_RESULT_SUCCESS);
        // An OpenSL ES object hands out interfaces once it is realized. SL_BOOLEAN_FALSE makes the
        // call synchronous, so GetInterface may follow directly.
        ASSERT_EQ((*_engineObject)->Realize(_engineObject, SL_BOOLEAN_FALSE), SL_RESULT_SUCCESS);
        ASSERT_EQ((*_engineObject)->GetInterface(_engineObject, SL_IID_ENGINE, &_engine), SL_RESULT_SUCCESS);
        // addAsset() opens its file without creating folders, so "sounds" has to exist first.
        fs::create_directories(folder.path() / "assets" / "sounds");
        ASSERT_TRUE(ndk::AssetManager::setRoot((folder.path() / "assets").string()));
    }
    void TearDown() override {
        // A fatal failure in SetUp() skips the test body but not TearDown(), so the object can
        // still be null here. Destroying it also ends _engine, which is an interface of it.
        if (_engineObject) (*_engineObject)->Destroy(_engineObject);
        SharedStateTest::TearDown();
    }

    // Package files by descriptor, as the engine front hands them out; remembers the paths asked for.
    internal::FdGetterCallback assetGetter() {
        // The callback holds this fixture by pointer and must not outlive it. It returns a
        // descriptor, with offset and length written through the two pointers, or -1.
        return [this](const std::string& path, off_t* start, off_t* length) {
            {
                std::lock_guard<std::mutex> lock(_askedMutex);
                // Noted before the open, so a path that does not exist is recorded too;
                // NoDescriptorFails relies on that. The lock ends before the asset is opened.
                _asked.push_back(path);
            }
            AAsset* asset = AAssetManager_open(ndk::AssetManager::get(), path.c_str(), AASSET_MODE_UNKNOWN);
            if (!asset) return -1;
            const int fd = AAsset_openFileDescriptor(asset, start, length);
            // The descriptor does not depend on the asset object, so the asset can be closed here.
            // Whoever receives the descriptor has to close it.
            AAsset_close(asset);
            return fd;
        };
    }

    std::string addAsset(const std::string& name, const std::string& bytes) {
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete before the name is returned.
        std::ofstream(folder.path() / "assets" / name, std::ios::binary) << bytes;
        return name;
    }

    Decoded decodeWithPlatform(const std::string& url, int targetRate) {
        Decoded decoded;
        // Capture starts before the decoder is created, so messages from choosing one are in the
        // log as well.
        ndk::AndroidLog::startCapture();
        internal::AudioDecoder* decoder =
            internal::AudioDecoderProvider::createAudioDecoder(_engine, url, 192, targetRate, assetGetter());
        // Proves that the platform's decoder was chosen; a null pointer fails the cast too. The
        // check is not fatal, so capture is still stopped below.
        EXPECT_NE(dynamic_cast<internal::AudioDecoderSLES*>(decoder), nullptr) << url;
        if (decoder) {
            decoded.ok = decoder->start();
            // Fetched after a failed start as well, so a test can check that the result is
            // invalid, and before the decoder is destroyed.
            decoded.data = decoder->getResult();
            internal::AudioDecoderProvider::destroyAudioDecoder(&decoder);
        }
        decoded.log = ndk::AndroidLog::takeCaptured();
        ndk::AndroidLog::stopCapture();
        return decoded;
    }

    std::vector<std::string> asked() {
        std::lock_guard<std::mutex> lock(_askedMutex);
        return _asked;
    }

    TempFolder folder;
    SLEngineItf _engine = nullptr;

  private:
    SLObjectItf _engineObject = nullptr;
    std::mutex _askedMutex;
    std::vector<std::string> _asked;
};

TEST_F(SlesDecoderTest, AnUpperCaseOggByAbsolutePathDecodesThroughThePlatform) {
    // The bytes are the ordinary fixture's. The upper-case extension alone sends the file to the
    // platform's decoder.
    const std::string path = folder.write("sine.OGG", readAll(fixture("sine_stereo_44100.ogg")));
    const Decoded decoded = decodeWithPlatform(path, 44100);
    ASSERT_TRUE(decoded.ok) << decoded.logText();
    EXPECT_TRUE(asked().empty()) << "absolute paths need no descriptor";
    EXPECT_EQ(decoded.data.numChannels, 2);
    EXPECT_EQ(decoded.data.sampleRate, 44100);
    EXPECT_EQ(decoded.data.bitPerSample, 16);
    EXPECT_EQ(decoded.data.channelMask, 3);
    EXPECT_EQ(decoded.data.endianness, 2);
    EXPECT_NEAR(decoded.data.duration, 0.5f, 0.01f);
    // Whole buffers of 192 frames: the last one ends in zeros.
    EXPECT_GE(decoded.data.numFrames, 22050);
    // 0.5 s at 44100 Hz is 22050 frames, which fill 114 buffers of 192 and part of another: 115 *
    // 192 = 22080 frames.
    EXPECT_LT(decoded.data.numFrames, 22050 + 192);
    // The size counts bytes: two channels of two bytes make 4 per frame.
    EXPECT_EQ(decoded.data.samples->size(), static_cast<size_t>(decoded.data.numFrames) * 4);
    const std::vector<int16_t> samples = samplesOf(*decoded.data.samples);
    EXPECT_GT(sineCorrelation(samples, 2, 0, 440, 44100, 0), 0.999);
    // The right channel carries another tone than the left, so swapped or mixed channels would
    // fail.
    EXPECT_GT(sineCorrelation(samples, 2, 1, 660, 44100, 0), 0.999);
    EXPECT_TRUE(decoded.logged("Original audio info: numChannels: 2, sampleRate: 44100"))
        << decoded.logText();
}

TEST_F(SlesDecoderTest, APackageFileGoesByDescriptorAndIsMadeStereoAtTheDeviceRate) {
    addAsset("sounds/sine.MP3", readAll(fixture("sine_mono_22050.mp3")));
    const Decoded decoded = decodeWithPlatform("assets/sounds/sine.MP3", 44100);
    ASSERT_TRUE(decoded.ok) << decoded.logText();
    // The getter is asked once, and for the path without its "assets/" prefix.
    EXPECT_EQ(asked(), (std::vector<std::string>{"sounds/sine.MP3"}));
    EXPECT_EQ(decoded.data.numChannels, 2);
    EXPECT_EQ(decoded.data.sampleRate, 44100);
    EXPECT_GE(decoded.data.numFrames, 2 * 11025);
    // 0.5 s at 22050 Hz is 11025 frames, doubled by the change to 44100 Hz. The slack of two
    // buffers and 1152 frames is counted at the source rate, so it doubles too: the limit is
    // 25122.
    EXPECT_LT(decoded.data.numFrames, 2 * (11025 + 192 * 2 + 1152));
    const std::vector<int16_t> samples = samplesOf(*decoded.data.samples);
    // A mono source must give equal left and right samples. The fatal check stops at the first
    // difference instead of reporting thousands.
    for (size_t i = 0; i < samples.size(); i += 2) ASSERT_EQ(samples[i], samples[i + 1]) << i;
    EXPECT_GT(sineCorrelation(samples, 2, 0, 440, 44100, 8), 0.99);
}

TEST_F(SlesDecoderTest, NoDescriptorFails) {
    const Decoded decoded = decodeWithPlatform("sounds/missing.m4a", 44100);
    EXPECT_FALSE(decoded.ok);
    EXPECT_EQ(asked(), (std::vector<std::string>{"sounds/missing.m4a"}));
    EXPECT_TRUE(decoded.logged("Failed to open file descriptor for 'sounds/missing.m4a'"))
        << decoded.logText();
    EXPECT_TRUE(decoded.logged("decodeToPcm (sounds/missing.m4a) failed!"));
}

TEST_F(SlesDecoderTest, ASourceThePlatformCannotReadFailsAtPrefetch) {
    // The file exists and its path is absolute, so the failure comes from the content and not from
    // opening it.
    const std::string path = folder.write("noise.xyz", std::string(5000, '\x11'));
    const Decoded decoded = decodeWithPlatform(path, 44100);
    EXPECT_FALSE(decoded.ok);
    EXPECT_TRUE(decoded.logged("Failure to prefetch data in time, exiting")) << decoded.logText();
    EXPECT_FALSE(decoded.data.isValid());
}

TEST_F(SlesDecoderTest, SeveralDecodesRunAtOnceOnThePool) {
    const std::string ogg = folder.write("a.OGG", readAll(fixture("sine_stereo_44100.ogg")));
    const std::string mp3 = folder.write("b.MP3", readAll(fixture("sine_stereo_44100.mp3")));
    std::unique_ptr<internal::ThreadPool> pool(internal::ThreadPool::newCachedThreadPool(1, 8, 5.0f, 2, 2));
    std::vector<std::future<int>> frames;
    for (int i = 0; i < 8; ++i) {
        // A std::promise cannot be copied; sharing it lets the task that holds it be copied.
        auto promise = std::make_shared<std::promise<int>>();
        frames.push_back(promise->get_future());
        const std::string url = i % 2 ? mp3 : ogg;
        pool->pushTask([this, url, promise](int) {
            internal::AudioDecoder* decoder =
                internal::AudioDecoderProvider::createAudioDecoder(_engine, url, 192, 48000, nullptr);
            // A missing decoder or a failed start is reported as -1, which the lower bound below
            // rejects on the test's thread.
            const bool ok = decoder && decoder->start();
            promise->set_value(ok ? decoder->getResult().numFrames : -1);
            internal::AudioDecoderProvider::destroyAudioDecoder(&decoder);
        });
    }
    for (auto& future : frames) {
        // Waiting with a limit before get() turns a stuck decode into a failure instead of a hang.
        ASSERT_EQ(future.wait_for(std::chrono::seconds(60)), std::future_status::ready);
        const int count = future.get();
        // 0.5 s at the 48000 Hz device rate.
        EXPECT_GE(count, 24000 - 8);
        EXPECT_LT(count, 24000 + 2 * 192 + 1300);
    }
}

}  // namespace
