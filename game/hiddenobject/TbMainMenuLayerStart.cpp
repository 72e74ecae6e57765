// The parts of the chapter home screen that run once per chapter or only while a tutorial runs: the
// chapter's start actions, the first-run tutorial's hooks and the challenge-mode tutorial video.

#include <string>

#include "QfAudioEngine/QfAudioEngine.h"
#include "engine/action_instant.h"
#include "engine/action_interval.h"
#include "engine/director.h"
#include "foundation/QfFileKit.h"
#include "foundation/QfMapKit.h"
#include "foundation/QfNodeKit.h"
#include "foundation/QfNotificationCenter.h"
#include "foundation/QfValue.h"
#include "foundation/QfVector.h"
#include "framework/GameStateManager.h"
#include "game/core/TbAppDelegate.h"
#include "game/core/TbGameSaveManager.h"
#include "game/core/TbGameStateManager.h"
#include "game/core/TbTutorialManager.h"
#include "game/hiddenobject/TbMainMenuLayer.h"
#include "game/hiddenobject/TbSceneDetailMenu.h"
#include "game/tasks/TbMiniGameAction.h"
#include "game/tasks/TbSelectTaskMenu.h"
#include "game/tasks/TbTaskManager.h"
#include "ndk/android_log.h"

const char* const TbMainMenuLayer::kTutorialVideoFile = "tb_960x480.mp4";

namespace {

const char* const kTag = "TbMainMenuLayer";
const char* const kChallengeTutorial = "challengeModeRewardTutorial";
const char* const kVideoCompletedCallback = "challengeModeTutorialVideoCompleted";
const char* const kTutorialChapter = "mainCH1";
const char* const kVideoChapter = "mainCH2";
const char* const kFirstScene = "ch1_ho1_main";
const char* const kSecondScene = "ch1_ho2_main";
const char* const kFirstTask = "ch1_s1_mn1";
const char* const kSecondTask = "ch1_s1_mn2";
constexpr float kUnlockAnimWait = 2.0f;
constexpr int kAndroidPlatform = 3;

// Whether the music was on when the last video started; the video switches it off meanwhile.
bool gMusicWasOn = false;

TbGameSaveManager* save() {
    return TbGameSaveManager::sharedManager();
}

TbTutorialManager* tutorials() {
    return TbTutorialManager::sharedManager();
}

TbTaskManager* taskManager() {
    return TbTaskManager::sharedManager();
}

void showTutorial(const char* id) {
    tutorials()->showTutorial(id);
}

}  // namespace

// ---- Chapter start actions ----

void TbMainMenuLayer::showChapterStartActions() {
    TbGameStateManager* data = TbGameStateManager::sharedGameStateManager();
    if (!data || !data->getChapterStartActions(_chapterID)) return;
    if (!_popupContainer) return;  // logged when the scene was read; the chain waits for a sound screen
    showNextChapterStartAction();
}

void TbMainMenuLayer::showNextChapterStartAction() {
    TbGameStateManager* data = TbGameStateManager::sharedGameStateManager();
    QfVector* actions = data ? data->getChapterStartActions(_chapterID) : nullptr;
    if (!actions) return;
    if (!actions->empty()) {
        // Held here and taken off the list before it runs: an action that cannot run ends inside its own
        // show, and that end starts the next entry at once.
        const engine::RefPtr<engine::Ref> entry(actions->at(0));
        actions->erase(size_t{0});
        TbMiniGameAction* action =
            TbMiniGameAction::miniGameActionWithDict(dynamic_cast<QfMap*>(entry.get()));
        if (!action) {
            __android_log_print(ANDROID_LOG_WARN, kTag, "a start action of %s is no dictionary; skipped",
                                _chapterID.c_str());
            return;
        }
        action->setEndCallbackName(kChapterStartActionEndNotification);
        taskManager()->runMiniGameAction(_popupContainer, action);
        return;
    }
    save()->setChapterStartActionShowed(_chapterID, true);
    save()->commitSaveNow();
    if (shouldShowChallengeModeTutorialVideo()) {
        initVideoPlayer();
        startChallengeModeTutorial();
    }
}

void TbMainMenuLayer::handleShowNextChapterStartAction(QfNotification* notification) {
    QfMap* info = notification ? notification->userInfo : nullptr;
    if (QfMapKit::getString(info, TbMiniGameAction::kCallbackNameKey) != kChapterStartActionEndNotification)
        return;
    showNextChapterStartAction();
}

// ---- First-run tutorial ----

void TbMainMenuLayer::routeFirstRunTutorial() {
    const std::string step = save()->getCurTutorialStep();
    if (step == "hiddenObj") {
        if (save()->getIsTaskActivated(kFirstTask) && save()->getSceneUnlocked(kFirstScene))
            showTutorial("taskMenu");
    } else if (step == "taskMenu") {
        if (save()->getIsTaskActivated(kSecondTask)) showTutorial("countdownTask");
    } else if (step == "selectSceneMenu") {
        showTutorial(TbTutorialManager::kFinishedTutorial);
    }
}

void TbMainMenuLayer::handleTutorialDidFinishedNotification(QfNotification* /*notification*/) {
    const std::string step = save()->getCurTutorialStep();
    if (step == "countdownTask")
        showTutorial("selectSceneMenu");
    else if (step == "taskMenu")
        showCountdownTutorialWhenDue();
}

void TbMainMenuLayer::showCountdownTutorialWhenDue() {
    // The task tutorial ends by starting the first task: its countdown sequel points at the second task
    // in the list, so it waits until that task is open (the first one's reward has closed) instead of
    // showing over the first task's game.
    if (save()->getCurTutorialStep() == "taskMenu" && save()->getIsTaskActivated(kSecondTask))
        showTutorial("countdownTask");
}

void TbMainMenuLayer::handleSceneUnlockAnimationComplete(const std::string& scene) {
    if (scene == kFirstScene) showTutorial("taskMenu");
}

void TbMainMenuLayer::handleTutorialStepDidFinishedNotification(QfNotification* notification) {
    QfMap* info = notification ? notification->userInfo : nullptr;
    const std::string callback = QfMapKit::getString(info, TbTutorialManager::kCallbackNameKey);
    if (callback == "taskMenuOnClick") {
        changeMenuState(kSelectTaskMenuState);
    } else if (callback == "unlockTask1") {
        if (auto* menu = dynamic_cast<TbSelectTaskMenu*>(getMenuFromState(kSelectTaskMenuState)))
            menu->showSpendStarAnimation(kFirstTask, 0);
    } else if (callback == "startTask1") {
        taskManager()->startTask(std::string(kFirstTask));
    } else if (callback == "startTask2") {
        taskManager()->startTask(std::string(kSecondTask));
        if (_menuState == kSelectTaskMenuState)
            if (auto* menu = dynamic_cast<TbSelectTaskMenu*>(_curMenu)) menu->updateTaskList();
    } else if (callback == "confirmFinishTask1-2") {
        taskManager()->confirmInstantFinishTaskCountDown(kSecondTask);
    } else if (callback == "finishTask1-2") {
        taskManager()->finishTaskCountDown(kSecondTask);
    } else if (callback == "gotoSceneMenu") {
        changeMenuState(kSelectSceneMenuState);
    } else if (callback == "showUnlockAnim") {
        TbTutorialStep* step = tutorials()->getCurTutorialStep();
        engine::Node* root = step ? step->getRootNode() : nullptr;
        if (!root) return;
        const engine::RefPtr<TbTutorialStep> keep(step);
        root->runAction(
            engine::Sequence::create(engine::DelayTime::create(kUnlockAnimWait),
                                     engine::CallFunc::create([keep] { keep->localStepFinished(); })));
    } else if (callback == "gotoSceneDetail") {
        // The first-run tutorial's scene, whatever chapter the screen shows.
        _chapterID = kTutorialChapter;
        if (TbGameStateManager* data = TbGameStateManager::sharedGameStateManager())
            if (QfMap* chapter = data->getChapterDataWithChapterID(_chapterID)) _chapterData = chapter;
        _selectedSceneName = kSecondScene;
        changeMenuState(kSceneDetailMenuState);
    } else if (callback == "startButtonOnClick") {
        if (auto* menu = dynamic_cast<TbSceneDetailMenu*>(getMenuFromState(kSceneDetailMenuState))) {
            const engine::RefPtr<TbSceneDetailMenu> keep(menu);
            menu->startButtonOnClick(nullptr, nullptr, 0);
        }
    } else if (callback == "playChallengeModeTutorialVideo") {
        initVideoPlayer();
        if (!_videoNode || !_videoPlayer) {
            // Without somewhere to show it the video is passed over (not recorded as watched), so that
            // the tutorial does not wait for it for ever.
            __android_log_print(ANDROID_LOG_WARN, kTag, "the tutorial video cannot be shown; skipped");
            // On the next frame: the tutorial reaches the step that waits for the video only after this
            // callback.
            scheduleOnce(
                [](float) {
                    if (TbTutorialManager::hasInstance())
                        tutorials()->finishCustomCallbackOnCurrentTutorialStep(kVideoCompletedCallback);
                },
                0.0f, "skipTutorialVideo");
            return;
        }
        // A new viewing: whatever interrupted an earlier one is over.
        _videoInterrupted = false;
        _videoNode->setVisible(true);
        _videoPlayer->play();
    }
}

// ---- Challenge-mode tutorial video ----

bool TbMainMenuLayer::shouldShowChallengeModeTutorialVideo() {
    return save()->getChapterStartActionShowed(kVideoChapter) &&
           !save()->getIsChallengeModeTutorialVideoWatched();
}

void TbMainMenuLayer::startChallengeModeTutorial() {
    showTutorial(kChallengeTutorial);
}

void TbMainMenuLayer::initVideoPlayer() {
    if (_videoPlayer) {
        _videoPlayer->setVisible(true);
        _videoPlayer->stop();
        return;
    }
    if (!_videoNodeLookedUp) {
        _videoNodeLookedUp = true;
        _videoNode = QfNodeKit::getChildByName(this, "videoPlayerNode", true);
        if (!_videoNode) __android_log_print(ANDROID_LOG_WARN, kTag, "no node \"videoPlayerNode\"");
    }
    if (!_videoNode) return;
    engine::VideoPlayer* player = engine::VideoPlayer::create();
    if (!player) return;
    player->setFileName(QfFileKit::getPathForResource(kTutorialVideoFile));
    player->setKeepAspectRatioEnabled(true);
    if (engine::Director* director = engine::Director::getInstance()) {
        const engine::Size window = director->getWinSize();
        player->setContentSize(window);
        player->setPosition(window.width / 2, window.height / 2);
    }
    _videoPlayer = engine::RefPtr<engine::VideoPlayer>(player);
    _videoNode->addChild(player);
    player->addEventListener([this](engine::Ref* sender, engine::VideoPlayer::EventType event) {
        const engine::RefPtr<TbMainMenuLayer> keep(this);
        videoEventCallback(sender, event);
    });
}

void TbMainMenuLayer::videoEventCallback(engine::Ref* /*sender*/, engine::VideoPlayer::EventType event) {
    if (event == engine::VideoPlayer::EventType::PLAYING) {
        GameStateManager* state = GameStateManager::sharedManager();
        gMusicWasOn = state && state->getBgmEnable();
        if (gMusicWasOn)
            if (QfAudioEngine* audio = QfAudioEngine::getInstance()) audio->enableBackGroundMusic(false);
        return;
    }
    if (event != engine::VideoPlayer::EventType::COMPLETED) return;
    if (gMusicWasOn)
        if (QfAudioEngine* audio = QfAudioEngine::getInstance()) audio->enableBackGroundMusic(true);
    if (_videoNode) _videoNode->setVisible(false);
    if (!_videoPlayer ||
        QfFileKit::getLastPathComponent(_videoPlayer->getFileName().c_str()) != kTutorialVideoFile)
        return;
    if (_videoInterrupted && TbAppDelegate::getTargetPlatform() == kAndroidPlatform) {
        // Ended while the application was away: the return to the foreground discards it and aborts
        // the tutorial, so the flag stays for that.
        _videoPlayer->setVisible(false);
        return;
    }
    save()->setLocalSave(TbGameSaveManager::kChallengeModeTutorialVideoWatchedKey, QfValue::create(true));
    tutorials()->finishCustomCallbackOnCurrentTutorialStep(kVideoCompletedCallback);
    if (_videoPlayer) _videoPlayer->setVisible(false);
    _videoInterrupted = false;
}

void TbMainMenuLayer::handleApplicationDidEnterBackground(QfNotification* /*notification*/) {
    if (!TbTutorialManager::hasInstance()) return;
    TbTutorialManager* manager = tutorials();
    TbTutorialStep* step = manager->getCurTutorialStep();
    if (manager->getCurrentShowingTutorialId() == kChallengeTutorial && step &&
        step->getCallback() == kVideoCompletedCallback)
        _videoInterrupted = true;
}

void TbMainMenuLayer::handleApplicationWillEnterForeground(QfNotification* /*notification*/) {
    if (!_videoInterrupted || !_videoPlayer || TbAppDelegate::getTargetPlatform() != kAndroidPlatform) return;
    const engine::RefPtr<engine::VideoPlayer> player = _videoPlayer;
    _videoPlayer = engine::RefPtr<engine::VideoPlayer>();
    player->addEventListener(nullptr);
    player->stop();
    if (_videoNode) _videoNode->setVisible(false);
    player->removeFromParent();
    // Its completion never comes to switch the music back on.
    if (gMusicWasOn) {
        gMusicWasOn = false;
        if (QfAudioEngine* audio = QfAudioEngine::getInstance()) audio->enableBackGroundMusic(true);
    }
    // The viewing is gone with its player: the next complete one counts.
    _videoInterrupted = false;
    tutorials()->abortTutorial(kChallengeTutorial);
}
