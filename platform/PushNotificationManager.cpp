/*
 * Reads the push service's player id and token from Java, and carries opened push notifications
 * the other way. The exported JNI function converts the Java strings and passes them to the
 * singleton, which builds a user-info map on the calling thread and queues it for the rendering
 * thread. The extra data is parsed on the way, so listeners receive an object tree and not JSON
 * text.
 */
#include "platform/PushNotificationManager.h"

#include <jni.h>

#include "engine/autorelease_pool.h"
#include "engine/jni_helper.h"
#include "foundation/QfSerializeKit.h"
#include "platform/QfJavaBridge.h"

const char* const PushNotificationManager::s_pPushNotificationHandleOpenedPushNotification =
    "kPushNotificationHandleReceivedPushNotification";
const char* const PushNotificationManager::kMessageKey = "message";
const char* const PushNotificationManager::kAdditionalDataKey = "additionalData";
const char* const PushNotificationManager::kIsActiveKey = "isActive";

PushNotificationManager* PushNotificationManager::getInstance() {
    // The Java callback may be the first to ask, on a thread of its own.
    static PushNotificationManager* const instance = new PushNotificationManager();
    return instance;
}

// An empty result means either that the call gave no value or that Java returned an empty id.
std::string PushNotificationManager::getPlayerId() {
    return engine::JniHelper::callStaticStringMethod(QfJavaBridge::kPushNotificationClass, "getPlayerId",
                                                     "()Ljava/lang/String;")
        .value_or("");
}

std::string PushNotificationManager::getPushToken() {
    return engine::JniHelper::callStaticStringMethod(QfJavaBridge::kPushNotificationClass, "getPushToken",
                                                     "()Ljava/lang/String;")
        .value_or("");
}

void PushNotificationManager::handleOpenedPushNotification(const std::string& message,
                                                           const std::string& additionalData, bool isActive) {
    QfMap* info = QfJavaBridge::newUserInfo();
    QfJavaBridge::putText(info, kMessageKey, message);
    {
        // A Java thread may never drain its pool: what the parse autoreleases goes before returning, kept
        // alive by the tree that holds it.
        engine::AutoreleasePool pool;
        // A null result means the text did not parse; the additional-data key is then left out and
        // the notification is still posted.
        engine::Ref* data = QfSerializeKit::deserialize(additionalData, false);
        if (data) {
            if (info) info->insert(kAdditionalDataKey, data);
            // This drops the reference that came with the parse. The map holds its own by now; if
            // there is no map, the tree is freed here.
            data->release();
        }
    }
    QfJavaBridge::putBool(info, kIsActiveKey, isActive);
    QfJavaBridge::postToRenderingThread(s_pPushNotificationHandleOpenedPushNotification, info);
}

// Java thread: the notification is queued for the rendering thread.
extern "C" JNIEXPORT void JNICALL
Java_com_quillfen_QfPortableGameClient_PushNotification_PushNotificationManager_nativeOnHandleOpenedPushNotification(
    JNIEnv* env, jclass, jstring message, jstring additionalData, jboolean isActive) {
    // The strings are converted while the Java call is still running, because its jstring
    // references end with it.
    PushNotificationManager::getInstance()->handleOpenedPushNotification(
        engine::JniHelper::jstring2string(env, message),
        engine::JniHelper::jstring2string(env, additionalData), isActive == JNI_TRUE);
}
