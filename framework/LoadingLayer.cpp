/*
 * Drives a loading screen from its first appearance to the end of the preload. Initialisation
 * subscribes to the preloader's two notifications, and appearing queues the start of the preload.
 * From then on the notifications move things along: progress is unpacked into
 * loadingProgressUpdated, and completion sets the flag that unlocks the back key.
 */
#include "framework/LoadingLayer.h"

#include "engine/action_instant.h"
#include "foundation/QfMapKit.h"
#include "foundation/QfNotificationCenter.h"
#include "framework/QfPreloadManager.h"
#include "framework/RootScene.h"

LoadingLayer::LoadingLayer() = default;

LoadingLayer::~LoadingLayer() = default;

bool LoadingLayer::initWithUserInfo(QfMap* userInfo) {
    // Observers are added only after the base has succeeded, so a failed initialisation registers
    // none.
    if (!StandardLayer::initWithUserInfo(userInfo)) return false;
    QfNotificationCenter* center = QfNotificationCenter::sharedManager();
    center->addObserver(
        this, [this](QfNotification* notification) { preloadProgress(notification); },
        QfPreloadManager::kPreloadProgressNotification, nullptr);
    center->addObserver(
        this, [this](QfNotification* notification) { preloadDidFinish(notification); },
        QfPreloadManager::kPreloadDidFinishNotification, nullptr);
    return true;
}

void LoadingLayer::layerDidAppear(bool animated) {
    StandardLayer::layerDidAppear(animated);
    // _loading is not cleared when loading finishes, so a screen that appears again later does not
    // start a second preload.
    if (_loading || !shouldAutoStartLoading()) return;
    loadingWillStart();
    // An engine call action acts on the action manager's next step, not when it is run, so the screen's
    // first frame is drawn before the decoding starts.
    runAction(engine::CallFunc::create([this] { loadingDidStarted(); }));
}

bool LoadingLayer::isLoading() {
    return _loading;
}

bool LoadingLayer::isFinished() {
    return _finished;
}

bool LoadingLayer::shouldAutoStartLoading() {
    return true;
}

void LoadingLayer::loadingWillStart() {}

bool LoadingLayer::loadingDidStarted() {
    QfPreloadManager::sharedManager()->startPreload();
    // An override that skips this version must set _loading itself, or the next appearance starts
    // loading again.
    _loading = true;
    return true;
}

void LoadingLayer::loadingProgressUpdated(float, const std::string&) {}

void LoadingLayer::loadingDidFinished() {
    // handleKeyBackClicked depends on this flag, so an override should call the base.
    _finished = true;
}

void LoadingLayer::preloadProgress(QfNotification* notification) {
    // Without user info the hook is not called at all; a single missing entry is passed on as 0 or
    // an empty name.
    if (!notification || !notification->userInfo) return;
    QfMap* userInfo = notification->userInfo;
    loadingProgressUpdated(QfMapKit::getFloat(userInfo, QfPreloadManager::kProgressKey, 0.0f),
                           QfMapKit::getString(userInfo, QfPreloadManager::kFilenameKey, ""));
}

void LoadingLayer::preloadDidFinish(QfNotification*) {
    loadingDidFinished();
}

void LoadingLayer::handleKeyBackClicked() {
    if (!_finished) return;
    if (RootScene* root = RootScene::sharedManager()) root->showQuitAppDialog();
}
