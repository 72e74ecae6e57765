/*
 * Runs the screen of the mummification game on top of the shared board: it loads the scene,
 * connects buttons and notifications, and passes frames to the clock and the held object.
 * Construction registers the observers; initWithUserInfo then builds the scene, collects its nodes
 * and opens the intro dialogue, whose end starts play. The step number selects a row of the step
 * table, and the row's name finds that step's node in the scene. The result countdown, the confirm
 * and end buttons and the abort notification all leave for kModeState.
 */
#include "game/tasks/TbMummificationGameLayer.h"

#include <new>

#include "QfAudioEngine/QfSoundEventManager.h"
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
#include "toolkit/scenefiles/RapidCCB.h"

const char* const TbMummificationGameLayer::kMummificationAbortNotification =
    "kMummificationAbortNotification";
const char* const TbMummificationGameLayer::kSceneFile = "TbMummificationGameLayer.ccb";

namespace {

// The name serves both as the key of a completed step and as the name of the step's node in the
// scene.
struct StepEntry {
    const char* name;
    const char* file;
};

// Rows are indexed by TbMummificationStep, so their order must follow the enum: row 5,
// "removeOrgan", is kTbMummificationStepRemoveOrgan. A step added to one needs its place in the
// other.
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
// Taken from the table, now 15, so the steps 0 to 14 pass the range checks below.
constexpr int kStepCount = static_cast<int>(sizeof kSteps / sizeof kSteps[0]);

const char* const kIntroDialogue = "MU_STEP_INTRO";
const char* const kMissParticleKey = "missParticleBlock";

void setVisibleIfAny(engine::Node* node, bool visible) {
    if (node) node->setVisible(visible);
}

}  // namespace

// ---- Rules ----

std::string TbMummificationGameLayer::getStepName(int step) {
    // The none step, -1, and anything past the table give an empty name, which the lookups below
    // treat as no step scene.
    return step >= 0 && step < kStepCount ? kSteps[step].name : "";
}

int TbMummificationGameLayer::getPlayableStepOfName(const std::string& name) {
    // The loop stops before the end step, so "end" gives kTbMummificationStepNone just like an
    // unknown name, although getStepName knows it.
    for (int step = 0; step < kTbMummificationStepEnd; ++step)
        if (name == kSteps[step].name) return step;
    return kTbMummificationStepNone;
}

std::string TbMummificationGameLayer::getGameCCB(int step) {
    // An empty result has two causes: a step outside the table, or the end step, which has a name
    // but no scene file.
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

TbMummificationGameLayer::TbMummificationGameLayer()
    : Board(Options{/*unusableBlocks=*/true, /*heldFollowsOffObject=*/false,
                    TbMummificationGameRules::kDialogueStay}),
      _completedSteps(QfMap::create()) {
    // Registered in the constructor so that they are in place before initWithUserInfo opens the
    // intro dialogue, whose end they must catch.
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
    // The observer lambdas hold a bare pointer to this layer, so they must be gone before it is.
    dropObservers();
}

// Searches the whole screen, so a name used in several places can give another node than the one
// meant; props of a step are searched under the step's node instead.
engine::Node* TbMummificationGameLayer::find(const std::string& name) const {
    return QfNodeKit::getChildByName(this, name, true);
}

bool TbMummificationGameLayer::initWithUserInfo(QfMap* userInfo) {
    if (!StandardLayer::initWithUserInfo(userInfo)) return false;
    // A scene that cannot be built is reported but does not fail the init. The nodes looked up
    // below are then null, which is why their uses are guarded.
    if (!RapidCCB::node(kSceneFile, this))
        TbCommon::showErrorAlertPopup(std::string("the mummification game's scene \"") + kSceneFile +
                                      "\" cannot be built; the screen has no nodes");

    findBoardNodes(this);
    if (_gameContainer) {
        // A copy of the child list keeps the loop valid if initGameObject changes the container's
        // children.
        const std::vector<engine::Node*> children = _gameContainer->getChildren();
        for (engine::Node* child : children) initGameObject(child);
    }
    observeBoard();
    _hintButton = engine::RefPtr<engine::Node>(find("hintBtn"));
    observe(_hintButton.get(), QfUIControlEventTouchUpInside, this,
            &TbMummificationGameLayer::hintButtonOnClick);
    observe(find("confirmButton"), QfUIControlEventTouchUpInside, this,
            &TbMummificationGameLayer::confirmButtonOnClick);
    observe(find("endButton"), QfUIControlEventTouchUpInside, this,
            &TbMummificationGameLayer::endButtonOnClick);

    _timerLabel = engine::RefPtr<engine::Node>(find("timer"));
    _resultNode = engine::RefPtr<engine::Node>(find("resultNode"));
    _endNode = engine::RefPtr<engine::Node>(find("endNode"));
    // The scene's particles, result and end nodes are put into their starting state here, whatever
    // the scene file shows.
    TbMummificationGameParts::playParticles(find("purifierParticle"), false);
    setVisibleIfAny(_resultNode.get(), false);
    setVisibleIfAny(_endNode.get(), false);

    updateToolParticle(false);
    showDialogueNode();
    scheduleUpdate();
    // Cleared before showDialogue: if the dialogue's end is reported during that call, clearing
    // the flag afterwards would undo the start of the game.
    _playing = false;
    // A dialogue that cannot be shown still reports its end, which starts the game.
    TbDialogueManager::sharedManager()->showDialogue(kIntroDialogue, TbDialogueManager::kDefaultCCBFile,
                                                     true);
    return true;
}

// ---- Frames ----

void TbMummificationGameLayer::update(float dt) {
    // Comes before the test of _playing, because the result is still on screen and counting down
    // when play has stopped.
    if (_score.advanceResultClose(dt, _endNode && _endNode->isVisible()))
        RootScene::sharedManager()->goToProgramState(kModeState, nullptr);
    if (!_playing) return;
    // The fail ending may leave the program state, and that takes this screen down.
    const engine::RefPtr<TbMummificationGameLayer> keep(this);
    // A false result ends the frame, so the held object is not updated any more.
    if (!runClock(dt)) return;
    if (_heldObject) {
        // The object's update may clear _heldObject, for example by completing it; the local
        // reference keeps it alive until the call returns.
        const engine::RefPtr<TbMummificationGameObject> held = _heldObject;
        held->update(dt);
    }
}

// ---- Objects ----

engine::Node* TbMummificationGameLayer::getGameNode(const std::string& name) {
    return name.empty() ? nullptr : find(name);
}

// Searches in two stages, first the current step's node and then the container below it, so the
// container of another step is not picked up. Null when the step has no name or its node is not in
// the scene.
engine::Node* TbMummificationGameLayer::currentObjectContainer() const {
    const std::string name = getStepName(_currentStep);
    engine::Node* step = name.empty() ? nullptr : find(name);
    return step ? QfNodeKit::getChildByName(step, "gameObjectContainer", true) : nullptr;
}

void TbMummificationGameLayer::cutLineEnd() {
    // Objects report one by one; nothing happens until the whole container of the current step
    // counts as done.
    if (!TbMummificationGameParts::cutLinesDone(currentObjectContainer())) return;
    engine::Node* step = getGameNode(getStepName(_currentStep));
    // Every object of the step reports an empty lock list: the jar comes out once.
    if (_currentStep == kTbMummificationStepRemoveOrgan && !_jarShown) {
        _jarShown = true;
        if (step) RapidCCB::playTimeline(step, "showJar", false);
        showHintsNode();
        // Called after _jarShown has changed, since the jar is one of the two inputs of
        // toolParticlesForcedOff.
        updateToolParticle(false);
    } else if (_currentStep == kTbMummificationStepCutBody && step) {
        // Needs no flag of its own: a repeated report only shows the same node again.
        setVisibleIfAny(QfNodeKit::getChildByName(step, "bodyCut", true), true);
    }
}

bool TbMummificationGameLayer::getIsGameCompleted(const std::string& stepName) {
    // A step without an entry reads as not completed, and so does an unknown name.
    return QfMapKit::getBool(_completedSteps.get(), stepName, false);
}

// ---- Touches and tools ----

bool TbMummificationGameLayer::takeMissParticle() {
    // The first miss gets true and starts the block; further misses get false until
    // kMissParticleBlock has passed and the scheduled call clears the flag.
    if (_missParticleShown) return false;
    _missParticleShown = true;
    scheduleOnce([this](float) { _missParticleShown = false; }, kMissParticleBlock, kMissParticleKey);
    return true;
}

// Props follow the tool in hand, so any other tool hides them again: in the restore step, taking
// the linen shows "restore_linen" and changing to the hook hides it. Steps not named here have no
// such props.
void TbMummificationGameLayer::toolTaken(int tool) {
    // The step's own props, looked up in its scene: the screen has a "finger" of its own (the hint).
    engine::Node* step = getGameNode(getStepName(_currentStep));
    auto show = [step](const char* name, bool visible) {
        // A missing step scene or a missing prop is passed over.
        if (step) setVisibleIfAny(QfNodeKit::getChildByName(step, name, true), visible);
    };
    if (_currentStep == kTbMummificationStepRestore) show("restore_linen", tool == kTbGameToolLinen);
    if (_currentStep == kTbMummificationStepFillResin) show("finger", tool == kTbGameToolResin);
    if (_currentStep == kTbMummificationStepRemoveBrain) {
        show("brain_hook", tool == kTbGameToolHook);
        show("finger", tool == kTbGameToolHook);
    }
}

// ---- Buttons ----

void TbMummificationGameLayer::clickSound(engine::Ref* sender, engine::Touch* touch) {
    // Silent when the handler is called without a sender or a touch, as code may do without a real
    // tap.
    if (sender && touch) QfSoundEventManager::sharedManager()->playSoundEvent("btn_click");
}

void TbMummificationGameLayer::hintButtonOnClick(engine::Ref* /*sender*/, engine::Touch* /*touch*/,
                                                 QfUIControlEvents /*event*/) {
    // Only records that the hint was used; this handler does not change the screen.
    VantorWrapper::reportAppEvent("Mummification: Use Hint", nullptr);
}

void TbMummificationGameLayer::confirmButtonOnClick(engine::Ref* sender, engine::Touch* touch,
                                                    QfUIControlEvents /*event*/) {
    clickSound(sender, touch);
    // Kept as the last statement, because changing the program state can take this screen down and
    // no member may be used after it.
    RootScene::sharedManager()->goToProgramState(kModeState, nullptr);
}

void TbMummificationGameLayer::endButtonOnClick(engine::Ref* sender, engine::Touch* touch,
                                                QfUIControlEvents /*event*/) {
    clickSound(sender, touch);
    RootScene::sharedManager()->goToProgramState(kModeState, nullptr);
}

void TbMummificationGameLayer::handleAbortCurGameNotification(QfNotification* /*notification*/) {
    // Leaves at once, with no click sound and no wait for the result.
    RootScene::sharedManager()->goToProgramState(kModeState, nullptr);
}
