// The tie between the SDK's install identifier and the player's server account, through the "app" meta
// hook of a login answer: the signed request over HTTPS to a local server that checks the signature as the
// game server does, the identifiers kept in the real profile store, and the server's error answers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "engine/director.h"
#include "engine/file_utils.h"
#include "foundation/QfMapKit.h"
#include "foundation/QfNotificationCenter.h"
#include "foundation/QfSerializeKit.h"
#include "foundation/QfValue.h"
#include "framework/QfProfile.h"
#include "framework/QfProfileManager.h"
#include "framework/RealtimeClock.h"
#include "net/NetworkInterface.h"
#include "net/QfAPIClient.h"
#include "platform/VantorWrapper.h"
#include "support/http_server.h"
#include "support/jvm.h"
#include "support/net_test_support.h"
#include "support/shared_state.h"

namespace fs = std::filesystem;
using qftest::HttpServer;

namespace {

const char* const kInstall = "vantor-install-7";

std::vector<std::string> split(const std::string& text, char by) {
    std::vector<std::string> parts;
    size_t at = 0;
    for (;;) {
        const size_t next = text.find(by, at);
        parts.push_back(text.substr(at, next - at));
        if (next == std::string::npos) return parts;
        at = next + 1;
    }
}

// An identity request's body as "provider provider_id" (its map has no fixed key order); "<bad body>"
// when it is not exactly {"identity": {"provider": ..., "provider_id": ...}}.
std::string identityOf(const std::string& body) {
    auto* object = dynamic_cast<QfMap*>(QfSerializeKit::deserialize(body, true));
    auto* identity = object ? dynamic_cast<QfMap*>(object->at("identity")) : nullptr;
    if (!identity || object->size() != 1 || identity->size() != 2) return "<bad body>";
    return QfMapKit::getString(identity, "provider") + " " + QfMapKit::getString(identity, "provider_id");
}

// A login answer for the user, with the "app" settings given (JSON, or none) and the server's time.
std::string loginAnswer(const std::string& user, const char* appMeta, const char* serverTime) {
    std::string answer = "{";
    if (serverTime) answer += std::string(R"("currenttimestamp": )") + serverTime + ", ";
    answer += R"("body": {"app": {"app_id": "A1", "install_id": "I1", "qfuser_id": ")" + user +
              R"(", "auth_token": "T1", "family_id": "F1"})";
    if (appMeta) answer += std::string(R"(, "family_meta": {"app": )") + appMeta + "}";
    return answer + "}}";
}

// The game server's side: logins answered with the current user and meta, identity requests checked for
// their signature (QFCSN with the user's token over method, path and body) and answered as set.
class GameServer {
  public:
    GameServer() : _server([this](const HttpServer::Request& r) { return answer(r); }, true) {}

    // The routes are read per request: their application identifier comes from the JVM, which starts after
    // the server is made.
    HttpServer::Response answer(const HttpServer::Request& request) {
        std::lock_guard<std::mutex> lock(_mutex);
        HttpServer::Response response;
        if (request.target.rfind("/" + QfAPIClient::pathForRoute("Login_BundleVersion"), 0) == 0) {
            response.body = loginAnswer(user, appMeta, serverTime);
            return response;
        }
        if (request.target != "/" + QfAPIClient::pathForRoute("Identity_BundleVersion") ||
            request.method != "POST") {
            response.status = 404;
            return response;
        }
        identities.push_back(request);
        const std::vector<std::string> sign = split(request.header("Authorization"), ':');
        const std::string canonical = QfAPIClient::pathForRoute("Identity_BundleVersion");
        std::string path;
        for (char c : canonical)
            if (c != '/') path += c;
        if (sign.size() != 4 || sign[0] != "QFCSN A1" || sign[1] != "I1" ||
            sign[2] != qftest::hmacSha1Hex("T1", "POST" + path + request.body + sign[3])) {
            response.status = 401;
            response.body = R"({"code": 101401, "errorMessage": "bad signature"})";
            return response;
        }
        response.status = identityStatus;
        response.body = identityBody;
        return response;
    }

    std::string baseUrl() const { return _server.baseUrl(); }
    const std::string& caPem() const { return _server.caPem(); }
    bool ok() const { return _server.ok(); }
    size_t identityCount() {
        std::lock_guard<std::mutex> lock(_mutex);
        return identities.size();
    }
    HttpServer::Request lastIdentity() {
        std::lock_guard<std::mutex> lock(_mutex);
        return identities.back();
    }
    void set(const std::function<void(GameServer&)>& change) {
        std::lock_guard<std::mutex> lock(_mutex);
        change(*this);
    }

    // Guarded by the mutex once the server runs (use set()).
    std::string user = "U1";
    const char* appMeta = R"({"enabled": true})";
    const char* serverTime = "42";
    int identityStatus = 200;
    std::string identityBody = R"({"code": 0})";
    std::vector<HttpServer::Request> identities;

  private:
    HttpServer _server;
    std::mutex _mutex;
};

class VantorLinkTest : public qftest::SharedStateTest {
  protected:
    void SetUp() override {
        SharedStateTest::SetUp();
        QFTEST_REQUIRE_JVM();
        dir = fs::path(testing::TempDir()) / ("qf_vantor_link_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        engine::FileUtils::getInstance()->setWritablePath(dir.string() + "/");
        ASSERT_TRUE(server.ok());
        std::ofstream(dir / "ca-bundle.crt") << server.caPem();
        savedUrl = QfAPIClient::sServerUrl;
        QfAPIClient::sServerUrl = server.baseUrl();
        NetworkInterface::setHTTPTestHooks({[this](int id) {
                                                ++queued;
                                                lastRequest = id;
                                            },
                                            nullptr, nullptr});
        installId.set(kInstall);
        openStore(true);
        center = QfNotificationCenter::sharedManager();
        for (const char* name : {kQfAPIClientLoginOnSuccess, kQfAPISessionInvalidError}) {
            center->addObserver(
                &observer, [this, name](QfNotification*) { posted.push_back(name); }, name, nullptr);
        }
    }
    void TearDown() override {
        if (center) center->removeAllObservers(&observer);
        SharedStateTest::TearDown();
        if (!savedUrl.empty()) QfAPIClient::sServerUrl = savedUrl;
        fs::remove_all(dir);
    }

    // The store with a player profile holding the server credentials (as a registration left them).
    void openStore(bool fresh) {
        ASSERT_TRUE(QfProfileManager::sharedManager()->_open((dir / "profile.sqlite").string()));
        if (fresh) {
            QfProfile* profile = QfProfileManager::sharedManager()->createProfile();
            ASSERT_NE(profile, nullptr);
            QfProfileManager::sharedManager()->setCurrentProfileIndex(profile->getIndex());
            QfMap* dict = profile->dict();
            dict->insert(QfAPIClient::kAppIdKey, QfValue::create("A1"));
            dict->insert(QfAPIClient::kInstallIdKey, QfValue::create("I1"));
            dict->insert(QfAPIClient::kUserIdKey, QfValue::create("U1"));
            dict->insert(QfAPIClient::kAuthTokenKey, QfValue::create("T1"));
            ASSERT_TRUE(QfProfileManager::sharedManager()->commitNow());
        }
    }

    // A new process's wrapper and server client (the wrapper makes the client and hooks into it).
    VantorWrapper* start() {
        VantorWrapper::releaseInstance();
        QfAPIClient::releaseManager();
        VantorWrapper* wrapper = VantorWrapper::getInstance();
        EXPECT_TRUE(QfAPIClient::sharedManager()->hasAuthInfo());
        return wrapper;
    }

    // Logs in and waits for the answer; the meta hook has run by then, and with it any link request.
    void login() {
        const size_t before = count(kQfAPIClientLoginOnSuccess);
        QfAPIClient::sharedManager()->loginUser();
        ASSERT_TRUE(qftest::runFramesUntil([&] { return count(kQfAPIClientLoginOnSuccess) == before + 1; }));
    }

    size_t count(const char* name) const {
        return static_cast<size_t>(std::count(posted.begin(), posted.end(), name));
    }
    std::string stored(const char* key) const {
        QfMap* dict = QfProfileManager::sharedSystemDict();
        return dict && dict->contains(key) ? QfMapKit::getString(dict, key) : "<none>";
    }
    void storeLinked(const std::string& user, const std::string& install) {
        QfMap* dict = QfProfileManager::sharedSystemDict();
        ASSERT_NE(dict, nullptr);
        dict->insert(VantorWrapper::kLinkedQfUserKey, QfValue::create(user));
        dict->insert(VantorWrapper::kLinkedVantorKey, QfValue::create(install));
    }
    ::testing::AssertionResult waitUntilLinked(VantorWrapper* wrapper) {
        if (qftest::runFramesUntil([&] { return !wrapper->isLinking(); }))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "still linking after " << server.identityCount() << " identity requests; the last signed "
               << (server.identityCount() ? server.lastIdentity().header("Authorization") : std::string("-"));
    }

    struct Owner : engine::Ref {};
    fs::path dir;
    GameServer server;
    std::string savedUrl;
    qftest::JavaProperty installId{"qf.vantor.installId"};
    std::atomic<int> queued{0};
    std::atomic<int> lastRequest{0};
    QfNotificationCenter* center = nullptr;
    Owner observer;
    std::vector<std::string> posted;
};

TEST_F(VantorLinkTest, ALoginLinksTheIdentifiersOnceAndTheLinkOutlivesARestart) {
    VantorWrapper* wrapper = start();
    login();
    ASSERT_TRUE(wrapper->isLinking()) << "the hook asked for the link during the login answer";
    ASSERT_TRUE(waitUntilLinked(wrapper));
    ASSERT_EQ(server.identityCount(), 1u);
    const HttpServer::Request request = server.lastIdentity();
    EXPECT_EQ(request.header("Content-type"), "application/json");
    EXPECT_EQ(identityOf(request.body), "Vantor.android.42 vantor-install-7") << request.body;
    EXPECT_EQ(stored(VantorWrapper::kLinkedQfUserKey), "U1");
    EXPECT_EQ(stored(VantorWrapper::kLinkedVantorKey), kInstall);

    // Committed at once: the next start reads them from the file and does not link the same pair again.
    VantorWrapper::releaseInstance();
    QfAPIClient::releaseManager();
    QfProfileManager::releaseManager();
    openStore(false);
    EXPECT_EQ(stored(VantorWrapper::kLinkedQfUserKey), "U1");
    EXPECT_EQ(stored(VantorWrapper::kLinkedVantorKey), kInstall);
    wrapper = start();
    const int before = queued.load();
    login();
    EXPECT_FALSE(wrapper->isLinking());
    EXPECT_EQ(queued.load(), before + 1) << "the login only";

    // Another account on the same install links again.
    server.set([](GameServer& s) { s.user = "U2"; });
    login();
    ASSERT_TRUE(wrapper->isLinking());
    ASSERT_TRUE(waitUntilLinked(wrapper));
    EXPECT_EQ(server.identityCount(), 2u);
    EXPECT_EQ(stored(VantorWrapper::kLinkedQfUserKey), "U2");
    EXPECT_EQ(stored(VantorWrapper::kLinkedVantorKey), kInstall);
}

// Without the server's time the trusted clock names the request, in whole seconds; a new install
// identifier alone is enough to link; and the stored values are the request's own, whatever the answer
// of a success carries.
TEST_F(VantorLinkTest, WithoutAServerTimeTheTrustedClockNamesTheRequest) {
    RealtimeClock::setSecondsSinceBootSource([] { return 250.0; });
    RealtimeClock::setNetworkTimeSource([] { return 1700000123.75; });
    RealtimeClock::setSystemTimeSource([] { return 1700000123.75; });
    const long long now = static_cast<long long>(RealtimeClock::sharedManager()->getRealTime());
    storeLinked("U1", "an-older-install");
    server.set([](GameServer& s) {
        s.serverTime = nullptr;
        s.identityBody = R"({"body": {"qfuser_id": "someone-else", "install_id": 7}} trailing garbage)";
    });
    VantorWrapper* wrapper = start();
    login();
    ASSERT_TRUE(waitUntilLinked(wrapper));
    ASSERT_EQ(server.identityCount(), 1u);
    EXPECT_EQ(identityOf(server.lastIdentity().body),
              "Vantor.android." + std::to_string(now) + " " + kInstall);
    EXPECT_EQ(stored(VantorWrapper::kLinkedQfUserKey), "U1");
    EXPECT_EQ(stored(VantorWrapper::kLinkedVantorKey), kInstall);
}

// Error answers reach the server client's common handling (a dead session logs the player out), leave
// the stored identifiers as they were, and the link is not asked again while the process runs.
TEST_F(VantorLinkTest, AFailedLinkKeepsTheOldIdentifiersAndWaitsForTheNextStart) {
    struct Case {
        int status;
        const char* body;
        bool sessionInvalid;
    };
    const Case cases[] = {
        {401, R"({"code": 101403, "errorMessage": "expired"})", true},
        {500, R"({"code": 5, "errorMessage": "busy"})", false},
        {400, "<html>not json", false},
        {503, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        storeLinked("U0", "old-install");
        server.set([&](GameServer& s) {
            s.identityStatus = c.status;
            s.identityBody = c.body;
        });
        const size_t identities = server.identityCount();
        const size_t invalid = count(kQfAPISessionInvalidError);
        VantorWrapper* wrapper = start();
        login();
        ASSERT_TRUE(wrapper->isLinking());
        const int link = lastRequest.load();
        ASSERT_TRUE(qftest::runFramesUntil(
            [&] { return !NetworkInterface::sharedManager()->isSessionInProgress(link); }));
        EXPECT_EQ(server.identityCount(), identities + 1);
        EXPECT_EQ(count(kQfAPISessionInvalidError), invalid + (c.sessionInvalid ? 1 : 0));
        EXPECT_EQ(QfAPIClient::sharedManager()->isLoggedIn(), !c.sessionInvalid);
        EXPECT_TRUE(wrapper->isLinking());
        EXPECT_EQ(stored(VantorWrapper::kLinkedQfUserKey), "U0");
        EXPECT_EQ(stored(VantorWrapper::kLinkedVantorKey), "old-install");

        const int before = queued.load();
        login();
        EXPECT_EQ(queued.load(), before + 1) << "the login only: no second link";
    }
}

TEST_F(VantorLinkTest, NoLinkWithoutAnInstallIdentifierOrAfterTheWrapperHasGone) {
    installId.set("");
    VantorWrapper* wrapper = start();
    int before = queued.load();
    login();
    EXPECT_FALSE(wrapper->isLinking());
    EXPECT_EQ(queued.load(), before + 1);

    installId.set(kInstall);
    VantorWrapper::releaseInstance();
    before = queued.load();
    login();
    EXPECT_EQ(queued.load(), before + 1) << "the hook went with the wrapper";
    EXPECT_EQ(stored(VantorWrapper::kLinkedVantorKey), "<none>");
}

}  // namespace
