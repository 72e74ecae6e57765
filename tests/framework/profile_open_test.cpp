#include <gtest/gtest.h>

#include <string>

#include "profile_test_support.h"

using namespace profiletest;

namespace {

const char* const kSysProfileColumns =
    " (uid INTEGER PRIMARY KEY, last_updated INTEGER, cur_profile INTEGER, gamepoint INTEGER, version TEXT, "
    "data BLOB)";

// Opening waits through the test's function instead of sleeping; the shared teardown puts the default
// back.
class ProfileOpenTest : public StoreFixture {
  protected:
    void makeSave() {
        openStore();
        QfSysProfile* sys = store->getSystemProfile();
        ASSERT_NE(sys, nullptr);
        putInt(sys->dict(), "saved", 1);
        ASSERT_TRUE(store->commitNow());
        closeStore();
    }
};

}  // namespace

// Another connection holds the write lock while the store opens: the store waits, and opens once the
// lock is freed.
TEST_F(ProfileOpenTest, LockedFileIsWaitedForAndOpensOnceFree) {
    makeSave();
    RawDb other(dbPath());
    ASSERT_EQ(other.exec("BEGIN EXCLUSIVE"), SQLITE_OK);
    int waits = 0;
    QfProfileManager::setOpenBusyWait([&](int n) {
        waits = n + 1;
        if (n == 2) other.exec("ROLLBACK");
    });
    openStore();
    ASSERT_TRUE(store->isOpen());
    EXPECT_EQ(waits, 3);
    QfSysProfile* sys = store->getSystemProfile();
    ASSERT_NE(sys, nullptr);
    EXPECT_EQ(QfMapKit::getInt(sys->dict(), "saved"), 1);
}

// A lock that is never freed ends the open after the bounded waits, reported as busy and not as a wrong
// pass phrase; the file is left as it is and opens later.
TEST_F(ProfileOpenTest, LockNeverFreedIsReportedBusyNotAsAWrongKey) {
    makeSave();
    const std::string before = readFile(dbPath());
    RawDb other(dbPath());
    ASSERT_EQ(other.exec("BEGIN EXCLUSIVE"), SQLITE_OK);
    int waits = 0;
    QfProfileManager::setOpenBusyWait([&](int) { ++waits; });
    testing::internal::CaptureStderr();
    openStore();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(store->isOpen());
    EXPECT_EQ(waits, QfProfileManager::kOpenBusyTries);
    EXPECT_NE(log.find("is busy"), std::string::npos) << log;
    EXPECT_EQ(log.find("pass phrase ("), std::string::npos) << log;
    EXPECT_EQ(log.find("wrong key"), std::string::npos) << log;

    ASSERT_EQ(other.exec("ROLLBACK"), SQLITE_OK);
    EXPECT_TRUE(readFile(dbPath()) == before) << "the locked file was changed";
    openStore();
    EXPECT_TRUE(store->isOpen());
}

// Two starts on an empty folder: the store keys the still empty file while another connection is
// creating it. The file the other one wrote is not taken for a wrong key: it is opened again and used.
TEST_F(ProfileOpenTest, FileCreatedByAnotherConnectionWhileOpeningIsOpenedAgain) {
    RawDb other(dbPath());
    ASSERT_EQ(other.exec("BEGIN EXCLUSIVE"), SQLITE_OK);
    ASSERT_EQ(other.exec(std::string("CREATE TABLE ") + sysTable() + kSysProfileColumns), SQLITE_OK);
    ASSERT_EQ(other.exec("INSERT INTO " + sysTable() + " VALUES (1, 0, 2, 0, '1.2', '{\"by\":\"other\"}')"),
              SQLITE_OK);
    QfProfileManager::setOpenBusyWait([&](int) { other.exec("COMMIT"); });
    testing::internal::CaptureStderr();
    openStore();
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(store->isOpen()) << log;
    EXPECT_EQ(log.find("does not open with the pass phrase"), std::string::npos) << log;
    QfSysProfile* sys = store->getSystemProfile();
    ASSERT_NE(sys, nullptr);
    EXPECT_EQ(QfMapKit::getString(sys->dict(), "by"), "other");
    EXPECT_EQ(sys->getCurProfileIndex(), 2);
}
