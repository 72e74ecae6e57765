/*
 * Forwards device and application queries and actions to static Java methods through JniHelper,
 * which is given a class, a method name, a JNI signature and the arguments. Queries come back as
 * optional results, and value_or turns a failed call into a plain default, so callers cannot tell
 * a failure from a genuine answer equal to that default. Nothing is cached in this layer and no
 * call has to come before another. A few functions build on others here: the language code asks
 * the two player checks, and the store link asks for the package name.
 */
#include "foundation/QfPlatformKit.h"

#include "engine/director.h"
#include "engine/jni_helper.h"
#include "foundation/QfStringKit.h"

using engine::JniHelper;

namespace {

const char* const kPlatformClass = "com/quillfen/QfPortableGameClient/Utility/QfPlatformKit";
const char* const kEngineHelper = engine::kEngineHelperClassName;

const char* const kReturnsString = "()Ljava/lang/String;";
const char* const kTakesString = "(Ljava/lang/String;)V";
const char* const kAsksString = "(Ljava/lang/String;)Z";

std::string platformString(const char* method) {
    return JniHelper::callStaticStringMethod(kPlatformClass, method, kReturnsString).value_or("");
}

}  // namespace

std::string QfPlatformKit::getSystemLanguage() {
    const std::string language =
        JniHelper::callStaticStringMethod(kEngineHelper, "getCurrentLanguage", kReturnsString).value_or("");
    // Only the bare code "zh" is refined. If the player check cannot be answered it counts as
    // false, so the result is then "zh-Hant".
    if (language == "zh") {
        return QfStringKit::stringWithFormat("%s-%s", language.c_str(),
                                             isSimplifiedChinesePlayer() ? "Hans" : "Hant");
    }
    // Other Portuguese players, and those whose check fails, fall through and keep plain "pt".
    if (language == "pt" && isBrazilianPortuguesePlayer()) {
        return QfStringKit::stringWithFormat("%s-%s", language.c_str(), "BR");
    }
    return language;
}

bool QfPlatformKit::isSimplifiedChinesePlayer() {
    return JniHelper::callStaticBooleanMethod(kPlatformClass, "isSimplifiedChinesePlayer", "()Z")
        .value_or(false);
}

bool QfPlatformKit::isBrazilianPortuguesePlayer() {
    return JniHelper::callStaticBooleanMethod(kPlatformClass, "isBrazilianPortuguesePlayer", "()Z")
        .value_or(false);
}

std::string QfPlatformKit::getDeviceModel() {
    return JniHelper::callStaticStringMethod(kEngineHelper, "getDeviceModel", kReturnsString).value_or("");
}

std::string QfPlatformKit::getIdentifierForVendor() {
    return {};
}

std::string QfPlatformKit::getOpenUDID() {
    return platformString("getOpenUDID");
}

std::string QfPlatformKit::getApplicationDisplayName() {
    return platformString("getApplicationDisplayName");
}

std::string QfPlatformKit::getApplicationVersionString() {
    return platformString("getApplicationVersionString");
}

std::string QfPlatformKit::getApplicationIdentifier() {
    return JniHelper::callStaticStringMethod(kEngineHelper, "getPackageName", kReturnsString).value_or("");
}

int QfPlatformKit::getApplicationVersionCode() {
    return JniHelper::callStaticIntMethod(kPlatformClass, "getApplicationVersionCode", "()I").value_or(-1);
}

bool QfPlatformKit::checkApplicationInstalled(const std::string& packageName) {
    return JniHelper::callStaticBooleanMethod(kPlatformClass, "checkApplicationInstalled", kAsksString,
                                              packageName)
        .value_or(false);
}

void QfPlatformKit::launchApplication(const std::string& packageName) {
    JniHelper::callStaticVoidMethod(kPlatformClass, "launchApplication", kTakesString, packageName);
}

int QfPlatformKit::haveInternetConnection() {
    const int kind =
        JniHelper::callStaticIntMethod(kPlatformClass, "haveInternetConnection", "()I").value_or(0);
    // A failed call has already become 0 and stays 0, while an unknown kind such as 7 or -1 is
    // reported as 1, a connection.
    return kind >= 0 && kind <= 3 ? kind : 1;
}

bool QfPlatformKit::canOpenUrl(const std::string& url) {
    return JniHelper::callStaticBooleanMethod(kPlatformClass, "canOpenUrl", kAsksString, url).value_or(false);
}

void QfPlatformKit::openURL(const std::string& url) {
    JniHelper::callStaticVoidMethod(kPlatformClass, "openURL", kTakesString, url);
}

void QfPlatformKit::openReferralURL(const std::string& url) {
    openURL(url);
}

void QfPlatformKit::openURLWithInAppBrowser(const std::string& url, bool flag) {
    JniHelper::callStaticVoidMethod(kPlatformClass, "openURLWithInAppBrowser", "(Ljava/lang/String;Z)V", url,
                                    flag);
}

std::string QfPlatformKit::getAppStoreURL() {
    // With an empty package name the link simply ends after "id=".
    return QfStringKit::stringWithFormat("market://details?id=%s", getApplicationIdentifier().c_str());
}

void QfPlatformKit::showAppStoreProduct(const std::string&, const std::string&, const std::string&) {}

void QfPlatformKit::showAppSettingsPage() {
    // The director is ended only if the Java call reports success, so a failed call leaves the
    // game running.
    if (JniHelper::callStaticVoidMethod(kPlatformClass, "showAppSettingsPage", "()V")) {
        engine::Director::getInstance()->end();
    }
}

void QfPlatformKit::copyStringToClipboard(const std::string& text) {
    JniHelper::callStaticVoidMethod(kPlatformClass, "copyStringToClipboard", kTakesString, text);
}

void QfPlatformKit::showToast(const std::string& text) {
    JniHelper::callStaticVoidMethod(kPlatformClass, "showToast", kTakesString, text);
}

void QfPlatformKit::playDeviceVibration(int64_t milliseconds) {
    // int64_t is long on some ABIs and long long on others; the cast passes one 64-bit type
    // everywhere, matching J in the signature.
    JniHelper::callStaticVoidMethod(kPlatformClass, "playDeviceVibration", "(J)V",
                                    static_cast<long long>(milliseconds));
}
