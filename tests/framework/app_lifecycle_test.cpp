// The application object and its delegate inside the engine layer: the start-up sequence in order, the
// certificate bundle taken from the application's own package only, the screen mode, and the background
// and foreground paths with what they commit.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "QfAudioEngine/QfAudioEngine.h"
#include "engine/director.h"
#include "engine/file_utils.h"
#include "engine/gl_view.h"
#include "foundation/AutoClassManager.h"
#include "foundation/QfDirector.h"
#include "foundation/QfFileUtils.h"
#include "foundation/QfGLView.h"
#include "foundation/QfMapKit.h"
#include "foundation/QfNotificationCenter.h"
#include "framework/AppStartupGlue.h"
#include "framework/CustomAppDelegate.h"
#include "framework/GameApplication.h"
#include "framework/QfProfile.h"
#include "framework/QfProfileManager.h"
#include "framework/RootScene.h"
#include "ndk/android_log.h"
#include "ndk/asset_manager.h"
#include "ndk/audio_device.h"
#include "net/PackageManager.h"
#include "net/QfAppConfigManager.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> g_steps;

struct RecordingDelegate : CustomAppDelegate {
    static engine::Ref* make() { return qfCreateInstance<RecordingDelegate>(); }
    bool launchResult = true;
    void autoScreenMode() override {
        g_steps.push_back("screen mode");
        CustomAppDelegate::autoScreenMode();
    }
    bool applicationDidFinishLaunching() override {
        g_steps.push_back(std::string("launch hook: audio ") +
                          (QfAudioEngine::getInstance() ? "made" : "missing"));
        CustomAppDelegate::applicationDidFinishLaunching();
        return launchResult;
    }
    void applicationDidEnterBackground() override {
        g_steps.push_back("background hook");
        CustomAppDelegate::applicationDidEnterBackground();
    }
    void applicationWillEnterForeground() override {
        g_steps.push_back("foreground hook");
        CustomAppDelegate::applicationWillEnterForeground();
    }
    void runScene() override {
        g_steps.push_back("run scene");
        CustomAppDelegate::runScene();
    }
};

struct RecordingConfig : QfAppConfigManager {
    bool init() override {
        g_steps.push_back(std::string("configuration: profile ") +
                          (QfProfileManager::sharedManager()->isOpen() ? "open" : "closed"));
        return QfAppConfigManager::init();
    }
};

struct Observer : engine::Ref {};

class AppLifecycleTest : public testing::Test {
  protected:
    void SetUp() override {
        g_steps.clear();
        root = fs::path(testing::TempDir()) / ("qf_lifecycle_" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "assets");
        fs::create_directories(root / "saves");
        std::ofstream(root / "assets" / "ca-bundle.crt") << "shipped authority";
        ASSERT_TRUE(ndk::AssetManager::setRoot((root / "assets").string()));
        ASSERT_TRUE(ndk::AudioDevice::setSinkMode(ndk::AudioDevice::SinkMode::Pumped));
        // The system's file utility is the one start-up installs; it keeps this folder.
        QfFileUtils::getInstance()->setWritablePath((root / "saves/").string());
        RootScene::setServerLoginHandler([] { g_steps.push_back("server login"); });
        AutoClassManager::sharedManager()->registerAutoClass(
            "QfAppConfigManager", []() -> engine::Ref* { return qfCreateInstance<RecordingConfig>(); });
        GameApplication::setDelegateFactory(&RecordingDelegate::make);
        QfNotificationCenter* center = QfNotificationCenter::sharedManager();
        for (const char* name : {GameApplication::kDidFinishLaunchingNotification,
                                 GameApplication::kDidEnterBackgroundNotification,
                                 GameApplication::kWillEnterForegroundNotification}) {
            center->addObserver(
                &observer,
                [name](QfNotification*) {
                    g_steps.push_back(std::string(name) +
                                      (QfDirector::getInstance()->isAnimating() ? "" : " (frames stopped)"));
                },
                name, nullptr);
        }
    }
    void TearDown() override {
        QfNotificationCenter::sharedManager()->removeAllObservers(&observer);
        QfAudioEngine::clean();
        qfglue::onLibraryUnloaded();
        CustomAppDelegate::releaseManager();
        RootScene::setServerLoginHandler({});
        GameApplication::setDelegateFactory({});
        ndk::AssetManager::reset();
        fs::remove_all(root);
    }

    // The platform loads the library and starts the renderer on a surface of that size.
    void start(int width = 1280, int height = 720) {
        qfglue::onLibraryLoaded();
        GameApplication::sharedApplication()->initGLContextAttrs();
        qfglue::onRendererStarted(width, height);
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) QfDirector::getInstance()->runFrame(1.0f / 60);
    }
    bool storedSafeQuit() {
        // Read back from the file, not from memory.
        QfProfileManager* store = QfProfileManager::create();
        EXPECT_TRUE(store->_open((root / "saves" / "profile.sqlite").string()));
        QfSysProfile* sys = store->getSystemProfile();
        const bool safe = sys && QfMapKit::getBool(sys->dict(), RootScene::kSafeQuitKey, false);
        store->close();
        return safe;
    }
    std::string readFile(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    fs::path root;
    Observer observer;
};

TEST_F(AppLifecycleTest, StartUpRunsInItsOrder) {
    start();
    EXPECT_EQ(g_steps, (std::vector<std::string>{
                           "screen mode", "configuration: profile open", "launch hook: audio made",
                           "ApplicationDidFinishLaunchingNotification", "run scene",
                           "server login",  // the root scene's initialisation
                       }));
    engine::Director* director = QfDirector::getInstance();
    ASSERT_NE(dynamic_cast<QfGLView*>(director->getOpenGLView()), nullptr);
    EXPECT_EQ(director->getOpenGLView()->getViewName(), "QfPortableGameClient");
    EXPECT_EQ(director->getOpenGLView()->getFrameSize().width, 1280);
    EXPECT_DOUBLE_EQ(director->getAnimationInterval(), 1.0 / 60);
    const engine::GLContextAttrs attrs = engine::GLView::getGLContextAttrs();
    EXPECT_EQ(attrs.depthBits, 24);
    EXPECT_EQ(attrs.stencilBits, 8);
    EXPECT_EQ(director->getRunningScene(), RootScene::sharedManager());
    EXPECT_TRUE(QfProfileManager::sharedManager()->isOpen());
    EXPECT_EQ(QfProfileManager::sharedManager()->getDatabasePath(),
              (root / "saves" / "profile.sqlite").string());
    EXPECT_EQ(readFile(root / "saves" / "ca-bundle.crt"), "shipped authority");
    frames(3);

    // The library loads once: a second load and a recreated context change nothing.
    g_steps.clear();
    qfglue::onLibraryLoaded();
    qfglue::onRendererStarted(800, 600);
    EXPECT_TRUE(g_steps.empty());
}

TEST_F(AppLifecycleTest, TheCertificateBundleComesFromTheApplicationPackageOnly) {
    const fs::path downloaded = root / "package_ca.crt";
    std::ofstream(downloaded) << "downloaded authority";
    PackageManager::sharedManager()->setResourcePathForTesting("ca-bundle.crt", downloaded.string());
    start();
    EXPECT_EQ(readFile(root / "saves" / "ca-bundle.crt"), "shipped authority");
}

TEST_F(AppLifecycleTest, AMissingBundleIsLoggedAndStartUpGoesOn) {
    fs::remove(root / "assets" / "ca-bundle.crt");
    ndk::AndroidLog::startCapture();
    start();
    bool logged = false;
    for (const auto& line : ndk::AndroidLog::takeCaptured())
        logged = logged ||
                 (line.tag == "main" && line.message.find("ca-bundle.crt not found") != std::string::npos);
    ndk::AndroidLog::stopCapture();
    EXPECT_TRUE(logged);
    EXPECT_FALSE(fs::exists(root / "saves" / "ca-bundle.crt"));
    EXPECT_EQ(QfDirector::getInstance()->getRunningScene(), RootScene::sharedManager());
}

TEST_F(AppLifecycleTest, BackgroundCommitsASafeQuitAndTheForegroundTakesItBack) {
    start();
    frames(2);
    g_steps.clear();
    GameApplication* app = GameApplication::sharedApplication();
    app->applicationDidEnterBackground();
    EXPECT_EQ(g_steps, (std::vector<std::string>{
                           "background hook", "ApplicationDidEnterBackgroundNotification (frames stopped)"}));
    EXPECT_FALSE(QfDirector::getInstance()->isAnimating());
    EXPECT_TRUE(app->isApplicationPaused());
    EXPECT_TRUE(storedSafeQuit()) << "on disk before the process may be killed";

    app->applicationDidEnterBackground();  // nothing guards against repeats
    EXPECT_EQ(std::count(g_steps.begin(), g_steps.end(),
                         "ApplicationDidEnterBackgroundNotification (frames stopped)"),
              2);

    g_steps.clear();
    app->applicationWillEnterForeground();
    EXPECT_EQ(g_steps, (std::vector<std::string>{
                           "foreground hook", "ApplicationWillEnterForegroundNotification (frames stopped)"}))
        << "the notification goes out before the frames resume";
    EXPECT_TRUE(QfDirector::getInstance()->isAnimating());
    EXPECT_FALSE(storedSafeQuit());
}

TEST_F(AppLifecycleTest, ALaunchHookThatFailsLeavesNoScene) {
    AutoClassManager::sharedManager()->registerAutoClass("CustomAppDelegate", []() -> engine::Ref* {
        auto* d = qfCreateInstance<RecordingDelegate>();
        if (d) d->launchResult = false;
        return d;
    });
    GameApplication::setDelegateFactory({});  // keep the failing one registered above
    start();
    EXPECT_EQ(std::count(g_steps.begin(), g_steps.end(), "ApplicationDidFinishLaunchingNotification"), 0);
    EXPECT_EQ(std::count(g_steps.begin(), g_steps.end(), "run scene"), 0);
    EXPECT_EQ(QfDirector::getInstance()->getRunningScene(), nullptr);
}

TEST(CustomAppDelegateTest, ScreenModeByAspectRatio) {
    struct Case {
        float width, height;
        engine::ResolutionPolicy policy;
    } cases[] = {{1280, 720, engine::ResolutionPolicy::FIXED_HEIGHT},
                 {1024, 768, engine::ResolutionPolicy::FIXED_WIDTH},
                 {1440, 1080, engine::ResolutionPolicy::FIXED_WIDTH},
                 {1450, 1000, engine::ResolutionPolicy::FIXED_HEIGHT}};
    CustomAppDelegate* delegate = CustomAppDelegate::sharedManager();
    for (const Case& c : cases) {
        QfGLView* view = QfGLView::create("QfPortableGameClient");
        view->setFrameSize(c.width, c.height);
        QfDirector::getInstance()->setOpenGLView(view);
        delegate->autoScreenMode();
        EXPECT_EQ(view->getResolutionPolicy(), c.policy) << c.width << "x" << c.height;
    }
    CustomAppDelegate::releaseManager();
}

TEST(CustomAppDelegateTest, ARegistrationAfterTheFirstUseChangesNothing) {
    CustomAppDelegate* first = CustomAppDelegate::sharedManager();
    AutoClassManager::sharedManager()->registerAutoClass("CustomAppDelegate", &RecordingDelegate::make);
    EXPECT_EQ(CustomAppDelegate::sharedManager(), first);
    EXPECT_EQ(dynamic_cast<RecordingDelegate*>(first), nullptr);
    CustomAppDelegate::releaseManager();
    EXPECT_NE(dynamic_cast<RecordingDelegate*>(CustomAppDelegate::sharedManager()), nullptr);
    CustomAppDelegate::releaseManager();
}

}  // namespace
