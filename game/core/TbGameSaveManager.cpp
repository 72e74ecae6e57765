/*
 * Keeps the game's progress as single values in the profile manager's shared dictionary, each
 * under a text key made from a fixed format and, where needed, a chapter, scene, task or slot.
 * Setters end in setLocalSave, which inserts the value and asks the store to commit; getters read
 * the same key with a default for what was not saved yet. Counters are read, added with saturation
 * and written back. gameSaveUpdate gives a new save its starting exp, energy and points, then
 * stores a version that stops later calls from doing so again.
 */
#include "game/core/TbGameSaveManager.h"

#include <climits>
#include <cmath>

#include "QfAudioEngine/QfSoundEventManager.h"
#include "foundation/Localization.h"
#include "foundation/QfMapKit.h"
#include "foundation/QfNotificationCenter.h"
#include "foundation/QfStringKit.h"
#include "foundation/QfValue.h"
#include "framework/GameStateManager.h"
#include "framework/QfProfileManager.h"
#include "framework/RealtimeClock.h"
#include "game/core/TbCommon.h"
#include "game/core/TbGameStateManager.h"
#include "platform/VantorWrapper.h"

const char* const TbGameSaveManager::kGameSaveManagerChapterStarDidChange =
    "kGameSaveManagerChapterStarDidChange";
const char* const TbGameSaveManager::kGameSaveManagerGamePointDidChange =
    "kGameSaveManagerGamePointDidChange";
const char* const TbGameSaveManager::kGameSaveManagerExpDidChange = "kGameSaveManagerExpDidChange";
const char* const TbGameSaveManager::kChallengeModeTutorialVideoWatchedKey =
    "TBGAME_CHALLENGE_MODE_TUTORIAL_VIDEO_WATCHED";

namespace {

// These texts are the names under which values lie in existing saves: changing one makes the saved
// value unreachable, and its getter falls back to the default. A %s needs a text and a %d an int,
// so each format must go with the matching key overload.
const char* const kMainGameLanguageKey = "TBGAME_SAVE_MAIN_GAME_LANGUAGE";
const char* const kMummificationLockAnimShowedKey = "TBGAME_SAVE_MUMMIFICATION_LOCK_ANIM_SHOWED";
const char* const kInitGameTimeKey = "TBGAME_SAVE_INIT_GAME_TIME";
const char* const kChapterStarUsedKey = "TBGAME_SAVE_CHAPTER_STAR_USED_%s";
const char* const kChapterUnlockAnimKey = "TBGAME_SAVE_SHOW_CHAPTER_UNLOCK_ANIM_%s";
const char* const kChapterUnlockedKey = "TBGAME_SAVE_CHAPTER_UNLOCKED_%s";
const char* const kLastSelectedChapterKey = "TBGAME_SAVE_LAST_SELECTED_CHAPTER";
const char* const kChapterStartActionShowedKey = "TBGAME_SAVE_CHAPTER_START_ACTION_SHOWED_%s";
const char* const kScenePlayCountKey = "TBGAME_SAVE_SCENE_PLAY_COUNT_%s";
const char* const kSceneTotalScoreKey = "TBGAME_SAVE_SCENE_TOTAL_SCORE_%s";
const char* const kSceneKeyObjectUnlockedKey = "TBGAME_SAVE_SCENE_KEY_OBJ_UNLOCKED_%s_%s";
const char* const kSceneUnlockedKey = "TBGAME_SAVE_SCENE_UNLOCKED_%s";
// Used by the half-energy methods. It has no placeholder, so one flag covers all scenes.
const char* const kSceneHalfPriceKey = "TBGAME_SAVE_IS_SCENE_HALF_PRICE";
const char* const kTaskStateKey = "TBGAME_SAVE_TASK_STATE_%s";
const char* const kTaskCountDownStartTimeKey = "TBGAME_SAVE_TASK_COUNTDOWN_START_TIME_%s";
const char* const kFinishedTutorialStepKey = "TBGAME_SAVE_FINISHED_TUTORIAL_STEP_%s";
const char* const kCurrentTutorialNameKey = "TBGAME_SAVE_CURRENT_TUTORIAL_NAME";
const char* const kVersionKey = "TBGAME_SAVE_VERSION";
const char* const kFragmentUnlockedCountKey = "TBGAME_SAVE_FRAGMENT_UNLOCKED_COUNT_%s";
const char* const kSkillUnlockAnimShowedKey = "TBGAME_SAVE_SKILL_UNLOCK_ANIM_SHOWED_%s";
const char* const kKnowledgeIsNewKey = "TBGAME_SAVE_KNOWLEDGE_IS_NEW_%s";
const char* const kSkillIsNewKey = "TBGAME_SAVE_SKILL_IS_NEW_%s";
const char* const kKnowledgeFragmentIsNewKey = "TBGAME_SAVE_KNOWLEDGE_FRAGMENT_IS_NEW_%s";
const char* const kLootboxNotificationKey = "TBGAME_SAVE_SHOULD_SHOW_LOOTBOX_NOTIFICATION";
const char* const kNewSkillNotificationKey = "TBGAME_SAVE_SHOULD_SHOW_NEW_SKILL_NOTIFICATION";
const char* const kNewKnowledgeNotificationKey = "TBGAME_SAVE_SHOULD_SHOW_NEW_KNOWLEDGE_NOTIFICATION";
const char* const kLootBoxIDForSlotKey = "TBGAME_SAVE_LOOT_BOX_ID_FOR_SLOT_ID_%d";
const char* const kLootBoxEndTimeKey = "TBGAME_SAVE_LOOT_BOX_ENDTIME_%d";
const char* const kFragmentRarityBonusKey = "TBGAME_SAVE_FRAGMENT_RARITY_BONUS_%d";
const char* const kDialogueShowedCountKey = "TBGAME_SAVE_DIALOGUE_SHOWED_COUNT_%s";
const char* const kInviteFriendRewardKey = "TBGAME_SAVE_CLAIMED_INVITE_FRIEND_REWARD_%d";
const char* const kSceneCollectionItemKey = "TBGAME_SAVE_SCENE_COLLECTION_ITEM_UNLOCKED_%s_%s";

const char* const kSpentStarSound = "sfx_spentStar";
const char* const kCompletedTaskSound = "sfx_completedTask";
const char* const kTutorialStepEvent = "Tutorial Step Finished";

// gameSaveUpdate writes this number once the starting values are in place.
constexpr int kLastGameSaveVersion = 1;
// The one task state this code treats specially: setting it plays a sound.
constexpr int kTaskStateCompleted = 2;
constexpr double kSecondsPerDay = 86400.0;

std::string key(const char* format, const std::string& id) {
    // Formatting takes C strings, hence c_str. Chapter "c1" with the stars format gives
    // "TBGAME_SAVE_CHAPTER_STAR_USED_c1".
    return QfStringKit::stringWithFormat(format, id.c_str());
}
std::string key(const char* format, const std::string& first, const std::string& second) {
    return QfStringKit::stringWithFormat(format, first.c_str(), second.c_str());
}
std::string key(const char* format, int number) {
    return QfStringKit::stringWithFormat(format, number);
}

// Whole-valued doubles convert to the integer types without undefined behaviour only inside their range.
int clampToInt(double value) {
    // NaN fails both range tests below and would reach the cast, so it is caught first.
    if (std::isnan(value)) return 0;
    if (value <= static_cast<double>(INT_MIN)) return INT_MIN;
    if (value >= static_cast<double>(INT_MAX)) return INT_MAX;
    return static_cast<int>(value);
}

// NaN must not come in, because it passes both comparisons and reaches the cast; the two callers
// filter it out beforehand.
int64_t clampSeconds(double value) {
    const double limit = static_cast<double>(TbGameSaveManager::kMaxSavedSeconds);
    if (value <= -limit) return -TbGameSaveManager::kMaxSavedSeconds;
    if (value >= limit) return TbGameSaveManager::kMaxSavedSeconds;
    return static_cast<int64_t>(value);  // toward zero
}

// Sums of ints without the overflow of plain +, as the player state's own.
int saturate(long long value) {
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}
int saturatingAdd(int a, int b) {
    // One operand is widened before the sum, so the addition itself cannot overflow: INT_MAX plus
    // 1 is computed in full and then cut back to INT_MAX.
    return saturate(static_cast<long long>(a) + b);
}

GameStateManager* playerState() {
    return GameStateManager::sharedManager();
}

// Without a sound manager this does nothing, so saving does not depend on audio.
void playSound(const char* name) {
    if (QfSoundEventManager* sounds = QfSoundEventManager::sharedManager()) sounds->playSoundEvent(name);
}

// Gives 0 when there is no clock; the played time then comes out as minus the start time.
double trustedNow() {
    RealtimeClock* clock = RealtimeClock::sharedManager();
    return clock ? clock->getRealTime() : 0.0;
}

}  // namespace

int tbPlayedGameDay(double now, double initTime) {
    // Floor, not truncation, so a time just before the start counts as day -1. An elapsed 86399
    // seconds gives day 0, 86400 gives day 1 and -1 gives day -1.
    return clampToInt(std::floor((now - initTime) / kSecondsPerDay));
}

// Fractions are cut toward zero here, unlike the day count: half a second before the start gives 0
// seconds but day -1. NaN, as from subtracting equal infinities, gives 0.
int64_t tbPlayedGameTime(double now, double initTime) {
    const double elapsed = now - initTime;
    return std::isnan(elapsed) ? 0 : clampSeconds(elapsed);
}

int64_t tbSecondsFromStored(double stored, int64_t def) {
    // Infinities count as unusable and give the default; they are not clamped to the limit.
    return std::isfinite(stored) ? clampSeconds(stored) : def;
}

TbGameSaveManager::TbGameSaveManager() = default;
TbGameSaveManager::~TbGameSaveManager() = default;

bool TbGameSaveManager::init() {
    return true;
}

// ---- The store ----

void TbGameSaveManager::setLocalSave(const std::string& key, QfValue* value) {
    QfMap* dict = getLocalSaveDict();
    if (!dict || !value) return;
    // The insert comes before the commit, so the store is asked to write a dictionary that already
    // holds the new value. A null value leaves the old one in place.
    dict->insert(key, value);
    if (QfProfileManager* store = QfProfileManager::sharedManager()) store->commit();
}

// False also when there is no store, so a true result means that commitNow ran and reported
// success.
bool TbGameSaveManager::commitSaveNow() {
    QfProfileManager* store = QfProfileManager::sharedManager();
    return store && store->commitNow();
}

// This is the store's own shared dictionary, which setLocalSave changes directly; it can be null,
// and setLocalSave checks for that.
QfMap* TbGameSaveManager::getLocalSaveDict() {
    return QfProfileManager::sharedSystemDict();
}

void TbGameSaveManager::saveInt(const std::string& key, int value) {
    setLocalSave(key, QfValue::create(value));
}
void TbGameSaveManager::saveBool(const std::string& key, bool value) {
    setLocalSave(key, QfValue::create(value));
}
void TbGameSaveManager::saveString(const std::string& key, const std::string& value) {
    setLocalSave(key, QfValue::create(value));
}
void TbGameSaveManager::saveSeconds(const std::string& key, int64_t seconds) {
    // A double of whole seconds: exact up to 2^53 and written by the JSON form as a number with a
    // fraction, which reads back as a double (an integer beyond 32 bits would be dropped).
    const int64_t limit = kMaxSavedSeconds;
    // Clamped the same way on both sides, so a negative time keeps its sign.
    const int64_t clamped = seconds > limit ? limit : (seconds < -limit ? -limit : seconds);
    setLocalSave(key, QfValue::create(static_cast<double>(clamped)));
}

int TbGameSaveManager::loadInt(const std::string& key, int def) {
    return QfMapKit::getInt(getLocalSaveDict(), key, def);
}
bool TbGameSaveManager::loadBool(const std::string& key, bool def) {
    return QfMapKit::getBool(getLocalSaveDict(), key, def);
}
std::string TbGameSaveManager::loadString(const std::string& key, const std::string& def) {
    return QfMapKit::getString(getLocalSaveDict(), key, def);
}
int64_t TbGameSaveManager::loadSeconds(const std::string& key, int64_t def) {
    // Older saves hold ints, this code doubles: both read as a number.
    const QfValue* value = QfMapKit::getScalar(getLocalSaveDict(), key);
    // The default covers both a missing value and a stored one that is not finite.
    return value ? tbSecondsFromStored(value->value().asDouble(), def) : def;
}

// ---- Game-wide flags and times ----

std::string TbGameSaveManager::getMainGameLanguage() {
    QfMap* dict = getLocalSaveDict();
    // The test is for presence, not content: a language saved as an empty text is returned as
    // such, and only a save without the key follows the current localization. That fallback is not
    // written back, so it keeps following later changes.
    if (QfMapKit::getScalar(dict, kMainGameLanguageKey)) return loadString(kMainGameLanguageKey, "");
    Localization* localization = Localization::sharedManager();
    return localization ? localization->getCurrentLanguage() : std::string();
}
void TbGameSaveManager::setMainGameLanguage(const std::string& language) {
    saveString(kMainGameLanguageKey, language);
}

bool TbGameSaveManager::getMummificationLockAnimShowed() {
    return loadBool(kMummificationLockAnimShowedKey, false);
}
void TbGameSaveManager::setMummificationLockAnimShowed(bool showed) {
    saveBool(kMummificationLockAnimShowedKey, showed);
}

double TbGameSaveManager::getInitGameTime() {
    // -1 stands for a start time that has not been saved.
    return QfMapKit::getDouble(getLocalSaveDict(), kInitGameTimeKey, -1.0);
}
void TbGameSaveManager::setInitGameTime(double time) {
    setLocalSave(kInitGameTimeKey, QfValue::create(time));
}

int TbGameSaveManager::getPlayedGameDay() {
    return tbPlayedGameDay(trustedNow(), getInitGameTime());
}
int64_t TbGameSaveManager::getPlayedGameTime() {
    return tbPlayedGameTime(trustedNow(), getInitGameTime());
}

// ---- Chapters ----

int TbGameSaveManager::spendChapterStar(const std::string& chapter, int n) {
    // The count of used stars grows by n and the new total is returned: 3 used and 2 spent give 5.
    // Nothing here compares it with the stars earned, so the caller must check that enough are
    // left.
    const int used = saturatingAdd(getChapterStarUsed(chapter), n);
    setChapterStarUsed(chapter, used);
    playSound(kSpentStarSound);
    return used;
}
void TbGameSaveManager::setChapterStarUsed(const std::string& chapter, int n) {
    saveInt(key(kChapterStarUsedKey, chapter), n);
    // Posted after the save, so an observer that reads the count back gets the new one. It goes
    // out on each call, even when the number is the same.
    QfNotificationCenter::sharedManager()->postNotification(kGameSaveManagerChapterStarDidChange, this,
                                                            nullptr);
}
int TbGameSaveManager::getChapterStarUsed(const std::string& chapter) {
    return loadInt(key(kChapterStarUsedKey, chapter), 0);
}

void TbGameSaveManager::setIsUnlockChapterAnimShowed(const std::string& chapter, bool showed) {
    saveBool(key(kChapterUnlockAnimKey, chapter), showed);
}
bool TbGameSaveManager::getIsUnlockChapterAnimShowed(const std::string& chapter) {
    return loadBool(key(kChapterUnlockAnimKey, chapter), false);
}

void TbGameSaveManager::setIsChapterUnlocked(const std::string& chapter, bool unlocked) {
    saveBool(key(kChapterUnlockedKey, chapter), unlocked);
}
bool TbGameSaveManager::getIsChapterUnlocked(const std::string& chapter) {
    return loadBool(key(kChapterUnlockedKey, chapter), false);
}

void TbGameSaveManager::setLastSelectedChapterIndex(int index) {
    saveInt(kLastSelectedChapterKey, index);
}
int TbGameSaveManager::getLastSelectedChapterIndex() {
    // Chapter 1 is selected until a choice has been saved.
    return loadInt(kLastSelectedChapterKey, 1);
}

void TbGameSaveManager::setChapterStartActionShowed(const std::string& chapter, bool showed) {
    saveBool(key(kChapterStartActionShowedKey, chapter), showed);
}
bool TbGameSaveManager::getChapterStartActionShowed(const std::string& chapter) {
    return loadBool(key(kChapterStartActionShowedKey, chapter), false);
}

// ---- Scenes ----

int TbGameSaveManager::addSceneTotalScore(const std::string& scene, int score) {
    // A negative score lowers the total; at the ends of the int range it stays at the limit and
    // does not wrap.
    const int total = saturatingAdd(getSceneTotalScore(scene), score);
    setSceneTotalScore(scene, total);
    return total;
}
void TbGameSaveManager::setSceneTotalScore(const std::string& scene, int score) {
    saveInt(key(kSceneTotalScoreKey, scene), score);
}
int TbGameSaveManager::getSceneTotalScore(const std::string& scene) {
    return loadInt(key(kSceneTotalScoreKey, scene), 0);
}

int TbGameSaveManager::addScenePlayCount(const std::string& scene) {
    // The result includes the play being added, so the first call for a scene returns 1.
    const int count = saturatingAdd(getScenePlayCount(scene), 1);
    saveInt(key(kScenePlayCountKey, scene), count);
    return count;
}
int TbGameSaveManager::getScenePlayCount(const std::string& scene) {
    return loadInt(key(kScenePlayCountKey, scene), 0);
}

void TbGameSaveManager::setSceneKeyObjectUnlocked(const std::string& scene, const std::string& object) {
    // Only true is written here; there is no argument for locking the object again. Scene "s1" and
    // object "o2" end the key with "_s1_o2".
    saveBool(key(kSceneKeyObjectUnlockedKey, scene, object), true);
}
bool TbGameSaveManager::getSceneKeyObjectUnlocked(const std::string& scene, const std::string& object) {
    return loadBool(key(kSceneKeyObjectUnlockedKey, scene, object), false);
}

void TbGameSaveManager::setSceneUnlocked(const std::string& scene, bool unlocked) {
    saveBool(key(kSceneUnlockedKey, scene), unlocked);
}
bool TbGameSaveManager::getSceneUnlocked(const std::string& scene) {
    return loadBool(key(kSceneUnlockedKey, scene), false);
}

void TbGameSaveManager::setIsSceneHalfEnergy(bool half) {
    saveBool(kSceneHalfPriceKey, half);
}
bool TbGameSaveManager::getIsSceneHalfEnergy() {
    return loadBool(kSceneHalfPriceKey, false);
}

// ---- Tasks ----

int TbGameSaveManager::getTaskState(const std::string& task) {
    // 0 stands for a task whose state was not saved yet.
    return loadInt(key(kTaskStateKey, task), 0);
}
void TbGameSaveManager::setTaskState(const std::string& task, int state) {
    // The sound depends on the state passed in, not on a change, so setting a completed task to
    // completed again repeats it.
    if (state == kTaskStateCompleted) playSound(kCompletedTaskSound);
    saveInt(key(kTaskStateKey, task), state);
}

void TbGameSaveManager::setTaskCountDownStartTime(const std::string& task, int64_t seconds) {
    // A running countdown keeps its start; 0 always clears.
    if (seconds != 0 && getTaskCountDownStartTime(task) != 0) return;
    saveSeconds(key(kTaskCountDownStartTimeKey, task), seconds);
}
int64_t TbGameSaveManager::getTaskCountDownStartTime(const std::string& task) {
    return loadSeconds(key(kTaskCountDownStartTimeKey, task), 0);
}

// ---- Tutorial ----

void TbGameSaveManager::setFinishedTutorialStep(const std::string& tutorial) {
    // The event is reported on each call, also for a step already marked finished, so callers
    // wanting one report must ask getFinishedTutorialStep first. The pairs are given value first,
    // then key, and end with a null.
    VantorWrapper::reportAppEvent(kTutorialStepEvent,
                                  QfMapKit::mapWithPairs(QfValue::create(tutorial), "tutorialStep", nullptr));
    saveBool(key(kFinishedTutorialStepKey, tutorial), true);
}
bool TbGameSaveManager::getFinishedTutorialStep(const std::string& tutorial) {
    return loadBool(key(kFinishedTutorialStepKey, tutorial), false);
}

void TbGameSaveManager::setCurTutorialStep(const std::string& name) {
    saveString(kCurrentTutorialNameKey, name);
}
std::string TbGameSaveManager::getCurTutorialStep() {
    return loadString(kCurrentTutorialNameKey, "");
}

// ---- Save version ----

int TbGameSaveManager::getGameSaveVersion() {
    // 0 means that the starting values have not been set up.
    return loadInt(kVersionKey, 0);
}
void TbGameSaveManager::setGameSaveVersion(int version) {
    saveInt(kVersionKey, version);
}

bool TbGameSaveManager::gameSaveUpdate() {
    // Keeps a later start from resetting the player's exp and energy and granting the points
    // again.
    if (getGameSaveVersion() >= 1) return false;
    GameStateManager* state = playerState();
    TbGameStateManager* data = TbGameStateManager::sharedGameStateManager();
    // Both are needed before anything is changed: one receives the starting values and the other
    // supplies them.
    if (!state || !data) {
        TbCommon::showErrorAlertPopup("Save not set up: the player state is not the game's");
        return false;
    }
    const int energy = data->getLevelMaxEnergy(1);
    const int points = data->getLevelGamePointReward(1);
    // The data's missing marker is -2; no negative value sets up a player. Without them the version stays
    // unset, so that a start with good data sets the save up then.
    if (energy < 0 || points < 0) {
        TbCommon::showErrorAlertPopup(QfStringKit::stringWithFormat(
            "Save not set up: level 1 lacks \"maxEnergy\" (%d) or \"gamePointReward\" (%d)", energy, points));
        return false;
    }
    state->setExp(0);
    state->setMaxEnergy(energy);
    state->setEnergyStartRecoverTime(trustedNow());
    // The same number serves as maximum and as current energy, so a new player starts full.
    state->setEnergy(energy, true);
    state->addGamePoint(points, true);
    // Written last, so the save counts as set up only after the other values have been handed
    // over.
    setGameSaveVersion(kLastGameSaveVersion);
    // The result is false on each path, so it does not tell whether the setup took place; the
    // saved version does.
    return false;
}

int TbGameSaveManager::getLastGameSaveVersion() {
    return kLastGameSaveVersion;
}

// ---- Knowledge and skills ----

void TbGameSaveManager::setKnowledgeFragmentUnlockedCount(const std::string& fragment, int count) {
    saveInt(key(kFragmentUnlockedCountKey, fragment), count);
}
int TbGameSaveManager::getKnowledgeFragmentUnlockedCount(const std::string& fragment) {
    return loadInt(key(kFragmentUnlockedCountKey, fragment), 0);
}

void TbGameSaveManager::setIsSkillUnlockAnimShowed(const std::string& skill, bool showed) {
    saveBool(key(kSkillUnlockAnimShowedKey, skill), showed);
}
bool TbGameSaveManager::getIsSkillUnlockAnimShowed(const std::string& skill) {
    return loadBool(key(kSkillUnlockAnimShowedKey, skill), false);
}

void TbGameSaveManager::setKnowledgeIsNew(const std::string& knowledge, int state) {
    // A number, not a flag, so more than two states can be kept; 0 is what an unsaved entry reads
    // as. The skill counterpart works the same way.
    saveInt(key(kKnowledgeIsNewKey, knowledge), state);
}
int TbGameSaveManager::getKnowledgeIsNew(const std::string& knowledge) {
    return loadInt(key(kKnowledgeIsNewKey, knowledge), 0);
}

void TbGameSaveManager::setSkillIsNew(const std::string& skill, int state) {
    saveInt(key(kSkillIsNewKey, skill), state);
}
int TbGameSaveManager::getSkillIsNew(const std::string& skill) {
    return loadInt(key(kSkillIsNewKey, skill), 0);
}

void TbGameSaveManager::setHasNewKnowledgeFragment(const std::string& knowledge, int hasNew) {
    saveInt(key(kKnowledgeFragmentIsNewKey, knowledge), hasNew);
}
bool TbGameSaveManager::getHasNewKnowledgeFragment(const std::string& knowledge) {
    // The setter writes an int under this key and the getter reads it as a flag, so callers do not
    // get the number back.
    return loadBool(key(kKnowledgeFragmentIsNewKey, knowledge), false);
}

// This and the two notification flags after it have no id in their keys: each is one switch for
// the whole game and stays set until it is saved as false.
void TbGameSaveManager::setShouldShowLootboxMenuNotification(bool show) {
    saveBool(kLootboxNotificationKey, show);
}
bool TbGameSaveManager::getShouldShowLootboxMenuNotification() {
    return loadBool(kLootboxNotificationKey, false);
}
void TbGameSaveManager::setShouldShowNewSkillNotification(bool show) {
    saveBool(kNewSkillNotificationKey, show);
}
bool TbGameSaveManager::getShouldShowNewSkillNotification() {
    return loadBool(kNewSkillNotificationKey, false);
}
void TbGameSaveManager::setShouldShowNewKnowledgeNotification(bool show) {
    saveBool(kNewKnowledgeNotificationKey, show);
}
bool TbGameSaveManager::getShouldShowNewKnowledgeNotification() {
    return loadBool(kNewKnowledgeNotificationKey, false);
}

// ---- Loot boxes ----

int TbGameSaveManager::getLootBoxEmptySlot() {
    // Slots count from 1 up to and including kLootBoxSlotCount, and the lowest free one wins: with
    // a box in slot 1 and none in slot 2 the result is 2. -1 means all are taken.
    for (int slot = 1; slot <= kLootBoxSlotCount; ++slot)
        if (getLootBoxIDForSlot(slot).empty()) return slot;
    return -1;
}
void TbGameSaveManager::setLootBoxIDForSlot(int slot, const std::string& box) {
    // Saving an empty ID frees the slot. The slot's end time has its own key and is not touched,
    // so it has to be updated separately. The slot number is not checked; one outside the range is
    // not seen by getLootBoxEmptySlot.
    saveString(key(kLootBoxIDForSlotKey, slot), box);
}
std::string TbGameSaveManager::getLootBoxIDForSlot(int slot) {
    return loadString(key(kLootBoxIDForSlotKey, slot), "");
}

void TbGameSaveManager::setLootBoxSlotCountDownEndTime(int slot, int64_t seconds) {
    saveSeconds(key(kLootBoxEndTimeKey, slot), seconds);
}
int64_t TbGameSaveManager::getLootBoxSlotCountDownEndTime(int slot) {
    // An end time not saved reads as -1, unlike the task countdown, where 0 means none.
    return loadSeconds(key(kLootBoxEndTimeKey, slot), -1);
}

int TbGameSaveManager::getFragmentRarityBonus(int rarity) {
    return loadInt(key(kFragmentRarityBonusKey, rarity), 0);
}
void TbGameSaveManager::setFragmentRarityBonus(int rarity, int bonus) {
    saveInt(key(kFragmentRarityBonusKey, rarity), bonus);
}
void TbGameSaveManager::addFragmentRarityBonus(int rarity, int bonus) {
    // The bonus accumulates per rarity: a saved 5 and an added 3 give 8. A negative amount reduces
    // it, and setFragmentRarityBonus with 0 starts over.
    setFragmentRarityBonus(rarity, saturatingAdd(getFragmentRarityBonus(rarity), bonus));
}

// ---- Dialogues, invites, collections ----

void TbGameSaveManager::increaseDialogueShowedCount(const std::string& dialogue) {
    // The first call for a dialogue saves 1, as an unsaved count reads as 0.
    setDialogueShowedCount(dialogue, saturatingAdd(getDialogueShowedCount(dialogue), 1));
}
void TbGameSaveManager::setDialogueShowedCount(const std::string& dialogue, int count) {
    saveInt(key(kDialogueShowedCountKey, dialogue), count);
}
int TbGameSaveManager::getDialogueShowedCount(const std::string& dialogue) {
    return loadInt(key(kDialogueShowedCountKey, dialogue), 0);
}

void TbGameSaveManager::setIsInviteFriendRewardClaimed(int friendCount, bool claimed) {
    // The friend count is part of the key, so the rewards for 5 and for 10 friends are claimed
    // independently of each other.
    saveBool(key(kInviteFriendRewardKey, friendCount), claimed);
}
bool TbGameSaveManager::getIsInviteFriendRewardClaimed(int friendCount) {
    return loadBool(key(kInviteFriendRewardKey, friendCount), false);
}

void TbGameSaveManager::setIsSceneCollectionItemUnlocked(const std::string& scene, const std::string& item,
                                                         bool unlocked) {
    // Scene and item together form the key, so the same item can be unlocked in one scene and
    // still locked in another.
    saveBool(key(kSceneCollectionItemKey, scene, item), unlocked);
}
bool TbGameSaveManager::getIsSceneCollectionItemUnlocked(const std::string& scene, const std::string& item) {
    return loadBool(key(kSceneCollectionItemKey, scene, item), false);
}

bool TbGameSaveManager::getIsChallengeModeTutorialVideoWatched() {
    // False until a value has been saved under this key.
    return loadBool(kChallengeModeTutorialVideoWatchedKey, false);
}
