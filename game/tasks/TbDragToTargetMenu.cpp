/*
 * Counts drops of snap pieces on named points and moves through the configured objects as they are
 * completed. The constructor subscribes to the pieces' notifications; snapOfNotification lets
 * through those that concern _objectNode, and objectTouchUp records the point's name and tests
 * isSnapCompletion. A complete object goes to gameComplete, which ends the game through the base
 * or calls showNextObject, and that resets the per-object state and fills it again with
 * initWithObjectIndex. Points are known by name, so the required and the filled list hold names,
 * not nodes.
 */
#include "game/tasks/TbDragToTargetMenu.h"

#include <algorithm>

#include "engine/action_instant.h"
#include "engine/action_interval.h"
#include "foundation/QfNodeKit.h"
#include "foundation/QfVectorKit.h"
#include "game/core/TbGameStateManagerSupport.h"
#include "game/tasks/TbSnapObject.h"
#include "game/tasks/TbTaskManager.h"
#include "ndk/android_log.h"

const char* const TbDragToTargetMenu::kObjectConfigArrayKey = "objectConfigArray";
const char* const TbDragToTargetMenu::kObjectNameKey = "objectName";
const char* const TbDragToTargetMenu::kTargetsKey = "targets";
const char* const TbDragToTargetMenu::kSnapCountNeedKey = "snapCountNeed";
const char* const TbDragToTargetMenu::kSnappedActionsKey = "snappedActions";
const char* const TbDragToTargetMenu::kSnapReadyActionsKey = "snapReadyActions";
const char* const TbDragToTargetMenu::kSnapCancelActionsKey = "snapCancelActions";

namespace {

const char* const kTag = "TbDragToTargetMenu";

bool contains(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

// With required a, b, c and a count of 2, filled a, b gives size 2 == 2 and completes although c
// is open; with a count of 0 the same list does not. The count takes in filled names that are not
// required. Equality is enough because objectTouchUp adds one new name at a time and tests after
// each. An empty required list can be completed by the count alone.
bool TbDragToTargetMenu::isSnapCompletion(const std::vector<std::string>& required,
                                          const std::vector<std::string>& filled, int snapCountNeed) {
    bool allFilled = !required.empty();
    for (const std::string& name : required)
        if (!contains(filled, name)) allFilled = false;
    if (snapCountNeed < 1) return allFilled;
    return allFilled || static_cast<int>(filled.size()) == snapCountNeed;
}

TbDragToTargetMenu* TbDragToTargetMenu::create() {
    return qfCreateInstance<TbDragToTargetMenu>();
}

TbDragToTargetMenu::TbDragToTargetMenu() {
    // The lambdas call the virtual handlers when a notification comes, so overrides of a derived
    // menu are reached although the subscription is made in this constructor.
    observePieces([this](QfNotification* n) { objectTouchDown(n); },
                  [this](QfNotification* n) { objectTouchUp(n); },
                  [this](QfNotification* n) { objectSanpStatusChanged(n); });
}

// The observers go with the protocol base.
TbDragToTargetMenu::~TbDragToTargetMenu() = default;

void TbDragToTargetMenu::updateInterface(engine::Node* root) {
    TbMiniGameMenu::updateInterface(root);
}

// ---- Configuration ----

void TbDragToTargetMenu::initGame(QfMap* gameConfig) {
    if (!gameConfig) return;
    QfVector* objects = tbdata::vectorField(_gameConfig.get(), kObjectConfigArrayKey,
                                            "the drag-to-target configuration of task " + _taskID);
    _objectConfigs = engine::RefPtr<QfVector>(objects);
    if (!objects || objects->empty()) {
        __android_log_print(ANDROID_LOG_WARN, kTag, "task %s: no objects to play", _taskID.c_str());
        return;
    }
    _currentObjectIndex = 0;
    _objectCount = static_cast<int>(objects->size());
    initWithObjectIndex(0);
}

QfMap* TbDragToTargetMenu::getObjectConfig(int index) {
    return objectEntry(_objectConfigs.get(), index, kTag);
}

std::string TbDragToTargetMenu::getObjectName(int index) {
    return tbdata::textField(getObjectConfig(index), kObjectNameKey, std::string(), objectOwner(index));
}

QfMap* TbDragToTargetMenu::getObjectSnappedActions(int index) {
    return tbdata::mapField(getObjectConfig(index), kSnappedActionsKey, objectOwner(index));
}

QfMap* TbDragToTargetMenu::getObjectSnapReadyActions(int index) {
    return tbdata::mapField(getObjectConfig(index), kSnapReadyActionsKey, objectOwner(index));
}

QfMap* TbDragToTargetMenu::getObjectSnapCancelActions(int index) {
    return tbdata::mapField(getObjectConfig(index), kSnapCancelActionsKey, objectOwner(index));
}

engine::Node* TbDragToTargetMenu::findNode(const std::string& name) {
    return findInMenu(name, kTag);
}

void TbDragToTargetMenu::setNodeVisible(const std::string& name, bool visible) {
    if (engine::Node* node = findNode(name)) node->setVisible(visible);
}

engine::Node* TbDragToTargetMenu::findObjectNode(int index) {
    if (!getObjectConfig(index)) return nullptr;
    return findNode(getObjectName(index));
}

void TbDragToTargetMenu::initWithObjectIndex(int index) {
    engine::Node* group = findObjectNode(index);
    if (!group) return;
    QfMap* entry = getObjectConfig(index);
    _objectNode = engine::RefPtr<engine::Node>(group);
    const std::string owner = objectOwner(index);
    _snapCountNeed = tbdata::intField(entry, kSnapCountNeedKey, 0, owner);
    if (QfVector* targets = tbdata::vectorField(entry, kTargetsKey, owner)) {
        _requiredSnapPoints.clear();
        _filledSnapPoints.clear();
        for (size_t i = 0; i < targets->size(); ++i) {
            const std::string name = QfVectorKit::getString(targets, static_cast<int>(i), "");
            if (name.empty()) {
                __android_log_print(ANDROID_LOG_WARN, kTag, "%s: target %zu is not a name", owner.c_str(), i);
                continue;
            }
            auto* target = dynamic_cast<TbSnapObject*>(QfNodeKit::getChildByName(group, name, true));
            if (!target) {
                __android_log_print(ANDROID_LOG_WARN, kTag, "%s: no snap piece \"%s\"", owner.c_str(),
                                    name.c_str());
                continue;
            }
            // A target is a snap piece itself; static, it cannot be dragged away together with its
            // points.
            target->setIsStatic(true);
            engine::Node* points = target->getSnapPointNode();
            if (!points) continue;
            // Names are gathered once: targets with points a, b and b, c give the three names a,
            // b, c. A drop on either b then fills both, as the filled list is compared by name
            // too.
            for (engine::Node* point : points->getChildren())
                if (!contains(_requiredSnapPoints, point->getName()))
                    _requiredSnapPoints.push_back(point->getName());
        }
    }
    for (engine::Node* child : group->getChildren())
        if (auto* piece = dynamic_cast<TbSnapObject*>(child)) piece->setIsReturnToOriginPosition(true);
}

// ---- Snap actions ----

void TbDragToTargetMenu::runSnapPointAction(QfVector* actions) {
    runActionsOnMenu(actions);
}

void TbDragToTargetMenu::runPointActions(QfMap* actions, engine::Node* point) {
    if (!actions || !point) return;
    runSnapPointAction(actionsOfPoint(actions, point->getName(), "the snap actions of task " + _taskID));
}

void TbDragToTargetMenu::playSnapAnimation(TbSnapObject* object, engine::Node* point) {
    // The dictionary is that of _currentObjectIndex at the time of the call, so this has to run
    // before the index moves on.
    if (object && point) runPointActions(getObjectSnappedActions(_currentObjectIndex), point);
}

void TbDragToTargetMenu::playSnapReadyAnimation(TbSnapObject* object, engine::Node* point) {
    if (object && point) runPointActions(getObjectSnapReadyActions(_currentObjectIndex), point);
}

void TbDragToTargetMenu::playSnapCancelAnimation(TbSnapObject* object, engine::Node* point) {
    if (object && point) runPointActions(getObjectSnapCancelActions(_currentObjectIndex), point);
}

// ---- Touches ----

bool TbDragToTargetMenu::snapOfNotification(QfNotification* notification, TbSnapObject** piece,
                                            engine::Node** point) {
    // Pieces of other screens and of objects already played post the same notifications.
    return snapOfGroup(notification, _objectNode.get(), piece, point);
}

bool TbDragToTargetMenu::fillSnapPoint(const std::string& name) {
    // Keeps the list free of duplicates, so its size is the number of distinct points, which
    // isSnapCompletion compares with the count.
    if (contains(_filledSnapPoints, name)) return false;
    _filledSnapPoints.push_back(name);
    return true;
}

void TbDragToTargetMenu::objectTouchDown(QfNotification* /*notification*/) {}

void TbDragToTargetMenu::objectTouchUp(QfNotification* notification) {
    const engine::RefPtr<TbDragToTargetMenu> keep(this);
    TbSnapObject* piece = nullptr;
    engine::Node* point = nullptr;
    if (!snapOfNotification(notification, &piece, &point)) return;
    // A finished object waits for the next one; more drops must not finish it twice.
    if (isObjectSnapCompleted(_currentObjectIndex)) return;
    const std::string name = point->getName();
    if (contains(_filledSnapPoints, name)) return;
    // The snap actions could take the point out of the scene; the reference keeps it valid until
    // the return.
    const engine::RefPtr<engine::Node> heldPoint(point);
    // Static, the piece cannot be pulled off again. A filled name is not taken back while the
    // object is played, so a movable piece could leave a point that still counts as filled.
    piece->setIsStatic(true);
    playSnapAnimation(piece, point);
    fillSnapPoint(name);
    // Comes last because gameComplete may move to the next object and clear both lists.
    if (isSnapCompletion(_requiredSnapPoints, _filledSnapPoints, _snapCountNeed)) gameComplete();
}

void TbDragToTargetMenu::objectSanpStatusChanged(QfNotification* notification) {
    TbSnapObject* piece = nullptr;
    engine::Node* point = nullptr;
    if (!snapOfNotification(notification, &piece, &point)) return;
    if (notification->name == TbSnapObject::kSnapObjectSnapReady)
        playSnapReadyAnimation(piece, point);
    else if (notification->name == TbSnapObject::kSnapObjectSnapCancel)
        playSnapCancelAnimation(piece, point);
}

// ---- Objects and the end ----

bool TbDragToTargetMenu::isObjectSnapCompleted(int index) {
    return _completedObjects.count(index) != 0;
}

bool TbDragToTargetMenu::isAllObjectCompleted() {
    // Without this test the loop would run no round for zero objects and report a game with
    // nothing in it as complete.
    if (_objectCount <= 0) return false;
    for (int i = 0; i < _objectCount; ++i)
        if (!isObjectSnapCompleted(i)) return false;
    return true;
}

void TbDragToTargetMenu::gameComplete() {
    const engine::RefPtr<TbDragToTargetMenu> keep(this);
    // Set before the test below, which looks at this object too: the first of two objects goes on
    // to showNextObject, the second to the base.
    _completedObjects[_currentObjectIndex] = true;
    if (isAllObjectCompleted()) {
        TbMiniGameMenu::gameComplete();
        return;
    }
    showNextObject();
}

void TbDragToTargetMenu::showNextObject() {
    if (_currentObjectIndex >= _objectCount) return;
    if (_objectNode) {
        // Hidden once faded, so that its pieces take no more touches.
        _objectNode->runAction(
            engine::Sequence::create(engine::FadeOut::create(kObjectFadeDuration), engine::Hide::create()));
    }
    ++_currentObjectIndex;
    // From here the old pieces no longer count, although their group stays visible until its 0.3 s
    // fade is over.
    _objectNode = engine::RefPtr<engine::Node>();
    // Cleared here because initWithObjectIndex returns early without a group and keeps both lists
    // when the entry has no targets; the old names would then count for the new object.
    _snapCountNeed = 0;
    _requiredSnapPoints.clear();
    _filledSnapPoints.clear();
    if (engine::Node* next = findObjectNode(_currentObjectIndex)) {
        next->setVisible(true);
        // Opacity goes to 0 before the fade starts, otherwise the group could show in full first.
        // The old group fades out at the same time.
        next->setOpacity(0);
        next->runAction(engine::FadeIn::create(kObjectFadeDuration));
    }
    initWithObjectIndex(_currentObjectIndex);
    playShowNextObjectAnimation();
}

// Empty hook for subclasses, called after initWithObjectIndex, while the fades are still running.
void TbDragToTargetMenu::playShowNextObjectAnimation() {}
