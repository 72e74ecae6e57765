package com.quillfen.QfPortableGameClient.QfAlertDialog;

import com.quillfen.QfPortableGameClient.QfNativeLibrary;

/** Reports the closing of a native alert dialog: the dialog's id and the index of the button pressed. */
public final class QfAlertDialogHandler {
    private QfAlertDialogHandler() {}

    public static native void didDimissWithButtonIndex(int alertID, int buttonID);

    /** The user closes dialog alertID with button buttonID, reported from a Java thread of its own. */
    public static void fireDismiss(int alertID, int buttonID) {
        QfNativeLibrary.runOnJavaThread("QfAlertDialog", () -> didDimissWithButtonIndex(alertID, buttonID));
    }

    /** Dialogs 1 to count are closed with buttonID at the same moment, each from a thread of its own. */
    public static void fireDismissConcurrently(int count, int buttonID) {
        Runnable[] callbacks = new Runnable[count];
        for (int i = 0; i < count; ++i) {
            int alertID = i + 1;
            callbacks[i] = () -> didDimissWithButtonIndex(alertID, buttonID);
        }
        QfNativeLibrary.runConcurrently("QfAlertDialog", callbacks);
    }
}
