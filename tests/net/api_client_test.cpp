// The game-server client against a local server of the test's own and the real profile store: request
// signing, answer handling, the credentials, register and login with their resend and retry rules, and
// the meta hooks.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/autorelease_pool.h"
#include "engine/director.h"
#include "engine/file_utils.h"
#include "foundation/QfMapKit.h"
#include "foundation/QfNotificationCenter.h"
#include "foundation/QfPlatformKit.h"
#include "foundation/QfSerializeKit.h"
#include "foundation/QfValue.h"
#include "framework/QfProfile.h"
#include "framework/QfProfileManager.h"
#include "net/NetworkInterface.h"
#include "net/QfAPICall.h"
#include "net/QfAPIClient.h"
#include "net/QfAppConfigManager.h"
#include "support/http_server.h"
#include "support/jvm.h"
#include "support/net_test_support.h"
#include "support/shared_state.h"

namespace fs = std::filesystem;
using qftest::HttpServer;

namespace {

// Carries no data of its own. Its address is the identity under which the fixture registers its
// observer and the register test registers its meta hooks.
struct Owner : engine::Ref {};

// Empty pieces are kept, so "a::b" yields three parts, and a text without the separator comes back
// as a single part. The signature tests rely on this when they assert an exact number of fields.
std::vector<std::string> split(const std::string& text, char by) {
    std::vector<std::string> parts;
    size_t at = 0;
    for (;;) {
        const size_t next = text.find(by, at);
        // On the last piece next is npos, so the count wraps to a huge number and substr clamps it
        // to the end of the text. When the text ends in the separator, at equals its size, which
        // substr accepts and answers with an empty string.
        parts.push_back(text.substr(at, next - at));
        if (next == std::string::npos) return parts;
        at = next + 1;
    }
}

// Null when the text does not parse to a map, an array for instance. Callers hand the result
// straight on and do not release it.
QfMap* json(const std::string& text) {
    return dynamic_cast<QfMap*>(QfSerializeKit::deserialize(text, true));
}

// A full set of credentials in the server's field names. It is used alone for cacheAuthInfo and is
// also spliced into the answers below as their "app" object.
const char* const kApp =
    R"({"app_id": "A1", "install_id": "I1", "qfuser_id": "U1", "auth_token": "T1", "family_id": "F1"})";

// The client's server address as the process had it, back once a test has pointed it at its own server.
class ServerUrlGuard {
  public:
    ServerUrlGuard() : _saved(QfAPIClient::sServerUrl) {}
    ~ServerUrlGuard() { QfAPIClient::sServerUrl = _saved; }
    // A copy would write the saved address back a second time, at the end of its own life, over
    // whatever had been set by then.
    ServerUrlGuard(const ServerUrlGuard&) = delete;
    ServerUrlGuard& operator=(const ServerUrlGuard&) = delete;

  private:
    std::string _saved;
};

// Gives each test an empty profile store in its own directory, with one current profile, and
// records the client's notifications in the order they arrive. Tests start a request, run frames
// until the expected notification is counted, and then look at the client, the store and the
// server.
class ApiClientTest : public qftest::SharedStateTest {
  protected:
    void SetUp() override {
        SharedStateTest::SetUp();
        // The process id keeps test processes running at the same time apart. The removal that
        // follows clears what an earlier run with the same id may have left.
        dir = fs::path(testing::TempDir()) / ("qf_apiclient_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        engine::FileUtils::getInstance()->setWritablePath(dir.string() + "/");
        center = QfNotificationCenter::sharedManager();
        for (const char* name :
             {kQfAPIClientRegisterOnSuccess, kQfAPIClientRegisterOnFailed, kQfAPIClientLoginOnSuccess,
              kQfAPIClientLoginOnFailed, kQfAPIClientLogoutOnSuccess, kQfAPISessionInvalidError}) {
            // The callback takes name by value because the loop variable is gone by the time a
            // notification arrives. It also holds this, so the registration must not outlive the
            // fixture.
            center->addObserver(
                &observer,
                [this, name](QfNotification* n) {
                    posted.push_back(name);
                    // Only the latest notification's information is kept. A missing map is
                    // recorded as "null", which stays distinct from an empty one, "{}".
                    lastInfo = n->userInfo ? QfSerializeKit::serialize(n->userInfo, false) : "null";
                    // Sampled inside the callback, since a check made after the wait could not
                    // tell whether the configuration came before or after the notification.
                    configWhenPosted = QfAppConfigManager::sharedManager()->getAppConfig() != nullptr;
                },
                name, nullptr);
        }
        ASSERT_TRUE(QfProfileManager::sharedManager()->_open(dbPath()));
        QfProfile* profile = QfProfileManager::sharedManager()->createProfile();
        ASSERT_NE(profile, nullptr);
        // dict() goes through the current profile, so this has to be set before a test touches the
        // stored values.
        QfProfileManager::sharedManager()->setCurrentProfileIndex(profile->getIndex());
    }
    void TearDown() override {
        if (center) center->removeAllObservers(&observer);
        SharedStateTest::TearDown();
        fs::remove_all(dir);
    }

    // Tests that reopen the store pass this same path, so what they read afterwards comes from the
    // file.
    std::string dbPath() const { return (dir / "profile.sqlite").string(); }
    // Looked up afresh on each call: some tests release the manager and open it again, and a
    // pointer kept from before would belong to the old store.
    QfMap* dict() { return QfProfileManager::sharedManager()->getCurrentProfile()->dict(); }

    void useServer(HttpServer& server) { QfAPIClient::sServerUrl = server.baseUrl(); }

    bool runUntil(const std::function<bool()>& done) { return qftest::runFramesUntil(done); }
    // The total since the test began or posted was last cleared. The elements are strings, so
    // names are compared by content and not by pointer.
    size_t count(const char* name) const {
        return static_cast<size_t>(std::count(posted.begin(), posted.end(), name));
    }

    fs::path dir;
    ServerUrlGuard serverUrl;
    QfNotificationCenter* center = nullptr;
    Owner observer;
    std::vector<std::string> posted;
    std::string lastInfo;
    bool configWhenPosted = false;
};

// Checks both authorization schemes by computing the expected HMAC independently. The last field
// of each value also ends the signed text, so it is read back from the result and appended to the
// expected input.
TEST_F(ApiClientTest, SignaturesCoverMethodPathQueryAndBody) {
    QFTEST_REQUIRE_JVM();
    QfAPIClient* client = QfAPIClient::sharedManager();
    EXPECT_EQ(client->getQFCSNSign(QfAPICall::create("GET", "h/", "x/y/app/login")), "")
        << "no auth token yet";
    ASSERT_TRUE(client->cacheAuthInfo(json(kApp)));

    QfAPICall* login = QfAPICall::create("GET", "h/", "x/y/app/login");
    QfMap* query = QfMap::create();
    query->insert("a", QfValue::create(1));
    login->setQuery(query);
    const std::vector<std::string> qfcsn = split(client->getQFCSNSign(login), ':');
    ASSERT_EQ(qfcsn.size(), 4u);
    EXPECT_EQ(qfcsn[0], "QFCSN A1");
    EXPECT_EQ(qfcsn[1], "I1");
    // For this call the signed text is "GET", then "xyapplogin" (the path without its slashes),
    // then "?a=1", then the last field. The "h/" part is not signed, and the auth token is the
    // key.
    EXPECT_EQ(qfcsn[2], qftest::hmacSha1Hex("T1", "GETxyapplogin?a=1" + qfcsn[3]));

    QfAPICall* withBody = QfAPICall::create("POST", "h/", "p/q");
    withBody->setBody("{}");
    const std::vector<std::string> signedBody = split(client->getQFCSNSign(withBody), ':');
    ASSERT_EQ(signedBody.size(), 4u);
    // The body follows the path directly, with no separator: "POST", "pq", "{}", then the last
    // field.
    EXPECT_EQ(signedBody[2], qftest::hmacSha1Hex("T1", "POSTpq{}" + signedBody[3]));

    // The method is given in lower case here, while the expected text below has "POST": it is
    // signed in upper case.
    QfAPICall* reg = QfAPICall::create("post", "h/", "x/y/app/register");
    const std::string value = client->getAPPCONFIGNSign(reg);
    // Searching backwards from position 0 can only match at the start, so this is a prefix test.
    // The prefix has 11 characters, which is the offset cut off next.
    ASSERT_EQ(value.rfind("APPCONFIGN ", 0), 0u) << value;
    const std::vector<std::string> parts = split(value.substr(11), ':');
    ASSERT_EQ(parts.size(), 2u);
    // This scheme is keyed by the application's identifier and version instead of an auth token,
    // so it works before any credentials exist.
    const std::string key =
        QfPlatformKit::getApplicationIdentifier() + QfPlatformKit::getApplicationVersionString();
    EXPECT_EQ(parts[0], qftest::hmacSha1Hex(key, "POSTxyappregister" + parts[1]));
}

TEST_F(ApiClientTest, AnswerBodiesAndTheSessionInvalidError) {
    QfAPIClient* client = QfAPIClient::sharedManager();
    EXPECT_EQ(QfMapKit::getInt(client->getResponseBodyAsMap(R"({"body": {"a": 7}})"), "a"), 7);
    // A root that is not a map, a missing body, a body of the wrong type and text that is not JSON
    // all give an empty map, never null.
    for (const char* text : {"[]", "{}", R"({"body": [1]})", "nonsense"}) {
        QfMap* body = client->getResponseBodyAsMap(text);
        ASSERT_NE(body, nullptr) << text;
        EXPECT_TRUE(body->empty()) << text;
    }
    EXPECT_EQ(client->getResponseBodyAsVector(R"({"body": [1, 2]})")->size(), 2u);
    EXPECT_TRUE(client->getResponseBodyAsVector(R"({"body": {}})")->empty());

    // One answer with the expected return value. The info field is the serialized user information
    // and is compared only for handled answers; the code counts as a number or as a string, but
    // not inside an array.
    struct Case {
        const char* answer;
        bool handled;
        const char* info;
    } cases[] = {
        {R"({"code": 101403})", true, "{}"},
        {R"({"code": "101403", "errorMessage": "expired"})", true, R"({"kQfAPIClientErrorKey":"expired"})"},
        {R"({"code": 5, "errorMessage": "other"})", false, ""},
        {R"({"errorMessage": "no code"})", false, ""},
        {"[101403]", false, ""},
        {"", false, ""},
    };
    for (const Case& c : cases) {
        posted.clear();
        EXPECT_EQ(client->handleResponseError(c.answer), c.handled) << c.answer;
        if (c.handled) {
            // The order matters: the logout is posted first, then the session error, so lastInfo
            // below belongs to the session error.
            EXPECT_EQ(posted,
                      (std::vector<std::string>{kQfAPIClientLogoutOnSuccess, kQfAPISessionInvalidError}));
            EXPECT_EQ(lastInfo, c.info);
        } else {
            EXPECT_TRUE(posted.empty()) << c.answer;
        }
    }
}

TEST_F(ApiClientTest, CredentialsAreCompleteOnlyWithAllFour) {
    dict()->insert(QfAPIClient::kAppIdKey, QfValue::create("A"));
    dict()->insert(QfAPIClient::kInstallIdKey, QfValue::create("I"));
    dict()->insert(QfAPIClient::kUserIdKey, QfValue::create("U"));
    EXPECT_FALSE(QfAPIClient::sharedManager()->hasAuthInfo());
    // Dropping the client makes the next sharedManager() build a new one, which finds all four
    // values in the profile.
    QfAPIClient::releaseManager();
    dict()->insert(QfAPIClient::kAuthTokenKey, QfValue::create("T"));
    QfAPIClient* client = QfAPIClient::sharedManager();
    EXPECT_TRUE(client->hasAuthInfo());
    EXPECT_EQ(client->getQfUserID(), "U");
    EXPECT_EQ(client->getFamilyID(), "") << "never stored";

    QfMap* partial = json(R"({"app_id": "A2", "install_id": "I2", "qfuser_id": "U2", "auth_token": "T2"})");
    // The map is taken whole or not at all: after the refusal the user is still "U", not "U2".
    EXPECT_FALSE(client->cacheAuthInfo(partial)) << "family_id missing";
    EXPECT_EQ(client->getQfUserID(), "U");
}

TEST_F(ApiClientTest, TheStoredCredentialsNeverTravelWithACopyOfTheSave) {
    const char* const keys[] = {QfAPIClient::kAppIdKey, QfAPIClient::kInstallIdKey, QfAPIClient::kUserIdKey,
                                QfAPIClient::kAuthTokenKey};
    for (const char* key : keys) EXPECT_TRUE(QfProfileManager::isCredentialKey(key)) << key;
    ASSERT_TRUE(QfAPIClient::sharedManager()->cacheAuthInfo(json(kApp)));
    QfProfileManager* store = QfProfileManager::sharedManager();
    QfMap* copy = store->exportCloudData({});
    ASSERT_NE(copy, nullptr);
    // Keeps the map alive until the import further down is done; the release after it balances
    // this.
    copy->retain();
    // Both names and values are checked, so a credential exported under some other key would be
    // caught too.
    for (const auto& entry : *copy) {
        EXPECT_EQ(entry.first.find("QFAPICLIENT"), std::string::npos) << entry.first;
        for (const char* value : {"A1", "I1", "U1", "T1"})
            EXPECT_NE(QfMapKit::getString(copy, entry.first), value) << entry.first;
    }

    // A copy from another device that carries its credentials leaves this device's in place.
    for (const char* key : keys) copy->insert(std::string("#p#") + key, QfValue::create("other-device"));
    ASSERT_TRUE(store->importCloudData(copy));
    copy->release();
    // Client and store are both dropped and the file opened again, so the values below are the
    // persisted ones and not leftovers in memory.
    QfAPIClient::releaseManager();
    QfProfileManager::releaseManager();
    ASSERT_TRUE(QfProfileManager::sharedManager()->_open(dbPath()));
    EXPECT_EQ(QfMapKit::getString(dict(), QfAPIClient::kAppIdKey), "A1");
    EXPECT_EQ(QfMapKit::getString(dict(), QfAPIClient::kInstallIdKey), "I1");
    EXPECT_EQ(QfMapKit::getString(dict(), QfAPIClient::kUserIdKey), "U1");
    EXPECT_EQ(QfMapKit::getString(dict(), QfAPIClient::kAuthTokenKey), "T1");
}

TEST_F(ApiClientTest, RegisterStoresTheCredentialsTheConfigurationAndTheServiceSettings) {
    HttpServer server([](const HttpServer::Request&) {
        HttpServer::Response r;
        // The timestamp sits beside the body, not in it, and config_data is a string that itself
        // holds JSON, hence the escaped quotes.
        r.body = std::string(R"({"currenttimestamp": 1700000000, "body": {"app": )") + kApp +
                 R"(, "config_data": "{\"facebook\": {\"id\": \"55\"}}",
                    "family_meta": {"player": {"enabled": true, "url": "https://player.example/"},
                                    "gamesave": {"slot": 2}, "unknown": {"x": 1}}}})";
        return r;
    });
    ASSERT_TRUE(server.ok());
    useServer(server);
    QfAPIClient* client = QfAPIClient::sharedManager();
    Owner first, second;
    std::vector<std::string> calls;
    QfMap* seen[2] = {nullptr, nullptr};
    // A hook is identified by its name and owner together. The later registration for the same
    // pair takes this one's place, so "replaced" must not show up in calls.
    client->addMetaHook("gamesave", &first, [&](QfMap*) { calls.push_back("replaced"); });
    client->addMetaHook("gamesave", &second, [&](QfMap* m) {
        calls.push_back("second");
        seen[1] = m;
    });
    client->addMetaHook("gamesave", &first, [&](QfMap* m) {
        calls.push_back("first");
        seen[0] = m;
        EXPECT_EQ(QfMapKit::getInt(m, "slot"), 2);
        // The answer's gamesave entry holds only the slot. The timestamp is the answer's
        // currenttimestamp, put into the map before the hooks run.
        EXPECT_EQ(QfMapKit::getInt(m, "timestamp"), 1700000000);
    });
    // The answer has no entry of this name, so the hook stays silent. The reverse case is
    // "unknown", an entry without a hook, which is passed over.
    client->addMetaHook("absent", &first, [&](QfMap*) { calls.push_back("absent"); });

    client->registerUser();
    client->registerUser();  // in flight: nothing more
    ASSERT_TRUE(runUntil([&] { return count(kQfAPIClientRegisterOnSuccess) == 1; }));
    ASSERT_EQ(server.requestCount(), 1u);
    const HttpServer::Request request = server.requests()[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/" + QfAPIClient::pathForRoute("Register_BundleVersion"));
    EXPECT_EQ(request.header("Authorization").rfind("APPCONFIGN ", 0), 0u);
    EXPECT_EQ(request.header("Content-type"), "application/json");

    EXPECT_TRUE(client->isLoggedIn());
    EXPECT_TRUE(client->hasAuthInfo());
    EXPECT_EQ(client->getFamilyID(), "F1");
    EXPECT_TRUE(configWhenPosted) << "the configuration is updated before success is posted";
    EXPECT_EQ(QfMapKit::getString(
                  QfMapKit::getObject(QfAppConfigManager::sharedManager()->getAppConfig(), "facebook"), "id"),
              "55");
    EXPECT_TRUE(QfAppConfigManager::sharedManager()->isSyncWithServer());
    EXPECT_TRUE(client->isPlayerServiceEnabled());
    EXPECT_EQ(client->getPlayerServiceUrl(), "https://player.example/");
    EXPECT_FALSE(client->isGiftServiceEnabled());
    // The first owner still comes before the second, although its final callback was registered
    // last.
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "second"}));
    // Only the addresses are compared; the maps are not read once the hooks have returned.
    EXPECT_EQ(seen[0], seen[1]) << "one map for every hook of a name";

    // Persisted at once: a new client on a reopened store has them.
    QfAPIClient::releaseManager();
    QfProfileManager::releaseManager();
    ASSERT_TRUE(QfProfileManager::sharedManager()->_open(dbPath()));
    EXPECT_EQ(QfMapKit::getString(dict(), QfAPIClient::kAuthTokenKey), "T1");
    EXPECT_TRUE(QfAPIClient::sharedManager()->hasAuthInfo());
}

// Follows one login through its failures: immediate resends until the budget of three is used up,
// a single failure notification, then a timed retry that succeeds.
TEST_F(ApiClientTest, LoginResendsThreeTimesThenRetriesEveryMinute) {
    // The handler reads this by reference, so the test can turn the server from failing to working
    // between requests. It is declared before the server and therefore outlives it.
    int status = 500;
    HttpServer server([&status](const HttpServer::Request&) {
        HttpServer::Response r;
        r.status = status;
        r.body = std::string(R"({"body": {"app": )") + kApp + "}}";
        return r;
    });
    ASSERT_TRUE(server.ok());
    useServer(server);
    QfAPIClient* client = QfAPIClient::sharedManager();
    ASSERT_TRUE(client->cacheAuthInfo(json(kApp)));

    client->loginUser();
    ASSERT_TRUE(runUntil([&] { return count(kQfAPIClientLoginOnFailed) == 1; }));
    EXPECT_EQ(server.requestCount(), 4u) << "the first send and three resends";
    const HttpServer::Request login = server.requests()[0];
    EXPECT_EQ(login.method, "GET");
    EXPECT_NE(login.target.find("qfuser_id=U1"), std::string::npos) << login.target;
    EXPECT_NE(login.target.find("install_id=I1"), std::string::npos);
    EXPECT_FALSE(login.hasHeader("Content-type"));
    // The budget is full again after the final failure, so the timed retry starts with three
    // resends of its own.
    EXPECT_EQ(client->getResendBudget(), 3);

    // The retry timer: nothing before a minute, a login after it.
    engine::Director::getInstance()->runFrame(59.0f);
    EXPECT_EQ(server.requestCount(), 4u);
    status = 200;
    // 59 + 1.5 = 60.5 seconds, just past the minute. The status has to be changed before this
    // frame, because the frame sends the login.
    engine::Director::getInstance()->runFrame(1.5f);
    ASSERT_TRUE(runUntil([&] { return count(kQfAPIClientLoginOnSuccess) == 1; }));
    EXPECT_EQ(server.requestCount(), 5u);
    // The send cancelled the timer.
    engine::Director::getInstance()->runFrame(61.0f);
    runUntil([] { return true; });
    EXPECT_EQ(server.requestCount(), 5u);
}

TEST_F(ApiClientTest, OneFailureThenSuccessLeavesTheBudgetLowered) {
    int answers = 0;
    HttpServer server([&answers](const HttpServer::Request&) {
        HttpServer::Response r;
        // The first request gets 503 and later ones 200, so the login succeeds on its first
        // resend.
        r.status = answers++ == 0 ? 503 : 200;
        r.body = std::string(R"({"body": {"app": )") + kApp + "}}";
        return r;
    });
    ASSERT_TRUE(server.ok());
    useServer(server);
    QfAPIClient* client = QfAPIClient::sharedManager();
    ASSERT_TRUE(client->cacheAuthInfo(json(kApp)));
    client->loginUser();
    ASSERT_TRUE(runUntil([&] { return count(kQfAPIClientLoginOnSuccess) == 1; }));
    // One resend was spent, 3 - 1 = 2, and success does not refill the budget; in the test above,
    // running out did.
    EXPECT_EQ(client->getResendBudget(), 2);
    EXPECT_FALSE(client->isInFlight("loginUser"));
}

TEST_F(ApiClientTest, TheForegroundLogsInAndALogoutSwitchesBothServicesOff) {
    HttpServer server([](const HttpServer::Request&) {
        HttpServer::Response r;
        r.body =
            std::string(R"({"body": {"app": )") + kApp +
            R"(, "family_meta": {"player": {"enabled": true}, "gift": {"enabled": true, "url": "https://g.example/"}}}})";
        return r;
    });
    ASSERT_TRUE(server.ok());
    useServer(server);
    QfAPIClient* client = QfAPIClient::sharedManager();
    center->postNotification("ApplicationWillEnterForegroundNotification", nullptr, nullptr);
    // The registration must be complete before the next notification, since the credentials it
    // stores are what turn that one into a login.
    ASSERT_TRUE(runUntil([&] { return count(kQfAPIClientRegisterOnSuccess) == 1; }))
        << "no credentials: register";
    center->postNotification("ApplicationWillEnterForegroundNotification", nullptr, nullptr);
    ASSERT_TRUE(runUntil([&] { return count(kQfAPIClientLoginOnSuccess) == 1; }));
    // Index 1 is the second request: a GET, so a login and not another registration.
    EXPECT_EQ(server.requests()[1].method, "GET");
    EXPECT_TRUE(client->isPlayerServiceEnabled());
    EXPECT_TRUE(client->isGiftServiceEnabled());
    EXPECT_EQ(client->getPlayerServiceUrl(), QfAPIClient::sServerUrl) << "no url: the server's";
    EXPECT_EQ(client->getGiftServiceUrl(), "https://g.example/");

    client->logoutUser();
    // Checked without running any frames: the logout takes effect within the call.
    EXPECT_FALSE(client->isLoggedIn());
    EXPECT_FALSE(client->isPlayerServiceEnabled());
    EXPECT_FALSE(client->isGiftServiceEnabled());
}

}  // namespace
