#include <gtest/gtest.h>

#include <string>

#include "profile_test_support.h"

using namespace profiletest;

namespace {

// SQLCipher 3's page size: page n starts at (n - 1) * 1024.
constexpr long kPageSize = 1024;

// Flips one byte in the middle of the page that holds table's rows; the page's HMAC no longer matches.
void damageTablePage(const std::string& path, const std::string& table) {
    long rootPage = 0;
    {
        RawDb raw(path);
        rootPage = std::stol(raw.query("SELECT rootpage FROM sqlite_master WHERE name='" + table + "'"));
    }
    std::string bytes = readFile(path);
    const size_t at = static_cast<size_t>((rootPage - 1) * kPageSize + kPageSize / 2);
    ASSERT_LT(at, bytes.size());
    bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
    writeFile(path, bytes);
}

int storedInt(RawDb& raw, const std::string& table, int uid, const std::string& key) {
    QfMap* stored = raw.storedDict(table, uid);
    if (!stored) return -1;
    const int value = QfMapKit::getInt(stored, key, -1);
    stored->release();
    return value;
}

class ProfileRecoveryTest : public StoreFixture {
  protected:
    // A save with a system profile and one current player profile; returns the player's uid.
    int makeSave() {
        openStore();
        QfSysProfile* sys = store->getSystemProfile();
        QfProfile* profile = store->createProfile();
        EXPECT_TRUE(sys && profile);
        if (!sys || !profile) return -1;
        putText(sys->dict(), "device", "kept");
        sys->setCurProfileIndex(profile->getIndex());
        putInt(profile->dict(), "coins", 7);
        EXPECT_TRUE(store->commitNow());
        const int uid = profile->getIndex();
        closeStore();
        return uid;
    }

    std::string copyName(int n) const { return dir.file("profile.sqlite.corrupt-" + std::to_string(n)); }
};

}  // namespace

// A damaged player table is found when the file opens: the file is copied aside byte for byte before
// anything writes to it, and a new file goes on with the readable system profile and saves for real.
TEST_F(ProfileRecoveryTest, DamagedFileIsCopiedAsideAndANewFileGoesOnSaving) {
    const int uid = makeSave();
    damageTablePage(dbPath(), profileTable());
    const std::string damaged = readFile(dbPath());

    testing::internal::CaptureStderr();
    openStore();
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(store->isOpen()) << log;
    EXPECT_FALSE(store->isReadOnly());
    EXPECT_NE(log.find("is damaged"), std::string::npos) << log;
    EXPECT_NE(log.find(copyName(1)), std::string::npos) << log;
    EXPECT_TRUE(readFile(copyName(1)) == damaged) << "the copy is not the damaged file as it was";

    QfSysProfile* sys = store->getSystemProfile();
    ASSERT_NE(sys, nullptr);
    EXPECT_EQ(QfMapKit::getString(sys->dict(), "device"), "kept");
    EXPECT_EQ(sys->getCurProfileIndex(), uid);
    // The player's row was on the damaged page: only the copy has it now.
    EXPECT_EQ(store->getProfileFromIndex(uid), nullptr);
    EXPECT_TRUE(store->getAllProfiles().empty());

    QfProfile* fresh = store->createProfile();
    ASSERT_NE(fresh, nullptr);
    const int freshUid = fresh->getIndex();
    putInt(fresh->dict(), "coins", 1);
    sys->setCurProfileIndex(freshUid);
    EXPECT_TRUE(store->commitNow());
    closeStore();
    {
        RawDb raw(dbPath());
        EXPECT_EQ(raw.query("PRAGMA quick_check"), "ok");
        EXPECT_EQ(storedInt(raw, profileTable(), freshUid, "coins"), 1);
        EXPECT_EQ(raw.query("SELECT cur_profile FROM " + sysTable()), std::to_string(freshUid));
    }
    EXPECT_TRUE(dir.filesStartingWith("profile.sqlite.salvage").empty());

    // Damaged again: the next name, and the first copy stays as it was.
    damageTablePage(dbPath(), profileTable());
    testing::internal::CaptureStderr();
    openStore();
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(store->isOpen());
    EXPECT_TRUE(readFile(copyName(1)) == damaged) << "the copy is not the damaged file as it was";
    EXPECT_TRUE(fs::exists(copyName(2)));
}

// Without a copy the damaged file is only read: nothing is written to it, and no commit claims success.
TEST_F(ProfileRecoveryTest, DamagedFileThatCannotBeCopiedIsOnlyRead) {
    makeSave();
    damageTablePage(dbPath(), profileTable());
    const std::string damaged = readFile(dbPath());
    for (int n = 1; n <= 100; ++n) fs::create_directory(copyName(n));

    testing::internal::CaptureStderr();
    openStore();
    QfSysProfile* sys = store->getSystemProfile();
    QfProfile* created = store->createProfile();
    const bool committed = store->commitNow();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(store->isOpen());
    EXPECT_TRUE(store->isReadOnly());
    ASSERT_NE(sys, nullptr);
    EXPECT_EQ(QfMapKit::getString(sys->dict(), "device"), "kept");
    EXPECT_EQ(created, nullptr);
    EXPECT_FALSE(committed);
    EXPECT_NE(log.find("only read"), std::string::npos) << log;
    EXPECT_NE(log.find("commit skipped"), std::string::npos) << log;
    closeStore();
    EXPECT_TRUE(readFile(dbPath()) == damaged) << "the damaged file was written to";
}

// Damage that appears while the store is in use is found by the commit that meets it: the records in
// memory, the lost player row too, reach the new file in that same commit.
TEST_F(ProfileRecoveryTest, DamageFoundByACommitIsRecoveredInThatCommit) {
    const int uid = makeSave();
    openStore();
    QfSysProfile* sys = store->getSystemProfile();
    QfProfile* profile = store->getProfileFromIndex(uid);
    ASSERT_TRUE(sys && profile);
    {
        // Another writer changes the file (so the store's page cache is dropped), then the page goes bad.
        RawDb other(dbPath());
        ASSERT_EQ(other.exec("UPDATE " + profileTable() + " SET name='other'"), SQLITE_OK);
    }
    damageTablePage(dbPath(), profileTable());
    const std::string damaged = readFile(dbPath());
    putInt(profile->dict(), "coins", 8);

    testing::internal::CaptureStderr();
    const bool committed = store->commitNow();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(committed) << log;
    EXPECT_TRUE(readFile(copyName(1)) == damaged) << "the copy is not the damaged file as it was";
    RawDb raw(dbPath());
    EXPECT_EQ(raw.query("PRAGMA quick_check"), "ok");
    EXPECT_EQ(storedInt(raw, profileTable(), uid, "coins"), 8);
    EXPECT_EQ(raw.query("SELECT cur_profile FROM " + sysTable()), std::to_string(uid));
    EXPECT_EQ(storedInt(raw, sysTable(), 1, "coins"), -1);
}
