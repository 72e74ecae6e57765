// The content-update list from a local HTTPS content server of the test's own, through the real transport,
// merged into the real catalogue: new, updated and removed versions, failed or garbled answers that keep
// the list the catalogue has, hostile ids and addresses refused, the entry points and their list limit,
// and the directive and dependency rules.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/file_utils.h"
#include "foundation/QfMap.h"
#include "foundation/QfNotificationCenter.h"
#include "foundation/QfValue.h"
#include "net/NetworkInterface.h"
#include "net/PackageManager.h"
#include "support/http_server.h"
#include "support/net_test_support.h"
#include "support/shared_state.h"

namespace fs = std::filesystem;
using qftest::HttpServer;

namespace {

using Package = PackageManager::_package_info_t;

struct Owner : engine::Ref {};

Package stored(const std::string& pid, int vc, int state, const std::string& localpath = "") {
    Package p;
    p.pid = pid;
    p.vc = vc;
    p.state = state;
    p.localpath = localpath;
    p.url = "https://old.example/" + pid;
    return p;
}

class ContentUpdateListTest : public qftest::SharedStateTest {
  protected:
    void SetUp() override {
        SharedStateTest::SetUp();
        dir = fs::path(testing::TempDir()) / ("qf_update_list_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        engine::FileUtils::getInstance()->setWritablePath(dir.string() + "/");
        server = std::make_unique<HttpServer>(
            [this](const HttpServer::Request&) {
                std::lock_guard<std::mutex> lock(answerMutex);
                HttpServer::Response response;
                response.status = status;
                response.headers = {{"Content-Type", "application/json"}};
                response.body = body;
                return response;
            },
            true);
        ASSERT_TRUE(server->ok());
        std::ofstream(dir / "ca-bundle.crt") << server->caPem();
        savedUrl = PackageManager::sContentUpdateUrl;
        savedTestUrl = PackageManager::sTestContentUpdateUrl;
        PackageManager::sContentUpdateUrl = server->baseUrl() + "?contentupdate/";
        pm = PackageManager::sharedManager();
        pm->setPassHookForTesting([this](const std::string& pass, bool argument) {
            passes.push_back(pass + (argument ? " 1" : " 0"));
        });
        for (const char* name : {PackageManager::kPMAutoUpdateCompleteNotification,
                                 PackageManager::kPMAutoUpdateDryRunCompleteNotification,
                                 PackageManager::kPMCheckLatestCompleteNotification}) {
            QfNotificationCenter::sharedManager()->addObserver(
                &observer,
                [this, name](QfNotification* n) {
                    auto* success =
                        n->userInfo
                            ? dynamic_cast<QfValue*>(n->userInfo->at(PackageManager::kUserInfoKeySuccess))
                            : nullptr;
                    posted.push_back(std::string(name) + " " + (success ? success->value().asString() : "-"));
                },
                name, nullptr);
        }
    }
    void TearDown() override {
        QfNotificationCenter::sharedManager()->removeAllObservers(&observer);
        PackageManager::sContentUpdateUrl = savedUrl;
        PackageManager::sTestContentUpdateUrl = savedTestUrl;
        SharedStateTest::TearDown();
        server.reset();
        fs::remove_all(dir);
    }

    void answer(int code, const std::string& text) {
        std::lock_guard<std::mutex> lock(answerMutex);
        status = code;
        body = text;
    }
    // Frames until the list answer has been handled.
    void awaitList() {
        ASSERT_TRUE(qftest::runFramesUntil([this] { return !pm->isUpdateListInFlight(); }));
    }
    void save(Package p) { ASSERT_EQ(pm->_saveMasterListEntry(p), 0); }
    // "pid vc state url" of every row, in table order.
    std::vector<std::string> rows() {
        std::vector<Package> all;
        EXPECT_EQ(pm->_queryMasterListAllEntries(all), 0);
        std::vector<std::string> out;
        for (const Package& p : all)
            out.push_back(p.pid + " " + std::to_string(p.vc) + " " + std::to_string(p.state) + " " + p.url);
        return out;
    }
    std::vector<std::string> takePosted() { return std::exchange(posted, {}); }
    std::vector<std::string> takePasses() { return std::exchange(passes, {}); }

    fs::path dir;
    std::unique_ptr<HttpServer> server;
    std::mutex answerMutex;
    int status = 200;
    std::string body = "[]";
    std::string savedUrl, savedTestUrl;
    PackageManager* pm = nullptr;
    Owner observer;
    std::vector<std::string> posted;
    std::vector<std::string> passes;
};

const char* const kList = R"([
  {"pid": "tomb.new", "ver": 2, "url": "https://cdn.example/tomb.new_2.upk", "dir": "[\"auto\"]",
   "dep": "[\"tomb.base\"]", "title": "New tomb", "ver_name": "2.0"},
  {"pid": "tomb.base", "ver": 4, "url": "https://cdn.example/tomb.base_4.upk", "dir": "[\"auto\"]"},
  {"pid": "tomb.base", "ver": 5, "url": "https://cdn.example/tomb.base_5.upk", "dir": "[\"user\"]",
   "desc": "fifth", "unknown": 1},
  "not an object", 7
])";

// An answer merges into the catalogue: new versions appear listed, a version the catalogue has keeps its
// uid, local path and state but takes the list's address, directives and metadata, listed versions the
// list no longer names go, versions in any other state stay. The request names the platform and application.
TEST_F(ContentUpdateListTest, ListBecomesCatalogueRows) {
    save(stored("tomb.base", 4, PackageManager::kPackageStateInstalled, "/dl/tomb.base_4.upk"));
    save(stored("tomb.base", 3, PackageManager::kPackageStateRemoving));
    save(stored("tomb.gone", 1, PackageManager::kPackageStateListed));
    Package before;
    ASSERT_EQ(pm->_queryMasterListEntry("tomb.base", 4, before), 0);

    answer(200, kList);
    pm->autoUpdate(false);
    EXPECT_TRUE(pm->isUpdateListInFlight());
    awaitList();
    ASSERT_EQ(server->requestCount(), 1u);
    EXPECT_EQ(server->requests()[0].method, "GET");
    EXPECT_EQ(server->requests()[0].target.rfind("/?contentupdate/google/", 0), 0u)
        << server->requests()[0].target;

    EXPECT_EQ(rows(), (std::vector<std::string>{"tomb.base 4 3 https://cdn.example/tomb.base_4.upk",
                                                "tomb.base 3 2 https://old.example/tomb.base",
                                                "tomb.new 2 0 https://cdn.example/tomb.new_2.upk",
                                                "tomb.base 5 0 https://cdn.example/tomb.base_5.upk"}));
    Package updated;
    ASSERT_EQ(pm->_queryMasterListEntry("tomb.base", 4, updated), 0);
    EXPECT_EQ(updated.uid, before.uid);
    EXPECT_EQ(updated.localpath, "/dl/tomb.base_4.upk");
    EXPECT_EQ(updated.dir, R"(["auto"])");
    EXPECT_FALSE(updated.hasMetadata);
    Package fresh;
    ASSERT_EQ(pm->_queryMasterListEntry("tomb.new", 2, fresh), 0);
    EXPECT_EQ(fresh.dep, R"(["tomb.base"])");
    EXPECT_TRUE(fresh.hasMetadata);
    EXPECT_EQ(fresh.localizedTitle, "New tomb");
    EXPECT_EQ(fresh.versionString, "2.0");
    EXPECT_EQ(pm->getUpdatePackageListCount(), 1);
    // The automatic update goes on to install, downloads allowed.
    EXPECT_EQ(takePasses(), (std::vector<std::string>{"install 0"}));
    EXPECT_TRUE(takePosted().empty());

    // What the list says now decides: the new version depends on an installed base, the fifth base
    // version is to be installed on request, the fourth is already in place.
    EXPECT_EQ(pm->_resolveDependencies(fresh), 0);
    EXPECT_EQ(pm->_resolveDirectives(fresh), PackageManager::kDirectiveInstallAuto);
    Package fifth;
    ASSERT_EQ(pm->_queryMasterListEntry("tomb.base", 5, fifth), 0);
    EXPECT_EQ(pm->_resolveDirectives(fifth), PackageManager::kDirectiveInstallOnRequest);
    EXPECT_EQ(pm->_resolveDirectives(updated), PackageManager::kDirectiveUpToDate);
}

// A failed or garbled answer keeps the list the catalogue has, whatever its body: an error page that is
// a JSON array is not a list. The failure is reported and the automatic update goes on with what it has.
TEST_F(ContentUpdateListTest, FailedOrGarbledAnswerKeepsTheOldList) {
    save(stored("tomb.listed", 1, PackageManager::kPackageStateListed));
    save(stored("tomb.kept", 2, PackageManager::kPackageStateInstalled));
    const std::vector<std::string> before = rows();
    struct Case {
        int status;
        const char* body;
    };
    const Case cases[] = {
        {404, R"([{"pid": "evil", "ver": 1}])"}, {500, "[]"},    {500, ""}, {200, "<html>garbage</html>"},
        {200, R"({"pid": "tomb.listed"})"},      {200, "[1, 2"}, {200, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
        answer(c.status, c.body);
        pm->clearUpdatePackageListCount();
        pm->autoUpdate(false);
        awaitList();
        EXPECT_EQ(rows(), before);
        EXPECT_EQ(pm->getUpdatePackageListCount(), 0);
        EXPECT_EQ(takePosted(), (std::vector<std::string>{"PMAutoUpdateCompleteNotification 0"}));
        EXPECT_EQ(takePasses(), (std::vector<std::string>{"install 0"}));
    }

    // A check that fails reports -1 and plans nothing; a failed dry run reports and still plans.
    answer(500, "[]");
    pm->checkLatest();
    awaitList();
    EXPECT_EQ(takePosted(), (std::vector<std::string>{"PMCheckLatestNotification -1"}));
    EXPECT_TRUE(takePasses().empty());
    pm->autoUpdateDryRun();
    awaitList();
    EXPECT_EQ(takePosted(), (std::vector<std::string>{"PMAutoUpdateDryRunCompleteNotification 0"}));
    EXPECT_EQ(takePasses(), (std::vector<std::string>{"dry_run 0"}));
    EXPECT_EQ(rows(), before);
}

// Ids that are not [A-Za-z0-9._-] (they become file names), addresses that are not https, and directives
// given as something other than a string never reach an install.
TEST_F(ContentUpdateListTest, HostileElementsAreRefused) {
    answer(200, R"([
      {"pid": "../../escape", "ver": 1, "url": "https://cdn.example/a.upk", "dir": "[\"auto\"]"},
      {"pid": "a/b", "ver": 1}, {"pid": "..", "ver": 1}, {"pid": "", "ver": 1}, {"ver": 1},
      {"pid": "semi;colon", "ver": 1}, {"pid": ["list"], "ver": 1},
      {"pid": "plain.http", "ver": 1, "url": "http://cdn.example/p.upk"},
      {"pid": "creds", "ver": 1, "url": "ftp://user:pw@cdn.example/p.upk"},
      {"pid": "dir.array", "ver": 3, "url": "https://cdn.example/d.upk", "dir": ["auto"]},
      {"pid": "Fine.id-1_2", "ver": 1, "url": "https://cdn.example/f.upk", "dir": "[\"auto\"]"}
    ])");
    pm->autoUpdate(false);
    awaitList();
    EXPECT_EQ(rows(), (std::vector<std::string>{"dir.array 3 0 https://cdn.example/d.upk",
                                                "Fine.id-1_2 1 0 https://cdn.example/f.upk"}));
    Package array;
    ASSERT_EQ(pm->_queryMasterListEntry("dir.array", 3, array), 0);
    EXPECT_EQ(array.dir, "");
    EXPECT_EQ(pm->_resolveDirectives(array), PackageManager::kDirectiveNotApplicable);
}

// With a list limit of 1 the first automatic update asks for the list and the next installs without
// asking; clearing the count asks again. A dry run waits while a list request is in flight.
TEST_F(ContentUpdateListTest, ListLimitDecidesWhetherToAskAgain) {
    answer(200, "[]");
    pm->autoUpdate(false);
    pm->autoUpdateDryRun();  // a request is in flight: nothing at all
    awaitList();
    EXPECT_EQ(takePasses(), (std::vector<std::string>{"install 0"}));
    pm->autoUpdate(false);
    EXPECT_FALSE(pm->isUpdateListInFlight());
    EXPECT_EQ(takePasses(), (std::vector<std::string>{"install 0"}));
    pm->autoUpdate(true);
    EXPECT_EQ(takePasses(), (std::vector<std::string>{"install 0"}));
    EXPECT_EQ(server->requestCount(), 1u);

    pm->clearUpdatePackageListCount();
    pm->autoUpdate(false);
    EXPECT_TRUE(pm->isUpdateListInFlight());
    awaitList();
    EXPECT_EQ(server->requestCount(), 2u);
    EXPECT_TRUE(takePosted().empty());
}

// A timeout forgets the request in flight and installs what is downloaded; the late answer is ignored.
TEST_F(ContentUpdateListTest, AnswerAfterTimeoutIsIgnored) {
    pm->autoUpdateTimeout();  // nothing in flight: nothing at all
    EXPECT_TRUE(takePasses().empty());
    answer(200, R"([{"pid": "late", "ver": 1}])");
    const std::string url = pm->_buildUpdateListRequestURL();
    pm->autoUpdate(false);
    pm->autoUpdateTimeout();
    EXPECT_EQ(takePasses(), (std::vector<std::string>{"install 1"}));
    ASSERT_TRUE(qftest::runFramesUntil(
        [&] { return !NetworkInterface::sharedManager()->isURLInProgress(url.c_str()); }));
    EXPECT_TRUE(rows().empty());
    EXPECT_TRUE(takePasses().empty());
    EXPECT_EQ(pm->getUpdatePackageListCount(), 0);
}

// An endpoint that is not https is never asked (the request fails at once), and the log line about it
// does not show its credentials or query.
TEST_F(ContentUpdateListTest, EndpointMustBeHttps) {
    for (const std::string& endpoint : std::vector<std::string>{
             "http://user:secret@127.0.0.1:1/?contentupdate/", server->baseUrl() + "?other/",
             std::string("https://user:secret@host.example/x?token=secret")}) {
        SCOPED_TRACE(endpoint);
        PackageManager::sContentUpdateUrl = endpoint;
        testing::internal::CaptureStderr();
        pm->autoUpdate(false);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(pm->isUpdateListInFlight());
        EXPECT_EQ(log.find("secret"), std::string::npos) << log;
        EXPECT_NE(log.find("not an https address"), std::string::npos) << log;
        EXPECT_EQ(takePosted(), (std::vector<std::string>{"PMAutoUpdateCompleteNotification 0"}));
        EXPECT_EQ(takePasses(), (std::vector<std::string>{"install 0"}));
    }
    EXPECT_EQ(server->requestCount(), 0u);
    // Test mode asks the test endpoint.
    PackageManager::sTestContentUpdateUrl = server->baseUrl() + "?contentupdate/";
    pm->setTestMode(true);
    answer(200, "[]");
    pm->autoUpdate(false);
    awaitList();
    EXPECT_EQ(server->requestCount(), 1u);
}

// The directive rules over plain data: the cases that decide whether a version is installed, kept,
// removed or ignored.
TEST(PackageDirectives, DecideFromDirectivesVersionsAndMode) {
    struct Case {
        const char* dir;
        int recordVc;
        int installedVc;  // -1: nothing installed
        int appVc;
        bool testMode;
        int expected;
    };
    const Case cases[] = {
        {R"(["auto"])", 3, -1, 10, false, 0},
        {R"(["auto"])", 3, 3, 10, false, 1},
        {R"(["auto"])", 4, 3, 10, false, 0},
        {R"(["user", "minver:20"])", 1, -1, 19, false, 4},
        {R"(["user", "minver:20"])", 1, -1, 20, false, 2},
        {R"(["user", "maxver:20"])", 1, -1, 21, false, 4},
        {R"(["user", "maxver:20:junk"])", 1, -1, 20, false, 2},
        {R"(["auto", "staging"])", 1, -1, 1, true, 0},
        {R"(["auto", "staging"])", 1, -1, 1, false, 4},
        {R"(["rem", "staging"])", 1, 1, 1, true, 3},
        {R"(["rem", "staging"])", 1, 1, 1, false, 4},
        {R"(["remall", "staging"])", 1, -1, 1, true, 5},
        {R"(["remall", "staging"])", 1, -1, 1, false, 5},
        {R"(["rem"])", 1, -1, 1, false, 4},
        {R"(["remall"])", 1, -1, 1, false, 5},
        {R"(["remall"])", 1, 1, 1, false, 5},
        {R"(["replace:[\"a\",\"b\"]", "auto"])", 2, -1, 1, false, 6},
        {R"(["replace:x"])", 2, 2, 1, false, 1},
        {R"(["unknown", 5, {"a": 1}, ["auto"]])", 1, -1, 1, false, 4},
        {"", 1, -1, 1, false, 4},
        {"[]", 1, -1, 1, false, 4},
        {R"("auto")", 1, -1, 1, false, 4},
        {"not json", 1, -1, 1, false, 4},
        {R"(["auto", "minver:99999999999999"])", 1, -1, 1, false, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.dir) + " record " + std::to_string(c.recordVc) + " installed " +
                     std::to_string(c.installedVc) + " app " + std::to_string(c.appVc));
        std::string replace = "unchanged";
        EXPECT_EQ(PackageManager::resolveDirectiveText(c.dir, c.recordVc, c.installedVc >= 0, c.installedVc,
                                                       c.appVc, c.testMode, &replace),
                  c.expected);
        if (c.expected == 6) {
            EXPECT_EQ(replace, R"(["a","b"])");
        }
    }
    const PackageManager::DirectivePart part = PackageManager::splitDirective("minver:20:extra");
    EXPECT_EQ(part.name, "minver");
    EXPECT_EQ(part.argument, "20");
    EXPECT_TRUE(part.hasArgument);
    EXPECT_FALSE(PackageManager::splitDirective("auto").hasArgument);
}

// Dependencies: a bare id needs some installed version of it, an id with a version needs that version
// installed; the version asking must be in the catalogue, and a dep text that is no array fails.
TEST_F(ContentUpdateListTest, DependenciesNeedInstalledVersions) {
    Package needing = stored("needs", 1, PackageManager::kPackageStateListed);
    needing.dep = R"(["a", "b:7"])";
    save(needing);
    EXPECT_EQ(pm->_resolveDependencies(needing), 4);
    save(stored("a", 2, PackageManager::kPackageStateInstalled));
    save(stored("b", 6, PackageManager::kPackageStateInstalled));
    save(stored("b", 7, PackageManager::kPackageStateListed));
    EXPECT_EQ(pm->_resolveDependencies(needing), 4);
    save(stored("b", 7, PackageManager::kPackageStateInstalled));
    EXPECT_EQ(pm->_resolveDependencies(needing), 0);

    Package notStored = needing;
    notStored.vc = 2;
    EXPECT_EQ(pm->_resolveDependencies(notStored), 4);
    for (const char* dep : {"", "[]", R"([{"a": 1}])"}) {
        Package p = needing;
        p.dep = dep;
        EXPECT_EQ(pm->_resolveDependencies(p), 0) << dep;
    }
    for (const char* dep : {"not json", R"({"a": 1})", R"(["../a"])", R"(["missing"])"}) {
        Package p = needing;
        p.dep = dep;
        EXPECT_EQ(pm->_resolveDependencies(p), 4) << dep;
    }
}

}  // namespace
