#pragma once

#include <jni.h>

#include <string>

#include "engine/ref.h"
#include "foundation/QfMap.h"

// What the bridges to the application's Java layer share: the Java side's class paths, the form in which
// parameter maps cross to Java, and the safe way for a native callback on a Java thread to hand its
// result to the rendering thread.
class QfJavaBridge {
  public:
    QfJavaBridge() = delete;

    // The Java classes whose static methods the bridges call, one per area, all under
    // "com/quillfen/QfPortableGameClient/". The application's own class serves alert dialogs and the
    // notification priority.
    static const char* const kClientClass;            // ".../QfPortableGameClient"
    static const char* const kVantorClass;            // ".../Vantor/VantorWrapper"
    static const char* const kFacebookClass;          // ".../FacebookSDK/FacebookManager"
    static const char* const kNotificationClass;      // ".../Notification/LocalNotification"
    static const char* const kPushNotificationClass;  // ".../PushNotification/PushNotificationManagerBridge"
    static const char* const kFileKitExtensionClass;  // ".../QfFileKitExtension/QfFileKitExtension"
    static const char* const kGooglePlayClass;        // ".../GooglePlay/GooglePlayConnector"
    static const char* const kCustomerSupportClass;   // ".../CustomerSupport/CustomerSupportManager"

    // A parameter map as Java receives it: its compact JSON text, or "" when there is no map (or nothing
    // that serialises), never "null" or "{}".
    static std::string paramsToJson(engine::Ref* params);

    // Callback side (Java threads, which may never drain an autorelease pool): user info is built from
    // plain references only. A Java string becomes a text value, an int an int value, a boolean a bool
    // value; a callback without arguments posts no user info (a null map).
    static QfMap* newUserInfo();
    static void putText(QfMap* info, const char* key, const std::string& text);
    static void putText(QfMap* info, const char* key, JNIEnv* env, jstring text);
    static void putInt(QfMap* info, const char* key, int value);
    static void putBool(QfMap* info, const char* key, bool value);
    // Queues the notification, without sender, for the rendering thread's next drain and drops the
    // caller's reference to info (which the queued notification keeps).
    static void postToRenderingThread(const char* name, QfMap* info);

    // The Java stand-ins load the library that holds the exported callbacks from the path in this system
    // property (on Android the application loads the library itself).
    static const char* const kNativeLibraryProperty;  // "qf.native.library"
    // The file this library was loaded from, as an absolute path; empty when it cannot be told.
    static std::string nativeLibraryPath();
    // Sets kNativeLibraryProperty in the running JVM; whoever starts the JVM calls it once afterwards.
    // False without a JVM or without a path.
    static bool publishNativeLibrary();
};
