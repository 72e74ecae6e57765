/*
 * Plays a timed row of surgery scenes, one per stage of the game's configuration. initGame reads
 * the stages and limits and enters the first stage through gameComplete, which clears the old
 * scene and lets startStage load the next; gameStart then releases play. From there update drives
 * everything: it counts down the waits, moves to the next stage and runs the clock, which may end
 * in playGameEnding and failQuit. The waits _stageStartDelay and _stagePause are off while
 * negative. _failing and _finished close the other paths once an ending has begun.
 */
#include "game/tasks/TbSurgeryMenu.h"

#include <algorithm>
#include <cmath>

#include "QfAudioEngine/QfSoundEventManager.h"
#include "engine/label.h"
#include "foundation/QfMapKit.h"
#include "foundation/QfNodeKit.h"
#include "game/core/TbCommon.h"
#include "game/core/TbGameStateManagerSupport.h"
#include "game/tasks/TbMiniGameAction.h"
#include "game/tasks/TbMummificationDayBar.h"
#include "game/tasks/TbMummificationGameLayer.h"
#include "game/tasks/TbMummificationGameObject.h"
#include "game/tasks/TbMummificationManager.h"
#include "game/tasks/TbTaskManager.h"
#include "toolkit/nodes/QfSprite.h"
#include "toolkit/scenefiles/RapidCCB.h"

const char* const TbSurgeryMenu::kMaxTimeKey = "maxTime";
const char* const TbSurgeryMenu::kMaxPerfectationKey = "maxPerfectation";
const char* const TbSurgeryMenu::kProgressListKey = "progressList";
const char* const TbSurgeryMenu::kGameNameKey = "gameName";
const char* const TbSurgeryMenu::kFailCallback = "ENDING_CALLBACK_FAIL";
const char* const TbSurgeryMenu::kActionEndCallback = "MummificationGameActionEnd";

namespace {

namespace parts = TbMummificationGameParts;

const char* const kFailEnding = "Mummification_ani_ending_fail.ccb";
const char* const kJarHints = "Mummification_Jar_Hints.ccb";
const char* const kJarHintsAgain = "Mummification_Jar_Hints_Again.ccb";
const char* const kStartTimeline = "start";

void setVisibleIfAny(engine::Node* node, bool visible) {
    if (node) node->setVisible(visible);
}

void playSound(const char* name) {
    QfSoundEventManager::sharedManager()->playSoundEvent(name);
}

}  // namespace

// ---- Configuration ----

std::vector<TbSurgeryMenu::Stage> TbSurgeryMenu::readStages(QfMap* gameConfig, const std::string& owner) {
    std::vector<Stage> stages;
    QfVector* list = tbdata::vectorField(gameConfig, kProgressListKey, owner);
    if (!list) return stages;
    for (size_t i = 0; i < list->size(); ++i) {
        Stage stage;
        QfMap* entry = tbdata::asMap(list->at(i));
        // A bad entry is reported and still added, so stage numbers keep matching the list;
        // startStage shows an error for it and passes on after a pause.
        if (!entry) {
            tbdata::report("%s: stage %zu of \"%s\" is not a dictionary", owner.c_str(), i, kProgressListKey);
        } else {
            const std::string name = tbdata::textField(entry, kGameNameKey, std::string(), owner);
            stage.step = TbMummificationGameLayer::getPlayableStepOfName(name);
            stage.ccbName = tbdata::textField(entry, TbMiniGameObject::kCCBNameKey, std::string(), owner);
            if (stage.step == kTbMummificationStepNone)
                tbdata::report("%s: stage %zu names no step (\"%s\")", owner.c_str(), i, name.c_str());
        }
        stages.push_back(stage);
    }
    return stages;
}

// ---- Life ----

TbSurgeryMenu* TbSurgeryMenu::create() {
    return qfCreateInstance<TbSurgeryMenu>();
}

TbSurgeryMenu::TbSurgeryMenu()
    : Board(Options{/*unusableBlocks=*/false, /*heldFollowsOffObject=*/true, kDialogueStay}) {}

TbSurgeryMenu::~TbSurgeryMenu() {
    // Named with its class because a destructor cannot reach a derived override anyway.
    TbSurgeryMenu::removeMenuNode();
}

engine::Node* TbSurgeryMenu::menuRoot() const {
    // Asking for the menu node while it is being built would build it again.
    auto* self = const_cast<TbSurgeryMenu*>(this);
    // While updateInterface runs, the root comes from _building; once it has returned, _building
    // is null again and the finished menu node is used.
    return self->getIsNodeCreated() ? self->getMenuNode() : _building;
}

engine::Node* TbSurgeryMenu::find(const std::string& name) const {
    return QfNodeKit::getChildByName(menuRoot(), name, true);
}

engine::Node* TbSurgeryMenu::objectContainer() const {
    return find("gameObjectContainer");
}

TbTaskManager* TbSurgeryMenu::runningManager() const {
    // Asked each frame: a screen outliving its manager must not make a new one.
    if (_isMummification)
        return TbMummificationManager::hasInstance() ? TbMummificationManager::sharedManager() : nullptr;
    return TbTaskManager::hasInstance() ? TbTaskManager::sharedManager() : nullptr;
}

bool TbSurgeryMenu::isPlaying() const {
    // The single test for whether play goes on: this menu is the manager's current one, the state
    // is playing and no ending has begun. update and the hint button both rely on it.
    TbTaskManager* manager = runningManager();
    return manager && manager->getCurrentGameMenu() == this &&
           manager->getCurrentGameState() == kMiniGameStatePlaying && !_failing && !_finished &&
           _currentStep != kTbMummificationStepEnd;
}

void TbSurgeryMenu::resumeIfReady() {
    TbTaskManager* manager = runningManager();
    if (!manager || manager->getCurrentGameMenu() != this) return;
    // Both things that hold a stage back, the start timeline and the hint panel, call this when
    // they end, and the later one resumes play. If the timeline runs out while the panel is open,
    // that call returns here and the panel's end callback starts the game.
    if (!_started || _stageStartDelay >= 0.0f || _jarHintsOpen || _failing || _finished) return;
    manager->setCurrentGameState(kMiniGameStatePlaying);
}

void TbSurgeryMenu::updateInterface(engine::Node* root) {
    TbMiniGameMenu::updateInterface(root);
    _building = root;
    findBoardNodes(root);
    observeBoard();
    observe(_jarHintsButton.get(), QfUIControlEventTouchUpInside, this,
            &TbSurgeryMenu::jarHintsButtonOnClick);
    // Shown in closeJar only.
    setVisibleIfAny(_jarHintsButton.get(), false);
    updateToolParticle(false);
    _building = nullptr;
}

void TbSurgeryMenu::removeMenuNode() {
    // The destructor runs this again after an earlier removal, so each step here has to bear being
    // repeated.
    dropObservers();
    // Their sequences call back into this menu.
    _panels.stop();
    TbMiniGameMenu::removeMenuNode();
}

// ---- Stages ----

void TbSurgeryMenu::initGame(QfMap* gameConfig) {
    if (!gameConfig) return;
    const std::string owner = "the surgery game of task " + _taskID;
    const int maxTime = tbdata::intField(gameConfig, kMaxTimeKey, 0, owner);
    const int maxPerfection = tbdata::intField(gameConfig, kMaxPerfectationKey, 0, owner);
    _stages = readStages(gameConfig, owner);
    // The countdown and the meter divide by these; no stages would end the game before it shows.
    if (maxTime <= 0 || maxPerfection <= 0 || _stages.empty()) {
        tbdata::report("%s: \"%s\" %d, \"%s\" %d and %zu stages cannot be played; it ends with no score",
                       owner.c_str(), kMaxTimeKey, maxTime, kMaxPerfectationKey, maxPerfection,
                       _stages.size());
        // The game is not ended here: update does that on its first frame in play, through
        // endForBadData, and gameEnd then reports 0.
        _badData = true;
        _stages.clear();
        return;
    }
    _maxPerfection = static_cast<float>(maxPerfection);
    _score = TbMummificationGameScore(static_cast<float>(maxTime), _maxPerfection);
    if (auto* label = dynamic_cast<engine::Label*>(_timeLabel))
        label->setString(timeText(_score.getTimeLeft()));
    // The first stage is entered like the later ones. gameComplete raises the index before using
    // it, so the index has to stand one below the first stage at this point.
    gameComplete();
}

void TbSurgeryMenu::gameStart() {
    _started = true;
    // The first stage was loaded by initGame, so its start timeline or hint panel may still be
    // running; then the game stays paused until resumeIfReady. Bad data goes straight on, because
    // it has no stage whose end could lift the pause.
    if (_badData || (_stageStartDelay < 0.0f && !_jarHintsOpen)) {
        TbMiniGameMenu::gameStart();
        return;
    }
    getManager()->setCurrentGameState(kMiniGameStatePaused);
}

void TbSurgeryMenu::gameComplete() {
    if (_finished || _failing) return;
    const engine::RefPtr<TbSurgeryMenu> keep(this);
    playSound("sfx_passed");
    // The old scene goes first, then the references into it and the marks that belong to one
    // stage, so that nothing of it reaches the next stage.
    if (_gameContainer && !_gameContainer->getChildren().empty()) _gameContainer->removeAllChildren();
    _heldObject = nullptr;
    _stageNode = nullptr;
    _jarShown = false;
    _stagePause = -1.0f;
    _stageStartDelay = -1.0f;
    _allObjectsCompleted = false;

    // With three stages, finishing the one at index 2 raises the index to 3, which is no longer
    // below the count, so the game ends. _finished is set before the end actions so that nothing
    // can start another stage or a failure meanwhile.
    ++_stageIndex;
    if (_stageIndex >= getStageCount()) {
        _finished = true;
        playEndActions();
        return;
    }
    startStage();
}

void TbSurgeryMenu::startStage() {
    const Stage& stage = _stages[static_cast<size_t>(_stageIndex)];
    _currentStep = stage.step;
    const std::string name = TbMummificationGameLayer::getStepName(_currentStep);
    engine::Node* scene = nullptr;
    // The scene stays null when the step has no name, the entry names no scene or there is no
    // container; each of these leads to the error below.
    if (!name.empty() && !stage.ccbName.empty() && _gameContainer) scene = RapidCCB::node(stage.ccbName);
    setVisibleIfAny(_jarHintsButton.get(), _currentStep == kTbMummificationStepCloseJar);
    if (!scene) {
        // Nothing in it could ever be completed: the game goes on after the pause between stages.
        TbCommon::showErrorAlertPopup("the surgery game of task " + _taskID + ": stage " +
                                      std::to_string(_stageIndex) + " (\"" + stage.ccbName +
                                      "\") cannot be played; going on to the next stage");
        // The next stage waits for update instead of being started from here, so a row of bad
        // stages does not nest calls. The clock keeps running meanwhile.
        _stagePause = kStagePause;
        return;
    }
    _score.resetHintTimer();
    _gameContainer->addChild(scene);
    scene->setName(name);
    _stageNode = engine::RefPtr<engine::Node>(scene);
    initGameObject(scene);
    // The stage is held back for the time playTimeline returns, but at least for kMinStartDelay.
    _stageStartDelay = std::max(kMinStartDelay, RapidCCB::playTimeline(scene, kStartTimeline, false));
    // Before gameStart the manager's state is left alone; gameStart looks at the delay itself and
    // pauses if needed.
    if (_started) getManager()->setCurrentGameState(kMiniGameStatePaused);
    updateToolButton();
    showDialogueNode();
    // Called without a sender, which passes the in-play test and picks the first-time panel. The
    // delay is set already, so a panel that ends at once does not start play before the timeline
    // is over.
    if (_currentStep == kTbMummificationStepCloseJar)
        jarHintsButtonOnClick(nullptr, nullptr, QfUIControlEventNone);
}

int TbSurgeryMenu::getGameProgress(int index) {
    return index >= 0 && index < getStageCount() ? _stages[static_cast<size_t>(index)].step
                                                 : kTbMummificationStepNone;
}

std::string TbSurgeryMenu::getGameCCB(int index) {
    return index >= 0 && index < getStageCount() ? _stages[static_cast<size_t>(index)].ccbName : "";
}

void TbSurgeryMenu::gameEnd() {
    // Bad data scores zero, whatever _maxScore holds.
    reportGameEnd(_badData ? 0 : _maxScore);
}

void TbSurgeryMenu::endForBadData() {
    _finished = true;
    _currentStep = kTbMummificationStepEnd;
    playEndActions();
}

// ---- Frames ----

void TbSurgeryMenu::update(float delta) {
    TbTaskManager* manager = runningManager();
    // A screen the manager has let go (hidden, waiting for removal) is not the game being played.
    if (!manager || manager->getCurrentGameMenu() != this || _finished || _failing) return;
    const engine::RefPtr<TbSurgeryMenu> keep(this);
    // A negative, infinite or NaN delta counts as no time, so it can neither turn the timers back
    // nor spoil them for good.
    const float dt = std::isfinite(delta) && delta > 0.0f ? delta : 0.0f;
    if (_missParticleBlock > 0.0f) _missParticleBlock -= dt;
    // Counted before the isPlaying test, because the game is paused during this wait and would
    // otherwise never leave it.
    if (_stageStartDelay >= 0.0f) {
        _stageStartDelay -= dt;
        if (_stageStartDelay < 0.0f) resumeIfReady();
    }
    if (!isPlaying()) return;
    if (_badData) {
        endForBadData();
        return;
    }
    // Started by boardObjectsDone or by a stage that could not load. With 0.01 left and a frame of
    // 0.02 it falls to -0.01, and the next stage begins without this frame being charged to the
    // clock. In the frames before that the clock runs on, so time can still run out during the
    // pause.
    if (_stagePause >= 0.0f) {
        _stagePause -= dt;
        if (_stagePause < 0.0f) {
            gameComplete();
            return;
        }
    }
    // The time used is what the managers pay by; the countdown is the score's.
    _elapsedTime += dt;
    if (_isMummification) {
        TbMummificationManager::sharedManager()->updateMummification(dt);
        if (_dayBar) _dayBar->updateDayBar();
    }
    if (!runClock(dt)) return;
    if (_heldObject) {
        // The object's own update may clear _heldObject; the copy keeps it alive until that call
        // returns.
        const engine::RefPtr<TbMummificationGameObject> held = _heldObject;
        held->update(dt);
    }
}

bool TbSurgeryMenu::runClock(float dt) {
    // The label is refreshed before the result is looked at, so it shows the final time even on
    // the frame that ends the game. Running out of time is tested first, then the meters; both
    // lead to the same ending.
    const TbMummificationGameScore::Frame frame = _score.advance(dt);
    if (auto* label = dynamic_cast<engine::Label*>(_timeLabel))
        label->setString(timeText(_score.getTimeLeft()));
    if (frame.timedOut) {
        playGameEnding(0);
        return false;
    }
    if (!showMeters(frame)) {
        playGameEnding(0);
        return false;
    }
    return true;
}

// ---- Endings ----

void TbSurgeryMenu::playGameEnding(int /*ending*/) {
    if (_failing || _finished) return;
    const engine::RefPtr<TbSurgeryMenu> keep(this);
    // Set before the ending is run, since one that cannot be shown reports its end at once and
    // failQuit does nothing unless _failing is set.
    _failing = true;
    // This step also makes handleActionFinished ignore a hint panel that closes after the ending
    // has begun.
    _currentStep = kTbMummificationStepEnd;
    _stagePause = -1.0f;
    _heldObject = nullptr;
    TbTaskManager* manager = getManager();
    // Neither the pause button nor the background pauses the ending.
    manager->setCurrentGameState(kMiniGameStateActions);
    const engine::RefPtr<TbMiniGameAction> action(
        parts::runScripted(manager, getMenuNode(), "ShowCCB", kFailEnding, kFailCallback));
    // An ending that could not be shown has ended already, and the game has been quit.
    engine::Node* scene = action && !action->isEnded() ? action->getCCBNode() : nullptr;
    // Without a chosen coffin the ending keeps the picture from its scene file.
    if (!scene || _selectedCoffin == TbMummificationGameObject::kEmptyImage) return;
    if (auto* sprite = dynamic_cast<QfSprite*>(QfNodeKit::getChildByName(scene, "ani_coffin", true)))
        sprite->setTextureWithFileOrFrame(_selectedCoffin);
}

void TbSurgeryMenu::failQuit() {
    // Goes through once, and only after a failure: _finished is set before the manager is told, so
    // a second callback stops here.
    if (!_failing || _finished) return;
    const engine::RefPtr<TbSurgeryMenu> keep(this);
    _finished = true;
    TbTaskManager* manager = getManager();
    // Held because the manager is used once more after gameQuited, which may let go of it.
    const engine::RefPtr<TbTaskManager> keepManager(manager);
    manager->gameQuited(_taskID);
    // No game runs any more: the home screen's back key reads an idle manager.
    manager->setCurrentGameState(kMiniGameStateIdle);
}

void TbSurgeryMenu::handleActionFinished(QfNotification* notification) {
    const engine::RefPtr<TbSurgeryMenu> keep(this);
    TbMiniGameMenu::handleActionFinished(notification);
    QfMap* info = notification ? notification->userInfo : nullptr;
    const std::string name = info ? QfMapKit::getString(info, TbMiniGameAction::kCallbackNameKey) : "";
    // Only this menu's own ending and panel: the names are shared with the mummification game.
    if (name == kFailCallback) {
        failQuit();
    } else if (name == kActionEndCallback && _jarHintsOpen && _currentStep != kTbMummificationStepEnd) {
        _jarHintsOpen = false;
        resumeIfReady();
    }
}

// ---- Objects ----

engine::Node* TbSurgeryMenu::getGameNode(const std::string& /*name*/) {
    return menuRoot();
}

void TbSurgeryMenu::boardObjectsDone() {
    // A pause already running is not started again, so repeated reports for one stage do not put
    // off the next.
    if (_stagePause < 0.0f && !_failing && !_finished) _stagePause = kStagePause;
}

void TbSurgeryMenu::cutLineEnd() {
    // The jar comes once all lines are cut, in the organ stage alone and once per stage;
    // gameComplete clears _jarShown for the next.
    if (!parts::cutLinesDone(objectContainer())) return;
    if (_currentStep != kTbMummificationStepRemoveOrgan || _jarShown) return;
    _jarShown = true;
    if (_stageNode) RapidCCB::playTimeline(_stageNode.get(), "showJar", false);
    updateToolParticle(false);
}

// ---- Touches and tools ----

bool TbSurgeryMenu::takeMissParticle() {
    // Grants at most one particle per kMissParticleBlock. update counts the block down even while
    // the game is paused.
    if (_missParticleBlock > 0.0f) return false;
    _missParticleBlock = kMissParticleBlock;
    return true;
}

void TbSurgeryMenu::toolTaken(int tool) {
    auto show = [this](const char* name) {
        // Looked up in the current stage's scene; a scene without such a node is left as it is.
        setVisibleIfAny(QfNodeKit::getChildByName(_stageNode.get(), name, true), true);
    };
    if (_currentStep == kTbMummificationStepRestore && tool == kTbGameToolLinen) show("restore_linen");
    if (_currentStep == kTbMummificationStepRemoveBrain && tool == kTbGameToolHook) show("brain_hook");
}

void TbSurgeryMenu::jarHintsButtonOnClick(engine::Ref* sender, engine::Touch* /*touch*/,
                                          QfUIControlEvents /*event*/) {
    if (_failing || _finished) return;
    // A press counts only in play (the stage's own opening comes without a sender).
    if (sender && !isPlaying()) return;
    const engine::RefPtr<TbSurgeryMenu> keep(this);
    playSound("sfx_showNotes");
    // The flag and the pause come before the panel is run. One that fails ends within that call,
    // and its callback clears the flag and resumes; set afterwards, they would leave the game
    // paused with no panel to close.
    _jarHintsOpen = true;
    TbTaskManager* manager = getManager();
    if (_started) manager->setCurrentGameState(kMiniGameStatePaused);
    // A panel that cannot be shown ends at once and gives the game back.
    parts::runScripted(manager, getMenuNode(), "ShowCCBWithBtn", sender ? kJarHintsAgain : kJarHints,
                       kActionEndCallback);
}
