package com.quillfen.QfPortableGameClient.Vantor;

import com.quillfen.QfPortableGameClient.QfCallLog;
import com.quillfen.QfPortableGameClient.QfNativeLibrary;

import java.util.Arrays;
import java.util.concurrent.atomic.AtomicInteger;

/**
 * The Vantor SDK: analytics events and takeover requests are recorded (takeRecordedCalls); a test plays
 * the SDK's takeover callbacks with the fire methods, each on a Java thread of its own.
 *
 * Properties: "qf.vantor.installId" (the install identifier, default ""), "qf.vantor.takeovers" (places
 * with a takeover loaded, comma separated).
 */
public final class VantorWrapper {
    private static final QfCallLog calls = new QfCallLog();
    private static final AtomicInteger initCount = new AtomicInteger();

    private VantorWrapper() {}

    public static void init() {
        initCount.incrementAndGet();
        calls.record("init");
    }

    public static void reportAppEvent(String name, String parameters) {
        calls.record("reportAppEvent", name, parameters);
    }

    public static String getInstallId() {
        return System.getProperty("qf.vantor.installId", "");
    }

    public static int hasTakeover(String place) {
        String places = System.getProperty("qf.vantor.takeovers", "");
        return Arrays.asList(places.split(",")).contains(place) ? 1 : 0;
    }

    private static native boolean nativeOnTakeoverDidLoad(String place);

    private static native void nativeOnTakeoverDidFail(String place);

    private static native void nativeOnTakeoverDidDismiss(String place);

    /** A takeover for the place has loaded; true when the native side shows it. */
    public static boolean fireTakeoverDidLoad(String place) {
        return QfNativeLibrary.callOnJavaThread("Vantor", () -> nativeOnTakeoverDidLoad(place));
    }

    public static void fireTakeoverDidFail(String place) {
        QfNativeLibrary.runOnJavaThread("Vantor", () -> nativeOnTakeoverDidFail(place));
    }

    public static void fireTakeoverDidDismiss(String place) {
        QfNativeLibrary.runOnJavaThread("Vantor", () -> nativeOnTakeoverDidDismiss(place));
    }

    /** How often init ran in this process (never forgotten, unlike the recorded calls). */
    public static int getInitCount() {
        return initCount.get();
    }

    public static String takeRecordedCalls() {
        return calls.take();
    }
}
