// The trusted clock against a played device: a device clock the player can set, a boot counter that
// restarts with every reboot, the NTP correction, and a real profile store that survives restarts.
#include "framework/RealtimeClock.h"

#include <gtest/gtest.h>
#include <time.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/autorelease_pool.h"
#include "engine/director.h"
#include "foundation/QfMapKit.h"
#include "foundation/QfNotificationCenter.h"
#include "foundation/QfValue.h"
#include "framework/QfProfileManager.h"
#include "net/NetworkInterface.h"
#include "support/jvm.h"
#include "support/shared_state.h"
#include "support/sntp_server.h"
#include "support/udp_test_clock.h"

namespace fs = std::filesystem;

namespace {

constexpr double kInstallTime = 1700000000.0;
constexpr double kDay = 86400.0;
constexpr double kHour = 3600.0;

class RealtimeClockTest : public qftest::SharedStateTest {
  protected:
    void SetUp() override {
        SharedStateTest::SetUp();
        _dir = fs::path(testing::TempDir()) / ("qf_clock_" + std::to_string(::getpid()) + "_" +
                                               testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(_dir);
        fs::create_directories(_dir);
        RealtimeClock::setSecondsSinceBootSource([this] { return boot; });
        RealtimeClock::setNetworkTimeSource([this] { return device + ntpCorrection; });
        RealtimeClock::setSystemTimeSource([this] { return device; });
        RealtimeClock::setNetworkTimeRequest([this] { ++requests; });
    }
    void TearDown() override {
        SharedStateTest::TearDown();
        fs::remove_all(_dir);
    }

    QfProfileManager* store() { return QfProfileManager::sharedManager(); }
    void openStore() { ASSERT_TRUE(store()->_open((_dir / "profile.sqlite").string())); }
    QfMap* savedDict() { return store()->getSystemProfile()->dict(); }
    RealtimeClock* clock() { return RealtimeClock::sharedManager(); }
    double now() { return clock()->getRealTime(); }

    // The device and the process go on for s seconds.
    void run(double s) {
        device += s;
        boot += s;
    }
    // The process ends (saving on the way out, as the terminate hook does) and starts again; the store
    // reads the database afresh.
    void restart(bool suspendHook = true) {
        if (RealtimeClock::hasInstance() && suspendHook) clock()->onSuspend();
        RealtimeClock::releaseManager();
        pool.clear();
        ASSERT_TRUE(store()->commitNow());
        store()->clearCache();
    }
    // Switched off for `off` seconds, then up again for `up` seconds when the game starts.
    void reboot(double off, double up) {
        restart();
        device += off + up;
        boot = up;
    }
    void post(const char* name) {
        QfNotificationCenter::sharedManager()->postNotification(name, nullptr, nullptr);
    }

    fs::path _dir;
    double device = kInstallTime;
    double ntpCorrection = 0.0;
    double boot = 5000.0;
    int requests = 0;
};

}  // namespace

TEST_F(RealtimeClockTest, AFreshInstallSavesAllFiveKeys) {
    openStore();
    EXPECT_DOUBLE_EQ(now(), kInstallTime);
    EXPECT_EQ(requests, 1);
    QfMap* dict = savedDict();
    struct Key {
        const char* name;
        double value;
    } keys[] = {
        {RealtimeClock::kSavedBootTimeKey, kInstallTime - 5000.0},
        {RealtimeClock::kSavedMachTimeKey, 5000.0},
        {RealtimeClock::kSavedDiffTimeKey, 0.0},
        {RealtimeClock::kSavedNtpTimeKey, kInstallTime},
        {RealtimeClock::kSavedNtpDiffKey, 0.0},
    };
    for (const Key& key : keys) {
        const QfValue* value = QfMapKit::getScalar(dict, key.name);
        ASSERT_NE(value, nullptr) << key.name;
        EXPECT_EQ(value->value().getType(), engine::Value::Type::DOUBLE) << key.name;
        EXPECT_DOUBLE_EQ(value->value().asDouble(), key.value) << key.name;
    }
    EXPECT_EQ(std::string(RealtimeClock::kSavedBootTimeKey), "SAVED_BOOT_TIME");
    EXPECT_TRUE(store()->isCommitPending());  // the debounced commit, not an immediate one
}

TEST_F(RealtimeClockTest, TheDeviceClockDoesNotMoveRealTimeWhileRunning) {
    openStore();
    const double start = now();
    run(10);
    EXPECT_DOUBLE_EQ(now(), start + 10);
    device += kDay;  // the player sets the clock a day forward
    run(5);
    EXPECT_DOUBLE_EQ(now(), start + 15);
    device -= 2 * kDay;
    run(5);
    EXPECT_DOUBLE_EQ(now(), start + 20);
    // A restart without a reboot keeps the offset: the boot counter went on.
    restart();
    run(100);
    EXPECT_DOUBLE_EQ(now(), start + 120);
}

TEST_F(RealtimeClockTest, AfterARebootWithTheClockSetBackRealTimeContinuesFromTheLastSave) {
    openStore();
    const double start = now();
    run(100);
    const double lastSaved = now();
    ASSERT_DOUBLE_EQ(lastSaved, start + 100);
    reboot(2 * kHour, 20);
    device -= kDay;
    // The device ran at least until the save, and for the 20 s since the new boot.
    EXPECT_DOUBLE_EQ(now(), lastSaved + 20);
    EXPECT_DOUBLE_EQ(QfMapKit::getDouble(savedDict(), RealtimeClock::kSavedNtpDiffKey, -1), 0.0);
    // From there it moves with the boot counter, whatever the device clock does next.
    run(30);
    EXPECT_DOUBLE_EQ(now(), lastSaved + 50);
    device += 5 * kDay;
    run(1);
    EXPECT_DOUBLE_EQ(now(), lastSaved + 51);
    device -= 10 * kDay;
    run(1);
    EXPECT_DOUBLE_EQ(now(), lastSaved + 52);
}

TEST_F(RealtimeClockTest, AfterARebootWithACorrectClockRealTimeFollowsTheDevice) {
    openStore();
    now();
    run(100);
    now();
    reboot(3 * kHour, 40);
    EXPECT_DOUBLE_EQ(now(), device);
    // The device time lies after the last saved moment and an hour has passed: NTP is asked.
    EXPECT_EQ(requests, 2);
    // Then the device clock no longer counts.
    const double resumed = device;
    device += kDay;
    run(10);
    EXPECT_DOUBLE_EQ(now(), resumed + 10);
}

TEST_F(RealtimeClockTest, NetworkTimeIsAskedAtMostHourlyAndAfterTenHours) {
    openStore();
    now();
    EXPECT_EQ(requests, 1);
    run(10 * 60);
    now();
    run(40 * 60);
    now();
    EXPECT_EQ(requests, 1);  // within the hour
    restart();
    run(60);
    now();
    EXPECT_EQ(requests, 1);  // a restart does not reset the hour (the request time is saved)

    run(10 * kHour);
    now();
    EXPECT_EQ(requests, 2);  // more than 10 hours after the last request
    now();
    EXPECT_EQ(requests, 2);

    // A failed request keeps the saved state, but not the older request time: no new request at once.
    post(NetworkInterface::kNTPSyncFailNotification);
    run(1);
    now();
    EXPECT_EQ(requests, 2);
    run(10 * kHour + 1);
    now();
    EXPECT_EQ(requests, 3);
}

TEST_F(RealtimeClockTest, AClockSetBackBehindTheLastRequestDoesNotHoldNetworkTimeOff) {
    openStore();
    now();
    run(100);
    now();
    EXPECT_EQ(requests, 1);
    reboot(60, 30);
    device -= 3 * kDay;
    now();  // clamped to the saved moment, which asks NTP although the device clock is days behind
    EXPECT_EQ(requests, 2);
}

TEST_F(RealtimeClockTest, AnNtpAnswerSetsTheOffset) {
    openStore();
    ntpCorrection = 0;
    device += kDay;  // the device clock was a day ahead at install
    const double installed = now();
    EXPECT_DOUBLE_EQ(installed, kInstallTime + kDay);
    ntpCorrection = -kDay;  // the network knows better
    post(NetworkInterface::kNTPSyncCompleteNotification);
    EXPECT_DOUBLE_EQ(now(), kInstallTime);
    EXPECT_DOUBLE_EQ(QfMapKit::getDouble(savedDict(), RealtimeClock::kSavedBootTimeKey), kInstallTime - boot);
    EXPECT_DOUBLE_EQ(QfMapKit::getDouble(savedDict(), RealtimeClock::kSavedMachTimeKey), boot);
    run(10);
    EXPECT_DOUBLE_EQ(now(), kInstallTime + 10);
}

TEST_F(RealtimeClockTest, RealTimeNeverRunsBackwards) {
    enum Kind { Run, SetClock, Restart, RestartUnsaved, Reboot, Suspend, NtpFail, Read };
    struct Step {
        Kind kind;
        double a = 0;
        double b = 0;
    };
    struct Scenario {
        const char* name;
        std::vector<Step> steps;
    } scenarios[] = {
        {"clock back while running", {{Read}, {Run, 60}, {SetClock, -kHour}, {Read}, {Run, 1}, {Read}}},
        {"clock forward then back",
         {{Read}, {SetClock, kDay}, {Run, 5}, {Read}, {SetClock, -2 * kDay}, {Read}}},
        {"restart, clock back", {{Read}, {Run, 50}, {Restart}, {SetClock, -kDay}, {Read}, {Run, 5}, {Read}}},
        {"restart without the suspend hook",
         {{Read}, {Run, 500}, {Read}, {RestartUnsaved}, {SetClock, -kDay}, {Read}}},
        {"reboot, clock back", {{Read}, {Run, 50}, {Read}, {Reboot, 60, 10}, {SetClock, -kDay}, {Read}}},
        {"reboot, clock changed during the run",
         {{Read},
          {Run, 50},
          {Read},
          {Reboot, 600, 10},
          {Read},
          {SetClock, -300},
          {Run, 1},
          {Read},
          {SetClock, kDay},
          {Read},
          {SetClock, -kDay},
          {Read}}},
        {"reboot, up longer than before the reboot",
         {{Read}, {Run, 50}, {Read}, {Reboot, kHour, 20000}, {SetClock, -kDay}, {Read}}},
        {"two reboots with the clock back",
         {{Read},
          {Run, 50},
          {Read},
          {Reboot, 60, 5},
          {SetClock, -kDay},
          {Read},
          {Run, 5},
          {Read},
          {Reboot, 60, 2},
          {SetClock, -kDay},
          {Read}}},
        {"suspend before any use",
         {{Read}, {Run, 50}, {Read}, {Restart}, {Suspend}, {Reboot, 60, 3}, {SetClock, -kDay}, {Read}}},
        {"failed NTP after a reboot",
         {{Read},
          {Run, 50},
          {Read},
          {Reboot, 60, 10},
          {SetClock, -kDay},
          {Read},
          {NtpFail},
          {Read},
          {Run, 1},
          {Read}}},
    };
    for (const Scenario& scenario : scenarios) {
        SCOPED_TRACE(scenario.name);
        // Every scenario starts from a fresh install.
        RealtimeClock::releaseManager();
        QfProfileManager::releaseManager();
        pool.clear();
        fs::remove(_dir / "profile.sqlite");
        device = kInstallTime;
        boot = 5000;
        openStore();

        double last = 0;
        int step = 0;
        for (const Step& s : scenario.steps) {
            ++step;
            switch (s.kind) {
                case Run:
                    run(s.a);
                    break;
                case SetClock:
                    device += s.a;
                    break;
                case Restart:
                    restart();
                    break;
                case RestartUnsaved:
                    restart(false);
                    break;
                case Reboot:
                    reboot(s.a, s.b);
                    break;
                case Suspend:
                    clock()->onSuspend();
                    break;
                case NtpFail:
                    post(NetworkInterface::kNTPSyncFailNotification);
                    break;
                case Read: {
                    const double t = now();
                    EXPECT_GE(t, last) << "step " << step;
                    last = t;
                    break;
                }
            }
        }
    }
}

TEST_F(RealtimeClockTest, WithoutASystemProfileTheClockStillRuns) {
    // No store is open: nothing is loaded or saved.
    const double start = now();
    EXPECT_DOUBLE_EQ(start, kInstallTime);
    device += kDay;
    run(7);
    EXPECT_DOUBLE_EQ(now(), start + 7);
    clock()->onSuspend();
    EXPECT_EQ(store()->getSystemProfile(), nullptr);
}

TEST_F(RealtimeClockTest, TheBootCounterComesFromTheJavaLayer) {
    RealtimeClock::setSecondsSinceBootSource({});
    {
        qftest::NoJvmScope noJvm;
        EXPECT_EQ(RealtimeClock::getSecondsSinceBoot(), 0.0);
    }
    if (!qftest::startJvm()) GTEST_SKIP() << qftest::jvmUnavailableReason();
    timespec monotonic{};
    ::clock_gettime(CLOCK_MONOTONIC, &monotonic);
    const double expected = static_cast<double>(monotonic.tv_sec) + monotonic.tv_nsec / 1e9;
    EXPECT_NEAR(RealtimeClock::getSecondsSinceBoot(), expected, 1.0);
}

TEST_F(RealtimeClockTest, TakesTheNetworkTimeFromALocalTimeServer) {
    // The real transport and a server whose clock is 1000 s ahead of the device.
    RealtimeClock::setNetworkTimeSource({});
    RealtimeClock::setNetworkTimeRequest({});
    auto deviceTime = [this] {
        timeval t{};
        t.tv_sec = static_cast<time_t>(device);
        return t;
    };
    NetworkInterface::setLocalTimeSource(deviceTime);
    // The product's wait for the answer; only the queued answer is counted.
    const auto udp = qftest::UdpTestClock::install(false);
    qftest::SntpServer server(qftest::SntpServer::answeringAt([deviceTime] {
        timeval t = deviceTime();
        t.tv_sec += 1000;
        return NetworkInterface::toNtpTimestamp(t);
    }));
    ASSERT_TRUE(server.ok());
    NetworkInterface::sharedManager()->setNTPServer("127.0.0.1", server.port());
    openStore();

    EXPECT_DOUBLE_EQ(now(), kInstallTime);  // first use: the device clock, and a request
    // Once the answer waits in the transport's queue, a frame or two deliver it.
    ASSERT_TRUE(udp->waitForQueued(1));
    for (int frame = 0; frame < 10 && std::abs(now() - (kInstallTime + 1000)) > 1e-6; ++frame)
        engine::Director::getInstance()->runFrame(0.01f);
    EXPECT_DOUBLE_EQ(now(), kInstallTime + 1000);
    EXPECT_EQ(server.requestCount(), 1u);
}
