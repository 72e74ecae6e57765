/*
 * Lets the player drop a mask on the face and ends the game a moment later. A drop stores the
 * mask's picture in the task's shared data and fills the snap point; once enough points are
 * filled, a delayed action on the menu node leads to the completion. That step first checks that
 * this game is still the current one and tries again while it is paused. _completePending stays
 * set during the wait, and removing the menu stops the action.
 */
#include "game/tasks/TbPlaceMaskMenu.h"

#include "engine/action_instant.h"
#include "engine/action_interval.h"
#include "foundation/QfMapKit.h"
#include "foundation/QfNodeKit.h"
#include "foundation/QfValue.h"
#include "game/tasks/TbMummificationManager.h"
#include "game/tasks/TbSnapObject.h"
#include "game/tasks/TbTaskManager.h"
#include "game/tasks/TbTaskObject.h"
#include "ndk/android_log.h"
#include "toolkit/nodes/QfSprite.h"

const char* const TbPlaceMaskMenu::kLinenSpriteName = "linen";

namespace {

const char* const kTag = "TbPlaceMaskMenu";
const char* const kEmptyImage = "empty.png";

}  // namespace

std::string TbPlaceMaskMenu::maskImageOfPoint(const std::string& point) {
    static const char* const kMasks[][2] = {
        {"point_a", "mummification_mask01_dragable.png"},
        {"point_b", "mummification_mask02_dragable.png"},
        {"point_c", "mummification_mask03_dragable.png"},
        {"point_d", "mummification_mask04_dragable.png"},
    };
    for (const auto& mask : kMasks)
        if (point == mask[0]) return mask[1];
    // For an unlisted point objectTouchUp leaves the stored choice as it was, though the drop
    // still fills the point.
    return std::string();
}

std::string TbPlaceMaskMenu::sharedImage(TbTaskObject* task, const char* key) {
    if (!task || !task->getSharedGameData()) return kEmptyImage;
    const std::string image = QfMapKit::getString(task->getSharedGameData(), key, kEmptyImage);
    // A text stored empty is treated like a missing one, so callers have a single placeholder to
    // compare with.
    return image.empty() ? kEmptyImage : image;
}

TbTaskObject* TbPlaceMaskMenu::sharedTaskObject(const std::string& taskID) {
    // The mode's manager in either mode: the chapter manager keeps task objects of its own, which the
    // later game of the task would not see.
    if (taskID.empty()) return nullptr;
    return TbMummificationManager::sharedManager()->getTaskObject(taskID);
}

TbPlaceMaskMenu* TbPlaceMaskMenu::create() {
    return qfCreateInstance<TbPlaceMaskMenu>();
}

void TbPlaceMaskMenu::initWithObjectIndex(int index) {
    TbDragToTargetMenu::initWithObjectIndex(index);
    TbTaskObject* task = sharedTaskObject(_taskID);
    if (!task) return;
    const std::string linen = sharedImage(task, TbTaskObject::kFinalLinenImageKey);
    // The placeholder means that no linen was left for this task, so the body keeps the picture it
    // came with.
    if (linen == kEmptyImage) return;
    engine::Node* found = findNode(kLinenSpriteName);
    if (auto* sprite = dynamic_cast<QfSprite*>(found))
        sprite->setTextureWithFileOrFrame(linen);
    else if (found)
        __android_log_print(ANDROID_LOG_WARN, kTag, "task %s: \"%s\" is no sprite", _taskID.c_str(),
                            kLinenSpriteName);
}

void TbPlaceMaskMenu::objectTouchUp(QfNotification* notification) {
    const engine::RefPtr<TbPlaceMaskMenu> keep(this);
    TbSnapObject* piece = nullptr;
    engine::Node* point = nullptr;
    if (!snapOfNotification(notification, &piece, &point)) return;
    // Refused before anything is stored: a drop during the one-second wait must not replace the
    // choice that is already on the face.
    if (_completePending || isObjectSnapCompleted(_currentObjectIndex)) return;
    const std::string name = point->getName();
    // A filled point takes no second mask, and returning before the insert keeps the first choice.
    for (const std::string& filled : _filledSnapPoints)
        if (filled == name) return;
    const engine::RefPtr<engine::Node> heldPoint(point);
    const std::string mask = maskImageOfPoint(name);
    if (!mask.empty())
        if (TbTaskObject* task = sharedTaskObject(_taskID))
            task->getSharedGameData()->insert(TbTaskObject::kSelectedMaskImageKey, QfValue::create(mask));
    piece->setIsStatic(true);
    playSnapAnimation(piece, point);
    fillSnapPoint(name);
    // The test reads the filled points, so the point of this drop has to be entered before it.
    if (!isSnapCompletion(_requiredSnapPoints, _filledSnapPoints, _snapCountNeed)) return;
    _completePending = true;
    scheduleCompletion(kCompleteDelay);
}

void TbPlaceMaskMenu::scheduleCompletion(float delay) {
    engine::Node* menuNode = builtMenuNode();
    if (!menuNode) {
        completeWhenPlaying();
        return;
    }
    // The menu node's actions go with it (and are stopped at its removal): the menu needs no hold here.
    auto* later = engine::Sequence::create(engine::DelayTime::create(delay),
                                           engine::CallFunc::create([this] { completeWhenPlaying(); }));
    // The tag lets removeMenuNode stop this one action by number.
    later->setTag(kCompleteActionTag);
    menuNode->runAction(later);
}

void TbPlaceMaskMenu::completeWhenPlaying() {
    const engine::RefPtr<TbPlaceMaskMenu> keep(this);
    TbTaskManager* manager = getManager();
    // A quit game, or a screen the manager has let go, completes nothing.
    if (_quit || !manager || manager->getCurrentGameMenu() != this) return;
    // The wait goes on in steps of 0.1 s with _completePending still set, so no drop slips in
    // between. The first look after the pause completes the game.
    if (manager->getCurrentGameState() == kMiniGameStatePaused) {
        scheduleCompletion(kPausedRetryDelay);
        return;
    }
    // The flag falls before the call, so whatever gameComplete sets up finds no completion
    // pending.
    _completePending = false;
    gameComplete();
}

void TbPlaceMaskMenu::removeMenuNode() {
    // The delayed callback holds a bare pointer to this menu, so it is stopped before the base
    // lets the node go. If something else still held the node, the callback could otherwise reach
    // a destroyed menu.
    if (getIsNodeCreated() && getMenuNode()) getMenuNode()->stopActionByTag(kCompleteActionTag);
    TbDragToTargetMenu::removeMenuNode();
}
