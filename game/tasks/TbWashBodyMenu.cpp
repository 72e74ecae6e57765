#include "game/tasks/TbWashBodyMenu.h"

#include <algorithm>

#include "QfAudioEngine/QfSoundEventManager.h"
#include "engine/action_instant.h"
#include "engine/action_interval.h"
#include "foundation/QfNodeKit.h"
#include "foundation/QfValue.h"
#include "game/core/TbCommon.h"
#include "game/core/TbGameStateManagerSupport.h"
#include "game/tasks/TbMiniGameAction.h"
#include "game/tasks/TbMiniGameScoring.h"
#include "game/tasks/TbMummificationManager.h"
#include "game/tasks/TbSnapObject.h"
#include "game/tasks/TbTaskManager.h"
#include "ndk/android_log.h"
#include "toolkit/scenefiles/RapidCCB.h"
#include "toolkit/ui/QfTouchDispatcher.h"

const char* const TbWashBodyMenu::kSplashCCB = "px_mummification_splash.ccb";

namespace {

const char* const kTag = "TbWashBodyMenu";

// A node of the scene by name, anywhere below root; a missing one is logged.
engine::Node* nodeIn(engine::Node* root, const std::string& name) {
    engine::Node* found = root ? QfNodeKit::getChildByName(root, name, true) : nullptr;
    if (!found) __android_log_print(ANDROID_LOG_WARN, kTag, "no node \"%s\" in the scene", name.c_str());
    return found;
}

std::string nameAt(QfVector* list, size_t i) {
    auto* value = dynamic_cast<QfValue*>(list ? list->at(i) : nullptr);
    return value && value->value().getType() == engine::Value::Type::STRING ? value->value().asString()
                                                                            : std::string();
}

}  // namespace

TbWashBodyMenu* TbWashBodyMenu::create() {
    return qfCreateInstance<TbWashBodyMenu>();
}

TbWashBodyMenu::TbWashBodyMenu() = default;
TbWashBodyMenu::~TbWashBodyMenu() {
    TbWashBodyMenu::removeMenuNode();
}

void TbWashBodyMenu::updateInterface(engine::Node* root) {
    TbDragToTargetMenu::updateInterface(root);
    auto find = [root](const char* name) { return engine::RefPtr<engine::Node>(nodeIn(root, name)); };
    _confirmButton = find("confirmButton");
    _barNode = find("barNode");
    _previewBarNode = find("previewBarNode");
    _animContainer = find("animContainer");
    _targetLine = find("targetLine");
    if (_previewBarNode) _previewBarNode->setVisible(false);
    // Nothing poured yet: nothing to confirm.
    if (_confirmButton) {
        _confirmButton->setVisible(false);
        QfTouchDispatcher::sharedManager()->addQfTouchObserver(
            _confirmButton.get(),
            [this](engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event) {
                confirmButtonOnClick(sender, touch, event);
            },
            QfUIControlEventTouchUpInside);
    }
    udpateBar();
}

void TbWashBodyMenu::removeMenuNode() {
    if (_confirmButton && QfTouchDispatcher::hasInstance())
        QfTouchDispatcher::sharedManager()->removeQfTouchObservers(_confirmButton.get());
    _confirmButton = nullptr;
    _barNode = nullptr;
    _previewBarNode = nullptr;
    _animContainer = nullptr;
    _targetLine = nullptr;
    TbDragToTargetMenu::removeMenuNode();
}

// ---- Configuration ----

int TbWashBodyMenu::entryInt(const char* key) {
    return tbdata::intField(getObjectConfig(_currentObjectIndex), key, 0,
                            "object " + std::to_string(_currentObjectIndex) + " of task " + _taskID);
}

int TbWashBodyMenu::getMinTargetAmount() {
    return entryInt("minTargetAmount");
}
int TbWashBodyMenu::getMaxTargetAmount() {
    return entryInt("maxTargetAmount");
}
int TbWashBodyMenu::getMinAmount() {
    return entryInt("minAmount");
}
int TbWashBodyMenu::getMaxAmount() {
    return entryInt("maxAmount");
}

void TbWashBodyMenu::initWithObjectIndex(int index) {
    QfMap* entry = getObjectConfig(index);
    if (!entry) return;
    engine::Node* group = findNode(getObjectName(index));
    if (group) {
        _objectNode = engine::RefPtr<engine::Node>(group);
        if (auto* piece = dynamic_cast<TbDraggableObject*>(group)) piece->setIsStatic(true);
    }
    const std::string owner = "object " + std::to_string(index) + " of task " + _taskID;
    _maximumAmount = getMaxTargetAmount();
    const int low = getMinTargetAmount();
    // A capacity below 0 is bad data: no range to draw from.
    if (low != 0 && _maximumAmount > 0)
        _targetAmount = TbMiniGameScoring::drawInRange(
            low, TbMiniGameScoring::targetUpperBound(_maximumAmount), owner + " target");
    if (_maximumAmount <= 0 || _targetAmount <= 0)
        TbCommon::showErrorAlertPopup(owner + ": no target to pour to (capacity " +
                                      std::to_string(_maximumAmount) + ", target " +
                                      std::to_string(_targetAmount) + "); it scores 0");
    if (_targetLine) {
        const float x = TbMiniGameScoring::meterWidth(_targetAmount, _maximumAmount, kMeterWidth);
        _targetLine->setPosition(engine::Vec2(x, _targetLine->getPositionY()));
    }
    _objectList = engine::RefPtr<QfVector>(tbdata::vectorField(entry, "objectList", owner));
    if (!_objectList) __android_log_print(ANDROID_LOG_WARN, kTag, "%s: nothing to pour", owner.c_str());
    for (size_t i = 0; _objectList && i < _objectList->size(); ++i) {
        auto* piece = dynamic_cast<TbSnapObject*>(findNode(nameAt(_objectList.get(), i)));
        if (piece) piece->setIsReturnToOriginPosition(true);
    }
    updateBucket();
}

// ---- The pots ----

TbSnapObject* TbWashBodyMenu::pourPiece(QfNotification* notification) const {
    auto* piece = notification ? dynamic_cast<TbSnapObject*>(notification->sender) : nullptr;
    if (!piece || !_objectList) return nullptr;
    for (size_t i = 0; i < _objectList->size(); ++i)
        if (nameAt(_objectList.get(), i) == piece->getName()) return piece;
    return nullptr;
}

int TbWashBodyMenu::amountOf(const std::string& name) const {
    auto found = _amounts.find(name);
    return found == _amounts.end() ? 0 : found->second;
}

int TbWashBodyMenu::getObjectAmount(TbSnapObject* object) {
    return object ? amountOf(object->getName()) : 0;
}

void TbWashBodyMenu::updateBucket() {
    engine::Node* menuNode = getIsNodeCreated() ? getMenuNode() : nullptr;
    for (size_t i = 0; menuNode && _objectList && i < _objectList->size(); ++i) {
        const std::string name = nameAt(_objectList.get(), i);
        engine::Node* piece = name.empty() ? nullptr : QfNodeKit::getChildByName(menuNode, name, true);
        if (!piece || amountOf(name) != 0) continue;
        const int low = getMinAmount();
        const int high = getMaxAmount();
        if (low == 0 || high == 0) continue;
        const int amount = TbMiniGameScoring::drawInRange(low, high, "the pot amounts of task " + _taskID);
        // A pot that would take water out is bad data; it pours nothing.
        if (amount <= 0) continue;
        piece->setScale(static_cast<float>(amount) / 10.0f + 0.5f);
        _amounts[name] = amount;
    }
}

void TbWashBodyMenu::clearBucket() {
    engine::Node* menuNode = getIsNodeCreated() ? getMenuNode() : nullptr;
    for (size_t i = 0; menuNode && _objectList && i < _objectList->size(); ++i) {
        const std::string name = nameAt(_objectList.get(), i);
        if (auto* piece = dynamic_cast<TbSnapObject*>(QfNodeKit::getChildByName(menuNode, name, true)))
            piece->returnToOriPos(false);
    }
    _amounts.clear();
}

// ---- The meter ----

void TbWashBodyMenu::udpateBar() {
    if (_barNode)
        _barNode->setContentSize(engine::Size(
            TbMiniGameScoring::meterWidth(_currentAmount, _maximumAmount, kMeterWidth), kBarHeight));
}

void TbWashBodyMenu::updatePreviewBar(TbSnapObject* object) {
    if (!_previewBarNode) return;
    _previewBarNode->stopAllActions();
    _previewBarNode->setOpacity(255);
    _previewBarNode->setVisible(true);
    const int amount = std::min(_maximumAmount, _currentAmount + getObjectAmount(object));
    _previewBarNode->setContentSize(
        engine::Size(TbMiniGameScoring::meterWidth(amount, _maximumAmount, kMeterWidth), kBarHeight));
    _previewBarNode->runAction(engine::RepeatForever::create(
        engine::Sequence::create(engine::FadeTo::create(0.5f, 125), engine::FadeTo::create(0.5f, 255))));
}

void TbWashBodyMenu::addAmount(TbSnapObject* object) {
    _currentAmount = std::min(_maximumAmount, _currentAmount + getObjectAmount(object));
    if (_currentAmount > 0 && _confirmButton) _confirmButton->setVisible(true);
    const std::string stage =
        TbMiniGameScoring::wetStage(TbMiniGameScoring::pourRatio(_currentAmount, _targetAmount));
    engine::Node* menuNode = getIsNodeCreated() ? getMenuNode() : nullptr;
    if (!stage.empty() && menuNode) {
        QfMap* dict = QfMap::create();
        dict->insert("action", QfValue::create(std::string("ShowNode")));
        dict->insert("targetName", QfValue::create(stage));
        if (TbMiniGameAction* action = TbMiniGameAction::miniGameActionWithDict(dict))
            getManager()->runMiniGameAction(menuNode, action);
    }
    udpateBar();
    if (_currentAmount >= _maximumAmount) {
        // Full: nothing more to pour.
        for (size_t i = 0; menuNode && _objectList && i < _objectList->size(); ++i)
            if (auto* piece = dynamic_cast<TbDraggableObject*>(
                    QfNodeKit::getChildByName(menuNode, nameAt(_objectList.get(), i), true)))
                piece->setIsStatic(true);
    }
}

// ---- Touches ----

void TbWashBodyMenu::playSnapAnimation(TbSnapObject* object, engine::Node* /*point*/) {
    if (!object || !_animContainer || !object->getParent()) return;
    engine::Node* splash = RapidCCB::node(kSplashCCB);
    if (!splash) {
        __android_log_print(ANDROID_LOG_WARN, kTag, "no %s", kSplashCCB);
        return;
    }
    const engine::Vec2 world = object->getParent()->convertToWorldSpace(object->getPosition());
    splash->setPosition(_animContainer->convertToNodeSpace(world));
    splash->setName(object->getName() + "_" + std::to_string(_currentAmount));
    _animContainer->addChild(splash);
}

void TbWashBodyMenu::objectTouchDown(QfNotification* notification) {
    TbSnapObject* piece = pourPiece(notification);
    if (!piece) return;
    setNodeVisible("targetFinger", _currentAmount == 0);
    setNodeVisible("objectFinger", false);
    updatePreviewBar(piece);
}

void TbWashBodyMenu::objectTouchUp(QfNotification* notification) {
    const engine::RefPtr<TbWashBodyMenu> keep(this);
    TbSnapObject* piece = pourPiece(notification);
    if (!piece) return;
    auto* point = notification->userInfo
                      ? dynamic_cast<engine::Node*>(notification->userInfo->at(TbSnapObject::kSnapPointKey))
                      : nullptr;
    if (point) {
        const engine::RefPtr<TbSnapObject> heldPiece(piece);
        const engine::RefPtr<engine::Node> heldPoint(point);
        addAmount(piece);
        playSnapAnimation(piece, point);
        piece->unSnap(point->getName());
        piece->returnToOriPos(false);
        _amounts.erase(piece->getName());
        updateBucket();
    }
    setNodeVisible("targetFinger", _currentAmount == 0);
    setNodeVisible("objectFinger", false);
    if (_previewBarNode) {
        _previewBarNode->stopAllActions();
        _previewBarNode->setVisible(false);
    }
}

void TbWashBodyMenu::objectSanpStatusChanged(QfNotification* notification) {
    TbSnapObject* piece = pourPiece(notification);
    if (!piece) return;
    TbDragToTargetMenu::objectSanpStatusChanged(notification);
    if (notification->name == TbSnapObject::kSnapObjectSnapReady) {
        updatePreviewBar(piece);
    } else if (notification->name == TbSnapObject::kSnapObjectSnapCancel && _previewBarNode) {
        _previewBarNode->stopAllActions();
        _previewBarNode->setVisible(false);
    }
}

// ---- Objects and the end ----

void TbWashBodyMenu::showNextObject() {
    clearBucket();
    TbDragToTargetMenu::showNextObject();
}

void TbWashBodyMenu::confirmButtonOnClick(engine::Ref* sender, engine::Touch* touch,
                                          QfUIControlEvents /*event*/) {
    const engine::RefPtr<TbWashBodyMenu> keep(this);
    if (sender && touch) QfSoundEventManager::sharedManager()->playSoundEvent("btn_click");
    if (getManager()->getCurrentGameState() == kMiniGameStatePlaying) gameComplete();
}

void TbWashBodyMenu::gameComplete() {
    const engine::RefPtr<TbWashBodyMenu> keep(this);
    _completedObjects[_currentObjectIndex] = true;
    if (!isAllObjectCompleted()) {
        showNextObject();
        return;
    }
    if (_isMummification) {
        bool bad = false;
        _score = TbMiniGameScoring::pourScore(_maxScore, _currentAmount, _targetAmount, &bad);
        if (bad)
            TbCommon::showErrorAlertPopup("task " + _taskID + ": the washing has no target or no maxScore (" +
                                          std::to_string(_targetAmount) + ", " + std::to_string(_maxScore) +
                                          "); it scores 0");
        addResultCCBAction(TbMiniGameScoring::isGoodScore(_score, _maxScore));
    }
    playEndActions();
}

void TbWashBodyMenu::gameEnd() {
    const engine::RefPtr<TbWashBodyMenu> keep(this);
    if (_isMummification) {
        TbMummificationManager* mode = TbMummificationManager::sharedManager();
        mode->addMummificationScore(_score);
        mode->addMummificationMaxScore(_maxScore);
        mode->gameCompleted(_taskID, _gameIndex, _elapsedTime);
        return;
    }
    TbTaskManager::sharedManager()->gameCompleted(_taskID, _gameIndex, _elapsedTime);
}
