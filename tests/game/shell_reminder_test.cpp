// The energy-full reminder of the background hook: its delay, the 08:00 rule on the device's local
// clock (a fixed time zone, set through TZ), and what the hook cancels and posts through the local
// notifications, as recorded in the system profile's pending list (and by the Java stand-in when a JVM
// runs).
#include <gtest/gtest.h>
#include <sys/time.h>

#include <cmath>
#include <ctime>
#include <limits>
#include <optional>
#include <string>
#include <typeinfo>

#include "engine/jni_helper.h"
#include "foundation/QfMapKit.h"
#include "foundation/QfVector.h"
#include "framework/GameStateManager.h"
#include "framework/QfProfileManager.h"
#include "platform/LocalNotification.h"
#include "shell_fixture.h"
#include "support/env_var.h"
#include "support/jvm.h"

namespace {

using Outcome = TbAppDelegate::ReminderOutcome;

const char* const kJava = "com/quillfen/QfPortableGameClient/Notification/LocalNotification";
// Two hours east of UTC, no daylight saving: a zone that needs no time-zone database.
const char* const kZone = "XST-2";
// 2023-11-14 00:00 local time in that zone.
constexpr double kLocalMidnight = 1699920000.0 - 7200.0;

double localTime(int hour, int minute, int second = 0) {
    return kLocalMidnight + hour * 3600.0 + minute * 60.0 + second;
}

// The process's time zone for the guard's life; the C library reads TZ again on both sides.
class TimeZone {
  public:
    explicit TimeZone(const char* zone) : _tz(std::in_place, "TZ", zone) { tzset(); }
    ~TimeZone() {
        _tz.reset();
        tzset();
    }

  private:
    std::optional<qftest::EnvVar> _tz;
};

// Seconds from now to a full bar: the last missing unit's arrival, never sooner than an hour; a broken
// save's start is held to the bounds instead of overflowing the delay.
TEST(ShellReminderRules, TheDelayIsTheLastUnitsArrivalAtLeastAnHourAway) {
    const double now = 1700000000.0;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        int max, energy;
        double start, expected;
    };
    const Case cases[] = {
        {5, 3, now - 30, 3600},     // 210 s raised to the floor
        {31, 0, now, 3720},         // 31 units of 120 s
        {300, 0, now - 30, 35970},  // 299 intervals, one started 30 s ago
        {5, 4, now - 5000, 3600},   // overdue
        {5, 3, nan, 3600},          // unreadable start
        {5, 3, -inf, 3600},
        {5, 3, now + 1e12, TbAppDelegate::kMaxReminderDelay},
        {5, 3, inf, TbAppDelegate::kMaxReminderDelay},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.energy) + " of " + std::to_string(c.max) + ", start " +
                     std::to_string(c.start));
        EXPECT_EQ(TbAppDelegate::energyFullDelay(120.0, c.max, c.energy, c.start, now), c.expected);
    }
}

// Only the local hour of the moment it would fire counts, on whatever day; 07:59 is dropped, 08:00 kept.
TEST(ShellReminderRules, AReminderFiresFromEightInTheMorningLocalTime) {
    TimeZone zone(kZone);
    struct Case {
        double now;
        int64_t delay;
        bool expected;
    };
    const Case cases[] = {
        {localTime(6, 59), 3600, false},  // 07:59
        {localTime(7, 0), 3600, true},    // 08:00
        {localTime(7, 59, 59), 0, false},
        {localTime(23, 59), 8 * 3600 + 60, true},  // 08:00 the next day
        {localTime(12, 0), 12 * 3600, false},      // midnight
        {localTime(12, 0), 20 * 3600, true},       // 08:00 the next day
        {localTime(12, 0), 11 * 3600 + 3599, true},
        {std::numeric_limits<double>::quiet_NaN(), 3600, false},
        {localTime(12, 0), -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.now) + " + " + std::to_string(c.delay));
        EXPECT_EQ(TbAppDelegate::reminderFallsInDaytime(c.now, c.delay), c.expected);
    }
}

uint64_t nowMillis() {
    timeval now{};
    gettimeofday(&now, nullptr);
    return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_usec) / 1000u;
}

class ShellReminderTest : public shelltest::ShellTest {
  protected:
    QfVector* pending() {
        QfMap* dict = QfProfileManager::sharedSystemDict();
        engine::Ref* list = QfMapKit::getObject(dict, LocalNotification::kPendingNotificationListKey);
        return list && typeid(*list) == typeid(QfVector) ? static_cast<QfVector*>(list) : nullptr;
    }
    std::string javaCalls() {
        return java ? engine::JniHelper::callStaticStringMethod(kJava, "takeRecordedCalls",
                                                                "()Ljava/lang/String;")
                          .value_or("")
                    : std::string();
    }
    bool java = false;
};

// The hook withdraws every earlier reminder, then schedules one for a full bar unless reminders are off,
// the bar is full or it would fire at night; the delay runs on the trusted clock, the hour on the
// device's.
TEST_F(ShellReminderTest, TheBackgroundHookCancelsAllAndSchedulesOnlyADaytimeReminder) {
    TimeZone zone(kZone);
    java = qftest::startJvm();
    start();
    GameStateManager* player = GameStateManager::sharedManager();
    auto* delegate = dynamic_cast<TbAppDelegate*>(CustomAppDelegate::sharedManager());
    ASSERT_NE(delegate, nullptr);

    struct Case {
        const char* label;
        int hour, minute;
        int energy, max;
        bool on;
        Outcome outcome;
        int64_t delay;
    };
    const Case cases[] = {
        {"3 of 5 at 07:00: 08:00", 7, 0, 3, 5, true, Outcome::Scheduled, 3600},
        {"3 of 5 at 06:59: 07:59", 6, 59, 3, 5, true, Outcome::Night, 3600},
        {"0 of 300 at 22:00: 07:59:30", 22, 0, 0, 300, true, Outcome::Night, 35970},
        {"0 of 300 at 22:01: 08:00:30", 22, 1, 0, 300, true, Outcome::Scheduled, 35970},
        {"full", 12, 0, 5, 5, true, Outcome::EnergyFull, 0},
        {"off", 12, 0, 3, 5, false, Outcome::Off, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        device = localTime(c.hour, c.minute);
        player->setLocalNotificationEnable(c.on);
        player->setMaxEnergy(c.max);
        player->setEnergy(c.energy, true);
        player->setEnergyStartRecoverTime(RealtimeClock::sharedManager()->getRealTime() - 30);
        NotificationInfo earlier = LocalNotification::createNotification("earlier", 1, 7);
        LocalNotification::postNotificationWithDelay(earlier, 100000);
        ASSERT_NE(pending(), nullptr);
        ASSERT_FALSE(pending()->empty());
        javaCalls();

        const uint64_t before = nowMillis();
        qfglue::onPause();
        const uint64_t after = nowMillis();

        EXPECT_EQ(delegate->getLastReminder().outcome, c.outcome);
        EXPECT_EQ(delegate->getLastReminder().delay, c.delay);
        const bool scheduled = c.outcome == Outcome::Scheduled;
        ASSERT_EQ(pending()->size(), scheduled ? 1u : 0u);
        if (scheduled) {
            engine::Ref* entry = pending()->at(0);
            EXPECT_EQ(QfMapKit::getInt(entry, LocalNotification::kPendingNotificationIDKey), 1);
            const uint64_t fire =
                std::stoull(QfMapKit::getString(entry, LocalNotification::kPendingNotificationTimeKey));
            EXPECT_GE(fire, before + static_cast<uint64_t>(c.delay) * 1000);
            EXPECT_LE(fire, after + static_cast<uint64_t>(c.delay) * 1000);
        }
        if (java) {
            const std::string calls = javaCalls();
            EXPECT_LT(calls.find("cancelNotification(7)"), calls.find("postNotification")) << calls;
            EXPECT_EQ(calls.find("postNotification(1, ") != std::string::npos, scheduled) << calls;
            if (scheduled) {
                EXPECT_NE(calls.find("\"Your energy is full. The workshop awaits!\""), std::string::npos);
            }
        }
        qfglue::onResume();
    }
}

}  // namespace
