/*
 * Runs a mini game that ends when the player lets go of one particular draggable object. The
 * constructor subscribes to the pieces' touch notifications, initGame looks up the target named in
 * the configuration, and objectTouchUp compares each sender with it. The first match plays the
 * effects and then calls playEndActions. The menu node has to be built before initGame, because
 * the target is searched for below it; with no target, releases are ignored.
 */
#include "game/tasks/TbDragFindObjectMenu.h"

#include "engine/action_ease.h"
#include "engine/action_instant.h"
#include "engine/action_interval.h"
#include "foundation/AutoClassManager.h"
#include "foundation/QfNodeKit.h"
#include "game/core/TbGameStateManagerSupport.h"
#include "game/tasks/TbDraggableObject.h"
#include "ndk/android_log.h"
#include "toolkit/particles/QfParticleGroup.h"
#include "toolkit/ui/QfUIButton.h"

const char* const TbDragFindObjectMenu::kTargetObjectKey = "targetObject";
const char* const TbDragFindObjectMenu::kContainerName = "objectContainer";
const char* const TbDragFindObjectMenu::kFoundParticles = "px_tap_correct";

namespace {

const char* const kTag = "TbDragFindObjectMenu";

}  // namespace

TbDragFindObjectMenu* TbDragFindObjectMenu::create() {
    return qfCreateInstance<TbDragFindObjectMenu>();
}

TbDragFindObjectMenu::TbDragFindObjectMenu() {
    observePieces([this](QfNotification* n) { objectTouchDown(n); },
                  [this](QfNotification* n) { objectTouchUp(n); });
}

// The observers go with the protocol base.
TbDragFindObjectMenu::~TbDragFindObjectMenu() {
    TbDragFindObjectMenu::removeMenuNode();
}

void TbDragFindObjectMenu::updateInterface(engine::Node* root) {
    TbMiniGameMenu::updateInterface(root);
    _objectContainer = findNodeBelow(root, kContainerName, kTag);
}

void TbDragFindObjectMenu::removeMenuNode() {
    // Both are dropped before the base removes the menu node, so that no pointer to the container
    // is left behind.
    _objectContainer = nullptr;
    _targetObject = nullptr;
    TbMiniGameMenu::removeMenuNode();
}

void TbDragFindObjectMenu::initGame(QfMap* gameConfig) {
    TbMiniGameMenu::initGame(gameConfig);
    const std::string name = tbdata::textField(gameConfig, kTargetObjectKey, std::string(),
                                               "the drag-to-find configuration of task " + _taskID);
    engine::Node* menuNode = builtMenuNode();
    engine::Node* found =
        menuNode && !name.empty() ? QfNodeKit::getChildByName(menuNode, name, true) : nullptr;
    auto* target = dynamic_cast<TbDraggableObject*>(found);
    if (!target) {
        __android_log_print(ANDROID_LOG_WARN, kTag,
                            "task %s: no draggable target object \"%s\"; the game cannot end",
                            _taskID.c_str(), name.c_str());
        return;
    }
    _targetObject = engine::RefPtr<TbDraggableObject>(target);
    target->setIsStatic(true);
}

// Picking up a piece changes nothing here, but observePieces takes a handler for each of the two
// events.
void TbDragFindObjectMenu::objectTouchDown(QfNotification* /*notification*/) {}

void TbDragFindObjectMenu::objectTouchUp(QfNotification* notification) {
    // Only the sender matters, not where the piece was dropped. _found lets a single release
    // through, so another one during the growth cannot start the ending twice.
    if (!notification || !_targetObject || notification->sender != _targetObject.get() || _found) return;
    engine::Node* menuNode = builtMenuNode();
    if (!menuNode) return;
    const engine::RefPtr<TbDragFindObjectMenu> self(this);
    _found = true;
    TbDraggableObject* target = _targetObject.get();
    QfParticleGroup::create(kFoundParticles, target, engine::Vec2(0, 0), true);
    if (auto* button = dynamic_cast<QfUIButton*>(target->getButton())) button->setEnabled(false);
    QfNodeKit::bringChildToTop(target);
    // Runs on the menu node, with the growth directed at the target. ScaleBy multiplies the scale
    // the target already has. The captured self keeps this menu alive until playEndActions, which
    // comes kGrowDuration plus kEndDelay after the release.
    menuNode->runAction(engine::Sequence::create(
        engine::TargetedAction::create(
            target, engine::EaseOut::create(engine::ScaleBy::create(kGrowDuration, kGrowScale), 3.0f)),
        engine::DelayTime::create(kEndDelay), engine::CallFunc::create([self] { self->playEndActions(); })));
}
