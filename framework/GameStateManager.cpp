#include "framework/GameStateManager.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <typeinfo>
#include <utility>

#include "engine/log.h"
#include "engine/scheduler.h"
#include "foundation/Localization.h"
#include "foundation/PlistManager.h"
#include "foundation/QfMapKit.h"
#include "foundation/QfPlatformKit.h"
#include "foundation/QfStringKit.h"
#include "foundation/QfValue.h"
#include "foundation/QfVectorKit.h"
#include "framework/QfProfileManager.h"
#include "framework/RealtimeClock.h"
#include "platform/QfAlertDialog.h"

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
std::mutex GameStateManager::_profileEnergyMutex;
std::mutex GameStateManager::_profileMoneyMutex;
std::mutex GameStateManager::_profileGamePointMutex;
std::mutex GameStateManager::_profileOverallMoneyMutex;
std::mutex GameStateManager::_profileOverallGamePointMutex;

namespace {

const char* const kLogTag = "GameStateManager";

QfProfileManager* store() {
    return QfProfileManager::sharedManager();
}

QfMap* currentDict() {
    QfProfileManager* profiles = store();
    QfProfile* profile = profiles ? profiles->getCurrentProfile() : nullptr;
    return profile ? profile->dict() : nullptr;
}

QfSysProfile* systemProfile() {
    QfProfileManager* profiles = store();
    return profiles ? profiles->getSystemProfile() : nullptr;
}

QfMap* systemDict() {
    QfSysProfile* sys = systemProfile();
    return sys ? sys->dict() : nullptr;
}

double trustedNow() {
    RealtimeClock* clock = RealtimeClock::sharedManager();
    return clock ? clock->getRealTime() : 0.0;
}

template <class T>
T* exactly(engine::Ref* object) {
    return object && typeid(*object) == typeid(T) ? static_cast<T*>(object) : nullptr;
}

const QfValue* asScalar(engine::Ref* object) {
    const QfValue* value = exactly<QfValue>(object);
    return value && !value->value().isContainer() ? value : nullptr;
}

int saturate(long long value) {
    return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

int saturatedSum(int a, int b) {
    return saturate(static_cast<long long>(a) + b);
}

std::string localized(const char* key) {
    Localization* texts = Localization::sharedManager();
    return texts ? texts->localizedString(key) : std::string(key);
}

// Translated texts are data: they go through this one-argument substitution ("%s" takes the text, "%%"
// is a percent sign), never through printf, so a stray conversion in a translation cannot read garbage.
std::string formatWithText(const std::string& format, const std::string& text) {
    std::string out;
    bool substituted = false;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size()) {
            if (format[i + 1] == '%') {
                out += '%';
                ++i;
                continue;
            }
            if (format[i + 1] == 's' && !substituted) {
                out += text;
                substituted = true;
                ++i;
                continue;
            }
        }
        out += format[i];
    }
    return out;
}

std::string upperFirst(std::string text) {
    if (!text.empty() && static_cast<unsigned char>(text[0]) < 128 && text[0] >= 'a' && text[0] <= 'z')
        text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return text;
}

char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The word cut into UTF-8 characters, so that a match never starts or ends inside a sequence.
std::vector<std::string> utf8Characters(const std::string& text) {
    std::vector<std::string> characters;
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        size_t length = 1;
        if (lead >= 0xF0 && lead < 0xF8) {
            length = 4;
        } else if (lead >= 0xE0) {
            length = lead < 0xF0 ? 3 : 1;
        } else if (lead >= 0xC0) {
            length = 2;
        }
        length = std::min(length, text.size() - i);
        characters.push_back(text.substr(i, length));
        i += length;
    }
    return characters;
}

// The spellings of one (upper-case) letter, in the order they are tried.
std::vector<std::string> lookAlikeForms(const std::string& letter) {
    std::vector<std::string> forms{letter};
    if (letter.size() != 1 || static_cast<unsigned char>(letter[0]) >= 128) return forms;
    const char upper = letter[0];
    const char lower = asciiLower(upper);
    for (char c : {upper, lower}) {
        std::string wide = QfStringKit::charToFullWidth(c);
        if (!wide.empty()) forms.push_back(std::move(wide));
    }
    for (char c : {upper, lower}) {
        for (std::string& symbol : QfStringKit::charToSymbols(c)) forms.push_back(std::move(symbol));
    }
    return forms;
}

// Removes the byte ranges [first, first + second) from text; overlapping ranges are merged.
void eraseSpans(std::string& text, std::vector<std::pair<size_t, size_t>> spans) {
    std::sort(spans.begin(), spans.end());
    std::vector<std::pair<size_t, size_t>> merged;
    for (const auto& span : spans) {
        const size_t end = span.first + span.second;
        if (!merged.empty() && span.first <= merged.back().second) {
            merged.back().second = std::max(merged.back().second, end);
        } else {
            merged.emplace_back(span.first, end);
        }
    }
    for (auto it = merged.rbegin(); it != merged.rend(); ++it) text.erase(it->first, it->second - it->first);
}

}  // namespace

// Singleton

GameStateManager* GameStateManager::sharedManager() {
    GameStateManager* manager = QfSingleton<GameStateManager>::sharedManager();
    _pSharedManager = manager;
    return manager;
}

void GameStateManager::releaseManager() {
    _pSharedManager = nullptr;
    QfSingleton<GameStateManager>::releaseManager();
}

GameStateManager::GameStateManager() = default;

// The QfNotificationProtocol base removes the dismissal observer.
GameStateManager::~GameStateManager() {
    for (QfAlertDialog* dialog : _openDialogs) dialog->release();
}

bool GameStateManager::init() {
    updateProfileVersion();
    return true;
}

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

bool GameStateManager::handleUpdateProfileVersion(const std::string& oldVersion) {
    bool result = false;
    if (oldVersion == "1.0") {
        if (QfSysProfile* sys = systemProfile()) {
            if (sys->dict() && sys->dict()->contains(QfSysProfile::kGamePointKey)) {
                // Without a player profile the points would be dropped: they stay where they are and the
                // migration runs again at the next start.
                if (!currentDict()) return false;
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

bool GameStateManager::autoCreateProfile() {
    QfProfileManager* profiles = store();
    if (!profiles) return false;
    const std::vector<QfProfile*> all = profiles->getAllProfiles();
    if (!all.empty()) {
        // Profiles without a current one (the choice never reached the disk) would leave nothing saved
        // for the rest of the run: the first one becomes current again.
        if (!profiles->getCurrentProfile() && profiles->getSystemProfile()) {
            profiles->setCurrentProfileIndex(all.front()->getIndex());
            commitAtOnce();
        }
        return false;
    }
    QfProfile* profile = profiles->createProfile();
    if (!profile) {
        engine::log(kLogTag, "no profile could be created: the player's progress is not saved");
        return false;
    }
    profiles->setCurrentProfileIndex(profile->getIndex());
    // A new profile that is not current after a restart would be as good as none.
    commitAtOnce();
    return true;
}

// Commits

// A failed immediate commit keeps the change in memory only; the debounced commit tries again, so the
// change is not left waiting for some unrelated later commit.
void GameStateManager::commitAtOnce() {
    QfProfileManager* profiles = store();
    if (profiles && !profiles->commitNow()) requestCommit();
}

void GameStateManager::requestCommit() {
    QfProfileManager* profiles = store();
    if (!profiles) return;
    if (std::this_thread::get_id() == _renderingThread) {
        profiles->commit();
        return;
    }
    if (engine::Scheduler* scheduler = profiles->getScheduler()) {
        scheduler->performFunctionInRenderThread([] {
            if (QfProfileManager* current = QfProfileManager::sharedManager()) current->commit();
        });
    }
}

// Raw values

void GameStateManager::reportDroppedWrite(bool systemProfile, const std::string& key) {
    std::atomic<bool>& armed = systemProfile ? _systemWriteLogArmed : _profileWriteLogArmed;
    if (armed.exchange(false)) {
        engine::log(kLogTag,
                    "no %s profile (the profile store is not open): \"%s\" and later changes are lost",
                    systemProfile ? "system" : "current", key.c_str());
    }
}

engine::Ref* GameStateManager::getSystemProfileValueForKey(const std::string& key) {
    QfMap* dict = systemDict();
    return dict ? dict->at(key) : nullptr;
}

void GameStateManager::setSystemProfileValueForKey(const std::string& key, engine::Ref* value,
                                                   bool commitNow) {
    if (!value) {
        removeSystemProfileValueForKey(key, true);
        return;
    }
    QfMap* dict = systemDict();
    if (!dict) {
        reportDroppedWrite(true, key);
        return;
    }
    _systemWriteLogArmed = true;
    // insert releases the old object only after retaining the new one, so storing the object that is
    // already there is safe.
    dict->insert(key, value);
    if (commitNow) commitAtOnce();
}

void GameStateManager::setSystemProfileValue(engine::Ref* value, const std::string& key, bool commitNow) {
    setSystemProfileValueForKey(key, value, commitNow);
}

void GameStateManager::removeSystemProfileValueForKey(const std::string& key, bool commitNow) {
    QfMap* dict = systemDict();
    if (!dict) {
        reportDroppedWrite(true, key);
        return;
    }
    _systemWriteLogArmed = true;
    dict->erase(key);
    if (commitNow) commitAtOnce();
}

engine::Ref* GameStateManager::getProfileValueForKey(const std::string& key) {
    std::lock_guard<std::mutex> lock(_profileValueMutex);
    QfMap* dict = currentDict();
    engine::Ref* object = dict ? dict->at(key) : nullptr;
    if (object) {
        object->retain();
        object->autorelease();
    }
    return object;
}

void GameStateManager::setProfileValueForKey(const std::string& key, engine::Ref* value, bool commitNow) {
    if (!value) {
        removeProfileValueForKey(key, true);
        return;
    }
    std::lock_guard<std::mutex> lock(_profileValueMutex);
    QfMap* dict = currentDict();
    if (!dict) {
        reportDroppedWrite(false, key);
        return;
    }
    _profileWriteLogArmed = true;
    dict->insert(key, value);
    // Under the lock, so that no other thread changes the dictionary while it is written out.
    if (commitNow) commitAtOnce();
}

void GameStateManager::setProfileValue(engine::Ref* value, const std::string& key, bool commitNow) {
    setProfileValueForKey(key, value, commitNow);
}

void GameStateManager::removeProfileValueForKey(const std::string& key, bool commitNow) {
    std::lock_guard<std::mutex> lock(_profileValueMutex);
    QfMap* dict = currentDict();
    if (!dict) {
        reportDroppedWrite(false, key);
        return;
    }
    _profileWriteLogArmed = true;
    dict->erase(key);
    if (commitNow) commitAtOnce();
}

engine::Value GameStateManager::readProfileScalar(const std::string& key) {
    std::lock_guard<std::mutex> lock(_profileValueMutex);
    QfMap* dict = currentDict();
    const QfValue* value = asScalar(dict ? dict->at(key) : nullptr);
    return value ? value->value() : engine::Value();
}

int GameStateManager::readProfileInt(const std::string& key, int def) {
    const engine::Value value = readProfileScalar(key);
    return value.isNull() ? def : value.asInt();
}

bool GameStateManager::writeProfileValue(const std::string& key, engine::Ref* value, bool commitNow) {
    {
        std::lock_guard<std::mutex> lock(_profileValueMutex);
        if (!currentDict()) {
            reportDroppedWrite(false, key);
            return false;
        }
    }
    setProfileValueForKey(key, value, commitNow);
    if (!commitNow) requestCommit();
    return true;
}

void GameStateManager::postValueChanged(const char* name, int value) {
    QfNotificationCenter* center = QfNotificationCenter::sharedManager();
    if (!center) return;
    center->postNotification(name, this, QfMapKit::mapWithPairs(QfValue::create(value), kValueKey, nullptr));
}

// Merging

bool GameStateManager::mergeProfileDict(QfMap*, QfMap*) {
    return true;
}

void GameStateManager::mergeDictionary(QfMap*, QfMap*) {}

engine::Ref* GameStateManager::handleMergeRef(const std::string&, engine::Ref* oldObject,
                                              engine::Ref* newObject) {
    return newObject ? newObject : oldObject;
}

engine::Ref* GameStateManager::handleMergeObject(const std::string& key, engine::Ref* oldObject,
                                                 engine::Ref* newObject) {
    return handleMergeRef(key, oldObject, newObject);
}

QfValue* GameStateManager::handleMergeQfValue(const std::string&, QfValue*, QfValue* newValue) {
    return newValue;
}

QfValue* GameStateManager::handleMergeString(const std::string& key, QfValue* oldValue, QfValue* newValue) {
    return handleMergeQfValue(key, oldValue, newValue);
}

QfMap* GameStateManager::handleMergeQfMap(const std::string&, QfMap*, QfMap* newMap) {
    return newMap;
}

QfMap* GameStateManager::handleMergeDictionary(const std::string& key, QfMap* oldMap, QfMap* newMap) {
    return handleMergeQfMap(key, oldMap, newMap);
}

QfVector* GameStateManager::handleMergeQfVector(const std::string&, QfVector*, QfVector* newVector) {
    return newVector;
}

QfVector* GameStateManager::handleMergeArray(const std::string& key, QfVector* oldVector,
                                             QfVector* newVector) {
    return handleMergeQfVector(key, oldVector, newVector);
}

// Switches

namespace {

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

// Level and experience

int GameStateManager::getLevel() {
    std::lock_guard<std::mutex> lock(_profileLevelMutex);
    return readProfileInt(kLevelKey, 1);
}

void GameStateManager::setLevel(int level) {
    bool written;
    {
        std::lock_guard<std::mutex> lock(_profileLevelMutex);
        written = writeProfileValue(kLevelKey, QfValue::create(level), true);
    }
    if (written) postValueChanged(kLevelOnChangedNotification, level);
}

int GameStateManager::getMaxLevel() {
    return INT_MAX;
}

int GameStateManager::getExp() {
    std::lock_guard<std::mutex> lock(_profileExpMutex);
    return readProfileInt(kExpKey, 0);
}

void GameStateManager::setExp(int exp) {
    bool written;
    {
        std::lock_guard<std::mutex> lock(_profileExpMutex);
        written = writeProfileValue(kExpKey, QfValue::create(exp), true);
    }
    if (written) postValueChanged(kExpOnChangedNotification, exp);
}

void GameStateManager::addExp(int exp) {
    setExp(saturatedSum(getExp(), exp));
}

void GameStateManager::spendExp(int exp) {
    addExp(saturate(-static_cast<long long>(exp)));
}

float GameStateManager::getExpPercentage(int level, int exp) {
    if (level >= getMaxLevel()) return 1.0f;
    const double low = getNextLevelExp(level - 1);
    const double high = getNextLevelExp(level);
    if (!(low < high)) return 1.0f;
    return static_cast<float>(std::clamp((exp - low) / (high - low), 0.0, 1.0));
}

int GameStateManager::getNextLevelExp(int level) {
    return level <= 0 ? 0 : INT_MAX;
}

// Energy

int GameStateManager::getEnergy() {
    std::lock_guard<std::mutex> lock(_profileEnergyMutex);
    return readProfileInt(kEnergyKey, 0);
}

void GameStateManager::setEnergy(int energy, bool commitNow) {
    bool written;
    {
        std::lock_guard<std::mutex> lock(_profileEnergyMutex);
        written = writeProfileValue(kEnergyKey, QfValue::create(energy), commitNow);
    }
    if (written) postValueChanged(kEnergyOnChangedNotification, energy);
}

void GameStateManager::addEnergy(int energy, bool commitNow) {
    setEnergy(saturatedSum(getEnergy(), energy), commitNow);
}

void GameStateManager::spendEnergy(int energy, bool commitNow) {
    addEnergy(saturate(-static_cast<long long>(energy)), commitNow);
}

int GameStateManager::getMaxEnergy() {
    std::lock_guard<std::mutex> lock(_profileEnergyMutex);
    return readProfileInt(kMaxEnergyKey, 0);
}

void GameStateManager::setMaxEnergy(int maxEnergy) {
    bool written;
    {
        std::lock_guard<std::mutex> lock(_profileEnergyMutex);
        written = writeProfileValue(kMaxEnergyKey, QfValue::create(maxEnergy), true);
    }
    if (written) postValueChanged(kMaxEnergyOnChangedNotification, maxEnergy);
}

void GameStateManager::addMaxEnergy(int maxEnergy) {
    setMaxEnergy(saturatedSum(getMaxEnergy(), maxEnergy));
}

void GameStateManager::recoverAllEnergy() {
    setEnergy(getMaxEnergy(), true);
}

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
    removeProfileValueForKey(kEnergyStartRecoverTimeKey, true);
}

double GameStateManager::getEnergyRecoverInterval() {
    return 5.0;
}

std::string GameStateManager::getEnergyUnit(int energy) {
    return localized(energy == 1 ? "ENERGY" : "ENERGIES");
}

std::string GameStateManager::getEnergyTextByUnit(int energy) {
    return QfStringKit::stringWithFormat("%d %s", energy, getEnergyUnit(energy).c_str());
}

// Money

int GameStateManager::getMoney() {
    std::lock_guard<std::mutex> lock(_profileMoneyMutex);
    return readProfileInt(kMoneyKey, 0);
}

void GameStateManager::setMoney(int money, bool commitNow) {
    bool written;
    {
        std::lock_guard<std::mutex> lock(_profileMoneyMutex);
        const int old = readProfileInt(kMoneyKey, 0);
        written = writeProfileValue(kMoneyKey, QfValue::create(money), commitNow);
        if (written && money > old) addOverallMoney(saturate(static_cast<long long>(money) - old), true);
    }
    if (written) postValueChanged(kMoneyOnChangedNotification, money);
}

void GameStateManager::addMoney(int money, bool commitNow) {
    setMoney(saturatedSum(getMoney(), money), commitNow);
}

void GameStateManager::spendMoney(int money, bool commitNow) {
    addMoney(saturate(-static_cast<long long>(money)), commitNow);
}

int GameStateManager::getOverallMoney() {
    std::lock_guard<std::mutex> lock(_profileOverallMoneyMutex);
    return readProfileInt(kOverallMoneyKey, 0);
}

std::string GameStateManager::getMoneyUnit(int money) {
    return localized(money == 1 ? "COIN" : "COINS");
}

std::string GameStateManager::getMoneyTextByUnit(int money) {
    return QfStringKit::stringWithFormat("%d %s", money, getMoneyUnit(money).c_str());
}

void GameStateManager::setOverallMoney(int money, bool commitNow) {
    std::lock_guard<std::mutex> lock(_profileOverallMoneyMutex);
    writeProfileValue(kOverallMoneyKey, QfValue::create(money), commitNow);
}

void GameStateManager::addOverallMoney(int money, bool commitNow) {
    setOverallMoney(saturatedSum(getOverallMoney(), money), commitNow);
}

int GameStateManager::getRuntimeMoneyLimit() {
    return INT_MAX;
}

int GameStateManager::getOverallMoneyLimitWhenUpdateProfile() {
    return INT_MAX;
}

// Game points

int GameStateManager::getGamePoint() {
    std::lock_guard<std::mutex> lock(_profileGamePointMutex);
    return readProfileInt(kGamePointKey, 0);
}

void GameStateManager::setGamePoint(int gamePoint, bool commitNow) {
    bool written;
    {
        std::lock_guard<std::mutex> lock(_profileGamePointMutex);
        const int old = readProfileInt(kGamePointKey, 0);
        written = writeProfileValue(kGamePointKey, QfValue::create(gamePoint), commitNow);
        if (written && gamePoint > old)
            addOverallGamePoint(saturate(static_cast<long long>(gamePoint) - old), true);
    }
    if (written) postValueChanged(kGamePointOnChangedNotification, gamePoint);
}

void GameStateManager::addGamePoint(int gamePoint, bool commitNow) {
    setGamePoint(saturatedSum(getGamePoint(), gamePoint), commitNow);
}

void GameStateManager::spendGamePoint(int gamePoint, bool commitNow) {
    addGamePoint(saturate(-static_cast<long long>(gamePoint)), commitNow);
}

void GameStateManager::addGamePointReward(int gamePoint, const std::string& name) {
    addGamePoint(gamePoint, true);
    const std::string title =
        upperFirst(formatWithText(localized("OFFERS_REWARD_TITLE"), getGamePointUnit(gamePoint)));
    std::string message = name.empty() ? std::string() : name + "\n";
    message += formatWithText(localized("OFFERS_REWARD_MESSAGE"), getGamePointTextByUnit(gamePoint));
    showRewardDialog(title, message);
}

void GameStateManager::showRewardDialog(const std::string& title, const std::string& message) {
    auto* dialog = new (std::nothrow) QfAlertDialog(title, message, localized("OK_BTN"), "", "");
    if (!dialog) return;
    if (!_observingDialogs) {
        QfNotificationCenter::sharedManager()->addObserver(
            this, [this](QfNotification* notification) { onAlertDismissed(notification); },
            QfAlertDialog::kQfAlertDialogDidDismissNotification, nullptr);
        _observingDialogs = true;
    }
    _openDialogs.push_back(dialog);
    dialog->show();
}

void GameStateManager::onAlertDismissed(QfNotification* notification) {
    if (!notification || !notification->userInfo) return;
    if (!QfMapKit::getScalar(notification->userInfo, QfAlertDialog::kAlertIDKey)) return;
    const int alertID = QfMapKit::getInt(notification->userInfo, QfAlertDialog::kAlertIDKey);
    auto it = std::find_if(_openDialogs.begin(), _openDialogs.end(),
                           [alertID](QfAlertDialog* dialog) { return dialog->getAlertID() == alertID; });
    if (it == _openDialogs.end()) return;
    QfAlertDialog* dialog = *it;
    _openDialogs.erase(it);
    dialog->release();
}

int GameStateManager::getOverallGamePoint() {
    std::lock_guard<std::mutex> lock(_profileOverallGamePointMutex);
    return readProfileInt(kOverallGamePointKey, 0);
}

std::string GameStateManager::getGamePointUnit(int gamePoint) {
    return localized(gamePoint == 1 ? "GAME_POINT" : "GAME_POINTS");
}

std::string GameStateManager::getGamePointTextByUnit(int gamePoint) {
    return QfStringKit::stringWithFormat("%d %s", gamePoint, getGamePointUnit(gamePoint).c_str());
}

void GameStateManager::setOverallGamePoint(int gamePoint, bool commitNow) {
    std::lock_guard<std::mutex> lock(_profileOverallGamePointMutex);
    writeProfileValue(kOverallGamePointKey, QfValue::create(gamePoint), commitNow);
}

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
        reportDroppedWrite(false, "user name");
        return;
    }
    _profileWriteLogArmed = true;
    profile->setName(name);
    commitAtOnce();
}

int GameStateManager::getUserNameLength() {
    return 20;
}

bool GameStateManager::getFilterUserNameEnable() {
    return _filterUserNameEnable;
}

void GameStateManager::setFilterUserNameEnable(bool enable) {
    _filterUserNameEnable = enable;
}

std::string GameStateManager::filterUserName(const std::string& name, const std::string& word) {
    // An empty word would "occur" everywhere and never go away.
    if (!getFilterUserNameEnable() || name.empty() || word.empty() || name.size() < word.size()) return name;

    std::string result = name;
    const std::string upperWord = QfStringKit::stringToUpper(word);
    std::string upper = QfStringKit::stringToUpper(result);

    // The word itself, the last occurrence first; a removal may join the ends into a new occurrence.
    for (size_t at = upper.rfind(upperWord); at != std::string::npos; at = upper.rfind(upperWord)) {
        result.erase(at, upperWord.size());
        upper = QfStringKit::stringToUpper(result);
    }

    // Look-alike spellings: every letter must appear in some form at or after the position where the
    // first letter was found. Exactly the matched characters are removed, wherever they lie, so the
    // characters between them and every UTF-8 sequence stay whole.
    std::vector<std::vector<std::string>> letterForms;
    for (const std::string& letter : utf8Characters(upperWord)) letterForms.push_back(lookAlikeForms(letter));
    while (result.size() >= word.size()) {
        std::vector<std::pair<size_t, size_t>> spans;
        size_t start = 0;
        for (const std::vector<std::string>& forms : letterForms) {
            size_t found = std::string::npos;
            size_t length = 0;
            for (const std::string& form : forms) {
                found = upper.find(form, start);
                if (found != std::string::npos) {
                    length = form.size();
                    break;
                }
            }
            if (found == std::string::npos) break;
            if (spans.empty()) start = found;
            spans.emplace_back(found, length);
        }
        if (spans.size() != letterForms.size()) break;
        eraseSpans(result, std::move(spans));
        upper = QfStringKit::stringToUpper(result);
    }
    return result;
}

// Currencies

float GameStateManager::getCurrencyValue(int) {
    return 0.0f;
}

std::string GameStateManager::getCurrencyIcon(int) {
    return "empty.png";
}

std::string GameStateManager::getCurrencyIcon(int, int) {
    return "empty.png";
}

void GameStateManager::addCurrency(const Currency&) {}

void GameStateManager::spendCurrency(const Currency&, bool) {}

bool GameStateManager::hasEnoughCurrency(const Currency& currency) {
    return currency.value <= getCurrencyValue(currency.type);
}

Currency GameStateManager::currencyFromDict(QfMap* dict) {
    if (!dict) return Currency();
    return Currency(QfMapKit::getInt(dict, "type", -1), QfMapKit::getFloat(dict, "value", 0.0f));
}

QfMap* GameStateManager::currencyToDict(const Currency& currency) {
    return QfMapKit::mapWithPairs(QfValue::create(currency.type), "type", QfValue::create(currency.value),
                                  "value", nullptr);
}

Currency GameStateManager::currencyFromString(const std::string& text) {
    if (text.size() < 2 || text.front() != '{' || text.back() != '}') return Currency();
    const std::vector<std::string> fields =
        QfStringKit::stringSplit(text.substr(1, text.size() - 2), ",", true);
    if (fields.size() != 2) return Currency();
    const auto trimmed = [](const std::string& field) {
        const size_t first = field.find_first_not_of(" \t");
        if (first == std::string::npos) return std::string();
        return field.substr(first, field.find_last_not_of(" \t") - first + 1);
    };
    return Currency(currencyTypeFromString(trimmed(fields[0])),
                    static_cast<float>(QfStringKit::toDouble(trimmed(fields[1]))));
}

std::string GameStateManager::currencyToText(const Currency& currency) {
    // "%d" needs an int: a float passed for it would be undefined.
    return QfStringKit::stringWithFormat("%d %s", saturate(static_cast<long long>(currency.value)),
                                         currencyTypeToString(currency.type).c_str());
}

int GameStateManager::currencyTypeFromString(const std::string&) {
    return 0;
}

std::string GameStateManager::currencyTypeToString(int) {
    return std::string();
}

void GameStateManager::addProductMessageTotal(const std::string& name, float amount) {
    const std::string typeKey = QfStringKit::stringify(currencyTypeFromString(name));
    QfMap* totals = new (std::nothrow) QfMap();
    if (!totals) return;
    // A copy: the stored map may be shared with a pending commit's view of the dictionary.
    if (QfMap* stored = exactly<QfMap>(getSystemProfileValueForKey(kProductMessageLogKey))) {
        for (const auto& entry : *stored) totals->insert(entry.first, entry.second);
    }
    const float total = QfMapKit::getFloat(totals, typeKey, 0.0f) + amount;
    totals->insert(typeKey, QfValue::create(total));
    setSystemProfileValueForKey(kProductMessageLogKey, totals, true);
    totals->release();
}

float GameStateManager::getProductMessageTotal(const std::string& name) {
    return getProductMessageTotal(currencyTypeFromString(name));
}

float GameStateManager::getProductMessageTotal(int type) {
    return QfMapKit::getFloat(exactly<QfMap>(getSystemProfileValueForKey(kProductMessageLogKey)),
                              QfStringKit::stringify(type), 0.0f);
}

void GameStateManager::handleGamePointReward(QfNotification*) {}

void GameStateManager::uploadDefaultDataWithMinimumInterval(double interval) {
    if (_lastUploadTime == 0.0) {
        const engine::Value stored = readProfileScalar(kLastUploadTimeKey);
        if (!stored.isNull()) _lastUploadTime = stored.asDouble();
    }
    if (trustedNow() - _lastUploadTime > interval) uploadDefaultData(nullptr, nullptr);
}

void GameStateManager::uploadDefaultData(QfMap*, QfMap*) {}

void GameStateManager::uploadData(QfMap*, bool) {}

// Daily rewards

namespace {

QfMap* rewardSettings(GameStateManager* manager) {
    return exactly<QfMap>(QfMapKit::getObject(manager->getDailyRewardDict(), "Settings"));
}

QfVector* rewardList(GameStateManager* manager) {
    return exactly<QfVector>(QfMapKit::getObject(manager->getDailyRewardDict(), "Rewards"));
}

QfMap* cycleIncrement(GameStateManager* manager, int index) {
    return exactly<QfMap>(QfMapKit::getObject(manager->getDailyRewardDictForItem(index), "cycleIncrement"));
}

}  // namespace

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

void GameStateManager::setLastRewardItem(int item) {
    setSystemProfileValueForKey(kLastRewardDayKey, QfValue::create(item), true);
}

void GameStateManager::setLastRewardDay(int day) {
    setLastRewardItem(day);
}

Currency GameStateManager::dailyRewardsForItem(int item) {
    const int count = getRewardCycleItems();
    if (count <= 0 || item < 1) return Currency();
    const int k = item - 1;
    const int index = k % count;
    const int cycles = k / count;
    long long amount = getRewardAmount(index);
    if (hasCycleIncrement(index)) {
        const long long candidate = amount + static_cast<long long>(getCycleIncrement(index)) * cycles;
        const long long limit = getCycleIncrementMaxLimit(index);
        amount = limit > candidate ? candidate : limit;
    }
    return Currency(currencyTypeFromString(getRewardType(index)), static_cast<float>(saturate(amount)));
}

Currency GameStateManager::dailyRewardsForDay(int day) {
    return dailyRewardsForItem(day);
}

long GameStateManager::sinceLastReward() {
    return static_cast<long>(trustedNow()) - getLastRewardTime();
}

long GameStateManager::timeLeftForNextReward() {
    return getRewardInterval() - sinceLastReward();
}

bool GameStateManager::checkDailyRewards() {
    if (getLastRewardTime() < 1) {
        setLastRewardTime(static_cast<long>(trustedNow()) + getFirstFireDelay() - getRewardInterval());
    }
    QfNotificationCenter::sharedManager()->postNotification(kDailyRewardsNotification, this, nullptr);
    return canCollectDailyRewards();
}

bool GameStateManager::canCollectDailyRewards() {
    // Without design data there is nothing to collect.
    if (getRewardCycleItems() <= 0) return false;
    if (sinceLastReward() < 0) setLastRewardTime(static_cast<long>(trustedNow()));
    return sinceLastReward() >= getRewardInterval();
}

void GameStateManager::collectDailyRewards() {
    const long now = static_cast<long>(trustedNow());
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

QfMap* GameStateManager::getDailyRewardDictForItem(int index) {
    return exactly<QfMap>(QfVectorKit::getObject(rewardList(this), index));
}

QfMap* GameStateManager::getDailyRewardDictForDay(int index) {
    return getDailyRewardDictForItem(index);
}

// Other services

engine::Ref* GameStateManager::getDLCValueForKey(const std::string& key) {
    return QfMapKit::getObject(getDLCDict(), key);
}

QfMap* GameStateManager::getDLCDict() {
    PlistManager* plists = PlistManager::sharedManager();
    return plists ? plists->getPlistForResource(kDLCPlist) : nullptr;
}

void GameStateManager::saveErrorLogToProfile(engine::Ref* object, const std::string& key, bool commit) {
    if (!object || key.empty()) return;
    {
        std::lock_guard<std::mutex> lock(_profileValueMutex);
        if (!currentDict()) {
            reportDroppedWrite(false, key);
            return;
        }
    }
    double t = trustedNow();
    std::string logKey = QfStringKit::stringWithFormat("%s%.f", kErrorLogKeyPrefix, t);
    while (getProfileValueForKey(logKey)) {
        t += 1.0;
        logKey = QfStringKit::stringWithFormat("%s%.f", kErrorLogKeyPrefix, t);
    }

    QfMap* entry = QfMap::create();
    if (!entry) return;
    entry->insert(key, object);
    entry->insert("AppID", QfValue::create(QfPlatformKit::getApplicationIdentifier()));
    entry->insert("AppVer", QfValue::create(QfPlatformKit::getApplicationVersionString()));
    entry->insert(kLevelKey, QfValue::create(getLevel()));
    entry->insert(kMoneyKey, QfValue::create(getMoney()));
    entry->insert(kGamePointKey, QfValue::create(getGamePoint()));
    entry->insert(kOverallMoneyKey, QfValue::create(getOverallMoney()));
    entry->insert(kOverallGamePointKey, QfValue::create(getOverallGamePoint()));
    engine::Ref* merged = getProfileValueForKey(kMergedAppStateBundleIDKey);
    if (merged && merged != object) entry->insert(kMergedAppStateBundleIDKey, merged);

    if (!writeProfileValue(logKey, entry, true)) return;
    if (commit) requestCommit();
}
