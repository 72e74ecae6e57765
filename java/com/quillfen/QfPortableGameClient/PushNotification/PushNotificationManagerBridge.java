package com.quillfen.QfPortableGameClient.PushNotification;

/**
 * What the native side asks the push service: the player id and push token of this device, as a test
 * sets them (setIdentity); empty until then.
 */
public final class PushNotificationManagerBridge {
    private static volatile String playerId = "";
    private static volatile String pushToken = "";

    private PushNotificationManagerBridge() {}

    public static String getPlayerId() {
        return playerId;
    }

    public static String getPushToken() {
        return pushToken;
    }

    public static void setIdentity(String player, String token) {
        playerId = player;
        pushToken = token;
    }
}
