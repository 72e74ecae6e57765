/*
 * Supplies the default reactions to the application's events and holds the one shared delegate
 * that receives them. The shared object comes from the class registry when a suitable class is
 * registered there, else from the base class, and is kept until releaseManager. The reactions
 * mostly pass the event on to the root scene, the trusted clock, the director or the sound events.
 * autoScreenMode needs the director to have a view already, and runScene follows a successful
 * launch.
 */
#include "framework/CustomAppDelegate.h"

#include <new>

#include "QfAudioEngine/QfSoundEventManager.h"
#include "engine/director.h"
#include "engine/gl_view.h"
#include "engine/log.h"
#include "foundation/AutoClassManager.h"
#include "foundation/QfDirector.h"
#include "framework/RealtimeClock.h"
#include "framework/RootScene.h"

CustomAppDelegate* CustomAppDelegate::_pSharedManager = nullptr;

namespace {

const char* const kLogTag = "CustomAppDelegate";
// The lifecycle sound events.
constexpr int kDidFinishLaunchingEvent = 2;
constexpr int kWillTerminateEvent = 3;
constexpr int kMemoryWarningEvent = 4;
// Frames wider than this ratio fit their height.
constexpr float kWideScreenRatio = 1.45f;

}  // namespace

CustomAppDelegate* CustomAppDelegate::sharedManager() {
    if (_pSharedManager) return _pSharedManager;
    CustomAppDelegate* made = dynamic_cast<CustomAppDelegate*>(
        AutoClassManager::sharedManager()->createAutoClassInstance(getClassName()));
    // A registered class of another type also ends here, because the dynamic_cast gives null for
    // it.
    if (!made) made = createInstance();
    if (!made) return nullptr;
    // createInstance returns an autoreleased object, so without this reference the pool would free
    // it and leave the static pointer dangling.
    made->retain();
    _pSharedManager = made;
    return _pSharedManager;
}

CustomAppDelegate* CustomAppDelegate::createInstance() {
    return engine::initAutoreleased(new (std::nothrow) CustomAppDelegate(),
                                    [&](CustomAppDelegate* delegate) { return delegate->init(); });
}

void CustomAppDelegate::releaseManager() {
    CustomAppDelegate* delegate = _pSharedManager;
    // Cleared before the release, so code run by the destructor cannot pick up the dying object
    // through sharedManager.
    _pSharedManager = nullptr;
    if (delegate) delegate->release();
}

CustomAppDelegate::CustomAppDelegate() = default;
CustomAppDelegate::~CustomAppDelegate() = default;

bool CustomAppDelegate::applicationDidFinishLaunching() {
    QfSoundEventManager* sounds = QfSoundEventManager::sharedManager();
    sounds->importSoundEventsPlist(getSoundEventPlist());
    // Nothing has decoded the launch sound yet: it plays once decoded, from memory like every other effect.
    sounds->playSoundEventWhenDecoded(kDidFinishLaunchingEvent);
    return true;
}

void CustomAppDelegate::applicationDidEnterBackground() {
    RootScene* root = RootScene::sharedManager();
    root->setSafeQuit(true, true);
    root->resetBannerSession();
    RealtimeClock::sharedManager()->onSuspend();
}

void CustomAppDelegate::applicationWillEnterForeground() {
    RootScene::sharedManager()->setSafeQuit(false, true);
    // Re-checks the trusted clock after the pause.
    RealtimeClock::sharedManager()->getRealTime();
}

void CustomAppDelegate::applicationDidBecomeActive() {
    QfDirector::getInstance()->startAnimation();
}

void CustomAppDelegate::applicationWillResignActive() {
    QfDirector::getInstance()->stopAnimation();
}

void CustomAppDelegate::applicationWillTerminate() {
    RootScene::sharedManager()->setSafeQuit(true, true);
    RealtimeClock::sharedManager()->onSuspend();
    QfSoundEventManager::sharedManager()->playSoundEvent(kWillTerminateEvent);
}

void CustomAppDelegate::applicationDidReceiveMemoryWarning() {
    QfSoundEventManager::sharedManager()->playSoundEvent(kMemoryWarningEvent);
}

void CustomAppDelegate::autoScreenMode() {
    engine::GLView* view = QfDirector::getInstance()->getOpenGLView();
    if (!view) return;
    const engine::Size frame = view->getFrameSize();
    // A frame of 1024 x 768 has ratio 1.33 and takes the fixed width; 1280 x 720 has 1.78 and
    // takes the fixed height. A height of 0 counts as ratio 0, which avoids the division and
    // selects the fixed width.
    const float ratio = frame.height > 0 ? frame.width / frame.height : 0.0f;
    if (ratio < kWideScreenRatio) {
        view->setDesignResolutionSize(480, 320, engine::ResolutionPolicy::FIXED_WIDTH);
        engine::log(kLogTag, "Screen Mode: FIXED_WIDTH");
    } else {
        view->setDesignResolutionSize(480, 320, engine::ResolutionPolicy::FIXED_HEIGHT);
        engine::log(kLogTag, "Screen Mode: FIXED_HEIGHT");
    }
}

void CustomAppDelegate::runScene() {
    RootScene* root = RootScene::sharedManager();
    // Set before the first state is requested, so isSceneStarted already answers true to code
    // which that request runs.
    _sceneStarted = true;
    root->goToFirstProgramState();
    QfDirector::getInstance()->runWithScene(root);
}
