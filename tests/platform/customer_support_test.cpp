// The customer-support bridge on the real JVM: made from the application configuration, told the
// player's server user id at each login, its settings and screens handed to the SDK, and the SDK's events
// handed over from Java threads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge_test_support.h"
#include "identity_server_support.h"
#include "net/QfAPIClient.h"
#include "net/QfAppConfigManager.h"
#include "platform/CustomerSupportManager.h"

using bridgetest::takeCalls;

namespace {

const char* const kJava = "com/quillfen/QfPortableGameClient/CustomerSupport/CustomerSupportManager";
// The three values reach initManager in the order key, domain, id, whatever their order in the
// JSON.
const char* const kConfig =
    R"({"customer_support": {"key": "K-1", "domain": "quillfen.example", "id": "app_7"}})";

class CustomerSupportTest : public bridgetest::RenderingThreadTest {
  protected:
    void SetUp() override {
        RenderingThreadTest::SetUp();
        QFTEST_REQUIRE_JVM();
        engine::JniHelper::callStaticVoidMethod(kJava, "reset", "()V");
    }
    // GoogleTest runs TearDown even when SetUp skipped or failed, so Java is called only if the
    // JVM can be had. The reset keeps settings made by one test from showing up in the next.
    void TearDown() override {
        if (qftest::startJvm()) engine::JniHelper::callStaticVoidMethod(kJava, "reset", "()V");
        RenderingThreadTest::TearDown();
    }

    // The configuration has to be in place before getInstance(), which gives null as long as one
    // of the three values is missing.
    CustomerSupportManager* configured() {
        QfAppConfigManager::sharedManager()->updateAppConfig(kConfig);
        return CustomerSupportManager::getInstance();
    }
};

class CustomerSupportLoginTest : public bridgetest::IdentityLinkTest {
  protected:
    void SetUp() override {
        IdentityLinkTest::SetUp();
        // A skip or fatal failure inside the base SetUp returns only from that function, so it has
        // to be asked for here before Java is used.
        if (IsSkipped() || HasFatalFailure()) return;
        engine::JniHelper::callStaticVoidMethod(kJava, "reset", "()V");
    }
    void TearDown() override {
        if (qftest::startJvm()) engine::JniHelper::callStaticVoidMethod(kJava, "reset", "()V");
        IdentityLinkTest::TearDown();
    }
};

}  // namespace

TEST_F(CustomerSupportTest, AbsentUntilTheConfigurationHoldsAllThreeKeys) {
    // In order: no section at all, a section that is text instead of a map, each of the three keys
    // left out in turn, and a domain that is a map where text is needed.
    const char* const unconfigured[] = {
        R"({})",
        R"({"customer_support": "K-1"})",
        R"({"customer_support": {"key": "K-1", "id": "app_7"}})",
        R"({"customer_support": {"key": "K-1", "domain": "quillfen.example"}})",
        R"({"customer_support": {"domain": "quillfen.example", "id": "app_7"}})",
        R"({"customer_support": {"key": "K-1", "domain": {"host": "x"}, "id": "app_7"}})",
    };
    EXPECT_EQ(CustomerSupportManager::getInstance(), nullptr) << "no configuration";
    for (const char* config : unconfigured) {
        QfAppConfigManager::sharedManager()->updateAppConfig(config);
        EXPECT_EQ(CustomerSupportManager::getInstance(), nullptr) << config;
    }
    // The refused attempts must not have reached the SDK, not even with partial values.
    EXPECT_EQ(takeCalls(kJava), "");
    CustomerSupportManager* support = configured();
    ASSERT_NE(support, nullptr);
    // Once made, the bridge no longer depends on the configuration manager: the same pointer comes
    // back, and the record holds a single initManager call.
    QfAppConfigManager::releaseManager();
    EXPECT_EQ(CustomerSupportManager::getInstance(), support);
    EXPECT_EQ(takeCalls(kJava), R"(initManager("K-1", "quillfen.example", "app_7"))");
}

// Made before the login, the bridge tells the SDK the server user id at each login or registration; made
// after it, at once.
TEST_F(CustomerSupportLoginTest, EachLoginOrRegistrationSetsTheUserIdentifier) {
    ASSERT_FALSE(QfAPIClient::sharedManager()->isLoggedIn());
    QfAppConfigManager::sharedManager()->updateAppConfig(kConfig);
    ASSERT_NE(CustomerSupportManager::getInstance(), nullptr);
    // Nobody is logged in yet, so the SDK is started without a user identifier.
    EXPECT_EQ(takeCalls(kJava), R"(initManager("K-1", "quillfen.example", "app_7"))");
    login();
    EXPECT_EQ(takeCalls(kJava), R"(setUserIdentifier("U1"))");
    // Three events but two calls: the repeated login and the registration each send the identifier
    // again, and the failed login sends nothing.
    login();
    center->postNotification(kQfAPIClientRegisterOnSuccess, nullptr, nullptr);
    center->postNotification(kQfAPIClientLoginOnFailed, nullptr, nullptr);
    EXPECT_EQ(takeCalls(kJava), "setUserIdentifier(\"U1\")\nsetUserIdentifier(\"U1\")");

    // The player stays logged in while the bridge is released and made again, so the new one sends
    // the identifier straight after initManager instead of waiting for a login.
    CustomerSupportManager::releaseInstance();
    ASSERT_NE(CustomerSupportManager::getInstance(), nullptr);
    EXPECT_EQ(takeCalls(kJava), R"(initManager("K-1", "quillfen.example", "app_7"))"
                                "\n"
                                R"(setUserIdentifier("U1"))");
    // Unlike the bridge made before the login, one that gave the identifier at creation does not
    // repeat it when a further login succeeds.
    login();
    EXPECT_EQ(takeCalls(kJava), "") << "told once, as it was made";
}

TEST_F(CustomerSupportTest, SettingsAndScreensReachTheSdk) {
    CustomerSupportManager* support = configured();
    ASSERT_NE(support, nullptr);
    // Drops the initManager call, so that the record below starts with the first setter.
    takeCalls(kJava);
    EXPECT_EQ(support->getContactUsMode(), 0);
    EXPECT_FALSE(support->getIsRequireEmail());
    // Each value differs from the default checked above or from an empty one, so a setter that did
    // nothing would show in the getters further down.
    support->setContactUsMode(2);
    support->setIsRequireEmail(true);
    support->setIsContinueSessionAfterNewIssue(true);
    support->setIsHidedIssueResolutionQuestion(true);
    support->setPrefillText("Mummy 🎮 stuck");
    support->setLang("zh-Hant");
    support->showFAQs();
    support->showFAQSection(12);
    support->showSingleFAQ(345);
    support->showConversation();
    EXPECT_EQ(support->getContactUsMode(), 2);
    EXPECT_TRUE(support->getIsRequireEmail());
    EXPECT_TRUE(support->getIsContinueSessionAfterNewIssue());
    EXPECT_TRUE(support->getIsHidedIssueResolutionQuestion());
    EXPECT_EQ(support->getPrefillText(), "Mummy 🎮 stuck");
    // The record keeps the order of the calls and has no entry for the getters, though they ran in
    // between.
    EXPECT_EQ(takeCalls(kJava),
              "setContactUsMode(2)\nsetIsRequireEmail(true)\nsetIsContinueSessionAfterNewIssue(true)\n"
              "setIsHidedIssueResolutionQuestion(true)\nsetPrefillText(\"Mummy 🎮 stuck\")\n"
              "setSDKLanguage(\"zh-Hant\")\nshowFAQs()\nshowFAQSection(12)\nshowSingleFAQ(345)"
              "\nshowConversation()");

    // The mode was 2, the email flag true and the prefill text filled in, yet without Java the
    // getters give 0, false and an empty text. The settings are therefore read from the Java side
    // each time and not from a native copy, and showConversation() has to get by without Java too.
    qftest::NoJvmScope noJvm;
    support->showConversation();
    EXPECT_EQ(support->getContactUsMode(), 0);
    EXPECT_FALSE(support->getIsRequireEmail());
    EXPECT_EQ(support->getPrefillText(), "");
}

TEST_F(CustomerSupportTest, SdkEventsArriveOnTheRenderingThreadAndAnEmptyPushPostsNothing) {
    for (const char* name : {kCSOnSessionStartedNotification, kCSOnSessionEndedNotification,
                             kCSOnNewConversationStartedNotification, kCSOnUserRepliedNotification,
                             kCSOnReceivedPushNotification})
        observe(name);
    using engine::JniHelper;
    ASSERT_TRUE(JniHelper::callStaticVoidMethod(kJava, "fireSessionBegan", "()V"));
    ASSERT_TRUE(JniHelper::callStaticVoidMethod(kJava, "fireNewConversationStarted", "(Ljava/lang/String;)V",
                                                "My mummy 🎮 won't move"));
    ASSERT_TRUE(JniHelper::callStaticVoidMethod(kJava, "fireUserReplied", "(Ljava/lang/String;)V", ""));
    // A count of 0 posts nothing, while 3 and -1 both do, so the rule is "not zero" and not "above
    // zero". Seven events are fired in all and six notifications are expected.
    ASSERT_TRUE(JniHelper::callStaticVoidMethod(kJava, "fireReceivedNotification", "(I)V", 0));
    ASSERT_TRUE(JniHelper::callStaticVoidMethod(kJava, "fireReceivedNotification", "(I)V", 3));
    ASSERT_TRUE(JniHelper::callStaticVoidMethod(kJava, "fireReceivedNotification", "(I)V", -1));
    ASSERT_TRUE(JniHelper::callStaticVoidMethod(kJava, "fireSessionEnded", "()V"));
    EXPECT_TRUE(received.empty());
    frames();
    // The empty reply above still arrives, with its key and an empty text; only the push count can
    // hold a notification back. The session events carry no user info at all, which is shown as
    // null.
    EXPECT_EQ(received,
              (std::vector<std::string>{
                  "kCSOnSessionStartedNotification null",
                  "kCSOnNewConversationStartedNotification {kCSMessageKey=text:My mummy 🎮 won't move}",
                  "kCSOnUserRepliedNotification {kCSMessageKey=text:}",
                  "kCSOnReceivedPushNotification {kCSNotificationCountKey=int:3}",
                  "kCSOnReceivedPushNotification {kCSNotificationCountKey=int:-1}",
                  "kCSOnSessionEndedNotification null",
              }));
    EXPECT_FALSE(offThread);
}
