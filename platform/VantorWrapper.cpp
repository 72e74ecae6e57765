#include "platform/VantorWrapper.h"

#include <new>

#include "engine/director.h"
#include "engine/jni_helper.h"
#include "platform/QfJavaBridge.h"

// Each text equals the constant's name.
const char* const VantorWrapper::kVantorWrapperOnTakeoverDidLoadNotification =
    "kVantorWrapperOnTakeoverDidLoadNotification";
const char* const VantorWrapper::kVantorWrapperOnTakeoverDidFailNotification =
    "kVantorWrapperOnTakeoverDidFailNotification";
const char* const VantorWrapper::kVantorWrapperOnTakeoverDidDismissNotification =
    "kVantorWrapperOnTakeoverDidDismissNotification";
const char* const VantorWrapper::kVantorWrapperTakeoverKey = "kVantorWrapperTakeoverKey";

namespace {

const char* const kJavaClass = "com/quillfen/QfPortableGameClient/Vantor/VantorWrapper";

// Read by the callbacks on Java threads; set once, on the rendering thread.
std::atomic<VantorWrapper*> s_instance{nullptr};

// The audio engine is not part of the system yet: takeovers will pause and resume the background music
// and every sound effect here.
void pauseAudioForTakeover() {}
void resumeAudioAfterTakeover() {}

// Called on a Java thread: the rendering thread is not drawing while a takeover covers the view, and a
// stopped frame loop can only be restarted from outside it.
void setFrameLoopRunning(bool running) {
    if (!engine::Director::hasInstance()) return;
    engine::Director* director = engine::Director::getInstance();
    if (running) {
        director->startAnimation();
    } else {
        director->stopAnimation();
    }
}

void postPlace(const char* name, JNIEnv* env, jstring place) {
    QfMap* info = QfJavaBridge::newUserInfo();
    QfJavaBridge::putText(info, VantorWrapper::kVantorWrapperTakeoverKey, env, place);
    QfJavaBridge::postToRenderingThread(name, info);
}

}  // namespace

struct VantorTakeoverCallbacks {
    // Shows the takeover only when allowed and none is showing; false (nothing posted, nothing paused)
    // otherwise, and when the bridge does not exist yet.
    static bool didLoad(JNIEnv* env, jstring place) {
        VantorWrapper* wrapper = s_instance.load();
        if (!wrapper || !wrapper->_shouldShowTakeover.load()) return false;
        bool notShowing = false;
        if (!wrapper->_showingTakeover.compare_exchange_strong(notShowing, true)) return false;
        postPlace(VantorWrapper::kVantorWrapperOnTakeoverDidLoadNotification, env, place);
        pauseAudioForTakeover();
        setFrameLoopRunning(false);
        return true;
    }

    // Failed or dismissed: the game runs again whether or not a load was seen.
    static void didEnd(const char* notification, JNIEnv* env, jstring place) {
        setFrameLoopRunning(true);
        resumeAudioAfterTakeover();
        if (VantorWrapper* wrapper = s_instance.load()) wrapper->_showingTakeover.store(false);
        postPlace(notification, env, place);
    }
};

VantorWrapper* VantorWrapper::getInstance() {
    VantorWrapper* wrapper = s_instance.load();
    if (wrapper) return wrapper;
    wrapper = new (std::nothrow) VantorWrapper();
    if (!wrapper) return nullptr;
    s_instance.store(wrapper);
    engine::JniHelper::callStaticVoidMethod(kJavaClass, "init", "()V");
    return wrapper;
}

void VantorWrapper::reportAppEvent(const std::string& name, QfMap* params) {
    engine::JniHelper::callStaticVoidMethod(kJavaClass, "reportAppEvent",
                                            "(Ljava/lang/String;Ljava/lang/String;)V", name,
                                            QfJavaBridge::paramsToJson(params));
}

std::string VantorWrapper::getInstallId() {
    return engine::JniHelper::callStaticStringMethod(kJavaClass, "getInstallId", "()Ljava/lang/String;")
        .value_or("");
}

bool VantorWrapper::hasTakeover(const std::string& place) {
    return engine::JniHelper::callStaticIntMethod(kJavaClass, "hasTakeover", "(Ljava/lang/String;)I", place)
               .value_or(0) != 0;
}

extern "C" JNIEXPORT jboolean JNICALL
Java_com_quillfen_QfPortableGameClient_Vantor_VantorWrapper_nativeOnTakeoverDidLoad(JNIEnv* env, jclass,
                                                                                    jstring place) {
    return VantorTakeoverCallbacks::didLoad(env, place) ? JNI_TRUE : JNI_FALSE;
}

extern "C" JNIEXPORT void JNICALL
Java_com_quillfen_QfPortableGameClient_Vantor_VantorWrapper_nativeOnTakeoverDidFail(JNIEnv* env, jclass,
                                                                                    jstring place) {
    VantorTakeoverCallbacks::didEnd(VantorWrapper::kVantorWrapperOnTakeoverDidFailNotification, env, place);
}

extern "C" JNIEXPORT void JNICALL
Java_com_quillfen_QfPortableGameClient_Vantor_VantorWrapper_nativeOnTakeoverDidDismiss(JNIEnv* env, jclass,
                                                                                       jstring place) {
    VantorTakeoverCallbacks::didEnd(VantorWrapper::kVantorWrapperOnTakeoverDidDismissNotification, env,
                                    place);
}
