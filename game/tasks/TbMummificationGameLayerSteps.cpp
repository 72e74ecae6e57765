// The step sequence of the mummification game: advancing, the scripted animations between steps, the
// intro, the jar hint panel and the back key.
#include <algorithm>

#include "QfAudioEngine/QfSoundEventManager.h"
#include "engine/action_instant.h"
#include "engine/action_interval.h"
#include "foundation/QfMapKit.h"
#include "foundation/QfNodeKit.h"
#include "foundation/QfNotificationCenter.h"
#include "foundation/QfValue.h"
#include "framework/RootScene.h"
#include "game/core/TbCommon.h"
#include "game/core/TbCommonPopupMenu.h"
#include "game/core/TbDialogueManager.h"
#include "game/core/TbGameStateManager.h"
#include "game/tasks/TbMiniGameAction.h"
#include "game/tasks/TbMummificationGameLayer.h"
#include "game/tasks/TbMummificationGameObject.h"
#include "game/tasks/TbMummificationManager.h"
#include "toolkit/nodes/QfSprite.h"
#include "toolkit/scenefiles/RapidCCB.h"
#include "toolkit/ui/QfUIButton.h"

namespace {

const char* const kIntroDialogue = "MU_STEP_INTRO";
// Shared by the jar panel, the last animation before restore, the coffin animation and the
// endings. handleActionFinished tells them apart by the current step, so _currentStep must be set
// before such an action starts.
const char* const kActionEnd = "MummificationGameActionEnd";
const char* const kCoverSalt = "Ani_Cover_Salt";
const char* const k40Days = "Ani_40Days";
const char* const kStartTimeline = "start";
const char* const kStepPauseKey = "mummificationStepPause";
const char* const kStartStateKey = "mummificationStartState";
constexpr float kStepPause = 1.0f;
// Lower bound for the wait on a start timeline, so that a step whose timeline reports no length
// still gets a short delay.
constexpr float kMinStartDelay = 0.1f;

// The mode's manager runs this screen's actions and holds its game state: the task manager's state
// belongs to the home screen's task menu.
TbMummificationManager* modeManager() {
    return TbMummificationManager::sharedManager();
}

TbMiniGameAction* runScripted(engine::Node* on, const char* kind, const std::string& ccb,
                              const char* endCallback) {
    return TbMummificationGameParts::runScripted(modeManager(), on, kind, ccb, endCallback);
}

// A missing notification, user info or key gives an empty text, which matches none of the names
// the handlers compare with.
std::string textField(QfNotification* notification, const char* key) {
    QfMap* info = notification ? notification->userInfo : nullptr;
    return info ? QfMapKit::getString(info, key, "") : "";
}

}  // namespace

// Steps 0 to 13 count, less the three that open with a scripted panel or animation. For those
// gameCompleted neither plays the start timeline nor schedules the playing state; restore and
// chooseCoffin get their timeline later, from handleActionFinished.
bool TbMummificationGameLayer::stepShowsCoachingOnly(int step) {
    return step >= kTbMummificationStepCleanAir && step < kTbMummificationStepEnd &&
           step != kTbMummificationStepCloseJar && step != kTbMummificationStepRestore &&
           step != kTbMummificationStepChooseCoffin;
}

void TbMummificationGameLayer::handleDialogueDidHide(QfNotification* notification) {
    if (textField(notification, TbDialogueManager::kDialogueIDKey) != kIntroDialogue) return;
    // Once: a replayed intro must not skip a step.
    if (_currentStep != kTbMummificationStepNone) return;
    const engine::RefPtr<TbMummificationGameLayer> keep(this);
    _playing = true;
    // Before the first step there is no step name, so nothing is marked as done and this call just
    // enters step 0.
    gameCompleted(_currentStep);
}

// Closes the current step and opens the next in one pass. The index moves on in the middle: code
// above the increment deals with the finished step, code below it with the new one. The intro, the
// pause after a finished step and the board all come through here.
void TbMummificationGameLayer::gameCompleted(int /*step*/) {
    const engine::RefPtr<TbMummificationGameLayer> keep(this);
    const std::string done = getStepName(_currentStep);
    if (!done.empty()) {
        // A step already recorded returns before the sound, the clearing and the increment, so a
        // repeated report cannot skip a step.
        if (getIsGameCompleted(done)) return;
        QfSoundEventManager::sharedManager()->playSoundEvent("sfx_passed");
        _completedSteps->insert(done, QfValue::create(true));
    }
    if (_gameContainer) _gameContainer->removeAllChildren();
    // The held object belonged to the scene just removed; keeping the reference would let later
    // frames or touches work on a finished step.
    _heldObject = engine::RefPtr<TbMummificationGameObject>();

    ++_currentStep;
    if (_jarHintsButton) _jarHintsButton->setVisible(_currentStep == kTbMummificationStepCloseJar);
    switch (_currentStep) {
        case kTbMummificationStepCloseJar:
            // The null sender selects the first-time panel. Input is off while the jar scene is
            // built beneath it, and comes back when the panel reports its end.
            jarHintsButtonOnClick(nullptr, nullptr, QfUIControlEventNone);
            break;
        case kTbMummificationStepRestore:
            _playing = false;
            // First of three animations: handleActionFinished follows the salt with the forty
            // days, then the oil, and the oil's end gives the input back.
            runScripted(this, "ShowCCB", "Mummification_ani_salt.ccb", kCoverSalt);
            break;
        case kTbMummificationStepChooseCoffin:
            _playing = false;
            if (TbMiniGameAction* action =
                    runScripted(this, "ShowCCB", "Mummification_ani_putIntoCase.ccb", kActionEnd)) {
                engine::Node* scene = action->getCCBNode();
                auto* mask = dynamic_cast<QfSprite*>(
                    scene ? QfNodeKit::getChildByName(scene, "ani_mask", true) : nullptr);
                // The animation shows the mask picked earlier; with none picked, the sprite keeps
                // the picture of its scene file.
                if (mask && _selectedMask != TbMummificationGameObject::kEmptyImage)
                    mask->setTextureWithFileOrFrame(_selectedMask);
            }
            break;
        case kTbMummificationStepEnd:
            _playing = false;
            // Must come before the ending, since it sets the _stars that choose which animation
            // plays.
            updateResult();
            playGameEnding(_stars);
            break;
        default:
            showDialogueNode();
            break;
    }

    const std::string name = getStepName(_currentStep);
    const std::string file = getGameCCB(_currentStep);
    // The end step has a name but no scene file, so it passes over this block and leaves the
    // container empty.
    if (!name.empty() && !file.empty() && _gameContainer) {
        engine::Node* scene = RapidCCB::node(file);
        if (!scene) {
            TbCommon::showErrorAlertPopup("the mummification step \"" + name + "\" has no scene (\"" + file +
                                          "\"); going on to the next step");
            // Nothing in it could ever complete it.
            allObjectsDone();
        } else {
            _score.resetHintTimer();
            _gameContainer->addChild(scene);
            // getStepName doubles as the node name, by which the step's scene is looked up later,
            // as handleActionFinished does for its start timeline.
            scene->setName(name);
            initGameObject(scene);
            if (stepShowsCoachingOnly(_currentStep)) {
                // The timeline's length becomes the delay: 2.5 seconds wait 2.5, while 0 is raised
                // to 0.1.
                const float duration =
                    std::max(kMinStartDelay, RapidCCB::playTimeline(scene, kStartTimeline, false));
                scheduleOnce([this](float) { markModePlaying(); }, duration, kStartStateKey);
            }
        }
    }
    updateToolButton();
}

void TbMummificationGameLayer::markModePlaying() {
    TbMummificationManager* manager = modeManager();
    // The state is saved on the first marking alone. A second step would otherwise store the
    // playing state set by the first, and restoreModeState would hand that back.
    if (!_touchedGameState) {
        _entryGameState = manager->getCurrentGameState();
        _touchedGameState = true;
    }
    manager->setCurrentGameState(kMiniGameStatePlaying);
}

void TbMummificationGameLayer::restoreModeState() {
    // Nothing is given back if no step was ever marked or the manager is already gone. Clearing
    // the flag turns a second call into a no-op.
    if (!_touchedGameState || !TbMummificationManager::hasInstance()) return;
    _touchedGameState = false;
    TbMummificationManager::sharedManager()->setCurrentGameState(_entryGameState);
}

void TbMummificationGameLayer::allObjectsDone() {
    // Input stays off for the one-second pause, so the finished step cannot be worked on further.
    _playing = false;
    scheduleOnce(
        [this](float) {
            // Set before advancing, because gameCompleted clears it again for steps that open with
            // an animation or panel; set afterwards, it would let the player act underneath them.
            _playing = true;
            gameCompleted(_currentStep);
        },
        kStepPause, kStepPauseKey);
}

void TbMummificationGameLayer::handleActionFinished(QfNotification* notification) {
    const std::string name = textField(notification, TbMiniGameAction::kCallbackNameKey);
    const engine::RefPtr<TbMummificationGameLayer> keep(this);
    if (name == kCoverSalt) {
        runScripted(this, "ShowCCB", "Mummification_ani_40days.ccb", k40Days);
        return;
    }
    if (name == k40Days) {
        runScripted(this, "ShowCCB", "Mummification_ani_oil.ccb", kActionEnd);
        return;
    }
    if (name != kActionEnd) return;
    // Null when the step's scene could not be built; the start timeline is then skipped but play
    // still resumes.
    engine::Node* step = getGameNode(getStepName(_currentStep));
    switch (_currentStep) {
        case kTbMummificationStepCloseJar:
            // Dropping the reference tells the back key that no panel is open any more.
            _jarHintAction = nullptr;
            break;
        case kTbMummificationStepRestore:
        case kTbMummificationStepChooseCoffin:
            if (step) RapidCCB::playTimeline(step, kStartTimeline, false);
            break;
        case kTbMummificationStepEnd:
            endingFinished();
            // Returns before play is switched on again, so the finished game stays closed to
            // input.
            return;
        default:
            break;
    }
    _playing = true;
    showDialogueNode();
}

void TbMummificationGameLayer::jarHintsButtonOnClick(engine::Ref* sender, engine::Touch* /*touch*/,
                                                     QfUIControlEvents /*event*/) {
    QfSoundEventManager::sharedManager()->playSoundEvent("sfx_showNotes");
    // Must precede the run: a panel that cannot be shown ends within the call, and its handler
    // turns input on again. Clearing the flag afterwards would leave the screen locked.
    _playing = false;
    const engine::RefPtr<TbMummificationGameLayer> keep(this);
    _jarHintAction = nullptr;
    TbMiniGameAction* action =
        runScripted(this, "ShowCCBWithBtn",
                    sender ? "Mummification_Jar_Hints_Again.ccb" : "Mummification_Jar_Hints.ccb", kActionEnd);
    // A panel that could not be shown has ended already and given the input back.
    if (action && !action->isEnded()) _jarHintAction = engine::RefPtr<engine::Ref>(action);
}

// Each press deals with one thing, the first that applies, and returns. The abort question comes
// up when nothing else is open.
void TbMummificationGameLayer::handleKeyBackClicked() {
    const engine::RefPtr<TbMummificationGameLayer> keep(this);
    QfSoundEventManager::sharedManager()->playSoundEvent("btn_click");
    if (_currentStep == kTbMummificationStepCloseJar && _jarHintAction) {
        // Held locally because closing the panel can run handleActionFinished, which clears
        // _jarHintAction while the click is still being handled.
        const engine::RefPtr<TbMiniGameAction> panel(dynamic_cast<TbMiniGameAction*>(_jarHintAction.get()));
        if (panel) {
            panel->CCBButtonOnClick(nullptr, nullptr, QfUIControlEventNone);
            return;
        }
    }
    if (TbCommonPopupMenu::hasInstance() && TbCommonPopupMenu::sharedManager()->getIsShowingMenu()) {
        TbCommonPopupMenu::sharedManager()->hide(false);
        return;
    }
    TbDialogueManager* dialogues = TbDialogueManager::sharedManager();
    if (dialogues->getCurDialogueMenu()) {
        dialogues->runNextAction();
        return;
    }
    if (TbCommon::hideCommonPopup()) return;
    TbGameStateManager* data = TbGameStateManager::sharedGameStateManager();
    // Confirming does not leave from here: it posts the abort notification, and the screen goes
    // when that is handled.
    TbCommonPopupMenu::sharedManager()->show(data->praseLocalizedString("MUMMIFICATION_ABORT_TITLE"),
                                             data->praseLocalizedString("MUMMIFICATION_ABORT_CONTENT"), this,
                                             data->praseLocalizedString("BTN_ABORT"),
                                             kMummificationAbortNotification, this,
                                             data->praseLocalizedString("BTN_CANCEL"), "");
}
