// The system's file lookup on a real tree: image format before resolution variant, "-hd"/"-xd" by the
// maximum texture scale, packages before the data archive before the application package, "qfa://"
// names, misses that are not cached, the existence checks and the file kit.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/autorelease_pool.h"
#include "engine/director.h"
#include "engine/file_utils.h"
#include "engine/gl_view.h"
#include "foundation/QfAFile.h"
#include "foundation/QfFileKit.h"
#include "foundation/QfFileUtils.h"
#include "ndk/asset_manager.h"
#include "net/PackageManager.h"
#include "support/jvm.h"
#include "support/shared_state.h"
#include "tools/qfa_writer.h"

namespace fs = std::filesystem;
using engine::FileUtils;

namespace {

std::vector<unsigned char> bytesOf(const std::string& text) {
    return std::vector<unsigned char>(text.begin(), text.end());
}

// Names may contain folders, which are made as needed. The stream is a temporary, so the file is
// flushed and closed before the next statement reads it.
void writeFile(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Gives each test its own tree on disk, with "assets" below it acting as the application package.
// Tests create files there and then ask utils where a name leads; results inside the package start
// with "assets/".
class FileLookupTest : public qftest::SharedStateTest {
  protected:
    // The order matters: the asset root and the missing GL view must be in place before
    // getInstance() creates the utility, because the scale is taken from the view at creation.
    void SetUp() override {
        SharedStateTest::SetUp();
        _root =
            fs::path(testing::TempDir()) / ("qf_lookup_" + std::to_string(::getpid()) + "_" +
                                            testing::UnitTest::GetInstance()->current_test_info()->name());
        // A tree left by an earlier run with the same process id would add files that the test did
        // not create.
        fs::remove_all(_root);
        fs::create_directories(assets());
        ASSERT_TRUE(ndk::AssetManager::setRoot(assets().string()));
        // No GL view: the scale starts at 1 and tests choose theirs.
        engine::Director::getInstance()->setOpenGLView(nullptr);
        utils = QfFileUtils::getInstance();
        ASSERT_NE(utils, nullptr);
    }
    // The shared state is torn down while the tree still exists; only then are the files deleted.
    void TearDown() override {
        SharedStateTest::TearDown();
        fs::remove_all(_root);
    }

    // Resolved with a fresh cache, at the given scale.
    std::string resolve(const std::string& name, float scale) {
        // Results are cached by name and not by scale, so without the purge a path found at scale
        // 1 would also be returned at scale 2.
        utils->setMaxTextureScale(scale);
        utils->purgeCachedEntries();
        return utils->fullPathForFilename(name);
    }
    // Each file contains its own name, so reading one tells which variant was chosen: "bg.png"
    // read at scale 2 yields the text "bg-hd.png".
    void touch(std::initializer_list<const char*> names) {
        for (const char* name : names) writeFile(assets() / name, name);
    }
    // Replaces the data archive. The shared manager is released after writing so that the next
    // sharedManager() call opens the new file. A failed ASSERT leaves only this helper, and the
    // calling test goes on.
    void writeGameData(const std::vector<qftools::QfaEntry>& entries) {
        std::string error;
        ASSERT_TRUE(qftools::writeQfaArchive((assets() / "gamedata.qfa").string(), entries, "", &error))
            << error;
        QfAFile::releaseManager();
        ASSERT_TRUE(QfAFile::sharedManager()->isOpen());
    }

    fs::path assets() const { return _root / "assets"; }
    fs::path root() const { return _root; }

    // Points at the instance the engine runs and is not deleted here. It must be fetched again
    // after FileUtils::destroyInstance().
    QfFileUtils_android* utils = nullptr;

  private:
    fs::path _root;
};

TEST_F(FileLookupTest, InstallsItselfAsTheEngineFileUtilityOnce) {
    EXPECT_EQ(FileUtils::getInstance(), utils);
    EXPECT_EQ(QfFileUtils::getInstance(), utils);
    // No GL view yet: scale 1 rather than a crash.
    EXPECT_EQ(utils->getMaxTextureScale(), 1.0f);
    QfFileUtils::setMaxTextureScale(4);
    EXPECT_EQ(QfFileUtils::getMaxTextureScale(), 4.0f);

    // The static functions act on whichever instance the engine runs now. Once that is the
    // engine's own class, there is no scale to hold: the setter has no effect and the getter
    // answers 1.
    FileUtils::setDelegate(nullptr);
    EXPECT_EQ(QfFileUtils::getMaxTextureScale(), 1.0f);  // the engine's own class
    QfFileUtils::setMaxTextureScale(4);
    EXPECT_EQ(QfFileUtils::getMaxTextureScale(), 1.0f);
}

TEST_F(FileLookupTest, ScaleComesFromTheGLViewFrameAtCreation) {
    const struct {
        float width, height, scale;
    } screens[] = {{800, 480, 1}, {1280, 720, 2}, {720, 1280, 2}, {2560, 1440, 4}};
    for (const auto& screen : screens) {
        engine::AutoreleasePool pool;
        engine::Director::getInstance()->setOpenGLView(
            engine::GLViewImpl::createWithRect("test", engine::Rect(0, 0, screen.width, screen.height)));
        // create() does not install the object as the engine's utility, so the test owns it and
        // deletes it at the end of each round.
        QfFileUtils_android* made = QfFileUtils_android::create();
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->getMaxTextureScale(), screen.scale) << screen.width << " x " << screen.height;
        delete made;
    }
    engine::Director::getInstance()->setOpenGLView(nullptr);
    touch({"bg.png", "bg-hd.png", "bg-xd.png"});
    engine::Director::getInstance()->setOpenGLView(
        engine::GLViewImpl::createWithRect("test", engine::Rect(0, 0, 2560, 1440)));
    // The running instance was made without a view and would keep its scale of 1. Destroying it
    // makes getInstance() build a new one, which reads 2560 x 1440, takes scale 4 and so picks the
    // "-xd" file.
    FileUtils::destroyInstance();
    utils = QfFileUtils::getInstance();
    EXPECT_EQ(utils->fullPathForFilename("bg.png"), "assets/bg-xd.png");
}

TEST_F(FileLookupTest, ScaleFollowsTheLongerSideOfTheFrame) {
    // The cases sit on both sides of the limits: a longer side of 899 gives 1, 900 to 1919 gives
    // 2, and 1920 upwards gives 4. Orientation does not count, so 600 x 899 is judged by 899, and
    // an empty frame falls into the lowest step.
    const struct {
        float width, height, scale;
    } cases[] = {{0, 0, 1},      {899, 600, 1},   {600, 899, 1},   {900, 600, 2},   {1280, 720, 2},
                 {720, 1280, 2}, {1919, 1080, 2}, {1920, 1080, 4}, {2560, 1440, 4}, {1440, 2560, 4}};
    for (const auto& c : cases) {
        EXPECT_EQ(QfFileUtils::maxTextureScaleForFrame(engine::Size(c.width, c.height)), c.scale)
            << c.width << " x " << c.height;
    }
}

TEST_F(FileLookupTest, ChoosesTheResolutionVariantByScale) {
    touch({"bg.png", "bg-hd.png"});
    EXPECT_EQ(resolve("bg.png", 1), "assets/bg.png");
    EXPECT_EQ(resolve("bg.png", 2), "assets/bg-hd.png");
    // Scale 4 falls back to "-hd" before the plain name.
    EXPECT_EQ(resolve("bg.png", 4), "assets/bg-hd.png");
    touch({"bg-xd.png"});
    EXPECT_EQ(resolve("bg.png", 4), "assets/bg-xd.png");
    EXPECT_EQ(resolve("bg.png", 2), "assets/bg-hd.png");
    // A variant asked for directly is stripped first and chosen again.
    EXPECT_EQ(resolve("bg-hd.png", 1), "assets/bg.png");
    // "bg-xd.png" first becomes "bg.png", and scale 2 then selects "bg-hd.png", although the "-xd"
    // file that was asked for exists.
    EXPECT_EQ(resolve("bg-xd.png", 2), "assets/bg-hd.png");
    EXPECT_EQ(resolve("bg-hd.png", 4), "assets/bg-xd.png");
}

TEST_F(FileLookupTest, ChoosesWebpBeforeTheResolutionVariant) {
    touch({"bg.png", "bg-hd.png", "bg.webp"});
    // No bg-hd.webp: the format is chosen first, so bg.webp on every screen.
    for (float scale : {1.0f, 2.0f, 4.0f}) EXPECT_EQ(resolve("bg.png", scale), "assets/bg.webp") << scale;
    // Now both steps apply in turn: "bg.png" becomes "bg.webp", and scale 2 turns that into
    // "bg-hd.webp".
    touch({"bg-hd.webp"});
    EXPECT_EQ(resolve("bg.png", 2), "assets/bg-hd.webp");
    touch({"photo.webp", "photo.jpeg"});
    EXPECT_EQ(resolve("photo.jpeg", 1), "assets/photo.webp");
    touch({"photo.jpg"});
    EXPECT_EQ(resolve("photo.jpg", 1), "assets/photo.webp");
}

TEST_F(FileLookupTest, NameWithoutExtensionLosesItsSuffixFirst) {
    // With no dot in the name, the suffix is looked for at its very end: "icon-hd" becomes "icon",
    // and scale 4 then adds "-xd".
    touch({"icon", "icon-hd", "icon-xd"});
    EXPECT_EQ(resolve("icon-xd", 1), "assets/icon");
    EXPECT_EQ(resolve("icon-xd", 2), "assets/icon-hd");
    EXPECT_EQ(resolve("icon-hd", 4), "assets/icon-xd");
}

TEST_F(FileLookupTest, PackageThenArchiveThenSearchPaths) {
    touch({"bg.png", "bg-hd.png", "level.plist"});
    writeGameData({{"level.plist", bytesOf("from the archive")}, {"only-archive.txt", bytesOf("A")}});

    // A name the data archive holds resolves to the bare name, and its bytes come from the archive even
    // though the package has a file of that name.
    EXPECT_EQ(resolve("level.plist", 1), "level.plist");
    EXPECT_EQ(utils->getStringFromFile("level.plist"), "from the archive");
    EXPECT_EQ(resolve("only-archive.txt", 1), "only-archive.txt");

    // A downloaded copy wins over both, including for the chosen variant.
    PackageManager::sharedManager()->setResourcePathForTesting("level.plist", "/downloads/level.plist");
    PackageManager::sharedManager()->setResourcePathForTesting("bg-hd.png", "/downloads/bg-hd.png");
    EXPECT_EQ(resolve("level.plist", 1), "/downloads/level.plist");
    // The package is asked for the variant name: at scale 2 that is "bg-hd.png", which is
    // registered, while at scale 1 it is "bg.png", which is not, so the search moves on to the
    // application package.
    EXPECT_EQ(resolve("bg.png", 2), "/downloads/bg-hd.png");
    EXPECT_EQ(resolve("bg.png", 1), "assets/bg.png");
    // These helpers do no search of their own. The first returns a registered download or else the
    // name unchanged, and the bundle versions return the bare name even when a download is
    // registered.
    EXPECT_EQ(QfFileUtils::fullPathFromRelativePath("level.plist"), "/downloads/level.plist");
    EXPECT_EQ(QfFileUtils::fullPathFromRelativePath("bg.png"), "bg.png");
    EXPECT_EQ(QfFileUtils::fullBundlePathFromRelativePath("level.plist"), "level.plist");
    EXPECT_EQ(QfFileKit::getPathForResource("level.plist"), "/downloads/level.plist");
    EXPECT_EQ(QfFileKit::getBundlePathForResource("level.plist"), "level.plist");

    // A package copy of the webp makes the format switch as well.
    PackageManager::sharedManager()->setResourcePathForTesting("bg.webp", "/downloads/bg.webp");
    EXPECT_EQ(resolve("bg.png", 1), "/downloads/bg.webp");
}

TEST_F(FileLookupTest, SearchPathsAreTriedInOrder) {
    touch({"shared.txt"});
    const fs::path first = root() / "first";
    const fs::path second = root() / "second";
    writeFile(first / "shared.txt", "first");
    writeFile(second / "shared.txt", "second");
    writeFile(second / "ui/res-hd/button.png", "hd");
    utils->setSearchPaths({first.string(), second.string()});
    // A resolution folder goes between the file's own folder and its name: "ui/button.png" is
    // tried as "ui/res-hd/button.png" under each search path.
    utils->setSearchResolutionsOrder({"res-hd"});
    EXPECT_EQ(resolve("shared.txt", 1), first.string() + "/shared.txt");
    EXPECT_EQ(resolve("ui/button.png", 1), second.string() + "/ui/res-hd/button.png");
    utils->setSearchPaths({second.string()});
    EXPECT_EQ(resolve("shared.txt", 1), second.string() + "/shared.txt");
    // The package stays last.
    fs::remove(second / "shared.txt");
    EXPECT_EQ(resolve("shared.txt", 1), "assets/shared.txt");
}

TEST_F(FileLookupTest, ArchivePathsAreReturnedAsTheyAreAndRead) {
    const std::string archive = (root() / "extra.qfa").string();
    ASSERT_TRUE(qftools::writeQfaArchive(archive, {{"a.png", bytesOf("PNG bytes")}}, ""));
    // An archive name is the prefix, the path of the archive file, a slash and the name of the
    // entry inside.
    const std::string name = "qfa://" + archive + "/a.png";
    EXPECT_EQ(utils->fullPathForFilename(name), name);

    std::vector<unsigned char> buffer;
    EXPECT_EQ(utils->getContents(name, &buffer), FileUtils::Status::OK);
    EXPECT_EQ(buffer, bytesOf("PNG bytes"));
    EXPECT_TRUE(QfFileUtils::checkIfFileExistsInResource(name));
    EXPECT_FALSE(QfFileUtils::checkIfFileExistsInResource("qfa://" + archive + "/b.png"));
    // The status tells the two failures apart: an archive that opens but lacks the entry gives
    // ReadFailed, while a name leading to no archive, such as "extra.qfax" or one with no archive
    // path at all, gives OpenFailed.
    EXPECT_EQ(utils->getContents("qfa://" + archive + "/b.png", &buffer), FileUtils::Status::ReadFailed);
    EXPECT_EQ(utils->getContents("qfa://" + archive + "x/a.png", &buffer), FileUtils::Status::OpenFailed);
    EXPECT_EQ(utils->getContents("qfa://a.png", &buffer), FileUtils::Status::OpenFailed);

    // Only the prefix makes a name an archive path.
    EXPECT_EQ(utils->fullPathForFilename("dir/qfa://" + archive + "/a.png"), "");
    EXPECT_EQ(utils->getContents("dir/" + name, &buffer), FileUtils::Status::NotExists);
    // Done before TearDown deletes the archive along with the tree.
    QfAFile::closePath(archive);
}

TEST_F(FileLookupTest, MissesAreSearchedAgainAndHitsCached) {
    // The file appears only after two misses. Had either miss been cached, the lookup after
    // touch() would still return an empty path.
    EXPECT_EQ(utils->fullPathForFilename("late.png"), "");
    EXPECT_EQ(utils->fullPathForFilename("late.png"), "");
    touch({"late.png"});
    EXPECT_EQ(utils->fullPathForFilename("late.png"), "assets/late.png");
    // Cached under the stripped name: a variant appearing later is not seen until the purge.
    utils->setMaxTextureScale(2);
    touch({"late-hd.png"});
    EXPECT_EQ(utils->fullPathForFilename("late-hd.png"), "assets/late.png");
    utils->purgeCachedEntries();
    EXPECT_EQ(utils->fullPathForFilename("late.png"), "assets/late-hd.png");
    EXPECT_EQ(utils->fullPathForFilename(""), "");
    // An absolute path comes back unchanged without a check that the file exists.
    EXPECT_EQ(utils->fullPathForFilename("/abs/bg.png"), "/abs/bg.png");
}

TEST_F(FileLookupTest, ResolvedPathsReadBackThroughTheEngine) {
    touch({"bg.png", "bg-hd.png"});
    writeGameData({{"config.plist", bytesOf("<plist><dict><key>lives</key><integer>3</integer>"
                                            "<key>speed</key><real>1.5</real></dict></plist>")}});
    // No purge is needed here because no name has been resolved yet.
    utils->setMaxTextureScale(2);
    // The engine's image loader resolves, then reads the resolved path.
    const std::string path = utils->fullPathForFilename("bg.png");
    // Reading works with both forms: a path that is already resolved leads to the same file, and a
    // plain name is resolved on the way, so both return the text of the "-hd" file.
    EXPECT_EQ(utils->getStringFromFile(path), "bg-hd.png");
    EXPECT_EQ(utils->getStringFromFile("bg.png"), "bg-hd.png");

    const engine::ValueMap config = utils->getValueMapFromFile("config.plist");
    EXPECT_EQ(config.at("lives"), engine::Value(3));
    EXPECT_EQ(config.at("speed"), engine::Value(1.5));
    // A missing file is not reported as an error; the caller gets an empty string or an empty map.
    EXPECT_EQ(utils->getStringFromFile("missing.txt"), "");
    EXPECT_TRUE(utils->getValueMapFromFile("missing.plist").empty());
}

// Four threads resolve the same 16 names 50 times each, 3200 lookups in all, while the first
// thread purges the shared cache in rounds 0, 10, 20, 30 and 40. A lookup that runs into a purge
// must search again and reach the same path.
TEST_F(FileLookupTest, ConcurrentLookupsAgree) {
    std::vector<std::string> names;
    for (int i = 0; i < 16; ++i) {
        names.push_back("img" + std::to_string(i) + ".png");
        writeFile(assets() / ("img" + std::to_string(i) + "-hd.png"), "x");
    }
    // Set before the threads start, so the scale does not change during the lookups.
    utils->setMaxTextureScale(2);
    std::vector<std::thread> threads;
    // Each thread counts in its own element, which needs no lock, and the counts are read only
    // after every thread is joined.
    std::vector<int> wrong(4, 0);
    for (int t = 0; t < 4; ++t) {
        // The thread number is captured by value, because the loop variable changes while the
        // threads are already running.
        threads.emplace_back([&, t] {
            for (int round = 0; round < 50; ++round) {
                for (size_t i = 0; i < names.size(); ++i) {
                    const std::string expected = "assets/img" + std::to_string(i) + "-hd.png";
                    if (utils->fullPathForFilename(names[i]) != expected) ++wrong[t];
                }
                if (t == 0 && round % 10 == 0) utils->purgeCachedEntries();
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

TEST_F(FileLookupTest, NameTransformations) {
    // At most one suffix is removed, so "a-hd-xd.png" keeps its "-hd". A suffix in a folder name
    // is left alone, and a name made of nothing but the suffix becomes empty.
    const struct {
        const char *name, *stripped;
    } strips[] = {{"bg-hd.png", "bg.png"},
                  {"bg-xd.png", "bg.png"},
                  {"bg.png", "bg.png"},
                  {"icon-xd", "icon"},
                  {"a-hd-xd.png", "a-hd.png"},
                  {"a-hd.b-hd", "a-hd.b-hd"},
                  {"-hd", ""},
                  {"bg-hdx.png", "bg-hdx.png"},
                  {"dir-hd/bg.png", "dir-hd/bg.png"}};
    for (const auto& c : strips)
        EXPECT_EQ(QfFileUtils::removeResSuffixFromFile(c.name), c.stripped) << c.name;

    // The switch depends on a webp that really exists: "other.png" has none and stays. It applies
    // to lower-case png, jpg and jpeg, so "pic.PNG" and "pic.gif" stay although "pic.webp" is
    // there.
    touch({"pic.webp", "pic.gif"});
    const struct {
        const char *name, *chosen;
    } images[] = {{"pic.png", "pic.webp"}, {"pic.jpg", "pic.webp"},   {"pic.jpeg", "pic.webp"},
                  {"pic.PNG", "pic.PNG"},  {"pic.gif", "pic.gif"},    {"pic.webp", "pic.webp"},
                  {"pic", "pic"},          {"other.png", "other.png"}};
    for (const auto& c : images) EXPECT_EQ(QfFileUtils::autoImageExtension(c.name), c.chosen) << c.name;

    // One trailing slash is dropped before the last part is taken: "a/b/" becomes "a/b" and gives
    // "b", while "a//" becomes "a/" and gives an empty name.
    const struct {
        const char *path, *last;
    } paths[] = {{"a/b/c.png", "c.png"}, {"a/b/", "b"}, {"c.png", "c.png"}, {"/", ""}, {"", ""}, {"a//", ""}};
    for (const auto& c : paths) {
        EXPECT_EQ(QfFileUtils::getFileNameFromPath(c.path), c.last) << c.path;
        EXPECT_EQ(QfFileKit::getLastPathComponent(c.path), c.last) << c.path;
    }
}

TEST_F(FileLookupTest, ExistenceChecksWithoutJava) {
    // Stays in force until the test ends, so every check below has to manage without Java.
    qftest::NoJvmScope noJvm;
    touch({"in-package.txt"});
    writeGameData({{"in-archive.txt", bytesOf("A")}});
    writeFile(root() / "on-disk.txt", "x");

    // Relative names are looked up in the data archive and the application package, which needs no
    // Java.
    EXPECT_TRUE(QfFileUtils::checkIfFileExistsInDevice("in-archive.txt"));
    EXPECT_TRUE(QfFileUtils::checkIfFileExistsInDevice("in-package.txt"));
    EXPECT_FALSE(QfFileUtils::checkIfFileExistsInDevice("missing.txt"));
    EXPECT_FALSE(QfFileUtils::checkIfFileExistsInDevice(""));
    // Absolute paths are Java's to answer.
    EXPECT_FALSE(QfFileUtils::checkIfFileExistsInDevice((root() / "on-disk.txt").string()));
    EXPECT_TRUE(QfFileUtils::checkIfFileExistsInResource("in-package.txt"));
    EXPECT_TRUE(QfFileKit::checkFileExistsForResource("in-archive.txt"));
    EXPECT_TRUE(QfFileKit::checkFileExists("in-package.txt"));
    EXPECT_FALSE(QfFileKit::checkFileExists(nullptr));
    // The download folder is known only through Java, so its path is empty here and nothing can be
    // found in it.
    EXPECT_EQ(QfFileUtils::DownloadDataPathFromRelativePath("a.png"), "");
    EXPECT_EQ(QfFileKit::getPathForDownloadData("a.png"), "");
    EXPECT_FALSE(QfFileUtils::checkIfFileExistsInCacheData("a.png"));
    EXPECT_FALSE(QfFileKit::checkFileExistsForCacheData("a.png"));

    // The path is given without a trailing slash and gets one, so a file name can be appended
    // directly.
    utils->setWritablePath((root() / "saves").string());
    EXPECT_EQ(QfFileUtils::getWritablePath(), (root() / "saves").string() + "/");
    EXPECT_EQ(QfFileKit::getPathForSavedData("slot1.sav"), (root() / "saves/slot1.sav").string());
    writeFile(root() / "saves/slot1.sav", "x");
    // The file is really on disk, but the check on its absolute path goes to Java, so the answer
    // is false.
    EXPECT_FALSE(QfFileKit::checkFileExistsForSavedData("slot1.sav"));
}

TEST_F(FileLookupTest, ExistenceChecksThroughJava) {
    QFTEST_REQUIRE_JVM();
    const fs::path downloads = root() / "downloads";
    // Java learns the download folder from this property, so it must be set before the lookups
    // below.
    qftest::JavaProperty downloadDir("qf.download.dir", downloads.string());
    writeFile(downloads / "pack/a.png", "x");
    utils->setWritablePath((root() / "saves").string());
    writeFile(root() / "saves/slot1.sav", "x");

    EXPECT_EQ(QfFileUtils::DownloadDataPathFromRelativePath("pack/a.png"),
              downloads.string() + "/pack/a.png");
    // An empty name gives the folder itself, with no slash added.
    EXPECT_EQ(QfFileUtils::DownloadDataPathFromRelativePath(""), downloads.string());
    EXPECT_TRUE(QfFileUtils::checkIfFileExistsInCacheData("pack/a.png"));
    EXPECT_FALSE(QfFileUtils::checkIfFileExistsInCacheData("pack/b.png"));
    EXPECT_TRUE(QfFileUtils::checkIfFileExistsInSavedData("slot1.sav"));
    EXPECT_FALSE(QfFileKit::checkFileExistsForSavedData("slot2.sav"));
    // With Java present, an absolute path gets a real answer, unlike in the test above.
    EXPECT_TRUE(QfFileKit::checkFileExists((root() / "saves/slot1.sav").c_str()));
}

// --- copyFile ---

class CopyFileTest : public ::testing::Test {
  protected:
    // The copy works on plain paths, so this fixture needs only an empty folder of its own and no
    // asset root or file utility.
    void SetUp() override {
        _root =
            fs::path(testing::TempDir()) / ("qf_copy_" + std::to_string(::getpid()) + "_" +
                                            testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(_root);
        fs::create_directories(_root);
    }
    void TearDown() override { fs::remove_all(_root); }
    std::string path(const char* name) const { return (_root / name).string(); }
    // Nothing but the named files: no temporary left behind.
    std::vector<std::string> names() const {
        // Folders are listed as well as files. Directory iteration has no fixed order, so the
        // names are sorted to make them comparable.
        std::vector<std::string> out;
        for (const auto& entry : fs::directory_iterator(_root)) out.push_back(entry.path().filename());
        std::sort(out.begin(), out.end());
        return out;
    }

  private:
    fs::path _root;
};

TEST_F(CopyFileTest, CopiesWholeFilesOverTheTarget) {
    std::string content;
    // Steps of 7 run through all 256 byte values, zero included, so a copy that treated the data
    // as text or stopped at a zero byte would differ.
    for (int i = 0; i < 1500; ++i) content.push_back(static_cast<char>(i * 7));
    writeFile(path("from.bin"), content);
    // The old target is longer than the source, 5000 bytes against 1500, so any part of it left at
    // the end would show.
    writeFile(path("to.bin"), std::string(5000, 'o'));
    EXPECT_TRUE(QfFileKit::copyFile(path("from.bin").c_str(), path("to.bin").c_str()));
    EXPECT_EQ(readFile(path("to.bin")), content);
    EXPECT_TRUE(QfFileKit::copyFile(path("from.bin").c_str(), path("new.bin").c_str()));
    EXPECT_EQ(readFile(path("new.bin")), content);
    writeFile(path("empty"), "");
    // An empty source is still a successful copy and must empty the target.
    EXPECT_TRUE(QfFileKit::copyFile(path("empty").c_str(), path("to.bin").c_str()));
    EXPECT_EQ(fs::file_size(path("to.bin")), 0u);
    EXPECT_EQ(names(), (std::vector<std::string>{"empty", "from.bin", "new.bin", "to.bin"}));
}

TEST_F(CopyFileTest, FailuresLeaveTheTargetAndReportFalse) {
    writeFile(path("to.bin"), "old");
    fs::create_directories(path("folder"));
    // Missing source; a source that cannot be read (a folder opens but fails to read); a target folder
    // that does not exist; no names.
    EXPECT_FALSE(QfFileKit::copyFile(path("missing").c_str(), path("to.bin").c_str()));
    EXPECT_FALSE(QfFileKit::copyFile(path("folder").c_str(), path("to.bin").c_str()));
    EXPECT_FALSE(QfFileKit::copyFile(path("to.bin").c_str(), path("no/such/dir/x").c_str()));
    EXPECT_FALSE(QfFileKit::copyFile(nullptr, path("to.bin").c_str()));
    EXPECT_FALSE(QfFileKit::copyFile(path("to.bin").c_str(), nullptr));
    // Checked once after all five failures: the target keeps its old content, and neither a new
    // file nor a temporary is left in the folder.
    EXPECT_EQ(readFile(path("to.bin")), "old");
    EXPECT_EQ(names(), (std::vector<std::string>{"folder", "to.bin"}));
}

}  // namespace
