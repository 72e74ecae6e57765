// The engine's file utility: search paths inside the asset manager's root, the path cache, reads and
// their statuses, the property-list reader, the writable folder and replacing writes.
#include "engine/file_utils.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ndk/asset_manager.h"
#include "support/env_var.h"
#include "support/shared_state.h"

using engine::FileUtils;
using engine::Value;
using engine::ValueMap;
namespace fs = std::filesystem;

namespace {

// Creates the missing parent folders first, since opening a stream does not. Binary mode keeps
// every byte as given, including the zero byte one test relies on.
void writeFile(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

// Gives each test a folder tree of its own: "assets" below it serves as the resource root, and
// files placed beside "assets" stand for loose files reached by absolute path.
class FileUtilsTest : public qftest::SharedStateTest {
  protected:
    void SetUp() override {
        SharedStateTest::SetUp();
        // The process id and the test name keep tests that run at the same time out of each
        // other's folders.
        _root =
            fs::path(testing::TempDir()) / ("qf_file_utils_" + std::to_string(::getpid()) + "_" +
                                            testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an aborted earlier run with the same name may have left.
        fs::remove_all(_root);
        fs::create_directories(assets());
        // A failure here ends SetUp and makes gtest skip the test body, so no test runs with a
        // null files pointer.
        ASSERT_TRUE(ndk::AssetManager::setRoot(assets().string()));
        files = FileUtils::getInstance();
    }
    void TearDown() override {
        SharedStateTest::TearDown();
        fs::remove_all(_root);
    }

    fs::path assets() const { return _root / "assets"; }
    fs::path root() const { return _root; }
    // Lists one level only and in no defined order, so callers compare whole lists only where a
    // single entry is expected, and otherwise check the size.
    std::vector<std::string> leftovers(const fs::path& folder) const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
        return names;
    }

    FileUtils* files = nullptr;

  private:
    fs::path _root;
};

TEST_F(FileUtilsTest, SearchPathsLieInsideTheResourceRootAndKeepIt) {
    EXPECT_EQ(files->getSearchPaths(), std::vector<std::string>{"assets/"});
    EXPECT_EQ(files->getSearchResolutionsOrder(), std::vector<std::string>{""});

    // Relative paths move below "assets/", absolute ones stay, and each gets a closing slash.
    // "rel" and "rel/" thus become the same path and appear once, while "assets/" is appended
    // although it was not passed.
    files->setSearchPaths({"/abs/dir", "rel", "rel/"});
    EXPECT_EQ(files->getSearchPaths(), (std::vector<std::string>{"/abs/dir/", "assets/rel/", "assets/"}));
    files->addSearchPath("front", true);
    // Compared after the slash is added, so it matches "/abs/dir/" and the existing entry keeps
    // its place.
    files->addSearchPath("/abs/dir");  // already there
    EXPECT_EQ(files->getSearchPaths(),
              (std::vector<std::string>{"assets/front/", "/abs/dir/", "assets/rel/", "assets/"}));

    // The empty entry means no subfolder and therefore gets no slash.
    files->setSearchResolutionsOrder({"res-hd", ""});
    EXPECT_EQ(files->getSearchResolutionsOrder(), (std::vector<std::string>{"res-hd/", ""}));
}

TEST_F(FileUtilsTest, ResolvesBySearchPathThenResolutionFolder) {
    writeFile(assets() / "ui/x.png", "plain");
    writeFile(assets() / "ui/res-hd/x.png", "hd");
    writeFile(root() / "extra/ui/x.png", "extra");
    writeFile(root() / "extra/only.txt", "only");

    EXPECT_EQ(files->fullPathForFilename("ui/x.png"), "assets/ui/x.png");
    // The resolution folder goes between the folder and the file name: "ui/x.png" is tried as
    // "ui/res-hd/x.png".
    files->setSearchResolutionsOrder({"res-hd"});
    EXPECT_EQ(files->fullPathForFilename("ui/x.png"), "assets/ui/res-hd/x.png");

    // A search path in front wins over the package; the resolution folders are tried within each path.
    const std::string extra = (root() / "extra").string();
    files->addSearchPath(extra, true);
    // This folder has no res-hd copy, yet its plain file beats the package's res-hd one, because
    // each search path is tried completely before the next.
    EXPECT_EQ(files->fullPathForFilename("ui/x.png"), extra + "/ui/x.png");
    EXPECT_EQ(files->fullPathForFilename("only.txt"), extra + "/only.txt");

    // Final paths come back as they are, existing or not.
    EXPECT_EQ(files->fullPathForFilename("/no/such/file"), "/no/such/file");
    // A name that already starts with the resource root counts as final and is not prefixed a
    // second time.
    EXPECT_EQ(files->fullPathForFilename("assets/ui/x.png"), "assets/ui/x.png");
    // An empty string is the answer for not found, and an empty name gets it as well.
    EXPECT_EQ(files->fullPathForFilename("missing.png"), "");
    EXPECT_EQ(files->fullPathForFilename(""), "");
}

TEST_F(FileUtilsTest, CacheHoldsHitsUntilPurged) {
    writeFile(assets() / "a.txt", "a");
    EXPECT_EQ(files->fullPathForFilename("a.txt"), "assets/a.txt");
    fs::remove(assets() / "a.txt");
    // The file is gone, but the cached answer is returned without a look at the disk. Code that
    // deletes or moves files must purge the cache to see the change.
    EXPECT_EQ(files->fullPathForFilename("a.txt"), "assets/a.txt");
    files->purgeCachedEntries();
    EXPECT_EQ(files->fullPathForFilename("a.txt"), "");
    // A miss is not cached: the file is found once it appears.
    writeFile(assets() / "a.txt", "a");
    EXPECT_EQ(files->fullPathForFilename("a.txt"), "assets/a.txt");
}

TEST_F(FileUtilsTest, ReadsAssetsAndFilesWithTheirStatuses) {
    // The explicit length is needed because a plain literal would end at the zero byte and give
    // one character instead of three.
    writeFile(assets() / "data/a.bin", std::string("x\0y", 3));
    writeFile(root() / "loose.txt", "loose");
    writeFile(assets() / "empty.txt", "");
    fs::create_directories(root() / "folder");

    // Filled beforehand to show that a read replaces the old contents and does not append to them.
    std::vector<unsigned char> buffer{9, 9};
    EXPECT_EQ(files->getContents("data/a.bin", &buffer), FileUtils::Status::OK);
    EXPECT_EQ(buffer, (std::vector<unsigned char>{'x', 0, 'y'}));
    EXPECT_EQ(files->getStringFromFile((root() / "loose.txt").string()), "loose");
    EXPECT_EQ(files->getFileSize("data/a.bin"), 3);
    EXPECT_EQ(files->getFileSize((root() / "loose.txt").string()), 5);
    EXPECT_EQ(files->getFileSize("nothing"), -1);
    EXPECT_TRUE(files->isFileExist("data/a.bin"));
    EXPECT_TRUE(files->isFileExist("assets/data/a.bin"));
    EXPECT_FALSE(files->isFileExist("data"));

    // A failed read empties the buffer too, so the three bytes from the first read cannot be
    // mistaken for a result.
    EXPECT_EQ(files->getContents("missing", &buffer), FileUtils::Status::NotExists);
    EXPECT_TRUE(buffer.empty());
    // The absolute path is final and the folder exists, but a folder is not a readable file and is
    // reported like a missing one.
    EXPECT_EQ(files->getContents((root() / "folder").string(), &buffer), FileUtils::Status::NotExists);
    // Only the status tells an empty file from a missing one: getContents() says OK here, while
    // getDataFromFile() gives null data for both.
    EXPECT_EQ(files->getContents("empty.txt", &buffer), FileUtils::Status::OK);
    EXPECT_TRUE(files->getDataFromFile("empty.txt").isNull());
    EXPECT_TRUE(files->getDataFromFile("missing").isNull());

    // Without an asset root, a path below "assets/" cannot be looked up at all, which has a status
    // different from a missing file.
    ndk::AssetManager::reset();
    EXPECT_EQ(files->getContents("assets/data/a.bin", &buffer), FileUtils::Status::NotInitialized);
}

TEST_F(FileUtilsTest, ReadsXmlPropertyListsIntoValues) {
    writeFile(assets() / "list.plist", R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
  <key>name</key><string> Nefer &amp; Ka </string>
  <key>count</key><integer>-42</integer>
  <key>huge</key><integer>99999999999</integer>
  <key>ratio</key><real>0.25</real>
  <key>on</key><true/>
  <key>off</key><false/>
  <key>when</key><date>2014-01-02T03:04:05Z</date>
  <key>empty</key><string></string>
  <key>dangling</key>
  <key>frames</key>
  <array>
    <dict><key>x</key><integer>1</integer></dict>
    <string>two</string>
    <array/>
  </array>
</dict>
</plist>)");

    const ValueMap map = files->getValueMapFromFile("list.plist");
    // The entity is decoded and the blanks around the text are kept.
    EXPECT_EQ(map.at("name"), Value(" Nefer & Ka "));
    EXPECT_EQ(map.at("count"), Value(-42));
    // 99999999999 does not fit an int and is clamped to the largest one instead of wrapping.
    EXPECT_EQ(map.at("huge"), Value(INT_MAX));
    EXPECT_EQ(map.at("ratio"), Value(0.25));
    EXPECT_EQ(map.at("on"), Value(true));
    EXPECT_EQ(map.at("off"), Value(false));
    // Dates have no value type of their own here and arrive as their text.
    EXPECT_EQ(map.at("when"), Value("2014-01-02T03:04:05Z"));
    EXPECT_EQ(map.at("empty"), Value(""));
    // This key is followed by another key instead of a value. It is dropped, and "frames" after it
    // still gets its own array.
    EXPECT_EQ(map.count("dangling"), 0u);
    // A reference into the map, valid only as long as the map lives.
    const engine::ValueVector& frames = map.at("frames").asValueVector();
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].asValueMap().at("x"), Value(1));
    EXPECT_EQ(frames[1], Value("two"));
    EXPECT_EQ(frames[2].getType(), Value::Type::VECTOR);

    // A list whose root is an array, a cut-off one, plain text and empty input all give an empty
    // map, so callers cannot tell these apart from an empty dictionary.
    for (const char* text :
         {"<plist><array><string>a</string></array></plist>", "<plist><dict>", "not xml", ""}) {
        EXPECT_TRUE(files->getValueMapFromData(text, std::strlen(text)).empty()) << text;
    }
    EXPECT_TRUE(files->getValueMapFromFile("missing.plist").empty());

    // Nesting far beyond any real list is cut off, not recursed into without bound.
    std::string deep = "<plist><dict>";
    for (int i = 0; i < 5000; ++i) deep += "<key>k</key><dict>";
    for (int i = 0; i < 5000; ++i) deep += "</dict>";
    deep += "</dict></plist>";
    // The 5000 levels only have to be survived; what the resulting map holds is left open.
    EXPECT_NO_FATAL_FAILURE(files->getValueMapFromData(deep.data(), deep.size()));
}

TEST_F(FileUtilsTest, WritableFolderDefaultsBelowXdgDataHomeAndIsCreated) {
    {
        qftest::EnvVar xdg("XDG_DATA_HOME", (root() / "xdg").c_str());
        // An empty path asks for the default, which is built from XDG_DATA_HOME and the
        // application's folder name.
        files->setWritablePath("");
        const std::string writable = files->getWritablePath();
        EXPECT_EQ(writable, (root() / "xdg").string() + "/QfPortableGameClient/");
        // Nothing in the test creates this folder, so it must come from the utility.
        EXPECT_TRUE(fs::is_directory(writable));
    }

    files->setWritablePath((root() / "saves").string());
    EXPECT_EQ(files->getWritablePath(), (root() / "saves").string() + "/");
    EXPECT_TRUE(fs::is_directory(root() / "saves"));
}

TEST_F(FileUtilsTest, WritesReplaceWholeFilesAndFolderOperationsWork) {
    const fs::path folder = root() / "out/nested";
    ASSERT_TRUE(files->createDirectory(folder.string()));
    EXPECT_TRUE(files->isDirectoryExist(folder.string()));
    const std::string path = (folder / "save.txt").string();

    ASSERT_TRUE(files->writeStringToFile("a much longer first version", path));
    // Shorter than the first text on purpose: written over the old bytes without cutting the file,
    // it would read back as "shorth longer first version".
    ASSERT_TRUE(files->writeStringToFile("short", path));
    EXPECT_EQ(files->getStringFromFile(path), "short");
    ASSERT_TRUE(files->writeDataToFile(engine::Data(reinterpret_cast<const unsigned char*>("xyz"), 3), path));
    EXPECT_EQ(files->getStringFromFile(path), "xyz");
    // Three writes leave one entry, so no helper file stays behind in the folder.
    EXPECT_EQ(leftovers(folder), std::vector<std::string>{"save.txt"});

    // Writing does not create missing folders, and a path that ends in a slash names no file; both
    // are refused.
    EXPECT_FALSE(files->writeStringToFile("x", (root() / "no/such/folder/f.txt").string()));
    EXPECT_FALSE(files->writeStringToFile("x", folder.string() + "/"));

    // This form takes the folder and two names, the other one two full paths. The second rename
    // fails because "save.txt" has already been renamed away.
    EXPECT_TRUE(files->renameFile(folder.string(), "save.txt", "renamed.txt"));
    EXPECT_EQ(files->getStringFromFile((folder / "renamed.txt").string()), "xyz");
    EXPECT_FALSE(files->renameFile((folder / "save.txt").string(), (folder / "again.txt").string()));
    EXPECT_TRUE(files->removeFile((folder / "renamed.txt").string()));
    EXPECT_FALSE(files->removeFile((folder / "renamed.txt").string()));

    writeFile(folder / "deeper/f.txt", "f");
    // Removes the whole tree, including the nested file just written. A second call finds nothing
    // and reports false, as removeFile() does above.
    EXPECT_TRUE(files->removeDirectory((root() / "out").string()));
    EXPECT_FALSE(fs::exists(root() / "out"));
    EXPECT_FALSE(files->removeDirectory((root() / "out").string()));
}

// A replacing write that fails part-way (here the file-size limit stops it after a few bytes), a writer
// dropped before commit() and a commit whose rename fails all leave the old file whole and nothing beside
// it. A write in place would have left the old file cut to the bytes that got through.
TEST_F(FileUtilsTest, FailedReplacingWritesLeaveTheOldFileWhole) {
    const fs::path folder = root() / "out";
    ASSERT_TRUE(files->createDirectory(folder.string()));
    const std::string path = (folder / "save.dat").string();
    const std::string old = "the old bytes, all of them";
    ASSERT_TRUE(engine::writeFileReplacing(path, old.data(), old.size()));
    const std::vector<std::string> justTheFile{"save.dat"};

    const std::string fresh(4096, 'n');
    struct rlimit saved;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // A copy with only the soft limit changed. The hard limit stays as it was, so the process may
    // raise the soft one again afterwards.
    struct rlimit small = saved;
    small.rlim_cur = 8;
    // Past the limit a write fails with EFBIG instead of the signal ending the process.
    void (*previous)(int) = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The results are stored and checked only after the limit and the signal handler are restored,
    // since a failure report written to a file could itself be cut at 8 bytes.
    const bool wroteDirectly = engine::writeFileReplacing(path, fresh.data(), fresh.size());
    const bool wroteThroughUtils = files->writeStringToFile(fresh, path);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_FALSE(wroteDirectly);
    EXPECT_FALSE(wroteThroughUtils);
    EXPECT_EQ(files->getStringFromFile(path), old);
    EXPECT_EQ(leftovers(folder), justTheFile);

    {
        // Leaving this block destroys the writer without a commit, which discards its new file and
        // leaves the old one untouched.
        engine::ReplacingFileWriter writer(path);
        ASSERT_TRUE(writer.isOpen());
        EXPECT_TRUE(writer.write("half", 4));
        EXPECT_EQ(leftovers(folder).size(), 2u) << "the new bytes go to a file of their own";
    }
    EXPECT_EQ(files->getStringFromFile(path), old);
    EXPECT_EQ(leftovers(folder), justTheFile);

    // A folder with a file in it cannot be renamed over.
    writeFile(folder / "taken/inside.txt", "inside");
    // Here the bytes are written in full and the final rename fails, so the cleanup after a failed
    // commit is what gets tested.
    EXPECT_FALSE(engine::writeFileReplacing((folder / "taken").string(), "x", 1));
    EXPECT_EQ(files->getStringFromFile((folder / "taken/inside.txt").string()), "inside");
    // The two entries are "save.dat" and "taken".
    EXPECT_EQ(leftovers(folder).size(), 2u) << "no new file is left behind";

    engine::ReplacingFileWriter writer(path);
    EXPECT_TRUE(writer.write("new", 3));
    // The commit puts the new bytes in place of the old file and closes the writer for good: a
    // second commit and a later write both return false.
    EXPECT_TRUE(writer.commit());
    EXPECT_FALSE(writer.commit()) << "a writer commits once";
    EXPECT_FALSE(writer.write("more", 4));
    EXPECT_EQ(files->getStringFromFile(path), "new");
}

TEST_F(FileUtilsTest, DelegateReplacesTheCurrentUtilityAndOwnsIt) {
    // Counts its destructions and marks every resolved name, which shows who owns the utility and
    // whether reads use the override.
    struct Counting : FileUtils {
        explicit Counting(int* destroyed) : destroyed(destroyed) {}
        ~Counting() override { ++*destroyed; }
        std::string fullPathForFilename(const std::string& name) const override { return "counted/" + name; }
        // Points at a local of the test, so both instances must be destroyed before the test
        // returns.
        int* destroyed;
    };
    int destroyed = 0;
    auto* first = new Counting(&destroyed);
    // Ownership passes to FileUtils here; the test must not delete the object itself.
    FileUtils::setDelegate(first);
    EXPECT_EQ(FileUtils::getInstance(), first);
    // The engine's reads go through the delegate's resolution.
    std::vector<unsigned char> buffer;
    // The override turns "x" into "counted/x", which does not exist, hence NotExists.
    EXPECT_EQ(FileUtils::getInstance()->getContents("x", &buffer), FileUtils::Status::NotExists);
    EXPECT_EQ(FileUtils::getInstance()->fullPathForFilename("x"), "counted/x");

    // The writable folder the application set stays with the utility that takes its place.
    first->setWritablePath((assets().parent_path() / "saves").string());
    // Deletes the first utility, so its pointer is invalid from here on. The new one was never
    // given a writable path and must have received it from its predecessor.
    FileUtils::setDelegate(new Counting(&destroyed));
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(FileUtils::getInstance()->getWritablePath(), (assets().parent_path() / "saves").string() + "/");
    FileUtils::destroyInstance();
    EXPECT_EQ(destroyed, 2);
    // After destruction the next call creates a fresh utility.
    EXPECT_NE(FileUtils::getInstance(), nullptr);
}

}  // namespace
