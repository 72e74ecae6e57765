package com.quillfen.QfPortableGameClient.GooglePlay;

import com.quillfen.QfPortableGameClient.QfCallLog;
import com.quillfen.QfPortableGameClient.QfNativeLibrary;
import java.util.LinkedHashMap;
import java.util.Map;

/**
 * Google Play Games on a device a test sets up (setDevice, defineAchievement): every request is recorded
 * (takeRecordedCalls) and answered as the service would, each outcome from a Java thread of its own.
 * Achievements can be reported and listed only while connected; connecting needs the service available.
 */
public final class GooglePlayConnector {
    private static final String NOT_CONNECTED = "not connected";

    private static final class Achievement {
        final int totalSteps;
        int currentStep;
        boolean completed;

        Achievement(int totalSteps) {
            this.totalSteps = totalSteps;
        }
    }

    private static final QfCallLog calls = new QfCallLog();
    private static final Map<String, Achievement> achievements = new LinkedHashMap<>();
    private static volatile boolean available;
    private static volatile boolean connected;
    private static volatile String playerId = "";

    private GooglePlayConnector() {}

    public static boolean isAvailable() {
        return available;
    }

    public static boolean isConnected() {
        return connected;
    }

    public static String getGoogleGamePlayerID() {
        return playerId;
    }

    public static void connect() {
        calls.record("connect");
        if (available) {
            connected = true;
            QfNativeLibrary.runOnJavaThread("GooglePlay", GooglePlayConnector::nativeOnGooglePlayConnected);
        } else {
            String reason = "Google Play Games is not available";
            QfNativeLibrary.runOnJavaThread("GooglePlay", () -> nativeOnGooglePlayConnectFailed(reason));
        }
    }

    public static void disconnect() {
        calls.record("disconnect");
        connected = false;
    }

    public static void showAchievementView() {
        calls.record("showAchievementView");
        if (!connected) {
            QfNativeLibrary.runOnJavaThread("GooglePlay", () -> nativeOnGooglePlayAchievementShowFailed(NOT_CONNECTED));
        }
    }

    public static void unlockAchievement(String id) {
        calls.record("unlockAchievement", id);
        report(id, Integer.MAX_VALUE);
    }

    public static void incrementAchievement(String id, int steps) {
        calls.record("incrementAchievement", id, steps);
        report(id, steps);
    }

    private static void report(String id, int steps) {
        String failure;
        synchronized (achievements) {
            Achievement achievement = achievements.get(id);
            if (!connected) {
                failure = NOT_CONNECTED;
            } else if (achievement == null) {
                failure = "unknown achievement " + id;
            } else {
                failure = null;
                long step = Math.min((long) achievement.currentStep + steps, achievement.totalSteps);
                achievement.currentStep = (int) step;
                achievement.completed = achievement.currentStep >= achievement.totalSteps;
            }
        }
        if (failure == null) {
            QfNativeLibrary.runOnJavaThread("GooglePlay", GooglePlayConnector::nativeOnGooglePlayAchievementReported);
        } else {
            QfNativeLibrary.runOnJavaThread("GooglePlay", () -> nativeOnGooglePlayAchievementReportFailed(failure));
        }
    }

    public static void loadAchievements() {
        calls.record("loadAchievements");
        if (!connected) {
            QfNativeLibrary.runOnJavaThread("GooglePlay", () -> nativeOnGooglePlayAchievementLoadFailed(NOT_CONNECTED));
            return;
        }
        StringBuilder json = new StringBuilder("[");
        synchronized (achievements) {
            for (Map.Entry<String, Achievement> entry : achievements.entrySet()) {
                Achievement a = entry.getValue();
                if (json.length() > 1) json.append(',');
                json.append("{\"sAchievementID\":\"").append(entry.getKey()).append("\",\"bIsCompleted\":")
                    .append(a.completed).append(",\"nCurrentStep\":").append(a.currentStep)
                    .append(",\"nTotalStep\":").append(a.totalSteps).append('}');
            }
        }
        String list = json.append(']').toString();
        QfNativeLibrary.runOnJavaThread("GooglePlay", () -> nativeOnGooglePlayAchievementLoaded(list));
    }

    private static native void nativeOnGooglePlayConnected();

    private static native void nativeOnGooglePlayConnectFailed(String reason);

    private static native void nativeOnGooglePlayAchievementLoaded(String json);

    private static native void nativeOnGooglePlayAchievementLoadFailed(String reason);

    private static native void nativeOnGooglePlayAchievementShowFailed(String reason);

    private static native void nativeOnGooglePlayAchievementReported();

    private static native void nativeOnGooglePlayAchievementReportFailed(String reason);

    /** The device: whether the service is there, and the player id it reports once signed in. */
    public static void setDevice(boolean serviceAvailable, String player) {
        available = serviceAvailable;
        playerId = player;
    }

    public static void defineAchievement(String id, int totalSteps) {
        synchronized (achievements) {
            achievements.put(id, new Achievement(totalSteps));
        }
    }

    /** The service answers a load with this text, whatever it holds. */
    public static void fireAchievementsLoaded(String json) {
        QfNativeLibrary.runOnJavaThread("GooglePlay", () -> nativeOnGooglePlayAchievementLoaded(json));
    }

    /** No service, no session, no achievements, nothing recorded. */
    public static void reset() {
        available = false;
        connected = false;
        playerId = "";
        synchronized (achievements) {
            achievements.clear();
        }
        calls.take();
    }

    public static String takeRecordedCalls() {
        return calls.take();
    }
}
