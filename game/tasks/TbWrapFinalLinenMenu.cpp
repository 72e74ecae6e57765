/*
 * Judges a wrapping that the player must stop in time, on top of the scratch game that builds up
 * _progress. Preparing an object reads its limits; dragging past the target reveals the confirm
 * button, and confirming leads to gameComplete, which fixes the score and plays the end actions.
 * gameEnd then reports the stored result to the mummification run or to the menu's manager.
 * _soundLimits switches the judging off for bad data, and _finished lets the game complete once.
 */
#include "game/tasks/TbWrapFinalLinenMenu.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "QfAudioEngine/QfSoundEventManager.h"
#include "foundation/AutoClassManager.h"
#include "foundation/QfNodeKit.h"
#include "foundation/QfValue.h"
#include "game/core/TbGameStateManagerSupport.h"
#include "game/tasks/TbMiniGameAction.h"
#include "game/tasks/TbMiniGameObject.h"
#include "game/tasks/TbMummificationManager.h"
#include "game/tasks/TbTaskObject.h"
#include "ndk/android_log.h"
#include "toolkit/ui/QfTouchDispatcher.h"
#include "toolkit/ui/QfUIButton.h"

const char* const TbWrapFinalLinenMenu::kObjectTargetProgressKey = "objectTargetProgress";
const char* const TbWrapFinalLinenMenu::kObjectBadProgressKey = "objectBadProgress";
const char* const TbWrapFinalLinenMenu::kConfirmButtonName = "confirmButton";
const char* const TbWrapFinalLinenMenu::kGuideName = "guide";
const char* const TbWrapFinalLinenMenu::kLinenOverWrapped = "mummification_final_linen_4.png";
const char* const TbWrapFinalLinenMenu::kLinenFullyWrapped = "mummification_final_linen_5.png";

namespace {

const char* const kTag = "TbWrapFinalLinenMenu";
const engine::Color3B kGreen(0, 255, 0);
const engine::Color3B kRed(255, 0, 0);

}  // namespace

// With maxScore 50, target 50 and bad 80, a progress of 55 gives 50 x (1 - 0.015) = 49.25, cut to
// 49; at 80 the score is 0.
int TbWrapFinalLinenMenu::wrapScore(int maxScore, int progress, int target, int bad) {
    if (maxScore <= 0 || progress >= bad) return 0;
    const float score =
        static_cast<float>(maxScore) * (1.0f - 0.003f * static_cast<float>(progress - target));
    // Below the target cannot be confirmed; were it, it would score no more than the maximum.
    if (!(score > 0.0f)) return 0;
    return static_cast<int>(std::min(score, static_cast<float>(maxScore)));
}

// 139 of 200 is 69.5 percent, cut to 69 and refused; 140 of 200 is 70 and passes. The product is
// taken in 64 bits, as a large score times 100 would overflow an int.
bool TbWrapFinalLinenMenu::isGoodWrap(int score, int maxScore, int progress, int bad) {
    if (maxScore <= 0) return false;
    // In whole numbers: a float quotient could land a hair under 70.
    const int64_t percentage = static_cast<int64_t>(score) * 100 / maxScore;
    return percentage > 69 && progress < bad;
}

// The maximum is tested first because it can lie above the bad progress and would otherwise be
// taken for mere over-wrapping. With bad 80 and maximum 100, 79 gives the empty string, 80 the
// over-wrapped image and 100 the fully wrapped one.
std::string TbWrapFinalLinenMenu::finalLinenImage(int progress, int bad, int maximum) {
    if (progress >= maximum) return kLinenFullyWrapped;
    if (progress >= bad) return kLinenOverWrapped;
    return std::string();
}

// The bad progress may lie above the maximum; the target has to be within it.
bool TbWrapFinalLinenMenu::areLimitsSound(int target, int bad, int maximum) {
    return target > 0 && bad > target && target <= maximum;
}

TbWrapFinalLinenMenu* TbWrapFinalLinenMenu::create() {
    return qfCreateInstance<TbWrapFinalLinenMenu>();
}

TbWrapFinalLinenMenu::TbWrapFinalLinenMenu() = default;

// Runs the removal here as well, since the touch observer holds a plain pointer to this menu and
// must not outlive it.
TbWrapFinalLinenMenu::~TbWrapFinalLinenMenu() {
    TbWrapFinalLinenMenu::removeMenuNode();
}

void TbWrapFinalLinenMenu::updateInterface(engine::Node* root) {
    TbScratchObjectMenu::updateInterface(root);
    _confirmButton = QfNodeKit::getChildByName(root, kConfirmButtonName, true);
    _guide = QfNodeKit::getChildByName(root, kGuideName, true);
    if (!_guide)
        __android_log_print(ANDROID_LOG_WARN, kTag, "task %s: no \"%s\" in %s", _taskID.c_str(), kGuideName,
                            getCCBFile().c_str());
    if (!_confirmButton) {
        __android_log_print(ANDROID_LOG_WARN, kTag,
                            "task %s: no \"%s\" in %s: the wrapping cannot be confirmed", _taskID.c_str(),
                            kConfirmButtonName, getCCBFile().c_str());
        return;
    }
    _confirmButton->setVisible(false);
    QfTouchDispatcher::sharedManager()->addQfTouchObserver(
        _confirmButton,
        [this](engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event) {
            confirmButtonOnClick(sender, touch, event);
        },
        QfUIControlEventTouchUpInside);
}

// The observer goes first, while the button pointer still stands and before the base removes the
// nodes. hasInstance keeps a late teardown from asking for a dispatcher that is gone. A second
// call finds null pointers and passes on to the base.
void TbWrapFinalLinenMenu::removeMenuNode() {
    if (_confirmButton && QfTouchDispatcher::hasInstance())
        QfTouchDispatcher::sharedManager()->removeQfTouchObservers(_confirmButton);
    _confirmButton = nullptr;
    _guide = nullptr;
    TbScratchObjectMenu::removeMenuNode();
}

void TbWrapFinalLinenMenu::initWithObjectIndex(int index) {
    TbScratchObjectMenu::initWithObjectIndex(index);
    // Taken after the base has run, so the limits belong to the object it holds as current.
    const int current = _currentObjectIndex;
    _targetProgress =
        tbdata::intField(getObjectConfig(current), kObjectTargetProgressKey, 0, objectOwner(current));
    _badProgress = tbdata::intField(getObjectConfig(current), kObjectBadProgressKey, 0, objectOwner(current));
    _soundLimits = _maxProgress > 0 && areLimitsSound(_targetProgress, _badProgress, _maxProgress);
    if (!_soundLimits)
        __android_log_print(
            ANDROID_LOG_WARN, kTag,
            "%s: objectTargetProgress %d, objectBadProgress %d and objectMaxProgress %d cannot "
            "judge a wrapping; the game ends unjudged",
            objectOwner(current).c_str(), _targetProgress, _badProgress, _maxProgress);
}

void TbWrapFinalLinenMenu::scratchButtonTouchDrag(engine::Ref* sender, engine::Touch* touch,
                                                  QfUIControlEvents event) {
    TbScratchObjectMenu::scratchButtonTouchDrag(sender, touch, event);
    // With target 50 and bad 80, a progress of 49 changes nothing, 50 to 79 colours the guide
    // green and 80 red.
    if (!_soundLimits || _progress < _targetProgress) return;
    if (_confirmButton) _confirmButton->setVisible(true);
    if (_guide) _guide->setColor(_progress < _badProgress ? kGreen : kRed);
}

void TbWrapFinalLinenMenu::scratchButtonTouchUp(engine::Ref* /*sender*/, engine::Touch* /*touch*/,
                                                QfUIControlEvents /*event*/) {
    // gameComplete can lead to the menu being released; this reference keeps the members valid
    // until the method returns.
    const engine::RefPtr<TbWrapFinalLinenMenu> keep(this);
    if (!_soundLimits) {
        // Nothing to judge: the game must still be able to end.
        if (!_finished) gameComplete();
        return;
    }
    if (_progress >= _targetProgress && _confirmButton) _confirmButton->setVisible(true);
    updateProgressBar();
    playParticles(false);
}

void TbWrapFinalLinenMenu::confirmButtonOnClick(engine::Ref* sender, engine::Touch* touch,
                                                QfUIControlEvents /*event*/) {
    const engine::RefPtr<TbWrapFinalLinenMenu> keep(this);
    // A call without sender or touch confirms silently.
    if (sender && touch) QfSoundEventManager::sharedManager()->playSoundEvent("btn_click");
    // The menu's own manager: in the mode that is the mode's, as before; a chapter task's game could
    // otherwise never be confirmed.
    if (_finished || getManager()->getCurrentGameState() != kMiniGameStatePlaying) return;
    // Shown only from the target on; a call below it does not end the game early.
    if (_soundLimits && _progress < _targetProgress) return;
    gameComplete();
}

// The instance is asked for first, so the question alone does not bring a manager into being.
bool TbWrapFinalLinenMenu::inMummificationRun() const {
    return _isMummification && TbMummificationManager::hasInstance() &&
           TbMummificationManager::sharedManager()->getIsMummificationMode();
}

// Fixes the verdict before the end actions start, because gameEnd later reads _score and
// _progress. A repeated call returns at _finished, so neither the result nor the actions are
// doubled.
void TbWrapFinalLinenMenu::gameComplete() {
    const engine::RefPtr<TbWrapFinalLinenMenu> keep(this);
    if (_finished) return;
    _finished = true;
    _completedObjects.insert(_currentObjectIndex);
    if (auto* button = dynamic_cast<QfUIButton*>(_scratchButton)) button->setEnabled(false);
    // The verdict depends on the task's kind, not on a running mode; the over-wrapped mark and the
    // ending below also need the mode to be active.
    if (_isMummification && _soundLimits) {
        if (_maxScore <= 0)
            __android_log_print(ANDROID_LOG_WARN, kTag, "task %s: maxScore %d is no maximum; scoring 0",
                                _taskID.c_str(), _maxScore);
        _score = wrapScore(_maxScore, _progress, _targetProgress, _badProgress);
        addResultCCBAction(isGoodWrap(_score, _maxScore, _progress, _badProgress));
        TbMummificationManager* mode = TbMummificationManager::sharedManager();
        if (TbTaskObject* task = mode->getTaskObject(_taskID)) {
            const std::string image = finalLinenImage(_progress, _badProgress, _maxProgress);
            if (!image.empty())
                task->getSharedGameData()->insert(TbTaskObject::kFinalLinenImageKey, QfValue::create(image));
        }
        if (_progress >= _badProgress && mode->getIsMummificationMode()) {
            mode->setMummificationOverWrapped(true);
            const std::string ending = mode->getMummificationEndCCB();
            if (!ending.empty()) {
                QfMap* dict = QfMap::create();
                dict->insert("action", QfValue::create(std::string("ShowCCBWithBtn")));
                dict->insert(TbMiniGameObject::kCCBNameKey, QfValue::create(ending));
                if (TbMiniGameAction* action = TbMiniGameAction::miniGameActionWithDict(dict)) {
                    action->setEndCallbackName(kMiniGameEndActionFinished);
                    // The ending joins the object's end actions, so it has to be added before
                    // playEndActions. The list is made here when there is none yet.
                    if (!_endActions) _endActions = engine::RefPtr<QfVector>(QfVector::create());
                    _endActions->pushBack(action);
                }
            }
        }
    }
    playEndActions();
}

void TbWrapFinalLinenMenu::gameEnd() {
    // The manager may drop this menu while it is told.
    const engine::RefPtr<TbWrapFinalLinenMenu> keep(this);
    if (!inMummificationRun()) {
        getManager()->gameCompleted(_taskID, _gameIndex, _elapsedTime);
        return;
    }
    TbMummificationManager* mode = TbMummificationManager::sharedManager();
    if (!_soundLimits) {
        // Unjudged: it counts neither way.
        mode->gameCompleted(_taskID, _gameIndex, _elapsedTime);
        return;
    }
    if (_progress < _badProgress) {
        // Clears a mark that an earlier over-wrapped attempt may have left.
        mode->setMummificationOverWrapped(false);
        mode->addMummificationScore(_score);
        // A negative maximum counts as 0 here, matching the score of 0 it earned.
        mode->addMummificationMaxScore(std::max(_maxScore, 0));
        mode->gameCompleted(_taskID, _gameIndex, _elapsedTime);
    } else {
        mode->gameQuited(_taskID);
    }
}
