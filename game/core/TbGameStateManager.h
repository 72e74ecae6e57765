#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>

#include "engine/ref_ptr.h"
#include "foundation/QfMap.h"
#include "foundation/QfVector.h"
#include "framework/GameStateManager.h"

// The counts of a chapter's main story ("MainStoryData"): its key objects that can be built, its tasks,
// and how many of each the save has found or completed.
struct TbChapterProgress {
    int totalKeyObject = 0;
    int unlockedKeyObject = 0;
    int totalTask = 0;
    int finishedTask = 0;
    // Nothing left to find or complete (also when the main story is empty).
    bool finished() const { return unlockedKeyObject >= totalKeyObject && finishedTask >= totalTask; }
};

// The game's design data: chapters, scenes, tasks, dialogues, characters, levels, knowledge, skills,
// mummification tasks and loot boxes, read from the property lists among the resources (a downloaded
// package's copy laid over each) on first need and kept for the life of the process.
//
// It is the game's player state too: registered under "GameStateManager" in the class registry, it is
// what GameStateManager::sharedManager() makes.
//
// Results that are objects belong to the caches: callers neither retain nor release them, and treat them
// as read-only. Data that is missing or of the wrong kind gives the documented default, reported through
// TbCommon::showErrorAlertPopup. Rendering thread only.
class TbGameStateManager : public GameStateManager {
  public:
    // Posted to the next frame's drain, sender the manager: by setEnergy with {"oldEnergy": int,
    // "newEnergy": int}, by setMaxEnergy without user info. The top bar observes it.
    static const char* const kGameSaveManagerEnergyDidChange;  // "kGameSaveManagerEnergyDidChange"
    // Seconds of trusted time per recovered energy unit.
    static constexpr double kEnergyRecoverInterval = 120.0;

    static const char* getClassName() { return GameStateManager::getClassName(); }
    static TbGameStateManager* createInstance() { return qfCreateInstance<TbGameStateManager>(); }
    // The shared player state when it is this class; null when the base (or no manager) was made.
    static TbGameStateManager* sharedGameStateManager();

    TbGameStateManager();
    ~TbGameStateManager() override;

    // The base's profile migration; true.
    bool init() override;

    // ---- The player state's rules ----
    // The number of level records "1" to "N" without a gap; 0 without the level file. Other records are
    // reported once and are no levels.
    int getMaxLevel() override;
    // Nothing at all when the energy is already that value; otherwise the base's store, then
    // kGameSaveManagerEnergyDidChange. Every change of energy (spending, recovery, rewards) comes here.
    void setEnergy(int energy, bool commitNow) override;
    // The base's store, then kGameSaveManagerEnergyDidChange, also when the value stays.
    void setMaxEnergy(int maxEnergy) override;
    // kEnergyRecoverInterval.
    double getEnergyRecoverInterval() override;

    // ---- Chapters ----
    // The chapter IDs in play order ("chapterList" of "ChapterList.plist"), or null.
    virtual QfVector* getChapterList();
    // The chapter's file name from "ChapterFiles"; empty when it has none.
    virtual std::string getChapterFileName(const std::string& chapter);
    // The ID at a position of the chapter list, from 0; empty out of range.
    virtual std::string getChapterIDWithIndex(int index);
    virtual QfMap* getChapterDataWithIndex(int index);
    // The chapter file's root dictionary, loaded and merged into the scene, task, dialogue and knowledge
    // tables on first use; null when it cannot be read (tried again next time).
    virtual QfMap* getChapterDataWithChapterID(const std::string& chapter);
    // "SceneList": position ("1".."6") to scene ID.
    virtual QfMap* getChapterSceneList(const std::string& chapter);
    // "MainStoryData": {"tasks": [...], "scenes": [...]}.
    virtual QfMap* getChapterMainStoryData(const std::string& chapter);
    // A new autoreleased {"totalKeyObject", "unlokcedKeyObject", "totalTask", "finishedTask"} of integers,
    // counted over "MainStoryData". Builds one hidden object per key object of each scene, so it costs
    // node allocations per call: not for per-frame use.
    virtual QfMap* getChapterFinishedProgress(const std::string& chapter);
    // Every main-story key object found and every main-story task completed.
    virtual bool getChapterFinished(const std::string& chapter);
    virtual bool getChapterPrerequisiteFulfilled(const std::string& chapter);
    // The translation of "ChapterName"; empty for a chapter that cannot be loaded.
    virtual std::string getChapterDisplayName(const std::string& chapter);
    // "ThumbnailName", "empty.png" by default; empty for a chapter that cannot be loaded.
    virtual std::string getChapterThumbnailName(const std::string& chapter);
    virtual QfVector* getChapterKnowledgeList(const std::string& chapter);
    // The chapter selection's figures, a new autoreleased dictionary of integers: "totalStar" (always 12),
    // "unlokcedStar" (stars earned in its scenes), "totalTask" and "finishedTask" (non-empty IDs of
    // "TaskList", and those completed), "totalKnowledge" and "finishedKnowledge" (non-empty IDs of
    // "KnowledgeList", and those whose every fragment is owned).
    virtual QfMap* getChapterTotalProgress(const std::string& chapter);

    // ---- Tasks and dialogues (of the chapters loaded so far) ----
    virtual QfVector* getDialogueData(const std::string& dialogue);
    // "ChapterStartActios".
    virtual QfVector* getChapterStartActions(const std::string& chapter);
    virtual QfVector* getChapterTaskList(const std::string& chapter);
    virtual QfMap* getTaskData(const std::string& task);
    virtual std::string getTaskThumbnail(const std::string& task);
    virtual int getTaskRequireStar(const std::string& task);
    virtual QfVector* getTaskPrerequisite(const std::string& task);
    // True also for an unknown task.
    virtual bool getTaskIsOneOff(const std::string& task);
    virtual QfMap* getTaskReward(const std::string& task);
    virtual int getTaskMinEnergyReward(const std::string& task);
    virtual int getTaskMaxEnergyReward(const std::string& task);
    // Game points that end a countdown task at once, by the seconds left: 20 below 1860 (0 and negative
    // included), 30 below 3660, 50 below 7260, 75 below 14460, 100 below 21660, and 0 from 21660 on.
    virtual int getTaskCountDownGamePointCost(int64_t seconds);
    virtual std::string getTaskNextStepTips(const std::string& task);

    // ---- Scenes (of the chapters loaded so far) ----
    virtual QfMap* getSceneData(const std::string& scene);
    // The threshold of star index 0..2; -2 when missing or unreadable.
    virtual int getSceneStarRequireScore(const std::string& scene, int star);
    // The translation of "sceneName"; empty for an unknown scene.
    virtual std::string getSceneDisplayName(const std::string& scene);
    // "empty.png" also for an unknown scene.
    virtual std::string getSceneThumbnail(const std::string& scene);
    virtual int getSceneEnergyRequirement(const std::string& scene);
    virtual bool getSceneIsChallengeMode(const std::string& scene);
    virtual bool getScenePrerequisiteFulfilled(const std::string& scene);
    virtual QfMap* getSceneKeyObjectMap(const std::string& scene);
    virtual int getSceneUnlockCost(const std::string& scene);
    // The box of "LootBoxData" for "Lv1".."Lv3"; empty when not found.
    virtual std::string getChallengeSceneLootBoxID(const std::string& scene, const std::string& level);

    // ---- Texts ----
    // The key's translation with its [LOCAL:key] tags replaced by their translations, one level deep;
    // cached per key until clearCachedLocalizationDict (an empty expansion is not cached).
    virtual std::string praseLocalizedString(const std::string& key);
    // Called when the language changes.
    virtual void clearCachedLocalizationDict();

    // ---- Characters ("CharacterData.plist") ----
    virtual QfMap* getCharacterDict(const std::string& character);
    virtual std::string getCharacterName(const std::string& character);
    virtual std::string getCharacterImage(const std::string& character);

    // ---- Levels ("PlayerInfoData.plist", read once) ----
    // Never null: an empty dictionary when the file or its "LevelData" is missing.
    virtual QfMap* getCachedPlayerLevelDataDict();
    // The record under the decimal text of level ("1", never "01"), or null.
    virtual QfMap* getLevelData(int level);
    // The record's values; -2 when the level or the value is missing or unreadable.
    virtual int getLevelTotalExp(int level);
    virtual int getLevelMaxEnergy(int level);
    virtual int getLevelMaxComboCount(int level);
    virtual int getLevelMaxHintsCount(int level);
    virtual int getLevelScoreMultiplier(int level);
    virtual int getLevelGamePointReward(int level);
    // Level arithmetic. The level of an amount of experience: the first level L from 1 on whose next
    // record's "totalExp" lies above exp; the maximum level when none does; 0 without level records.
    virtual int getLevelByExp(int exp);
    // Experience within its level: exp itself at level 1 and at the maximum level, exp minus the level's
    // "totalExp" in between; -2 without level records.
    virtual int getCurrentExp(int exp);
    // Experience the level spans: the next level's "totalExp" minus this one's; the level's own
    // "totalExp" at the maximum level. -2 when a "totalExp" it needs is missing.
    virtual int getCurrentExpRequirement(int level);

    // ---- Knowledge, mummification tasks, loot boxes ----
    // The knowledge table: the file's "KnowledgeData" with the loaded chapters' "KnowledgeData" over it.
    // A chapter's entry replaces the file's entry of the same ID whether the chapter loads before the
    // table or after it (chapters loaded early wait for the table); of two chapters, the later one wins.
    virtual QfMap* getKnowledgeData(const std::string& knowledge);
    virtual QfVector* getKnowledgeList();
    virtual QfMap* getKnowledgeFragmentData(const std::string& fragment);
    virtual std::string getKnowledgeFragmentIcon(const std::string& fragment);
    // Read once; its "TaskData" joins the task table. Never null.
    virtual QfMap* getCachedMummificationDataDict();
    virtual QfVector* getMummificationTaskList();
    virtual QfMap* getCachedLootBoxData();
    virtual QfMap* getLootBoxData(const std::string& box);
    virtual QfVector* getLootBoxFixedItemList(const std::string& box);
    virtual QfMap* getLootBoxAllRarityData(const std::string& box);
    virtual int getLootBoxRequiredTime(const std::string& box);
    // "maxRareBonus" for rarity 2, "maxSuperRareBonus" for 3, 0 otherwise.
    virtual int getLootBoxMaxBonus(const std::string& box, int rarity);
    virtual std::string getLootBoxIcon(const std::string& box);
    virtual std::string getLootBoxOpenAnimCCB(const std::string& box);
    virtual std::string getLootBoxBaseFile(const std::string& box);
    virtual std::string getLootBoxCoverFile(const std::string& box);
    virtual std::string getLootBoxCollectedSfx(const std::string& box);
    // Game points that end a waiting time at once: 20 up to 1800 seconds, 30 up to 3600, 50 up to 7200,
    // 75 up to 14400, 100 up to 21600, 125 up to 28800; 0 for 0 or less and above 28800.
    virtual int getTimeToGamePointCost(int64_t seconds);

    // ---- Skills ----
    virtual QfVector* getSkillList();
    virtual QfMap* getSkillData(const std::string& skill);
    virtual std::string getSkillDesc(const std::string& skill);
    virtual std::string getSkillName(const std::string& skill);
    virtual std::string getSkillIconFile(const std::string& skill);
    virtual QfMap* getSkillInfo(const std::string& skill);
    virtual QfMap* getSkillPrerequisite(const std::string& skill);

    // ---- Music ----
    // Plays the next of the three background pieces, "bgm_1_play", "bgm_2_play", "bgm_3_play", then
    // "bgm_1_play" again; the first call plays the first.
    virtual void playNextBGM();

    // ---- Preloading ----
    // Queues the images of the scene's objects and obstacles, and the "hiddenObject" group of
    // "Preload.plist", under the group "hiddenObject". Nothing for an unknown scene or an empty list.
    static void preloadHiddenObjectAssets(const std::string& scene);

  private:
    TbChapterProgress countChapterProgress(const std::string& chapter);
    // The chapter's root dictionary, already loaded; null otherwise (no load, no report).
    QfMap* loadedChapter(const std::string& chapter) const;
    // Reads "ChapterList.plist" until it has been found; false while it is missing.
    bool loadChapterList();
    void mergeChapter(const std::string& chapter, QfMap* data);
    // Chapter knowledge entries into the knowledge table, or kept until it loads.
    void mergeChapterKnowledge(QfMap* entries);
    // The root of "KnowledgeData.plist", reported when missing.
    QfMap* knowledgeFile();
    bool loadKnowledgeTable();
    QfMap* skillRecord(const std::string& skill);
    QfMap* lootBoxRecord(const std::string& box);

    engine::RefPtr<QfVector> _chapterList;
    QfMap _chapterCache;
    QfMap _taskTable;
    QfMap _dialogueTable;
    engine::RefPtr<QfMap> _chapterFiles;
    QfMap _sceneTable;
    std::unordered_map<std::string, std::string> _localizationCache;
    engine::RefPtr<QfMap> _characterTable;
    engine::RefPtr<QfMap> _levelTable;
    engine::RefPtr<QfMap> _knowledgeTable;
    // Knowledge records of chapters loaded before the knowledge table, merged when it loads.
    QfMap _pendingKnowledge;
    engine::RefPtr<QfVector> _knowledgeList;
    engine::RefPtr<QfMap> _fragmentTable;
    engine::RefPtr<QfMap> _mummificationData;
    engine::RefPtr<QfMap> _lootBoxTable;
    engine::RefPtr<QfVector> _skillList;
    engine::RefPtr<QfMap> _skillTable;
    // The piece playNextBGM played last, 1 to 3; 0 before the first.
    int _bgmCounter = 0;
    // getMaxLevel's count of the level table, which is read once; -1 until counted.
    int _maxLevel = -1;
};

// Appends the non-empty "fileName" of every record that a dictionary (its values) or an array (its
// elements) holds, as text values; nothing when either argument is null or the object is neither.
void addImgFilesToPreloadList(QfVector* vector, engine::Ref* object);

// The expansion rule of praseLocalizedString over an already translated text: each "[LOCAL:key]" becomes
// translate(key); another two-field tag "[X:y]" disappears; a piece whose tag lacks exactly one colon is
// dropped up to the next "[". Only the text after the tag's first "]" and up to a second one is kept.
std::string expandLocalTags(const std::string& text,
                            const std::function<std::string(const std::string&)>& translate);
