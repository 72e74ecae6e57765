// The chapter home screen as program state 5 of the real root scene, on the sample game: its eight menus
// switched by the change-menu notification and by the bottom buttons, the side popups in their container,
// the chest finished for gems, the back key's table and the move to chapter selection once the next
// chapter opens (with four chapters, where the last used to send the player back on every visit).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "chapter_screens_fixture.h"
#include "engine/jni_helper.h"
#include "engine/texture_cache.h"
#include "framework/PopupMenu.h"
#include "game/core/TbInviteFriendRewardMenu.h"
#include "game/core/TbKnowledgeDetailMenu.h"
#include "game/core/TbLibraryMenu.h"
#include "game/core/TbLootBoxManager.h"
#include "game/core/TbLootBoxSlotNode.h"
#include "game/core/TbOpenLootBoxAnimationMenu.h"
#include "game/core/TbOpenLootBoxMenu.h"
#include "game/core/TbSettingMenu.h"
#include "game/core/TbSkillTreeMenu.h"
#include "game/core/TbTopBar.h"
#include "game/core/TbUseCurrencyMenu.h"
#include "game/hiddenobject/TbNextStepMenu.h"
#include "game/hiddenobject/TbNotEnoughStarMenu.h"
#include "game/hiddenobject/TbSceneDetailMenu.h"
#include "game/hiddenobject/TbSceneItemCollectionMenu.h"
#include "game/hiddenobject/TbSelectSceneMenu.h"
#include "game/tasks/TbSelectTaskMenu.h"
#include "game/tasks/TbTaskManager.h"
#include "support/jvm.h"
#include "toolkit/nodes/QfSprite.h"

namespace {

using chaptertest::kHomeState;
using chaptertest::kSelectionState;
using Home = TbMainMenuLayer;

// Sent along with menu states 5 and 8, the scene detail and the item collection. State 5 is
// refused when no scene is named.
const char* const kScene = "ch1_ho1_main";

// Tests call startGame() and then enterHome(), which gives the home screen or null. Save data that
// the screen should find when it is built is set between the two calls. Afterwards most tests
// drive the screen by notifications through post() and read the outcome from the home, the save or
// the root scene's next program state.
class ChapterHomeTest : public chaptertest::ChapterScreensTest {
  protected:
    // The frames after the posting give the menu change or popup time to finish, so callers can
    // check the result on the next line. The sender matters only to some notifications, such as
    // the instant finish offer, which takes its slot from it.
    void post(const char* name, QfMap* info, engine::Ref* sender = nullptr) {
        QfNotificationCenter::sharedManager()->postNotification(name, sender, info);
        frames(12);
    }
    // An empty scene name leaves the key out of the map altogether instead of sending an empty
    // value.
    void postState(int state, const std::string& scene = "") {
        QfMap* info = QfMap::create();
        info->insert(Home::kTargetMenuStateKey, QfValue::create(state));
        if (!scene.empty()) info->insert(Home::kSelectedSceneNameKey, QfValue::create(scene));
        post(Home::kChangeMenuStateNotification, info);
    }
    // The menu nodes on show in the menu container.
    static int shownMenus(Home* home) {
        // Menus stay in the container after they are closed, so the number of children says
        // nothing about what is open. Only the visible ones are counted, and a correct screen
        // gives exactly 1.
        int count = 0;
        for (engine::Node* child : home->getMenuContainer()->getChildren())
            count += child->isVisible() ? 1 : 0;
        return count;
    }
    static bool showsImage(engine::Node* button, const std::string& image) {
        // Compares texture objects, not file names: the texture cache returns the same object for
        // an image it has already loaded. A missing icon or an icon without a texture gives false
        // first, so two null pointers can never pass as a match.
        auto* icon = dynamic_cast<QfSprite*>(below(button, "icon"));
        return icon && icon->getTexture() &&
               icon->getTexture() == engine::Director::getInstance()->getTextureCache()->addImage(image);
    }
    // The buttons as the look of the state has them.
    static void expectButtons(Home* home, int state) {
        // The expectation comes from the screen's own table, so this shows only that the buttons
        // follow that table. Its enabled and visible flags are held to written-out values in
        // ButtonLooksAndBackSteps.
        const Home::ButtonLook look = Home::buttonLook(state);
        EXPECT_EQ(home->getButton("sceneButton")->isEnabled(), look.sceneEnabled);
        EXPECT_EQ(home->getButton("taskButton")->isEnabled(), look.taskEnabled);
        EXPECT_EQ(home->getButton("libraryButton")->isEnabled(), look.libraryEnabled);
        EXPECT_EQ(home->getButton("nextStepButton")->isVisible(), look.nextStepVisible);
        EXPECT_TRUE(showsImage(home->getButton("sceneButton"), look.sceneIcon));
        EXPECT_TRUE(showsImage(home->getButton("taskButton"), look.taskIcon));
        EXPECT_TRUE(showsImage(home->getButton("libraryButton"), look.libraryIcon));
        EXPECT_TRUE(showsImage(home->getButton("openLootsButton"), look.lootIcon));
    }
    // True as soon as a move to the state has been requested, before the new screen exists. Use
    // waitFor() when the move has to be completed.
    bool leavingFor(int state) const { return root->getNextProgramState() == state; }
};

// Checks static functions only, so it needs neither a started game nor the fixture.
TEST(ChapterHomeRules, ButtonLooksAndBackSteps) {
    // The button of the open menu is off: scene in state 1, task in 2, library in 3. State 5, a
    // scene's detail, also turns the scene button off, state 4 hides the next step button, and
    // state 6 changes only the chest icon. The last row, state 0, belongs to no menu and has every
    // button on.
    const struct {
        int state;
        bool scene, task, library, nextStep;
        const char* lootIcon;
        Home::BackStep back;
    } cases[] = {
        {1, false, true, true, true, "home_buttom_icon_identify_off.webp", Home::BackStep::SelectChapter},
        {2, true, false, true, true, "home_buttom_icon_identify_off.webp", Home::BackStep::TaskMenu},
        {3, true, true, false, true, "home_buttom_icon_identify_off.webp", Home::BackStep::SelectChapter},
        {4, true, true, true, false, "home_buttom_icon_identify_off.webp", Home::BackStep::SelectChapter},
        {5, false, true, true, true, "home_buttom_icon_identify_off.webp", Home::BackStep::SceneList},
        {6, true, true, true, true, "home_buttom_icon_identify_on.webp", Home::BackStep::SelectChapter},
        {7, true, true, true, true, "home_buttom_icon_identify_off.webp", Home::BackStep::Library},
        {8, true, true, true, true, "home_buttom_icon_identify_off.webp", Home::BackStep::CollectionBack},
        {0, true, true, true, true, "home_buttom_icon_identify_off.webp", Home::BackStep::SelectChapter},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        const Home::ButtonLook look = Home::buttonLook(c.state);
        EXPECT_EQ(look.sceneEnabled, c.scene);
        EXPECT_EQ(look.taskEnabled, c.task);
        EXPECT_EQ(look.libraryEnabled, c.library);
        EXPECT_EQ(look.nextStepVisible, c.nextStep);
        // The icon runs opposite to the enabled flag. In state 1 the scene button is disabled
        // because its menu is open, and for that reason it wears the "_on" image.
        EXPECT_EQ(std::string(look.sceneIcon),
                  c.scene ? "home_buttom_icon_scene_off.webp" : "home_buttom_icon_scene_on.webp");
        EXPECT_EQ(std::string(look.lootIcon), c.lootIcon);
        EXPECT_EQ(Home::backStepForMenuState(c.state), c.back);
    }
    // The tags equal the menu states the buttons lead to, 1 for the scene list and 6 for the
    // chests. The chapter button opens no menu on this screen and gets 0.
    EXPECT_EQ(Home::buttonTag("sceneButton"), 1);
    EXPECT_EQ(Home::buttonTag("openLootsButton"), 6);
    EXPECT_EQ(Home::buttonTag("chapterButton"), 0);

    engine::RefPtr<QfVector> list(QfVector::create());
    for (const char* id : {"a", "b", "c"}) list->pushBack(QfValue::create(id));
    // In the list a, b, c the chapter after "a" is "b". The last chapter, an unknown one and a
    // missing list all give an empty string, so callers need only one test for "no next chapter".
    EXPECT_EQ(Home::nextChapterID(list.get(), "a"), "b");
    EXPECT_EQ(Home::nextChapterID(list.get(), "c"), "");
    EXPECT_EQ(Home::nextChapterID(list.get(), "unknown"), "");
    EXPECT_EQ(Home::nextChapterID(nullptr, "a"), "");
}

// Entering with the chapter alone opens the next steps; the buttons carry their menu states as tags.
TEST_F(ChapterHomeTest, OpensOnTheNextStepsWithTheButtonsTagged) {
    // No target state is passed to enterHome() here, so the menu that comes up is the screen's own
    // choice.
    startGame();
    Home* home = enterHome("mainCH1");
    ASSERT_NE(home, nullptr);
    EXPECT_EQ(home->getMenuState(), Home::kNextStepMenuState);
    EXPECT_NE(dynamic_cast<TbNextStepMenu*>(home->getCurrentMenu()), nullptr);
    // The menu hangs in the menu container and not in the popup container, which is what lets
    // shownMenus() count it.
    EXPECT_EQ(home->getCurrentMenu()->getMenuNode()->getParent(), home->getMenuContainer());
    EXPECT_EQ(shownMenus(home), 1);
    for (const char* name :
         {"sceneButton", "taskButton", "libraryButton", "nextStepButton", "openLootsButton"})
        EXPECT_EQ(home->getButton(name)->getTag(), Home::buttonTag(name)) << name;
    expectButtons(home, Home::kNextStepMenuState);
    EXPECT_NE(home->getTopBar(), nullptr);
    EXPECT_EQ(home->getCurChapterID(), "mainCH1");
    EXPECT_EQ(home->getCurChapterData(), data()->getChapterDataWithChapterID("mainCH1"));
    EXPECT_EQ(home->getNextStepDataList(), home->getNextStepDataList());
}

// Each state's menu is built once and kept; exactly one shows at a time.
TEST_F(ChapterHomeTest, TheChangeNotificationOpensEachMenuOnce) {
    startGame();
    Home* home = enterHome("mainCH1");
    ASSERT_NE(home, nullptr);
    // State 4 stands last because the home opens on it; posted first, it would ask for the menu
    // that is already open. In this order each posting of both passes is a real change.
    const std::vector<std::pair<int, std::function<bool(PopupMenu*)>>> menus = {
        {1, [](PopupMenu* m) { return dynamic_cast<TbSelectSceneMenu*>(m) != nullptr; }},
        {2, [](PopupMenu* m) { return dynamic_cast<TbSelectTaskMenu*>(m) != nullptr; }},
        {3, [](PopupMenu* m) { return dynamic_cast<TbLibraryMenu*>(m) != nullptr; }},
        {5, [](PopupMenu* m) { return dynamic_cast<TbSceneDetailMenu*>(m) != nullptr; }},
        {6, [](PopupMenu* m) { return dynamic_cast<TbOpenLootBoxMenu*>(m) != nullptr; }},
        {7, [](PopupMenu* m) { return dynamic_cast<TbSkillTreeMenu*>(m) != nullptr; }},
        {8, [](PopupMenu* m) { return dynamic_cast<TbSceneItemCollectionMenu*>(m) != nullptr; }},
        {4, [](PopupMenu* m) { return dynamic_cast<TbNextStepMenu*>(m) != nullptr; }},
    };
    std::vector<PopupMenu*> built;
    for (int pass = 0; pass < 2; ++pass)
        for (size_t i = 0; i < menus.size(); ++i) {
            const int state = menus[i].first;
            SCOPED_TRACE("pass " + std::to_string(pass) + ", state " + std::to_string(state));
            // Only the scene detail and the collection are given a scene name; the other states go
            // without one.
            postState(state, state == 5 || state == 8 ? kScene : "");
            // The remaining checks use the current menu, so a refused change has to end the test
            // here.
            ASSERT_EQ(home->getMenuState(), state);
            PopupMenu* menu = home->getCurrentMenu();
            EXPECT_TRUE(menus[i].second(menu));
            EXPECT_EQ(home->getCachedMenu(state), menu);
            EXPECT_TRUE(menu->getIsShowingMenu());
            EXPECT_EQ(shownMenus(home), 1);
            expectButtons(home, state);
            // The first pass records the menu of each state, and the second must get the very same
            // objects back. A menu built anew would show up as a different pointer.
            if (pass == 0)
                built.push_back(menu);
            else
                EXPECT_EQ(built[i], menu) << "built again";
        }
    // Sixteen postings leave one node for each of the states 1 to 8. A larger number would mean
    // that a menu had been added twice.
    EXPECT_EQ(home->getMenuContainer()->getChildrenCount(), 8u);
    // The last posting was state 4 without a scene, so the name sent earlier has to survive a
    // change to a menu that does not use it.
    EXPECT_EQ(home->getSelectedSceneName(), kScene);
}

// Starts on the library because it is neither the menu the home opens by itself (4) nor the
// default target (1). An unwanted change to either one is therefore noticed.
TEST_F(ChapterHomeTest, TheChangeNotificationChecksItsUserInfo) {
    startGame();
    Home* home = enterHome("mainCH1", Home::kLibraryMenuState);
    ASSERT_NE(home, nullptr);
    ASSERT_EQ(home->getMenuState(), Home::kLibraryMenuState);
    reports();

    // Missing user info is not the same as an empty map: null changes nothing, while the empty map
    // at the end of the test leads to the scene list.
    post(Home::kChangeMenuStateNotification, nullptr);
    EXPECT_EQ(home->getMenuState(), Home::kLibraryMenuState) << "no user info";

    QfMap* noScene = QfMap::create();
    // State 5 without a scene name is refused with a message, and the open menu stays.
    noScene->insert(Home::kTargetMenuStateKey, QfValue::create(5));
    post(Home::kChangeMenuStateNotification, noScene);
    EXPECT_EQ(home->getMenuState(), Home::kLibraryMenuState);
    const gametest::Log said = reports();
    EXPECT_NE(
        std::find(said.begin(), said.end(), "[MainMenuLayer] Not Specified Scene name to show Scene Detail"),
        said.end());

    // The menus are numbered 1 to 8, so 9 is just past the end. The library must stay open, and
    // something must be logged.
    postState(9);
    EXPECT_EQ(home->getMenuState(), Home::kLibraryMenuState) << "no such menu";
    EXPECT_FALSE(reports().empty());

    post(Home::kChangeMenuStateNotification, QfMap::create());
    EXPECT_EQ(home->getMenuState(), Home::kSelectSceneMenuState) << "the default target";
}

// Taps on the bottom buttons switch the menus with a click; a button of the open menu is off.
TEST_F(ChapterHomeTest, TheBottomButtonsSwitchMenusByTouch) {
    startGame();
    Home* home = enterHome("mainCH1");
    ASSERT_NE(home, nullptr);
    // Empties the list of played sounds, so the first count below does not include those from
    // entering the screen.
    played();
    // The second press on taskButton meets a button that is already off: the state stays 2 and no
    // click sounds. The other presses each lead to a menu that is not open at that moment.
    const std::pair<const char*, int> presses[] = {
        {"sceneButton", 1},     {"taskButton", 2},     {"taskButton", 2}, {"libraryButton", 3},
        {"openLootsButton", 6}, {"nextStepButton", 4}, {"sceneButton", 1}};
    for (const auto& press : presses) {
        SCOPED_TRACE(press.first);
        // Has to be read before the tap, because the tap opens the button's menu and may switch
        // the button off.
        const bool enabled = home->getButton(press.first)->isEnabled();
        tap(home->getButton(press.first));
        frames(12);
        EXPECT_EQ(home->getMenuState(), press.second);
        const gametest::Log sounds = played();
        EXPECT_EQ(std::count(sounds.begin(), sounds.end(), "btn_click"), enabled ? 1 : 0);
        // A screen still busy would swallow the next press in the table, so the flag has to be
        // clear after each change.
        EXPECT_FALSE(home->isBusy());
    }
}

// The chapter button leaves for chapter selection and keeps the buttons blocked on the way out.
TEST_F(ChapterHomeTest, TheChapterButtonLeavesAndBlocksLaterPresses) {
    startGame();
    Home* home = enterHome("mainCH1");
    ASSERT_NE(home, nullptr);
    // Calls the handler directly instead of tapping, so no frame runs before the second press.
    // That second press falls in the time when the move is requested but not yet carried out.
    home->menuButtonOnClick(home->getButton("chapterButton"), nullptr, QfUIControlEventTouchUpInside);
    EXPECT_TRUE(home->isBusy());
    home->menuButtonOnClick(home->getButton("taskButton"), nullptr, QfUIControlEventTouchUpInside);
    // The press on the task button was ignored: the next steps are still open, and the move to the
    // selection still stands.
    EXPECT_EQ(home->getMenuState(), Home::kNextStepMenuState);
    EXPECT_TRUE(leavingFor(kSelectionState));
    EXPECT_NE(waitFor<TbSelectChapterLayer>(kSelectionState), nullptr);
}

// The analytics event goes only with a press that changes the menu.
TEST_F(ChapterHomeTest, OnlyAChangingPressIsReported) {
    startGame();
    // The analytics calls are recorded on the Java side and read back through JNI, so the test
    // needs a JVM.
    QFTEST_REQUIRE_JVM();
    Home* home = enterHome("mainCH1");
    ASSERT_NE(home, nullptr);
    // Fetches what has been recorded since the last fetch. A failed call becomes an empty string,
    // in which the search for the event finds nothing.
    const auto calls = [] {
        return engine::JniHelper::callStaticStringMethod(
                   "com/quillfen/QfPortableGameClient/Vantor/VantorWrapper", "takeRecordedCalls",
                   "()Ljava/lang/String;")
            .value_or("");
    };
    // Throws away what was recorded while the game started and the screen opened.
    calls();
    home->menuButtonOnClick(home->getButton("taskButton"), nullptr, QfUIControlEventTouchUpInside);
    EXPECT_NE(calls().find(R"(reportAppEvent("Menu Bar Button Clicked", "{"targetMenuState":2}"))"),
              std::string::npos);
    // The handler is called directly, so the disabled button does not stop this press. The handler
    // itself has to notice that menu 2 is already open and report nothing.
    home->menuButtonOnClick(home->getButton("taskButton"), nullptr, QfUIControlEventTouchUpInside);
    EXPECT_EQ(calls().find("Menu Bar Button Clicked"), std::string::npos);
}

// The dots are worked out again when the update notification arrives, so each change to the save
// is followed by a posting before the dots are checked.
TEST_F(ChapterHomeTest, TheNotifyDotsFollowTheSave) {
    startGame();
    Home* home = enterHome("mainCH1");
    ASSERT_NE(home, nullptr);
    engine::Node* libraryDot = below(home->getButton("libraryButton"), "notifyDot");
    engine::Node* chestDot = below(home->getButton("openLootsButton"), "notifyDot");
    // All three flags are cleared first, so that a dot seen later can only come from what the test
    // sets next.
    save()->setShouldShowNewKnowledgeNotification(false);
    save()->setShouldShowNewSkillNotification(false);
    save()->setShouldShowLootboxMenuNotification(false);
    post(Home::kUpdateNotifyDotNotification, nullptr);
    EXPECT_FALSE(shown(libraryDot));
    EXPECT_FALSE(shown(chestDot));

    // The library dot stands for two flags. Here only the skill flag is set, and the knowledge
    // flag stays off.
    save()->setShouldShowNewSkillNotification(true);
    save()->setLootBoxIDForSlot(3, "box_bronze");
    // The end time lies 5 before the device time, so the box in slot 3 is ready to open. This
    // alone lights the chest dot, since the chest menu's own flag is still off.
    save()->setLootBoxSlotCountDownEndTime(3, static_cast<int64_t>(device) - 5);
    post(Home::kUpdateNotifyDotNotification, nullptr);
    EXPECT_TRUE(shown(libraryDot));
    EXPECT_TRUE(shown(chestDot)) << "an openable box";
}

// Each side popup is made once, in the popup container, and shown on its notification.
TEST_F(ChapterHomeTest, SidePopupsOpenInTheirContainer) {
    startGame();
    Home* home = enterHome("mainCH1");
    ASSERT_NE(home, nullptr);
    // Pairs each notification with the getter for its popup, so that one loop can check all three
    // in the same way.
    const struct {
        const char* notification;
        std::function<PopupMenu*(Home*)> popup;
        int zOrder;
    } cases[] = {
        {TbTopBar::kTbTopBarSettingButtonOnClickNotification, [](Home* h) { return h->getSettingMenu(); }, 0},
        {Home::kShowInviteFriendMenuNotification, [](Home* h) { return h->getInviteFriendRewardMenu(); }, 0},
        {Home::kShowNotEnoughStarMenuNotification, [](Home* h) { return h->getNotEnoughStarMenu(); }, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.notification);
        post(c.notification, nullptr);
        PopupMenu* popup = c.popup(home);
        ASSERT_NE(popup, nullptr);
        EXPECT_TRUE(popup->getIsShowingMenu());
        EXPECT_EQ(popup->getMenuNode()->getParent(), home->getPopupContainer());
        EXPECT_EQ(popup->getMenuNode()->getLocalZOrder(), c.zOrder);
        // Hidden and then asked for again, the popup must come back as the same object, so hiding
        // does not discard it.
        popup->hideMenu(false);
        frames(2);
        post(c.notification, nullptr);
        EXPECT_EQ(c.popup(home), popup) << "made again";
        EXPECT_TRUE(popup->getIsShowingMenu());
        popup->hideMenu(false);
        frames(2);
    }

    // Without a knowledge ID the menu is still built but not shown. Existence and visibility are
    // therefore checked separately.
    post(Home::kShowKnowledgeMenuNotification, QfMap::create());
    ASSERT_NE(home->getKnowledgeDetailMenu(), nullptr);
    EXPECT_FALSE(home->getKnowledgeDetailMenu()->getIsShowingMenu()) << "no knowledge named";
    QfMap* info = QfMap::create();
    info->insert(Home::kKnowledgeIDKey, QfValue::create("Knowledge1-1"));
    post(Home::kShowKnowledgeMenuNotification, info);
    EXPECT_TRUE(home->getKnowledgeDetailMenu()->getIsShowingMenu());
    EXPECT_EQ(home->getKnowledgeDetailMenu()->getKnowledgeID(), "Knowledge1-1");
    EXPECT_EQ(home->getKnowledgeDetailMenu()->getMenuNode()->getLocalZOrder(), Home::kKnowledgeDetailZOrder);
}

// A counting chest finished for gems: with a gem short nothing is spent and nothing opens; with the price
// exactly, the gems are spent and the box opens in the popup container.
TEST_F(ChapterHomeTest, AChestFinishedForGems) {
    startGame();
    // The box is put in the slot before the home is entered, so the chest menu is built with a box
    // that is still counting down.
    save()->setLootBoxIDForSlot(2, "box_silver");
    save()->setLootBoxSlotCountDownEndTime(2, static_cast<int64_t>(device) + 600);
    Home* home = enterHome("mainCH1", Home::kOpenLootBoxMenuState);
    ASSERT_NE(home, nullptr);
    auto* slot =
        dynamic_cast<TbLootBoxSlotNode*>(below(home->getCurrentMenu()->getMenuNode(), "lootBoxNode_2"));
    ASSERT_NE(slot, nullptr);
    const int cost = slot->getInstantFinishCost();
    ASSERT_GT(cost, 0);
    // Spends the whole balance and then adds one gem less than the price. With a price of 10 the
    // player has 9 and is refused; one more gem makes 10, which is accepted and leaves 0.
    save()->spendGamePoint(save()->getGamePoint());
    save()->addGamePoint(cost - 1);

    // The order matters: the refused round adds the missing gem at its end, and the second round
    // pays with it.
    for (const bool enough : {false, true}) {
        SCOPED_TRACE(enough);
        // The slot travels as the sender of the notification, and the offer and its price are made
        // for that slot.
        post(Home::kShowInstantFinishMenuNotification, nullptr, slot);
        TbUseCurrencyMenu* confirm = home->getInstantFinishMenu();
        ASSERT_NE(confirm, nullptr);
        EXPECT_TRUE(confirm->getIsShowingMenu());
        EXPECT_EQ(confirm->getMenuNode()->getParent(), home->getPopupContainer());
        EXPECT_EQ(confirm->getMenuNode()->getLocalZOrder(), Home::kInstantFinishZOrder);
        EXPECT_EQ(confirm->getCurrencyAmount(), cost);
        EXPECT_EQ(textOf(confirm->getContentLabel()),
                  "Spend " + std::to_string(cost) + " gems to finish now?");
        confirm->confirmButtonOnClick(nullptr, nullptr, QfUIControlEventTouchUpInside);
        frames(12);
        // The question closes on confirmation in both rounds, whether or not the gems were enough.
        EXPECT_FALSE(confirm->getIsShowingMenu());
        if (!enough) {
            // A refusal must leave everything as it was: the balance, the box in its slot, and no
            // opening animation.
            EXPECT_EQ(save()->getGamePoint(), cost - 1);
            EXPECT_EQ(save()->getLootBoxIDForSlot(2), "box_silver");
            EXPECT_EQ(home->getOpenLootBoxAnimationMenu(), nullptr);
            save()->addGamePoint(1);
        } else {
            EXPECT_EQ(save()->getGamePoint(), 0);
            EXPECT_EQ(save()->getLootBoxIDForSlot(2), "");
            TbOpenLootBoxAnimationMenu* opening = home->getOpenLootBoxAnimationMenu();
            ASSERT_NE(opening, nullptr);
            EXPECT_EQ(opening->getLootBoxID(), "box_silver");
            EXPECT_EQ(opening->getMenuNode()->getParent(), home->getPopupContainer());
            // The hide notification is posted by hand instead of playing the animation to its end.
            // On receiving it the home has to let go of the animation menu, so the getter returns
            // null again.
            post(TbOpenLootBoxAnimationMenu::kOpenLootBoxAnimationMenuDidHide, nullptr);
            EXPECT_EQ(home->getOpenLootBoxAnimationMenu(), nullptr);
        }
    }
    // Without a slot as sender nothing is offered.
    post(Home::kShowInstantFinishMenuNotification, nullptr, home);
    // The confirmation popup still exists from the rounds above, so the check is that it stays
    // hidden, not that it is null.
    EXPECT_FALSE(home->getInstantFinishMenu()->getIsShowingMenu());

    // A slot emptied between the offer and the confirmation costs nothing.
    save()->setLootBoxIDForSlot(2, "box_silver");
    save()->setLootBoxSlotCountDownEndTime(2, static_cast<int64_t>(device) + 600);
    // The node is refreshed by hand because the slot was filled again behind its back, through the
    // save.
    slot->updateNodeContent(false);
    post(Home::kShowInstantFinishMenuNotification, nullptr, slot);
    ASSERT_TRUE(home->getInstantFinishMenu()->getIsShowingMenu());
    // The box vanishes while the question is on show. The balance is then raised from 0 to the
    // full price, so a lack of gems cannot be what stops the purchase.
    save()->setLootBoxIDForSlot(2, "");
    save()->addGamePoint(cost);
    home->getInstantFinishMenu()->confirmButtonOnClick(nullptr, nullptr, QfUIControlEventTouchUpInside);
    frames(12);
    EXPECT_EQ(save()->getGamePoint(), cost);
    EXPECT_EQ(home->getOpenLootBoxAnimationMenu(), nullptr);
}

// A home screen that cannot be built (no chapter named, or an unknown one) sends the player to chapter
// selection rather than leaving a state without a screen.
TEST_F(ChapterHomeTest, AHomeThatCannotBeBuiltLeadsToTheSelection) {
    startGame();
    for (const char* chapter : {"", "noSuchChapter"}) {
        SCOPED_TRACE(chapter);
        QfMap* info = QfMap::create();
        info->insert(Home::kCurChapterIDKey, QfValue::create(chapter));
        reports();
        // Goes to the state directly because no home screen is expected; the helper enterHome() is
        // meant for a home that does come up.
        root->goToProgramState(kHomeState, info);
        EXPECT_NE(waitFor<TbSelectChapterLayer>(kSelectionState), nullptr);
        // The message is checked only for the round without a name. For the unknown chapter it is
        // enough that the player ends up at the selection.
        if (!*chapter) {
            const gametest::Log said = reports();
            EXPECT_NE(std::find(said.begin(), said.end(), "[MainMenuLayer] invalid chapter name"),
                      said.end());
        }
    }
}

// The back key by menu state, once no tutorial, dialogue or popup takes it.
TEST_F(ChapterHomeTest, TheBackKeyFollowsTheMenuTable) {
    // Five of the states leave for chapter selection, 2 among them although it has a back step of
    // its own. The others go up one level: 5 to the scene list, 7 to the library, and 8 to the
    // scene detail.
    startGame();
    const struct {
        int state;
        int menuAfter;  // 0: leaves for chapter selection
    } cases[] = {{5, 1}, {7, 3}, {8, 5}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {6, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        // A row that stays on the home leaves that screen running. Passing through the selection
        // first gives the next row a freshly entered home; a row that left is already there.
        if (root->getCurrentProgramState() == kHomeState) {
            ASSERT_NE(enterSelection(), nullptr);
        }
        Home* home = enterHome("mainCH1");
        ASSERT_NE(home, nullptr);
        // The collection is opened from a scene's detail, which names the scene.
        if (c.state == 8) postState(5, kScene);
        postState(c.state, c.state == 5 ? kScene : "");
        ASSERT_EQ(home->getMenuState(), c.state);
        home->handleKeyBackClicked();
        if (c.menuAfter) {
            frames(12);
            EXPECT_EQ(home->getMenuState(), c.menuAfter);
            EXPECT_FALSE(leavingFor(kSelectionState));
        } else {
            // Leaving does not change the menu first: the state is still the old one while the
            // move is pending.
            EXPECT_EQ(home->getMenuState(), c.state);
            EXPECT_TRUE(leavingFor(kSelectionState));
            EXPECT_NE(waitFor<TbSelectChapterLayer>(kSelectionState), nullptr);
        }
    }
}

// During the first-run tutorial the key asks to quit (and closes that question again); afterwards a
// settings popup on show closes first.
TEST_F(ChapterHomeTest, TheBackKeyAsksToQuitDuringTheTutorialAndClosesPopupsFirst) {
    // Starts the game with false and sets the tutorial step by hand, so the home is entered with
    // the tutorial still under way.
    startGame(false);
    save()->setCurTutorialStep("selectSceneMenu");
    Home* home = enterHome("mainCH1");
    ASSERT_NE(home, nullptr);
    home->handleKeyBackClicked();
    frames(12);
    EXPECT_TRUE(commonPopupShowing()) << "the quit question";
    // The same key answers its own question: the second press closes the popup without quitting or
    // leaving the screen.
    home->handleKeyBackClicked();
    frames(12);
    EXPECT_FALSE(commonPopupShowing()) << "closed again";
    EXPECT_FALSE(leavingFor(kSelectionState));

    // Both the finished and the current step are set to the end of the tutorial, so the next
    // presses follow the ordinary rules.
    save()->setFinishedTutorialStep(TbTutorialManager::kFinishedTutorial);
    save()->setCurTutorialStep(TbTutorialManager::kFinishedTutorial);
    post(TbTopBar::kTbTopBarSettingButtonOnClickNotification, nullptr);
    ASSERT_TRUE(home->getSettingMenu()->getIsShowingMenu());
    // One press does one thing. This one closes the settings and must not leave as well; only the
    // press after it, with nothing on top, asks for the chapter selection.
    home->handleKeyBackClicked();
    frames(12);
    EXPECT_FALSE(home->getSettingMenu()->getIsShowingMenu());
    EXPECT_FALSE(leavingFor(kSelectionState));
    home->handleKeyBackClicked();
    EXPECT_TRUE(leavingFor(kSelectionState));
}

// With four chapters: finishing chapter 3's last task opens chapter 4, the home screen moves to the
// selection, which plays its unlock; chapter 3's home then stays.
TEST_F(ChapterHomeTest, ClosingTheRewardMovesOnOnceTheNextChapterOpens) {
    // The data with four chapters has to be in place before the game starts. Chapters 1 to 3 are
    // then opened, which leaves ch4 as the one still locked.
    fourChapters();
    startGame();
    for (const char* chapter : {"mainCH1", "mainCH2", "ch3"}) open(chapter);
    Home* home = enterHome("ch3");
    ASSERT_NE(home, nullptr);
    // The same notification is posted before and after the last task is finished, so the finished
    // task is the only difference between staying and moving on.
    post(TbTaskManager::kTaskManagerRewardMenuDidHide, nullptr);
    EXPECT_FALSE(leavingFor(kSelectionState)) << "chapter 3 not finished";

    save()->setTaskState("ch3_t1", 2);
    post(TbTaskManager::kTaskManagerRewardMenuDidHide, nullptr);
    // The test does not unlock ch4 itself. The home does so in answer to the notification, before
    // the selection is shown.
    EXPECT_TRUE(save()->getIsChapterUnlocked("ch4"));
    TbSelectChapterLayer* selection = waitFor<TbSelectChapterLayer>(kSelectionState);
    ASSERT_NE(selection, nullptr);
    // Waits for the unlock animation to play through; the save then records it as shown.
    frames(chaptertest::kUnlockFrames);
    EXPECT_TRUE(save()->getIsUnlockChapterAnimShowed("ch4"));
    EXPECT_EQ(selection->getSelectedIndex(), 4);

    // Chapter 3 is still finished and ch4 already open, so entering again must not set off the
    // move a second time.
    home = enterHome("ch3");
    ASSERT_NE(home, nullptr);
    // A few frames give an unwanted move the chance to start. The next program state of 0 then
    // shows that none is pending, which the current state alone would not prove.
    frames(4);
    EXPECT_EQ(root->getCurrentProgramState(), kHomeState);
    EXPECT_EQ(root->getNextProgramState(), 0) << "no bounce back to the selection";
}

}  // namespace
