#pragma once

// A logged-in client against a local HTTPS game server of the test's own that checks each request's
// QFCSN signature as the real server does, over the real profile store. The server's answer is the test's
// `reply`; the first login answer enables the player, gift and save services on the same server.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "engine/file_utils.h"
#include "foundation/QfNotificationCenter.h"
#include "foundation/QfSerializeKit.h"
#include "framework/QfProfileManager.h"
#include "net/QfAPIClient.h"
#include "support/http_server.h"
#include "support/jvm.h"
#include "support/net_test_support.h"
#include "support/shared_state.h"

namespace qftest {

struct SignedRequest {
    HttpServer::Request raw;
    std::string path;   // without the leading "/" and the query
    std::string query;  // with its "?", as sent; "" for none
    bool signatureOk = false;
    // The query's entries, percent-decoded.
    std::vector<std::pair<std::string, std::string>> entries;
    std::string entry(const std::string& key) const {
        for (const auto& e : entries)
            if (e.first == key) return e.second;
        return "<none>";
    }
};

inline std::string percentDecoded(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// What the server does with a request: the canonical path, the query as sent and the body, signed with
// the auth token under the nonce the request names.
inline SignedRequest readSigned(const HttpServer::Request& r, const std::string& authToken, bool digests) {
    SignedRequest s;
    s.raw = r;
    const size_t q = r.target.find('?');
    s.path = r.target.substr(1, q == std::string::npos ? std::string::npos : q - 1);
    s.query = q == std::string::npos ? "" : r.target.substr(q);
    if (!s.query.empty()) {
        size_t at = 1;
        while (at <= s.query.size()) {
            size_t end = s.query.find('&', at);
            if (end == std::string::npos) end = s.query.size();
            const std::string pair = s.query.substr(at, end - at);
            const size_t eq = pair.find('=');
            if (eq != std::string::npos)
                s.entries.emplace_back(percentDecoded(pair.substr(0, eq)),
                                       percentDecoded(pair.substr(eq + 1)));
            at = end + 1;
        }
    }
    const std::string auth = r.header("Authorization");
    const std::string prefix = "QFCSN A1:I1:";
    if (auth.rfind(prefix, 0) == 0) {
        const std::string rest = auth.substr(prefix.size());
        const size_t colon = rest.find(':');
        if (colon != std::string::npos) {
            std::string canonical = s.path;
            canonical.erase(std::remove(canonical.begin(), canonical.end(), '/'), canonical.end());
            const std::string nonce = rest.substr(colon + 1);
            const std::string expected =
                digests ? hmacSha1Hex(authToken, r.method + canonical + s.query + r.body + nonce) : "";
            s.signatureOk = rest.substr(0, colon) == expected && !nonce.empty();
        }
    }
    return s;
}

class SignedServerTest : public SharedStateTest {
  protected:
    struct Posted {
        std::string name;
        std::string info;  // the user info as JSON, "null" for none
    };

    void SetUp() override {
        SharedStateTest::SetUp();
        // Without a JVM (sanitizer builds) the application's identifier, the device id and the digests
        // (Java's) are empty: the routes and identities then hold empty texts, which the server reads back
        // alike, and signatures are only checked for their form.
        jvm = startJvm();
        dir = std::filesystem::path(testing::TempDir()) / ("qf_signed_" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        engine::FileUtils::getInstance()->setWritablePath(dir.string() + "/");
        ASSERT_TRUE(QfProfileManager::sharedManager()->_open((dir / "profile.sqlite").string()));
        QfProfile* profile = QfProfileManager::sharedManager()->createProfile();
        ASSERT_NE(profile, nullptr);
        QfProfileManager::sharedManager()->setCurrentProfileIndex(profile->getIndex());

        server =
            std::make_unique<HttpServer>([this](const HttpServer::Request& r) { return serve(r); }, true);
        ASSERT_TRUE(server->ok());
        std::ofstream(dir / "ca-bundle.crt") << server->caPem();
        savedUrl = QfAPIClient::sServerUrl;
        QfAPIClient::sServerUrl = server->baseUrl();
    }

    void TearDown() override {
        QfNotificationCenter::sharedManager()->removeAllObservers(&observer);
        server.reset();
        if (!savedUrl.empty()) QfAPIClient::sServerUrl = savedUrl;
        SharedStateTest::TearDown();
        std::filesystem::remove_all(dir);
    }

    // Stores the credentials and logs in; the answer switches on the services the settings name.
    void logIn(const std::string& familyMeta = "") {
        QfAPIClient* client = QfAPIClient::sharedManager();
        QfMap* app = dynamic_cast<QfMap*>(QfSerializeKit::deserialize(
            R"({"app_id": "A1", "install_id": "I1", "qfuser_id": "U1", "auth_token": "T1", "family_id": "F1"})",
            true));
        ASSERT_TRUE(client->cacheAuthInfo(app));
        const std::string base = server->baseUrl();
        loginAnswer = R"({"body": {"app": {"app_id": "A1", "install_id": "I1", "qfuser_id": "U1",
                          "auth_token": "T1", "family_id": "F1"}, "family_meta": )" +
                      (familyMeta.empty() ? R"({"player": {"enabled": true, "url": ")" + base +
                                                R"("}, "gift": {"enabled": true, "url": ")" + base + R"("}})"
                                          : familyMeta) +
                      "}}";
        if (std::find(observed.begin(), observed.end(), kQfAPIClientLoginOnSuccess) == observed.end())
            watch({kQfAPIClientLoginOnSuccess});
        posted.clear();
        client->loginUser();
        ASSERT_TRUE(runUntil([&] { return count(kQfAPIClientLoginOnSuccess) == 1; }));
        ASSERT_TRUE(client->isLoggedIn());
        std::lock_guard<std::mutex> lock(mutex);
        seen.clear();
        posted.clear();
    }

    // Records these notifications in order into `posted`.
    void watch(std::initializer_list<const char*> names) {
        for (const char* name : names) {
            observed.push_back(name);
            const std::string copy = name;
            QfNotificationCenter::sharedManager()->addObserver(
                &observer,
                [this, copy](QfNotification* n) {
                    posted.push_back(
                        {copy, n->userInfo ? QfSerializeKit::serialize(n->userInfo, false) : "null"});
                },
                name, nullptr);
        }
    }

    HttpServer::Response serve(const HttpServer::Request& r) {
        std::lock_guard<std::mutex> lock(mutex);
        if (r.target.find("/app/login") != std::string::npos && !loginAnswer.empty()) {
            HttpServer::Response response;
            response.body = loginAnswer;
            loginAnswer.clear();
            return response;
        }
        seen.push_back(readSigned(r, "T1", jvm));
        return reply ? reply(seen.back()) : HttpServer::Response{404, {}, "{}", 0};
    }

    void setReply(std::function<HttpServer::Response(const SignedRequest&)> function) {
        std::lock_guard<std::mutex> lock(mutex);
        reply = std::move(function);
    }
    static std::function<HttpServer::Response(const SignedRequest&)> answer(int status,
                                                                            const std::string& body) {
        return [status, body](const SignedRequest&) { return HttpServer::Response{status, {}, body, 0}; };
    }
    std::vector<SignedRequest> requests() {
        std::lock_guard<std::mutex> lock(mutex);
        return seen;
    }
    size_t requestCount() {
        std::lock_guard<std::mutex> lock(mutex);
        return seen.size();
    }

    bool runUntil(const std::function<bool()>& done) { return runFramesUntil(done); }
    size_t count(const std::string& name) const {
        return static_cast<size_t>(
            std::count_if(posted.begin(), posted.end(), [&](const Posted& p) { return p.name == name; }));
    }
    // Runs frames until `name` has been posted once more than before; its user info.
    std::string waitFor(const std::string& name) {
        const size_t before = count(name);
        if (!runUntil([&] { return count(name) > before; })) return "<not posted>";
        for (auto it = posted.rbegin(); it != posted.rend(); ++it)
            if (it->name == name) return it->info;
        return "<not posted>";
    }
    struct Owner : engine::Ref {};
    std::filesystem::path dir;
    std::unique_ptr<HttpServer> server;
    std::string savedUrl;
    Owner observer;
    std::vector<std::string> observed;
    std::vector<Posted> posted;
    std::mutex mutex;
    std::function<HttpServer::Response(const SignedRequest&)> reply;
    std::vector<SignedRequest> seen;
    std::string loginAnswer;
    bool jvm = false;
};

}  // namespace qftest
