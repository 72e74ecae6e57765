#include "support/shared_state.h"

#include "QfAudioEngine/QfAudioEngine.h"
#include "QfAudioEngine/QfSoundEventManager.h"
#include "engine/director.h"
#include "engine/file_utils.h"
#include "engine/font_atlas.h"
#include "engine/font_system.h"
#include "engine/gl_program_cache.h"
#include "engine/sprite_frame_cache.h"
#include "foundation/AutoClassManager.h"
#include "foundation/Localization.h"
#include "foundation/PlistManager.h"
#include "foundation/QfAFile.h"
#include "foundation/QfNotificationCenter.h"
#include "framework/CustomAppDelegate.h"
#include "framework/GameStateManager.h"
#include "framework/PopupManager.h"
#include "framework/QfPreloadManager.h"
#include "framework/QfProfileManager.h"
#include "framework/RealtimeClock.h"
#include "framework/RootScene.h"
#include "ndk/asset_manager.h"
#include "net/NetworkInterface.h"
#include "net/PackageManager.h"
#include "net/QfAPIClient.h"
#include "net/QfAppConfigManager.h"
#include "toolkit/scenefiles/FlatBuffersManager.h"
#include "toolkit/ui/QfTouchDispatcher.h"

namespace qftest {
namespace {

// Releases done by destructors may autorelease in turn; the pool's clear takes those too.
void drain() {
    if (engine::PoolManager::hasInstance()) engine::PoolManager::getInstance()->getCurrentPool()->clear();
}

}  // namespace

void releaseSharedState() {
    drain();
    // What is on screen, and the delegate that put it there.
    PopupManager::releaseManager();
    RootScene::releaseManager();
    CustomAppDelegate::releaseManager();
    drain();
    engine::Director::destroyInstance();
    drain();

    // The game's managers, users of the store, the clock and the network before those.
    QfTouchDispatcher::releaseManager();
    QfPreloadManager::releaseManager();
    GameStateManager::releaseManager();
    RealtimeClock::releaseManager();
    QfProfileManager::releaseManager();
    QfAPIClient::releaseManager();
    QfAppConfigManager::releaseManager();
    NetworkInterface::releaseManager();
    PackageManager::releaseManager();
    FlatBuffersManager::releaseManager();
    QfSoundEventManager::releaseManager();
    QfAudioEngine::clean();
    Localization::releaseManager();
    PlistManager::releaseManager();
    QfAFile::releaseManager();
    drain();
    // Observed by nearly every manager above.
    QfNotificationCenter::releaseManager();
    drain();

    engine::SpriteFrameCache::destroyInstance();
    engine::GLProgramCache::destroyInstance();
    engine::FontAtlasCache::purgeCachedData();
    engine::FileUtils::destroyInstance();
    ndk::AssetManager::reset();
    AutoClassManager::sharedManager()->removeAllAutoClasses();
    drain();

    // Hooks tests install in place of the device's clocks, fonts and server.
    RealtimeClock::setSecondsSinceBootSource({});
    RealtimeClock::setNetworkTimeSource({});
    RealtimeClock::setSystemTimeSource({});
    RealtimeClock::setNetworkTimeRequest({});
    RootScene::setServerLoginHandler({});
    engine::SystemFont::setFontFolders({engine::SystemFont::DEFAULT_FONT_FOLDER});
    engine::SystemFont::setFallbackFontFile("");
}

}  // namespace qftest
