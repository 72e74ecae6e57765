#include "game/tasks/TbMummificationGameLayer.h"

#include <algorithm>
#include <new>

#include "QfAudioEngine/QfSoundEventManager.h"
#include "engine/action_interval.h"
#include "engine/touch.h"
#include "foundation/QfMapKit.h"
#include "foundation/QfNodeKit.h"
#include "foundation/QfNotificationCenter.h"
#include "foundation/QfValue.h"
#include "framework/RootScene.h"
#include "game/core/TbCommon.h"
#include "game/core/TbDialogueManager.h"
#include "game/tasks/TbMiniGameAction.h"
#include "game/tasks/TbMummificationGameObject.h"
#include "platform/VantorWrapper.h"
#include "toolkit/particles/QfParticleGroup.h"
#include "toolkit/particles/QfParticleSystemQuad.h"
#include "toolkit/scenefiles/RapidCCB.h"
#include "toolkit/ui/QfTouchDispatcher.h"
#include "toolkit/ui/QfUIButton.h"

const char* const TbMummificationGameLayer::kMummificationAbortNotification =
    "kMummificationAbortNotification";
const char* const TbMummificationGameLayer::kSceneFile = "TbMummificationGameLayer.ccb";
const char* const TbMummificationGameLayer::kToolButtonNames[kToolButtonCount] = {
    "stitchBtn", "resinBtn", "purifierBtn", "handBtn", "towelBtn", "linenBtn", "knifeBtn", "hookBtn"};
const int TbMummificationGameLayer::kToolButtonTools[kToolButtonCount] = {
    kTbGameToolStitch, kTbGameToolResin, kTbGameToolPurifier, kTbGameToolHand,
    kTbGameToolTowel,  kTbGameToolLinen, kTbGameToolKnife,    kTbGameToolHook};

namespace {

struct StepEntry {
    const char* name;
    const char* file;
};

const StepEntry kSteps[] = {
    {"cleanAir", "Mummification_CleanAir.ccb"},
    {"washBody", "Mummification_WashBody.ccb"},
    {"removeBrain", "Mummification_RemoveBrain.ccb"},
    {"fillResin", "Mummification_FillResin.ccb"},
    {"cutBody", "Mummification_CutBody.ccb"},
    {"removeOrgan", "Mummification_RemoveOrgan.ccb"},
    {"closeJar", "Mummification_CloseJar.ccb"},
    {"restore", "Mummification_Restore.ccb"},
    {"restoreEyes", "Mummification_RestoreEyes.ccb"},
    {"closeCut", "Mummification_CloseCut.ccb"},
    {"wrapping", "Mummification_Wrapping.ccb"},
    {"wrapResin", "Mummification_WrapResin.ccb"},
    {"placeMask", "Mummification_PlaceMask.ccb"},
    {"chooseCoffin", "Mummification_ChooseCoffin.ccb"},
    {"end", ""},
};
constexpr int kStepCount = static_cast<int>(sizeof kSteps / sizeof kSteps[0]);

const char* const kIntroDialogue = "MU_STEP_INTRO";
const char* const kMissParticleKey = "missParticleBlock";

void setVisibleIfAny(engine::Node* node, bool visible) {
    if (node) node->setVisible(visible);
}

}  // namespace

// ---- Rules ----

std::string TbMummificationGameLayer::getStepName(int step) {
    return step >= 0 && step < kStepCount ? kSteps[step].name : "";
}

int TbMummificationGameLayer::getPlayableStepOfName(const std::string& name) {
    for (int step = 0; step < kTbMummificationStepEnd; ++step)
        if (name == kSteps[step].name) return step;
    return kTbMummificationStepNone;
}

std::string TbMummificationGameLayer::getGameCCB(int step) {
    return step >= 0 && step < kStepCount ? kSteps[step].file : "";
}

float TbMummificationGameLayer::toolButtonX(bool selected, const std::string& parentName, float currentX) {
    return TbMummificationGameParts::toolButtonX(selected, parentName, currentX);
}

bool TbMummificationGameLayer::toolParticlesForcedOff(int step, bool jarShown) {
    return TbMummificationGameParts::toolParticlesForcedOff(step, jarShown);
}

// ---- Life ----

TbMummificationGameLayer* TbMummificationGameLayer::layerWithUserInfo(QfMap* userInfo) {
    return engine::initAutoreleased(
        new (std::nothrow) TbMummificationGameLayer(),
        [userInfo](TbMummificationGameLayer* layer) { return layer->initWithUserInfo(userInfo); });
}

TbMummificationGameLayer::TbMummificationGameLayer() : _completedSteps(QfMap::create()) {
    QfNotificationCenter::sharedManager()->addObserver(
        this, [this](QfNotification* notification) { handleAbortCurGameNotification(notification); },
        kMummificationAbortNotification, nullptr);
    QfNotificationCenter::sharedManager()->addObserver(
        this, [this](QfNotification* notification) { handleActionFinished(notification); },
        TbMiniGameAction::kActionCallbackNotification, nullptr);
    QfNotificationCenter::sharedManager()->addObserver(
        this, [this](QfNotification* notification) { handleDialogueDidHide(notification); },
        TbDialogueManager::kDialogueMenuDidHideNotification, nullptr);
}

TbMummificationGameLayer::~TbMummificationGameLayer() {
    restoreModeState();
    if (!QfTouchDispatcher::hasInstance()) return;
    for (const auto& button : _observedButtons)
        QfTouchDispatcher::sharedManager()->removeQfTouchObservers(button.get());
}

engine::Node* TbMummificationGameLayer::find(const std::string& name) const {
    return QfNodeKit::getChildByName(this, name, true);
}

void TbMummificationGameLayer::observe(engine::Node* node, QfUIControlEvents event,
                                       void (TbMummificationGameLayer::*handler)(engine::Ref*, engine::Touch*,
                                                                                 QfUIControlEvents)) {
    if (!node) return;
    if (std::none_of(_observedButtons.begin(), _observedButtons.end(),
                     [node](const engine::RefPtr<engine::Node>& held) { return held.get() == node; }))
        _observedButtons.emplace_back(node);
    QfTouchDispatcher::sharedManager()->addQfTouchObserver(
        node,
        [this, handler](engine::Ref* sender, engine::Touch* touch, QfUIControlEvents e) {
            (this->*handler)(sender, touch, e);
        },
        event);
}

bool TbMummificationGameLayer::initWithUserInfo(QfMap* userInfo) {
    if (!StandardLayer::initWithUserInfo(userInfo)) return false;
    if (!RapidCCB::node(kSceneFile, this))
        TbCommon::showErrorAlertPopup(std::string("the mummification game's scene \"") + kSceneFile +
                                      "\" cannot be built; the screen has no nodes");

    _gameContainer = engine::RefPtr<engine::Node>(find("gameContainer"));
    if (_gameContainer) {
        const std::vector<engine::Node*> children = _gameContainer->getChildren();
        for (engine::Node* child : children) initGameObject(child);
    }

    _gameButton = engine::RefPtr<engine::Node>(find("gameButton"));
    observe(_gameButton.get(), QfUIControlEventTouchDown, &TbMummificationGameLayer::gameButtonTouchDown);
    observe(_gameButton.get(), QfUIControlEventTouchDragInside,
            &TbMummificationGameLayer::gameButtonTouchDrag);
    observe(_gameButton.get(), QfUIControlEventTouchUpInside, &TbMummificationGameLayer::gameButtonTouchUp);
    observe(_gameButton.get(), QfUIControlEventTouchUpOutside, &TbMummificationGameLayer::gameButtonTouchUp);

    for (int i = 0; i < kToolButtonCount; ++i) {
        auto* button = dynamic_cast<QfUIButton*>(find(kToolButtonNames[i]));
        _toolButtons[i] = engine::RefPtr<QfUIButton>(button);
        if (!button) continue;
        button->setTag(kToolButtonTools[i]);
        observe(button, QfUIControlEventTouchUpInside, &TbMummificationGameLayer::toolButtonOnClick);
    }
    _hintButton = engine::RefPtr<engine::Node>(find("hintBtn"));
    observe(_hintButton.get(), QfUIControlEventTouchUpInside, &TbMummificationGameLayer::hintButtonOnClick);
    _jarHintsButton = engine::RefPtr<engine::Node>(find("jarHintsBtn"));
    observe(find("confirmButton"), QfUIControlEventTouchUpInside,
            &TbMummificationGameLayer::confirmButtonOnClick);
    observe(find("endButton"), QfUIControlEventTouchUpInside, &TbMummificationGameLayer::endButtonOnClick);

    _particleNode = engine::RefPtr<engine::Node>(find("particleNode"));
    _particlePosition = engine::RefPtr<engine::Node>(find("particlePos"));
    _pollutionNode = engine::RefPtr<engine::Node>(find("pollutionNode"));
    _timerLabel = engine::RefPtr<engine::Node>(find("timer"));
    _decayBar = engine::RefPtr<engine::Node>(find("decayBarNode"));
    _purifierCoolDownBg = engine::RefPtr<engine::Node>(find("purifierCDBg"));
    _purifierCoolDownBar = engine::RefPtr<engine::Node>(find("purifierCDNode"));
    _panels.hintsNode = engine::RefPtr<engine::Node>(find("hintsNode"));
    _panels.hintsLabel = engine::RefPtr<engine::Node>(find("hintsLabel"));
    _panels.dialogueNode = engine::RefPtr<engine::Node>(find("dialogueNode"));
    _panels.dialogueLabel = engine::RefPtr<engine::Node>(find("dialogueLabel"));
    _resultNode = engine::RefPtr<engine::Node>(find("resultNode"));
    _endNode = engine::RefPtr<engine::Node>(find("endNode"));
    _finger = engine::RefPtr<engine::Node>(find("finger"));

    TbMummificationGameParts::playParticles(_pollutionNode.get(), false);
    TbMummificationGameParts::playParticles(find("purifierParticle"), false);
    setVisibleIfAny(_purifierCoolDownBg.get(), false);
    if (_purifierCoolDownBar) {
        _purifierBarWidth = _purifierCoolDownBar->getContentSize().width;
        _purifierCoolDownBar->setVisible(false);
    }
    setVisibleIfAny(_resultNode.get(), false);
    setVisibleIfAny(_endNode.get(), false);
    if (_finger) {
        _finger->runAction(engine::RepeatForever::create(
            engine::Sequence::create(engine::FadeTo::create(0.5f, 128), engine::FadeTo::create(0.5f, 255))));
    }

    updateToolParticle(false);
    showDialogueNode();
    scheduleUpdate();
    _playing = false;
    // A dialogue that cannot be shown still reports its end, which starts the game.
    TbDialogueManager::sharedManager()->showDialogue(kIntroDialogue, TbDialogueManager::kDefaultCCBFile,
                                                     true);
    return true;
}

// ---- Frames ----

void TbMummificationGameLayer::update(float dt) {
    if (_score.advanceResultClose(dt, _endNode && _endNode->isVisible()))
        RootScene::sharedManager()->goToProgramState(kModeState, nullptr);
    if (!_playing) return;
    // The fail ending may leave the program state, and that takes this screen down.
    const engine::RefPtr<TbMummificationGameLayer> keep(this);
    if (!runClock(dt)) return;
    if (_heldObject) {
        const engine::RefPtr<TbMummificationGameObject> held = _heldObject;
        held->update(dt);
    }
}

void TbMummificationGameLayer::playSoundEvent(const std::string& name) {
    if (_score.allowSound()) QfSoundEventManager::sharedManager()->playSoundEvent(name);
}

// ---- Objects ----

void TbMummificationGameLayer::initGameObject(engine::Node* node) {
    TbMummificationGameParts::wireGameObjects(node, this);
}

engine::Node* TbMummificationGameLayer::getGameNode(const std::string& name) {
    return name.empty() ? nullptr : find(name);
}

engine::Node* TbMummificationGameLayer::currentObjectContainer() const {
    const std::string name = getStepName(_currentStep);
    engine::Node* step = name.empty() ? nullptr : find(name);
    return step ? QfNodeKit::getChildByName(step, "gameObjectContainer", true) : nullptr;
}

TbMummificationGameObject* TbMummificationGameLayer::getTouchingObject(engine::Touch* touch) {
    return TbMummificationGameParts::objectUnderTouch(currentObjectContainer(), touch, _jarShown, true);
}

void TbMummificationGameLayer::gameObjectConditionComplete(TbMummificationGameObject* object) {
    if (!object) return;
    const engine::RefPtr<TbMummificationGameObject> keep(object);
    if (object == _heldObject.get()) _heldObject = engine::RefPtr<TbMummificationGameObject>();
    playObjectCompleteAnimation(object);
    _score.objectCompleted(object->getGameObjectType());

    engine::Node* container = currentObjectContainer();
    if (!container) return;
    _objectCompletedInTouch = true;
    _allObjectsCompleted = TbMummificationGameParts::completeObjectInContainer(container, object);
    if (_allObjectsCompleted) allObjectsDone();
}

void TbMummificationGameLayer::playObjectCompleteAnimation(TbMummificationGameObject* object) {
    TbMummificationGameParts::playObjectCompleteParticle(_particleNode.get(), object);
}

void TbMummificationGameLayer::cutLineEnd() {
    if (!TbMummificationGameParts::cutLinesDone(currentObjectContainer())) return;
    engine::Node* step = getGameNode(getStepName(_currentStep));
    // Every object of the step reports an empty lock list: the jar comes out once.
    if (_currentStep == kTbMummificationStepRemoveOrgan && !_jarShown) {
        _jarShown = true;
        if (step) RapidCCB::playTimeline(step, "showJar", false);
        showHintsNode();
        updateToolParticle(false);
    } else if (_currentStep == kTbMummificationStepCutBody && step) {
        setVisibleIfAny(QfNodeKit::getChildByName(step, "bodyCut", true), true);
    }
}

bool TbMummificationGameLayer::getIsGameCompleted(const std::string& stepName) {
    return QfMapKit::getBool(_completedSteps.get(), stepName, false);
}

// ---- Touches ----

void TbMummificationGameLayer::moveParticlePosition(engine::Touch* touch) {
    if (_particlePosition && _gameButton && touch)
        _particlePosition->setPosition(_gameButton->convertTouchToNodeSpace(touch));
}

void TbMummificationGameLayer::miss(engine::Touch* touch) {
    QfSoundEventManager::sharedManager()->playSoundEvent("sfx_ho_wrong");
    _score.miss();
    if (!_particleNode || _missParticleShown || !touch) return;
    TbMummificationGameParts::playMissParticle(_particleNode.get(), touch);
    _missParticleShown = true;
    scheduleOnce([this](float) { _missParticleShown = false; }, kMissParticleBlock, kMissParticleKey);
}

void TbMummificationGameLayer::gameButtonTouchDown(engine::Ref* /*sender*/, engine::Touch* touch,
                                                   QfUIControlEvents /*event*/) {
    const engine::RefPtr<TbMummificationGameLayer> keep(this);
    moveParticlePosition(touch);
    updateToolParticle(true);
    // A call without a touch is no tap: it misses nothing.
    if (!_playing || !touch) return;
    if (!_heldObject) _heldObject = engine::RefPtr<TbMummificationGameObject>(getTouchingObject(touch));
    const engine::RefPtr<TbMummificationGameObject> held = _heldObject;
    if (!held) {
        miss(touch);
        return;
    }
    held->objectTouchDown(touch);
}

void TbMummificationGameLayer::gameButtonTouchDrag(engine::Ref* /*sender*/, engine::Touch* touch,
                                                   QfUIControlEvents /*event*/) {
    const engine::RefPtr<TbMummificationGameLayer> keep(this);
    moveParticlePosition(touch);
    if (!_playing || !touch) return;
    if (_heldObject) {
        const engine::RefPtr<TbMummificationGameObject> held = _heldObject;
        if (touch && QfNodeKit::isTouchInside(held.get(), touch)) {
            held->objectTouchDrag(touch);
            return;
        }
        _heldObject = engine::RefPtr<TbMummificationGameObject>();
    }
    const engine::RefPtr<TbMummificationGameObject> next(getTouchingObject(touch));
    _heldObject = next;
    if (next) {
        next->objectTouchDrag(touch);
    } else if (!_objectCompletedInTouch) {
        _score.wrongDrag();
        playSoundEvent("sfx_ho_wrong");
    }
}

void TbMummificationGameLayer::gameButtonTouchUp(engine::Ref* /*sender*/, engine::Touch* touch,
                                                 QfUIControlEvents /*event*/) {
    const engine::RefPtr<TbMummificationGameLayer> keep(this);
    if (_playing && _heldObject) {
        const engine::RefPtr<TbMummificationGameObject> held = _heldObject;
        held->objectTouchUp(touch);
    }
    _heldObject = engine::RefPtr<TbMummificationGameObject>();
    _objectCompletedInTouch = false;
    _allObjectsCompleted = false;
    updateToolParticle(false);
}

// ---- Tools ----

void TbMummificationGameLayer::toolButtonOnClick(engine::Ref* sender, engine::Touch* /*touch*/,
                                                 QfUIControlEvents /*event*/) {
    QfSoundEventManager::sharedManager()->playSoundEvent("sfx_purification_changeTool");
    auto* button = dynamic_cast<QfUIButton*>(sender);
    if (!button || button->getTag() == _selectedTool) return;
    const int tool = button->getTag();
    if (_score.getHintTimer() <= 0.0f && button == getHintsToolButton()) {
        _score.resetHintTimer();
        showToolHints(false);
    }
    if (tool == kTbGameToolPurifier) {
        usePurifier();
    } else {
        _selectedTool = tool;
        // The step's own props, looked up in its scene: the screen has a "finger" of its own (the hint).
        engine::Node* step = getGameNode(getStepName(_currentStep));
        auto show = [step](const char* name, bool visible) {
            if (step) setVisibleIfAny(QfNodeKit::getChildByName(step, name, true), visible);
        };
        if (_currentStep == kTbMummificationStepRestore) show("restore_linen", tool == kTbGameToolLinen);
        if (_currentStep == kTbMummificationStepFillResin) show("finger", tool == kTbGameToolResin);
        if (_currentStep == kTbMummificationStepRemoveBrain) {
            show("brain_hook", tool == kTbGameToolHook);
            show("finger", tool == kTbGameToolHook);
        }
    }
    updateToolButton();
}

void TbMummificationGameLayer::updateToolButton() {
    const bool hidden = TbMummificationGameParts::stepHidesTools(_currentStep);
    if (hidden) _selectedTool = kTbGameToolNone;
    for (const auto& button : _toolButtons) {
        if (!button) continue;
        button->setVisible(!hidden);
        updateToolButtonPosition(button.get());
    }
}

void TbMummificationGameLayer::updateToolButtonPosition(QfUIButton* button) {
    TbMummificationGameParts::updateToolButtonPosition(button, _selectedTool);
}

void TbMummificationGameLayer::updateToolParticle(bool on) {
    TbMummificationGameParts::updateToolParticles(this, _currentStep, _jarShown, _selectedTool, on);
}

// ---- Buttons ----

void TbMummificationGameLayer::clickSound(engine::Ref* sender, engine::Touch* touch) {
    if (sender && touch) QfSoundEventManager::sharedManager()->playSoundEvent("btn_click");
}

void TbMummificationGameLayer::hintButtonOnClick(engine::Ref* /*sender*/, engine::Touch* /*touch*/,
                                                 QfUIControlEvents /*event*/) {
    VantorWrapper::reportAppEvent("Mummification: Use Hint", nullptr);
}

void TbMummificationGameLayer::confirmButtonOnClick(engine::Ref* sender, engine::Touch* touch,
                                                    QfUIControlEvents /*event*/) {
    clickSound(sender, touch);
    RootScene::sharedManager()->goToProgramState(kModeState, nullptr);
}

void TbMummificationGameLayer::endButtonOnClick(engine::Ref* sender, engine::Touch* touch,
                                                QfUIControlEvents /*event*/) {
    clickSound(sender, touch);
    RootScene::sharedManager()->goToProgramState(kModeState, nullptr);
}

void TbMummificationGameLayer::handleAbortCurGameNotification(QfNotification* /*notification*/) {
    RootScene::sharedManager()->goToProgramState(kModeState, nullptr);
}
