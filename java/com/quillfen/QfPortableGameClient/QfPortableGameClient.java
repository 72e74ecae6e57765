package com.quillfen.QfPortableGameClient;

/**
 * The application's own class, as far as the native side calls it: alert dialogs and the local
 * notifications' priority. Linux has no screen to show a dialog on, so each request is recorded
 * (takeRecordedCalls), and a test closes a dialog through QfAlertDialog.QfAlertDialogHandler.fireDismiss.
 */
public final class QfPortableGameClient {
    private static final QfCallLog calls = new QfCallLog();

    private QfPortableGameClient() {}

    public static void showQfAlertDialog(int alertID, String title, String message, String okText,
                                         String cancelText, String neutralText) {
        calls.record("showQfAlertDialog", alertID, title, message, okText, cancelText, neutralText);
    }

    public static void setLocalNotificationPriority(int priority) {
        calls.record("setLocalNotificationPriority", priority);
    }

    public static String takeRecordedCalls() {
        return calls.take();
    }
}
