package engine;

/**
 * The engine's Java helper. Device answers come from system properties so that a test or the host can
 * play any device:
 * "qf.device.language", "qf.device.model", "qf.app.packageName", "qf.device.sdkVersion",
 * "qf.device.sampleRate", "qf.device.audioBufferFrames".
 */
public final class EngineHelper {
    public static final String DEFAULT_PACKAGE_NAME = "com.quillfen.QfPortableGameClient";

    private static volatile boolean keepScreenOn = false;

    private EngineHelper() {}

    /** Whether the screen stays on while the game runs (the window's keep-screen-on flag). */
    public static void setKeepScreenOn(boolean value) {
        keepScreenOn = value;
    }

    public static boolean isKeepScreenOn() {
        return keepScreenOn;
    }

    public static String getCurrentLanguage() {
        return System.getProperty("qf.device.language", "en");
    }

    public static String getDeviceModel() {
        return System.getProperty("qf.device.model", "Linux");
    }

    public static String getPackageName() {
        return System.getProperty("qf.app.packageName", DEFAULT_PACKAGE_NAME);
    }

    public static int getSDKVersion() {
        return intProperty("qf.device.sdkVersion", 26);
    }

    public static int getDeviceSampleRate() {
        return intProperty("qf.device.sampleRate", 48000);
    }

    public static int getDeviceAudioBufferSizeInFrames() {
        return intProperty("qf.device.audioBufferFrames", 192);
    }

    /** An integer property; the default when it is unset or not a number. */
    private static int intProperty(String key, int def) {
        String value = System.getProperty(key);
        if (value == null) return def;
        try {
            return Integer.parseInt(value.trim());
        } catch (NumberFormatException e) {
            return def;
        }
    }
}
