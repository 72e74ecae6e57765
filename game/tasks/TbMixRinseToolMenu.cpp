/*
 * Handles dropping two ingredients on named snap points and switches the pictures and finger hints
 * to match. objectTouchUp takes a drop, fills the point and, when the object is complete, sets
 * _completing and schedules a delayed action on the menu node. That action runs
 * completeWhenPlaying, which reschedules itself while the game is paused and otherwise hands over
 * to the base class. The action holds a bare pointer to the menu, so it must be stopped before the
 * menu goes.
 */
#include "game/tasks/TbMixRinseToolMenu.h"

#include <algorithm>

#include "engine/action_instant.h"
#include "engine/action_interval.h"
#include "foundation/QfValue.h"
#include "game/tasks/TbMiniGameAction.h"
#include "game/tasks/TbSnapObject.h"
#include "game/tasks/TbTaskManager.h"

// These are compared with the names of the snapped nodes, so they must match the scene's node
// names exactly.
const char* const TbMixRinseToolMenu::kPowderPoint = "point_a";
const char* const TbMixRinseToolMenu::kWinePoint = "point_b";

namespace {

const char* const kPowder = "powder";
const char* const kWine = "wine";
const char* const kFinal = "final";
const char* const kPowderFinger = "powder_finger";
const char* const kWineFinger = "wine_finger";
const char* const kTargetFinger = "targetFinger";
const char* const kObjectFinger = "objectFinger";

}  // namespace

TbMixRinseToolMenu* TbMixRinseToolMenu::create() {
    return qfCreateInstance<TbMixRinseToolMenu>();
}

TbMixRinseToolMenu::TbMixRinseToolMenu() = default;

TbMixRinseToolMenu::~TbMixRinseToolMenu() {
    // The completion calls into this menu: it must not outlive it.
    stopCompletion();
}

// Finds the action by its tag, so every scheduled completion must carry that tag. _completing
// stays set, and later drops are still ignored.
void TbMixRinseToolMenu::stopCompletion() {
    if (_menuNode) _menuNode->stopActionByTag(kCompleteActionTag);
}

// The lambda does not retain the menu; the destructor and removeMenuNode rely on stopCompletion to
// keep it from running too late. Without a menu node nothing is scheduled.
void TbMixRinseToolMenu::scheduleCompletion(float delay) {
    if (!_menuNode) return;
    auto* later = engine::Sequence::create(engine::DelayTime::create(delay),
                                           engine::CallFunc::create([this] { completeWhenPlaying(); }));
    if (!later) return;
    later->setTag(kCompleteActionTag);
    _menuNode->runAction(later);
}

void TbMixRinseToolMenu::completeWhenPlaying() {
    // Completing the game can make others release this menu, so a reference is held until the
    // method returns.
    const engine::RefPtr<TbMixRinseToolMenu> keep(this);
    TbTaskManager* manager = getManager();
    // A quit game, or a screen the manager has let go, completes nothing.
    if (_quit || !manager || manager->getCurrentGameMenu() != this) return;
    // The pause popup holds the game: it completes once play goes on.
    if (manager->getCurrentGameState() == kMiniGameStatePaused) {
        scheduleCompletion(kPausedRetryDelay);
        return;
    }
    TbDragToTargetMenu::gameComplete();
}

void TbMixRinseToolMenu::removeMenuNode() {
    // Stopped first, because stopCompletion needs _menuNode and the base call takes the menu down.
    stopCompletion();
    TbDragToTargetMenu::removeMenuNode();
}

// Packs the two names into an action dictionary, so the picture changes run through the manager's
// action runner instead of touching the nodes directly. Without a built menu node nothing happens.
void TbMixRinseToolMenu::runNodeAction(const char* action, const char* target) {
    engine::Node* menuNode = builtMenuNode();
    if (!menuNode) return;
    QfMap* dict = QfMap::create();
    if (!dict) return;
    dict->insert("action", QfValue::create(action));
    dict->insert("targetName", QfValue::create(target));
    getManager()->runMiniGameAction(menuNode, TbMiniGameAction::miniGameActionWithDict(dict));
}

void TbMixRinseToolMenu::objectTouchDown(QfNotification* notification) {
    if (!notification || !_objectNode || !notification->sender) return;
    auto* piece = dynamic_cast<engine::Node*>(notification->sender);
    // Only direct children of the current object node count; touches reported for other nodes
    // leave the hints alone.
    if (!piece || piece->getParent() != _objectNode.get()) return;
    setNodeVisible(kTargetFinger, true);
    setNodeVisible(kObjectFinger, false);
}

// A valid drop goes through snapping, filling the point, changing the pictures and testing for
// completion, in that order. A drop that misses only resets the finger hints at the end.
void TbMixRinseToolMenu::objectTouchUp(QfNotification* notification) {
    const engine::RefPtr<TbMixRinseToolMenu> keep(this);
    if (!notification || !_objectNode || !notification->sender) return;
    auto* sender = dynamic_cast<engine::Node*>(notification->sender);
    if (!sender || sender->getParent() != _objectNode.get()) return;
    bool completed = false;
    TbSnapObject* piece = nullptr;
    engine::Node* point = nullptr;
    // The snap lookup comes last, so it is skipped while a completion is pending or when the
    // current object is already done.
    if (!_completing && !isObjectSnapCompleted(_currentObjectIndex) &&
        snapOfNotification(notification, &piece, &point)) {
        const engine::RefPtr<engine::Node> heldPoint(point);
        const std::string name = point->getName();
        // A point takes one piece: a second drop on a filled "point_a" changes neither the count
        // nor the pictures.
        if (std::find(_filledSnapPoints.begin(), _filledSnapPoints.end(), name) == _filledSnapPoints.end()) {
            piece->setIsStatic(true);
            playSnapAnimation(piece, point);
            fillSnapPoint(name);
            // The count is read after fillSnapPoint, so 1 means this drop was the first. Powder on
            // "point_a" shows "powder"; wine on "point_b" then makes 2, hides "powder" and shows
            // "final".
            if (_filledSnapPoints.size() == 1) {
                if (name == kPowderPoint) {
                    runNodeAction("ShowNode", kPowder);
                    setNodeVisible(kPowderFinger, false);
                } else if (name == kWinePoint) {
                    runNodeAction("ShowNode", kWine);
                    setNodeVisible(kWineFinger, false);
                }
            } else if (_filledSnapPoints.size() == 2) {
                // The second ingredient turns the first into the mixture.
                if (name == kPowderPoint) runNodeAction("HideNode", kWine);
                if (name == kWinePoint) runNodeAction("HideNode", kPowder);
                runNodeAction("ShowNode", kFinal);
            }
            if (isSnapCompletion(_requiredSnapPoints, _filledSnapPoints, _snapCountNeed)) {
                completed = true;
                // Set before the delay starts, so another drop within that second cannot schedule
                // a second completion.
                _completing = true;
                scheduleCompletion(kCompleteDelay);
            }
        }
    }
    setNodeVisible(kTargetFinger, false);
    // The hint on the object returns after a miss or a partial fill, and stays hidden once the
    // last drop is in.
    setNodeVisible(kObjectFinger, !completed);
}
