/*
 * Stores the player's counted values and name in the current profile and the device switches in
 * the system profile. A static descriptor gives each counted value its key, default, mutex and
 * notification; readCounter, writeCounter and writeCurrency do the locked work for the accessors.
 * The add and spend operations go through the virtual getters and setters, so a subclass that
 * overrides a setter also sees those changes. Increases of money and game points flow on into
 * lifetime totals, while energy has none. init migrates older profile layouts, and
 * autoCreateProfile sees to it that a current profile exists, without which player values are not
 * saved.
 */
#include "framework/GameStateManager.h"

#include <algorithm>
#include <climits>

#include "engine/log.h"
#include "foundation/PlistManager.h"
#include "foundation/QfMapKit.h"
#include "foundation/QfPlatformKit.h"
#include "foundation/QfStringKit.h"
#include "foundation/QfValue.h"
#include "framework/GameStateSupport.h"
#include "framework/QfProfileManager.h"
#include "framework/UserNameFilter.h"

// These strings are the names under which values are saved. Changing one leaves the value stored
// under the old name unread, and the player falls back to the default.
const char* const GameStateManager::kLevelKey = "Profile_Level_Key";
const char* const GameStateManager::kExpKey = "Profile_Exp_Key";
const char* const GameStateManager::kEnergyKey = "Profile_Energy_Key";
const char* const GameStateManager::kMaxEnergyKey = "Profile_MaxEnergy_Key";
const char* const GameStateManager::kEnergyStartRecoverTimeKey = "Profile_EnergyStartRecoverTime_Key";
const char* const GameStateManager::kMoneyKey = "Profile_Money_Key";
const char* const GameStateManager::kOverallMoneyKey = "Profile_Overall_Money_Key";
const char* const GameStateManager::kGamePointKey = "Profile_GamePoint_Key";
const char* const GameStateManager::kOverallGamePointKey = "Profile_Overall_GamePoint_Key";
const char* const GameStateManager::kLastUploadTimeKey = "Profile_LastUploadTime_Key";
const char* const GameStateManager::kMergedAppStateBundleIDKey = "Profile_MergedAppState_BundleID_Key";
const char* const GameStateManager::kErrorLogKeyPrefix = "ErrorLog_";
const char* const GameStateManager::kBgmEnableKey = "BGM_ENABLE_KEY";
const char* const GameStateManager::kSfxEnableKey = "SFX_ENABLE_KEY";
const char* const GameStateManager::kLocalNotificationEnableKey = "NOTIFICATION_ENABLE_KEY";
const char* const GameStateManager::kLocalNotificationSoundKey = "NOTIFICATION_SOUND_KEY";
const char* const GameStateManager::kLastRewardTimeKey = "LAST_REWARD_TIME_KEY";
const char* const GameStateManager::kLastRewardDayKey = "LAST_REWARD_DAY_KEY";
const char* const GameStateManager::kProductMessageLogKey = "CRMSG_LogKey";
// Compared as text with the stored version. Raising it needs a matching branch in
// handleUpdateProfileVersion, which otherwise returns false and leaves the old version in place.
const char* const GameStateManager::kProfileVersion = "1.2";

const char* const GameStateManager::kValueKey = "Value";
const char* const GameStateManager::kLevelOnChangedNotification =
    "GameStateManager_LevelOnChanged_Notification";
const char* const GameStateManager::kExpOnChangedNotification = "GameStateManager_ExpOnChanged_Notification";
const char* const GameStateManager::kEnergyOnChangedNotification =
    "GameStateManager_EnergyOnChanged_Notification";
const char* const GameStateManager::kMaxEnergyOnChangedNotification =
    "GameStateManager_MaxEnergyOnChanged_Notification";
const char* const GameStateManager::kMoneyOnChangedNotification =
    "GameStateManager_MoneyOnChanged_Notification";
const char* const GameStateManager::kGamePointOnChangedNotification =
    "GameStateManager_GamePointOnChanged_Notification";
const char* const GameStateManager::kDailyRewardsNotification = "GameStateManager_DailyRewards_Notification";
const char* const GameStateManager::kLevelUpNotification = "GameStateManager_LevelUp_Notification";

const char* const GameStateManager::kDailyRewardsPlist = "DailyRewards.plist";
const char* const GameStateManager::kDLCPlist = "DLC.plist";

GameStateManager* GameStateManager::_pSharedManager = nullptr;

std::mutex GameStateManager::_profileValueMutex;
std::mutex GameStateManager::_profileLevelMutex;
std::mutex GameStateManager::_profileExpMutex;
// Shared by the energy, its maximum and the recovery start time. A std::mutex is not recursive, so
// code that holds it must not call another accessor of these three.
std::mutex GameStateManager::_profileEnergyMutex;
std::mutex GameStateManager::_profileMoneyMutex;
std::mutex GameStateManager::_profileGamePointMutex;
std::mutex GameStateManager::_profileOverallMoneyMutex;
std::mutex GameStateManager::_profileOverallGamePointMutex;

namespace {

// The name of what a counted value does not have.
const char* const kNone = nullptr;

}  // namespace

// The only counter that starts at 1: a profile without a stored level reads as level 1.
const GameStateManager::Counter GameStateManager::kLevel = {kLevelKey, 1, _profileLevelMutex,
                                                            kLevelOnChangedNotification};
const GameStateManager::Counter GameStateManager::kExp = {kExpKey, 0, _profileExpMutex,
                                                          kExpOnChangedNotification};
const GameStateManager::Counter GameStateManager::kMaxEnergy = {kMaxEnergyKey, 0, _profileEnergyMutex,
                                                                kMaxEnergyOnChangedNotification};
// The null adder sends writeCurrency down the plain writeCounter path. The second counter merely
// fills the slot, and its mutex member is a reference that has to be bound to something.
const GameStateManager::CurrencyDescriptor GameStateManager::kEnergy = {
    {kEnergyKey, 0, _profileEnergyMutex, kEnergyOnChangedNotification},
    {kNone, 0, _profileEnergyMutex, kNone},
    nullptr,
    "ENERGY",
    "ENERGIES"};
// The total needs a mutex of its own because it is changed while the amount's mutex is held. It
// also names no notification, so nothing is posted under that lock. A call through the member
// pointer is still virtual and reaches a subclass's addOverallMoney.
const GameStateManager::CurrencyDescriptor GameStateManager::kMoney = {
    {kMoneyKey, 0, _profileMoneyMutex, kMoneyOnChangedNotification},
    {kOverallMoneyKey, 0, _profileOverallMoneyMutex, kNone},
    &GameStateManager::addOverallMoney,
    "COIN",
    "COINS"};
const GameStateManager::CurrencyDescriptor GameStateManager::kGamePoint = {
    {kGamePointKey, 0, _profileGamePointMutex, kGamePointOnChangedNotification},
    {kOverallGamePointKey, 0, _profileOverallGamePointMutex, kNone},
    &GameStateManager::addOverallGamePoint,
    "GAME_POINT",
    "GAME_POINTS"};

using gamestate::asScalar;
using gamestate::currentDict;
using gamestate::localized;
using gamestate::saturate;
using gamestate::saturatedSum;
using gamestate::store;
using gamestate::systemProfile;
using gamestate::trustedNow;

namespace {

// Translated texts are data: they go through this one-argument substitution ("%s" takes the text, "%%"
// is a percent sign), never through printf, so a stray conversion in a translation cannot read garbage.
std::string formatWithText(const std::string& format, const std::string& text) {
    // Example: "100%% %s" with the text "coins" gives "100% coins".
    std::string out;
    bool substituted = false;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size()) {
            if (format[i + 1] == '%') {
                out += '%';
                ++i;
                continue;
            }
            // Only the first "%s" is replaced; a later one is copied as it stands. The inserted
            // text is not scanned, so percent signs in it survive unchanged.
            if (format[i + 1] == 's' && !substituted) {
                out += text;
                substituted = true;
                ++i;
                continue;
            }
        }
        // Also takes a lone percent sign, at the end of the text or before another letter.
        out += format[i];
    }
    return out;
}

// Changes ASCII letters only: "coins" becomes "Coins". The first byte of a multi-byte UTF-8
// character is 128 or more and stays as it is, since altering it alone would break the character.
std::string upperFirst(std::string text) {
    if (!text.empty() && static_cast<unsigned char>(text[0]) < 128 && text[0] >= 'a' && text[0] <= 'z')
        text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return text;
}

}  // namespace

// Singleton

GameStateManager* GameStateManager::sharedManager() {
    GameStateManager* manager = QfSingleton<GameStateManager>::sharedManager();
    // Code that reads _pSharedManager directly finds null until this has run once.
    _pSharedManager = manager;
    return manager;
}

void GameStateManager::releaseManager() {
    // Cleared before the release, so code that runs during the teardown cannot reach the instance
    // through this pointer.
    _pSharedManager = nullptr;
    QfSingleton<GameStateManager>::releaseManager();
}

GameStateManager::GameStateManager() = default;

// The QfNotificationProtocol base removes the dismissal observer; the open dialogs go with the member.
GameStateManager::~GameStateManager() = default;

bool GameStateManager::init() {
    updateProfileVersion();
    return true;
}

// Stamps the new version only after the migration has agreed. Any earlier exit leaves the old
// version stored, so the next start tries again.
void GameStateManager::updateProfileVersion() {
    QfSysProfile* sys = systemProfile();
    if (!sys) return;
    const std::string oldVersion = sys->getVersion();
    if (oldVersion == kProfileVersion) return;
    if (!handleUpdateProfileVersion(oldVersion)) return;
    // The system profile may have been reloaded by the migration's commits.
    if ((sys = systemProfile()) == nullptr) return;
    sys->setVersion(kProfileVersion);
    requestCommit();
}

// The steps build on each other: "1.0" first moves the game points out of the system profile and
// then runs the "1.1" step, which starts the lifetime totals from the balances. From "1.1" without
// a positive balance the result is false, and the stored version stays as it was. An override has
// to keep that meaning of the result.
bool GameStateManager::handleUpdateProfileVersion(const std::string& oldVersion) {
    bool result = false;
    if (oldVersion == "1.0") {
        if (QfSysProfile* sys = systemProfile()) {
            if (sys->dict() && sys->dict()->contains(QfSysProfile::kGamePointKey)) {
                // Without a player profile the points would be dropped: they stay where they are and the
                // migration runs again at the next start.
                if (!currentDict()) return false;
                // Read before the removal, which would take the value with it. The write bypasses
                // setGamePoint, so it posts no notification and adds nothing to the lifetime
                // total; the total is set from the balance further down.
                const int points = sys->getDeprecatedGamePoint();
                sys->removeDeprecatedGamePoint();
                writeProfileValue(kGamePointKey, QfValue::create(points), false);
            }
            result = true;
        }
    }
    if (oldVersion != "1.0" && oldVersion != "1.1") return result;

    const int money = readProfileInt(kMoneyKey, 0);
    if (money > 0) {
        // Sets the total instead of adding to it, so a repeated run with the same balance gives
        // the same total. A balance of 500 under a limit of 300 from an override starts the total
        // at 300.
        setOverallMoney(std::min(money, getOverallMoneyLimitWhenUpdateProfile()), true);
        result = true;
    }
    const int points = readProfileInt(kGamePointKey, 0);
    if (points > 0) {
        setOverallGamePoint(std::min(points, getOverallGamePointLimitWhenUpdateProfile()), true);
        return true;
    }
    return result;
}

// True only for a newly created profile. Making an existing one current again returns false, as
// does a failure.
bool GameStateManager::autoCreateProfile() {
    QfProfileManager* profiles = store();
    if (!profiles) return false;
    const std::vector<QfProfile*> all = profiles->getAllProfiles();
    if (!all.empty()) {
        // Profiles without a current one (the choice never reached the disk) would leave nothing saved
        // for the rest of the run: the first one becomes current again.
        if (!profiles->getCurrentProfile() && profiles->getSystemProfile()) {
            // Passes the profile's own index, which need not be its position in the list.
            profiles->setCurrentProfileIndex(all.front()->getIndex());
            commitAtOnce();
        }
        return false;
    }
    QfProfile* profile = profiles->createProfile();
    if (!profile) {
        engine::log(gamestate::kLogTag, "no profile could be created: the player's progress is not saved");
        return false;
    }
    profiles->setCurrentProfileIndex(profile->getIndex());
    // A new profile that is not current after a restart would be as good as none.
    commitAtOnce();
    return true;
}

// Switches

namespace {

// A missing value counts as on, which gives the switches their default. A stored 0 is off and any
// other number is on.
bool readSwitch(GameStateManager* manager, const char* key) {
    const QfValue* value = asScalar(manager->getSystemProfileValueForKey(key));
    return value ? value->value().asInt() != 0 : true;
}

}  // namespace

bool GameStateManager::getBgmEnable() {
    return readSwitch(this, kBgmEnableKey);
}

void GameStateManager::setBgmEnable(bool enable) {
    setSystemProfileValueForKey(kBgmEnableKey, QfValue::create(enable), true);
}

bool GameStateManager::getSfxEnable() {
    return readSwitch(this, kSfxEnableKey);
}

void GameStateManager::setSfxEnable(bool enable) {
    setSystemProfileValueForKey(kSfxEnableKey, QfValue::create(enable), true);
}

bool GameStateManager::getLocalNotificationEnable() {
    return readSwitch(this, kLocalNotificationEnableKey);
}

void GameStateManager::setLocalNotificationEnable(bool enable) {
    setSystemProfileValueForKey(kLocalNotificationEnableKey, QfValue::create(enable), true);
}

bool GameStateManager::getLocalNotificationSoundEnable() {
    return readSwitch(this, kLocalNotificationSoundKey);
}

void GameStateManager::setLocalNotificationSoundEnable(bool enable) {
    setSystemProfileValueForKey(kLocalNotificationSoundKey, QfValue::create(enable), true);
}

// Counted values

int GameStateManager::readCounter(const Counter& counter) {
    // Held across the read, so that it cannot fall between the steps of a writer of the same
    // counter.
    std::lock_guard<std::mutex> lock(counter.mutex);
    // Screens read counters every few frames: the key is copied into a buffer kept by the thread, so a
    // read allocates nothing once the longest key has been seen.
    thread_local std::string key;
    // A std::string cannot be assigned from a null pointer, and a descriptor may have no key, as
    // with energy's total.
    key.assign(counter.key ? counter.key : "");
    return readProfileInt(key, counter.defaultValue);
}

// Does not compare with the old value, so storing the same number again still commits and posts.
void GameStateManager::writeCounter(const Counter& counter, int value, bool commitNow) {
    bool written;
    {
        std::lock_guard<std::mutex> lock(counter.mutex);
        written = writeProfileValue(counter.key, QfValue::create(value), commitNow);
    }
    // Posted only after the lock is released: observers run on this thread, and one that calls the
    // counter's getter would otherwise deadlock on the mutex. A dropped write announces nothing.
    if (written && counter.notification) postValueChanged(counter.notification, value);
}

// Raises the lifetime total by the increase only. Going from 100 to 150 adds 50; going from 150 to
// 30 leaves the total alone.
void GameStateManager::writeCurrency(const CurrencyDescriptor& currency, int value, bool commitNow) {
    if (!currency.addOverall) {
        writeCounter(currency.amount, value, commitNow);
        return;
    }
    bool written;
    {
        std::lock_guard<std::mutex> lock(currency.amount.mutex);
        // Read under the same lock as the write. Otherwise two threads could measure their
        // increase from the same old value and count part of it twice.
        const int old = readProfileInt(currency.amount.key, currency.amount.defaultValue);
        written = writeProfileValue(currency.amount.key, QfValue::create(value), commitNow);
        // The total's adder runs while the amount's mutex is held, so an override of it must not
        // read or write the amount. The difference is taken in 64 bits because going from a large
        // negative to a large positive value exceeds the int range.
        if (written && value > old)
            (this->*currency.addOverall)(saturate(static_cast<long long>(value) - old), true);
    }
    if (written && currency.amount.notification) postValueChanged(currency.amount.notification, value);
}

// Zero and negative amounts take the plural word.
std::string GameStateManager::unitText(const CurrencyDescriptor& currency, int amount) {
    return localized(amount == 1 ? currency.unitOne : currency.unitMany);
}

// Level and experience

int GameStateManager::getLevel() {
    return readCounter(kLevel);
}

void GameStateManager::setLevel(int level) {
    writeCounter(kLevel, level, true);
}

// In practice no maximum; a game with a level cap overrides this, and getExpPercentage follows.
int GameStateManager::getMaxLevel() {
    return INT_MAX;
}

int GameStateManager::getExp() {
    return readCounter(kExp);
}

void GameStateManager::setExp(int exp) {
    writeCounter(kExp, exp, true);
}

void GameStateManager::addExp(int exp) {
    setExp(saturatedSum(getExp(), exp));
}

// Widened before the negation, because negating INT_MIN overflows an int; the result is then
// saturated to INT_MAX. The other spend operations work the same way. None has a floor at zero, so
// a caller that needs one checks the balance first.
void GameStateManager::spendExp(int exp) {
    addExp(saturate(-static_cast<long long>(exp)));
}

// Example: with thresholds of 100 and 300, an exp of 150 gives 50 / 200 = 0.25. Values outside the
// two thresholds are clamped to 0 or 1.
float GameStateManager::getExpPercentage(int level, int exp) {
    if (level >= getMaxLevel()) return 1.0f;
    // A double holds every int exactly, so the subtractions below neither overflow nor lose
    // precision.
    const double low = getNextLevelExp(level - 1);
    const double high = getNextLevelExp(level);
    // Thresholds that are equal or fall from one level to the next would make the divisor zero or
    // negative; such a level shows as complete.
    if (!(low < high)) return 1.0f;
    return static_cast<float>(std::clamp((exp - low) / (high - low), 0.0, 1.0));
}

// A placeholder progression in which a level is completed only at INT_MAX. The value for level 0
// is the lower threshold of level 1 in getExpPercentage.
int GameStateManager::getNextLevelExp(int level) {
    return level <= 0 ? 0 : INT_MAX;
}

// Energy

int GameStateManager::getEnergy() {
    return readCounter(kEnergy.amount);
}

void GameStateManager::setEnergy(int energy, bool commitNow) {
    writeCurrency(kEnergy, energy, commitNow);
}

void GameStateManager::addEnergy(int energy, bool commitNow) {
    // The getter releases the mutex before the setter takes it again. Holding it across both would
    // deadlock.
    setEnergy(saturatedSum(getEnergy(), energy), commitNow);
}

void GameStateManager::spendEnergy(int energy, bool commitNow) {
    addEnergy(saturate(-static_cast<long long>(energy)), commitNow);
}

int GameStateManager::getMaxEnergy() {
    return readCounter(kMaxEnergy);
}

void GameStateManager::setMaxEnergy(int maxEnergy) {
    writeCounter(kMaxEnergy, maxEnergy, true);
}

void GameStateManager::addMaxEnergy(int maxEnergy) {
    setMaxEnergy(saturatedSum(getMaxEnergy(), maxEnergy));
}

void GameStateManager::recoverAllEnergy() {
    setEnergy(getMaxEnergy(), true);
}

// An absent start time reads as 0. The start shares the energy's mutex, so it cannot be read in
// the middle of an energy write.
double GameStateManager::getEnergyStartRecoverTime() {
    std::lock_guard<std::mutex> lock(_profileEnergyMutex);
    const engine::Value value = readProfileScalar(kEnergyStartRecoverTimeKey);
    return value.isNull() ? 0.0 : value.asDouble();
}

void GameStateManager::setEnergyStartRecoverTime(double time) {
    std::lock_guard<std::mutex> lock(_profileEnergyMutex);
    writeProfileValue(kEnergyStartRecoverTimeKey, QfValue::create(time), true);
}

void GameStateManager::removeEnergyStartRecoverTime() {
    std::lock_guard<std::mutex> lock(_profileEnergyMutex);
    // Removing the key, rather than storing a number, is what makes the getter report that no
    // recovery is running.
    removeProfileValueForKey(kEnergyStartRecoverTimeKey, true);
}

double GameStateManager::getEnergyRecoverInterval() {
    return 5.0;
}

std::string GameStateManager::getEnergyUnit(int energy) {
    return unitText(kEnergy, energy);
}

// Asks the virtual getEnergyUnit for the word, so an override of the unit also changes this text.
// An amount of 1 is followed by the translation of "ENERGY", 3 by that of "ENERGIES".
std::string GameStateManager::getEnergyTextByUnit(int energy) {
    return QfStringKit::stringWithFormat("%d %s", energy, getEnergyUnit(energy).c_str());
}

// Money

int GameStateManager::getMoney() {
    return readCounter(kMoney.amount);
}

void GameStateManager::setMoney(int money, bool commitNow) {
    // Goes through writeCurrency, so each path that raises money by this setter also raises the
    // lifetime total. Calling addOverallMoney as well would count the increase twice.
    writeCurrency(kMoney, money, commitNow);
}

void GameStateManager::addMoney(int money, bool commitNow) {
    setMoney(saturatedSum(getMoney(), money), commitNow);
}

void GameStateManager::spendMoney(int money, bool commitNow) {
    addMoney(saturate(-static_cast<long long>(money)), commitNow);
}

int GameStateManager::getOverallMoney() {
    return readCounter(kMoney.overall);
}

std::string GameStateManager::getMoneyUnit(int money) {
    return unitText(kMoney, money);
}

std::string GameStateManager::getMoneyTextByUnit(int money) {
    return QfStringKit::stringWithFormat("%d %s", money, getMoneyUnit(money).c_str());
}

void GameStateManager::setOverallMoney(int money, bool commitNow) {
    writeCounter(kMoney.overall, money, commitNow);
}

// writeCurrency calls this with the money mutex held. It may use the total's accessors, which take
// a different mutex, but not getMoney or setMoney.
void GameStateManager::addOverallMoney(int money, bool commitNow) {
    setOverallMoney(saturatedSum(getOverallMoney(), money), commitNow);
}

int GameStateManager::getRuntimeMoneyLimit() {
    return INT_MAX;
}

// Caps the total that the migration takes over from the balance. INT_MAX lets the whole balance
// through.
int GameStateManager::getOverallMoneyLimitWhenUpdateProfile() {
    return INT_MAX;
}

// Game points

int GameStateManager::getGamePoint() {
    return readCounter(kGamePoint.amount);
}

void GameStateManager::setGamePoint(int gamePoint, bool commitNow) {
    writeCurrency(kGamePoint, gamePoint, commitNow);
}

void GameStateManager::addGamePoint(int gamePoint, bool commitNow) {
    setGamePoint(saturatedSum(getGamePoint(), gamePoint), commitNow);
}

void GameStateManager::spendGamePoint(int gamePoint, bool commitNow) {
    addGamePoint(saturate(-static_cast<long long>(gamePoint)), commitNow);
}

// The points are added, with an immediate commit, before the dialog is built, so the reward does
// not depend on the player dismissing it.
void GameStateManager::addGamePointReward(int gamePoint, const std::string& name) {
    addGamePoint(gamePoint, true);
    const std::string title =
        upperFirst(formatWithText(localized("OFFERS_REWARD_TITLE"), getGamePointUnit(gamePoint)));
    // A given name becomes a line of its own above the message. It is joined on outside the
    // substitution, so percent signs in it have no effect.
    std::string message = name.empty() ? std::string() : name + "\n";
    message += formatWithText(localized("OFFERS_REWARD_MESSAGE"), getGamePointTextByUnit(gamePoint));
    showRewardDialog(title, message);
}

void GameStateManager::showRewardDialog(const std::string& title, const std::string& message) {
    // Registers one observer for the life of the manager. Without the flag each dialog would add
    // another, and a single dismissal would be handled several times. It comes before the dialog
    // is shown, so that its dismissal finds the observer in place.
    if (!_observingDialogs) {
        QfNotificationCenter::sharedManager()->addObserver(
            this, [this](QfNotification* notification) { _rewardDialogs.dismiss(notification); },
            OpenAlertDialogs::dismissalNotification(), nullptr);
        _observingDialogs = true;
    }
    _rewardDialogs.showWithOK(title, message, localized("OK_BTN"));
}

int GameStateManager::getOverallGamePoint() {
    return readCounter(kGamePoint.overall);
}

std::string GameStateManager::getGamePointUnit(int gamePoint) {
    return unitText(kGamePoint, gamePoint);
}

std::string GameStateManager::getGamePointTextByUnit(int gamePoint) {
    return QfStringKit::stringWithFormat("%d %s", gamePoint, getGamePointUnit(gamePoint).c_str());
}

void GameStateManager::setOverallGamePoint(int gamePoint, bool commitNow) {
    writeCounter(kGamePoint.overall, gamePoint, commitNow);
}

// Called from writeCurrency with the game-point mutex held, so the rule given at addOverallMoney
// applies to getGamePoint and setGamePoint.
void GameStateManager::addOverallGamePoint(int gamePoint, bool commitNow) {
    setOverallGamePoint(saturatedSum(getOverallGamePoint(), gamePoint), commitNow);
}

int GameStateManager::getRuntimeGamePointLimit() {
    return INT_MAX;
}

int GameStateManager::getOverallGamePointLimitWhenUpdateProfile() {
    return INT_MAX;
}

// User name

std::string GameStateManager::getUserName() {
    // The name has no mutex of its own; the one for the profile's values guards it. It is returned
    // by value, so the caller's text stays valid after the lock is released.
    std::lock_guard<std::mutex> lock(_profileValueMutex);
    QfProfileManager* profiles = store();
    QfProfile* profile = profiles ? profiles->getCurrentProfile() : nullptr;
    return profile ? profile->getName() : std::string();
}

void GameStateManager::setUserName(const std::string& name) {
    std::lock_guard<std::mutex> lock(_profileValueMutex);
    QfProfileManager* profiles = store();
    QfProfile* profile = profiles ? profiles->getCurrentProfile() : nullptr;
    if (!profile) {
        // Runs with _profileValueMutex held, so the reporting must not lock it again.
        reportDroppedWrite(false, "user name");
        return;
    }
    // A write that finds its profile arms the log again, so the next dropped write is reported.
    _profileWriteLogArmed = true;
    profile->setName(name);
    // Also under the lock: nothing on the commit path may take _profileValueMutex.
    commitAtOnce();
}

int GameStateManager::getUserNameLength() {
    return 20;
}

bool GameStateManager::getFilterUserNameEnable() {
    return _filterUserNameEnable;
}

// Kept in memory only, so the filter is off again after a restart until someone enables it.
void GameStateManager::setFilterUserNameEnable(bool enable) {
    _filterUserNameEnable = enable;
}

std::string GameStateManager::filterUserName(const std::string& name, const std::string& word) {
    if (!getFilterUserNameEnable()) return name;
    return filterWordFromName(name, word);
}

// An empty hook for subclasses, like uploadDefaultData and uploadData below.
void GameStateManager::handleGamePointReward(QfNotification*) {}

void GameStateManager::uploadDefaultDataWithMinimumInterval(double interval) {
    // The stored time is read once and kept in the member. While nothing is stored the member
    // stays 0, the profile is asked again on each call, and the elapsed time is large enough to
    // pass any ordinary interval.
    if (_lastUploadTime == 0.0) {
        const engine::Value stored = readProfileScalar(kLastUploadTimeKey);
        if (!stored.isNull()) _lastUploadTime = stored.asDouble();
    }
    // Nothing here moves _lastUploadTime forward. An override of uploadDefaultData has to do so,
    // or the next call starts another upload.
    if (trustedNow() - _lastUploadTime > interval) uploadDefaultData(nullptr, nullptr);
}

void GameStateManager::uploadDefaultData(QfMap*, QfMap*) {}

void GameStateManager::uploadData(QfMap*, bool) {}

// Other services

engine::Ref* GameStateManager::getDLCValueForKey(const std::string& key) {
    return QfMapKit::getObject(getDLCDict(), key);
}

QfMap* GameStateManager::getDLCDict() {
    PlistManager* plists = PlistManager::sharedManager();
    return plists ? plists->getPlistForResource(kDLCPlist) : nullptr;
}

// Writes one entry that holds the object under the caller's key, next to the application's
// identity and the player's balances.
void GameStateManager::saveErrorLogToProfile(engine::Ref* object, const std::string& key, bool commit) {
    if (!object || key.empty()) return;
    {
        // Locked for this check alone. The getters further down take their own mutexes, and
        // _profileValueMutex comes last in the lock order, so it must be free again by then.
        std::lock_guard<std::mutex> lock(_profileValueMutex);
        if (!currentDict()) {
            reportDroppedWrite(false, key);
            return;
        }
    }
    double t = trustedNow();
    // "%.f" rounds to whole seconds: 1000.4 gives "ErrorLog_1000".
    std::string logKey = QfStringKit::stringWithFormat("%s%.f", kErrorLogKeyPrefix, t);
    // Errors within the same second would share a key and the later would replace the earlier.
    // Each try moves on by a second, so with "ErrorLog_1000" taken the entry goes to
    // "ErrorLog_1001". The number in a key can therefore be slightly later than the error.
    while (getProfileValueForKey(logKey)) {
        t += 1.0;
        logKey = QfStringKit::stringWithFormat("%s%.f", kErrorLogKeyPrefix, t);
    }

    QfMap* entry = QfMap::create();
    if (!entry) return;
    entry->insert(key, object);
    entry->insert("AppID", QfValue::create(QfPlatformKit::getApplicationIdentifier()));
    entry->insert("AppVer", QfValue::create(QfPlatformKit::getApplicationVersionString()));
    // Each getter locks separately, so the balances can come from slightly different moments when
    // another thread is writing.
    entry->insert(kLevelKey, QfValue::create(getLevel()));
    entry->insert(kMoneyKey, QfValue::create(getMoney()));
    entry->insert(kGamePointKey, QfValue::create(getGamePoint()));
    entry->insert(kOverallMoneyKey, QfValue::create(getOverallMoney()));
    entry->insert(kOverallGamePointKey, QfValue::create(getOverallGamePoint()));
    engine::Ref* merged = getProfileValueForKey(kMergedAppStateBundleIDKey);
    // When the caller's object is this very value, the entry already holds it under key and it is
    // not added a second time.
    if (merged && merged != object) entry->insert(kMergedAppStateBundleIDKey, merged);

    // Fails when the current profile has gone since the check at the top; no further commit is
    // requested then.
    if (!writeProfileValue(logKey, entry, true)) return;
    if (commit) requestCommit();
}
