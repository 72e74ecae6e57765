/*
 * Starts one Java VM for the whole test process, hands it to the engine's JNI helper and wraps the
 * few Java calls tests need. Tests call startJvm() before the property and recording functions,
 * which all go through that helper. NoJvmScope swaps the helper's VM pointer for null and puts it
 * back.
 */
#include "support/jvm.h"

#include <mutex>
#include <string>

#include "engine/jni_helper.h"
#include "ndk/java_vm.h"
#include "platform/QfJavaBridge.h"

namespace qftest {

namespace {

#ifndef QF_SANITIZE
std::once_flag g_once;
bool g_running = false;
#endif

const char* const kSystem = "java/lang/System";

}  // namespace

bool startJvm() {
#ifdef QF_SANITIZE
    return false;
#else
    // Runs once per process: a start that returns false is not tried again, and later calls just
    // report the stored result.
    std::call_once(g_once, [] {
        // A JVM crash report goes to the build folder (the class path's parent), never the source tree.
        std::string buildFolder = QF_JAVA_CLASS_PATH;
        // Keeps the last slash: "/build/classes" becomes "/build/". Without a slash, npos + 1
        // wraps to 0 and the folder is empty.
        buildFolder = buildFolder.substr(0, buildFolder.find_last_of('/') + 1);
        g_running =
            ndk::JavaVmHost::start(QF_JAVA_CLASS_PATH, {"-XX:ErrorFile=" + buildFolder + "hs_err_pid%p.log"});
        // The Java stand-ins load the library holding the native callbacks from this path.
        if (g_running) {
            engine::JniHelper::setJavaVM(ndk::JavaVmHost::getJavaVM());
            QfJavaBridge::publishNativeLibrary();
        }
    });
    // Set again on each call, since the helper's pointer may have been changed after the first
    // start. Inside a NoJvmScope this would bring the JVM back into view.
    if (g_running) engine::JniHelper::setJavaVM(ndk::JavaVmHost::getJavaVM());
    return g_running;
#endif
}

std::string jvmUnavailableReason() {
#ifdef QF_SANITIZE
    return "sanitizer build: JVM tests are left out";
#else
    return "no JVM could be started (libjvm " + ndk::JavaVmHost::libjvmPath() + ")";
#endif
}

void setJavaProperty(const std::string& key, const std::string& value) {
    engine::JniHelper::callStaticStringMethod(
        kSystem, "setProperty", "(Ljava/lang/String;Ljava/lang/String;)Ljava/lang/String;", key, value);
}

void clearJavaProperty(const std::string& key) {
    engine::JniHelper::callStaticStringMethod(kSystem, "clearProperty",
                                              "(Ljava/lang/String;)Ljava/lang/String;", key);
}

std::string takeRecordedPlatformCalls() {
    return engine::JniHelper::callStaticStringMethod(
               "com/quillfen/QfPortableGameClient/Utility/QfPlatformKit", "takeRecordedCalls",
               "()Ljava/lang/String;")
        .value_or("");
}

NoJvmScope::NoJvmScope() : _saved(engine::JniHelper::getJavaVM()) {
    engine::JniHelper::setJavaVM(nullptr);
}

NoJvmScope::~NoJvmScope() {
    // Restores the saved pointer, even a null one, so scopes can be nested.
    engine::JniHelper::setJavaVM(_saved);
}

}  // namespace qftest
