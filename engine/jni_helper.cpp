/*
 * Lets C++ code call static Java methods and pass text and bytes across JNI. JNI_OnLoad stores the
 * VM in one atomic pointer, and getEnv derives the calling thread's environment from it, attaching
 * the thread if needed. A StaticCall looks its method up on construction, gathers arguments
 * through add in signature order, makes the call and has finish clear and log anything Java threw.
 * A failed lookup or argument turns _ok false, and the call is then skipped. Text is converted
 * between UTF-8 and UTF-16 by the functions at the top.
 */
#include "engine/jni_helper.h"

#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdio>

namespace engine {

namespace {

std::atomic<JavaVM*> g_javaVM{nullptr};

constexpr char32_t kReplacement = 0xFFFD;

// Detaches the thread at its end when getEnv attached it; threads the VM itself runs, or that attached
// themselves, are left alone.
struct AttachedThread {
    // Set by getEnv after a successful attach. The object is thread_local there, so the destructor
    // runs as that thread ends.
    JavaVM* vm = nullptr;
    ~AttachedThread() {
        if (vm) vm->DetachCurrentThread();
    }
};

// Expects a code point up to 0x10FFFF that is no surrogate, which utf8ToUtf16 checks first.
// U+1F600 less 0x10000 is 0xF600: the top ten bits (0x3D) give 0xD83D, the low ten (0x200) give
// 0xDE00.
void appendUtf16(std::u16string& out, char32_t cp) {
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
    } else {
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    }
}

std::u16string utf8ToUtf16(const std::string& in) {
    std::u16string out;
    // Enough for any input: no sequence yields more units than it has bytes.
    out.reserve(in.size());
    const size_t n = in.size();
    size_t i = 0;
    while (i < n) {
        const unsigned char lead = static_cast<unsigned char>(in[i]);
        if (lead < 0x80) {
            out.push_back(lead);
            ++i;
            continue;
        }
        size_t len;
        // min is the smallest code point that needs this length, so an overlong form is caught
        // below. Leads 0xC0 and 0xC1 could only start overlong forms, those from 0xF5 on would
        // exceed 0x10FFFF, and 0x80 to 0xBF are stray continuation bytes; each becomes one
        // replacement character.
        char32_t cp, min;
        if (lead >= 0xC2 && lead <= 0xDF) {
            len = 2, cp = lead & 0x1F, min = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            len = 3, cp = lead & 0x0F, min = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            len = 4, cp = lead & 0x07, min = 0x10000;
        } else {
            out.push_back(kReplacement);
            ++i;
            continue;
        }
        // j counts the bytes accepted, lead included. E2 82 AC builds 0x2, 0x82, 0x20AC. E2 82 41
        // stops at j = 2, gives one replacement, and 0x41 is then read as a character of its own.
        size_t j = 1;
        for (; j < len && i + j < n; ++j) {
            const unsigned char c = static_cast<unsigned char>(in[i + j]);
            if ((c & 0xC0) != 0x80) break;
            cp = (cp << 6) | (c & 0x3F);
        }
        // A truncated sequence counts as one bad character and resumes at the byte that broke it.
        if (j < len || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            out.push_back(kReplacement);
            i += j;
            continue;
        }
        appendUtf16(out, cp);
        i += len;
    }
    return out;
}

// Expects a valid code point, as utf16ToUtf8 passes. U+00E9 takes two bytes: 0xC0 | 3 is C3, 0x80
// | 0x29 is A9.
void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::string utf16ToUtf8(const jchar* units, jsize length) {
    std::string out;
    out.reserve(static_cast<size_t>(length));
    for (jsize i = 0; i < length; ++i) {
        const char32_t u = units[i];
        // The bounds test comes before units[i + 1] is read; a high surrogate in the last place
        // falls through to the replacement. D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < length && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            appendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00));
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            appendUtf8(out, kReplacement);
        } else {
            appendUtf8(out, u);
        }
    }
    return out;
}

}  // namespace

void JniHelper::setJavaVM(JavaVM* vm) {
    g_javaVM.store(vm);
}

JavaVM* JniHelper::getJavaVM() {
    return g_javaVM.load();
}

JNIEnv* JniHelper::getEnv() {
    JavaVM* vm = g_javaVM.load();
    if (!vm) return nullptr;
    void* env = nullptr;
    const jint state = vm->GetEnv(&env, JNI_VERSION_1_6);
    if (state == JNI_OK) return static_cast<JNIEnv*>(env);
    // Attaching helps only a detached thread; any other state, such as an unsupported version,
    // ends here.
    if (state != JNI_EDETACHED) return nullptr;
    if (vm->AttachCurrentThread(&env, nullptr) != JNI_OK) return nullptr;
    // Constructed when a thread first gets here, so threads that were already attached have no
    // such object and are not detached by it.
    thread_local AttachedThread attached;
    attached.vm = vm;
    return static_cast<JNIEnv*>(env);
}

bool JniHelper::clearException(JNIEnv* env) {
    if (!env || !env->ExceptionCheck()) return false;
    env->ExceptionClear();
    return true;
}

bool JniHelper::getStaticMethodInfo(JniMethodInfo& info, const char* className, const char* methodName,
                                    const char* signature) {
    // info is written only on full success. StaticCall's destructor relies on this: a null env
    // there means there is nothing to delete.
    if (!className || !methodName || !signature) return false;
    JNIEnv* env = getEnv();
    if (!env) return false;
    jclass cls = env->FindClass(className);
    if (!cls) {
        clearException(env);
        return false;
    }
    jmethodID method = env->GetStaticMethodID(cls, methodName, signature);
    if (!method) {
        clearException(env);
        env->DeleteLocalRef(cls);
        return false;
    }
    info.env = env;
    info.classID = cls;
    info.methodID = method;
    return true;
}

std::string JniHelper::jstring2string(jstring text) {
    if (!text) return {};
    return jstring2string(getEnv(), text);
}

std::string JniHelper::jstring2string(JNIEnv* env, jstring text) {
    if (!env || !text) return {};
    const jsize length = env->GetStringLength(text);
    const jchar* units = env->GetStringChars(text, nullptr);
    if (!units) {
        clearException(env);
        return {};
    }
    // The units are not zero-terminated, hence the separate length, and must not be read after the
    // release; out holds its own copy.
    std::string out = utf16ToUtf8(units, length);
    env->ReleaseStringChars(text, units);
    return out;
}

jstring JniHelper::newJavaString(JNIEnv* env, const std::string& utf8) {
    if (!env) return nullptr;
    const std::u16string units = utf8ToUtf16(utf8);
    // Checked before the cast to jsize, where a larger size would not fit. The caller owns the
    // local reference returned.
    if (units.size() > static_cast<size_t>(INT32_MAX)) return nullptr;
    static_assert(sizeof(jchar) == sizeof(char16_t), "jchar is a UTF-16 unit");
    jstring result =
        env->NewString(reinterpret_cast<const jchar*>(units.data()), static_cast<jsize>(units.size()));
    if (!result) clearException(env);
    return result;
}

jbyteArray JniHelper::newByteArray(JNIEnv* env, const void* data, size_t length) {
    // Null data is accepted with length 0 and gives an empty array, not a null one.
    if (!env || length > static_cast<size_t>(INT32_MAX) || (!data && length > 0)) return nullptr;
    jbyteArray array = env->NewByteArray(static_cast<jsize>(length));
    if (!array) {
        clearException(env);
        return nullptr;
    }
    if (length > 0) {
        env->SetByteArrayRegion(array, 0, static_cast<jsize>(length), static_cast<const jbyte*>(data));
    }
    return array;
}

namespace jni_detail {

// Both name pointers are kept uncopied for finish's log line, so the strings must outlive this
// object.
StaticCall::StaticCall(const char* className, const char* methodName, const char* signature)
    : _className(className), _methodName(methodName) {
    _ok = JniHelper::getStaticMethodInfo(_info, className, methodName, signature);
}

StaticCall::~StaticCall() {
    if (!_info.env) return;
    // Deleted explicitly because a native thread that stays attached does not return to Java,
    // where its local references would be freed. Must run on the thread that made the call.
    for (jobject local : _locals) _info.env->DeleteLocalRef(local);
    if (_info.classID) _info.env->DeleteLocalRef(_info.classID);
}

// jvalue is an untagged union: the member filled must match the signature's type letter, and
// nothing here checks it. A Java long parameter, for instance, needs a C++ long or long long, as
// an int fills only i.
void StaticCall::add(bool value) {
    jvalue v;
    v.z = value ? JNI_TRUE : JNI_FALSE;
    _args.push_back(v);
}

void StaticCall::add(int value) {
    jvalue v;
    v.i = static_cast<jint>(value);
    _args.push_back(v);
}

void StaticCall::add(long value) {
    jvalue v;
    v.j = static_cast<jlong>(value);
    _args.push_back(v);
}

void StaticCall::add(long long value) {
    jvalue v;
    v.j = static_cast<jlong>(value);
    _args.push_back(v);
}

void StaticCall::add(float value) {
    jvalue v;
    v.f = value;
    _args.push_back(v);
}

void StaticCall::add(double value) {
    jvalue v;
    v.d = value;
    _args.push_back(v);
}

// Null becomes an empty Java string. Without this overload a literal would convert to bool rather
// than to std::string.
void StaticCall::add(const char* utf8) {
    add(std::string(utf8 ? utf8 : ""));
}

void StaticCall::add(const std::string& utf8) {
    jvalue v;
    v.l = nullptr;
    if (_ok) {
        jstring s = JniHelper::newJavaString(_info.env, utf8);
        if (s) {
            _locals.push_back(s);
            v.l = s;
        } else {
            // Stops the call from being made and later text or byte arguments from being created.
            // The null pushed below is never passed to Java.
            _ok = false;
        }
    }
    _args.push_back(v);
}

void StaticCall::add(const JniBytes& bytes) {
    jvalue v;
    v.l = nullptr;
    if (_ok) {
        jbyteArray array = JniHelper::newByteArray(_info.env, bytes.data, bytes.length);
        if (array) {
            _locals.push_back(array);
            v.l = array;
        } else {
            _ok = false;
        }
    }
    _args.push_back(v);
}

// Borrowed: the reference is not put in _locals, so the caller still owns it. Null is passed on as
// a Java null.
void StaticCall::add(jobject object) {
    jvalue v;
    v.l = object;
    _args.push_back(v);
}

namespace {

// What Java says of the throwable (its toString), for the log; "an exception" when that cannot be had.
// Leaves no exception pending.
std::string describeThrowable(JNIEnv* env, jthrowable thrown) {
    std::string what = "an exception";
    if (!thrown) return what;
    // These lookups are not allowed while an exception is pending, so finish clears it before
    // calling here.
    jclass cls = env->GetObjectClass(thrown);
    jmethodID toString = cls ? env->GetMethodID(cls, "toString", "()Ljava/lang/String;") : nullptr;
    jobject text = toString ? env->CallObjectMethod(thrown, toString) : nullptr;
    // toString may itself throw; the default wording then stays.
    if (env->ExceptionCheck()) {
        env->ExceptionClear();
    } else if (text) {
        what = JniHelper::jstring2string(env, static_cast<jstring>(text));
    }
    if (text) env->DeleteLocalRef(text);
    if (cls) env->DeleteLocalRef(cls);
    return what;
}

}  // namespace

// Needs a non-null env, which the call methods ensure by returning early when _ok is false.
bool StaticCall::finish() {
    JNIEnv* env = _info.env;
    if (!env->ExceptionCheck()) return true;
    // A pending exception would make every later JNI call of this thread undefined: clear it first.
    jthrowable thrown = env->ExceptionOccurred();
    env->ExceptionClear();
    const std::string what = describeThrowable(env, thrown);
    if (thrown) env->DeleteLocalRef(thrown);
    std::fprintf(stderr, "JniHelper: %s.%s threw %s; the exception was cleared\n", _className, _methodName,
                 what.c_str());
    return false;
}

bool StaticCall::callVoid() {
    if (!_ok) return false;
    // The array form reads as many values as the signature lists, so there must be one add per
    // parameter.
    _info.env->CallStaticVoidMethodA(_info.classID, _info.methodID, _args.data());
    return finish();
}

bool StaticCall::callBoolean(jboolean& result) {
    if (!_ok) return false;
    const jboolean r = _info.env->CallStaticBooleanMethodA(_info.classID, _info.methodID, _args.data());
    // After a throw the returned value means nothing, so result is left untouched.
    if (!finish()) return false;
    result = r;
    return true;
}

bool StaticCall::callInt(jint& result) {
    if (!_ok) return false;
    const jint r = _info.env->CallStaticIntMethodA(_info.classID, _info.methodID, _args.data());
    if (!finish()) return false;
    result = r;
    return true;
}

bool StaticCall::callLong(jlong& result) {
    if (!_ok) return false;
    const jlong r = _info.env->CallStaticLongMethodA(_info.classID, _info.methodID, _args.data());
    if (!finish()) return false;
    result = r;
    return true;
}

bool StaticCall::callString(std::string& result) {
    if (!_ok) return false;
    jobject r = _info.env->CallStaticObjectMethodA(_info.classID, _info.methodID, _args.data());
    if (!finish()) {
        if (r) _info.env->DeleteLocalRef(r);
        return false;
    }
    // A null string gives empty text and still counts as success, unlike a throw. r is not in
    // _locals and is deleted here on both paths.
    result = JniHelper::jstring2string(_info.env, static_cast<jstring>(r));
    if (r) _info.env->DeleteLocalRef(r);
    return true;
}

}  // namespace jni_detail

}  // namespace engine

// The library's load entry: the Java runtime calls it with its VM when it loads the library (on Linux the
// JVM host does the same after starting the JVM). The VM is kept for every later Java call.
extern "C" JNIEXPORT jint JNI_OnLoad(JavaVM* vm, void* /*reserved*/) {
    engine::JniHelper::setJavaVM(vm);
    // The same version getEnv asks for; a VM that does not support it refuses to load the library.
    return JNI_VERSION_1_6;
}
