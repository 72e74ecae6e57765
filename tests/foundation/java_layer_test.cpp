// The Java stand-ins that other parts of the system call directly: the file helper, Android's clock and
// the engine helper's device answers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <thread>

#include "engine/jni_helper.h"
#include "support/jvm.h"

using engine::JniHelper;

namespace {

const char* const kFileUtils = "com/quillfen/QfPortableGameClient/QfFileUtils/QfFileUtils";

// Whole milliseconds, rounded down: 5 s and 1,999,999 ns give 5001. The LL factor keeps the
// product in 64 bits even where tv_sec is narrower.
long long monotonicMillis() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

// The signature ()J takes no arguments and returns a Java long. The result is optional, so it must
// be checked before it is dereferenced.
std::optional<long long> elapsedRealtime() {
    return JniHelper::callStaticLongMethod("android/os/SystemClock", "elapsedRealtime", "()J");
}

}  // namespace

TEST(JavaLayerTest, DownloadFolderAndFileExistence) {
    QFTEST_REQUIRE_JVM();
    // The expected default is built from the JVM's own temporary folder, so the test does not
    // depend on the machine's path.
    const std::string tmp =
        JniHelper::callStaticStringMethod("java/lang/System", "getProperty",
                                          "(Ljava/lang/String;)Ljava/lang/String;", "java.io.tmpdir")
            .value_or("?");
    EXPECT_EQ(JniHelper::callStaticStringMethod(kFileUtils, "DownloadDataPathFromRelativePath",
                                                "()Ljava/lang/String;"),
              tmp + "/QfPortableGameClient/download");
    // The property replaces the whole path, with nothing appended, and takes effect on the next
    // call.
    qftest::setJavaProperty("qf.download.dir", "/data/qf/download");
    EXPECT_EQ(JniHelper::callStaticStringMethod(kFileUtils, "DownloadDataPathFromRelativePath",
                                                "()Ljava/lang/String;"),
              "/data/qf/download");
    // Properties outlive the test within the JVM, so the override is removed for whatever runs
    // next.
    qftest::clearJavaProperty("qf.download.dir");

    // The process id keeps parallel runs apart. The space and the two-byte UTF-8 character (C3 A4)
    // make sure that such a path reaches Java unchanged.
    const std::string file = testing::TempDir() + std::to_string(getpid()) + "_qf_exists \xC3\xA4.txt";
    std::FILE* f = std::fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    const char* const exists = "(Ljava/lang/String;)Z";
    EXPECT_EQ(JniHelper::callStaticBooleanMethod(kFileUtils, "checkIfFileExistsInDevice", exists, file),
              true);
    std::remove(file.c_str());
    EXPECT_EQ(JniHelper::callStaticBooleanMethod(kFileUtils, "checkIfFileExistsInDevice", exists, file),
              false);
    // An empty path must give a real false, not an empty optional.
    EXPECT_EQ(JniHelper::callStaticBooleanMethod(kFileUtils, "checkIfFileExistsInDevice", exists, ""), false);
}

TEST(JavaLayerTest, ElapsedRealtimeIsMonotonicMilliseconds) {
    QFTEST_REQUIRE_JVM();
    // The native readings enclose the Java ones, so the order must be before, first, second,
    // after.
    const long long before = monotonicMillis();
    const std::optional<long long> first = elapsedRealtime();
    ASSERT_TRUE(first.has_value());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::optional<long long> second = elapsedRealtime();
    const long long after = monotonicMillis();
    // The same clock as CLOCK_MONOTONIC, so within a millisecond of the native readings around it.
    EXPECT_GE(*first, before - 1);
    EXPECT_LE(*second, after + 1);
    // sleep_for blocks for at least the given time, and adding 20 ms or more raises a rounded-down
    // millisecond count by at least 20.
    EXPECT_GE(*second - *first, 20);
}

TEST(JavaLayerTest, EngineHelperAnswersFromPropertiesWithDefaults) {
    QFTEST_REQUIRE_JVM();
    struct Case {
        const char* method;
        const char* property;
        int byDefault;
    };
    // Each method goes through the same steps: default, override, text that is no number, and then
    // the property is cleared.
    const Case cases[] = {
        {"getSDKVersion", "qf.device.sdkVersion", 26},
        {"getDeviceSampleRate", "qf.device.sampleRate", 48000},
        {"getDeviceAudioBufferSizeInFrames", "qf.device.audioBufferFrames", 192},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        EXPECT_EQ(JniHelper::callStaticIntMethod(engine::kEngineHelperClassName, c.method, "()I"),
                  c.byDefault);
        // 44100 differs from all three defaults, so getting it back proves that the property was
        // read.
        qftest::setJavaProperty(c.property, "44100");
        EXPECT_EQ(JniHelper::callStaticIntMethod(engine::kEngineHelperClassName, c.method, "()I"), 44100);
        // Text that cannot be read as a number must lead back to the default, not to 0 or to the
        // 44100 set before.
        qftest::setJavaProperty(c.property, "not a number");
        EXPECT_EQ(JniHelper::callStaticIntMethod(engine::kEngineHelperClassName, c.method, "()I"),
                  c.byDefault);
        qftest::clearJavaProperty(c.property);
    }
}
