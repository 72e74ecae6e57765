/*
 * Plays a tutorial as a queue of steps built from plist records. showTutorial fills the queue and
 * showNextTutorialStep takes the steps from its front. A dialogue or overlay step comes back to
 * showNextTutorialStep through its own finish, a custom-callback step through
 * finishCustomCallbackOnCurrentTutorialStep. Finding the queue empty is what marks the tutorial
 * finished in the save. A step can end while it is still being shown, so these calls nest: the
 * manager settles its own state before it shows a step or announces the end of a tutorial.
 */
#include "game/core/TbTutorialManager.h"

#include <new>

#include "QfAudioEngine/QfSoundEventManager.h"
#include "engine/action_interval.h"
#include "engine/clipping_node.h"
#include "engine/node.h"
#include "foundation/QfMapKit.h"
#include "foundation/QfNodeKit.h"
#include "foundation/QfValue.h"
#include "foundation/QfVector.h"
#include "framework/RootScene.h"
#include "game/core/TbCommon.h"
#include "game/core/TbDialogueManager.h"
#include "game/core/TbGameSaveManager.h"
#include "game/core/TbGameStateManager.h"
#include "game/core/TbGameStateManagerSupport.h"
#include "toolkit/scenefiles/RapidCCB.h"
#include "toolkit/ui/QfTouchDispatcher.h"
#include "toolkit/ui/QfUIControlEvents.h"

const char* const TbTutorialManager::kTutoStepCallbackNotification = "kTutoStepCallbackNotification";
const char* const TbTutorialManager::kTutorialDidFinishedNotification = "kTutorialDidFinishedNotification";
const char* const TbTutorialManager::kCallbackNameKey = "callbackName";
const char* const TbTutorialManager::kTutoNameKey = "tutoName";
const char* const TbTutorialManager::kTutorialFile = "TutorialData.plist";
const char* const TbTutorialManager::kFinishedTutorial = "finishedTutorial";

namespace {

const char* const kClickSound = "btn_click";
const char* const kButtonPrefix = "button_";
const char* const kStepOwner = "tutorial step";

void report(const std::string& message) {
    TbCommon::showErrorAlertPopup("[TbTutorialManager] " + message);
}

// An empty value is posted like any other, so observers of the step notification must expect an
// empty callback name.
void post(const char* name, const char* key, const std::string& value) {
    QfMap* userInfo = QfMap::create();
    userInfo->insert(key, QfValue::create(value));
    QfNotificationCenter::sharedManager()->postNotification(name, nullptr, userInfo);
}

// The match is exact, case included: "ccb" gives kNone, and for such a step show does no more than
// post the start callback.
int typeOfName(const std::string& name) {
    if (name == "dialogue") return TbTutorialStep::kDialogue;
    if (name == "CCB") return TbTutorialStep::kCCB;
    if (name == "CustomCallback") return TbTutorialStep::kCustomCallback;
    return TbTutorialStep::kNone;
}

// The overlay darkens the screen except where its stencil is.
void cutStencil(engine::Node* overlay) {
    auto* clipping =
        dynamic_cast<engine::ClippingNode*>(QfNodeKit::getChildByName(overlay, "clippingNode", true));
    engine::Node* stencil = QfNodeKit::getChildByName(overlay, "stencil", true);
    if (!clipping || !stencil) return;
    clipping->setInverted(true);
    clipping->setAlphaThreshold(TbTutorialStep::kStencilAlphaThreshold);
    // A stencil is drawn by its clipping node alone; as a child too it would be entered and left twice.
    const engine::RefPtr<engine::Node> keep(stencil);
    // The parent may hold the last other reference, so keep carries the node over to setStencil.
    // Passing false leaves the stencil's running actions alone, since it goes on being drawn.
    stencil->removeFromParentAndCleanup(false);
    clipping->setStencil(stencil);
}

void swingFinger(engine::Node* overlay) {
    engine::Node* finger = QfNodeKit::getChildByName(overlay, "finger", true);
    if (!finger) return;
    // RotateTo takes absolute angles: half a second to 30 degrees and half a second back to 0 make
    // a loop of one second, whatever rotation the finger was loaded with.
    auto* swing = engine::Sequence::create(engine::RotateTo::create(0.5f, 30.0f),
                                           engine::RotateTo::create(0.5f, 0.0f), nullptr);
    if (auto* forever = swing ? engine::RepeatForever::create(swing) : nullptr) finger->runAction(forever);
}

}  // namespace

// ---- TbTutorialStep ----

TbTutorialStep* TbTutorialStep::tutoStepWithData(QfMap* record) {
    return engine::initAutoreleased(new (std::nothrow) TbTutorialStep(), [record](TbTutorialStep* step) {
        return step->initWithUserInfo(record);
    });
}

TbTutorialStep::~TbTutorialStep() {
    // The protocol base drops the dialogue subscription.
    removeOverlay();
}

bool TbTutorialStep::initWithUserInfo(QfMap* record) {
    if (!record) return false;
    _stepType = typeOfName(tbdata::textField(record, "type", "", kStepOwner));
    // Just the field belonging to the type is read; the getters of the other two keep returning
    // empty text.
    switch (_stepType) {
        case kDialogue:
            _dialogueID = tbdata::textField(record, "dialogueID", "", kStepOwner);
            break;
        case kCCB:
            _ccbName = tbdata::textField(record, "CCBName", "", kStepOwner);
            break;
        case kCustomCallback:
            _callback = tbdata::textField(record, "callback", "", kStepOwner);
            break;
        default:
            break;
    }
    _endCallback = tbdata::textField(record, "endCallback", "", kStepOwner);
    _startCallback = tbdata::textField(record, "startCallback", "", kStepOwner);
    return true;
}

void TbTutorialStep::show() {
    // A step that ends within its show (a missing overlay) lets the manager release it.
    const engine::RefPtr<TbTutorialStep> keep(this);
    _localStep = 0;
    // The end waits until the start callback has been posted, so observers hear start before end
    // even for a step whose overlay is missing.
    bool endNow = false;
    switch (_stepType) {
        case kCCB: {
            // Without a root scene there is nothing to hang the overlay on, which is handled like
            // a file that does not load.
            engine::Node* overlay = RootScene::hasInstance() ? RapidCCB::node(_ccbName) : nullptr;
            if (!overlay) {
                report("tutorial overlay " + _ccbName + " cannot be shown; the step is skipped");
                endNow = true;
                break;
            }
            RootScene::sharedManager()->addChild(overlay, kOverlayZOrder);
            // Must be set before buttonAt is used below, which searches under _rootNode and finds
            // nothing while it is null.
            _rootNode = overlay;
            cutStencil(overlay);
            swingFinger(overlay);
            // Just the button of the current local step is observed. Tapping a later one does
            // nothing here, even if the scene file leaves it visible.
            if (engine::Node* first = buttonAt(0)) {
                first->setVisible(true);
                observeButton(first);
            }
            break;
        }
        case kDialogue:
            TbDialogueManager::sharedManager()->showDialogue(_dialogueID, TbDialogueManager::kDefaultCCBFile,
                                                             true);
            // A second show must not subscribe again, or one hide would call end twice. The
            // subscription takes the hide of whatever dialogue; end compares the ID.
            if (!_observingDialogue) {
                _observingDialogue = true;
                QfNotificationCenter::sharedManager()->addObserver(
                    this, [this](QfNotification* notification) { end(notification); },
                    TbDialogueManager::kDialogueMenuDidHideNotification, nullptr);
            }
            break;
        default:
            break;
    }
    // Posted once the overlay is up, so an observer can already reach it through getRootNode. For
    // a custom-callback step an observer may answer with the awaited name right here; the next
    // step is then shown before this call returns.
    post(TbTutorialManager::kTutoStepCallbackNotification, TbTutorialManager::kCallbackNameKey,
         _startCallback);
    if (endNow) end(nullptr);
}

void TbTutorialStep::CCBButtonOnClick(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents) {
    // The last tap moves the tutorial on, which releases this step.
    const engine::RefPtr<TbTutorialStep> keep(this);
    // After removeOverlay the pointer is null, so a tap delivered late, for instance after an
    // abort, changes nothing.
    if (!_rootNode) return;
    if (sender && touch) QfSoundEventManager::sharedManager()->playSoundEvent(kClickSound);
    // This has to come before localStepFinished, which raises _localStep; from then on buttonAt
    // would give the next button and this one would stay observed.
    if (engine::Node* button = buttonAt(_localStep)) {
        forgetButton(button);
        button->setVisible(false);
    }
    localStepFinished();
}

void TbTutorialStep::localStepFinished() {
    const engine::RefPtr<TbTutorialStep> keep(this);
    // With "button_0" and "button_1", the first tap raises the step to 1 and brings up "button_1";
    // the second raises it to 2, finds no button and ends the step. Numbers must run without a
    // gap: if "button_1" is missing, "button_2" is never reached.
    ++_localStep;
    if (engine::Node* next = buttonAt(_localStep)) {
        next->setVisible(true);
        observeButton(next);
        return;
    }
    end(nullptr);
}

void TbTutorialStep::end(QfNotification* notification) {
    const engine::RefPtr<TbTutorialStep> keep(this);
    // Posted before finish, so the end of this step is heard before the start of the next.
    post(TbTutorialManager::kTutoStepCallbackNotification, TbTutorialManager::kCallbackNameKey, _endCallback);
    switch (_stepType) {
        case kDialogue:
            // A call without a notification, or with another dialogue's ID, leaves the step
            // current and still subscribed.
            if (notification && notification->userInfo &&
                QfMapKit::getString(notification->userInfo, TbDialogueManager::kDialogueIDKey) ==
                    _dialogueID) {
                // Done: a later hide of the same dialogue must not move the tutorial on again.
                QfNotificationCenter::sharedManager()->removeObserver(
                    this, TbDialogueManager::kDialogueMenuDidHideNotification, nullptr);
                _observingDialogue = false;
                finish();
            }
            break;
        case kCCB:
            // The overlay goes first because finish shows the next step within this same call, and
            // that step may lay an overlay of its own.
            removeOverlay();
            finish();
            break;
        // A custom-callback step is not moved on from here; the manager does that when the game
        // reports the awaited name.
        default:
            break;
    }
}

void TbTutorialStep::finish() {
    TbTutorialManager* manager = TbTutorialManager::sharedManager();
    // An aborted step someone still holds must not move another tutorial on.
    if (manager->getCurTutorialStep() == this) manager->showNextTutorialStep();
}

int TbTutorialStep::getLocalStep() {
    return _localStep;
}

engine::Node* TbTutorialStep::getRootNode() {
    return _rootNode;
}

std::string TbTutorialStep::getCCBName() {
    return _ccbName;
}

void TbTutorialStep::removeOverlay() {
    if (!_rootNode) return;
    const engine::RefPtr<engine::Node> overlay(_rootNode);
    // Cleared before the removal, so a nested call returns at once; the local reference keeps the
    // overlay alive until the end.
    _rootNode = nullptr;
    if (QfTouchDispatcher::hasInstance()) {
        // Buttons beyond _localStep were never observed, so with _localStep at 1 looking at
        // "button_0" and "button_1" is enough. The search starts from the local reference because
        // buttonAt gives null by now.
        for (int i = 0; i <= _localStep; ++i) {
            if (engine::Node* button =
                    QfNodeKit::getChildByName(overlay.get(), kButtonPrefix + std::to_string(i), true))
                QfTouchDispatcher::sharedManager()->removeQfTouchObserversForEvent(
                    button, QfUIControlEventTouchUpInside);
        }
    }
    overlay->removeFromParentAndCleanup(true);
}

engine::Node* TbTutorialStep::buttonAt(int index) const {
    if (!_rootNode) return nullptr;
    return QfNodeKit::getChildByName(_rootNode, kButtonPrefix + std::to_string(index), true);
}

// The handler captures a plain this and does not keep the step alive. Each observed button must
// therefore be forgotten before the step goes: after its tap, or in removeOverlay.
void TbTutorialStep::observeButton(engine::Node* button) {
    QfTouchDispatcher::sharedManager()->addQfTouchObserver(
        button,
        [this](engine::Ref* sender, engine::Touch* touch, QfUIControlEvents events) {
            CCBButtonOnClick(sender, touch, events);
        },
        QfUIControlEventTouchUpInside);
}

void TbTutorialStep::forgetButton(engine::Node* button) {
    if (QfTouchDispatcher::hasInstance())
        QfTouchDispatcher::sharedManager()->removeQfTouchObserversForEvent(button,
                                                                           QfUIControlEventTouchUpInside);
}

// ---- TbTutorialManager ----

TbTutorialManager::TbTutorialManager() {
    // The tutorials play the first chapter's dialogues: its tables must be loaded.
    if (TbGameStateManager* data = TbGameStateManager::sharedGameStateManager())
        data->getChapterDataWithIndex(0);
    _tutorialDict.reset(tbdata::readPlist(kTutorialFile));
    if (!_tutorialDict) {
        report(std::string(kTutorialFile) + " Not Found");
        return;
    }
    // Set nowhere else: if the file was missing at construction, this manager refuses to start
    // tutorials for as long as it lives.
    _hasStepQueue = true;
}

TbTutorialManager::~TbTutorialManager() = default;

bool TbTutorialManager::init() {
    return true;
}

QfMap* TbTutorialManager::getCachedTutorialDict() {
    return _tutorialDict.get();
}

bool TbTutorialManager::isTutorialCompleted() {
    return TbGameSaveManager::sharedManager()->getFinishedTutorialStep(kFinishedTutorial);
}

bool TbTutorialManager::showTutorial(const std::string& id) {
    TbGameSaveManager* save = TbGameSaveManager::sharedManager();
    // Asked before _isShowing, so a request for a finished tutorial is turned down silently even
    // while another one runs.
    if (save->getFinishedTutorialStep(id)) return false;
    if (_isShowing) {
        report("showing other tutorial " + _curTutorialID);
        return false;
    }
    QfMap* record = tbdata::asMap(QfMapKit::getObject(_tutorialDict.get(), id));
    if (!record) {
        report("Tutorial step data not found : " + id);
        return false;
    }
    const std::string prerequisite = tbdata::textField(record, "prerequisite", "", "tutorial " + id);
    // An unmet prerequisite is an ordinary refusal and is not reported, so callers may simply try
    // again later. An empty one means there is none.
    if (!prerequisite.empty() && !save->getFinishedTutorialStep(prerequisite)) return false;
    QfVector* actions = tbdata::vectorField(record, "actions", "tutorial " + id);
    if (!actions) return false;
    if (!_hasStepQueue) {
        report("_pCurTutorialActions is null");
        return false;
    }

    _stepQueue.clear();
    for (engine::Ref* element : *actions) {
        QfMap* stepRecord = tbdata::asMap(element);
        if (!stepRecord) {
            report("a step of " + id + " is not a dictionary; it is left out");
            continue;
        }
        if (TbTutorialStep* step = TbTutorialStep::tutoStepWithData(stepRecord))
            _stepQueue.emplace_back(step);
    }
    // Both must be set before the call below: it shows nothing while _isShowing is false, and with
    // an empty queue it records _curTutorialID as finished.
    _isShowing = true;
    _curTutorialID = id;
    showNextTutorialStep();
    return true;
}

bool TbTutorialManager::showNextTutorialStep() {
    if (!_hasStepQueue) {
        report("_pCurTutorialActions is null");
        return false;
    }
    if (!_isShowing) return true;
    // The step that called in is kept alive by its own guard; this one covers the rest.
    const engine::RefPtr<TbTutorialManager> keep(this);
    // The finished step is let go before anything else, so observers of the tutorial's end find no
    // current step.
    _curStep = nullptr;
    if (_stepQueue.empty()) {
        // A copy, because the member is cleared before the post. The save is written first, so an
        // observer can at once start a tutorial that has this one as its prerequisite.
        const std::string finished = _curTutorialID;
        TbGameSaveManager* save = TbGameSaveManager::sharedManager();
        save->setFinishedTutorialStep(finished);
        save->setCurTutorialStep(finished);
        _isShowing = false;
        _curTutorialID.clear();
        post(kTutorialDidFinishedNotification, kTutoNameKey, finished);
        return true;
    }
    // The step leaves the queue before it is shown because show can come back into this method.
    // With steps A and B queued and A's overlay missing, A's show ends A, the nested call makes B
    // current and shows it, and only then does A's show return. The local reference below keeps A
    // alive meanwhile.
    _curStep = _stepQueue.front();
    _stepQueue.erase(_stepQueue.begin());
    const engine::RefPtr<TbTutorialStep> step = _curStep;
    step->show();
    return true;
}

void TbTutorialManager::abortTutorial(const std::string& id) {
    if (!_isShowing || id != _curTutorialID) return;
    // With the state cleared first, a call to showNextTutorialStep during the removal does
    // nothing.
    _isShowing = false;
    _curTutorialID.clear();
    _stepQueue.clear();
    // Nothing would ever tap it away: the overlay goes with its step.
    if (_curStep) _curStep->removeOverlay();
    // Dropping the last reference also ends a dialogue step's subscription. If someone else still
    // holds the step, the check in finish keeps it from moving a later tutorial on.
    _curStep = nullptr;
}

TbTutorialStep* TbTutorialManager::getCurTutorialStep() {
    return _curStep.get();
}

// Other names, other step types and calls while no step is current are ignored, so the game can
// report its events without asking whether a tutorial is waiting.
void TbTutorialManager::finishCustomCallbackOnCurrentTutorialStep(const std::string& name) {
    if (_curStep && _curStep->getStepType() == TbTutorialStep::kCustomCallback &&
        _curStep->getCallback() == name)
        showNextTutorialStep();
}
