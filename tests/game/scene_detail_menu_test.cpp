// The chapter home screen's scene detail on the sample scene files and a chapter of the test's own: the
// price and next-star rules, the selected scene drawn (a broken text shown as text), a start paid and
// sent to the hidden-object loading state at once without a top bar and after the bar's count with one,
// too little energy said and nothing changed, the half price used up by a paid start and kept by a free
// one, the rewarded video granting the half price only to the screen that asked for it (the energy shop
// beside it), and the collection and back buttons.

#include <string>
#include <thread>
#include <vector>

#include "engine/jni_helper.h"
#include "foundation/QfMapKit.h"
#include "foundation/QfValue.h"
#include "framework/QfPreloadManager.h"
#include "framework/RootScene.h"
#include "game/core/TbCommonPopupMenu.h"
#include "game/core/TbEnergyShopMenu.h"
#include "game/hiddenobject/TbHiddenObjectManager.h"
#include "game/hiddenobject/TbSceneDetailMenu.h"
#include "game/hiddenobject/TbSceneStarNode.h"
#include "platform/VantorWrapper.h"
#include "scene_menus_fixture.h"
#include "support/jvm.h"
#include "toolkit/ui/QfUIButton.h"

namespace {

using gametest::Log;
using scenemenustest::SceneMenusTest;
namespace fs = std::filesystem;

class SceneDetailMenuTest : public SceneMenusTest {
  protected:
    void TearDown() override {
        menu = nullptr;
        TbEnergyShopMenu::releaseEnergyShop();
        SceneMenusTest::TearDown();
    }
    // The chapter loaded, the scene selected and the energy set.
    void begin(const std::string& scene, int energy) {
        startOnChapter();
        home.scene = scene;
        save()->setEnergy(energy);
        frames(1);
    }
    // The same and the menu shown.
    TbSceneDetailMenu* openDetail(const std::string& scene, int energy) {
        begin(scene, energy);
        TbSceneDetailMenu* shownMenu = open(menu);
        take();
        played();
        return shownMenu;
    }
    engine::Node* node(const char* name) { return below(menu->getMenuNode(), name); }
    std::string text(const char* name) { return textOf(node(name)); }
    static std::string commonText(const char* name) {
        return textOf(
            QfNodeKit::getChildByName(TbCommonPopupMenu::sharedManager()->getMenuNode(), name, true));
    }
    static bool messageShows() {
        return TbCommonPopupMenu::hasInstance() && TbCommonPopupMenu::sharedManager()->getIsShowingMenu();
    }
    int requested() { return root->getNextProgramState(); }
    // The start gave the round its scene and chapter and asked for the loading state.
    void expectRoundRequested(const std::string& scene) {
        EXPECT_EQ(requested(), TbSceneDetailMenu::kRoundLoadingState);
        EXPECT_NE(root->getNextProgramStateUserInfo(), nullptr);
        EXPECT_EQ(TbHiddenObjectManager::sharedManager()->getSceneName(), scene);
        EXPECT_EQ(TbHiddenObjectManager::sharedManager()->getChapterID(), "mainCH2");
        EXPECT_FALSE(menu->getStartButton()->isEnabled());
    }
    static void dismissed(const char* place) {
        QfMap* info = QfMap::create();
        info->insert(VantorWrapper::kVantorWrapperTakeoverKey, QfValue::create(place));
        QfNotificationCenter::sharedManager()->postNotification(
            VantorWrapper::kVantorWrapperOnTakeoverDidDismissNotification, nullptr, info);
    }

    engine::RefPtr<TbSceneDetailMenu> menu;
};

TEST(SceneDetailRules, PriceAndNextStar) {
    struct Price {
        int requirement;
        bool half;
        int price;
    };
    const Price prices[] = {{5, false, 5}, {5, true, 2},   {1, true, 0}, {8, true, 4},
                            {0, false, 0}, {-3, false, 0}, {-3, true, 0}};
    for (const Price& c : prices)
        EXPECT_EQ(TbSceneDetailMenu::requiredEnergy(c.requirement, c.half), c.price)
            << c.requirement << (c.half ? " half" : "");

    struct Tip {
        int stars, threshold, total, missing;
    };
    const Tip tips[] = {{0, 10, 0, 10},  {0, 10, 4, 6},  {1, 20, 15, 5}, {2, 30, 25, -1},
                        {3, -2, 30, -1}, {0, -2, 0, -1}, {1, 20, 25, 0}};
    for (const Tip& c : tips)
        EXPECT_EQ(TbSceneDetailMenu::pointsToNextStar(c.stars, c.threshold, c.total), c.missing)
            << c.stars << " " << c.threshold << " " << c.total;

    EXPECT_TRUE(TbSceneDetailMenu::offersDiscount(4, 5, false));
    EXPECT_FALSE(TbSceneDetailMenu::offersDiscount(5, 5, false));
    EXPECT_FALSE(TbSceneDetailMenu::offersDiscount(1, 2, true));
}

// The selected scene with its stars and the points still missing for the next one (none from 2 stars
// on), its price, the discount offered only while the price cannot be paid, and the challenge panel.
TEST_F(SceneDetailMenuTest, ShowsTheSelectedScene) {
    ASSERT_NE(openDetail("s_free", 3), nullptr);
    EXPECT_EQ(text("sceneNameLabel"), data()->getSceneDisplayName("s_free"));
    EXPECT_EQ(text("chapterNameLabel"), data()->getChapterDisplayName("mainCH2"));
    EXPECT_EQ(text("challengeSceneNameLabel"), text("chapterNameLabel"));
    auto* stars = dynamic_cast<TbSceneStarNode*>(node("starNode"));
    ASSERT_NE(stars, nullptr);
    EXPECT_TRUE(stars->shouldShowProgressLabel());
    EXPECT_EQ(stars->getSceneName(), "s_free");
    EXPECT_EQ(text("quantityLabel"), "5");
    EXPECT_TRUE(shown(node("sceneContentNode")));
    EXPECT_FALSE(shown(node("challengeModeNode")));

    struct Case {
        int total;
        const char* tip;  // null: hidden
    };
    const Case cases[] = {{0, "10 more points for the next star."},
                          {4, "6 more points for the next star."},
                          {15, "5 more points for the next star."},
                          {20, nullptr},
                          {30, nullptr}};
    for (const Case& c : cases) {
        save()->setSceneTotalScore("s_free", c.total);
        menu->updateSceneDetail();
        EXPECT_EQ(shown(node("nextStarLabel")), c.tip != nullptr) << c.total;
        if (c.tip) {
            EXPECT_EQ(text("nextStarLabel"), c.tip);
        }
    }

    EXPECT_TRUE(shown(node("discountAdBtn")));
    save()->setEnergy(5);
    menu->updateSceneDetail();
    EXPECT_FALSE(shown(node("discountAdBtn")));
    save()->setEnergy(1);
    save()->setIsSceneHalfEnergy(true);
    menu->updateSceneDetail();
    EXPECT_FALSE(shown(node("discountAdBtn")));
    EXPECT_EQ(text("quantityLabel"), "2");

    home.scene = "s_challenge";
    menu->hideMenu(false);
    open(menu);
    EXPECT_FALSE(shown(node("sceneContentNode")));
    EXPECT_TRUE(shown(node("challengeModeNode")));
    EXPECT_EQ(text("quantityLabel"), "4");
}

// A translation whose placeholders do not fit shows them as text instead of reading past the number.
TEST_F(SceneDetailMenuTest, ABrokenTipTextShowsAsText) {
    std::string english = qftest::readFixture(fs::path(QF_SAMPLE_RESOURCES) / "strings_en.plist");
    const std::string tip = "%d more points for the next star.";
    ASSERT_NE(english.find(tip), std::string::npos);
    english.replace(english.find(tip), tip.size(), "Only %d more, %s!");
    write("strings_en.plist", english);
    ASSERT_NE(openDetail("s_free", 3), nullptr);
    EXPECT_EQ(text("nextStarLabel"), "Only 10 more, %s!");
}

// Without a top bar the price is paid and the loading state before the round asked for at once; a second
// tap finds the button disabled. The loading state hands the same user info on to the round.
TEST_F(SceneDetailMenuTest, AStartWithoutATopBarPaysAndLeavesAtOnce) {
    installScenes({"TbLoadingLayer"});
    ASSERT_NE(openDetail("s_free", 10), nullptr);
    tap(menu->getStartButton());
    EXPECT_EQ(played(), Log({"btn_click", "btn_play"}));
    EXPECT_EQ(save()->getEnergy(), 5);
    expectRoundRequested("s_free");
    QfMap* info = root->getNextProgramStateUserInfo();
    const engine::RefPtr<QfMap> held(info);

    tap(menu->getStartButton());
    EXPECT_EQ(save()->getEnergy(), 5);

    // State 6 loads the round's images, then asks for the round with the map it was given. The test root
    // leaves the preloader's frame step to the test, as the framework's root scene would schedule it.
    engine::Scheduler* scheduler = engine::Director::getInstance()->getScheduler();
    scheduler->scheduleUpdate(QfPreloadManager::sharedManager(), 0, false);
    bool roundAsked = false;
    for (int i = 0; i < 4000 && !roundAsked; ++i) {
        frames(1);
        roundAsked = requested() == 7;
        if (!roundAsked) std::this_thread::yield();
    }
    ASSERT_TRUE(roundAsked);
    EXPECT_EQ(root->getCurrentProgramState(), 6);
    EXPECT_EQ(root->getNextProgramStateUserInfo(), held.get());
    scheduler->unscheduleUpdate(QfPreloadManager::sharedManager());
}

// Too little energy, with or without a top bar: the message says what is missing, nothing is spent and
// the button stays enabled.
TEST_F(SceneDetailMenuTest, TooLittleEnergyIsSaidAndChangesNothing) {
    for (bool withBar : {false, true}) {
        SCOPED_TRACE(withBar ? "top bar" : "no top bar");
        if (!menu) {
            ASSERT_NE(openDetail("s_free", 3), nullptr);
        }
        if (withBar) giveTopBar();
        tap(menu->getStartButton());
        frames(70);
        EXPECT_EQ(save()->getEnergy(), 3);
        EXPECT_EQ(requested(), 0);
        EXPECT_TRUE(menu->getStartButton()->isEnabled());
        EXPECT_TRUE(messageShows());
        EXPECT_EQ(commonText("title"), "Not enough energy");
        EXPECT_EQ(commonText("content"), "This scene needs 5 energy; you have 3.");
        TbCommonPopupMenu::sharedManager()->hide(false);
        frames(2);
    }
}

// With the top bar: the half price is paid and used up, and the round is asked for only when the bar has
// counted the energy down.
TEST_F(SceneDetailMenuTest, WithATopBarTheRoundWaitsForTheBarsCount) {
    begin("s_free", 10);
    save()->setIsSceneHalfEnergy(true);
    giveTopBar();
    frames(2);
    ASSERT_NE(open(menu), nullptr);
    EXPECT_EQ(text("quantityLabel"), "2");
    tap(menu->getStartButton());
    EXPECT_EQ(save()->getEnergy(), 8);
    EXPECT_FALSE(save()->getIsSceneHalfEnergy());
    EXPECT_FALSE(menu->getStartButton()->isEnabled());
    EXPECT_GT(menu->getMenuNode()->getNumberOfRunningActions(), 0u);  // the energy's streak
    frames(20);
    EXPECT_EQ(requested(), 0);
    int waited = 20;
    while (requested() == 0 && waited < 200) {
        frames(1);
        ++waited;
    }
    EXPECT_GE(waited, 32);  // the bar's one-second count
    expectRoundRequested("s_free");
    EXPECT_EQ(save()->getEnergy(), 8);
}

// The home screen may let the menu go while the bar counts: the bar's callback holds it to the end.
TEST_F(SceneDetailMenuTest, TheStartSurvivesTheMenuGoingDuringTheCount) {
    begin("s_free", 10);
    giveTopBar();
    ASSERT_NE(open(menu), nullptr);
    tap(menu->getStartButton());
    menu->removeFromParent();
    menu = nullptr;
    for (int i = 0; i < 200 && requested() == 0; ++i) frames(1);
    EXPECT_EQ(requested(), TbSceneDetailMenu::kRoundLoadingState);
    EXPECT_EQ(TbHiddenObjectManager::sharedManager()->getSceneName(), "s_free");
}

// Without the top bar a half-price start uses the flag up too; a start the half price makes free spends
// nothing and keeps it.
TEST_F(SceneDetailMenuTest, OnlyAPaidStartUsesTheHalfPriceUp) {
    ASSERT_NE(openDetail("s_free", 10), nullptr);
    save()->setIsSceneHalfEnergy(true);
    tap(menu->getStartButton());
    EXPECT_EQ(save()->getEnergy(), 8);
    EXPECT_FALSE(save()->getIsSceneHalfEnergy());
    expectRoundRequested("s_free");

    menu = nullptr;
    restart();
    ASSERT_NE(data()->getChapterDataWithChapterID("mainCH2"), nullptr);
    EXPECT_FALSE(save()->getIsSceneHalfEnergy());
    save()->setIsSceneHalfEnergy(true);
    save()->setEnergy(0);
    home.scene = "s_five";  // requirement 1
    giveTopBar();
    open(menu);
    EXPECT_EQ(text("quantityLabel"), "0");
    tap(menu->getStartButton());
    EXPECT_EQ(save()->getEnergy(), 0);
    EXPECT_TRUE(save()->getIsSceneHalfEnergy());
    expectRoundRequested("s_five");
}

// Dismissals this menu did not ask for (another screen's video of the place, another place) grant
// nothing; without a loaded video the button says so.
TEST_F(SceneDetailMenuTest, OnlyItsOwnVideoGrantsTheHalfPrice) {
    ASSERT_NE(openDetail("s_free", 3), nullptr);
    dismissed(TbSceneDetailMenu::kVideoPlace);
    dismissed("customersupport");
    frames(2);
    EXPECT_FALSE(save()->getIsSceneHalfEnergy());
    EXPECT_EQ(text("quantityLabel"), "5");
    EXPECT_TRUE(shown(node("discountAdBtn")));

    menu->handleDiscountAdBtnClicked(nullptr, nullptr, 0);
    frames(8);
    EXPECT_FALSE(menu->isVideoRequested());
    EXPECT_TRUE(messageShows());
    EXPECT_EQ(commonText("title"), "No video");
    dismissed(TbSceneDetailMenu::kVideoPlace);
    EXPECT_FALSE(save()->getIsSceneHalfEnergy());
}

// The video through the bridge's Java stand-in, with the energy shop open too: each dismissal rewards
// only the screen that asked for the video. The menu's grants the half price, saved at once, hides the
// offer and counts the price down.
TEST_F(SceneDetailMenuTest, TheVideoRewardsOnlyTheScreenThatAskedForIt) {
    QFTEST_REQUIRE_JVM();
    qftest::JavaProperty takeovers("qf.vantor.takeovers", TbSceneDetailMenu::kVideoPlace);
    installScenes({"TbEnergyShop"});
    ASSERT_NE(openDetail("s_free", 3), nullptr);
    TbEnergyShopMenu::showEnergyShop();
    frames(12);
    TbEnergyShopMenu* shop = TbEnergyShopMenu::getEnergyShop();
    ASSERT_NE(shop, nullptr);

    // The shop's video: the shop pays, the menu grants nothing.
    shop->watchVideo();
    const int energy = save()->getEnergy();
    const int gems = save()->getGamePoint();
    dismissed(TbSceneDetailMenu::kVideoPlace);
    frames(2);
    EXPECT_TRUE(save()->getEnergy() != energy || save()->getGamePoint() != gems);
    EXPECT_FALSE(save()->getIsSceneHalfEnergy());
    TbCommonPopupMenu::sharedManager()->hide(false);
    frames(2);

    // The menu's video: the half price, and the shop pays nothing.
    const int energyNow = save()->getEnergy();
    const int gemsNow = save()->getGamePoint();
    const char* const java = "com/quillfen/QfPortableGameClient/Vantor/VantorWrapper";
    engine::JniHelper::callStaticStringMethod(java, "takeRecordedCalls", "()Ljava/lang/String;");
    VantorWrapper::getInstance()->setShouldShowTakeover(false);
    tap(node("discountAdBtn"));
    EXPECT_TRUE(menu->isVideoRequested());
    EXPECT_TRUE(VantorWrapper::getInstance()->getShouldShowTakeover());
    const std::string calls =
        engine::JniHelper::callStaticStringMethod(java, "takeRecordedCalls", "()Ljava/lang/String;")
            .value_or("<no Java>");
    EXPECT_NE(calls.find("reportAppEvent(\"IAPMenuVideoAd\", \"\")"), std::string::npos) << calls;
    ASSERT_TRUE(engine::JniHelper::callStaticVoidMethod(
        java, "fireTakeoverDidDismiss", "(Ljava/lang/String;)V", TbSceneDetailMenu::kVideoPlace));
    frames(2);
    EXPECT_TRUE(save()->getIsSceneHalfEnergy());
    EXPECT_EQ(save()->getEnergy(), energyNow);
    EXPECT_EQ(save()->getGamePoint(), gemsNow);
    EXPECT_FALSE(shown(node("discountAdBtn")));
    frames(6);
    const int counting = std::stoi(text("quantityLabel"));
    EXPECT_GT(counting, 2);
    EXPECT_LT(counting, 5);
    frames(12);
    EXPECT_EQ(text("quantityLabel"), "2");

    // A second dismissal grants nothing more; the flag was written at once.
    dismissed(TbSceneDetailMenu::kVideoPlace);
    EXPECT_EQ(save()->getEnergy(), energyNow);
    menu = nullptr;
    TbEnergyShopMenu::releaseEnergyShop();
    restart();
    EXPECT_TRUE(save()->getIsSceneHalfEnergy());
}

// The collection button asks for the collection menu; the back button for the scene list, the popup left
// as it is.
TEST_F(SceneDetailMenuTest, CollectionAndBack) {
    ASSERT_NE(openDetail("s_free", 10), nullptr);
    tap(node("collectionItemBtn"));
    EXPECT_EQ(take(), Log({"menu state 8"}));
    tap(menu->getCloseButton());
    EXPECT_EQ(home.states, std::vector<int>({TbMainMenuLayer::kSelectSceneMenuState}));
    EXPECT_EQ(played(), Log({"btn_click", "btn_back"}));
    EXPECT_TRUE(menu->getIsShowingMenu());
    EXPECT_EQ(requested(), 0);
}

}  // namespace
