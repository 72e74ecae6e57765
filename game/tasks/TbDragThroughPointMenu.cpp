/*
 * Turns touches on one large area into progress along an ordered list of point nodes. Touch down
 * and drag events test the node of _currentStep and move the step on; a lifted finger ends the
 * object once _currentStep has reached _stepCount. gameComplete then either hands over to the base
 * or lets showNextObject set up the following entry. The configuration is looked up by index at
 * each use, so _currentObjectIndex decides whose names, points and actions apply.
 */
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

// The touch handlers capture a bare this, so they have to go before the object does. After
// removeMenuNode the pointer is already null here.
TbDragThroughPointMenu::~TbDragThroughPointMenu() {
    forgetTouches(_scratchButton);
}

void TbDragThroughPointMenu::updateInterface(engine::Node* root) {
    TbMiniGameMenu::updateInterface(root);
    _scratchButton = root ? QfNodeKit::getChildByName(root, kScratchButtonName, true) : nullptr;
    if (!_scratchButton) {
        __android_log_print(ANDROID_LOG_WARN, kTag, "task %s: no \"%s\" in %s", _taskID.c_str(),
                            kScratchButtonName, getCCBFile().c_str());
        return;
    }
    observeDragArea(
        _scratchButton,
        [this](engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event) {
            scratchButtonTouchDown(sender, touch, event);
        },
        [this](engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event) {
            scratchButtonTouchDrag(sender, touch, event);
        },
        [this](engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event) {
            scratchButtonTouchUp(sender, touch, event);
        });
}

void TbDragThroughPointMenu::removeMenuNode() {
    // Done while the menu node still keeps the button: _scratchButton is not retained, and once
    // the base has removed the node it could point to a dead one.
    forgetTouches(_scratchButton);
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
    return objectEntry(tbdata::asVector(_gameConfig ? _gameConfig->at(kObjectConfigArrayKey) : nullptr),
                       index, kTag);
}

std::string TbDragThroughPointMenu::getObjectName(int index) {
    return tbdata::textField(getObjectConfig(index), kObjectNameKey, std::string(), objectOwner(index));
}

bool TbDragThroughPointMenu::isShowNextObjectAnimation(int index) {
    return tbdata::boolField(getObjectConfig(index), kNextObjectAnimationKey, false, objectOwner(index));
}

std::string TbDragThroughPointMenu::getPointParticles(int index) {
    return tbdata::textField(getObjectConfig(index), kPointParticlesKey, std::string(), objectOwner(index));
}

QfVector* TbDragThroughPointMenu::getObjectPointStepList(int index) {
    return tbdata::vectorField(getObjectConfig(index), kObjectPointStepListKey, objectOwner(index));
}

// Valid steps run from 0 to size - 1: with three names, step 3 gives an empty name.
// scratchButtonTouchDrag relies on that when it looks for a next point after the last one, as
// findPoint returns null for an empty name without logging.
std::string TbDragThroughPointMenu::getStepPointName(int index, int step) {
    QfVector* list = getObjectPointStepList(index);
    if (!list || step < 0 || step >= static_cast<int>(list->size())) return std::string();
    return QfVectorKit::getString(list, step, "");
}

QfMap* TbDragThroughPointMenu::getObjectActions(int index) {
    return tbdata::mapField(getObjectConfig(index), kActionsKey, objectOwner(index));
}

engine::Node* TbDragThroughPointMenu::findNode(const std::string& name) {
    return findInMenu(name, kTag);
}

engine::Node* TbDragThroughPointMenu::findPoint(int index, const std::string& name) {
    if (name.empty()) return nullptr;
    engine::Node* menuNode = builtMenuNode();
    if (!menuNode) return nullptr;
    const std::string groupName = getObjectName(index);
    engine::Node* group = groupName.empty() ? nullptr : QfNodeKit::getChildByName(menuNode, groupName, true);
    // A miss in the group is no error yet: the point may lie elsewhere below the menu node, and
    // findNode logs it if it is missing there too.
    if (engine::Node* inGroup = group ? QfNodeKit::getChildByName(group, name, true) : nullptr)
        return inGroup;
    return findNode(name);
}

void TbDragThroughPointMenu::setScratchButtonEnabled(bool enabled) {
    if (auto* button = dynamic_cast<QfUIButton*>(_scratchButton)) button->setEnabled(enabled);
}

void TbDragThroughPointMenu::initWithObjectIndex(int index) {
    // An entry without a list returns before the counters are set, so a caller coming from another
    // object has to clear them first, as showNextObject does.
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
    // The touch down counts as a drag too, so a finger put down right on the awaited point reaches
    // it without moving.
    scratchButtonTouchDrag(sender, touch, event);
}

void TbDragThroughPointMenu::scratchButtonTouchDrag(engine::Ref* /*sender*/, engine::Touch* touch,
                                                    QfUIControlEvents /*event*/) {
    // One event moves the tracing by at most one step, and just the awaited point is tested, so a
    // later point crossed too early stays visible and has to be passed again. With names a, x, b
    // and no node x, one event hits a, the next skips x wherever the finger is, and a third can
    // hit b.
    if (!touch || _currentStep >= _stepCount) return;
    const std::string name = getStepPointName(_currentObjectIndex, _currentStep);
    engine::Node* point = findPoint(_currentObjectIndex, name);
    if (!point) {
        // A list entry without a node would end the tracing for good: it is passed over.
        ++_currentStep;
        return;
    }
    if (!QfNodeKit::isTouchInside(point, touch)) return;
    // The actions run on the menu node and could let go of this menu; the local reference keeps
    // the members valid until the return.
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
    // Progress survives a lift in mid-trace: with four points and _currentStep at 2, 2 < 4 returns
    // and the next touch goes on at the third point. An object with no steps has 0 < 0, which is
    // false, so the first lift completes it.
    if (_objectCount <= 0 || _currentStep < _stepCount || isObjectAllPointCompleted(_currentObjectIndex))
        return;
    const engine::RefPtr<TbDragThroughPointMenu> keep(this);
    // Has to precede gameComplete: showNextObject switches the area on again for the next object,
    // and the other order would leave that object without touches.
    setScratchButtonEnabled(false);
    gameComplete();
}

void TbDragThroughPointMenu::runPointAction(int index, const std::string& pointName) {
    runActionsOnMenu(
        actionsOfPoint(getObjectActions(index), pointName, "the point actions of " + objectOwner(index)));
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
    // Marked before the test below, which looks at this object too. With three objects, the calls
    // for 0 and 1 go on to showNextObject and the call for 2 to the base.
    _completedObjects[_currentObjectIndex] = true;
    if (isAllObjectCompleted()) {
        TbMiniGameMenu::gameComplete();
        return;
    }
    showNextObject();
}

void TbDragThroughPointMenu::showNextObject() {
    if (_currentObjectIndex >= _objectCount) return;
    // The fade flag and the name belong to the object that is leaving, so both are read before the
    // index moves on.
    const bool animated = isShowNextObjectAnimation(_currentObjectIndex);
    const std::string doneName = getObjectName(_currentObjectIndex);
    engine::Node* done = doneName.empty() ? nullptr : findNode(doneName);
    ++_currentObjectIndex;
    const std::string nextName = getObjectName(_currentObjectIndex);
    switchObjects(done, nextName.empty() ? nullptr : findNode(nextName), animated, kObjectFadeDuration);
    _currentStep = 0;
    _stepCount = 0;
    initWithObjectIndex(_currentObjectIndex);
    // The touch area went off as the object ended; the next object is traced on it.
    if (_currentObjectIndex < _objectCount) setScratchButtonEnabled(true);
    playShowNextObjectAnimation();
}

// Empty hook for subclasses, called last, when the index, the counters and the touch area already
// belong to the new object.
void TbDragThroughPointMenu::playShowNextObjectAnimation() {}
