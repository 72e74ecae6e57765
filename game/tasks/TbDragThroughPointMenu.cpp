#include "game/tasks/TbDragThroughPointMenu.h"

#include "QfAudioEngine/QfSoundEventManager.h"
#include "engine/action_interval.h"
#include "engine/touch.h"
#include "foundation/QfNodeKit.h"
#include "foundation/QfVectorKit.h"
#include "game/core/TbGameStateManagerSupport.h"
#include "game/tasks/TbTaskManager.h"
#include "ndk/android_log.h"
#include "toolkit/ui/QfTouchDispatcher.h"
#include "toolkit/ui/QfUIButton.h"

const char* const TbDragThroughPointMenu::kObjectConfigArrayKey = "objectConfigArray";
const char* const TbDragThroughPointMenu::kObjectNameKey = "objectName";
const char* const TbDragThroughPointMenu::kObjectPointStepListKey = "objectPointStepList";
const char* const TbDragThroughPointMenu::kActionsKey = "actions";
const char* const TbDragThroughPointMenu::kNextObjectAnimationKey = "nextObjectAnimation";
const char* const TbDragThroughPointMenu::kPointParticlesKey = "pointParticles";
const char* const TbDragThroughPointMenu::kScratchButtonName = "scratchButton";
const char* const TbDragThroughPointMenu::kDotName = "dot";

namespace {

const char* const kTag = "TbDragThroughPointMenu";

}  // namespace

TbDragThroughPointMenu* TbDragThroughPointMenu::create() {
    return qfCreateInstance<TbDragThroughPointMenu>();
}

TbDragThroughPointMenu::TbDragThroughPointMenu() = default;

TbDragThroughPointMenu::~TbDragThroughPointMenu() {
    if (_scratchButton && QfTouchDispatcher::hasInstance())
        QfTouchDispatcher::sharedManager()->removeQfTouchObservers(_scratchButton);
}

std::string TbDragThroughPointMenu::owner(int index) const {
    return "object " + std::to_string(index) + " of task " + _taskID;
}

void TbDragThroughPointMenu::updateInterface(engine::Node* root) {
    TbMiniGameMenu::updateInterface(root);
    _scratchButton = root ? QfNodeKit::getChildByName(root, kScratchButtonName, true) : nullptr;
    if (!_scratchButton) {
        __android_log_print(ANDROID_LOG_WARN, kTag, "task %s: no \"%s\" in %s", _taskID.c_str(),
                            kScratchButtonName, getCCBFile().c_str());
        return;
    }
    QfTouchDispatcher* touches = QfTouchDispatcher::sharedManager();
    touches->addQfTouchObserver(
        _scratchButton,
        [this](engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event) {
            scratchButtonTouchDown(sender, touch, event);
        },
        QfUIControlEventTouchDown);
    touches->addQfTouchObserver(
        _scratchButton,
        [this](engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event) {
            scratchButtonTouchDrag(sender, touch, event);
        },
        QfUIControlEventTouchDragInside);
    for (QfUIControlEvents up : {QfUIControlEventTouchUpInside, QfUIControlEventTouchUpOutside})
        touches->addQfTouchObserver(
            _scratchButton,
            [this](engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event) {
                scratchButtonTouchUp(sender, touch, event);
            },
            up);
}

void TbDragThroughPointMenu::removeMenuNode() {
    if (_scratchButton && QfTouchDispatcher::hasInstance())
        QfTouchDispatcher::sharedManager()->removeQfTouchObservers(_scratchButton);
    _scratchButton = nullptr;
    TbMiniGameMenu::removeMenuNode();
}

// ---- Configuration ----

void TbDragThroughPointMenu::initGame(QfMap* gameConfig) {
    if (!gameConfig) return;
    QfVector* objects = tbdata::vectorField(_gameConfig.get(), kObjectConfigArrayKey,
                                            "the trace configuration of task " + _taskID);
    if (!objects || objects->empty()) {
        __android_log_print(ANDROID_LOG_WARN, kTag, "task %s: no objects to trace; leaving the task",
                            _taskID.c_str());
        // Hidden as not quit, the manager would start this same game again at once, and so on for ever:
        // the game is left as quit.
        const engine::RefPtr<TbDragThroughPointMenu> keep(this);
        _quit = true;
        getManager()->gameQuited(_taskID);
        return;
    }
    _currentObjectIndex = 0;
    _objectCount = static_cast<int>(objects->size());
    initWithObjectIndex(0);
}

QfMap* TbDragThroughPointMenu::getObjectConfig(int index) {
    QfVector* objects = tbdata::asVector(_gameConfig ? _gameConfig->at(kObjectConfigArrayKey) : nullptr);
    if (!objects || index < 0 || index >= static_cast<int>(objects->size())) return nullptr;
    QfMap* entry = tbdata::asMap(objects->at(static_cast<size_t>(index)));
    if (!entry) __android_log_print(ANDROID_LOG_WARN, kTag, "%s is not a dictionary", owner(index).c_str());
    return entry;
}

std::string TbDragThroughPointMenu::getObjectName(int index) {
    return tbdata::textField(getObjectConfig(index), kObjectNameKey, std::string(), owner(index));
}

bool TbDragThroughPointMenu::isShowNextObjectAnimation(int index) {
    return tbdata::boolField(getObjectConfig(index), kNextObjectAnimationKey, false, owner(index));
}

std::string TbDragThroughPointMenu::getPointParticles(int index) {
    return tbdata::textField(getObjectConfig(index), kPointParticlesKey, std::string(), owner(index));
}

QfVector* TbDragThroughPointMenu::getObjectPointStepList(int index) {
    return tbdata::vectorField(getObjectConfig(index), kObjectPointStepListKey, owner(index));
}

std::string TbDragThroughPointMenu::getStepPointName(int index, int step) {
    QfVector* list = getObjectPointStepList(index);
    if (!list || step < 0 || step >= static_cast<int>(list->size())) return std::string();
    return QfVectorKit::getString(list, step, "");
}

QfMap* TbDragThroughPointMenu::getObjectActions(int index) {
    return tbdata::mapField(getObjectConfig(index), kActionsKey, owner(index));
}

engine::Node* TbDragThroughPointMenu::findNode(const std::string& name) {
    engine::Node* menuNode = getIsNodeCreated() ? getMenuNode() : nullptr;
    engine::Node* found =
        menuNode && !name.empty() ? QfNodeKit::getChildByName(menuNode, name, true) : nullptr;
    if (!found)
        __android_log_print(ANDROID_LOG_WARN, kTag, "task %s: no node \"%s\" in %s", _taskID.c_str(),
                            name.c_str(), getCCBFile().c_str());
    return found;
}

engine::Node* TbDragThroughPointMenu::findPoint(int index, const std::string& name) {
    if (name.empty()) return nullptr;
    engine::Node* menuNode = getIsNodeCreated() ? getMenuNode() : nullptr;
    if (!menuNode) return nullptr;
    const std::string groupName = getObjectName(index);
    engine::Node* group = groupName.empty() ? nullptr : QfNodeKit::getChildByName(menuNode, groupName, true);
    if (engine::Node* inGroup = group ? QfNodeKit::getChildByName(group, name, true) : nullptr)
        return inGroup;
    return findNode(name);
}

void TbDragThroughPointMenu::setScratchButtonEnabled(bool enabled) {
    if (auto* button = dynamic_cast<QfUIButton*>(_scratchButton)) button->setEnabled(enabled);
}

void TbDragThroughPointMenu::initWithObjectIndex(int index) {
    QfVector* list = getObjectPointStepList(index);
    if (!list) return;
    _currentStep = 0;
    _stepCount = static_cast<int>(list->size());
    if (engine::Node* first = findPoint(index, getStepPointName(index, 0)))
        if (engine::Node* dot = QfNodeKit::getChildByName(first, kDotName, true)) dot->setScale(kDotScale);
}

// ---- Tracing ----

void TbDragThroughPointMenu::scratchButtonTouchDown(engine::Ref* sender, engine::Touch* touch,
                                                    QfUIControlEvents event) {
    if (sender && touch) QfSoundEventManager::sharedManager()->playSoundEvent("btn_click");
    scratchButtonTouchDrag(sender, touch, event);
}

void TbDragThroughPointMenu::scratchButtonTouchDrag(engine::Ref* /*sender*/, engine::Touch* touch,
                                                    QfUIControlEvents /*event*/) {
    if (!touch || _currentStep >= _stepCount) return;
    const std::string name = getStepPointName(_currentObjectIndex, _currentStep);
    engine::Node* point = findPoint(_currentObjectIndex, name);
    if (!point) {
        // A list entry without a node would end the tracing for good: it is passed over.
        ++_currentStep;
        return;
    }
    if (!QfNodeKit::isTouchInside(point, touch)) return;
    const engine::RefPtr<TbDragThroughPointMenu> keep(this);
    point->setVisible(false);
    runPointAction(_currentObjectIndex, name);
    ++_currentStep;
    if (engine::Node* next =
            findPoint(_currentObjectIndex, getStepPointName(_currentObjectIndex, _currentStep)))
        if (engine::Node* dot = QfNodeKit::getChildByName(next, kDotName, true)) dot->setScale(kDotScale);
}

void TbDragThroughPointMenu::scratchButtonTouchUp(engine::Ref* /*sender*/, engine::Touch* /*touch*/,
                                                  QfUIControlEvents /*event*/) {
    if (_objectCount <= 0 || _currentStep < _stepCount || isObjectAllPointCompleted(_currentObjectIndex))
        return;
    const engine::RefPtr<TbDragThroughPointMenu> keep(this);
    setScratchButtonEnabled(false);
    gameComplete();
}

void TbDragThroughPointMenu::runPointAction(int index, const std::string& pointName) {
    QfVector* actions = tbdata::vectorField(getObjectActions(index), pointName.c_str(),
                                            "the point actions of " + owner(index));
    engine::Node* menuNode = getIsNodeCreated() ? getMenuNode() : nullptr;
    if (!actions || !menuNode) return;
    getManager()->runMiniGameActions(menuNode, actions);
}

// ---- Objects and the end ----

bool TbDragThroughPointMenu::isObjectAllPointCompleted(int index) {
    return _completedObjects.count(index) != 0;
}

bool TbDragThroughPointMenu::isAllObjectCompleted() {
    if (_objectCount <= 0) return false;
    for (int i = 0; i < _objectCount; ++i)
        if (!isObjectAllPointCompleted(i)) return false;
    return true;
}

void TbDragThroughPointMenu::gameComplete() {
    const engine::RefPtr<TbDragThroughPointMenu> keep(this);
    _completedObjects[_currentObjectIndex] = true;
    if (isAllObjectCompleted()) {
        if (_isMummification) addResultCCBAction(true);
        playEndActions();
        return;
    }
    showNextObject();
}

void TbDragThroughPointMenu::showNextObject() {
    if (_currentObjectIndex >= _objectCount) return;
    const bool animated = isShowNextObjectAnimation(_currentObjectIndex);
    const std::string doneName = getObjectName(_currentObjectIndex);
    if (engine::Node* done = doneName.empty() ? nullptr : findNode(doneName)) {
        if (animated) {
            done->runAction(engine::FadeOut::create(kObjectFadeDuration));
        } else {
            done->setVisible(false);
            done->setOpacity(0);
        }
    }
    ++_currentObjectIndex;
    const std::string nextName = getObjectName(_currentObjectIndex);
    if (engine::Node* next = nextName.empty() ? nullptr : findNode(nextName)) {
        next->setVisible(true);
        if (animated) {
            next->setOpacity(0);
            next->runAction(engine::FadeIn::create(kObjectFadeDuration));
        } else {
            next->setOpacity(255);
        }
    }
    _currentStep = 0;
    _stepCount = 0;
    initWithObjectIndex(_currentObjectIndex);
    // The touch area went off as the object ended; the next object is traced on it.
    if (_currentObjectIndex < _objectCount) setScratchButtonEnabled(true);
    playShowNextObjectAnimation();
}

void TbDragThroughPointMenu::playShowNextObjectAnimation() {}
