#pragma once

#include <gtest/gtest.h>

#include <jni.h>

#include <string>
#include <utility>

namespace qftest {

// Starts the test process's one JVM with the classes of java/ on its class path (first call), and tells
// whether it runs. Always false in sanitizer builds: the JVM's own signal use and memory tricks do not
// mix with the sanitizers.
bool startJvm();
// Why startJvm() gave false.
std::string jvmUnavailableReason();

// System properties of the running JVM, through which the Java stand-ins play a device.
void setJavaProperty(const std::string& key, const std::string& value);
void clearJavaProperty(const std::string& key);

// A system property the test sets for its own run: cleared again when the guard goes, as the device the
// stand-ins play starts without it, also when an assertion ends the test early.
class JavaProperty {
  public:
    explicit JavaProperty(std::string key) : _key(std::move(key)) {}
    JavaProperty(std::string key, const std::string& value) : JavaProperty(std::move(key)) { set(value); }
    ~JavaProperty() { clearJavaProperty(_key); }
    JavaProperty(const JavaProperty&) = delete;
    JavaProperty& operator=(const JavaProperty&) = delete;

    void set(const std::string& value) { setJavaProperty(_key, value); }

  private:
    std::string _key;
};

// The device actions the Java platform class recorded since the last call, one a line; then forgets them.
std::string takeRecordedPlatformCalls();

// Hides the JVM from engine::JniHelper while it lives, so that a test sees the neutral paths whatever
// earlier tests of the same process started.
class NoJvmScope {
  public:
    NoJvmScope();
    ~NoJvmScope();
    NoJvmScope(const NoJvmScope&) = delete;
    NoJvmScope& operator=(const NoJvmScope&) = delete;

  private:
    JavaVM* _saved;
};

}  // namespace qftest

// Skips the current test when no JVM can run in this process.
#define QFTEST_REQUIRE_JVM()                                  \
    do {                                                      \
        if (!::qftest::startJvm()) {                          \
            GTEST_SKIP() << ::qftest::jvmUnavailableReason(); \
        }                                                     \
    } while (0)
