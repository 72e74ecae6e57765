// The decoder (a URI or descriptor source into an Android simple buffer queue), driven the way the audio
// back end drives it: prefetch while paused, polled; the PCM format read from the metadata; buffers
// appended in their callbacks until the head reaches the end. It runs on its own thread, without any
// pumping.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <list>
#include <map>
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

// With the 192 frames per buffer that the stream tests work from, this is 768 bytes. That holds
// 192 frames of 16-bit stereo but 384 of mono, since the size does not follow the channel count.
constexpr int kBufferBytes = kBuffer * 4;  // the back end's decode buffers: frames per buffer x 4 bytes
constexpr int kBuffers = 4;

// Everything one decoder needs and reports. Its address is the context of all three callbacks, so
// it must neither move nor die before the player is destroyed. The callbacks fill it on the
// decoder's thread under the mutex, and a test reads it under the same mutex.
struct Decoding {
    SLObjectItf player = nullptr;
    SLPlayItf play = nullptr;
    SLAndroidSimpleBufferQueueItf queue = nullptr;
    SLPrefetchStatusItf prefetch = nullptr;
    SLMetadataExtractionItf metadata = nullptr;

    // One block cut into four equal parts, so part i begins at i * kBufferBytes. The queue is
    // given pointers into it, so the vector must not be resized while a player exists.
    std::vector<unsigned char> buffers = std::vector<unsigned char>(kBufferBytes * kBuffers, 0);
    // Index of the part that the next buffer callback will find filled. It starts at 0 and steps
    // in the order in which start() enqueued the parts.
    int current = 0;
    std::vector<unsigned char> pcm;
    int bufferCallbacks = 0;
    // Set when a buffer arrives after the head-at-end event, which would break the order the tests
    // rely on.
    bool bufferAfterEnd = false;
    std::vector<SLuint32> playEvents;
    std::vector<SLuint32> prefetchEvents;
    // Starts at a value outside the 0 to 1000 permille range, so a callback that never ran cannot
    // look like an empty or a full one.
    SLpermille levelAtPrefetch = -1;
    SLuint32 statusAtPrefetch = 0;
    // Atomic because checkThread() sets it before the callbacks take the mutex.
    std::atomic<bool> offDeviceThread{false};
    std::thread::id testThread = std::this_thread::get_id();

    std::mutex mutex;
    std::condition_variable ended;
    bool atEnd = false;

    // A callback must run on a thread the device knows as its own and which is not the one that
    // built this record. A single violation sticks, so one check at the end of a test covers every
    // callback before it.
    void checkThread() {
        if (!AudioDevice::onDeviceThread() || std::this_thread::get_id() == testThread)
            offDeviceThread = true;
    }
    // The queue works first in, first out, so the finished buffer is the one at current. Its bytes
    // are copied out before it is enqueued again, because from then on the decoder may overwrite
    // them. Advancing modulo four keeps the index in step with the queue: 0, 1, 2, 3, 0.
    static void onBuffer(SLAndroidSimpleBufferQueueItf queue, void* context) {
        auto* self = static_cast<Decoding*>(context);
        self->checkThread();
        std::lock_guard<std::mutex> lock(self->mutex);
        if (self->atEnd) self->bufferAfterEnd = true;
        ++self->bufferCallbacks;
        unsigned char* buffer = self->buffers.data() + self->current * kBufferBytes;
        self->pcm.insert(self->pcm.end(), buffer, buffer + kBufferBytes);
        (*queue)->Enqueue(queue, buffer, kBufferBytes);
        self->current = (self->current + 1) % kBuffers;
    }
    static void onPlay(SLPlayItf, void* context, SLuint32 event) {
        auto* self = static_cast<Decoding*>(context);
        self->checkThread();
        std::lock_guard<std::mutex> lock(self->mutex);
        self->playEvents.push_back(event);
        if (event == SL_PLAYEVENT_HEADATEND) {
            // Set under the mutex that decodeToEnd() waits with, so the wake-up cannot slip
            // between its test of the flag and its sleep.
            self->atEnd = true;
            self->ended.notify_all();
        }
    }
    // Level and status are fetched first and then stored together with the event under one lock. A
    // reader holding the mutex therefore sees three values from the same callback.
    static void onPrefetch(SLPrefetchStatusItf caller, void* context, SLuint32 event) {
        auto* self = static_cast<Decoding*>(context);
        self->checkThread();
        SLpermille level = -1;
        SLuint32 status = 0;
        (*caller)->GetFillLevel(caller, &level);
        (*caller)->GetPrefetchStatus(caller, &status);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->prefetchEvents.push_back(event);
        self->levelAtPrefetch = level;
        self->statusAtPrefetch = status;
    }
};

class DecoderTest : public AudioDeviceTest {
  protected:
    void SetUp() override {
        AudioDeviceTest::SetUp();
        // The directory is named after the running test.
        dir = tempDir(testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    void TearDown() override {
        // The base class goes first because the players end there; the files they read are removed
        // only afterwards.
        AudioDeviceTest::TearDown();
        fs::remove_all(dir);
    }

    // The decoders' callback records live in the fixture: their players are destroyed in TearDown, and a
    // decoder thread may deliver until then.
    Decoding& decoding() { return decodings.emplace_back(); }
    // A list, because its elements keep their address when more are added, and that address is
    // what the callbacks hold. The mutex inside a record also rules out moving it.
    std::list<Decoding> decodings;

    // Creates and realises a decoder of the source, sets it up and starts its prefetch.
    bool start(Decoding& d, void* locator) {
        // No MIME type and no container are given, so the decoder has to recognise the format from
        // the content.
        SLDataFormat_MIME mime = {SL_DATAFORMAT_MIME, nullptr, SL_CONTAINERTYPE_UNSPECIFIED};
        SLDataSource source = {locator, &mime};
        SLDataLocator_AndroidSimpleBufferQueue queue = {SL_DATALOCATOR_ANDROIDSIMPLEBUFFERQUEUE, kBuffers};
        // The sink's format does not change what the decoder delivers.
        SLDataFormat_PCM pcm = {SL_DATAFORMAT_PCM,
                                2,
                                SL_SAMPLINGRATE_44_1,
                                16,
                                16,
                                SL_SPEAKER_FRONT_LEFT | SL_SPEAKER_FRONT_RIGHT,
                                SL_BYTEORDER_LITTLEENDIAN};
        SLDataSink sink = {&queue, &pcm};
        // Each of the three interfaces is marked as required, so creation fails if the player
        // cannot offer one of them, instead of a later lookup failing.
        const SLInterfaceID ids[] = {SL_IID_ANDROIDSIMPLEBUFFERQUEUE, SL_IID_PREFETCHSTATUS,
                                     SL_IID_METADATAEXTRACTION};
        const SLboolean required[] = {SL_BOOLEAN_TRUE, SL_BOOLEAN_TRUE, SL_BOOLEAN_TRUE};
        if ((*engine)->CreateAudioPlayer(engine, &d.player, &source, &sink, 3, ids, required) !=
            SL_RESULT_SUCCESS)
            return false;
        // Recorded before Realize, so the fixture knows the player even when this function returns
        // false further down.
        players.push_back(d.player);
        if ((*d.player)->Realize(d.player, SL_BOOLEAN_FALSE) != SL_RESULT_SUCCESS) return false;
        d.play = getInterface<SLPlayItf>(d.player, SL_IID_PLAY);
        d.queue = getInterface<SLAndroidSimpleBufferQueueItf>(d.player, SL_IID_ANDROIDSIMPLEBUFFERQUEUE);
        d.prefetch = getInterface<SLPrefetchStatusItf>(d.player, SL_IID_PREFETCHSTATUS);
        d.metadata = getInterface<SLMetadataExtractionItf>(d.player, SL_IID_METADATAEXTRACTION);
        // Marker at 2000 ms and a position event every 500 ms. The WAV test computes its expected
        // event counts from these two numbers, so they must change together.
        EXPECT_EQ((*d.play)->SetMarkerPosition(d.play, 2000), SL_RESULT_SUCCESS);
        EXPECT_EQ((*d.play)->SetPositionUpdatePeriod(d.play, 500), SL_RESULT_SUCCESS);
        EXPECT_EQ((*d.play)->SetCallbackEventsMask(
                      d.play, SL_PLAYEVENT_HEADATEND | SL_PLAYEVENT_HEADATMARKER | SL_PLAYEVENT_HEADATNEWPOS),
                  SL_RESULT_SUCCESS);
        EXPECT_EQ((*d.play)->RegisterCallback(d.play, &Decoding::onPlay, &d), SL_RESULT_SUCCESS);
        EXPECT_EQ((*d.queue)->RegisterCallback(d.queue, &Decoding::onBuffer, &d), SL_RESULT_SUCCESS);
        // All four parts are queued, in index order, before the state leaves stopped.
        // Decoding::current relies on that order.
        for (int i = 0; i < kBuffers; ++i)
            EXPECT_EQ((*d.queue)->Enqueue(d.queue, d.buffers.data() + i * kBufferBytes, kBufferBytes),
                      SL_RESULT_SUCCESS);
        EXPECT_EQ((*d.prefetch)->RegisterCallback(d.prefetch, &Decoding::onPrefetch, &d), SL_RESULT_SUCCESS);
        EXPECT_EQ((*d.prefetch)
                      ->SetCallbackEventsMask(
                          d.prefetch, SL_PREFETCHEVENT_STATUSCHANGE | SL_PREFETCHEVENT_FILLLEVELCHANGE),
                  SL_RESULT_SUCCESS);
        // Starts at a value the call must overwrite; with 0 here, a call that wrote nothing would
        // pass the check below.
        SLuint32 items = 99;
        EXPECT_EQ((*d.metadata)->GetItemCount(d.metadata, &items), SL_RESULT_SUCCESS);
        EXPECT_EQ(items, 0u) << "no metadata before the prefetch";
        // Pausing is what starts the prefetch. It comes last, so that no event can arrive before
        // its callback and mask are in place.
        return (*d.play)->SetPlayState(d.play, SL_PLAYSTATE_PAUSED) == SL_RESULT_SUCCESS;
    }
    bool start(Decoding& d, const fs::path& path) {
        // The fixture holds the string, so the characters the locator points to outlive this call,
        // until the next start by path replaces them.
        _uri = path.string();
        SLDataLocator_URI uri = {SL_DATALOCATOR_URI, reinterpret_cast<SLchar*>(_uri.data())};
        return start(d, &uri);
    }

    // Polls, every 2 ms, for at most 2 s, as the back end does.
    static SLuint32 prefetched(Decoding& d) {
        // A prefetch that never finishes is thus returned as underflow, the same value as a failed
        // one.
        SLuint32 status = SL_PREFETCHSTATUS_UNDERFLOW;
        for (int i = 0; i < 1000; ++i) {
            (*d.prefetch)->GetPrefetchStatus(d.prefetch, &status);
            if (status == SL_PREFETCHSTATUS_SUFFICIENTDATA) break;
            {
                std::lock_guard<std::mutex> lock(d.mutex);
                // After a failure the status stays at underflow, so only the event can end the
                // wait before the 2 s are over.
                if (!d.prefetchEvents.empty()) break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return status;
    }

    // The metadata by key, as SLuint32 values.
    static std::map<std::string, SLuint32> readMetadata(Decoding& d) {
        std::map<std::string, SLuint32> out;
        SLuint32 items = 0;
        EXPECT_EQ((*d.metadata)->GetItemCount(d.metadata, &items), SL_RESULT_SUCCESS);
        for (SLuint32 i = 0; i < items; ++i) {
            // Each item is read in two steps, first its size and then its content. The sizes cover
            // the whole SLMetadataInfo record, header included, so they can be used directly to
            // allocate the room.
            SLuint32 keySize = 0, valueSize = 0;
            EXPECT_EQ((*d.metadata)->GetKeySize(d.metadata, i, &keySize), SL_RESULT_SUCCESS);
            EXPECT_EQ((*d.metadata)->GetValueSize(d.metadata, i, &valueSize), SL_RESULT_SUCCESS);
            std::vector<unsigned char> key(keySize), value(valueSize);
            auto* keyInfo = reinterpret_cast<SLMetadataInfo*>(key.data());
            auto* valueInfo = reinterpret_cast<SLMetadataInfo*>(value.data());
            EXPECT_EQ((*d.metadata)->GetKey(d.metadata, i, keySize, keyInfo), SL_RESULT_SUCCESS);
            EXPECT_EQ((*d.metadata)->GetValue(d.metadata, i, valueSize, valueInfo), SL_RESULT_SUCCESS);
            EXPECT_EQ(keyInfo->encoding, SL_CHARACTERENCODING_ASCII);
            EXPECT_EQ(valueInfo->size, sizeof(SLuint32));
            SLuint32 v = 0;
            // Copied rather than read through a cast pointer, because data is a byte array with no
            // promise of alignment for a 32-bit value.
            std::memcpy(&v, valueInfo->data, sizeof v);
            // The string ends at the terminating zero, which is stored as part of the key.
            out[std::string(reinterpret_cast<const char*>(keyInfo->data))] = v;
        }
        return out;
    }

    // Plays to the end (the back end's wait on its end-of-stream condition).
    static bool decodeToEnd(Decoding& d) {
        if ((*d.play)->SetPlayState(d.play, SL_PLAYSTATE_PLAYING) != SL_RESULT_SUCCESS) return false;
        // Taken only after playing has begun. If the end arrives before this line, the predicate
        // finds atEnd already set and the wait returns at once; after 10 s without an end the
        // result is false.
        std::unique_lock<std::mutex> lock(d.mutex);
        return d.ended.wait_for(lock, std::chrono::seconds(10), [&] { return d.atEnd; });
    }

    fs::path dir;

  private:
    std::string _uri;
};

// Copies the samples in the host's byte order, which matches the little-endian output the decoder
// reports only on a little-endian host.
std::vector<unsigned char> bytesOf(const std::vector<int16_t>& samples) {
    std::vector<unsigned char> out(samples.size() * 2);
    std::memcpy(out.data(), samples.data(), out.size());
    return out;
}

// The complete set of six items. The tests compare whole maps, so a missing item fails them just
// as an extra or a wrong one does. Mono is expected on the centre speaker, two channels on left
// and right.
std::map<std::string, SLuint32> pcmFormat(SLuint32 channels, SLuint32 rate) {
    return {{ANDROID_KEY_PCMFORMAT_NUMCHANNELS, channels},
            {ANDROID_KEY_PCMFORMAT_SAMPLERATE, rate},
            {ANDROID_KEY_PCMFORMAT_BITSPERSAMPLE, 16},
            {ANDROID_KEY_PCMFORMAT_CONTAINERSIZE, 16},
            {ANDROID_KEY_PCMFORMAT_CHANNELMASK,
             channels == 1 ? SL_SPEAKER_FRONT_CENTER : SL_SPEAKER_FRONT_LEFT | SL_SPEAKER_FRONT_RIGHT},
            {ANDROID_KEY_PCMFORMAT_ENDIANNESS, SL_BYTEORDER_LITTLEENDIAN}};
}

struct WavCase {
    const char* name;
    int channels;
    int rate;
    int frames;
    bool asset;  // through a packed file's descriptor, else a path
};

void PrintTo(const WavCase& c, std::ostream* os) {
    *os << c.name;
}

class DecoderWavTest : public DecoderTest, public testing::WithParamInterface<WavCase> {};

// The buffers carry the file's own PCM, whole: the last one is filled with zeros after the end, and the
// head-at-end event follows the last buffer.
TEST_P(DecoderWavTest, DeliversTheFilesOwnPcmAndFormat) {
    const WavCase& c = GetParam();
    const std::vector<int16_t> samples = sine(c.frames, c.channels, c.rate);
    const fs::path file = dir / "assets" / "sfx" / "tone.wav";
    writeFile(file, wavBytes(samples, c.channels, c.rate));
    Decoding& d = decoding();
    if (c.asset) {
        writeFile(dir / "assets" / "a.txt", "in front");
        // The pack holds two files, so the sound is only a range of it. The decoder has to respect
        // both the offset and the length it is given.
        ASSERT_TRUE(ndk::AssetManager::pack((dir / "assets").string(), (dir / "app.pack").string()));
        ASSERT_TRUE(ndk::AssetManager::setPacked((dir / "app.pack").string()));
        AAsset* asset = AAssetManager_open(ndk::AssetManager::get(), "sfx/tone.wav", AASSET_MODE_UNKNOWN);
        ASSERT_NE(asset, nullptr);
        off_t offset = 0, length = 0;
        // The descriptor does not depend on the asset, which is closed on the next line, and it
        // belongs to the caller, who has to close it.
        const int fd = AAsset_openFileDescriptor(asset, &offset, &length);
        AAsset_close(asset);
        ASSERT_GE(fd, 0);
        SLDataLocator_AndroidFD locator = {SL_DATALOCATOR_ANDROIDFD, fd, offset, length};
        // The descriptor is closed as soon as this returns, possibly while the prefetch is still
        // running, so the decoder must not depend on the caller's copy.
        ASSERT_TRUE(start(d, &locator));
        ::close(fd);
    } else {
        ASSERT_TRUE(start(d, file));
    }
    ASSERT_EQ(prefetched(d), SL_PREFETCHSTATUS_SUFFICIENTDATA);
    EXPECT_EQ(readMetadata(d), pcmFormat(c.channels, c.rate));
    SLmillisecond duration = 0;
    ASSERT_EQ((*d.play)->GetDuration(d.play, &duration), SL_RESULT_SUCCESS);
    // Rounded to the nearest millisecond: 50 frames at 48000 Hz last 1.04 ms and are reported as
    // 1.
    EXPECT_EQ(duration, static_cast<SLmillisecond>(std::lround(c.frames * 1000.0 / c.rate)));
    ASSERT_TRUE(waitFor([&] {  // the status may be visible before its callback has run
        std::lock_guard<std::mutex> lock(d.mutex);
        return !d.prefetchEvents.empty();
    }));
    {
        std::lock_guard<std::mutex> lock(d.mutex);
        EXPECT_EQ(d.bufferCallbacks, 0) << "paused: nothing decoded yet";
        // The mask asks for two kinds of event, but a finished prefetch must report both in a
        // single call.
        EXPECT_EQ(d.prefetchEvents.size(), 1u);
        EXPECT_EQ(d.levelAtPrefetch, 1000);
    }

    ASSERT_TRUE(decodeToEnd(d));
    std::lock_guard<std::mutex> lock(d.mutex);
    const std::vector<unsigned char> expected = bytesOf(samples);
    // Rounds up to whole buffers. 11025 stereo frames are 44100 bytes, which need 58 buffers or
    // 44544 bytes, leaving 444 zeros at the end. 768 stereo frames are 3072 bytes, exactly four
    // buffers, and leave none.
    const size_t whole = (expected.size() + kBufferBytes - 1) / kBufferBytes * kBufferBytes;
    ASSERT_EQ(d.pcm.size(), whole);
    EXPECT_EQ(std::vector<unsigned char>(d.pcm.begin(), d.pcm.begin() + expected.size()), expected);
    EXPECT_EQ(std::vector<unsigned char>(d.pcm.begin() + expected.size(), d.pcm.end()),
              std::vector<unsigned char>(whole - expected.size(), 0));
    EXPECT_FALSE(d.bufferAfterEnd);
    EXPECT_FALSE(d.offDeviceThread.load());
    EXPECT_EQ(d.playEvents.back(), SL_PLAYEVENT_HEADATEND);
    // Whole 500 ms periods within the file. 55125 frames at 22050 Hz last 2500 ms and give 5, the
    // last one falling on the end itself; the 250 ms files give 0.
    const int periods = static_cast<int>(c.frames * 1000LL / c.rate / 500);
    EXPECT_EQ(std::count(d.playEvents.begin(), d.playEvents.end(), SL_PLAYEVENT_HEADATNEWPOS), periods);
    EXPECT_EQ(std::count(d.playEvents.begin(), d.playEvents.end(), SL_PLAYEVENT_HEADATMARKER),
              c.frames >= 2 * c.rate ? 1 : 0);
    // Nobody has paused the player since decodeToEnd() set it playing, so it must have done this
    // by itself at the end.
    SLuint32 state = 0;
    (*d.play)->GetPlayState(d.play, &state);
    EXPECT_EQ(state, SL_PLAYSTATE_PAUSED);
}

// Only mono22050_long, at 2.5 s, gets past the marker and any update period. The last two cases
// cover a file smaller than one buffer, 200 bytes of 768, and one whose end coincides with a
// buffer's end, where no extra buffer of zeros may follow.
INSTANTIATE_TEST_SUITE_P(Files, DecoderWavTest,
                         testing::Values(WavCase{"stereo44100_path", 2, 44100, 11025, false},
                                         WavCase{"stereo44100_asset", 2, 44100, 11025, true},
                                         WavCase{"mono22050_long", 1, 22050, 22050 * 5 / 2, false},
                                         WavCase{"shorter_than_one_buffer", 2, 48000, 50, false},
                                         WavCase{"exactly_four_buffers", 2, 48000, 4 * kBuffer, true}),
                         [](const testing::TestParamInfo<WavCase>& i) { return i.param.name; });

// A fixture with the format it was encoded in. The decoder must deliver that rate and channel
// count unchanged.
struct CodecCase {
    const char* file;
    SLuint32 rate;
    SLuint32 channels;
};

void PrintTo(const CodecCase& c, std::ostream* os) {
    *os << c.file;
}

class DecoderCodecTest : public DecoderTest, public testing::WithParamInterface<CodecCase> {};

// Lossy codecs do not give back the exact samples, so the test measures length, loudness and pitch
// instead of comparing bytes.
TEST_P(DecoderCodecTest, DecodesTheFixtureInItsOwnFormat) {
    const CodecCase& c = GetParam();
    Decoding& d = decoding();
    ASSERT_TRUE(start(d, fixture(c.file)));
    ASSERT_EQ(prefetched(d), SL_PREFETCHSTATUS_SUFFICIENTDATA);
    EXPECT_EQ(readMetadata(d), pcmFormat(c.channels, c.rate));
    ASSERT_TRUE(decodeToEnd(d));
    std::lock_guard<std::mutex> lock(d.mutex);
    std::vector<int16_t> pcm(d.pcm.size() / 2);
    std::memcpy(pcm.data(), d.pcm.data(), pcm.size() * 2);
    const size_t frames = pcm.size() / c.channels;
    // The fixtures last half a second. The tolerance is 60 ms either way, as a codec may add or
    // drop some frames at the ends.
    EXPECT_NEAR(static_cast<double>(frames), 0.5 * c.rate, 0.06 * c.rate);
    // The sines of the fixture: amplitude 0.5 (RMS 11585), 440 Hz on the first channel.
    const size_t first = c.rate / 10, count = c.rate * 3 / 10;
    double energy = 0;
    int crossings = 0;
    // Measures from 0.1 s to 0.4 s, away from both ends of the sound. The first index is above
    // zero, so reading frame n - 1 is in range.
    for (size_t n = first; n < first + count; ++n) {
        const double v = pcm[n * c.channels];
        energy += v * v;
        if (pcm[(n - 1) * c.channels] < 0 && v >= 0) ++crossings;
    }
    EXPECT_NEAR(std::sqrt(energy / count), 11585.0, 600.0);
    // 440 Hz crosses zero upwards 132 times in 0.3 s. One crossing more or less shifts the result
    // by 3.3 Hz, so the tolerance of 8 allows for two.
    EXPECT_NEAR(crossings * static_cast<double>(c.rate) / count, 440.0, 8.0);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, DecoderCodecTest,
                         testing::Values(CodecCase{"sine_mono_22050.ogg", 22050, 1},
                                         CodecCase{"sine_stereo_44100.ogg", 44100, 2},
                                         CodecCase{"sine_mono_22050.mp3", 22050, 1},
                                         CodecCase{"sine_stereo_44100.mp3", 44100, 2}),
                         [](const testing::TestParamInfo<CodecCase>& i) {
                             // GoogleTest accepts only letters, digits and underscores in a
                             // parameter's name, so the dot before the extension is replaced.
                             std::string name = i.param.file;
                             for (char& ch : name)
                                 if (ch == '.') ch = '_';
                             return name;
                         });

// What the back end takes for a decoding error: both prefetch bits, fill level 0, underflow.
TEST_F(DecoderTest, AFileThatIsNoSoundFailsThePrefetch) {
    const fs::path file = dir / "noise.mp3";
    writeFile(file, std::string(300, '\x7f'));
    Decoding& d = decoding();
    ASSERT_TRUE(start(d, file));
    EXPECT_EQ(prefetched(d), SL_PREFETCHSTATUS_UNDERFLOW);
    std::lock_guard<std::mutex> lock(d.mutex);
    // prefetched() returns underflow after a timeout as well. The recorded event is what shows
    // that the decoder really gave up.
    ASSERT_EQ(d.prefetchEvents.size(), 1u);
    EXPECT_EQ(d.prefetchEvents[0], SL_PREFETCHEVENT_STATUSCHANGE | SL_PREFETCHEVENT_FILLLEVELCHANGE);
    EXPECT_EQ(d.levelAtPrefetch, 0);
    EXPECT_EQ(d.statusAtPrefetch, SL_PREFETCHSTATUS_UNDERFLOW);
    EXPECT_EQ(d.bufferCallbacks, 0);
    SLmillisecond duration = 0;
    EXPECT_EQ((*d.play)->GetDuration(d.play, &duration), SL_RESULT_SUCCESS);
    // The query itself succeeds; that the length is not known is reported through the value.
    EXPECT_EQ(duration, SL_TIME_UNKNOWN);
}

TEST_F(DecoderTest, MetadataItemsTooSmallAreCut) {
    const fs::path file = dir / "short.wav";
    writeFile(file, wavBytes(sine(100, 1, 16000), 1, 16000));
    Decoding& d = decoding();
    ASSERT_TRUE(start(d, file));
    ASSERT_EQ(prefetched(d), SL_PREFETCHSTATUS_SUFFICIENTDATA);
    SLuint32 keySize = 0;
    ASSERT_EQ((*d.metadata)->GetKeySize(d.metadata, 0, &keySize), SL_RESULT_SUCCESS);
    // Filled with a pattern, so a byte written beyond the permitted size shows up below.
    std::vector<unsigned char> room(keySize, 0xEE);
    auto* info = reinterpret_cast<SLMetadataInfo*>(room.data());
    // The bytes in front of the text. Adding 5 leaves room for exactly five characters of the key.
    const SLuint32 header = offsetof(SLMetadataInfo, data);
    EXPECT_EQ((*d.metadata)->GetKey(d.metadata, 0, header + 5, info), SL_RESULT_BUFFER_INSUFFICIENT);
    // The size field gives the full length, terminating zero included, even though the text was
    // cut, so a caller can tell how much is missing.
    EXPECT_EQ(info->size, std::strlen(ANDROID_KEY_PCMFORMAT_NUMCHANNELS) + 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(info->data), 5), "Andro");
    EXPECT_EQ(room[header + 5], 0xEE) << "nothing written past the room given";
    // A PCM format has six items, numbered 0 to 5, so 6 is the first index out of range.
    EXPECT_EQ((*d.metadata)->GetKey(d.metadata, 6, keySize, info), SL_RESULT_PARAMETER_INVALID);
    SLuint32 size = 0;
    EXPECT_EQ((*d.metadata)->GetValueSize(d.metadata, 6, &size), SL_RESULT_PARAMETER_INVALID);
}

// Destroying a decoder in the middle of its work stops its thread.
TEST_F(DecoderTest, DestroyedWhileDecoding) {
    const fs::path file = dir / "long.wav";
    // Five seconds are 240000 frames or 1250 buffers, so the decoder still has most of its work
    // ahead when the first dozen buffers are through.
    writeFile(file, wavBytes(sine(48000 * 5, 2, 48000), 2, 48000));
    Decoding& d = decoding();
    ASSERT_TRUE(start(d, file));
    ASSERT_EQ(prefetched(d), SL_PREFETCHSTATUS_SUFFICIENTDATA);
    ASSERT_EQ((*d.play)->SetPlayState(d.play, SL_PLAYSTATE_PLAYING), SL_RESULT_SUCCESS);
    ASSERT_TRUE(waitFor([&] {
        std::lock_guard<std::mutex> lock(d.mutex);
        return d.bufferCallbacks > 10;
    }));
    destroy(d.player);
    int calls;
    {
        // The count is taken after the destruction. Callbacks that ran before or during it are
        // allowed, later ones are not.
        std::lock_guard<std::mutex> lock(d.mutex);
        calls = d.bufferCallbacks;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::lock_guard<std::mutex> lock(d.mutex);
    EXPECT_EQ(d.bufferCallbacks, calls) << "no callback after Destroy returned";
}

// From inside its own buffer callback: its thread ends after the callback returns.
TEST_F(DecoderTest, DestroyedFromItsOwnCallback) {
    const fs::path file = dir / "self.wav";
    writeFile(file, wavBytes(sine(48000, 2, 48000), 2, 48000));
    // A separate context for the buffer callback. It lives on the test's stack, so the test must
    // not return before the callback has finished with it.
    struct Self {
        SLObjectItf player = nullptr;
        std::atomic<int> calls{0};
        std::atomic<bool> returned{false};
        static void onBuffer(SLAndroidSimpleBufferQueueItf, void* context) {
            auto* self = static_cast<Self*>(context);
            // A second call would still be counted, and so fail the check at the end, but it must
            // not reach the player, which is already destroyed.
            if (++self->calls > 1) return;
            (*self->player)->Destroy(self->player);
            self->returned = true;  // the last touch of this record
        }
    } self;
    Decoding& d = decoding();
    ASSERT_TRUE(start(d, file));
    players.pop_back();  // it destroys itself
    ASSERT_EQ(prefetched(d), SL_PREFETCHSTATUS_SUFFICIENTDATA);
    // Set before playing begins, as the callback uses it as soon as the first buffer is done.
    self.player = d.player;
    // The callback may be changed only while stopped.
    ASSERT_EQ((*d.play)->SetPlayState(d.play, SL_PLAYSTATE_STOPPED), SL_RESULT_SUCCESS);
    ASSERT_EQ((*d.queue)->RegisterCallback(d.queue, &Self::onBuffer, &self), SL_RESULT_SUCCESS);
    ASSERT_EQ((*d.play)->SetPlayState(d.play, SL_PLAYSTATE_PLAYING), SL_RESULT_SUCCESS);
    ASSERT_TRUE(waitFor([&] { return self.returned.load(); }));
    // Gives a wrongly continuing decoder thread time for another call before the count is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(self.calls.load(), 1);
}

}  // namespace
