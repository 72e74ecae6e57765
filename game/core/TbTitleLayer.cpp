/*
 * Runs the title screen and decides where a press of start leads. Setting up loads the scene,
 * sizes and registers the buttons, applies the sound settings and places the lock on the
 * mummification button if its opening was not shown yet. A press of start first brings the save up
 * to date and then turns the saved tutorial step into a route: the first round, the chapter's home
 * screen or the chapter selection. Some routes reset part of the save, and this is done before the
 * program state changes, because the change can release the screen. The save manager carries what
 * is shared between these steps.
 */
#include "game/core/TbTitleLayer.h"

#include <algorithm>
#include <new>

#include "QfAudioEngine/QfAudioEngine.h"
#include "QfAudioEngine/QfSoundEventManager.h"
#include "engine/director.h"
#include "engine/label.h"
#include "foundation/Localization.h"
#include "foundation/QfMapKit.h"
#include "foundation/QfNodeKit.h"
#include "foundation/QfNotificationCenter.h"
#include "foundation/QfValue.h"
#include "framework/GameStateManager.h"
#include "framework/QfProfileManager.h"
#include "framework/RealtimeClock.h"
#include "framework/RootScene.h"
#include "game/core/TbCommon.h"
#include "game/core/TbCommonPopupMenu.h"
#include "game/core/TbDialogueManager.h"
#include "game/core/TbGameSaveManager.h"
#include "game/core/TbGameStateManager.h"
#include "game/core/TbSkillManager.h"
#include "game/core/TbTutorialManager.h"
#include "game/hiddenobject/TbHiddenObjectManager.h"
#include "ndk/android_log.h"
#include "platform/FacebookManager.h"
#include "platform/VantorWrapper.h"
#include "toolkit/actions/QfActions.h"
#include "toolkit/scenefiles/RapidCCB.h"
#include "toolkit/ui/QfTouchDispatcher.h"

const char* const TbTitleLayer::kSceneFile = "TbTitleLayer.ccb";
const char* const TbTitleLayer::kLockSceneFile = "TbMummificationLock.ccb";
const char* const TbTitleLayer::kLockTimeline = "play";
const char* const TbTitleLayer::kFirstChapter = "mainCH1";
const char* const TbTitleLayer::kFirstScene = "ch1_ho1_main";
const char* const TbTitleLayer::kSecondScene = "ch1_ho2_main";
const char* const TbTitleLayer::kFirstSceneKey = "33";
const char* const TbTitleLayer::kSecondSceneKey = "59";
const char* const TbTitleLayer::kPuzzleTask = "ch1_s2_mn1";
const char* const TbTitleLayer::kUnlockTask = "ch1_s2_mn2";
const char* const TbTitleLayer::kQuitCancelNotification = "kQuitAppCancel";

namespace {

const char* const kTag = "TbTitleLayer";
constexpr int kLockAnimActionTag = 0x7171;
constexpr float kLabelCentreY = 53.0f;

TbGameSaveManager* save() {
    return TbGameSaveManager::sharedManager();
}

std::string localized(const char* key) {
    return Localization::sharedManager()->localizedString(key);
}

// Without a root scene the request is dropped and the title stays on screen.
void goTo(int state, QfMap* userInfo) {
    if (RootScene* root = RootScene::sharedManager()) root->goToProgramState(state, userInfo);
}

// Needs both a sender and a touch, so a handler called from code without them does its work
// silently.
void clickSound(engine::Ref* sender, engine::Touch* touch, const char* event) {
    if (sender && touch) QfSoundEventManager::sharedManager()->playSoundEvent(event);
}

// Drops an entry of the save, so that the game treats it as never written.
void forget(const std::string& key) {
    if (QfMap* dict = save()->getLocalSaveDict()) {
        dict->erase(key);
        if (QfProfileManager* store = QfProfileManager::sharedManager()) store->commit();
    }
}

}  // namespace

// Kept free of side effects: it maps the step to a route, and shouldShowTutorial carries the route
// out. An empty step means the tutorial has not begun, and an unknown one falls through to the
// chapter selection, so it cannot restart the tutorial.
TbTitleLayer::StartRoute TbTitleLayer::startRouteForStep(const std::string& tutorialStep) {
    if (tutorialStep.empty()) return StartRoute::FirstRound;
    if (tutorialStep == "countdownTask") return StartRoute::RewindAndHome;
    if (tutorialStep == "hiddenObj" || tutorialStep == "taskMenu" || tutorialStep == "selectSceneMenu")
        return StartRoute::ChapterHome;
    // "finishedTutorial", and any step this screen does not know.
    return StartRoute::SelectChapter;
}

// The scene "ch1_ho1_main" and the object "33" give
// "TBGAME_SAVE_SCENE_KEY_OBJ_UNLOCKED_ch1_ho1_main_33". The text must match the stored entry
// exactly, or forget would erase nothing.
std::string TbTitleLayer::keyObjectSaveKey(const std::string& scene, const std::string& object) {
    return "TBGAME_SAVE_SCENE_KEY_OBJ_UNLOCKED_" + scene + "_" + object;
}

std::string TbTitleLayer::sceneUnlockedSaveKey(const std::string& scene) {
    return "TBGAME_SAVE_SCENE_UNLOCKED_" + scene;
}

TbTitleLayer* TbTitleLayer::layerWithUserInfo(QfMap* userInfo) {
    return engine::initAutoreleased(new (std::nothrow) TbTitleLayer(), [userInfo](TbTitleLayer* layer) {
        return layer->initWithUserInfo(userInfo);
    });
}

TbTitleLayer::TbTitleLayer() {
    TbTutorialManager::sharedManager();
    QfNotificationCenter* center = QfNotificationCenter::sharedManager();
    // Results and errors go to the same handler, which does nothing with either.
    const auto completed = [this](QfNotification* notification) { handleGraphAPIDidCompleted(notification); };
    center->addObserver(this, completed, FacebookManager::onFbGraphAPIResultNotification, nullptr);
    center->addObserver(this, completed, FacebookManager::onFbGraphAPIErrorNotification, nullptr);
}

TbTitleLayer::~TbTitleLayer() {
    // The button callbacks capture this layer as a bare pointer, so they must be gone before it
    // is. Without a dispatcher there is nothing to take back.
    if (!QfTouchDispatcher::hasInstance()) return;
    for (const auto& button : _observedButtons)
        QfTouchDispatcher::sharedManager()->removeQfTouchObservers(button.get());
}

bool TbTitleLayer::initWithUserInfo(QfMap* userInfo) {
    if (!StandardLayer::initWithUserInfo(userInfo)) return false;
    engine::Node* root = RapidCCB::node(kSceneFile, nullptr, this);
    // A scene that fails to load does not fail the layer. The searches below then find no buttons,
    // and the layout, observer and lock methods skip null ones.
    if (root) {
        addChild(root);
        _sceneRoot = engine::RefPtr<engine::Node>(root);
    } else {
        TbCommon::showErrorAlertPopup(std::string("the title's scene \"") + kSceneFile +
                                      "\" cannot be built; the screen stays empty");
    }

    // A negative time means none was stored yet, so the first start is recorded once and later
    // visits leave it unchanged.
    if (save()->getInitGameTime() < 0) save()->setInitGameTime(RealtimeClock::sharedManager()->getRealTime());

    // Searches from the layer itself and thus depends on the scene root having been added above.
    // The references keep the buttons alive for as long as the layer holds them.
    const auto find = [this](const char* name) {
        return engine::RefPtr<engine::Node>(QfNodeKit::getChildByName(this, name, true));
    };
    _startButton = find("startButton");
    _privacyButton = find("privacyButton");
    _mummificationButton = find("mummificationButton");
    layoutButton(_startButton.get(), true);
    observeButton(_startButton.get(), &TbTitleLayer::handleStartButtonOnClick);
    observeButton(_privacyButton.get(), &TbTitleLayer::privacyButtonOnClick);
    layoutButton(_mummificationButton.get(), false);
    observeButton(_mummificationButton.get(), &TbTitleLayer::handleMummificationButtonOnClick);

    if (QfAudioEngine* audio = QfAudioEngine::getInstance()) {
        GameStateManager* state = GameStateManager::sharedManager();
        // The player's saved switches are handed to the audio engine here, ahead of
        // layerDidAppear, which asks for the next music.
        audio->enableBackGroundMusic(state->getBgmEnable());
        audio->enableSoundEffect(state->getSfxEnable());
    }

    // Comes after layoutButton, because the lock is centred on the width the button received
    // there.
    if (!save()->getMummificationLockAnimShowed()) placeMummificationLock();
    // Called for its effect: constructing the skill manager sums the bonuses and updates the saved
    // maximum energy, which the refill in shouldShowTutorial reads.
    TbSkillManager::sharedManager();
    return true;
}

void TbTitleLayer::layoutButton(engine::Node* button, bool labelAtRightEdge) {
    if (!button) return;
    // On a visible width of 1000 the button becomes 500 wide. The start label is then placed at x
    // = 500 and the mummification label at x = 0.
    const float width = engine::Director::getInstance()->getVisibleSize().width * 0.5f;
    button->setContentSize(engine::Size(width, kButtonHeight));
    engine::Node* label = QfNodeKit::getChildByName(button, "label", true);
    if (!label) return;
    label->setPosition(engine::Vec2(labelAtRightEdge ? width : 0.0f, kLabelCentreY));
    // A node named "label" that is no text label is still moved, but has no text area to resize.
    if (auto* text = dynamic_cast<engine::Label*>(label)) text->setDimensions(width, kButtonHeight);
}

void TbTitleLayer::observeButton(engine::Node* button,
                                 void (TbTitleLayer::*handler)(engine::Ref*, engine::Touch*,
                                                               QfUIControlEvents)) {
    if (!button) return;
    // The list holds references, so the buttons still exist when the destructor removes their
    // observers.
    _observedButtons.emplace_back(button);
    QfTouchDispatcher::sharedManager()->addQfTouchObserver(
        button,
        [this, handler](engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event) {
            // Leaving the state releases the screen; it stays until the handler returns.
            engine::RefPtr<TbTitleLayer> keep(this);
            (this->*handler)(sender, touch, event);
        },
        QfUIControlEventTouchUpInside);
}

void TbTitleLayer::placeMummificationLock() {
    engine::Node* button = _mummificationButton.get();
    if (!button) return;
    engine::Node* lock = RapidCCB::node(kLockSceneFile);
    if (!lock) {
        TbCommon::showErrorAlertPopup(std::string("the mummification lock \"") + kLockSceneFile +
                                      "\" cannot be built");
        return;
    }
    lock->setPosition(engine::Vec2(button->getContentSize().width * 0.5f, kLabelCentreY));
    button->addChild(lock);
    _lockNode = engine::RefPtr<engine::Node>(lock);
    // While the task is open the lock just sits on the button. Once the task is done, the lock is
    // still placed, so that the player sees it open.
    if (save()->getTaskState(kUnlockTask) != kTaskDone) return;
    // The delayed step holds its own reference to the lock and does not rely on the button to keep
    // it.
    engine::RefPtr<engine::Node> keepLock(lock);
    DelayFunc* open = DelayFunc::create(
        [keepLock] {
            RapidCCB::playTimeline(keepLock.get(), kLockTimeline, true);
            // Stored when the timeline starts. The delay runs on this layer, so leaving the screen
            // before kLockAnimDelay is over leaves the mark unset and the opening is played on a
            // later visit.
            save()->setMummificationLockAnimShowed(true);
        },
        kLockAnimDelay, kLockAnimActionTag);
    runAction(open);
}

void TbTitleLayer::layerDidAppear(bool animated) {
    StandardLayer::layerDidAppear(animated);
    if (TbGameStateManager* data = TbGameStateManager::sharedGameStateManager()) data->playNextBGM();
    if (!VantorWrapper::getInstance()) return;
    // These three milestones are read from the save and reported whenever the title appears while
    // they hold, not just the first time they are reached.
    if (save()->getFinishedTutorialStep("finishedTutorial"))
        VantorWrapper::reportAppEvent("ppa_tutorialCompleted", nullptr);
    if (save()->getTaskState(kPuzzleTask) == kTaskDone)
        VantorWrapper::reportAppEvent("ppa_rotatePuzzle", nullptr);
    if (save()->getIsFulfillSceneStarScore(kSecondScene, 0))
        VantorWrapper::reportAppEvent("ppa_starCH1HO2", nullptr);
}

void TbTitleLayer::handleStartButtonOnClick(engine::Ref* sender, engine::Touch* touch,
                                            QfUIControlEvents /*event*/) {
    clickSound(sender, touch, "sfx_enter_scene");
    int updates = 0;
    // The upgrade runs until it reports no more work, and before the route is chosen, because the
    // route depends on the saved tutorial step. The counter ends a loop that would otherwise hang
    // the game; after kMaxSaveUpdates runs the start goes on with the save as it is.
    while (save()->gameSaveUpdate()) {
        if (++updates >= kMaxSaveUpdates) {
            __android_log_print(ANDROID_LOG_ERROR, kTag, "the save upgrade still reports work after %d runs",
                                updates);
            break;
        }
    }
    VantorWrapper::reportAppEvent("pressToStart", nullptr);
    // shouldShowTutorial does more than answer: when it returns true it has already requested the
    // next state, so a second request here would compete with it.
    if (!shouldShowTutorial()) goTo(kSelectChapterLoadingState, nullptr);
}

// Marking the chapter's unlock as shown along with the unlock itself means that no chapter unlock
// is left to be announced. Shared by the first start and by skipTutorial.
void TbTitleLayer::unlockFirstRound() {
    save()->setSceneUnlocked(kFirstScene, true);
    save()->setIsChapterUnlocked(kFirstChapter, true);
    save()->setIsUnlockChapterAnimShowed(kFirstChapter, true);
}

// The round is described to the hidden-object manager before the state changes, so the loading
// state finds the scene, the chapter and the tutorial mode in place.
void TbTitleLayer::startFirstRound() {
    TbHiddenObjectManager* round = TbHiddenObjectManager::sharedManager();
    round->setSceneName(kFirstScene);
    round->setChapterID(kFirstChapter);
    round->setIsTutorial(true);
    round->setShouldShowHints(false);
    goTo(kHiddenObjectLoadingState, nullptr);
}

// False means that nothing was changed and the caller goes to the chapter selection. The other
// routes prepare the save, request their state and return true.
bool TbTitleLayer::shouldShowTutorial() {
    switch (startRouteForStep(save()->getCurTutorialStep())) {
        case StartRoute::SelectChapter:
            return false;
        case StartRoute::FirstRound:
            // An interrupted first round leaves the step empty, so its key object and score are
            // cleared before it is played again.
            forget(keyObjectSaveKey(kFirstScene, kFirstSceneKey));
            save()->setSceneTotalScore(kFirstScene, 0);
            unlockFirstRound();
            startFirstRound();
            return true;
        case StartRoute::RewindAndHome:
            // The countdown tutorial plays the second round again from the start. The refill tops the
            // energy up; energy won above the maximum (chests, rewards) is kept.
            forget(keyObjectSaveKey(kSecondScene, kSecondSceneKey));
            // With a maximum of 100, an energy of 30 becomes 100 and an energy of 130 stays at
            // 130.
            save()->setEnergy(std::max(save()->getEnergy(), save()->getMaxEnergy()));
            forget(sceneUnlockedSaveKey(kSecondScene));
            save()->setSceneTotalScore(kSecondScene, 0);
            // Writes the rewound round out before the state changes, so the energy, the lock and
            // the score are stored together.
            save()->commitSaveNow();
            break;
        case StartRoute::ChapterHome:
            break;
    }
    // Reached by both home routes. The task menu is requested as the target, so the player lands
    // where the tutorial continues.
    QfMap* info = QfMap::create();
    info->insert("curChapterID", QfValue::create(std::string(kFirstChapter)));
    info->insert("targetMenuState", QfValue::create(kTaskMenuState));
    goTo(kMainMenuLoadingState, info);
    return true;
}

void TbTitleLayer::handleMummificationButtonOnClick(engine::Ref* sender, engine::Touch* touch,
                                                    QfUIControlEvents /*event*/) {
    clickSound(sender, touch, "btn_click");
    // The saved task decides, not the lock on the button: once the task is done, a press gets
    // through even while the lock is still waiting to open.
    if (save()->getTaskState(kUnlockTask) == kTaskDone) {
        goTo(kMummificationState, nullptr);
        return;
    }
    if (TbCommonPopupMenu* popup = TbCommonPopupMenu::sharedManager())
        popup->show(localized("MSG_LOCK_MUMMIFICATION_TITLE"), localized("MSG_LOCK_MUMMIFICATION"), this,
                    localized("BTN_OK"), "", nullptr, "", "");
}

void TbTitleLayer::privacyButtonOnClick(engine::Ref* /*sender*/, engine::Touch* /*touch*/,
                                        QfUIControlEvents /*event*/) {
    // The flag is raised before the event is reported, so it is already in force when the event
    // goes out.
    if (VantorWrapper* analytics = VantorWrapper::getInstance()) analytics->setShouldShowTakeover(true);
    VantorWrapper::reportAppEvent("privacypolicy", nullptr);
}

void TbTitleLayer::handleKeyBackClicked() {
    // The back key serves the topmost thing first: a running dialogue moves on, otherwise an open
    // popup is hidden, and with neither the player is asked about quitting. Testing hasInstance
    // avoids creating a dialogue manager just for a key press.
    if (TbDialogueManager::hasInstance() && TbDialogueManager::sharedManager()->getCurDialogueMenu()) {
        TbDialogueManager::sharedManager()->runNextAction();
        return;
    }
    if (TbCommon::hideCommonPopup()) return;
    TbCommon::showQuitGamePopup(this, kQuitCancelNotification);
}

void TbTitleLayer::handleTutorialDidFinished(QfNotification* notification) {
    // Other tutorials report through the same kind of notification, so those with another name,
    // and a missing notification, are ignored.
    if (!notification || QfMapKit::getString(notification->userInfo, "tutoName") != "titleScreen") return;
    startFirstRound();
}

void TbTitleLayer::handleGraphAPIDidCompleted(QfNotification* /*notification*/) {}

// Brings the save to the state of a finished tutorial without leaving the title. The next press of
// start reads "finishedTutorial" and goes to the chapter selection.
void TbTitleLayer::skipTutorial(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents /*event*/) {
    clickSound(sender, touch, "btn_click");
    unlockFirstRound();
    // The steps are marked one by one because layerDidAppear asks for a single finished step,
    // while the start route looks at the current step set below.
    for (const char* step : {"hiddenObj", "taskMenu", "countdownTask", "finishedTutorial", "selectSceneMenu"})
        save()->setFinishedTutorialStep(step);
    save()->setCurTutorialStep("finishedTutorial");
    save()->setSceneTotalScore(kFirstScene, 128000);
    save()->setSceneKeyObjectUnlocked(kFirstScene, kFirstSceneKey);
}
