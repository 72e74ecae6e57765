#pragma once

#include <jni.h>

#include <string>
#include <vector>

namespace ndk {

// Plays the part of Android's runtime, where the VM exists before the library loads: loads libjvm at run
// time, creates the process's one JVM and hands it to the native library as Android does, through the
// JNI_OnLoad the process exports (called again by every successful start). A process can create a JVM
// only once (not even again after a failed attempt), so the first successful start fixes the class path.
class JavaVmHost {
  public:
    JavaVmHost() = delete;

    // The library to load: the path set here when not empty, else the environment variable QF_LIBJVM,
    // else $JAVA_HOME/lib/server/libjvm.so, else /usr/lib/jvm/default-java/lib/server/libjvm.so.
    static void setLibjvmPath(const std::string& path);
    static std::string libjvmPath();

    // The environment variable QF_JAVA_CLASS_PATH when set, else the classes built with this tree.
    static std::string defaultClassPath();

    // True when the JVM runs afterwards: created now, created by an earlier call (whose class path
    // stays), or found already running in the process. False, with a line on stderr, when libjvm cannot
    // be loaded or the JVM cannot be created. extraOptions are passed to the JVM as given, followed by
    // the white-space separated options of the environment variable QF_JVM_OPTIONS.
    static bool start(const std::string& classPath, const std::vector<std::string>& extraOptions = {});
    static bool start() { return start(defaultClassPath()); }

    static bool isRunning();
    static JavaVM* getJavaVM();
};

}  // namespace ndk
