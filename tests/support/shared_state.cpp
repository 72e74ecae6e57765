#include "support/shared_state.h"

#include "QfAudioEngine/QfAudioEngine.h"
#include "QfAudioEngine/QfSoundEventManager.h"
#include "QfAudioEngine/internal/AudioEngine.h"
#include "engine/director.h"
#include "engine/edit_box.h"
#include "engine/file_utils.h"
#include "engine/font_atlas.h"
#include "engine/font_system.h"
#include "engine/gl_program_cache.h"
#include "engine/gl_view.h"
#include "engine/random.h"
#include "engine/sprite_frame_cache.h"
#include "engine/wall_clock.h"
#include "foundation/AutoClassManager.h"
#include "foundation/Localization.h"
#include "foundation/PlistManager.h"
#include "foundation/QfAFile.h"
#include "foundation/QfNotificationCenter.h"
#include "framework/AppStartupGlue.h"
#include "framework/CustomAppDelegate.h"
#include "framework/GameApplication.h"
#include "framework/GameStateManager.h"
#include "framework/PopupManager.h"
#include "framework/QfPreloadManager.h"
#include "framework/QfProfileManager.h"
#include "framework/RealtimeClock.h"
#include "framework/RootScene.h"
#include "game/core/TbCommonPopupMenu.h"
#include "game/core/TbDialogueManager.h"
#include "game/core/TbFacebookManager.h"
#include "game/core/TbGameSaveManager.h"
#include "game/core/TbKnowledgeManager.h"
#include "game/core/TbLevelUpMenu.h"
#include "game/core/TbLootBoxManager.h"
#include "game/core/TbSkillManager.h"
#include "game/core/TbTutorialManager.h"
#include "game/hiddenobject/TbHiddenObjectManager.h"
#include "game/tasks/TbMummificationManager.h"
#include "game/tasks/TbTaskManager.h"
#include "ndk/asset_manager.h"
#include "ndk/audio_device.h"
#include "net/GameSaveManager.h"
#include "net/NetworkInterface.h"
#include "net/PackageManager.h"
#include "net/QfAPIClient.h"
#include "net/QfAppConfigManager.h"
#include "net/RemoteEventManager.h"
#include "platform/CustomerSupportManager.h"
#include "platform/FacebookManager.h"
#include "platform/VantorWrapper.h"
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
    // What is on screen, and the application and delegate that put it there.
    PopupManager::releaseManager();
    TbCommonPopupMenu::releaseManager();
    TbLevelUpMenu::releaseManager();
    TbTutorialManager::releaseManager();
    TbDialogueManager::releaseManager();
    TbFacebookManager::releaseManager();
    // Its popups and screen are on the root scene.
    TbMummificationManager::releaseManager();
    TbTaskManager::releaseManager();
    RootScene::releaseManager();
    qfglue::onLibraryUnloaded();
    CustomAppDelegate::releaseManager();
    drain();
    engine::Director::destroyInstance();
    drain();

    // The game's managers, users of the store, the clock and the network before those.
    TbLootBoxManager::releaseManager();
    TbSkillManager::releaseManager();
    TbKnowledgeManager::releaseManager();
    TbHiddenObjectManager::releaseManager();
    TbGameSaveManager::releaseManager();
    QfTouchDispatcher::releaseManager();
    QfPreloadManager::releaseManager();
    GameStateManager::releaseManager();
    // Its identity link uses the clock, the store and the server client.
    VantorWrapper::releaseInstance();
    CustomerSupportManager::releaseInstance();
    FacebookManager::releaseInstance();
    RealtimeClock::releaseManager();
    QfProfileManager::releaseManager();
    // Its meta hook is the client's.
    GameSaveManager::releaseInstance();
    RemoteEventManager::releaseManager();
    QfAPIClient::releaseManager();
    QfAppConfigManager::releaseManager();
    NetworkInterface::releaseManager();
    PackageManager::releaseManager();
    FlatBuffersManager::releaseManager();
    QfSoundEventManager::releaseManager();
    QfAudioEngine::clean();
    internal::AudioEngine::setMaxAudioInstance(24);  // the back end's own limit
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
    // The device as it starts: real-time output to the null sink, an output present.
    ndk::AudioDevice::setSinkMode(ndk::AudioDevice::SinkMode::RealTime);
    ndk::AudioDevice::setOutputPresent(true);
    AutoClassManager::sharedManager()->removeAllAutoClasses();
    drain();

    // The engine as it starts: the views' context and full-screen size, a native text field.
    engine::GLView::setGLContextAttrs(engine::GLContextAttrs());
    engine::GLViewImpl::setDefaultFrameSize(engine::Size(1280, 720));
    engine::EditBoxImpl::setNativeInputAvailable(true);

    // A fresh process's draws.
    engine::seedSharedRandomEngine(engine::kDefaultRandomSeed);

    // Hooks tests install in place of the device's clocks, fonts and server, and the game's delegate.
    engine::setTimeSource({});
    NetworkInterface::setLocalTimeSource({});
    NetworkInterface::setHTTPTestHooks({});
    NetworkInterface::setUDPTestHooks({});
    QfProfileManager::setOpenBusyWait(nullptr);
    RealtimeClock::setSecondsSinceBootSource({});
    RealtimeClock::setNetworkTimeSource({});
    RealtimeClock::setSystemTimeSource({});
    RealtimeClock::setNetworkTimeRequest({});
    RootScene::setServerLoginHandler({});
    GameApplication::setDelegateFactory({});
    engine::SystemFont::setFontFolders({engine::SystemFont::DEFAULT_FONT_FOLDER});
    engine::SystemFont::setFallbackFontFile("");
}

}  // namespace qftest
