#pragma once

// The game server as the account link and lookup of the SDK bridges meet it: a local HTTPS server that
// logs the test's player in and answers the identity and user routes as a test sets them, after checking
// each request's QFCSN signature as the game server does. The fixture opens the real profile store with
// the player's credentials and points the server client at the local server.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "bridge_test_support.h"
#include "foundation/QfFileUtils.h"
#include "foundation/QfValue.h"
#include "framework/QfProfile.h"
#include "framework/QfProfileManager.h"
#include "net/QfAPIClient.h"
#include "support/http_server.h"
#include "support/net_test_support.h"

namespace bridgetest {

class IdentityServer {
  public:
    struct Answer {
        int status = 200;
        std::string body = R"({"code": 0})";
    };

    IdentityServer() : _server([this](const qftest::HttpServer::Request& r) { return answer(r); }, true) {}

    bool ok() const { return _server.ok(); }
    std::string baseUrl() const { return _server.baseUrl(); }
    const std::string& caPem() const { return _server.caPem(); }

    void setLinkAnswer(int status, const std::string& body) { set(_link, status, body); }
    void setLookupAnswer(int status, const std::string& body) { set(_lookup, status, body); }

    // The identity and user requests received, logins left out.
    std::vector<qftest::HttpServer::Request> requests() {
        std::lock_guard<std::mutex> lock(_mutex);
        return _requests;
    }
    size_t requestCount() {
        std::lock_guard<std::mutex> lock(_mutex);
        return _requests.size();
    }

  private:
    void set(Answer& which, int status, const std::string& body) {
        std::lock_guard<std::mutex> lock(_mutex);
        which = Answer{status, body};
    }

    static std::string route(const char* name) { return "/" + QfAPIClient::pathForRoute(name); }

    // QFCSN A1:I1:<HMAC-SHA1 with the token over method, path without "/", query, body, nonce>:<nonce>.
    static bool signedByThePlayer(const qftest::HttpServer::Request& request) {
        const std::string sign = request.header("Authorization");
        std::vector<std::string> parts;
        for (size_t at = 0;;) {
            const size_t next = sign.find(':', at);
            parts.push_back(sign.substr(at, next - at));
            if (next == std::string::npos) break;
            at = next + 1;
        }
        const size_t query = request.target.find('?');
        std::string path;
        for (char c : request.target.substr(0, query))
            if (c != '/') path += c;
        const std::string queryText = query == std::string::npos ? "" : request.target.substr(query);
        return parts.size() == 4 && parts[0] == "QFCSN A1" && parts[1] == "I1" &&
               parts[2] ==
                   qftest::hmacSha1Hex("T1", request.method + path + queryText + request.body + parts[3]);
    }

    qftest::HttpServer::Response answer(const qftest::HttpServer::Request& request) {
        qftest::HttpServer::Response response;
        if (request.target.rfind(route("Login_BundleVersion"), 0) == 0) {
            response.body = R"({"body": {"app": {"app_id": "A1", "install_id": "I1", "qfuser_id": "U1", )"
                            R"("auth_token": "T1", "family_id": "F1"}}})";
            return response;
        }
        std::lock_guard<std::mutex> lock(_mutex);
        _requests.push_back(request);
        const std::string path = request.target.substr(0, request.target.find('?'));
        const Answer* which = nullptr;
        if (path == route("Identity_BundleVersion") && request.method == "POST") which = &_link;
        if (path == route("QfUser_BundleVersion") && request.method == "GET") which = &_lookup;
        if (!which) {
            response.status = 404;
            return response;
        }
        if (!signedByThePlayer(request)) {
            response.status = 401;
            response.body = R"({"code": 101401, "errorMessage": "bad signature"})";
            return response;
        }
        response.status = which->status;
        response.body = which->body;
        return response;
    }

    qftest::HttpServer _server;
    std::mutex _mutex;
    Answer _link;
    Answer _lookup;
    std::vector<qftest::HttpServer::Request> _requests;
};

class IdentityLinkTest : public RenderingThreadTest {
  protected:
    void SetUp() override {
        RenderingThreadTest::SetUp();
        QFTEST_REQUIRE_JVM();
        dir = std::filesystem::path(testing::TempDir()) / ("qf_identity_" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        // The application's file utility, which the configuration store installs, keeps the path.
        QfFileUtils::getInstance()->setWritablePath(dir.string() + "/");
        ASSERT_TRUE(server.ok());
        std::ofstream(dir / "ca-bundle.crt") << server.caPem();
        savedUrl = QfAPIClient::sServerUrl;
        QfAPIClient::sServerUrl = server.baseUrl();
        QfProfileManager* store = QfProfileManager::sharedManager();
        ASSERT_TRUE(store->_open((dir / "profile.sqlite").string()));
        QfProfile* profile = store->createProfile();
        ASSERT_NE(profile, nullptr);
        store->setCurrentProfileIndex(profile->getIndex());
        QfMap* dict = profile->dict();
        dict->insert(QfAPIClient::kAppIdKey, QfValue::create("A1"));
        dict->insert(QfAPIClient::kInstallIdKey, QfValue::create("I1"));
        dict->insert(QfAPIClient::kUserIdKey, QfValue::create("U1"));
        dict->insert(QfAPIClient::kAuthTokenKey, QfValue::create("T1"));
        observe(kQfAPIClientLoginOnSuccess);
    }
    void TearDown() override {
        RenderingThreadTest::TearDown();
        if (!savedUrl.empty()) QfAPIClient::sServerUrl = savedUrl;
        std::filesystem::remove_all(dir);
    }

    // Logs the player in with the local server and forgets what was received so far.
    void login() {
        received.clear();
        QfAPIClient::sharedManager()->loginUser();
        ASSERT_TRUE(qftest::runFramesUntil([this] { return !received.empty(); }));
        ASSERT_TRUE(QfAPIClient::sharedManager()->isLoggedIn());
        received.clear();
    }

    // Frames until n notifications arrived (a bounded wait on the local server).
    bool waitForReceived(size_t n) {
        return qftest::runFramesUntil([this, n] { return received.size() >= n; });
    }

    std::filesystem::path dir;
    IdentityServer server;
    std::string savedUrl;
};

}  // namespace bridgetest
