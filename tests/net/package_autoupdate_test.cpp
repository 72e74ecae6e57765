// The passes after the content-update list on the real catalogue: the dry run's change list and download
// state with the catalogue left as it was, dependency order, a "remall" walk that ends, removals, the check
// for the latest content, the automatic update on its own thread (from files on the device and over
// HTTPS), and the force update's states.
#include <algorithm>

#include "engine/director.h"
#include "foundation/QfVector.h"
#include "tests/net/package_fixture.h"

namespace pkgtest {
namespace {

class PackageAutoUpdateTest : public PackageTest {
  protected:
    void SetUp() override {
        PackageTest::SetUp();
        savedUrl = PackageManager::sContentUpdateUrl;
        // No list server: every list request fails at once.
        PackageManager::sContentUpdateUrl = "";
        PackageManager::resetForceUpdatePreprocessStateForTesting();
    }
    void TearDown() override {
        PackageManager::sContentUpdateUrl = savedUrl;
        PackageManager::resetForceUpdatePreprocessStateForTesting();
        PackageTest::TearDown();
    }
    // "action pid vc downloaded" of the last dry run's change list.
    std::vector<std::string> changes() {
        std::vector<std::string> out;
        auto* list = lastInfo ? dynamic_cast<QfVector*>(lastInfo->at(PackageManager::kUserInfoKeyChangeList))
                              : nullptr;
        if (!list) return out;
        for (engine::Ref* element : *list) {
            auto* entry = dynamic_cast<QfMap*>(element);
            auto text = [entry](const char* key) {
                auto* v = entry ? dynamic_cast<QfValue*>(entry->at(key)) : nullptr;
                return v ? v->value().asString() : std::string("-");
            };
            out.push_back(text("action") + " " + text("package_id") + " " + text("version_code") + " " +
                          text("downloaded"));
        }
        return out;
    }
    std::vector<std::string> states() {
        std::vector<Package> all;
        pm->_queryMasterListAllEntries(all);
        std::vector<std::string> out;
        for (const Package& p : all)
            out.push_back(p.pid + ":" + std::to_string(p.vc) + " " + std::to_string(p.state));
        return out;
    }
    void awaitAutoUpdate() {
        ASSERT_TRUE(qftest::runFramesUntil([this] {
            for (const std::string& line : log)
                if (line.rfind(PackageManager::kPMAutoUpdateCompleteNotification, 0) == 0) return true;
            return false;
        }));
        PackageManager::waitForInstallThread();
    }
    std::string savedUrl;
};

TEST_F(PackageAutoUpdateTest, DryRunPlansWithoutChangingTheCatalogue) {
    install("art", 1, loose({{"a.png", "one"}}));
    row("art", 2);
    const auto before = states();

    // Not on the device yet: to be downloaded.
    pm->_autoUpdateDryRun(false);
    EXPECT_EQ(changes(), std::vector<std::string>{"install art 2 0"});
    EXPECT_EQ(pm->getDownloadState(), PackageManager::kDownloadStateNeeded);
    EXPECT_EQ(states(), before);

    // On the device: ready.
    writePackage("art", 2, loose({{"a.png", "two"}}));
    take();
    pm->_autoUpdateDryRun(false);
    EXPECT_EQ(changes(), std::vector<std::string>{"install art 2 1"});
    EXPECT_EQ(pm->getDownloadState(), PackageManager::kDownloadStateReady);
    EXPECT_EQ(states(), before);
    EXPECT_EQ(take(), (std::vector<std::string>{"PMDownloadStateChangeNotification 0",
                                                "PMDownloadStateChangeNotification 5",
                                                "PMAutoUpdateDryRunCompleteNotification 1"}));
    EXPECT_DOUBLE_EQ(pm->getFilesToVerify(), 4.0) << "two entries, each unpacked and verified";
}

TEST_F(PackageAutoUpdateTest, DryRunPlansDependenciesFirstAndRemovalsOnce) {
    row("b", 1, "[\"auto\"]");
    Package b;
    pm->_queryMasterListEntry("b", 1, b);
    b.dep = "[\"a\"]";
    pm->_saveMasterListEntry(b);
    row("a", 1, "[\"auto\"]");
    pm->_autoUpdateDryRun(false);
    EXPECT_EQ(changes(), (std::vector<std::string>{"install a 1 0", "install b 1 0"}));

    // "remall": the others go once each, and the walk ends.
    row("r", 1, "");
    row("r", 2, "[\"remall\"]");
    row("r", 3, "");
    pm->_autoUpdateDryRun(false);
    std::vector<std::string> planned = changes();
    planned.erase(std::remove_if(planned.begin(), planned.end(),
                                 [](const std::string& c) { return c.find(" r ") == std::string::npos; }),
                  planned.end());
    EXPECT_EQ(planned, (std::vector<std::string>{"uninstall r 1 -", "uninstall r 3 -"}));
}

TEST_F(PackageAutoUpdateTest, TheAutomaticUpdateInstallsWhatIsOnTheDeviceAndRemovesWhatIsWithdrawn) {
    install("gone", 1, loose({{"gone.png", "g"}}));
    Package gone;
    pm->_queryMasterListEntry("gone", 1, gone);
    gone.dir = "[\"rem\"]";
    pm->_saveMasterListEntry(gone);
    row("art", 1);
    writePackage("art", 1, loose({{"a.png", "a"}}));
    row("dep", 1);
    Package dep;
    pm->_queryMasterListEntry("dep", 1, dep);
    dep.dep = "[\"art\"]";
    pm->_saveMasterListEntry(dep);
    writePackage("dep", 1, loose({{"d.png", "d"}}));

    pm->_autoUpdateDryRun(false);
    EXPECT_EQ(changes(),
              (std::vector<std::string>{"uninstall gone 1 -", "install art 1 1", "install dep 1 1"}));

    pm->autoUpdateNoDownload(true);
    awaitAutoUpdate();
    EXPECT_EQ(stateOf("art", 1), PackageManager::kPackageStateInstalled);
    EXPECT_EQ(stateOf("dep", 1), PackageManager::kPackageStateInstalled);
    EXPECT_EQ(stateOf("gone", 1), PackageManager::kPackageStateListed);
    EXPECT_FALSE(fs::exists(download / "gone.png"));
    EXPECT_EQ(lookup("a.png"), inDownload("a.png")) << "the pass ends with a verification";
    EXPECT_EQ(lookup("d.png"), inDownload("d.png"));
    EXPECT_FALSE(pm->hasInstallStarted());
}

TEST_F(PackageAutoUpdateTest, TheAutomaticUpdateDownloadsOverHttps) {
    const fs::path scratch = dir / "scratch.upk";
    ASSERT_TRUE(qftools::writePackage(scratch.string(), loose({{"net.png", "from the server"}})));
    const std::string bytes = slurp(scratch);
    startServer([&](const HttpServer::Request& request) { return HttpServer::serveBytes(request, bytes); });
    row("net", 1, "[\"auto\"]", 0, server->baseUrl() + "net.upk");
    pm->autoUpdate(true);
    awaitAutoUpdate();
    ASSERT_TRUE(
        qftest::runFramesUntil([&] { return stateOf("net", 1) == PackageManager::kPackageStateInstalled; }));
    EXPECT_EQ(slurp(download / "net.png"), "from the server");
}

TEST_F(PackageAutoUpdateTest, CheckLatestSaysWhetherAnythingIsToDo) {
    pm->checkLatest();  // sets the mode; the list request fails at once
    take();
    pm->_autoUpdateDryRun(false);
    EXPECT_EQ(take().back(), "PMCheckLatestNotification 1");
    row("new", 1);
    pm->_autoUpdateDryRun(false);
    EXPECT_EQ(take().back(), "PMCheckLatestNotification 0");
}

TEST_F(PackageAutoUpdateTest, ForceUpdateReportsItsStates) {
    pm->forceUpdatePreprocess();
    pm->forceUpdatePreprocess();
    ASSERT_TRUE(qftest::runFramesUntil([] { return PackageManager::getForceUpdatePreprocessState() == 2; }));
    // The delayed step has run 0.5 s after the first call, once: its list request fails.
    frames(30);
    const std::vector<std::string> lines = take();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "PMForceUpdateStateChangeNotification 1"), 1)
        << testing::PrintToString(lines);

    row("big", 1);
    pm->_autoUpdateDryRun(false);
    frames();
    EXPECT_EQ(take().back(), "PMForceUpdateStateChangeNotification 3") << "must be downloaded";
    writePackage("big", 1, loose({{"big.png", "b"}}));
    pm->_autoUpdateDryRun(false);
    frames();
    EXPECT_EQ(take().back(), "PMForceUpdateStateChangeNotification 4") << "ready to install";

    pm->setUpdatePackageListLimit(0);
    pm->installForceUpdate();
    awaitAutoUpdate();
    frames();
    EXPECT_EQ(stateOf("big", 1), PackageManager::kPackageStateInstalled);
    EXPECT_EQ(take().back(), "PMForceUpdateStateChangeNotification 5");
}

}  // namespace
}  // namespace pkgtest
