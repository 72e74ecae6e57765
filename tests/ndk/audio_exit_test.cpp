#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "QfAudioEngine/internal/AudioMixerController.h"
#include "QfAudioEngine/internal/PcmAudioService.h"
#include "audio_test_support.h"

using namespace audio_test;

namespace {

const char* const kChildWav = "QF_AUDIO_EXIT_TEST_WAV";

uint64_t g_renderedAtExit = 0;

// Registered before the audio back end makes anything, so it runs after every static destructor of the
// process: the real-time device still plays then, and reads whatever its players' queues point at.
void letTheDevicePlayOnAtExit() {
    g_renderedAtExit = ndk::AudioDevice::renderedBuffers();
    waitFor([] { return ndk::AudioDevice::renderedBuffers() >= g_renderedAtExit + 8; });
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

// Run by TheMixedOutputStaysSilentThroughTheProcessExit in a child process: the game's mixed output
// plays silence on the real-time sink, nothing is torn down (as on a phone), and the process exits.
TEST(AudioExitChild, PlaySilenceAndExit) {
    const char* wav = std::getenv(kChildWav);
    if (!wav) GTEST_SKIP() << "runs only as the child of TheMixedOutputStaysSilentThroughTheProcessExit";
    std::atexit(letTheDevicePlayOnAtExit);
    ASSERT_TRUE(ndk::AudioDevice::setSinkMode(ndk::AudioDevice::SinkMode::RealTime, wav));
    SLObjectItf engineObject = nullptr;
    ASSERT_EQ(slCreateEngine(&engineObject, 0, nullptr, 0, nullptr, nullptr), SL_RESULT_SUCCESS);
    ASSERT_EQ((*engineObject)->Realize(engineObject, SL_BOOLEAN_FALSE), SL_RESULT_SUCCESS);
    SLEngineItf engine = getInterface<SLEngineItf>(engineObject, SL_IID_ENGINE);
    SLObjectItf mix = nullptr;
    ASSERT_EQ((*engine)->CreateOutputMix(engine, &mix, 0, nullptr, nullptr), SL_RESULT_SUCCESS);
    ASSERT_EQ((*mix)->Realize(mix, SL_BOOLEAN_FALSE), SL_RESULT_SUCCESS);
    // Left to the process, as the game leaves its audio engine.
    auto* controller = new internal::AudioMixerController(kBuffer, kRate, 2);
    ASSERT_TRUE(controller->init());
    auto* service = new internal::PcmAudioService(engine, mix);
    ASSERT_TRUE(service->init(controller, 2, kRate, kBuffer * 2));
    const uint64_t start = ndk::AudioDevice::renderedBuffers();
    ASSERT_TRUE(waitFor([&] { return ndk::AudioDevice::renderedBuffers() >= start + 4; }));
}

// Nothing plays, so every sample the device wrote is zero, also those it wrote while the process's
// static storage went away (a freed buffer reads as pointer bytes: a click at the end of the file).
TEST(AudioExitTest, TheMixedOutputStaysSilentThroughTheProcessExit) {
    const fs::path dir = tempDir("exit");
    const fs::path wav = dir / "exit.wav";
    const fs::path log = dir / "child.log";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::setenv(kChildWav, wav.c_str(), 1);
        // The child leaves its audio objects to the process on purpose.
        const char* asan = std::getenv("ASAN_OPTIONS");
        ::setenv("ASAN_OPTIONS", (std::string(asan ? asan : "") + ":detect_leaks=0").c_str(), 1);
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(out, 1);
        ::dup2(out, 2);
        ::execl("/proc/self/exe", "child", "--gtest_filter=AudioExitChild.PlaySilenceAndExit", nullptr);
        ::_exit(127);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    const std::string childLog = readFile(log);
    ASSERT_TRUE(WIFEXITED(status)) << childLog;
    ASSERT_EQ(WEXITSTATUS(status), 0) << childLog;
    EXPECT_EQ(childLog.find("AddressSanitizer"), std::string::npos) << childLog;

    const std::string bytes = readFile(wav);
    ASSERT_GT(bytes.size(), 44u);
    // At least the buffers played at exit, and every one of them silent.
    EXPECT_GE((bytes.size() - 44) / 4, static_cast<size_t>(kBuffer) * 12);
    size_t loud = 0;
    for (size_t i = 44; i < bytes.size(); ++i) loud += bytes[i] != 0;
    EXPECT_EQ(loud, 0u);
    fs::remove_all(dir);
}

// Stopping the device joins its thread: once it returns no queued buffer is read (it may be freed), a
// pump gives up instead of waiting, and a newly realised output mix starts the device again.
class AudioDeviceStopTest : public AudioDeviceTest {};

TEST_F(AudioDeviceStopTest, StopEndsEveryReadAndANewMixStartsTheDeviceAgain) {
    ASSERT_TRUE(ndk::AudioDevice::setSinkMode(ndk::AudioDevice::SinkMode::RealTime));
    SLObjectItf player = queuePlayer(2, kRate, 2);
    ASSERT_NE(player, nullptr);
    auto queue = getInterface<SLAndroidSimpleBufferQueueItf>(player, SL_IID_ANDROIDSIMPLEBUFFERQUEUE);
    auto play = getInterface<SLPlayItf>(player, SL_IID_PLAY);
    // A heap buffer queued again and again, as the game's mixer does with its output.
    auto* samples = new std::vector<int16_t>(sine(kBuffer, 2, kRate));
    struct Feed {
        SLAndroidSimpleBufferQueueItf queue;
        std::vector<int16_t>* samples;
    } feed{queue, samples};
    auto refill = [](SLAndroidSimpleBufferQueueItf q, void* context) {
        auto* f = static_cast<Feed*>(context);
        (*q)->Enqueue(q, f->samples->data(), static_cast<SLuint32>(f->samples->size() * 2));
    };
    ASSERT_EQ((*queue)->RegisterCallback(queue, refill, &feed), SL_RESULT_SUCCESS);
    ASSERT_EQ((*queue)->Enqueue(queue, samples->data(), static_cast<SLuint32>(samples->size() * 2)),
              SL_RESULT_SUCCESS);
    ASSERT_EQ((*play)->SetPlayState(play, SL_PLAYSTATE_PLAYING), SL_RESULT_SUCCESS);
    const uint64_t start = ndk::AudioDevice::renderedBuffers();
    ASSERT_TRUE(waitFor([&] { return ndk::AudioDevice::renderedBuffers() >= start + 2; }));

    ndk::AudioDevice::stop();
    EXPECT_FALSE(ndk::AudioDevice::running());
    delete samples;  // the sanitizer build reports any read from here on
    const uint64_t stopped = ndk::AudioDevice::renderedBuffers();
    destroy(player);
    EXPECT_EQ(ndk::AudioDevice::renderedBuffers(), stopped);

    ASSERT_TRUE(ndk::AudioDevice::setSinkMode(ndk::AudioDevice::SinkMode::Pumped));
    EXPECT_FALSE(ndk::AudioDevice::pump(1));
    SLObjectItf second = nullptr;
    ASSERT_EQ((*engine)->CreateOutputMix(engine, &second, 0, nullptr, nullptr), SL_RESULT_SUCCESS);
    ASSERT_EQ((*second)->Realize(second, SL_BOOLEAN_FALSE), SL_RESULT_SUCCESS);
    EXPECT_TRUE(ndk::AudioDevice::running());
    EXPECT_TRUE(ndk::AudioDevice::pump(2));
    EXPECT_EQ(ndk::AudioDevice::renderedBuffers(), stopped + 2);
    (*second)->Destroy(second);
}
