// Package files fetched from a local HTTPS content server through the real transport (complete, resumed,
// from a server that ignores ranges, refused, dropped, trickled, checked against the server's MD5),
// unpacked over the download folder with backups and turned into file rows; hostile and broken packages
// refused without touching anything outside the folder or the packages they would replace; and an
// installation stopped at each of its steps, found consistent by the next start.
#include <openssl/evp.h>

#include "tests/net/package_fixture.h"

namespace pkgtest {
namespace {

std::string md5Hex(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

class PackageDownloadTest : public PackageTest {
  protected:
    // The package's bytes, built once for the server.
    std::string packageBytes(const PackageContents& contents) {
        const fs::path scratch = dir / "scratch.upk";
        std::string error;
        EXPECT_TRUE(qftools::writePackage(scratch.string(), contents, &error)) << error;
        std::string bytes = slurp(scratch);
        fs::remove(scratch);
        return bytes;
    }
    // Downloads and installs version vc of pid from the server's /pid.upk.
    Package listedOnServer(const std::string& pid, int vc) {
        return row(pid, vc, "[\"auto\"]", 0, server->baseUrl() + pid + ".upk");
    }
    bool awaitInstalled(const std::string& pid, int vc) {
        return qftest::runFramesUntil(
            [&] { return stateOf(pid, vc) == PackageManager::kPackageStateInstalled; });
    }
    bool awaitDownloadState(int state) {
        return qftest::runFramesUntil([&] { return pm->getDownloadState() == state; });
    }
};

TEST_F(PackageDownloadTest, UnpackingKeepsBackupsOfReplacedContentAndRecordsOwnership) {
    install("art", 1, loose({{"a.png", "one"}, {"ui/b.txt", "same"}}));
    EXPECT_EQ(stateOf("art", 1), PackageManager::kPackageStateInstalled);
    EXPECT_EQ(slurp(download / "ui/b.txt"), "same");
    EXPECT_FALSE(fs::exists(packageFile("art", 1))) << "the package file goes once installed";
    EXPECT_FALSE(fs::exists(download / "manifest.plist"));

    install("art", 2, loose({{"a.png", "two"}, {"ui/b.txt", "same"}}));
    EXPECT_EQ(stateOf("art", 2), PackageManager::kPackageStateInstalled);
    EXPECT_EQ(stateOf("art", 1), PackageManager::kPackageStateListed) << "the older version is removed";
    EXPECT_EQ(slurp(download / "a.png"), "two");
    EXPECT_EQ(slurp(download / ("a.png." + qftools::crcHex("one"))), "one") << "backup of the replaced file";
    EXPECT_FALSE(fs::exists(download / ("ui/b.txt." + qftools::crcHex("same")))) << "same content: no backup";
    EXPECT_EQ(fileRows(), (std::vector<std::string>{"a.png art:2 1", "ui/b.txt art:2 1"}));
    EXPECT_TRUE(pm->hasNewInstallation());
}

TEST_F(PackageDownloadTest, DownloadsResumesAndStartsOverWhenTheServerIgnoresTheRange) {
    const std::string content = noise(5000);
    const std::string bytes = packageBytes(loose({{"a.png", content}}));
    enum Mode { kRange, kIgnoreRange };
    for (Mode mode : {kRange, kIgnoreRange}) {
        SCOPED_TRACE(mode == kRange ? "range" : "ignores range");
        startServer([&, mode](const HttpServer::Request& request) {
            if (mode == kRange) return HttpServer::serveBytes(request, bytes);
            HttpServer::Response whole;
            whole.body = bytes;
            return whole;
        });
        const std::string pid = mode == kRange ? "resumed" : "restarted";
        Package p = listedOnServer(pid, 1);
        // A part left by an earlier launch, whatever request id made it.
        spit(packageFile(pid, 1).string() + ".part", bytes.substr(0, 1000));
        pm->resetDownloadState();
        ASSERT_TRUE(pm->_preloadPackage(p));
        // Also after the installation of the round before from its file.
        ASSERT_TRUE(awaitDownloadState(PackageManager::kDownloadStateReady));
        EXPECT_EQ(server->requests().at(0).header("Range"), "bytes=1000-");
        // Byte for byte: a zip reader would not notice bytes in front of the archive.
        EXPECT_TRUE(slurp(packageFile(pid, 1)) == bytes);
        EXPECT_FALSE(fs::exists(packageFile(pid, 1).string() + ".part"));
        pm->installPackage(pid);
        EXPECT_EQ(slurp(download / "a.png"), content);
        fs::remove(download / "a.png");
        server.reset();
    }
}

TEST_F(PackageDownloadTest, RefusedOrDroppedDownloadsLeaveNoPackageFileAndInstallNothing) {
    const std::string bytes = packageBytes(loose({{"a.png", noise(4000)}}));
    bool drop = true;
    startServer([&](const HttpServer::Request& request) {
        HttpServer::Response r;
        if (request.target == "/missing.upk") {
            r.status = 404;
            r.body = "<html>not here</html>";
        } else if (drop) {
            r.body = bytes;
            r.dropAfter = 1500;
        } else {
            r = HttpServer::serveBytes(request, bytes);
        }
        return r;
    });
    Package missing = listedOnServer("missing", 1);
    ASSERT_TRUE(pm->_installPackage(missing, true));
    ASSERT_TRUE(awaitDownloadState(PackageManager::kDownloadStateFailed));
    EXPECT_FALSE(fs::exists(packageFile("missing", 1))) << "the error page is no package";
    EXPECT_FALSE(fs::exists(packageFile("missing", 1).string() + ".part"));
    EXPECT_EQ(stateOf("missing", 1), PackageManager::kPackageStateListed);
    EXPECT_EQ(fileRows(), std::vector<std::string>{});

    // Dropped half way: the part stays and the next request goes on from it.
    pm->resetDownloadState();
    Package dropped = listedOnServer("dropped", 1);
    ASSERT_TRUE(pm->_installPackage(dropped, true));
    ASSERT_TRUE(awaitDownloadState(PackageManager::kDownloadStateFailed));
    EXPECT_EQ(fs::file_size(packageFile("dropped", 1).string() + ".part"), 1500u);
    EXPECT_FALSE(fs::exists(packageFile("dropped", 1)));
    EXPECT_EQ(stateOf("dropped", 1), PackageManager::kPackageStateListed);
    drop = false;
    ASSERT_TRUE(pm->_installPackage(dropped, true));
    ASSERT_TRUE(awaitInstalled("dropped", 1));
    EXPECT_EQ(server->requests().back().header("Range"), "bytes=1500-");
    EXPECT_EQ(slurp(download / "a.png"), noise(4000));
}

TEST_F(PackageDownloadTest, ProgressIsCountedWhileATrickleArrives) {
    const std::string bytes = packageBytes(loose({{"big.bin", noise(200000)}}));
    startServer([&](const HttpServer::Request&) {
        HttpServer::Response r;
        r.body = bytes;
        r.chunk = 16384;
        return r;
    });
    server->setGateOpen(false);
    Package p = listedOnServer("slow", 1);
    ASSERT_TRUE(pm->_preloadPackage(p));
    EXPECT_EQ(pm->getDownloadState(), PackageManager::kDownloadStateDownloading);
    ASSERT_TRUE(qftest::runFramesUntil([&] { return pm->getDownloadProgress() > 0; }));
    EXPECT_LT(pm->getDownloadProgress(), 1.0);
    EXPECT_EQ(pm->getTotalPackageCount(), 1);
    EXPECT_EQ(pm->getCurrentPackageCount(), 1);
    EXPECT_GT(pm->getDownloadProgressForCurrentPackage(), 0.0);
    server->setGateOpen(true);
    ASSERT_TRUE(awaitDownloadState(PackageManager::kDownloadStateReady));
    EXPECT_EQ(slurp(packageFile("slow", 1)), bytes);
    EXPECT_DOUBLE_EQ(pm->getDownloadProgressForCurrentPackage(), 1.0);
}

TEST_F(PackageDownloadTest, TheServersMD5IsCheckedAgainstTheDownload) {
    const std::string bytes = packageBytes(loose({{"a.png", "content"}}));
    std::string etag;
    startServer([&](const HttpServer::Request&) {
        HttpServer::Response r;
        r.headers = {{"x-amz-request-id", "r1"}, {"ETag", "\"" + etag + "\""}};
        r.body = bytes;
        return r;
    });
    const struct {
        std::string etag;
        bool kept;
    } cases[] = {
        {md5Hex(bytes), true},
        {md5Hex("something else"), false},
        {"0123456789abcdef0123456789abcdef-3", true},  // a multipart tag is no digest
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.etag);
        etag = c.etag;
        fs::remove(packageFile("tagged", 1));
        pm->resetDownloadState();
        Package p = listedOnServer("tagged", 1);
        ASSERT_TRUE(pm->_preloadPackage(p));
        ASSERT_TRUE(qftest::runFramesUntil([&] {
            return pm->getDownloadState() == PackageManager::kDownloadStateReady ||
                   pm->getDownloadState() == PackageManager::kDownloadStateFailed;
        }));
        frames(3);
        EXPECT_EQ(fs::exists(packageFile("tagged", 1)), c.kept);
        if (!c.kept) {
            EXPECT_EQ(pm->getDownloadState(), PackageManager::kDownloadStateFailed);
        }
    }
}

TEST_F(PackageDownloadTest, AddressesThatAreNotHttpsAreNeverRequested) {
    Package p = row("plain", 1, "[\"auto\"]", 0, "http://user:secret@content.example/plain.upk");
    EXPECT_FALSE(pm->_preloadPackage(p));
    EXPECT_FALSE(pm->_installPackage(p, true));
    EXPECT_EQ(pm->getDownloadState(), PackageManager::kDownloadStateNone);
}

TEST_F(PackageDownloadTest, HostilePackagesWriteNothingOutsideTheFolderAndInstallNothing) {
    spit(dir / "ca-bundle.crt", "trusted");
    const std::vector<std::string> names = {"../escaped.txt",
                                            "/tmp/qf_pkg_absolute.txt",
                                            "a/../../escaped.txt",
                                            "sub\\x.txt",
                                            "ca-bundle.crt",
                                            "app_config.json",
                                            "hash",
                                            "package_manager.sqlite"};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        PackageContents contents = loose({{"ok.png", "fine"}});
        contents.extraEntries.push_back({name, "evil"});
        install("hostile", 1, contents);
        EXPECT_EQ(stateOf("hostile", 1), PackageManager::kPackageStateListed);
        EXPECT_FALSE(fs::exists(packageFile("hostile", 1)));
        EXPECT_EQ(fileRows(), std::vector<std::string>{});
    }
    EXPECT_FALSE(fs::exists(dir / "escaped.txt"));
    EXPECT_FALSE(fs::exists("/tmp/qf_pkg_absolute.txt"));
    EXPECT_EQ(slurp(dir / "ca-bundle.crt"), "trusted");
    EXPECT_FALSE(fs::exists(download / "ca-bundle.crt"));
}

TEST_F(PackageDownloadTest, AManifestClaimsOnlyFilesItsPackageHolds) {
    install("other", 1, loose({{"theirs.png", "theirs"}}));
    PackageContents contents = loose({{"mine.png", "mine"}});
    contents.extraRows = {
        {"theirs.png", qftools::crcHex("theirs")}, {"../outside.png", "0"}, {"/abs.png", "0"}};
    contents.exclusions = {"../../etc/passwd"};
    install("claims", 1, contents);
    EXPECT_EQ(stateOf("claims", 1), PackageManager::kPackageStateInstalled);
    EXPECT_EQ(fileRows(), (std::vector<std::string>{"theirs.png other:1 1", "mine.png claims:1 1"}));
    pm->uninstallPackage("claims");
    EXPECT_EQ(slurp(download / "theirs.png"), "theirs") << "another package's file survives the removal";
}

TEST_F(PackageDownloadTest, AnEntryThatCannotBeWrittenFailsTheInstall) {
    fs::create_directories(download / "a.png");  // a folder where the file must go
    install("blocked", 1, loose({{"a.png", "x"}}));
    EXPECT_EQ(stateOf("blocked", 1), PackageManager::kPackageStateListed);
    EXPECT_FALSE(fs::exists(packageFile("blocked", 1)));
}

TEST_F(PackageDownloadTest, ReplacedPackagesGoOnlyAfterTheNewOneIsInstalled) {
    install("old", 1, loose({{"old.png", "old"}}));
    const std::string replace = "[\"replace:[\\\"old\\\"]\"]";
    row("new", 1, replace);
    spit(packageFile("new", 1), "<html>502 Bad Gateway</html>");
    pm->installPackage("new");
    EXPECT_EQ(stateOf("new", 1), PackageManager::kPackageStateListed);
    EXPECT_EQ(stateOf("old", 1), PackageManager::kPackageStateInstalled)
        << "a broken package replaces nothing";
    EXPECT_EQ(slurp(download / "old.png"), "old");

    install("new", 1, loose({{"new.png", "new"}}), replace);
    EXPECT_EQ(stateOf("new", 1), PackageManager::kPackageStateInstalled);
    EXPECT_EQ(stateOf("old", 1), PackageManager::kPackageStateListed);
    EXPECT_FALSE(fs::exists(download / "old.png"));
}

// Stopped after each step as a killed process would be; the next start verifies, and the next pass
// completes the installation.
TEST_F(PackageDownloadTest, AnInstallationStoppedAtAnyStepIsConsistentOnTheNextStart) {
    for (const std::string step : {"unpacked", "rows_written", "installed"}) {
        SCOPED_TRACE(step);
        pm->setInstallStepHookForTesting({});
        fs::remove_all(download);
        fs::create_directories(download);
        for (const Package& p : [&] {
                 std::vector<Package> all;
                 pm->_queryMasterListAllEntries(all);
                 return all;
             }())
            pm->_uninstallPackage(p);
        // Straight from its file: installPackage would pick the newer version listed by the last round.
        const Package v1 = row("app", 1);
        writePackage("app", 1, loose({{"a.png", "one"}, {"keep.txt", "k"}}));
        ASSERT_TRUE(pm->_installPackage(v1, false));
        ASSERT_EQ(stateOf("app", 1), PackageManager::kPackageStateInstalled);

        pm->setInstallStepHookForTesting([step](const std::string& at) { return at != step; });
        install("app", 2, loose({{"a.png", "two"}, {"new.txt", "n"}}));
        restart();
        pm->verifyInstalledPackages();

        std::vector<Package> all;
        ASSERT_EQ(pm->_queryMasterListAllEntries(all), 0);
        int installed = 0;
        for (const Package& p : all) installed += p.state == PackageManager::kPackageStateInstalled;
        EXPECT_EQ(installed, 1);
        const std::string a = lookup("a.png");
        ASSERT_EQ(a, inDownload("a.png"));
        EXPECT_EQ(pm->checkFileIntegrity("a.png"), 0) << "the mapped file is the installed version's";
        EXPECT_EQ(slurp(a), stateOf("app", 2) == PackageManager::kPackageStateInstalled ? "two" : "one");

        pm->installPackage("app");
        pm->verifyInstalledPackages();
        EXPECT_EQ(stateOf("app", 2), PackageManager::kPackageStateInstalled);
        EXPECT_EQ(stateOf("app", 1), PackageManager::kPackageStateListed);
        EXPECT_EQ(slurp(download / "a.png"), "two");
        EXPECT_EQ(lookup("new.txt"), inDownload("new.txt"));
        EXPECT_EQ(lookup("keep.txt"), "");
    }
}

}  // namespace
}  // namespace pkgtest
