package com.quillfen.QfPortableGameClient.CustomerSupport;

import com.quillfen.QfPortableGameClient.QfCallLog;
import com.quillfen.QfPortableGameClient.QfNativeLibrary;

/**
 * The customer-support SDK: every setting and screen request is recorded (takeRecordedCalls), the
 * settings are kept for the getters, and a test plays the SDK's events with the fire methods, each on a
 * Java thread of its own.
 */
public final class CustomerSupportManager {
    private static final QfCallLog calls = new QfCallLog();
    private static volatile int contactUsMode;
    private static volatile boolean requireEmail;
    private static volatile boolean continueSession;
    private static volatile boolean hideResolutionQuestion;
    private static volatile String prefillText = "";

    private CustomerSupportManager() {}

    public static void initManager(String key, String domain, String id) {
        calls.record("initManager", key, domain, id);
    }

    public static void setContactUsMode(int mode) {
        calls.record("setContactUsMode", mode);
        contactUsMode = mode;
    }

    public static void setIsRequireEmail(boolean value) {
        calls.record("setIsRequireEmail", value);
        requireEmail = value;
    }

    public static void setIsContinueSessionAfterNewIssue(boolean value) {
        calls.record("setIsContinueSessionAfterNewIssue", value);
        continueSession = value;
    }

    public static void setIsHidedIssueResolutionQuestion(boolean value) {
        calls.record("setIsHidedIssueResolutionQuestion", value);
        hideResolutionQuestion = value;
    }

    public static void setPrefillText(String text) {
        calls.record("setPrefillText", text);
        prefillText = text;
    }

    public static void setUserIdentifier(String identifier) {
        calls.record("setUserIdentifier", identifier);
    }

    public static int getContactUsMode() {
        return contactUsMode;
    }

    public static boolean getIsRequireEmail() {
        return requireEmail;
    }

    public static boolean getIsContinueSessionAfterNewIssue() {
        return continueSession;
    }

    public static boolean getIsHidedIssueResolutionQuestion() {
        return hideResolutionQuestion;
    }

    public static String getPrefillText() {
        return prefillText;
    }

    public static void showFAQs() {
        calls.record("showFAQs");
    }

    public static void showFAQSection(int section) {
        calls.record("showFAQSection", section);
    }

    public static void showSingleFAQ(int faq) {
        calls.record("showSingleFAQ", faq);
    }

    public static void showConversation() {
        calls.record("showConversation");
    }

    public static void setSDKLanguage(String language) {
        calls.record("setSDKLanguage", language);
    }

    private static native void nativeHelpshiftSessionBegan();

    private static native void nativeHelpshiftSessionEnded();

    private static native void nativeNewConversationStarted(String message);

    private static native void nativeUserRepliedToConversation(String message);

    private static native void nativeDidReceiveNotification(int count);

    public static void fireSessionBegan() {
        QfNativeLibrary.runOnJavaThread("CustomerSupport", CustomerSupportManager::nativeHelpshiftSessionBegan);
    }

    public static void fireSessionEnded() {
        QfNativeLibrary.runOnJavaThread("CustomerSupport", CustomerSupportManager::nativeHelpshiftSessionEnded);
    }

    public static void fireNewConversationStarted(String message) {
        QfNativeLibrary.runOnJavaThread("CustomerSupport", () -> nativeNewConversationStarted(message));
    }

    public static void fireUserReplied(String message) {
        QfNativeLibrary.runOnJavaThread("CustomerSupport", () -> nativeUserRepliedToConversation(message));
    }

    public static void fireReceivedNotification(int count) {
        QfNativeLibrary.runOnJavaThread("CustomerSupport", () -> nativeDidReceiveNotification(count));
    }

    /** The settings back to the SDK's defaults, nothing recorded. */
    public static void reset() {
        contactUsMode = 0;
        requireEmail = false;
        continueSession = false;
        hideResolutionQuestion = false;
        prefillText = "";
        calls.take();
    }

    public static String takeRecordedCalls() {
        return calls.take();
    }
}
