// The application object and its delegate inside the engine layer: the start-up sequence in order, the
// certificate bundle taken from the application's own package only, the screen mode, the background and
// foreground paths with what they commit and what they do to the audio output, and a recreated renderer.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "../ndk/audio_test_support.h"
#include "QfAudioEngine/QfAudioEngine.h"
#include "QfAudioEngine/internal/AudioEngine.h"
#include "QfAudioEngine/internal/AudioPlayerProvider.h"
#include "engine/director.h"
#include "engine/gl_view.h"
#include "engine/random.h"
#include "foundation/AutoClassManager.h"
#include "foundation/QfDirector.h"
#include "foundation/QfFileUtils.h"
#include "foundation/QfGLProgram.h"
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
#include "support/sdk_version.h"
#include "support/shared_state.h"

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

// What start-up makes lives on in process-wide singletons (the director and its screen, the store, the
// root scene...): the shared fixture takes them down, so that each test starts up from nothing as a new
// process would, not onto a director that already has its screen.
class AppLifecycleTest : public qftest::SharedStateTest {
  protected:
    void SetUp() override {
        SharedStateTest::SetUp();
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
        SharedStateTest::TearDown();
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
    // A short sound among the application's resources.
    std::string sound(const std::string& name) {
        audio_test::writeFile(
            root / "assets" / name,
            audio_test::wavBytes(audio_test::sine(40 * audio_test::kBuffer, 2, audio_test::kRate, 12000.0), 2,
                                 audio_test::kRate));
        return name;
    }
    // Decoded ahead from a worker thread, as the asset preloader does: the back end answers it through
    // the rendering thread, which keeps running frames meanwhile.
    bool preload(const std::string& file) {
        std::atomic<int> answer{-1};
        std::thread worker(
            [&] { internal::AudioEngine::preload(file, [&](bool ok) { answer = ok ? 1 : 0; }); });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (answer.load() < 0 && std::chrono::steady_clock::now() < deadline) {
            QfDirector::getInstance()->runFrame(0.0f);
            std::this_thread::yield();
        }
        worker.join();
        return answer.load() == 1;
    }
    // Lets stopped players end before the back end does.
    void settleAudio() {
        for (int i = 0; i < 4; ++i) {
            ndk::AudioDevice::pump(1);
            QfDirector::getInstance()->runFrame(0.0f);
        }
    }
    // Whether the next buffers of the device's output carry any sound.
    static bool outputIsHeard() {
        ndk::AudioDevice::clearCaptured();
        EXPECT_TRUE(ndk::AudioDevice::pump(4));
        const std::vector<int16_t> samples = audio_test::capturedSamples();
        return std::any_of(samples.begin(), samples.end(), [](int16_t v) { return v != 0; });
    }
    std::string readFile(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    fs::path root;
    Observer observer;
    qftest::SdkVersion sdk;
};

class CustomAppDelegateTest : public qftest::SharedStateTest {};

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

// The launch seeds the engine's shared random engine with the time in seconds, so that the loot boxes'
// draws differ between launches: its next output is that of a twister seeded with a second of the launch.
TEST_F(AppLifecycleTest, TheLaunchSeedsTheSharedRandomEngine) {
    engine::seedSharedRandomEngine(engine::kDefaultRandomSeed);
    const auto before = static_cast<uint32_t>(std::time(nullptr));
    start();
    const auto after = static_cast<uint32_t>(std::time(nullptr));
    const uint32_t next = engine::sharedRandomEngine()();
    bool seededAtLaunch = false;
    for (uint32_t second = before; second <= after; ++second)
        seededAtLaunch = seededAtLaunch || std::mt19937(second)() == next;
    EXPECT_TRUE(seededAtLaunch);
}

TEST_F(AppLifecycleTest, TheCertificateBundleComesFromTheApplicationPackageOnly) {
    const fs::path downloaded = root / "package_ca.crt";
    std::ofstream(downloaded) << "downloaded authority";
    PackageManager::sharedManager()->setResourcePathForTesting("ca-bundle.crt", downloaded.string());
    start();
    EXPECT_EQ(readFile(root / "saves" / "ca-bundle.crt"), "shipped authority");
}

// The copy replaces an earlier start's copy whole: a write that fails part-way (the file-size limit stops
// it after a few bytes) keeps the earlier copy instead of leaving it cut short, and says so.
TEST_F(AppLifecycleTest, AFailedBundleCopyKeepsTheEarlierCopyWhole) {
    const std::string earlier = "the earlier copy of the authorities";
    std::ofstream(root / "saves" / "ca-bundle.crt") << earlier;
    struct rlimit saved;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit small = saved;
    small.rlim_cur = 4;
    void (*previous)(int) = std::signal(SIGXFSZ, SIG_IGN);
    ndk::AndroidLog::startCapture();
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    start();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    bool logged = false;
    for (const auto& line : ndk::AndroidLog::takeCaptured())
        logged = logged || (line.tag == "main" &&
                            line.message.find("ca-bundle.crt cannot be written") != std::string::npos);
    ndk::AndroidLog::stopCapture();
    EXPECT_TRUE(logged);
    EXPECT_EQ(readFile(root / "saves" / "ca-bundle.crt"), earlier);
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

// The platform's pause reaches the audio output itself, not only the sounds the sound API pauses: a sound
// started while the application is in the background (a late timer, an observer of the background
// notification) stays silent until the application returns.
TEST_F(AppLifecycleTest, ThePlatformsPauseHoldsTheAudioOutputUntilItResumes) {
    sdk.set(26);  // decoded sounds play through the mixer
    const std::string late = sound("late.wav");
    qfglue::onLibraryLoaded();
    qfglue::onPause();  // not launched yet: nothing to pause
    EXPECT_TRUE(g_steps.empty());
    start();
    ASSERT_TRUE(preload(late));

    g_steps.clear();
    qfglue::onPause();
    EXPECT_EQ(g_steps.front(), "background hook");
    const int id = internal::AudioEngine::play2d(late, true);
    ASSERT_NE(id, internal::AudioEngine::INVALID_AUDIO_ID);
    EXPECT_FALSE(outputIsHeard()) << "heard while in the background";
    EXPECT_EQ(internal::AudioEngine::getState(id),
              static_cast<int>(internal::AudioEngine::AudioState::PLAYING))
        << "the output is held, not the instance";

    qfglue::onResume();
    EXPECT_EQ(std::count(g_steps.begin(), g_steps.end(), "foreground hook"), 1);
    EXPECT_TRUE(outputIsHeard());
    internal::AudioEngine::stop(id);
    settleAudio();
}

// On a device whose audio output cannot start the sound API has no instance; the application must still
// go to the background, commit, and come back.
TEST_F(AppLifecycleTest, WithoutAnAudioBackEndTheApplicationStillLeavesAndReturns) {
    ndk::AudioDevice::setOutputPresent(false);
    start();
    ASSERT_EQ(QfAudioEngine::getInstance(), nullptr);
    EXPECT_EQ(std::count(g_steps.begin(), g_steps.end(), "launch hook: audio missing"), 1);
    EXPECT_EQ(QfDirector::getInstance()->getRunningScene(), RootScene::sharedManager());

    qfglue::onPause();
    EXPECT_FALSE(QfDirector::getInstance()->isAnimating());
    EXPECT_TRUE(storedSafeQuit());
    qfglue::onResume();
    EXPECT_TRUE(QfDirector::getInstance()->isAnimating());
    EXPECT_FALSE(storedSafeQuit());
}

// A later renderer start means the GL context was lost: shader programs rebuild from their texts, and
// nothing of the first start runs again (no second view, bundle copy or launch).
TEST_F(AppLifecycleTest, ALaterRendererStartRebuildsShaderProgramsAndNothingElse) {
    start();
    QfGLProgram* program = QfGLProgram::createWithByteArrays("uniform mat4 u_mvp;\nvoid main() {}\n",
                                                             "uniform vec4 u_tint;\nvoid main() {}\n");
    ASSERT_NE(program, nullptr);
    program->retain();
    engine::GLView* view = QfDirector::getInstance()->getOpenGLView();
    fs::remove(root / "saves" / "ca-bundle.crt");
    g_steps.clear();

    qfglue::onRendererStarted(800, 600);
    EXPECT_EQ(program->getResetCount(), 1u);
    EXPECT_EQ(program->getLinkCount(), 2u);
    EXPECT_NE(program->getUniformLocation("u_tint"), -1);
    EXPECT_TRUE(g_steps.empty());
    EXPECT_EQ(QfDirector::getInstance()->getOpenGLView(), view);
    EXPECT_EQ(view->getFrameSize().width, 1280);
    EXPECT_FALSE(fs::exists(root / "saves" / "ca-bundle.crt"));

    qfglue::onRendererStarted(800, 600);
    EXPECT_EQ(program->getLinkCount(), 3u) << "every recreation, not only the first";
    program->release();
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

TEST_F(CustomAppDelegateTest, ScreenModeByAspectRatio) {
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
}

TEST_F(CustomAppDelegateTest, ARegistrationAfterTheFirstUseChangesNothing) {
    CustomAppDelegate* first = CustomAppDelegate::sharedManager();
    AutoClassManager::sharedManager()->registerAutoClass("CustomAppDelegate", &RecordingDelegate::make);
    EXPECT_EQ(CustomAppDelegate::sharedManager(), first);
    EXPECT_EQ(dynamic_cast<RecordingDelegate*>(first), nullptr);
    CustomAppDelegate::releaseManager();
    EXPECT_NE(dynamic_cast<RecordingDelegate*>(CustomAppDelegate::sharedManager()), nullptr);
}

}  // namespace
