#include "ndk/java_vm.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <sstream>

namespace ndk {

namespace {

using CreateJavaVMFn = jint (*)(JavaVM**, void**, void*);
using GetCreatedJavaVMsFn = jint (*)(JavaVM**, jsize, jsize*);

const char* const kDefaultLibjvm = "/usr/lib/jvm/default-java/lib/server/libjvm.so";

std::mutex g_mutex;
std::string g_libjvmSetting;
JavaVM* g_vm = nullptr;
std::string g_classPath;
// Set once JNI_CreateJavaVM has failed: the VM refuses every later attempt in this process.
bool g_creationFailed = false;

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// What Android's runtime does when it loads the application's native library: the library's JNI_OnLoad
// gets the VM and keeps it. Looked up by name, so that this layer knows nothing of the library's own.
void handToNativeLibrary(JavaVM* vm) {
    using OnLoadFn = jint (*)(JavaVM*, void*);
    auto onLoad = reinterpret_cast<OnLoadFn>(dlsym(RTLD_DEFAULT, "JNI_OnLoad"));
    if (onLoad) onLoad(vm, nullptr);
}

std::string libjvmPathLocked() {
    if (!g_libjvmSetting.empty()) return g_libjvmSetting;
    std::string path = env("QF_LIBJVM");
    if (!path.empty()) return path;
    const std::string home = env("JAVA_HOME");
    if (!home.empty()) return home + "/lib/server/libjvm.so";
    return kDefaultLibjvm;
}

}  // namespace

void JavaVmHost::setLibjvmPath(const std::string& path) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_libjvmSetting = path;
}

std::string JavaVmHost::libjvmPath() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return libjvmPathLocked();
}

std::string JavaVmHost::defaultClassPath() {
    std::string path = env("QF_JAVA_CLASS_PATH");
    if (!path.empty()) return path;
#ifdef QF_JAVA_CLASS_PATH
    return QF_JAVA_CLASS_PATH;
#else
    return {};
#endif
}

bool JavaVmHost::start(const std::string& classPath, const std::vector<std::string>& extraOptions) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_vm) {
        if (classPath != g_classPath) {
            std::fprintf(stderr, "JavaVmHost: the JVM already runs; class path \"%s\" not applied\n",
                         classPath.c_str());
        }
        handToNativeLibrary(g_vm);
        return true;
    }
    if (g_creationFailed) {
        std::fprintf(stderr, "JavaVmHost: the JVM could not be created earlier; a process gets one try\n");
        return false;
    }

    const std::string path = libjvmPathLocked();
    // Never closed: a JVM cannot be unloaded.
    void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL);
    if (!lib) {
        const char* why = dlerror();
        std::fprintf(stderr, "JavaVmHost: no JVM: cannot load %s (%s)\n", path.c_str(),
                     why ? why : "unknown");
        return false;
    }
    auto create = reinterpret_cast<CreateJavaVMFn>(dlsym(lib, "JNI_CreateJavaVM"));
    auto created = reinterpret_cast<GetCreatedJavaVMsFn>(dlsym(lib, "JNI_GetCreatedJavaVMs"));
    if (!create || !created) {
        std::fprintf(stderr, "JavaVmHost: no JVM: %s lacks the JNI invocation functions\n", path.c_str());
        return false;
    }

    // When the process already runs a JVM (the library loaded into a Java process), that one is ours.
    JavaVM* running = nullptr;
    jsize count = 0;
    if (created(&running, 1, &count) == JNI_OK && count > 0 && running) {
        g_vm = running;
        g_classPath = classPath;
        handToNativeLibrary(g_vm);
        return true;
    }

    std::vector<std::string> texts = {
        "-Djava.class.path=" + classPath,
        // Leaves SIGINT, SIGTERM and SIGQUIT to the host.
        "-Xrs",
        "-Djava.awt.headless=true",
    };
    texts.insert(texts.end(), extraOptions.begin(), extraOptions.end());
    // More options from the environment, e.g. QF_JVM_OPTIONS=-Xcheck:jni to have JNI use checked.
    std::istringstream fromEnv(env("QF_JVM_OPTIONS"));
    for (std::string option; fromEnv >> option;) texts.push_back(option);
    std::vector<JavaVMOption> options(texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
        options[i].optionString = const_cast<char*>(texts[i].c_str());
        options[i].extraInfo = nullptr;
    }
    JavaVMInitArgs args;
    args.version = JNI_VERSION_1_8;
    args.nOptions = static_cast<jint>(options.size());
    args.options = options.data();
    args.ignoreUnrecognized = JNI_FALSE;

    JavaVM* vm = nullptr;
    void* mainEnv = nullptr;
    const jint rc = create(&vm, &mainEnv, &args);
    if (rc != JNI_OK || !vm) {
        g_creationFailed = true;
        std::fprintf(stderr, "JavaVmHost: no JVM: JNI_CreateJavaVM from %s failed (%d)\n", path.c_str(),
                     static_cast<int>(rc));
        return false;
    }
    // The creating thread is attached by now; detach it so that it is like every other thread:
    // JniHelper::getEnv attaches it again on demand and detaches it when it ends, so the thread may end
    // before the process does.
    vm->DetachCurrentThread();
    g_vm = vm;
    g_classPath = classPath;
    handToNativeLibrary(vm);
    return true;
}

bool JavaVmHost::isRunning() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_vm != nullptr;
}

JavaVM* JavaVmHost::getJavaVM() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_vm;
}

}  // namespace ndk
