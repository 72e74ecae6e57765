/*
 * Supplies the Java class paths and the helpers that native callbacks use to build user info and
 * pass it to the rendering thread. A callback calls newUserInfo, fills the map with the put
 * methods and ends with postToRenderingThread, which takes over the map's reference. Apart from
 * that, it finds the file this code was loaded from and publishes its path as a Java system
 * property.
 */
#include "platform/QfJavaBridge.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include <new>

#include "engine/jni_helper.h"
#include "foundation/QfNotificationCenter.h"
#include "foundation/QfSerializeKit.h"
#include "foundation/QfValue.h"

// Adjacent literals are joined at compile time, so each constant is one slash-separated path, the
// form in which JNI looks up classes.
#define QF_JAVA_PACKAGE "com/quillfen/QfPortableGameClient/"
const char* const QfJavaBridge::kClientClass = QF_JAVA_PACKAGE "QfPortableGameClient";
const char* const QfJavaBridge::kVantorClass = QF_JAVA_PACKAGE "Vantor/VantorWrapper";
const char* const QfJavaBridge::kFacebookClass = QF_JAVA_PACKAGE "FacebookSDK/FacebookManager";
const char* const QfJavaBridge::kNotificationClass = QF_JAVA_PACKAGE "Notification/LocalNotification";
const char* const QfJavaBridge::kPushNotificationClass =
    QF_JAVA_PACKAGE "PushNotification/PushNotificationManagerBridge";
const char* const QfJavaBridge::kFileKitExtensionClass =
    QF_JAVA_PACKAGE "QfFileKitExtension/QfFileKitExtension";
const char* const QfJavaBridge::kGooglePlayClass = QF_JAVA_PACKAGE "GooglePlay/GooglePlayConnector";
const char* const QfJavaBridge::kCustomerSupportClass =
    QF_JAVA_PACKAGE "CustomerSupport/CustomerSupportManager";
#undef QF_JAVA_PACKAGE
const char* const QfJavaBridge::kNativeLibraryProperty = "qf.native.library";

std::string QfJavaBridge::paramsToJson(engine::Ref* params) {
    return params ? QfSerializeKit::serialize(params, false) : std::string();
}

QfMap* QfJavaBridge::newUserInfo() {
    // The caller gets the one reference that new creates, or null when memory runs out; the put
    // methods and postToRenderingThread accept that null.
    return new (std::nothrow) QfMap();
}

namespace {

void put(QfMap* info, const char* key, QfValue* value) {
    if (!value) return;
    if (info) info->insert(key, value);
    // The map holds its own reference after the insert, so the one from new is dropped here; with
    // a null info this frees the value.
    value->release();
}

}  // namespace

void QfJavaBridge::putText(QfMap* info, const char* key, const std::string& text) {
    put(info, key, new (std::nothrow) QfValue(text));
}

void QfJavaBridge::putText(QfMap* info, const char* key, JNIEnv* env, jstring text) {
    putText(info, key, engine::JniHelper::jstring2string(env, text));
}

void QfJavaBridge::putInt(QfMap* info, const char* key, int value) {
    put(info, key, new (std::nothrow) QfValue(value));
}

void QfJavaBridge::putBool(QfMap* info, const char* key, bool value) {
    put(info, key, new (std::nothrow) QfValue(value));
}

void QfJavaBridge::postToRenderingThread(const char* name, QfMap* info) {
    if (QfNotificationCenter* center = QfNotificationCenter::sharedManager()) {
        center->postNotificationToMainThread(name, nullptr, info);
    }
    // Runs even when there is no notification center, so the caller's reference is given up on
    // every path.
    if (info) info->release();
}

std::string QfJavaBridge::nativeLibraryPath() {
    Dl_info where{};
    // Looking up the address of a function in this library makes dladdr name the file that
    // contains it; it returns 0 when no loaded file matches.
    if (!dladdr(reinterpret_cast<void*>(&QfJavaBridge::nativeLibraryPath), &where) || !where.dli_fname) {
        return {};
    }
    char resolved[PATH_MAX];
    // The loader may report a relative name. realpath resolves it against the current directory of
    // this moment and follows symbolic links, and it fails when the file is no longer there.
    if (!realpath(where.dli_fname, resolved)) return {};
    return resolved;
}

bool QfJavaBridge::publishNativeLibrary() {
    const std::string path = nativeLibraryPath();
    if (path.empty()) return false;
    // System.setProperty returns the property's previous value; that text is ignored, and only
    // whether the call gave a result counts.
    return engine::JniHelper::callStaticStringMethod(
               "java/lang/System", "setProperty", "(Ljava/lang/String;Ljava/lang/String;)Ljava/lang/String;",
               kNativeLibraryProperty, path)
        .has_value();
}
