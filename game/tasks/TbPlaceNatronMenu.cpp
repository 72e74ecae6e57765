#include "game/tasks/TbPlaceNatronMenu.h"

#include <algorithm>

#include <cmath>

#include "QfAudioEngine/QfSoundEventManager.h"
#include "engine/action_instant.h"
#include "engine/action_interval.h"
#include "foundation/QfMapKit.h"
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

namespace {

const char* const kTag = "TbPlaceNatronMenu";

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

TbPlaceNatronMenu* TbPlaceNatronMenu::create() {
    return qfCreateInstance<TbPlaceNatronMenu>();
}

TbPlaceNatronMenu::TbPlaceNatronMenu() = default;
TbPlaceNatronMenu::~TbPlaceNatronMenu() {
    TbPlaceNatronMenu::removeMenuNode();
}

void TbPlaceNatronMenu::updateInterface(engine::Node* root) {
    TbDragToTargetMenu::updateInterface(root);
    auto find = [root](const char* name) { return engine::RefPtr<engine::Node>(nodeIn(root, name)); };
    _confirmButton = find("confirmButton");
    _barNode = find("barNode");
    _previewBarNode = find("previewBarNode");
    _animContainer = find("animContainer");
    _targetLine = find("targetLine");
    _targetParticle = find("targetParticle");
    _meterMaxParticle = find("meterMaxParticle");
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

void TbPlaceNatronMenu::removeMenuNode() {
    if (_confirmButton && QfTouchDispatcher::hasInstance())
        QfTouchDispatcher::sharedManager()->removeQfTouchObservers(_confirmButton.get());
    _confirmButton = nullptr;
    _barNode = nullptr;
    _previewBarNode = nullptr;
    _animContainer = nullptr;
    _targetLine = nullptr;
    _targetParticle = nullptr;
    _meterMaxParticle = nullptr;
    TbDragToTargetMenu::removeMenuNode();
}

// ---- Configuration ----

int TbPlaceNatronMenu::entryInt(const char* key) {
    return tbdata::intField(getObjectConfig(_currentObjectIndex), key, 0,
                            "object " + std::to_string(_currentObjectIndex) + " of task " + _taskID);
}

int TbPlaceNatronMenu::getMinTargetAmount() {
    return entryInt("minTargetAmount");
}
int TbPlaceNatronMenu::getMaxTargetAmount() {
    return entryInt("maxTargetAmount");
}
int TbPlaceNatronMenu::getMinAmount() {
    return entryInt("minAmount");
}
int TbPlaceNatronMenu::getMaxAmount() {
    return entryInt("maxAmount");
}

void TbPlaceNatronMenu::initWithObjectIndex(int index) {
    QfMap* entry = getObjectConfig(index);
    if (!entry) return;
    engine::Node* group = findNode(getObjectName(index));
    if (group) {
        _objectNode = engine::RefPtr<engine::Node>(group);
        if (auto* piece = dynamic_cast<TbDraggableObject*>(group)) piece->setIsStatic(true);
    }
    const std::string owner = "object " + std::to_string(index) + " of task " + _taskID;
    _stayCCB = getStayObjectCCB();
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
    if (_targetParticle) {
        const float x = TbMiniGameScoring::meterWidth(_targetAmount, _maximumAmount, kMeterWidth);
        _targetParticle->setPosition(engine::Vec2(x, _targetParticle->getPositionY()));
    }
    _objectList = engine::RefPtr<QfVector>(tbdata::vectorField(entry, "objectList", owner));
    if (!_objectList) __android_log_print(ANDROID_LOG_WARN, kTag, "%s: nothing to pour", owner.c_str());
    for (size_t i = 0; _objectList && i < _objectList->size(); ++i) {
        auto* piece = dynamic_cast<TbSnapObject*>(findNode(nameAt(_objectList.get(), i)));
        if (piece) piece->setIsReturnToOriginPosition(true);
    }
    if (QfVector* marks = getObjectProgressActionList()) {
        _progressActionIndex = 0;
        _progressActionCount = static_cast<int>(marks->size());
    }
    updateObject();
    udpateBar();
}

std::string TbPlaceNatronMenu::getStayObjectCCB() {
    return tbdata::textField(getObjectConfig(_currentObjectIndex), "snapStayCCB", std::string(),
                             "object " + std::to_string(_currentObjectIndex) + " of task " + _taskID);
}

QfVector* TbPlaceNatronMenu::getObjectProgressActionList() {
    return tbdata::vectorField(getObjectConfig(_currentObjectIndex), "actionList",
                               "object " + std::to_string(_currentObjectIndex) + " of task " + _taskID);
}

float TbPlaceNatronMenu::getActionTargetProgress(QfMap* action) {
    if (!action || !QfMapKit::getScalar(action, "targetProgress")) return -1.0f;
    const float mark = QfMapKit::getFloat(action, "targetProgress", -1.0f);
    return std::isfinite(mark) ? mark : -1.0f;
}

// ---- The pots ----

TbSnapObject* TbPlaceNatronMenu::pourPiece(QfNotification* notification) const {
    auto* piece = notification ? dynamic_cast<TbSnapObject*>(notification->sender) : nullptr;
    if (!piece || !_objectList) return nullptr;
    for (size_t i = 0; i < _objectList->size(); ++i)
        if (nameAt(_objectList.get(), i) == piece->getName()) return piece;
    return nullptr;
}

int TbPlaceNatronMenu::amountOf(const std::string& name) const {
    auto found = _amounts.find(name);
    return found == _amounts.end() ? 0 : found->second;
}

int TbPlaceNatronMenu::getObjectAmount(TbSnapObject* object) {
    return object ? amountOf(object->getName()) : 0;
}

void TbPlaceNatronMenu::updateObject() {
    engine::Node* menuNode = getIsNodeCreated() ? getMenuNode() : nullptr;
    for (size_t i = 0; menuNode && _objectList && i < _objectList->size(); ++i) {
        const std::string name = nameAt(_objectList.get(), i);
        engine::Node* piece = name.empty() ? nullptr : QfNodeKit::getChildByName(menuNode, name, true);
        if (!piece || amountOf(name) != 0) continue;
        const int low = getMinAmount();
        const int high = getMaxAmount();
        if (low == 0 || high == 0) continue;
        const int amount = TbMiniGameScoring::drawInRange(low, high, "the heap amounts of task " + _taskID);
        // A heap that would take natron away is bad data; it pours nothing.
        if (amount <= 0) continue;
        piece->setScale(static_cast<float>(amount) / 10.0f + 0.5f);
        _amounts[name] = amount;
    }
}

void TbPlaceNatronMenu::clearObject() {
    engine::Node* menuNode = getIsNodeCreated() ? getMenuNode() : nullptr;
    for (size_t i = 0; menuNode && _objectList && i < _objectList->size(); ++i) {
        const std::string name = nameAt(_objectList.get(), i);
        if (auto* piece = dynamic_cast<TbSnapObject*>(QfNodeKit::getChildByName(menuNode, name, true)))
            piece->returnToOriPos(false);
    }
    _amounts.clear();
}

// ---- The meter ----

void TbPlaceNatronMenu::udpateBar() {
    if (_barNode)
        _barNode->setContentSize(engine::Size(
            TbMiniGameScoring::meterWidth(_currentAmount, _maximumAmount, kMeterWidth), kBarHeight));
}

void TbPlaceNatronMenu::updatePreviewBar(TbSnapObject* object) {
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

void TbPlaceNatronMenu::addAmount(TbSnapObject* object) {
    _currentAmount = std::min(_maximumAmount, _currentAmount + getObjectAmount(object));
    if (_currentAmount > 0 && _confirmButton) _confirmButton->setVisible(true);
    const float ratio = TbMiniGameScoring::pourRatio(_currentAmount, _targetAmount);
    engine::Node* menuNode = getIsNodeCreated() ? getMenuNode() : nullptr;
    if (_isMummification) {
        const std::string stage = TbMiniGameScoring::coverStage(ratio);
        if (!stage.empty() && menuNode) {
            QfMap* dict = QfMap::create();
            dict->insert("action", QfValue::create(std::string("ShowNode")));
            dict->insert("targetName", QfValue::create(stage));
            if (TbMiniGameAction* action = TbMiniGameAction::miniGameActionWithDict(dict))
                getManager()->runMiniGameAction(menuNode, action);
        }
    } else {
        runProgressActions(ratio);
    }
    udpateBar();
    if (_currentAmount >= _maximumAmount) {
        // Full: nothing more to pour.
        for (size_t i = 0; menuNode && _objectList && i < _objectList->size(); ++i)
            if (auto* piece = dynamic_cast<TbDraggableObject*>(
                    QfNodeKit::getChildByName(menuNode, nameAt(_objectList.get(), i), true)))
                piece->setIsStatic(true);
    }
    engine::Node* reached = _currentAmount >= _maximumAmount && _maximumAmount > 0 ? _meterMaxParticle.get()
                            : _targetAmount > 0 && _currentAmount >= _targetAmount ? _targetParticle.get()
                                                                                   : nullptr;
    if (reached && !reached->isVisible()) {
        reached->setVisible(true);
        TbCommon::playParticles(reached, true, engine::ParticleSystem::PositionType::RELATIVE);
    }
}

void TbPlaceNatronMenu::runProgressActions(float ratio) {
    QfVector* marks = getObjectProgressActionList();
    engine::Node* menuNode = getIsNodeCreated() ? getMenuNode() : nullptr;
    if (!marks || !menuNode) return;
    _progressActionCount = std::min(_progressActionCount, static_cast<int>(marks->size()));
    while (_progressActionIndex < _progressActionCount) {
        QfMap* entry = tbdata::asMap(marks->at(static_cast<size_t>(_progressActionIndex)));
        const float mark = getActionTargetProgress(entry);
        QfVector* actions =
            entry ? tbdata::vectorField(entry, "actions", "a progress mark of task " + _taskID) : nullptr;
        if (!entry || !actions || !(mark > 0.0f)) {
            // It could never run, and would hold back every mark after it.
            TbCommon::showErrorAlertPopup("task " + _taskID + ": progress mark " +
                                          std::to_string(_progressActionIndex) +
                                          " needs a dictionary with actions and a targetProgress above 0");
            ++_progressActionIndex;
            continue;
        }
        if (ratio < mark) break;
        ++_progressActionIndex;
        getManager()->runMiniGameActions(menuNode, actions);
    }
}

// ---- Touches ----

void TbPlaceNatronMenu::playSnapAnimation(TbSnapObject* object, engine::Node* /*point*/) {
    if (!object || !_animContainer || !object->getParent() || _stayCCB.empty()) return;
    engine::Node* heap = RapidCCB::node(_stayCCB);
    if (!heap) {
        __android_log_print(ANDROID_LOG_WARN, kTag, "task %s: no %s", _taskID.c_str(), _stayCCB.c_str());
        return;
    }
    const engine::Vec2 world = object->getParent()->convertToWorldSpace(object->getPosition());
    heap->setPosition(_animContainer->convertToNodeSpace(world));
    const float scale = object->getScale();
    heap->setScale(scale);
    _animContainer->addChild(heap);
    heap->runAction(engine::ScaleTo::create(0.5f, scale / 2.0f));
}

void TbPlaceNatronMenu::objectTouchDown(QfNotification* notification) {
    TbSnapObject* piece = pourPiece(notification);
    if (!piece) return;
    setNodeVisible("targetFinger", _currentAmount == 0);
    setNodeVisible("objectFinger", false);
    updatePreviewBar(piece);
}

void TbPlaceNatronMenu::objectTouchUp(QfNotification* notification) {
    const engine::RefPtr<TbPlaceNatronMenu> keep(this);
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
        updateObject();
    }
    setNodeVisible("targetFinger", false);
    setNodeVisible("objectFinger", _currentAmount == 0);
    if (_previewBarNode) {
        _previewBarNode->stopAllActions();
        _previewBarNode->setVisible(false);
    }
}

void TbPlaceNatronMenu::objectSanpStatusChanged(QfNotification* notification) {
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

void TbPlaceNatronMenu::showNextObject() {
    clearObject();
    TbDragToTargetMenu::showNextObject();
}

void TbPlaceNatronMenu::confirmButtonOnClick(engine::Ref* sender, engine::Touch* touch,
                                             QfUIControlEvents /*event*/) {
    const engine::RefPtr<TbPlaceNatronMenu> keep(this);
    if (sender && touch) QfSoundEventManager::sharedManager()->playSoundEvent("btn_click");
    if (getManager()->getCurrentGameState() == kMiniGameStatePlaying) gameComplete();
}

void TbPlaceNatronMenu::gameComplete() {
    const engine::RefPtr<TbPlaceNatronMenu> keep(this);
    _completedObjects[_currentObjectIndex] = true;
    if (!isAllObjectCompleted()) {
        showNextObject();
        return;
    }
    if (_isMummification) {
        bool bad = false;
        _score = TbMiniGameScoring::pourScore(_maxScore, _currentAmount, _targetAmount, &bad);
        if (bad)
            TbCommon::showErrorAlertPopup("task " + _taskID + ": the natron has no target or no maxScore (" +
                                          std::to_string(_targetAmount) + ", " + std::to_string(_maxScore) +
                                          "); it scores 0");
        addResultCCBAction(TbMiniGameScoring::isGoodScore(_score, _maxScore));
    }
    playEndActions();
}

void TbPlaceNatronMenu::gameEnd() {
    const engine::RefPtr<TbPlaceNatronMenu> keep(this);
    if (_isMummification) {
        TbMummificationManager* mode = TbMummificationManager::sharedManager();
        mode->addMummificationScore(_score);
        mode->addMummificationMaxScore(_maxScore);
        mode->gameCompleted(_taskID, _gameIndex, _elapsedTime);
        return;
    }
    TbTaskManager::sharedManager()->gameCompleted(_taskID, _gameIndex, _elapsedTime);
}
