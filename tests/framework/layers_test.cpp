// Screens and modal layers on frames of the real director: present and dismiss with their hooks and
// animations, the touch blocks they hold, the key notifications, and the loading layer driving the real
// preloader.
#include "framework/StandardLayer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/autorelease_pool.h"
#include "engine/director.h"
#include "engine/scene.h"
#include "engine/scheduler.h"
#include "foundation/QfGLView.h"
#include "foundation/QfMapKit.h"
#include "foundation/QfNotificationCenter.h"
#include "foundation/QfValue.h"
#include "framework/LoadingLayer.h"
#include "framework/QfPreloadManager.h"
#include "framework/RootScene.h"
#include "support/shared_state.h"
#include "toolkit/ui/QfTouchDispatcher.h"

namespace {

// One frame at sixty a second. The value is not exact in binary, so frames() rounds to a whole
// number of frames instead of truncating.
constexpr float kFrame = 1.0f / 60.0f;

using Log = std::vector<std::string>;

// A screen that writes every hook it hears, with its name, into a shared log.
class Probe : public StandardLayer {
  public:
    // Name and log are set before initWithUserInfo, because note() dereferences the log and a hook
    // may run at any moment after that. The probe comes back autoreleased, so a test that needs it
    // beyond the next pool clear must give it a parent or retain it.
    static Probe* make(const std::string& name, Log* log, QfMap* userInfo = nullptr) {
        auto* probe = new Probe();
        probe->_name = name;
        probe->_log = log;
        EXPECT_TRUE(probe->initWithUserInfo(userInfo));
        probe->autorelease();
        return probe;
    }
    // Reports the destruction through a flag owned by the test, which must therefore outlive the
    // probe.
    ~Probe() override {
        if (destroyed) *destroyed = true;
    }

    void layerWillAppear(bool animated) override { note("willAppear", animated); }
    // The entry is written before the base class runs, so whatever the base sets off is logged
    // after it.
    void layerDidAppear(bool animated) override {
        note("didAppear", animated);
        StandardLayer::layerDidAppear(animated);
    }
    void layerWillDisappear(bool animated) override {
        note("willDisappear", animated);
        StandardLayer::layerWillDisappear(animated);
    }
    void layerDidDisappear(bool animated) override { note("didDisappear", animated); }
    // Samples the position before the base handler runs, so a test can still check where the slide
    // ended after the layer has left its parent. It writes no log entry, which is why dismissals
    // show no such line in the expected logs.
    void layerDidDismiss(bool animated) override {
        positionAtRemoval = getPosition();
        StandardLayer::layerDidDismiss(animated);
    }
    void handleKeyBackClicked() override { _log->push_back(_name + " back"); }
    void handleKeyMenuClicked() override { _log->push_back(_name + " menu"); }

    // Starts at a value that is none of the offsets the tests expect, so a removal hook that never
    // ran shows up as a mismatch.
    engine::Vec2 positionAtRemoval{-1.0f, -1.0f};
    bool* destroyed = nullptr;

  private:
    // Builds entries such as "modal willAppear animated". Without animation there is no suffix, so
    // the flag passed to a hook is part of what the tests compare.
    void note(const char* hook, bool animated) {
        _log->push_back(_name + " " + hook + (animated ? " animated" : ""));
    }
    std::string _name;
    Log* _log = nullptr;
};

// Gives each test a running scene on a 480 x 320 view and one log shared by its probes, so the
// order of hooks across different layers can be checked.
class LayersTest : public qftest::SharedStateTest {
  protected:
    void SetUp() override {
        SharedStateTest::SetUp();
        director = engine::Director::getInstance();
        // The slide offsets in the tests, 480 sideways and 320 up or down, are the width and
        // height of this view.
        director->setOpenGLView(QfGLView::createWithRect("game", engine::Rect(0, 0, 480, 320)));
        scene = engine::Scene::create();
        director->runWithScene(scene);
        touches = QfTouchDispatcher::sharedManager();
    }

    // The screen: a layer on the running scene.
    Probe* screen() {
        // Adding the layer to the scene writes nothing to the log by itself. The first entries a
        // test sees come from the present call that follows.
        Probe* layer = Probe::make("screen", &log);
        scene->addChild(layer);
        return layer;
    }
    void frames(float seconds) {
        // For example, 0.4 s gives 24 frames, which is more than the 21 frames of the default 0.35
        // s transition, so a test that runs 0.4 s is past the end of it.
        const int count = static_cast<int>(std::lround(seconds / kFrame));
        for (int i = 0; i < count; ++i) director->runFrame(kFrame);
    }
    // Hands over the entries and leaves the log empty, so each expectation covers just what
    // happened since the previous call.
    Log take() {
        Log taken;
        taken.swap(log);
        return taken;
    }

    engine::Director* director = nullptr;
    engine::Scene* scene = nullptr;
    QfTouchDispatcher* touches = nullptr;
    Log log;
};

TEST_F(LayersTest, TheUserInfoIsKeptUntilAnotherMapReplacesIt) {
    QfMap* first = QfMap::create();
    QfMap* second = QfMap::create();
    Probe* layer = Probe::make("screen", &log, first);
    EXPECT_EQ(layer->getUserInfo(), first);
    // One reference is from create, still waiting in the autorelease pool, and the other is the
    // layer's own.
    EXPECT_EQ(first->getReferenceCount(), 2u);
    // Null does not clear the map: the earlier one stays in place.
    layer->setUserInfo(nullptr);
    EXPECT_EQ(layer->getUserInfo(), first);
    // Setting the same map again must leave the count at 2. One reference more would leak it, and
    // one less would let it die while the layer still uses it.
    layer->setUserInfo(first);
    EXPECT_EQ(first->getReferenceCount(), 2u);
    layer->setUserInfo(second);
    EXPECT_EQ(layer->getUserInfo(), second);
    EXPECT_EQ(first->getReferenceCount(), 1u);

    EXPECT_FALSE(layer->layerCouldShowBanner());
    EXPECT_FALSE(layer->layerBannerAnimated());
    EXPECT_EQ(layer->layerBannerZone(), "banner");
    EXPECT_FLOAT_EQ(layer->getModalTransitionDuration(), 0.35f);
    EXPECT_EQ(layer->getModalTransitionStyle(), kQfModalTransitionStyleSlideFromBottom);
    EXPECT_EQ(layer->getContentSize(), engine::Size(480, 320));
}

TEST_F(LayersTest, AnAnimatedPresentSlidesInWhileTouchesAreBlocked) {
    Probe* parent = screen();
    Probe* modal = Probe::make("modal", &log);
    modal->setModalTransitionStyle(kQfModalTransitionStyleSlideFromRight);
    parent->presentModalLayer(modal, true);

    EXPECT_EQ(parent->getModalLayer(), modal);
    EXPECT_EQ(modal->getParent(), parent);
    EXPECT_EQ(modal->getParentLayer(), parent);
    // The hooks run inside the present call, before any frame, and the incoming layer hears its
    // hook first.
    EXPECT_EQ(take(), (Log{"modal willAppear animated", "screen willDisappear animated"}));
    EXPECT_EQ(modal->getPosition(), engine::Vec2(480, 0));
    EXPECT_FALSE(touches->isDispatchTouchEnable());

    // Eased in with rate 2: half the time covers a quarter of the way.
    director->runFrame(0.175f);
    // 0.175 of 0.35 s is half the time, and 0.5 squared is 0.25, so 120 of the 480 points are
    // covered and x is near 360.
    EXPECT_NEAR(modal->getPositionX(), 480.0f * 0.75f, 0.5f);
    EXPECT_TRUE(take().empty());
    // 0.175 s is about 10.5 frames and is rounded to a whole number, which may fall just short of
    // the end. The extra frame after it makes sure that the slide is over.
    frames(0.175f);
    director->runFrame(kFrame);
    EXPECT_EQ(modal->getPosition(), engine::Vec2(0, 0));
    // The did hooks get false even though the present was animated, so their entries carry no
    // suffix.
    EXPECT_EQ(take(), (Log{"modal didAppear", "screen didDisappear"}));
    EXPECT_TRUE(touches->isDispatchTouchEnable());
    EXPECT_EQ(touches->getDispatchTouchBlockCount(), 0);
}

TEST_F(LayersTest, EachSlideStyleLeavesAndReturnsByItsEdge) {
    struct Case {
        int style;
        engine::Vec2 offset;
    };
    // Each offset is where the layer starts when presented and where it ends when dismissed. Style
    // 17 matches no slide, and the layer is expected to stay at the origin throughout.
    const Case cases[] = {{0, {0, -320}}, {1, {0, 320}}, {2, {480, 0}}, {3, {-480, 0}}, {17, {0, 0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE("style " + std::to_string(c.style));
        Probe* parent = screen();
        Probe* modal = Probe::make("modal", &log);
        // The same layer is dismissed and then presented again, so the test holds its own
        // reference across the removal. The release at the end of the round balances it.
        modal->retain();
        modal->setModalTransitionStyle(static_cast<QfModalTransitionStyle>(c.style));
        parent->presentModalLayer(modal, true);
        EXPECT_EQ(modal->getPosition(), c.offset);
        frames(0.4f);
        EXPECT_EQ(modal->getPosition(), engine::Vec2(0, 0));

        parent->dismissModalLayer(true);
        // The parent forgets the modal layer as soon as the dismissal starts, while the node
        // itself stays attached until the slide ends.
        EXPECT_EQ(parent->getModalLayer(), nullptr);
        EXPECT_EQ(modal->getParent(), parent) << "stays on show while it slides out";
        frames(0.4f);
        EXPECT_EQ(modal->getParent(), nullptr);
        EXPECT_EQ(modal->positionAtRemoval, c.offset);

        // Without animation: at once, and at the same place.
        parent->presentModalLayer(modal, false);
        EXPECT_EQ(modal->getPosition(), engine::Vec2(0, 0));
        parent->dismissModalLayer(false);
        EXPECT_EQ(modal->getParent(), nullptr);
        EXPECT_EQ(modal->positionAtRemoval, c.offset);
        EXPECT_EQ(touches->getDispatchTouchBlockCount(), 0);
        modal->release();
        // Takes this round's screen off the scene, so the next style starts without it.
        parent->removeFromParent();
    }
}

TEST_F(LayersTest, AFadeCascadesOpacityOnlyWhileItRuns) {
    Probe* parent = screen();
    Probe* modal = Probe::make("modal", &log);
    modal->setModalTransitionStyle(kQfModalTransitionStyleFade);
    // Starting from 0 makes the checks after one frame meaningful: a value strictly between 0 and
    // 255 shows that the fade is under way.
    modal->setOpacity(0);
    parent->presentModalLayer(modal, true);
    director->runFrame(kFrame);
    EXPECT_TRUE(modal->isCascadeOpacityEnabled());
    EXPECT_GT(modal->getOpacity(), 0);
    EXPECT_LT(modal->getOpacity(), 255);
    frames(0.4f);
    EXPECT_EQ(modal->getOpacity(), 255);
    EXPECT_FALSE(modal->isCascadeOpacityEnabled());
    EXPECT_EQ(take().back(), "screen didDisappear");

    modal->setCascadeOpacityEnabled(true);
    parent->dismissModalLayer(true);
    frames(0.4f);
    EXPECT_EQ(parent->getChildrenCount(), 0u);
    // Will hooks carry the animated flag and did hooks do not, as on the way in. The leaving layer
    // comes first in both pairs.
    EXPECT_EQ(take(), (Log{"modal willDisappear animated", "screen willAppear animated", "modal didDisappear",
                           "screen didAppear"}));
    EXPECT_TRUE(touches->isDispatchTouchEnable());
}

TEST_F(LayersTest, ASecondPresentIsRefusedAndDismissGoesDeepestFirst) {
    Probe* bottom = screen();
    Probe* middle = Probe::make("middle", &log);
    Probe* top = Probe::make("top", &log);
    Probe* intruder = Probe::make("intruder", &log);
    bottom->presentModalLayer(middle, false);
    // The refusal is reported on stderr and not through a return value, so the output is captured
    // around the call.
    testing::internal::CaptureStderr();
    bottom->presentModalLayer(intruder, false);
    EXPECT_NE(testing::internal::GetCapturedStderr().find(
                  "Cannot present layer because another layer is presenting"),
              std::string::npos);
    EXPECT_EQ(bottom->getModalLayer(), middle);
    EXPECT_EQ(intruder->getParent(), nullptr);

    middle->presentModalLayer(top, false);
    take();
    // Called on the bottom layer, yet it is the top one that goes: the call is passed down the
    // chain to the deepest presenter. The middle layer stays and hears that it appears again.
    bottom->dismissModalLayer(false);
    EXPECT_EQ(top->getParent(), nullptr);
    EXPECT_EQ(middle->getParent(), bottom);
    EXPECT_EQ(middle->getModalLayer(), nullptr);
    EXPECT_EQ(take(),
              (Log{"top willDisappear", "middle willAppear", "top didDisappear", "middle didAppear"}));

    // A modal layer dismisses itself through its parent; a layer with neither does nothing.
    middle->dismissModalLayer(false);
    EXPECT_EQ(middle->getParent(), nullptr);
    EXPECT_EQ(bottom->getModalLayer(), nullptr);
    take();
    bottom->removeFromParent();
    // With no modal layer and no parent, even an animated dismissal must log nothing and take no
    // touch block.
    bottom->dismissModalLayer(true);
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(touches->getDispatchTouchBlockCount(), 0);
}

TEST_F(LayersTest, APresentedLayerGoesWithItsParent) {
    bool modalGone = false;
    auto* parent = Probe::make("screen", &log);
    parent->retain();
    Probe* modal = Probe::make("modal", &log);
    modal->destroyed = &modalGone;
    parent->presentModalLayer(modal, false);
    // Drops the autorelease references. The parent then lives by the test's retain and the modal
    // layer by its parent alone, so the release below takes both.
    pool.clear();
    EXPECT_FALSE(modalGone);
    parent->release();
    EXPECT_TRUE(modalGone);
}

TEST_F(LayersTest, EveryInitialisedLayerHearsTheKeys) {
    Probe* parent = screen();
    parent->presentModalLayer(Probe::make("modal", &log), false);
    scene->addChild(StandardLayer::create());  // bare: never initialised, hears nothing
    take();
    QfNotificationCenter* center = QfNotificationCenter::sharedManager();
    center->postNotification(RootScene::kKeyPadBackClickedNotification, nullptr, nullptr);
    center->postNotification(RootScene::kKeyPadMenuClickedNotification, nullptr, nullptr);
    // Each notification reaches both layers before the next one is posted, and the screen,
    // initialised first, hears it first.
    EXPECT_EQ(take(), (Log{"screen back", "modal back", "screen menu", "modal menu"}));

    parent->dismissModalLayer(false);
    // The dismissed layer is held by nothing but the pool, so clearing it destroys the layer.
    // After that the key must reach the screen alone.
    pool.clear();
    take();
    center->postNotification(RootScene::kKeyPadBackClickedNotification, nullptr, nullptr);
    EXPECT_EQ(take(), (Log{"screen back"}));
}

// A loading screen that records its hooks.
class ProbeLoading : public LoadingLayer {
  public:
    static ProbeLoading* make(Log* log, bool autoStart = true) {
        auto* layer = new ProbeLoading();
        layer->_log = log;
        // Set before the layer is initialised and well before layerDidAppear, which is where the
        // auto-start answer matters.
        layer->_autoStart = autoStart;
        EXPECT_TRUE(layer->initWithUserInfo(nullptr));
        layer->autorelease();
        return layer;
    }
    bool shouldAutoStartLoading() override { return _autoStart; }
    void loadingWillStart() override { _log->push_back("willStart"); }
    bool loadingDidStarted() override {
        _log->push_back("didStart");
        return LoadingLayer::loadingDidStarted();
    }
    void loadingProgressUpdated(float progress, const std::string& file) override {
        // The number is cut to four characters, so 0.25 prints as "0.250000" and is logged as
        // "0.25".
        _log->push_back("progress " + std::to_string(progress).substr(0, 4) + " " + file);
    }
    void loadingDidFinished() override {
        _log->push_back("finished");
        LoadingLayer::loadingDidFinished();
    }

  private:
    Log* _log = nullptr;
    bool _autoStart = true;
};

TEST_F(LayersTest, ALoadingLayerStartsThePreloaderOnTheFrameAfterItAppears) {
    QfPreloadManager* preloader = QfPreloadManager::sharedManager();
    // Ticks the preloader from the director's frames. The test takes it off the scheduler again at
    // its end.
    director->getScheduler()->scheduleUpdate(preloader, 0, false);
    ProbeLoading* loading = ProbeLoading::make(&log);
    scene->addChild(loading);
    // Called by hand, because adding the layer to the scene does not make it appear. The
    // will-start hook runs at once, while the start itself waits for a frame.
    loading->layerDidAppear(false);
    EXPECT_EQ(take(), (Log{"willStart"}));
    EXPECT_FALSE(loading->isLoading());
    EXPECT_FALSE(preloader->isPreloading());

    // The action manager runs before the preloader's update: started and, with nothing queued, finished in
    // the same frame.
    director->runFrame(kFrame);
    // The loading flag stays set after the finish, and isFinished is a separate answer. That is
    // why the second appearance below does nothing.
    EXPECT_TRUE(loading->isLoading());
    EXPECT_EQ(take(), (Log{"didStart", "finished"}));
    EXPECT_TRUE(loading->isFinished());

    // Appearing again while the loading flag is set starts nothing.
    loading->layerDidAppear(false);
    director->runFrame(kFrame);
    EXPECT_TRUE(take().empty());

    // Progress from any preloader; a notification without user info is ignored.
    QfMap* info = QfMap::create();
    info->insert(QfPreloadManager::kProgressKey, QfValue::create(0.25f));
    info->insert(QfPreloadManager::kFilenameKey, QfValue::create("assets/a.png"));
    QfNotificationCenter* center = QfNotificationCenter::sharedManager();
    center->postNotification(QfPreloadManager::kPreloadProgressNotification, nullptr, info);
    center->postNotification(QfPreloadManager::kPreloadProgressNotification, nullptr, nullptr);
    center->postNotification(QfPreloadManager::kPreloadProgressNotification, nullptr, QfMap::create());
    // Three posts give two entries: the one with null user info is skipped, while an empty map
    // counts as progress 0 with an empty file name, which leaves the trailing space.
    EXPECT_EQ(take(), (Log{"progress 0.25 assets/a.png", "progress 0.00 "}));
    director->getScheduler()->unscheduleUpdate(preloader);
}

TEST_F(LayersTest, ALoadingLayerThatDoesNotAutoStartWaits) {
    ProbeLoading* loading = ProbeLoading::make(&log, false);
    scene->addChild(loading);
    loading->layerDidAppear(false);
    director->runFrame(kFrame);
    // Without auto-start not even the will-start hook runs, and the preloader singleton is not
    // created as a side effect.
    EXPECT_TRUE(log.empty());
    EXPECT_FALSE(loading->isLoading());
    EXPECT_FALSE(QfPreloadManager::hasInstance());
}

}  // namespace
