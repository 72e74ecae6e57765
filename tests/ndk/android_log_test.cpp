// The Android log stand-in: lines on stderr with priority and tag, the capture tests read them from, and
// the formatting and cutting of messages.
#include "ndk/android_log.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// Logs through the two C calls and checks the result in two separate places, the in-process
// capture and the text on stderr. A test logs its messages and then drains the capture with
// takeCaptured, which hands the lines over and empties the store. Capture and threshold are static
// settings shared by the whole process, so TearDown stops the one and reopens the other for the
// test that follows.
class AndroidLogTest : public testing::Test {
  protected:
    void SetUp() override { ndk::AndroidLog::startCapture(); }
    void TearDown() override {
        ndk::AndroidLog::stopCapture();
        ndk::AndroidLog::setStderrThreshold(ANDROID_LOG_VERBOSE);
    }
};

TEST_F(AndroidLogTest, CapturesEveryCallWithItsPriorityAndTag) {
    // The return value is the length of the formatted message alone, without priority or tag:
    // "decodeToPcm (a.ogg) failed!" has 27 characters.
    EXPECT_EQ(__android_log_print(ANDROID_LOG_ERROR, "AudioDecoder", "decodeToPcm (%s) failed!", "a.ogg"),
              27);
    EXPECT_EQ(
        __android_log_write(ANDROID_LOG_WARN, "PcmAudioPlayer", "PcmAudioPlayer::rewind isn't supported!"),
        39);
    __android_log_print(ANDROID_LOG_DEBUG, "tinysndfile", "fopen %s failed errno %d\n", "/x.wav", 2);
    // A null tag and a null text still make a captured line, with both stored as empty strings.
    __android_log_write(ANDROID_LOG_INFO, nullptr, nullptr);
    const auto lines = ndk::AndroidLog::takeCaptured();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].priority, ANDROID_LOG_ERROR);
    EXPECT_EQ(lines[0].tag, "AudioDecoder");
    EXPECT_EQ(lines[0].message, "decodeToPcm (a.ogg) failed!");
    EXPECT_EQ(lines[1].priority, ANDROID_LOG_WARN);
    EXPECT_EQ(lines[1].message, "PcmAudioPlayer::rewind isn't supported!");
    EXPECT_EQ(lines[2].message, "fopen /x.wav failed errno 2\n") << "kept as logged";
    EXPECT_EQ(lines[3].tag, "");
    EXPECT_EQ(lines[3].message, "");
    EXPECT_TRUE(ndk::AndroidLog::takeCaptured().empty()) << "taken lines are gone";

    // A message logged while capture is off must not turn up once capture is switched on again.
    ndk::AndroidLog::stopCapture();
    __android_log_write(ANDROID_LOG_ERROR, "t", "not kept");
    ndk::AndroidLog::startCapture();
    EXPECT_TRUE(ndk::AndroidLog::takeCaptured().empty());
}

TEST_F(AndroidLogTest, WritesOneLinePerMessageToStderr) {
    testing::internal::CaptureStderr();
    __android_log_print(ANDROID_LOG_ERROR, "AudioPlayerProvider", "File info is invalid, path: %s", "/a.mp3");
    // This message brings its own newline, and the expected text has no blank line after it: a
    // line end is added only where one is lacking.
    __android_log_print(ANDROID_LOG_VERBOSE, "ThreadPool", "shrink pool, _idleThreadNum = %d \n", 3);
    __android_log_write(ANDROID_LOG_FATAL, "X", "f");
    // The default priority is printed with the letter D.
    __android_log_write(ANDROID_LOG_DEFAULT, "X", "d");
    ndk::AndroidLog::setStderrThreshold(ANDROID_LOG_WARN);
    __android_log_write(ANDROID_LOG_INFO, "X", "below the threshold");
    __android_log_write(ANDROID_LOG_WARN, "X", "w");
    // Six messages were logged but five are expected here, because INFO lies below the WARN
    // threshold. WARN itself passes, so the threshold is inclusive.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "E/AudioPlayerProvider: File info is invalid, path: /a.mp3\n"
              "V/ThreadPool: shrink pool, _idleThreadNum = 3 \n"
              "F/X: f\n"
              "D/X: d\n"
              "W/X: w\n");
    EXPECT_EQ(ndk::AndroidLog::takeCaptured().size(), 6u) << "the capture keeps what stderr drops";
}

TEST_F(AndroidLogTest, LongMessagesAreCut) {
    const std::string longText(5000, 'a');
    ndk::AndroidLog::setStderrThreshold(ANDROID_LOG_SILENT);
    // Both calls return the length after the cut, 4000 of the 5000 characters, not the length
    // asked for. The SILENT threshold keeps these long lines out of the test output.
    EXPECT_EQ(__android_log_print(ANDROID_LOG_INFO, "t", "%s", longText.c_str()), 4000);
    EXPECT_EQ(__android_log_write(ANDROID_LOG_INFO, "t", longText.c_str()), 4000);
    const auto lines = ndk::AndroidLog::takeCaptured();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].message, std::string(4000, 'a'));
    EXPECT_EQ(lines[1].message, std::string(4000, 'a'));
}

TEST_F(AndroidLogTest, ThreadsLogConcurrently) {
    ndk::AndroidLog::setStderrThreshold(ANDROID_LOG_SILENT);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            // Four threads of 250 messages must leave exactly 1000 lines, so a lost or doubled
            // line shows in the count. The order between threads is left open.
            for (int i = 0; i < 250; ++i) __android_log_print(ANDROID_LOG_DEBUG, "T", "%d:%d", t, i);
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(ndk::AndroidLog::takeCaptured().size(), 1000u);
}

}  // namespace
