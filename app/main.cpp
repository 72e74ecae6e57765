// Headless host: plays the part of the Android application and the engine around the system. It starts
// the Java layer, loads the library's application object, starts the renderer on a surface, paces frames
// at the frame interval, feeds touches, keys and background/foreground changes from the command line or a
// script, and tells in plain words what the system did.
//
//   qfhost --assets DIR --data DIR [--seconds N] [--script FILE] [--fast] [--no-java] [--size WxH]
//          [--wav FILE] [EVENT...]
//
// An event is "<seconds> <action> [arguments]" (a script line, or one argument with ':' between the
// parts): "tap X Y" (design points), "key back", "key menu", "background", "foreground",
// "dialog BUTTON" (answers the dialog on show; 0 is the first button), "quit".
#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "QfAudioEngine/QfAudioEngine.h"
#include "QfAudioEngine/QfSoundEventManager.h"
#include "engine/director.h"
#include "engine/event_dispatcher.h"
#include "engine/event_keyboard.h"
#include "engine/gl_view.h"
#include "engine/jni_helper.h"
#include "foundation/AutoClassManager.h"
#include "foundation/QfDirector.h"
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
#include "toolkit/QfTouchDispatcher.h"
#include "toolkit/QfUIButton.h"
#include "toolkit/RapidCCB.h"

namespace {

double g_time = 0.0;

void say(const char* format, ...) __attribute__((format(printf, 1, 2)));
void say(const char* format, ...) {
    std::printf("[%6.2f s] ", g_time);
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::printf("\n");
    std::fflush(stdout);
}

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

class SampleLoadingLayer : public LoadingLayer {
  public:
    static SampleLoadingLayer* create() {
        auto* layer = new SampleLoadingLayer();
        if (!layer->initWithUserInfo(nullptr)) {
            delete layer;
            return nullptr;
        }
        layer->autorelease();
        return layer;
    }
    void loadingWillStart() override {
        QfPreloadManager::sharedManager()->addFilesToPreloadQueueForKey("title");
        say("loading screen: preloading the asset group \"title\" of Preload.plist");
    }
    void loadingProgressUpdated(float progress, const std::string& file) override {
        say("loading screen: %3.0f%% (%s)", progress * 100.0f, file.c_str());
    }
    void loadingDidFinished() override {
        LoadingLayer::loadingDidFinished();
        say("loading screen: every asset is in the caches");
        RootScene::sharedManager()->goToProgramState(kTitleState, nullptr);
    }
};

// The workshop asks whether to quit when the back key is pressed.
class SampleWorkshopLayer : public StandardLayer {
  public:
    static SampleWorkshopLayer* create() {
        auto* layer = new SampleWorkshopLayer();
        if (!layer->initWithUserInfo(nullptr)) {
            delete layer;
            return nullptr;
        }
        layer->autorelease();
        return layer;
    }
    void handleKeyBackClicked() override {
        say("workshop: the back key asks whether to quit");
        RootScene::sharedManager()->showQuitAppDialog();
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
            say("title screen: TitleLayer.ccb could not be loaded");
            return layer;
        }
        layer->addChild(title);
        say("title screen: built from TitleLayer.ccb (%zu nodes)", countNodes(title));
        if (auto* start = dynamic_cast<QfUIButton*>(QfNodeKit::getChildByName(title, "startButton", true))) {
            QfTouchDispatcher::sharedManager()->addQfTouchObserver(
                start,
                [](engine::Ref*, engine::Touch*, QfUIControlEvents) {
                    say("title screen: start button tapped");
                    QfSoundEventManager::sharedManager()->playSoundEvent("UI_CLICK");
                    RootScene::sharedManager()->goToProgramState(kWorkshopState, nullptr);
                },
                QfUIControlEventTouchUpInside);
        }
        return layer;
    }

    void didEnterProgramState(int state, QfMap* userInfo) override {
        RootScene::didEnterProgramState(state, userInfo);
        std::string history;
        for (int s : getStateHistory())
            history += (history.empty() ? "" : " -> ") + std::string(stateName(s));
        say("program state %d (%s) entered; history: %s", state, stateName(state), history.c_str());
        if (state == kTitleState) QfSoundEventManager::sharedManager()->playSoundEvent("TITLE_ENTER");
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

struct Event {
    double at = 0;
    std::vector<std::string> words;
};

bool parseEvent(const std::string& text, Event* event) {
    std::string spaced = text;
    std::replace(spaced.begin(), spaced.end(), ':', ' ');
    std::istringstream in(spaced);
    if (!(in >> event->at)) return false;
    std::string word;
    while (in >> word) event->words.push_back(word);
    return !event->words.empty();
}

struct Options {
    std::string assets;
    std::string data;
    double seconds = 10.0;
    bool fast = false;
    bool java = true;
    int width = 1280;
    int height = 720;
    std::string wav;
    std::vector<Event> events;
};

bool parseOptions(int argc, char** argv, Options* options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](std::string* into) {
            if (i + 1 >= argc) return false;
            *into = argv[++i];
            return true;
        };
        std::string v;
        if (arg == "--assets") {
            if (!value(&options->assets)) return false;
        } else if (arg == "--data") {
            if (!value(&options->data)) return false;
        } else if (arg == "--seconds") {
            if (!value(&v)) return false;
            options->seconds = std::atof(v.c_str());
        } else if (arg == "--fast") {
            options->fast = true;
        } else if (arg == "--no-java") {
            options->java = false;
        } else if (arg == "--wav") {
            if (!value(&options->wav)) return false;
        } else if (arg == "--size") {
            if (!value(&v) || std::sscanf(v.c_str(), "%dx%d", &options->width, &options->height) != 2)
                return false;
        } else if (arg == "--script") {
            if (!value(&v)) return false;
            std::ifstream script(v);
            if (!script) {
                std::fprintf(stderr, "qfhost: cannot read the script %s\n", v.c_str());
                return false;
            }
            std::string line;
            while (std::getline(script, line)) {
                if (line.empty() || line[0] == '#') continue;
                Event e;
                if (!parseEvent(line, &e)) {
                    std::fprintf(stderr, "qfhost: not an event: %s\n", line.c_str());
                    return false;
                }
                options->events.push_back(e);
            }
        } else {
            Event e;
            if (!parseEvent(arg, &e)) {
                std::fprintf(stderr, "qfhost: not an option or event: %s\n", arg.c_str());
                return false;
            }
            options->events.push_back(e);
        }
    }
    std::stable_sort(options->events.begin(), options->events.end(),
                     [](const Event& a, const Event& b) { return a.at < b.at; });
    return !options->assets.empty() && !options->data.empty() && options->seconds > 0;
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

// Returns false for "quit".
bool perform(const Event& e, std::vector<Event>* later) {
    const std::string& action = e.words[0];
    GameApplication* app = GameApplication::sharedApplication();
    if (action == "tap" && e.words.size() == 3) {
        const float x = std::strtof(e.words[1].c_str(), nullptr);
        const float y = std::strtof(e.words[2].c_str(), nullptr);
        say("host: tap at (%.0f, %.0f)", x, y);
        touch(true, x, y);
        Event up{e.at + 0.05, {"release", e.words[1], e.words[2]}};
        later->push_back(up);
    } else if (action == "release" && e.words.size() == 3) {
        touch(false, std::strtof(e.words[1].c_str(), nullptr), std::strtof(e.words[2].c_str(), nullptr));
    } else if (action == "key" && e.words.size() == 2) {
        say("host: %s key", e.words[1].c_str());
        key(e.words[1] == "menu" ? engine::EventKeyboard::KeyCode::KEY_MENU
                                 : engine::EventKeyboard::KeyCode::KEY_BACK);
    } else if (action == "background") {
        say("host: the activity pauses (the application goes to the background)");
        app->applicationDidEnterBackground();
    } else if (action == "foreground") {
        say("host: the activity resumes (the application returns to the foreground)");
        app->applicationWillEnterForeground();
    } else if (action == "dialog" && e.words.size() == 2) {
        QfAlertDialog* dialog = RootScene::sharedManager()->getQuitDialog();
        if (!dialog) {
            say("host: no dialog on show to answer");
        } else {
            say("host: the player answers the quit dialog with button %s (%s)", e.words[1].c_str(),
                e.words[1] == "0" ? "Yes" : "No");
            engine::JniHelper::callStaticVoidMethod(
                "com/quillfen/QfPortableGameClient/QfAlertDialog/QfAlertDialogHandler", "fireDismiss",
                "(II)V", dialog->getAlertID(), std::atoi(e.words[1].c_str()));
        }
    } else if (action == "quit") {
        say("host: the run ends");
        return false;
    } else {
        say("host: unknown event \"%s\" ignored", action.c_str());
    }
    return true;
}

void reportStartUp(const Options& options) {
    QfProfileManager* store = QfProfileManager::sharedManager();
    say("start-up: profile store %s (%s)", store->isOpen() ? "open" : "NOT open",
        store->getDatabasePath().c_str());
    QfMap* config = QfAppConfigManager::sharedManager()->getAppConfig();
    say("start-up: application configuration %s%s", config ? "loaded, facebook id " : "missing",
        config ? QfMapKit::getString(QfMapKit::getObject(config, "facebook"), "id").c_str() : "");
    say("start-up: certificate bundle copied to %s/ca-bundle.crt", options.data.c_str());
    say("start-up: audio engine %s at %d Hz", QfAudioEngine::getInstance() ? "running" : "missing",
        ndk::AudioDevice::sampleRate());
    say("start-up: root scene %s", QfDirector::getInstance()->getRunningScene() ? "running" : "NOT running");
}

void reportCommitted() {
    QfProfileManager* store = QfProfileManager::sharedManager();
    const bool committed = store->commitNow();
    std::printf("\nWhat was committed, and where:\n");
    std::printf("  profile store %s: %s\n", store->getDatabasePath().c_str(),
                committed ? "committed" : "NOT committed");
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

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parseOptions(argc, argv, &options)) {
        std::fprintf(stderr,
                     "usage: qfhost --assets DIR --data DIR [--seconds N] [--script FILE] [--fast] "
                     "[--no-java] [--size WxH] "
                     "[--wav FILE] [EVENT...]\n");
        return 2;
    }

    // On a phone the Java runtime exists before the library loads; here the host starts it.
    if (options.java && ndk::JavaVmHost::start()) {
        QfJavaBridge::publishNativeLibrary();
        say("host: java layer running, application \"%s\"",
            QfPlatformKit::getApplicationIdentifier().c_str());
    } else {
        say("host: java layer unavailable; platform calls take their neutral answers");
    }
    if (!ndk::AssetManager::setRoot(options.assets)) {
        std::fprintf(stderr, "qfhost: %s is not a folder of resources\n", options.assets.c_str());
        return 1;
    }
    if (!options.wav.empty() &&
        !ndk::AudioDevice::setSinkMode(ndk::AudioDevice::SinkMode::RealTime, options.wav)) {
        std::fprintf(stderr, "qfhost: cannot write %s\n", options.wav.c_str());
        return 1;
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
    reportStartUp(options);

    engine::Director* director = QfDirector::getInstance();
    const double dt = director->getAnimationInterval();
    std::vector<Event> pending = options.events;
    size_t next = 0;
    const auto startTime = std::chrono::steady_clock::now();
    bool running = true;
    for (long frame = 0; running && g_time < options.seconds; ++frame) {
        std::vector<Event> later;
        while (next < pending.size() && pending[next].at <= g_time) {
            if (!perform(pending[next++], &later)) running = false;
        }
        if (!later.empty()) {
            pending.insert(pending.begin() + static_cast<long>(next), later.begin(), later.end());
            std::stable_sort(pending.begin() + static_cast<long>(next), pending.end(),
                             [](const Event& a, const Event& b) { return a.at < b.at; });
        }
        if (director->isEnded()) {
            say("host: the game ended its director");
            break;
        }
        director->runFrame(static_cast<float>(dt));
        g_time += dt;
        if (options.fast) {
            // Still lets the worker threads in between frames, as the frame interval does on a phone.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        } else {
            std::this_thread::sleep_until(startTime + std::chrono::duration<double>(g_time));
        }
    }

    reportCommitted();
    QfNotificationCenter::sharedManager()->removeAllObservers(&observer);
    return 0;
}
