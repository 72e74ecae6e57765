// The player state against a real profile store in a temporary folder, the trusted clock driven through
// its test sources, and design data and texts read from tests/fixtures/gamestate/ through the resource
// lookup.
#include "framework/GameStateManager.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/autorelease_pool.h"
#include "engine/director.h"
#include "engine/file_utils.h"
#include "engine/jni_helper.h"
#include "engine/node.h"
#include "engine/scheduler.h"
#include "foundation/Localization.h"
#include "foundation/PlistManager.h"
#include "foundation/QfAFile.h"
#include "foundation/QfMapKit.h"
#include "foundation/QfNotificationCenter.h"
#include "foundation/QfValue.h"
#include "framework/EnergyRecovery.h"
#include "framework/QfProfileManager.h"
#include "framework/RealtimeClock.h"
#include "ndk/asset_manager.h"
#include "net/PackageManager.h"
#include "platform/QfAlertDialog.h"
#include "support/jvm.h"
#include "support/shared_state.h"
#include "toolkit/nodes/QfNodeProtocol.h"

namespace fs = std::filesystem;

namespace {

// The device clock starts at this value, and the error log test spells it out in the keys it
// expects ("ErrorLog_1700000000"), so the two have to change together. It is a whole number, which
// lets the tests add and subtract seconds and half seconds and still compare doubles for equality.
constexpr double kStartTime = 1700000000.0;

// The game's side of the rules, as the game's subclass provides them.
class GameRules : public GameStateManager {
  public:
    static GameRules* createInstance() { return qfCreateInstance<GameRules>(); }

    int getMaxLevel() override { return 4; }
    // The experience at which a level ends; the level before it supplies the start. Level 2
    // therefore runs from 100 to 250, and 175 is halfway: (175 - 100) / (250 - 100) = 0.5. The
    // index is held at 4 and levels below 1 read 0, so the array is not read outside its five
    // entries.
    int getNextLevelExp(int level) override {
        static const int thresholds[] = {0, 100, 250, 600, 1000};
        return level <= 0 ? 0 : thresholds[std::min(level, 4)];
    }
    // Differs from the base's 5.0, so the energy test can tell which class answered.
    double getEnergyRecoverInterval() override { return 120.0; }
    // Low enough to bite in the migration test, where 5000 coins give a lifetime total of 1000.
    // Game points have no such override here and keep the base's INT_MAX.
    int getOverallMoneyLimitWhenUpdateProfile() override { return 1000; }

    // An unknown name gives 0, which is a different answer from the -1 that a malformed text or an
    // empty dictionary produces.
    int currencyTypeFromString(const std::string& name) override {
        return name == "coin" ? 1 : name == "gem" ? 2 : 0;
    }
    std::string currencyTypeToString(int type) override {
        return type == 1 ? "coin" : type == 2 ? "gem" : "";
    }
    // Types other than 1 and 2 count as an empty balance. The amounts come from the live counters,
    // so hasEnoughCurrency sees a setMoney immediately.
    float getCurrencyValue(int type) override {
        return type == 1   ? static_cast<float>(getMoney())
               : type == 2 ? static_cast<float>(getGamePoint())
                           : 0.0f;
    }
    // Records the reward without paying it out, so the daily reward test can check type and amount
    // while the balances stay as they were.
    void addCurrency(const Currency& currency) override { added.push_back(currency); }
    void uploadDefaultData(QfMap*, QfMap*) override { ++uploads; }
    // The game keeps energy within its maximum, for every path that sets it.
    void setEnergy(int energy, bool commitNow) override {
        // Clamping has to be switched on, because other tests that use these rules store energy
        // above the maximum on purpose, such as 7 of 5. It bounds the upper side alone: a negative
        // energy passes through even with the clamp on.
        GameStateManager::setEnergy(clampEnergy ? std::min(energy, getMaxEnergy()) : energy, commitNow);
    }
    void addOverallMoney(int money, bool commitNow) override {
        // Money and game points share one list, in the order in which the calls arrive. The base
        // is called afterwards, so the totals still grow.
        overallGains.push_back(money);
        GameStateManager::addOverallMoney(money, commitNow);
    }
    void addOverallGamePoint(int gamePoint, bool commitNow) override {
        overallGains.push_back(gamePoint);
        GameStateManager::addOverallGamePoint(gamePoint, commitNow);
    }

    std::vector<Currency> added;
    int uploads = 0;
    bool clampEnergy = false;
    std::vector<int> overallGains;
};

// Read by the registered factory at the moment a manager is made. Set it before start() or
// sharedManager(); changing it while a manager exists has no effect until that manager is
// released.
bool g_useGameRules = false;

// Has no behaviour of its own; its address identifies the fixture's registrations, so that
// TearDown can remove them in one call.
struct Observer : engine::Ref {};

// A copy of what one notification carried, taken inside the callback so that the tests can look at
// it after the notification is gone.
struct Posted {
    std::string name;
    int value;
    bool fromManager;
};

// Found relative to this source file, so the path the compiler was given must still lead to the
// source tree when the test runs.
fs::path fixture(const std::string& name) {
    return fs::path(__FILE__).parent_path() / ".." / "fixtures" / "gamestate" / name;
}

class GameStateTest : public qftest::SharedStateTest {
  protected:
    void SetUp() override {
        SharedStateTest::SetUp();
        // The process id and the test's name keep runs that happen side by side from sharing a
        // database.
        _root =
            fs::path(testing::TempDir()) / ("qf_gamestate_" + std::to_string(::getpid()) + "_" +
                                            testing::UnitTest::GetInstance()->current_test_info()->name());
        // A folder left by an aborted run with the same process id would bring its old profile
        // along.
        fs::remove_all(_root);
        fs::create_directories(assets());
        fs::create_directories(_root / "saves");
        // Copies are used because some tests delete a plist to see what happens without it; the
        // fixtures themselves must survive that.
        for (const char* name : {"DailyRewards.plist", "DLC.plist", "Languages.plist", "strings_en.plist"})
            fs::copy_file(fixture(name), assets() / name);
        ASSERT_TRUE(ndk::AssetManager::setRoot(assets().string()));
        engine::FileUtils::getInstance()->setWritablePath((_root / "saves/").string());

        // The sources read the fixture's members on each call, so run() takes effect at the next
        // reading without registering anything again. Network and system time give the same value,
        // which keeps a disagreement between them out of these tests.
        RealtimeClock::setSecondsSinceBootSource([this] { return boot; });
        RealtimeClock::setNetworkTimeSource([this] { return device; });
        RealtimeClock::setSystemTimeSource([this] { return device; });
        // Does nothing, so asking for network time starts no real request.
        RealtimeClock::setNetworkTimeRequest([] {});

        g_useGameRules = false;
        // Returning null makes sharedManager() fall back to the base class, which is how one
        // registration serves both kinds of test.
        AutoClassManager::sharedManager()->registerAutoClass("GameStateManager", []() -> engine::Ref* {
            return g_useGameRules ? GameRules::createInstance() : nullptr;
        });
        center = QfNotificationCenter::sharedManager();
    }
    // The order matters: the observer leaves the centre while the fixture is still alive, the
    // store is released before its folder is deleted, and the flag is reset for whatever test
    // comes next.
    void TearDown() override {
        center->removeAllObservers(&observer);
        shutDown();
        g_useGameRules = false;
        SharedStateTest::TearDown();
        fs::remove_all(_root);
    }

    fs::path assets() const { return _root / "assets"; }
    std::string dbPath() const { return (_root / "saves" / "profile.sqlite").string(); }
    QfProfileManager* store() { return QfProfileManager::sharedManager(); }

    // The game starts: the store opens the test's database, the manager is made and the player gets a
    // profile when there is none.
    GameStateManager* start() {
        // An EXPECT is used because gtest's ASSERT macros return without a value and do not
        // compile in a function that returns a pointer. The store is opened before the manager is
        // made, so the manager finds the profiles from the beginning.
        EXPECT_TRUE(store()->_open(dbPath()));
        GameStateManager* manager = GameStateManager::sharedManager();
        manager->autoCreateProfile();
        return manager;
    }
    // The process ends and everything is read from the database again. Only a clean exit writes what
    // still waits for the debounced commit; a killed process keeps just what was committed at once.
    GameStateManager* restart(bool clean) {
        if (clean) {
            EXPECT_TRUE(store()->commitNow());
        }
        shutDown();
        return start();
    }
    // Can be called more than once: several tests shut down themselves and TearDown does it again.
    // The pool is cleared last, so objects that were autoreleased while the singletons went away
    // are dropped too.
    void shutDown() {
        GameStateManager::releaseManager();
        RealtimeClock::releaseManager();
        QfProfileManager::releaseManager();
        pool.clear();
    }

    // Asks the same clock the manager uses and not the device member, so an expected time and a
    // stored one share their base.
    double now() { return RealtimeClock::sharedManager()->getRealTime(); }
    // Moves the wall clock and the time since boot by the same amount, which looks like time
    // simply passing. Moving just one of them would look like a changed device clock.
    void run(double seconds) {
        device += seconds;
        boot += seconds;
    }

    // Listens to any sender and notes whether it was the current manager. The fallback -999 is a
    // value none of the tests sets, so a notification without a number cannot be mistaken for a
    // real one.
    void observe(const char* name) {
        center->addObserver(
            &observer,
            [this](QfNotification* n) {
                posted.push_back({n->name, QfMapKit::getInt(n->userInfo, GameStateManager::kValueKey, -999),
                                  n->sender == GameStateManager::_pSharedManager});
            },
            name, nullptr);
    }

    QfNotificationCenter* center = nullptr;
    Observer observer;
    std::vector<Posted> posted;
    double device = kStartTime;
    double boot = 5000.0;

  private:
    fs::path _root;
};

// What the root scene's energy clock does, without a scene: its observer of energy changes keeps the
// start in step with the bar, and its check turns whole intervals since the start into energy.
void tickEnergyClock(GameStateManager* manager) {
    // The first call has to come before the recovery, because energy that is missing without a
    // recorded start is filled at once. With 2 of 10 and no start it records now, and the recovery
    // then finds no time elapsed and adds nothing. The last call drops the start once the bar is
    // full.
    manager->updateEnergyRecoverStart();
    manager->recoverEnergyOverTime();
    manager->updateEnergyRecoverStart();
}

}  // namespace

TEST_F(GameStateTest, AFreshProfileReadsTheDefaults) {
    GameStateManager* manager = start();
    EXPECT_EQ(GameStateManager::_pSharedManager, manager);
    EXPECT_STREQ(GameStateManager::getClassName(), "GameStateManager");
    EXPECT_EQ(manager->getLevel(), 1);
    EXPECT_EQ(manager->getExp(), 0);
    EXPECT_EQ(manager->getEnergy(), 0);
    // The maximum starts at 0 as well, so tests about energy have to set one before anything can
    // recover.
    EXPECT_EQ(manager->getMaxEnergy(), 0);
    EXPECT_EQ(manager->getEnergyStartRecoverTime(), 0.0);
    EXPECT_EQ(manager->getMoney(), 0);
    EXPECT_EQ(manager->getOverallMoney(), 0);
    EXPECT_EQ(manager->getGamePoint(), 0);
    EXPECT_EQ(manager->getOverallGamePoint(), 0);
    EXPECT_TRUE(manager->getBgmEnable());
    EXPECT_TRUE(manager->getSfxEnable());
    EXPECT_TRUE(manager->getLocalNotificationEnable());
    EXPECT_TRUE(manager->getLocalNotificationSoundEnable());
    EXPECT_EQ(manager->getMaxLevel(), INT_MAX);
    EXPECT_EQ(manager->getEnergyRecoverInterval(), 5.0);
    EXPECT_EQ(manager->getUserNameLength(), 20);
    // A value of another kind than a boxed scalar reads as the default.
    manager->setProfileValueForKey(GameStateManager::kLevelKey, QfMap::create(), false);
    EXPECT_EQ(manager->getLevel(), 1);
    // A second start finds the profile and creates none.
    EXPECT_FALSE(manager->autoCreateProfile());
    EXPECT_EQ(store()->getAllProfiles().size(), 1u);
}

TEST_F(GameStateTest, TheGameSubclassStandsInThroughTheRegistry) {
    g_useGameRules = true;
    GameStateManager* manager = start();
    EXPECT_NE(dynamic_cast<GameRules*>(manager), nullptr);
    EXPECT_EQ(GameStateManager::_pSharedManager, manager);
    GameStateManager::releaseManager();
    EXPECT_EQ(GameStateManager::_pSharedManager, nullptr);
    // The flag changes after the release, since a manager that already exists keeps its class. The
    // next sharedManager() call asks the factory again and gets the base.
    g_useGameRules = false;
    EXPECT_EQ(dynamic_cast<GameRules*>(GameStateManager::sharedManager()), nullptr);
}

TEST_F(GameStateTest, LevelProgressFromExperience) {
    GameStateManager* base = start();
    // The base turns no experience into levels and has no thresholds of its own.
    base->setLevel(1);
    // 5000 experience leaves the level at 1: addExp stores the sum and does not look at
    // thresholds.
    base->addExp(5000);
    EXPECT_EQ(base->getLevel(), 1);
    EXPECT_EQ(base->getExp(), 5000);
    base->spendExp(1000);
    EXPECT_EQ(base->getExp(), 4000);
    EXPECT_EQ(base->getNextLevelExp(0), 0);
    EXPECT_EQ(base->getNextLevelExp(1), INT_MAX);
    // The span for level 1 runs from getNextLevelExp(0) to getNextLevelExp(1), here 0 to INT_MAX,
    // so no experience is an empty bar and there is no division by zero.
    EXPECT_FLOAT_EQ(base->getExpPercentage(1, 0), 0.0f);
    EXPECT_FLOAT_EQ(base->getExpPercentage(2, 10), 1.0f);  // both thresholds INT_MAX
    // INT_MAX is also the base's maximum level, so this is the same rule as levels 4 and 9 in the
    // table below. The level must not be increased to look one further, which would overflow.
    EXPECT_FLOAT_EQ(base->getExpPercentage(INT_MAX, 0), 1.0f);

    shutDown();
    g_useGameRules = true;
    GameStateManager* game = start();
    // Level and experience are passed in, so the 4000 experience left in the database by the first
    // half has no influence. Level 2 with 900 would be (900 - 100) / 150, about 5.3, and is cut to
    // 1. Level 0 has 0 as both ends, and an empty span counts as full.
    struct Case {
        int level;
        int exp;
        float percentage;
    } cases[] = {
        {1, 0, 0.0f},   {1, 50, 0.5f},  {2, 100, 0.0f}, {2, 175, 0.5f},
        {3, 600, 1.0f}, {4, 0, 1.0f},   {9, 0, 1.0f},  // at and above the maximum level
        {1, -40, 0.0f}, {2, 900, 1.0f},                // clamped into 0..1
        {0, 5, 1.0f},                                  // no span below level 1
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(game->getExpPercentage(c.level, c.exp), c.percentage) << c.level << " " << c.exp;
}

TEST_F(GameStateTest, EnergyRecoversAcrossSimulatedTimeAndARestart) {
    // Both rounds run in one fixture, so the second depends on the first having removed its
    // database.
    for (bool gameRules : {false, true}) {
        SCOPED_TRACE(gameRules ? "game rules" : "base");
        g_useGameRules = gameRules;
        GameStateManager* manager = start();
        const double interval = manager->getEnergyRecoverInterval();
        EXPECT_EQ(interval, gameRules ? 120.0 : 5.0);
        manager->setMaxEnergy(10);
        manager->setEnergy(2, true);
        tickEnergyClock(manager);
        const double started = manager->getEnergyStartRecoverTime();
        EXPECT_EQ(started, now());

        // Two and a half intervals give two units, 2 + 2 = 4. The start moves forward by exactly
        // two intervals and not to now, so the half interval already waited is kept.
        run(2.5 * interval);
        tickEnergyClock(manager);
        EXPECT_EQ(manager->getEnergy(), 4);
        EXPECT_EQ(manager->getEnergyStartRecoverTime(), started + 2 * interval);

        // Killed: energy, its maximum and the recovery start were all committed at once.
        manager = restart(false);
        // The half interval carried over and this one and a half make two whole intervals since
        // the stored start, so the next tick goes from 4 to 6. Had the start been lost or reset to
        // the restart, the result would differ.
        run(1.5 * interval);
        // Starting again does not add energy by itself; the time away is credited when the clock
        // is ticked.
        EXPECT_EQ(manager->getEnergy(), 4);
        EXPECT_EQ(manager->getMaxEnergy(), 10);
        tickEnergyClock(manager);
        EXPECT_EQ(manager->getEnergy(), 6);

        // A hundred intervals are available but four units are missing, so the bar stops at 10.
        // The second start update in the tick then removes the start, which reads as 0.0.
        run(100 * interval);
        tickEnergyClock(manager);
        EXPECT_EQ(manager->getEnergy(), 10);
        EXPECT_EQ(manager->getEnergyStartRecoverTime(), 0.0);

        // Leave a clean database for the next round.
        shutDown();
        // The file can go once the store has been released. Without this the next round would open
        // a profile that already has 10 energy.
        fs::remove(dbPath());
    }
}

TEST_F(GameStateTest, EnergyMaximumAndOverflow) {
    GameStateManager* manager = start();
    manager->setMaxEnergy(10);
    manager->addMaxEnergy(5);
    EXPECT_EQ(manager->getMaxEnergy(), 15);
    manager->recoverAllEnergy();
    EXPECT_EQ(manager->getEnergy(), 15);
    // The base stores energy as given: above the maximum and below zero alike.
    manager->addEnergy(4, true);
    EXPECT_EQ(manager->getEnergy(), 19);
    manager->setEnergy(-3, true);
    EXPECT_EQ(manager->getEnergy(), -3);
    // Sums saturate instead of wrapping round.
    manager->setEnergy(INT_MAX - 1, true);
    // INT_MAX - 1 + 10 does not fit an int, and signed overflow is undefined in C++, so the sum
    // has to be formed in a wider type or checked before it is narrowed.
    manager->addEnergy(10, true);
    EXPECT_EQ(manager->getEnergy(), INT_MAX);
    manager->setEnergy(0, true);
    // Spending a negative amount adds it. INT_MIN has no positive counterpart in an int, so
    // spending cannot be written as adding the negated amount: 0 - INT_MIN is one more than
    // INT_MAX and is held there.
    manager->spendEnergy(INT_MIN, true);
    EXPECT_EQ(manager->getEnergy(), INT_MAX);
    manager->setExp(INT_MIN + 3);
    manager->spendExp(10);
    EXPECT_EQ(manager->getExp(), INT_MIN);

    // Energy asked for the debounced commit is lost with a killed process and kept by a clean exit.
    manager->setEnergy(1, true);
    manager->setEnergy(7, false);
    EXPECT_TRUE(store()->isCommitPending());
    manager = restart(false);
    EXPECT_EQ(manager->getEnergy(), 1);
    manager->setEnergy(7, false);
    manager = restart(true);
    EXPECT_EQ(manager->getEnergy(), 7);
}

// The clock's arithmetic alone: whole intervals, never more than is missing, bounded before the quotient
// becomes an int.
TEST(EnergyRecoveryTest, RecoverableUnitsAreWholeIntervalsUpToWhatIsMissing) {
    // 250 / 120 is 2.08, so two units, or one when just one is missing. For 1e12 the quotient is
    // about 8.3e9, and converting a double that large to int is undefined, which is why the bound
    // comes first. A zero interval has to be caught before the division, as 0 / 0 is not a number.
    // Negative elapsed time or a negative interval yields nothing.
    struct Case {
        double elapsed;
        double interval;
        int missing;
        int units;
    } cases[] = {
        {250, 120, 4, 2},
        {250, 120, 1, 1},
        {240, 120, 4, 2},
        {119.9, 120, 4, 0},
        {1000, 120, 0, 0},
        {1000, 120, -3, 0},             // nothing missing
        {1e12, 120, INT_MAX, INT_MAX},  // more intervals than an int
        {5, 0, 3, 3},
        {0, 0, 3, 3},  // no interval: all at once
        {-10, 120, 4, 0},
        {100, -5, 4, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(recoverableEnergyUnits(c.elapsed, c.interval, c.missing), c.units)
            << c.elapsed << " / " << c.interval << ", missing " << c.missing;
    }
}

// One check of the clock and the start's rule on the player state, without a scene, with the game's
// two-minute interval.
TEST_F(GameStateTest, TheEnergyClockRulesWithoutAScene) {
    g_useGameRules = true;
    GameStateManager* manager = start();
    // Zero cannot mark a missing start here, because a start recorded this very moment is 0
    // seconds ago and appears in the tables as such. The value is passed on unchanged, so
    // comparing it with == is reliable.
    constexpr double kNone = 1e300;  // no start recorded
    // Sets maximum, energy and start anew for each row, so the rows do not depend on one another.
    // The clamp of the game rules is off, which lets energy stand above the maximum. A negative
    // startAgo puts the start into the future.
    const auto arrange = [&](int maxEnergy, int energy, double startAgo) {
        manager->setMaxEnergy(maxEnergy);
        manager->setEnergy(energy, true);
        if (startAgo == kNone) {
            manager->removeEnergyStartRecoverTime();
        } else {
            manager->setEnergyStartRecoverTime(now() - startAgo);
        }
    };
    // The reverse of arrange: a stored start of 0.0 means none and becomes the same marker,
    // anything else an age in seconds.
    const auto startAgo = [&] {
        const double start = manager->getEnergyStartRecoverTime();
        return start == 0.0 ? kNone : now() - start;
    };

    // With 250 seconds two units are paid for with 240, leaving a start 10 seconds ago. A start in
    // the future fills the bar at once, as missing energy without a start does. The recovery
    // leaves the start in place even when the bar is full; removing it is the job of
    // updateEnergyRecoverStart. In the last row 1200 / 120 gives ten units, from -5 to 5.
    struct Case {
        const char* what;
        int maxEnergy;
        int energy;
        double startAgo;
        int energyAfter;
        double startAgoAfter;
    } checks[] = {
        {"the rest of an interval carries over", 5, 1, 250, 3, 10},
        {"the bar fills", 5, 3, 250, 5, 10},
        {"less than an interval", 5, 1, 119, 1, 119},
        {"missing energy without a start", 5, 2, kNone, 5, kNone},
        {"a full bar without a start", 5, 5, kNone, 5, kNone},
        {"a start in the future", 5, 1, -3600, 5, -3600},
        {"above the maximum", 5, 7, 1000, 7, 1000},
        // The bar's gap is wider than an int: held at INT_MAX instead of wrapping to "nothing missing".
        {"a gap wider than an int", INT_MAX, -5, 1200, 5, 0},
    };
    for (const Case& c : checks) {
        // Time stands still throughout this test, so now() is the same when a start is set and
        // when its age is read, and the ages can be compared exactly.
        SCOPED_TRACE(c.what);
        arrange(c.maxEnergy, c.energy, c.startAgo);
        manager->recoverEnergyOverTime();
        EXPECT_EQ(manager->getEnergy(), c.energyAfter);
        EXPECT_EQ(startAgo(), c.startAgoAfter);
    }

    // The maximum is 5 in these rows. A start is recorded when energy is missing and none is
    // running; one that is running keeps its age, since restarting it at each energy change would
    // put off the next unit again and again.
    struct StartCase {
        const char* what;
        int energy;
        double startAgo;
        double startAgoAfter;
    } starts[] = {
        {"energy goes missing", 2, kNone, 0},
        {"a running interval is not restarted", 2, 50, 50},
        {"a full bar ends it", 5, 50, kNone},
        {"a bar above the maximum has none", 6, kNone, kNone},
    };
    for (const StartCase& c : starts) {
        SCOPED_TRACE(c.what);
        arrange(5, c.energy, c.startAgo);
        manager->updateEnergyRecoverStart();
        EXPECT_EQ(startAgo(), c.startAgoAfter);
    }
}

// The composed operations go through the virtual ones, so the game's overrides take part: every path
// that sets energy meets its setter, and every increase of money or game points its lifetime adder.
TEST_F(GameStateTest, TheGamesOverridesTakePartInComposedOperations) {
    g_useGameRules = true;
    // The cast holds because the flag was set before start(), so the factory returned a GameRules.
    auto* manager = static_cast<GameRules*>(start());
    manager->clampEnergy = true;
    manager->setMaxEnergy(5);
    // 0 + 9 reaches the overridden setter and is cut to the maximum of 5; an adder that wrote the
    // profile directly would leave 9.
    manager->addEnergy(9, true);
    EXPECT_EQ(manager->getEnergy(), 5);
    manager->setEnergy(1, true);
    // A negative amount lowers the maximum from 5 to 3, and recovering fills to the new maximum,
    // up from 1.
    manager->addMaxEnergy(-2);
    manager->recoverAllEnergy();
    EXPECT_EQ(manager->getEnergy(), 3);

    // Money goes 80, 50, 80. The two rises of 80 and 30 are reported and add up to the lifetime
    // total of 110, while the spending in between reports nothing. Reaching 7 game points reports
    // 7, and setting 7 again reports nothing.
    manager->setMoney(80, true);
    manager->spendMoney(30, true);
    manager->addMoney(30, false);
    manager->addGamePoint(7, true);
    manager->setGamePoint(7, true);  // no increase
    EXPECT_EQ(manager->overallGains, (std::vector<int>{80, 30, 7}));
    EXPECT_EQ(manager->getOverallMoney(), 110);
    EXPECT_EQ(manager->getOverallGamePoint(), 7);
}

TEST_F(GameStateTest, MoneyAndGamePointsKeepLifetimeTotals) {
    // Money and game points follow the same rules, so their methods are held as callables and run
    // through one table. A new counter with a lifetime total can be added as one more row.
    struct Account {
        const char* name;
        std::function<int(GameStateManager*)> get, overall;
        std::function<void(GameStateManager*, int, bool)> set, add, spend, setOverall;
    } accounts[] = {
        {"money", &GameStateManager::getMoney, &GameStateManager::getOverallMoney,
         &GameStateManager::setMoney, &GameStateManager::addMoney, &GameStateManager::spendMoney,
         &GameStateManager::setOverallMoney},
        {"game points", &GameStateManager::getGamePoint, &GameStateManager::getOverallGamePoint,
         &GameStateManager::setGamePoint, &GameStateManager::addGamePoint, &GameStateManager::spendGamePoint,
         &GameStateManager::setOverallGamePoint},
    };
    enum Op { Set, Add, Spend };
    // The steps build on each other from a fresh 0, so a row cannot be moved or removed alone.
    // After -5, adding INT_MAX gives INT_MAX - 5, which fits, whereas the total of 150 plus that
    // gain does not and stops at INT_MAX.
    struct Step {
        Op op;
        int amount;
        int value;
        int overall;
    } steps[] = {
        {Set, 80, 80, 80},
        {Set, 120, 120, 120},  // the 40 gained
        {Set, 50, 50, 120},    // spending never lowers the total
        {Spend, 20, 30, 120},
        {Add, 30, 60, 150},
        {Set, -5, -5, 150},
        {Add, INT_MAX, INT_MAX - 5, INT_MAX},  // the total saturates
        {Spend, INT_MIN, INT_MAX, INT_MAX},
    };
    GameStateManager* manager = start();
    for (const Account& account : accounts) {
        SCOPED_TRACE(account.name);
        for (const Step& step : steps) {
            (step.op == Set   ? account.set
             : step.op == Add ? account.add
                              : account.spend)(manager, step.amount, true);
            EXPECT_EQ(account.get(manager), step.value) << step.amount;
            EXPECT_EQ(account.overall(manager), step.overall) << step.amount;
        }
    }
    EXPECT_EQ(manager->getRuntimeMoneyLimit(), INT_MAX);
    EXPECT_EQ(manager->getOverallMoneyLimitWhenUpdateProfile(), INT_MAX);
    EXPECT_EQ(manager->getRuntimeGamePointLimit(), INT_MAX);
    EXPECT_EQ(manager->getOverallGamePointLimitWhenUpdateProfile(), INT_MAX);

    // A growing total is committed at once even when the value itself asked for the debounced commit (and
    // the commit writes the whole profile, the value included); spending waits for the debounced commit.
    manager = restart(false);
    for (const Account& account : accounts) {
        SCOPED_TRACE(account.name);
        // The steps above left both numbers at INT_MAX. Value and total are brought back to 0 and
        // committed, otherwise the total could not grow and the extra commit would not happen.
        account.set(manager, 0, true);
        account.setOverall(manager, 0, true);
        // Taken after the two resets, so their own commits are not counted.
        const unsigned int commits = store()->getCommitCount();
        account.add(manager, 40, false);
        EXPECT_EQ(store()->getCommitCount(), commits + 1);
        account.spend(manager, 15, false);
        EXPECT_EQ(store()->getCommitCount(), commits + 1);
        EXPECT_TRUE(store()->isCommitPending());
        // The 40 was on disk when the process died, but the spending of 15 was still waiting, so
        // the value reads 40 and not 25. The new pointer also serves the next account.
        manager = restart(false);
        EXPECT_EQ(account.get(manager), 40);
        EXPECT_EQ(account.overall(manager), 40);
    }
}

TEST_F(GameStateTest, SwitchesAreCommittedAtOnce) {
    struct Switch {
        const char* key;
        std::function<bool(GameStateManager*)> get;
        std::function<void(GameStateManager*, bool)> set;
    } switches[] = {
        {GameStateManager::kBgmEnableKey, &GameStateManager::getBgmEnable, &GameStateManager::setBgmEnable},
        {GameStateManager::kSfxEnableKey, &GameStateManager::getSfxEnable, &GameStateManager::setSfxEnable},
        {GameStateManager::kLocalNotificationEnableKey, &GameStateManager::getLocalNotificationEnable,
         &GameStateManager::setLocalNotificationEnable},
        {GameStateManager::kLocalNotificationSoundKey, &GameStateManager::getLocalNotificationSoundEnable,
         &GameStateManager::setLocalNotificationSoundEnable},
    };
    GameStateManager* manager = start();
    // One switch at a time is off while the other three are on, so two switches that shared a key,
    // or a getter that read its neighbour's, would show up. The bound of 4 has to follow the size
    // of the table.
    for (size_t off = 0; off < 4; ++off) {
        SCOPED_TRACE(switches[off].key);
        // The previous round left one switch off in the database, so all of them are put back on
        // first.
        for (const Switch& s : switches) s.set(manager, true);
        switches[off].set(manager, false);
        manager = restart(false);
        for (size_t i = 0; i < 4; ++i) EXPECT_EQ(switches[i].get(manager), i != off) << switches[i].key;
        // Kept in the system profile, as a boolean.
        const auto* stored = dynamic_cast<QfValue*>(manager->getSystemProfileValueForKey(switches[off].key));
        ASSERT_NE(stored, nullptr);
        EXPECT_EQ(stored->value().getType(), engine::Value::Type::BOOLEAN);
    }
}

TEST_F(GameStateTest, ChangesAreAnnouncedWithTheNewValue) {
    GameStateManager* manager = start();
    for (const char* name :
         {GameStateManager::kLevelOnChangedNotification, GameStateManager::kExpOnChangedNotification,
          GameStateManager::kEnergyOnChangedNotification, GameStateManager::kMaxEnergyOnChangedNotification,
          GameStateManager::kMoneyOnChangedNotification, GameStateManager::kGamePointOnChangedNotification})
        observe(name);
    // Gives the cases their starting numbers: energy 5 of 12, 12 experience and 100 money. The
    // notifications this causes are thrown away.
    manager->setEnergy(5, false);
    manager->setMaxEnergy(12);
    manager->setExp(12);
    manager->setMoney(100, false);
    posted.clear();

    // The changes build on each other: 12 + 30 is 42 experience, 5 - 3 is 2 energy, and recovering
    // reaches 12 because the maximum is raised to 15 afterwards. Game points start at 0, so
    // spending 4 announces -4; spending does not stop at zero.
    struct Case {
        std::function<void()> change;
        const char* name;
        int value;
    } cases[] = {
        {[&] { manager->setLevel(7); }, GameStateManager::kLevelOnChangedNotification, 7},
        {[&] { manager->addExp(30); }, GameStateManager::kExpOnChangedNotification, 42},
        {[&] { manager->spendEnergy(3, false); }, GameStateManager::kEnergyOnChangedNotification, 2},
        {[&] { manager->recoverAllEnergy(); }, GameStateManager::kEnergyOnChangedNotification, 12},
        {[&] { manager->addMaxEnergy(3); }, GameStateManager::kMaxEnergyOnChangedNotification, 15},
        // A total that grows with it posts nothing of its own.
        {[&] { manager->addMoney(25, false); }, GameStateManager::kMoneyOnChangedNotification, 125},
        {[&] { manager->spendGamePoint(4, true); }, GameStateManager::kGamePointOnChangedNotification, -4},
    };
    for (const Case& c : cases) {
        c.change();
        // Exactly one notification per change, so a listener is not called twice. It is an ASSERT
        // because the lines below read the first element, which must exist.
        ASSERT_EQ(posted.size(), 1u) << c.name;
        EXPECT_EQ(posted[0].name, c.name);
        EXPECT_EQ(posted[0].value, c.value) << c.name;
        EXPECT_TRUE(posted[0].fromManager) << c.name;
        posted.clear();
    }
    // Setters that do not announce.
    manager->setOverallMoney(5, true);
    manager->setEnergyStartRecoverTime(now());
    manager->setBgmEnable(false);
    EXPECT_TRUE(posted.empty());
}

TEST_F(GameStateTest, UnitTextsComeFromTheLanguageTable) {
    GameStateManager* manager = start();
    // Just the amount 1 takes the singular; 0 and -1 take the plural.
    struct Case {
        std::function<std::string(int)> text;
        int amount;
        const char* expected;
    } cases[] = {
        {[&](int n) { return manager->getEnergyTextByUnit(n); }, 1, "1 heart"},
        {[&](int n) { return manager->getEnergyTextByUnit(n); }, 0, "0 hearts"},
        {[&](int n) { return manager->getMoneyTextByUnit(n); }, 1, "1 coin"},
        {[&](int n) { return manager->getMoneyTextByUnit(n); }, 250, "250 coins"},
        {[&](int n) { return manager->getGamePointTextByUnit(n); }, 1, "1 gem"},
        {[&](int n) { return manager->getGamePointTextByUnit(n); }, -1, "-1 gems"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.text(c.amount), c.expected);
}

TEST_F(GameStateTest, AGamePointRewardAddsThePointsAndTellsThePlayer) {
    QFTEST_REQUIRE_JVM();
    const char* const client = "com/quillfen/QfPortableGameClient/QfPortableGameClient";
    // Fetches the calls noted on the Java side as one text. If the call fails, the fallback turns
    // up in the comparison as readable text and does not pass for an empty record.
    const auto takeCalls = [client] {
        return engine::JniHelper::callStaticStringMethod(client, "takeRecordedCalls", "()Ljava/lang/String;")
            .value_or("<no Java>");
    };
    GameStateManager* manager = start();
    // Discards whatever was recorded during start, so the text below holds the two rewards alone.
    takeCalls();
    manager->addGamePointReward(5, "Daily quest");
    // Without a message the dialog text is the amount line alone, with no empty line in front. One
    // point also picks the singular texts.
    manager->addGamePointReward(1, "");
    EXPECT_EQ(manager->getGamePoint(), 6);
    EXPECT_EQ(manager->getOverallGamePoint(), 6);
    // The translations are used as text, not as printf formats: "%%" is a percent sign, and a stray
    // conversion stays as it is instead of reading a missing argument.
    const std::string calls = takeCalls();
    // Drawing an id here takes the one after the two dialogs, so the first dialog's id is two
    // lower. The line has to stay behind both rewards, and no other dialog may be opened in
    // between.
    const int first = QfAlertDialog::genAlertID() - 2;
    EXPECT_EQ(calls,
              "showQfAlertDialog(" + std::to_string(first) +
                  ", \"Free gems!\", \"Daily quest\n5 gems added, 100% free %d\", \"Great\", \"\", \"\")" +
                  "\nshowQfAlertDialog(" + std::to_string(first + 1) +
                  R"(, "Free gem!", "1 gem added, 100% free %d", "Great", "", ""))");
    // Dismissals (one of a dialog that is not the manager's) release the dialogs; nothing is left over
    // for the manager's destruction.
    for (int id : {first + 1, first + 7, first}) {
        ASSERT_TRUE(engine::JniHelper::callStaticVoidMethod(
            "com/quillfen/QfPortableGameClient/QfAlertDialog/QfAlertDialogHandler", "fireDismiss", "(II)V",
            id, 0));
    }
    center->tick();
    GameStateManager::releaseManager();
}

TEST_F(GameStateTest, DailyRewardsFollowTheDesignDataAndTheTrustedClock) {
    g_useGameRules = true;
    auto* manager = static_cast<GameRules*>(start());
    EXPECT_EQ(manager->getFirstFireDelay(), 60);
    EXPECT_EQ(manager->getRewardInterval(), 86400);
    EXPECT_TRUE(manager->isAutoReward());
    // The indexes used below start at 0, so item 3 is the first one past the cycle of three and
    // gives null, as does day -1.
    EXPECT_EQ(manager->getRewardCycleItems(), 3);
    EXPECT_EQ(manager->getRewardCycleDays(), 3);
    EXPECT_EQ(manager->getDailyRewardDictForItem(3), nullptr);
    EXPECT_EQ(manager->getDailyRewardDictForDay(-1), nullptr);
    EXPECT_FALSE(manager->hasCycleIncrement(0));
    EXPECT_EQ(manager->getCycleIncrementMaxLimit(1), INT_MAX);  // no limit given
    EXPECT_EQ(manager->getCycleIncrementMaxLimit(2), 20);

    // Reward numbers start at 1 and go round the three items, growing with each completed cycle
    // where the item has an increment. Number 101 is the second item after 33 cycles: 2 + 33 * 1 =
    // 35. The third item goes 10, 15, 20 and then stays at its limit of 20. The first has no
    // increment. Numbers below 1 give the default currency.
    struct Case {
        int item;
        Currency reward;
    } cases[] = {
        {1, {1, 100}}, {2, {2, 2}},   {3, {1, 10}},   {5, {2, 3}},  {6, {1, 15}},
        {9, {1, 20}},  {12, {1, 20}}, {101, {2, 35}}, {0, {-1, 0}}, {-4, {-1, 0}},
    };
    for (const Case& c : cases) {
        const Currency reward = manager->dailyRewardsForItem(c.item);
        EXPECT_EQ(reward.type, c.reward.type) << c.item;
        EXPECT_EQ(reward.value, c.reward.value) << c.item;
    }

    observe(GameStateManager::kDailyRewardsNotification);
    // The first check starts the timer: the first reward is due after the first-fire delay.
    EXPECT_FALSE(manager->checkDailyRewards());
    // The check announces itself even when nothing is due. canCollectDailyRewards posts nothing,
    // which is why the count further down is 2 in spite of the two calls in between.
    EXPECT_EQ(posted.size(), 1u);
    EXPECT_EQ(manager->timeLeftForNextReward(), 60);
    // One second short of the delay of 60, then exactly on it: the reward is due when the time
    // left reaches 0, not one second later.
    run(59);
    EXPECT_FALSE(manager->canCollectDailyRewards());
    run(1);
    EXPECT_TRUE(manager->canCollectDailyRewards());
    manager->collectDailyRewards();
    EXPECT_EQ(manager->getLastRewardItem(), 1);
    EXPECT_EQ(manager->getLastRewardTime(), static_cast<long>(now()));
    EXPECT_EQ(manager->timeLeftForNextReward(), 86400);
    EXPECT_EQ(posted.size(), 2u);  // collecting checks again

    // The reward state is committed at once and survives a killed process.
    manager = static_cast<GameRules*>(restart(false));
    EXPECT_EQ(manager->getLastRewardDay(), 1);
    run(86400);
    EXPECT_TRUE(manager->checkDailyRewards());
    // The second reward in a row, so the item with 2 of type 2. The list on the manager is new
    // since the restart and does not contain the first reward.
    manager->collectDailyRewards();
    // Skips ahead so that the next collection is number 6, the third item in its second cycle: 10
    // + 5 = 15 of type 1.
    manager->setLastRewardDay(5);
    run(86400);
    // Collected without a check beforehand; the caller does not have to call checkDailyRewards
    // first.
    manager->collectDailyRewards();
    ASSERT_EQ(manager->added.size(), 2u);
    EXPECT_EQ(manager->added[0], Currency(2, 2));
    EXPECT_EQ(manager->added[1], Currency(1, 15));

    // A last reward later than the trusted now (a save from a device with a clock ahead) restarts the
    // timer instead of making a reward due.
    manager->setLastRewardTime(static_cast<long>(now()) + 5000);
    EXPECT_FALSE(manager->canCollectDailyRewards());
    EXPECT_EQ(manager->getLastRewardTime(), static_cast<long>(now()));
    EXPECT_EQ(manager->timeLeftForNextReward(), 86400);

    // Without design data nothing is ever due.
    fs::remove(assets() / "DailyRewards.plist");
    // The plist was already loaded, so deleting the file is not enough: the loaded copy has to be
    // dropped for the next lookup to notice.
    PlistManager::sharedManager()->removeAllPlist();
    // Ten days would be far past any due time, so the refusal below comes from the absent design
    // data and not from the timer.
    run(10 * 86400);
    EXPECT_EQ(manager->getRewardCycleItems(), 0);
    EXPECT_EQ(manager->getRewardInterval(), 0);
    EXPECT_FALSE(manager->canCollectDailyRewards());
    EXPECT_EQ(manager->dailyRewardsForItem(1), Currency());
}

TEST_F(GameStateTest, TheDLCDictionaryAndTheUploadInterval) {
    g_useGameRules = true;
    auto* manager = static_cast<GameRules*>(start());
    ASSERT_NE(manager->getDLCDict(), nullptr);
    EXPECT_EQ(manager->getDLCDict()->size(), 2u);
    EXPECT_EQ(QfMapKit::getString(manager->getDLCDict(), "server"), "https://dlc.example.invalid/packages");
    EXPECT_NE(dynamic_cast<QfVector*>(manager->getDLCValueForKey("packages")), nullptr);
    EXPECT_EQ(manager->getDLCValueForKey("missing"), nullptr);

    // Places the last upload 100 seconds ago. A minimum of 500 is then not reached and nothing is
    // sent, while a minimum of 50 is exceeded and one upload goes out.
    manager->setProfileValueForKey(GameStateManager::kLastUploadTimeKey, QfValue::create(now() - 100.0),
                                   true);
    manager->uploadDefaultDataWithMinimumInterval(500.0);
    EXPECT_EQ(manager->uploads, 0);
    manager->uploadDefaultDataWithMinimumInterval(50.0);
    EXPECT_EQ(manager->uploads, 1);

    fs::remove(assets() / "DLC.plist");
    PlistManager::sharedManager()->removeAllPlist();
    EXPECT_EQ(manager->getDLCDict(), nullptr);
    EXPECT_EQ(manager->getDLCValueForKey("server"), nullptr);
}

TEST_F(GameStateTest, TheUserNameFilterRemovesTheWordAndItsLookAlikes) {
    GameStateManager* manager = start();
    // Switched off, the filter returns the name untouched even though it contains the word twice.
    EXPECT_EQ(manager->filterUserName("CatCAT", "cat"), "CatCAT");  // the filter starts switched off
    manager->setFilterUserNameEnable(true);
    ASSERT_TRUE(manager->getFilterUserNameEnable());
    struct Case {
        const char* name;
        const char* word;
        const char* filtered;
    } cases[] = {
        {"CatCAT", "cat", ""},                                // the later occurrence first, then the earlier
        {"BobcAtx", "cat", "Bobx"},                           // ASCII case is ignored
        {"CAcatT", "cat", ""},                                // a removal that joins a new occurrence
        {"x\u24B8\u24B6\u24C9x", "cat", "xx"},                // circled capitals
        {"\u732B\uFF23\uFF41\uFF54", "cat", "\u732B"},        // full-width, upper and lower
        {"\u24B8\u24B6\u24C9\u24B8\u24B6\u24C9", "cat", ""},  // repeated until none is left
        {"xCAx", "cat", "xCAx"},                              // no form of T
        {"TAC", "cat", "TAC"},                                // letters before the first one do not count
        // Only the matched characters go, even with others between them: multi-byte ones stay whole.
        {"C\u65E5AT", "cat", "\u65E5"},
        {"\u24B8\u00E9\u24B6\u24C9", "cat", "\u00E9"},
        {"\u00E9C\u00E8a\u00EAT\u00EB", "cat", "\u00E9\u00E8\u00EA\u00EB"},
        // A word of multi-byte letters matches whole characters only.
        {"\u00C0b\u00C0\u00C1", "\u00C0\u00C1", "\u00C0b"},
        {"\u00C0b\u00C1", "\u00C0\u00C1", "b"},
        {"ca", "cat", "ca"},  // shorter than the word
        {"", "cat", ""},
        {"Bob", "", "Bob"},  // an empty word filters nothing
    };
    for (const Case& c : cases) EXPECT_EQ(manager->filterUserName(c.name, c.word), c.filtered) << c.name;
}

TEST_F(GameStateTest, TheUserNameIsTheCurrentProfilesName) {
    GameStateManager* manager = start();
    EXPECT_EQ(manager->getUserName(), "");
    manager->setUserName("Ånne 🎮");
    // The setter takes no commit flag, and the name survives a killed process, so it is written at
    // once. The accent and the four-byte character show that UTF-8 comes back unchanged from the
    // database.
    manager = restart(false);
    EXPECT_EQ(manager->getUserName(), "Ånne 🎮");
}

TEST_F(GameStateTest, CurrenciesToAndFromDictionariesAndTexts) {
    GameStateManager* base = start();
    EXPECT_EQ(base->currencyTypeFromString("coin"), 0);
    EXPECT_EQ(base->currencyTypeToString(1), "");
    EXPECT_EQ(base->getCurrencyIcon(1), "empty.png");
    EXPECT_EQ(base->getCurrencyIcon(1, 64), "empty.png");
    // The text is the number, a space and the name. The base knows no names, hence the trailing
    // space.
    EXPECT_EQ(base->currencyToText(Currency(1, 3.0f)), "3 ");
    shutDown();

    g_useGameRules = true;
    GameStateManager* manager = start();
    // Both braces and exactly two fields are required, and a space after the comma is accepted.
    // Text that breaks the form gives type -1 with value 0, the default currency, so a caller can
    // tell it from an unknown name, which keeps its amount with type 0.
    struct TextCase {
        const char* text;
        Currency currency;
    } texts[] = {
        {"{coin,25}", {1, 25.0f}},  {"{gem, 2.5}", {2, 2.5f}},
        {"{ruby,4}", {0, 4.0f}},  // an unknown name is the game's type 0
        {"{coin,-3}", {1, -3.0f}},  {"{coin}", {-1, 0.0f}},
        {"{coin,1,2}", {-1, 0.0f}}, {"coin,25", {-1, 0.0f}},
        {"{coin,25", {-1, 0.0f}},   {"", {-1, 0.0f}},
    };
    for (const TextCase& c : texts) EXPECT_EQ(manager->currencyFromString(c.text), c.currency) << c.text;
    // The amount is cut and not rounded, 25.9 to 25. The next one is larger than an int can hold
    // and is stopped at 2147483647 before the conversion, which would otherwise be undefined.
    EXPECT_EQ(manager->currencyToText(Currency(1, 25.9f)), "25 coin");
    EXPECT_EQ(manager->currencyToText(Currency(2, 1e12f)), "2147483647 gem");

    // The round trip covers a fraction and the default currency. Reading the type with -99 as
    // fallback keeps an absent entry apart from a stored -1.
    for (const Currency& currency : {Currency(1, 25.0f), Currency(2, 0.5f), Currency(-1, 0.0f)}) {
        QfMap* dict = manager->currencyToDict(currency);
        ASSERT_NE(dict, nullptr);
        EXPECT_EQ(QfMapKit::getInt(dict, "type", -99), currency.type);
        EXPECT_EQ(manager->currencyFromDict(dict), currency);
    }
    EXPECT_EQ(manager->currencyFromDict(nullptr), Currency());
    // The pairs are given value first and key second, and end with a null. A dictionary with a
    // type and no value is still accepted, with 0 as its amount, whereas one without a type gives
    // the default currency.
    QfMap* partial = QfMapKit::mapWithPairs(QfValue::create(2), "type", nullptr);
    EXPECT_EQ(manager->currencyFromDict(partial), Currency(2, 0.0f));
    EXPECT_EQ(manager->currencyFromDict(QfMap::create()), Currency());

    manager->setMoney(30, true);
    // Having exactly the amount is enough. The comparison keeps fractions, so 30 does not cover
    // 30.5.
    EXPECT_TRUE(manager->hasEnoughCurrency(Currency(1, 30.0f)));
    EXPECT_FALSE(manager->hasEnoughCurrency(Currency(1, 30.5f)));
    EXPECT_FALSE(manager->hasEnoughCurrency(Currency(2, 1.0f)));

    // Totals per currency type in the system profile, committed at once.
    manager->addProductMessageTotal("coin", 2.5f);
    manager->addProductMessageTotal("coin", 4.0f);
    manager->addProductMessageTotal("gem", 1.0f);
    manager = restart(false);
    EXPECT_FLOAT_EQ(manager->getProductMessageTotal("coin"), 6.5f);
    // The lookup by number goes through currencyTypeToString, so type 1 finds the total stored
    // under "coin". Type 0 has an empty name and nothing was added for it.
    EXPECT_FLOAT_EQ(manager->getProductMessageTotal(1), 6.5f);
    EXPECT_FLOAT_EQ(manager->getProductMessageTotal(2), 1.0f);
    EXPECT_FLOAT_EQ(manager->getProductMessageTotal(0), 0.0f);
}

TEST_F(GameStateTest, OlderProfileVersionsAreMigratedOnce) {
    // Versions 1.0 and 1.1 can both reach 1.2 in a single start. For 1.0 the 42 legacy points
    // become the balance and the lifetime total. For 1.1 the totals are filled from the balances:
    // 5000 coins are capped at 1000, and 30 points stay 30.
    struct Case {
        const char* version;
        int legacyPoints;  // -1: no legacy entry
        int money;
        int points;
        const char* versionAfter;
        int overallMoney;
        int gamePoints;
        int overallPoints;
    } cases[] = {
        {"1.1", -1, 5000, 30, "1.2", 1000, 30, 30},  // the total is capped by the game's limit
        {"1.0", 42, 0, 0, "1.2", 0, 42, 42},         // the legacy points move into the profile
        {"1.0", -1, 0, 0, "1.2", 0, 0, 0},
        {"1.1", -1, 0, 0, "1.1", 0, 0, 0},   // nothing to move: the version stays
        {"0.9", -1, 70, 0, "0.9", 0, 0, 0},  // unknown layouts are left alone
    };
    g_useGameRules = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        GameStateManager* manager = start();
        QfSysProfile* sys = store()->getSystemProfile();
        ASSERT_NE(sys, nullptr);
        sys->setVersion(c.version);
        if (c.legacyPoints >= 0) sys->setDeprecatedGamePoint(c.legacyPoints);
        QfMap* dict = store()->getCurrentProfile()->dict();
        // Written straight into the dictionary and not through setMoney, which would let the
        // lifetime total grow along with it. This way the profile looks as it did before totals
        // existed.
        dict->insert(GameStateManager::kMoneyKey, QfValue::create(c.money));
        dict->insert(GameStateManager::kGamePointKey, QfValue::create(c.points));
        // The clean exit puts the prepared version and values on disk, and the start that follows
        // migrates them.
        manager = restart(true);

        EXPECT_EQ(store()->getSystemProfile()->getVersion(), c.versionAfter);
        EXPECT_EQ(manager->getOverallMoney(), c.overallMoney);
        EXPECT_EQ(manager->getGamePoint(), c.gamePoints);
        EXPECT_EQ(manager->getOverallGamePoint(), c.overallPoints);
        EXPECT_FALSE(store()->getSystemProfile()->dict()->contains(QfSysProfile::kGamePointKey));
        // What was migrated is on disk.
        manager = restart(true);
        EXPECT_EQ(store()->getSystemProfile()->getVersion(), c.versionAfter);
        EXPECT_EQ(manager->getGamePoint(), c.gamePoints);
        shutDown();
        fs::remove(dbPath());
    }
}

TEST_F(GameStateTest, LegacyPointsWaitForAPlayerProfile) {
    // Opens the store by hand, as start() would create a profile at once and there would be
    // nothing to wait for.
    ASSERT_TRUE(store()->_open(dbPath()));
    store()->getSystemProfile()->setVersion("1.0");
    store()->getSystemProfile()->setDeprecatedGamePoint(9);
    ASSERT_TRUE(store()->commitNow());
    // The manager is made while there is no player to receive the points. The version and the
    // points both stay, because raising the version now would make a later start skip the move and
    // the 9 points would be lost.
    GameStateManager* manager = GameStateManager::sharedManager();
    EXPECT_EQ(store()->getSystemProfile()->getVersion(), "1.0");
    EXPECT_EQ(store()->getSystemProfile()->getDeprecatedGamePoint(), 9);

    EXPECT_TRUE(manager->autoCreateProfile());
    // The profile exists when this start looks for old data, so the move takes place now.
    manager = restart(true);
    EXPECT_EQ(store()->getSystemProfile()->getVersion(), "1.2");
    EXPECT_EQ(manager->getGamePoint(), 9);
}

TEST_F(GameStateTest, WithoutProfilesReadersGiveDefaultsAndWritersChangeNothing) {
    // The store never opened: no system profile, no profiles.
    GameStateManager* manager = GameStateManager::sharedManager();
    ASSERT_NE(manager, nullptr);
    for (const char* name :
         {GameStateManager::kLevelOnChangedNotification, GameStateManager::kMoneyOnChangedNotification,
          GameStateManager::kEnergyOnChangedNotification})
        observe(name);

    // The messages go to stderr and are captured around the writers, so they can be counted below.
    // Both halves of the capture must run, or stderr stays redirected.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(manager->autoCreateProfile());
    manager->setLevel(5);
    manager->addMoney(10, true);
    manager->setEnergy(3, false);
    manager->setEnergyStartRecoverTime(100.0);
    manager->removeEnergyStartRecoverTime();
    manager->setUserName("nobody");
    manager->saveErrorLogToProfile(QfValue::create("boom"), "Error", true);
    manager->setBgmEnable(false);
    manager->setLastRewardTime(77);
    manager->addProductMessageTotal("coin", 1.0f);
    const std::string log = testing::internal::GetCapturedStderr();

    // A write that did not happen must not be announced, or listeners would show a value the
    // getters do not return.
    EXPECT_TRUE(posted.empty());
    EXPECT_EQ(manager->getLevel(), 1);
    EXPECT_EQ(manager->getMoney(), 0);
    EXPECT_EQ(manager->getOverallMoney(), 0);
    EXPECT_EQ(manager->getEnergy(), 0);
    EXPECT_EQ(manager->getEnergyStartRecoverTime(), 0.0);
    EXPECT_EQ(manager->getUserName(), "");
    EXPECT_EQ(manager->getProfileValueForKey(GameStateManager::kLevelKey), nullptr);
    EXPECT_TRUE(manager->getBgmEnable());
    EXPECT_EQ(manager->getLastRewardTime(), 0);
    EXPECT_EQ(manager->getProductMessageTotal(0), 0.0f);
    // Each kind of loss is logged once, not once a write.
    const auto count = [&log](const std::string& what) {
        size_t n = 0;
        for (size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count("no current profile"), 1u) << log;
    EXPECT_EQ(count("no system profile"), 1u) << log;
    EXPECT_EQ(count("no profile could be created"), 1u) << log;
}

TEST_F(GameStateTest, ErrorLogsGetKeysOfTheirOwn) {
    GameStateManager* manager = start();
    manager->setLevel(3);
    manager->setMoney(40, true);
    manager->setGamePoint(2, true);
    manager->setProfileValueForKey(GameStateManager::kMergedAppStateBundleIDKey,
                                   QfValue::create("com.old.app"), true);
    QfValue* first = QfValue::create("disk full");
    manager->saveErrorLogToProfile(first, "Error", false);
    // Time has not moved, so the key for this second is taken and the number is raised until one
    // is free: 1700000000 and then 1700000001. The first log is not overwritten.
    manager->saveErrorLogToProfile(QfValue::create("again"), "Error", true);
    // A null value or an empty name writes no log. If either did, it would have taken the number
    // ending in 2, which the last line finds unused.
    manager->saveErrorLogToProfile(nullptr, "Error", true);
    manager->saveErrorLogToProfile(first, "", true);

    // Committed at once: still there after a killed process.
    manager = restart(false);
    const std::string firstKey = "ErrorLog_1700000000";
    const std::string secondKey = "ErrorLog_1700000001";
    auto* log = dynamic_cast<QfMap*>(manager->getProfileValueForKey(firstKey));
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(QfMapKit::getString(log, "Error"), "disk full");
    // The log also holds the player's values at the time of the error. The lifetime totals were
    // not set directly; they grew with setMoney and setGamePoint.
    EXPECT_EQ(QfMapKit::getInt(log, GameStateManager::kLevelKey), 3);
    EXPECT_EQ(QfMapKit::getInt(log, GameStateManager::kMoneyKey), 40);
    EXPECT_EQ(QfMapKit::getInt(log, GameStateManager::kGamePointKey), 2);
    EXPECT_EQ(QfMapKit::getInt(log, GameStateManager::kOverallMoneyKey), 40);
    EXPECT_EQ(QfMapKit::getInt(log, GameStateManager::kOverallGamePointKey), 2);
    EXPECT_EQ(QfMapKit::getString(log, GameStateManager::kMergedAppStateBundleIDKey), "com.old.app");
    EXPECT_TRUE(log->contains("AppID"));
    EXPECT_TRUE(log->contains("AppVer"));
    auto* second = dynamic_cast<QfMap*>(manager->getProfileValueForKey(secondKey));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(QfMapKit::getString(second, "Error"), "again");
    EXPECT_EQ(manager->getProfileValueForKey("ErrorLog_1700000002"), nullptr);
}

TEST_F(GameStateTest, PlayerValuesCanBeChangedFromSeveralThreads) {
    GameStateManager* manager = start();
    constexpr int kThreads = 4;
    constexpr int kRounds = 400;
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
        // Manager and number are captured by value, because t changes in the loop while the worker
        // is already running.
        workers.emplace_back([manager, t] {
            const std::string key = "Worker" + std::to_string(t);
            for (int i = 0; i < kRounds; ++i) {
                // A pool for each round releases that round's values on the worker's own thread,
                // so they do not pile up and do not enter the pool of another thread.
                engine::AutoreleasePool pool;
                manager->setProfileValue(QfValue::create(i), key, false);
                manager->setEnergy(i, false);
                manager->setOverallGamePoint(i, false);
                // No other thread writes this worker's key, so the value just stored has to be
                // there. Aborting stops the process right at the failure.
                if (!manager->getProfileValueForKey(key)) std::abort();
                manager->getEnergy();
                manager->getLevel();
            }
        });
    }
    // Reads on the main thread while the workers write. The results are not compared, since the
    // worker may not have stored its first value yet.
    for (int i = 0; i < kRounds; ++i) {
        manager->getOverallGamePoint();
        manager->getProfileValueForKey("Worker0");
    }
    for (std::thread& worker : workers) worker.join();
    // The workers' requests for the debounced commit reach the store through the rendering thread.
    EXPECT_FALSE(store()->isCommitPending());
    store()->getScheduler()->update(0.0f);
    EXPECT_TRUE(store()->isCommitPending());
    for (int t = 0; t < kThreads; ++t) {
        const auto* value =
            dynamic_cast<QfValue*>(manager->getProfileValueForKey("Worker" + std::to_string(t)));
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(value->value().asInt(), kRounds - 1);
    }
    // All workers write the same energy in an unknown order, but each ends with 399, so whichever
    // write comes last leaves 399.
    EXPECT_EQ(manager->getEnergy(), kRounds - 1);
}

TEST_F(GameStateTest, RawValuesAndMergeHooks) {
    GameStateManager* manager = start();
    QfValue* value = QfValue::create(5);
    manager->setProfileValueForKey("k", value, false);
    // Storing the object that is already there keeps it alive.
    manager->setProfileValue(manager->getProfileValueForKey("k"), "k", false);
    // Drops the pool's references, so the dictionary's own is the one left. If storing the same
    // object had released it before retaining it, the read below would touch freed memory. Objects
    // needed after this line are created anew.
    pool.clear();
    EXPECT_EQ(QfMapKit::getInt(store()->getCurrentProfile()->dict(), "k"), 5);
    manager->setProfileValueForKey("k", nullptr, false);  // null removes
    EXPECT_EQ(manager->getProfileValueForKey("k"), nullptr);
    manager->setSystemProfileValue(QfValue::create("on"), "s", true);
    EXPECT_EQ(QfMapKit::getString(store()->getSystemProfile()->dict(), "s"), "on");
    manager->removeSystemProfileValueForKey("s", true);
    EXPECT_EQ(manager->getSystemProfileValueForKey("s"), nullptr);

    QfValue* older = QfValue::create(1);
    QfValue* newer = QfValue::create(2);
    EXPECT_TRUE(manager->mergeProfileDict(nullptr, nullptr));
    // The newer value wins when there is one, and the older stays when the newer is null. The
    // typed hooks below follow the same rule for strings, dictionaries and arrays.
    EXPECT_EQ(manager->handleMergeRef("k", older, newer), newer);
    EXPECT_EQ(manager->handleMergeRef("k", older, nullptr), older);
    EXPECT_EQ(manager->handleMergeObject("k", older, nullptr), older);
    EXPECT_EQ(manager->handleMergeString("k", older, newer), newer);
    QfMap* map = QfMap::create();
    EXPECT_EQ(manager->handleMergeDictionary("k", nullptr, map), map);
    QfVector* vector = QfVector::create();
    EXPECT_EQ(manager->handleMergeArray("k", nullptr, vector), vector);
}

namespace {

class ProtocolNode : public engine::Node, public QfNodeProtocol {};
// Adds nothing to QfMap; it exists to show that a subclass is refused as a custom dictionary.
class DerivedMap : public QfMap {};

}  // namespace

TEST_F(GameStateTest, TheCustomDictionaryLivesInTheNodesUserObject) {
    // Created with new, so the test holds the one reference and gives it up further down.
    auto* node = new ProtocolNode();
    EXPECT_EQ(node->getCustomDict(), nullptr);
    QfMap* dict = QfMap::create();
    node->setCustomDict(dict);
    EXPECT_EQ(node->getCustomDict(), dict);
    EXPECT_EQ(node->getUserObject(), dict);
    EXPECT_EQ(dict->getReferenceCount(), 2u);  // the pool's and the node's
    // Only exactly a QfMap counts.
    node->setUserObject(QfValue::create(1));
    EXPECT_EQ(node->getCustomDict(), nullptr);
    auto* derived = new DerivedMap();
    node->setUserObject(derived);
    // The node has retained the map, so the test's own reference can go and the map lives on in
    // the node.
    derived->release();
    EXPECT_EQ(node->getCustomDict(), nullptr);
    // Clears the user object whatever it is, here the derived map that getCustomDict refused to
    // return.
    node->setCustomDict(nullptr);
    EXPECT_EQ(node->getUserObject(), nullptr);

    // Observers go with the object.
    int calls = 0;
    center->addObserver(
        node, [&calls](QfNotification*) { ++calls; }, "ProtocolNodeTest", nullptr);
    // This was the last reference, so the node is destroyed along with its registration. The
    // notification posted next must not reach the callback, which would otherwise run for an
    // observer that no longer exists.
    node->release();
    center->postNotification("ProtocolNodeTest", nullptr, nullptr);
    EXPECT_EQ(calls, 0);

    // The player state is no node: it never has a custom dictionary.
    GameStateManager* manager = start();
    manager->setCustomDict(QfMap::create());
    EXPECT_EQ(manager->getCustomDict(), nullptr);
}
