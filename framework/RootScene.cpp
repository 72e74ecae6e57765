/*
 * Runs a game scene as a state machine in which each non-zero program state is shown by a layer. A
 * state change goes through two scheduled steps: the old layer is asked to quit, and once it
 * reports back the next state is made current and its layer added and entered. The old layer stays
 * on the scene until the new one reports that it has entered. Around this, the scene ticks energy
 * recovery from the frame update, turns alert, energy and memory notifications into actions, posts
 * key presses as notifications, and keeps a stored flag that tells a clean exit from an abrupt
 * one.
 */
#include "framework/RootScene.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "engine/director.h"
#include "engine/event_dispatcher.h"
#include "engine/event_listener_keyboard.h"
#include "engine/scheduler.h"
#include "engine/sprite_frame_cache.h"
#include "engine/texture_cache.h"
#include "foundation/Localization.h"
#include "foundation/QfNotificationCenter.h"
#include "foundation/QfValue.h"
#include "framework/GameStateManager.h"
#include "framework/LoadingLayer.h"
#include "framework/QfPreloadManager.h"
#include "framework/QfProfileManager.h"
#include "framework/RealtimeClock.h"
#include "framework/StandardLayer.h"
#include "platform/QfAlertDialog.h"

const char* const RootScene::kKeyPadBackClickedNotification = "KeyPad_Back_Clicked_Notification";
const char* const RootScene::kKeyPadMenuClickedNotification = "KeyPad_Menu_Clicked_Notification";
const char* const RootScene::kMemoryWarningNotification = "ApplicationDidReceiveMemoryWarningNotification";
const char* const RootScene::kSafeQuitKey = "SAFE_QUIT_KEY";
// The two step keys name the scheduled callbacks of a state change, so that a newer request can
// cancel either of them while it is still waiting.
const char* const RootScene::kQuitStepKey = "quitCurrentProgramState";
const char* const RootScene::kEnterStepKey = "goToNextProgramState";

// Frame time in seconds since the last energy tick. It is static, so a new scene object carries on
// from the value the previous one left.
float RootScene::s_energyAccumulator = 0.0f;

namespace {

// Function-local, so that the glue's installation at library load finds them constructed.
std::function<void()>& installedServerLogin() {
    static std::function<void()> login;
    return login;
}

// Takes precedence over the installed login in startServerLogin; setting an empty function gives
// control back to the installed one.
std::function<void()>& serverLoginHandler() {
    static std::function<void()> handler;
    return handler;
}

// Falls back to the key itself when there is no localization manager, so a dialog still gets some
// text.
std::string localized(const char* key) {
    Localization* localization = Localization::sharedManager();
    return localization ? localization->localizedString(key) : std::string(key);
}

// Numbers, and texts that are whole integers (the property-list form of a number).
bool numericValue(const QfValue* value, int* number) {
    // A false result leaves the caller's number untouched, so the value it was initialised with
    // survives. The quit dialog's button relies on this with its -1.
    if (!value) return false;
    const engine::Value& held = value->value();
    switch (held.getType()) {
        case engine::Value::Type::BYTE:
        case engine::Value::Type::INTEGER:
        case engine::Value::Type::UNSIGNED:
        case engine::Value::Type::FLOAT:
        case engine::Value::Type::DOUBLE:
            *number = held.asInt();
            return true;
        case engine::Value::Type::STRING: {
            const std::string text = held.asString();
            // Without this check an empty text would pass as 0: strtol consumes nothing and the
            // end pointer already stands on the terminator.
            if (text.empty()) return false;
            char* end = nullptr;
            const long parsed = std::strtol(text.c_str(), &end, 10);
            // The whole text has to be consumed: "12" gives 12, while "12a" stops at the "a" and
            // is refused.
            if (*end != '\0') return false;
            *number = static_cast<int>(parsed);
            return true;
        }
        default:
            return false;
    }
}

}  // namespace

void RootScene::installServerLogin(std::function<void()> login) {
    installedServerLogin() = std::move(login);
}

void RootScene::setServerLoginHandler(std::function<void()> handler) {
    serverLoginHandler() = std::move(handler);
}

RootScene::RootScene() {
    _keyboardListener.reset(engine::EventListenerKeyboard::create());
    if (_keyboardListener) {
        _keyboardListener->onKeyPressed = [this](engine::EventKeyboard::KeyCode code, engine::Event* event) {
            onKeyPressed(code, event);
        };
        // The callback captures this scene, which is why the destructor has to take the listener
        // out of the dispatcher again.
        getEventDispatcher()->addEventListenerWithFixedPriority(_keyboardListener.get(), -1);
    }
}

RootScene::~RootScene() {
    unscheduleUpdate();
    if (_keyboardListener) getEventDispatcher()->removeEventListener(_keyboardListener.get());
}

void RootScene::observe(const char* name, void (RootScene::*handler)(QfNotification*)) {
    QfNotificationCenter::sharedManager()->addObserver(
        this, [this, handler](QfNotification* notification) { (this->*handler)(notification); }, name,
        nullptr);
}

// The order matters: the flag left by the previous session is read before it is overwritten, and
// the profile is prepared before the login starts.
bool RootScene::init() {
    if (!engine::Scene::init()) return false;

    GameStateManager* gameState = GameStateManager::sharedManager();
    if (gameState && gameState->autoCreateProfile()) handleAutoCreatedNewProfile();
    // The stored flag is cleared below and set again only by the background and terminate hooks: found
    // cleared, the previous session ended some other way.
    if (!isSafeQuit()) _unsafeQuitSession = true;
    // Written out at once rather than at some later commit, because a process that is killed gets
    // no further chance to save it.
    setSafeQuit(false, true);
    startServerLogin();

    observe(kMemoryWarningNotification, &RootScene::handleReceiveMemoryWarning);
    observe(QfAlertDialog::kQfAlertDialogDidDismissNotification, &RootScene::alertDialogDidDismiss);
    observe(GameStateManager::kLevelUpNotification, &RootScene::handleLevelUp);
    observe(GameStateManager::kDailyRewardsNotification, &RootScene::handleDailyRewards);
    observe(GameStateManager::kLevelOnChangedNotification, &RootScene::levelOnChanged);
    observe(GameStateManager::kExpOnChangedNotification, &RootScene::expOnChanged);
    observe(GameStateManager::kEnergyOnChangedNotification, &RootScene::energyOnChanged);
    // A changed maximum goes to the same handler as changed energy, since both can affect when
    // recovery starts.
    observe(GameStateManager::kMaxEnergyOnChangedNotification, &RootScene::energyOnChanged);
    observe(GameStateManager::kMoneyOnChangedNotification, &RootScene::moneyOnChanged);
    observe(GameStateManager::kGamePointOnChangedNotification, &RootScene::gamePointOnChanged);

    // In this order within priority 0: state changes and the energy clock first, then the preloader's
    // hand-back, then the notifications other threads queued.
    scheduleUpdate();
    engine::Scheduler* scheduler = getScheduler();
    if (QfPreloadManager* preloader = QfPreloadManager::sharedManager())
        scheduler->scheduleUpdate(preloader, 0, false);
    scheduler->scheduleUpdate(QfNotificationCenter::sharedManager(), 0, false);
    return true;
}

void RootScene::startServerLogin() {
    if (serverLoginHandler()) {
        serverLoginHandler()();
    } else if (installedServerLogin()) {
        installedServerLogin()();
    }
}

// Frame update

void RootScene::update(float delta) {
    _gameTime += static_cast<double>(delta);
    s_energyAccumulator += delta;
    if (!(s_energyAccumulator > 1.0f)) return;
    // The accumulator is left as it is while the energy clock is off, so once the clock is on
    // again the next update ticks straight away if more than a second has built up.
    if (!_energyClockEnabled) return;
    // The excess is dropped, not carried over: 0.98 plus a frame of 0.05 makes 1.03 and restarts
    // from 0. Ticks therefore come slightly more than a second apart, and a long frame yields one
    // tick, not several.
    s_energyAccumulator = 0.0f;
    if (GameStateManager* gameState = GameStateManager::sharedManager()) gameState->recoverEnergyOverTime();
}

// Profile and player state

void RootScene::handleAutoCreatedNewProfile() {
    if (GameStateManager* gameState = GameStateManager::sharedManager()) gameState->recoverAllEnergy();
}

// Empties the current profile in place and commits it before energy is refilled as for a new
// profile. Without a current profile nothing happens.
void RootScene::handleResetCurrentProfile() {
    QfProfileManager* store = QfProfileManager::sharedManager();
    QfProfile* profile = store->getCurrentProfile();
    if (!profile) return;
    if (QfMap* dict = profile->dict()) dict->clear();
    store->commitNow();
    handleAutoCreatedNewProfile();
}

void RootScene::handleReceiveMemoryWarning(QfNotification*) {
    // A loading screen is filling the caches right now.
    if (isCurrentLayerLoadingLayer()) return;
    // Sprite frames hold references to their textures, so the unused frames go first; otherwise
    // their textures would still count as used in the next step.
    engine::SpriteFrameCache::getInstance()->removeUnusedSpriteFrames();
    if (engine::TextureCache* cache = engine::Director::getInstance()->getTextureCache())
        cache->removeUnusedTextures();
}

void RootScene::handleLevelUp(QfNotification*) {}

void RootScene::handleDailyRewards(QfNotification*) {}

void RootScene::levelOnChanged(QfNotification*) {}

void RootScene::expOnChanged(QfNotification*) {}

void RootScene::energyOnChanged(QfNotification*) {
    if (!_energyClockEnabled) return;
    if (GameStateManager* gameState = GameStateManager::sharedManager())
        gameState->updateEnergyRecoverStart();
}

void RootScene::moneyOnChanged(QfNotification*) {}

void RootScene::gamePointOnChanged(QfNotification*) {}

double RootScene::getGameTime() {
    return _gameTime;
}

// Session and quitting

void RootScene::resetBannerSession() {
    _bannerSession = false;
}

bool RootScene::isUnsafeQuitSession() {
    return _unsafeQuitSession;
}

void RootScene::clearUnsafeQuitSession() {
    _unsafeQuitSession = false;
}

const char* RootScene::getSafeQuitKey() {
    return kSafeQuitKey;
}

// A missing dictionary, a missing key or a value of another type all read as a safe quit, so the
// very first start is not taken for a crash.
bool RootScene::isSafeQuit() {
    QfMap* dict = QfProfileManager::sharedSystemDict();
    if (!dict) return true;
    auto* value = dynamic_cast<QfValue*>(dict->at(getSafeQuitKey()));
    if (!value) return true;
    return value->value().asInt() != 0;
}

// With commitNow false the change is made in the dictionary alone and reaches storage with a later
// commit.
void RootScene::setSafeQuit(bool safe, bool commitNow) {
    QfMap* dict = QfProfileManager::sharedSystemDict();
    if (!dict) return;
    dict->erase(getSafeQuitKey());
    dict->insert(getSafeQuitKey(), QfValue::create(safe));
    if (commitNow) QfProfileManager::sharedManager()->commitNow();
}

void RootScene::showUnsafeQuitDialog() {
    if (!_unsafeQuitDialogPending) return;
    const auto dialog = engine::RefPtr<QfAlertDialog>::adopt(
        new QfAlertDialog("", localized("UNSAFE_QUIT_MSG"), localized("OK_BTN"), "", ""));
    dialog->show();
    _unsafeQuitDialogPending = false;
}

void RootScene::showQuitAppDialog() {
    // The held reference doubles as the "already open" mark, so pressing again does not stack a
    // second dialog. It is released when the dismissal arrives.
    if (_quitDialog) return;
    _quitDialog = engine::RefPtr<QfAlertDialog>::adopt(
        new QfAlertDialog(localized("QUITAPP_DIALOG_TITLE"), localized("QUITAPP_DIALOG_MSG"),
                          localized("YES_BTN"), localized("NO_BTN"), ""));
    _quitDialog->show();
}

// Dismissals of other alert dialogs arrive here too, so the ID in the notification has to match
// the quit dialog's before its answer is used.
void RootScene::alertDialogDidDismiss(QfNotification* notification) {
    QfMap* userInfo = notification ? notification->userInfo : nullptr;
    if (!userInfo || !_quitDialog) return;
    int alertID = 0;
    if (!numericValue(dynamic_cast<QfValue*>(userInfo->at(QfAlertDialog::kAlertIDKey)), &alertID)) return;
    if (alertID != _quitDialog->getAlertID()) return;
    handleQuitAppDialogCallback(userInfo);
}

void RootScene::handleQuitAppDialogCallback(QfMap* userInfo) {
    // Button 0 is the yes button. Starting from -1 makes a missing or unreadable button count as a
    // refusal.
    int button = -1;
    const bool yes =
        userInfo &&
        numericValue(dynamic_cast<QfValue*>(userInfo->at(QfAlertDialog::kButtonIDKey)), &button) &&
        button == 0;
    _quitDialog = nullptr;
    if (yes) quitApp();
}

void RootScene::quitApp() {
    engine::Director::getInstance()->end();
}

// Program states

void RootScene::goToProgramState(int state, QfMap* userInfo) {
    // A newer request replaces a pending one, whichever step that had reached. If the old layer
    // had already quit, the quit step runs again, finds no current layer and moves straight on to
    // entering the new state.
    unschedule(kQuitStepKey);
    unschedule(kEnterStepKey);
    _nextState = state;
    _nextUserInfo.reset(userInfo);
    // An interval of 0 means the next scheduler pass, so a layer can request a change from its own
    // code without being torn down beneath it.
    schedule([this](float delta) { quitCurrentProgramState(delta); }, 0.0f, kQuitStepKey);
}

void RootScene::gotoProgramState(int state, QfMap* userInfo) {
    goToProgramState(state, userInfo);
}

void RootScene::goToFirstProgramState() {}

void RootScene::gotoFirstProgramState() {
    goToFirstProgramState();
}

// Calling this twice returns to the start: after going from state 3 to 5 it enters 3 and makes 5
// the last state, so the next call enters 5.
void RootScene::goToLastProgramState() {
    goToProgramState(_lastState, _lastUserInfo.get());
}

void RootScene::gotoLastProgramState() {
    goToLastProgramState();
}

int RootScene::getLastProgramState() {
    return _lastState;
}

int RootScene::getCurrentProgramState() {
    return _currentState;
}

int RootScene::getNextProgramState() {
    return _nextState;
}

bool RootScene::isCurrentLayerLoadingLayer() {
    return dynamic_cast<LoadingLayer*>(_curLayer.get()) != nullptr;
}

QfMap* RootScene::getLastProgramStateUserInfo() {
    return _lastUserInfo.get();
}

QfMap* RootScene::getCurrentProgramStateUserInfo() {
    return _currentUserInfo.get();
}

QfMap* RootScene::getNextProgramStateUserInfo() {
    return _nextUserInfo.get();
}

// Default for states without a layer of their own: a plain layer, whatever the state and user
// info.
StandardLayer* RootScene::createLayerForProgramState(int, QfMap*) {
    return StandardLayer::create();
}

void RootScene::quitCurrentProgramState(float) {
    // A scheduled callback repeats until removed, so the step removes itself first to run just
    // once per request.
    unschedule(kQuitStepKey);
    willQuitProgramState(_currentState, _currentUserInfo.get());
}

void RootScene::goToNextProgramState(float) {
    unschedule(kEnterStepKey);
    // Re-entering the current state replaces its user info but leaves the last state alone, so
    // going back still leads to the state before it. From 3 to 5 and then 5 again, the last state
    // remains 3.
    if (_nextState == _currentState) {
        _currentUserInfo = nullptr;
    } else {
        _lastState = _currentState;
        _currentState = _nextState;
        _lastUserInfo = std::move(_currentUserInfo);
    }
    // State 0 stands for no state and has no layer. The value was copied to the current state
    // above, so clearing it here loses nothing.
    _nextState = 0;
    _currentUserInfo = std::move(_nextUserInfo);
    willEnterProgramState(_currentState, _currentUserInfo.get());
}

void RootScene::gotoNextProgramState(float delta) {
    goToNextProgramState(delta);
}

void RootScene::willQuitProgramState(int state, QfMap* userInfo) {
    if (state != 0 && _curLayer) {
        // The layer reports back through didQuitProgramState, perhaps frames later.
        _curLayer->quitProgramState(state, userInfo);
    } else {
        // With no layer to report back, the scene reports for itself; otherwise the change would
        // stop here.
        didQuitProgramState(state, userInfo);
    }
}

void RootScene::didQuitProgramState(int, QfMap*) {
    schedule([this](float delta) { goToNextProgramState(delta); }, 0.0f, kEnterStepKey);
    if (_curLayer) {
        // A last layer still held belongs to a state that was left before it finished entering: it
        // would otherwise stay on the scene for good.
        removeLastLayer();
        // The layer that quit stays a child of the scene, now as the last layer, so the screen is
        // not left empty while the next one enters.
        _lastLayer = std::move(_curLayer);
    }
}

// Records the state in a history that drops its oldest entries beyond the limit, then creates and
// enters the layer.
void RootScene::willEnterProgramState(int state, QfMap* userInfo) {
    _stateHistory.push_back(state);
    while (_stateHistory.size() > kMaxStateHistory) _stateHistory.pop_front();
    StandardLayer* layer = state != 0 ? createLayerForProgramState(state, userInfo) : nullptr;
    // Set before the layer is entered, so that a layer reporting back immediately is already the
    // current one.
    _curLayer.reset(layer);
    if (!layer) {
        // State 0 or a failed creation leaves no layer to report, so the entry is completed here
        // and the old layer still gets removed.
        didEnterProgramState(state, userInfo);
        return;
    }
    addChild(layer, 0);
    // The layer reports back through didEnterProgramState, perhaps frames later.
    layer->enterProgramState(state, userInfo);
}

void RootScene::didEnterProgramState(int, QfMap*) {
    removeLastLayer();
}

void RootScene::removeLastLayer() {
    // The member is emptied before the removal, so a nested call finds nothing to remove, and the
    // local reference keeps the layer alive until removeChild has returned.
    const engine::RefPtr<StandardLayer> last = std::move(_lastLayer);
    if (last) removeChild(last.get(), true);
}

StandardLayer* RootScene::getCurLayer() {
    return _curLayer.get();
}

StandardLayer* RootScene::getLastLayer() {
    return _lastLayer.get();
}

// Keys

void RootScene::onKeyPressed(engine::EventKeyboard::KeyCode keyCode, engine::Event*) {
    if (keyCode == engine::EventKeyboard::KeyCode::KEY_BACK) {
        keyBackClicked();
    } else if (keyCode == engine::EventKeyboard::KeyCode::KEY_MENU) {
        keyMenuClicked();
    }
}

// Only announces the key; what going back means is left to the observers of the notification.
void RootScene::keyBackClicked() {
    QfNotificationCenter::sharedManager()->postNotification(kKeyPadBackClickedNotification, nullptr, nullptr);
}

void RootScene::keyMenuClicked() {
    QfNotificationCenter::sharedManager()->postNotification(kKeyPadMenuClickedNotification, nullptr, nullptr);
}
