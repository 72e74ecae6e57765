/*
 * Checks where JavaVmHost looks for the JVM library and the class path, what a failed start leaves
 * behind, and how the single running JVM is handed to the engine. The library path is
 * process-wide, so tests that set it clear it again with an empty string. A JVM stays for the rest
 * of the process, so the failure test skips itself when one is already running.
 */
#include "ndk/java_vm.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/jni_helper.h"
#include "support/env_var.h"
#include "support/jvm.h"

using ndk::JavaVmHost;
using qftest::EnvVar;

TEST(JavaVmHostTest, LibjvmPathPrefersSettingThenQfLibjvmThenJavaHome) {
    EnvVar libjvm("QF_LIBJVM", nullptr);
    EnvVar home("JAVA_HOME", nullptr);
    EXPECT_EQ(JavaVmHost::libjvmPath(), "/usr/lib/jvm/default-java/lib/server/libjvm.so");
    {
        // The sources are added from weakest to strongest while the weaker ones stay set, so each
        // expectation shows that the newer one wins.
        EnvVar h("JAVA_HOME", "/opt/jdk");
        EXPECT_EQ(JavaVmHost::libjvmPath(), "/opt/jdk/lib/server/libjvm.so");
        EnvVar l("QF_LIBJVM", "/opt/other/libjvm.so");
        EXPECT_EQ(JavaVmHost::libjvmPath(), "/opt/other/libjvm.so");
        JavaVmHost::setLibjvmPath("/set/libjvm.so");
        EXPECT_EQ(JavaVmHost::libjvmPath(), "/set/libjvm.so");
        // An empty path drops the setting and the environment counts again; without this the path
        // would outlast the test.
        JavaVmHost::setLibjvmPath("");
        EXPECT_EQ(JavaVmHost::libjvmPath(), "/opt/other/libjvm.so");
    }
}

TEST(JavaVmHostTest, DefaultClassPathIsTheBuiltClassesUnlessOverridden) {
    {
        EnvVar cp("QF_JAVA_CLASS_PATH", nullptr);
        // The unquoted name is the value compiled into the test, the quoted one the environment
        // variable.
        EXPECT_EQ(JavaVmHost::defaultClassPath(), QF_JAVA_CLASS_PATH);
    }
    EnvVar cp("QF_JAVA_CLASS_PATH", "/elsewhere/classes");
    EXPECT_EQ(JavaVmHost::defaultClassPath(), "/elsewhere/classes");
}

TEST(JavaVmHostTest, NoUsableLibjvmIsAFailureWithALogLine) {
    // With a JVM running, start succeeds whatever the library path says, so the failures below
    // could not occur.
    if (JavaVmHost::isRunning()) GTEST_SKIP() << "a JVM already runs in this process";
    struct Case {
        const char* library;
        const char* logged;
    };
    // The two cases fail at different stages: the first library cannot be loaded, the second loads
    // but has no functions to create a JVM with.
    const Case cases[] = {
        {"/nonexistent/libjvm.so", "cannot load /nonexistent/libjvm.so"},
        {"libz.so.1", "lacks the JNI invocation functions"},  // loads, but is no JVM
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.library);
        JavaVmHost::setLibjvmPath(c.library);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(JavaVmHost::start("/unused"));
        EXPECT_NE(testing::internal::GetCapturedStderr().find(c.logged), std::string::npos);
        EXPECT_FALSE(JavaVmHost::isRunning());
        EXPECT_EQ(engine::JniHelper::getJavaVM(), nullptr);
    }
    // Otherwise a later start in this process would try the last bad library.
    JavaVmHost::setLibjvmPath("");
}

TEST(JavaVmHostTest, TheOneJvmStaysAndServesOurClasses) {
    QFTEST_REQUIRE_JVM();
    JavaVM* vm = JavaVmHost::getJavaVM();
    ASSERT_NE(vm, nullptr);
    EXPECT_EQ(engine::JniHelper::getJavaVM(), vm);
    testing::internal::CaptureStderr();
    // A second start reports success but keeps the first VM and its class path, and says so in the
    // log.
    EXPECT_TRUE(JavaVmHost::start("/another/class/path"));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("not applied"), std::string::npos);
    EXPECT_EQ(JavaVmHost::getJavaVM(), vm);
    EXPECT_EQ(engine::JniHelper::callStaticIntMethod(engine::kEngineHelperClassName, "getSDKVersion", "()I"),
              26);
}

// The VM reaches the engine only as Android hands it over: through the library's JNI_OnLoad, at every
// successful start. An engine that lost it (or never had it) gets it back from the next start.
TEST(JavaVmHostTest, StartingHandsTheVmToTheLibrary) {
    QFTEST_REQUIRE_JVM();
    JavaVM* vm = JavaVmHost::getJavaVM();
    // This clears the engine's pointer only; the JVM itself keeps running.
    engine::JniHelper::setJavaVM(nullptr);
    testing::internal::CaptureStderr();
    const bool started = JavaVmHost::start(JavaVmHost::defaultClassPath());
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(started);
    EXPECT_EQ(engine::JniHelper::getJavaVM(), vm);
    // Puts the pointer back even if the expectations above failed, since later tests in the
    // process use the engine's VM.
    engine::JniHelper::setJavaVM(vm);
}
