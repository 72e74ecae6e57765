/*
 * Picks the asset groups to release and to queue from one number, the program state read from the
 * root scene in init, and passes them to the preload manager. Control runs from layerDidAppear
 * through loadingWillStart, which unloads, queues and schedules the start of loading, to
 * loadingDidFinished, which asks the root scene for the next state. The two group functions are
 * plain lookups without side effects, so a new loading state is added there. Everything after init
 * relies on _loadingState staying as it was captured.
 */
#include "game/core/TbLoadingLayer.h"

#include <new>

#include "engine/action_instant.h"
#include "engine/director.h"
#include "engine/sprite_frame_cache.h"
#include "engine/texture_cache.h"
#include "foundation/QfNodeKit.h"
#include "framework/QfPreloadManager.h"
#include "framework/RootScene.h"
#include "game/core/TbGameStateManager.h"
#include "game/core/TbRootScene.h"
#include "game/hiddenobject/TbHiddenObjectManager.h"
#include "ndk/android_log.h"
#include "toolkit/nodes/QfSprite.h"
#include "toolkit/scenefiles/RapidCCB.h"

const char* const TbLoadingLayer::kSceneFile = "TbLoadingLayer.ccb";
const char* const TbLoadingLayer::kLogoName = "logo";
const char* const TbLoadingLayer::kLogoAnim = "LOOP";
const char* const TbLoadingLayer::kCommonGroup = "common";
const char* const TbLoadingLayer::kSelectChapterGroup = "selectChapter";
const char* const TbLoadingLayer::kMainMenuGroup = "mainMenu";
const char* const TbLoadingLayer::kHiddenObjectGroup = "hiddenObject";
const char* const TbLoadingLayer::kMummificationGameGroup = "mummificationGame";

namespace {

const char* const kTag = "TbLoadingLayer";

}  // namespace

// The mummification game's group is both released here and queued by groupsToQueue, so it is
// loaded afresh; unloading therefore has to run before queuing. An unlisted state gives an empty
// list, and unloadAssets then only trims the caches.
std::vector<std::string> TbLoadingLayer::groupsToUnload(int loadingState) {
    switch (loadingState) {
        case TbRootScene::kMainMenuLoadingState:
            return {kSelectChapterGroup, kHiddenObjectGroup};
        case TbRootScene::kHiddenObjectLoadingState:
            return {kMainMenuGroup};
        case TbRootScene::kMummificationGameLoadingState:
            return {kMummificationGameGroup};
        default:
            return {};
    }
}

std::vector<std::string> TbLoadingLayer::groupsToQueue(int loadingState) {
    switch (loadingState) {
        case TbRootScene::kSelectChapterLoadingState:
            return {kSelectChapterGroup};
        case TbRootScene::kMainMenuLoadingState:
            return {kMainMenuGroup};
        case TbRootScene::kMummificationGameLoadingState:
            return {kMummificationGameGroup};
        default:
            return {};
    }
}

TbLoadingLayer* TbLoadingLayer::create(QfMap* userInfo) {
    return engine::initAutoreleased(new (std::nothrow) TbLoadingLayer(),
                                    [&](TbLoadingLayer* layer) { return layer->init(userInfo); });
}

TbLoadingLayer::TbLoadingLayer() = default;

TbLoadingLayer::~TbLoadingLayer() = default;

bool TbLoadingLayer::init(QfMap* userInfo) {
    if (!LoadingLayer::initWithUserInfo(userInfo)) return false;
    // The scene is built into this layer, so success is getting this very pointer back; null or
    // another node counts as failure.
    if (RapidCCB::node(kSceneFile, this, nullptr, false, true) != this) {
        __android_log_print(ANDROID_LOG_ERROR, kTag, "\"%s\" cannot be loaded: no loading screen",
                            kSceneFile);
        return false;
    }
    // A missing logo, or a node of that name that is not a QfSprite, only costs the animation;
    // init still succeeds.
    if (auto* logo = dynamic_cast<QfSprite*>(QfNodeKit::getChildByName(this, kLogoName, true)))
        logo->playAnim(kLogoAnim);
    // Without a root scene the state stays 0, for which both group functions return nothing and
    // only the common group is queued.
    if (RootScene* root = RootScene::sharedManager()) _loadingState = root->getCurrentProgramState();
    loadingProgressUpdated(0.0f, std::string());
    return true;
}

void TbLoadingLayer::layerDidAppear(bool animated) {
    // Not the loading layer's own start: its checks (already loading, automatic start) do not apply.
    StandardLayer::layerDidAppear(animated);
    loadingWillStart();
}

void TbLoadingLayer::loadingWillStart() {
    unloadAssets();
    preloadAssets();
    // Acts on the next action update, so that the screen's first frame is drawn before decoding begins.
    runAction(engine::CallFunc::create([this] { loadingDidStarted(); }));
}

void TbLoadingLayer::loadingDidFinished() {
    LoadingLayer::loadingDidFinished();
    RootScene* root = RootScene::sharedManager();
    // A loading screen that a newer request is already replacing must not pull the program back.
    if (!root || root->getCurLayer() != this) return;
    // The state captured in init is the base, not the root's present one: a layer made in state 4
    // asks for state 5. Each loading state thus needs its target screen at the number right after
    // it.
    root->goToProgramState(_loadingState + 1, getUserInfo());
}

void TbLoadingLayer::unloadAssets() {
    if (QfPreloadManager* preloader = QfPreloadManager::sharedManager()) {
        for (const std::string& group : groupsToUnload(_loadingState)) preloader->unloadFilesForKey(group);
    }
    // Frames go before textures, because a cached sprite frame keeps its texture in use; in the
    // other order those textures would survive this trim.
    engine::SpriteFrameCache::getInstance()->removeUnusedSpriteFrames();
    if (engine::TextureCache* textures = engine::Director::getInstance()->getTextureCache())
        textures->removeUnusedTextures();
}

void TbLoadingLayer::preloadAssets() {
    QfPreloadManager* preloader = QfPreloadManager::sharedManager();
    if (!preloader) return;
    preloader->addFilesToPreloadQueueForKey(kCommonGroup);
    for (const std::string& group : groupsToQueue(_loadingState))
        preloader->addFilesToPreloadQueueForKey(group);
    // The files here depend on the manager's current scene and not on a fixed group name, which is
    // why groupsToQueue has no case for this state.
    if (_loadingState == TbRootScene::kHiddenObjectLoadingState)
        TbGameStateManager::preloadHiddenObjectAssets(TbHiddenObjectManager::sharedManager()->getSceneName());
}
