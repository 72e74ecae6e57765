/*
 * Dresses each object from pictures kept in the shared task object, then builds the closing scenes
 * once the last object is laid. initWithObjectIndex handles the dressing each time an object is
 * prepared. gameComplete marks the current object and either shows the next one or fills a new
 * _endActions list and plays it.
 */
#include "game/tasks/TbSarcophagusMenu.h"

#include "foundation/QfNodeKit.h"
#include "foundation/QfValue.h"
#include "game/tasks/TbMiniGameAction.h"
#include "game/tasks/TbMiniGameObject.h"
#include "game/tasks/TbMummificationManager.h"
#include "game/tasks/TbPlaceMaskMenu.h"
#include "game/tasks/TbTaskObject.h"
#include "ndk/android_log.h"
#include "toolkit/nodes/QfSprite.h"

const char* const TbSarcophagusMenu::kMaskSpriteName = "mask";
const char* const TbSarcophagusMenu::kLinenSpriteName = "linen";
const char* const TbSarcophagusMenu::kThanksCCB = "Mummification_ThanksForPlay.ccb";

namespace {

const char* const kTag = "TbSarcophagusMenu";
const char* const kEmptyImage = "empty.png";

}  // namespace

TbSarcophagusMenu* TbSarcophagusMenu::create() {
    return qfCreateInstance<TbSarcophagusMenu>();
}

void TbSarcophagusMenu::initWithObjectIndex(int index) {
    // The base prepares the object first; a missing task or object group then only leaves the
    // scene file's pictures in place.
    TbDragToTargetMenu::initWithObjectIndex(index);
    TbTaskObject* task = TbPlaceMaskMenu::sharedTaskObject(_taskID);
    if (!task) return;
    engine::Node* group = findObjectNode(index);
    if (!group) return;
    const struct {
        const char* sprite;
        const char* key;
    } dressing[] = {{kMaskSpriteName, TbTaskObject::kSelectedMaskImageKey},
                    {kLinenSpriteName, TbTaskObject::kFinalLinenImageKey}};
    for (const auto& dress : dressing) {
        const std::string image = TbPlaceMaskMenu::sharedImage(task, dress.key);
        if (image == kEmptyImage) continue;
        auto* sprite = dynamic_cast<QfSprite*>(QfNodeKit::getChildByName(group, dress.sprite, true));
        if (!sprite) {
            __android_log_print(ANDROID_LOG_WARN, kTag, "task %s: no sprite \"%s\" in \"%s\"",
                                _taskID.c_str(), dress.sprite, group->getName().c_str());
            // A missing sprite skips only its own picture, so a scene without "mask" still gets
            // its linen.
            continue;
        }
        sprite->setTextureWithFileOrFrame(image);
    }
}

// Scenes are queued in the order of the calls. If no action can be made from the dictionary, that
// scene is left out and the rest still follow.
void TbSarcophagusMenu::appendSceneAction(const std::string& ccbName) {
    QfMap* dict = QfMap::create();
    dict->insert("action", QfValue::create(std::string("ShowCCBWithBtn")));
    dict->insert(TbMiniGameObject::kCCBNameKey, QfValue::create(ccbName));
    TbMiniGameAction* action = TbMiniGameAction::miniGameActionWithDict(dict);
    if (!action) return;
    action->setEndCallbackName(kMiniGameEndActionFinished);
    _endActions->pushBack(action);
}

void TbSarcophagusMenu::gameComplete() {
    const engine::RefPtr<TbSarcophagusMenu> keep(this);
    // Marked before the check below, which would otherwise never find the last object done.
    _completedObjects[_currentObjectIndex] = true;
    if (!isAllObjectCompleted()) {
        showNextObject();
        return;
    }
    // The closing scenes replace whatever the task configured.
    _endActions = engine::RefPtr<QfVector>(QfVector::create());
    if (_isMummification && TbMummificationManager::isModeOn()) {
        const std::string ending = TbMummificationManager::sharedManager()->getMummificationEndCCB();
        // Without an ending name only the thanks scene is queued; otherwise the ending comes
        // first.
        if (!ending.empty()) appendSceneAction(ending);
        appendSceneAction(kThanksCCB);
    }
    playEndActions();
}
