// WAV decoding: every sample format the RIFF reader takes, converted exactly to 16 bits; extra, odd-sized
// and padded chunks; and the refusals, each a clean failure with its reason logged, including sizes that
// point past the bytes really in the file.
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "QfAudioEngine/internal/tinysndfile.h"
#include "decoder_test_support.h"

using namespace audiotest;

namespace {

// Copies the floats as they lie in memory, which is the byte order of a WAV file on a
// little-endian host. The decoder scales by 32768 and clamps: 0.5 becomes 16384, while 1.0 would
// be 32768 and is held at 32767, as is 2.0; -3.0 is held at -32768.
std::string floats(const std::vector<float>& values) {
    std::string bytes(values.size() * 4, '\0');
    std::memcpy(&bytes[0], values.data(), bytes.size());
    return bytes;
}

// Goes through le32, so the byte order does not depend on the host. The cast to unsigned keeps the
// bit pattern: -1 is written as four FF bytes.
std::string ints32(const std::vector<int32_t>& values) {
    std::string bytes;
    for (int32_t v : values) bytes += le32(static_cast<uint32_t>(v));
    return bytes;
}

// The arguments of fmtBody are the format tag, the channels, the sample rate and the bits per
// sample. Tag 1 is integer PCM and 3 is float.
const std::string kFmtMono16 = chunk("fmt ", fmtBody(1, 1, 8000, 16));
// Eight bytes of samples, sixteen with the chunk header; some of the remaining sizes expected
// below count on this.
const std::string kData4 = chunk("data", pcm16({1, 2, 3, 4}));

struct FormatCase {
    const char* name;
    std::string fmt;
    std::string data;
    int channels;
    std::vector<int16_t> expected;  // interleaved, in the file's channel count
};

class WavFormatTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(WavFormatTest, DecodesToExactSixteenBitStereo) {
    const FormatCase& c = GetParam();
    TempFolder folder;
    const std::string path = folder.write("sound.wav", riff(chunk("fmt ", c.fmt) + chunk("data", c.data)));
    // Decoded at the file's own rate, so no resampling blurs the values and every sample can be
    // compared exactly.
    const Decoded decoded = decode(path, 8000);
    ASSERT_TRUE(decoded.ok) << decoded.logText();
    const size_t frames = c.expected.size() / c.channels;
    EXPECT_EQ(decoded.data.numChannels, 2);
    EXPECT_EQ(decoded.data.sampleRate, 8000);
    EXPECT_EQ(decoded.data.bitPerSample, 16);
    EXPECT_EQ(decoded.data.containerSize, 16);
    EXPECT_EQ(decoded.data.channelMask, 3);
    EXPECT_EQ(decoded.data.endianness, 2);
    EXPECT_EQ(decoded.data.numFrames, static_cast<int>(frames));
    EXPECT_FLOAT_EQ(decoded.data.duration, frames / 8000.0f);
    EXPECT_TRUE(decoded.data.isValid());
    std::vector<int16_t> expected = c.expected;
    // The decoder's output is stereo whatever the file holds: mono {1, 2} comes out as {1, 1, 2,
    // 2}.
    if (c.channels == 1) {
        expected.clear();
        for (int16_t s : c.expected) expected.insert(expected.end(), {s, s});
    }
    EXPECT_EQ(samplesOf(*decoded.data.samples), expected);
    EXPECT_TRUE(decoded.logged("No need to resample since the sample rate (8000)")) << decoded.logText();
}

// Unsigned 8-bit samples are centred on 128 and multiplied by 256: 0x80 gives 0, 0xFF gives 127 *
// 256 = 32512 and 0x01 gives -32512. Wider integers keep their top 16 bits, so the packed bytes 56
// 34 12 and the 32-bit 0x12345678 both become 0x1234. The raw strings are built with an explicit
// length because they contain zero bytes, at which a plain literal would end. The extensible cases
// carry the real format tag as the last argument of extensibleBody.
INSTANTIATE_TEST_SUITE_P(
    Formats, WavFormatTest,
    ::testing::Values(
        FormatCase{"unsigned8",
                   fmtBody(1, 1, 8000, 8),
                   std::string("\x00\x80\xFF\x01", 4),
                   1,
                   {-32768, 0, 32512, -32512}},
        FormatCase{"pcm16stereo",
                   fmtBody(1, 2, 8000, 16),
                   pcm16({0, 1, -1, 32767, -32768, 12345}),
                   2,
                   {0, 1, -1, 32767, -32768, 12345}},
        FormatCase{"packed24",
                   fmtBody(1, 1, 8000, 24),
                   std::string("\xFF\xFF\x7F\x00\x00\x80\x56\x34\x12\xFF\xFF\xFF", 12),
                   1,
                   {32767, -32768, 0x1234, -1}},
        FormatCase{"pcm32",
                   fmtBody(1, 1, 8000, 32),
                   ints32({INT32_MAX, INT32_MIN, 0x12345678, -1}),
                   1,
                   {32767, -32768, 0x1234, -1}},
        FormatCase{"float32",
                   fmtBody(3, 2, 8000, 32),
                   floats({0.0f, 0.5f, -0.5f, 1.0f, -1.0f, 2.0f, 0.25f, -3.0f}),
                   2,
                   {0, 16384, -16384, 32767, -32768, 32767, 8192, -32768}},
        FormatCase{"extensible16",
                   extensibleBody(2, 8000, 16, 1),
                   pcm16({100, -100, 200, -200}),
                   2,
                   {100, -100, 200, -200}},
        FormatCase{
            "extensibleFloat", extensibleBody(1, 8000, 32, 3), floats({0.5f, -0.25f}), 1, {16384, -8192}},
        FormatCase{"extensible32",
                   extensibleBody(1, 8000, 32, 1),
                   ints32({0x40000000, -0x40000000}),
                   1,
                   {16384, -16384}}),
    [](const ::testing::TestParamInfo<FormatCase>& info) { return std::string(info.param.name); });

// A whole file whose layout is unusual but acceptable. All cases are mono, and the test doubles
// expectedMono to get the stereo output.
struct LayoutCase {
    const char* name;
    std::string file;
    std::vector<int16_t> expectedMono;
    const char* logged;  // null: nothing in particular
};

class WavLayoutTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(WavLayoutTest, Decodes) {
    const LayoutCase& c = GetParam();
    TempFolder folder;
    const Decoded decoded = decode(folder.write("sound.wav", c.file), 8000);
    ASSERT_TRUE(decoded.ok) << decoded.logText();
    std::vector<int16_t> expected;
    for (int16_t s : c.expectedMono) expected.insert(expected.end(), {s, s});
    EXPECT_EQ(samplesOf(*decoded.data.samples), expected);
    if (c.logged) {
        EXPECT_TRUE(decoded.logged(c.logged)) << decoded.logText();
    }
}

// With one byte per frame a data chunk can have an odd size and still hold only whole frames,
// which 16-bit samples cannot.
const std::string kU8Fmt = chunk("fmt ", fmtBody(1, 1, 8000, 8));

// RIFF chunks start at even offsets: "abc" has size 3 and is followed by one pad byte that the
// size does not count. A reader that ignored the pad would look for the next chunk one byte early.
// chunk() adds no pad, so the cases append it themselves, and one leaves it out at the end of the
// file. The data bytes 80 81 7F decode to 0, 256 and -256. In partialLastFrame five bytes of
// 16-bit mono give two frames and the odd byte is dropped.
INSTANTIATE_TEST_SUITE_P(
    Layouts, WavLayoutTest,
    ::testing::Values(
        LayoutCase{"listBeforeData",
                   riff(kFmtMono16 + chunk("LIST", "INFOISFT" + le32(4) + std::string("abc\0", 4)) + kData4),
                   {1, 2, 3, 4},
                   "ignoring unknown chunk LIST"},
        LayoutCase{"factChunk", riff(kFmtMono16 + chunk("fact", le32(4)) + kData4), {1, 2, 3, 4}, nullptr},
        LayoutCase{"oddChunkPadded",
                   riff(kFmtMono16 + chunk("junk", "abc") + std::string(1, '\0') + kData4),
                   {1, 2, 3, 4},
                   "ignoring unknown chunk junk"},
        LayoutCase{"oddDataPaddedAtEnd",
                   riff(kU8Fmt + chunk("data", "\x80\x81\x7F") + std::string(1, '\0')),
                   {0, 256, -256},
                   nullptr},
        LayoutCase{
            "oddDataUnpaddedAtEnd", riff(kU8Fmt + chunk("data", "\x80\x81\x7F")), {0, 256, -256}, nullptr},
        LayoutCase{
            "oddDataThenList",
            riff(kU8Fmt + chunk("data", "\x80\x81\x7F") + std::string(1, '\0') + chunk("LIST", "INFO")),
            {0, 256, -256},
            "ignoring unknown chunk LIST"},
        LayoutCase{"longFmt",
                   riff(chunk("fmt ", fmtBody(1, 1, 8000, 16) + le16(0)) + kData4),
                   {1, 2, 3, 4},
                   nullptr},
        LayoutCase{"partialLastFrame",
                   riff(chunk("fmt ", fmtBody(1, 1, 8000, 16)) + chunk("data", pcm16({7, 8}) + "x") +
                        std::string(1, '\0')),
                   {7, 8},
                   nullptr},
        // A streaming writer that never came back to fill in the RIFF size.
        LayoutCase{"riffSizeLargerThanFile", riff(kFmtMono16 + kData4, 0xFFFFFFFF), {1, 2, 3, 4}, nullptr},
        LayoutCase{"bytesAfterRiff", riff(kFmtMono16 + kData4) + "trailing garbage", {1, 2, 3, 4}, nullptr}),
    [](const ::testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

// A file that must not decode. The reason is null for an empty file and for files whose data is
// shorter than one frame: 16-bit stereo needs four bytes a frame and lessThanOneFrame has two.
struct RefusalCase {
    const char* name;
    std::string file;
    const char* reason;  // the reader's log line; null when only the decode failure is logged
};

class WavRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(WavRefusalTest, FailsCleanlyWithTheReason) {
    const RefusalCase& c = GetParam();
    TempFolder folder;
    const std::string path = folder.write("sound.wav", c.file);
    const Decoded decoded = decode(path, 8000);
    EXPECT_FALSE(decoded.ok);
    if (c.reason) {
        bool found = false;
        for (const auto& line : decoded.log) {
            // Tag, priority and the whole message must match. A substring test would be too weak
            // here, as many of the reasons differ only in their numbers.
            if (line.tag == "tinysndfile" && line.priority == ANDROID_LOG_ERROR &&
                line.message == std::string(c.reason) + "\n") {
                found = true;
            }
        }
        EXPECT_TRUE(found) << "expected \"" << c.reason << "\" in\n" << decoded.logText();
    }
    // Checked in every case, so a refusal by the reader must also reach the decoder that called
    // it.
    EXPECT_TRUE(decoded.logged("decodeToPcm (" + path + ") failed!")) << decoded.logText();
}

// Cuts bytes off the end and leaves the sizes in the headers as they were, so these go on claiming
// the full length.
std::string truncated(const std::string& file, size_t size) {
    return file.substr(0, size);
}

// 60 bytes: 12 of RIFF header, 24 of fmt chunk, 8 of data header and 16 of samples. Cutting 5
// leaves 11 of the 16 sample bytes; cutting at 12 + 24 + 4 leaves half of the data chunk's header.
const std::string kValid = riff(kFmtMono16 + chunk("data", pcm16({1, 2, 3, 4, 5, 6, 7, 8})));

// A claimed chunk size is held against the bytes left, where both the RIFF size and the real file
// length set the limit. In dataPastTheFile the RIFF size covers the million bytes, yet only 8
// follow, so 8 is what remains. In hostileUnknownChunk the 20 bytes left are the 4 of "INFO" and
// the 16 of the data chunk, which shows that chunks the reader would skip are checked too. The
// rate 0x80000000 is one more than a signed 32-bit int can hold.
INSTANTIATE_TEST_SUITE_P(
    Refusals, WavRefusalTest,
    ::testing::Values(
        RefusalCase{"empty", "", nullptr},
        RefusalCase{"shorterThanHeader", std::string("RIFF\x04\0", 6), "actual 6 < 44"},
        RefusalCase{"notRiff", "RIFX" + kValid.substr(4), "wav != RIFF"},
        RefusalCase{"riffSizeBelow4", riff(kFmtMono16 + kData4, 3), "riffSize 3 < 4"},
        RefusalCase{"missingWave", "RIFF" + le32(4) + "WAVX" + kFmtMono16 + kData4, "missing WAVE"},
        RefusalCase{"threeChannels", riff(chunk("fmt ", fmtBody(1, 3, 8000, 16)) + kData4),
                    "unsupported channels 3"},
        RefusalCase{"twelveBits", riff(chunk("fmt ", fmtBody(1, 1, 8000, 12)) + kData4),
                    "bitsPerSample 12 != 8 or 16 or 24 or 32"},
        RefusalCase{"formatTag2", riff(chunk("fmt ", fmtBody(2, 1, 8000, 16)) + kData4),
                    "unsupported format 2"},
        RefusalCase{"extensibleSubFormat2", riff(chunk("fmt ", extensibleBody(1, 8000, 16, 2)) + kData4),
                    "unsupported format 2"},
        RefusalCase{"sampleRate0", riff(chunk("fmt ", fmtBody(1, 1, 0, 16)) + kData4), "samplerate 0 == 0"},
        RefusalCase{"sampleRateAboveInt", riff(chunk("fmt ", fmtBody(1, 1, 0x80000000u, 16)) + kData4),
                    "samplerate 2147483648 too high"},
        RefusalCase{"fmtBelow2", riff(chunk("fmt ", "\x01") + std::string(1, '\0') + kData4),
                    "chunkSize 1 < 2"},
        RefusalCase{"fmtBelow16", riff(chunk("fmt ", fmtBody(1, 1, 8000, 16).substr(0, 14)) + kData4),
                    "chunkSize 14 < minSize 16"},
        RefusalCase{"extensibleBelow40",
                    riff(chunk("fmt ", extensibleBody(1, 8000, 16, 1).substr(0, 30)) + kData4),
                    "chunkSize 30 < minSize 40"},
        RefusalCase{"dataBeforeFmt", riff(kData4 + kFmtMono16), "data not preceded by fmt"},
        RefusalCase{"twoFmt", riff(kFmtMono16 + kFmtMono16 + kData4), "multiple fmt"},
        RefusalCase{"twoData", riff(kFmtMono16 + kData4 + kData4), "multiple data"},
        RefusalCase{"noData", riff(kFmtMono16 + chunk("LIST", "INFO")), "missing data"},
        RefusalCase{"partialChunkAtEnd", riff(kFmtMono16 + kData4 + "abc"),
                    "partial chunk at end of RIFF, remaining 3"},
        RefusalCase{"chunkPastRiffSize", riff(kFmtMono16 + chunkClaiming("data", 100, pcm16({1, 2, 3, 4}))),
                    "chunkSize 100 > remaining 8"},
        // The RIFF size agrees with the data chunk, but the bytes are not in the file.
        RefusalCase{
            "dataPastTheFile",
            riff(kFmtMono16 + chunkClaiming("data", 1000000, pcm16({1, 2, 3, 4})), 4 + 24 + 8 + 1000000),
            "chunkSize 1000000 > remaining 8"},
        RefusalCase{"hostileSizes",
                    riff(kFmtMono16 + chunkClaiming("data", 0xFFFFFFF0, pcm16({1, 2})), 0xFFFFFFFF),
                    "chunkSize 4294967280 > remaining 4"},
        RefusalCase{"hostileUnknownChunk",
                    riff(kFmtMono16 + chunkClaiming("LIST", 0x7FFFFFFF, "INFO") + kData4, 0xFFFFFFFF),
                    "chunkSize 2147483647 > remaining 20"},
        RefusalCase{"truncatedInData", truncated(kValid, kValid.size() - 5), "chunkSize 16 > remaining 11"},
        RefusalCase{"truncatedInChunkHeader", truncated(kValid, 12 + 24 + 4),
                    "partial chunk at end of RIFF, remaining 4"},
        RefusalCase{"truncatedInFmt", truncated(kValid, 12 + 8 + 10), "chunkSize 16 > remaining 10"},
        RefusalCase{"noFrames", riff(kFmtMono16 + chunk("data", "")), nullptr},
        RefusalCase{"lessThanOneFrame", riff(chunk("fmt ", fmtBody(1, 2, 8000, 16)) + chunk("data", "ab")),
                    nullptr}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

TEST(WavDecoderTest, AFileThatIsNotThereFails) {
    TempFolder folder;
    const Decoded decoded = decode((folder.path() / "missing.wav").string(), 8000);
    EXPECT_FALSE(decoded.ok);
}

TEST(WavDecoderTest, StereoAtTheDeviceRateIsNeitherResampledNorInterleaved) {
    TempFolder folder;
    std::vector<int16_t> samples;
    // Left counts up and right counts down, so swapped, merged or doubled channels would all show
    // in the comparison.
    for (int i = 0; i < 4800; ++i) samples.insert(samples.end(), {int16_t(i), int16_t(-i)});
    const Decoded decoded = decode(
        folder.write("s.wav", riff(chunk("fmt ", fmtBody(1, 2, 48000, 16)) + chunk("data", pcm16(samples)))),
        48000);
    ASSERT_TRUE(decoded.ok) << decoded.logText();
    EXPECT_EQ(samplesOf(*decoded.data.samples), samples);
    EXPECT_EQ(decoded.data.numFrames, 4800);
    // 4800 frames at 48000 Hz last a tenth of a second.
    EXPECT_FLOAT_EQ(decoded.data.duration, 0.1f);
    EXPECT_TRUE(
        decoded.logged("No need to resample since the sample rate (48000) of the decoded pcm data is the "
                       "same as the device output sample rate"));
    EXPECT_TRUE(decoded.logged("Audio channel count is 2, no need to interleave"));
    EXPECT_TRUE(decoded.logged("wav info: frames: 4800, samplerate: 48000, channels: 2, format: 65538"));
}

TEST(WavDecoderTest, MoreThanTwoChannelsDecodeButCannotBecomeStereo) {
    TempFolder folder;
    // The file is already at the requested rate, so resampling is passed over and the failure
    // comes from the step that makes stereo. The reader itself accepts four channels, unlike the
    // three of the threeChannels case.
    const Decoded decoded = decode(folder.write("s.wav", riff(chunk("fmt ", fmtBody(1, 4, 8000, 16)) +
                                                              chunk("data", pcm16({1, 2, 3, 4})))),
                                   8000);
    EXPECT_FALSE(decoded.ok);
    EXPECT_TRUE(decoded.logged(
        "Audio channel count (4) is wrong, interleave only supports converting mono to stereo!"));
}

TEST(WavDecoderTest, ResamplingMoreThanTwoChannelsIsRefusedRatherThanHandedToTheResampler) {
    TempFolder folder;
    const Decoded decoded =
        decode(folder.write("s.wav", riff(chunk("fmt ", fmtBody(1, 6, 8000, 16)) +
                                          chunk("data", pcm16(std::vector<int16_t>(60))))),
               44100);
    EXPECT_FALSE(decoded.ok);
    EXPECT_TRUE(decoded.logged("resample ("));
}

TEST(WavDecoderTest, AShortMonoFileOfAVeryLowRateIsRefusedBeforeItGrows) {
    // 2 KB holding 2000 frames at 1 Hz: within the limit as mono at the device rate, twice over it as the
    // stereo it must become.
    const std::string path = fs::absolute(fs::path(__FILE__).parent_path() /
                                          "../../fuzz/regressions/wav/mono_u8_1hz_2000_frames.wav")
                                 .lexically_normal()
                                 .string();
    // 2000 frames at 1 Hz last 2000 seconds. At 44100 Hz that is 88,200,000 frames: 176,400,000
    // bytes as 16-bit mono, below the limit of 268,435,456, but 352,800,000 as stereo. At 48000 Hz
    // the sizes are 192,000,000 and 384,000,000, so at both rates only the stereo size gives the
    // refusal.
    for (int rate : {44100, 48000}) {
        const Decoded decoded = decode(path, rate);
        EXPECT_FALSE(decoded.ok);
        // The message names the limit and the rate, which shows that the size check refused the
        // file and not a failed allocation later on.
        EXPECT_TRUE(decoded.logged("Decoded data of " + path +
                                   " would take more than 268435456 bytes as decoded or as stereo at " +
                                   std::to_string(rate) + " Hz"))
            << decoded.logText();
    }
}

// The reader on its own, over the standard library's file functions.
class TinySndFileTest : public ::testing::Test {
  protected:
    TempFolder folder;
};

TEST_F(TinySndFileTest, ReadsInPiecesAcrossConversionPassesUntilTheEnd) {
    // 24-bit stereo, more frames than one conversion pass.
    const int frames = 10000;
    std::string data;
    std::vector<int16_t> expected;
    for (int i = 0; i < frames; ++i) {
        for (int c = 0; c < 2; ++c) {
            // The left channel passes the 16-bit range and wraps: frame 9999 gives 49995, stored
            // as -15541. High and negative values are thus covered as well.
            const int16_t value = static_cast<int16_t>(i * (c ? -3 : 5));
            // A 24-bit sample is written low byte first. The 5A is the byte that conversion drops,
            // so the upper two bytes must come back unchanged.
            data += std::string(1, '\x5A') + le16(static_cast<uint16_t>(value));
            expected.push_back(value);
        }
    }
    const std::string path =
        folder.write("s.wav", riff(chunk("fmt ", fmtBody(1, 2, 22050, 24)) + chunk("data", data)));
    internal::SF_INFO info;
    internal::SNDFILE* file = internal::sf_open_read(path.c_str(), &info, nullptr, nullptr);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(info.frames, frames);
    EXPECT_EQ(info.samplerate, 22050);
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.format, internal::SF_FORMAT_WAV | internal::SF_FORMAT_PCM_24);

    // The filler 0x7777 occurs nowhere in expected, so a sample that was skipped would fail the
    // comparison.
    std::vector<int16_t> read(frames * 2 + 16, 0x7777);
    // The reader counts in frames and the buffer in samples, so 3 stereo frames move the next
    // write on by 6.
    EXPECT_EQ(internal::sf_readf_short(file, read.data(), 3), 3);
    // 6000 more frames bring the total to 6003 and the write position to sample 12006. The odd
    // first read makes this one start away from any round offset.
    EXPECT_EQ(internal::sf_readf_short(file, read.data() + 6, 6000), 6000);
    // Asking past the end gives what is left, then nothing.
    EXPECT_EQ(internal::sf_readf_short(file, read.data() + 12006, 5000), frames - 6003);
    // Points at the start of the buffer on purpose: a reader that wrote something here would spoil
    // the first frame and fail the comparison below.
    EXPECT_EQ(internal::sf_readf_short(file, read.data(), 1), 0);
    read.resize(frames * 2);
    EXPECT_EQ(read, expected);

    // A missing buffer or a missing handle counts as nothing read and is not an error to recover
    // from, and closing a null handle is allowed.
    EXPECT_EQ(internal::sf_readf_short(file, nullptr, 1), 0);
    EXPECT_EQ(internal::sf_readf_short(nullptr, read.data(), 1), 0);
    internal::sf_close(file);
    internal::sf_close(nullptr);
}

TEST_F(TinySndFileTest, BadCallsAndMissingFilesAreRefused) {
    const std::string path = folder.write("s.wav", kValid);
    internal::SF_INFO info;
    internal::SNDFILE* file = internal::sf_open_read(path.c_str(), &info, nullptr, nullptr);
    ASSERT_NE(file, nullptr);
    int16_t buffer[4];
    // Neither a zero nor a negative count may move the read position: the read of two frames that
    // follows still gets samples 1 and 2.
    EXPECT_EQ(internal::sf_readf_short(file, buffer, 0), 0);
    EXPECT_EQ(internal::sf_readf_short(file, buffer, -1), 0);
    EXPECT_EQ(internal::sf_readf_short(file, buffer, 2), 2);
    EXPECT_EQ(buffer[0], 1);
    EXPECT_EQ(buffer[1], 2);
    internal::sf_close(file);

    // Capture starts only now, so the two lines counted below belong to the two failed opens.
    ndk::AndroidLog::startCapture();
    EXPECT_EQ(internal::sf_open_read(nullptr, &info, nullptr, nullptr), nullptr);
    const std::string missing = (folder.path() / "missing.wav").string();
    EXPECT_EQ(internal::sf_open_read(missing.c_str(), &info, nullptr, nullptr), nullptr);
    const auto lines = ndk::AndroidLog::takeCaptured();
    ndk::AndroidLog::stopCapture();
    ASSERT_EQ(lines.size(), 2u);
    // rfind with position 0 tests for a prefix, so only the start of the line is fixed and not how
    // the null path is printed.
    EXPECT_EQ(lines[0].message.rfind("path=", 0), 0u) << lines[0].message;
    // The number comes from ENOENT, so the expected text follows the platform's own value.
    EXPECT_EQ(lines[1].message, "fopen " + missing + " failed errno " + std::to_string(ENOENT) + "\n");
}

}  // namespace
