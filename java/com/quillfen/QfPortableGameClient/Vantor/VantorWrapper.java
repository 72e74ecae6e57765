package com.quillfen.QfPortableGameClient.Vantor;

import com.quillfen.QfPortableGameClient.QfCallLog;
import com.quillfen.QfPortableGameClient.QfNativeLibrary;

import java.util.Arrays;
import java.util.concurrent.atomic.AtomicBoolean;
import java.util.concurrent.atomic.AtomicInteger;

/**
 * The Vantor SDK: analytics events, takeover requests and banner calls are recorded (takeRecordedCalls);
 * a test plays the SDK's callbacks (takeovers, banners, the geo-IP location) with the fire methods, each
 * on a Java thread of its own.
 *
 * Properties: "qf.vantor.installId" (the install identifier, default ""), "qf.vantor.takeovers" (places
 * with a takeover loaded, comma separated), "qf.vantor.failingEvent" (an event name the SDK throws on,
 * after recording it).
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
        if (name.equals(System.getProperty("qf.vantor.failingEvent"))) {
            throw new IllegalStateException("the SDK refused " + name);
        }
    }

    public static String getInstallId() {
        return System.getProperty("qf.vantor.installId", "");
    }

    public static int hasTakeover(String place) {
        String places = System.getProperty("qf.vantor.takeovers", "");
        return Arrays.asList(places.split(",")).contains(place) ? 1 : 0;
    }

    public static void setBannerAlign(int align) {
        calls.record("setBannerAlign", align);
    }

    public static void showBanner() {
        calls.record("showBanner");
    }

    public static void hideBanner() {
        calls.record("hideBanner");
    }

    public static void clearBanner() {
        calls.record("clearBanner");
    }

    private static native void nativeOnTakeoverRequestDidStart(String place);

    private static native void nativeOnTakeoverRequestDidEnd(String place);

    private static native boolean nativeOnTakeoverDidLoad(String place);

    private static native void nativeOnTakeoverDidFail(String place);

    private static native void nativeOnTakeoverDidDismiss(String place);

    private static native void nativeOnBannerDidInit(String banner);

    private static native void nativeOnBannerDidLoad(String banner);

    private static native void nativeOnBannerDidDismiss(String banner);

    private static native void nativeOnBannerDidFail(String banner);

    private static native void nativeOnDetectGeoIpLocationChange(String country, String city, String region);

    public static void fireTakeoverRequestDidStart(String place) {
        QfNativeLibrary.runOnJavaThread("Vantor", () -> nativeOnTakeoverRequestDidStart(place));
    }

    public static void fireTakeoverRequestDidEnd(String place) {
        QfNativeLibrary.runOnJavaThread("Vantor", () -> nativeOnTakeoverRequestDidEnd(place));
    }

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

    public static void fireBannerDidInit(String banner) {
        QfNativeLibrary.runOnJavaThread("Vantor", () -> nativeOnBannerDidInit(banner));
    }

    public static void fireBannerDidLoad(String banner) {
        QfNativeLibrary.runOnJavaThread("Vantor", () -> nativeOnBannerDidLoad(banner));
    }

    public static void fireBannerDidDismiss(String banner) {
        QfNativeLibrary.runOnJavaThread("Vantor", () -> nativeOnBannerDidDismiss(banner));
    }

    public static void fireBannerDidFail(String banner) {
        QfNativeLibrary.runOnJavaThread("Vantor", () -> nativeOnBannerDidFail(banner));
    }

    public static void fireGeoIpLocationChange(String country, String city, String region) {
        QfNativeLibrary.runOnJavaThread("Vantor", () -> nativeOnDetectGeoIpLocationChange(country, city, region));
    }

    /**
     * A takeover that loads and one that is dismissed at the same moment, each on a Java thread of its
     * own, as an SDK may deliver them; true when the load was shown.
     */
    public static boolean fireTakeoverLoadAndDismissTogether(String place) {
        AtomicBoolean shown = new AtomicBoolean();
        QfNativeLibrary.runConcurrently("Vantor", () -> shown.set(nativeOnTakeoverDidLoad(place)),
                () -> nativeOnTakeoverDidDismiss(place));
        return shown.get();
    }

    /** How often init ran in this process (never forgotten, unlike the recorded calls). */
    public static int getInitCount() {
        return initCount.get();
    }

    public static String takeRecordedCalls() {
        return calls.take();
    }
}
