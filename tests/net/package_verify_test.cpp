// The verification pass over installed packages on the real catalogue and download folder: the resource
// maps it builds and the order in which packages win a name, damaged files restored from backups or
// their package removed, exclusions and unchecked patterns, repair from the package file, removal that
// gives names back to the packages it displaced, names a package may never supply, archives checked by
// signature, and lookups on other threads while passes rebuild the maps.
#include <atomic>
#include <thread>

#include "foundation/QfAFile.h"
#include "support/jvm.h"
#include "tests/net/package_fixture.h"

namespace pkgtest {
namespace {

class PackageVerifyTest : public PackageTest {};

TEST_F(PackageVerifyTest, LookupsFollowTheVerifiedInstallAndIntegrityIsChecked) {
    install("art", 1, loose({{"a.png", "one"}}));
    EXPECT_EQ(lookup("a.png"), "") << "nothing is mapped before a pass";
    pm->verifyInstalledPackages();
    EXPECT_EQ(lookup("a.png"), inDownload("a.png"));
    EXPECT_EQ(pm->checkFileIntegrity("a.png"), 0);
    EXPECT_EQ(pm->checkFileIntegrity("unknown.png"), 2);
    spit(download / "a.png", "changed");
    EXPECT_EQ(pm->checkFileIntegrity("a.png"), 1);
    fs::remove(download / "a.png");
    EXPECT_EQ(pm->checkFileIntegrity("a.png"), 1) << "a missing file is damaged";
}

TEST_F(PackageVerifyTest, TheNewestOwnerWinsANameAndExcludedNamesAreNotMapped) {
    install("base", 1, loose({{"a.png", "base"}, {"gone.png", "g"}, {"b.png", "b"}}));
    PackageContents patch = loose({{"a.png", "patch"}});
    patch.exclusions = {"gone.png"};
    install("patch", 1, patch);
    pm->verifyInstalledPackages();
    EXPECT_EQ(slurp(lookup("a.png")), "patch");
    EXPECT_EQ(lookup("gone.png"), "");
    EXPECT_EQ(lookup("b.png"), inDownload("b.png"));
    EXPECT_EQ(stateOf("base", 1), PackageManager::kPackageStateInstalled);

    // Removing the patch gives both names back to the base, with its own content.
    pm->uninstallPackage("patch");
    pm->verifyInstalledPackages();
    EXPECT_EQ(stateOf("base", 1), PackageManager::kPackageStateInstalled);
    EXPECT_EQ(slurp(lookup("a.png")), "base");
    EXPECT_EQ(slurp(lookup("gone.png")), "g");
}

TEST_F(PackageVerifyTest, RemovingAPackageWhoseFileEqualsTheOneItReplacedKeepsTheOther) {
    install("first", 1, loose({{"same.png", "identical"}, {"f.png", "f"}}));
    install("second", 1, loose({{"same.png", "identical"}}));  // no backup: same content
    pm->uninstallPackage("second");
    pm->verifyInstalledPackages();
    EXPECT_EQ(stateOf("first", 1), PackageManager::kPackageStateInstalled) << "not taken for damaged";
    EXPECT_EQ(slurp(lookup("same.png")), "identical");
}

TEST_F(PackageVerifyTest, DamagedFilesComeBackFromBackupsOrTheirPackageGoes) {
    install("base", 1, loose({{"a.png", "base"}}));
    install("patch", 1, loose({{"a.png", "patch"}, {"p.png", "p"}}));
    install("bystander", 1, loose({{"x.png", "x"}}));

    // The patch's a.png is damaged and no backup has its content: the patch goes, the base takes the
    // name back from its backup, the bystander stays.
    spit(download / "a.png", "garbage");
    pm->verifyInstalledPackages();
    EXPECT_EQ(stateOf("patch", 1), PackageManager::kPackageStateListed);
    EXPECT_FALSE(fs::exists(download / "p.png"));
    EXPECT_EQ(stateOf("base", 1), PackageManager::kPackageStateInstalled);
    EXPECT_EQ(stateOf("bystander", 1), PackageManager::kPackageStateInstalled);
    pm->verifyInstalledPackages();
    EXPECT_EQ(slurp(lookup("a.png")), "base");
    EXPECT_EQ(lookup("p.png"), "");

    // A damaged file with the backup its row names is restored from it.
    spit(download / ("x.png." + qftools::crcHex("x")), "x");
    spit(download / "x.png", "broken");
    pm->verifyInstalledPackages();
    EXPECT_EQ(slurp(download / "x.png"), "x");
    EXPECT_EQ(lookup("x.png"), inDownload("x.png"));
}

TEST_F(PackageVerifyTest, UncheckedPatternsAreMappedWithoutTheirContentBeingChecked) {
    install("music", 1, loose({{"music.ogg", "tune"}, {"cover.png", "c"}}));
    pm->setNotCheckFileList(".ogg");
    spit(download / "music.ogg", "a different tune");
    pm->verifyInstalledPackages();
    EXPECT_EQ(stateOf("music", 1), PackageManager::kPackageStateInstalled);
    EXPECT_EQ(lookup("music.ogg"), inDownload("music.ogg"));
}

TEST_F(PackageVerifyTest, RemovalKeepsTheDownloadFolderAndDropsEmptySubfolders) {
    install("only", 1, loose({{"deep/er/a.png", "a"}, {"top.png", "t"}}));
    pm->uninstallPackage("only");
    EXPECT_EQ(stateOf("only", 1), PackageManager::kPackageStateListed);
    EXPECT_TRUE(fs::is_directory(download));
    EXPECT_FALSE(fs::exists(download / "deep"));
    EXPECT_FALSE(fs::exists(download / "top.png"));
    EXPECT_EQ(fileRows(), std::vector<std::string>{});
}

TEST_F(PackageVerifyTest, RepairRewritesActiveFilesFromThePackageFileOnly) {
    const PackageContents patch = loose({{"mine.png", "mine"}, {"shared.png", "patch"}});
    install("patch", 1, patch);
    install("base", 1, loose({{"shared.png", "base"}}));  // takes the name from the patch
    fs::remove(download / "mine.png");
    writePackage("patch", 1, patch);
    pm->repairPackage("patch");
    EXPECT_EQ(stateOf("patch", 1), PackageManager::kPackageStateInstalled);
    EXPECT_EQ(slurp(download / "mine.png"), "mine");
    EXPECT_EQ(slurp(download / "shared.png"), "base") << "a name the package no longer owns is left alone";
    EXPECT_FALSE(fs::exists(packageFile("patch", 1)));
    pm->verifyInstalledPackages();
    EXPECT_EQ(stateOf("patch", 1), PackageManager::kPackageStateInstalled);
}

TEST_F(PackageVerifyTest, NamesAPackageMayNotSupplyAreNeverMapped) {
    install("base", 1, loose({{"a.png", "a"}}));
    Package base;
    ASSERT_EQ(pm->_queryInstalledMasterListEntry("base", base), 0);
    std::vector<File> rows;
    for (const char* name : {"ca-bundle.crt", "app_config.json", "hash"}) {
        spit(download / name, name);
        File f;
        f.filename = name;
        f.owner = base.uid;
        f.hash = qftools::crcHex(name);
        f.state = PackageManager::kFileStateActive;
        rows.push_back(f);
    }
    ASSERT_EQ(pm->_updateFileListEntries(rows), 0);
    pm->verifyInstalledPackages();
    EXPECT_EQ(lookup("a.png"), inDownload("a.png"));
    for (const char* name : {"ca-bundle.crt", "app_config.json", "hash"}) EXPECT_EQ(lookup(name), "") << name;
}

TEST_F(PackageVerifyTest, ArchivesAreUsedOnlyWhenTheirSignatureChecks) {
    QFTEST_REQUIRE_JVM();
    PackageContents contents = loose({{"in/a.png", "archived"}});
    contents.qfaFile = "pack.qfa";
    contents.archiveKey = PackageManager::getArchiveSignatureKey();
    install("archived", 1, contents);
    ASSERT_EQ(stateOf("archived", 1), PackageManager::kPackageStateInstalled);
    pm->verifyInstalledPackages();
    EXPECT_EQ(lookup("in/a.png"), "qfa://" + inDownload("pack.qfa") + "/in/a.png");
    EXPECT_EQ(pm->checkFileIntegrity("in/a.png"), 0);

    contents.archiveKey = "another key of thirty-four letters";
    contents.qfaFile = "forged.qfa";
    install("forged", 1, contents);
    EXPECT_EQ(stateOf("forged", 1), PackageManager::kPackageStateListed)
        << "an archive not signed with the key";
    pm->uninstallPackage("archived");
    EXPECT_FALSE(fs::exists(download / "pack.qfa"));
}

// Readers on other threads see the whole old map or the whole new one while passes rebuild it.
TEST_F(PackageVerifyTest, LookupsOnOtherThreadsSeeWholeMapsDuringPasses) {
    std::vector<qftools::PackageFile> files;
    for (int i = 0; i < 40; ++i) files.push_back({"f" + std::to_string(i) + ".png", std::to_string(i)});
    install("many", 1, loose(files));
    pm->verifyInstalledPackages();
    std::atomic<bool> stop{false};
    std::atomic<int> misses{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t)
        readers.emplace_back([&] {
            while (!stop)
                for (int i = 0; i < 40; ++i)
                    if (PackageManager::getPathForResource("f" + std::to_string(i) + ".png").empty())
                        ++misses;
        });
    for (int pass = 0; pass < 20; ++pass) pm->verifyInstalledPackages();
    stop = true;
    for (std::thread& reader : readers) reader.join();
    EXPECT_EQ(misses.load(), 0);
    EXPECT_EQ(pm->resourceCount(), 40u);
}

}  // namespace
}  // namespace pkgtest
