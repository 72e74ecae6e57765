// The game's popups on frames of the real director, with the sample game's message popup file and texts:
// the common message shown, answered through its buttons (injected touches) and the back key, the quit
// confirmation, popups that go away inside their own callbacks, and natru::Popup's fade and popup stack
// under the popup queue.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "QfAudioEngine/QfSoundEventManager.h"
#include "engine/director.h"
#include "engine/scheduler.h"
#include "foundation/AutoClassManager.h"
#include "foundation/QfGLView.h"
#include "foundation/QfNodeKit.h"
#include "foundation/QfNotificationCenter.h"
#include "foundation/QfValue.h"
#include "framework/PopupManager.h"
#include "framework/PopupMenu.h"
#include "game/core/TbCommon.h"
#include "game/core/TbCommonPopupMenu.h"
#include "game/core/TbLevelUpMenu.h"
#include "game/core/TbRootScene.h"
#include "game/core/natru/Popup.h"
#include "game/core/natru/TapticBtn.h"
#include "game/game_test_support.h"
#include "support/touch_injector.h"
#include "toolkit/nodes/QfLabel.h"
#include "toolkit/scene_loader_support.h"
#include "toolkit/scenefiles/RapidCCB.h"
#include "toolkit/ui/QfTouchDispatcher.h"
#include "toolkit/ui/QfUIButton.h"

using engine::Vec2;
using Log = std::vector<std::string>;

namespace {

using gametest::kFrame;
using gametest::RecordingSounds;
using gametest::TestRoot;

namespace fs = std::filesystem;

// The sample file's placeholders.
const Vec2 kSinglePosition(480, 250);
const Vec2 kLeftPosition(360, 250);
const Vec2 kRightPosition(600, 250);

fs::path sampleResources() {
    return QF_SAMPLE_RESOURCES;
}

// The common message, watched for its destruction.
class WatchedMessage : public TbCommonPopupMenu {
  public:
    static bool destroyed;
    static WatchedMessage* createInstance() { return qfCreateInstance<WatchedMessage>(); }
    ~WatchedMessage() override { destroyed = true; }
};
bool WatchedMessage::destroyed = false;

// A plain game popup from "panel.ccb", with a close button.
class Panel : public natru::Popup {
  public:
    static Panel* create() {
        auto* panel = new Panel();
        panel->autorelease();
        return panel;
    }
    std::string getCCBFile() override { return "panel.ccb"; }
};

class UikitPopupTest : public qftest::SceneFileTest {
  protected:
    void SetUp() override {
        SceneFileTest::SetUp();
        engine::Director::getInstance()->setOpenGLView(
            QfGLView::createWithRect("uikit", engine::Rect(0, 0, 960, 720)));
        for (const char* name :
             {"Languages.plist", "strings_en.plist", "strings_zh-Hant.plist", "strings_zh-Hans.plist"})
            write(name, qftest::readFixture(sampleResources() / name));
        scene("TbCommonPopupMenu.ccb",
              qftest::readFixture(sampleResources() / ".." / "scenes" / "TbCommonPopupMenu.json"));
        scene("panel.ccb", R"({ node: { type: "CCNode", props: { name: "root" }, children: [ {
            type: "CCNode", props: { name: "menuNode" }, children: [
              { type: "CCSprite", props: { name: "menuBg", spriteFrame: ["", "popup_common_bg.png"],
                                           position: [480, 360, 0, 0, 0] },
                children: [ { type: "CCSprite", props: { name: "inner", spriteFrame: ["", "ui_button.png"] } } ] },
              { type: "CCButton", props: { name: "closeButton", position: [700, 500, 0, 0, 0],
                                           frameNormal: ["", "ui_button.png"] } } ] } ] } })");
        dir.write("ui_button.png",
                  qftest::encodePng(64, 32, std::vector<unsigned char>(64 * 32 * 4, 200), 4));
        dir.write("popup_common_bg.png",
                  qftest::encodePng(56, 36, std::vector<unsigned char>(56 * 36 * 4, 120), 4));

        AutoClassManager* classes = AutoClassManager::sharedManager();
        classes->registerAutoClass("RootScene", []() -> engine::Ref* { return TestRoot::createInstance(); });
        classes->registerAutoClass("QfSoundEventManager",
                                   []() -> engine::Ref* { return RecordingSounds::createInstance(); });
        RapidCCB::registerClass(
            "TapticBtn", [] { return natru::TapticBtn::create(); }, natru::TapticBtn::onCCBCreated);
        root = dynamic_cast<TestRoot*>(RootScene::sharedManager());
        ASSERT_NE(root, nullptr);
        engine::Director::getInstance()->runWithScene(root);
        // Something on the scene already, so that the message's z-order has a top to go above.
        engine::Node* screen = engine::Node::create();
        root->addChild(screen, 5);
        frames(1);

        token = QfMap::create();
        token->retain();
        listener = QfMap::create();
        listener->retain();
        const char* steps[] = {PopupMenu::kMenuWillShowNotification, PopupMenu::kMenuDidShowNotification,
                               PopupMenu::kMenuWillHideNotification, PopupMenu::kMenuDidHideNotification};
        const char* labels[] = {"willShow", "didShow", "willHide", "didHide"};
        for (int i = 0; i < 4; ++i) {
            QfNotificationCenter::sharedManager()->addObserver(
                token, [this, label = std::string(labels[i])](QfNotification*) { log.push_back(label); },
                steps[i], nullptr);
        }
    }
    void TearDown() override {
        for (QfMap* observer : {token, listener}) {
            if (!observer) continue;
            QfNotificationCenter::sharedManager()->removeAllObservers(observer);
            observer->release();
        }
        SceneFileTest::TearDown();
    }

    // Records each delivery of the name: "name from <who>".
    void listen(const std::string& name) {
        names.push_back(name);
        QfNotificationCenter::sharedManager()->addObserver(
            listener,
            [this](QfNotification* n) {
                std::string who = n->sender == root        ? "root"
                                  : n->sender == targetOne ? "one"
                                  : n->sender == targetTwo ? "two"
                                  : n->sender              ? "other"
                                                           : "nobody";
                log.push_back(std::string(n->name) + " from " + who);
            },
            names.back().c_str(), nullptr);
    }
    void frames(int count) {
        for (int i = 0; i < count; ++i) engine::Director::getInstance()->runFrame(kFrame);
    }
    Log take() {
        Log taken;
        taken.swap(log);
        return taken;
    }
    void tap(const Vec2& at) {
        const Vec2 p = TouchInjector::toScreen(at);
        touches.tap(p.x, p.y);
    }
    void tap(engine::Node* node) {
        const engine::Size size = node->getContentSize();
        tap(node->convertToWorldSpace(Vec2(size.width / 2, size.height / 2)));
    }
    static Log played() {
        return static_cast<RecordingSounds*>(QfSoundEventManager::sharedManager())->played;
    }
    static TbCommonPopupMenu* message() { return TbCommonPopupMenu::sharedManager(); }
    static std::string label(const char* name) {
        auto* node = dynamic_cast<QfLabel*>(QfNodeKit::getChildByName(message()->getMenuNode(), name, true));
        return node ? node->getString() : "<none>";
    }
    std::vector<natru::Popup*> stack() const { return root->getPopupStack(); }
    static bool touchesEnabled() { return QfTouchDispatcher::sharedManager()->isDispatchTouchEnable(); }

    TestRoot* root = nullptr;
    QfMap* token = nullptr;     // the popup steps' observers
    QfMap* listener = nullptr;  // the answers' observers
    // Senders the tests hand to the message.
    engine::RefPtr<engine::Ref> targetOneHolder{QfMap::create()};
    engine::RefPtr<engine::Ref> targetTwoHolder{QfMap::create()};
    engine::Ref* targetOne = targetOneHolder.get();
    engine::Ref* targetTwo = targetTwoHolder.get();
    std::deque<std::string> names;  // kept in place for the registrations, which hold the name by address
    Log log;
    TouchInjector touches{false};
};

}  // namespace

// Showing the common message

// With a second target the message has two buttons, button one on the right placeholder and button two
// where the file has it; without one, button one stands alone at "buttonPos" and button two is hidden.
// The message goes above everything on the root scene and is on the popup stack once shown.
TEST_F(UikitPopupTest, TheMessageShowsOneOrTwoButtons) {
    struct Case {
        bool two;
        Vec2 buttonOne;
        bool buttonTwoVisible;
    };
    for (const Case& c : {Case{false, kSinglePosition, false}, Case{true, kRightPosition, true}}) {
        SCOPED_TRACE(c.two);
        const int top = QfNodeKit::getMaxZOrderOfChild(root);
        message()->show("Title", "Text", targetOne, "Yes", "one", c.two ? targetTwo : nullptr, "No", "two");
        engine::Node* menu = message()->getMenuNode();
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(menu->getParent(), root);
        EXPECT_EQ(menu->getLocalZOrder(), top + 12);
        EXPECT_EQ(label("title"), "Title");
        EXPECT_EQ(label("content"), "Text");
        QfUIButton* one = message()->getButtonOne();
        QfUIButton* two = message()->getButtonTwo();
        ASSERT_NE(one, nullptr);
        ASSERT_NE(two, nullptr);
        EXPECT_EQ(one->getPosition(), c.buttonOne);
        EXPECT_EQ(one->getTitleForState(QfUIButton::State::Normal), "Yes");
        EXPECT_EQ(two->isVisible(), c.buttonTwoVisible);
        EXPECT_EQ(two->getPosition(), kLeftPosition);
        if (c.two) {
            EXPECT_EQ(two->getTitleForState(QfUIButton::State::Normal), "No");
        }
        EXPECT_EQ(message()->getButtonOneTarget(), targetOne);
        EXPECT_EQ(message()->getButtonTwoTarget(), c.two ? targetTwo : nullptr);

        EXPECT_TRUE(stack().empty());
        frames(8);
        EXPECT_EQ(take(), (Log{"willShow", "didShow"}));
        EXPECT_EQ(stack(), std::vector<natru::Popup*>{message()});
        EXPECT_EQ(menu->getDisplayedOpacity(), 255);
        EXPECT_EQ(one->getDisplayedOpacity(), 255);

        TbCommon::hideCommonPopup();
        EXPECT_TRUE(stack().empty());
        frames(1);
        EXPECT_EQ(take(), (Log{"willHide", "didHide"}));
    }
}

// The map form reads its texts and names from strings (missing or mistyped: empty), the second button's
// only with a second target; without the map or the first target nothing shows.
TEST_F(UikitPopupTest, TheMapFormReadsItsStrings) {
    QfMap* map = QfMap::create();
    map->insert("title", QfValue::create("From a map"));
    map->insert("content", QfValue::create(42));
    map->insert("buttonOneText", QfValue::create("Go"));
    map->insert("buttonOneNotification", QfValue::create("mapOne"));
    map->insert("buttonTwoText", QfValue::create("Stay"));
    map->insert("buttonTwoNotification", QfValue::create("mapTwo"));

    message()->show(nullptr, targetOne, targetTwo);
    message()->show(map, nullptr, targetTwo);
    EXPECT_FALSE(message()->getIsShowingMenu());

    message()->show(map, targetOne, nullptr);
    EXPECT_EQ(label("title"), "From a map");
    EXPECT_EQ(label("content"), "");
    EXPECT_EQ(message()->getButtonOneNotification(), "mapOne");
    EXPECT_EQ(message()->getButtonTwoNotification(), "");
    EXPECT_FALSE(message()->getButtonTwo()->isVisible());
    message()->hide(false);

    message()->show(map, targetOne, targetTwo);
    EXPECT_EQ(message()->getButtonTwoNotification(), "mapTwo");
    EXPECT_EQ(message()->getButtonTwo()->getTitleForState(QfUIButton::State::Normal), "Stay");
}

// There is no queue: a message asked for while one shows is dropped, whole; once the first has started to
// hide, a new one shows.
TEST_F(UikitPopupTest, ASecondMessageWhileOneShowsIsDropped) {
    message()->show("First", "1", targetOne, "A", "first", nullptr, "", "");
    message()->show("Second", "2", targetTwo, "B", "second", targetOne, "C", "third");
    EXPECT_EQ(label("title"), "First");
    EXPECT_EQ(message()->getButtonOneNotification(), "first");
    EXPECT_EQ(message()->getButtonOneTarget(), targetOne);
    EXPECT_EQ(message()->getButtonTwoTarget(), nullptr);
    EXPECT_FALSE(message()->getButtonTwo()->isVisible());
    frames(8);
    message()->show("Second", "2", targetTwo, "B", "second", nullptr, "", "");
    EXPECT_EQ(label("title"), "First");

    message()->hide(true);
    message()->show("Second", "2", targetTwo, "B", "second", nullptr, "", "");
    EXPECT_EQ(label("title"), "Second");
    EXPECT_EQ(message()->getButtonOneTarget(), targetTwo);
}

// Answering

// Each button: the click sound, the hide, and its notification on the next frame's drain from its target
// (not at once, and only once); afterwards the message keeps no names and no targets. The names are built
// at run time and gone, and the message has shown another text, before the drain delivers the first.
TEST_F(UikitPopupTest, EachButtonPostsItsNameFromItsTargetOnTheNextFrame) {
    struct Case {
        int button;
        const char* delivered;
    };
    for (const Case& c : {Case{1, "answer-one-built-at-run-time from one"},
                          Case{2, "answer-two-built-at-run-time from two"}}) {
        SCOPED_TRACE(c.button);
        listen("answer-one-built-at-run-time");
        listen("answer-two-built-at-run-time");
        {
            std::string one = std::string("answer-one-") + "built-at-run-time";
            std::string two = std::string("answer-two-") + "built-at-run-time";
            message()->show("Q", "?", targetOne, "1", one, targetTwo, "2", two);
            one.assign(one.size(), 'x');
            two.assign(two.size(), 'x');
        }
        frames(8);
        take();
        const Log soundsBefore = played();

        tap(c.button == 1 ? message()->getButtonOne() : message()->getButtonTwo());
        EXPECT_EQ(take(), Log{"willHide"});
        EXPECT_EQ(played().size(), soundsBefore.size() + 1);
        EXPECT_EQ(played().back(), "btn_click");
        EXPECT_FALSE(message()->getIsShowingMenu());
        EXPECT_EQ(message()->getButtonOneNotification(), "");
        EXPECT_EQ(message()->getButtonTwoNotification(), "");
        EXPECT_EQ(message()->getButtonOneTarget(), nullptr);
        EXPECT_EQ(message()->getButtonTwoTarget(), nullptr);

        message()->show("Other", "!", targetTwo, "ok", "other-name-of-some-length", nullptr, "", "");
        EXPECT_EQ(take(), Log{"willShow"});
        frames(1);
        EXPECT_EQ(take(), Log{c.delivered});
        frames(10);
        EXPECT_EQ(take(), Log{"didShow"});
        message()->hide(false);
        frames(1);
        take();
        QfNotificationCenter::sharedManager()->removeAllObservers(listener);
        names.clear();
    }
}

// Called from code (no touch) a button is silent, and an empty name posts nothing; the message still hides.
TEST_F(UikitPopupTest, AButtonCalledFromCodeIsSilentAndAnEmptyNamePostsNothing) {
    listen("");
    message()->show("Q", "?", targetOne, "1", "", targetTwo, "2", "");
    frames(8);
    take();
    message()->buttonOneOnClick(message()->getButtonOne(), nullptr, QfUIControlEventTouchUpInside);
    frames(10);
    EXPECT_EQ(take(), (Log{"willHide", "didHide"}));
    EXPECT_TRUE(played().empty());
    EXPECT_EQ(QfNotificationCenter::sharedManager()->getQueuedCount(), 0u);
}

// The back key

// The back-key helper closes the message at once (no animation, no answer posted) and uses the key up;
// while a popup is on the move (touches blocked) it uses the key up and closes nothing; with nothing to
// close the screen gets the key.
TEST_F(UikitPopupTest, TheBackKeyClosesTheMessageOrWaitsForAPopupOnTheMove) {
    listen("answer");
    EXPECT_FALSE(TbCommon::hideCommonPopup());

    message()->show("Q", "?", targetOne, "1", "answer", targetTwo, "2", "answer");
    frames(2);
    EXPECT_FALSE(touchesEnabled());
    EXPECT_TRUE(TbCommon::hideCommonPopup());
    EXPECT_TRUE(message()->getIsShowingMenu());
    frames(6);
    EXPECT_EQ(take(), (Log{"willShow", "didShow"}));

    EXPECT_TRUE(TbCommon::hideCommonPopup());
    EXPECT_FALSE(message()->getIsShowingMenu());
    EXPECT_EQ(message()->getMenuNode()->getDisplayedOpacity(), 0);
    EXPECT_EQ(message()->getButtonOneTarget(), nullptr);
    frames(2);
    EXPECT_EQ(take(), (Log{"willHide", "didHide"}));
    EXPECT_FALSE(TbCommon::hideCommonPopup());
}

// The back key takes the common message first, then the level-up popup (closed as its close button
// would, with its hide animation).
TEST_F(UikitPopupTest, TheBackKeyClosesTheLevelUpPopupAfterTheMessage) {
    scene("TbLvUpPopupMenu.ccb",
          qftest::readFixture(sampleResources() / ".." / "scenes" / "TbLvUpPopupMenu.json"));
    TbLevelUpMenu* levelUp = TbLevelUpMenu::sharedManager();
    levelUp->showMenu(true);
    frames(8);
    message()->show("Q", "?", targetOne, "1", "", nullptr, "", "");
    frames(8);
    take();

    EXPECT_TRUE(TbCommon::hideCommonPopup());
    EXPECT_FALSE(message()->getIsShowingMenu());
    EXPECT_TRUE(levelUp->getIsShowingMenu());
    frames(1);
    EXPECT_EQ(take(), (Log{"willHide", "didHide"}));

    EXPECT_TRUE(TbCommon::hideCommonPopup());
    EXPECT_FALSE(levelUp->getIsShowingMenu());
    EXPECT_EQ(take(), Log{"willHide"});
    frames(8);
    EXPECT_EQ(take(), Log{"didHide"});
    EXPECT_TRUE(stack().empty());
    EXPECT_FALSE(TbCommon::hideCommonPopup());
}

// The quit confirmation

// The quit confirmation shows the localised texts; "CONFIRM" posts the root scene's quit notification
// from the root scene, "CANCEL" the caller's name from the caller. Without a caller there is no "CANCEL".
TEST_F(UikitPopupTest, TheQuitConfirmationPostsTheQuitFromTheRootSceneOrTheCancelFromTheCaller) {
    listen(TbRootScene::kTbQuitAppNotification);
    listen("quitCancelled");
    TbCommon::showQuitGamePopup(nullptr, "quitCancelled");
    EXPECT_TRUE(message()->getIsShowingMenu());
    EXPECT_FALSE(message()->getButtonTwo()->isVisible());
    EXPECT_EQ(message()->getButtonOne()->getPosition(), kSinglePosition);
    message()->hide(false);

    struct Case {
        int button;
        const char* delivered;
    };
    // The quit last: the root scene ends the director on it.
    for (const Case& c : {Case{2, "quitCancelled from two"}, Case{1, "kTbQuitAppNotification from root"}}) {
        SCOPED_TRACE(c.button);
        frames(1);
        TbCommon::showQuitGamePopup(targetTwo, "quitCancelled");
        EXPECT_EQ(label("title"), "Leave the workshop?");
        EXPECT_EQ(label("content"), "Your progress is saved.");
        EXPECT_EQ(message()->getButtonOne()->getTitleForState(QfUIButton::State::Normal), "Confirm");
        EXPECT_EQ(message()->getButtonTwo()->getTitleForState(QfUIButton::State::Normal), "Cancel");
        EXPECT_EQ(message()->getButtonOneTarget(), root);
        EXPECT_EQ(message()->getButtonTwoTarget(), targetTwo);
        frames(8);
        take();
        tap(c.button == 1 ? message()->getButtonOne() : message()->getButtonTwo());
        frames(1);
        EXPECT_EQ(take(), (Log{"willHide", c.delivered}));
        frames(8);
        take();
    }
}

// Going away inside its own callbacks

// An observer of the will-hide lets the message go while its own button handler runs: the handler and the
// hide finish on the living popup, which goes once they return; the answer was queued whole and still
// arrives. (A use after free here is what the address sanitizer build looks for.)
TEST_F(UikitPopupTest, TheMessageReleasedInsideItsOwnButtonHandlerFinishesFirst) {
    AutoClassManager::sharedManager()->registerAutoClass(
        "TbCommonPopupMenu", []() -> engine::Ref* { return WatchedMessage::createInstance(); });
    WatchedMessage::destroyed = false;
    listen("answer-of-the-released-message");
    message()->show("Q", "?", targetOne, "1", "answer-of-the-released-message", nullptr, "", "");
    frames(8);
    engine::Node* menu = message()->getMenuNode();
    ASSERT_EQ(menu->getParent(), root);
    QfNotificationCenter::sharedManager()->addObserver(
        token, [](QfNotification*) { TbCommonPopupMenu::releaseManager(); },
        PopupMenu::kMenuWillHideNotification, nullptr);
    take();

    tap(message()->getButtonOne());
    EXPECT_TRUE(WatchedMessage::destroyed);
    EXPECT_FALSE(TbCommonPopupMenu::hasInstance());
    EXPECT_TRUE(stack().empty());
    EXPECT_EQ(root->getChildByName("menuNode"), nullptr);
    EXPECT_EQ(QfTouchDispatcher::sharedManager()->getDispatchTouchBlockCount(), 0);
    frames(1);
    EXPECT_EQ(take(), (Log{"willHide", "answer-of-the-released-message from one"}));
}

// natru::Popup

// Queued game popups show one at a time, each on the popup stack from its did-show to its will-hide; one
// taken down while showing (no will-hide) leaves the stack as it goes. Each fades in and out with its
// children instead of sliding.
TEST_F(UikitPopupTest, QueuedGamePopupsFadeInOneAtATimeOnThePopupStack) {
    PopupManager* manager = PopupManager::sharedManager();
    for (int i = 0; i < 3; ++i) manager->addPopupMenu([] { return Panel::create(); }, nullptr, nullptr);
    frames(1);
    auto* first = dynamic_cast<Panel*>(manager->getCurPopupMenu());
    ASSERT_NE(first, nullptr);
    engine::Node* inner = QfNodeKit::getChildByName(first->getMenuNode(), "inner", true);
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(first->getMenuNode()->getParent(), root);
    EXPECT_EQ(take(), Log{"willShow"});
    EXPECT_TRUE(stack().empty());
    frames(4);
    EXPECT_NEAR(inner->getDisplayedOpacity(), 128, 1);
    EXPECT_EQ(first->getMenuBackground()->getPosition(), Vec2(480, 360));  // faded, not slid
    frames(4);
    EXPECT_EQ(take(), Log{"didShow"});
    EXPECT_EQ(inner->getDisplayedOpacity(), 255);
    EXPECT_EQ(stack(), std::vector<natru::Popup*>{first});

    manager->closeCurrentPopupMenu();
    EXPECT_TRUE(stack().empty());
    frames(4);
    EXPECT_NEAR(inner->getDisplayedOpacity(), 128, 1);
    frames(4);  // its did-hide, and the next popup at once
    EXPECT_EQ(take(), (Log{"willHide", "didHide", "willShow"}));
    auto* second = dynamic_cast<Panel*>(manager->getCurPopupMenu());
    ASSERT_NE(second, nullptr);
    frames(8);
    EXPECT_EQ(stack(), std::vector<natru::Popup*>{second});

    // Taken down without a hide: the stack must not keep a popup that is gone.
    manager->removeCurrentPopupMenu();
    EXPECT_TRUE(stack().empty());
    EXPECT_EQ(manager->getQueueCount(), 1);
}

// Shown without animation after an animated hide, the whole popup is back at full opacity at once (its
// children too, which the hide had faded), and hidden so it is gone at once.
TEST_F(UikitPopupTest, AGamePopupShownWithoutAnimationIsWhollyBackAtOnce) {
    engine::RefPtr<Panel> panel(Panel::create());
    root->addChild(panel->getMenuNode());
    engine::Node* inner = QfNodeKit::getChildByName(panel->getMenuNode(), "inner", true);
    EXPECT_EQ(inner->getDisplayedOpacity(), 0);  // parked hidden when loaded
    panel->showMenu(true);
    frames(8);
    panel->hideMenu(true);
    frames(8);
    EXPECT_EQ(inner->getDisplayedOpacity(), 0);
    panel->showMenu(false);
    EXPECT_EQ(panel->getMenuNode()->getDisplayedOpacity(), 255);
    EXPECT_EQ(inner->getDisplayedOpacity(), 255);
    frames(1);
    EXPECT_EQ(stack(), std::vector<natru::Popup*>{panel.get()});
    panel->hideMenu(false);
    EXPECT_EQ(inner->getDisplayedOpacity(), 0);
    EXPECT_TRUE(stack().empty());
}
