#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "engine/director.h"
#include "engine/scene.h"
#include "profile_test_support.h"
#include "support/shared_state.h"

using namespace profiletest;

namespace {

constexpr float kFrame = 1.0f / 60.0f;

// A file-system layer for the writer child of the crash test: counts the steps of a commit that reach
// the disk (writes and syncs of the database and its journal, the journal's deletion) and stops for good
// before a chosen one, telling the parent, which then kills it.
namespace crashpoint {

sqlite3_vfs* g_base = nullptr;
sqlite3_vfs g_vfs;
sqlite3_io_methods g_methods;
long g_steps = 0;
long g_stopAt = -1;  // the step before which to stop; -1 never
int g_reportFd = -1;
constexpr int32_t kStopped = INT32_MIN;

struct File {
    sqlite3_file base;
    sqlite3_file* real;
};

sqlite3_file* real(sqlite3_file* file) {
    return reinterpret_cast<File*>(file)->real;
}

void step() {
    if (++g_steps != g_stopAt) return;
    const int32_t stopped = kStopped;
    if (::write(g_reportFd, &stopped, sizeof(stopped)) != sizeof(stopped)) ::_exit(6);
    for (;;) ::pause();
}

int xClose(sqlite3_file* f) {
    return real(f)->pMethods ? real(f)->pMethods->xClose(real(f)) : SQLITE_OK;
}
int xRead(sqlite3_file* f, void* p, int n, sqlite3_int64 o) {
    return real(f)->pMethods->xRead(real(f), p, n, o);
}
int xWrite(sqlite3_file* f, const void* p, int n, sqlite3_int64 o) {
    step();
    return real(f)->pMethods->xWrite(real(f), p, n, o);
}
int xTruncate(sqlite3_file* f, sqlite3_int64 size) {
    step();
    return real(f)->pMethods->xTruncate(real(f), size);
}
int xSync(sqlite3_file* f, int flags) {
    step();
    return real(f)->pMethods->xSync(real(f), flags);
}
int xFileSize(sqlite3_file* f, sqlite3_int64* size) {
    return real(f)->pMethods->xFileSize(real(f), size);
}
int xLock(sqlite3_file* f, int level) {
    return real(f)->pMethods->xLock(real(f), level);
}
int xUnlock(sqlite3_file* f, int level) {
    return real(f)->pMethods->xUnlock(real(f), level);
}
int xCheckReservedLock(sqlite3_file* f, int* out) {
    return real(f)->pMethods->xCheckReservedLock(real(f), out);
}
int xFileControl(sqlite3_file* f, int op, void* arg) {
    return real(f)->pMethods->xFileControl(real(f), op, arg);
}
int xSectorSize(sqlite3_file* f) {
    return real(f)->pMethods->xSectorSize(real(f));
}
int xDeviceCharacteristics(sqlite3_file* f) {
    return real(f)->pMethods->xDeviceCharacteristics(real(f));
}

int xOpen(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags) {
    File* shim = reinterpret_cast<File*>(file);
    shim->real = reinterpret_cast<sqlite3_file*>(shim + 1);
    shim->real->pMethods = nullptr;
    const int rc = g_base->xOpen(g_base, name, shim->real, flags, outFlags);
    file->pMethods = shim->real->pMethods ? &g_methods : nullptr;
    return rc;
}
int xDelete(sqlite3_vfs*, const char* name, int syncDir) {
    step();
    return g_base->xDelete(g_base, name, syncDir);
}

// Installed as the default file system of the calling (child) process.
void install(int reportFd) {
    g_base = sqlite3_vfs_find(nullptr);
    g_vfs = *g_base;
    g_vfs.iVersion = 1;  // no memory-mapped I/O or shared memory: every byte goes through xWrite
    g_vfs.zName = "crashpoint";
    g_vfs.szOsFile = static_cast<int>(sizeof(File)) + g_base->szOsFile;
    g_vfs.xOpen = xOpen;
    g_vfs.xDelete = xDelete;
    g_methods = sqlite3_io_methods{1,
                                   xClose,
                                   xRead,
                                   xWrite,
                                   xTruncate,
                                   xSync,
                                   xFileSize,
                                   xLock,
                                   xUnlock,
                                   xCheckReservedLock,
                                   xFileControl,
                                   xSectorSize,
                                   xDeviceCharacteristics,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr};
    g_reportFd = reportFd;
    sqlite3_vfs_register(&g_vfs, 1);
}

}  // namespace crashpoint

int storedInt(RawDb& raw, const std::string& table, int uid, const std::string& key) {
    QfMap* stored = raw.storedDict(table, uid);
    if (!stored) return -1;
    const int value = QfMapKit::getInt(stored, key, -1);
    stored->release();
    return value;
}

}  // namespace

using ProfileCommitTest = StoreFixture;

// A second connection holds the write lock: the commit gives up quickly, reports it, rolls back, and the
// next commit writes what memory kept.
TEST_F(ProfileCommitTest, BusyDatabaseFailsQuicklyAndKeepsTheDataForTheNextCommit) {
    openStore();
    QfSysProfile* sys = store->getSystemProfile();
    QfProfile* profile = store->createProfile();
    ASSERT_TRUE(sys && profile);
    const int uid = profile->getIndex();
    putInt(profile->dict(), "coins", 1);
    ASSERT_TRUE(store->commitNow());
    const unsigned int commits = store->getCommitCount();

    RawDb other(dbPath());
    ASSERT_EQ(other.exec("BEGIN EXCLUSIVE"), SQLITE_OK);
    putInt(profile->dict(), "coins", 2);
    sys->setCurProfileIndex(uid);

    testing::internal::CaptureStderr();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(store->commitNow());
    const auto waited = std::chrono::steady_clock::now() - start;
    // Creating a profile or loading an uncached one fails the same way, without inventing anything.
    EXPECT_EQ(store->createProfile(), nullptr);
    EXPECT_EQ(store->getProfileFromIndex(uid + 1), nullptr);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_LT(waited, std::chrono::seconds(2));  // bounded, not the old ten seconds
    EXPECT_NE(log.find("commit failed"), std::string::npos) << log;
    EXPECT_NE(log.find("no profile created"), std::string::npos) << log;
    EXPECT_EQ(store->getCommitCount(), commits);
    EXPECT_EQ(QfMapKit::getInt(profile->dict(), "coins"), 2);

    ASSERT_EQ(other.exec("ROLLBACK"), SQLITE_OK);
    EXPECT_EQ(storedInt(other, profileTable(), uid, "coins"), 1);
    EXPECT_EQ(other.query("SELECT count(*) FROM " + profileTable()), "1");

    ASSERT_TRUE(store->commitNow());
    EXPECT_EQ(storedInt(other, profileTable(), uid, "coins"), 2);
    EXPECT_EQ(other.query("SELECT cur_profile FROM " + sysTable()), std::to_string(uid));
}

// An update that fails after others succeeded: the whole transaction is rolled back, not ended.
TEST_F(ProfileCommitTest, FailedUpdateRollsTheWholeCommitBack) {
    openStore();
    QfSysProfile* sys = store->getSystemProfile();
    QfProfile* profile = store->createProfile();
    ASSERT_TRUE(sys && profile);
    ASSERT_TRUE(store->commitNow());
    RawDb other(dbPath());
    ASSERT_EQ(other.exec("ALTER TABLE " + profileTable() + " RENAME TO hidden"), SQLITE_OK);
    sys->setCurProfileIndex(99);
    putInt(profile->dict(), "coins", 3);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(store->commitNow());
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("commit failed and was rolled back"), std::string::npos) << log;
    EXPECT_EQ(other.query("SELECT cur_profile FROM " + sysTable()), "-1");

    ASSERT_EQ(other.exec("ALTER TABLE hidden RENAME TO " + profileTable()), SQLITE_OK);
    ASSERT_TRUE(store->commitNow());
    EXPECT_EQ(other.query("SELECT cur_profile FROM " + sysTable()), "99");
    EXPECT_EQ(storedInt(other, profileTable(), profile->getIndex(), "coins"), 3);
}

// A read that meets a busy database is not taken for a missing row: no default system profile is made
// that the next commit would write over the saved one.
TEST_F(ProfileCommitTest, BusyReadOfTheSystemProfileInventsNothing) {
    openStore();
    QfSysProfile* sys = store->getSystemProfile();
    ASSERT_NE(sys, nullptr);
    sys->setCurProfileIndex(5);
    putInt(sys->dict(), "saved", 1);
    ASSERT_TRUE(store->commitNow());

    openStore();
    RawDb other(dbPath());
    ASSERT_EQ(other.exec("BEGIN EXCLUSIVE"), SQLITE_OK);
    testing::internal::CaptureStderr();
    EXPECT_EQ(store->getSystemProfile(), nullptr);
    EXPECT_FALSE(store->commitNow());
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(other.exec("COMMIT"), SQLITE_OK);

    sys = store->getSystemProfile();
    ASSERT_NE(sys, nullptr);
    EXPECT_EQ(sys->getCurProfileIndex(), 5);
    EXPECT_EQ(QfMapKit::getInt(sys->dict(), "saved"), 1);
}

class ProfileDebounceTest : public qftest::SharedStateTest {
  protected:
    void SetUp() override {
        SharedStateTest::SetUp();
        ASSERT_FALSE(dir.path().empty());
        director = engine::Director::getInstance();
    }
    void frames(int count) {
        for (int i = 0; i < count; ++i) director->runFrame(kFrame);
    }
    // Frames until the store has committed `target` times in all; -1 after `limit` frames.
    int framesUntilCommit(QfProfileManager* store, unsigned int target, int limit) {
        for (int i = 1; i <= limit; ++i) {
            director->runFrame(kFrame);
            if (store->getCommitCount() >= target) return i;
        }
        return -1;
    }

    TempDir dir;
    engine::Director* director = nullptr;
};

TEST_F(ProfileDebounceTest, CommitEveryFrameForAMinuteWritesOnceFiveSecondsAfterTheLastCall) {
    director->runWithScene(engine::Scene::create());
    QfProfileManager* store = QfProfileManager::sharedManager();
    ASSERT_EQ(store->getParent(), director->getRunningScene());
    ASSERT_TRUE(store->_open(dir.file("profile.sqlite")));
    QfSysProfile* sys = store->getSystemProfile();
    ASSERT_NE(sys, nullptr);

    RawDb observer(dir.file("profile.sqlite"));
    for (int frame = 0; frame < 60 * 60; ++frame) {
        putInt(sys->dict(), "frame", frame);
        QfProfileManager::sharedManager()->commit();
        director->runFrame(kFrame);
        ASSERT_EQ(store->getCommitCount(), 0u) << "frame " << frame;
    }
    EXPECT_EQ(observer.blob(sysTable(), 1), "NULL");
    const int waited = framesUntilCommit(store, 1, 600);
    // 5 s of frames after the last request, the frame of the request included.
    EXPECT_GE(waited, 298);
    EXPECT_LE(waited, 302);
    EXPECT_EQ(storedInt(observer, sysTable(), 1, "frame"), 60 * 60 - 1);
    frames(600);
    EXPECT_EQ(store->getCommitCount(), 1u);
    EXPECT_FALSE(store->isCommitPending());
}

TEST_F(ProfileDebounceTest, CommitNowCancelsThePendingCommit) {
    director->runWithScene(engine::Scene::create());
    QfProfileManager* store = QfProfileManager::sharedManager();
    ASSERT_TRUE(store->_open(dir.file("profile.sqlite")));
    ASSERT_NE(store->getSystemProfile(), nullptr);
    store->commit();
    frames(120);
    EXPECT_TRUE(store->isCommitPending());
    ASSERT_TRUE(store->commitNow());
    EXPECT_FALSE(store->isCommitPending());
    frames(600);
    EXPECT_EQ(store->getCommitCount(), 1u);
}

// Requested during launch, before the root scene runs: the delayed commit waits, and runs 5 s after the
// store is attached by its first use with a running scene.
TEST_F(ProfileDebounceTest, CommitRequestedWhileDetachedRunsOnceAttached) {
    QfProfileManager* store = QfProfileManager::sharedManager();
    EXPECT_EQ(store->getParent(), nullptr);
    ASSERT_TRUE(store->_open(dir.file("profile.sqlite")));
    ASSERT_NE(store->getSystemProfile(), nullptr);
    store->setCurrentProfileIndex(3);
    frames(900);
    EXPECT_EQ(store->getCommitCount(), 0u);
    EXPECT_TRUE(store->isCommitPending());

    director->runWithScene(engine::Scene::create());
    ASSERT_EQ(QfProfileManager::sharedManager(), store);
    EXPECT_EQ(store->getParent(), director->getRunningScene());
    const int waited = framesUntilCommit(store, 1, 600);
    EXPECT_GE(waited, 298);
    EXPECT_LE(waited, 302);
    RawDb observer(dir.file("profile.sqlite"));
    EXPECT_EQ(observer.query("SELECT cur_profile FROM " + sysTable()), "3");
}

// A process killed in the middle of a commit leaves a database that opens with the last committed data.
// The writer child stops before a different step of its commit in each round (from the first journal write
// to the journal's deletion) and is killed there; the database must then hold the commit before, or the
// one in flight when the kill came after it reached the disk whole.
TEST_F(ProfileCommitTest, KilledInTheMiddleOfACommitTheLastCommitSurvives) {
    constexpr int kKeys = 2000;
    constexpr int kRounds = 12;
    openStore();
    QfProfile* created = store->createProfile();
    ASSERT_NE(created, nullptr);
    store->setCurrentProfileIndex(created->getIndex());
    ASSERT_TRUE(store->commitNow());
    closeStore();

    int hotJournals = 0;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(fds[0]);
            crashpoint::install(fds[1]);
            OwnedStore* writer = OwnedStore::make();
            if (!writer->_open(dbPath())) ::_exit(2);
            QfProfile* profile = writer->getCurrentProfile();
            if (!profile) ::_exit(3);
            const int first = QfMapKit::getInt(profile->dict(), "counter", 0) + 1;
            long stepsPerCommit = 0;
            for (int32_t i = first;; ++i) {
                putInt(profile->dict(), "counter", i);
                for (int k = 0; k < kKeys; ++k) putInt(profile->dict(), "key" + std::to_string(k), i);
                const int32_t starting = -i;
                if (::write(fds[1], &starting, sizeof(starting)) != sizeof(starting)) ::_exit(4);
                // The first commit is measured, the second one stopped part-way.
                crashpoint::g_steps = 0;
                if (i > first) crashpoint::g_stopAt = 1 + (2 * round + 1) * stepsPerCommit / (2 * kRounds);
                if (!writer->commitNow()) ::_exit(5);
                if (i == first) stepsPerCommit = crashpoint::g_steps;
                if (::write(fds[1], &i, sizeof(i)) != sizeof(i)) ::_exit(4);
                if (i > first) ::_exit(7);  // the stop step was never reached
            }
        }
        ::close(fds[1]);
        // The writer never ends by itself: it dies however this round ends.
        struct Killer {
            pid_t pid;
            bool reaped = false;
            ~Killer() {
                if (reaped) return;
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
            }
        } killer{child};
        int32_t message = 0;
        int committed = 0;
        int started = 0;
        bool stopped = false;
        while (!stopped && ::read(fds[0], &message, sizeof(message)) == sizeof(message)) {
            if (message == crashpoint::kStopped) {
                stopped = true;
            } else if (message > 0) {
                committed = message;
            } else {
                started = -message;
            }
        }
        ASSERT_TRUE(stopped) << "the writer ended before its stop step";
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        killer.reaped = true;
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        ::close(fds[0]);
        ASSERT_EQ(started, committed + 1);
        if (fs::exists(dbPath() + "-journal")) ++hotJournals;

        openStore();
        ASSERT_TRUE(store->isOpen());
        QfProfile* profile = store->getCurrentProfile();
        ASSERT_NE(profile, nullptr);
        const int counter = QfMapKit::getInt(profile->dict(), "counter", 0);
        EXPECT_TRUE(counter == committed || counter == started)
            << "counter " << counter << ", committed " << committed << ", in flight " << started;
        int mismatched = 0;
        for (int k = 0; k < kKeys; ++k)
            if (QfMapKit::getInt(profile->dict(), "key" + std::to_string(k), -1) != counter) ++mismatched;
        EXPECT_EQ(mismatched, 0);
        {
            RawDb raw(dbPath());
            EXPECT_EQ(raw.query("PRAGMA integrity_check"), "ok");
        }
        closeStore();
    }
    // Most stops fall while the journal is hot: the recovery path really ran.
    EXPECT_GT(hotJournals, kRounds / 2);
}
