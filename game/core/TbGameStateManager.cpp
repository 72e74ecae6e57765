// The class, chapters, tasks, dialogues, scenes, text expansion and scene preloading. The other data files
// are read in TbGameStateManagerData.cpp.
#include "game/core/TbGameStateManager.h"

#include "engine/ref_ptr.h"
#include "foundation/Localization.h"
#include "foundation/PlistManager.h"
#include "foundation/QfMapKit.h"
#include "foundation/QfStringKit.h"
#include "foundation/QfValue.h"
#include "foundation/QfVectorKit.h"
#include "framework/QfPreloadManager.h"
#include "game/core/TbGameSaveManager.h"
#include "game/core/TbGameStateManagerSupport.h"
#include "game/hiddenobject/TbHiddenGameObject.h"

using tbdata::asMap;
using tbdata::asVector;
using tbdata::boolField;
using tbdata::intField;
using tbdata::mapField;
using tbdata::report;
using tbdata::textField;
using tbdata::vectorField;

namespace {

// Answers questions about chapters, tasks, dialogues and scenes from property lists that are read
// on first need. A chapter getter goes through getChapterDataWithChapterID, which finds the file
// name in the chapter list, reads the file, caches its root and merges its entries into the shared
// dialogue, scene, task and knowledge tables. Task, dialogue and scene getters only look into
// those tables, so the chapter has to be loaded before its records can be found. Progress and
// prerequisite checks join this data with the states kept by TbGameSaveManager. Text expansion has
// its own cache, and preloading turns a scene's record into a queue of image names.
const char* const kChapterListPlist = "ChapterList.plist";
const char* const kPreloadPlist = "Preload.plist";
// Used twice in preloadHiddenObjectAssets: as the key of the extra list in the preload plist and
// as the group the files are queued under.
const char* const kHiddenObjectGroup = "hiddenObject";
const char* const kEmptyImage = "empty.png";
// Compared for equality with the saved state, so a task in another state counts as not completed.
const int kTaskCompleted = 2;

// The owner helpers build the label that the field readers receive along with the record, so that
// a report can say which chapter, scene or task it concerns.
std::string chapterOwner(const std::string& chapter) {
    return "chapter " + chapter;
}
std::string sceneOwner(const std::string& scene) {
    return "scene " + scene;
}
std::string taskOwner(const std::string& task) {
    return "task " + task;
}

// Without a localization manager the key itself is the result, so the caller still has a text to
// show. Also handed to expandLocalTags as the translator of nested keys.
std::string translate(const std::string& key) {
    Localization* localization = Localization::sharedManager();
    return localization ? localization->localizedString(key) : key;
}

// The 0 returned without a save manager differs from kTaskCompleted, so nothing counts as
// completed then.
int taskState(const std::string& task) {
    TbGameSaveManager* save = TbGameSaveManager::sharedManager();
    return save ? save->getTaskState(task) : 0;
}

}  // namespace

// Construction

TbGameStateManager* TbGameStateManager::sharedGameStateManager() {
    return dynamic_cast<TbGameStateManager*>(GameStateManager::sharedManager());
}

TbGameStateManager::TbGameStateManager() = default;
TbGameStateManager::~TbGameStateManager() = default;

bool TbGameStateManager::init() {
    GameStateManager::init();
    return true;
}

// Chapters

bool TbGameStateManager::loadChapterList() {
    // Both parts must be present to skip the reading. If one is missing from the file, the next
    // call reads again, and only the missing part is filled in; a list already handed out is not
    // replaced.
    if (_chapterList && _chapterFiles) return true;
    QfMap* root = tbdata::readPlist(kChapterListPlist);
    if (!root) return false;
    if (!_chapterList) _chapterList.reset(asVector(root->at("chapterList")));
    if (!_chapterFiles) _chapterFiles.reset(asMap(root->at("ChapterFiles")));
    // True means that the file was read, not that both entries were in it. Callers therefore test
    // the member they need afterwards.
    return true;
}

QfVector* TbGameStateManager::getChapterList() {
    if (!_chapterList) {
        // The two reports tell a missing file from a file without a usable "chapterList".
        if (!loadChapterList())
            report("[TbGameStateManager] ChapterList.plist Not Found");
        else if (!_chapterList)
            report("[TbGameStateManager] chapterList in ChapterList.plist Not Found");
    }
    return _chapterList.get();
}

std::string TbGameStateManager::getChapterFileName(const std::string& chapter) {
    if (!_chapterFiles) loadChapterList();
    if (!_chapterFiles) {
        report("[TbGameStateManager] ChapterFiles in ChapterList.plist Not Found");
        return std::string();
    }
    return textField(_chapterFiles.get(), chapter.c_str(), std::string(), "ChapterFiles");
}

std::string TbGameStateManager::getChapterIDWithIndex(int index) {
    QfVector* list = getChapterList();
    // The sign is tested before the cast, because a negative index would become a huge size_t.
    // With three chapters, 0 to 2 pass and 3 gives an empty ID.
    if (!list || index < 0 || static_cast<size_t>(index) >= list->size()) return std::string();
    return QfVectorKit::getString(list, index, std::string());
}

QfMap* TbGameStateManager::getChapterDataWithIndex(int index) {
    const std::string chapter = getChapterIDWithIndex(index);
    // Covers an index out of range, a missing list and an empty entry in the list alike.
    if (chapter.empty()) {
        report("[TbGameStateManager] Chapter Data Not found (index) : %d", index);
        return nullptr;
    }
    return getChapterDataWithChapterID(chapter);
}

QfMap* TbGameStateManager::loadedChapter(const std::string& chapter) const {
    return asMap(_chapterCache.at(chapter));
}

// The first successful call for a chapter has a side effect that other getters depend on: its
// scenes, tasks, dialogues and knowledge enter the shared tables. Later calls stop at the cache,
// so the merge is not repeated. A failed read leaves no cache entry.
QfMap* TbGameStateManager::getChapterDataWithChapterID(const std::string& chapter) {
    if (QfMap* cached = loadedChapter(chapter)) return cached;
    const std::string file = getChapterFileName(chapter);
    QfMap* data = file.empty() ? nullptr : tbdata::readPlist(file.c_str());
    if (!data) {
        report("[TbGameStateManager] Chapter Data Not Found (%s)", chapter.c_str());
        return nullptr;
    }
    _chapterCache.insert(chapter, data);
    mergeChapter(chapter, data);
    return data;
}

// Each section is checked for its own kind: a dialogue must be an array, a scene or a task a
// dictionary. Knowledge takes a separate path because its table may not be loaded yet.
void TbGameStateManager::mergeChapter(const std::string& chapter, QfMap* data) {
    const std::string owner = chapterOwner(chapter);
    const std::string badEntry = "[TbGameStateManager] " + owner;
    tbdata::mergeEntries(_dialogueTable, mapField(data, "DialogueData", owner), tbdata::EntryKind::Vector,
                         (badEntry + ": dialogue %s is not an array").c_str());
    tbdata::mergeEntries(_sceneTable, mapField(data, "SceneData", owner), tbdata::EntryKind::Map,
                         (badEntry + ": scene %s is not a dictionary").c_str());
    tbdata::mergeEntries(_taskTable, mapField(data, "TaskData", owner), tbdata::EntryKind::Map,
                         (badEntry + ": task %s is not a dictionary").c_str());
    mergeChapterKnowledge(mapField(data, "KnowledgeData", owner));
}

QfMap* TbGameStateManager::getChapterSceneList(const std::string& chapter) {
    return mapField(getChapterDataWithChapterID(chapter), "SceneList", chapterOwner(chapter));
}

QfMap* TbGameStateManager::getChapterMainStoryData(const std::string& chapter) {
    return mapField(getChapterDataWithChapterID(chapter), "MainStoryData", chapterOwner(chapter));
}

// Counts from scratch on each call and keeps nothing, so the result follows the save at once.
// Totals come from the design data and are counted even without a save manager; the finished and
// unlocked counts then stay 0. Empty IDs are skipped: tasks "t1", "" and "t2" with only "t1" in
// state 2 give totalTask 2 and finishedTask 1.
TbChapterProgress TbGameStateManager::countChapterProgress(const std::string& chapter) {
    TbChapterProgress progress;
    // Has to come before the scene loop: loading the chapter puts its scenes into the table that
    // getSceneData reads below.
    QfMap* story = getChapterMainStoryData(chapter);
    const std::string owner = chapterOwner(chapter) + " MainStoryData";
    if (QfVector* tasks = vectorField(story, "tasks", owner)) {
        for (size_t i = 0; i < tasks->size(); ++i) {
            const std::string task = QfVectorKit::getString(tasks, static_cast<int>(i), std::string());
            if (task.empty()) continue;
            ++progress.totalTask;
            if (taskState(task) == kTaskCompleted) ++progress.finishedTask;
        }
    }
    QfVector* scenes = vectorField(story, "scenes", owner);
    if (!scenes) return progress;
    TbGameSaveManager* save = TbGameSaveManager::sharedManager();
    for (size_t i = 0; i < scenes->size(); ++i) {
        const std::string scene = QfVectorKit::getString(scenes, static_cast<int>(i), std::string());
        if (scene.empty()) continue;
        QfMap* keyObjects = mapField(getSceneData(scene), "KeyObjectList", sceneOwner(scene));
        // A scene that is unknown or has no key objects adds nothing to either count.
        if (!keyObjects) continue;
        for (const auto& item : *keyObjects) {
            // Only an object the round could show counts, and its ID is the one the round saves when
            // it is found: both come from building it.
            TbHiddenGameObject* object = TbHiddenGameObject::objectWithUserInfo(asMap(item.second));
            if (!object) continue;
            ++progress.totalKeyObject;
            if (save && save->getSceneKeyObjectUnlocked(scene, object->getID())) ++progress.unlockedKeyObject;
        }
    }
    return progress;
}

// The same count as getChapterFinished uses, boxed for callers that take a dictionary.
QfMap* TbGameStateManager::getChapterFinishedProgress(const std::string& chapter) {
    const TbChapterProgress progress = countChapterProgress(chapter);
    QfMap* result = QfMap::create();
    if (!result) return nullptr;
    result->insert("totalKeyObject", QfValue::create(progress.totalKeyObject));
    // The key's spelling is part of the result's contract; readers must use the same letters.
    result->insert("unlokcedKeyObject", QfValue::create(progress.unlockedKeyObject));
    result->insert("totalTask", QfValue::create(progress.totalTask));
    result->insert("finishedTask", QfValue::create(progress.finishedTask));
    return result;
}

// Costs a full recount, including building the key objects. With 5 of 5 objects found but 2 of 3
// tasks completed it is false.
bool TbGameStateManager::getChapterFinished(const std::string& chapter) {
    return countChapterProgress(chapter).finished();
}

// The conditions are joined by "and": the first required chapter that is unfinished ends the
// check. An entry that is not a dictionary or has another "cmd" is passed over and does not block,
// unlike in getScenePrerequisiteFulfilled. A chapter without conditions is open, one that cannot
// be loaded is not.
bool TbGameStateManager::getChapterPrerequisiteFulfilled(const std::string& chapter) {
    QfMap* data = getChapterDataWithChapterID(chapter);
    if (!data) return false;
    QfVector* conditions = vectorField(data, "prerequisite", chapterOwner(chapter));
    if (!conditions) return true;
    for (engine::Ref* item : *conditions) {
        QfMap* condition = asMap(item);
        if (!condition || QfMapKit::getString(condition, "cmd") != "ChapterCompleted") continue;
        if (!getChapterFinished(QfMapKit::getString(condition, "chapterID"))) return false;
    }
    return true;
}

std::string TbGameStateManager::getChapterDisplayName(const std::string& chapter) {
    QfMap* data = getChapterDataWithChapterID(chapter);
    // Returns before translate, so a failed load is not turned into a lookup of an empty key.
    if (!data) return std::string();
    return translate(textField(data, "ChapterName", std::string(), chapterOwner(chapter)));
}

std::string TbGameStateManager::getChapterThumbnailName(const std::string& chapter) {
    QfMap* data = getChapterDataWithChapterID(chapter);
    // Keeps the two cases apart: no chapter gives an empty name, a chapter without the field gives
    // the placeholder image.
    if (!data) return std::string();
    return textField(data, "ThumbnailName", kEmptyImage, chapterOwner(chapter));
}

QfVector* TbGameStateManager::getChapterKnowledgeList(const std::string& chapter) {
    return vectorField(getChapterDataWithChapterID(chapter), "KnowledgeList", chapterOwner(chapter));
}

// Tasks and dialogues

QfVector* TbGameStateManager::getDialogueData(const std::string& dialogue) {
    return asVector(_dialogueTable.at(dialogue));
}

QfVector* TbGameStateManager::getChapterStartActions(const std::string& chapter) {
    // The key must match the chapter files letter for letter.
    return vectorField(getChapterDataWithChapterID(chapter), "ChapterStartActios", chapterOwner(chapter));
}

QfVector* TbGameStateManager::getChapterTaskList(const std::string& chapter) {
    return vectorField(getChapterDataWithChapterID(chapter), "TaskList", chapterOwner(chapter));
}

QfMap* TbGameStateManager::getTaskData(const std::string& task) {
    return asMap(_taskTable.at(task));
}

std::string TbGameStateManager::getTaskThumbnail(const std::string& task) {
    return textField(getTaskData(task), "thumbnail", std::string(), taskOwner(task));
}

int TbGameStateManager::getTaskRequireStar(const std::string& task) {
    return intField(getTaskData(task), "requireStar", 0, taskOwner(task));
}

QfVector* TbGameStateManager::getTaskPrerequisite(const std::string& task) {
    return vectorField(getTaskData(task), "prerequisite", taskOwner(task));
}

bool TbGameStateManager::getTaskIsOneOff(const std::string& task) {
    return boolField(getTaskData(task), "oneoff", true, taskOwner(task));
}

QfMap* TbGameStateManager::getTaskReward(const std::string& task) {
    return mapField(getTaskData(task), "reward", taskOwner(task));
}

// The amount sits two levels down, as "reward", then "energy", then "min". The default is 0;
// getTaskMaxEnergyReward reads "max" beside it in the same way.
int TbGameStateManager::getTaskMinEnergyReward(const std::string& task) {
    const std::string owner = taskOwner(task) + " reward";
    return intField(mapField(getTaskReward(task), "energy", owner), "min", 0, owner);
}

int TbGameStateManager::getTaskMaxEnergyReward(const std::string& task) {
    const std::string owner = taskOwner(task) + " reward";
    return intField(mapField(getTaskReward(task), "energy", owner), "max", 0, owner);
}

std::string TbGameStateManager::getTaskNextStepTips(const std::string& task) {
    return textField(getTaskData(task), "nextStepTips", std::string(), taskOwner(task));
}

// Scenes

QfMap* TbGameStateManager::getSceneData(const std::string& scene) {
    return asMap(_sceneTable.at(scene));
}

int TbGameStateManager::getSceneStarRequireScore(const std::string& scene, int star) {
    QfVector* scores = vectorField(getSceneData(scene), "StarRequireScore", sceneOwner(scene));
    // Needed before the cast below, which would turn -1 into a huge index. Stars count from 0, so
    // with scores 100, 200, 300 star 1 gives 200.
    if (star < 0) return -2;
    return tbdata::intElement(scores, static_cast<size_t>(star), -2);
}

std::string TbGameStateManager::getSceneDisplayName(const std::string& scene) {
    QfMap* record = getSceneData(scene);
    if (!record) return std::string();
    return translate(textField(record, "sceneName", std::string(), sceneOwner(scene)));
}

std::string TbGameStateManager::getSceneThumbnail(const std::string& scene) {
    return textField(getSceneData(scene), "thumbnail", kEmptyImage, sceneOwner(scene));
}

int TbGameStateManager::getSceneEnergyRequirement(const std::string& scene) {
    return intField(getSceneData(scene), "energyRequirement", 0, sceneOwner(scene));
}

bool TbGameStateManager::getSceneIsChallengeMode(const std::string& scene) {
    return boolField(getSceneData(scene), "isChallenge", false, sceneOwner(scene));
}

// A scene has one condition, not a list as a chapter has. Without a condition the scene is open;
// an unknown scene, or a "cmd" other than the two handled here, keeps it closed.
bool TbGameStateManager::getScenePrerequisiteFulfilled(const std::string& scene) {
    QfMap* record = getSceneData(scene);
    if (!record) return false;
    QfMap* condition = mapField(record, "prerequisite", sceneOwner(scene));
    if (!condition) return true;
    const std::string command = QfMapKit::getString(condition, "cmd");
    if (command == "taskFinished") {
        const std::string task = QfMapKit::getString(condition, "taskID");
        // A condition without a task ID fails here, without asking the save for an empty ID.
        return !task.empty() && taskState(task) == kTaskCompleted;
    }
    if (command == "ChapterCompleted") return getChapterFinished(QfMapKit::getString(condition, "chapterID"));
    return false;
}

QfMap* TbGameStateManager::getSceneKeyObjectMap(const std::string& scene) {
    return mapField(getSceneData(scene), "KeyObjectList", sceneOwner(scene));
}

int TbGameStateManager::getSceneUnlockCost(const std::string& scene) {
    return intField(getSceneData(scene), "cost", 0, sceneOwner(scene));
}

std::string TbGameStateManager::getChallengeSceneLootBoxID(const std::string& scene,
                                                           const std::string& level) {
    // An empty level is answered quietly, whereas a level that "LootBoxData" does not list is
    // reported below.
    if (level.empty()) return std::string();
    QfMap* boxes = mapField(getSceneData(scene), "LootBoxData", sceneOwner(scene));
    const std::string box =
        textField(boxes, level.c_str(), std::string(), sceneOwner(scene) + " LootBoxData");
    if (box.empty())
        report("[GameStateManager] ChallengeSceneLootBoxID Not Found %s(%s)", scene.c_str(), level.c_str());
    return box;
}

// Texts

std::string expandLocalTags(const std::string& text,
                            const std::function<std::string(const std::string&)>& translateKey) {
    std::string result;
    // Cutting at "[" leaves each tag at the start of its piece. "Find [LOCAL:a] now" gives "Find
    // ", copied as it is, and "LOCAL:a] now", which becomes the translation of "a" followed by "
    // now".
    for (const std::string& piece : QfStringKit::stringSplit(text, "[", true)) {
        if (piece.find(']') == std::string::npos) {
            result += piece;
            continue;
        }
        const std::vector<std::string> parts = QfStringKit::stringSplit(piece, "]", true);
        const std::vector<std::string> fields = QfStringKit::stringSplit(parts[0], ":", true);
        // Skips the text behind the tag too: "[LOCAL:a:b] now" has three fields and adds nothing.
        if (fields.size() != 2) continue;
        // The translation goes straight into the result and is not scanned again, so a tag inside
        // it stays as plain text.
        if (fields[0] == "LOCAL") result += translateKey(fields[1]);
        if (parts.size() >= 2) result += parts[1];
    }
    return result;
}

std::string TbGameStateManager::praseLocalizedString(const std::string& key) {
    if (key.empty()) return std::string();
    auto cached = _localizationCache.find(key);
    // An empty entry counts as a miss, so a key that expanded to nothing is looked up again on the
    // next call.
    if (cached != _localizationCache.end() && !cached->second.empty()) return cached->second;
    std::string expanded = expandLocalTags(translate(key), translate);
    _localizationCache[key] = expanded;
    return expanded;
}

// Entries hold text in the language that was current when they were made, so without this call old
// translations would go on being returned.
void TbGameStateManager::clearCachedLocalizationDict() {
    _localizationCache.clear();
}

// Preloading

void addImgFilesToPreloadList(QfVector* vector, engine::Ref* object) {
    if (!vector || !object) return;
    // False at a null value, which ends the walk.
    auto add = [vector](engine::Ref* record) {
        if (!record) return false;
        const std::string file = QfMapKit::getString(record, "fileName");
        if (!file.empty()) vector->pushBack(QfValue::create(file));
        return true;
    };
    if (QfMap* map = asMap(object)) {
        for (const auto& item : *map)
            if (!add(item.second)) break;
    } else if (QfVector* list = asVector(object)) {
        for (engine::Ref* item : *list)
            if (!add(item)) break;
    }
}

// Static, so it reaches the scene table through the shared manager. The scene's chapter must have
// been loaded before, or there is no record and nothing is queued.
void TbGameStateManager::preloadHiddenObjectAssets(const std::string& scene) {
    TbGameStateManager* manager = sharedGameStateManager();
    QfMap* record = manager ? manager->getSceneData(scene) : nullptr;
    if (!record) return;
    engine::RefPtr<QfVector> files(QfVector::create());
    if (!files) return;
    // All three lists feed the same array, so the scene's images and the common group below go to
    // the preloader in one request.
    addImgFilesToPreloadList(files.get(), record->at("KeyObjectList"));
    addImgFilesToPreloadList(files.get(), record->at("ObjectList"));
    addImgFilesToPreloadList(files.get(), record->at("ObstacleList"));
    QfMap* preload = PlistManager::sharedManager()->getPlistForResource(kPreloadPlist);
    files->pushOther(asVector(QfMapKit::getObject(preload, kHiddenObjectGroup)));
    // Tested after the common group has been added, so a scene without images of its own still
    // queues that group.
    if (files->empty()) return;
    if (QfPreloadManager* preloader = QfPreloadManager::sharedManager())
        preloader->addFilesToPreloadQueue(files.get(), kHiddenObjectGroup);
}
