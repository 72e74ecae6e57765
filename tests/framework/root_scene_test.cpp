// The root scene as the game runs it: the running scene of the real director, a real profile store in a
// temporary folder, the game's rules substituted through the class registry, the trusted clock driven
// through its test sources, texts read through the resource lookup, and frames run one by one.
#include "framework/RootScene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <typeinfo>
#include <vector>

#include "engine/director.h"
#include "engine/event_dispatcher.h"
#include "engine/event_keyboard.h"
#include "engine/event_listener_keyboard.h"
#include "engine/file_utils.h"
#include "engine/image.h"
#include "engine/jni_helper.h"
#include "engine/scheduler.h"
#include "engine/texture_cache.h"
#include "foundation/Localization.h"
#include "foundation/PlistManager.h"
#include "foundation/QfAFile.h"
#include "foundation/QfDirector.h"
#include "foundation/QfFileUtils.h"
#include "foundation/QfGLView.h"
#include "foundation/QfMapKit.h"
#include "foundation/QfNotificationCenter.h"
#include "foundation/QfValue.h"
#include "framework/GameStateManager.h"
#include "framework/LoadingLayer.h"
#include "framework/QfPreloadManager.h"
#include "framework/QfProfileManager.h"
#include "framework/RealtimeClock.h"
#include "framework/StandardLayer.h"
#include "ndk/asset_manager.h"
#include "net/PackageManager.h"
#include "platform/QfAlertDialog.h"
#include "profile_test_support.h"
#include "support/image_fixtures.h"
#include "support/jvm.h"
#include "support/shared_state.h"
#include "support/touch_injector.h"
#include "toolkit/ui/QfTouchDispatcher.h"

namespace {

// The fixed time step that frames() passes to the director, so elapsed game time can be worked out
// from a frame count.
constexpr float kFrame = 1.0f / 60.0f;
// These three numbers steer TestRoot's layer factory: 99 yields no layer, 2 a loading layer and 50
// the base class's own layer. Other states get a StateLayer, so a test that wants an ordinary
// screen must avoid these three.
constexpr int kNoLayerState = 99;
constexpr int kLoadingState = 2;
constexpr int kBareState = 50;

using Log = std::vector<std::string>;

std::vector<unsigned char> bytes(const std::string& text) {
    return std::vector<unsigned char>(text.begin(), text.end());
}

// The content goes inside a single top-level dict and is not escaped, so callers must pass
// well-formed plist XML made of key and value pairs.
std::string plist(const std::string& content) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" + content +
           "</dict></plist>";
}

// A screen of one state: writes its hooks into the scene's log, hears touches anywhere on it, and can
// hold its quit (as an exit animation would) until the test lets it finish.
class StateLayer : public StandardLayer {
  public:
    // The label, log and quit mode are set before initWithUserInfo() runs, so hooks find them
    // ready. The returned layer is autoreleased: it must be added to a parent before the pool
    // drains, or it is gone. A failed init is reported with EXPECT_TRUE because gtest's fatal
    // assertions cannot be used in a function that returns a value.
    static StateLayer* make(int state, Log* log, bool holdQuit) {
        auto* layer = new StateLayer();
        layer->_label = std::to_string(state);
        layer->_log = log;
        layer->_holdQuit = holdQuit;
        EXPECT_TRUE(layer->initWithUserInfo(nullptr));
        layer->autorelease();
        return layer;
    }

    // Touches are observed from the moment the layer enters a running scene. A "touched" line in
    // the log therefore proves that the dispatcher let the touch through, and its absence that
    // dispatch was blocked.
    void onEnter() override {
        StandardLayer::onEnter();
        QfTouchDispatcher::sharedManager()->addRawTouchObserver(
            this,
            [this](engine::Touch*, engine::Event*) {
                _log->push_back(_label + " touched");
                return true;
            },
            nullptr, nullptr, nullptr);
    }
    void layerWillAppear(bool) override { _log->push_back(_label + " willAppear"); }
    // The line is written before the base runs, so whatever the base sets off is logged after it.
    void layerDidAppear(bool animated) override {
        _log->push_back(_label + " didAppear");
        StandardLayer::layerDidAppear(animated);
    }
    void layerWillDisappear(bool animated) override {
        _log->push_back(_label + " willDisappear");
        StandardLayer::layerWillDisappear(animated);
    }
    // Without a hold the base finishes the quit by itself. With a hold the layer still announces
    // its disappearance, but layerDidQuitProgramState() is not called, so the scene stays in its
    // first step until finishQuit(). The map is remembered without a retain, so somebody else has
    // to keep it alive until then.
    void layerWillQuitProgramState(int state, QfMap* userInfo) override {
        if (!_holdQuit) {
            StandardLayer::layerWillQuitProgramState(state, userInfo);
            return;
        }
        layerWillDisappear(false);
        _heldState = state;
        _heldInfo = userInfo;
    }
    // Reports the held quit with the arguments it arrived with. Call it after a held
    // layerWillQuitProgramState(); before that it would report state 0 and no user info.
    void finishQuit() { layerDidQuitProgramState(_heldState, _heldInfo); }
    void handleKeyBackClicked() override { _log->push_back(_label + " back"); }
    void handleKeyMenuClicked() override { _log->push_back(_label + " menu"); }

  private:
    std::string _label;
    Log* _log = nullptr;
    bool _holdQuit = false;
    int _heldState = 0;
    QfMap* _heldInfo = nullptr;
};

// Adds just a factory to LoadingLayer, so state 2 runs the real loading behaviour and the root
// scene recognises it as a loading layer.
class TestLoadingLayer : public LoadingLayer {
  public:
    static TestLoadingLayer* make() {
        auto* layer = new TestLoadingLayer();
        EXPECT_TRUE(layer->initWithUserInfo(nullptr));
        layer->autorelease();
        return layer;
    }
};

// The game's root scene as far as these tests need it: one StateLayer per state, a loading layer for
// state 2, no layer for state 99.
class TestRoot : public RootScene {
  public:
    static TestRoot* createInstance() { return qfCreateInstance<TestRoot>(); }

    // The state is recorded before a layer is chosen, so a state that yields no layer still
    // appears in `built`. The layers receive a pointer to this scene's `log`, which means the
    // scene has to outlive them.
    StandardLayer* createLayerForProgramState(int state, QfMap* userInfo) override {
        built.push_back(state);
        if (state == kNoLayerState) return nullptr;
        if (state == kLoadingState) return TestLoadingLayer::make();
        if (state == kBareState) return RootScene::createLayerForProgramState(state, userInfo);
        return StateLayer::make(state, &log, holdQuit);
    }

    // States in the order the factory was asked for them. A state that was requested but replaced
    // before its enter step does not show up here.
    std::vector<int> built;
    Log log;
    // Read when a StateLayer is built, so a change affects layers made afterwards and not the one
    // on show.
    bool holdQuit = false;
};

// The game's energy rules: two minutes a unit.
class GameRules : public GameStateManager {
  public:
    static GameRules* createInstance() { return qfCreateInstance<GameRules>(); }
    // In seconds. A start recorded 250 seconds ago is worth two units, with 10 seconds left over.
    double getEnergyRecoverInterval() override { return 120.0; }
    // A new player's bar holds five.
    int getMaxEnergy() override {
        // A stored maximum takes precedence: after setMaxEnergy(7) this returns 7, while a profile
        // with nothing stored gives 0 here and falls back to 5.
        const int stored = GameStateManager::getMaxEnergy();
        return stored > 0 ? stored : 5;
    }
};

// Counts calls of the login handler. SetUp() zeroes it before the first boot, so a test can tell
// that this boot logged in exactly once.
int g_logins = 0;

// Plays the part of the game's process. bootUp() and shutDown() build and destroy the singletons,
// while the `saves` folder and the two clock values belong to the fixture and survive a restart,
// which lets one test run several sessions on the same profile store.
class RootSceneTest : public qftest::SharedStateTest {
  protected:
    // Assets, class substitutions, the login handler and the clock sources are in place before
    // bootUp(), because starting the root scene already makes a profile, fills its energy and logs
    // in.
    void SetUp() override {
        SharedStateTest::SetUp();
        g_logins = 0;
        assets.write("Languages.plist",
                     bytes(plist("<key>version</key><integer>2</integer><key>default</key><string>en</string>"
                                 "<key>languages</key><dict><key>en</key><dict><key>resource</key>"
                                 "<string>strings_en.plist</string></dict></dict>")));
        // The quit dialog's four texts. The dialog tests compare against these exact strings,
        // which shows that the texts came through the resource lookup and not from the code.
        assets.write("strings_en.plist",
                     bytes(plist("<key>QUITAPP_DIALOG_TITLE</key><string>Quit?</string>"
                                 "<key>QUITAPP_DIALOG_MSG</key><string>Leave Egypt?</string>"
                                 "<key>YES_BTN</key><string>Yes</string>"
                                 "<key>NO_BTN</key><string>No</string>")));
        ASSERT_TRUE(ndk::AssetManager::setRoot(assets.path()));
        // Has to precede the first RootScene::sharedManager() call. bootUp() casts the shared
        // scene to TestRoot and fails there if the substitution did not take effect.
        AutoClassManager::sharedManager()->registerAutoClass(
            "RootScene", []() -> engine::Ref* { return TestRoot::createInstance(); });
        AutoClassManager::sharedManager()->registerAutoClass(
            "GameStateManager", []() -> engine::Ref* { return GameRules::createInstance(); });
        RootScene::setServerLoginHandler([] { ++g_logins; });
        // The sources read the fixture's fields at the time of the call, so a test moves time by
        // changing `boot` and `device`. Running frames does not change them.
        RealtimeClock::setSecondsSinceBootSource([this] { return boot; });
        RealtimeClock::setNetworkTimeSource([this] { return device; });
        RealtimeClock::setSystemTimeSource([this] { return device; });
        // An empty request keeps the clock from reaching for the network during a test.
        RealtimeClock::setNetworkTimeRequest([] {});
        bootUp();
    }
    // The scene goes first and gives up its references to user info maps; the fixture then drops
    // the one reference per map that it has held since `new`.
    void TearDown() override {
        shutDown();
        for (QfMap* map : maps) map->release();
        SharedStateTest::TearDown();
    }

    std::string dbPath() const { return saves.path() + "/profile.sqlite"; }

    // A process starting: files, director, store, then the root scene run as the engine's scene.
    void bootUp() {
        // The asserts in this function leave bootUp() alone, not the test that called it, so a
        // failed boot can be followed by further failures in the test body.
        ASSERT_NE(QfFileUtils::getInstance(), nullptr);
        engine::FileUtils::getInstance()->setWritablePath(saves.path() + "/");
        director = QfDirector::getInstance();
        director->setOpenGLView(QfGLView::createWithRect("game", engine::Rect(0, 0, 480, 320)));
        // The store is opened before the root scene exists, because the scene's start reads the
        // last session's quit flag from it and writes its own.
        ASSERT_TRUE(QfProfileManager::sharedManager()->_open(dbPath()));
        root = dynamic_cast<TestRoot*>(RootScene::sharedManager());
        ASSERT_NE(root, nullptr);
        director->runWithScene(root);
    }
    // The process ending without the background hook (nothing more is committed).
    void shutDown() {
        // The scheduler belongs to the director, so it is fetched and cleared of the two
        // singletons before the director is destroyed.
        engine::Scheduler* scheduler = director->getScheduler();
        // The hasInstance() check keeps the teardown from asking for a preload manager that was
        // not created in this session.
        if (QfPreloadManager::hasInstance()) scheduler->unscheduleUpdate(QfPreloadManager::sharedManager());
        scheduler->unscheduleUpdate(QfNotificationCenter::sharedManager());
        RootScene::releaseManager();
        root = nullptr;
        // Drains what the scene left autoreleased while the director is still there; the later
        // drains do the same for the director and the managers.
        pool.clear();
        engine::Director::destroyInstance();
        director = nullptr;
        QfTouchDispatcher::releaseManager();
        QfPreloadManager::releaseManager();
        GameStateManager::releaseManager();
        RealtimeClock::releaseManager();
        QfProfileManager::releaseManager();
        Localization::releaseManager();
        PlistManager::releaseManager();
        PackageManager::releaseManager();
        QfAFile::releaseManager();
        pool.clear();
        // Goes after the other managers and a second drain, so objects destroyed by those steps
        // still find the notification centre.
        QfNotificationCenter::releaseManager();
        engine::FileUtils::destroyInstance();
        pool.clear();
    }
    // A map the test holds for its whole run (frames drain what is autoreleased).
    QfMap* ownedMap() {
        // `new` gives the map a count of one, and that reference stays with the fixture. A count
        // of 1 in a test therefore means that nobody else holds the map, and 2 that one other
        // owner does.
        maps.push_back(new QfMap());
        return maps.back();
    }
    // Pointers taken before this call, `root` and layers included, are dead afterwards; bootUp()
    // fills in `root` and `director` anew. The profile file is the same, so the new session sees
    // what the old one committed.
    void restart() {
        shutDown();
        bootUp();
    }

    void frames(int count) {
        for (int i = 0; i < count; ++i) director->runFrame(kFrame);
    }
    // A request and the two frames of its two steps.
    void enter(int state, QfMap* userInfo = nullptr) {
        // Two frames suffice when the outgoing screen ends its quit in the first one. When a held
        // StateLayer is leaving, this returns with the old state still current.
        root->goToProgramState(state, userInfo);
        frames(2);
    }
    // Swapping empties the log in place, so the pointers held by living layers stay valid and the
    // next take() returns just what came later.
    Log take() {
        Log taken;
        taken.swap(root->log);
        return taken;
    }
    // Null between the two steps of a change, and also when the current layer is a loading layer
    // or the base's bare one.
    StateLayer* current() { return dynamic_cast<StateLayer*>(root->getCurLayer()); }
    // Compares addresses among the scene's direct children and does not dereference the node, so
    // it can be asked about a layer that has already been destroyed.
    bool onScene(engine::Node* node) {
        for (engine::Node* child : root->getChildren())
            if (child == node) return true;
        return false;
    }
    // The event is dispatched synchronously, so the handlers have run when this returns and no
    // frame is needed before reading the log.
    void pressKey(engine::EventKeyboard::KeyCode code) {
        engine::EventKeyboard event(code, true);
        director->getEventDispatcher()->dispatchEvent(&event);
    }
    // Taps the centre of the 480 by 320 view that bootUp() sets up.
    void tap() {
        TouchInjector touches(false);
        const engine::Vec2 point = TouchInjector::toScreen(engine::Vec2(240, 160));
        touches.tap(point.x, point.y);
    }
    // Taken from the trusted clock itself, so recovery times computed in a test share the time
    // base of the code under test.
    double now() { return RealtimeClock::sharedManager()->getRealTime(); }
    GameStateManager* player() { return GameStateManager::sharedManager(); }
    // The stored system dictionary's value under the key, read through a second connection.
    std::string storedSafeQuit() {
        // A separate connection sees committed data alone, which is how the tests tell a stored
        // flag from one that exists just in memory.
        profiletest::RawDb raw(dbPath());
        QfMap* stored = raw.storedDict(profiletest::sysTable(), 1);
        if (!stored) return "no row";
        auto* value = dynamic_cast<QfValue*>(stored->at(RootScene::kSafeQuitKey));
        // Each way of not being a boolean gets its own text, so a failed comparison says whether
        // the row, the key or the type was wrong. The text is built before `stored`, which the
        // caller of storedDict() owns, is released.
        std::string text = !value ? "missing"
                           : value->value().getType() == engine::Value::Type::BOOLEAN
                               ? (value->value().asBool() ? "true" : "false")
                               : "other";
        stored->release();
        return text;
    }

    qftest::TempDir assets;
    qftest::TempDir saves;
    engine::Director* director = nullptr;
    TestRoot* root = nullptr;
    std::vector<QfMap*> maps;
    // Serves as both network and system time. Tests that let time pass must add the same amount to
    // `boot`, so that the sources keep agreeing.
    double device = 1700000000.0;
    double boot = 5000.0;
};

TEST_F(RootSceneTest, InitialisationPreparesTheSessionAndTheFrameSchedule) {
    EXPECT_STREQ(RootScene::getClassName(), "RootScene");
    EXPECT_EQ(director->getRunningScene(), root);
    // A first run: a profile was made and starts with full energy.
    EXPECT_NE(QfProfileManager::sharedManager()->getCurrentProfile(), nullptr);
    // Nothing is stored yet, so the maximum of 5 is the fallback in GameRules.
    EXPECT_EQ(player()->getEnergy(), 5);
    EXPECT_EQ(g_logins, 1);

    engine::Scheduler* scheduler = director->getScheduler();
    EXPECT_TRUE(scheduler->isUpdateScheduled(root));
    EXPECT_TRUE(scheduler->isUpdateScheduled(QfPreloadManager::sharedManager()));
    EXPECT_TRUE(scheduler->isUpdateScheduled(QfNotificationCenter::sharedManager()));
    EXPECT_EQ(root->getKeyboardListener()->getFixedPriority(), -1);

    // The notification centre drains other threads' notifications once a frame.
    int heard = 0;
    engine::Ref* observer = engine::Node::create();
    QfNotificationCenter::sharedManager()->addObserver(
        observer, [&](QfNotification*) { ++heard; }, "Elsewhere", nullptr);
    // Posting from the main thread queues the notification too: the count stays 0 until the next
    // frame drains the queue.
    QfNotificationCenter::sharedManager()->postNotificationToMainThread("Elsewhere", nullptr, nullptr);
    EXPECT_EQ(heard, 0);
    frames(1);
    EXPECT_EQ(heard, 1);
    QfNotificationCenter::sharedManager()->removeAllObservers(observer);

    frames(3);
    // One frame above and three here: game time is the sum of the frame steps since the boot,
    // which itself runs no frame.
    EXPECT_DOUBLE_EQ(root->getGameTime(), 4.0 * kFrame);
    EXPECT_EQ(root->getCurrentProgramState(), 0);
    EXPECT_EQ(root->getCurLayer(), nullptr);
}

TEST_F(RootSceneTest, TheSafeQuitFlagIsCommittedToTheProfileStore) {
    // A first session found no flag: it counts as a clean end.
    EXPECT_FALSE(root->isUnsafeQuitSession());
    // The session stores "false" for itself as soon as it starts. If the process dies from here
    // on, that value is what the next session finds.
    EXPECT_EQ(storedSafeQuit(), "false");
    EXPECT_FALSE(root->isSafeQuit());

    // Killed without the background hook: the next session knows.
    restart();
    EXPECT_TRUE(root->isUnsafeQuitSession());
    root->clearUnsafeQuitSession();
    EXPECT_FALSE(root->isUnsafeQuitSession());

    // The background hook's way: stored and committed at once.
    root->setSafeQuit(true, true);
    EXPECT_EQ(storedSafeQuit(), "true");
    restart();
    EXPECT_FALSE(root->isUnsafeQuitSession());
    // The new session took its verdict from the stored "true" and then overwrote it, so one clean
    // end vouches for just one start.
    EXPECT_EQ(storedSafeQuit(), "false");

    // Without committing, only memory has it.
    root->setSafeQuit(true, false);
    EXPECT_TRUE(root->isSafeQuit());
    EXPECT_EQ(storedSafeQuit(), "false");
}

TEST_F(RootSceneTest, ASafeQuitFlagThatCannotBeReadCountsAsClean) {
    QfMap* system = QfProfileManager::sharedManager()->getSystemProfile()->dict();
    // A map cannot be read as a flag, and the answer falls to clean, so a damaged entry does not
    // raise a false alarm. A number or a text is converted instead: 0 reads as false and "1" as
    // true.
    system->insert(RootScene::kSafeQuitKey, QfMap::create());
    EXPECT_TRUE(root->isSafeQuit());
    system->insert(RootScene::kSafeQuitKey, QfValue::create(0));
    EXPECT_FALSE(root->isSafeQuit());
    system->insert(RootScene::kSafeQuitKey, QfValue::create("1"));
    EXPECT_TRUE(root->isSafeQuit());

    // Without a system profile: clean, and nothing is stored.
    QfProfileManager::sharedManager()->close();
    QfProfileManager::sharedManager()->clearCache();
    EXPECT_EQ(QfProfileManager::sharedManager()->getSystemProfile(), nullptr);
    EXPECT_TRUE(root->isSafeQuit());
    // There is nowhere to write the false, so the next read still takes the default of true.
    root->setSafeQuit(false, true);
    EXPECT_TRUE(root->isSafeQuit());
}

TEST_F(RootSceneTest, AStateChangeTakesTwoStepsOnTwoFrames) {
    QfMap* firstInfo = ownedMap();
    root->goToProgramState(3, firstInfo);
    // The request is merely recorded. No layer is built until the frames run, so a caller may make
    // a request from within a screen that is about to be replaced.
    EXPECT_EQ(root->getNextProgramState(), 3);
    EXPECT_EQ(root->getNextProgramStateUserInfo(), firstInfo);
    EXPECT_TRUE(root->built.empty());

    frames(1);  // step A: nothing to quit
    EXPECT_TRUE(root->built.empty());
    EXPECT_EQ(root->getCurrentProgramState(), 0);
    frames(1);  // step B
    EXPECT_EQ(root->built, std::vector<int>{3});
    EXPECT_EQ(root->getCurrentProgramState(), 3);
    // Entering moves the request into the current state and clears it, user info included.
    EXPECT_EQ(root->getNextProgramState(), 0);
    EXPECT_EQ(root->getNextProgramStateUserInfo(), nullptr);
    EXPECT_EQ(root->getCurrentProgramStateUserInfo(), firstInfo);
    StateLayer* first = current();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(onScene(first));
    EXPECT_EQ(take(), (Log{"3 willAppear", "3 didAppear"}));

    QfMap* secondInfo = ownedMap();
    root->goToProgramState(5, secondInfo);
    frames(1);  // the old screen quits and stays on show
    EXPECT_EQ(take(), (Log{"3 willDisappear"}));
    // Between the steps the old screen has moved from current to last layer but is still a child
    // of the scene, so no empty picture is drawn while the new one is pending.
    EXPECT_EQ(root->getLastLayer(), first);
    EXPECT_EQ(root->getCurLayer(), nullptr);
    EXPECT_TRUE(onScene(first));
    // Dispatch is off here because the visible screen has already quit and must not react to
    // touches.
    EXPECT_FALSE(QfTouchDispatcher::sharedManager()->isDispatchTouchEnable());
    frames(1);  // the new one enters, and the old one goes in the same step
    EXPECT_EQ(take(), (Log{"5 willAppear", "5 didAppear"}));
    EXPECT_FALSE(onScene(first));
    EXPECT_EQ(root->getLastLayer(), nullptr);
    EXPECT_TRUE(QfTouchDispatcher::sharedManager()->isDispatchTouchEnable());
    EXPECT_EQ(root->getLastProgramState(), 3);
    EXPECT_EQ(root->getLastProgramStateUserInfo(), firstInfo);
    EXPECT_EQ(root->getCurrentProgramStateUserInfo(), secondInfo);

    // Requests the last state together with its user info, which the scene has kept for this. Last
    // and current then trade places: 3 with firstInfo is current again, and 5 is the last state.
    root->goToLastProgramState();
    frames(2);
    EXPECT_EQ(root->getCurrentProgramState(), 3);
    EXPECT_EQ(root->getCurrentProgramStateUserInfo(), firstInfo);
    EXPECT_EQ(root->getLastProgramState(), 5);
    // Going back builds state 3 a second time; the earlier layer is not reused.
    EXPECT_EQ(root->built, (std::vector<int>{3, 5, 3}));
}

TEST_F(RootSceneTest, TheNewestRequestWins) {
    // Both requests arrive before a frame has run, so the second overwrites the first and state 3
    // is not built.
    root->goToProgramState(3, nullptr);
    root->goToProgramState(4, nullptr);
    frames(2);
    EXPECT_EQ(root->built, std::vector<int>{4});
    EXPECT_EQ(root->getCurrentProgramState(), 4);

    // A request between the two steps replaces the pending enter step.
    root->goToProgramState(6, nullptr);
    frames(1);
    // Screen 4 has quit by now and state 6 awaits its enter step. The new request starts over with
    // step one, which has nothing left to quit, and then enters 7, so 6 is skipped altogether.
    root->goToProgramState(7, nullptr);
    frames(2);
    EXPECT_EQ(root->built, (std::vector<int>{4, 7}));
    EXPECT_EQ(root->getCurrentProgramState(), 7);
    int screens = 0;
    // The scene may have other children, so just the StateLayers are counted. Screen 4, which was
    // waiting to be removed when the request changed, must be gone too.
    for (engine::Node* child : root->getChildren()) screens += dynamic_cast<StateLayer*>(child) ? 1 : 0;
    EXPECT_EQ(screens, 1) << "no screen is left behind";
}

TEST_F(RootSceneTest, RequestingTheCurrentStateBuildsAFreshLayer) {
    QfMap* firstInfo = ownedMap();
    QfMap* againInfo = ownedMap();
    enter(3);
    enter(5, firstInfo);
    StateLayer* before = current();
    enter(5, againInfo);
    EXPECT_EQ(root->built, (std::vector<int>{3, 5, 5}));
    // The old layer was still alive when the new one was built, so the two cannot share an address
    // and comparing pointers is enough.
    EXPECT_NE(current(), before);
    EXPECT_EQ(root->getCurrentProgramState(), 5);
    // Re-entering state 5 leaves the last state at 3, so goToLastProgramState() would still lead
    // away from this screen and not back into it.
    EXPECT_EQ(root->getLastProgramState(), 3);
    EXPECT_EQ(root->getCurrentProgramStateUserInfo(), againInfo);
    EXPECT_EQ(root->getLastProgramStateUserInfo(), nullptr);
    EXPECT_EQ(firstInfo->getReferenceCount(), 1u) << "the replaced user info is released";
    // One reference is the fixture's, the other belongs to the scene for its current user info.
    EXPECT_EQ(againInfo->getReferenceCount(), 2u);
}

TEST_F(RootSceneTest, TheHistoryKeepsTheTwentyLatestStates) {
    // Twenty-one entries against a limit of twenty: state 1, the oldest, drops off the front and
    // 21 ends up at the back.
    for (int state = 1; state <= 21; ++state) enter(state);
    const std::deque<int>& history = root->getStateHistory();
    ASSERT_EQ(history.size(), 20u);
    EXPECT_EQ(history.front(), 2);
    EXPECT_EQ(history.back(), 21);
}

TEST_F(RootSceneTest, AStateWithoutALayerTakesTheOldScreenDown) {
    enter(3);
    StateLayer* old = current();
    // The enter step runs in full even though the factory returns null: the state becomes current
    // and the old screen is removed.
    enter(kNoLayerState);
    EXPECT_EQ(root->getCurrentProgramState(), kNoLayerState);
    EXPECT_EQ(root->getCurLayer(), nullptr);
    EXPECT_FALSE(onScene(old));
    // State 0 is entered without asking the factory, so `built` still ends with 99.
    enter(0);
    EXPECT_EQ(root->getCurrentProgramState(), 0);
    EXPECT_EQ(root->built, (std::vector<int>{3, kNoLayerState}));

    // The base builds a bare layer for a state it does not know.
    enter(kBareState);
    StandardLayer* bare = root->getCurLayer();
    ASSERT_NE(bare, nullptr);
    // The exact type is compared because a cast to StandardLayer would also accept a StateLayer or
    // a loading layer.
    EXPECT_EQ(typeid(*bare), typeid(StandardLayer));
    EXPECT_TRUE(onScene(bare));
    enter(3);
    EXPECT_FALSE(onScene(bare));
}

TEST_F(RootSceneTest, TouchesStayBlockedFromTheQuitUntilTheNextScreenAppears) {
    // Set before state 3 is entered, because the layer takes the mode over when it is built.
    root->holdQuit = true;
    enter(3);
    take();
    tap();
    EXPECT_EQ(take(), (Log{"3 touched"}));

    root->goToProgramState(5, nullptr);
    frames(1);
    EXPECT_EQ(take(), (Log{"3 willDisappear"}));
    // The screen's exit animation takes its time; the scene waits and touches go nowhere.
    frames(10);
    tap();
    EXPECT_TRUE(take().empty());
    // A held quit leaves the scene in step one however many frames pass: 3 is still current and 5
    // still requested.
    EXPECT_EQ(root->getCurrentProgramState(), 3);
    EXPECT_EQ(root->getNextProgramState(), 5);

    // The quitting layer remains the current one until it reports, so current() still finds it.
    // Finishing the quit does not lift the block; touches come back once screen 5 has appeared in
    // the next frame.
    current()->finishQuit();
    tap();
    EXPECT_TRUE(take().empty());
    frames(1);
    EXPECT_EQ(take(), (Log{"5 willAppear", "5 didAppear"}));
    tap();
    EXPECT_EQ(take(), (Log{"5 touched"}));
    // Blocks are counted, so a count of 0 shows that the change undid exactly as many as it made.
    EXPECT_EQ(QfTouchDispatcher::sharedManager()->getDispatchTouchBlockCount(), 0);
}

TEST_F(RootSceneTest, BackAndMenuKeysReachEveryScreen) {
    enter(3);
    // The modal layer is made directly and not through the factory, but it shares the scene's log,
    // so the order of delivery can be read from one list.
    current()->presentModalLayer(StateLayer::make(30, &root->log, false), false);
    take();
    pressKey(engine::EventKeyboard::KeyCode::KEY_BACK);
    pressKey(engine::EventKeyboard::KeyCode::KEY_MENU);
    pressKey(engine::EventKeyboard::KeyCode::KEY_ESCAPE);
    pressKey(engine::EventKeyboard::KeyCode::KEY_A);
    // A key goes to the presenting screen first and then to the modal one on top. Escape and A
    // leave no line: neither is taken for back.
    EXPECT_EQ(take(), (Log{"3 back", "30 back", "3 menu", "30 menu"}));
}

// One way a dialog can be dismissed, with what should follow a frame later. `ownDialog` says
// whether the notification carries the shown dialog's ID, and `button` is sent as a number except
// for "abc", which goes as text.
struct Dismissal {
    const char* name;
    bool ownDialog;
    const char* button;  // null: no "buttonID"
    bool dialogKept;
    bool quits;
};

TEST_F(RootSceneTest, TheBackKeyOfAFinishedLoadingScreenAsksToQuit) {
    enter(kLoadingState);
    ASSERT_TRUE(root->isCurrentLayerLoadingLayer());
    auto* loading = dynamic_cast<LoadingLayer*>(root->getCurLayer());
    // Appeared; the preloader starts on the next frame: the back key does nothing yet.
    pressKey(engine::EventKeyboard::KeyCode::KEY_BACK);
    EXPECT_EQ(root->getQuitDialog(), nullptr);
    frames(1);
    // Both flags hold together: isLoading() tells that the preloader was started and does not turn
    // false when the work is finished. The back key depends on the finished one.
    EXPECT_TRUE(loading->isLoading());
    EXPECT_TRUE(loading->isFinished());

    pressKey(engine::EventKeyboard::KeyCode::KEY_BACK);
    QfAlertDialog* dialog = root->getQuitDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->getTitle(), "Quit?");
    EXPECT_EQ(dialog->getMsg(), "Leave Egypt?");
    EXPECT_EQ(dialog->getOKBtnText(), "Yes");
    EXPECT_EQ(dialog->getCancelBtnText(), "No");
    EXPECT_EQ(dialog->getNeutralBtnText(), "");
    pressKey(engine::EventKeyboard::KeyCode::KEY_BACK);
    EXPECT_EQ(root->getQuitDialog(), dialog) << "one quit dialog at a time";

    // The order matters. The foreign ID comes first and leaves the dialog up, the next three close
    // it without quitting, and the first button comes last because it ends the director.
    const Dismissal cases[] = {
        {"another dialog's", false, "0", true, false}, {"the second button", true, "1", false, false},
        {"no button", true, nullptr, false, false},    {"a text button", true, "abc", false, false},
        {"the first button", true, "0", false, true},
    };
    for (const Dismissal& c : cases) {
        SCOPED_TRACE(c.name);
        root->showQuitAppDialog();
        // Fetched anew in each round, since a dialog dismissed in the round before has been
        // replaced by another.
        QfAlertDialog* shown = root->getQuitDialog();
        ASSERT_NE(shown, nullptr);
        QfMap* info = QfMap::create();
        info->insert(QfAlertDialog::kAlertIDKey,
                     QfValue::create(c.ownDialog ? shown->getAlertID() : shown->getAlertID() + 100));
        if (c.button) {
            if (std::string(c.button) == "abc") {
                // A text where a number is expected must not be mistaken for button 0: the dialog
                // closes and the game goes on.
                info->insert(QfAlertDialog::kButtonIDKey, QfValue::create(c.button));
            } else {
                info->insert(QfAlertDialog::kButtonIDKey, QfValue::create(std::stoi(c.button)));
            }
        }
        // As the Java side delivers it: queued for the rendering thread.
        QfNotificationCenter::sharedManager()->postNotificationToMainThread(
            QfAlertDialog::kQfAlertDialogDidDismissNotification, nullptr, info);
        frames(1);
        EXPECT_EQ(root->getQuitDialog() != nullptr, c.dialogKept);
        EXPECT_EQ(director->isEnded(), c.quits);
    }
}

TEST_F(RootSceneTest, TheQuitDialogOnTheJavaSideEndsTheGame) {
    QFTEST_REQUIRE_JVM();
    const char* client = "com/quillfen/QfPortableGameClient/QfPortableGameClient";
    const char* handler = "com/quillfen/QfPortableGameClient/QfAlertDialog/QfAlertDialogHandler";
    // Empties the Java side's record first, so the comparison below sees the dialog's call alone.
    engine::JniHelper::callStaticStringMethod(client, "takeRecordedCalls", "()Ljava/lang/String;");
    root->showQuitAppDialog();
    const int id = root->getQuitDialog()->getAlertID();
    EXPECT_EQ(engine::JniHelper::callStaticStringMethod(client, "takeRecordedCalls", "()Ljava/lang/String;")
                  .value_or(""),
              "showQfAlertDialog(" + std::to_string(id) + R"(, "Quit?", "Leave Egypt?", "Yes", "No", ""))");
    // The two ints are the dialog's ID and the button, 0 being the first one.
    ASSERT_TRUE(engine::JniHelper::callStaticVoidMethod(handler, "fireDismiss", "(II)V", id, 0));
    // The dismissal travels back from Java through the notification queue, so the test runs frames
    // until the game ends and gives up after 100 instead of relying on a fixed number.
    for (int i = 0; i < 100 && !director->isEnded(); ++i) frames(1);
    EXPECT_TRUE(director->isEnded());
    EXPECT_EQ(root->getQuitDialog(), nullptr);
}

TEST_F(RootSceneTest, AMemoryWarningSparesTheCachesWhileALoadingScreenFillsThem) {
    // Two by two pixels with four channels make the 16 bytes of pixel data.
    const std::vector<unsigned char> png = qftest::encodePng(2, 2, std::vector<unsigned char>(16, 200), 4);
    // The image is released right after it is cached, so nothing outside the cache uses the
    // texture and a purge is free to drop it.
    auto cacheOne = [&] {
        auto* image = new engine::Image();
        EXPECT_TRUE(image->initWithImageData(png.data(), png.size()));
        director->getTextureCache()->addImage(image, "unused");
        image->release();
    };
    cacheOne();
    enter(kLoadingState);
    // With the loading layer current the warning must change nothing: textures just loaded have no
    // user yet, and a purge would throw them away before the next screen gets to them.
    QfNotificationCenter::sharedManager()->postNotification(RootScene::kMemoryWarningNotification, nullptr,
                                                            nullptr);
    EXPECT_NE(director->getTextureCache()->getTextureForKey("unused"), nullptr);
    enter(3);
    QfNotificationCenter::sharedManager()->postNotification(RootScene::kMemoryWarningNotification, nullptr,
                                                            nullptr);
    EXPECT_EQ(director->getTextureCache()->getTextureForKey("unused"), nullptr);
}

// The energy clock checks once more than a second of frame time has gathered.
class EnergyClockTest : public RootSceneTest {
  protected:
    void SetUp() override {
        RootSceneTest::SetUp();
        player()->setMaxEnergy(5);
        player()->recoverAllEnergy();
        // With a full bar a check changes nothing and empties the accumulator.
        root->setEnergyClockEnabled(true);
        // 1.5 seconds is past the one-second limit, so a check runs and the tests begin with no
        // time gathered. A start time of 0 means that none is recorded.
        director->runFrame(1.5f);
        ASSERT_EQ(player()->getEnergy(), 5);
        ASSERT_EQ(player()->getEnergyStartRecoverTime(), 0.0);
    }
    // The state a check finds, set up without the clock's own reactions.
    void arrange(int energy, double startAgo) {
        // With the clock off, lowering the energy does not record a start time by itself, so the
        // case's own value is the one the next check finds.
        root->setEnergyClockEnabled(false);
        player()->setEnergy(energy, true);
        if (std::isnan(startAgo)) {
            player()->removeEnergyStartRecoverTime();
        } else {
            // A negative `startAgo` puts the start into the future: -300 gives a point 300 seconds
            // from now.
            player()->setEnergyStartRecoverTime(now() - startAgo);
        }
        root->setEnergyClockEnabled(true);
    }
};

TEST_F(EnergyClockTest, ElapsedIntervalsBecomeEnergy) {
    const double none = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        int energy;
        double startAgo;  // NaN: no start recorded
        int expectedEnergy;
        double expectedStartAgo;  // NaN: no start afterwards
    };
    // With a unit per 120 seconds, 250 seconds turn 1 into 3 and leave 10 seconds running. From 4,
    // 1000 seconds would be worth eight units, but one fills the bar and the start is removed. A
    // start in the future, or none while energy is missing, refills the bar at once.
    const Case cases[] = {
        {"two whole intervals, the rest carries over", 1, 250.0, 3, 10.0},
        {"the intervals fill the bar", 3, 250.0, 5, none},
        {"more intervals than missing units", 4, 1000.0, 5, none},
        {"less than one interval", 2, 100.0, 2, 100.0},
        {"a start in the future", 2, -300.0, 5, none},
        {"missing energy without a start", 2, none, 5, none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        arrange(c.energy, c.startAgo);
        director->runFrame(0.5f);
        // Two halves add up to exactly 1.0 in a float, and the limit must be exceeded, so the
        // check comes with the third frame at 1.5. It also empties the accumulator, which lets the
        // next case start from zero.
        director->runFrame(0.5f);  // exactly one second: not yet
        EXPECT_EQ(player()->getEnergy(), c.energy);
        director->runFrame(0.5f);
        EXPECT_EQ(player()->getEnergy(), c.expectedEnergy);
        const double start = player()->getEnergyStartRecoverTime();
        if (std::isnan(c.expectedStartAgo)) {
            EXPECT_EQ(start, 0.0);
        } else {
            // Doubles near the 1.7e9 seconds that `device` supplies lie about 2.4e-7 apart, so the
            // difference cannot be compared exactly.
            EXPECT_NEAR(now() - start, c.expectedStartAgo, 1e-6);
        }
    }
}

TEST_F(EnergyClockTest, ADisabledClockKeepsGatheringTimeForItsFirstCheck) {
    arrange(1, 250.0);
    root->setEnergyClockEnabled(false);
    director->runFrame(3.0f);
    EXPECT_EQ(player()->getEnergy(), 1);
    root->setEnergyClockEnabled(true);
    // The 3 seconds gathered while the clock was off already exceed the limit, so a single short
    // frame sets off the check, and the 250 seconds bring two units.
    director->runFrame(kFrame);
    EXPECT_EQ(player()->getEnergy(), 3);
}

TEST_F(EnergyClockTest, SpendingStartsTheIntervalOnceAndAFullBarEndsIt) {
    player()->spendEnergy(1, true);
    const double started = player()->getEnergyStartRecoverTime();
    // Exact equality works because the clock stands still until the test moves it.
    EXPECT_EQ(started, now());
    // Both sources advance by the same 30 seconds, as they would on a device with an untouched
    // clock. Now a restarted interval would show as a later start time.
    device += 30.0;
    boot += 30.0;
    player()->spendEnergy(1, true);
    EXPECT_EQ(player()->getEnergyStartRecoverTime(), started) << "a running interval is not restarted";
    // Raising the maximum to 6 widens the gap to a full bar but leaves the running interval as it
    // was.
    player()->addMaxEnergy(1);
    EXPECT_EQ(player()->getEnergyStartRecoverTime(), started);
    player()->recoverAllEnergy();
    EXPECT_EQ(player()->getEnergyStartRecoverTime(), 0.0);

    root->setEnergyClockEnabled(false);
    // With the energy clock off, spending takes the unit but records no start, the behaviour that
    // arrange() relies on.
    player()->spendEnergy(1, true);
    EXPECT_EQ(player()->getEnergyStartRecoverTime(), 0.0);
}

TEST_F(RootSceneTest, ResettingTheProfileEmptiesItAndRefillsEnergy) {
    // Money, energy and maximum are all moved off their starting values first, so the checks below
    // cannot pass without a reset.
    player()->setMaxEnergy(7);
    player()->setMoney(40, true);
    player()->setEnergy(2, true);
    root->handleResetCurrentProfile();
    EXPECT_EQ(player()->getMoney(), 0);
    // Compared with the maximum as it stands after the reset, so the check holds whether or not
    // the 7 survives.
    EXPECT_EQ(player()->getEnergy(), player()->getMaxEnergy());
    profiletest::RawDb raw(dbPath());
    const int uid = QfProfileManager::sharedManager()->getCurrentProfile()->getIndex();
    QfMap* stored = raw.storedDict(profiletest::profileTable(), uid);
    ASSERT_NE(stored, nullptr);
    // The key has to be absent from the committed row. getMoney() returning 0 would not tell an
    // emptied profile from one with a stored zero.
    EXPECT_FALSE(stored->contains(GameStateManager::kMoneyKey));
    stored->release();
}

}  // namespace
