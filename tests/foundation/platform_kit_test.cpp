#include "foundation/QfPlatformKit.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/director.h"
#include "engine/jni_helper.h"
#include "support/jvm.h"
#include "support/shared_state.h"

namespace {

// Every property set by a test below is in this list. One left out would keep its value and change
// the answers in later tests.
const char* const kProperties[] = {
    "qf.device.language", "qf.device.simplifiedChinese", "qf.device.brazilianPortuguese",
    "qf.device.model",    "qf.app.packageName",          "qf.app.displayName",
    "qf.app.versionName", "qf.app.versionCode",          "qf.device.connection",
    "qf.device.openUDID", "qf.device.installedApps",     "qf.device.openableSchemes",
};

// Plays a device through the Java stand-ins' properties; forgets them and the recorded calls afterwards.
class PlatformKitJvmTest : public qftest::SharedStateTest {
  protected:
    void SetUp() override {
        SharedStateTest::SetUp();
        // Stands before reset(), which already needs a running Java machine.
        QFTEST_REQUIRE_JVM();
        reset();
    }
    void TearDown() override {
        // GoogleTest runs TearDown even when SetUp was skipped or failed, so Java may be missing
        // here and has to be checked for again.
        if (qftest::startJvm()) reset();
        SharedStateTest::TearDown();
    }
    static void reset() {
        for (const char* key : kProperties) qftest::clearJavaProperty(key);
        // The returned text is dropped; taking it is what empties the record, so a test sees only
        // its own calls.
        qftest::takeRecordedPlatformCalls();
    }
};

// A fixture of its own, so the test without Java does not pass through the Java requirement above.
class PlatformKitTest : public qftest::SharedStateTest {};

}  // namespace

TEST_F(PlatformKitTest, WithoutJavaEveryAnswerIsNeutralAndNothingHappens) {
    // Lives to the end of the test, so every call below runs without Java.
    qftest::NoJvmScope noJvm;
    EXPECT_EQ(QfPlatformKit::getSystemLanguage(), "");
    EXPECT_FALSE(QfPlatformKit::isSimplifiedChinesePlayer());
    EXPECT_FALSE(QfPlatformKit::isBrazilianPortuguesePlayer());
    EXPECT_EQ(QfPlatformKit::getDeviceModel(), "");
    EXPECT_EQ(QfPlatformKit::getIdentifierForVendor(), "");
    EXPECT_EQ(QfPlatformKit::getOpenUDID(), "");
    EXPECT_EQ(QfPlatformKit::getApplicationDisplayName(), "");
    EXPECT_EQ(QfPlatformKit::getApplicationVersionString(), "");
    EXPECT_EQ(QfPlatformKit::getApplicationIdentifier(), "");
    // A missing version code is -1, which keeps it apart from real codes such as 0 or 1.
    EXPECT_EQ(QfPlatformKit::getApplicationVersionCode(), -1);
    EXPECT_FALSE(QfPlatformKit::checkApplicationInstalled("com.quillfen.QfPortableGameClient"));
    EXPECT_EQ(QfPlatformKit::haveInternetConnection(), 0);
    EXPECT_FALSE(QfPlatformKit::canOpenUrl("https://example.com"));
    // The address is still put together, with an empty package name after the fixed part.
    EXPECT_EQ(QfPlatformKit::getAppStoreURL(), "market://details?id=");

    // These calls return nothing to compare; the test is that each one comes back without Java to
    // carry it out.
    QfPlatformKit::launchApplication("com.example");
    QfPlatformKit::openURL("https://example.com");
    QfPlatformKit::openReferralURL("https://example.com");
    QfPlatformKit::openURLWithInAppBrowser("https://example.com", true);
    QfPlatformKit::showAppStoreProduct("product", "campaign", "extra");
    QfPlatformKit::copyStringToClipboard("text");
    QfPlatformKit::showToast("text");
    QfPlatformKit::playDeviceVibration(100);
    // The game goes on when the settings page cannot be opened.
    QfPlatformKit::showAppSettingsPage();
    // With Java the same call ends the director, as the last test shows. The ending therefore
    // depends on the page having been opened.
    EXPECT_FALSE(engine::Director::getInstance()->isEnded());
}

TEST_F(PlatformKitJvmTest, SystemLanguageRefinesChineseAndPortuguese) {
    struct Case {
        const char* language;
        const char* simplifiedChinese;
        const char* brazilian;
        const char* expected;
    };
    // Each flag counts for its own language only: zh looks at the first and pt at the second,
    // while fr ignores both though they are true. The match is on the whole code, so zh-TW passes
    // through unchanged, and an empty answer stays empty.
    const Case cases[] = {
        {"zh", "true", "false", "zh-Hans"},   {"zh", "false", "true", "zh-Hant"},
        {"pt", "false", "true", "pt-BR"},     {"pt", "true", "false", "pt"},
        {"fr", "true", "true", "fr"},         {"", "true", "true", ""},
        {"zh-TW", "false", "false", "zh-TW"},
    };
    for (const Case& c : cases) {
        // Adds the language to a failure message, since all rows share one check.
        SCOPED_TRACE(c.language);
        // All three properties are set for every row, so nothing carries over from the row before.
        qftest::setJavaProperty("qf.device.language", c.language);
        qftest::setJavaProperty("qf.device.simplifiedChinese", c.simplifiedChinese);
        qftest::setJavaProperty("qf.device.brazilianPortuguese", c.brazilian);
        EXPECT_EQ(QfPlatformKit::getSystemLanguage(), c.expected);
    }
    qftest::clearJavaProperty("qf.device.language");
    EXPECT_EQ(QfPlatformKit::getSystemLanguage(), "en");
}

TEST_F(PlatformKitJvmTest, InternetConnectionKindsOutsideZeroToThreeCountAsOne) {
    // Values 0 to 3 pass through unchanged. 7 lies above the range and -1 below it, and both
    // become 1.
    const std::pair<const char*, int> cases[] = {{"0", 0}, {"1", 1}, {"2", 2}, {"3", 3}, {"7", 1}, {"-1", 1}};
    for (const auto& [answer, expected] : cases) {
        qftest::setJavaProperty("qf.device.connection", answer);
        EXPECT_EQ(QfPlatformKit::haveInternetConnection(), expected) << answer;
    }
}

TEST_F(PlatformKitJvmTest, DeviceAndApplicationAnswers) {
    EXPECT_EQ(QfPlatformKit::getDeviceModel(), "Linux");
    EXPECT_EQ(QfPlatformKit::getApplicationIdentifier(), "com.quillfen.QfPortableGameClient");
    EXPECT_EQ(QfPlatformKit::getAppStoreURL(), "market://details?id=com.quillfen.QfPortableGameClient");
    EXPECT_EQ(QfPlatformKit::getApplicationVersionCode(), 1);
    EXPECT_FALSE(QfPlatformKit::getOpenUDID().empty());
    // Empty even with Java running, unlike the openUDID just above.
    EXPECT_EQ(QfPlatformKit::getIdentifierForVendor(), "");

    qftest::setJavaProperty("qf.device.model", "Pixel \xE2\x80\x93 7");
    qftest::setJavaProperty("qf.app.packageName", "com.example.game");
    // Holds a two-byte and a four-byte UTF-8 sequence. Java keeps the latter as a surrogate pair,
    // and JNI's modified UTF-8 writes it differently from standard UTF-8, so a careless conversion
    // would change the bytes.
    qftest::setJavaProperty("qf.app.displayName", "Mumien\xC3\xBC \xF0\x93\x82\x80");
    qftest::setJavaProperty("qf.app.versionName", "2.5.1");
    // Set as text but read back as the number 251.
    qftest::setJavaProperty("qf.app.versionCode", "251");
    qftest::setJavaProperty("qf.device.openUDID", "udid-1");
    EXPECT_EQ(QfPlatformKit::getDeviceModel(), "Pixel \xE2\x80\x93 7");
    EXPECT_EQ(QfPlatformKit::getApplicationIdentifier(), "com.example.game");
    // The store address follows the package name that is reported now, not the default seen
    // earlier.
    EXPECT_EQ(QfPlatformKit::getAppStoreURL(), "market://details?id=com.example.game");
    EXPECT_EQ(QfPlatformKit::getApplicationDisplayName(), "Mumien\xC3\xBC \xF0\x93\x82\x80");
    EXPECT_EQ(QfPlatformKit::getApplicationVersionString(), "2.5.1");
    EXPECT_EQ(QfPlatformKit::getApplicationVersionCode(), 251);
    EXPECT_EQ(QfPlatformKit::getOpenUDID(), "udid-1");
}

TEST_F(PlatformKitJvmTest, InstalledApplicationsAndOpenableUrls) {
    // The game's own package counts as installed without any property being set.
    EXPECT_TRUE(QfPlatformKit::checkApplicationInstalled("com.quillfen.QfPortableGameClient"));
    EXPECT_FALSE(QfPlatformKit::checkApplicationInstalled("com.example.other"));
    // The second name follows a comma and a space, and has to match in spite of the space.
    qftest::setJavaProperty("qf.device.installedApps", "com.example.a, com.example.other");
    EXPECT_TRUE(QfPlatformKit::checkApplicationInstalled("com.example.other"));
    EXPECT_FALSE(QfPlatformKit::checkApplicationInstalled(""));

    EXPECT_TRUE(QfPlatformKit::canOpenUrl("https://example.com/a"));
    EXPECT_TRUE(QfPlatformKit::canOpenUrl("market://details?id=x"));
    // Refused until its scheme is listed below, while https and market are accepted from the
    // start.
    EXPECT_FALSE(QfPlatformKit::canOpenUrl("fb://profile"));
    EXPECT_FALSE(QfPlatformKit::canOpenUrl("no scheme"));
    // The property lists the bare scheme, without the "://" that the address has.
    qftest::setJavaProperty("qf.device.openableSchemes", "fb");
    EXPECT_TRUE(QfPlatformKit::canOpenUrl("fb://profile"));
}

TEST_F(PlatformKitJvmTest, ActionsReachJavaInOrderWithTheirArguments) {
    // Mixes sequences of four, three and two bytes, so both the record and the clipboard show
    // whether text crosses JNI unchanged.
    const std::string text = "Kanopen \xF0\x93\x82\x80 \xE2\x80\x93 \xC3\xA4";
    QfPlatformKit::openURL("https://example.com/a");
    // Reaches Java as a plain openURL call, which is why the record below has two openURL lines.
    QfPlatformKit::openReferralURL("https://example.com/ref");
    QfPlatformKit::openURLWithInAppBrowser("https://example.com/b", true);
    QfPlatformKit::launchApplication("com.example.other");
    QfPlatformKit::copyStringToClipboard(text);
    QfPlatformKit::showToast(text);
    // Cut to 32 bits the value would arrive as 705032704, and the record would show it.
    QfPlatformKit::playDeviceVibration(5000000000LL);  // needs all 64 bits
    // Leaves no line in the record: the expected text ends with the vibration call.
    QfPlatformKit::showAppStoreProduct("product", "campaign", "extra");
    // One line for each call in calling order, with no line break after the last. The whole text
    // is compared, so an extra call would also fail.
    EXPECT_EQ(qftest::takeRecordedPlatformCalls(),
              "openURL(https://example.com/a)\n"
              "openURL(https://example.com/ref)\n"
              "openURLWithInAppBrowser(https://example.com/b, true)\n"
              "launchApplication(com.example.other)\n"
              "copyStringToClipboard(" +
                  text +
                  ")\n"
                  "showToast(" +
                  text +
                  ")\n"
                  "playDeviceVibration(5000000000)");
    // Reads the clipboard back through a direct JNI call, so it checks the stored text and not
    // just the argument in the record. The signature means no parameters and a String result.
    EXPECT_EQ(
        engine::JniHelper::callStaticStringMethod("com/quillfen/QfPortableGameClient/Utility/QfPlatformKit",
                                                  "getClipboardText", "()Ljava/lang/String;"),
        text);
}

TEST_F(PlatformKitJvmTest, SettingsPageEndsTheDirector) {
    engine::Director* director = engine::Director::getInstance();
    // The director must still be running at this point, or the last check would prove nothing
    // about the call in between.
    ASSERT_FALSE(director->isEnded());
    QfPlatformKit::showAppSettingsPage();
    EXPECT_EQ(qftest::takeRecordedPlatformCalls(), "showAppSettingsPage()");
    EXPECT_TRUE(director->isEnded());
}
