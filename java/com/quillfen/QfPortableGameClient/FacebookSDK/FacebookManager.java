package com.quillfen.QfPortableGameClient.FacebookSDK;

import com.quillfen.QfPortableGameClient.QfCallLog;
import com.quillfen.QfPortableGameClient.QfNativeLibrary;
import java.util.zip.CRC32;

/**
 * The Facebook SDK: every request is recorded (takeRecordedCalls); a test plays the SDK's answers with the
 * fire methods, each on a Java thread of its own. The session is open from a fired login success until a
 * fired logout result (or reset); setSession opens one for a given user at once.
 */
public final class FacebookManager {
    private static final QfCallLog calls = new QfCallLog();
    private static volatile boolean loggedIn;
    private static volatile String appId = "";
    private static volatile String userId = "";
    private static volatile String accessToken = "";

    private FacebookManager() {}

    public static void initFacebookSDK(String id) {
        calls.record("initFacebookSDK", id);
        appId = id;
    }

    public static String getFacebookAppID() {
        return appId;
    }

    public static String getFacebookUserID() {
        return userId;
    }

    public static String getFacebookAccessToken() {
        return accessToken;
    }

    public static boolean isFacebookLoggedIn() {
        return loggedIn;
    }

    public static void login(int permissionsType) {
        calls.record("login", permissionsType);
    }

    public static void logout() {
        calls.record("logout");
    }

    public static void fbGraphAPI(String path, String parameters, String method, String permission, String cargo) {
        calls.record("fbGraphAPI", path, parameters, method, permission, cargo);
    }

    /** Recorded with the image's size in bytes and their CRC-32 (hex) in place of the bytes. */
    public static void fbImageShare(String text, String parameters, byte[] image, int width, int height,
                                    String cargo) {
        CRC32 crc = new CRC32();
        crc.update(image);
        String bytes = "bytes " + image.length + " crc " + Long.toHexString(crc.getValue());
        calls.record("fbImageShare", text, parameters, bytes, width, height, cargo);
    }

    public static void fbGameRequest(String parameters, String cargo) {
        calls.record("fbGameRequest", parameters, cargo);
    }

    private static native void nativeOnLoginSuccess(String info);

    private static native void nativeOnLoginCancelled(String info);

    private static native void nativeOnLoginError(String info);

    private static native void nativeOnLogoutResult(String info);

    private static native void nativeOnFbGraphAPIResult(String reply, String cargo);

    private static native void nativeOnFbGraphAPIError(String reply, String cargo);

    private static native void nativeOnFbImageShareResult(String reply, String cargo);

    private static native void nativeOnFbImageShareError(String reply, String cargo);

    private static native void nativeOnFbGameRequestResult(String reply, String cargo);

    private static native void nativeOnFbGameRequestCancelled(String reply, String cargo);

    private static native void nativeOnFbGameRequestError(String reply, String cargo);

    public static void fireLoginSuccess(String info) {
        loggedIn = true;
        QfNativeLibrary.runOnJavaThread("FacebookSDK", () -> nativeOnLoginSuccess(info));
    }

    public static void fireLoginCancelled(String info) {
        QfNativeLibrary.runOnJavaThread("FacebookSDK", () -> nativeOnLoginCancelled(info));
    }

    public static void fireLoginError(String info) {
        QfNativeLibrary.runOnJavaThread("FacebookSDK", () -> nativeOnLoginError(info));
    }

    public static void fireLogoutResult(String info) {
        loggedIn = false;
        QfNativeLibrary.runOnJavaThread("FacebookSDK", () -> nativeOnLogoutResult(info));
    }

    public static void fireGraphAPIResult(String reply, String cargo) {
        QfNativeLibrary.runOnJavaThread("FacebookSDK", () -> nativeOnFbGraphAPIResult(reply, cargo));
    }

    public static void fireGraphAPIError(String reply, String cargo) {
        QfNativeLibrary.runOnJavaThread("FacebookSDK", () -> nativeOnFbGraphAPIError(reply, cargo));
    }

    public static void fireImageShareResult(String reply, String cargo) {
        QfNativeLibrary.runOnJavaThread("FacebookSDK", () -> nativeOnFbImageShareResult(reply, cargo));
    }

    public static void fireImageShareError(String reply, String cargo) {
        QfNativeLibrary.runOnJavaThread("FacebookSDK", () -> nativeOnFbImageShareError(reply, cargo));
    }

    public static void fireGameRequestResult(String reply, String cargo) {
        QfNativeLibrary.runOnJavaThread("FacebookSDK", () -> nativeOnFbGameRequestResult(reply, cargo));
    }

    public static void fireGameRequestCancelled(String reply, String cargo) {
        QfNativeLibrary.runOnJavaThread("FacebookSDK", () -> nativeOnFbGameRequestCancelled(reply, cargo));
    }

    public static void fireGameRequestError(String reply, String cargo) {
        QfNativeLibrary.runOnJavaThread("FacebookSDK", () -> nativeOnFbGameRequestError(reply, cargo));
    }

    /** A session of this user, open at once (no login callback). */
    public static void setSession(String user, String token) {
        userId = user;
        accessToken = token;
        loggedIn = true;
    }

    /** Closes the session and forgets the user and the recorded calls (the application id stays). */
    public static void reset() {
        loggedIn = false;
        userId = "";
        accessToken = "";
        calls.take();
    }

    public static String takeRecordedCalls() {
        return calls.take();
    }
}
