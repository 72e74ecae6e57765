#include "game/tasks/TbDragToTargetMenu.h"

#include <algorithm>

#include "engine/action_instant.h"
#include "engine/action_interval.h"
#include "foundation/QfNodeKit.h"
#include "foundation/QfVectorKit.h"
#include "game/core/TbGameStateManagerSupport.h"
#include "game/tasks/TbDraggableObject.h"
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
    QfNotificationCenter* center = QfNotificationCenter::sharedManager();
    center->addObserver(
        this, [this](QfNotification* n) { objectTouchDown(n); }, TbDraggableObject::kDraggableObjectTouchDown,
        nullptr);
    center->addObserver(
        this, [this](QfNotification* n) { objectTouchUp(n); }, TbDraggableObject::kDraggableObjectTouchUp,
        nullptr);
    center->addObserver(
        this, [this](QfNotification* n) { objectSanpStatusChanged(n); }, TbSnapObject::kSnapObjectSnapReady,
        nullptr);
    center->addObserver(
        this, [this](QfNotification* n) { objectSanpStatusChanged(n); }, TbSnapObject::kSnapObjectSnapCancel,
        nullptr);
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
    if (!_objectConfigs || index < 0 || index >= static_cast<int>(_objectConfigs->size())) return nullptr;
    QfMap* entry = tbdata::asMap(_objectConfigs->at(static_cast<size_t>(index)));
    if (!entry)
        __android_log_print(ANDROID_LOG_WARN, kTag, "task %s: object %d is not a dictionary", _taskID.c_str(),
                            index);
    return entry;
}

std::string TbDragToTargetMenu::getObjectName(int index) {
    return tbdata::textField(getObjectConfig(index), kObjectNameKey, std::string(),
                             "object " + std::to_string(index) + " of task " + _taskID);
}

QfMap* TbDragToTargetMenu::getObjectSnappedActions(int index) {
    return tbdata::mapField(getObjectConfig(index), kSnappedActionsKey,
                            "object " + std::to_string(index) + " of task " + _taskID);
}

QfMap* TbDragToTargetMenu::getObjectSnapReadyActions(int index) {
    return tbdata::mapField(getObjectConfig(index), kSnapReadyActionsKey,
                            "object " + std::to_string(index) + " of task " + _taskID);
}

QfMap* TbDragToTargetMenu::getObjectSnapCancelActions(int index) {
    return tbdata::mapField(getObjectConfig(index), kSnapCancelActionsKey,
                            "object " + std::to_string(index) + " of task " + _taskID);
}

engine::Node* TbDragToTargetMenu::findNode(const std::string& name) {
    engine::Node* menuNode = getIsNodeCreated() ? getMenuNode() : nullptr;
    engine::Node* found =
        menuNode && !name.empty() ? QfNodeKit::getChildByName(menuNode, name, true) : nullptr;
    if (!found)
        __android_log_print(ANDROID_LOG_WARN, kTag, "task %s: no node \"%s\" in %s", _taskID.c_str(),
                            name.c_str(), getCCBFile().c_str());
    return found;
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
    const std::string owner = "object " + std::to_string(index) + " of task " + _taskID;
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
            target->setIsStatic(true);
            engine::Node* points = target->getSnapPointNode();
            if (!points) continue;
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
    if (!actions) return;
    engine::Node* menuNode = getIsNodeCreated() ? getMenuNode() : nullptr;
    if (!menuNode) return;
    getManager()->runMiniGameActions(menuNode, actions);
}

void TbDragToTargetMenu::runPointActions(QfMap* actions, engine::Node* point) {
    if (!actions || !point) return;
    QfVector* list =
        tbdata::vectorField(actions, point->getName().c_str(), "the snap actions of task " + _taskID);
    runSnapPointAction(list);
}

void TbDragToTargetMenu::playSnapAnimation(TbSnapObject* object, engine::Node* point) {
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
    if (!notification || !notification->sender || !notification->userInfo) return false;
    auto* sender = dynamic_cast<TbSnapObject*>(notification->sender);
    auto* snapPoint = dynamic_cast<engine::Node*>(notification->userInfo->at(TbSnapObject::kSnapPointKey));
    // Pieces of other screens and of objects already played post the same notifications.
    if (!sender || !snapPoint || !_objectNode || sender->getParent() != _objectNode.get()) return false;
    *piece = sender;
    *point = snapPoint;
    return true;
}

bool TbDragToTargetMenu::fillSnapPoint(const std::string& name) {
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
    const engine::RefPtr<engine::Node> heldPoint(point);
    piece->setIsStatic(true);
    playSnapAnimation(piece, point);
    fillSnapPoint(name);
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
    if (_objectCount <= 0) return false;
    for (int i = 0; i < _objectCount; ++i)
        if (!isObjectSnapCompleted(i)) return false;
    return true;
}

void TbDragToTargetMenu::gameComplete() {
    const engine::RefPtr<TbDragToTargetMenu> keep(this);
    _completedObjects[_currentObjectIndex] = true;
    if (isAllObjectCompleted()) {
        if (_isMummification) addResultCCBAction(true);
        playEndActions();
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
    _objectNode = engine::RefPtr<engine::Node>();
    _snapCountNeed = 0;
    _requiredSnapPoints.clear();
    _filledSnapPoints.clear();
    if (engine::Node* next = findObjectNode(_currentObjectIndex)) {
        next->setVisible(true);
        next->setOpacity(0);
        next->runAction(engine::FadeIn::create(kObjectFadeDuration));
    }
    initWithObjectIndex(_currentObjectIndex);
    playShowNextObjectAnimation();
}

void TbDragToTargetMenu::playShowNextObjectAnimation() {}
