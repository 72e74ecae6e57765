// Property lists read from real files through the system's file lookup: the parser's file entry points, the
// JSON document reader, and the cache with its package overlay, removal and thread use.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "engine/autorelease_pool.h"
#include "engine/file_utils.h"
#include "foundation/PlistManager.h"
#include "foundation/PlistParser.h"
#include "foundation/QfAFile.h"
#include "foundation/QfFileUtils.h"
#include "foundation/QfJSONKit.h"
#include "foundation/QfMapKit.h"
#include "ndk/asset_manager.h"
#include "net/PackageManager.h"
#include "support/jvm.h"
#include "support/shared_state.h"

namespace fs = std::filesystem;

namespace {

void writeFile(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

std::string plist(const std::string& pairs) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" + pairs +
           "</dict></plist>";
}

std::string entry(const char* key, const char* value) {
    return std::string("<key>") + key + "</key><string>" + value + "</string>";
}

// Counts the calls that reach the overridable path lookup, to see which operations go through it.
class CountingPlistManager : public PlistManager {
  public:
    QfMap* getPlistForPath(const char* path, bool reload = false) override {
        paths.push_back(path ? path : "<null>");
        return PlistManager::getPlistForPath(path, reload);
    }
    std::vector<std::string> paths;
};

class PlistFilesTest : public qftest::SharedStateTest {
  protected:
    void SetUp() override {
        SharedStateTest::SetUp();
        _root =
            fs::path(testing::TempDir()) / ("qf_plist_" + std::to_string(::getpid()) + "_" +
                                            testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(_root);
        fs::create_directories(assets());
        ASSERT_TRUE(ndk::AssetManager::setRoot(assets().string()));
        ASSERT_NE(QfFileUtils::getInstance(), nullptr);
        manager = qfCreateInstance<CountingPlistManager>();
        ASSERT_NE(manager, nullptr);
        manager->retain();
    }
    void TearDown() override {
        if (manager) manager->release();
        SharedStateTest::TearDown();
        fs::remove_all(_root);
    }

    fs::path assets() const { return _root / "assets"; }
    fs::path root() const { return _root; }
    void resource(const char* name, const std::string& content) { writeFile(assets() / name, content); }
    // A downloaded package's copy of the resource name.
    void package(const char* name, const std::string& content) {
        const fs::path path = _root / "packages" / name;
        writeFile(path, content);
        PackageManager::sharedManager()->setResourcePathForTesting(name, path.string());
    }

    CountingPlistManager* manager = nullptr;

  private:
    fs::path _root;
};

}  // namespace

TEST_F(PlistFilesTest, ParserAndJSONKitReadThroughTheFileLookup) {
    resource("design.plist", plist(entry("a", "1")));
    resource("empty.plist", "");
    resource("config.json", R"({"version": 3})");
    resource("bad.json", R"({"version": )");

    QfMap* map = PlistParser::mapWithContentsOfFile("design.plist");
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->getReferenceCount(), 1u);  // the caller's, not autoreleased
    EXPECT_FALSE(engine::PoolManager::getInstance()->isObjectInPools(map));
    EXPECT_EQ(QfMapKit::getString(map, "a"), "1");
    map->release();
    for (const char* name : {"missing.plist", "empty.plist", ""})
        EXPECT_EQ(PlistParser::mapWithContentsOfFile(name), nullptr) << name;

    // A package copy takes the place of the resource.
    package("design.plist", plist(entry("a", "package")));
    map = PlistParser::mapWithContentsOfFile("design.plist");
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(QfMapKit::getString(map, "a"), "package");
    map->release();

    rapidjson::Document doc = QfJSONKit::parseDocument("config.json");
    EXPECT_EQ(QfJSONKit::Map::getInt(doc, "version", 0), 3);
    for (const char* name : {"missing.json", "bad.json", ""})
        EXPECT_TRUE(QfJSONKit::parseDocument(name).IsNull());
}

// A binary list whose top object is an array holds no dictionary for the manager: its getters give null and
// cache nothing, where the first dictionary inside the array used to be handed out as the list.
TEST_F(PlistFilesTest, BinaryListWithAnArrayRootIsNoDictionary) {
    const std::string here = __FILE__;
    std::ifstream in(here.substr(0, here.find_last_of('/')) + "/../fixtures/plist/top_array.bplist",
                     std::ios::binary);
    resource("list.plist", std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));

    engine::Ref* root = PlistParser::rootWithContentsOfFile("list.plist");
    ASSERT_NE(dynamic_cast<QfVector*>(root), nullptr);
    EXPECT_EQ(root->getReferenceCount(), 1u);  // the caller's
    root->release();
    EXPECT_EQ(PlistParser::mapWithContentsOfFile("list.plist"), nullptr);
    EXPECT_EQ(manager->getPlistForResource("list.plist"), nullptr);
    EXPECT_EQ(manager->getPlistForPath("list.plist"), nullptr);
}

TEST_F(PlistFilesTest, CachesByPathUntilReloadedOrRemoved) {
    resource("design.plist", plist(entry("v", "1")));
    QfMap* first = manager->getPlistForPath("design.plist");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(manager->getPlistForPath("design.plist"), first);

    resource("design.plist", plist(entry("v", "2")));
    EXPECT_EQ(QfMapKit::getString(manager->getPlistForPath("design.plist"), "v"), "1");
    QfMap* reloaded = manager->getPlistForPath("design.plist", true);
    ASSERT_NE(reloaded, nullptr);
    EXPECT_EQ(QfMapKit::getString(reloaded, "v"), "2");
    // The replaced tree is still valid for whoever got it in this frame.
    EXPECT_EQ(QfMapKit::getString(first, "v"), "1");

    // A failed reload keeps what was cached.
    resource("design.plist", "<plist><dict>");
    EXPECT_EQ(manager->getPlistForPath("design.plist", true), nullptr);
    EXPECT_EQ(manager->getPlistForPath("design.plist"), reloaded);

    resource("design.plist", plist(entry("v", "3")));
    manager->removePlistForPath("design.plist");
    EXPECT_EQ(QfMapKit::getString(manager->getPlistForPath("design.plist"), "v"), "3");
    resource("design.plist", plist(entry("v", "4")));
    manager->removePlistForResource("design.plist");
    EXPECT_EQ(QfMapKit::getString(manager->getPlistForPath("design.plist"), "v"), "4");
    resource("design.plist", plist(entry("v", "5")));
    manager->removeAllPlist();
    EXPECT_EQ(QfMapKit::getString(manager->getPlistForPath("design.plist"), "v"), "5");

    // Once the frame's pool drains, the cache holds the only reference.
    QfMap* cached = manager->getPlistForPath("design.plist");
    pool.clear();
    EXPECT_EQ(cached->getReferenceCount(), 1u);

    for (auto* call : {+[](PlistManager* m) { return m->getPlistForPath(nullptr); },
                       +[](PlistManager* m) { return m->getPlistForResource(nullptr); },
                       +[](PlistManager* m) { return m->getUpdatedPlistForResource(nullptr); },
                       +[](PlistManager* m) { return m->getPlistForSavedData(nullptr); }}) {
        EXPECT_EQ(call(manager), nullptr);
    }
    manager->removePlistForPath(nullptr);
    manager->removePlistForResource(nullptr);
    manager->removePlistForSavedData(nullptr);
}

TEST_F(PlistFilesTest, ResourceLookupPrefersTheWholePackageCopy) {
    resource("design.plist", plist(entry("a", "1") + entry("b", "2")));
    QfMap* own = manager->getPlistForResource("design.plist");
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(QfMapKit::getString(own, "b"), "2");

    package("design.plist", plist(entry("a", "9")));
    QfMap* packaged = manager->getPlistForResource("design.plist");
    ASSERT_NE(packaged, nullptr);
    EXPECT_EQ(packaged->size(), 1u);
    EXPECT_EQ(QfMapKit::getString(packaged, "a"), "9");

    package("only-in-package.plist", plist(entry("p", "1")));
    EXPECT_EQ(QfMapKit::getString(manager->getPlistForResource("only-in-package.plist"), "p"), "1");

    // Neither a resource nor a package's: no lookup at all reaches the cache.
    manager->paths.clear();
    EXPECT_EQ(manager->getPlistForResource("nowhere.plist"), nullptr);
    EXPECT_TRUE(manager->paths.empty());
}

TEST_F(PlistFilesTest, UpdatedResourceLaysThePackageKeysOverTheResourceCopy) {
    // The system's file utility finds a package's copy first for every relative name, the bundle path
    // included; the engine's own reads the application's copy there, which the overlay needs.
    engine::FileUtils::destroyInstance();
    resource("design.plist", plist(entry("a", "1") + entry("b", "2")));
    package("design.plist", plist(entry("a", "9") + entry("c", "3")));
    QfMap* merged = manager->getUpdatedPlistForResource("design.plist");
    ASSERT_NE(merged, nullptr);
    EXPECT_EQ(merged->size(), 3u);
    EXPECT_EQ(QfMapKit::getString(merged, "a"), "9");
    EXPECT_EQ(QfMapKit::getString(merged, "b"), "2");
    EXPECT_EQ(QfMapKit::getString(merged, "c"), "3");
    // The overlay stays in the cache under the bundle path.
    EXPECT_EQ(manager->getPlistForPath("design.plist"), merged);
    EXPECT_EQ(manager->getUpdatedPlistForResource("design.plist"), merged);

    // One copy alone is returned as it is; an unreadable package copy leaves the resource copy.
    resource("own.plist", plist(entry("o", "1")));
    EXPECT_EQ(QfMapKit::getString(manager->getUpdatedPlistForResource("own.plist"), "o"), "1");
    package("pkg.plist", plist(entry("p", "1")));
    EXPECT_EQ(QfMapKit::getString(manager->getUpdatedPlistForResource("pkg.plist"), "p"), "1");
    resource("broken-pkg.plist", plist(entry("r", "1")));
    package("broken-pkg.plist", "<plist><dict>");
    EXPECT_EQ(QfMapKit::getString(manager->getUpdatedPlistForResource("broken-pkg.plist"), "r"), "1");
    EXPECT_EQ(manager->getUpdatedPlistForResource("nowhere.plist"), nullptr);
}

TEST_F(PlistFilesTest, SavedDataLivesInTheWritableFolder) {
    QFTEST_REQUIRE_JVM();  // existence checks of absolute paths are Java's
    engine::FileUtils::getInstance()->setWritablePath((root() / "saves").string());
    writeFile(root() / "saves" / "slot.plist", plist(entry("level", "4")));
    EXPECT_EQ(manager->getPlistForSavedData("missing.plist"), nullptr);
    QfMap* saved = manager->getPlistForSavedData("slot.plist");
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(QfMapKit::getString(saved, "level"), "4");
    EXPECT_EQ(manager->paths.back(), (root() / "saves" / "slot.plist").string());

    writeFile(root() / "saves" / "slot.plist", plist(entry("level", "5")));
    manager->removePlistForSavedData("slot.plist");
    EXPECT_EQ(QfMapKit::getString(manager->getPlistForSavedData("slot.plist"), "level"), "5");
}

TEST_F(PlistFilesTest, WorkerThreadsShareTheCache) {
    for (int i = 0; i < 4; ++i) {
        resource(("list" + std::to_string(i) + ".plist").c_str(),
                 plist(entry("n", std::to_string(i).c_str())));
    }
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([this, t, &wrong] {
            for (int round = 0; round < 200; ++round) {
                engine::AutoreleasePool frame;
                const int i = (t + round) % 4;
                const std::string path = "list" + std::to_string(i) + ".plist";
                QfMap* map = manager->PlistManager::getPlistForPath(path.c_str(), round % 7 == 0);
                if (round % 11 == t) manager->removeAllPlist();
                // Still readable after another thread dropped or replaced it.
                if (!map || QfMapKit::getInt(map, "n", -1) != i) ++wrong;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST_F(PlistFilesTest, OneSharedManagerWhicheverThreadAsksFirst) {
    AutoClassManager::sharedManager()->registerAutoClass(
        "PlistManager", [] { return static_cast<engine::Ref*>(qfCreateInstance<CountingPlistManager>()); });
    std::vector<PlistManager*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (auto& slot : seen) threads.emplace_back([&slot] { slot = PlistManager::sharedManager(); });
    for (auto& thread : threads) thread.join();
    ASSERT_NE(seen[0], nullptr);
    EXPECT_NE(dynamic_cast<CountingPlistManager*>(seen[0]), nullptr);  // the registered substitute
    for (PlistManager* m : seen) EXPECT_EQ(m, seen[0]);
    EXPECT_EQ(seen[0]->getReferenceCount(), 1u);  // the singleton's own, once the threads' pools drained
}
