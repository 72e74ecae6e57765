/*
 * Builds the suggestion cards of a chapter from the design data and the saved progress.
 * buildNextStepList walks the activated tasks first and the scenes after them, and hands each open
 * step to append, which packs it into a map and has objectWithUserInfo turn that map into a card.
 * The getters serve the fields that initWithUserInfo copied, so a card is a snapshot: later
 * progress shows only once the list is built again.
 */
#include "game/hiddenobject/TbNextStepObject.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "engine/ref_ptr.h"
#include "foundation/AutoClassManager.h"
#include "foundation/QfMapKit.h"
#include "foundation/QfValue.h"
#include "foundation/QfVectorKit.h"
#include "game/core/TbGameSaveManager.h"
#include "game/core/TbGameStateManager.h"
#include "game/core/TbGameStateManagerSupport.h"
#include "game/hiddenobject/TbHiddenGameObject.h"
#include "game/tasks/TbTaskManager.h"

const char* const TbNextStepObject::kStepTypeKey = "stepType";
const char* const TbNextStepObject::kThumbKey = "thumb";
const char* const TbNextStepObject::kTipsKey = "tips";
const char* const TbNextStepObject::kSceneNameKey = "sceneName";
const char* const TbNextStepObject::kDefaultThumbnail = "empty.png";
const char* const TbNextStepObject::kDefaultTips = "DEFAULT_NEXT_STEP_TIPS";
const char* const TbNextStepObject::kTaskBgFileName = "next_step_identify.webp";
const char* const TbNextStepObject::kFindBgFileName = "next_step_findTools.webp";

namespace {
// The saved state that takes a task off the list; a task in any other state still gets a card.
constexpr int kTaskCompleted = 2;

// If the map or the card cannot be created, the list stays as it was and the caller is not told.
void append(QfVector* list, int type, const std::string& thumb, const std::string& tips,
            const std::string& scene) {
    QfMap* info = QfMap::create();
    if (!info) return;
    info->insert(TbNextStepObject::kStepTypeKey, QfValue::create(type));
    info->insert(TbNextStepObject::kThumbKey, QfValue::create(thumb));
    info->insert(TbNextStepObject::kTipsKey, QfValue::create(tips));
    if (type == TbNextStepObject::kStepKeyObject)
        info->insert(TbNextStepObject::kSceneNameKey, QfValue::create(scene));
    if (TbNextStepObject* step = TbNextStepObject::objectWithUserInfo(info)) list->pushBack(step);
}

// The key-object records of a scene by numeric ID: the table's own order is a hash order, and the cards
// should not change places between showings.
std::vector<QfMap*> keyObjectRecords(QfMap* sceneRecord, const std::string& scene) {
    // A record without an ID counts as 0 and so comes before those with positive IDs; entries that
    // are not maps are dropped.
    std::vector<std::pair<int, QfMap*>> ordered;
    if (QfMap* keyObjects = tbdata::mapField(sceneRecord, "KeyObjectList", "scene " + scene))
        for (const auto& entry : *keyObjects)
            if (QfMap* record = tbdata::asMap(entry.second))
                ordered.emplace_back(QfMapKit::getInt(record, "ID", 0), record);
    // Compares numbers, so IDs 12, 3 and 7 come out as 3, 7, 12, where text order would put 12
    // first. Records with equal IDs keep the order the table gave them.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<QfMap*> records;
    for (const auto& entry : ordered) records.push_back(entry.second);
    return records;
}
}  // namespace

TbNextStepObject* TbNextStepObject::objectWithUserInfo(QfMap* map) {
    if (!map) return nullptr;
    auto* step = new (std::nothrow) TbNextStepObject();
    if (!step) return nullptr;
    if (!step->initWithUserInfo(map)) {
        delete step;
        return nullptr;
    }
    step->autorelease();
    return step;
}

bool TbNextStepObject::initWithUserInfo(QfMap* map) {
    if (!map) return false;
    // Each field's present value is passed as its own fallback, so the initialisers in the class
    // serve as the defaults.
    _stepType = tbdata::intField(map, kStepTypeKey, _stepType, "next step");
    _thumbFileName = tbdata::textField(map, kThumbKey, _thumbFileName, "next step");
    _tips = tbdata::textField(map, kTipsKey, _tips, "next step");
    if (_stepType == kStepKeyObject)
        _sceneName = tbdata::textField(map, kSceneNameKey, _sceneName, "next step");
    return true;
}

int TbNextStepObject::getStepType() {
    return _stepType;
}

std::string TbNextStepObject::getThumbFileName() {
    return _thumbFileName;
}

std::string TbNextStepObject::getTips() {
    return _tips;
}

std::string TbNextStepObject::getSceneName() {
    return _sceneName;
}

std::string TbNextStepObject::getBgFileName() {
    return _stepType == kStepTask ? kTaskBgFileName : kFindBgFileName;
}

void TbNextStepObject::buildNextStepList(const std::string& chapterID, QfVector* list) {
    if (!list) return;
    // Emptied before the managers are checked, so that without them the caller gets an empty list
    // and not the cards of the last showing.
    list->clear();
    TbGameStateManager* data = TbGameStateManager::sharedGameStateManager();
    TbGameSaveManager* save = TbGameSaveManager::sharedManager();
    if (!data || !save) return;

    if (QfVector* tasks = TbTaskManager::sharedManager()->getChapterActivatedTaskList(chapterID)) {
        for (size_t i = 0; i < tasks->size(); ++i) {
            const std::string task = QfVectorKit::getString(tasks, static_cast<int>(i), std::string());
            if (task.empty() || save->getTaskState(task) == kTaskCompleted) continue;
            append(list, kStepTask, data->getTaskThumbnail(task), data->getTaskNextStepTips(task), "");
        }
    }

    std::string firstScene;
    QfMap* scenes = data->getChapterSceneList(chapterID);
    for (int position = 1; scenes && position <= kScenePositions; ++position) {
        const std::string scene =
            tbdata::textField(scenes, std::to_string(position).c_str(), "", "chapter " + chapterID);
        // A gap in the positions does not end the search: with scenes at 1 and 3 only, both are
        // read.
        if (scene.empty()) continue;
        QfMap* record = data->getSceneData(scene);
        if (!record) continue;
        // Set only after the record was found: if position 1 names a scene without data and
        // position 2 one with data, the default card shows the scene of position 2.
        if (firstScene.empty()) firstScene = scene;
        for (QfMap* objectRecord : keyObjectRecords(record, scene)) {
            // Built as the round builds it, so that the ID is the one the round saves when found.
            engine::RefPtr<TbHiddenGameObject> object(TbHiddenGameObject::objectWithUserInfo(objectRecord));
            if (!object || !object->getShouldShowKeyObj()) continue;
            // Found objects are looked up by scene and ID together, so the scene passed here must
            // be the one the record came from.
            if (save->getSceneKeyObjectUnlocked(scene, object->getID())) continue;
            append(list, kStepKeyObject, data->getSceneThumbnail(scene), object->getNextStepTips(), scene);
        }
    }

    if (list->empty()) append(list, kStepDefault, data->getSceneThumbnail(firstScene), kDefaultTips, "");
}
