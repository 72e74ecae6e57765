/*
 * Takes one mini-game screen from its opening actions to its report: once shown it plays the start
 * actions one by one and sets the manager's state to playing, and a completed game plays the end
 * actions before score and time are handed over. A finished-action notification carries a callback
 * name, and a match pulls the next entry off the front of that list. The manager's game state is
 * the shared gate: clock, pause button and background handler act only while it is playing. The
 * task and the mode should be set before the scene is built, because the scene file, the day bar
 * and the choice of manager depend on them.
 */
#include "game/tasks/TbMiniGameMenu.h"

#include <cmath>

#include "QfAudioEngine/QfSoundEventManager.h"
#include "engine/action_ease.h"
#include "engine/action_instant.h"
#include "engine/action_interval.h"
#include "engine/label.h"
#include "engine/scheduler.h"
#include "foundation/QfMapKit.h"
#include "foundation/QfNodeKit.h"
#include "foundation/QfTextFormat.h"
#include "foundation/QfValue.h"
#include "framework/GameApplication.h"
#include "game/core/TbGameSaveManager.h"
#include "game/core/TbGameStateManagerSupport.h"
#include "game/core/TbPauseMenu.h"
#include "game/tasks/TbDraggableObject.h"
#include "game/tasks/TbMiniGameAction.h"
#include "game/tasks/TbMiniGameObject.h"
#include "game/tasks/TbMummificationDayBar.h"
#include "game/tasks/TbMummificationManager.h"
#include "game/tasks/TbSnapObject.h"
#include "game/tasks/TbTaskManager.h"
#include "game/tasks/TbTaskObject.h"
#include "ndk/android_log.h"
#include "toolkit/ui/QfTouchDispatcher.h"

// TbMiniGameObject spells out the same two strings. playFrontAction stamps one of these on each
// action just before running it, so the chains match on this pair whatever name the action had
// before.
const char* const TbMiniGameMenu::kMiniGameStartActionFinished = "kMiniGameStartActionFinished";
const char* const TbMiniGameMenu::kMiniGameEndActionFinished = "kMiniGameEndActionFinished";
const char* const TbMiniGameMenu::kResultGoodCCB = "ani_mummification_result_good.ccb";
const char* const TbMiniGameMenu::kResultBadCCB = "ani_mummification_result_bad.ccb";
const char* const TbMiniGameMenu::kTimeLabelName = "timeLabel";
const char* const TbMiniGameMenu::kPauseButtonName = "pauseButton";
const char* const TbMiniGameMenu::kDayBarName = "dayBar";
const char* const TbMiniGameMenu::kFirstRunTutorial = "finishedTutorial";
const char* const TbMiniGameMenu::kPauseSound = "btn_pause";

namespace {

const char* const kTag = "TbMiniGameMenu";

}  // namespace

// The cast cuts off the fraction, so 59.9 s still reads 00:59. Minutes are not carried into hours
// and two digits is the least width, not the most: 6000 s gives 100:00.
std::string TbMiniGameMenu::timeText(float elapsed) {
    // Whole seconds in 64 bits: no float of any size overflows the cast.
    int64_t seconds = 0;
    // Tested before the cast, since converting a NaN or an infinity to an integer is undefined.
    // From 1e12 s on the value is held at that figure.
    if (std::isfinite(elapsed) && elapsed > 0.0f)
        seconds = elapsed >= 1e12f ? INT64_C(1000000000000) : static_cast<int64_t>(elapsed);
    return QfTextFormat::format("%.2d:%.2d", {seconds / 60, seconds % 60});
}

TbMiniGameMenu* TbMiniGameMenu::create() {
    return qfCreateInstance<TbMiniGameMenu>();
}

TbMiniGameMenu::TbMiniGameMenu() {
    // Not on the scene itself (its menu node is), so the update is scheduled running rather than waiting
    // for an enter that never comes.
    getScheduler()->scheduleUpdate(this, kUpdatePriority, false, [this](float delta) { update(delta); });
    // These three notifications can come from other screens too, so each handler filters for
    // itself: by the popup that sent it, by callback name and waiting flag, or by being the
    // manager's current screen.
    QfNotificationCenter* center = QfNotificationCenter::sharedManager();
    center->addObserver(
        this, [this](QfNotification* n) { handlePauseMenuDidHide(n); }, TbPauseMenu::kPauseMenu_DidHide,
        nullptr);
    center->addObserver(
        this, [this](QfNotification* n) { handleActionFinished(n); },
        TbTaskManager::kTaskManagerActionCallbackNotification, nullptr);
    center->addObserver(
        this, [this](QfNotification* n) { handleAppDidEnterBackground(n); },
        GameApplication::kDidEnterBackgroundNotification, nullptr);
}

TbMiniGameMenu::~TbMiniGameMenu() {
    // The scheduled lambda holds a bare pointer to this menu, so it has to be stopped before the
    // members go.
    getScheduler()->unscheduleUpdate(this);
    // Before the base's removal: the nodes found in the scene go with the menu node.
    TbMiniGameMenu::removeMenuNode();
}

bool TbMiniGameMenu::init() {
    return engine::Node::init();
}

// May bring the singleton into being, unlike managerIfAny, so it suits the steps of a live game
// and not the calls that can arrive after the manager has gone.
TbTaskManager* TbMiniGameMenu::getManager() const {
    if (_isMummification) return TbMummificationManager::sharedManager();
    return TbTaskManager::sharedManager();
}

TbTaskManager* TbMiniGameMenu::managerIfAny() const {
    // Asked each frame and by notifications: a screen outliving its manager must not make a new one.
    if (_isMummification)
        return TbMummificationManager::hasInstance() ? TbMummificationManager::sharedManager() : nullptr;
    return TbTaskManager::hasInstance() ? TbTaskManager::sharedManager() : nullptr;
}

// Asked of the save data on each call, not cached: updateInterface uses the answer for the
// button's visibility, and pauseButtonOnClick asks again at each press.
bool TbMiniGameMenu::firstRunTutorialFinished() const {
    return TbGameSaveManager::sharedManager()->getFinishedTutorialStep(kFirstRunTutorial);
}

// ---- Set-up ----

void TbMiniGameMenu::initWithTaskObject(TbTaskObject* task) {
    // A null task leaves the fields as they were: no configuration, empty chains and a maximum of
    // 0 on a fresh menu.
    if (!task) return;
    _taskID = task->getTaskID();
    _gameIndex = task->getCurrentGameIndex();
    // Copies: the lists are consumed from the front, the task's own stay whole.
    _startActions = engine::RefPtr<QfVector>(QfVector::create(task->getCurrentGameStartActions()));
    _endActions = engine::RefPtr<QfVector>(QfVector::create(task->getCurrentGameEndActions()));
    // Held, not copied like the two lists: this is the very map the task returned, so a change
    // made to it here would be seen by its other holders.
    _gameConfig = engine::RefPtr<QfMap>(task->getCurrentGameConfig());
    // The fallback is 0, so in the mode a game without a maximum adds nothing to either total
    // through the default gameEnd.
    _maxScore = tbdata::intField(_gameConfig.get(), TbMiniGameObject::kMaxScoreKey, 0,
                                 "the game configuration of task " + _taskID);
}

std::string TbMiniGameMenu::getCCBFile() {
    if (!_gameConfig) return std::string();
    return tbdata::textField(_gameConfig.get(), TbMiniGameObject::kCCBNameKey, std::string(),
                             "the game configuration of task " + _taskID);
}

void TbMiniGameMenu::updateInterface(engine::Node* root) {
    TbMiniGameScreen::updateInterface(root);
    _timeLabel = QfNodeKit::getChildByName(root, kTimeLabelName, true);
    _pauseButton = QfNodeKit::getChildByName(root, kPauseButtonName, true);
    // The cast gives null for a missing node and for a node of another class alike; both simply
    // mean a screen without a day bar.
    _dayBar = dynamic_cast<TbMummificationDayBar*>(QfNodeKit::getChildByName(root, kDayBarName, true));
    // A chapter task has no days to count: the bar would show the last embalming's.
    if (_dayBar && !_isMummification) _dayBar->setVisible(false);
    if (_pauseButton) {
        // The observer captures a bare this pointer, so it must not outlive the menu;
        // removeMenuNode takes it off.
        QfTouchDispatcher::sharedManager()->addQfTouchObserver(
            _pauseButton,
            [this](engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event) {
                pauseButtonOnClick(sender, touch, event);
            },
            QfUIControlEventTouchUpInside);
        if (!firstRunTutorialFinished()) _pauseButton->setVisible(false);
    }
}

void TbMiniGameMenu::removeMenuNode() {
    // The observer goes first, while the button pointer is still good; the pointers are cleared
    // next, before the base lets go of the nodes they point to. A second call, such as the
    // destructor's after an earlier removal, finds a null button and skips this step.
    if (_pauseButton && QfTouchDispatcher::hasInstance())
        QfTouchDispatcher::sharedManager()->removeQfTouchObservers(_pauseButton);
    _pauseButton = nullptr;
    _timeLabel = nullptr;
    _dayBar = nullptr;
    TbMiniGameScreen::removeMenuNode();
}

void TbMiniGameMenu::menuWillShow() {
    TbMiniGameScreen::menuWillShow();
    // The configuration is passed on as it is, so an override of initGame has to cope with null
    // when no task was set.
    initGame(_gameConfig.get());
}

void TbMiniGameMenu::menuDidShow() {
    // Without start actions the chain reaches gameStart inside this call, so the menu is held
    // until the overrides it calls have returned.
    const engine::RefPtr<TbMiniGameMenu> keep(this);
    TbMiniGameScreen::menuDidShow();
    playStartActions();
}

void TbMiniGameMenu::menuDidHide() {
    // The manager drops this menu from here.
    const engine::RefPtr<TbMiniGameMenu> keep(this);
    TbMiniGameScreen::menuDidHide();
    // _quit is the pause popup's answer: a game that ran to its end passes true here, one left
    // through the popup passes false.
    getManager()->handleGameMenuDidHide(!_quit);
}

std::string TbMiniGameMenu::getTaskID() {
    return _taskID;
}

int TbMiniGameMenu::getGameIndex() {
    return _gameIndex;
}

void TbMiniGameMenu::setIsMummification(bool mummification) {
    _isMummification = mummification;
}

void TbMiniGameMenu::initGame(QfMap* /*gameConfig*/) {}

// ---- Action chains ----

bool TbMiniGameMenu::playFrontAction(engine::RefPtr<QfVector>& list, const char* callbackName,
                                     bool& waiting) {
    const engine::RefPtr<TbMiniGameMenu> keep(this);
    // Entries that cannot run are dropped until one can. With an already shown action followed by
    // a fresh one, the first is logged and removed, the second is run, and the list is left empty.
    while (list && !list->empty()) {
        // Erasing drops the list's reference, so this one keeps the action alive until it has been
        // handed to the manager.
        const engine::RefPtr<engine::Ref> front(list->at(0));
        // Out first: an action that cannot run ends inside its show, and the chain moves on from there.
        list->erase(static_cast<size_t>(0));
        auto* action = dynamic_cast<TbMiniGameAction*>(front.get());
        if (!action || action->isShown()) {
            // It would never end, and the game would wait for it for ever.
            __android_log_print(ANDROID_LOG_WARN, kTag, "task %s: an action %s is passed over",
                                _taskID.c_str(), action ? "that has already run" : "that is not an action");
            continue;
        }
        TbTaskManager* manager = getManager();
        // Leaving the playing state stops the clock and refuses a pause for as long as the action
        // runs.
        manager->setCurrentGameState(kMiniGameStateActions);
        action->setEndCallbackName(callbackName);
        // Set before the run, because an action may end inside runMiniGameAction; with the flag
        // still false, handleActionFinished would ignore that end and the chain would stall.
        waiting = true;
        manager->runMiniGameAction(getMenuNode(), action);
        return true;
    }
    // Reached with no list, an empty one, or one whose remaining entries were all passed over; the
    // caller then goes on to gameStart or gameEnd.
    return false;
}

// Called once by menuDidShow and again after each start action ends. With two runnable actions
// that makes three calls, and the third starts the game.
void TbMiniGameMenu::playStartActions() {
    if (!playFrontAction(_startActions, kMiniGameStartActionFinished, _waitingForStartAction)) gameStart();
}

void TbMiniGameMenu::playEndActions() {
    if (!playFrontAction(_endActions, kMiniGameEndActionFinished, _waitingForEndAction)) gameEnd();
}

void TbMiniGameMenu::handleActionFinished(QfNotification* notification) {
    const std::string name = QfMapKit::getString(notification ? notification->userInfo : nullptr,
                                                 TbMiniGameAction::kCallbackNameKey);
    // Name and flag must both match: the name alone could come from another menu's action, and the
    // flag alone does not say which chain has moved.
    if (name == kMiniGameStartActionFinished && _waitingForStartAction) {
        // Cleared before the chain moves on, since playStartActions sets it again for the next
        // action; clearing it afterwards would lose that action's end.
        _waitingForStartAction = false;
        playStartActions();
    } else if (name == kMiniGameEndActionFinished && _waitingForEndAction) {
        _waitingForEndAction = false;
        playEndActions();
    }
}

// The action joins the tail of the list, so it has to be added before playEndActions finds the
// list empty and reports the game. gameComplete keeps that order.
void TbMiniGameMenu::addResultCCBAction(bool good) {
    QfMap* dict = QfMap::create();
    dict->insert("action", QfValue::create(std::string("ShowCCBWithBtn")));
    dict->insert(TbMiniGameObject::kCCBNameKey,
                 QfValue::create(std::string(good ? kResultGoodCCB : kResultBadCCB)));
    TbMiniGameAction* action = TbMiniGameAction::miniGameActionWithDict(dict);
    // When no action can be built the list stays as it was, and the game ends without a result
    // scene.
    if (!action) return;
    action->setEndCallbackName(kMiniGameEndActionFinished);
    if (!_endActions) _endActions = engine::RefPtr<QfVector>(QfVector::create());
    _endActions->pushBack(action);
}

// ---- Play and report ----

void TbMiniGameMenu::gameStart() {
    // From here on update counts time and a pause is accepted.
    getManager()->setCurrentGameState(kMiniGameStatePlaying);
}

void TbMiniGameMenu::gameComplete() {
    if (_isMummification) addResultCCBAction(true);
    playEndActions();
}

void TbMiniGameMenu::gameEnd() {
    reportGameEnd(_maxScore);
}

void TbMiniGameMenu::reportGameEnd(int modeScore) {
    // The manager may drop this menu while it is told.
    const engine::RefPtr<TbMiniGameMenu> keep(this);
    // The totals are added before gameCompleted, so they already include this game when the
    // manager closes it. A score of 3 with a maximum of 5 adds 3 to one total and 5 to the other;
    // outside the mode modeScore is not used.
    if (_isMummification) {
        TbMummificationManager* mode = TbMummificationManager::sharedManager();
        mode->addMummificationScore(modeScore);
        mode->addMummificationMaxScore(_maxScore);
    }
    getManager()->gameCompleted(_taskID, _gameIndex, _elapsedTime);
}

// ---- Clock, pause and quit ----

void TbMiniGameMenu::update(float delta) {
    TbTaskManager* manager = managerIfAny();
    // A screen the manager has let go (hidden, waiting for removal) is not the game being played.
    if (!manager || manager->getCurrentGameMenu() != this ||
        manager->getCurrentGameState() != kMiniGameStatePlaying)
        return;
    if (_isMummification) TbMummificationManager::sharedManager()->updateMummification(delta);
    // A zero, negative or non-finite step is left out: a single NaN added here would stay in the
    // elapsed time for good.
    if (std::isfinite(delta) && delta > 0.0f) _elapsedTime += delta;
    if (_dayBar && _isMummification) _dayBar->updateDayBar();
    // The scene may hold another kind of node under this name; the cast then gives null and no
    // text is written.
    if (auto* label = dynamic_cast<engine::Label*>(_timeLabel)) label->setString(timeText(_elapsedTime));
}

void TbMiniGameMenu::pauseButtonOnClick(engine::Ref* sender, engine::Touch* touch,
                                        QfUIControlEvents /*event*/) {
    // Comes before the guards, so a tap is heard even when it does not pause. The background
    // handler passes nulls and stays silent.
    if (sender && touch) QfSoundEventManager::sharedManager()->playSoundEvent(kPauseSound);
    TbTaskManager* manager = getManager();
    // This also stops a second pause: once the state is paused, further calls return here and the
    // popup is not shown twice.
    if (!firstRunTutorialFinished() || manager->getCurrentGameState() != kMiniGameStatePlaying) return;
    manager->setCurrentGameState(kMiniGameStatePaused);
    if (!_pauseMenu) {
        _pauseMenu = engine::RefPtr<TbPauseMenu>(TbPauseMenu::create());
        engine::Node* menuNode = getMenuNode();
        engine::Node* pauseNode = _pauseMenu ? _pauseMenu->getMenuNode() : nullptr;
        if (!pauseNode || !menuNode) {
            __android_log_print(ANDROID_LOG_WARN, kTag, "task %s: no pause popup; playing on",
                                _taskID.c_str());
            // Dropping the popup lets the next press try to build it afresh. The state has to go
            // back to playing, because without a popup nothing would ever resume the game.
            _pauseMenu = nullptr;
            manager->setCurrentGameState(kMiniGameStatePlaying);
            return;
        }
        // One above the highest child, so with a top order of 7 the popup gets 8 and is drawn over
        // the game. It is added once and shown again on later pauses.
        menuNode->addChild(pauseNode, QfNodeKit::getMaxZOrderOfChild(menuNode) + 1);
    }
    _pauseMenu->showMenu(true);
}

TbPauseMenu* TbMiniGameMenu::getPauseMenu() {
    return _pauseMenu.get();
}

void TbMiniGameMenu::handlePauseMenuDidHide(QfNotification* notification) {
    // Another screen's pause popup is none of this menu's business.
    if (!notification || !_pauseMenu || notification->sender != _pauseMenu.get() || !notification->userInfo)
        return;
    const engine::RefPtr<TbMiniGameMenu> keep(this);
    // Stored before the manager is told, because menuDidHide reads it. An answer without the key
    // counts as false, so the game plays on.
    _quit = QfMapKit::getBool(notification->userInfo, TbPauseMenu::kPauseMenu_QuitGame, false);
    if (_quit) {
        getManager()->gameQuited(_taskID);
    } else {
        getManager()->setCurrentGameState(kMiniGameStatePlaying);
    }
}

void TbMiniGameMenu::handleAppDidEnterBackground(QfNotification* /*notification*/) {
    TbTaskManager* manager = managerIfAny();
    // The current-screen test is made here because pauseButtonOnClick does not make it; without it
    // a screen already let go could pause its successor's game.
    if (manager && manager->getCurrentGameMenu() == this &&
        manager->getCurrentGameState() == kMiniGameStatePlaying)
        pauseButtonOnClick(nullptr, nullptr, QfUIControlEventNone);
}

// ---- Shared by the games ----

engine::Node* TbMiniGameMenu::builtMenuNode() {
    return getIsNodeCreated() ? getMenuNode() : nullptr;
}

engine::Node* TbMiniGameMenu::findNodeBelow(engine::Node* under, const std::string& name, const char* tag) {
    engine::Node* found = under && !name.empty() ? QfNodeKit::getChildByName(under, name, true) : nullptr;
    if (!found)
        __android_log_print(ANDROID_LOG_WARN, tag, "task %s: no node \"%s\" in %s", _taskID.c_str(),
                            name.c_str(), getCCBFile().c_str());
    return found;
}

// Before the menu node is built the lookup gets null, so it logs a warning and returns null.
engine::Node* TbMiniGameMenu::findInMenu(const std::string& name, const char* tag) {
    return findNodeBelow(builtMenuNode(), name, tag);
}

std::string TbMiniGameMenu::objectOwner(int index) const {
    return "object " + std::to_string(index) + " of task " + _taskID;
}

QfMap* TbMiniGameMenu::objectEntry(QfVector* list, int index, const char* tag) const {
    // An index out of range gives null without a log line: with three entries 0 to 2 are good,
    // while 3 and -1 are refused quietly. The negative test has to precede the cast to an unsigned
    // size.
    if (!list || index < 0 || index >= static_cast<int>(list->size())) return nullptr;
    QfMap* entry = tbdata::asMap(list->at(static_cast<size_t>(index)));
    if (!entry)
        __android_log_print(ANDROID_LOG_WARN, tag, "task %s: object %d is not a dictionary", _taskID.c_str(),
                            index);
    return entry;
}

QfVector* TbMiniGameMenu::actionsOfPoint(QfMap* actionsByPoint, const std::string& pointName,
                                         const std::string& owner) {
    if (!actionsByPoint) return nullptr;
    return tbdata::vectorField(actionsByPoint, pointName.c_str(), owner);
}

// Touches neither waiting flag, so actions run this way during play are not counted as a step of
// the start or end chain.
bool TbMiniGameMenu::runActionsOnMenu(QfVector* actions) {
    engine::Node* menuNode = builtMenuNode();
    if (!actions || !menuNode) return false;
    getManager()->runMiniGameActions(menuNode, actions);
    return true;
}

void TbMiniGameMenu::observePieces(NotificationHandler down, NotificationHandler up,
                                   NotificationHandler snapStatus) {
    QfNotificationCenter* center = QfNotificationCenter::sharedManager();
    center->addObserver(this, std::move(down), TbDraggableObject::kDraggableObjectTouchDown, nullptr);
    center->addObserver(this, std::move(up), TbDraggableObject::kDraggableObjectTouchUp, nullptr);
    if (!snapStatus) return;
    // One handler serves both notifications, so it has to tell ready from cancel itself; it is
    // copied, not moved, because it is registered twice.
    center->addObserver(this, snapStatus, TbSnapObject::kSnapObjectSnapReady, nullptr);
    center->addObserver(this, snapStatus, TbSnapObject::kSnapObjectSnapCancel, nullptr);
}

bool TbMiniGameMenu::snapOfGroup(QfNotification* notification, engine::Node* group, TbSnapObject** piece,
                                 engine::Node** point) {
    if (!notification || !notification->userInfo || !group) return false;
    auto* sender = dynamic_cast<TbSnapObject*>(notification->sender);
    auto* snapPoint = dynamic_cast<engine::Node*>(notification->userInfo->at(TbSnapObject::kSnapPointKey));
    // The outputs are written only past this test, so on false the caller's piece and point keep
    // their old values.
    if (!sender || !snapPoint || sender->getParent() != group) return false;
    *piece = sender;
    *point = snapPoint;
    return true;
}

void TbMiniGameMenu::observeDragArea(engine::Node* area, TouchHandler down, TouchHandler drag,
                                     TouchHandler up) {
    if (!area) return;
    QfTouchDispatcher* touches = QfTouchDispatcher::sharedManager();
    touches->addQfTouchObserver(area, std::move(down), QfUIControlEventTouchDown);
    touches->addQfTouchObserver(area, std::move(drag), QfUIControlEventTouchDragInside);
    // A release outside the area counts as well; otherwise a drag that slid off its edge would
    // never be ended.
    for (QfUIControlEvents release : {QfUIControlEventTouchUpInside, QfUIControlEventTouchUpOutside})
        touches->addQfTouchObserver(area, up, release);
}

void TbMiniGameMenu::forgetTouches(engine::Node* node) {
    // At shutdown the dispatcher may already be gone, and asking for the shared one could make it
    // anew.
    if (node && QfTouchDispatcher::hasInstance())
        QfTouchDispatcher::sharedManager()->removeQfTouchObservers(node);
}

void TbMiniGameMenu::switchObjects(engine::Node* done, engine::Node* next, bool animated, float duration) {
    // Either node may be null, as with the first object, which follows none, or the last, which
    // has no successor. When animated, both fades start together and overlap for the whole
    // duration.
    if (done) {
        if (animated) {
            done->runAction(engine::FadeOut::create(duration));
        } else {
            done->setVisible(false);
            done->setOpacity(0);
        }
    }
    if (next) {
        // Needed in both cases: a node hidden by an earlier switch without animation stays unseen
        // whatever its opacity.
        next->setVisible(true);
        if (animated) {
            next->setOpacity(0);
            next->runAction(engine::FadeIn::create(duration));
        } else {
            next->setOpacity(255);
        }
    }
}

void TbMiniGameMenu::glowThenEnd(engine::Node* menuNode, const char* glowName, float glowDuration,
                                 float endDelay) {
    if (!menuNode) return;
    const engine::RefPtr<TbMiniGameMenu> self(this);
    engine::Node* glow = QfNodeKit::getChildByName(menuNode, glowName, true);
    engine::FiniteTimeAction* fade = nullptr;
    if (glow) {
        // Opacity goes to zero before the node is made visible, so the glow cannot flash at full
        // strength.
        glow->setOpacity(0);
        glow->setVisible(true);
        // The sequence runs on the menu node, so the fade is wrapped to act on the glow instead.
        fade = engine::TargetedAction::create(
            glow, engine::EaseOut::create(engine::FadeTo::create(glowDuration, 255), 2.0f));
    } else {
        fade = engine::DelayTime::create(glowDuration);
    }
    // With a glow of 1 s and a delay of 0.5 s the end actions begin after 1.5 s, glow or no glow.
    // The callback's own reference keeps the menu alive until then.
    menuNode->runAction(
        engine::Sequence::create(fade, engine::DelayTime::create(endDelay),
                                 engine::CallFunc::create([self] { self->playEndActions(); })));
}
