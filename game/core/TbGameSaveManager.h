#pragma once

#include <cstdint>
#include <string>

#include "engine/ref.h"
#include "foundation/AutoClassManager.h"
#include "foundation/QfMap.h"

class QfValue;

// The game's save: every item of the player's progress is one entry of the system profile's dictionary,
// under a key that begins "TBGAME_SAVE_" and ends with the identifier it concerns. The save is therefore
// one per installation, whatever player profile is current. Level, experience, energy and game points
// live in the player state (GameStateManager) and are reached through here.
//
// Every operation but getIsChallengeModeTutorialVideoWatched is virtual and the operations call one
// another through the virtual table: a subclass registered under "TbGameSaveManager" replaces an
// operation for every caller.
//
// Without a system profile the setters change nothing and the getters answer their defaults; a value of
// another kind under a key reads through the value model's conversions. Identifiers are not validated:
// an empty ID formats a key of its own.
//
// Times of the trusted clock are whole seconds since 1970, stored as doubles (the value model has no
// 64-bit integer and the save's JSON drops integers beyond 32 bits), so they hold past 2038; the int
// values that older saves hold read the same.
//
// Rendering thread only.
class TbGameSaveManager : public engine::Ref, public QfSingleton<TbGameSaveManager> {
  public:
    // Posted at once by setChapterStarUsed; sender the manager, no user info.
    static const char* const kGameSaveManagerChapterStarDidChange;  // "kGameSaveManagerChapterStarDidChange"
    // Posted to the next frame's drain by addGamePoint and spendGamePoint; sender the manager, user info
    // {"oldGamePoint": int, "newGamePoint": int}.
    static const char* const kGameSaveManagerGamePointDidChange;  // "kGameSaveManagerGamePointDidChange"
    // Posted to the next frame's drain by addPlayerExp; sender the manager, user info {"oldExp": int,
    // "newExp": int}, newExp being the experience asked for, before the cap at the last level.
    static const char* const kGameSaveManagerExpDidChange;  // "kGameSaveManagerExpDidChange"

    // Written through setLocalSave by the chapter home screen.
    static const char* const
        kChallengeModeTutorialVideoWatchedKey;  // "TBGAME_CHALLENGE_MODE_TUTORIAL_VIDEO_WATCHED"

    // Seconds of the trusted clock are kept within +-2^53, where a double holds every whole second.
    static constexpr int64_t kMaxSavedSeconds = INT64_C(9007199254740992);
    // The slots of the loot-box bar.
    static constexpr int kLootBoxSlotCount = 4;

    static const char* getClassName() { return "TbGameSaveManager"; }
    static TbGameSaveManager* createInstance() { return qfCreateInstance<TbGameSaveManager>(); }

    TbGameSaveManager();
    ~TbGameSaveManager() override;

    // True.
    virtual bool init();

    // Stores the value under the key (replacing an earlier one) and requests the store's debounced
    // commit; nothing without a save dictionary or with a null value.
    virtual void setLocalSave(const std::string& key, QfValue* value);
    // The store's immediate write; false when it fails.
    virtual bool commitSaveNow();
    // The system profile's dictionary, or null.
    virtual QfMap* getLocalSaveDict();

    // The language chosen in the language menu; Localization's current language until one is chosen.
    virtual std::string getMainGameLanguage();
    virtual void setMainGameLanguage(const std::string& language);
    virtual bool getMummificationLockAnimShowed();
    virtual void setMummificationLockAnimShowed(bool showed);
    // Trusted time of the first start; -1 until the title screen writes it.
    virtual double getInitGameTime();
    virtual void setInitGameTime(double time);
    // Whole days and whole seconds of trusted time since the first start.
    virtual int getPlayedGameDay();
    virtual int64_t getPlayedGameTime();

    // The stars earned in the chapter's scenes ("SceneList"), 0 for a chapter without scenes; and those
    // minus the spent ones, negative when saved scores were reset below the stars spent.
    virtual int getChapterUnlockedStar(const std::string& chapter);
    virtual int getChapterUsableStar(const std::string& chapter);
    // Stars of the chapter spent on scenes and tasks.
    // Adds n to the spent stars, plays "sfx_spentStar" and returns the new count; checks nothing.
    virtual int spendChapterStar(const std::string& chapter, int n);
    virtual void setChapterStarUsed(const std::string& chapter, int n);
    virtual int getChapterStarUsed(const std::string& chapter);
    virtual void setIsUnlockChapterAnimShowed(const std::string& chapter, bool showed);
    virtual bool getIsUnlockChapterAnimShowed(const std::string& chapter);
    virtual void setIsChapterUnlocked(const std::string& chapter, bool unlocked);
    virtual bool getIsChapterUnlocked(const std::string& chapter);
    // 1 until set.
    virtual void setLastSelectedChapterIndex(int index);
    virtual int getLastSelectedChapterIndex();
    virtual void setChapterStartActionShowed(const std::string& chapter, bool showed);
    virtual bool getChapterStartActionShowed(const std::string& chapter);

    // Sum of the scores of every round played in the scene. The adders write and return the new value.
    virtual int addSceneTotalScore(const std::string& scene, int score);
    virtual void setSceneTotalScore(const std::string& scene, int score);
    virtual int getSceneTotalScore(const std::string& scene);
    virtual int addScenePlayCount(const std::string& scene);
    virtual int getScenePlayCount(const std::string& scene);

    // Stars, derived from the scene's "StarRequireScore" (stars 0 to 2) and never stored. A missing
    // threshold never counts as reached by the saved total, yet counts as reached by a given score.
    // Whether the saved total reaches the star's threshold; false when the threshold is missing.
    virtual bool getIsFulfillSceneStarScore(const std::string& scene, int star);
    // Progress of the score from the previous star's threshold (0 for star 0) to the star's, in [0, 1]
    // (see tbSceneStarProgress); 0 when the star's threshold is missing.
    virtual float getSceneStarProgressWithScore(const std::string& scene, int star, int score);
    // The same at the saved total.
    virtual float getSceneStarProcess(const std::string& scene, int star);
    // Stars 0 to 3 of the saved total: counted while getIsFulfillSceneStarScore holds.
    virtual int getSceneLastStar(const std::string& scene);
    // Stars 0 to 3 that the score earns: counted up to the first threshold above it.
    virtual int getSceneStarWithScore(const std::string& scene, int score);

    // Always writes true: a found key object stays found.
    virtual void setSceneKeyObjectUnlocked(const std::string& scene, const std::string& object);
    virtual bool getSceneKeyObjectUnlocked(const std::string& scene, const std::string& object);
    virtual void setSceneUnlocked(const std::string& scene, bool unlocked);
    virtual bool getSceneUnlocked(const std::string& scene);
    // One flag for the whole game: the next scene start costs half its energy.
    virtual void setIsSceneHalfEnergy(bool half);
    virtual bool getIsSceneHalfEnergy();

    // 0 not started, 1 unlocked with stars, 2 completed, 3 countdown running, 4 countdown finished.
    virtual int getTaskState(const std::string& task);
    // State 2 plays "sfx_completedTask" first.
    virtual void setTaskState(const std::string& task, int state);
    // Whether the task is offered: its state is above 0, or its "prerequisite" entries hold. Each entry is
    // "Command:field[:field]": "ObjectFound:scene:object", "SceneStarUnlocked:scene:stars",
    // "TaskCompleted:task", "ChapterCompleted:chapter". Entries without a colon are passed over; the
    // first entry that is not must hold, later unknown or malformed ones are passed over, and the walk
    // stops at the first that fails. An empty list holds; a missing one (or task) does not. Malformed
    // "ObjectFound" and "SceneStarUnlocked" entries are reported.
    virtual bool getIsTaskActivated(const std::string& task);
    // A running countdown keeps its start: a non-zero value does not replace a stored non-zero one; 0
    // clears it. 0 means not started.
    virtual void setTaskCountDownStartTime(const std::string& task, int64_t seconds);
    virtual int64_t getTaskCountDownStartTime(const std::string& task);

    // The player state's values, committed at once where they change.
    // The level of the experience (TbGameStateManager::getLevelByExp).
    virtual int getPlayerLevel();
    // Sets the maximum energy to the level's "maxEnergy" plus the skills' bonus and refills the energy
    // up to it (energy above it stays), then reports the analytics event "Level Up". Without the level's
    // "maxEnergy" neither is changed (reported).
    virtual void handleLevelUp();
    virtual int getPlayerExp();
    // Nothing at the maximum level. Otherwise adds the experience, stopping at the last level's
    // "totalExp", runs handleLevelUp once when the level rises (however many levels it jumps), and posts
    // kGameSaveManagerExpDidChange.
    virtual void addPlayerExp(int amount);
    virtual int getEnergy();
    virtual void setEnergy(int energy);
    virtual void addEnergy(int energy);
    // False and no change when the energy is below n.
    virtual bool spendEnergy(int energy);
    virtual int getMaxEnergy();
    virtual void setMaxEnergy(int maxEnergy);
    virtual int getGamePoint();
    // Both post kGameSaveManagerGamePointDidChange. Spending does not check the balance: callers compare
    // with getGamePoint first.
    virtual void addGamePoint(int gamePoint);
    virtual void spendGamePoint(int gamePoint);

    // Reports the analytics event "Tutorial Step Finished", then writes true. "finishedTutorial" marks the
    // end of the whole first-run tutorial.
    virtual void setFinishedTutorialStep(const std::string& tutorial);
    virtual bool getFinishedTutorialStep(const std::string& tutorial);
    // The last tutorial finished; empty until one is.
    virtual void setCurTutorialStep(const std::string& name);
    virtual std::string getCurTutorialStep();

    // Version of the save's content; 0 for a new save.
    virtual int getGameSaveVersion();
    virtual void setGameSaveVersion(int version);
    // Sets up the player state of a new save once: experience 0, level 1's maximum energy as energy and
    // maximum, level 1's game-point reward. Without both level-1 values it changes nothing and leaves the
    // version as it is, so that a later start with the level data upgrades. Always false.
    virtual bool gameSaveUpdate();
    // 1, the version this code writes.
    virtual int getLastGameSaveVersion();

    // Copies of the knowledge fragment received; above 0 means it is owned.
    virtual void setKnowledgeFragmentUnlockedCount(const std::string& fragment, int count);
    virtual int getKnowledgeFragmentUnlockedCount(const std::string& fragment);
    virtual void setIsSkillUnlockAnimShowed(const std::string& skill, bool showed);
    virtual bool getIsSkillUnlockAnimShowed(const std::string& skill);
    // 0 not completed, 1 completed and not yet seen, 2 seen.
    virtual void setKnowledgeIsNew(const std::string& knowledge, int state);
    virtual int getKnowledgeIsNew(const std::string& knowledge);
    // 0 not announced, 1 newly unlocked and not yet seen, 2 seen.
    virtual void setSkillIsNew(const std::string& skill, int state);
    virtual int getSkillIsNew(const std::string& skill);
    // Keyed by the knowledge ID; an integer is written and read as a boolean.
    virtual void setHasNewKnowledgeFragment(const std::string& knowledge, int hasNew);
    virtual bool getHasNewKnowledgeFragment(const std::string& knowledge);
    // The notify dots of the loot-box, skill and knowledge buttons.
    virtual void setShouldShowLootboxMenuNotification(bool show);
    virtual bool getShouldShowLootboxMenuNotification();
    virtual void setShouldShowNewSkillNotification(bool show);
    virtual bool getShouldShowNewSkillNotification();
    virtual void setShouldShowNewKnowledgeNotification(bool show);
    virtual bool getShouldShowNewKnowledgeNotification();

    // Loot-box slots are numbered 1 to kLootBoxSlotCount. The first free slot (empty box ID), -1 when
    // every slot holds a box.
    virtual int getLootBoxEmptySlot();
    virtual void setLootBoxIDForSlot(int slot, const std::string& box);
    virtual std::string getLootBoxIDForSlot(int slot);
    // When the slot's box can be opened, trusted seconds; -1 while its unlock has not started.
    virtual void setLootBoxSlotCountDownEndTime(int slot, int64_t seconds);
    virtual int64_t getLootBoxSlotCountDownEndTime(int slot);
    // The accumulated bonus of the Rare (2) and SuperRare (3) draws.
    virtual int getFragmentRarityBonus(int rarity);
    virtual void setFragmentRarityBonus(int rarity, int bonus);
    virtual void addFragmentRarityBonus(int rarity, int bonus);
    virtual void increaseDialogueShowedCount(const std::string& dialogue);
    virtual void setDialogueShowedCount(const std::string& dialogue, int count);
    virtual int getDialogueShowedCount(const std::string& dialogue);
    // Per number of invited friends.
    virtual void setIsInviteFriendRewardClaimed(int friendCount, bool claimed);
    virtual bool getIsInviteFriendRewardClaimed(int friendCount);
    virtual void setIsSceneCollectionItemUnlocked(const std::string& scene, const std::string& item,
                                                  bool unlocked);
    virtual bool getIsSceneCollectionItemUnlocked(const std::string& scene, const std::string& item);

    bool getIsChallengeModeTutorialVideoWatched();

  protected:
    // Typed writes through setLocalSave.
    void saveInt(const std::string& key, int value);
    void saveBool(const std::string& key, bool value);
    void saveString(const std::string& key, const std::string& value);
    void saveSeconds(const std::string& key, int64_t seconds);
    // Typed reads of the save dictionary with a default.
    int loadInt(const std::string& key, int def);
    bool loadBool(const std::string& key, bool def);
    std::string loadString(const std::string& key, const std::string& def);
    int64_t loadSeconds(const std::string& key, int64_t def);
};

// The rules of the save, apart from the store.

// floor((now - initTime) / 86400), within the int range; and (now - initTime) in whole seconds, toward
// zero.
int tbPlayedGameDay(double now, double initTime);
int64_t tbPlayedGameTime(double now, double initTime);
// A stored number of seconds as whole seconds, clamped to +-TbGameSaveManager::kMaxSavedSeconds; def
// when it is not a finite number.
int64_t tbSecondsFromStored(double stored, int64_t def);
// The progress of a score from the previous star's threshold to the star's: (score - previous) /
// (threshold - previous) held to [0, 1]; with equal thresholds 1 from the threshold on, else 0.
float tbSceneStarProgress(int score, int previous, int threshold);
