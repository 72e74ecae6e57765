// Headless host: plays the part of the Android application and the engine around the system. It starts
// the Java layer, loads the library's application object, starts the renderer on a surface, paces frames
// at the frame interval, feeds touches, keys and background/foreground changes from the command line or a
// script, and tells in plain words what the system did: only what it checked.
//
// Its own report goes to stdout and its own errors to stderr; the system's log goes to stderr too, or to
// the file of --log. `qfhost --help` lists the options and the events (app/host_options.cpp).
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "QfAudioEngine/QfAudioEngine.h"
#include "QfAudioEngine/QfSoundEventManager.h"
#include "app/host_options.h"
#include "app/session_sound.h"
#include "engine/director.h"
#include "engine/event_custom.h"
#include "engine/event_dispatcher.h"
#include "engine/event_keyboard.h"
#include "engine/gl_view.h"
#include "engine/jni_helper.h"
#include "engine/texture_cache.h"
#include "foundation/AutoClassManager.h"
#include "foundation/QfDirector.h"
#include "foundation/QfFileKit.h"
#include "foundation/QfFileUtils.h"
#include "foundation/QfMapKit.h"
#include "foundation/QfNodeKit.h"
#include "foundation/QfNotificationCenter.h"
#include "foundation/QfPlatformKit.h"
#include "foundation/QfValue.h"
#include "framework/AppStartupGlue.h"
#include "framework/GameApplication.h"
#include "framework/GameStateManager.h"
#include "framework/LoadingLayer.h"
#include "framework/QfPreloadManager.h"
#include "framework/QfProfile.h"
#include "framework/QfProfileManager.h"
#include "framework/RootScene.h"
#include "framework/StandardLayer.h"
#include "ndk/asset_manager.h"
#include "ndk/audio_device.h"
#include "ndk/java_vm.h"
#include "net/QfAPIClient.h"
#include "net/QfAppConfigManager.h"
#include "platform/QfAlertDialog.h"
#include "platform/QfJavaBridge.h"
#include "toolkit/scenefiles/RapidCCB.h"
#include "toolkit/ui/QfTouchDispatcher.h"
#include "toolkit/ui/QfUIButton.h"

namespace fs = std::filesystem;

namespace {

double g_time = 0.0;
// The host's own errors reach the terminal even when the system's log (stderr) goes to a file.
std::FILE* g_err = stderr;
int g_failures = 0;

void vsay(const char* mark, const char* format, va_list args) {
    std::printf("[%6.2f s] %s", g_time, mark);
    std::vprintf(format, args);
    std::printf("\n");
    std::fflush(stdout);
}

void say(const char* format, ...) __attribute__((format(printf, 1, 2)));
void say(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vsay("", format, args);
    va_end(args);
}

// Something the session needed did not happen: reported in place, and the host exits with 1.
void fail(const char* format, ...) __attribute__((format(printf, 1, 2)));
void fail(const char* format, ...) {
    ++g_failures;
    va_list args;
    va_start(args, format);
    vsay("FAILED: ", format, args);
    va_end(args);
}

void complain(const char* format, ...) __attribute__((format(printf, 1, 2)));
void complain(const char* format, ...) {
    std::fprintf(g_err, "qfhost: ");
    va_list args;
    va_start(args, format);
    std::vfprintf(g_err, format, args);
    va_end(args);
    std::fprintf(g_err, "\n");
    std::fflush(g_err);
}

const char* const kDialogHandlerClass =
    "com/quillfen/QfPortableGameClient/QfAlertDialog/QfAlertDialogHandler";

// Whether the Java layer is there to show dialogs and report their answers.
bool g_javaLayer = false;
bool g_titleShown = false;

// The sample game's screens: 1 loads the title's assets, 2 is the title, 3 the workshop behind it.
constexpr int kLoadingState = 1;
constexpr int kTitleState = 2;
constexpr int kWorkshopState = 3;

const char* stateName(int state) {
    switch (state) {
        case kLoadingState:
            return "loading";
        case kTitleState:
            return "title";
        case kWorkshopState:
            return "workshop";
        default:
            return "none";
    }
}

bool isImage(const std::string& file) {
    for (const char* ext : {".png", ".jpg", ".jpeg", ".webp"}) {
        const size_t n = std::strlen(ext);
        if (file.size() >= n && file.compare(file.size() - n, n, ext) == 0) return true;
    }
    return false;
}

class SampleLoadingLayer : public LoadingLayer {
  public:
    static SampleLoadingLayer* create() {
        return engine::initAutoreleased(
            new (std::nothrow) SampleLoadingLayer(),
            [&](SampleLoadingLayer* layer) { return layer->initWithUserInfo(nullptr); });
    }
    void loadingWillStart() override {
        QfPreloadManager::sharedManager()->addFilesToPreloadQueueForKey("title");
        say("loading screen: preloading the asset group \"title\" of Preload.plist");
    }
    void loadingProgressUpdated(float progress, const std::string& file) override {
        if (!file.empty()) _files.push_back(file);
        say("loading screen: %3.0f%% (%s)", progress * 100.0f, file.c_str());
    }
    void loadingDidFinished() override {
        LoadingLayer::loadingDidFinished();
        QfPreloadManager* preload = QfPreloadManager::sharedManager();
        engine::TextureCache* textures = QfDirector::getInstance()->getTextureCache();
        int images = 0;
        int cached = 0;
        std::string missing;
        for (const std::string& file : _files) {
            if (!isImage(file)) continue;
            ++images;
            if (textures && textures->getTextureForKey(file)) {
                ++cached;
            } else {
                missing += " " + file;
            }
        }
        say("loading screen: done: %d of %d files handed over; %d of %d images in the texture cache%s%s",
            preload->getFinishedCount(), preload->getTotalCount(), cached, images,
            missing.empty() ? "" : "; NOT cached:", missing.c_str());
        RootScene::sharedManager()->goToProgramState(kTitleState, nullptr);
    }

  private:
    std::vector<std::string> _files;
};

// The workshop asks whether to quit when the back key is pressed.
class SampleWorkshopLayer : public StandardLayer {
  public:
    static SampleWorkshopLayer* create() {
        return engine::initAutoreleased(
            new (std::nothrow) SampleWorkshopLayer(),
            [&](SampleWorkshopLayer* layer) { return layer->initWithUserInfo(nullptr); });
    }
    void handleKeyBackClicked() override {
        RootScene* root = RootScene::sharedManager();
        const bool wasOnShow = root->getQuitDialog() != nullptr;
        root->showQuitAppDialog();
        QfAlertDialog* dialog = root->getQuitDialog();
        if (wasOnShow) {
            say("workshop: the back key finds the quit dialog already on show");
        } else if (!dialog) {
            say("workshop: the back key did not bring up the quit dialog");
        } else if (!g_javaLayer) {
            say("workshop: the back key asks for the quit dialog, but without the Java layer nothing shows "
                "it");
        } else {
            say("workshop: the back key shows the quit dialog \"%s\" (button 0 \"%s\", 1 \"%s\")",
                dialog->getTitle().c_str(), dialog->getOKBtnText().c_str(),
                dialog->getCancelBtnText().c_str());
        }
    }
};

class SampleRootScene : public RootScene {
  public:
    static engine::Ref* make() { return qfCreateInstance<SampleRootScene>(); }

    void goToFirstProgramState() override { goToProgramState(kLoadingState, nullptr); }

    StandardLayer* createLayerForProgramState(int state, QfMap* userInfo) override {
        if (state == kLoadingState) return SampleLoadingLayer::create();
        if (state == kWorkshopState) return SampleWorkshopLayer::create();
        StandardLayer* layer = RootScene::createLayerForProgramState(state, userInfo);
        if (!layer || state != kTitleState) return layer;
        engine::Node* title = RapidCCB::node("TitleLayer.ccb", nullptr, layer);
        if (!title) {
            fail("title screen: TitleLayer.ccb could not be loaded (the log says why)");
            return layer;
        }
        layer->addChild(title);
        say("title screen: built from TitleLayer.ccb (%zu nodes)", countNodes(title));
        auto* start = dynamic_cast<QfUIButton*>(QfNodeKit::getChildByName(title, "startButton", true));
        if (!start) {
            say("title screen: TitleLayer.ccb has no button \"startButton\": a tap starts nothing");
            return layer;
        }
        QfTouchDispatcher::sharedManager()->addQfTouchObserver(
            start,
            [](engine::Ref*, engine::Touch*, QfUIControlEvents) {
                say("title screen: start button tapped");
                QfSoundEventManager::sharedManager()->playSoundEvent("UI_CLICK");
                RootScene::sharedManager()->goToProgramState(kWorkshopState, nullptr);
            },
            QfUIControlEventTouchUpInside);
        return layer;
    }

    void didEnterProgramState(int state, QfMap* userInfo) override {
        RootScene::didEnterProgramState(state, userInfo);
        std::string history;
        for (int s : getStateHistory())
            history += (history.empty() ? "" : " -> ") + std::string(stateName(s));
        say("program state %d (%s) entered; history: %s", state, stateName(state), history.c_str());
        if (state == kTitleState) {
            g_titleShown = true;
            QfSoundEventManager::sharedManager()->playSoundEvent("TITLE_ENTER");
        }
    }

  private:
    static size_t countNodes(engine::Node* node) {
        size_t n = 1;
        for (engine::Node* child : node->getChildren()) n += countNodes(child);
        return n;
    }
};

struct Observer : engine::Ref {};

void observeNotifications(Observer* observer) {
    static const char* const names[] = {
        GameApplication::kDidFinishLaunchingNotification,
        GameApplication::kDidEnterBackgroundNotification,
        GameApplication::kWillEnterForegroundNotification,
        kQfAppConfigManagerOnUpdatedAppConfig,
        QfPreloadManager::kPreloadDidFinishNotification,
        RootScene::kKeyPadBackClickedNotification,
        RootScene::kKeyPadMenuClickedNotification,
        QfAlertDialog::kQfAlertDialogDidDismissNotification,
        kQfAPIClientRegisterOnSuccess,
        kQfAPIClientRegisterOnFailed,
        kQfAPIClientLoginOnSuccess,
        kQfAPIClientLoginOnFailed,
        GameStateManager::kLevelUpNotification,
        GameStateManager::kEnergyOnChangedNotification,
        GameStateManager::kDailyRewardsNotification,
    };
    for (const char* name : names) {
        QfNotificationCenter::sharedManager()->addObserver(
            observer, [name](QfNotification*) { say("notification: %s", name); }, name, nullptr);
    }
}

// A finger on the surface at a design point.
void touch(bool down, float x, float y) {
    engine::GLView* view = QfDirector::getInstance()->getOpenGLView();
    const engine::Rect port = view->getViewPortRect();
    const float sx = port.origin.x + x * view->getScaleX();
    const float sy = view->getFrameSize().height - (port.origin.y + y * view->getScaleY());
    const intptr_t id = 0;
    if (down) {
        view->handleTouchesBegin(1, &id, &sx, &sy);
    } else {
        view->handleTouchesEnd(1, &id, &sx, &sy);
    }
}

void key(engine::EventKeyboard::KeyCode code) {
    engine::EventKeyboard pressed(code, true);
    QfDirector::getInstance()->getEventDispatcher()->dispatchEvent(&pressed);
    engine::EventKeyboard released(code, false);
    QfDirector::getInstance()->getEventDispatcher()->dispatchEvent(&released);
}

void answerDialog(int button) {
    QfAlertDialog* dialog = RootScene::sharedManager()->getQuitDialog();
    if (!dialog || !g_javaLayer) {
        say("host: no dialog on show: \"dialog %d\" does nothing%s", button,
            dialog ? " (without the Java layer nothing shows the quit dialog)" : "");
        return;
    }
    const std::string& text = button == 0   ? dialog->getOKBtnText()
                              : button == 1 ? dialog->getCancelBtnText()
                                            : dialog->getNeutralBtnText();
    if (text.empty()) {
        say("host: the quit dialog has no button %d: \"dialog %d\" does nothing", button, button);
        return;
    }
    say("host: the player answers the quit dialog with button %d (%s)", button, text.c_str());
    if (!engine::JniHelper::callStaticVoidMethod(kDialogHandlerClass, "fireDismiss", "(II)V",
                                                 dialog->getAlertID(), button)) {
        fail("host: the Java layer did not take the answer to the quit dialog");
    }
}

// Every action the parser accepts has its line in kHostEvents (app/host_options.cpp); "release" is the
// host's own, queued by a tap. Returns false for "quit".
bool perform(const HostEvent& e, std::vector<HostEvent>* later) {
    const std::string& action = e.action;
    if (action == "tap") {
        const float x = std::strtof(e.args[0].c_str(), nullptr);
        const float y = std::strtof(e.args[1].c_str(), nullptr);
        say("host: tap at (%.0f, %.0f)", x, y);
        touch(true, x, y);
        later->push_back(HostEvent{e.at + 0.05, "release", e.args, e.origin});
    } else if (action == "release") {
        touch(false, std::strtof(e.args[0].c_str(), nullptr), std::strtof(e.args[1].c_str(), nullptr));
    } else if (action == "key") {
        say("host: %s key", e.args[0].c_str());
        key(e.args[0] == "menu" ? engine::EventKeyboard::KeyCode::KEY_MENU
                                : engine::EventKeyboard::KeyCode::KEY_BACK);
    } else if (action == "background") {
        say("host: the activity pauses (the application goes to the background)");
        qfglue::onPause();
    } else if (action == "foreground") {
        say("host: the activity resumes (the application returns to the foreground)");
        qfglue::onResume();
    } else if (action == "renderer") {
        engine::GLView* view = QfDirector::getInstance()->getOpenGLView();
        const size_t programs = QfDirector::getInstance()->getEventDispatcher()->getListenerCount(
            engine::EVENT_RENDERER_RECREATED);
        say("host: the GL context is lost and made again; the renderer starts once more");
        qfglue::onRendererStarted(static_cast<int>(view->getFrameSize().width),
                                  static_cast<int>(view->getFrameSize().height));
        if (programs == 0) {
            say("renderer: event_renderer_recreated sent; no shader program was live to rebuild");
        } else {
            say("renderer: event_renderer_recreated sent; %zu shader program%s rebuilt from kept sources",
                programs, programs == 1 ? "" : "s");
        }
    } else if (action == "dialog") {
        answerDialog(std::atoi(e.args[0].c_str()));
    } else if (action == "quit") {
        say("host: the run ends");
        return false;
    } else {
        say("host: %s: the host has no handling for \"%s\"", e.origin.c_str(), action.c_str());
    }
    return true;
}

std::vector<char> readAsset(const char* name) {
    std::vector<char> bytes;
    AAssetManager* assets = ndk::AssetManager::get();
    AAsset* asset = assets ? AAssetManager_open(assets, name, AASSET_MODE_BUFFER) : nullptr;
    if (!asset) return bytes;
    const off_t length = AAsset_getLength(asset);
    if (length > 0) {
        bytes.resize(static_cast<size_t>(length));
        if (AAsset_read(asset, bytes.data(), bytes.size()) != static_cast<int>(bytes.size())) bytes.clear();
    }
    AAsset_close(asset);
    return bytes;
}

std::vector<char> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// On a phone the Java runtime exists before the library loads; here the host starts it.
void startJavaLayer(const HostOptions& options, const std::string& crashFolder) {
    if (!options.java) {
        say("host: java layer left out (--no-java): platform calls take their neutral answers, and nothing "
            "shows dialogs");
        return;
    }
    const std::string classPath = ndk::JavaVmHost::defaultClassPath();
    // A JVM crash leaves its report beside the log (or in the temporary folder), never in the user's folder.
    const std::vector<std::string> jvmOptions = {"-XX:ErrorFile=" + crashFolder + "/hs_err_pid%p.log",
                                                 "-XX:+DisplayVMOutputToStderr"};
    if (!ndk::JavaVmHost::start(classPath, jvmOptions)) {
        const std::string libjvm = ndk::JavaVmHost::libjvmPath();
        std::error_code ec;
        fail("host: no Java layer: no JVM could be started from %s (%s; --no-java runs without it)",
             libjvm.c_str(), fs::exists(libjvm, ec) ? "the log says why" : "no such file");
        return;
    }
    engine::JniMethodInfo show;
    engine::JniMethodInfo dismiss;
    const bool classes =
        engine::JniHelper::getStaticMethodInfo(show, QfJavaBridge::kClientClass, "showQfAlertDialog",
                                               "(ILjava/lang/String;Ljava/lang/String;Ljava/lang/"
                                               "String;Ljava/lang/String;Ljava/lang/String;)V") &&
        engine::JniHelper::getStaticMethodInfo(dismiss, kDialogHandlerClass, "fireDismiss", "(II)V");
    if (show.classID) show.env->DeleteLocalRef(show.classID);
    if (dismiss.classID) dismiss.env->DeleteLocalRef(dismiss.classID);
    if (!classes) {
        fail(
            "host: the JVM runs but the Java layer's classes are not in \"%s\" (build the target qf_java, or "
            "run with --no-java)",
            classPath.c_str());
        return;
    }
    if (!QfJavaBridge::publishNativeLibrary()) {
        fail("host: the Java layer cannot be told where the native library is (the log says why)");
        return;
    }
    g_javaLayer = true;
    say("host: java layer running, application \"%s\", classes from %s",
        QfPlatformKit::getApplicationIdentifier().c_str(), classPath.c_str());
}

bool samePath(const std::string& a, const std::string& b) {
    std::error_code ec;
    return fs::weakly_canonical(a, ec) == fs::weakly_canonical(b, ec);
}

void reportStartUp(const std::string& savePath, bool saveFound) {
    QfProfileManager* store = QfProfileManager::sharedManager();
    if (!store->isOpen()) {
        fail(
            "start-up: the profile store is NOT open (%s): the save cannot be read or kept (the log says "
            "why)",
            savePath.c_str());
    } else if (saveFound && samePath(store->getDatabasePath(), savePath)) {
        std::string player;
        if (store->getCurrentProfile()) {
            GameStateManager* game = GameStateManager::sharedManager();
            player = ": player profile " + std::to_string(store->getCurrentProfile()->getIndex()) +
                     ", level " + std::to_string(game->getLevel()) + ", energy " +
                     std::to_string(game->getEnergy()) + ", money " + std::to_string(game->getMoney());
        }
        say("start-up: found an existing save, %s%s", savePath.c_str(), player.c_str());
        if (RootScene::sharedManager()->isUnsafeQuitSession())
            say("start-up: the save says the last session did not end cleanly (no background or quit came "
                "last)");
    } else {
        say("start-up: no save yet: a new one is made at %s", store->getDatabasePath().c_str());
    }

    QfMap* config = QfAppConfigManager::sharedManager()->getAppConfig();
    if (config) {
        say("start-up: application configuration loaded, facebook id %s",
            QfMapKit::getString(QfMapKit::getObject(config, "facebook"), "id").c_str());
    } else {
        say("start-up: no application configuration (the log says why): the defaults apply");
    }

    const std::vector<char> shipped = readAsset(qfglue::kCertificateBundle);
    const std::string bundlePath = QfFileKit::getPathForSavedData(qfglue::kCertificateBundle);
    if (shipped.empty()) {
        say("start-up: the shipped resources hold no certificate bundle: none copied");
    } else if (readFile(bundlePath) == shipped) {
        say("start-up: certificate bundle copied to %s (%zu bytes)", bundlePath.c_str(), shipped.size());
    } else {
        fail("start-up: the shipped certificate bundle was not copied to %s", bundlePath.c_str());
    }

    if (QfAudioEngine::getInstance()) {
        say("start-up: audio engine running, device at %d Hz", ndk::AudioDevice::sampleRate());
    } else {
        say("start-up: the audio engine could not start (the log says why): the session runs without sound");
    }
    if (!QfDirector::getInstance()->getRunningScene()) fail("start-up: the root scene is NOT running");
}

void reportCommitted() {
    QfProfileManager* store = QfProfileManager::sharedManager();
    std::printf("\nWhat was committed, and where:\n");
    if (!store->isOpen()) {
        std::printf("  nothing: the profile store is not open\n");
        fail("the session's changes were not committed: the profile store is not open");
        return;
    }
    const bool committed = store->commitNow();
    std::printf("  profile store %s: %s\n", store->getDatabasePath().c_str(),
                committed ? "committed" : "NOT committed (the log says why)");
    if (!committed) fail("the commit of the profile store failed");
    if (QfSysProfile* sys = store->getSystemProfile()) {
        QfMap* dict = sys->dict();
        std::vector<std::string> keys = dict->keys();
        std::sort(keys.begin(), keys.end());
        std::printf("  system profile:\n");
        for (const std::string& k : keys) {
            std::string v = QfMapKit::getString(dict, k);
            if (v.size() > 60) v = v.substr(0, 57) + "...";
            std::printf("    %s = %s\n", k.c_str(), v.c_str());
        }
    }
    if (QfProfile* profile = store->getCurrentProfile()) {
        GameStateManager* game = GameStateManager::sharedManager();
        std::printf("  player profile %d: level %d, energy %d, money %d\n", profile->getIndex(),
                    game->getLevel(), game->getEnergy(), game->getMoney());
    }
}

void reportSound(const HostOptions& options, SessionSound* sound) {
    std::string error;
    if (!sound->finish(&error)) fail("%s", error.c_str());
    const double rendered = sound->renderedSeconds();
    if (rendered <= 0 && sound->silentSeconds() <= 0) {
        say("sound: the audio device never ran (no output): the session had no sound");
    } else if (sound->fast()) {
        say("sound: %.2f s of session time rendered%s", rendered,
            sound->silentSeconds() > 0 ? " (and silence while the device did not run)" : "");
    } else {
        say("sound: %.2f s rendered in real time", rendered);
    }
    if (!options.wav.empty()) say("sound: written to %s", options.wav.c_str());
}

// The system's log (stderr) into the file; the host's own errors keep the terminal.
bool openLog(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        complain("cannot write the log %s: %s", path.c_str(), std::strerror(errno));
        return false;
    }
    const int terminal = ::fcntl(2, F_DUPFD_CLOEXEC, 3);
    std::FILE* err = terminal >= 0 ? ::fdopen(terminal, "w") : nullptr;
    if (!err || ::dup2(fd, 2) < 0) {
        complain("cannot send the log to %s: %s", path.c_str(), std::strerror(errno));
        ::close(fd);
        return false;
    }
    ::close(fd);
    std::setvbuf(err, nullptr, _IONBF, 0);
    g_err = err;
    return true;
}

// A data folder of the user's is made when missing; anything else in its place is an error.
bool prepareDataFolder(const std::string& path) {
    std::error_code ec;
    if (fs::is_directory(path, ec)) return true;
    if (fs::exists(path, ec)) {
        complain("--data %s is not a folder", path.c_str());
        return false;
    }
    if (!fs::create_directories(path, ec)) {
        complain("cannot make the data folder %s: %s", path.c_str(), ec.message().c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    HostOptions options;
    std::string error;
    if (!parseHostOptions(std::vector<std::string>(argv + 1, argv + argc), &options, &error)) {
        complain("%s", error.c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(hostHelpText().c_str(), stdout);
        return 0;
    }
    if (!prepareDataFolder(options.data)) return 2;
    if (!options.log.empty() && !openLog(options.log)) return 2;
    std::error_code ec;
    const std::string crashFolder = options.log.empty()
                                        ? fs::temp_directory_path(ec).string()
                                        : fs::absolute(options.log, ec).parent_path().string();
    const std::string savePath = options.data + "/" + QfProfileManager::kDatabaseName;
    const bool saveFound = fs::is_regular_file(savePath, ec);

    startJavaLayer(options, crashFolder);
    if (!ndk::AssetManager::setRoot(options.assets)) {
        complain("--assets %s is not a folder of resources", options.assets.c_str());
        return 2;
    }
    SessionSound sound;
    if (!sound.start(options.fast, options.wav, &error)) {
        complain("%s", error.c_str());
        return 2;
    }
    say("host: application package %s, writable folder %s", options.assets.c_str(), options.data.c_str());

    AutoClassManager::sharedManager()->registerAutoClass("RootScene", &SampleRootScene::make);
    say("host: the native library loads");
    qfglue::onLibraryLoaded();
    QfFileUtils::getInstance()->setWritablePath(options.data + "/");
    GameApplication::sharedApplication()->initGLContextAttrs();
    Observer observer;
    observeNotifications(&observer);
    say("host: the renderer starts on a %dx%d surface", options.width, options.height);
    qfglue::onRendererStarted(options.width, options.height);
    reportStartUp(savePath, saveFound);
    if (g_failures > 0) {
        complain("start-up failed (%d problem%s, marked FAILED above): the session does not run", g_failures,
                 g_failures == 1 ? "" : "s");
        return 1;
    }

    engine::Director* director = QfDirector::getInstance();
    const double dt = director->getAnimationInterval();
    std::vector<HostEvent> pending = options.events;
    size_t next = 0;
    const auto startTime = std::chrono::steady_clock::now();
    bool running = true;
    // Frames start at multiples of dt; the last scripted moments before the end get one more frame.
    auto due = [&] { return next < pending.size() && pending[next].at < options.seconds; };
    while (running && (g_time < options.seconds || due())) {
        std::vector<HostEvent> later;
        while (running && next < pending.size() && pending[next].at <= g_time) {
            if (!perform(pending[next++], &later)) running = false;
        }
        if (!running) break;
        if (!later.empty()) {
            pending.insert(pending.begin() + static_cast<long>(next), later.begin(), later.end());
            std::stable_sort(pending.begin() + static_cast<long>(next), pending.end(),
                             [](const HostEvent& a, const HostEvent& b) { return a.at < b.at; });
        }
        if (director->isEnded()) {
            say("host: the game ended its director");
            break;
        }
        const auto frameStart = std::chrono::steady_clock::now();
        director->runFrame(static_cast<float>(dt));
        g_time += dt;
        if (options.fast) {
            sound.advanceTo(g_time);
            // Fast mode skips idle time, not the workers' share of it: while assets load, each frame
            // gives them a phone's frame interval, so loading takes the session time it takes on a phone
            // (else the session outruns it and the title comes late, later the busier the machine).
            if (QfPreloadManager::sharedManager()->isPreloading()) {
                std::this_thread::sleep_until(frameStart + std::chrono::duration<double>(dt));
            } else {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        } else {
            std::this_thread::sleep_until(startTime + std::chrono::duration<double>(g_time));
        }
    }
    if (!g_titleShown) fail("the title screen did not appear within the run (%.2f s)", g_time);

    reportSound(options, &sound);
    reportCommitted();
    QfNotificationCenter::sharedManager()->removeAllObservers(&observer);
    if (g_failures > 0) {
        complain("the session failed (%d problem%s, marked FAILED above)", g_failures,
                 g_failures == 1 ? "" : "s");
        return 1;
    }
    return 0;
}
