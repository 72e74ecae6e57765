// Ogg Vorbis and MP3 decoding of the committed fixtures against the sines they were made from, resampling
// and mono-to-stereo on the way to the device format, damaged and forged files, the in-memory file
// callbacks the format readers use, the PCM value type, and the choice of decoder by extension.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "QfAudioEngine/internal/AudioDecoderMp3.h"
#include "QfAudioEngine/internal/AudioDecoderOgg.h"
#include "QfAudioEngine/internal/AudioDecoderSLES.h"
#include "QfAudioEngine/internal/AudioDecoderWav.h"
#include "decoder_test_support.h"
#include "engine/file_utils.h"
#include "ndk/asset_manager.h"
#include "ndk/mp3_decoder.h"
#include "support/shared_state.h"

using namespace audiotest;
using internal::AudioDecoder;
using internal::PcmData;

namespace {

// Most codec tests pick or forge a file, pass its path to decode(), which creates the decoder,
// runs it and hands back the result with the captured log, and then measure the samples against a
// computed sine. MemorySource feeds the MP3 driver from a string instead, while ProbeDecoder and
// MonoDecoder put known bytes or samples into AudioDecoder, so that its file callbacks and its
// conversion to the final form run without a codec. The size tests check that a stream too large
// for that form is refused early. Failures are told apart by log or stderr text, so a capture has
// to be running before the call under test.
const int kSourceFrames44100 = 22050;  // 0.5 s

// --- Ogg pages: forging a granule position needs the page checksum recomputed. ---

uint32_t oggCrc(const std::string& page) {
    uint32_t crc = 0;
    for (unsigned char byte : page) {
        crc ^= static_cast<uint32_t>(byte) << 24;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

// Offsets of the pages of an Ogg file.
std::vector<size_t> oggPages(const std::string& file) {
    std::vector<size_t> pages;
    for (size_t at = 0; at + 27 <= file.size();) {
        // Anything but a page start ends the walk, and the pages found so far are returned.
        if (file.compare(at, 4, "OggS") != 0) break;
        const unsigned segments = static_cast<unsigned char>(file[at + 26]);
        size_t size = 27 + segments;
        for (unsigned i = 0; i < segments; ++i) size += static_cast<unsigned char>(file[at + 27 + i]);
        pages.push_back(at);
        at += size;
    }
    return pages;
}

// The file with the last page's granule position replaced and its checksum made right again.
std::string withLastGranule(std::string file, uint64_t granule) {
    const std::vector<size_t> pages = oggPages(file);
    const size_t at = pages.back();
    // The granule position is 8 bytes at offset 6, lowest byte first: 10000 is 0x2710 and is
    // stored as 10 27 followed by six zero bytes.
    for (int i = 0; i < 8; ++i) file[at + 6 + i] = static_cast<char>((granule >> (8 * i)) & 0xFF);
    // The checksum is defined over the page with this field set to zero, so the old value must go
    // before the new one is computed.
    for (int i = 0; i < 4; ++i) file[at + 22 + i] = 0;
    // The substring runs to the end of the file, which is exactly the last page as long as nothing
    // follows it.
    const uint32_t crc = oggCrc(file.substr(at));
    for (int i = 0; i < 4; ++i) file[at + 22 + i] = static_cast<char>((crc >> (8 * i)) & 0xFF);
    return file;
}

// Takes interleaved stereo and compares left with right in each frame. The ASSERT macros return
// from this helper only, so the calling test goes on after a failure here.
void expectStereoCopiesOfMono(const std::vector<int16_t>& samples) {
    ASSERT_EQ(samples.size() % 2, 0u);
    for (size_t i = 0; i < samples.size(); i += 2) {
        ASSERT_EQ(samples[i], samples[i + 1]) << "frame " << i / 2;
    }
}

// --- Ogg ---

TEST(OggDecoderTest, StereoAtTheDeviceRateMatchesTheSource) {
    const Decoded decoded = decode(fixture("sine_stereo_44100.ogg").string(), 44100);
    ASSERT_TRUE(decoded.ok) << decoded.logText();
    EXPECT_EQ(decoded.data.numChannels, 2);
    EXPECT_EQ(decoded.data.sampleRate, 44100);
    EXPECT_EQ(decoded.data.numFrames, kSourceFrames44100);
    EXPECT_FLOAT_EQ(decoded.data.duration, 0.5f);
    EXPECT_EQ(decoded.data.channelMask, 3);
    // Four bytes a frame, two channels of 16 bits: 22050 * 4 = 88200 bytes.
    EXPECT_EQ(decoded.data.samples->size(), static_cast<size_t>(kSourceFrames44100) * 4);
    const std::vector<int16_t> samples = samplesOf(*decoded.data.samples);
    // The two channels carry different tones, so swapped or mixed channels fail as well. No delay
    // is allowed here, since nothing is resampled, and 35 dB leaves room for an error of about 1.8
    // percent of the signal.
    EXPECT_GT(sineSnrDb(samples, 2, 0, 440, 44100, 0), 35.0);
    EXPECT_GT(sineSnrDb(samples, 2, 1, 660, 44100, 0), 35.0);
    EXPECT_TRUE(decoded.logged("No need to resample"));
}

TEST(OggDecoderTest, MonoAtHalfTheDeviceRateBecomesStereoWithTwiceTheFrames) {
    const Decoded decoded = decode(fixture("sine_mono_22050.ogg").string(), 44100);
    ASSERT_TRUE(decoded.ok) << decoded.logText();
    EXPECT_EQ(decoded.data.numChannels, 2);
    EXPECT_EQ(decoded.data.channelMask, 3);
    EXPECT_EQ(decoded.data.sampleRate, 44100);
    // Half a second at 22050 Hz is 11025 frames, which become 22050 at twice the rate.
    EXPECT_EQ(decoded.data.numFrames, 2 * 11025);
    EXPECT_TRUE(decoded.data.isValid());
    const std::vector<int16_t> samples = samplesOf(*decoded.data.samples);
    ASSERT_EQ(samples.size(), static_cast<size_t>(2 * 11025 * 2));
    expectStereoCopiesOfMono(samples);
    // Resampling may delay the signal a little, so the best match within 8 frames counts.
    EXPECT_GT(sineSnrDb(samples, 2, 0, 440, 44100, 8), 35.0);
}

TEST(OggDecoderTest, ALengthClaimOfMoreThan32BitsDecodesTheRealFrames) {
    TempFolder folder;
    const std::string original = readAll(fixture("sine_stereo_44100.ogg"));
    // Taken as 32 bits, 2^32 + 100 would be 100 frames; taken as 64 bits it is only a claim.
    for (uint64_t granule : {(uint64_t(1) << 32) + 100, uint64_t(1) << 40, uint64_t(INT64_MAX)}) {
        const Decoded decoded = decode(folder.write("forged.ogg", withLastGranule(original, granule)), 44100);
        // Refusing the forged file is also acceptable, but the failure has to be reported from the
        // decoding step.
        if (!decoded.ok) {
            EXPECT_TRUE(decoded.logged("decodeToPcm (")) << decoded.logText();
            continue;
        }
        EXPECT_GE(decoded.data.numFrames, kSourceFrames44100) << granule;
        // A claim beyond the real end trims nothing from the last block, so up to 2048 frames more
        // than the source are accepted.
        EXPECT_LE(decoded.data.numFrames, kSourceFrames44100 + 2048) << granule;
        EXPECT_EQ(decoded.data.samples->size(), static_cast<size_t>(decoded.data.numFrames) * 4);
        EXPECT_GT(sineSnrDb(samplesOf(*decoded.data.samples), 2, 0, 440, 44100, 0), 30.0) << granule;
    }
}

TEST(OggDecoderTest, AShorterLengthClaimTrimsTheDecode) {
    TempFolder folder;
    const std::string original = readAll(fixture("sine_stereo_44100.ogg"));
    // Only the end position is changed; the audio packets still hold all 22050 frames. The checks
    // set 10000 as an upper bound, not as the exact count.
    const Decoded decoded = decode(folder.write("short.ogg", withLastGranule(original, 10000)), 44100);
    ASSERT_TRUE(decoded.ok) << decoded.logText();
    EXPECT_LE(decoded.data.numFrames, 10000);
    EXPECT_GT(decoded.data.numFrames, 0);
    EXPECT_EQ(decoded.data.samples->size(), static_cast<size_t>(decoded.data.numFrames) * 4);
}

TEST(OggDecoderTest, DamagedFilesFailCleanlyOrDecodeWhatIsThere) {
    TempFolder folder;
    const std::string original = readAll(fixture("sine_stereo_44100.ogg"));
    // The file begins with the page marker but has no valid page behind it, so it gets past a
    // check of the first four bytes and has to be refused when the stream is opened.
    const std::string garbage = folder.write("garbage.ogg", "OggS" + std::string(300, '\x5A'));
    const Decoded notOgg = decode(garbage, 44100);
    EXPECT_FALSE(notOgg.ok);
    EXPECT_TRUE(notOgg.logged("Open file error, file: " + garbage + ", ov_open_callbacks return "))
        << notOgg.logText();

    EXPECT_FALSE(decode(folder.write("empty.ogg", ""), 44100).ok);
    // Cut inside the headers: nothing to decode.
    EXPECT_FALSE(decode(folder.write("headers.ogg", original.substr(0, 200)), 44100).ok);

    // Cut in the middle of the audio: what is there, and no more than the file held.
    for (size_t size : {original.size() / 2, original.size() - 1, original.size() * 3 / 4 + 7}) {
        const Decoded cut = decode(folder.write("cut.ogg", original.substr(0, size)), 44100);
        // A cut file may fail or decode in part. If it decodes, the frame count and the byte count
        // still have to agree.
        if (!cut.ok) continue;
        EXPECT_GT(cut.data.numFrames, 0);
        EXPECT_LE(cut.data.numFrames, kSourceFrames44100);
        EXPECT_EQ(cut.data.samples->size(), static_cast<size_t>(cut.data.numFrames) * 4);
    }
}

// --- MP3 ---

TEST(Mp3DecoderTest, StereoAtTheDeviceRateMatchesTheSource) {
    const Decoded decoded = decode(fixture("sine_stereo_44100.mp3").string(), 44100);
    ASSERT_TRUE(decoded.ok) << decoded.logText();
    EXPECT_EQ(decoded.data.numChannels, 2);
    EXPECT_EQ(decoded.data.sampleRate, 44100);
    // The encoder's delay and padding are taken off again.
    EXPECT_EQ(decoded.data.numFrames, kSourceFrames44100);
    EXPECT_NEAR(decoded.data.duration, 0.5f, 1e-4);
    const std::vector<int16_t> samples = samplesOf(*decoded.data.samples);
    // The encoder changes the level by a few percent: the shape is what must match.
    EXPECT_GT(sineCorrelation(samples, 2, 0, 440, 44100, 0), 0.999);
    EXPECT_GT(sineCorrelation(samples, 2, 1, 660, 44100, 0), 0.999);
    // This limit is lower than for Ogg because a level change counts as error here: 5 percent
    // alone brings the ratio down to about 26 dB, although the correlation stays at 1.
    EXPECT_GT(sineSnrDb(samples, 2, 0, 440, 44100, 0), 20.0);
    EXPECT_TRUE(decoded.logged(
        "Original audio info: numChannels: 2, sampleRate: 44100, bitPerSample: 16, "
        "containerSize: 16, channelMask: 3, endianness: 2, numFrames: 22050, duration: 0.500000, "
        "total size: 88200"))
        << decoded.logText();
}

TEST(Mp3DecoderTest, MonoAtHalfTheDeviceRateBecomesStereoWithTwiceTheFrames) {
    const Decoded decoded = decode(fixture("sine_mono_22050.mp3").string(), 44100);
    ASSERT_TRUE(decoded.ok) << decoded.logText();
    EXPECT_EQ(decoded.data.numChannels, 2);
    EXPECT_EQ(decoded.data.sampleRate, 44100);
    EXPECT_EQ(decoded.data.numFrames, 2 * 11025);
    const std::vector<int16_t> samples = samplesOf(*decoded.data.samples);
    expectStereoCopiesOfMono(samples);
    EXPECT_GT(sineCorrelation(samples, 2, 0, 440, 44100, 8), 0.999);
}

TEST(Mp3DecoderTest, DamagedFilesFailCleanlyOrDecodeWhatIsThere) {
    TempFolder folder;
    // The MP3 reader prints this error to stderr, which the log capture inside decode() does not
    // see.
    testing::internal::CaptureStderr();
    const Decoded text = decode(folder.write("text.mp3", std::string(4000, 'x')), 44100);
    const std::string stderrText = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(text.ok);
    EXPECT_NE(stderrText.find("Encountered error reading\n"), std::string::npos) << stderrText;
    EXPECT_FALSE(decode(folder.write("empty.mp3", ""), 44100).ok);

    const std::string original = readAll(fixture("sine_stereo_44100.mp3"));
    for (size_t size : {original.size() / 2, original.size() - 1, size_t(700)}) {
        const Decoded cut = decode(folder.write("cut.mp3", original.substr(0, size)), 44100);
        if (!cut.ok) continue;
        EXPECT_GT(cut.data.numFrames, 0);
        // One MP3 frame of 1152 samples on top of the source length is tolerated for a cut file.
        EXPECT_LE(cut.data.numFrames, kSourceFrames44100 + 1152);
        EXPECT_EQ(cut.data.samples->size(), static_cast<size_t>(cut.data.numFrames) * 4);
    }
}

// The platform decoder on its own: its callbacks, its output and its two error texts.
struct MemorySource {
    std::string bytes;
    // Stays between 0 and bytes.size(): read advances by no more than what is left, and seek
    // refuses targets outside. The subtraction in read relies on this, since it is unsigned.
    size_t position = 0;
    // Counts the close calls, so that a test can show the driver leaves the source open.
    int closes = 0;

    // Returns bytes, not items as fread does; the two agree when size is 1. With 10 bytes left, a
    // request for 1 * 4096 copies 10 and returns 10, and at the end it returns 0.
    static size_t read(void* ptr, size_t size, size_t count, void* source) {
        auto* self = static_cast<MemorySource*>(source);
        const size_t bytes = std::min(size * count, self->bytes.size() - self->position);
        std::memcpy(ptr, self->bytes.data() + self->position, bytes);
        self->position += bytes;
        return bytes;
    }
    // A target outside the data gives -1 and leaves the position as it was, while the position
    // just past the last byte is allowed. An origin other than SEEK_SET and SEEK_CUR counts from
    // the end.
    static int seek(void* source, int64_t offset, int whence) {
        auto* self = static_cast<MemorySource*>(source);
        int64_t target = whence == SEEK_SET   ? offset
                         : whence == SEEK_CUR ? static_cast<int64_t>(self->position) + offset
                                              : static_cast<int64_t>(self->bytes.size()) + offset;
        if (target < 0 || target > static_cast<int64_t>(self->bytes.size())) return -1;
        self->position = static_cast<size_t>(target);
        return 0;
    }
    static int close(void* source) {
        ++static_cast<MemorySource*>(source)->closes;
        return 0;
    }
    static long tell(void* source) { return static_cast<long>(static_cast<MemorySource*>(source)->position); }
};

TEST(Mp3DriverTest, DecodesEveryFrameAndStopsAtTheLimitWithAnError) {
    MemorySource source{readAll(fixture("sine_mono_22050.mp3"))};
    mp3_callbacks callbacks = {MemorySource::read, MemorySource::seek, MemorySource::close,
                               MemorySource::tell};
    std::vector<char> pcm;
    int channels = 0;
    int rate = 0;
    int frames = 0;
    EXPECT_EQ(decodeMP3(&callbacks, &source, pcm, &channels, &rate, &frames), 0);
    EXPECT_EQ(channels, 1);
    EXPECT_EQ(rate, 22050);
    EXPECT_EQ(frames, 11025);
    // The driver's output is raw mono with 2 bytes a frame, without the stereo conversion or
    // resampling seen in the decoder tests: 11025 frames are 22050 bytes.
    EXPECT_EQ(pcm.size(), static_cast<size_t>(frames) * 2);
    EXPECT_EQ(source.closes, 0) << "the source is the caller's";

    // The first decode has moved the position, so the source is rewound before it is used again.
    source.position = 0;
    std::vector<char> limited;
    testing::internal::CaptureStderr();
    // The last argument limits the output in bytes. Reaching it is an error, yet the data decoded
    // up to then stays in the buffer and the frame count describes that part.
    EXPECT_EQ(decodeMP3(&callbacks, &source, limited, &channels, &rate, &frames, 4000), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Decoder encountered error\n");
    EXPECT_LE(limited.size(), 4000u);
    EXPECT_GT(limited.size(), 0u);
    EXPECT_EQ(limited.size(), static_cast<size_t>(frames) * 2);

    // With no data at all the driver fails on reading, which has its own text, different from the
    // one for an error during decoding.
    MemorySource empty;
    testing::internal::CaptureStderr();
    EXPECT_EQ(decodeMP3(&callbacks, &empty, limited, &channels, &rate, &frames), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Encountered error reading\n");
}

// --- The common base ---

// The file reads go through the shared file lookup.
class AudioDecoderTest : public qftest::SharedStateTest {};

// Puts bytes straight into the base class's in-memory file, without init or a real file. Each byte
// holds its own index, so a value read back tells where it came from; this is unique up to 256
// bytes.
class ProbeDecoder : public AudioDecoder {
  public:
    explicit ProbeDecoder(size_t size) {
        std::vector<unsigned char> bytes(size);
        for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(i);
        _fileBytes = engine::Data(std::move(bytes));
    }
    size_t position() const { return _filePos; }

  protected:
    // The tests call the static callbacks directly, so this decoder is never started.
    bool decodeToPcm() override { return false; }
};

TEST_F(AudioDecoderTest, InMemorySeekIsClampedToTheDataAndAlwaysAnswersZero) {
    ProbeDecoder decoder(100);
    struct Seek {
        int64_t offset;
        int whence;
        size_t expected;
    };
    // The rows run in order on one decoder, and each starts where the one before it ended. So 30
    // and then 15 from the current position gives 45, and 50 back from there stops at 0. The two
    // extreme offsets start from 0 and from 100.
    const Seek seeks[] = {
        {40, SEEK_SET, 40},   {-5, SEEK_SET, 0},  {1000, SEEK_SET, 100},      {30, SEEK_SET, 30},
        {15, SEEK_CUR, 45},   {-50, SEEK_CUR, 0}, {INT64_MAX, SEEK_CUR, 100}, {INT64_MIN, SEEK_CUR, 0},
        {-10, SEEK_END, 100},              // the offset is not added
        {7, SEEK_SET, 7},     {20, 9, 7},  // unknown origin: no change
    };
    for (const Seek& seek : seeks) {
        // The answer is 0 even for a clamped offset or an unknown origin, so a caller can learn
        // the real position only from fileTell.
        EXPECT_EQ(AudioDecoder::fileSeek(&decoder, seek.offset, seek.whence), 0);
        EXPECT_EQ(decoder.position(), seek.expected) << seek.offset << " " << seek.whence;
        EXPECT_EQ(AudioDecoder::fileTell(&decoder), static_cast<long>(seek.expected));
    }
}

TEST_F(AudioDecoderTest, InMemoryReadCopiesWhatIsLeftWithoutOverflowingTheRequest) {
    ProbeDecoder decoder(100);
    unsigned char buffer[100] = {};
    // The result counts bytes: 10 * 3 is 30, not 3 items.
    EXPECT_EQ(AudioDecoder::fileRead(buffer, 10, 3, &decoder), 30u);
    EXPECT_EQ(buffer[29], 29);
    EXPECT_EQ(AudioDecoder::fileRead(buffer, 0, 5, &decoder), 0u);
    // size * count wraps around in size_t: what is left is copied, never more.
    EXPECT_EQ(AudioDecoder::fileRead(buffer, SIZE_MAX / 2 + 1, 4, &decoder), 70u);
    // SIZE_MAX / 2 + 1 is half the range of size_t, so four times that wraps to 0 and a plain
    // product would copy nothing. The copy goes on behind the first 30 bytes and ends with the
    // last one, 99.
    EXPECT_EQ(buffer[0], 30);
    EXPECT_EQ(buffer[69], 99);
    EXPECT_EQ(AudioDecoder::fileRead(buffer, 1, 10, &decoder), 0u);
    AudioDecoder::fileSeek(&decoder, 95, SEEK_SET);
    EXPECT_EQ(AudioDecoder::fileRead(buffer, 1, 10, &decoder), 5u);
    EXPECT_EQ(AudioDecoder::fileClose(&decoder), 0);
}

// --- Size limits: what must fit is the final form, 16-bit stereo at the device rate ---

const int64_t kFinalFrames = int64_t(AudioDecoder::kMaxPcmBytes / 4);

TEST_F(AudioDecoderTest, DecodedFramesAreLimitedByTheirOwnAndTheirFinalForm) {
    struct Case {
        int channels;
        int rate;
        int target;
        int64_t expected;
    };
    // The limit is 2^28 bytes, so the final form holds 2^26 = 67108864 frames of 4 bytes. A
    // decoded frame takes 2 bytes a channel in its own form: four channels need 8 bytes, which
    // leaves 2^25 frames. Doubling the rate also halves what may be decoded.
    const Case cases[] = {
        {2, 44100, 44100, kFinalFrames},
        {1, 44100, 44100, kFinalFrames},  // its own form would take twice as many
        {1, 22050, 44100, kFinalFrames / 2},
        {1, 1, 44100, 1521},                  // 1521 * 44100 = 67076100 <= 2^26 < 1522 * 44100
        {2, 48000, 44100, kFinalFrames},      // fewer once resampled: its own form is the limit
        {4, 44100, 44100, kFinalFrames / 2},  // four channels in their own form
        {1, 44100, -1, kFinalFrames},         // no device rate yet
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.channels << " channels, " << c.rate << " Hz to " << c.target);
        const int64_t most = AudioDecoder::maxDecodedFrames(c.channels, c.rate, c.target);
        EXPECT_EQ(most, c.expected);
        // Shows that rounding in the rate conversion does not push the largest allowed count over
        // the final limit.
        EXPECT_LE(AudioDecoder::framesAtRate(most, c.rate, c.target), kFinalFrames);
        // One frame more breaks one of the two limits.
        EXPECT_TRUE(static_cast<uint64_t>(most + 1) * c.channels * 2 > AudioDecoder::kMaxPcmBytes ||
                    AudioDecoder::framesAtRate(most + 1, c.rate, c.target) > kFinalFrames);
    }
}

TEST(OggDecoderTest, AShortMonoStreamOfAVeryLowRateIsRefusedBeforeItGrows) {
    // The mono fixture relabelled as 1 Hz and claiming 2000 frames: within the limit as mono at the device
    // rate, over it as stereo.
    const std::string path = fs::absolute(fs::path(__FILE__).parent_path() /
                                          "../../fuzz/regressions/ogg/mono_1hz_claiming_2000_frames.ogg")
                                 .lexically_normal()
                                 .string();
    // At 44100 Hz the 2000 frames become 88200000, which is 176400000 bytes as mono but 352800000
    // as stereo; only the second is over 268435456. At 48000 Hz the stereo form takes 384000000.
    for (int rate : {44100, 48000}) {
        const Decoded decoded = decode(path, rate);
        EXPECT_FALSE(decoded.ok);
        EXPECT_TRUE(decoded.logged("takes more than 268435456 bytes as decoded or as stereo at " +
                                   std::to_string(rate) + " Hz"))
            << decoded.logText();
    }
}

// Mono samples at a rate, as the MP3 and platform decoders yield them: those learn the format only while
// decoding, so the final form is checked by the common base. `room`: the buffer already has the capacity
// of its stereo form.
class MonoDecoder : public AudioDecoder {
  public:
    MonoDecoder(std::vector<int16_t> samples, int rate, bool room)
        : _samples(std::move(samples)), _rate(rate), _room(room) {}

  protected:
    bool decodeToPcm() override {
        // Writes into the vector the base class provides, so _result.samples has to be set before
        // this is called.
        std::vector<char>& bytes = *_result.samples;
        bytes.clear();
        // Asks for old capacity to be given back, so that the reserve below decides whether the
        // stereo form fits in place.
        bytes.shrink_to_fit();
        // Stereo needs 4 bytes for each mono sample: 5000 samples fill 10000 bytes and reserve
        // 20000.
        if (_room) bytes.reserve(_samples.size() * 4);
        bytes.resize(_samples.size() * 2);
        std::memcpy(bytes.data(), _samples.data(), bytes.size());
        // Sets all the numbers PcmData::isValid looks at, and also the mask and byte order, which
        // it does not check.
        _result.numChannels = 1;
        _result.sampleRate = _rate;
        _result.bitPerSample = 16;
        _result.containerSize = 16;
        _result.channelMask = PcmData::kChannelMaskMono;
        _result.endianness = PcmData::kLittleEndian;
        _result.numFrames = static_cast<int>(_samples.size());
        _result.duration = static_cast<float>(_samples.size()) / _rate;
        return true;
    }

  private:
    std::vector<int16_t> _samples;
    int _rate;
    bool _room;
};

TEST_F(AudioDecoderTest, TheFinalFormIsCheckedBeforeResampling) {
    // 2000 samples at 1 Hz are only 4000 bytes as decoded, but 2000 * 44100 * 4 = 352800000 bytes
    // in the final form.
    MonoDecoder decoder(std::vector<int16_t>(2000, 7), 1, false);
    decoder.init("/s/low.mp3", 44100);
    // The capture starts after init, so the text holds only what start() logs.
    ndk::AndroidLog::startCapture();
    EXPECT_FALSE(decoder.start());
    const auto lines = ndk::AndroidLog::takeCaptured();
    ndk::AndroidLog::stopCapture();
    std::string text;
    for (const auto& line : lines) text += line.message + "\n";
    EXPECT_NE(text.find("/s/low.mp3 would take 352800000 bytes as stereo at 44100 Hz, more than 268435456"),
              std::string::npos)
        << text;
    // No resampling line may appear, which shows that the check comes before the large buffer is
    // worked on.
    EXPECT_EQ(text.find("Resampling"), std::string::npos) << text;
}

TEST_F(AudioDecoderTest, MonoBecomesStereoInItsOwnBufferOrANewOne) {
    std::vector<int16_t> ramp;
    // Neighbouring samples differ, so a misplaced copy shows. From i = 4829 on the value passes
    // 32767 and the cast wraps it, first to -32759.
    for (int i = 0; i < 5000; ++i) ramp.push_back(static_cast<int16_t>(i * 13 - 30000));
    for (bool room : {true, false}) {
        // The target is 8000 Hz, so the first rate only widens mono to stereo, while the second
        // also halves the 5000 frames to 2500.
        for (int rate : {8000, 16000}) {
            SCOPED_TRACE(testing::Message() << (room ? "room" : "no room") << ", " << rate << " Hz");
            MonoDecoder decoder(ramp, rate, room);
            decoder.init("/s/mono.mp3", 8000);
            ASSERT_TRUE(decoder.start());
            const PcmData& result = decoder.getResult();
            EXPECT_EQ(result.numChannels, 2);
            EXPECT_EQ(result.channelMask, PcmData::kChannelMaskStereo);
            const std::vector<int16_t> samples = samplesOf(*result.samples);
            ASSERT_EQ(samples.size(), static_cast<size_t>(result.numFrames) * 2);
            expectStereoCopiesOfMono(samples);
            if (rate == 8000) {
                std::vector<int16_t> left;
                for (size_t i = 0; i < samples.size(); i += 2) left.push_back(samples[i]);
                // Without resampling the samples must come through bit for bit. Widening in the
                // same buffer could overwrite mono samples not yet copied, and this comparison
                // would show it.
                EXPECT_EQ(left, ramp);
            } else {
                EXPECT_EQ(result.numFrames, 2500);
            }
        }
    }
}

TEST_F(AudioDecoderTest, ResampledValuesRoundToTheNearestWithHalvesTowardZero) {
    // 4096 stands for one output step, so 2048 is exactly half and gives 0, 2049 gives 1, and
    // 6144, one and a half, gives 1. 134213632 is 32767 * 4096; larger values stay at 32767.
    // INT32_MAX would overflow if a rounding term were added in 32 bits.
    const std::pair<int32_t, int16_t> cases[] = {
        {0, 0},
        {2047, 0},
        {2048, 0},
        {2049, 1},
        {-2048, 0},
        {-2049, -1},
        {4096, 1},
        {6144, 1},
        {-6144, -1},
        {-4096, -1},
        {134217727, 32767},
        {134213632, 32767},
        {-134217728, -32768},
        {INT32_MAX, 32767},
        {INT32_MIN, -32768},
    };
    for (const auto& [value, expected] : cases) {
        EXPECT_EQ(AudioDecoder::resampledToInt16(value), expected) << value;
    }
}

TEST(PcmDataTest, CopiesShareTheBytesMovesLeaveTheDefaults) {
    PcmData empty;
    EXPECT_EQ(empty.samples, nullptr);
    EXPECT_EQ(empty.numChannels, -1);
    EXPECT_FLOAT_EQ(empty.duration, -1.0f);
    EXPECT_FALSE(empty.isValid());
    EXPECT_EQ(empty.toString(),
              "numChannels: -1, sampleRate: -1, bitPerSample: -1, containerSize: -1, channelMask: -1, "
              "endianness: -1, "
              "numFrames: -1, duration: -1.000000");

    PcmData data;
    // Two frames of two 16-bit channels make these 8 bytes, matching the fields below.
    data.samples = std::make_shared<std::vector<char>>(8, 'a');
    data.numChannels = 2;
    data.sampleRate = 44100;
    data.bitPerSample = 16;
    data.containerSize = 16;
    data.numFrames = 2;
    data.duration = 2 / 44100.0f;
    EXPECT_TRUE(data.isValid()) << "mask and byte order are not checked";

    PcmData copy = data;
    EXPECT_EQ(copy.samples.get(), data.samples.get());
    PcmData moved = std::move(copy);
    EXPECT_EQ(moved.samples.get(), data.samples.get());
    // Reading a moved-from object is intended here: the move puts the source back to its defaults,
    // so it cannot keep a frame count without samples.
    EXPECT_EQ(copy.samples, nullptr);
    EXPECT_EQ(copy.numFrames, -1);
    EXPECT_EQ(copy.sampleRate, -1);
    moved.reset();
    EXPECT_FALSE(moved.isValid());
    // The copy gave up its reference in the move and the reset dropped the other, so data is the
    // only owner left.
    EXPECT_EQ(data.samples.use_count(), 1);

    // Each field below its minimum makes the data invalid.
    for (int field = 0; field < 7; ++field) {
        // Each round starts from a fresh valid copy, so exactly one field is wrong. The copy
        // shares the bytes, and the last case drops only its own reference to them.
        PcmData broken = data;
        switch (field) {
            case 0:
                broken.numChannels = 0;
                break;
            case 1:
                broken.sampleRate = 0;
                break;
            case 2:
                broken.bitPerSample = 0;
                break;
            case 3:
                broken.containerSize = 0;
                break;
            case 4:
                broken.numFrames = 0;
                break;
            case 5:
                broken.duration = 0;
                break;
            default:
                broken.samples.reset();
                break;
        }
        EXPECT_FALSE(broken.isValid()) << field;
    }
}

TEST(AudioDecoderProviderTest, ChoosesByTheCaseSensitiveExtension) {
    struct Case {
        const char* url;
        const char* kind;
    };
    // Only the text after the last dot of the file name counts: a dot in a folder name does not,
    // and a.ogg.mp3 is MP3. Any other ending, a different case included, goes to the platform
    // decoder.
    const Case cases[] = {
        {"/s/a.ogg", "ogg"},      {"/s/a.mp3", "mp3"},     {"/s/a.wav", "wav"},  {"/s/a.OGG", "sles"},
        {"/s/a.Wav", "sles"},     {"/s/noext", "sles"},    {"/s.ogg/a", "sles"}, {"/s/a.wav.bak", "sles"},
        {"sounds/a.m4a", "sles"}, {"/s/a.ogg.mp3", "mp3"},
    };
    for (const Case& c : cases) {
        // None of these paths needs to exist, because creating a decoder is expected to succeed
        // without the file being there.
        AudioDecoder* decoder =
            internal::AudioDecoderProvider::createAudioDecoder(nullptr, c.url, 192, 44100, nullptr);
        ASSERT_NE(decoder, nullptr) << c.url;
        const std::string kind = dynamic_cast<internal::AudioDecoderOgg*>(decoder)    ? "ogg"
                                 : dynamic_cast<internal::AudioDecoderMp3*>(decoder)  ? "mp3"
                                 : dynamic_cast<internal::AudioDecoderWav*>(decoder)  ? "wav"
                                 : dynamic_cast<internal::AudioDecoderSLES*>(decoder) ? "sles"
                                                                                      : "?";
        EXPECT_EQ(kind, c.kind) << c.url;
        EXPECT_EQ(decoder->getUrl(), c.url);
        // Takes the address of the pointer and sets the pointer to null, so it cannot be used
        // after the decoder is gone.
        internal::AudioDecoderProvider::destroyAudioDecoder(&decoder);
        EXPECT_EQ(decoder, nullptr);
    }
    // A platform decoder without a usable buffer size fails to initialise.
    EXPECT_EQ(internal::AudioDecoderProvider::createAudioDecoder(nullptr, "/s/a.m4a", 0, 44100, nullptr),
              nullptr);
    // A null address has to be accepted as well, not only the address of a null pointer.
    internal::AudioDecoderProvider::destroyAudioDecoder(nullptr);
}

TEST_F(AudioDecoderTest, FilesAreReadThroughTheFileLookup) {
    TempFolder folder;
    const fs::path assets = folder.path() / "assets";
    fs::create_directories(assets / "sounds");
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // it is decoded.
    std::ofstream(assets / "sounds" / "a.wav", std::ios::binary)
        << riff(chunk("fmt ", fmtBody(1, 1, 8000, 16)) + chunk("data", pcm16({5, 6})));
    // The relative path below is found only under this root, so it has to be set before decoding.
    // The file is mono at the target rate, so 5, 6 becomes 5, 5, 6, 6 without resampling.
    ASSERT_TRUE(ndk::AssetManager::setRoot(assets.string()));
    const Decoded decoded = decode("sounds/a.wav", 8000);
    ASSERT_TRUE(decoded.ok) << decoded.logText();
    EXPECT_EQ(samplesOf(*decoded.data.samples), (std::vector<int16_t>{5, 5, 6, 6}));
}

}  // namespace
