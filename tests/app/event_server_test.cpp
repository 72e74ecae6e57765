// The host's event server: the list only to a client with its credentials, with the server's address in
// place of its token; the folder's plain files by plain names; nothing else of the machine.
#include "app/event_server.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "net/RemoteEventManager.h"

namespace fs = std::filesystem;

namespace {

// Builds a request in memory, so the tests call answer() directly and need no connection. With
// empty credentials no header is added at all, so the 401 case without them covers a missing
// header, not an empty one.
qftest::HttpServer::Request request(const std::string& target, const std::string& authorization = "",
                                    const std::string& method = "GET") {
    qftest::HttpServer::Request r;
    r.method = method;
    r.target = target;
    if (!authorization.empty()) r.headers.emplace_back("authorization", authorization);
    return r;
}

}  // namespace

TEST(HostEventServerTest, ExpandsEveryAddressToken) {
    // Two tokens in one text show that the replacement goes on past the first match.
    EXPECT_EQ(HostEventServer::expandList(R"(["{{server}}/a.png", "{{server}}/b.png"])", "https://h:1"),
              R"(["https://h:1/a.png", "https://h:1/b.png"])");
    // A token counts only with its closing braces; an unfinished one stays in the text as it is.
    EXPECT_EQ(HostEventServer::expandList("none {{server", "x"), "none {{server");
    EXPECT_EQ(HostEventServer::expandList("", "x"), "");
}

TEST(HostEventServerTest, AnswersTheListWithCredentialsAndPlainFilesByName) {
    // Built directly instead of through start(), this server has no address, so the token expands
    // to nothing and the list "[{{server}}]" is answered as "[]".
    const HostEventServer server("[{{server}}]", {{"banner_hd.png", "PNG"}, {"notes.txt", "text"}}, "key",
                                 "secret");
    const std::string good = "Basic " + RemoteEventManager::encodeCredentials("key", "secret");
    // Only the secret differs, so a server that compared the key alone would fail this case.
    const std::string wrong = "Basic " + RemoteEventManager::encodeCredentials("key", "guess");
    const struct {
        qftest::HttpServer::Request request;
        int status;
        const char* body;  // null: not checked
    } cases[] = {
        {request("/events/com.example/1.0", good), 200, "[]"},
        {request("/events/com.example/1.0?x=1", good), 200, "[]"},
        {request("/events/com.example/1.0"), 401, nullptr},
        {request("/events/com.example/1.0", wrong), 401, nullptr},
        {request("/events/com.example/1.0", good, "POST"), 405, nullptr},
        {request("/banner_hd.png"), 200, "PNG"},
        {request("/banner_hd.png?v=2"), 200, "PNG"},
        {request("/notes.txt"), 200, "text"},
        {request("/events.json"), 404, nullptr},
        {request("/missing.png"), 404, nullptr},
        {request("/../banner_hd.png"), 404, nullptr},
        {request("/sub/banner_hd.png"), 404, nullptr},
        {request("/"), 404, nullptr},
        {request(""), 404, nullptr},
    };
    // The list wants credentials and GET, while files are given without credentials. A query is
    // cut off before the lookup, so "/banner_hd.png?v=2" finds banner_hd.png, but a path with a
    // further slash never matches a file name.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request.method + " " + c.request.target);
        const qftest::HttpServer::Response response = server.answer(c.request);
        EXPECT_EQ(response.status, c.status);
        if (c.body) {
            EXPECT_EQ(response.body, c.body);
        }
    }
    EXPECT_TRUE(HostEventServer::isServableName("banner_hd-2.webp"));
    for (const char* name : {"", ".hidden", "a/b.png", "a b.png", "..", "a\\b", "%2e%2e"})
        EXPECT_FALSE(HostEventServer::isServableName(name)) << name;
    // Each character here is allowed, so the name is refused for its length alone.
    EXPECT_FALSE(HostEventServer::isServableName(std::string(129, 'a')));
}

TEST(HostEventServerTest, StartsOnAFolderOfPlainFiles) {
    // The process id keeps test processes that run at the same time out of each other's folder.
    const fs::path dir = fs::path(testing::TempDir()) / ("qf_host_events_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "sub");
    std::string error;
    // The folder exists but has no events.json yet, and without a list there is no server.
    EXPECT_EQ(HostEventServer::start(dir.string(), &error), nullptr);
    EXPECT_NE(error.find("cannot read"), std::string::npos) << error;

    std::ofstream(dir / "events.json") << R"([{"imgsd": "{{server}}/a.png"}])";
    std::ofstream(dir / "a.png") << "PNG";
    std::ofstream(dir / ".hidden") << "no";
    std::ofstream(dir / "sub" / "b.png") << "no";
    fs::create_symlink(dir / "sub" / "b.png", dir / "link.png");
    const std::unique_ptr<HostEventServer> server = HostEventServer::start(dir.string(), &error);
    ASSERT_NE(server, nullptr) << error;
    // Only a.png counts: events.json is the list itself, .hidden begins with a dot, sub is a
    // folder and link.png is a symbolic link.
    EXPECT_EQ(server->fileCount(), 1u);
    // rfind from position 0 can match only at the start, so this is a prefix test; the port after
    // it varies.
    EXPECT_EQ(server->address().rfind("https://127.0.0.1:", 0), 0u) << server->address();
    EXPECT_NE(server->authorityPem().find("BEGIN CERTIFICATE"), std::string::npos);
    EXPECT_NE(server->key(), server->secret());
    EXPECT_GE(server->secret().size(), 32u);
    const qftest::HttpServer::Response list = server->answer(request(
        "/events/x/y", "Basic " + RemoteEventManager::encodeCredentials(server->key(), server->secret())));
    EXPECT_EQ(list.body, R"([{"imgsd": ")" + server->address() + R"(/a.png"}])");
    // The name is servable and the link leads to a regular file, yet it is refused because it
    // could lead out of the folder.
    EXPECT_EQ(server->answer(request("/link.png")).status, 404);
    fs::remove_all(dir);
}
