#pragma once

#include <jni.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace engine {

// The engine's own Java helper class: language, device model, package name, SDK level, audio settings.
inline constexpr char kEngineHelperClassName[] = "engine/EngineHelper";

struct JniMethodInfo {
    JNIEnv* env = nullptr;
    jclass classID = nullptr;  // a local reference: the caller deletes it
    jmethodID methodID = nullptr;
};

// Bytes handed to Java as a new byte array (see JniHelper's call wrappers).
struct JniBytes {
    const void* data;
    size_t length;
};

// Access to the process's Java VM. The library never links libjvm: on Android the VM exists before the
// library loads, on Linux the host creates it (ndk::JavaVmHost); either hands it to the library's
// JNI_OnLoad, which sets it here. Without a VM every lookup fails, and callers take their neutral path.
class JniHelper {
  public:
    JniHelper() = delete;

    static void setJavaVM(JavaVM* vm);
    static JavaVM* getJavaVM();

    // The calling thread's environment, attaching the thread when it is not attached yet; a thread
    // attached here is detached again when it ends. Null without a VM or when attaching fails.
    static JNIEnv* getEnv();

    // Finds a static method. A missing class or method leaves no pending Java exception behind.
    static bool getStaticMethodInfo(JniMethodInfo& info, const char* className, const char* methodName,
                                    const char* signature);

    // Conversions go through UTF-16 (GetStringChars/NewString), never through the VM's modified UTF-8,
    // so characters outside the Basic Multilingual Plane survive. Malformed input (invalid UTF-8, an
    // unpaired surrogate) becomes U+FFFD. A null jstring gives the empty text.
    static std::string jstring2string(jstring text);
    static std::string jstring2string(JNIEnv* env, jstring text);
    static jstring newJavaString(JNIEnv* env, const std::string& utf8);
    // Null when the length does not fit a Java array or the VM cannot allocate it (no exception left).
    static jbyteArray newByteArray(JNIEnv* env, const void* data, size_t length);

    // Clears a pending exception; true when there was one.
    static bool clearException(JNIEnv* env);

    // Static method calls. Arguments may be bool, int, long, long long, float, double, const char* and
    // std::string (new Java strings), JniBytes (new byte arrays) or any jobject. Every local reference
    // made here is deleted before returning. The result is empty (false for void) when there is no VM,
    // the class or method is missing, an argument cannot be made or the method throws.
    template <class... Args>
    static bool callStaticVoidMethod(const char* className, const char* methodName, const char* signature,
                                     const Args&... args);
    template <class... Args>
    static std::optional<bool> callStaticBooleanMethod(const char* className, const char* methodName,
                                                       const char* signature, const Args&... args);
    template <class... Args>
    static std::optional<int> callStaticIntMethod(const char* className, const char* methodName,
                                                  const char* signature, const Args&... args);
    template <class... Args>
    static std::optional<long long> callStaticLongMethod(const char* className, const char* methodName,
                                                         const char* signature, const Args&... args);
    // A null Java string comes back as the empty text.
    template <class... Args>
    static std::optional<std::string> callStaticStringMethod(const char* className, const char* methodName,
                                                             const char* signature, const Args&... args);
};

namespace jni_detail {

// One static call: looks the method up, builds the arguments and owns every local reference involved.
class StaticCall {
  public:
    StaticCall(const char* className, const char* methodName, const char* signature);
    ~StaticCall();
    StaticCall(const StaticCall&) = delete;
    StaticCall& operator=(const StaticCall&) = delete;

    void add(bool value);
    void add(int value);
    void add(long value);
    void add(long long value);
    void add(float value);
    void add(double value);
    void add(const char* utf8);
    void add(const std::string& utf8);
    void add(const JniBytes& bytes);
    void add(jobject object);

    // Each returns false when the call could not be made or threw (the exception is cleared).
    bool callVoid();
    bool callBoolean(jboolean& result);
    bool callInt(jint& result);
    bool callLong(jlong& result);
    bool callString(std::string& result);

  private:
    bool finish();

    JniMethodInfo _info;
    const char* _className;
    const char* _methodName;
    bool _ok = false;
    std::vector<jvalue> _args;
    std::vector<jobject> _locals;
};

}  // namespace jni_detail

template <class... Args>
bool JniHelper::callStaticVoidMethod(const char* className, const char* methodName, const char* signature,
                                     const Args&... args) {
    jni_detail::StaticCall call(className, methodName, signature);
    (call.add(args), ...);
    return call.callVoid();
}

template <class... Args>
std::optional<bool> JniHelper::callStaticBooleanMethod(const char* className, const char* methodName,
                                                       const char* signature, const Args&... args) {
    jni_detail::StaticCall call(className, methodName, signature);
    (call.add(args), ...);
    jboolean result = JNI_FALSE;
    if (!call.callBoolean(result)) return std::nullopt;
    return result == JNI_TRUE;
}

template <class... Args>
std::optional<int> JniHelper::callStaticIntMethod(const char* className, const char* methodName,
                                                  const char* signature, const Args&... args) {
    jni_detail::StaticCall call(className, methodName, signature);
    (call.add(args), ...);
    jint result = 0;
    if (!call.callInt(result)) return std::nullopt;
    return static_cast<int>(result);
}

template <class... Args>
std::optional<long long> JniHelper::callStaticLongMethod(const char* className, const char* methodName,
                                                         const char* signature, const Args&... args) {
    jni_detail::StaticCall call(className, methodName, signature);
    (call.add(args), ...);
    jlong result = 0;
    if (!call.callLong(result)) return std::nullopt;
    return static_cast<long long>(result);
}

template <class... Args>
std::optional<std::string> JniHelper::callStaticStringMethod(const char* className, const char* methodName,
                                                             const char* signature, const Args&... args) {
    jni_detail::StaticCall call(className, methodName, signature);
    (call.add(args), ...);
    std::string result;
    if (!call.callString(result)) return std::nullopt;
    return result;
}

}  // namespace engine
