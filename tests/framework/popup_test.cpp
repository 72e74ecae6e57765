// Popups on frames of the real director: panels loaded from compiled scene files, their slides, step
// notifications and touch blocks, the close button under real touches, auto-hide, and the popup queue.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/director.h"
#include "engine/gl_view.h"
#include "engine/scene.h"
#include "engine/vector.h"
#include "foundation/QfGLView.h"
#include "foundation/QfMapKit.h"
#include "foundation/QfNodeKit.h"
#include "foundation/QfNotificationCenter.h"
#include "foundation/QfValue.h"
#include "framework/PopupManager.h"
#include "framework/PopupMenu.h"
#include "framework/RootScene.h"
#include "support/touch_injector.h"
#include "toolkit/nodes/QfNode.h"
#include "toolkit/scene_loader_support.h"
#include "toolkit/ui/QfTouchDispatcher.h"
#include "toolkit/ui/QfUIButton.h"
#include "toolkit/ui/QfUIControlEvents.h"

namespace {

// A power of two, so that durations add up exactly: 0.25 s is 8 frames, 2 s is 64.
constexpr float kFrame = 1.0f / 32.0f;
// Where the panel file places its background. The file supplies this value and the popup reads it
// on loading.
const engine::Vec2 kShown(240, 160);
// The x comes from the shown position and the y is absolute, so a slide covers 160 + 360 = 520
// points.
const engine::Vec2 kHidden(240, -360);  // one reference height (480 x 360 by default) below
// A point on the close button while the panel is in its shown position. It misses the button while
// the background is sliding or parked.
const engine::Vec2 kCloseButton(320, 215);

using Log = std::vector<std::string>;

class Panel : public PopupMenu {
  public:
    // Makes a popup that has not loaded anything yet. The file is read on the first getMenuNode
    // call, so a test can look at the state before loading.
    static Panel* make(const std::string& file) {
        auto* panel = new Panel();
        panel->_file = file;
        panel->autorelease();
        return panel;
    }
    std::string getCCBFile() override { return _file; }
    // Records which node the hook was given, and by the length of the list how often it ran.
    void updateInterface(engine::Node* root) override { interfaceRoots.push_back(root->getName()); }
    ~Panel() override {
        if (destroyed) *destroyed = true;
    }
    // Touches the popup after the did-hide notification, by which the queue may have let it go.
    void menuDidHide() override {
        PopupMenu::menuDidHide();
        // Writes to a member after the base has posted did-hide. If the popup were destroyed
        // during that post, this would touch freed memory, so whoever lets a popup go must keep it
        // alive until the hook returns.
        ++didHideCalls;
    }

    int didHideCalls = 0;
    std::vector<std::string> interfaceRoots;
    bool* destroyed = nullptr;

  private:
    std::string _file;
};

// The root scene without its profile, server and player-state machinery.
class BareRoot : public RootScene {
  public:
    static BareRoot* createInstance() { return qfCreateInstance<BareRoot>(); }
    // Calls the engine scene's init directly and so skips RootScene's own.
    bool init() override { return engine::Scene::init(); }
};

// Runs popups on a bare root scene and turns their notifications into a log of short labels with
// popup ids. Tests drive time through frames() and read the log through take(), so both the order
// of steps and the frame they fall on can be checked.
class PopupTest : public qftest::SceneFileTest {
  protected:
    void SetUp() override {
        SceneFileTest::SetUp();
        // Must come before the sharedManager call below, since the registered factory decides
        // which class that call creates.
        AutoClassManager::sharedManager()->registerAutoClass("RootScene",
                                                             [] { return BareRoot::createInstance(); });
        root = RootScene::sharedManager();
        ASSERT_NE(root, nullptr);
        engine::Director::getInstance()->runWithScene(root);
        // The root scene holds other nodes as well (the profile store's); the popups here go on a stage.
        stage = engine::Node::create();
        root->addChild(stage);
        // Puts the three fixtures where the loader finds them under a .ccb name. No file is
        // written for "missing.ccb", which one test asks for on purpose.
        for (const char* stem : {"panel", "still", "bare"}) {
            scene(std::string(stem) + ".ccb",
                  qftest::readFixture(qftest::fixturesFolder() / "popups" / (std::string(stem) + ".json")));
        }
        // A 40 x 40 image for the close button, so the point (20, 20) in the button's own space is
        // its centre.
        dir.write("close.png", qftest::encodePng(40, 40, std::vector<unsigned char>(40 * 40 * 4, 200), 4));

        // Ids are process-wide: the ones this test hands out follow base.
        base = PopupManager::genPopupID();
        // Serves merely as the observer's identity, so that TearDown can remove these observers
        // together. It is retained because the pool may be cleared during a test.
        token = QfMap::create();
        token->retain();
        const std::map<const char*, std::string> steps = {
            {PopupMenu::kMenuWillShowNotification, "willShow"},
            {PopupMenu::kMenuDidShowNotification, "didShow"},
            {PopupMenu::kMenuWillHideNotification, "willHide"},
            {PopupMenu::kMenuDidHideNotification, "didHide"},
            {PopupManager::kPopupMenuRemovedNotification, "removed"},
            {PopupMenu::kCloseButtonClickedNotification, "close"}};
        for (const auto& [name, label] : steps) {
            QfNotificationCenter::sharedManager()->addObserver(
                token,
                [this, label = label](QfNotification* n) {
                    // An entry looks like "willShow 7" when the notification carries user info.
                    // The close button's post has none and is logged as plain "close".
                    std::string entry = label;
                    if (n->userInfo) entry += " " + QfMapKit::getString(n->userInfo, PopupMenu::kPopupIDKey);
                    if (n->sender) lastSender = n->sender;
                    log.push_back(entry);
                    // Keeps the latest frame for each entry, so a repeated step overwrites its
                    // earlier frame number.
                    frameOf[entry] = frameNo;
                },
                name, nullptr);
        }
    }
    void TearDown() override {
        // Popups go first, while the observers and the engine are still up. The observers are then
        // removed before the token that identifies them is released, and the base class tears down
        // last.
        held.clear();
        QfNotificationCenter::sharedManager()->removeAllObservers(token);
        token->release();
        SceneFileTest::TearDown();
    }

    void frames(int count) {
        for (int i = 0; i < count; ++i) {
            // Counted before the frame runs, so an entry logged during the first frame gets number
            // 1. An entry logged between frames gets the number of the frame before it.
            ++frameNo;
            engine::Director::getInstance()->runFrame(kFrame);
        }
    }
    Log take() {
        Log taken;
        taken.swap(log);
        return taken;
    }
    bool touchesEnabled() { return QfTouchDispatcher::sharedManager()->isDispatchTouchEnable(); }
    int touchBlocks() { return QfTouchDispatcher::sharedManager()->getDispatchTouchBlockCount(); }
    void tap(const engine::Vec2& at) {
        // Tests give points in scene coordinates while the injector expects screen ones.
        const engine::Vec2 p = TouchInjector::toScreen(at);
        touches.tap(p.x, p.y);
    }
    // A full-screen node under everything that logs the touches reaching it.
    void addScreenObserver() {
        engine::Node* screen = engine::Node::create();
        screen->setContentSize(engine::Size(480, 320));
        // The negative order places the node below the others on the root, so it logs touches that
        // were neither blocked nor taken on the way.
        root->addChild(screen, -10);
        QfTouchDispatcher::sharedManager()->addRawTouchObserver(
            screen,
            [this](engine::Touch*, engine::Event*) {
                log.push_back("screen touched");
                return true;
            },
            nullptr, nullptr, nullptr);
    }
    // A loaded panel whose menu node is on the running scene.
    Panel* standalone(const std::string& file = "panel.ccb") {
        Panel* panel = Panel::make(file);
        // Keeps the autoreleased panel alive beyond the pool clears. The getMenuNode call on the
        // next line is what loads the file.
        held.pushBack(panel);
        stage->addChild(panel->getMenuNode());
        return panel;
    }
    // The n-th id handed out by this test.
    std::string id(int n) const { return std::to_string(base + n); }
    static PopupManager* manager() { return PopupManager::sharedManager(); }
    // A queue factory making a panel of the file.
    static PopupQueueItem::Factory factory(const std::string& file = "panel.ccb") {
        // Captures the name by value, since the queue calls the factory on a later frame. Each
        // call makes a new panel.
        return [file]() -> engine::Ref* { return Panel::make(file); };
    }

    RootScene* root = nullptr;
    engine::Node* stage = nullptr;
    QfMap* token = nullptr;
    engine::Ref* lastSender = nullptr;
    int base = 0;
    Log log;
    std::map<std::string, int> frameOf;
    int frameNo = 0;
    TouchInjector touches{false};
    engine::Vector<Panel*> held;
};

}  // namespace

// Loading

TEST_F(PopupTest, LoadingKeepsTheMenuNodeAndParksItsBackgroundBelowTheScreen) {
    Panel* panel = Panel::make("panel.ccb");
    held.pushBack(panel);
    // Before loading, only the y is known. The x turns into 240 once the background's own position
    // has been read.
    EXPECT_EQ(panel->getHiddenPosition(), engine::Vec2(0, -360));
    EXPECT_FALSE(panel->getIsNodeCreated());
    EXPECT_FLOAT_EQ(panel->getAnimationDuration(), 0.25f);
    EXPECT_FALSE(panel->isFullScreen());
    EXPECT_FLOAT_EQ(panel->getAutoHideTime(), 0.0f);

    engine::Node* menu = panel->getMenuNode();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->getName(), "menuNode");
    // The menu node is taken out of the file's tree and handed over without a parent, so the
    // caller decides where it goes.
    EXPECT_EQ(menu->getParent(), nullptr);
    EXPECT_EQ(panel->getMenuNode(), menu);
    // The hook ran once although getMenuNode was called twice, and it received the file's root,
    // not the menu node.
    EXPECT_EQ(panel->interfaceRoots, Log{"root"});
    EXPECT_TRUE(panel->getIsNodeCreated());
    EXPECT_FALSE(panel->getIsShowingMenu());
    EXPECT_EQ(QfNodeKit::getChildByName(menu, "outside", true), nullptr);

    ASSERT_NE(panel->getMenuBackground(), nullptr);
    EXPECT_EQ(panel->getMenuBackground()->getName(), "menuBg");
    // The position from the file becomes the shown position, after which the background is moved
    // to the hidden one. Reading it after that move would lose the place to slide back to.
    EXPECT_EQ(panel->getShownPosition(), kShown);
    EXPECT_EQ(panel->getHiddenPosition(), kHidden);
    EXPECT_EQ(panel->getMenuBackground()->getPosition(), kHidden);
    ASSERT_NE(panel->getCloseButton(), nullptr);
    EXPECT_EQ(panel->getCloseButton()->getName(), "closeButton");
    // Parking the background is no hide: nothing is announced and touches stay on.
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(touchesEnabled());

    pool.clear();  // the file's root and everything outside the menu node go
    // The remaining reference is the popup's own.
    EXPECT_EQ(menu->getReferenceCount(), 1u);
}

TEST_F(PopupTest, FilesWithoutSomeNodesStillMakeAPopup) {
    struct Case {
        const char* file;
        bool fromFile;       // the menu node is the file's (else a new empty QfNode)
        size_t children;     // of the menu node
        bool interfaceHook;  // updateInterface ran
    };
    // The first file has a menu node with one child but neither a background nor a close button,
    // the second has no menu node, and the third does not exist. Only the first reaches
    // updateInterface.
    for (const Case& c : {Case{"still.ccb", true, 1, true}, Case{"bare.ccb", false, 0, false},
                          Case{"missing.ccb", false, 0, false}}) {
        SCOPED_TRACE(c.file);
        Panel* panel = standalone(c.file);
        engine::Node* menu = panel->getMenuNode();
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(menu->getName() == "menuNode", c.fromFile);
        if (!c.fromFile) {
            EXPECT_NE(dynamic_cast<QfNode*>(menu), nullptr);
        }
        EXPECT_EQ(menu->getChildrenCount(), c.children);
        EXPECT_EQ(panel->interfaceRoots.size(), c.interfaceHook ? 1u : 0u);
        EXPECT_EQ(panel->getMenuBackground(), nullptr);
        EXPECT_EQ(panel->getCloseButton(), nullptr);
        // Without a background there is no x to take over, so the value from before loading stays.
        EXPECT_EQ(panel->getHiddenPosition(), engine::Vec2(0, -360));

        // It shows in place, and nothing closes it.
        panel->showMenu(true);
        frames(8);
        EXPECT_TRUE(menu->isVisible());
        // There is no close button to answer for the click, so the popup stays on show.
        panel->closeOnClick(nullptr, nullptr, QfUIControlEventTouchUpInside);
        EXPECT_TRUE(panel->getIsShowingMenu());
        if (c.children) {
            // Showing moves a background and nothing else, so a child of the menu node keeps the
            // position from its file.
            EXPECT_EQ(menu->getChildren()[0]->getPosition(), engine::Vec2(10, 20));
        }
        // Asks the popup for its id instead of using id(n), because each round of the loop draws a
        // new one.
        const int n = panel->getPopupID();
        EXPECT_EQ(take(), (Log{"willShow " + std::to_string(n), "didShow " + std::to_string(n)}));
        EXPECT_TRUE(touchesEnabled());
    }
}

TEST_F(PopupTest, WithoutTheGameViewTheHiddenPositionIsFixed) {
    // Replaces the game view with the engine's plain one, which gives a y of -320 where the other
    // tests get -360.
    engine::Director::getInstance()->setOpenGLView(
        engine::GLViewImpl::createWithRect("plain", engine::Rect(0, 0, 480, 320)));
    EXPECT_EQ(Panel::make("panel.ccb")->getHiddenPosition(), engine::Vec2(0, -320));
}

// Showing and hiding

TEST_F(PopupTest, ShowAndHideAnnounceEachStepAndBlockTouchesWhileTheyMove) {
    addScreenObserver();
    Panel* panel = standalone();
    engine::Node* bg = panel->getMenuBackground();

    panel->showMenu(true);
    // Will-show is posted inside the call itself, and the touch block is taken at the same moment,
    // before any frame has run.
    EXPECT_EQ(take(), Log{"willShow " + id(1)});
    EXPECT_TRUE(panel->getIsShowingMenu());
    EXPECT_FALSE(touchesEnabled());
    frames(4);
    // Half way in time, an ease-out of rate 2 has covered sqrt(0.5) of the way.
    EXPECT_NEAR(bg->getPosition().y, kHidden.y + (kShown.y - kHidden.y) * 0.70710678f, 0.5f);
    EXPECT_FLOAT_EQ(bg->getPosition().x, kShown.x);
    tap(engine::Vec2(40, 40));
    // This makes seven frames of the eight, so the tap is still blocked and did-show is not due.
    // The next frame completes 0.25 s.
    frames(3);
    EXPECT_TRUE(take().empty());  // the tap did not get through, and the slide is not over
    frames(1);
    EXPECT_EQ(take(), Log{"didShow " + id(1)});
    EXPECT_EQ(frameOf["didShow " + id(1)], 8);
    EXPECT_EQ(bg->getPosition(), kShown);
    EXPECT_TRUE(touchesEnabled());
    tap(engine::Vec2(40, 40));
    EXPECT_EQ(take(), Log{"screen touched"});

    panel->hideMenu(true);
    EXPECT_EQ(take(), Log{"willHide " + id(1)});
    EXPECT_FALSE(panel->getIsShowingMenu());
    EXPECT_FALSE(touchesEnabled());
    frames(4);
    // An ease-in of rate 2 has covered a quarter.
    EXPECT_NEAR(bg->getPosition().y, kShown.y + (kHidden.y - kShown.y) * 0.25f, 0.5f);
    tap(engine::Vec2(40, 40));
    frames(4);
    EXPECT_EQ(take(), Log{"didHide " + id(1)});
    EXPECT_EQ(bg->getPosition(), kHidden);
    // After the slide the whole menu node is made invisible as well, so parts of it outside the
    // background disappear too.
    EXPECT_FALSE(panel->getMenuNode()->isVisible());
    EXPECT_TRUE(touchesEnabled());

    // Without animation: in place at once, did-show on the next frame.
    panel->showMenu(false);
    EXPECT_EQ(bg->getPosition(), kShown);
    EXPECT_TRUE(panel->getMenuNode()->isVisible());
    frames(1);
    EXPECT_EQ(take(), (Log{"willShow " + id(1), "didShow " + id(1)}));
    EXPECT_TRUE(touchesEnabled());
}

TEST_F(PopupTest, NothingShowsBeforeLoadingAndTheIdIsTakenOnce) {
    Panel* panel = Panel::make("panel.ccb");
    held.pushBack(panel);
    // Showing does not load the file by itself. These calls must change nothing, announce nothing
    // and take no touch block.
    panel->showMenu(true);
    panel->hideMenuWithDelay(true, 0.1f);
    EXPECT_FALSE(panel->getIsShowingMenu());
    panel->hideMenu(true);
    // Ten frames are about 0.31 s, well past the 0.1 s delay, so a delayed hide that had been
    // scheduled would have shown up by now.
    frames(10);
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(touchesEnabled());
    EXPECT_FALSE(panel->getIsNodeCreated());

    // The id is drawn on the first request and then kept. A second draw would break the match
    // between a popup and its notifications.
    EXPECT_EQ(panel->getPopupID(), base + 1);
    EXPECT_EQ(panel->getPopupID(), base + 1);
    EXPECT_TRUE(PopupManager::hasInstance());
    Panel* named = Panel::make("panel.ccb");
    named->setPopupID(42);
    EXPECT_EQ(named->getPopupID(), 42);

    QfMap* info = QfMap::create();
    named->setUserInfo(info);
    EXPECT_EQ(named->getUserInfo(), info);
    // The user info is the user object seen as a map. An object of another type gives null, not a
    // wrongly cast pointer.
    named->setUserObject(QfValue::create(3));
    EXPECT_EQ(named->getUserInfo(), nullptr);
}

TEST_F(PopupTest, AShowThatCutsAHideShortGivesItsTouchBlockBack) {
    Panel* panel = standalone();
    panel->showMenu(false);
    frames(1);
    panel->hideMenu(true);
    frames(2);
    panel->showMenu(true);  // the pending did-hide is dropped
    // One block, not two: the unfinished hide returns its own before the new show takes one. A
    // leftover block would keep touches off after the slide.
    EXPECT_EQ(touchBlocks(), 1);
    frames(8);
    // There is no did-hide between will-hide and the second will-show, because the cut-off slide
    // never reports its end.
    EXPECT_EQ(take(), (Log{"willShow " + id(1), "didShow " + id(1), "willHide " + id(1), "willShow " + id(1),
                           "didShow " + id(1)}));
    EXPECT_EQ(touchBlocks(), 0);
    EXPECT_EQ(panel->getMenuBackground()->getPosition(), kShown);
}

TEST_F(PopupTest, APopupGoingAwayMidSlideGivesItsTouchBlockBack) {
    bool destroyed = false;
    Panel* panel = Panel::make("panel.ccb");
    panel->destroyed = &destroyed;
    stage->addChild(panel->getMenuNode());
    // The panel is deliberately not put into held. After two frames this retain is the last
    // reference, so the release below destroys the popup in the middle of its slide.
    panel->retain();
    panel->showMenu(true);
    frames(2);
    EXPECT_EQ(touchBlocks(), 1);
    panel->release();
    EXPECT_TRUE(destroyed);
    // The popup takes its menu node off the stage when it goes, although the stage had its own
    // reference to it.
    EXPECT_EQ(stage->getChildrenCount(), 0u);
    EXPECT_EQ(touchBlocks(), 0);
    frames(10);
    // No did-show follows in later frames, so the pending end of the slide went away together with
    // the popup.
    EXPECT_EQ(take(), Log{"willShow " + id(1)});
}

TEST_F(PopupTest, AutoHideHidesWithoutAnimationItsTimeAfterTheShowEnded) {
    Panel* panel = standalone();
    panel->setAutoHideTime(2.0f);
    panel->showMenu(true);
    frames(8);
    EXPECT_EQ(take(), (Log{"willShow " + id(1), "didShow " + id(1)}));
    // Two seconds are 64 frames, counted from did-show and not from the call to showMenu. Nothing
    // may happen for 63 of them.
    frames(63);
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(panel->getIsShowingMenu());
    frames(1);
    EXPECT_EQ(take(), Log{"willHide " + id(1)});
    EXPECT_EQ(frameOf["willHide " + id(1)] - frameOf["didShow " + id(1)], 64);
    EXPECT_EQ(panel->getMenuBackground()->getPosition(), kHidden);  // at once: not animated
    // Even an unanimated hide holds a touch block until did-hide is posted on the following frame.
    EXPECT_FALSE(touchesEnabled());
    frames(1);
    EXPECT_EQ(take(), Log{"didHide " + id(1)});
    EXPECT_TRUE(touchesEnabled());

    // hideMenuWithDelay itself: the same unanimated hide, either argument order.
    panel->setAutoHideTime(0.0f);
    panel->showMenu(false);
    frames(1);
    take();
    // The true asks for animation but has no effect here: after 16 frames, which is 0.5 s, the
    // background is at its hidden place in the same frame as will-hide.
    panel->hideMenuWithDelay(0.5f, true);
    frames(15);
    EXPECT_TRUE(log.empty());
    frames(1);
    EXPECT_EQ(take(), Log{"willHide " + id(1)});
    EXPECT_EQ(panel->getMenuBackground()->getPosition(), kHidden);
}

// The close button

TEST_F(PopupTest, TheCloseButtonClosesOnlyWhenEnabledAndVisibleAndNotWhileMoving) {
    Panel* panel = standalone();
    QfUIButton* close = panel->getCloseButton();
    panel->showMenu(true);
    frames(4);
    // Follows the button to its place during the slide, so the tap would hit it. That no "close"
    // is logged is due to the touch block and not to a miss.
    tap(close->convertToWorldSpace(engine::Vec2(20, 20)));  // where it is half way in
    frames(4);
    EXPECT_EQ(take(), (Log{"willShow " + id(1), "didShow " + id(1)}));

    tap(kCloseButton);
    // The button's own notification comes before the hide starts, so an observer hears of the
    // click while the popup still counts as showing.
    EXPECT_EQ(take(), (Log{"close", "willHide " + id(1)}));
    EXPECT_EQ(lastSender, close);
    EXPECT_FALSE(panel->getIsShowingMenu());
    frames(8);
    EXPECT_EQ(take(), Log{"didHide " + id(1)});

    panel->showMenu(false);
    frames(1);
    take();
    // These calls go straight to closeOnClick, past the touch handling, so they show that the
    // method itself checks that the button is enabled and visible.
    close->setEnabled(false);
    panel->closeOnClick(close, nullptr, QfUIControlEventTouchUpInside);
    close->setEnabled(true);
    close->setVisible(false);
    panel->closeOnClick(close, nullptr, QfUIControlEventTouchUpInside);
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(panel->getIsShowingMenu());
    close->setVisible(true);
    panel->closeOnClick(nullptr, nullptr, QfUIControlEventNone);  // from code: still the button's post
    EXPECT_EQ(take(), (Log{"close", "willHide " + id(1)}));

    // Taken down: the button no longer closes anything.
    frames(8);
    // Removing the menu node would otherwise destroy the button, and it is still needed to send an
    // event from below.
    close->retain();
    panel->removeMenuNode();
    EXPECT_EQ(panel->getMenuNode(), nullptr);
    EXPECT_EQ(panel->getCloseButton(), nullptr);
    take();
    // The event is sent directly to the detached button. The popup must have unhooked itself, or
    // its close handler would run for a menu that no longer exists.
    QfTouchDispatcher::sharedManager()->sendTouchEvent(close, close, nullptr, QfUIControlEventTouchUpInside);
    EXPECT_TRUE(log.empty());
    close->release();
}

// The queue

TEST_F(PopupTest, PopupsRequestedTogetherShowOneAfterAnotherEachAfterThePreviousHid) {
    engine::Node* parent = engine::Node::create();
    root->addChild(parent);
    QfMap* params = QfMapKit::mapWithPairs(QfValue::create("gold"), "reward", nullptr);
    PopupQueueItem* first = manager()->addPopupMenu(factory(), parent, params);
    PopupQueueItem* second = manager()->addPopupMenu(factory(), parent, nullptr);
    PopupQueueItem* third = manager()->addPopupMenu(factory(), parent, nullptr);
    // Ids are given out when a popup is requested, before its panel exists. A caller can therefore
    // recognise the later notifications of its own request.
    EXPECT_EQ(first->getPopupID(), base + 1);
    EXPECT_EQ(second->getPopupID(), base + 2);
    EXPECT_EQ(third->getPopupID(), base + 3);
    EXPECT_EQ(manager()->getQueueCount(), 3);
    EXPECT_EQ(manager()->getCurPopupMenu(), nullptr);

    frames(1);  // served on the next frame
    PopupMenu* popup = manager()->getCurPopupMenu();
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->getPopupID(), base + 1);
    EXPECT_EQ(popup->getUserInfo(), params);
    EXPECT_EQ(popup->getMenuNode()->getParent(), parent);
    // A request leaves the queue when it is served, so the count covers waiting popups and leaves
    // out the one on show.
    EXPECT_EQ(manager()->getQueueCount(), 2);
    EXPECT_FALSE(manager()->containsQueueItem(first));
    EXPECT_TRUE(manager()->isShowingPopupMenu());
    frames(20);  // the first stays alone until it hides
    EXPECT_EQ(take(), (Log{"willShow " + id(1), "didShow " + id(1)}));
    EXPECT_EQ(manager()->getCurPopupMenu(), popup);

    for (int n = 1; n <= 3; ++n) {
        SCOPED_TRACE(n);
        PopupMenu* current = manager()->getCurPopupMenu();
        ASSERT_NE(current, nullptr);
        EXPECT_EQ(current->getPopupID(), base + n);
        EXPECT_EQ(parent->getChildrenCount(), 1u);
        manager()->closeCurrentPopupMenu();
        // Between the close and the end of the slide the popup is still the current one but no
        // longer counts as showing. This is what keeps the next request back.
        EXPECT_TRUE(manager()->getCurPopupMenu() == current && !manager()->isShowingPopupMenu());
        frames(8);
        // The removed notification comes after did-hide and before the next will-show, so two
        // popups from the queue never overlap.
        Log expected{"close", "willHide " + id(n), "didHide " + id(n), "removed " + id(n)};
        if (n < 3) expected.push_back("willShow " + id(n + 1));
        EXPECT_EQ(take(), expected);
        // The next one starts in the frame the previous one hid.
        if (n < 3) {
            EXPECT_EQ(frameOf["willShow " + id(n + 1)], frameOf["didHide " + id(n)]);
        }
        // Eight more frames let the next popup finish sliding in, so each round begins with a
        // settled one. In the last round nothing is left to show.
        frames(8);
        if (n < 3) {
            EXPECT_EQ(take(), Log{"didShow " + id(n + 1)});
        }
    }
    EXPECT_EQ(manager()->getCurPopupMenu(), nullptr);
    EXPECT_FALSE(manager()->isShowingPopupMenu());
    EXPECT_EQ(manager()->getQueueCount(), 0);
    EXPECT_EQ(parent->getChildrenCount(), 0u);
    EXPECT_TRUE(touchesEnabled());
}

TEST_F(PopupTest, OnlyTheCurrentPopupsDidHideAdvancesTheQueue) {
    manager()->addPopupMenu(factory(), nullptr, nullptr);
    manager()->addPopupMenu(factory(), nullptr, nullptr);
    // One frame to serve the request and eight for the slide.
    frames(9);
    PopupMenu* current = manager()->getCurPopupMenu();
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(current->getMenuNode()->getParent(), root);  // no parent: the root scene
    take();

    Panel* outside = standalone();
    outside->showMenu(false);
    outside->hideMenu(false);
    frames(10);
    // Both will steps are posted inside the calls and both did steps on later frames, so they come
    // out in pairs. The id is 3 because the two queued requests took 1 and 2.
    EXPECT_EQ(take(),
              (Log{"willShow " + id(3), "willHide " + id(3), "didShow " + id(3), "didHide " + id(3)}));
    EXPECT_EQ(manager()->getCurPopupMenu(), current);
    EXPECT_EQ(manager()->getQueueCount(), 1);

    // A did-hide without an id, or with another one, changes nothing either.
    QfNotificationCenter::sharedManager()->postNotification(PopupMenu::kMenuDidHideNotification, nullptr,
                                                            nullptr);
    // This is the id of the request still waiting in the queue. It is known to the manager, but it
    // is not the current one, so it must not advance the queue either.
    manager()->handlePopupMenuDidHide(QfNotification::create(
        PopupMenu::kMenuDidHideNotification, nullptr,
        QfMapKit::mapWithPairs(QfValue::create(base + 2), PopupMenu::kPopupIDKey, nullptr)));
    EXPECT_EQ(manager()->getCurPopupMenu(), current);
    EXPECT_EQ(manager()->getQueueCount(), 1);
}

TEST_F(PopupTest, AFactoryWithoutAPopupIsDroppedAndTheQueueWaitsForTheNextRequest) {
    // The three ways a factory can fail: it returns null, it returns an object that is not a
    // popup, or it is an empty function that cannot be called.
    const std::vector<PopupQueueItem::Factory> bad = {
        [] { return static_cast<engine::Ref*>(nullptr); },
        [] { return static_cast<engine::Ref*>(QfMap::create()); }, PopupQueueItem::Factory()};
    for (const auto& f : bad) {
        manager()->addPopupMenu(f, nullptr, nullptr);
        frames(1);
        EXPECT_EQ(manager()->getQueueCount(), 0);
        EXPECT_EQ(manager()->getCurPopupMenu(), nullptr);
    }
    EXPECT_TRUE(log.empty());

    // One frame serves one request. The bad one is dropped, no popup opens whose did-hide would
    // move the queue on, and the good request is left waiting at index 0.
    manager()->addPopupMenu(bad[0], nullptr, nullptr);
    PopupQueueItem* waiting = manager()->addPopupMenu(factory(), nullptr, nullptr);
    // Read now, because the item leaves the queue as soon as it is served.
    const int waitingID = waiting->getPopupID();
    frames(5);
    EXPECT_EQ(manager()->getCurPopupMenu(), nullptr);
    EXPECT_EQ(manager()->getIndexOfQueueItem(waiting), 0);
    EXPECT_TRUE(log.empty());
    manager()->addPopupMenu(factory(), nullptr, nullptr);
    frames(1);
    ASSERT_NE(manager()->getCurPopupMenu(), nullptr);
    // The new request merely wakes the queue. Order is kept, so the popup that waited is shown
    // before the one that woke it.
    EXPECT_EQ(manager()->getCurPopupMenu()->getPopupID(), waitingID);
}

TEST_F(PopupTest, QueuedItemsAreFoundAndRemovedByIndexItemParentOrAll) {
    engine::Node* a = engine::Node::create();
    engine::Node* b = engine::Node::create();
    root->addChild(a);
    root->addChild(b);
    // No frame runs until the queue has been emptied near the end, so none of these requests is
    // served while positions are being checked.
    QfMap* params = QfMap::create();
    PopupQueueItem* i1 = manager()->addPopupMenu(factory(), a, nullptr);
    PopupQueueItem* i2 = manager()->addPopupMenu(factory(), params, b, nullptr, 7);  // delegate form
    PopupQueueItem* i3 = manager()->addPopupMenu(factory(), a, nullptr);
    PopupQueueItem* i0 = manager()->insertPopupMenuAtIndex(0, factory(), b, nullptr);
    // An index past the end appends and a negative one inserts at the front, so 99 lands last and
    // -2 lands first.
    PopupQueueItem* last = manager()->insertPopupMenuAtIndex(99, factory(), nullptr, nullptr, nullptr, 0);
    PopupQueueItem* front = manager()->insertPopupMenuAtIndex(-2, factory(), nullptr, nullptr);
    EXPECT_EQ(i2->getParentNode(), b);
    EXPECT_EQ(i2->getParameters(), params);
    const std::vector<PopupQueueItem*> order = {front, i0, i1, i2, i3, last};
    for (size_t i = 0; i < order.size(); ++i) EXPECT_EQ(manager()->getIndexOfQueueItem(order[i]), int(i));
    // Created directly and never queued. Looking it up or removing it must leave the queue
    // unchanged, as must null.
    PopupQueueItem* stranger = PopupQueueItem::create(factory(), a, nullptr);
    EXPECT_EQ(manager()->getIndexOfQueueItem(stranger), -1);
    EXPECT_EQ(manager()->getIndexOfQueueItem(nullptr), -1);
    EXPECT_FALSE(manager()->containsQueueItem(stranger));
    EXPECT_FALSE(manager()->containsQueueItem(nullptr));
    EXPECT_TRUE(manager()->containsQueueItem(i3));

    manager()->removePopupMenuAtIndex(0);
    // After the first removal five items are left, so index 4 is the last of them. The same call
    // again finds four and is out of range, and so is -1. Four items remain: i0, i1, i2 and i3.
    manager()->removePopupMenuAtIndex(4);
    manager()->removePopupMenuAtIndex(4);
    manager()->removePopupMenuAtIndex(-1);
    manager()->removePopupMenuForQueueItem(stranger);
    manager()->removePopupMenuForQueueItem(nullptr);
    EXPECT_EQ(manager()->getQueueCount(), 4);
    manager()->removePopupMenuForQueueItem(i2);
    EXPECT_EQ(manager()->getQueueCount(), 3);
    // With i2 gone the queue is i0, i1, i3. The latter two belong to node a, which leaves i0, the
    // request for node b.
    manager()->removePopupMenuForParent(a, false);
    EXPECT_EQ(manager()->getQueueCount(), 1);
    EXPECT_EQ(manager()->getIndexOfQueueItem(i0), 0);
    // Null is not a wildcard: i0 was queued without a delegate and still stays.
    manager()->removePopupMenuForDelegate(nullptr, true);
    manager()->removeDelegate(nullptr);
    EXPECT_EQ(manager()->getQueueCount(), 1);
    manager()->removePopupMenuForAllQueueItems();
    EXPECT_EQ(manager()->getQueueCount(), 0);
    frames(3);
    EXPECT_EQ(manager()->getCurPopupMenu(), nullptr);
    EXPECT_TRUE(log.empty());
}

TEST_F(PopupTest, RemovingAParentsPopupsCanCloseTheCurrentOneAtOnce) {
    engine::Node* a = engine::Node::create();
    root->addChild(a);
    manager()->addPopupMenu(factory(), a, nullptr);
    manager()->addPopupMenu(factory(), a, nullptr);
    manager()->addPopupMenu(factory(), nullptr, nullptr);
    frames(9);
    PopupMenu* current = manager()->getCurPopupMenu();
    ASSERT_NE(current, nullptr);
    take();

    // Drops the second request, which was waiting for node a. The popup on show has the same
    // parent but is left alone because of the false.
    manager()->removePopupMenuForParent(a, false);
    EXPECT_EQ(manager()->getQueueCount(), 1);
    EXPECT_TRUE(manager()->isShowingPopupMenu());
    frames(2);
    EXPECT_TRUE(log.empty());

    manager()->removePopupMenuForParent(a, true);
    // There is no "close" entry, since this way of closing does not go through the button. The
    // hide is not animated, so the background is already at its hidden place.
    EXPECT_EQ(take(), Log{"willHide " + id(1)});
    EXPECT_EQ(current->getMenuBackground()->getPosition(), kHidden);
    frames(1);
    // The next id is 3: request 2 was removed above, and ids are not handed out again.
    EXPECT_EQ(take(), (Log{"didHide " + id(1), "removed " + id(1), "willShow " + id(3)}));
    EXPECT_EQ(manager()->getCurPopupMenu()->getMenuNode()->getParent(), root);
}

TEST_F(PopupTest, PausingHoldsTheQueueUntilResumed) {
    manager()->pause();
    EXPECT_TRUE(manager()->isPausing());
    manager()->addPopupMenu(factory(), nullptr, nullptr);
    manager()->addPopupMenu(factory(), nullptr, nullptr);
    frames(5);
    EXPECT_EQ(manager()->getCurPopupMenu(), nullptr);
    EXPECT_EQ(manager()->getQueueCount(), 2);
    // Resuming serves the first waiting request within the call, so will-show is logged before any
    // frame runs.
    manager()->resume();  // at once, not on a frame
    EXPECT_FALSE(manager()->isPausing());
    EXPECT_EQ(take(), Log{"willShow " + id(1)});
    frames(8);
    take();

    // Paused while a popup is on show: it carries on and hides, and nothing follows it.
    manager()->pause();
    manager()->closeCurrentPopupMenu();
    frames(8);
    EXPECT_EQ(take(), (Log{"close", "willHide " + id(1), "didHide " + id(1), "removed " + id(1)}));
    // Well beyond the single frame a request normally waits, so the second one is being held by
    // the pause and is not just late.
    frames(30);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(manager()->getCurPopupMenu(), nullptr);
    manager()->resume();
    EXPECT_EQ(take(), Log{"willShow " + id(2)});
    manager()->resume();  // with a popup current, nothing more
    EXPECT_EQ(manager()->getQueueCount(), 0);
    EXPECT_TRUE(log.empty());
}

TEST_F(PopupTest, ReleasingTheManagerTakesTheCurrentPopupDown) {
    bool destroyed = false;
    manager()->addPopupMenu(
        [&destroyed]() -> engine::Ref* {
            Panel* panel = Panel::make("panel.ccb");
            panel->destroyed = &destroyed;
            return panel;
        },
        nullptr, nullptr);
    manager()->addPopupMenu(factory(), nullptr, nullptr);
    // One frame to serve the request and two of the eight of the slide, so the popup holds a touch
    // block when the manager goes.
    frames(3);  // mid-slide
    EXPECT_FALSE(touchesEnabled());
    engine::Node* menu = manager()->getCurPopupMenu()->getMenuNode();
    // Keeps the node alive, so that its parent can still be checked after the popup has been
    // destroyed.
    menu->retain();
    PopupManager::releaseManager();
    EXPECT_TRUE(destroyed);
    // The popup is taken down without a hide, so neither will-hide nor did-hide appears, but
    // observers still hear that it was removed. The waiting request is dropped without a word.
    EXPECT_EQ(take(), (Log{"willShow " + id(1), "removed " + id(1)}));
    EXPECT_EQ(menu->getParent(), nullptr);
    menu->release();
    EXPECT_TRUE(touchesEnabled());
    // Longer than the rest of the slide would have taken, so a callback left behind by the
    // destroyed popup would have run by now.
    frames(10);
    EXPECT_TRUE(log.empty());
}
