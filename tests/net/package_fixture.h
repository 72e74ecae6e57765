#pragma once

// Shared by the package tests: a download folder of the test's own under a fresh writable folder, the real
// catalogue, packages built by tools/package_writer, a local HTTPS content server, and the manager's
// notifications recorded in order.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/director.h"
#include "engine/file_utils.h"
#include "engine/scheduler.h"
#include "foundation/QfMap.h"
#include "foundation/QfNotificationCenter.h"
#include "foundation/QfValue.h"
#include "net/PackageManager.h"
#include "support/http_server.h"
#include "support/net_test_support.h"
#include "support/shared_state.h"
#include "tools/package_writer.h"

namespace pkgtest {

namespace fs = std::filesystem;
using Package = PackageManager::_package_info_t;
using File = PackageManager::_file_info_t;
using qftest::HttpServer;
using qftools::PackageContents;

struct Owner : engine::Ref {};

inline std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void spit(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Bytes that do not compress, so that a package's size is about its content's.
inline std::string noise(size_t size, uint32_t seed = 1) {
    std::string out(size, '\0');
    for (char& c : out) {
        seed = seed * 1664525u + 1013904223u;
        c = static_cast<char>(seed >> 24);
    }
    return out;
}

inline PackageContents loose(std::vector<qftools::PackageFile> files) {
    PackageContents contents;
    contents.files = std::move(files);
    return contents;
}

class PackageTest : public qftest::SharedStateTest {
  protected:
    void SetUp() override {
        SharedStateTest::SetUp();
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        dir = fs::path(testing::TempDir()) /
              ("qf_pkg_" + std::to_string(::getpid()) + "_" + info->test_suite_name() + "_" + info->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        download = dir / "download";
        fs::create_directories(download);
        engine::FileUtils::getInstance()->setWritablePath(dir.string() + "/");
        PackageManager::setDownloadFolderForTesting(download.string());
        pm = PackageManager::sharedManager();
        ASSERT_TRUE(pm);
        // What other threads post reaches the observers in the frames, as the root scene arranges it.
        engine::Director::getInstance()->getScheduler()->scheduleUpdate(QfNotificationCenter::sharedManager(),
                                                                        0, false);
        observe();
    }
    void TearDown() override {
        PackageManager::waitForInstallThread();
        if (QfNotificationCenter* center = QfNotificationCenter::sharedManager())
            center->removeAllObservers(&observer);
        SharedStateTest::TearDown();
        PackageManager::setDownloadFolderForTesting("");
        server.reset();
        fs::remove_all(dir);
    }

    // A new manager on the same catalogue and folder, as the next start of the application finds them.
    void restart() {
        QfNotificationCenter::sharedManager()->removeAllObservers(&observer);
        PackageManager::releaseManager();
        pm = PackageManager::sharedManager();
        observe();
    }

    void observe() {
        for (const char* name : {PackageManager::kPMAutoUpdateCompleteNotification,
                                 PackageManager::kPMAutoUpdateDryRunCompleteNotification,
                                 PackageManager::kPMCheckLatestCompleteNotification,
                                 PackageManager::kPMForceUpdateStateChangeNotification,
                                 PackageManager::kPMDownloadStateChangeNotification}) {
            QfNotificationCenter::sharedManager()->addObserver(
                &observer,
                [this, name](QfNotification* n) {
                    std::string line = name;
                    if (n->userInfo) {
                        if (auto* s =
                                dynamic_cast<QfValue*>(n->userInfo->at(PackageManager::kUserInfoKeySuccess)))
                            line += " " + s->value().asString();
                        lastInfo = engine::RefPtr<QfMap>(n->userInfo);
                    }
                    if (name == PackageManager::kPMForceUpdateStateChangeNotification)
                        line += " " + std::to_string(pm->getForceUpdateState());
                    if (name == PackageManager::kPMDownloadStateChangeNotification)
                        line += " " + std::to_string(pm->getDownloadState());
                    log.push_back(line);
                },
                name, nullptr);
        }
    }
    std::vector<std::string> take() { return std::exchange(log, {}); }
    // Drains the notifications handed to the rendering thread.
    void frames(int n = 3) {
        for (int i = 0; i < n; ++i) engine::Director::getInstance()->runFrame(0.02f);
    }

    // A catalogue row of the version (state listed unless given), saved, with its uid.
    Package row(const std::string& pid, int vc, const std::string& dir = "[\"auto\"]", int state = 0,
                const std::string& url = "") {
        Package p;
        p.pid = pid;
        p.vc = vc;
        p.dir = dir;
        p.state = state;
        p.url = url.empty() ? "https://content.example/" + pid + ".upk" : url;
        EXPECT_EQ(pm->_saveMasterListEntry(p), 0);
        return p;
    }
    fs::path packageFile(const std::string& pid, int vc) {
        return download / (pid + "_" + std::to_string(vc) + ".upk");
    }
    void writePackage(const std::string& pid, int vc, const PackageContents& contents) {
        std::string error;
        ASSERT_TRUE(qftools::writePackage(packageFile(pid, vc).string(), contents, &error)) << error;
    }
    // Listed, its file on the device, installed from it.
    void install(const std::string& pid, int vc, const PackageContents& contents,
                 const std::string& dir = "[\"auto\"]") {
        row(pid, vc, dir);
        writePackage(pid, vc, contents);
        pm->installPackage(pid);
    }
    int stateOf(const std::string& pid, int vc) {
        Package p;
        return pm->_queryMasterListEntry(pid, vc, p) == 0 ? p.state : -1;
    }
    // "file owner-pid:vc state" of every file row, in table order.
    std::vector<std::string> fileRows() {
        std::vector<File> rows;
        EXPECT_EQ(pm->_queryFileListEntries(rows), 0);
        std::vector<Package> all;
        pm->_queryMasterListAllEntries(all);
        std::vector<std::string> out;
        for (const File& f : rows) {
            std::string owner = "?";
            for (const Package& p : all)
                if (p.uid == f.owner) owner = p.pid + ":" + std::to_string(p.vc);
            out.push_back(f.filename + " " + owner + " " + std::to_string(f.state));
        }
        return out;
    }
    std::string lookup(const std::string& name) { return PackageManager::getPathForResource(name); }
    std::string inDownload(const std::string& name) { return (download / name).string(); }

    // A content server over HTTPS whose answers the test sets per path.
    void startServer(HttpServer::Handler handler) {
        server = std::make_unique<HttpServer>(std::move(handler), true);
        ASSERT_TRUE(server->ok());
        std::ofstream(dir / "ca-bundle.crt") << server->caPem();
    }

    fs::path dir;
    fs::path download;
    PackageManager* pm = nullptr;
    std::unique_ptr<HttpServer> server;
    Owner observer;
    std::vector<std::string> log;
    engine::RefPtr<QfMap> lastInfo;
};

}  // namespace pkgtest
