// Headless host: plays the part of the Android application and the engine around the system. It starts
// the Java layer, loads the library's application object, starts the renderer on a surface, paces frames
// at the frame interval, feeds touches, keys and background/foreground changes from the command line or a
// script, and tells in plain words what the system did: only what it checked. Where a game screen comes
// with later work, the host does in its place what moves the program on (see requestState).
//
// Its own report goes to stdout and its own errors to stderr; the system's log goes to stderr too, or to
// the file of --log. `qfhost --help` lists the options and the events (app/host_options.cpp).
#include <cxxabi.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <typeinfo>
#include <vector>

#include "QfAudioEngine/QfAudioEngine.h"
#include "app/game_session.h"
#include "app/host_events.h"
#include "app/host_log.h"
#include "app/host_options.h"
#include "app/session_sound.h"
#include "engine/director.h"
#include "engine/event_custom.h"
#include "engine/event_dispatcher.h"
#include "engine/event_keyboard.h"
#include "engine/gl_view.h"
#include "engine/jni_helper.h"
#include "engine/texture_cache.h"
#include "foundation/PlistManager.h"
#include "foundation/QfDirector.h"
#include "foundation/QfFileKit.h"
#include "foundation/QfFileUtils.h"
#include "foundation/QfMapKit.h"
#include "foundation/QfNodeKit.h"
#include "foundation/QfNotificationCenter.h"
#include "foundation/QfPlatformKit.h"
#include "foundation/QfValue.h"
#include "framework/AppStartupGlue.h"
#include "framework/CustomAppDelegate.h"
#include "framework/GameApplication.h"
#include "framework/GameStateManager.h"
#include "framework/PopupMenu.h"
#include "framework/QfPreloadManager.h"
#include "framework/QfProfile.h"
#include "framework/QfProfileManager.h"
#include "framework/RootScene.h"
#include "framework/StandardLayer.h"
#include "game/core/TbAppDelegate.h"
#include "game/core/TbCommon.h"
#include "game/core/TbCommonPopupMenu.h"
#include "game/core/TbGameSaveManager.h"
#include "game/core/TbGameStateManager.h"
#include "game/core/TbLoadingLayer.h"
#include "game/core/TbRootScene.h"
#include "game/core/natru/Popup.h"
#include "game/hiddenobject/TbHiddenObjectManager.h"
#include "ndk/asset_manager.h"
#include "ndk/audio_device.h"
#include "ndk/java_vm.h"
#include "net/QfAPIClient.h"
#include "net/QfAppConfigManager.h"
#include "platform/LocalNotification.h"
#include "platform/QfAlertDialog.h"
#include "platform/QfJavaBridge.h"
#include "toolkit/nodes/QfLabel.h"
#include "toolkit/nodes/QfSprite.h"
#include "toolkit/ui/QfTouchDispatcher.h"
#include "toolkit/ui/QfUIButton.h"

namespace fs = std::filesystem;

namespace {

using hostlog::fail;
using hostlog::say;

// The host's own errors reach the terminal even when the system's log (stderr) goes to a file.
std::FILE* g_err = stderr;

// The format attribute goes on a separate declaration because GCC does not take it on a
// definition; with it, the compiler checks each call's arguments against its format string. One
// call makes one line: prefix, message and newline, then a flush so that the line is out even if
// the run stops right after.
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

// Written with slashes, as JNI looks classes up. startJavaLayer checks that this class has a
// static fireDismiss taking two ints, and answerDialog calls that same method later, so the name
// and the "(II)V" signature must agree in both places.
const char* const kDialogHandlerClass =
    "com/quillfen/QfPortableGameClient/QfAlertDialog/QfAlertDialogHandler";

// Whether the Java layer is there to show dialogs and report their answers.
bool g_javaLayer = false;
// Program states the game entered in the run.
int g_statesEntered = 0;

// What the game's program states are (the names --stop-at takes); the game's root scene builds their
// screens.
static_assert(TbRootScene::kTitleState == 1 && TbRootScene::kSelectChapterState == 3 &&
                  TbRootScene::kMainMenuState == 5 && TbRootScene::kHiddenObjectState == 7 &&
                  TbRootScene::kMummificationState == 8 && TbRootScene::kMummificationGameState == 10,
              "the host's screen names (app/host_options.cpp) follow the game's program states");
const char* stateName(int state) {
    return hostStateName(state);
}

// Compares the end of the name, case included, so "logo.png" counts and "logo.PNG" does not. The
// length is tested first because file.size() - n is unsigned and would wrap for a name shorter
// than the extension. PreloadReport uses this to decide which files it should expect in the
// texture cache.
bool isImage(const std::string& file) {
    for (const char* ext : {".png", ".jpg", ".jpeg", ".webp"}) {
        const size_t n = std::strlen(ext);
        if (file.size() >= n && file.compare(file.size() - n, n, ext) == 0) return true;
    }
    return false;
}

// Gives the object's dynamic class, since typeid of a dereferenced polymorphic pointer looks at
// the object itself. Null is answered first, because typeid would throw std::bad_typeid on it. The
// demangler allocates its result with malloc, hence std::free as the deleter; when it fails, the
// mangled name is returned instead.
std::string className(const engine::Ref* object) {
    if (!object) return "none";
    int status = 0;
    const std::unique_ptr<char, void (*)(void*)> name(
        abi::__cxa_demangle(typeid(*object).name(), nullptr, nullptr, &status), std::free);
    return status == 0 && name ? name.get() : typeid(*object).name();
}

// Null in two cases: no root scene exists yet, or the one that exists is not a TbRootScene.
// hasInstance is asked first, so that sharedManager is not called while there is no root scene.
// The callers test the result before they use it.
TbRootScene* gameRoot() {
    return RootScene::hasInstance() ? dynamic_cast<TbRootScene*>(RootScene::sharedManager()) : nullptr;
}

// The tests go from the most particular to the most general. The loading screen is told by its
// logo, a layer whose exact class is StandardLayer is told as bare, gamesession::describe gets the
// next try, and the class name is the last resort when that returns an empty string.
std::string describeScreen(StandardLayer* layer) {
    if (!layer) return "no screen (it comes with later work)";
    if (auto* loading = dynamic_cast<TbLoadingLayer*>(layer)) {
        auto* logo =
            dynamic_cast<QfSprite*>(QfNodeKit::getChildByName(loading, TbLoadingLayer::kLogoName, true));
        return std::string("the loading screen of ") + TbLoadingLayer::kSceneFile + ", its logo " +
               (logo && logo->isPlayingAnim(TbLoadingLayer::kLogoAnim) ? "playing \"LOOP\"" : "NOT animated");
    }
    // Comparing typeid matches a plain StandardLayer and none of its subclasses; a dynamic_cast
    // here would match each layer passed in and hide the game's screens.
    if (typeid(*layer) == typeid(StandardLayer)) return "a bare layer, nothing of the game";
    const std::string game = gamesession::describe(layer);
    if (!game.empty()) return game;
    return "screen " + className(layer);
}

// A state entered without its screen (it comes with later work): the host does what the screen's
// appearance would, letting touches through again after the last screen's exit blocked them.
void standInForScreen() {
    // Acts and speaks just when touches are blocked at the moment, so the report shows a line for
    // a real change and none for an entry that left touches on.
    QfTouchDispatcher* touches = QfTouchDispatcher::sharedManager();
    if (!touches->isDispatchTouchEnable()) {
        touches->setDispatchTouchEnable(true);
        say("host: in place of the screen's appearance, touches are let through again");
    }
}

// Tells each program state as the game enters it, with its screen; true when one was entered. Watched
// after every frame: the root scene's history grows by the state at each entry.
bool watchProgramStates() {
    // Keeps the history as last reported from one call to the next. It starts empty, so the first
    // entry is seen as a change too. The whole sequence is compared, so entering the same state
    // again still counts once the history has grown. Two entries within one frame give one report,
    // with both in the printed history.
    static std::deque<int> seen;
    TbRootScene* root = gameRoot();
    if (!root || root->getStateHistory() == seen) return false;
    seen = root->getStateHistory();
    // main reads this after the loop: a run that ends with zero entries is counted as failed.
    ++g_statesEntered;
    std::string history;
    for (int s : seen) history += (history.empty() ? "" : " ") + std::to_string(s);
    const int state = root->getCurrentProgramState();
    say("program state %d (%s) entered: %s; history: %s", state, stateName(state),
        describeScreen(root->getCurLayer()).c_str(), history.c_str());
    if (!root->getCurLayer()) standInForScreen();
    return true;
}

// The preload list's groups that the preloader holds now, in the list's order.
std::string loadedGroups() {
    // An empty result means that there was no list or no preloader to ask, while "none" means that
    // the list was gone through and the preloader holds none of its groups.
    QfMap* list = PlistManager::sharedManager()->getPlistForResource(QfPreloadManager::kDefaultPreloadPlist);
    QfPreloadManager* preload = QfPreloadManager::sharedManager();
    std::string groups;
    if (!list || !preload) return groups;
    for (const auto& group : *list)
        if (preload->isKeyPreloaded(group.first)) groups += (groups.empty() ? "" : ", ") + group.first;
    return groups.empty() ? "none" : groups;
}

// What a loading screen's preload handed over: collected from the preloader's progress, told when it
// has finished (before the loading screen moves the program on).
class PreloadReport {
  public:
    // Runs once for each progress notification. One that carries no file name adds nothing, so
    // _files can be shorter than the preloader's own finished count, which finished() prints
    // beside it.
    void progress(QfNotification* n) {
        const std::string file = QfMapKit::getString(n->userInfo, QfPreloadManager::kFilenameKey, "");
        if (!file.empty()) _files.push_back(file);
    }
    // Checks the preload's result against the texture cache: each image name collected by
    // progress() is looked up there, and those not found are listed after "NOT cached:". Other
    // files are left out of the image counts. With 5 names, 3 of them images and 2 of these
    // cached, the line says "2 of 3 images".
    void finished() {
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
        say("loading: done, %d of %d files handed over, %d of %d images in the texture cache%s%s; groups "
            "loaded: %s",
            preload->getFinishedCount(), preload->getTotalCount(), cached, images,
            missing.empty() ? "" : "; NOT cached:", missing.c_str(), loadedGroups().c_str());
        // Emptied so that the next loading screen counts its own files and not those of the one
        // before.
        _files.clear();
    }

  private:
    std::vector<std::string> _files;
};

// Global because the observers registered in observeNotifications capture nothing, yet the
// progress and the finish notification have to work on the same list of files.
PreloadReport g_preloadReport;

// Returns a text such as "OK" at (512, 300), with the quotes, or an empty string for a missing or
// hidden button, which reportPopupShown takes as no button. A node's position is relative to its
// parent, so the parent converts it to world space; without a parent it is used as it stands.
std::string buttonText(QfUIButton* button) {
    if (!button || !button->isVisible()) return std::string();
    const engine::Vec2 at = button->getParent()
                                ? button->getParent()->convertToWorldSpace(button->getPosition())
                                : button->getPosition();
    char where[64];
    std::snprintf(where, sizeof where, " at (%.0f, %.0f)", at.x, at.y);
    return "\"" + button->getTitleForState(QfUIButton::State::Normal) + "\"" + where;
}

// The popup that has just shown is the top of the game's popup stack.
void reportPopupShown() {
    // Without a game root or with an empty stack, the popup cannot be one that the game pushed, so
    // it is told as the framework's. Otherwise the last element is the one on top. The common
    // message gets its title and its two buttons told; other popups are described through
    // gamesession.
    TbRootScene* root = gameRoot();
    if (!root || root->getPopupStack().empty()) {
        say("popup: a popup of the framework shows");
        return;
    }
    natru::Popup* popup = root->getPopupStack().back();
    auto* message = dynamic_cast<TbCommonPopupMenu*>(popup);
    if (!message) {
        const std::string buttons = gamesession::buttonsOf(popup->getMenuNode());
        say("popup: %s shows%s%s%s", className(popup).c_str(), buttons.empty() ? "" : ", buttons ",
            buttons.c_str(), gamesession::popupDetails(popup).c_str());
        return;
    }
    auto* title = dynamic_cast<QfLabel*>(QfNodeKit::getChildByName(message->getMenuNode(), "title", true));
    std::string buttons = buttonText(message->getButtonOne());
    const std::string two = buttonText(message->getButtonTwo());
    if (!two.empty()) buttons += (buttons.empty() ? "" : ", ") + two;
    say("popup: the common message \"%s\" shows, buttons %s", title ? title->getString().c_str() : "",
        buttons.empty() ? "none" : buttons.c_str());
}

// What the background hook did about the energy-full reminder, checked against the pending list.
void reportReminder() {
    // Has to run after qfglue::onPause, because the background hook that the pause runs is what
    // fills the last reminder. The three places that pause the activity call it right afterwards.
    auto* delegate = dynamic_cast<TbAppDelegate*>(CustomAppDelegate::sharedManager());
    if (!delegate) return;
    const TbAppDelegate::Reminder& reminder = delegate->getLastReminder();
    TbGameSaveManager* save = TbGameSaveManager::sharedManager();
    const std::string energy =
        std::to_string(save->getEnergy()) + " of " + std::to_string(save->getMaxEnergy());
    auto* pending = dynamic_cast<QfVector*>(QfMapKit::getObject(
        QfProfileManager::sharedSystemDict(), LocalNotification::kPendingNotificationListKey));
    // A missing list and an entry of another type both count as nothing waiting, which is what the
    // outcomes other than Scheduled expect.
    const size_t waiting = pending ? pending->size() : 0;
    // The delay is in seconds from now, so the clock is the local time at which the reminder would
    // fire: at 21:30 with a delay of 5400 s it reads 23:00. It is used in the messages for
    // Scheduled and Night.
    const std::time_t fire = std::time(nullptr) + static_cast<std::time_t>(reminder.delay);
    std::tm local{};
    localtime_r(&fire, &local);
    char clock[16];
    std::strftime(clock, sizeof clock, "%H:%M", &local);
    switch (reminder.outcome) {
        case TbAppDelegate::ReminderOutcome::Scheduled:
            say("energy reminder: energy %s, scheduled in %lld s (%s local time); %zu local notification%s "
                "pending",
                energy.c_str(), static_cast<long long>(reminder.delay), clock, waiting,
                waiting == 1 ? "" : "s");
            // The outcome is the delegate's word and the pending list is the evidence. After
            // scheduling, exactly one notification must wait; two would mean that an earlier one
            // was not cancelled.
            if (waiting != 1) fail("energy reminder: the pending list does not hold the one reminder");
            break;
        case TbAppDelegate::ReminderOutcome::Night:
            say("energy reminder: energy %s, none: it would come at %s local time, before 08:00",
                energy.c_str(), clock);
            break;
        case TbAppDelegate::ReminderOutcome::EnergyFull:
            say("energy reminder: none, the energy is full (%s)", energy.c_str());
            break;
        case TbAppDelegate::ReminderOutcome::Off:
            say("energy reminder: none, the player switched reminders off");
            break;
        case TbAppDelegate::ReminderOutcome::None:
            fail("energy reminder: the background hook did not run");
            // Returns before the check below: if the hook did not run, it did not cancel anything
            // either, and a second failure would have the same cause.
            return;
    }
    if (reminder.outcome != TbAppDelegate::ReminderOutcome::Scheduled && waiting != 0)
        fail("energy reminder: %zu local notification%s still pending after the cancel", waiting,
             waiting == 1 ? "" : "s");
}

// Adds nothing to Ref; its address is the handle under which the observers are registered, so that
// one removeAllObservers call can drop them together. It must outlive those registrations.
struct Observer : engine::Ref {};

// Registers two kinds of observers: plain ones that print the name of each notification in the
// table, and others that look into the notification or check what it claims. The end of a preload
// is in both groups, so it is printed by name and also makes PreloadReport compare the cache.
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
        TbRootScene::kTbQuitAppNotification,
    };
    QfNotificationCenter* center = QfNotificationCenter::sharedManager();
    for (const char* name : names)
        center->addObserver(
            observer, [name](QfNotification*) { say("notification: %s", name); }, name, nullptr);
    center->addObserver(
        observer, [](QfNotification* n) { g_preloadReport.progress(n); },
        QfPreloadManager::kPreloadProgressNotification, nullptr);
    center->addObserver(
        observer, [](QfNotification*) { g_preloadReport.finished(); },
        QfPreloadManager::kPreloadDidFinishNotification, nullptr);
    center->addObserver(
        observer,
        [](QfNotification* n) {
            // The banner's popup is no game popup: its own report tells it (app/host_events.cpp).
            if (!hostevents::isBannerPopup(QfMapKit::getInt(n->userInfo, PopupMenu::kPopupIDKey, -1)))
                reportPopupShown();
        },
        PopupMenu::kMenuDidShowNotification, nullptr);
    center->addObserver(
        observer, [](QfNotification*) { say("popup: hidden"); }, PopupMenu::kMenuDidHideNotification,
        nullptr);
    // The same handle goes to the other two modules, so what they register under it is removed
    // along with the observers above.
    gamesession::observe(observer);
    hostevents::observe(observer);
}

enum class Finger { Down, Move, Up };

// A finger on the surface at a design point.
void touch(Finger finger, float x, float y, intptr_t id = 0) {
    // Turns a design point into surface pixels: scaled, moved by the viewport's origin, and with y
    // flipped, since design y grows upwards and surface y downwards. On a surface 720 high with
    // the viewport at (0, 0) and a scale of 1.25, the point (100, 200) lands at (125, 470), as 720
    // - 250 = 470. The view undoes this when it takes the touch.
    engine::GLView* view = QfDirector::getInstance()->getOpenGLView();
    const engine::Rect port = view->getViewPortRect();
    const float sx = port.origin.x + x * view->getScaleX();
    const float sy = view->getFrameSize().height - (port.origin.y + y * view->getScaleY());
    switch (finger) {
        case Finger::Down:
            view->handleTouchesBegin(1, &id, &sx, &sy);
            break;
        case Finger::Move:
            view->handleTouchesMove(1, &id, &sx, &sy);
            break;
        case Finger::Up:
            view->handleTouchesEnd(1, &id, &sx, &sy);
            break;
    }
}

// Sends press and release at once, one after the other, without a frame between them. The events
// live on the stack, which suffices because dispatchEvent runs the listeners before it returns.
void key(engine::EventKeyboard::KeyCode code) {
    engine::EventKeyboard pressed(code, true);
    QfDirector::getInstance()->getEventDispatcher()->dispatchEvent(&pressed);
    engine::EventKeyboard released(code, false);
    QfDirector::getInstance()->getEventDispatcher()->dispatchEvent(&released);
}

// The chapter home comes with later work; on it the back key opens the quit confirmation (a common popup
// on show takes the key first). The host does that in its place.
void standInForBackKey() {
    TbRootScene* root = gameRoot();
    // With a layer on show, the real screen has had the key already through the dispatcher, and
    // acting here as well would answer it twice.
    if (!root || root->getCurLayer()) return;
    const int state = root->getCurrentProgramState();
    if (state != TbRootScene::kMainMenuState) return;
    // Tried before the confirmation is opened: it returns true when it closed a popup, and that
    // uses up the key. So a first back key opens the quit confirmation and a second one closes it.
    if (TbCommon::hideCommonPopup()) {
        say("host: in place of the %s screen, the back key closes the popup on show", stateName(state));
        return;
    }
    say("host: in place of the %s screen, the back key asks for the quit confirmation", stateName(state));
    TbCommon::showQuitGamePopup(root, "");
}

// "state N [CHAPTER [SCENE]]": what a screen that comes with later work would do to move the program on.
void requestState(const std::vector<std::string>& args) {
    TbRootScene* root = gameRoot();
    if (!root) return;
    const int state = std::atoi(args[0].c_str());
    QfMap* info = QfMap::create();
    std::string what;
    // The arguments build on each other: "state 5" passes an empty map, a second argument adds the
    // chapter to the map, and a third also prepares a round. "state 7 3 NAME" is told as ",
    // chapter 3, hidden-object scene NAME" when the design data has chapter 3.
    if (args.size() > 1) {
        info->insert("curChapterID", QfValue::create(args[1]));
        what = ", chapter " + args[1];
    }
    if (args.size() > 2) {
        // As the scene detail does before a round: the chapter's data loaded, the scene chosen, a normal
        // round with its automatic hints.
        const bool chapter =
            TbGameStateManager::sharedGameStateManager() &&
            TbGameStateManager::sharedGameStateManager()->getChapterDataWithChapterID(args[1]);
        // The scene goes to the round manager and not into the map, so these values must be set
        // before goToProgramState, which may build the screen that reads them.
        TbHiddenObjectManager* rounds = TbHiddenObjectManager::sharedManager();
        rounds->setChapterID(args[1]);
        rounds->setSceneName(args[2]);
        rounds->setIsTutorial(false);
        rounds->setShouldShowHints(true);
        what += std::string(chapter ? "" : " (NOT in the design data)") + ", hidden-object scene " + args[2];
    }
    // The old screen is left before the new state is asked for, and the request is told before it
    // is made, so that the report keeps cause and effect in order.
    gamesession::leaveScreen();
    say("host: in place of a screen that comes later, the host asks for program state %d (%s)%s", state,
        stateName(state), what.c_str());
    root->goToProgramState(state, info);
}

void answerDialog(int button) {
    QfAlertDialog* dialog = RootScene::sharedManager()->getQuitDialog();
    // Two different reasons end here and the message tells them apart: no quit dialog exists, or
    // one exists but without the Java layer there is nothing to show it and no class to send the
    // answer through.
    if (!dialog || !g_javaLayer) {
        say("host: no dialog on show: \"dialog %d\" does nothing%s", button,
            dialog ? " (without the Java layer nothing shows the quit dialog)" : "");
        return;
    }
    // Button 0 is OK, 1 is cancel and other numbers are the neutral one. An empty text means that
    // the dialog was made without that button, so a player could not press it and the answer is
    // refused.
    const std::string& text = button == 0   ? dialog->getOKBtnText()
                              : button == 1 ? dialog->getCancelBtnText()
                                            : dialog->getNeutralBtnText();
    if (text.empty()) {
        say("host: the quit dialog has no button %d: \"dialog %d\" does nothing", button, button);
        return;
    }
    say("host: the player answers the quit dialog with button %d (%s)", button, text.c_str());
    // The answer takes the way of a real click: through the Java handler, with the dialog's own
    // ID, instead of calling the game directly. That way the bridge from Java back to the library
    // is exercised too.
    if (!engine::JniHelper::callStaticVoidMethod(kDialogHandlerClass, "fireDismiss", "(II)V",
                                                 dialog->getAlertID(), button)) {
        fail("host: the Java layer did not take the answer to the quit dialog");
    }
}

// Every action the parser accepts has its line in kHostEvents (app/host_options.cpp); "move" and
// "release" (X Y [FINGER]) are the host's own, queued by a tap, a drag or a pinch. Returns false for "quit".
bool perform(const HostEvent& e, std::vector<HostEvent>* later) {
    // Follow-up events go into `later` and not straight into the pending list: main passes a
    // reference to an element of that list, and growing it here could leave `e` dangling. Times of
    // follow-ups count from e.at, the scripted time, not from the frame that happens to run the
    // event.
    const std::string& action = e.action;
    if (action == "tap") {
        const float x = std::strtof(e.args[0].c_str(), nullptr);
        const float y = std::strtof(e.args[1].c_str(), nullptr);
        say("host: tap at (%.0f, %.0f)", x, y);
        touch(Finger::Down, x, y);
        // The finger lifts 0.05 s later, which is three frames at 60 per second. Since `later` is
        // merged after the current batch of events, at least one frame runs between touch and
        // release even when the frame interval is longer than that.
        later->push_back(HostEvent{e.at + 0.05, "release", e.args, e.origin});
    } else if (action == "drag" || action == "hold") {
        const float x0 = std::strtof(e.args[0].c_str(), nullptr);
        const float y0 = std::strtof(e.args[1].c_str(), nullptr);
        const float x1 = std::strtof(e.args[2].c_str(), nullptr);
        const float y1 = std::strtof(e.args[3].c_str(), nullptr);
        const double hold = action == "hold" ? std::strtod(e.args[4].c_str(), nullptr) : 0.0;
        if (hold > 0) {
            say("host: drag from (%.0f, %.0f) to (%.0f, %.0f), held there %.2f s", x0, y0, x1, y1, hold);
        } else {
            say("host: drag from (%.0f, %.0f) to (%.0f, %.0f)", x0, y0, x1, y1);
        }
        touch(Finger::Down, x0, y0);
        // Steps of at most 8 points, one every 20 ms, as a finger moves; then it lifts where it ended (after
        // the hold).
        const float distance = std::hypot(x1 - x0, y1 - y0);
        // At least ten steps, so that a short drag is still seen as movement. A drag of 200 points
        // takes 25 steps of 8 points, ends after 0.5 s and lifts at 0.52 s; one of 40 points takes
        // ten steps of 4 points and lifts at 0.22 s. A hold is added to the lift's time.
        const int steps = std::max(10, static_cast<int>(std::ceil(distance / 8.0f)));
        for (int step = 1; step <= steps; ++step) {
            // Worked out from the step number and not added up, so the last step has t = 1 and
            // ends at the target point, where the release then lifts.
            const float t = static_cast<float>(step) / static_cast<float>(steps);
            later->push_back(
                HostEvent{e.at + 0.02 * step,
                          "move",
                          {std::to_string(x0 + (x1 - x0) * t), std::to_string(y0 + (y1 - y0) * t)},
                          e.origin});
        }
        later->push_back(
            HostEvent{e.at + 0.02 * (steps + 1) + hold, "release", {e.args[2], e.args[3]}, e.origin});
    } else if (action == "pinch") {
        const float x = std::strtof(e.args[0].c_str(), nullptr);
        const float y = std::strtof(e.args[1].c_str(), nullptr);
        const float from = std::strtof(e.args[2].c_str(), nullptr);
        const float to = std::strtof(e.args[3].c_str(), nullptr);
        say("host: two fingers at (%.0f, %.0f), %.0f apart, move to %.0f apart", x, y, from, to);
        // The left finger stays; the right one moves in four steps, then both lift, the right first.
        const float left = x - from / 2;
        // Fingers 1 and 2 here, while tap and drag use 0. The moves and releases queued below
        // carry the number as their third argument, so that each one reaches the finger that went
        // down.
        touch(Finger::Down, left, y, 1);
        touch(Finger::Down, x + from / 2, y, 2);
        for (int step = 1; step <= 4; ++step)
            later->push_back(HostEvent{e.at + 0.05 * step,
                                       "move",
                                       {std::to_string(left + from + (to - from) * step / 4), e.args[1], "2"},
                                       e.origin});
        // Both releases have the same time; the order in which they are queued decides, and main's
        // stable sort keeps it.
        later->push_back(
            HostEvent{e.at + 0.25, "release", {std::to_string(left + to), e.args[1], "2"}, e.origin});
        later->push_back(HostEvent{e.at + 0.25, "release", {std::to_string(left), e.args[1], "1"}, e.origin});
    } else if (action == "move" || action == "release") {
        // Without a third argument it is finger 0, the one that tap and drag put down.
        const intptr_t id = e.args.size() > 2 ? std::atoi(e.args[2].c_str()) : 0;
        touch(action == "move" ? Finger::Move : Finger::Up, std::strtof(e.args[0].c_str(), nullptr),
              std::strtof(e.args[1].c_str(), nullptr), id);
    } else if (action == "key") {
        say("host: %s key", e.args[0].c_str());
        const bool back = e.args[0] == "back";
        key(back ? engine::EventKeyboard::KeyCode::KEY_BACK : engine::EventKeyboard::KeyCode::KEY_MENU);
        if (back) standInForBackKey();
    } else if (action == "state") {
        requestState(e.args);
    } else if (action == "background") {
        say("host: the activity pauses (the application goes to the background)");
        qfglue::onPause();
        reportReminder();
    } else if (action == "foreground") {
        say("host: the activity resumes (the application returns to the foreground)");
        qfglue::onResume();
    } else if (action == "renderer") {
        engine::GLView* view = QfDirector::getInstance()->getOpenGLView();
        // Counted before the restart, so the number is that of the listeners waiting for the event
        // when the renderer starts again. The surface keeps its size, which is why the view's own
        // frame size is passed back in.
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
    } else if (action == "events") {
        hostevents::check();
    } else if (gamesession::perform(action, e.args)) {
    } else if (action == "quit") {
        say("host: the run ends");
        return false;
    } else {
        // Reached when neither the branches above nor gamesession::perform took the action. It is
        // told without counting as a failure, and the run goes on, since just "quit" returns
        // false.
        say("host: %s: the host has no handling for \"%s\"", e.origin.c_str(), action.c_str());
    }
    return true;
}

// An empty result stands for a missing asset, an empty one and one that could not be read whole.
// The asset is closed on each path that opened it.
std::vector<char> readAsset(const char* name) {
    std::vector<char> bytes;
    AAssetManager* assets = ndk::AssetManager::get();
    AAsset* asset = assets ? AAssetManager_open(assets, name, AASSET_MODE_BUFFER) : nullptr;
    if (!asset) return bytes;
    const off_t length = AAsset_getLength(asset);
    if (length > 0) {
        bytes.resize(static_cast<size_t>(length));
        // A short read is thrown away whole, so that a caller does not compare or use half a file.
        if (AAsset_read(asset, bytes.data(), bytes.size()) != static_cast<int>(bytes.size())) bytes.clear();
    }
    AAsset_close(asset);
    return bytes;
}

// A file that cannot be opened gives an empty vector, the same as an empty file; the caller has to
// rule out an empty expectation first, as reportStartUp does.
std::vector<char> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// On a phone the Java runtime exists before the library loads; here the host starts it.
void startJavaLayer(const HostOptions& options, const std::string& crashFolder) {
    // Leaving the layer out on request is told without a failure. Each other early return goes
    // through fail(), which makes main stop after the start-up report. g_javaLayer turns true at
    // the very end, once the JVM runs, both classes are found and the library is published.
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
    // The && above stops at a failed first lookup, so each reference is tested before it is
    // deleted. They are deleted by hand because local references made on a native thread are not
    // released by returning to Java.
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

// Compares the places and not the spelling: links and dot parts are resolved, so "data/./x" and
// "data/x" are equal. The weak form also accepts a path whose last parts do not exist yet.
bool samePath(const std::string& a, const std::string& b) {
    std::error_code ec;
    return fs::weakly_canonical(a, ec) == fs::weakly_canonical(b, ec);
}

// saveFound has to be taken before the library starts, since the store may have made the file by
// the time this runs. Problems reported with fail() raise the count that main tests right after
// the call; those told with say() let the session go on.
void reportStartUp(const std::string& savePath, bool saveFound) {
    QfProfileManager* store = QfProfileManager::sharedManager();
    if (!store->isOpen()) {
        fail(
            "start-up: the profile store is NOT open (%s): the save cannot be read or kept (the log says "
            "why)",
            savePath.c_str());
    } else if (saveFound && samePath(store->getDatabasePath(), savePath)) {
        std::string player;
        // A store can be open without a current profile; the player's figures are then left out of
        // the line.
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
    // Tested before the comparison: readFile gives an empty vector for a missing copy, which would
    // equal an empty shipped bundle and be told as copied with 0 bytes.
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

    // The library's own classes, as its delegate registered them.
    engine::Ref* delegate = CustomAppDelegate::sharedManager();
    // Held as plain Ref pointers so that className and the casts below look at the real objects.
    // All three must be the game's own classes; a single framework class among them fails the
    // start-up, and the message names all three either way.
    engine::Ref* root = RootScene::sharedManager();
    engine::Ref* player = GameStateManager::sharedManager();
    const bool game = dynamic_cast<TbAppDelegate*>(delegate) && dynamic_cast<TbRootScene*>(root) &&
                      dynamic_cast<TbGameStateManager*>(player);
    const std::string classes =
        className(delegate) + ", root scene " + className(root) + " and player state " + className(player);
    if (game) {
        say("start-up: the game runs on its delegate %s", classes.c_str());
    } else {
        fail("start-up: the game does not run on its own classes: delegate %s", classes.c_str());
    }
}

void reportCommitted() {
    QfProfileManager* store = QfProfileManager::sharedManager();
    std::printf("\nWhat was committed, and where:\n");
    if (!store->isOpen()) {
        std::printf("  nothing: the profile store is not open\n");
        fail("the session's changes were not committed: the profile store is not open");
        return;
    }
    // Committed first and reported from the live objects afterwards. A failed commit is counted,
    // yet the values are still printed, which shows what the session held in memory.
    const bool committed = store->commitNow();
    std::printf("  profile store %s: %s\n", store->getDatabasePath().c_str(),
                committed ? "committed" : "NOT committed (the log says why)");
    if (!committed) fail("the commit of the profile store failed");
    if (QfSysProfile* sys = store->getSystemProfile()) {
        QfMap* dict = sys->dict();
        std::vector<std::string> keys = dict->keys();
        // Sorted so that the listings of two runs can be compared line by line.
        std::sort(keys.begin(), keys.end());
        std::printf("  system profile:\n");
        for (const std::string& k : keys) {
            std::string v = QfMapKit::getString(dict, k);
            // Keeps the line short: a value of 61 bytes or more becomes its first 57 and three
            // dots, 60 in all, while one of exactly 60 is printed whole.
            if (v.size() > 60) v = v.substr(0, 57) + "...";
            std::printf("    %s = %s\n", k.c_str(), v.c_str());
        }
    }
    if (QfProfile* profile = store->getCurrentProfile()) {
        GameStateManager* game = GameStateManager::sharedManager();
        std::printf("  player profile %d: level %d, energy %d, money %d\n", profile->getIndex(),
                    game->getLevel(), game->getEnergy(), game->getMoney());
        TbGameSaveManager* save = TbGameSaveManager::sharedManager();
        std::printf("  game save: level %d, experience %d, energy %d of %d, game points %d\n",
                    save->getPlayerLevel(), save->getPlayerExp(), save->getEnergy(), save->getMaxEnergy(),
                    save->getGamePoint());
        std::printf("  progress: %s\n", gamesession::progressSummary().c_str());
    }
}

void reportSound(const HostOptions& options, SessionSound* sound) {
    std::string error;
    // finish comes first, and the figures below are read from the ended recording. Its error is
    // counted as a failure without cutting the report short.
    if (!sound->finish(&error)) fail("%s", error.c_str());
    const double rendered = sound->renderedSeconds();
    // Silence counts as well as rendered sound: in a fast run the device may have been stopped for
    // a while, and that time is filled with silence. Both at zero means that there was no output
    // at all.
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
    // An existing log is emptied. The mode lets the owner write and others read, as far as the
    // umask allows.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        complain("cannot write the log %s: %s", path.c_str(), std::strerror(errno));
        return false;
    }
    // The terminal's descriptor is copied before dup2 below puts the log over number 2; the other
    // way round it would be lost. The lower bound of 3 keeps the copy off the three standard
    // numbers.
    const int terminal = ::fcntl(2, F_DUPFD_CLOEXEC, 3);
    std::FILE* err = terminal >= 0 ? ::fdopen(terminal, "w") : nullptr;
    if (!err || ::dup2(fd, 2) < 0) {
        complain("cannot send the log to %s: %s", path.c_str(), std::strerror(errno));
        ::close(fd);
        return false;
    }
    ::close(fd);
    // Unbuffered, as stderr is, so that an error shows at once. g_err is switched after all steps
    // have worked, so a failure above is still reported on the original stderr.
    std::setvbuf(err, nullptr, _IONBF, 0);
    g_err = err;
    return true;
}

// A data folder of the user's is made when missing; anything else in its place is an error.
bool prepareDataFolder(const std::string& path) {
    // The calls with an error code do not throw. Missing parent folders are made too. A file in
    // the folder's place is told apart from a folder that cannot be made, because the player has
    // to do something different in each case.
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

// The exit code tells the kinds of ending apart: 2 when options, folders, the log, the save or the
// sound keep the host from setting up, 1 when the start-up or the session has failures, 0 for
// --help and for a run without failures.
int main(int argc, char** argv) {
    HostOptions options;
    std::string error;
    if (!parseHostOptions(std::vector<std::string>(argv + 1, argv + argc), &options, &error)) {
        complain("%s", error.c_str());
        return 2;
    }
    // Answered before anything is made or opened, so asking for help leaves no data folder behind.
    if (options.help) {
        std::fputs(hostHelpText().c_str(), stdout);
        return 0;
    }
    // The folder comes before the log, so a log inside a new data folder can be opened, and the
    // log comes before the JVM, so what the JVM writes to stderr already goes there.
    if (!prepareDataFolder(options.data)) return 2;
    if (!options.log.empty() && !openLog(options.log)) return 2;
    std::error_code ec;
    // Made absolute first: "run.log" alone has an empty parent, and the JVM's error file would
    // then be sent to the root folder. As an absolute path its parent is the current folder.
    const std::string crashFolder = options.log.empty()
                                        ? fs::temp_directory_path(ec).string()
                                        : fs::absolute(options.log, ec).parent_path().string();
    const std::string savePath = options.data + "/" + QfProfileManager::kDatabaseName;
    if (!options.save.empty()) {
        std::string replaced;
        if (!installSave(options.save, savePath, &replaced, &error)) {
            complain("%s", error.c_str());
            return 2;
        }
        say("host: the run starts from the save %s, copied to %s%s", options.save.c_str(), savePath.c_str(),
            replaced.empty() ? "" : (" (the save that was there is kept as " + replaced + ")").c_str());
    }
    // Asked after installSave, so a save put there counts as found, and before the library loads,
    // so a file that the store makes itself does not.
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

    say("host: the native library loads");
    qfglue::onLibraryLoaded();
    // The slash at the end makes paths built by appending a name land inside the folder, the same
    // place that savePath was built for above.
    QfFileUtils::getInstance()->setWritablePath(options.data + "/");
    GameApplication::sharedApplication()->initGLContextAttrs();
    Observer observer;
    // Registered before the renderer starts, so that notifications posted during the launch are
    // told too.
    observeNotifications(&observer);
    say("host: the renderer starts on a %dx%d surface", options.width, options.height);
    qfglue::onRendererStarted(options.width, options.height);
    // The check that follows counts all failures so far, those of the Java layer included, so one
    // run reports them together before it stops.
    reportStartUp(savePath, saveFound);
    if (hostlog::failures() > 0) {
        complain("start-up failed (%d problem%s, marked FAILED above): the session does not run",
                 hostlog::failures(), hostlog::failures() == 1 ? "" : "s");
        return 1;
    }
    if (!options.eventServer.empty() &&
        !hostevents::startServer(options.eventServer, options.data, g_javaLayer)) {
        complain("the event server could not start (marked FAILED above): the session does not run");
        return 1;
    }

    engine::Director* director = QfDirector::getInstance();
    const double dt = director->getAnimationInterval();
    // A working copy that grows as events queue their follow-ups. `next` is the first event not
    // yet performed: what lies before it is done, what lies from it on is sorted by time.
    std::vector<HostEvent> pending = options.events;
    size_t next = 0;
    // Taken after the start-up, so that its duration does not count as session time in a real-time
    // run.
    const auto startTime = std::chrono::steady_clock::now();
    bool running = true;
    bool stopReached = false;
    // Frames start at multiples of dt; the last scripted moments before the end get one more frame.
    auto due = [&] { return next < pending.size() && pending[next].at < options.seconds; };
    while (running && (hostlog::now() < options.seconds || due())) {
        std::vector<HostEvent> later;
        // Events come before the frame, so the frame already shows their effect. More than one may
        // fall due in a pass, and "quit" stops the batch at once, leaving the rest unperformed.
        while (running && next < pending.size() && pending[next].at <= hostlog::now()) {
            if (!perform(pending[next++], &later)) running = false;
        }
        if (!running) break;
        if (!later.empty()) {
            // Inserted in front of the waiting events and then sorted stably, so at equal times a
            // follow-up comes before a scripted event: a finger lifts before the next tap puts it
            // down again. Just the part from `next` on is sorted; the performed events must stay
            // in front of it.
            pending.insert(pending.begin() + static_cast<long>(next), later.begin(), later.end());
            std::stable_sort(pending.begin() + static_cast<long>(next), pending.end(),
                             [](const HostEvent& a, const HostEvent& b) { return a.at < b.at; });
        }
        // Tested before the frame, so a director that ended during the last frame or by an event
        // of this pass is not run again.
        if (director->isEnded()) {
            // No lifecycle callback runs for the quit itself; the activity that finishes is paused first.
            say("host: the game ended its director: the activity finishes, and Android pauses it first");
            qfglue::onPause();
            reportReminder();
            break;
        }
        const auto frameStart = std::chrono::steady_clock::now();
        director->runFrame(static_cast<float>(dt));
        // Called once a frame with its answer kept, because asking again would compare the history
        // with itself and say that nothing was entered.
        const bool entered = watchProgramStates();
        gamesession::watch();
        hostevents::watch();
        // Holds a state in the frame that entered it and 0 in the others, so --stop-at reacts to
        // the entry and not to the time spent on the screen.
        const int state = entered && gameRoot() ? gameRoot()->getCurrentProgramState() : 0;
        if (std::find(options.stopStates.begin(), options.stopStates.end(), state) !=
            options.stopStates.end()) {
            say("host: program state %d (%s) reached (--stop-at %s): the activity finishes as on quit, and "
                "Android pauses it first",
                state, stateName(state), options.stopAt.c_str());
            stopReached = true;
            qfglue::onPause();
            reportReminder();
            break;
        }
        // The session clock moves by one interval a frame, however long the frame really took, so
        // scripted events meet the same frame on a slow machine as on a fast one.
        hostlog::now() += dt;
        if (options.fast) {
            // Without real time to drive the audio, the sound is rendered up to the session clock
            // after each frame.
            sound.advanceTo(hostlog::now());
            // Fast mode skips idle time, not the workers' share of it: while assets load (or events and
            // their pictures come), each frame gives them a phone's frame interval, so loading takes the
            // session time it takes on a phone (else the session outruns it and the title comes late, later
            // the busier the machine).
            if (QfPreloadManager::sharedManager()->isPreloading() || hostevents::busy()) {
                std::this_thread::sleep_until(frameStart + std::chrono::duration<double>(dt));
            } else {
                // A short rest between frames that gives the other threads a turn.
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        } else {
            // Waits for a moment counted from the start and not from this frame, so delays do not
            // add up: after a slow frame the target has already passed, the wait returns at once,
            // and the frames catch up.
            std::this_thread::sleep_until(startTime + std::chrono::duration<double>(hostlog::now()));
        }
    }
    if (g_statesEntered == 0)
        fail("the game entered no program state within the run (%.2f s)", hostlog::now());
    // A stop that was asked for and missed makes the run fail, so a script that relies on reaching
    // a screen can trust the exit code.
    if (!options.stopStates.empty() && !stopReached)
        fail("host: --stop-at %s: not reached within the run (%.2f s)", options.stopAt.c_str(),
             hostlog::now());

    // The way out is the same for the end of time, a quit and a stop: sound, then the commit and
    // its report. Failures found in these steps still reach the final count below.
    reportSound(options, &sound);
    reportCommitted();
    hostevents::stop();
    // The observer lives in this function, so its registrations have to go before it does.
    QfNotificationCenter::sharedManager()->removeAllObservers(&observer);
    if (hostlog::failures() > 0) {
        complain("the session failed (%d problem%s, marked FAILED above)", hostlog::failures(),
                 hostlog::failures() == 1 ? "" : "s");
        return 1;
    }
    return 0;
}
