package com.quillfen.QfPortableGameClient.PushNotification;

import com.quillfen.QfPortableGameClient.QfNativeLibrary;

/** The push service's side that reports an opened push notification, from a Java thread of its own. */
public final class PushNotificationManager {
    private PushNotificationManager() {}

    private static native void nativeOnHandleOpenedPushNotification(String message, String additionalData,
                                                                    boolean isActive);

    /** The player opens a push notification; additionalData is the service's JSON text (or anything). */
    public static void fireOpened(String message, String additionalData, boolean isActive) {
        QfNativeLibrary.runOnJavaThread("PushNotification",
                                        () -> nativeOnHandleOpenedPushNotification(message, additionalData, isActive));
    }
}
