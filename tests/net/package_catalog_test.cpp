// The package catalogue on a real SQLCipher file: created keyed with the profile database's key, migrated
// from the file table's older columns, package and file rows written and read back, batches that roll
// back whole, damaged files set aside, names that would leave the download folder refused, and one
// transaction at a time across threads.
#include <gtest/gtest.h>
#include <sqlcipher/sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/file_utils.h"
#include "framework/QfProfileManager.h"
#include "net/PackageManager.h"
#include "support/shared_state.h"

namespace fs = std::filesystem;

namespace {

using Package = PackageManager::_package_info_t;
using File = PackageManager::_file_info_t;

// A connection of the test's own to a catalogue file, keyed as the manager keys it unless told otherwise.
class RawDb {
  public:
    explicit RawDb(const fs::path& path, const std::string& key = QfProfileManager::getDatabasePassphrase()) {
        sqlite3_open_v2(path.c_str(), &_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        sqlite3_key(_db, key.data(), static_cast<int>(key.size()));
        run("PRAGMA cipher_compatibility = 3");
    }
    ~RawDb() { sqlite3_close(_db); }
    RawDb(const RawDb&) = delete;
    RawDb& operator=(const RawDb&) = delete;

    // Every row's columns joined by "|", rows by ";"; "error: ..." when the statement fails.
    std::string run(const std::string& sql) {
        std::string out;
        char* error = nullptr;
        const int rc = sqlite3_exec(
            _db, sql.c_str(),
            [](void* into, int count, char** values, char**) {
                std::string& text = *static_cast<std::string*>(into);
                if (!text.empty()) text += ";";
                for (int i = 0; i < count; ++i)
                    text += (i ? "|" : "") + std::string(values[i] ? values[i] : "NULL");
                return 0;
            },
            &out, &error);
        if (rc != SQLITE_OK) out = "error: " + std::string(error ? error : sqlite3_errstr(rc));
        sqlite3_free(error);
        return out;
    }

  private:
    sqlite3* _db = nullptr;
};

Package package(const std::string& pid, int vc, int state = PackageManager::kPackageStateListed) {
    Package p;
    p.pid = pid;
    p.vc = vc;
    p.state = state;
    p.url = "https://cdn.example/" + pid + "_" + std::to_string(vc) + ".upk";
    return p;
}

File file(const std::string& name, int64_t owner, const std::string& source = "") {
    File f;
    f.filename = name;
    f.owner = owner;
    f.hash = "1a2b";
    f.state = PackageManager::kFileStateActive;
    f.source = source;
    return f;
}

std::vector<int> versionsOf(const std::vector<Package>& rows) {
    std::vector<int> out;
    for (const Package& row : rows) out.push_back(row.vc);
    return out;
}

std::vector<std::string> namesOf(const std::vector<File>& rows) {
    std::vector<std::string> out;
    for (const File& row : rows) out.push_back(row.filename);
    return out;
}

class PackageCatalogTest : public qftest::SharedStateTest {
  protected:
    void SetUp() override {
        SharedStateTest::SetUp();
        dir = fs::path(testing::TempDir()) / ("qf_catalog_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        engine::FileUtils::getInstance()->setWritablePath(dir.string() + "/");
        pm = PackageManager::sharedManager();
    }
    void TearDown() override {
        SharedStateTest::TearDown();
        fs::remove_all(dir);
    }

    fs::path dbPath() const { return dir / PackageManager::kSQLiteDBFilename; }
    // Closes and opens the catalogue again, as the next process would.
    void reopen() {
        pm->_closeSQLiteDB();
        ASSERT_EQ(pm->_openSQLiteDB(), 0);
    }

    fs::path dir;
    PackageManager* pm = nullptr;
};

// A new catalogue is the file in the saved-data folder, encrypted with the profile database's key, with
// both tables and both unique indexes; nothing is made before the catalogue is first used.
TEST_F(PackageCatalogTest, CreatedKeyedWithTheProfileKeyOnFirstUse) {
    EXPECT_FALSE(fs::exists(dbPath()));
    EXPECT_EQ(PackageManager::catalogueFilePath(), dbPath().string());
    ASSERT_EQ(pm->_openSQLiteDB(), 0);
    EXPECT_TRUE(fs::exists(dbPath()));
    EXPECT_EQ(pm->_sqliteIntegrityCheck(), "ok\n");

    RawDb keyed(dbPath());
    EXPECT_EQ(keyed.run("SELECT type, name FROM sqlite_master ORDER BY name"),
              "index|pm_master_package_list_idx_v1;table|pm_master_package_list_v1;"
              "index|pm_package_file_list_idx_v1;table|pm_package_file_list_v1");
    EXPECT_EQ(keyed.run("SELECT sql FROM sqlite_master WHERE name='pm_master_package_list_idx_v1'"),
              "CREATE UNIQUE INDEX pm_master_package_list_idx_v1 ON pm_master_package_list_v1 (pid, vc)");
    RawDb otherKey(dbPath(), std::string(40, '0'));
    EXPECT_EQ(otherKey.run("SELECT count(*) FROM sqlite_master").rfind("error:", 0), 0u);
}

// A catalogue made before file rows had a source column gains it once, its old rows reading an empty
// source; the next open finds it and alters nothing.
TEST_F(PackageCatalogTest, OlderFileTableGainsTheSourceColumnOnce) {
    {
        RawDb old(dbPath());
        ASSERT_EQ(
            old.run("CREATE TABLE pm_package_file_list_v1 (uid INTEGER PRIMARY KEY, filename TEXT, owner "
                    "INTEGER, prevowner INTEGER, hash TEXT, state INTEGER);"
                    "INSERT INTO pm_package_file_list_v1 VALUES (5, 'img/a.png', 1, 0, 'ff', 1)"),
            "");
    }
    ASSERT_EQ(pm->_openSQLiteDB(), 0);
    std::vector<std::string> columns;
    ASSERT_EQ(pm->_getColumns(PackageManager::kSQLiteFileListTableName, columns), 0);
    EXPECT_EQ(columns,
              (std::vector<std::string>{"uid", "filename", "owner", "prevowner", "hash", "state", "source"}));
    std::vector<File> rows;
    ASSERT_EQ(pm->_queryFileListEntries(rows), 0);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].uid, 5);
    EXPECT_EQ(rows[0].source, "");

    reopen();
    EXPECT_FALSE(pm->_updateCheckSQLiteTables());
    columns.clear();
    ASSERT_EQ(pm->_getColumns(PackageManager::kSQLiteFileListTableName, columns), 0);
    EXPECT_EQ(columns.size(), 7u);
}

// Package rows: a uid 0 record gets the catalogue's uid, the same version saved again replaces its row
// (the unique index) under a new uid, metadata round-trips, and the lookups answer what they promise.
TEST_F(PackageCatalogTest, PackageRowsSavedAndQueried) {
    Package first = package("pack.a", 3);
    first.hasMetadata = true;
    first.localizedTitle = "Tomb \"one\"";
    first.localizedDesc = "desc";
    first.versionString = "1.3";
    first.localizedMisc = "misc";
    first.dir = R"(["auto"])";
    ASSERT_EQ(pm->_saveMasterListEntry(first), 0);
    EXPECT_NE(first.uid, 0);

    Package again = package("pack.a", 3, PackageManager::kPackageStateInstalled);
    ASSERT_EQ(pm->_saveMasterListEntry(again), 0);
    EXPECT_NE(again.uid, first.uid);
    std::vector<Package> rows;
    ASSERT_EQ(pm->_queryMasterListAllEntries(rows), 0);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].uid, again.uid);
    EXPECT_FALSE(rows[0].hasMetadata);

    Package withMeta = package("pack.a", 3, PackageManager::kPackageStateInstalled);
    withMeta.uid = again.uid;
    withMeta.hasMetadata = true;
    withMeta.localizedTitle = "Tomb \"one\"";
    withMeta.versionString = "1.3";
    ASSERT_EQ(pm->_saveMasterListEntry(withMeta), 0);
    EXPECT_EQ(withMeta.uid, again.uid);
    for (int vc : {7, 5}) {
        Package p = package("pack.a", vc);
        ASSERT_EQ(pm->_saveMasterListEntry(p), 0);
    }
    Package other = package("pack.b", 9);
    ASSERT_EQ(pm->_saveMasterListEntry(other), 0);

    ASSERT_EQ(pm->_queryLatestMasterListEntry("pack.a", rows), 0);
    EXPECT_EQ(versionsOf(rows), (std::vector<int>{7, 5, 3}));
    ASSERT_EQ(pm->_queryMasterListEntries("pack.a", rows), 0);
    EXPECT_EQ(rows.size(), 3u);

    Package found;
    ASSERT_EQ(pm->_queryInstalledMasterListEntry("pack.a", found), 0);
    EXPECT_EQ(found.vc, 3);
    EXPECT_TRUE(found.hasMetadata);
    EXPECT_EQ(found.localizedTitle, "Tomb \"one\"");
    EXPECT_EQ(found.versionString, "1.3");
    EXPECT_EQ(found.localizedDesc, "");
    EXPECT_EQ(found.url, "https://cdn.example/pack.a_3.upk");

    // Not found: 2, and the record is left as it was.
    Package untouched = package("keep", 1);
    EXPECT_EQ(pm->_queryMasterListEntry("pack.a", 4, untouched), 2);
    EXPECT_EQ(pm->_queryInstalledMasterListEntry("pack.b", untouched), 2);
    EXPECT_EQ(pm->_queryLatestMasterListEntry("none", rows), 2);
    EXPECT_EQ(untouched.pid, "keep");
    EXPECT_TRUE(rows.empty());
}

// Metadata that is "{}" or not a JSON object reads as none, whatever else the text holds.
TEST_F(PackageCatalogTest, MetadataThatIsNoObjectReadsAsNone) {
    Package p = package("pack.m", 1);
    ASSERT_EQ(pm->_saveMasterListEntry(p), 0);
    RawDb raw(dbPath());
    for (const char* text :
         {"{}", "[\"localized_title\"]", "not json", "", "{\"localized_title\": {\"x\": 1}}"}) {
        SCOPED_TRACE(text);
        ASSERT_EQ(raw.run(std::string("UPDATE pm_master_package_list_v1 SET metadata='") + text + "'"), "");
        Package read;
        ASSERT_EQ(pm->_queryMasterListEntry("pack.m", 1, read), 0);
        EXPECT_EQ(read.hasMetadata, text[0] == '{' && text[1] != '}');
        EXPECT_EQ(read.localizedTitle, "");
    }
}

// File rows: the lookups by package, by name and by both; a NULL source reads "" and is written back as an
// empty text; deletes take exactly the rows named.
TEST_F(PackageCatalogTest, FileRowsWrittenQueriedAndDeleted) {
    Package a = package("pack.a", 1), b = package("pack.b", 1);
    ASSERT_EQ(pm->_saveMasterListEntry(a), 0);
    ASSERT_EQ(pm->_saveMasterListEntry(b), 0);
    ASSERT_EQ(pm->_updateFileListEntries({file("img/a.png", a.uid), file("img/b.png", a.uid, "pack.a_1.qfa"),
                                          file("img/a.png", b.uid)}),
              0);

    std::vector<File> rows;
    ASSERT_EQ(pm->_queryFileListEntries(a, rows), 0);
    EXPECT_EQ(namesOf(rows), (std::vector<std::string>{"img/a.png", "img/b.png"}));
    EXPECT_EQ(rows[1].source, "pack.a_1.qfa");
    ASSERT_EQ(pm->_queryFileListEntries(std::string("img/a.png"), rows), 0);
    ASSERT_EQ(rows.size(), 2u);
    File one;
    ASSERT_EQ(pm->_queryFileListEntries(b, "img/a.png", one), 0);
    EXPECT_EQ(one.owner, b.uid);
    File none;
    none.hash = "kept";
    EXPECT_EQ(pm->_queryFileListEntries(b, "img/b.png", none), 2);
    EXPECT_EQ(none.hash, "kept");

    RawDb raw(dbPath());
    ASSERT_EQ(raw.run("UPDATE pm_package_file_list_v1 SET source=NULL WHERE uid=" + std::to_string(one.uid)),
              "");
    ASSERT_EQ(pm->_queryFileListEntries(b, "img/a.png", one), 0);
    EXPECT_EQ(one.source, "");
    ASSERT_EQ(pm->_updateFileListEntries({one}), 0);
    EXPECT_EQ(raw.run("SELECT typeof(source), source FROM pm_package_file_list_v1 WHERE uid=" +
                      std::to_string(one.uid)),
              "text|");

    ASSERT_EQ(pm->_queryFileListEntries(a, rows), 0);
    ASSERT_EQ(pm->_deleteFileListEntries({rows[0]}), 0);
    ASSERT_EQ(pm->_queryFileListEntries(rows), 0);
    EXPECT_EQ(namesOf(rows), (std::vector<std::string>{"img/b.png", "img/a.png"}));
}

// A batch whose second row cannot be written (the catalogue refuses it, or it names a file outside the
// download folder) leaves the table as before the batch.
TEST_F(PackageCatalogTest, AFailedRowRollsTheWholeBatchBack) {
    Package a = package("pack.a", 1);
    ASSERT_EQ(pm->_saveMasterListEntry(a), 0);
    ASSERT_EQ(pm->_updateFileListEntries({file("kept.png", a.uid)}), 0);
    {
        RawDb raw(dbPath());
        ASSERT_EQ(raw.run("CREATE TRIGGER refuse BEFORE INSERT ON pm_package_file_list_v1 WHEN "
                          "NEW.filename='refused.png' BEGIN SELECT RAISE(ABORT, 'refused'); END"),
                  "");
    }
    const std::vector<std::vector<File>> batches = {
        {file("one.png", a.uid), file("refused.png", a.uid), file("three.png", a.uid)},
        {file("one.png", a.uid), file("../outside.png", a.uid), file("three.png", a.uid)},
        {file("one.png", a.uid), file("inside.png", a.uid, "/abs.qfa"), file("three.png", a.uid)},
    };
    for (const auto& batch : batches) {
        SCOPED_TRACE(batch[1].filename + " " + batch[1].source);
        EXPECT_EQ(pm->_updateFileListEntries(batch), 4);
        std::vector<File> rows;
        ASSERT_EQ(pm->_queryFileListEntries(rows), 0);
        EXPECT_EQ(namesOf(rows), (std::vector<std::string>{"kept.png"}));
    }
    // The catalogue is usable afterwards: the failed batch left no transaction open.
    EXPECT_EQ(pm->_updateFileListEntries({file("later.png", a.uid)}), 0);
}

// Names are checked on the way in and again on the way out: a package id that is not [A-Za-z0-9._-] is
// never saved, and rows someone else wrote with such names (or files outside the folder) are skipped.
TEST_F(PackageCatalogTest, HostileNamesRefusedInAndOut) {
    for (const char* pid : {"../up", "a/b", "", "..", ".", "a b", "x\\y", "semi;colon"}) {
        Package p = package(pid, 1);
        EXPECT_EQ(pm->_saveMasterListEntry(p), 4) << pid;
    }
    Package good = package("Good.id-1_2", 1);
    ASSERT_EQ(pm->_saveMasterListEntry(good), 0);
    RawDb raw(dbPath());
    ASSERT_EQ(raw.run("INSERT INTO pm_master_package_list_v1 (pid, vc, state) VALUES ('../evil', 1, 3);"
                      "INSERT INTO pm_package_file_list_v1 (filename, owner, hash, state) VALUES "
                      "('../../etc/passwd', 1, 'x', 1), ('ok.png', 1, 'x', 1), ('a//b', 1, 'x', 1);"
                      "INSERT INTO pm_package_file_list_v1 (filename, owner, hash, state, source) VALUES "
                      "('s.png', 1, 'x', 1, '../s.qfa')"),
              "");
    std::vector<Package> rows;
    ASSERT_EQ(pm->_queryMasterListAllEntries(rows), 0);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].pid, "Good.id-1_2");
    Package evil;
    EXPECT_EQ(pm->_queryInstalledMasterListEntry("../evil", evil), 2);
    std::vector<File> files;
    ASSERT_EQ(pm->_queryFileListEntries(files), 0);
    EXPECT_EQ(namesOf(files), (std::vector<std::string>{"ok.png"}));
}

// A damaged catalogue (a page overwritten) or one that does not open with the key is set aside and a new
// one takes its place; one that another connection keeps locked is left alone.
TEST_F(PackageCatalogTest, DamagedCatalogueIsSetAsideAndMadeAnew) {
    const fs::path aside = dir / PackageManager::kSQLiteDamagedDBFilename;
    auto damage = [&](const char* how) {
        pm->_closeSQLiteDB();
        if (std::string(how) == "page") {
            std::fstream bytes(dbPath(), std::ios::in | std::ios::out | std::ios::binary);
            bytes.seekp(1024 + 100);
            bytes << std::string(200, 'X');
        } else {
            fs::remove(dbPath());
            RawDb other(dbPath(), std::string(40, 'e'));
            ASSERT_EQ(other.run("CREATE TABLE t (x)"), "");
        }
    };
    for (const char* how : {"page", "key"}) {
        SCOPED_TRACE(how);
        fs::remove(aside);
        for (int vc = 1; vc <= 30; ++vc) {
            Package p = package("pack.a", vc);
            p.dir = std::string(60, 'd');
            ASSERT_EQ(pm->_saveMasterListEntry(p), 0);
        }
        damage(how);
        ASSERT_EQ(pm->_openSQLiteDB(), 0);
        EXPECT_TRUE(fs::exists(aside));
        EXPECT_EQ(pm->_sqliteIntegrityCheck(), "ok\n");
        std::vector<Package> rows;
        EXPECT_EQ(pm->_queryMasterListAllEntries(rows), 0);
        EXPECT_TRUE(rows.empty());
        Package p = package("pack.b", 1);
        EXPECT_EQ(pm->_saveMasterListEntry(p), 0);
    }

    pm->_closeSQLiteDB();
    fs::remove(aside);
    RawDb holder(dbPath());
    ASSERT_EQ(holder.run("BEGIN EXCLUSIVE"), "");
    EXPECT_EQ(pm->_openSQLiteDB(), 4);
    EXPECT_FALSE(fs::exists(aside));
    ASSERT_EQ(holder.run("ROLLBACK"), "");
    // Without a catalogue every operation reports an error and none throws.
    std::vector<Package> rows;
    Package p = package("pack.c", 1);
    EXPECT_EQ(pm->_queryMasterListAllEntries(rows), 4);
    EXPECT_EQ(pm->_saveMasterListEntry(p), 4);
    EXPECT_EQ(pm->_updateFileListEntries({file("x.png", 1)}), 4);
    EXPECT_EQ(pm->_deleteFileListEntries({file("x.png", 1)}), 4);
    // Asked to open again, the unlocked catalogue is found sound, its rows there.
    ASSERT_EQ(pm->_openSQLiteDB(), 0);
    EXPECT_EQ(pm->_queryMasterListAllEntries(rows), 0);
    EXPECT_EQ(rows.size(), 1u);
}

// One transaction at a time: another thread's write waits until the open transaction ends, so its
// rollback takes back only its own rows. (The wait below is bounded: the writer must not finish while the
// transaction is open.)
TEST_F(PackageCatalogTest, RollbackOfOneThreadKeepsAnotherThreadsWrite) {
    ASSERT_EQ(pm->_openSQLiteDB(), 0);
    std::mutex mutex;
    std::condition_variable changed;
    bool started = false, finished = false;
    int writerResult = -1;
    std::thread writer;
    {
        PackageManager::Transaction transaction(pm);
        ASSERT_TRUE(transaction.ok());
        Package mine = package("dry.run", 1);
        ASSERT_EQ(pm->_saveMasterListEntry(mine), 0);
        writer = std::thread([&] {
            {
                std::lock_guard<std::mutex> lock(mutex);
                started = true;
            }
            changed.notify_all();
            Package theirs = package("render.thread", 1);
            const int rc = pm->_saveMasterListEntry(theirs);
            std::lock_guard<std::mutex> lock(mutex);
            writerResult = rc;
            finished = true;
            changed.notify_all();
        });
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return started; });
        EXPECT_FALSE(changed.wait_for(lock, std::chrono::milliseconds(50), [&] { return finished; }));
        lock.unlock();
        transaction.rollback();
    }
    writer.join();
    EXPECT_EQ(writerResult, 0);
    std::vector<Package> rows;
    ASSERT_EQ(pm->_queryMasterListAllEntries(rows), 0);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].pid, "render.thread");
}

// A transaction inside another of the same thread is a savepoint: its rollback keeps the outer one's rows.
TEST_F(PackageCatalogTest, NestedTransactionIsASavepoint) {
    PackageManager::Transaction outer(pm);
    ASSERT_TRUE(outer.ok());
    Package kept = package("outer", 1);
    ASSERT_EQ(pm->_saveMasterListEntry(kept), 0);
    {
        PackageManager::Transaction inner(pm);
        ASSERT_TRUE(inner.ok());
        Package dropped = package("inner", 1);
        ASSERT_EQ(pm->_saveMasterListEntry(dropped), 0);
    }
    // The file-row batch runs its own (nested) transaction inside the outer one.
    EXPECT_EQ(pm->_updateFileListEntries({file("f.png", kept.uid)}), 0);
    ASSERT_TRUE(outer.commit());
    std::vector<Package> rows;
    ASSERT_EQ(pm->_queryMasterListAllEntries(rows), 0);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].pid, "outer");
    std::vector<File> files;
    ASSERT_EQ(pm->_queryFileListEntries(files), 0);
    EXPECT_EQ(files.size(), 1u);
}

// The checks every name passes before it is joined to a folder or sent.
TEST(PackageNames, IdsPathsAndAddresses) {
    struct Case {
        const char* text;
        bool id, path, https;
    };
    const Case cases[] = {
        {"pack.a-1_B", true, true, false},
        {"", false, false, false},
        {".", false, false, false},
        {"..", false, false, false},
        {"a/b", false, true, false},
        {"a//b", false, false, false},
        {"a/../b", false, false, false},
        {"/abs", false, false, false},
        {"a\\b", false, false, false},
        {"a b", false, true, false},
        {"https://cdn.example/p.upk", false, false, true},
        {"HTTPS://cdn.example/p.upk", false, false, true},
        {"http://cdn.example/p.upk", false, false, false},
        {"https://", false, false, false},
        {"https:///path", false, false, false},
        {"ftp://cdn.example/", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(PackageManager::isValidPackageID(c.text), c.id);
        EXPECT_EQ(PackageManager::isSafeRelativePath(c.text), c.path);
        EXPECT_EQ(PackageManager::isHttpsURL(c.text), c.https);
    }
    EXPECT_FALSE(PackageManager::isValidPackageID(std::string(129, 'a')));
    EXPECT_TRUE(PackageManager::isValidPackageID(std::string(128, 'a')));
    EXPECT_FALSE(PackageManager::isSafeRelativePath(std::string("a\0b", 3)));

    EXPECT_EQ(PackageManager::redactURL("https://user:secret@host.example/a/?contentupdate/x?token=abc"),
              "https://...@host.example/a/?...");
    EXPECT_EQ(PackageManager::redactURL("https://host.example/p@x"), "https://host.example/p@x");
}

}  // namespace
