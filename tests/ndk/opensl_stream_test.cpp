// The streaming player on the pumped device, from a path, from an asset's range of a packed file and from
// a whole file's descriptor: the PCM captured exactly, the head at the end, loops, seeks, volume,
// position events, Ogg and MP3 at other rates, and sources that cannot be played.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio_test_support.h"
#include "ndk/asset_manager.h"
#include "ndk/audio_device.h"
#include "ndk/opensl_es.h"

using namespace audio_test;
using ndk::AudioDevice;

namespace {

// What the callbacks of one player reported. They run on the device's thread while the test's
// thread reads, so the vectors may be touched only under the mutex.
struct Events {
    std::mutex mutex;
    std::vector<SLuint32> play;
    // Filled together with prefetchStatus, so the same index in both belongs to the same callback.
    std::vector<SLuint32> prefetch;
    std::vector<SLuint32> prefetchStatus;  // the status each prefetch callback saw
    std::atomic<bool> offDeviceThread{false};
    std::thread::id testThread = std::this_thread::get_id();

    // The test calls pump() from its own thread, yet callbacks must not arrive there. The flag
    // stays set after the first violation.
    void checkThread() {
        if (!AudioDevice::onDeviceThread() || std::this_thread::get_id() == testThread)
            offDeviceThread = true;
    }
    static void onPlay(SLPlayItf, void* context, SLuint32 event) {
        auto* self = static_cast<Events*>(context);
        self->checkThread();
        std::lock_guard<std::mutex> lock(self->mutex);
        self->play.push_back(event);
    }
    static void onPrefetch(SLPrefetchStatusItf caller, void* context, SLuint32 event) {
        auto* self = static_cast<Events*>(context);
        self->checkThread();
        // Asked for inside the callback, because the status at that moment is what the back end
        // would act on; a later query could give another answer.
        SLuint32 status = 0;
        (*caller)->GetPrefetchStatus(caller, &status);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->prefetch.push_back(event);
        self->prefetchStatus.push_back(status);
    }
    // Takes the mutex itself, so it must not be called with the mutex held: std::mutex is not
    // recursive and the thread would block on itself.
    size_t count(SLuint32 event) {
        std::lock_guard<std::mutex> lock(mutex);
        return static_cast<size_t>(std::count(play.begin(), play.end(), event));
    }
};

// Positive-going zero crossings per second of one channel.
double frequency(const std::vector<int16_t>& interleaved, int channel, size_t first, size_t frames,
                 int rate) {
    int crossings = 0;
    // Starts one frame late, as each frame is compared with the one before it. The data must be
    // stereo, hence the step of 2. A 440 Hz tone over 14400 frames at 48000 Hz gives 132
    // crossings, and 132 * 48000 / 14400 is 440 again.
    for (size_t n = first + 1; n < first + frames; ++n)
        if (interleaved[(n - 1) * 2 + channel] < 0 && interleaved[n * 2 + channel] >= 0) ++crossings;
    return crossings * static_cast<double>(rate) / static_cast<double>(frames);
}

class StreamTest : public AudioDeviceTest {
  protected:
    void SetUp() override {
        AudioDeviceTest::SetUp();
        dir = tempDir(testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    void TearDown() override {
        // Players are gone before their files are. The events member lasts longer still, as it is
        // destroyed with the fixture.
        AudioDeviceTest::TearDown();
        fs::remove_all(dir);
    }

    // The order matters: StreamSourceTest casts its parameters 0, 1 and 2 to these values and
    // names its cases by the same numbers.
    enum class Via { Uri, AssetFd, FileFd };

    // A realised streaming player of the file, reached the given way, with its callbacks going to events.
    SLObjectItf open(const fs::path& file, Via via = Via::Uri) {
        // Returns null when no player could be made, so callers assert on the result before using
        // the interface pointers. Each call overwrites those pointers, which then refer to the
        // newest player only.
        SLObjectItf player = nullptr;
        if (via == Via::Uri) {
            player = streamPlayer(file);
        } else {
            int fd = -1;
            off_t start = 0, length = -1;
            if (via == Via::AssetFd) {
                // Another asset in front, so the sound starts well inside the packed file.
                writeFile(dir / "assets" / "a_first.bin", std::string(1000, 'x'));
                fs::create_directories(dir / "assets" / "sounds");
                fs::copy_file(file, dir / "assets" / "sounds" / file.filename(),
                              fs::copy_options::overwrite_existing);
                EXPECT_TRUE(ndk::AssetManager::pack((dir / "assets").string(), (dir / "app.pack").string()));
                EXPECT_TRUE(ndk::AssetManager::setPacked((dir / "app.pack").string()));
                AAsset* asset =
                    AAssetManager_open(ndk::AssetManager::get(),
                                       ("sounds/" + file.filename().string()).c_str(), AASSET_MODE_UNKNOWN);
                EXPECT_NE(asset, nullptr);
                if (!asset) return nullptr;
                // Fills in where the asset lies within the packed file. Without this range the
                // player would start reading at the first asset.
                fd = AAsset_openFileDescriptor(asset, &start, &length);
                AAsset_close(asset);
                // More than the 1000 bytes of the other asset must lie before the sound, otherwise
                // the case would not test the offset.
                EXPECT_GT(start, 1000);
            } else {
                // The plain file from its beginning; the length is left to the player through the
                // USE_FILE_SIZE constant below.
                fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
            }
            EXPECT_GE(fd, 0);
            SLDataLocator_AndroidFD locator = {
                SL_DATALOCATOR_ANDROIDFD, fd, start,
                via == Via::FileFd ? SL_DATALOCATOR_ANDROIDFD_USE_FILE_SIZE : length};
            player = streamPlayer(&locator);
            ::close(fd);  // the player reads through its own descriptor
        }
        if (!player) return nullptr;
        play = getInterface<SLPlayItf>(player, SL_IID_PLAY);
        seek = getInterface<SLSeekItf>(player, SL_IID_SEEK);
        volume = getInterface<SLVolumeItf>(player, SL_IID_VOLUME);
        prefetch = getInterface<SLPrefetchStatusItf>(player, SL_IID_PREFETCHSTATUS);
        // Callbacks and masks are set while the player is still stopped, so the first event after
        // a state change is not missed. Only the head-at-end event is enabled for playing; a test
        // that wants others has to widen the mask.
        EXPECT_EQ((*play)->RegisterCallback(play, &Events::onPlay, &events), SL_RESULT_SUCCESS);
        EXPECT_EQ((*play)->SetCallbackEventsMask(play, SL_PLAYEVENT_HEADATEND), SL_RESULT_SUCCESS);
        EXPECT_EQ((*prefetch)->RegisterCallback(prefetch, &Events::onPrefetch, &events), SL_RESULT_SUCCESS);
        EXPECT_EQ((*prefetch)->SetCallbackEventsMask(
                      prefetch, SL_PREFETCHEVENT_STATUSCHANGE | SL_PREFETCHEVENT_FILLLEVELCHANGE),
                  SL_RESULT_SUCCESS);
        return player;
    }

    // Writes the samples as a WAV file into the test's directory and returns its path, ready for
    // open().
    fs::path wav(const std::string& name, const std::vector<int16_t>& samples, int channels, int rate) {
        const fs::path path = dir / name;
        writeFile(path, wavBytes(samples, channels, rate));
        return path;
    }

    SLmillisecond position() {
        SLmillisecond ms = 0;
        EXPECT_EQ((*play)->GetPosition(play, &ms), SL_RESULT_SUCCESS);
        return ms;
    }
    SLuint32 playState() {
        SLuint32 state = 0;
        EXPECT_EQ((*play)->GetPlayState(play, &state), SL_RESULT_SUCCESS);
        return state;
    }

    fs::path dir;
    Events events;
    // These four belong to the player of the last open() and are invalid once it is destroyed.
    SLPlayItf play = nullptr;
    SLSeekItf seek = nullptr;
    SLVolumeItf volume = nullptr;
    SLPrefetchStatusItf prefetch = nullptr;
};

// Runs each of its tests once per way of reaching the file, so all three must behave alike.
class StreamSourceTest : public StreamTest, public testing::WithParamInterface<int> {
  protected:
    Via via() const { return static_cast<Via>(GetParam()); }
};

// A whole number of device buffers, so the last sample fills the last buffer and the end falls on
// a buffer boundary.
const int kFrames = 14400;  // 0.3 s, 75 device buffers

TEST_P(StreamSourceTest, PlaysTheFileExactlyAndReportsTheHeadAtItsEnd) {
    const std::vector<int16_t> samples = sine(kFrames, 2, kRate);
    ASSERT_NE(open(wav("tone.wav", samples, 2, kRate), via()), nullptr);
    SLmillisecond duration = 0;
    ASSERT_EQ((*play)->GetDuration(play, &duration), SL_RESULT_SUCCESS);
    EXPECT_EQ(duration, SL_TIME_UNKNOWN) << "not prefetched yet";

    ASSERT_EQ((*play)->SetPlayState(play, SL_PLAYSTATE_PLAYING), SL_RESULT_SUCCESS);
    // Stops one buffer short of the end, after 74 of 75, to show that the event does not come
    // early.
    ASSERT_TRUE(AudioDevice::pump(kFrames / kBuffer - 1));
    EXPECT_EQ(events.count(SL_PLAYEVENT_HEADATEND), 0u);
    ASSERT_TRUE(AudioDevice::pump(3));
    const std::vector<int16_t> out = capturedSamples();
    // 74 and 3 make 77 buffers, or 29568 samples. The first 28800 are the file, the remaining two
    // buffers must be silent.
    ASSERT_EQ(out.size(), static_cast<size_t>(kFrames / kBuffer + 2) * kBuffer * 2);
    EXPECT_EQ(std::vector<int16_t>(out.begin(), out.begin() + samples.size()), samples);
    EXPECT_EQ(std::vector<int16_t>(out.begin() + samples.size(), out.end()),
              std::vector<int16_t>(out.size() - samples.size(), 0));

    EXPECT_EQ(events.count(SL_PLAYEVENT_HEADATEND), 1u);
    EXPECT_EQ(playState(), SL_PLAYSTATE_PAUSED) << "paused at the end";
    // The head stays at the end, 14400 frames or 300 ms, although the device was pumped two
    // buffers further.
    EXPECT_EQ(position(), 300u);
    ASSERT_EQ((*play)->GetDuration(play, &duration), SL_RESULT_SUCCESS);
    EXPECT_EQ(duration, 300u);
    {
        std::lock_guard<std::mutex> lock(events.mutex);
        // Although both event kinds are enabled, they must arrive as one callback with both bits
        // set.
        ASSERT_EQ(events.prefetch.size(), 1u);
        EXPECT_EQ(events.prefetch[0], SL_PREFETCHEVENT_STATUSCHANGE | SL_PREFETCHEVENT_FILLLEVELCHANGE);
        EXPECT_EQ(events.prefetchStatus[0], SL_PREFETCHSTATUS_SUFFICIENTDATA);
    }
    SLpermille level = 0;
    EXPECT_EQ((*prefetch)->GetFillLevel(prefetch, &level), SL_RESULT_SUCCESS);
    EXPECT_EQ(level, 1000);
    EXPECT_FALSE(events.offDeviceThread.load());
}

TEST_P(StreamSourceTest, LoopsWithoutAGapAndWithoutAnEnd) {
    // 5000 frames are 26 buffers and 8 frames, so the jump back to the start falls inside a
    // buffer, where a gap or a repeated frame would show.
    const int frames = 5000;  // not a whole number of device buffers
    const std::vector<int16_t> samples = sine(frames, 2, kRate);
    ASSERT_NE(open(wav("loop.wav", samples, 2, kRate), via()), nullptr);
    ASSERT_EQ((*seek)->SetLoop(seek, SL_BOOLEAN_TRUE, 0, SL_TIME_UNKNOWN), SL_RESULT_SUCCESS);
    ASSERT_EQ((*play)->SetPlayState(play, SL_PLAYSTATE_PLAYING), SL_RESULT_SUCCESS);
    // 15000 / 192 gives 78 buffers, or 14976 frames: two full passes and almost all of a third.
    const int buffers = 3 * frames / kBuffer;
    ASSERT_TRUE(AudioDevice::pump(buffers));
    const std::vector<int16_t> out = capturedSamples();
    // Index modulo length: the sample after the last one of the file must be the first one again.
    for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], samples[i % samples.size()]) << i;
    EXPECT_EQ(events.count(SL_PLAYEVENT_HEADATEND), 0u);
    EXPECT_EQ(playState(), SL_PLAYSTATE_PLAYING);
    // Counted within the current pass: 14976 % 5000 is 4976 frames, which gives 103 ms.
    EXPECT_EQ(position(), static_cast<SLmillisecond>((buffers * kBuffer % frames) * 1000 / kRate));

    // Loop off: it ends at the end of the pass under way.
    ASSERT_EQ((*seek)->SetLoop(seek, SL_BOOLEAN_FALSE, 0, SL_TIME_UNKNOWN), SL_RESULT_SUCCESS);
    // Only 24 frames of the pass are left, so the end comes in the first of these 27 buffers. The
    // others would reveal a second end event.
    ASSERT_TRUE(AudioDevice::pump(frames / kBuffer + 1));
    EXPECT_EQ(events.count(SL_PLAYEVENT_HEADATEND), 1u);
}

TEST_P(StreamSourceTest, SeeksToTheExactFrame) {
    const std::vector<int16_t> samples = sine(kFrames, 2, kRate);
    ASSERT_NE(open(wav("seek.wav", samples, 2, kRate), via()), nullptr);
    ASSERT_EQ((*seek)->SetPosition(seek, 100, SL_SEEKMODE_ACCURATE), SL_RESULT_SUCCESS);
    // The new position is visible at once, before anything has played.
    EXPECT_EQ(position(), 100u);
    ASSERT_EQ((*play)->SetPlayState(play, SL_PLAYSTATE_PLAYING), SL_RESULT_SUCCESS);
    ASSERT_TRUE(AudioDevice::pump(4));
    std::vector<int16_t> out = capturedSamples();
    // 100 ms are 4800 frames at 48000 Hz, times 2 for the interleaved channels.
    const size_t at100 = 4800 * 2;
    EXPECT_EQ(out, std::vector<int16_t>(samples.begin() + at100, samples.begin() + at100 + out.size()));
    // Four buffers are 768 frames, so the head is at 5568 frames, or 116 ms.
    EXPECT_EQ(position(), static_cast<SLmillisecond>((4800 + 4 * kBuffer) * 1000 / kRate));

    // Back, while playing.
    ASSERT_EQ((*seek)->SetPosition(seek, 50, SL_SEEKMODE_FAST), SL_RESULT_SUCCESS);
    // Drops what was captured before the seek. Nothing is pumped between the two calls, so the
    // next captured sample is the first one after the jump.
    AudioDevice::clearCaptured();
    ASSERT_TRUE(AudioDevice::pump(2));
    out = capturedSamples();
    const size_t at50 = 2400 * 2;
    // The fast mode has to land on the exact frame here too.
    EXPECT_EQ(out, std::vector<int16_t>(samples.begin() + at50, samples.begin() + at50 + out.size()));

    // Past the end: the end.
    ASSERT_EQ((*seek)->SetPosition(seek, 5000, SL_SEEKMODE_ACCURATE), SL_RESULT_SUCCESS);
    // 5000 ms is beyond the 300 ms of the file, so the position is limited to its length instead
    // of being refused.
    EXPECT_EQ(position(), 300u);
    ASSERT_TRUE(AudioDevice::pump(1));
    // The player was still playing, so the next buffer finds the head at the end and reports it as
    // usual.
    EXPECT_EQ(events.count(SL_PLAYEVENT_HEADATEND), 1u);
}

// The parameters are the numeric values of Via; the names must follow the same order.
INSTANTIATE_TEST_SUITE_P(
    Sources, StreamSourceTest, testing::Values(0, 1, 2), [](const testing::TestParamInfo<int>& i) {
        return std::string(i.param == 0 ? "Uri" : i.param == 1 ? "AssetDescriptor" : "FileDescriptor");
    });

TEST_F(StreamTest, PlayingAgainAfterTheEndOrAStopStartsOver) {
    const int frames = 3 * kBuffer;
    const std::vector<int16_t> samples = sine(frames, 2, kRate);
    ASSERT_NE(open(wav("again.wav", samples, 2, kRate)), nullptr);
    ASSERT_EQ((*play)->SetPlayState(play, SL_PLAYSTATE_PLAYING), SL_RESULT_SUCCESS);
    // Three buffers of sound and one of silence, which leaves the player paused at its end.
    ASSERT_TRUE(AudioDevice::pump(4));
    ASSERT_EQ(events.count(SL_PLAYEVENT_HEADATEND), 1u);
    ASSERT_EQ((*play)->SetPlayState(play, SL_PLAYSTATE_PLAYING), SL_RESULT_SUCCESS);
    // Two of the three buffers only, so the stop that follows interrupts a pass.
    ASSERT_TRUE(AudioDevice::pump(2));
    ASSERT_EQ((*play)->SetPlayState(play, SL_PLAYSTATE_STOPPED), SL_RESULT_SUCCESS);
    // Stopping rewinds, unlike pausing at the end, where the head stays put.
    EXPECT_EQ(position(), 0u);
    ASSERT_TRUE(AudioDevice::pump(1));  // stopped: silence
    ASSERT_EQ((*play)->SetPlayState(play, SL_PLAYSTATE_PLAYING), SL_RESULT_SUCCESS);
    ASSERT_TRUE(AudioDevice::pump(1));

    const std::vector<int16_t> out = capturedSamples();
    const size_t buffer = kBuffer * 2;
    // Built up in the order of the pumps: 3 buffers of sound, 1 silent, 2 of sound, 1 silent, 1 of
    // sound, eight in all. A restart from the wrong place would shift the rest.
    std::vector<int16_t> expected(samples);
    expected.resize(expected.size() + buffer, 0);                                    // end of the first pass
    expected.insert(expected.end(), samples.begin(), samples.begin() + 2 * buffer);  // again
    expected.resize(expected.size() + buffer, 0);                                    // stopped
    expected.insert(expected.end(), samples.begin(), samples.begin() + buffer);      // from the start
    EXPECT_EQ(out, expected);
}

TEST_F(StreamTest, VolumeAndMuteScaleTheStream) {
    // A large amplitude makes the rounding error of 1 small against the signal.
    const std::vector<int16_t> samples = sine(kFrames, 2, kRate, 20000.0);
    ASSERT_NE(open(wav("volume.wav", samples, 2, kRate)), nullptr);
    // Levels are in millibels: -602 is -6.02 dB, and 10 to the power of -6.02 / 20 is 0.50003, the
    // factor checked below.
    ASSERT_EQ((*volume)->SetVolumeLevel(volume, -602), SL_RESULT_SUCCESS);
    ASSERT_EQ((*play)->SetPlayState(play, SL_PLAYSTATE_PLAYING), SL_RESULT_SUCCESS);
    ASSERT_TRUE(AudioDevice::pump(5));
    // The mute has to act from the very next buffer, so five buffers are halved and the sixth is
    // all zeros.
    ASSERT_EQ((*volume)->SetMute(volume, SL_BOOLEAN_TRUE), SL_RESULT_SUCCESS);
    ASSERT_TRUE(AudioDevice::pump(1));
    const std::vector<int16_t> out = capturedSamples();
    const size_t halved = 5 * kBuffer * 2;
    for (size_t i = 0; i < halved; ++i) ASSERT_NEAR(out[i], samples[i] * 0.50003, 1.0) << i;
    EXPECT_EQ(std::vector<int16_t>(out.begin() + halved, out.end()), std::vector<int16_t>(kBuffer * 2, 0));
}

TEST_F(StreamTest, ReportsTheMarkerAndNewPositions) {
    ASSERT_NE(open(wav("events.wav", sine(kFrames, 2, kRate), 2, kRate)), nullptr);
    ASSERT_EQ((*play)->SetMarkerPosition(play, 120), SL_RESULT_SUCCESS);
    ASSERT_EQ((*play)->SetPositionUpdatePeriod(play, 100), SL_RESULT_SUCCESS);
    SLmillisecond marker = 0;
    ASSERT_EQ((*play)->GetMarkerPosition(play, &marker), SL_RESULT_SUCCESS);
    EXPECT_EQ(marker, 120u);
    // Replaces the mask set in open(), which let only the head-at-end event through.
    ASSERT_EQ((*play)->SetCallbackEventsMask(
                  play, SL_PLAYEVENT_HEADATEND | SL_PLAYEVENT_HEADATMARKER | SL_PLAYEVENT_HEADATNEWPOS),
              SL_RESULT_SUCCESS);
    ASSERT_EQ((*play)->SetPlayState(play, SL_PLAYSTATE_PLAYING), SL_RESULT_SUCCESS);
    ASSERT_TRUE(AudioDevice::pump(kFrames / kBuffer + 1));
    std::lock_guard<std::mutex> lock(events.mutex);
    // In order of time: 100 ms, the marker at 120 ms, 200 ms, 300 ms. The last update falls on the
    // end of the file and must still be reported, before the end event.
    EXPECT_EQ(events.play, (std::vector<SLuint32>{SL_PLAYEVENT_HEADATNEWPOS, SL_PLAYEVENT_HEADATMARKER,
                                                  SL_PLAYEVENT_HEADATNEWPOS, SL_PLAYEVENT_HEADATNEWPOS,
                                                  SL_PLAYEVENT_HEADATEND}));
}

// A fixture with the format it was encoded in and how far its reported duration may be off.
struct CodecCase {
    const char* file;
    int rate;
    int channels;
    double durationSlack;  // ms
};

void PrintTo(const CodecCase& c, std::ostream* os) {
    *os << c.file;
}

class StreamCodecTest : public StreamTest, public testing::WithParamInterface<CodecCase> {};

// Compressed files at other rates reach the device at its rate: the same length and the same pitch.
TEST_P(StreamCodecTest, PlaysAtTheDeviceRate) {
    const CodecCase& c = GetParam();
    ASSERT_NE(open(fixture(c.file)), nullptr);
    ASSERT_EQ((*play)->SetPlayState(play, SL_PLAYSTATE_PLAYING), SL_RESULT_SUCCESS);
    // One buffer is enough for the prefetch to be over, after which the duration is known.
    ASSERT_TRUE(AudioDevice::pump(1));
    SLmillisecond duration = 0;
    ASSERT_EQ((*play)->GetDuration(play, &duration), SL_RESULT_SUCCESS);
    // The container's own figure: for MP3 it includes the encoder's delay and padding.
    EXPECT_NEAR(duration, 500.0, c.durationSlack);
    // Half a second takes 125 buffers at the device's rate. The limit of 200 more lets a player
    // that never ends fail the assertion below instead of pumping forever.
    for (int i = 0; i < 200 && events.count(SL_PLAYEVENT_HEADATEND) == 0; ++i)
        ASSERT_TRUE(AudioDevice::pump(1));
    ASSERT_EQ(events.count(SL_PLAYEVENT_HEADATEND), 1u);

    const std::vector<int16_t> out = capturedSamples();
    // Trailing zeros do not count, so neither the silence after the end nor the padding of the
    // last buffer lengthens the result.
    size_t last = 0;  // frames up to the last sound
    for (size_t n = 0; n < out.size() / 2; ++n)
        if (out[n * 2] != 0 || out[n * 2 + 1] != 0) last = n + 1;
    // 24000 frames, give or take 2400. Without the conversion, 22050 Hz material would come out at
    // less than half that length.
    EXPECT_NEAR(static_cast<double>(last), 0.5 * kRate, 0.05 * kRate);
    // Measures 14400 frames from frame 4800 on, that is from 0.1 s to 0.4 s, clear of both ends. A
    // single crossing is worth 3.3 Hz here.
    const size_t window = static_cast<size_t>(0.3 * kRate);
    const size_t first = static_cast<size_t>(0.1 * kRate);
    EXPECT_NEAR(frequency(out, 0, first, window, kRate), 440.0, 8.0);
    // The stereo fixtures carry 660 Hz on the right, so swapped or mixed channels would be
    // noticed. A mono file has its 440 Hz on both.
    EXPECT_NEAR(frequency(out, 1, first, window, kRate), c.channels == 1 ? 440.0 : 660.0, 8.0);
    if (c.channels == 1) {
        // Mono must reach both sides of the stereo output sample for sample, not merely at the
        // same pitch.
        for (size_t n = 0; n < out.size() / 2; ++n) ASSERT_EQ(out[n * 2], out[n * 2 + 1]) << n;
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, StreamCodecTest,
                         testing::Values(CodecCase{"sine_mono_22050.ogg", 22050, 1, 5},
                                         CodecCase{"sine_stereo_44100.ogg", 44100, 2, 5},
                                         CodecCase{"sine_mono_22050.mp3", 22050, 1, 90},
                                         CodecCase{"sine_stereo_44100.mp3", 44100, 2, 90}),
                         [](const testing::TestParamInfo<CodecCase>& i) {
                             // Parameter names may hold only letters, digits and underscores, so
                             // sine_mono_22050.ogg becomes sine_mono_22050_ogg.
                             std::string name = i.param.file;
                             for (char& ch : name)
                                 if (ch == '.') ch = '_';
                             return name;
                         });

TEST_F(StreamTest, SeeksInsideACompressedFile) {
    ASSERT_NE(open(fixture("sine_stereo_44100.ogg")), nullptr);
    ASSERT_EQ((*seek)->SetPosition(seek, 400, SL_SEEKMODE_ACCURATE), SL_RESULT_SUCCESS);
    ASSERT_EQ((*play)->SetPlayState(play, SL_PLAYSTATE_PLAYING), SL_RESULT_SUCCESS);
    // 100 ms remain after the seek, which is 25 buffers; 30 carry the player past its end.
    ASSERT_TRUE(AudioDevice::pump(30));
    ASSERT_EQ(events.count(SL_PLAYEVENT_HEADATEND), 1u);
    const std::vector<int16_t> out = capturedSamples();
    size_t last = 0;
    for (size_t n = 0; n < out.size() / 2; ++n)
        if (out[n * 2] != 0) last = n + 1;
    // 4800 frames, within 480. A seek that was ignored would leave about 24000.
    EXPECT_NEAR(static_cast<double>(last), 0.1 * kRate, 0.01 * kRate) << "the last 100 ms";
}

// A source that cannot be opened or decoded fails its prefetch: underflow at fill level 0, reported with
// both event bits, and the player stays silent without reaching an end.
TEST_F(StreamTest, SourcesThatCannotPlayFailTheirPrefetch) {
    struct Case {
        const char* what;
        std::string bytes;  // written to the file; none for a missing file
        bool missing;
    };
    // The failures differ in kind: nothing to open, content of no known format, a WAV file cut to
    // 40 bytes, which is less than the 44 of a plain PCM header, and no content at all.
    const Case cases[] = {
        {"a missing file", "", true},
        {"random bytes", std::string("\x13\x37\xC0\xDE garbage that is no sound at all \x01\x02\x03"), false},
        {"a WAV header without data", wavBytes({}, 2, kRate).substr(0, 40), false},
        {"an empty file", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Fresh for every case, so the counts start at zero. It dies at the end of the loop body,
        // so the player that points to it has to be destroyed before that.
        Events local;
        const fs::path path = dir / "broken.bin";
        // Removes what the previous case wrote, so the missing file is really missing.
        fs::remove(path);
        if (!c.missing) writeFile(path, c.bytes);
        SLObjectItf player = open(path);
        // Even a missing file yields a realised player. The failure appears only in the prefetch.
        ASSERT_NE(player, nullptr);
        // Sends the callbacks to the local record instead of the fixture's, before playing can
        // trigger any.
        ASSERT_EQ((*play)->RegisterCallback(play, &Events::onPlay, &local), SL_RESULT_SUCCESS);
        ASSERT_EQ((*prefetch)->RegisterCallback(prefetch, &Events::onPrefetch, &local), SL_RESULT_SUCCESS);
        ASSERT_EQ((*play)->SetPlayState(play, SL_PLAYSTATE_PLAYING), SL_RESULT_SUCCESS);
        AudioDevice::clearCaptured();
        ASSERT_TRUE(AudioDevice::pump(3));
        {
            std::lock_guard<std::mutex> lock(local.mutex);
            ASSERT_EQ(local.prefetch.size(), 1u);
            EXPECT_EQ(local.prefetch[0], SL_PREFETCHEVENT_STATUSCHANGE | SL_PREFETCHEVENT_FILLLEVELCHANGE);
            EXPECT_EQ(local.prefetchStatus[0], SL_PREFETCHSTATUS_UNDERFLOW);
            // The end event is enabled by open(), so an empty list means that no end was reported.
            EXPECT_TRUE(local.play.empty());
        }
        // Starts at 1, so the 0 expected below must have been written by the call.
        SLpermille level = 1;
        EXPECT_EQ((*prefetch)->GetFillLevel(prefetch, &level), SL_RESULT_SUCCESS);
        EXPECT_EQ(level, 0);
        // Three pumped buffers are still captured, as silence: a failed source does not stop the
        // device.
        EXPECT_EQ(capturedSamples(), std::vector<int16_t>(3 * kBuffer * 2, 0));
        EXPECT_FALSE(local.offDeviceThread.load());
        destroy(player);
    }
}

TEST_F(StreamTest, CreationChecksSourcesAndInterfaces) {
    SLDataLocator_OutputMix out = {SL_DATALOCATOR_OUTPUTMIX, mixObject};
    SLDataSink sink = {&out, nullptr};
    SLDataFormat_MIME mime = {SL_DATAFORMAT_MIME, nullptr, SL_CONTAINERTYPE_UNSPECIFIED};
    const SLInterfaceID ids[] = {SL_IID_SEEK};
    const SLboolean required[] = {SL_BOOLEAN_TRUE};
    SLObjectItf player = nullptr;

    // An empty path is refused at creation, whereas a path to a missing file is accepted and fails
    // later, in its prefetch.
    SLchar empty[] = "";
    SLDataLocator_URI emptyUri = {SL_DATALOCATOR_URI, empty};
    SLDataSource source = {&emptyUri, &mime};
    EXPECT_EQ((*engine)->CreateAudioPlayer(engine, &player, &source, &sink, 1, ids, required),
              SL_RESULT_PARAMETER_INVALID);
    // A number that is not expected to be an open descriptor.
    SLDataLocator_AndroidFD badFd = {SL_DATALOCATOR_ANDROIDFD, 987654, 0, 100};
    source = {&badFd, &mime};
    EXPECT_EQ((*engine)->CreateAudioPlayer(engine, &player, &source, &sink, 1, ids, required),
              SL_RESULT_PARAMETER_INVALID);
    // The offset alone is at fault here: it is negative, while the length is valid.
    SLDataLocator_AndroidFD negative = {SL_DATALOCATOR_ANDROIDFD, 0, -5, 100};
    source = {&negative, &mime};
    EXPECT_EQ((*engine)->CreateAudioPlayer(engine, &player, &source, &sink, 1, ids, required),
              SL_RESULT_PARAMETER_INVALID);
    const fs::path file = wav("ok.wav", sine(100, 2, kRate), 2, kRate);
    std::string path = file.string();
    SLDataLocator_URI uri = {SL_DATALOCATOR_URI, reinterpret_cast<SLchar*>(path.data())};
    // From here on the source itself is a good file, so a refusal can only come from the format or
    // the interfaces.
    source = {&uri, nullptr};
    EXPECT_EQ((*engine)->CreateAudioPlayer(engine, &player, &source, &sink, 1, ids, required),
              SL_RESULT_PARAMETER_INVALID)
        << "a MIME format is needed";
    source = {&uri, &mime};
    // A player into the output mix has no buffer queue to offer, and as the interface is marked
    // required, the whole creation fails.
    const SLInterfaceID queue[] = {SL_IID_ANDROIDSIMPLEBUFFERQUEUE};
    EXPECT_EQ((*engine)->CreateAudioPlayer(engine, &player, &source, &sink, 1, queue, required),
              SL_RESULT_FEATURE_UNSUPPORTED);

    ASSERT_NE(open(file), nullptr);
    EXPECT_EQ((*seek)->SetLoop(seek, SL_BOOLEAN_TRUE, 100, SL_TIME_UNKNOWN), SL_RESULT_FEATURE_UNSUPPORTED)
        << "only whole files loop";
    // 7 is not one of the seek modes, and 9 on the next line is not a play state; both must be
    // refused.
    EXPECT_EQ((*seek)->SetPosition(seek, 10, 7), SL_RESULT_PARAMETER_INVALID);
    EXPECT_EQ((*play)->SetPlayState(play, 9), SL_RESULT_PARAMETER_INVALID);
    // No marker has been set on this player, so asking for it is an error and does not yield a
    // default position.
    SLmillisecond marker = 0;
    EXPECT_EQ((*play)->GetMarkerPosition(play, &marker), SL_RESULT_PRECONDITIONS_VIOLATED);
    void* metadata = nullptr;
    EXPECT_EQ((*players.back())->GetInterface(players.back(), SL_IID_METADATAEXTRACTION, &metadata),
              SL_RESULT_FEATURE_UNSUPPORTED)
        << "not asked for";
}

// The engine going first leaves its players playing.
TEST_F(StreamTest, PlayersOutliveTheirEngine) {
    // Exactly two buffers, so the capture can be compared with the file as a whole, without
    // silence at the end.
    const std::vector<int16_t> samples = sine(kBuffer * 2, 2, kRate);
    ASSERT_NE(open(wav("orphan.wav", samples, 2, kRate)), nullptr);
    (*engineObject)->Destroy(engineObject);
    // Cleared so that nothing later can use or destroy the engine a second time through this
    // member.
    engineObject = nullptr;
    ASSERT_EQ((*play)->SetPlayState(play, SL_PLAYSTATE_PLAYING), SL_RESULT_SUCCESS);
    ASSERT_TRUE(AudioDevice::pump(2));
    EXPECT_EQ(capturedSamples(), samples);
}

}  // namespace
