#pragma once

#include <cstdint>
#include <string>

// Device and application questions, and a few device actions, answered by the application's Java
// platform class and the engine's Java helper. When the Java side cannot be reached (no JVM, class or
// method missing) each function returns its neutral answer and does nothing else.
class QfPlatformKit {
  public:
    QfPlatformKit() = delete;

    // The engine helper's language code, with Chinese and Portuguese refined to the device's variant:
    // "zh" becomes "zh-Hans" or "zh-Hant", "pt" becomes "pt-BR" for Brazilian players. Empty without Java.
    static std::string getSystemLanguage();
    static bool isSimplifiedChinesePlayer();
    static bool isBrazilianPortuguesePlayer();

    static std::string getDeviceModel();
    // Always empty on this platform.
    static std::string getIdentifierForVendor();
    static std::string getOpenUDID();
    static std::string getApplicationDisplayName();
    static std::string getApplicationVersionString();
    // The package name.
    static std::string getApplicationIdentifier();
    // -1 without Java.
    static int getApplicationVersionCode();

    static bool checkApplicationInstalled(const std::string& packageName);
    static void launchApplication(const std::string& packageName);

    // 0 no connection, 1 to 3 a kind of connection; any other Java answer counts as 1.
    static int haveInternetConnection();

    static bool canOpenUrl(const std::string& url);
    static void openURL(const std::string& url);
    // The same as openURL.
    static void openReferralURL(const std::string& url);
    static void openURLWithInAppBrowser(const std::string& url, bool flag);
    // "market://details?id=" followed by the package name.
    static std::string getAppStoreURL();
    // Nothing on this platform.
    static void showAppStoreProduct(const std::string& product, const std::string& campaign,
                                    const std::string& extra);
    // Opens the system's settings page of the application and ends the engine's director: the game stops.
    // Without Java nothing happens, the director included.
    static void showAppSettingsPage();

    static void copyStringToClipboard(const std::string& text);
    static void showToast(const std::string& text);
    static void playDeviceVibration(int64_t milliseconds);
};
