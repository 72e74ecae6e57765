package com.quillfen.QfPortableGameClient.Utility;

import java.net.NetworkInterface;
import java.net.SocketException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.Enumeration;
import java.util.List;
import java.util.Locale;
import java.util.UUID;

import engine.EngineHelper;

/**
 * The application's platform class. Device answers come from system properties so that a test or the
 * host can play any device; device actions are recorded (see takeRecordedCalls) since Linux has no
 * browser, store, clipboard owner or vibrator to hand them to.
 *
 * Properties: "qf.device.simplifiedChinese", "qf.device.brazilianPortuguese" (true or false),
 * "qf.device.openUDID", "qf.app.displayName", "qf.app.versionName", "qf.app.versionCode",
 * "qf.device.connection" (the connection kind answered as is; unset: 1 when a network interface other
 * than loopback is up, else 0), "qf.device.installedApps" (package names, comma separated; the
 * application itself is always installed), "qf.device.openableSchemes" (URL schemes, comma separated).
 */
public final class QfPlatformKit {
    private static final List<String> recorded = new ArrayList<>();
    private static String clipboard = "";
    private static String fallbackUDID;

    private QfPlatformKit() {}

    public static boolean isSimplifiedChinesePlayer() {
        return booleanProperty("qf.device.simplifiedChinese");
    }

    public static boolean isBrazilianPortuguesePlayer() {
        return booleanProperty("qf.device.brazilianPortuguese");
    }

    /** The property when set, else this machine's systemd machine id, else an id made for this process. */
    public static String getOpenUDID() {
        String id = System.getProperty("qf.device.openUDID");
        if (id != null) return id;
        try {
            id = new String(Files.readAllBytes(Paths.get("/etc/machine-id")), StandardCharsets.US_ASCII).trim();
            if (!id.isEmpty()) return id;
        } catch (Exception e) {
            // No machine id: fall through.
        }
        synchronized (QfPlatformKit.class) {
            if (fallbackUDID == null) fallbackUDID = UUID.randomUUID().toString().replace("-", "");
            return fallbackUDID;
        }
    }

    public static String getApplicationDisplayName() {
        return System.getProperty("qf.app.displayName", "QfPortableGameClient");
    }

    public static String getApplicationVersionString() {
        return System.getProperty("qf.app.versionName", "1.0");
    }

    public static int getApplicationVersionCode() {
        return intProperty("qf.app.versionCode", 1);
    }

    public static int haveInternetConnection() {
        if (System.getProperty("qf.device.connection") != null) {
            return intProperty("qf.device.connection", 0);
        }
        try {
            Enumeration<NetworkInterface> all = NetworkInterface.getNetworkInterfaces();
            while (all != null && all.hasMoreElements()) {
                NetworkInterface ni = all.nextElement();
                if (ni.isUp() && !ni.isLoopback()) return 1;
            }
        } catch (SocketException e) {
            // Unknown: report no connection.
        }
        return 0;
    }

    public static boolean checkApplicationInstalled(String packageName) {
        if (packageName == null || packageName.isEmpty()) return false;
        if (packageName.equals(EngineHelper.getPackageName())) return true;
        return listProperty("qf.device.installedApps", "").contains(packageName);
    }

    public static boolean canOpenUrl(String url) {
        if (url == null) return false;
        int colon = url.indexOf(':');
        if (colon <= 0) return false;
        String scheme = url.substring(0, colon).toLowerCase(Locale.ROOT);
        return listProperty("qf.device.openableSchemes", "http,https,market,mailto,tel").contains(scheme);
    }

    public static void launchApplication(String packageName) {
        record("launchApplication", packageName);
    }

    public static void openURL(String url) {
        record("openURL", url);
    }

    public static void openURLWithInAppBrowser(String url, boolean flag) {
        record("openURLWithInAppBrowser", url, String.valueOf(flag));
    }

    public static void copyStringToClipboard(String text) {
        synchronized (recorded) {
            clipboard = text == null ? "" : text;
        }
        record("copyStringToClipboard", text);
    }

    public static void showToast(String text) {
        record("showToast", text);
    }

    public static void showAppSettingsPage() {
        record("showAppSettingsPage");
    }

    public static void playDeviceVibration(long milliseconds) {
        record("playDeviceVibration", String.valueOf(milliseconds));
    }

    /** The text last copied to the clipboard. */
    public static String getClipboardText() {
        synchronized (recorded) {
            return clipboard;
        }
    }

    /**
     * The actions recorded since the last call, one a line in order, as name(argument, ...), and forgets
     * them.
     */
    public static String takeRecordedCalls() {
        synchronized (recorded) {
            String all = String.join("\n", recorded);
            recorded.clear();
            return all;
        }
    }

    private static void record(String name, String... args) {
        String line = name + "(" + String.join(", ", args) + ")";
        synchronized (recorded) {
            recorded.add(line);
        }
    }

    private static boolean booleanProperty(String key) {
        String value = System.getProperty(key);
        return value != null && Boolean.parseBoolean(value.trim());
    }

    private static int intProperty(String key, int def) {
        String value = System.getProperty(key);
        if (value == null) return def;
        try {
            return Integer.parseInt(value.trim());
        } catch (NumberFormatException e) {
            return def;
        }
    }

    private static List<String> listProperty(String key, String def) {
        List<String> items = new ArrayList<>();
        for (String item : System.getProperty(key, def).split(",")) {
            String trimmed = item.trim();
            if (!trimmed.isEmpty()) items.add(trimmed);
        }
        return items;
    }
}
