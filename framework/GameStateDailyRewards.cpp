// The player state's daily rewards: design data from kDailyRewardsPlist, the reward state in the system
// profile, and the trusted clock.
#include "framework/GameStateManager.h"

#include <climits>

#include "foundation/PlistManager.h"
#include "foundation/QfMapKit.h"
#include "foundation/QfNotificationCenter.h"
#include "foundation/QfStringKit.h"
#include "foundation/QfValue.h"
#include "foundation/QfVectorKit.h"
#include "framework/GameStateSupport.h"

using gamestate::asScalar;
using gamestate::exactly;
using gamestate::saturate;
using gamestate::saturatedSum;
using gamestate::trustedNow;

namespace {

// Goes through the virtual getDailyRewardDict, so a subclass that supplies another design table
// changes what the getters below read.
QfMap* rewardSettings(GameStateManager* manager) {
    return exactly<QfMap>(QfMapKit::getObject(manager->getDailyRewardDict(), "Settings"));
}

QfVector* rewardList(GameStateManager* manager) {
    return exactly<QfVector>(QfMapKit::getObject(manager->getDailyRewardDict(), "Rewards"));
}

// Takes a 0-based list index. The nested map is optional: an entry without one pays the same
// amount in each cycle.
QfMap* cycleIncrement(GameStateManager* manager, int index) {
    return exactly<QfMap>(QfMapKit::getObject(manager->getDailyRewardDictForItem(index), "cycleIncrement"));
}

}  // namespace

// The design data holds this as text. It counts in the unit of trustedNow, since checkDailyRewards
// adds it to that clock.
long GameStateManager::getFirstFireDelay() {
    return QfStringKit::toLong(QfMapKit::getString(rewardSettings(this), "firstFireDelay"));
}

long GameStateManager::getRewardInterval() {
    return QfStringKit::toLong(QfMapKit::getString(rewardSettings(this), "rewardInterval"));
}

bool GameStateManager::isAutoReward() {
    return QfMapKit::getBool(rewardSettings(this), "autoReward", false);
}

int GameStateManager::getRewardCycleItems() {
    QfVector* rewards = rewardList(this);
    return rewards ? static_cast<int>(rewards->size()) : 0;
}

// One list entry stands for one day, so an override of getRewardCycleItems changes both answers.
int GameStateManager::getRewardCycleDays() {
    return getRewardCycleItems();
}

std::string GameStateManager::getRewardType(int index) {
    return QfMapKit::getString(getDailyRewardDictForItem(index), "type");
}

int GameStateManager::getRewardAmount(int index) {
    return QfMapKit::getInt(getDailyRewardDictForItem(index), "amount");
}

bool GameStateManager::hasCycleIncrement(int index) {
    return cycleIncrement(this, index) != nullptr;
}

int GameStateManager::getCycleIncrement(int index) {
    return QfMapKit::getInt(cycleIncrement(this, index), "increment");
}

int GameStateManager::getCycleIncrementMaxLimit(int index) {
    // A designer who leaves out the limit means "no limit", not a reward of 0.
    return QfMapKit::getInt(cycleIncrement(this, index), "maxLimit", INT_MAX);
}

// The time is stored as text and parsed back here. Without a stored value the result is 0, which
// checkDailyRewards takes as a timer that was never started.
long GameStateManager::getLastRewardTime() {
    const QfValue* value = asScalar(getSystemProfileValueForKey(kLastRewardTimeKey));
    return value ? QfStringKit::toLong(value->value().asString()) : 0;
}

void GameStateManager::setLastRewardTime(long time) {
    setSystemProfileValueForKey(kLastRewardTimeKey, QfValue::create(QfStringKit::stringify(time)), true);
}

int GameStateManager::getLastRewardItem() {
    const QfValue* value = asScalar(getSystemProfileValueForKey(kLastRewardDayKey));
    return value ? value->value().asInt() : 0;
}

int GameStateManager::getLastRewardDay() {
    return getLastRewardItem();
}

// Item and day share one stored number. It is never wrapped at the end of a cycle, because
// dailyRewardsForItem derives the cycle count from it.
void GameStateManager::setLastRewardItem(int item) {
    setSystemProfileValueForKey(kLastRewardDayKey, QfValue::create(item), true);
}

void GameStateManager::setLastRewardDay(int day) {
    setLastRewardItem(day);
}

// Example with 7 entries: item 9 gives k = 8, so index 1 and cycles 1. An amount of 100 with an
// increment of 50 pays 150, or 120 when maxLimit is 120.
Currency GameStateManager::dailyRewardsForItem(int item) {
    const int count = getRewardCycleItems();
    // An empty list has to leave here, before count is used as a divisor.
    if (count <= 0 || item < 1) return Currency();
    const int k = item - 1;
    const int index = k % count;
    const int cycles = k / count;
    // Held in 64 bits, so that increment times cycles cannot overflow before the limit applies.
    long long amount = getRewardAmount(index);
    if (hasCycleIncrement(index)) {
        const long long candidate = amount + static_cast<long long>(getCycleIncrement(index)) * cycles;
        const long long limit = getCycleIncrementMaxLimit(index);
        // The limit also caps the base amount: with an amount of 100 and a limit of 80, even the
        // first cycle pays 80.
        amount = limit > candidate ? candidate : limit;
    }
    // A float holds whole numbers exactly only up to 16777216; larger rewards may be rounded.
    return Currency(currencyTypeFromString(getRewardType(index)), static_cast<float>(saturate(amount)));
}

Currency GameStateManager::dailyRewardsForDay(int day) {
    return dailyRewardsForItem(day);
}

// Negative when the clock stands before the last reward; canCollectDailyRewards relies on that
// sign.
long GameStateManager::sinceLastReward() {
    return static_cast<long>(trustedNow()) - getLastRewardTime();
}

// Zero or less means that the interval is over.
long GameStateManager::timeLeftForNextReward() {
    return getRewardInterval() - sinceLastReward();
}

bool GameStateManager::checkDailyRewards() {
    if (getLastRewardTime() < 1) {
        // Back-dates the last reward so that exactly the first-fire delay remains. With now 10000,
        // delay 60 and interval 3600 it stores 6460: 3540 seconds count as passed and 60 are left.
        setLastRewardTime(static_cast<long>(trustedNow()) + getFirstFireDelay() - getRewardInterval());
    }
    // Posted whether or not a reward is due, and before the result is worked out. An observer that
    // collects from here re-enters this method through collectDailyRewards.
    QfNotificationCenter::sharedManager()->postNotification(kDailyRewardsNotification, this, nullptr);
    return canCollectDailyRewards();
}

bool GameStateManager::canCollectDailyRewards() {
    // Without design data there is nothing to collect.
    if (getRewardCycleItems() <= 0) return false;
    // With the last reward at 5000 and the clock at 4000, the player would otherwise wait 1000
    // seconds on top of the interval.
    if (sinceLastReward() < 0) setLastRewardTime(static_cast<long>(trustedNow()));
    return sinceLastReward() >= getRewardInterval();
}

// Does not test whether a reward is due, so callers ask canCollectDailyRewards first. The time and
// item are stored before the currency is added, so code reacting to the new balance already sees
// the reward as taken.
void GameStateManager::collectDailyRewards() {
    const long now = static_cast<long>(trustedNow());
    // Nothing collected yet reads as 0, which makes the first item 1. Saturating keeps the number
    // from wrapping to a negative item, which would pay nothing.
    const int item = saturatedSum(getLastRewardItem(), 1);
    const Currency reward = dailyRewardsForItem(item);
    setLastRewardTime(now);
    setLastRewardItem(item);
    addCurrency(reward);
    checkDailyRewards();
}

QfMap* GameStateManager::getDailyRewardDict() {
    PlistManager* plists = PlistManager::sharedManager();
    return plists ? plists->getPlistForResource(kDailyRewardsPlist) : nullptr;
}

// The index counts from 0 while items count from 1; dailyRewardsForItem converts before it calls.
QfMap* GameStateManager::getDailyRewardDictForItem(int index) {
    return exactly<QfMap>(QfVectorKit::getObject(rewardList(this), index));
}

QfMap* GameStateManager::getDailyRewardDictForDay(int index) {
    return getDailyRewardDictForItem(index);
}
