#pragma once

#include <atomic>
#include <climits>
#include <mutex>
#include <string>
#include <thread>

#include "engine/ref.h"
#include "engine/value.h"
#include "foundation/AutoClassManager.h"
#include "foundation/QfMap.h"
#include "foundation/QfNotificationCenter.h"
#include "foundation/QfVector.h"
#include "framework/OpenAlertDialogs.h"
#include "toolkit/nodes/QfNodeProtocol.h"

class QfValue;

// An amount of one of the game's currencies. The base knows no currency types; the game maps its names
// to numbers (currencyTypeFromString).
struct Currency {
    int type = -1;  // -1: unset
    float value = 0.0f;

    Currency() = default;
    Currency(int type_, float value_) : type(type_), value(value_) {}
    bool operator==(const Currency& other) const { return type == other.type && value == other.value; }
};

// The player's progress and the device settings, as values in the profile store's dictionaries: player
// values in the current profile, device values in the system profile. Every setter writes the dictionary,
// commits (at once or debounced) and posts its change notification with the new value under kValueKey.
//
// The game substitutes its own subclass through the class registry under "GameStateManager"; once made,
// the instance is also reachable through _pSharedManager.
//
// Without a current (or system) profile, the store failed to open: readers give their defaults and
// writers change nothing, post nothing and log the dropped write once until a profile is there again.
//
// Threads: the player values may be read and written from any thread; their mutexes serialise each read
// and each write of a value, and a setter's read of the old value with its write. Composite operations
// (addX = setX(getX() + n)) are two steps, because the game overrides the setters. Notifications and
// immediate commits run on the calling thread; a debounced commit requested on another thread is handed
// over to the rendering thread. The system-profile values, the texts and the design data are for the
// rendering thread only.
class GameStateManager : public engine::Ref, public QfNodeProtocol, public QfSingleton<GameStateManager> {
  public:
    // Current-profile keys.
    static const char* const kLevelKey;                   // "Profile_Level_Key"
    static const char* const kExpKey;                     // "Profile_Exp_Key"
    static const char* const kEnergyKey;                  // "Profile_Energy_Key"
    static const char* const kMaxEnergyKey;               // "Profile_MaxEnergy_Key"
    static const char* const kEnergyStartRecoverTimeKey;  // "Profile_EnergyStartRecoverTime_Key"
    static const char* const kMoneyKey;                   // "Profile_Money_Key"
    static const char* const kOverallMoneyKey;            // "Profile_Overall_Money_Key"
    static const char* const kGamePointKey;               // "Profile_GamePoint_Key"
    static const char* const kOverallGamePointKey;        // "Profile_Overall_GamePoint_Key"
    static const char* const kLastUploadTimeKey;          // "Profile_LastUploadTime_Key"
    static const char* const kMergedAppStateBundleIDKey;  // "Profile_MergedAppState_BundleID_Key"
    static const char* const kErrorLogKeyPrefix;          // "ErrorLog_"
    // System-profile keys.
    static const char* const kBgmEnableKey;                // "BGM_ENABLE_KEY"
    static const char* const kSfxEnableKey;                // "SFX_ENABLE_KEY"
    static const char* const kLocalNotificationEnableKey;  // "NOTIFICATION_ENABLE_KEY"
    static const char* const kLocalNotificationSoundKey;   // "NOTIFICATION_SOUND_KEY"
    static const char* const kLastRewardTimeKey;           // "LAST_REWARD_TIME_KEY"
    static const char* const kLastRewardDayKey;            // "LAST_REWARD_DAY_KEY"
    static const char* const kProductMessageLogKey;        // "CRMSG_LogKey"
    // The profile version this class migrates to.
    static const char* const kProfileVersion;  // "1.2"

    // Notifications, posted with the manager as sender and {kValueKey: new value} as user info.
    static const char* const kValueKey;                     // "Value"
    static const char* const kLevelOnChangedNotification;   // "GameStateManager_LevelOnChanged_Notification"
    static const char* const kExpOnChangedNotification;     // "GameStateManager_ExpOnChanged_Notification"
    static const char* const kEnergyOnChangedNotification;  // "GameStateManager_EnergyOnChanged_Notification"
    static const char* const
        kMaxEnergyOnChangedNotification;  // "GameStateManager_MaxEnergyOnChanged_Notification"
    static const char* const kMoneyOnChangedNotification;  // "GameStateManager_MoneyOnChanged_Notification"
    static const char* const
        kGamePointOnChangedNotification;  // "GameStateManager_GamePointOnChanged_Notification"
    // Without user info.
    static const char* const kDailyRewardsNotification;  // "GameStateManager_DailyRewards_Notification"
    // Observed by the root scene; nothing here posts it.
    static const char* const kLevelUpNotification;  // "GameStateManager_LevelUp_Notification"

    static const char* const kDailyRewardsPlist;  // "DailyRewards.plist"
    static const char* const kDLCPlist;           // "DLC.plist"

    // The instance, once sharedManager() made it.
    static GameStateManager* _pSharedManager;

    static const char* getClassName() { return "GameStateManager"; }
    static GameStateManager* createInstance() { return qfCreateInstance<GameStateManager>(); }
    // The registry's substitute when one is registered under getClassName(), else this class.
    static GameStateManager* sharedManager();
    static void releaseManager();

    GameStateManager();
    ~GameStateManager() override;

    // Migrates the profile version; always true.
    virtual bool init();
    // Creates a profile and makes it current when the store has none at all; true when one was created.
    virtual bool autoCreateProfile();
    // Moves values of an older profile layout; true when the version may be set to kProfileVersion.
    virtual bool handleUpdateProfileVersion(const std::string& oldVersion);

    // Raw values. A null value removes the key (committing at once).
    virtual engine::Ref* getSystemProfileValueForKey(const std::string& key);
    virtual void setSystemProfileValueForKey(const std::string& key, engine::Ref* value, bool commitNow);
    virtual void setSystemProfileValue(engine::Ref* value, const std::string& key, bool commitNow);
    virtual void removeSystemProfileValueForKey(const std::string& key, bool commitNow);
    // The object comes back retained and autoreleased on the calling thread, so that a write of another
    // thread cannot free it under the caller.
    virtual engine::Ref* getProfileValueForKey(const std::string& key);
    virtual void setProfileValueForKey(const std::string& key, engine::Ref* value, bool commitNow);
    virtual void setProfileValue(engine::Ref* value, const std::string& key, bool commitNow);
    virtual void removeProfileValueForKey(const std::string& key, bool commitNow);

    // Merge hooks for combining two saves: the base keeps the newer object.
    virtual bool mergeProfileDict(QfMap* oldDict, QfMap* newDict);
    virtual void mergeDictionary(QfMap* oldDict, QfMap* newDict);
    // The new object when there is one, else the old.
    virtual engine::Ref* handleMergeRef(const std::string& key, engine::Ref* oldObject,
                                        engine::Ref* newObject);
    virtual engine::Ref* handleMergeObject(const std::string& key, engine::Ref* oldObject,
                                           engine::Ref* newObject);
    virtual QfValue* handleMergeQfValue(const std::string& key, QfValue* oldValue, QfValue* newValue);
    virtual QfValue* handleMergeString(const std::string& key, QfValue* oldValue, QfValue* newValue);
    virtual QfMap* handleMergeQfMap(const std::string& key, QfMap* oldMap, QfMap* newMap);
    virtual QfMap* handleMergeDictionary(const std::string& key, QfMap* oldMap, QfMap* newMap);
    virtual QfVector* handleMergeQfVector(const std::string& key, QfVector* oldVector, QfVector* newVector);
    virtual QfVector* handleMergeArray(const std::string& key, QfVector* oldVector, QfVector* newVector);

    // Device switches, on by default; set ones are committed at once. Switching the audio itself is the
    // caller's business.
    virtual bool getBgmEnable();
    virtual void setBgmEnable(bool enable);
    virtual bool getSfxEnable();
    virtual void setSfxEnable(bool enable);
    virtual bool getLocalNotificationEnable();
    virtual void setLocalNotificationEnable(bool enable);
    virtual bool getLocalNotificationSoundEnable();
    virtual void setLocalNotificationSoundEnable(bool enable);

    // Level and experience (committed at once). The base never turns experience into levels: the game's
    // progression rules do, through getNextLevelExp.
    virtual int getLevel();
    virtual void setLevel(int level);
    virtual int getMaxLevel();
    virtual int getExp();
    virtual void setExp(int exp);
    // Sums saturate at the int range instead of wrapping.
    virtual void addExp(int exp);
    virtual void spendExp(int exp);
    // Progress from the previous level's threshold to this level's, in 0..1; 1 at the maximum level.
    virtual float getExpPercentage(int level, int exp);
    // The experience that completes the level; 0 for levels below 1.
    virtual int getNextLevelExp(int level);

    // Energy. setEnergy stores the value as given: clamping to the maximum is the game's rule.
    virtual int getEnergy();
    virtual void setEnergy(int energy, bool commitNow);
    virtual void addEnergy(int energy, bool commitNow);
    virtual void spendEnergy(int energy, bool commitNow);
    virtual int getMaxEnergy();
    virtual void setMaxEnergy(int maxEnergy);
    virtual void addMaxEnergy(int maxEnergy);
    virtual void recoverAllEnergy();
    // Trusted seconds since 1970 at which the running recovery began; 0 when none runs.
    virtual double getEnergyStartRecoverTime();
    virtual void setEnergyStartRecoverTime(double time);
    virtual void removeEnergyStartRecoverTime();
    // Seconds per recovered unit.
    virtual double getEnergyRecoverInterval();
    virtual std::string getEnergyUnit(int energy);
    virtual std::string getEnergyTextByUnit(int energy);

    // Money. Increases are added to the lifetime total (committed at once); spending never lowers it.
    virtual int getMoney();
    virtual void setMoney(int money, bool commitNow);
    virtual void addMoney(int money, bool commitNow);
    virtual void spendMoney(int money, bool commitNow);
    virtual int getOverallMoney();
    virtual std::string getMoneyUnit(int money);
    virtual std::string getMoneyTextByUnit(int money);
    virtual void setOverallMoney(int money, bool commitNow);
    virtual void addOverallMoney(int money, bool commitNow);
    virtual int getRuntimeMoneyLimit();
    virtual int getOverallMoneyLimitWhenUpdateProfile();

    // Game points, the same rules as money.
    virtual int getGamePoint();
    virtual void setGamePoint(int gamePoint, bool commitNow);
    virtual void addGamePoint(int gamePoint, bool commitNow);
    virtual void spendGamePoint(int gamePoint, bool commitNow);
    // Adds the points and tells the player in a native dialog; name, when given, heads the message.
    virtual void addGamePointReward(int gamePoint, const std::string& name);
    virtual int getOverallGamePoint();
    virtual std::string getGamePointUnit(int gamePoint);
    virtual std::string getGamePointTextByUnit(int gamePoint);
    virtual void setOverallGamePoint(int gamePoint, bool commitNow);
    virtual void addOverallGamePoint(int gamePoint, bool commitNow);
    virtual int getRuntimeGamePointLimit();
    virtual int getOverallGamePointLimitWhenUpdateProfile();

    // The current profile's name (committed at once).
    virtual std::string getUserName();
    virtual void setUserName(const std::string& name);
    // The longest name the name editor offers.
    virtual int getUserNameLength();
    virtual bool getFilterUserNameEnable();
    virtual void setFilterUserNameEnable(bool enable);
    // With the filter on, the name without the word and without look-alike spellings of it (full-width
    // and circled letters, ASCII case ignored). Only whole matched characters are removed.
    virtual std::string filterUserName(const std::string& name, const std::string& word);

    // Currencies: the base has none of its own.
    virtual float getCurrencyValue(int type);
    virtual std::string getCurrencyIcon(int type);
    virtual std::string getCurrencyIcon(int type, int size);
    virtual void addCurrency(const Currency& currency);
    virtual void spendCurrency(const Currency& currency, bool commitNow);
    virtual bool hasEnoughCurrency(const Currency& currency);
    // {"type": int, "value": float}; {-1, 0} for a null map, a missing entry keeps its unset value.
    virtual Currency currencyFromDict(QfMap* dict);
    // Autoreleased.
    virtual QfMap* currencyToDict(const Currency& currency);
    // "{type-name,value}"; {-1, 0} for anything else.
    virtual Currency currencyFromString(const std::string& text);
    // "<whole value> <type name>", for display.
    virtual std::string currencyToText(const Currency& currency);
    virtual int currencyTypeFromString(const std::string& name);
    virtual std::string currencyTypeToString(int type);

    // Running totals per currency type in the system profile (kProductMessageLogKey).
    virtual void addProductMessageTotal(const std::string& name, float amount);
    virtual float getProductMessageTotal(const std::string& name);
    virtual float getProductMessageTotal(int type);
    virtual void handleGamePointReward(QfNotification* notification);
    // Uploads through uploadDefaultData when the last upload is more than interval seconds old.
    virtual void uploadDefaultDataWithMinimumInterval(double interval);
    virtual void uploadDefaultData(QfMap* systemDict, QfMap* profileDict);
    virtual void uploadData(QfMap* data, bool force);

    // Daily rewards, from kDailyRewardsPlist. Items count from 1 and cycle through the "Rewards" list.
    virtual long getFirstFireDelay();
    virtual long getRewardInterval();
    virtual bool isAutoReward();
    virtual int getRewardCycleItems();
    virtual int getRewardCycleDays();
    // Of the entry at a 0-based index.
    virtual std::string getRewardType(int index);
    virtual int getRewardAmount(int index);
    virtual bool hasCycleIncrement(int index);
    virtual int getCycleIncrement(int index);
    // INT_MAX when the entry sets no limit.
    virtual int getCycleIncrementMaxLimit(int index);
    // Trusted seconds since 1970 of the last collection; 0 before the first check.
    virtual long getLastRewardTime();
    virtual void setLastRewardTime(long time);
    virtual int getLastRewardItem();
    virtual int getLastRewardDay();
    virtual void setLastRewardItem(int item);
    virtual void setLastRewardDay(int day);
    // {-1, 0} without entries or for an item below 1.
    virtual Currency dailyRewardsForItem(int item);
    virtual Currency dailyRewardsForDay(int day);
    virtual long sinceLastReward();
    virtual long timeLeftForNextReward();
    // Starts the reward timer on first use (due after the first-fire delay), posts
    // kDailyRewardsNotification and tells whether a reward is due.
    virtual bool checkDailyRewards();
    // A clock set back before the last reward restarts the timer instead of making a reward due.
    virtual bool canCollectDailyRewards();
    virtual void collectDailyRewards();
    virtual QfMap* getDailyRewardDict();
    virtual QfMap* getDailyRewardDictForItem(int index);
    virtual QfMap* getDailyRewardDictForDay(int index);

    // Downloadable-content settings, from kDLCPlist.
    virtual engine::Ref* getDLCValueForKey(const std::string& key);
    virtual QfMap* getDLCDict();

    // Keeps the object with the player's state in the current profile under a new "ErrorLog_<seconds>"
    // key (committed at once); commit also requests the debounced commit.
    virtual void saveErrorLogToProfile(engine::Ref* object, const std::string& key, bool commit);

    // Sets the system profile's version to kProfileVersion once handleUpdateProfileVersion agrees.
    void updateProfileVersion();

    // The energy clock's rules; the root scene decides when they run (about once a second, and on every
    // change of energy or its maximum, while its clock is enabled). Both go through the virtual
    // operations above, so the game's overrides take part.
    // One check: whole recovery intervals since the recorded start become energy, never more than is
    // missing, and the start moves on by the intervals used (the rest of the running one carries over).
    // Missing energy without a start, or a start later than the trusted now (a clock set back), refills
    // the bar. The trusted clock is read only when a start is recorded.
    void recoverEnergyOverTime();
    // A bar that lacks energy starts an interval now unless one runs (spending does not restart it); a
    // full bar ends the running one.
    void updateEnergyRecoverStart();

  protected:
    // Lock order: a value's own mutex, then an overall total's, then _profileValueMutex.
    static std::mutex _profileValueMutex;
    static std::mutex _profileLevelMutex;
    static std::mutex _profileExpMutex;
    static std::mutex _profileEnergyMutex;
    static std::mutex _profileMoneyMutex;
    static std::mutex _profileGamePointMutex;
    static std::mutex _profileOverallMoneyMutex;
    static std::mutex _profileOverallGamePointMutex;

    // A copy of the scalar under key in the current profile (null value when absent or not a QfValue).
    engine::Value readProfileScalar(const std::string& key);
    int readProfileInt(const std::string& key, int def);
    // Stores through setProfileValueForKey, then commits at once or requests the debounced commit; false
    // (and a logged drop) without a current profile.
    bool writeProfileValue(const std::string& key, engine::Ref* value, bool commitNow);
    // The store's commitNow; a failure falls back to the debounced commit.
    void commitAtOnce();
    // The store's debounced commit. It is an action of the store's node, which only the rendering thread
    // may start: other threads hand the request over to it.
    void requestCommit();
    // Posts name with {kValueKey: value}.
    void postValueChanged(const char* name, int value);

    bool _filterUserNameEnable = false;
    // 0: not read from the profile yet.
    double _lastUploadTime = 0.0;

  private:
    // Where one of the player's counted values lives and what a change of it announces. The names are
    // held by reference, so that the descriptors below are built before any code runs.
    struct Counter {
        const char* const& key;
        int defaultValue;
        std::mutex& mutex;
        const char* const& notification;  // null: a change posts nothing
    };
    // A currency of the player: its amount, its lifetime total, and the words of its unit texts.
    struct CurrencyDescriptor {
        Counter amount;
        Counter overall;  // null key: no lifetime total
        // The total's virtual adder, called for every increase of the amount.
        void (GameStateManager::*addOverall)(int amount, bool commitNow);
        const char* unitOne;
        const char* unitMany;
    };
    static const CurrencyDescriptor kMoney;
    static const CurrencyDescriptor kGamePoint;
    static const CurrencyDescriptor kEnergy;
    static const Counter kLevel;
    static const Counter kExp;
    static const Counter kMaxEnergy;

    // The counter's value under its mutex; its default when absent.
    int readCounter(const Counter& counter);
    // Stores under the counter's mutex, then announces the new value once the mutex is released.
    void writeCounter(const Counter& counter, int value, bool commitNow);
    // writeCounter for the amount, which adds an increase to the lifetime total (committed at once) while
    // the amount's mutex is still held.
    void writeCurrency(const CurrencyDescriptor& currency, int value, bool commitNow);
    // The localized unit word for that amount: singular for exactly 1.
    std::string unitText(const CurrencyDescriptor& currency, int amount);

    void reportDroppedWrite(bool systemProfile, const std::string& key);
    void showRewardDialog(const std::string& title, const std::string& message);

    // Armed while writes go through; a failed write logs once and disarms until a write succeeds.
    std::atomic<bool> _profileWriteLogArmed{true};
    std::atomic<bool> _systemWriteLogArmed{true};
    // Reward dialogs shown and not dismissed yet.
    OpenAlertDialogs _rewardDialogs;
    bool _observingDialogs = false;
    // The thread that made the manager: the rendering thread.
    const std::thread::id _renderingThread = std::this_thread::get_id();
};
