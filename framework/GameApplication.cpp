/*
 * Brings the program up in a fixed order and passes later lifecycle events to the shared delegate,
 * adding the work that must happen whichever delegate is installed. Launch prepares the view and
 * the services before it asks the delegate to launch, and the scene runs only if the delegate
 * agrees. On pause, resume, termination and memory warnings the delegate reacts first, then a
 * notification goes out to observers. The delegate's class has to be registered before the shared
 * delegate is first asked for, so the constructor does it.
 */
#include "framework/GameApplication.h"

#include <cstdlib>
#include <ctime>

#include "QfAudioEngine/QfAudioEngine.h"
#include "engine/director.h"
#include "engine/frame_buffer.h"
#include "engine/gl_view.h"
#include "engine/log.h"
#include "engine/random.h"
#include "engine/renderer.h"
#include "foundation/AutoClassManager.h"
#include "foundation/PlistManager.h"
#include "foundation/QfAFile.h"
#include "foundation/QfDirector.h"
#include "foundation/QfFileUtils.h"
#include "foundation/QfGLView.h"
#include "foundation/QfNotificationCenter.h"
#include "framework/CustomAppDelegate.h"
#include "framework/QfProfileManager.h"
#include "net/QfAppConfigManager.h"

const char* const GameApplication::kViewName = "QfPortableGameClient";
const char* const GameApplication::kDidFinishLaunchingNotification =
    "ApplicationDidFinishLaunchingNotification";
const char* const GameApplication::kDidEnterBackgroundNotification =
    "ApplicationDidEnterBackgroundNotification";
const char* const GameApplication::kWillEnterForegroundNotification =
    "ApplicationWillEnterForegroundNotification";
const char* const GameApplication::kWillTerminateNotification = "ApplicationWillTerminateNotification";
const char* const GameApplication::kMemoryWarningNotification =
    "ApplicationDidReceiveMemoryWarningNotification";

bool GameApplication::_bMiniDumpEnabled = false;

namespace {

const char* const kLogTag = "GameApplication";
GameApplication* g_sharedApplication = nullptr;

// A function-local static is built on first use, so setDelegateFactory works even from another
// file's static constructor, whatever the initialization order.
std::function<engine::Ref*()>& delegateFactory() {
    static std::function<engine::Ref*()> factory;
    return factory;
}

void post(const char* name) {
    QfNotificationCenter::sharedManager()->postNotification(name, nullptr, nullptr);
}

}  // namespace

// Only stores the factory. The class registry receives it when registerCustomAppDelegate next
// runs, so a factory set after construction has no effect by itself.
void GameApplication::setDelegateFactory(std::function<engine::Ref*()> factory) {
    delegateFactory() = std::move(factory);
}

GameApplication::GameApplication() {
    g_sharedApplication = this;
    // Virtual dispatch in a constructor stops at this class, so an override in a subclass is not
    // called here.
    registerCustomAppDelegate();
    // The system's director must be the engine's before anything uses one.
    QfDirector::getInstance();
}

GameApplication::~GameApplication() {
    // If a second application has been made since, the pointer belongs to that one and must
    // survive the end of the older one.
    if (g_sharedApplication == this) g_sharedApplication = nullptr;
}

GameApplication* GameApplication::sharedApplication() {
    return g_sharedApplication;
}

void GameApplication::registerCustomAppDelegate() {
    if (delegateFactory())
        AutoClassManager::sharedManager()->registerAutoClass(CustomAppDelegate::getClassName(),
                                                             delegateFactory());
}

void GameApplication::initGLContextAttrs() {
    engine::GLContextAttrs attrs;
    attrs.redBits = 8;
    attrs.greenBits = 8;
    attrs.blueBits = 8;
    attrs.alphaBits = 8;
    attrs.depthBits = 24;
    attrs.stencilBits = 8;
    engine::GLView::setGLContextAttrs(attrs);
}

bool GameApplication::applicationDidFinishLaunching() {
    const std::time_t launchTime = std::time(nullptr);
    // Both generators are seeded first, from the same whole-second time, so that the start-up
    // steps below already draw from seeded ones.
    srand48(static_cast<long>(launchTime));
    engine::seedSharedRandomEngine(static_cast<uint32_t>(launchTime));
    engine::Director* director = QfDirector::getInstance();
    // A view installed earlier, as the renderer's start does, is kept together with its frame
    // size.
    if (!director->getOpenGLView()) director->setOpenGLView(QfGLView::create(kViewName));
    const engine::Color4F clear(0, 0, 0, 0);
    director->getRenderer()->setClearColor(clear);
    if (engine::FrameBuffer* fbo = director->getDefaultFBO()) fbo->setClearColor(clear);
    director->setAnimationInterval(1.0 / 60.0);

    CustomAppDelegate* delegate = CustomAppDelegate::sharedManager();
    // Needs the view from above: the default delegate returns without choosing a resolution when
    // there is none.
    delegate->autoScreenMode();
    QfAFile::sharedManager();
    QfFileUtils::getInstance();
    QfProfileManager::sharedManager()->open("profile.sqlite");
    // Reads the system profile: after the database.
    QfAppConfigManager::sharedManager();
    QfAudioEngine::getInstance();

    const bool launched = delegate->applicationDidFinishLaunching();
    _bMiniDumpEnabled = false;
    // A delegate that returns false skips both the notification and the scene, yet this method
    // still returns true to the engine.
    if (launched) {
        post(kDidFinishLaunchingNotification);
        delegate->runScene();
    }
    return true;
}

void GameApplication::applicationDidEnterBackground() {
    QfDirector::getInstance()->stopAnimation();
    // Null when the audio back end cannot start: the application runs on without sound.
    if (QfAudioEngine* audio = QfAudioEngine::getInstance()) {
        audio->pauseAllSoundEffects();
        audio->pauseBackGroundMusic();
    }
    CustomAppDelegate::sharedManager()->applicationDidEnterBackground();
    post(kDidEnterBackgroundNotification);
    _running = false;
    // Everything on disk before the process may be killed.
    QfProfileManager::sharedManager()->commitNow();
}

// Undoes the pause in the opposite order: the delegate and the observers react first, then the
// sound resumes, and the animation starts last.
void GameApplication::applicationWillEnterForeground() {
    CustomAppDelegate::sharedManager()->applicationWillEnterForeground();
    post(kWillEnterForegroundNotification);
    if (QfAudioEngine* audio = QfAudioEngine::getInstance()) {
        audio->resumeBackGroundMusic();
        audio->resumeAllSoundEffects();
    }
    QfDirector::getInstance()->startAnimation();
}

void GameApplication::applicationDidBecomeActive() {
    CustomAppDelegate::sharedManager()->applicationDidBecomeActive();
}

void GameApplication::applicationWillResignActive() {
    CustomAppDelegate::sharedManager()->applicationWillResignActive();
}

void GameApplication::applicationWillTerminate() {
    CustomAppDelegate::sharedManager()->applicationWillTerminate();
    post(kWillTerminateNotification);
    // Last, so that profile changes made by the delegate or by the observers just above are
    // committed too.
    QfProfileManager::sharedManager()->commitNow();
}

void GameApplication::applicationDidReceiveMemoryWarning() {
    CustomAppDelegate::sharedManager()->applicationDidReceiveMemoryWarning();
    post(kMemoryWarningNotification);
    // Done after the observers have run, so that plists they load while reacting are dropped as
    // well.
    PlistManager::sharedManager()->removeAllPlist();
}

void GameApplication::terminateApplication() {
    // Must precede the audio clean-up, because the delegate's default reaction plays a sound
    // event. With no application made, the audio and the director are still shut down.
    if (GameApplication* app = sharedApplication()) app->applicationWillTerminate();
    QfAudioEngine::clean();
    QfDirector::getInstance()->end();
}

void GameApplication::autoScreenMode() {
    CustomAppDelegate::sharedManager()->autoScreenMode();
}

std::string GameApplication::getCrashReportURL() {
    return _bMiniDumpEnabled ? CustomAppDelegate::sharedManager()->getCrashReportURL() : std::string();
}

void GameApplication::onAPKExpansionDownloadStart() {
    engine::log(kLogTag, "onAPKExpansionDownloadStart");
    CustomAppDelegate::sharedManager()->onAPKExpansionDownloadStart();
}

void GameApplication::onAPKExpansionDownloadStateChanged(int state, std::string text) {
    CustomAppDelegate::sharedManager()->onAPKExpansionDownloadStateChanged(state, std::move(text));
}

void GameApplication::onAPKExpansionDownloadProgress(int64_t overall, int64_t progress, int64_t speed,
                                                     float remaining) {
    CustomAppDelegate::sharedManager()->onAPKExpansionDownloadProgress(overall, progress, speed, remaining);
}

void GameApplication::checkCrashLogCallback(int, int, bool, const void*, unsigned) {
    _bMiniDumpEnabled = false;
}
