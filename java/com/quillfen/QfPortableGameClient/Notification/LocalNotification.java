package com.quillfen.QfPortableGameClient.Notification;

import com.quillfen.QfPortableGameClient.QfCallLog;

/** The device's local notifications: scheduling and cancelling are recorded (takeRecordedCalls). */
public final class LocalNotification {
    private static final QfCallLog calls = new QfCallLog();

    private LocalNotification() {}

    public static void postNotification(int notificationID, String title, String message, long fireTime,
                                        String message2, String extraText, boolean option2, boolean option1,
                                        boolean option3, boolean option4) {
        calls.record("postNotification", notificationID, title, message, fireTime, message2, extraText, option2,
                     option1, option3, option4);
    }

    public static void cancelNotification(int notificationID) {
        calls.record("cancelNotification", notificationID);
    }

    public static String takeRecordedCalls() {
        return calls.take();
    }
}
