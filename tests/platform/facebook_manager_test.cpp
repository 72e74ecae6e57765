/*
 * Drives the Facebook bridge in both directions: requests made in C++ are compared with the calls
 * recorded on the Java side, and outcomes fired from Java with the notifications observed in C++.
 * The manager comes into being only under a configuration with a usable Facebook id and then
 * outlives it, so the test of its absence must run before the others. takeCalls hands over the
 * recorded calls and forgets them, so each comparison covers what happened since the previous one.
 */
#include "platform/FacebookManager.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "bridge_test_support.h"
#include "foundation/QfSerializeKit.h"
#include "net/QfAppConfigManager.h"

using bridgetest::takeCalls;

namespace {

const char* const kJava = "com/quillfen/QfPortableGameClient/FacebookSDK/FacebookManager";

// The cast is unchecked, so the text must hold a JSON object at its root.
QfMap* json(const char* text) {
    return static_cast<QfMap*>(QfSerializeKit::deserialize(text, true));
}

// The configuration as a server copy would give it; null: none.
void setAppConfig(const char* text) {
    if (!text) {
        QfAppConfigManager::releaseManager();
        return;
    }
    QfAppConfigManager::sharedManager()->updateAppConfig(text);
}

// The id matters only to the call that first makes the instance; later calls return that same one.
FacebookManager* configuredFacebook() {
    setAppConfig(R"({"facebook": {"id": "1234567890"}})");
    return FacebookManager::getInstance();
}

class FacebookManagerTest : public bridgetest::RenderingThreadTest {
  protected:
    void SetUp() override {
        RenderingThreadTest::SetUp();
        QFTEST_REQUIRE_JVM();
        facebook = configuredFacebook();
        ASSERT_NE(facebook, nullptr);
        // Comes after the instance is obtained, because making it records an initFacebookSDK call
        // that the exact comparisons in the tests do not expect. Login state left by an earlier
        // test would likewise spoil the first check of the request test.
        engine::JniHelper::callStaticVoidMethod(kJava, "reset", "()V");
    }

    FacebookManager* facebook = nullptr;
};

// Needs no JVM and does not touch the manager in its setup, unlike the fixture above, which would
// already have made the instance.
class FacebookConfigurationTest : public qftest::SharedStateTest {};

}  // namespace

// First in this program: the instance, once made, lives for the rest of the process.
TEST_F(FacebookConfigurationTest, AbsentUntilTheConfigurationHasAnId) {
    const bool jvm = qftest::startJvm();
    if (jvm) takeCalls(kJava);
    if (FacebookManager::getInstance()) GTEST_SKIP() << "made by an earlier test of this process";

    // Each shape fails at its own step: no entry, an entry that is text, a map without an id, an
    // empty id, and an id that is itself a map.
    const char* const unconfigured[] = {
        R"({})",
        R"({"facebook": "1234"})",
        R"({"facebook": {}})",
        R"({"facebook": {"name": "Quillfen"}})",
        R"({"facebook": {"id": ""}})",
        R"({"facebook": {"id": {"value": "1234"}}})",
    };
    for (const char* config : unconfigured) {
        setAppConfig(config);
        EXPECT_EQ(FacebookManager::getInstance(), nullptr) << config;
    }
    if (jvm) {
        EXPECT_EQ(takeCalls(kJava), "");
    }

    // A numeric id is accepted too and reaches Java as the text "987654321".
    setAppConfig(R"({"facebook": {"id": 987654321}})");
    FacebookManager* facebook = FacebookManager::getInstance();
    ASSERT_NE(facebook, nullptr);
    // With the configuration gone the same object must come back, and the single init line below
    // shows that the second lookup did not initialize again.
    setAppConfig(nullptr);
    EXPECT_EQ(FacebookManager::getInstance(), facebook);
    if (jvm) {
        EXPECT_EQ(takeCalls(kJava), R"(initFacebookSDK("987654321"))");
    }
}

TEST_F(FacebookManagerTest, RequestsReachJavaWithTheirArguments) {
    EXPECT_FALSE(facebook->isFacebookLoggedIn());
    facebook->login(0);
    facebook->logout();
    facebook->fbGraphAPI("me/friends", nullptr, "GET", "user_friends", "installedFriends");
    facebook->fbGraphAPI("me", json(R"({"fields": "id,name"})"), "GET", "public_profile", "");
    // The map is written out again without the space after the colon. The emoji lies outside the
    // basic plane, where JNI's modified UTF-8 differs from standard UTF-8, so it shows that the
    // text is converted properly. A null map arrives as an empty text.
    facebook->fbGameRequest(json(R"({"message": "Join me, Zoë!"})"), "invite 🎮");
    facebook->fbGameRequest(nullptr, "");
    EXPECT_EQ(takeCalls(kJava),
              "login(0)\n"
              "logout()\n"
              R"(fbGraphAPI("me/friends", "", "GET", "user_friends", "installedFriends"))"
              "\n"
              R"(fbGraphAPI("me", "{"fields":"id,name"}", "GET", "public_profile", ""))"
              "\n"
              R"(fbGameRequest("{"message":"Join me, Zoë!"}", "invite 🎮"))"
              "\n"
              R"(fbGameRequest("", ""))");
}

// Texts come back exactly as Java sent them: a reply that is not JSON, or not even text Java would call
// well-formed, still posts its notification.
TEST_F(FacebookManagerTest, OutcomesArriveOnTheRenderingThreadInOrder) {
    struct Case {
        const char* fire;
        const char* name;
        const char* key;
        const char* text;
        const char* cargo;  // null: a one-argument callback
    };
    const Case cases[] = {
        {"fireLoginSuccess", FacebookManager::onLoginSuccessNotification, FacebookManager::userLoginInfoKey,
         R"({"token":"abc"})", nullptr},
        {"fireGraphAPIResult", FacebookManager::onFbGraphAPIResultNotification,
         FacebookManager::fbGraphAPIResultReturnKey, R"({"data":[{"id":"1","name":"Zoë 🎮"}]})",
         "installedFriends"},
        {"fireGraphAPIResult", FacebookManager::onFbGraphAPIResultNotification,
         FacebookManager::fbGraphAPIResultReturnKey, R"({"data":[{"id":)", "truncated"},
        {"fireGraphAPIError", FacebookManager::onFbGraphAPIErrorNotification,
         FacebookManager::fbGraphAPIErrorKey, "(#200) permission missing", "installedFriends"},
        {"fireGameRequestResult", FacebookManager::onFbGameRequestResultNotification,
         FacebookManager::fbGameRequestReturnKey, R"({"request":"42","to":["7"]})", "invite"},
        {"fireGameRequestCancelled", FacebookManager::onFbGameRequestCancelledNotification,
         FacebookManager::fbGameRequestCancelledKey, "", "invite"},
        {"fireGameRequestError", FacebookManager::onFbGameRequestErrorNotification,
         FacebookManager::fbGameRequestErrorKey, "network down", ""},
        {"fireLogoutResult", FacebookManager::onLogoutResultNotification, FacebookManager::userLogoutKey,
         "ok", nullptr},
        {"fireLoginCancelled", FacebookManager::onLoginCancelledNotification,
         FacebookManager::userLoginCancelledKey, "cancelled", nullptr},
        {"fireLoginError", FacebookManager::onLoginErrorNotification, FacebookManager::userLoginErrorKey,
         "no network", nullptr},
    };
    std::vector<std::string> expected;
    std::set<std::string> names;
    for (const Case& c : cases) {
        // The graph result notification stands in two cases; observing it twice could record each
        // delivery twice.
        if (names.insert(c.name).second) observe(c.name);
    }
    for (const Case& c : cases) {
        // The signature follows from cargo being null, not empty: "network down" has an empty
        // cargo, so it takes the two-argument form and still expects a cargo entry.
        const bool fired =
            c.cargo ? engine::JniHelper::callStaticVoidMethod(
                          kJava, c.fire, "(Ljava/lang/String;Ljava/lang/String;)V", c.text, c.cargo)
                    : engine::JniHelper::callStaticVoidMethod(kJava, c.fire, "(Ljava/lang/String;)V", c.text);
        ASSERT_TRUE(fired) << c.fire;
        // The map sorts by key, so the expected text does not depend on whether text or cargo was
        // inserted first.
        std::map<std::string, std::string> items{{c.key, c.text}};
        if (c.cargo) items[FacebookManager::fbCargoReturnKey] = c.cargo;
        std::string info;
        for (const auto& item : items)
            info += (info.empty() ? "" : ", ") + item.first + "=text:" + item.second;
        expected.push_back(std::string(c.name) + " {" + info + "}");
        // The login state follows the Java call at once, before any frame has delivered the
        // notification.
        if (std::string(c.fire) == "fireLoginSuccess") {
            EXPECT_TRUE(facebook->isFacebookLoggedIn());
        } else if (std::string(c.fire) == "fireLogoutResult") {
            EXPECT_FALSE(facebook->isFacebookLoggedIn());
        }
    }
    // Nothing may arrive while firing; the frames then deliver everything in firing order.
    EXPECT_TRUE(received.empty());
    frames();
    EXPECT_EQ(received, expected);
    EXPECT_FALSE(offThread);
}

TEST_F(FacebookManagerTest, WithoutJavaNothingHappens) {
    // Logs in first, so that the false answer inside the scope comes from the absent JVM and not
    // from a state that was false anyway.
    ASSERT_TRUE(
        engine::JniHelper::callStaticVoidMethod(kJava, "fireLoginSuccess", "(Ljava/lang/String;)V", "x"));
    frames();
    ASSERT_TRUE(facebook->isFacebookLoggedIn());
    {
        qftest::NoJvmScope noJvm;
        EXPECT_FALSE(facebook->isFacebookLoggedIn());
        facebook->login(0);
        facebook->logout();
        facebook->fbGraphAPI("me/friends", nullptr, "GET", "user_friends", "installedFriends");
        facebook->fbGameRequest(nullptr, "invite");
    }
    EXPECT_EQ(takeCalls(kJava), "");
}
