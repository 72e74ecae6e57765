/*
 * Turns rubbing over an object into progress and leads the player through a list of such objects.
 * initGame reads the list and prepares the first object; each drag converts its distance to steps,
 * which raise _progress, fire the actions that have become due and widen the bar. Completion waits
 * for the touch to be lifted: gameComplete then marks the object and either ends the game or calls
 * showNextObject. _progress, _maxProgress and the action counters belong to the current object,
 * and initWithObjectIndex resets them for each one.
 */
#include "game/tasks/TbScratchObjectMenu.h"

#include <algorithm>
#include <cmath>

#include "QfAudioEngine/QfSoundEventManager.h"
#include "engine/action_instant.h"
#include "engine/action_interval.h"
#include "engine/touch.h"
#include "foundation/AutoClassManager.h"
#include "foundation/QfNodeKit.h"
#include "game/core/TbCommon.h"
#include "game/core/TbGameStateManagerSupport.h"
#include "game/tasks/TbTaskManager.h"
#include "ndk/android_log.h"
#include "toolkit/particles/QfParticleSystemQuad.h"
#include "toolkit/scenefiles/RapidCCB.h"
#include "toolkit/ui/QfTouchDispatcher.h"
#include "toolkit/ui/QfUIButton.h"

const char* const TbScratchObjectMenu::kObjectConfigArrayKey = "objectConfigArray";
const char* const TbScratchObjectMenu::kObjectNameKey = "objectName";
const char* const TbScratchObjectMenu::kObjectMaxProgressKey = "objectMaxProgress";
const char* const TbScratchObjectMenu::kScratchParticlesKey = "scratchParticles";
const char* const TbScratchObjectMenu::kNextObjectAnimationKey = "nextObjectAnimation";
const char* const TbScratchObjectMenu::kActionListKey = "actionList";
const char* const TbScratchObjectMenu::kTargetProgressKey = "targetProgress";
const char* const TbScratchObjectMenu::kActionsKey = "actions";
const char* const TbScratchObjectMenu::kScratchButtonName = "scratchButton";
const char* const TbScratchObjectMenu::kParticlesName = "particles";
const char* const TbScratchObjectMenu::kProgressBarNodeName = "progressBarNode";
const char* const TbScratchObjectMenu::kProgressBarName = "progressBar";
const char* const TbScratchObjectMenu::kCompleteVFXName = "completeVFX";
const char* const TbScratchObjectMenu::kBarName = "bar";
const char* const TbScratchObjectMenu::kFingerToolName = "fingerTool";

namespace {

const char* const kTag = "TbScratchObjectMenu";

// The node itself when it is an emitter, and its direct children that are.
void switchParticles(engine::Node* node, bool on) {
    if (!node) return;
    if (auto* own = dynamic_cast<QfParticleSystemQuad*>(node)) {
        // An emitter that is already running is not reset, because drags ask for "on" again and
        // again and each reset would restart the effect.
        if (!on)
            own->stopSystem();
        else if (!own->isActive())
            own->resetSystem();
    }
    TbCommon::playParticles(node, on, engine::ParticleSystem::PositionType::FREE);
}

}  // namespace

// Counts whole rub units and drops the rest: a distance of 2.5 units gives 2, and 0.9 gives 0.
// Zero, negative and non-finite distances give 0.
int TbScratchObjectMenu::rubStep(float distance) {
    if (!std::isfinite(distance) || distance <= 0.0f) return 0;
    const float units = std::floor(distance / kRubUnit);
    // The limit is compared before the cast, since converting a float too large for an int is
    // undefined.
    return units >= kMaxStep ? kMaxStep : static_cast<int>(units);
}

// Returns the index after the last due action, so the caller runs from next up to but not
// including it. With targets 10, 20, 50, next 1 and progress 25, 20 is reached and 50 is not: the
// result is 2. The list is taken in order, so with targets 30, 10 and progress 20 the second waits
// behind the first.
int TbScratchObjectMenu::dueActionEnd(const std::vector<int>& targets, int next, int progress) {
    int index = std::max(next, 0);
    while (index < static_cast<int>(targets.size())) {
        const int target = targets[static_cast<size_t>(index)];
        // A target below 1 stops the walk for good, which also holds back the entries after it.
        if (target < 1 || progress < target) break;
        ++index;
    }
    return index;
}

// Progress 25 of 100 on a full width of 200 gives 50. A maximum of 0 or less counts as full and
// avoids the division; kMinBarWidth keeps the bar from vanishing at progress 0.
float TbScratchObjectMenu::progressBarWidth(int progress, int maximum, float fullWidth) {
    const float ratio = maximum <= 0 ? 1.0f : static_cast<float>(progress) / static_cast<float>(maximum);
    return std::max(kMinBarWidth, ratio * fullWidth);
}

TbScratchObjectMenu* TbScratchObjectMenu::create() {
    return qfCreateInstance<TbScratchObjectMenu>();
}

TbScratchObjectMenu::TbScratchObjectMenu() = default;

TbScratchObjectMenu::~TbScratchObjectMenu() {
    // Takes back the touch callbacks, which hold a bare pointer to this object.
    TbScratchObjectMenu::removeMenuNode();
}

// ---- Building ----

engine::Node* TbScratchObjectMenu::findNode(const std::string& name) {
    return findInMenu(name, kTag);
}

void TbScratchObjectMenu::updateInterface(engine::Node* root) {
    TbMiniGameMenu::updateInterface(root);
    auto named = [this](engine::Node* under, const char* name) { return findNodeBelow(under, name, kTag); };
    _scratchButton = named(root, kScratchButtonName);
    _particles = named(root, kParticlesName);
    _progressBarNode = named(root, kProgressBarNodeName);
    // The three bar parts are looked for below the bar node only. Without it they stay null, and
    // updateProgressBar passes over what is missing.
    if (_progressBarNode) {
        _progressBar = named(_progressBarNode, kProgressBarName);
        _completeVFX = named(_progressBarNode, kCompleteVFXName);
        _bar = named(_progressBarNode, kBarName);
    }
    _fingerTool = named(root, kFingerToolName);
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

void TbScratchObjectMenu::removeMenuNode() {
    // Has to come before the pointer is cleared, as the button is what identifies the callbacks to
    // forget.
    forgetTouches(_scratchButton);
    _scratchButton = nullptr;
    _particles = nullptr;
    _progressBarNode = nullptr;
    _progressBar = nullptr;
    _completeVFX = nullptr;
    _bar = nullptr;
    _fingerTool = nullptr;
    TbMiniGameMenu::removeMenuNode();
}

// ---- Configuration ----

QfMap* TbScratchObjectMenu::getObjectConfig(int index) {
    return objectEntry(_objectConfigs.get(), index, kTag);
}

std::string TbScratchObjectMenu::getObjectName(int index) {
    return tbdata::textField(getObjectConfig(index), kObjectNameKey, std::string(), objectOwner(index));
}

int TbScratchObjectMenu::getObjectMaxProgress(int index) {
    return tbdata::intField(getObjectConfig(index), kObjectMaxProgressKey, 0, objectOwner(index));
}

std::string TbScratchObjectMenu::getScratchParticles(int index) {
    return tbdata::textField(getObjectConfig(index), kScratchParticlesKey, std::string(), objectOwner(index));
}

bool TbScratchObjectMenu::isShowNextObjectAnimation(int index) {
    return tbdata::boolField(getObjectConfig(index), kNextObjectAnimationKey, false, objectOwner(index));
}

QfVector* TbScratchObjectMenu::getObjectProgressActionList(int index) {
    return tbdata::vectorField(getObjectConfig(index), kActionListKey, objectOwner(index));
}

int TbScratchObjectMenu::getActionTargetProgress(int actionIndex) {
    QfVector* list = getObjectProgressActionList(_currentObjectIndex);
    // An index outside the list gives 0, which dueActionEnd takes as a target that never comes
    // due.
    if (!list || actionIndex < 0 || actionIndex >= static_cast<int>(list->size())) return 0;
    return tbdata::intField(
        list->at(static_cast<size_t>(actionIndex)), kTargetProgressKey, 0,
        "action " + std::to_string(actionIndex) + " of " + objectOwner(_currentObjectIndex));
}

// Runs one entry of the current object's list. The result tells whether anything was run;
// fireDueActions does not depend on it.
bool TbScratchObjectMenu::runProgressAction(int actionIndex) {
    QfVector* list = getObjectProgressActionList(_currentObjectIndex);
    if (!list || actionIndex < 0 || actionIndex >= static_cast<int>(list->size())) return false;
    const std::string owner =
        "action " + std::to_string(actionIndex) + " of " + objectOwner(_currentObjectIndex);
    QfVector* actions = tbdata::vectorField(list->at(static_cast<size_t>(actionIndex)), kActionsKey, owner);
    if (runActionsOnMenu(actions)) return true;
    __android_log_print(ANDROID_LOG_WARN, kTag, "%s has no actions; passed over", owner.c_str());
    return false;
}

// ---- Play ----

void TbScratchObjectMenu::initGame(QfMap* gameConfig) {
    // The argument only decides whether there is anything to do. The list itself is read from
    // _gameConfig, which must be set by then.
    if (!gameConfig) return;
    QfVector* objects = tbdata::vectorField(_gameConfig.get(), kObjectConfigArrayKey,
                                            "the scratch configuration of task " + _taskID);
    _objectConfigs = engine::RefPtr<QfVector>(objects);
    if (!objects || objects->empty()) {
        __android_log_print(ANDROID_LOG_WARN, kTag, "task %s: no objects to scratch; closing",
                            _taskID.c_str());
        // Closing is put off until menuDidShow, because the menu is still being set up here.
        _closeAtShow = true;
        return;
    }
    // Set before initWithObjectIndex, which works from this member and not from its argument.
    _currentObjectIndex = 0;
    _objectCount = static_cast<int>(objects->size());
    initWithObjectIndex(0);
}

void TbScratchObjectMenu::menuDidShow() {
    if (!_closeAtShow) {
        TbMiniGameMenu::menuDidShow();
        return;
    }
    // The manager hides this menu and may let go of it.
    const engine::RefPtr<TbScratchObjectMenu> keep(this);
    // Calls the screen's version directly, passing over the one in TbMiniGameMenu that the normal
    // path uses.
    TbMiniGameScreen::menuDidShow();
    _quit = true;
    getManager()->gameQuited(_taskID);
}

void TbScratchObjectMenu::initWithObjectIndex(int /*index*/) {
    // The current object is the one prepared, whatever the index says.
    const int index = _currentObjectIndex;
    _progress = 0;
    _maxProgress = getObjectMaxProgress(index);
    if (_maxProgress <= 0) {
        // Nothing to divide the bar by and nothing to rub towards: the first touch up finishes it.
        __android_log_print(ANDROID_LOG_WARN, kTag,
                            "%s: objectMaxProgress %d is no maximum; it is done as it is",
                            objectOwner(index).c_str(), _maxProgress);
        // A negative maximum is brought to 0 so that it equals _progress; with -5 left in place
        // the two would never match and the object could not be finished.
        _maxProgress = 0;
    }
    // An object without a list fires nothing (the previous object's count would read an absent list).
    _nextActionIndex = 0;
    _actionCount = 0;
    if (QfVector* actions = getObjectProgressActionList(index)) {
        _actionCount = static_cast<int>(actions->size());
        for (int i = 0; i < _actionCount; ++i)
            if (getActionTargetProgress(i) < 1) {
                __android_log_print(
                    ANDROID_LOG_WARN, kTag,
                    "%s: action %d has no targetProgress above 0; it and the later ones never fire",
                    objectOwner(index).c_str(), i);
                // One log line is enough, as nothing after this entry can fire either.
                break;
            }
    }
    const std::string particles = getScratchParticles(index);
    if (_particles && !particles.empty()) {
        // The previous object's particle scene is taken out before the new one is loaded. An
        // object that names no scene keeps what is there.
        _particles->removeAllChildren();
        if (!RapidCCB::node(particles, _particles))
            __android_log_print(ANDROID_LOG_WARN, kTag, "%s: no particle scene %s",
                                objectOwner(index).c_str(), particles.c_str());
    }
    // Comes after the loading, so that emitters in the new scene start switched off.
    playParticles(false);
    updateProgressBar();
}

void TbScratchObjectMenu::playParticles(bool on) {
    switchParticles(_particles, on);
}

// Gives the point in the button's own space, so that rub distances don't depend on where the
// button lies on screen. Without a button it is the touch's own location, and without a touch the
// origin.
engine::Vec2 TbScratchObjectMenu::touchInButton(engine::Touch* touch) const {
    if (!touch) return engine::Vec2();
    return _scratchButton ? _scratchButton->convertTouchToNodeSpace(touch) : touch->getLocation();
}

engine::Vec2 TbScratchObjectMenu::buttonPointInParentOf(engine::Node* node, const engine::Vec2& point) const {
    if (!node || !node->getParent() || !_scratchButton) return point;
    // setPosition expects the space of the node's parent, so the point goes from the button to the
    // world and from there to that parent.
    return node->getParent()->convertToNodeSpace(_scratchButton->convertToWorldSpace(point));
}

engine::Node* TbScratchObjectMenu::currentObjectNode() {
    if (!getObjectConfig(_currentObjectIndex)) return nullptr;
    return findNode(getObjectName(_currentObjectIndex));
}

void TbScratchObjectMenu::scratchButtonTouchDown(engine::Ref* sender, engine::Touch* touch,
                                                 QfUIControlEvents /*event*/) {
    if (sender && touch) QfSoundEventManager::sharedManager()->playSoundEvent("btn_click");
    // Each rub is measured from where it starts. Without this the first drag would count the way
    // from the end of the previous rub.
    _lastPoint = touchInButton(touch);
}

void TbScratchObjectMenu::fireDueActions() {
    // Entries without actions are passed over: the index moves on whether they ran or not.
    std::vector<int> targets;
    for (int i = 0; i < _actionCount; ++i) targets.push_back(getActionTargetProgress(i));
    // The end is fixed before the first action runs, from the progress reached so far. A large
    // step can make several actions due at once, and they run in list order.
    const int end = dueActionEnd(targets, _nextActionIndex, _progress);
    const engine::RefPtr<TbScratchObjectMenu> keep(this);
    while (_nextActionIndex < end) {
        // The index moves on before the action runs, so a call back into this method from the
        // action would not fire the same entry again.
        const int index = _nextActionIndex++;
        runProgressAction(index);
    }
}

void TbScratchObjectMenu::addProgress(int step) {
    // Capped because completion is tested by equality: at 95 of 100, a step of 8 gives 100 and not
    // 103.
    _progress = std::min(_maxProgress, _progress + step);
    fireDueActions();
}

void TbScratchObjectMenu::scratchButtonTouchDrag(engine::Ref* /*sender*/, engine::Touch* touch,
                                                 QfUIControlEvents /*event*/) {
    // A full object takes no more rubbing; it stays as it is until the touch is lifted.
    if (_progress == _maxProgress) {
        playParticles(false);
        return;
    }
    engine::Node* object = currentObjectNode();
    if (!object || !touch) return;
    // Only rubbing on the object counts. _lastPoint is not moved while the touch is outside, so
    // the next distance is measured from the last point handled on the object, with the step still
    // limited by kMaxStep.
    if (!QfNodeKit::isTouchInside(object, touch)) {
        playParticles(false);
        return;
    }
    const engine::Vec2 p = touchInButton(touch);
    if (_fingerTool) {
        _fingerTool->setVisible(true);
        _fingerTool->setPosition(buttonPointInParentOf(_fingerTool, p));
    }
    const int step = rubStep(_lastPoint.distance(p));
    // A move shorter than one unit adds nothing and stops the particles, so they show only while
    // progress is being made.
    if (step < 1) {
        playParticles(false);
    } else {
        addProgress(step);
        playParticles(true);
        if (_particles) _particles->setPosition(buttonPointInParentOf(_particles, p));
    }
    updateProgressBar();
    // Moves on even when the step was 0, so short moves don't add up: two moves of 0.6 units give
    // nothing, while one of 1.2 gives 1.
    _lastPoint = p;
}

void TbScratchObjectMenu::scratchButtonTouchUp(engine::Ref* /*sender*/, engine::Touch* /*touch*/,
                                               QfUIControlEvents /*event*/) {
    // gameComplete may let go of this menu, and the particles are still switched off after it.
    const engine::RefPtr<TbScratchObjectMenu> keep(this);
    if (_fingerTool) _fingerTool->setVisible(false);
    // The last test keeps a further touch from completing the game a second time once the whole
    // list is done.
    if (_progress == _maxProgress && _objectCount > 0 && !isAllObjectCompleted()) {
        int left = 0;
        for (int i = 0; i < _objectCount; ++i)
            if (!isObjectScratchCompleted(i)) ++left;
        // The current object is not marked yet, so one left means this is the last. The button is
        // switched off before the game completes, to take no more touches during the end.
        if (left == 1)
            if (auto* button = dynamic_cast<QfUIButton*>(_scratchButton)) button->setEnabled(false);
        gameComplete();
    }
    playParticles(false);
}

void TbScratchObjectMenu::updateProgressBar() {
    if (_bar && _progressBar) {
        const float height = _progressBar->getContentSize().height;
        // Only the width follows the progress; the height is read back and set again unchanged.
        _progressBar->setContentSize(
            engine::Size(progressBarWidth(_progress, _maxProgress, _bar->getContentSize().width), height));
    }
    // The same equality that touch up tests, so the effect shows exactly when lifting the finger
    // can finish the object. With a maximum of 0 that is from the start.
    const bool full = _progress == _maxProgress;
    if (_completeVFX) {
        _completeVFX->setVisible(full);
        switchParticles(_completeVFX, full);
    }
}

// ---- Objects and the end ----

bool TbScratchObjectMenu::isObjectScratchCompleted(int index) {
    return _completedObjects.count(index) != 0;
}

bool TbScratchObjectMenu::isAllObjectCompleted() {
    // With no objects the loop below would find nothing undone and report the game as completed.
    if (_objectCount <= 0) return false;
    for (int i = 0; i < _objectCount; ++i)
        if (!isObjectScratchCompleted(i)) return false;
    return true;
}

void TbScratchObjectMenu::gameComplete() {
    const engine::RefPtr<TbScratchObjectMenu> keep(this);
    // Marked first, so that the check below counts the object just finished.
    _completedObjects.insert(_currentObjectIndex);
    if (isAllObjectCompleted()) {
        TbMiniGameMenu::gameComplete();
        return;
    }
    showNextObject();
}

void TbScratchObjectMenu::showNextObject() {
    if (_currentObjectIndex >= _objectCount) return;
    // The animation flag and the old node are both looked up through the current index, so they
    // must be read before it moves on.
    const bool animated = isShowNextObjectAnimation(_currentObjectIndex);
    engine::Node* done = currentObjectNode();
    ++_currentObjectIndex;
    switchObjects(done, currentObjectNode(), animated, kObjectFadeDuration);
    // Starts the new object with progress 0, its own actions and an empty bar; until then the
    // counters still hold the finished object's values.
    initWithObjectIndex(_currentObjectIndex);
    playShowNextObjectAnimation();
}

// Does nothing here. showNextObject calls it last, when the next object is already prepared.
void TbScratchObjectMenu::playShowNextObjectAnimation() {}
