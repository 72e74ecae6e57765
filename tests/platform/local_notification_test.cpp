/*
 * Checks scheduling, cancelling and pruning of local notifications, both in the calls that reach
 * Java and in the pending list kept in the system profile. Posting with a delay prunes that list,
 * adds the id and fire time if the time lies ahead, and asks Java even if it does not. Tests of
 * the stored list open the profile store first, since without it there is no system profile to
 * record in. Changes to the list leave a commit pending, which the tests read as the sign that the
 * store was touched.
 */
#include "platform/LocalNotification.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "bridge_test_support.h"
#include "engine/autorelease_pool.h"
#include "foundation/QfMapKit.h"
#include "framework/QfProfileManager.h"
#include "support/shared_state.h"

using bridgetest::takeCalls;

namespace {

const char* const kJava = "com/quillfen/QfPortableGameClient/Notification/LocalNotification";

// A null argument leaves its key out, and any object may stand as a value, which lets the tests
// build malformed entries.
QfMap* pendingEntry(engine::Ref* uid, engine::Ref* time) {
    auto* entry = QfMap::create();
    if (uid) entry->insert(LocalNotification::kPendingNotificationIDKey, uid);
    if (time) entry->insert(LocalNotification::kPendingNotificationTimeKey, time);
    return entry;
}

// The time is milliseconds written as decimal text, the form in which posting records it.
QfMap* pendingEntry(int uid, const std::string& time) {
    return pendingEntry(QfValue::create(uid), QfValue::create(time));
}

// The process-wide profile store on a database of a temporary folder; the Java side's recorded calls
// are forgotten before each test.
class LocalNotificationTest : public qftest::SharedStateTest {
  protected:
    void SetUp() override {
        SharedStateTest::SetUp();
        // mkdtemp fills in the X characters in place and so needs a writable buffer. dir is set
        // only after it succeeds; otherwise it stays empty and TearDown removes nothing.
        std::string pattern = (std::filesystem::temp_directory_path() / "qfnotify.XXXXXX").string();
        ASSERT_NE(mkdtemp(&pattern[0]), nullptr);
        dir = pattern;
        // A missing JVM is no failure here: tests that need one ask for it themselves, and the
        // rest still run.
        if (qftest::startJvm()) takeCalls(kJava);
    }
    void TearDown() override {
        SharedStateTest::TearDown();
        // With an error_code remove_all reports a failure instead of throwing, so a folder that
        // cannot be removed does not fail the test.
        std::error_code ignored;
        if (!dir.empty()) std::filesystem::remove_all(dir, ignored);
    }

    // Uses EXPECT because gtest's ASSERT macros need a function returning void. The path is the
    // same throughout a test, so a second call after the manager was released reopens the same
    // database.
    QfProfileManager* openStore() {
        QfProfileManager* store = QfProfileManager::sharedManager();
        EXPECT_TRUE(store->_open(dir + "/profile.sqlite"));
        return store;
    }
    QfMap* sysDict() {
        QfSysProfile* sys = QfProfileManager::sharedManager()->getSystemProfile();
        return sys ? sys->dict() : nullptr;
    }
    // Looks the list up afresh on each call, as the code under test may replace it. Null is ruled
    // out before typeid, which would throw on it, and a value of another type counts as no list.
    QfVector* pending() {
        engine::Ref* list = QfMapKit::getObject(sysDict(), LocalNotification::kPendingNotificationListKey);
        return list && typeid(*list) == typeid(QfVector) ? static_cast<QfVector*>(list) : nullptr;
    }
    // Needs a system profile: sysDict() is dereferenced unchecked, so callers assert first that it
    // is not null.
    void setPending(engine::Ref* value) {
        sysDict()->insert(LocalNotification::kPendingNotificationListKey, value);
    }

    std::string dir;
};

std::string flag(bool value) {
    return value ? "true" : "false";
}

// The Java call as the stand-in records it; Java takes the options in the order 2, 1, 3, 4.
std::string postLine(const NotificationInfo& info) {
    return "postNotification(" + std::to_string(info.notificationID) + ", \"" + info.title + "\", \"" +
           info.message + "\", " + std::to_string(info.fireTime) + ", \"" + info.message2 + "\", \"" +
           info.extraText + "\", " + flag(info.option2) + ", " + flag(info.option1) + ", " +
           flag(info.option3) + ", " + flag(info.option4) + ")";
}

}  // namespace

TEST_F(LocalNotificationTest, CreateNotificationFillsTheRecord) {
    QFTEST_REQUIRE_JVM();
    // The lambda confines the display name property to the creation of this record, whose title is
    // taken from it.
    const NotificationInfo info = [] {
        qftest::JavaProperty displayName("qf.app.displayName", "Quillfen Tales");
        return LocalNotification::createNotification("Energy is full!", 3, 7);
    }();
    EXPECT_EQ(info.notificationID, 7);
    EXPECT_EQ(info.numberValue, 3);
    EXPECT_EQ(info.message, "Energy is full!");
    EXPECT_EQ(info.message2, "Energy is full!");
    EXPECT_EQ(info.extraText, "");
    EXPECT_EQ(info.fireTime, 0u);
    EXPECT_TRUE(info.option1 && info.option2 && info.option3 && info.option4);
    EXPECT_EQ(info.title, "Quillfen Tales");
    EXPECT_EQ(LocalNotification::createNotification("m", 1, 1).notificationID, 1);
    // For an id of 0 only a result that is not negative is required; the repetition guards against
    // ids that vary between calls.
    for (int i = 0; i < 100; ++i)
        EXPECT_GE(LocalNotification::createNotification("m", 1, 0).notificationID, 0);
}

TEST_F(LocalNotificationTest, PostingRecordsOnlyFutureNotificationsAndAlwaysCallsJava) {
    QFTEST_REQUIRE_JVM();
    QfProfileManager* store = openStore();
    ASSERT_NE(sysDict(), nullptr);

    NotificationInfo future = LocalNotification::createNotification("Energy is full!", 1, 1);
    // The clock is read on both sides of the call, so a delay of 3600 seconds must give a fire
    // time between before + 3600000 and after + 3600000 milliseconds.
    const uint64_t before = LocalNotification::currentTimeMillis();
    LocalNotification::postNotificationWithDelay(future, 3600);
    const uint64_t after = LocalNotification::currentTimeMillis();
    EXPECT_GE(future.fireTime, before + 3600000u);
    EXPECT_LE(future.fireTime, after + 3600000u);
    EXPECT_EQ(takeCalls(kJava), postLine(future));
    ASSERT_NE(pending(), nullptr);
    ASSERT_EQ(pending()->size(), 1u);
    EXPECT_EQ(QfMapKit::getInt(pending()->at(0), "uid", -1), 1);
    EXPECT_EQ(QfMapKit::getString(pending()->at(0), "time"), std::to_string(future.fireTime));
    EXPECT_TRUE(store->isCommitPending());

    NotificationInfo past = LocalNotification::createNotification("Too late", 1, 2);
    // A delay of -10 puts the fire time ten seconds back: Java still gets the call, but the list
    // stays at one entry.
    LocalNotification::postNotificationWithDelay(past, -10);
    EXPECT_EQ(takeCalls(kJava), postLine(past));
    EXPECT_EQ(pending()->size(), 1u);

    NotificationInfo mixed = LocalNotification::createNotification("Mixed", 1, 3);
    // Switching off options 1 and 4 makes the argument order visible: Java sees true, false, true,
    // false, where numerical order would give false, true, true, false.
    mixed.option1 = false;
    mixed.option4 = false;
    mixed.message2 = "second";
    mixed.extraText = "extra";
    mixed.title = "Title";
    mixed.fireTime = 1234;
    LocalNotification::postNotification(mixed);
    EXPECT_EQ(takeCalls(kJava),
              R"(postNotification(3, "Title", "Mixed", 1234, "second", "extra", true, false, true, false))");
}

TEST(LocalNotificationPruneTest, DropsMalformedAndExpiredEntriesKeepsNowAndLater) {
    // This test has no fixture, so it brings its own pool for the objects that create() returns.
    // They must outlive the pruning, since the cases keep plain pointers to them.
    engine::AutoreleasePool pool;
    // A fixed time passed in as an argument makes the boundary exact: now - 1 is dropped, now
    // itself is kept.
    const uint64_t now = 1700000000000u;
    struct Case {
        const char* what;
        engine::Ref* entry;
        bool kept;
    };
    // Two of the times catch careless parsing: strtoull would wrap "-5" to a huge value and cap
    // the 23-digit number at the 64-bit maximum, and both would then look like the far future. An
    // entry without an id stays if its time is good.
    const Case cases[] = {
        {"one millisecond early", pendingEntry(1, std::to_string(now - 1)), false},
        {"due now", pendingEntry(2, std::to_string(now)), true},
        {"later", pendingEntry(3, std::to_string(now + 1)), true},
        {"not a map", QfValue::create(std::to_string(now + 1)), false},
        {"no time", pendingEntry(QfValue::create(4), nullptr), false},
        {"time not a number", pendingEntry(5, "soon"), false},
        {"negative time", pendingEntry(6, "-5"), false},
        {"time beyond 64 bits", pendingEntry(7, "99999999999999999999999"), false},
        {"time not a scalar", pendingEntry(QfValue::create(8), QfMap::create()), false},
        {"no uid but later", pendingEntry(nullptr, QfValue::create(std::to_string(now + 5))), true},
    };
    auto* list = QfVector::create();
    for (const Case& c : cases) list->pushBack(c.entry);
    LocalNotification::prunePendingList(list, now);
    // Walks the cases and the pruned list together, comparing by identity; next moves on only at a
    // match. The first case meets the "due now" entry at index 0 and counts as dropped, then "due
    // now" matches and next becomes 1. Ending at the list's size proves that the order held and
    // nothing else is left.
    size_t next = 0;
    for (const Case& c : cases) {
        const bool kept = next < list->size() && list->at(next) == c.entry;
        EXPECT_EQ(kept, c.kept) << c.what;
        if (kept) ++next;
    }
    EXPECT_EQ(next, list->size());
}

TEST_F(LocalNotificationTest, PostingPrunesWhatAnEarlierRunLeft) {
    QFTEST_REQUIRE_JVM();
    openStore();
    ASSERT_NE(sysDict(), nullptr);
    auto* list = QfVector::create();
    // A time of "1" is one millisecond after the epoch, long past. Together with the junk it goes,
    // id 12 is ten minutes ahead and stays, and the new id 13 is added behind it.
    list->pushBack(pendingEntry(11, "1"));
    list->pushBack(QfValue::create("junk"));
    list->pushBack(pendingEntry(12, std::to_string(LocalNotification::currentTimeMillis() + 600000)));
    setPending(list);

    NotificationInfo info = LocalNotification::createNotification("m", 1, 13);
    LocalNotification::postNotificationWithDelay(info, 60);
    ASSERT_NE(pending(), nullptr);
    ASSERT_EQ(pending()->size(), 2u);
    EXPECT_EQ(QfMapKit::getInt(pending()->at(0), "uid"), 12);
    EXPECT_EQ(QfMapKit::getInt(pending()->at(1), "uid"), 13);
}

TEST_F(LocalNotificationTest, CancelAllCancelsEveryRecordedIdEmptiesTheListAndCommits) {
    QFTEST_REQUIRE_JVM();
    QfProfileManager* store = openStore();
    ASSERT_NE(sysDict(), nullptr);
    auto* list = QfVector::create();
    list->pushBack(pendingEntry(3, "1"));  // expired entries are cancelled as well
    list->pushBack(QfValue::create("junk"));
    // With no id there is nothing to cancel, so this entry and the junk lead to no Java call, yet
    // both leave the list.
    list->pushBack(pendingEntry(nullptr, QfValue::create("99999999999999")));
    list->pushBack(pendingEntry(5, "99999999999999"));
    setPending(list);

    LocalNotification::cancelAllNotifications();
    EXPECT_EQ(takeCalls(kJava), "cancelNotification(3)\ncancelNotification(5)");
    ASSERT_NE(pending(), nullptr);
    EXPECT_TRUE(pending()->empty());
    EXPECT_TRUE(store->isCommitPending());
}

TEST_F(LocalNotificationTest, AMissingOrBrokenListIsReplacedByAnEmptyOne) {
    QFTEST_REQUIRE_JVM();
    QfProfileManager* store = openStore();
    ASSERT_NE(sysDict(), nullptr);
    // No list has been stored yet; cancelling must create an empty one rather than leave the key
    // unset.
    LocalNotification::cancelAllNotifications();
    ASSERT_NE(pending(), nullptr);
    EXPECT_TRUE(pending()->empty());
    EXPECT_TRUE(store->isCommitPending());

    setPending(QfValue::create("not a list"));
    LocalNotification::cancelAllNotifications();
    ASSERT_NE(pending(), nullptr);
    EXPECT_TRUE(pending()->empty());
    // Covers both cancellations above: neither found an id to hand to Java.
    EXPECT_EQ(takeCalls(kJava), "");
}

// Cancelling after a restart reaches what an earlier run scheduled.
TEST_F(LocalNotificationTest, ThePendingListSurvivesARestart) {
    QFTEST_REQUIRE_JVM();
    QfProfileManager* store = openStore();
    ASSERT_NE(sysDict(), nullptr);
    NotificationInfo info = LocalNotification::createNotification("m", 1, 42);
    LocalNotification::postNotificationWithDelay(info, 3600);
    // Posting only leaves a commit pending, so the list has to be written out before the manager
    // is released.
    ASSERT_TRUE(store->commitNow());
    QfProfileManager::releaseManager();
    // Lets go of objects from the first run, and the next line drops the recorded post, so that
    // what follows rests on the database and shows the cancel alone.
    pool.clear();
    takeCalls(kJava);

    openStore();
    ASSERT_NE(pending(), nullptr);
    ASSERT_EQ(pending()->size(), 1u);
    EXPECT_EQ(QfMapKit::getString(pending()->at(0), "time"), std::to_string(info.fireTime));
    LocalNotification::cancelAllNotifications();
    EXPECT_EQ(takeCalls(kJava), "cancelNotification(42)");
}

TEST_F(LocalNotificationTest, WithoutJavaTheListIsStillKeptAndCommitted) {
    QfProfileManager* store = openStore();
    ASSERT_NE(sysDict(), nullptr);
    {
        qftest::NoJvmScope noJvm;
        NotificationInfo info = LocalNotification::createNotification("m", 1, 9);
        // The title comes from the Java side, so it is empty without a JVM.
        EXPECT_EQ(info.title, "");
        LocalNotification::postNotificationWithDelay(info, 3600);
        ASSERT_NE(pending(), nullptr);
        EXPECT_EQ(pending()->size(), 1u);
        EXPECT_TRUE(store->isCommitPending());
        LocalNotification::cancelAllNotifications();
        EXPECT_TRUE(pending()->empty());
    }
    // Checked once the scope has ended and Java can be reached again; where no JVM can start there
    // is no record to read.
    if (qftest::startJvm()) {
        EXPECT_EQ(takeCalls(kJava), "");
    }
}

// A store that cannot be read has no system profile: the device is still asked, nothing is recorded.
TEST_F(LocalNotificationTest, WithoutASystemProfileJavaIsStillAsked) {
    QFTEST_REQUIRE_JVM();
    // The store is deliberately not opened in this test, which is why it has no system profile.
    QfProfileManager* store = QfProfileManager::sharedManager();
    ASSERT_EQ(store->getSystemProfile(), nullptr);
    NotificationInfo info = LocalNotification::createNotification("m", 1, 8);
    LocalNotification::postNotificationWithDelay(info, 3600);
    LocalNotification::cancelAllNotifications();
    // Only the post shows up: without a stored list, cancelling all has no ids to pass on.
    EXPECT_EQ(takeCalls(kJava), postLine(info));
    EXPECT_FALSE(store->isCommitPending());
}

// A single cancel takes its id off the stored list whether due or not; expired entries go as in posting,
// later ones of other ids stay.
TEST_F(LocalNotificationTest, CancellingOneTakesItsIdOffTheStoredListAndAsksJava) {
    QFTEST_REQUIRE_JVM();
    QfProfileManager* store = openStore();
    ASSERT_NE(sysDict(), nullptr);
    const std::string later = std::to_string(LocalNotification::currentTimeMillis() + 600000);
    auto* list = QfVector::create();
    // Of these seven entries both with id 3 go for their id, the two others timed "1" go as
    // expired and the junk as malformed. Id 4 and the later entry without an id remain, in that
    // order.
    list->pushBack(pendingEntry(3, later));
    list->pushBack(pendingEntry(4, later));
    list->pushBack(pendingEntry(3, "1"));
    list->pushBack(pendingEntry(nullptr, QfValue::create("1")));
    list->pushBack(pendingEntry(5, "1"));
    list->pushBack(QfValue::create("junk"));
    list->pushBack(pendingEntry(nullptr, QfValue::create(later)));
    setPending(list);

    LocalNotification::cancelNotification(3, true);
    EXPECT_EQ(takeCalls(kJava), "cancelNotification(3)");
    ASSERT_NE(pending(), nullptr);
    ASSERT_EQ(pending()->size(), 2u);
    EXPECT_EQ(QfMapKit::getInt(pending()->at(0), "uid"), 4);
    EXPECT_FALSE(QfMapKit::getScalar(pending()->at(1), "uid"));
    EXPECT_TRUE(store->isCommitPending());

    // Committing clears the pending flag, so the last check can show that the next cancel leaves
    // the store alone.
    ASSERT_TRUE(store->commitNow());
    // With false only Java is asked: id 4 stays on the list, which keeps its two entries.
    LocalNotification::cancelNotification(4, false);
    EXPECT_EQ(takeCalls(kJava), "cancelNotification(4)");
    EXPECT_EQ(pending()->size(), 2u);
    EXPECT_FALSE(store->isCommitPending());
}

TEST_F(LocalNotificationTest, CancellingOneWithoutASystemProfileStillAsksJava) {
    QFTEST_REQUIRE_JVM();
    ASSERT_EQ(QfProfileManager::sharedManager()->getSystemProfile(), nullptr);
    LocalNotification::cancelNotification(7, true);
    EXPECT_EQ(takeCalls(kJava), "cancelNotification(7)");
    EXPECT_FALSE(QfProfileManager::sharedManager()->isCommitPending());
}

// The priority goes to the application's own class; the badge has no device call on this platform.
TEST_F(LocalNotificationTest, PriorityReachesTheApplicationClassAndTheBadgeDoesNothing) {
    QFTEST_REQUIRE_JVM();
    const char* const client = "com/quillfen/QfPortableGameClient/QfPortableGameClient";
    // Calls are recorded per Java class, so this class needs its own clearing; the fixture clears
    // only the notification class.
    takeCalls(client);
    EXPECT_TRUE(LocalNotification::isLocalNotificationSupported());
    LocalNotification::setNotificationPriority(2);
    // A negative priority is passed on as it is, without clamping.
    LocalNotification::setNotificationPriority(-1);
    LocalNotification::setApplicationIconBadgeNumber(5);
    EXPECT_EQ(takeCalls(client), "setLocalNotificationPriority(2)\nsetLocalNotificationPriority(-1)");
    EXPECT_EQ(takeCalls(kJava), "");
    {
        // Without a JVM the priority is dropped rather than kept for later, as the empty record
        // after the scope shows, while support is still reported.
        qftest::NoJvmScope noJvm;
        LocalNotification::setNotificationPriority(1);
        EXPECT_TRUE(LocalNotification::isLocalNotificationSupported());
    }
    EXPECT_EQ(takeCalls(client), "");
}
