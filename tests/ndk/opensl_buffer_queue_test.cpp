// The buffer-queue PCM player on the pumped device: PCM captured exactly in every format the player
// takes, the queue's rules, volume in millibels measured on the output, mixing, rates other than the
// device's, callbacks on the device thread, destruction while a callback runs; and the device's own API:
// real time, WAV files, configuration.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

#include "audio_test_support.h"
#include "ndk/audio_device.h"
#include "ndk/opensl_es.h"

using namespace audio_test;
using ndk::AudioDevice;

namespace {

// Feeds `chunkBytes` pieces of `data` to a queue, one per completed buffer, and records the callbacks.
struct Feeder {
    // Enqueue is handed pointers into this vector, so leave it unchanged while a player is using
    // it.
    std::vector<unsigned char> data;
    size_t chunkBytes = 0;
    // Byte offset of the next piece. It needs no atomic: the test thread moves it before playback
    // starts, and after that the callback does.
    size_t next = 0;
    bool repeat = false;  // start over at the end (the same bytes forever)
    // The counter and the two flags are atomic because the callback writes them on the device
    // thread while the test reads them. The flags are set but not cleared, so a single call on the
    // wrong thread stays visible.
    std::atomic<int> callbacks{0};
    std::atomic<bool> offDeviceThread{false};
    std::atomic<bool> onTestThread{false};
    // Taken where the Feeder is constructed, so construct it on the test thread.
    std::thread::id testThread = std::this_thread::get_id();

    // Returns false when the data has run out or the queue refuses the piece. The offset moves on
    // after a success only, so a refused piece is offered again next time.
    bool enqueueNext(SLAndroidSimpleBufferQueueItf queue) {
        if (next >= data.size()) {
            if (!repeat) return false;
            next = 0;
        }
        // The last piece may be shorter: 7828 bytes in pieces of 400 give 19 full ones and one of
        // 228.
        const size_t size = std::min(chunkBytes, data.size() - next);
        if ((*queue)->Enqueue(queue, data.data() + next, static_cast<SLuint32>(size)) != SL_RESULT_SUCCESS)
            return false;
        next += size;
        return true;
    }
    static void callback(SLAndroidSimpleBufferQueueItf queue, void* context) {
        auto* self = static_cast<Feeder*>(context);
        ++self->callbacks;
        if (!AudioDevice::onDeviceThread()) self->offDeviceThread = true;
        if (std::this_thread::get_id() == self->testThread) self->onTestThread = true;
        // The result is ignored on purpose: at the end of the data nothing is enqueued and the
        // queue runs dry.
        self->enqueueNext(queue);
    }
};

// Low byte first, to match the little-endian format queuePlayer asks for: 1000 (0x03E8) becomes E8
// 03.
std::vector<unsigned char> bytesOf(const std::vector<int16_t>& samples) {
    std::vector<unsigned char> out;
    for (int16_t v : samples) {
        out.push_back(static_cast<unsigned char>(v & 0xFF));
        out.push_back(static_cast<unsigned char>((v >> 8) & 0xFF));
    }
    return out;
}

// Plays a Feeder through a buffer-queue player. The Feeder is usually a local of the test and is
// gone before TearDown destroys the player; this works on the pumped device, which asks for data
// during pump. A test that switches to real time has to destroy the player first.
class BufferQueueTest : public AudioDeviceTest {
  protected:
    // Starts a player over the feeder, its queue filled with `initial` chunks.
    SLObjectItf start(Feeder& feeder, int channels, int rate, SLuint32 buffers, int bits = 16,
                      int initial = 1) {
        SLObjectItf player = queuePlayer(channels, rate, buffers, bits);
        if (!player) return nullptr;
        queue = getInterface<SLAndroidSimpleBufferQueueItf>(player, SL_IID_ANDROIDSIMPLEBUFFERQUEUE);
        play = getInterface<SLPlayItf>(player, SL_IID_PLAY);
        // The callback has to be registered while the player is stopped; after the state change
        // below it would be refused.
        EXPECT_EQ((*queue)->RegisterCallback(queue, &Feeder::callback, &feeder), SL_RESULT_SUCCESS);
        // At least one piece must be queued up front, because the callback comes when a buffer
        // completes: an empty queue completes none, and the feeder would not be asked again.
        for (int i = 0; i < initial; ++i) feeder.enqueueNext(queue);
        EXPECT_EQ((*play)->SetPlayState(play, SL_PLAYSTATE_PLAYING), SL_RESULT_SUCCESS);
        return player;
    }

    // These belong to the player started last. A test with several players that needs an earlier
    // one's interfaces has to fetch them again.
    SLAndroidSimpleBufferQueueItf queue = nullptr;
    SLPlayItf play = nullptr;
};

// The chunk size is in frames, buffers is the queue's capacity, and initial is how many chunks are
// queued before playing. Keep initial within buffers, or the extra enqueues are refused.
struct FormatCase {
    const char* name;
    int channels;
    int bits;
    int chunkFrames;
    SLuint32 buffers;
    int initial;
};

// GoogleTest finds this through the namespace of FormatCase and prints the name in failure
// messages instead of the raw bytes.
void PrintTo(const FormatCase& c, std::ostream* os) {
    *os << c.name;
}

class BufferQueueFormatTest : public BufferQueueTest, public testing::WithParamInterface<FormatCase> {};

// Every frame arrives in the sink as it was enqueued, whatever the chunk size against the device buffer
// (192 frames), with one buffer in flight or several; mono plays on both channels; 8-bit is unsigned.
TEST_P(BufferQueueFormatTest, PlaysThePcmExactly) {
    const FormatCase& c = GetParam();
    // 10 * 192 + 37 = 1957 frames. The last device buffer is filled partly, and none of the chunk
    // sizes below divides the total, so each case also ends on a short chunk.
    const int frames = 10 * kBuffer + 37;
    Feeder feeder;
    std::vector<int16_t> expected;  // stereo
    if (c.bits == 16) {
        const std::vector<int16_t> source = sine(frames, c.channels, kRate);
        feeder.data = bytesOf(source);
        for (int n = 0; n < frames; ++n) {
            // The left side takes the first channel and the right side the last one. For mono both
            // indexes are the same sample.
            expected.push_back(source[static_cast<size_t>(n) * c.channels]);
            expected.push_back(source[static_cast<size_t>(n) * c.channels + c.channels - 1]);
        }
    } else {
        // Unsigned 8-bit audio has its zero at 128, so the values lie between 28 and 228. The
        // channel number shifts the phase, which makes swapped channels show up.
        for (int n = 0; n < frames; ++n) {
            for (int ch = 0; ch < c.channels; ++ch)
                feeder.data.push_back(
                    static_cast<unsigned char>(128 + std::lround(100 * std::sin(n * 0.05 + ch))));
            const size_t first = static_cast<size_t>(n) * c.channels;
            // Widening recentres on zero and scales by 256: 228 becomes 25600 and 28 becomes
            // -25600.
            expected.push_back(static_cast<int16_t>((feeder.data[first] - 128) * 256));
            expected.push_back(static_cast<int16_t>((feeder.data[first + c.channels - 1] - 128) * 256));
        }
    }
    // Frames to bytes: 100 stereo frames of 16 bits are 100 * 2 * 16 / 8 = 400.
    feeder.chunkBytes = static_cast<size_t>(c.chunkFrames) * c.channels * c.bits / 8;
    ASSERT_NE(start(feeder, c.channels, kRate, c.buffers, c.bits, c.initial), nullptr);

    // 1957 / 192 + 3 = 13 buffers: ten full ones, one holding the last 37 frames, and two of
    // silence after the end.
    const int pumped = frames / kBuffer + 3;
    ASSERT_TRUE(AudioDevice::pump(pumped));
    std::vector<int16_t> out = capturedSamples();
    ASSERT_EQ(out.size(), static_cast<size_t>(pumped) * kBuffer * 2);
    EXPECT_EQ(std::vector<int16_t>(out.begin(), out.begin() + expected.size()), expected);
    EXPECT_EQ(std::vector<int16_t>(out.begin() + expected.size(), out.end()),
              std::vector<int16_t>(out.size() - expected.size(), 0))
        << "an empty queue plays silence";
    // Rounded up, because the short last chunk completes too: 1957 frames in chunks of 100 make 20
    // callbacks.
    const int chunks = (frames + c.chunkFrames - 1) / c.chunkFrames;
    EXPECT_EQ(feeder.callbacks.load(), chunks) << "one callback per completed buffer";
    EXPECT_FALSE(feeder.offDeviceThread.load());
    EXPECT_FALSE(feeder.onTestThread.load());

    SLmillisecond position = 0;
    EXPECT_EQ((*play)->GetPosition(play, &position), SL_RESULT_SUCCESS);
    // The position counts source frames played, not the silence after them: 1957 frames are 40 ms,
    // while the 2496 frames pumped would be 52 ms.
    EXPECT_EQ(position, static_cast<SLmillisecond>(frames * 1000LL / kRate));
}

// The chunks are equal to, smaller and larger than the device buffer. With a capacity of 1, as in
// stereo8, the finished buffer must have left the queue before its callback runs, or the next
// Enqueue would be refused and playback would stop there.
INSTANTIATE_TEST_SUITE_P(Formats, BufferQueueFormatTest,
                         testing::Values(FormatCase{"stereo16_device_buffers", 2, 16, kBuffer, 2, 1},
                                         FormatCase{"stereo16_small_chunks", 2, 16, 100, 2, 1},
                                         FormatCase{"stereo16_large_chunks_queued", 2, 16, 500, 3, 3},
                                         FormatCase{"mono16", 1, 16, 77, 2, 2},
                                         FormatCase{"stereo8", 2, 8, 250, 1, 1},
                                         FormatCase{"mono8", 1, 8, 64, 4, 4}),
                         [](const testing::TestParamInfo<FormatCase>& info) { return info.param.name; });

TEST_F(BufferQueueTest, QueueRulesAndResumeAfterAnUnderrun) {
    Feeder feeder;  // never enqueues by itself
    // With no data enqueueNext returns false at once, so this feeder just counts callbacks.
    feeder.chunkBytes = 0;
    SLObjectItf player = queuePlayer(2, kRate, 2);
    ASSERT_NE(player, nullptr);
    queue = getInterface<SLAndroidSimpleBufferQueueItf>(player, SL_IID_ANDROIDSIMPLEBUFFERQUEUE);
    play = getInterface<SLPlayItf>(player, SL_IID_PLAY);
    ASSERT_EQ((*queue)->RegisterCallback(queue, &Feeder::callback, &feeder), SL_RESULT_SUCCESS);

    // Exactly one device buffer of a constant value, so that each pump either plays one queued
    // buffer whole or is silent.
    const std::vector<unsigned char> ones = bytesOf(std::vector<int16_t>(kBuffer * 2, 1000));
    EXPECT_EQ((*queue)->Enqueue(queue, ones.data(), 0), SL_RESULT_PARAMETER_INVALID);
    EXPECT_EQ((*queue)->Enqueue(queue, nullptr, 4), SL_RESULT_PARAMETER_INVALID);
    EXPECT_EQ((*queue)->Enqueue(queue, ones.data(), static_cast<SLuint32>(ones.size())), SL_RESULT_SUCCESS);
    EXPECT_EQ((*queue)->Enqueue(queue, ones.data(), static_cast<SLuint32>(ones.size())), SL_RESULT_SUCCESS);
    // The queue was made with room for two, so the third is refused. The state read next shows
    // that none of the refused calls left a trace.
    EXPECT_EQ((*queue)->Enqueue(queue, ones.data(), static_cast<SLuint32>(ones.size())),
              SL_RESULT_BUFFER_INSUFFICIENT);
    SLAndroidSimpleBufferQueueState state = {};
    EXPECT_EQ((*queue)->GetState(queue, &state), SL_RESULT_SUCCESS);
    EXPECT_EQ(state.count, 2u);
    // count is the number of buffers still queued; index goes up with each one completed, and
    // reaches 2 further down.
    EXPECT_EQ(state.index, 0u);

    // Stopped and paused players do not consume.
    ASSERT_TRUE(AudioDevice::pump(1));
    ASSERT_EQ((*play)->SetPlayState(play, SL_PLAYSTATE_PAUSED), SL_RESULT_SUCCESS);
    ASSERT_TRUE(AudioDevice::pump(1));
    EXPECT_EQ(feeder.callbacks.load(), 0);
    // Two pumps of 192 stereo frames, one stopped and one paused, captured as silence.
    EXPECT_EQ(capturedSamples(), std::vector<int16_t>(kBuffer * 4, 0));
    // Being paused is not enough: a callback can be registered in the stopped state only.
    EXPECT_EQ((*queue)->RegisterCallback(queue, &Feeder::callback, &feeder),
              SL_RESULT_PRECONDITIONS_VIOLATED);

    ASSERT_EQ((*play)->SetPlayState(play, SL_PLAYSTATE_PLAYING), SL_RESULT_SUCCESS);
    ASSERT_TRUE(AudioDevice::pump(3));  // two buffers, then an underrun
    EXPECT_EQ(feeder.callbacks.load(), 2);
    EXPECT_EQ((*queue)->GetState(queue, &state), SL_RESULT_SUCCESS);
    EXPECT_EQ(state.count, 0u);
    EXPECT_EQ(state.index, 2u);

    // Clear drops queued buffers without callbacks; a later buffer plays at once.
    EXPECT_EQ((*queue)->Enqueue(queue, ones.data(), static_cast<SLuint32>(ones.size())), SL_RESULT_SUCCESS);
    EXPECT_EQ((*queue)->Clear(queue), SL_RESULT_SUCCESS);
    ASSERT_TRUE(AudioDevice::pump(1));
    EXPECT_EQ((*queue)->Enqueue(queue, ones.data(), static_cast<SLuint32>(ones.size())), SL_RESULT_SUCCESS);
    ASSERT_TRUE(AudioDevice::pump(1));
    // Two from before and one for the last buffer; the cleared buffer adds none.
    EXPECT_EQ(feeder.callbacks.load(), 3);
    const std::vector<int16_t> out = capturedSamples();
    // 1 + 1 + 3 + 1 + 1 pumps. By index, 0 is stopped, 1 paused, 2 and 3 play, 4 is the underrun,
    // 5 follows the Clear and 6 plays again.
    ASSERT_EQ(out.size(), static_cast<size_t>(kBuffer) * 2 * 7);
    const auto buffer = [&](int i) {
        return std::vector<int16_t>(out.begin() + i * kBuffer * 2, out.begin() + (i + 1) * kBuffer * 2);
    };
    const std::vector<int16_t> loud(kBuffer * 2, 1000), quiet(kBuffer * 2, 0);
    EXPECT_EQ(buffer(2), loud);
    EXPECT_EQ(buffer(3), loud);
    EXPECT_EQ(buffer(4), quiet);
    EXPECT_EQ(buffer(5), quiet);
    EXPECT_EQ(buffer(6), loud);
}

// gain is the linear factor expected on the output; for a muted case it is 0 whatever the level.
struct VolumeCase {
    SLmillibel level;
    bool mute;
    double gain;
};

void PrintTo(const VolumeCase& c, std::ostream* os) {
    *os << c.level << " mB" << (c.mute ? ", muted" : "");
}

class BufferQueueVolumeTest : public BufferQueueTest, public testing::WithParamInterface<VolumeCase> {};

// The level is 20 log10 of the gain, in hundredths of a decibel: -602 halves, -2000 is a tenth.
TEST_P(BufferQueueVolumeTest, ScalesTheOutput) {
    Feeder feeder;
    std::vector<int16_t> source;
    for (int i = 0; i < kBuffer; ++i) {
        // Different sizes and signs left and right, so that swapped channels or a lost sign would
        // show.
        source.push_back(16000);
        source.push_back(-9000);
    }
    feeder.data = bytesOf(source);
    feeder.chunkBytes = feeder.data.size();
    feeder.repeat = true;
    SLObjectItf player = start(feeder, 2, kRate, 2);
    ASSERT_NE(player, nullptr);
    SLVolumeItf volume = getInterface<SLVolumeItf>(player, SL_IID_VOLUME);
    // The player is already in the playing state, but nothing has been rendered before the first
    // pump, so even the first captured frame must be scaled.
    ASSERT_EQ((*volume)->SetVolumeLevel(volume, GetParam().level), SL_RESULT_SUCCESS);
    ASSERT_EQ((*volume)->SetMute(volume, GetParam().mute ? SL_BOOLEAN_TRUE : SL_BOOLEAN_FALSE),
              SL_RESULT_SUCCESS);
    ASSERT_TRUE(AudioDevice::pump(4));
    const std::vector<int16_t> out = capturedSamples();
    for (size_t i = 0; i < out.size(); i += 2) {
        // The tolerance of one step allows for rounding: at -602 the left value is 16000 * 0.50003
        // = 8000.48, at -6000 it is 16.
        ASSERT_NEAR(out[i], 16000 * GetParam().gain, 1.0) << i;
        ASSERT_NEAR(out[i + 1], -9000 * GetParam().gain, 1.0) << i;
    }
}

// SL_MILLIBEL_MIN stands for complete silence, not just a very small gain. The muted case keeps
// level 0 to show that muting works apart from the level.
INSTANTIATE_TEST_SUITE_P(Levels, BufferQueueVolumeTest,
                         testing::Values(VolumeCase{0, false, 1.0}, VolumeCase{-602, false, 0.50003},
                                         VolumeCase{-2000, false, 0.1}, VolumeCase{-6000, false, 0.001},
                                         VolumeCase{SL_MILLIBEL_MIN, false, 0.0}, VolumeCase{0, true, 0.0}),
                         [](const testing::TestParamInfo<VolumeCase>& i) {
                             // Test names may not contain a minus sign, so -602 becomes
                             // Minus602mB. The Muted suffix keeps the two cases at level 0 apart,
                             // since names must be unique.
                             const int level = i.param.level;
                             return (level < 0 ? "Minus" + std::to_string(-level) : std::to_string(level)) +
                                    "mB" + (i.param.mute ? "Muted" : "");
                         });

TEST_F(BufferQueueTest, VolumeLevelsAboveTheMaximumAreRefused) {
    SLObjectItf player = queuePlayer(2, kRate, 2);
    ASSERT_NE(player, nullptr);
    SLVolumeItf volume = getInterface<SLVolumeItf>(player, SL_IID_VOLUME);
    // Starts at a value other than the expected 0, so the check fails if the call writes nothing.
    SLmillibel level = 1;
    EXPECT_EQ((*volume)->GetMaxVolumeLevel(volume, &level), SL_RESULT_SUCCESS);
    EXPECT_EQ(level, 0);
    EXPECT_EQ((*volume)->SetVolumeLevel(volume, 1), SL_RESULT_PARAMETER_INVALID);
    EXPECT_EQ((*volume)->SetVolumeLevel(volume, -1234), SL_RESULT_SUCCESS);
    EXPECT_EQ((*volume)->GetVolumeLevel(volume, &level), SL_RESULT_SUCCESS);
    EXPECT_EQ(level, -1234);
}

// Players on the mix are summed, and the sum is clamped to 16 bits.
TEST_F(BufferQueueTest, PlayersAreSummedAndClamped) {
    // 20000 - 5000 = 15000 fits in 16 bits, so this first part tests the sum without the clamp.
    Feeder a, b;
    a.data = bytesOf(std::vector<int16_t>(kBuffer * 2, 20000));
    b.data = bytesOf(std::vector<int16_t>(kBuffer * 2, -5000));
    for (Feeder* f : {&a, &b}) {
        f->chunkBytes = f->data.size();
        f->repeat = true;
        ASSERT_NE(start(*f, 2, kRate, 2), nullptr);
    }
    ASSERT_TRUE(AudioDevice::pump(1));
    EXPECT_EQ(capturedSamples(), std::vector<int16_t>(kBuffer * 2, 15000));

    // The third player brings the sum to 35000, which is held at 32767; a plain cast to 16 bits
    // would turn it into -30536.
    Feeder c;
    c.data = bytesOf(std::vector<int16_t>(kBuffer * 2, 20000));
    c.chunkBytes = c.data.size();
    c.repeat = true;
    ASSERT_NE(start(c, 2, kRate, 2), nullptr);
    // Drops the frames of the first part, so the next capture holds a single pump.
    AudioDevice::clearCaptured();
    ASSERT_TRUE(AudioDevice::pump(1));
    EXPECT_EQ(capturedSamples(), std::vector<int16_t>(kBuffer * 2, 32767));
}

// A source at another rate is interpolated to the device rate: a ramp stays a ramp, twice as long.
TEST_F(BufferQueueTest, OtherRatesAreInterpolated) {
    const int sourceFrames = 3000;
    std::vector<int16_t> ramp(sourceFrames);
    // At half the device rate, output frame m lies at source position m / 2, where a ramp of 2n
    // has the value m. Output 5 falls midway between source frames 2 and 3, that is between 4 and
    // 6, and must be 5.
    for (int n = 0; n < sourceFrames; ++n) ramp[n] = static_cast<int16_t>(2 * n);
    Feeder feeder;
    feeder.data = bytesOf(ramp);
    // 333 mono frames of 2 bytes. The interpolation has to use the last frame of one chunk and the
    // first of the next.
    feeder.chunkBytes = 333 * 2;  // chunk edges fall between output frames
    SLObjectItf player = start(feeder, 1, kRate / 2, 2);
    ASSERT_NE(player, nullptr);
    // 6000 / 192 + 2 = 33 buffers, or 6336 frames: enough for the whole stretched ramp and a
    // little silence.
    ASSERT_TRUE(AudioDevice::pump(2 * sourceFrames / kBuffer + 2));
    const std::vector<int16_t> out = capturedSamples();
    // 2 * 2999 = 5998 output frames have a source frame on both sides. From the last source frame
    // on there is no next one to interpolate towards, so the rest is not checked.
    const int interpolated = 2 * (sourceFrames - 1);
    for (int m = 0; m < interpolated; ++m) {
        ASSERT_EQ(out[m * 2], m) << m;
        ASSERT_EQ(out[m * 2 + 1], m) << m;
    }
    SLmillisecond position = 0;
    ASSERT_EQ((*play)->GetPosition(play, &position), SL_RESULT_SUCCESS);
    // Measured in the source's own time: 3000 frames at 24000 Hz are 125 ms.
    EXPECT_EQ(position, static_cast<SLmillisecond>(sourceFrames * 1000 / (kRate / 2)));
}

// Destroying a player waits for its running callback; destroying it from inside the callback does not.
TEST_F(BufferQueueTest, DestroyWaitsForARunningCallback) {
    struct Slow {
        std::atomic<bool> inside{false};
        std::atomic<bool> finished{false};
        static void callback(SLAndroidSimpleBufferQueueItf, void* context) {
            auto* self = static_cast<Slow*>(context);
            // Set before the sleep, so the test thread can call destroy while the callback is
            // still busy; finished follows only after the sleep.
            self->inside = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            self->finished = true;
        }
    } slow;
    SLObjectItf player = queuePlayer(2, kRate, 1);
    ASSERT_NE(player, nullptr);
    queue = getInterface<SLAndroidSimpleBufferQueueItf>(player, SL_IID_ANDROIDSIMPLEBUFFERQUEUE);
    play = getInterface<SLPlayItf>(player, SL_IID_PLAY);
    ASSERT_EQ((*queue)->RegisterCallback(queue, &Slow::callback, &slow), SL_RESULT_SUCCESS);
    const std::vector<unsigned char> data(kBuffer * 4, 0);
    ASSERT_EQ((*queue)->Enqueue(queue, data.data(), static_cast<SLuint32>(data.size())), SL_RESULT_SUCCESS);
    ASSERT_EQ((*play)->SetPlayState(play, SL_PLAYSTATE_PLAYING), SL_RESULT_SUCCESS);
    // Pumping happens on a second thread, which leaves the test thread free to destroy the player
    // in the middle of the callback.
    std::thread pumper([] { AudioDevice::pump(2); });
    // Without this wait destroy could run before the callback has begun, and the test would prove
    // nothing.
    ASSERT_TRUE(waitFor([&] { return slow.inside.load(); }));
    destroy(player);
    // If destroy had returned without waiting, the 100 ms sleep would still be going on and this
    // would be false.
    EXPECT_TRUE(slow.finished.load());
    pumper.join();

    struct SelfDestroying {
        SLObjectItf player = nullptr;
        std::atomic<int> calls{0};
        // Runs on the device thread, inside the very callback that Destroy would otherwise wait
        // for, so waiting here would not end.
        static void callback(SLAndroidSimpleBufferQueueItf queue, void* context) {
            auto* self = static_cast<SelfDestroying*>(context);
            ++self->calls;
            const std::vector<unsigned char> more(16, 0);
            (*queue)->Enqueue(queue, more.data(), 16);  // still usable until it is destroyed
            (*self->player)->Destroy(self->player);
        }
    } selfDestroying;
    selfDestroying.player = queuePlayer(2, kRate, 2);
    ASSERT_NE(selfDestroying.player, nullptr);
    // queuePlayer has just put it at the end of the list; left there, TearDown would destroy it a
    // second time.
    players.pop_back();  // it destroys itself
    queue =
        getInterface<SLAndroidSimpleBufferQueueItf>(selfDestroying.player, SL_IID_ANDROIDSIMPLEBUFFERQUEUE);
    play = getInterface<SLPlayItf>(selfDestroying.player, SL_IID_PLAY);
    ASSERT_EQ((*queue)->RegisterCallback(queue, &SelfDestroying::callback, &selfDestroying),
              SL_RESULT_SUCCESS);
    // 16 bytes are four stereo frames, so this buffer completes within the first pump.
    ASSERT_EQ((*queue)->Enqueue(queue, data.data(), 16), SL_RESULT_SUCCESS);
    ASSERT_EQ((*play)->SetPlayState(play, SL_PLAYSTATE_PLAYING), SL_RESULT_SUCCESS);
    ASSERT_TRUE(AudioDevice::pump(3));
    // The callback queued 16 more bytes, and three pumps would have completed them too; a single
    // call shows that the player was gone by then.
    EXPECT_EQ(selfDestroying.calls.load(), 1);
}

TEST_F(BufferQueueTest, CreationChecksFormatsAndInterfaces) {
    SLDataLocator_AndroidSimpleBufferQueue queueLocator = {SL_DATALOCATOR_ANDROIDSIMPLEBUFFERQUEUE, 2};
    SLDataLocator_OutputMix out = {SL_DATALOCATOR_OUTPUTMIX, mixObject};
    SLDataSink sink = {&out, nullptr};
    // A format the engine accepts, as the creation further down shows. Each case changes one
    // property of it, so a refusal can be put down to that change.
    const SLDataFormat_PCM good = {SL_DATAFORMAT_PCM,
                                   2,
                                   SL_SAMPLINGRATE_48,
                                   16,
                                   16,
                                   SL_SPEAKER_FRONT_LEFT | SL_SPEAKER_FRONT_RIGHT,
                                   SL_BYTEORDER_LITTLEENDIAN};
    const SLInterfaceID ids[] = {SL_IID_ANDROIDSIMPLEBUFFERQUEUE};
    const SLboolean required[] = {SL_BOOLEAN_TRUE};
    struct Case {
        const char* what;
        void (*change)(SLDataFormat_PCM&);
    };
    const Case cases[] = {
        {"a rate in Hz, not milliHertz", [](SLDataFormat_PCM& f) { f.samplesPerSec = 48000; }},
        {"three channels", [](SLDataFormat_PCM& f) { f.numChannels = 3; }},
        {"24-bit samples", [](SLDataFormat_PCM& f) { f.bitsPerSample = f.containerSize = 24; }},
        {"a container larger than the sample", [](SLDataFormat_PCM& f) { f.containerSize = 32; }},
        {"big endian", [](SLDataFormat_PCM& f) { f.endianness = SL_BYTEORDER_BIGENDIAN; }},
        {"a mask for other channels", [](SLDataFormat_PCM& f) { f.channelMask = SL_SPEAKER_FRONT_CENTER; }},
        {"a MIME format", [](SLDataFormat_PCM& f) { f.formatType = SL_DATAFORMAT_MIME; }},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case, so the changes do not pile up.
        SLDataFormat_PCM format = good;
        c.change(format);
        SLDataSource source = {&queueLocator, &format};
        SLObjectItf player = nullptr;
        EXPECT_EQ((*engine)->CreateAudioPlayer(engine, &player, &source, &sink, 1, ids, required),
                  SL_RESULT_PARAMETER_INVALID)
            << c.what;
    }

    SLDataFormat_PCM format = good;
    SLDataSource source = {&queueLocator, &format};
    SLObjectItf player = nullptr;
    const SLInterfaceID seek[] = {SL_IID_SEEK};
    // A required interface that is not available makes the creation fail; asked for as optional,
    // as below, it is left out and the creation succeeds.
    EXPECT_EQ((*engine)->CreateAudioPlayer(engine, &player, &source, &sink, 1, seek, required),
              SL_RESULT_FEATURE_UNSUPPORTED)
        << "a buffer queue cannot seek";
    const SLboolean optional[] = {SL_BOOLEAN_FALSE};
    ASSERT_EQ((*engine)->CreateAudioPlayer(engine, &player, &source, &sink, 1, seek, optional),
              SL_RESULT_SUCCESS);
    // Created directly on the engine rather than through queuePlayer, so the test has to list it
    // for TearDown itself.
    players.push_back(player);
    void* itf = nullptr;
    // Interfaces can be fetched only after Realize, even the play interface that comes without
    // asking.
    EXPECT_EQ((*player)->GetInterface(player, SL_IID_PLAY, &itf), SL_RESULT_PRECONDITIONS_VIOLATED);
    ASSERT_EQ((*player)->Realize(player, SL_BOOLEAN_FALSE), SL_RESULT_SUCCESS);
    EXPECT_EQ((*player)->Realize(player, SL_BOOLEAN_FALSE), SL_RESULT_PRECONDITIONS_VIOLATED);
    // The optional seek was dropped at creation without an error; the lack of it shows here.
    EXPECT_EQ((*player)->GetInterface(player, SL_IID_SEEK, &itf), SL_RESULT_FEATURE_UNSUPPORTED);
    EXPECT_EQ((*player)->GetInterface(player, SL_IID_ANDROIDSIMPLEBUFFERQUEUE, &itf),
              SL_RESULT_FEATURE_UNSUPPORTED)
        << "not asked for at creation";
    EXPECT_EQ((*player)->GetInterface(player, SL_IID_PLAY, &itf), SL_RESULT_SUCCESS);
    SLuint32 state = 0;
    EXPECT_EQ((*player)->GetState(player, &state), SL_RESULT_SUCCESS);
    EXPECT_EQ(state, SL_OBJECT_STATE_REALIZED);

    // The sink must be a realised output mix.
    SLObjectItf unrealised = nullptr;
    ASSERT_EQ((*engine)->CreateOutputMix(engine, &unrealised, 0, nullptr, nullptr), SL_RESULT_SUCCESS);
    SLDataLocator_OutputMix notYet = {SL_DATALOCATOR_OUTPUTMIX, unrealised};
    SLDataSink notYetSink = {&notYet, nullptr};
    // The realised player is already in the list, so its variable can be used again for attempts
    // that must fail.
    EXPECT_EQ((*engine)->CreateAudioPlayer(engine, &player, &source, &notYetSink, 1, ids, required),
              SL_RESULT_PARAMETER_INVALID);
    (*unrealised)->Destroy(unrealised);
    // The locator carries the address of an int. The engine has to turn it down as an argument, so
    // it cannot take the pointer for one of its objects unseen.
    int notAnObject = 0;
    SLDataLocator_OutputMix bogus = {SL_DATALOCATOR_OUTPUTMIX, reinterpret_cast<SLObjectItf>(&notAnObject)};
    SLDataSink bogusSink = {&bogus, nullptr};
    EXPECT_EQ((*engine)->CreateAudioPlayer(engine, &player, &source, &bogusSink, 1, ids, required),
              SL_RESULT_PARAMETER_INVALID);
}

// ---- the device ----

TEST_F(BufferQueueTest, CapturedFramesAreWrittenAsWav) {
    Feeder feeder;
    const std::vector<int16_t> samples = sine(kBuffer * 2, 2, kRate);
    feeder.data = bytesOf(samples);
    feeder.chunkBytes = feeder.data.size();
    ASSERT_NE(start(feeder, 2, kRate, 1), nullptr);
    ASSERT_TRUE(AudioDevice::pump(2));
    EXPECT_EQ(AudioDevice::capturedFrameCount(), static_cast<size_t>(kBuffer) * 2);
    const fs::path dir = tempDir("wav");
    const fs::path path = dir / "out.wav";
    ASSERT_TRUE(AudioDevice::writeWav(path.string()));
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Compares header and samples byte for byte with a file built separately by wavBytes, so the
    // sizes, the rate and the channel order are all covered.
    EXPECT_EQ(bytes, wavBytes(samples, 2, kRate));
    // writeWav does not create missing directories; it reports failure.
    EXPECT_FALSE(AudioDevice::writeWav((dir / "missing" / "out.wav").string()));
    fs::remove_all(dir);
}

TEST_F(BufferQueueTest, RealTimeModeRendersOnItsOwnIntoAWavFile) {
    Feeder feeder;
    feeder.data = bytesOf(std::vector<int16_t>(kBuffer * 2, 700));
    feeder.chunkBytes = feeder.data.size();
    feeder.repeat = true;
    SLObjectItf player = start(feeder, 2, kRate, 2);
    ASSERT_NE(player, nullptr);
    // Declared after the feeder and so destroyed before it, also when an ASSERT leaves the test
    // early.
    struct Stop {  // the device plays on by itself: the player goes before its feeder
        BufferQueueTest* test;
        SLObjectItf player;
        ~Stop() { test->destroy(player); }
    } stop{this, player};
    const fs::path dir = tempDir("realtime");
    const fs::path path = dir / "live.wav";
    ASSERT_TRUE(AudioDevice::setSinkMode(AudioDevice::SinkMode::RealTime, path.string()));
    EXPECT_FALSE(AudioDevice::pump(1)) << "only the pumped mode is pumped";
    // The count is compared with its value at this point, since the device may have rendered
    // buffers before.
    const uint64_t before = AudioDevice::renderedBuffers();
    ASSERT_TRUE(waitFor([&] { return AudioDevice::renderedBuffers() >= before + 3; }));
    // The number of callbacks depends on timing here, so only a lower bound is checked.
    EXPECT_GT(feeder.callbacks.load(), 0);
    EXPECT_FALSE(feeder.offDeviceThread.load());
    EXPECT_EQ(AudioDevice::capturedFrameCount(), 0u) << "real time is not captured";

    // Switching to a sink without a path finishes the file, so the sizes in its header can be
    // checked.
    ASSERT_TRUE(AudioDevice::setSinkMode(AudioDevice::SinkMode::RealTime));  // the file is complete
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 44u);
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    // Each byte goes through uint8_t first, because a char may be signed and a negative one would
    // fill the upper bits.
    const auto le32 = [&](size_t at) {
        return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 |
               uint32_t(uint8_t(bytes[at + 2])) << 16 | uint32_t(uint8_t(bytes[at + 3])) << 24;
    };
    // Offset 40 is the data size and offset 24 the sample rate in a 44-byte WAV header.
    EXPECT_EQ(le32(40), bytes.size() - 44) << "the header tells the data written";
    EXPECT_EQ(le32(24), static_cast<uint32_t>(kRate));
    // The player was already playing when the file was opened, so the very first sample must be
    // 700 and not silence.
    EXPECT_EQ(int16_t(uint8_t(bytes[44]) | uint8_t(bytes[45]) << 8), 700);

    EXPECT_FALSE(
        AudioDevice::setSinkMode(AudioDevice::SinkMode::RealTime, (dir / "no" / "such.wav").string()));
    fs::remove_all(dir);
}

// Uses no fixture, so it builds its own engine and mix and has to put the device settings back
// itself.
TEST(AudioDeviceConfigTest, ConfiguredOnlyWhileNoOutputMixIsRealised) {
    EXPECT_EQ(AudioDevice::sampleRate(), 48000);
    EXPECT_EQ(AudioDevice::bufferFrames(), 192);
    EXPECT_FALSE(AudioDevice::configure(7999, 192));
    EXPECT_FALSE(AudioDevice::configure(48000, 8));
    // Puts the defaults back even when an ASSERT ends the test early, since the settings belong to
    // the whole process.
    struct Restore {
        ~Restore() {
            AudioDevice::setSinkMode(AudioDevice::SinkMode::RealTime);
            AudioDevice::configure(48000, 192);
        }
    } restore;
    ASSERT_TRUE(AudioDevice::configure(44100, 256));
    EXPECT_EQ(AudioDevice::sampleRate(), 44100);
    EXPECT_EQ(AudioDevice::bufferFrames(), 256);

    ASSERT_TRUE(AudioDevice::setSinkMode(AudioDevice::SinkMode::Pumped));
    SLObjectItf engineObject = nullptr, mix = nullptr;
    ASSERT_EQ(slCreateEngine(&engineObject, 0, nullptr, 0, nullptr, nullptr), SL_RESULT_SUCCESS);
    ASSERT_EQ((*engineObject)->Realize(engineObject, SL_BOOLEAN_FALSE), SL_RESULT_SUCCESS);
    SLEngineItf engine = getInterface<SLEngineItf>(engineObject, SL_IID_ENGINE);
    ASSERT_EQ((*engine)->CreateOutputMix(engine, &mix, 0, nullptr, nullptr), SL_RESULT_SUCCESS);
    // The mix exists but is not realised yet, so there is no running device to pump.
    EXPECT_FALSE(AudioDevice::pump(1)) << "the device runs only with a realised mix";
    ASSERT_EQ((*mix)->Realize(mix, SL_BOOLEAN_FALSE), SL_RESULT_SUCCESS);
    EXPECT_FALSE(AudioDevice::configure(48000, 192));
    ASSERT_TRUE(AudioDevice::pump(2));
    // Two pumps at the new size of 256 frames give 512, so the configured size is really used.
    EXPECT_EQ(AudioDevice::capturedFrameCount(), 512u);
    (*mix)->Destroy(mix);
    (*engineObject)->Destroy(engineObject);
    // Destroying the realised mix stops the device, which is also what allows configure to succeed
    // again below.
    EXPECT_FALSE(AudioDevice::pump(1));
    EXPECT_TRUE(AudioDevice::configure(48000, 192));
}

TEST(EngineTest, CreationChecksOptionsAndInterfaces) {
    SLObjectItf engineObject = nullptr;
    EXPECT_EQ(slCreateEngine(nullptr, 0, nullptr, 0, nullptr, nullptr), SL_RESULT_PARAMETER_INVALID);
    // An option key the engine does not know is refused, not ignored.
    const SLEngineOption badOption = {0x77, 0};
    EXPECT_EQ(slCreateEngine(&engineObject, 1, &badOption, 0, nullptr, nullptr), SL_RESULT_PARAMETER_INVALID);
    const SLInterfaceID play[] = {SL_IID_PLAY};
    const SLboolean required[] = {SL_BOOLEAN_TRUE};
    EXPECT_EQ(slCreateEngine(&engineObject, 0, nullptr, 1, play, required), SL_RESULT_FEATURE_UNSUPPORTED);
    // The list has one entry but there is no array of required flags to go with it, which counts
    // as a bad argument and not as a missing feature.
    EXPECT_EQ(slCreateEngine(&engineObject, 0, nullptr, 1, play, nullptr), SL_RESULT_PARAMETER_INVALID);

    const SLEngineOption threadSafe = {SL_ENGINEOPTION_THREADSAFE, SL_BOOLEAN_TRUE};
    ASSERT_EQ(slCreateEngine(&engineObject, 1, &threadSafe, 0, nullptr, nullptr), SL_RESULT_SUCCESS);
    SLEngineItf engine = nullptr;
    EXPECT_EQ((*engineObject)->GetInterface(engineObject, SL_IID_ENGINE, &engine),
              SL_RESULT_PRECONDITIONS_VIOLATED);
    // Asynchronous realisation is not offered. The refusal leaves the object unrealised, so the
    // synchronous call after it still succeeds.
    EXPECT_EQ((*engineObject)->Realize(engineObject, SL_BOOLEAN_TRUE), SL_RESULT_FEATURE_UNSUPPORTED);
    ASSERT_EQ((*engineObject)->Realize(engineObject, SL_BOOLEAN_FALSE), SL_RESULT_SUCCESS);
    // Ids compare by value as well as by address.
    const SLInterfaceID_ copy = *SL_IID_ENGINE;
    ASSERT_EQ((*engineObject)->GetInterface(engineObject, &copy, &engine), SL_RESULT_SUCCESS);
    SLObjectItf self = nullptr;
    EXPECT_EQ((*engineObject)->GetInterface(engineObject, SL_IID_OBJECT, &self), SL_RESULT_SUCCESS);
    // The object interface is the object itself, so the same pointer comes back.
    EXPECT_EQ(self, engineObject);
    SLObjectItf mix = nullptr;
    // An output mix has no play interface, so a required one makes the creation fail and there is
    // no mix to destroy.
    EXPECT_EQ((*engine)->CreateOutputMix(engine, &mix, 1, play, required), SL_RESULT_FEATURE_UNSUPPORTED);
    (*engineObject)->Destroy(engineObject);
}

}  // namespace
