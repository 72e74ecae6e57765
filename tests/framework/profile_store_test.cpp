/*
 * Drives a profile store against real encrypted files and checks each result from outside. Most
 * tests follow one path: a store creates or changes records, commits, and then either a second
 * connection (RawDb) reads the rows directly or openStore reads the file again, so that a value
 * held only in memory cannot pass for a saved one. The same second connection plants damaged or
 * old rows before a store opens. Pointers to profiles belong to the store that gave them, so tests
 * copy out uids and dates before reopening and fetch the records again.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

#include "engine/file_utils.h"
#include "foundation/QfCryptoKit.h"
#include "foundation/QfSerializeKit.h"
#include "foundation/QfVector.h"
#include "framework/QfProfile.h"
#include "profile_test_support.h"
#include "support/env_var.h"
#include "support/jvm.h"

using namespace profiletest;

namespace {

// Compared character for character with the SQL text that SQLite keeps in sqlite_master, so the
// leading space, the column order and the spacing all count. Changing the store's CREATE TABLE
// statement means changing this text too.
const char* const kProfileColumns =
    " (uid INTEGER PRIMARY KEY, created_date INTEGER, last_updated INTEGER, name TEXT, data BLOB)";
// Serves twice: as the expected schema of a new file, and to build an old save by hand in
// ExistingSaveWithTheDefaultPassphraseOpens, whose INSERT relies on this column order.
const char* const kSysProfileColumns =
    " (uid INTEGER PRIMARY KEY, last_updated INTEGER, cur_profile INTEGER, gamepoint INTEGER, version TEXT, "
    "data BLOB)";

// The saved-data folder of this test program (where the store also puts SQLite's temporary files): a
// temporary one, not the user's. The shared fixture makes the file utility afresh for each test, whose
// default folder lies below XDG_DATA_HOME: that points here too.
class SavedDataFolder : public ::testing::Environment {
  public:
    // The folder has to exist first, since both the variable and the writable path are made from
    // its name.
    void SetUp() override {
        _folder = std::make_unique<TempDir>();
        _dataHome = std::make_unique<qftest::EnvVar>("XDG_DATA_HOME", _folder->path().c_str());
        engine::FileUtils::getInstance()->setWritablePath(_folder->path() + "/");
    }
    // Undoes SetUp backwards: the folder goes last, when neither the file utility nor the
    // variable's holder needs its path.
    void TearDown() override {
        engine::FileUtils::getInstance()->setWritablePath("");
        _dataHome.reset();
        _folder.reset();
    }

  private:
    // Filled in SetUp, not in a constructor: the environment object is built during static
    // initialisation, before main, which is too early to touch the disk or the process
    // environment.
    std::unique_ptr<TempDir> _folder;
    std::unique_ptr<qftest::EnvVar> _dataHome;
};

// Registered by a namespace-scope initialiser, so it is in place before RUN_ALL_TESTS whoever
// supplies main. GoogleTest owns the object and deletes it; nothing here may.
[[maybe_unused]] ::testing::Environment* const g_savedDataFolder =
    ::testing::AddGlobalTestEnvironment(new SavedDataFolder);

// Builds a blob in the scrambled form the store reads, for planting in a row. The result is made
// with an explicit length because scrambled bytes may include zeros, and the buffer from
// xor_encrypt belongs to the caller, who frees it.
std::string scrambled(const std::string& text) {
    const unsigned char key[7] = {3, 1, 4, 1, 5, 9, 2};
    size_t length = 0;
    unsigned char* bytes = QfCryptoKit::xor_encrypt(reinterpret_cast<const unsigned char*>(text.data()),
                                                    text.size(), key, 7, 0, &length);
    std::string out(reinterpret_cast<const char*>(bytes), length);
    std::free(bytes);
    return out;
}

}  // namespace

using ProfileStoreTest = StoreFixture;

// Nothing is committed in this test: the file, both tables and the system row must be there from
// opening the store and asking for the system profile alone.
TEST_F(ProfileStoreTest, FirstStartCreatesTheFileBothTablesAndTheSystemRow) {
    ASSERT_FALSE(fs::exists(dbPath()));
    openStore();
    ASSERT_TRUE(store->isOpen());
    EXPECT_TRUE(fs::exists(dbPath()));
    EXPECT_EQ(store->getDatabasePath(), dbPath());
    EXPECT_EQ(profileTable(), "qfprofilemgr_1_qfprofile");
    EXPECT_EQ(sysTable(), "qfprofilemgr_1_qfsysprofile");

    QfSysProfile* sys = store->getSystemProfile();
    ASSERT_NE(sys, nullptr);
    EXPECT_EQ(sys->getIndex(), -1);  // the system record is addressed as uid 1 by the store, not by its index
    EXPECT_EQ(sys->getCurProfileIndex(), -1);
    EXPECT_EQ(sys->getVersion(), "1.2");
    EXPECT_TRUE(sys->dict()->empty());
    EXPECT_EQ(store->getCurrentProfile(), nullptr);
    // Asking again gives the same object, so changes made through one pointer are seen through the
    // other.
    EXPECT_EQ(store->getSystemProfile(), sys);

    RawDb raw(dbPath());
    EXPECT_EQ(raw.query("SELECT sql FROM sqlite_master WHERE name='" + profileTable() + "'"),
              "CREATE TABLE " + profileTable() + kProfileColumns);
    EXPECT_EQ(raw.query("SELECT sql FROM sqlite_master WHERE name='" + sysTable() + "'"),
              "CREATE TABLE " + sysTable() + kSysProfileColumns);
    // The raw query joins columns with '|' and spells an SQL null as NULL. The data column is
    // still null here, which the store reads as an empty dictionary.
    EXPECT_EQ(raw.query("SELECT uid, cur_profile, gamepoint, version, data FROM " + sysTable()),
              "1|-1|0|1.2|NULL");
    EXPECT_EQ(raw.query("SELECT count(*) FROM " + profileTable()), "0");
    // The linked SQLite is SQLCipher's; the file is encrypted, in the durable journal settings.
    EXPECT_FALSE(raw.query("PRAGMA cipher_version").empty());
    EXPECT_EQ(readFile(dbPath()).find("SQLite format 3"), std::string::npos);
    EXPECT_EQ(raw.query("PRAGMA journal_mode"), "delete");
}

// Covers each kind of value a record holds: a column (name, date), text, a number and a nested
// object in the dictionary, and the current index, which lives in the system record.
TEST_F(ProfileStoreTest, ReopenGivesBackWhatWasCommitted) {
    openStore();
    QfProfile* profile = store->createProfile();
    ASSERT_NE(profile, nullptr);
    const int uid = profile->getIndex();
    EXPECT_GT(uid, 0);
    EXPECT_GT(profile->getCreatedDate(), 0);
    profile->setName("Ada");
    putText(profile->dict(), "word", "secret-word");
    putInt(profile->dict(), "coins", 1234);
    QfMap* nested = new QfMap();
    putInt(nested, "level", 7);
    profile->dict()->insert("progress", nested);
    // The dictionary holds its own reference after the insert, so the one from new is given up
    // here; keeping it would leak the map.
    nested->release();
    QfSysProfile* sys = store->getSystemProfile();
    putText(sys->dict(), "language", "fr");
    store->setCurrentProfileIndex(uid);
    // The changes so far only wait for a commit; commitNow writes them at once and leaves nothing
    // pending.
    EXPECT_TRUE(store->isCommitPending());
    const long created = profile->getCreatedDate();
    ASSERT_TRUE(store->commitNow());
    EXPECT_FALSE(store->isCommitPending());

    {
        // Stored scrambled: the text of the dictionary is nowhere in the blob.
        RawDb raw(dbPath());
        const std::string blob = raw.blob(profileTable(), uid);
        EXPECT_NE(blob[0], '{');
        EXPECT_EQ(blob.find("secret-word"), std::string::npos);
    }

    // From here on, profile and sys belong to the earlier session. Only uid and created, copied
    // out before, are still used.
    openStore();
    QfProfile* again = store->getCurrentProfile();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->getIndex(), uid);
    EXPECT_EQ(again->getName(), "Ada");
    EXPECT_EQ(again->getCreatedDate(), created);
    EXPECT_EQ(QfMapKit::getString(again->dict(), "word"), "secret-word");
    EXPECT_EQ(QfMapKit::getInt(again->dict(), "coins"), 1234);
    EXPECT_EQ(QfMapKit::getInt(QfMapKit::getObject(again->dict(), "progress"), "level"), 7);
    EXPECT_EQ(QfMapKit::getString(store->getSystemProfile()->dict(), "language"), "fr");
    // Lookup by index and lookup of the current profile share one object per row; two copies could
    // overwrite each other's changes at commit.
    EXPECT_EQ(store->getProfileFromIndex(uid), again);
    EXPECT_EQ(store->getProfileFromIndex(uid + 100), nullptr);
}

// Runs three stages on one file: listing and removing, a row deleted behind the store's back, and
// a game point that exists only in its column.
TEST_F(ProfileStoreTest, ProfilesListRemoveAndLegacyGamePoint) {
    openStore();
    QfProfile* a = store->createProfile();
    QfProfile* b = store->createProfile();
    ASSERT_TRUE(a && b);
    const int uidA = a->getIndex();
    const int uidB = b->getIndex();
    ASSERT_TRUE(store->commitNow());

    openStore();
    // The first profile created has the lower uid, so sorting by index puts it first.
    auto all = store->getAllProfilesSortByIndex();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0]->getIndex(), uidA);
    EXPECT_EQ(all[1]->getIndex(), uidB);
    EXPECT_EQ(store->getProfileFromIndex(uidA), all[0]);  // cached, not read twice
    EXPECT_EQ(store->getAllProfiles().size(), 2u);

    // No row has this uid, so nothing is removed and the answer is false.
    EXPECT_FALSE(store->removeProfileAtIndex(uidB + 50));
    // Removal acts at once, without a commit: the list shrinks from two to one and the lookup
    // gives null.
    EXPECT_TRUE(store->removeProfile(all[0]));
    EXPECT_EQ(store->getAllProfiles().size(), 1u);
    EXPECT_EQ(store->getProfileFromIndex(uidA), nullptr);

    // A cached profile whose row is already gone stays cached.
    {
        // A second connection deletes the remaining row while the store still has its profile
        // cached. The removal below then finds no row to delete and reports false.
        RawDb raw(dbPath());
        ASSERT_EQ(raw.exec("DELETE FROM " + profileTable()), SQLITE_OK);
    }
    EXPECT_FALSE(store->removeProfileAtIndex(uidB));
    EXPECT_NE(store->getProfileFromIndex(uidB), nullptr);

    // Saves of the old format kept the game point in its column only.
    ASSERT_NE(store->getSystemProfile(), nullptr);
    {
        // An UPDATE that matches no row also returns SQLITE_OK, so this check alone does not prove
        // the change; reading 42 back after the reopen does.
        RawDb raw(dbPath());
        ASSERT_EQ(raw.exec("UPDATE " + sysTable() + " SET gamepoint=42"), SQLITE_OK);
    }
    openStore();
    QfSysProfile* sys = store->getSystemProfile();
    EXPECT_EQ(sys->getDeprecatedGamePoint(), 42);
    // The removal must survive a reopen: if the commit left 42 in the column, the next load would
    // bring it back and the last check would fail.
    sys->removeDeprecatedGamePoint();
    ASSERT_TRUE(store->commitNow());
    openStore();
    EXPECT_EQ(store->getSystemProfile()->getDeprecatedGamePoint(), 0);
}

// Every form a data blob can take on disk, for a profile row and for the system row.
TEST_F(ProfileStoreTest, BlobFormsAndUnreadableBlobsAreBackedUp) {
    // An SQL null and a blob of no bytes both have empty bytes here, so isNull tells them apart.
    struct Case {
        const char* name;
        bool isNull;
        std::string bytes;
        bool readable;
        int value;  // "v" in the dictionary when readable and not empty
    };
    // Readable means that the store takes the blob without a backup, which includes the null and
    // the empty blob. "[1,2]" is valid JSON but not an object, so it counts as unreadable. The
    // garbage case gives its length, 9, because it contains a zero byte at which a plain C string
    // would end.
    const Case cases[] = {
        {"scrambled", false, scrambled("{\"v\":5}"), true, 5},
        {"plain JSON", false, "{\"v\":6}", true, 6},
        {"NULL", true, "", true, 0},
        {"empty blob", false, "", true, 0},
        {"garbage", false, std::string("\x01\x02\x03xyz\0\xff", 9), false, 0},
        {"scrambled non-JSON", false, scrambled("not json at all"), false, 0},
        {"scrambled array", false, scrambled("[1,2]"), false, 0},
        {"broken plain JSON", false, "{\"v\":", false, 0},
    };
    // Creates both rows once; the loop then only replaces their blobs. setBlob needs rows that
    // exist, hence the call for the system profile before closing.
    openStore();
    QfProfile* created = store->createProfile();
    ASSERT_NE(created, nullptr);
    const int uid = created->getIndex();
    ASSERT_NE(store->getSystemProfile(), nullptr);
    closeStore();

    // Eight forms in two tables make sixteen rounds on the same file.
    for (const Case& c : cases) {
        for (const std::string& table : {profileTable(), sysTable()}) {
            SCOPED_TRACE(std::string(c.name) + " in " + table);
            // The system record sits at uid 1 in its table, whatever its getIndex says.
            const int row = table == sysTable() ? 1 : uid;
            // Clears the backups of earlier rounds, which would upset the count of one below. The
            // dot at the end of the prefix spares the database file itself.
            for (const auto& name : dir.filesStartingWith("profile.sqlite.")) fs::remove(dir.file(name));
            {
                RawDb raw(dbPath());
                ASSERT_EQ(raw.setBlob(table, row, c.isNull ? nullptr : &c.bytes), SQLITE_OK);
            }
            // Opened after the blob was planted, so the dictionary comes from the row and not from
            // an object cached in the round before.
            openStore();
            QfProfile* profile =
                table == sysTable() ? store->getSystemProfile() : store->getProfileFromIndex(row);
            ASSERT_NE(profile, nullptr);
            // Even an unreadable blob gives a profile with a dictionary, an empty one, so callers
            // need no null check for this case.
            ASSERT_NE(profile->dict(), nullptr);
            EXPECT_EQ(QfMapKit::getInt(profile->dict(), "v"), c.value);
            // A missing key also reads as 0, so the check above cannot tell an empty dictionary
            // from one with other content; this one can.
            if (!c.value) {
                EXPECT_TRUE(profile->dict()->empty());
            }

            // A backup is named after table and row, for example
            // profile.sqlite.qfprofilemgr_1_qfsysprofile.1. and then a varying part. The dot after
            // the row number keeps row 1 from matching row 10.
            const std::string prefix = "profile.sqlite." + table + "." + std::to_string(row) + ".";
            auto backups = dir.filesStartingWith(prefix);
            if (c.readable) {
                EXPECT_TRUE(backups.empty());
                continue;
            }
            ASSERT_EQ(backups.size(), 1u);
            EXPECT_EQ(backups[0].substr(backups[0].size() - 4), ".bad");
            // The backup holds the row's bytes exactly as stored, still scrambled where they were.
            EXPECT_EQ(readFile(dir.file(backups[0])), c.bytes);
            // The next commit overwrites the row; the backup stays as it was.
            putInt(profile->dict(), "v", 9);
            ASSERT_TRUE(store->commitNow());
            EXPECT_EQ(readFile(dir.file(backups[0])), c.bytes);
            RawDb raw(dbPath());
            // The map comes with a reference for the caller, hence the release at the end of the
            // round.
            QfMap* stored = raw.storedDict(table, row);
            ASSERT_NE(stored, nullptr);
            EXPECT_EQ(QfMapKit::getInt(stored, "v"), 9);
            stored->release();
        }
    }
}

// When no backup can be written, the unreadable row is not overwritten: its data waits for a backup.
TEST_F(ProfileStoreTest, UnreadableBlobWithoutBackupIsNotOverwritten) {
    // The row is created by a real store and then damaged from outside, so only its data column is
    // wrong.
    openStore();
    QfProfile* created = store->createProfile();
    ASSERT_NE(created, nullptr);
    const int uid = created->getIndex();
    closeStore();
    const std::string broken = "{\"v\":";
    {
        RawDb raw(dbPath());
        ASSERT_EQ(raw.setBlob(profileTable(), uid, &broken), SQLITE_OK);
    }
    // Every name a backup of this row could take in the next seconds is taken already.
    const std::string prefix = "profile.sqlite." + profileTable() + "." + std::to_string(uid) + ".";
    // Backup names contain the time in seconds, so the names to block are counted from now.
    const long start = static_cast<long>(std::time(nullptr));
    std::vector<std::string> blockers;
    // Blocks 5 seconds times 10 names, 50 in all. With start at 1000 these run from 1000.bad,
    // 1000_1.bad up to 1000_9.bad, then on to 1004_9.bad. A directory is used because no file can
    // be created or written under its name.
    for (long t = start; t < start + 5; ++t) {
        for (int n = 0; n < 10; ++n) {
            blockers.push_back(
                dir.file(prefix + std::to_string(t) + (n ? "_" + std::to_string(n) : "") + ".bad"));
            fs::create_directory(blockers.back());
        }
    }
    openStore();
    // The capture starts after openStore: the blob is read, and its backup tried, when this
    // profile is asked for.
    testing::internal::CaptureStderr();
    QfProfile* profile = store->getProfileFromIndex(uid);
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_NE(profile, nullptr);
    EXPECT_NE(log.find("nor backed up"), std::string::npos) << log;
    putInt(profile->dict(), "v", 1);
    profile->setName("kept");
    testing::internal::CaptureStderr();
    // The commit succeeds although the data column was held back; the name, in its own column, is
    // still written. A true result therefore does not promise that this dictionary reached the
    // disk.
    EXPECT_TRUE(store->commitNow());
    testing::internal::GetCapturedStderr();
    {
        RawDb raw(dbPath());
        EXPECT_EQ(raw.blob(profileTable(), uid), broken);
        EXPECT_EQ(raw.query("SELECT name FROM " + profileTable() + " WHERE uid=" + std::to_string(uid)),
                  "kept");
    }
    // Past the last blocked second a backup could have found a free name, and the checks above
    // would mean nothing. This says so plainly on a slow machine.
    ASSERT_LT(static_cast<long>(std::time(nullptr)), start + 5) << "too slow for the blocked names";

    // Once a backup can be written, the commit writes it first, then the row.
    for (const auto& path : blockers) fs::remove(path);
    // Nothing is set between the two commits, so the store itself must remember that this row's
    // dictionary is still waiting.
    ASSERT_TRUE(store->commitNow());
    auto backups = dir.filesStartingWith(prefix);
    ASSERT_EQ(backups.size(), 1u);
    EXPECT_EQ(readFile(dir.file(backups[0])), broken);
    RawDb raw(dbPath());
    QfMap* stored = raw.storedDict(profileTable(), uid);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(QfMapKit::getInt(stored, "v"), 1);
    stored->release();
}

// Exercises the record class alone, without a store or a file, so the test supplies its own
// autorelease pool.
TEST(ProfileRecordTest, SettersTouchAndDataRoundTrips) {
    engine::AutoreleasePool pool;
    QfSysProfile* sys = new QfSysProfile();
    EXPECT_TRUE(sys->touched());  // always: the dictionary changes without touching
    EXPECT_EQ(sys->getIndex(), -1);
    EXPECT_EQ(sys->getName(), "");
    EXPECT_EQ(sys->getDataLength(), 0);

    // The game point is kept in the dictionary under SYS_GAMEPOINT, so it is saved with the other
    // data.
    sys->setDeprecatedGamePoint(12);
    EXPECT_EQ(sys->getDeprecatedGamePoint(), 12);
    EXPECT_EQ(QfMapKit::getInt(sys->dict(), "SYS_GAMEPOINT"), 12);
    const char* text = sys->getData();
    ASSERT_NE(text, nullptr);
    // The text is taken with its length, 20 bytes here, and does not rely on a terminating zero.
    EXPECT_EQ(std::string(text, static_cast<size_t>(sys->getDataLength())), "{\"SYS_GAMEPOINT\":12}");

    // Sizes leave out the terminating zero: {"a":1} is 7 bytes, and the broken {"a" is 4.
    struct {
        const char* data;
        size_t size;
        bool parses;
    } cases[] = {{"{\"a\":1}", 7, true}, {"[1]", 3, false}, {"{\"a\"", 4, false}, {nullptr, 0, false}};
    // The order matters: the readable text comes first and leaves one entry, so the failing inputs
    // after it show that setData empties the dictionary and does not keep the old content.
    for (const auto& c : cases) {
        sys->setData(c.data, static_cast<int>(c.size));
        ASSERT_NE(sys->dict(), nullptr);
        EXPECT_EQ(sys->dict()->size(), c.parses ? 1u : 0u) << (c.data ? c.data : "null");
    }
    // The last case left the dictionary empty, so this also checks that removing a missing game
    // point does no harm.
    sys->removeDeprecatedGamePoint();
    EXPECT_EQ(sys->getDeprecatedGamePoint(), 0);
    // Unlike setData with null, which leaves an empty dictionary, this leaves none, and there is
    // then no text to save.
    sys->setDict(nullptr);
    EXPECT_EQ(sys->getData(), nullptr);
    EXPECT_EQ(sys->getDataLength(), 0);
    sys->release();
}

// Files the store must not use, and must leave as they are.
TEST_F(ProfileStoreTest, UnusableFilesFailToOpenCleanly) {
    {
        // A sound database under a different key. The table and row matter: SQLite writes no pages
        // until something is stored, and an empty file would not test the key.
        RawDb other(dir.file("other-key.sqlite"), "0000000000000000000000000000000000000000");
        ASSERT_EQ(other.exec("CREATE TABLE t (x INTEGER); INSERT INTO t VALUES (1)"), SQLITE_OK);
    }
    writeFile(dir.file("garbage.sqlite"), std::string(4096, 'x'));
    fs::create_directory(dir.file("folder.sqlite"));
    // The last path lies in folders that do not exist, which SQLite does not create.
    struct {
        std::string path;
        const char* logged;
    } cases[] = {
        {dir.file("other-key.sqlite"), "does not open with the pass phrase"},
        {dir.file("garbage.sqlite"), "does not open with the pass phrase"},
        {dir.file("folder.sqlite"), "cannot open the profile database"},
        {dir.file("missing/folder/profile.sqlite"), "cannot open the profile database"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // Only the two regular files have content to compare afterwards; for the folder and the
        // missing path this stays empty and the comparison is skipped.
        const std::string before = fs::is_regular_file(c.path) ? readFile(c.path) : std::string();
        // Each case gets a store of its own, released at the end of the round, so no state carries
        // over from one failed open to the next.
        OwnedStore* broken = OwnedStore::make();
        testing::internal::CaptureStderr();
        EXPECT_FALSE(broken->_open(c.path));
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        EXPECT_FALSE(broken->isOpen());
        // There is nothing to close after a failed open, and close says so with false.
        EXPECT_FALSE(broken->close());
        // From here the messages are only kept out of the test output. What counts is that each
        // call on an unopened store gives null, false or an empty list; setCurrentProfileIndex has
        // no result, so it only has to return.
        testing::internal::CaptureStderr();
        EXPECT_EQ(broken->getSystemProfile(), nullptr);
        EXPECT_EQ(broken->getCurrentProfile(), nullptr);
        EXPECT_EQ(broken->getProfileFromIndex(1), nullptr);
        EXPECT_TRUE(broken->getAllProfiles().empty());
        EXPECT_EQ(broken->createProfile(), nullptr);
        broken->setCurrentProfileIndex(3);
        EXPECT_FALSE(broken->commitNow());
        EXPECT_EQ(broken->exportCloudData({}), nullptr);
        EXPECT_FALSE(broken->importCloudData(QfMap::create()));
        EXPECT_FALSE(broken->importData("{\"sysprofile\":{}}"));
        testing::internal::GetCapturedStderr();
        broken->release();
        if (!before.empty()) {
            EXPECT_EQ(readFile(c.path), before);
        }
    }
}

// Saves made with the built-in pass phrase in SQLCipher 3's format open.
TEST_F(ProfileStoreTest, ExistingSaveWithTheDefaultPassphraseOpens) {
    // With an override the store would use that phrase and could not open the file made below with
    // the default one.
    const char* override = std::getenv(QfProfileManager::kPassphraseVariable);
    if (override && *override) GTEST_SKIP() << "the pass phrase is overridden in this environment";
    EXPECT_EQ(QfProfileManager::getDatabasePassphrase(), kDefaultPassphrase);
    {
        // Keyed explicitly, not through the store, to stand for a file that already existed. The
        // block closes this connection before the store opens the file.
        RawDb raw(dbPath(), kDefaultPassphrase);
        // Only the system table is made: a save without a player table must open as well.
        ASSERT_EQ(raw.exec(std::string("CREATE TABLE ") + sysTable() + kSysProfileColumns), SQLITE_OK);
        // Values go by position: uid 1, last_updated 100, cur_profile 4, gamepoint 0, version 1.1,
        // then the data as plain unscrambled JSON.
        ASSERT_EQ(
            raw.exec("INSERT INTO " + sysTable() + " VALUES (1, 100, 4, 0, '1.1', '{\"old\":\"save\"}')"),
            SQLITE_OK);
    }
    openStore();
    ASSERT_TRUE(store->isOpen());
    QfSysProfile* sys = store->getSystemProfile();
    ASSERT_NE(sys, nullptr);
    // Index 4 is kept although no such player exists, and the version stays 1.1: loading does not
    // raise it to the 1.2 of a new record.
    EXPECT_EQ(sys->getCurProfileIndex(), 4);
    EXPECT_EQ(sys->getVersion(), "1.1");
    EXPECT_EQ(sys->getLastUpdatedDate(), 100);
    EXPECT_EQ(QfMapKit::getString(sys->dict(), "old"), "save");
}

// Run by PassphraseComesFromTheEnvironment in a child process with the override set.
TEST(ProfilePassphraseChild, CreateStore) {
    // In an ordinary run the variable is missing and the test skips. A plain TEST is used, not the
    // fixture, because the file must be made at the parent's path.
    const char* path = std::getenv("QF_PROFILE_TEST_CHILD_DB");
    if (!path) GTEST_SKIP() << "runs only as the child of PassphraseComesFromTheEnvironment";
    OwnedStore* store = OwnedStore::make();
    ASSERT_TRUE(store->_open(path));
    ASSERT_NE(store->getSystemProfile(), nullptr);
    store->release();
}

// Creates a file in a child process under another pass phrase, then checks from the parent that
// this phrase opens it and the parent's own does not. Both variables are set after the fork, so
// the parent's environment is unchanged.
TEST_F(ProfileStoreTest, PassphraseComesFromTheEnvironment) {
    const std::string otherKey = "0123456789abcdef0123456789abcdef01234567";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::setenv(QfProfileManager::kPassphraseVariable, otherKey.c_str(), 1);
        ::setenv("QF_PROFILE_TEST_CHILD_DB", dbPath().c_str(), 1);
        // Sends the child's own test report away so that it does not mix with this one. The child
        // then becomes this same program, limited to one test; if exec fails, _exit leaves with
        // 127 without running the parent's exit handlers, and the status check below catches it.
        const int devnull = ::open("/dev/null", O_WRONLY);
        ::dup2(devnull, 1);
        ::execl("/proc/self/exe", "child", "--gtest_filter=ProfilePassphraseChild.CreateStore", nullptr);
        ::_exit(127);
    }
    int status = 0;
    // A child killed by a signal fails the WIFEXITED check. A status of 0 alone is not proof,
    // since a skipped test also gives 0; the row read below is.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);

    RawDb raw(dbPath(), otherKey);
    EXPECT_EQ(raw.query("SELECT uid, version FROM " + sysTable()), "1|1.2");
    // If the surrounding environment already sets this very phrase, the store would rightly open
    // the file, so the negative check is left out.
    if (QfProfileManager::getDatabasePassphrase() != otherKey) {
        testing::internal::CaptureStderr();
        openStore();
        testing::internal::GetCapturedStderr();
        EXPECT_FALSE(store->isOpen());
    }
}

// The command-line tool reads the file with the pass phrase and the SQLCipher 3 setting.
TEST_F(ProfileStoreTest, SqlcipherToolOpensTheFile) {
    // The shell's command -v fails when the tool is not installed, and the test is skipped.
    if (std::system("command -v sqlcipher >/dev/null 2>&1") != 0) GTEST_SKIP() << "no sqlcipher tool";
    openStore();
    ASSERT_NE(store->getSystemProfile(), nullptr);
    ASSERT_TRUE(store->commitNow());

    // Runs SQL through the tool and returns all it prints, errors included. The script goes in
    // through a file, so the quotes in the SQL never pass through the shell. If the pipe cannot be
    // opened the result is empty, which fails the keyed check.
    auto run = [&](const std::string& sql) {
        writeFile(dir.file("script.sql"), sql);
        const std::string command = "sqlcipher '" + dbPath() + "' < '" + dir.file("script.sql") + "' 2>&1";
        std::string output;
        if (FILE* pipe = ::popen(command.c_str(), "r")) {
            char buffer[512];
            size_t got;
            while ((got = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0) output.append(buffer, got);
            ::pclose(pipe);
        }
        return output;
    };
    const std::string select = "SELECT uid, cur_profile, version FROM " + sysTable() + ";\n";
    // The order is fixed: the key first, then the compatibility setting, and both before the first
    // statement that reads the file, since that is when the key is derived and used.
    const std::string keyed = run("PRAGMA key = '" + QfProfileManager::getDatabasePassphrase() +
                                  "';\nPRAGMA cipher_compatibility = 3;\n" + select);
    EXPECT_NE(keyed.find("1|-1|1.2"), std::string::npos) << keyed;
    // The same query without the key must not show the row. Only its absence is checked, so the
    // wording of the tool's error does not matter.
    const std::string unkeyed = run(select);
    EXPECT_EQ(unkeyed.find("1|-1|1.2"), std::string::npos) << unkeyed;
}

// Without an application data folder (no Java, no package name) the name opens in the saved-data folder.
TEST_F(ProfileStoreTest, OpenByNameUsesTheSavedDataFolder) {
    // Holds for the whole test, so open finds no application folder and falls back to the writable
    // path.
    qftest::NoJvmScope noJvm;
    engine::FileUtils* files = engine::FileUtils::getInstance();
    // The file utility is shared by the whole program, so its path is remembered here and put back
    // at the end.
    const std::string saved = files->getWritablePath();
    // Given without the trailing slash that SavedDataFolder adds; the store must still arrive at
    // dbPath().
    files->setWritablePath(dir.path());
    OwnedStore* named = OwnedStore::make();
    EXPECT_TRUE(named->open(QfProfileManager::kDatabaseName));
    EXPECT_EQ(named->getDatabasePath(), dbPath());
    EXPECT_TRUE(fs::exists(dbPath()));
    EXPECT_TRUE(named->open("other.sqlite"));  // already open: stays on its file
    EXPECT_EQ(named->getDatabasePath(), dbPath());
    // Closing an open store gives true, whereas one that never opened gives false.
    EXPECT_TRUE(named->close());
    EXPECT_FALSE(named->isOpen());
    named->release();
    files->setWritablePath(saved);
}
