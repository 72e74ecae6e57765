// The chapter home screen's scene list on the sample scene files and a chapter of the test's own: the card
// rules, each card's look on showing (free scenes unlocking themselves), unlocking with the chapter's
// stars (refused without enough, spent once, the lock animation's end told to the home screen during the
// tutorial), the way into a scene's detail and out to chapter selection, a missing effect and a menu
// without its delegate.

#include <algorithm>
#include <string>
#include <vector>

#include "engine/jni_helper.h"
#include "framework/RootScene.h"
#include "game/hiddenobject/TbSceneStarNode.h"
#include "game/hiddenobject/TbSelectSceneMenu.h"
#include "scene_menus_fixture.h"
#include "support/jvm.h"
#include "toolkit/ui/QfUIButton.h"

namespace {

using gametest::Log;
using scenemenustest::SceneMenusTest;
using State = TbSelectSceneMenu::CardState;

class SceneListMenuTest : public SceneMenusTest {
  protected:
    void TearDown() override {
        menu = nullptr;
        SceneMenusTest::TearDown();
    }
    // The chapter loaded with 5 spendable stars (3 earned in the free scene, 2 in the hidden one).
    void begin() {
        startOnChapter();
        earnStars("s_free", 3);
        earnStars("s_hidden", 2);
    }
    TbSelectSceneMenu* openList() {
        begin();
        TbSelectSceneMenu* shownMenu = open(menu);
        take();
        played();
        return shownMenu;
    }
    engine::Node* card(int p) { return menu->getCard(p); }
    engine::Node* inCard(int p, const char* name) { return below(card(p), name); }
    QfUIButton* button(int p, const char* name) { return dynamic_cast<QfUIButton*>(inCard(p, name)); }
    bool enabled(int p, const char* name) {
        QfUIButton* b = button(p, name);
        return b && b->isEnabled();
    }
    std::string image(int p) {
        QfUIButton* b = button(p, "selectBtn");
        return b ? b->getImageForState(QfUIButton::State::Normal) : "<none>";
    }

    engine::RefPtr<TbSelectSceneMenu> menu;
};

TEST(SceneListRules, CardStateFromSceneRulesAndPrice) {
    struct Case {
        bool hasScene, prerequisite, unlocked;
        int price;
        State state;
    };
    const Case cases[] = {
        {false, true, true, 3, State::Empty},  {true, false, false, 3, State::Hidden},
        {true, false, true, 0, State::Hidden}, {true, true, true, 3, State::Unlocked},
        {true, true, false, 1, State::Locked}, {true, true, false, 0, State::Free},
        {true, true, false, -4, State::Free},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TbSelectSceneMenu::cardState(c.hasScene, c.prerequisite, c.unlocked, c.price), c.state)
            << c.hasScene << c.prerequisite << c.unlocked << " " << c.price;
    EXPECT_EQ(TbSelectSceneMenu::unlockPrice(-4), 0);
    EXPECT_TRUE(TbSelectSceneMenu::canUnlock(5, 5));
    EXPECT_FALSE(TbSelectSceneMenu::canUnlock(5, 6));
    EXPECT_EQ(TbSelectSceneMenu::cardName(3), "sceneNode_3");
    EXPECT_EQ(TbSelectSceneMenu::targetName(6), "vfxPos6");
}

// Every card as its scene's rules have it; the free scenes unlock themselves with the lock animation only,
// and once it has run they show their stars (not the challenge scene). The chapter line shows the
// spendable stars.
TEST_F(SceneListMenuTest, EachCardShowsItsSceneState) {
    ASSERT_NE(openList(), nullptr);
    EXPECT_EQ(textOf(menu->getMenuNode(), "totalStarLabel"), "5");
    EXPECT_EQ(textOf(menu->getMenuNode(), "chapterNameLabel"), data()->getChapterDisplayName("mainCH2"));
    EXPECT_FALSE(textOf(menu->getMenuNode(), "chapterNameLabel").empty());

    // The free ones are unlocked at once; their lock plays first.
    EXPECT_TRUE(save()->getSceneUnlocked("s_free"));
    EXPECT_TRUE(save()->getSceneUnlocked("s_challenge"));
    for (int p : {1, 5}) {
        EXPECT_TRUE(enabled(p, "selectBtn")) << p;
        EXPECT_EQ(image(p), "ho1_thumb.png") << p;
        EXPECT_TRUE(shown(inCard(p, "lockedNode"))) << p;
        EXPECT_FALSE(shown(inCard(p, "costNode"))) << p;
        EXPECT_FALSE(shown(inCard(p, "starNode"))) << p;
    }
    // Priced: locked with the price on the unlock button.
    for (int p : {2, 3}) {
        EXPECT_FALSE(save()->getSceneUnlocked(menu->sceneAt(p))) << p;
        EXPECT_FALSE(enabled(p, "selectBtn")) << p;
        EXPECT_EQ(image(p), "ho1_thumb.png") << p;
        EXPECT_TRUE(shown(inCard(p, "lockedNode"))) << p;
        EXPECT_TRUE(shown(inCard(p, "costNode"))) << p;
        EXPECT_TRUE(enabled(p, "unlockButton")) << p;
        EXPECT_FALSE(shown(inCard(p, "starNode"))) << p;
    }
    EXPECT_EQ(textOf(card(2), "costLabel"), "5");
    EXPECT_EQ(textOf(card(3), "costLabel"), "6");
    // Prerequisite not met: the black picture, locked without a price.
    EXPECT_FALSE(enabled(4, "selectBtn"));
    EXPECT_EQ(image(4), TbSelectSceneMenu::kHiddenImage);
    EXPECT_TRUE(shown(inCard(4, "lockedNode")));
    EXPECT_FALSE(shown(inCard(4, "costNode")));
    EXPECT_FALSE(enabled(4, "unlockButton"));
    EXPECT_FALSE(shown(inCard(4, "starNode")));
    // No scene: nothing but a disabled card.
    EXPECT_FALSE(enabled(6, "selectBtn"));
    EXPECT_FALSE(shown(inCard(6, "lockedNode")));
    EXPECT_FALSE(shown(inCard(6, "starNode")));
    // The list shows the stars without their percentages.
    for (int p = 1; p <= 6; ++p) {
        auto* stars = dynamic_cast<TbSceneStarNode*>(inCard(p, "starNode"));
        ASSERT_NE(stars, nullptr) << p;
        EXPECT_FALSE(stars->shouldShowProgressLabel()) << p;
        EXPECT_EQ(stars->getSceneName(), menu->sceneAt(p)) << p;
    }

    // No star flight for a free scene: the lock opens after its 2.5 s (the showing took 2 frames).
    frames(75);
    EXPECT_TRUE(shown(inCard(1, "lockedNode")));
    frames(4);
    EXPECT_FALSE(shown(inCard(1, "lockedNode")));
    EXPECT_TRUE(shown(inCard(1, "starNode")));
    EXPECT_FALSE(shown(inCard(5, "lockedNode")));
    EXPECT_FALSE(shown(inCard(5, "starNode")));

    // The next showing finds them open and plays nothing again.
    menu->hideMenu(false);
    open(menu);
    EXPECT_EQ(card(1)->getActionByTag(TbSelectSceneMenu::kUnlockAnimTag), nullptr);
    EXPECT_TRUE(enabled(1, "selectBtn"));
    EXPECT_FALSE(shown(inCard(1, "lockedNode")));
    EXPECT_TRUE(shown(inCard(1, "starNode")));
    EXPECT_TRUE(home.unlockAnimsEnded.empty());
}

// A hidden card whose prerequisite is met while the menu is cached shows its price on the next showing.
TEST_F(SceneListMenuTest, AHiddenCardGetsItsPriceOnceItsPrerequisiteHolds) {
    ASSERT_NE(openList(), nullptr);
    EXPECT_FALSE(shown(inCard(4, "costNode")));
    save()->setTaskState("t_never", 2);
    menu->hideMenu(false);
    open(menu);
    EXPECT_EQ(image(4), "ho1_thumb.png");
    EXPECT_TRUE(shown(inCard(4, "lockedNode")));
    EXPECT_TRUE(shown(inCard(4, "costNode")));
    EXPECT_TRUE(enabled(4, "unlockButton"));
    EXPECT_EQ(textOf(card(4), "costLabel"), "2");
}

// With 5 spendable stars the 6-star scene asks for the not-enough-stars popup and changes nothing; the
// 5-star one is unlocked and paid at the tap, once, and its star flies to the card before the lock opens.
TEST_F(SceneListMenuTest, UnlockingSpendsTheChaptersStars) {
    ASSERT_NE(openList(), nullptr);
    frames(90);
    take();

    tap(inCard(3, "unlockButton"));
    EXPECT_EQ(take(), Log({"not enough stars"}));
    EXPECT_FALSE(save()->getSceneUnlocked("s_six"));
    EXPECT_EQ(save()->getChapterUsableStar("mainCH2"), 5);
    EXPECT_TRUE(shown(inCard(3, "lockedNode")));

    tap(inCard(2, "unlockButton"));
    EXPECT_TRUE(save()->getSceneUnlocked("s_five"));
    EXPECT_EQ(save()->getChapterUsableStar("mainCH2"), 0);
    Log sounds = played();
    EXPECT_NE(std::find(sounds.begin(), sounds.end(), "sfx_unlockScene"), sounds.end());
    EXPECT_TRUE(take().empty());
    EXPECT_TRUE(enabled(2, "selectBtn"));

    // Pressed again while the lock opens: already unlocked, nothing more.
    tap(inCard(2, "unlockButton"));
    EXPECT_EQ(save()->getChapterUsableStar("mainCH2"), 0);
    EXPECT_TRUE(take().empty());

    engine::Node* vfx = below(menu->getMenuNode(), "vfxPosNode");
    engine::Node* effect = below(vfx, "px_spendStar");
    ASSERT_NE(effect, nullptr);
    frames(24);  // 0.2 s wait and 0.5 s flight
    EXPECT_TRUE(shown(inCard(2, "costNode")));
    const engine::Vec2 target = below(vfx, "vfxPos2")->getPosition();
    EXPECT_NEAR(effect->getPosition().x, target.x, 0.5f);
    EXPECT_NEAR(effect->getPosition().y, target.y, 0.5f);
    frames(18);  // the 0.5 s pause: the effect goes, the price hides, the lock opens
    EXPECT_EQ(below(vfx, "px_spendStar"), nullptr);
    EXPECT_FALSE(shown(inCard(2, "costNode")));
    EXPECT_TRUE(shown(inCard(2, "lockedNode")));
    frames(82);
    EXPECT_FALSE(shown(inCard(2, "lockedNode")));
    EXPECT_TRUE(shown(inCard(2, "starNode")));
    EXPECT_TRUE(home.unlockAnimsEnded.empty());
    EXPECT_FALSE(save()->getSceneUnlocked("s_six"));
}

// During the first scene tutorial the home screen hears of the end of the lock animation, 3.7 s after
// the tap; a free scene without star flight tells it after the lock's 2.5 s.
TEST_F(SceneListMenuTest, TheTutorialHearsOfTheUnlockAnimationsEnd) {
    begin();
    save()->setCurTutorialStep("hiddenObj");
    ASSERT_NE(open(menu), nullptr);  // 2 frames
    frames(75);
    EXPECT_TRUE(home.unlockAnimsEnded.empty());
    frames(4);
    EXPECT_EQ(home.unlockAnimsEnded, std::vector<std::string>({"s_free", "s_challenge"}));
    home.unlockAnimsEnded.clear();

    tap(inCard(2, "unlockButton"));
    frames(116);  // 3.625 s
    EXPECT_TRUE(home.unlockAnimsEnded.empty());
    frames(4);
    EXPECT_EQ(home.unlockAnimsEnded, std::vector<std::string>({"s_five"}));
}

// The menu going while a lock opens takes its animation with it; the unlock stays.
TEST_F(SceneListMenuTest, TheMenuMayGoDuringTheUnlockAnimation) {
    begin();
    save()->setCurTutorialStep("hiddenObj");
    ASSERT_NE(open(menu), nullptr);
    tap(inCard(2, "unlockButton"));
    frames(30);
    const engine::RefPtr<engine::Node> card(menu->getCard(2));
    menu->removeFromParent();
    menu = nullptr;
    frames(150);
    EXPECT_EQ(card->getActionByTag(TbSelectSceneMenu::kUnlockAnimTag), nullptr);
    EXPECT_TRUE(home.unlockAnimsEnded.empty());
    EXPECT_TRUE(save()->getSceneUnlocked("s_five"));
}

// An open card leads to its scene's detail; the back button leaves for chapter selection.
TEST_F(SceneListMenuTest, AnOpenCardLeadsToItsDetailAndBackLeavesTheChapter) {
    ASSERT_NE(openList(), nullptr);
    frames(90);
    tap(inCard(5, "selectBtn"));
    EXPECT_EQ(home.scene, "s_challenge");
    EXPECT_EQ(home.states, std::vector<int>({TbMainMenuLayer::kSceneDetailMenuState}));
    EXPECT_EQ(played(), Log({"sfx_enter_scene"}));

    // A locked card's button is disabled: the tap opens nothing.
    tap(inCard(2, "selectBtn"));
    EXPECT_EQ(home.states.size(), 1u);

    tap(menu->getCloseButton());
    EXPECT_EQ(played(), Log({"btn_back"}));
    EXPECT_EQ(RootScene::sharedManager()->getNextProgramState(), TbSelectSceneMenu::kCloseProgramState);
    EXPECT_TRUE(menu->getIsShowingMenu());
}

// Without the effect file the unlock still happens and the card opens at once, the tutorial told.
TEST_F(SceneListMenuTest, WithoutTheEffectTheCardOpensAtOnce) {
    write("px_spendStar.ccb", "not a scene file");
    begin();
    save()->setCurTutorialStep("hiddenObj");
    ASSERT_NE(open(menu), nullptr);
    EXPECT_EQ(home.unlockAnimsEnded, std::vector<std::string>({"s_free", "s_challenge"}));
    EXPECT_FALSE(shown(inCard(1, "lockedNode")));
    EXPECT_TRUE(shown(inCard(1, "starNode")));

    tap(inCard(2, "unlockButton"));
    EXPECT_TRUE(save()->getSceneUnlocked("s_five"));
    EXPECT_EQ(save()->getChapterUsableStar("mainCH2"), 0);
    EXPECT_FALSE(shown(inCard(2, "lockedNode")));
    EXPECT_TRUE(enabled(2, "selectBtn"));
    EXPECT_EQ(home.unlockAnimsEnded, std::vector<std::string>({"s_free", "s_challenge", "s_five"}));
}

// The unlock survives a restart: the next showing finds the card open and the stars spent.
TEST_F(SceneListMenuTest, AnUnlockIsSaved) {
    ASSERT_NE(openList(), nullptr);
    tap(inCard(2, "unlockButton"));
    menu = nullptr;
    restart();
    ASSERT_NE(data()->getChapterDataWithChapterID("mainCH2"), nullptr);
    EXPECT_TRUE(save()->getSceneUnlocked("s_five"));
    EXPECT_TRUE(save()->getSceneUnlocked("s_free"));
    EXPECT_EQ(save()->getChapterUsableStar("mainCH2"), 0);
}

// Each unlock is reported with the scene and the player's level: the free scenes on showing, then the
// bought one.
TEST_F(SceneListMenuTest, UnlocksAreReported) {
    QFTEST_REQUIRE_JVM();
    const char* const java = "com/quillfen/QfPortableGameClient/Vantor/VantorWrapper";
    auto calls = [java] {
        return engine::JniHelper::callStaticStringMethod(java, "takeRecordedCalls", "()Ljava/lang/String;")
            .value_or("<no Java>");
    };
    begin();
    calls();
    ASSERT_NE(open(menu), nullptr);
    tap(inCard(2, "unlockButton"));
    const std::string level = std::to_string(save()->getPlayerLevel());
    std::string reported = calls();
    for (const char* scene : {"s_free", "s_challenge", "s_five"}) {
        const std::string event = std::string("reportAppEvent(\"Scene: Unlock\", \"{\"player level\":") +
                                  level + ",\"scene\":\"" + scene + "\"}\")";
        const size_t at = reported.find(event);
        EXPECT_NE(at, std::string::npos) << event << " in " << reported;
        if (at != std::string::npos) reported = reported.substr(at + event.size());
    }
}

// Without a delegate the menu says so and sets nothing up.
TEST_F(SceneListMenuTest, WithoutItsDelegateTheMenuStaysEmpty) {
    begin();
    ASSERT_NE(open(menu, false), nullptr);
    EXPECT_EQ(menu->getSceneList(), nullptr);
    EXPECT_EQ(menu->getCard(1), nullptr);
    const Log warnings = reports();
    EXPECT_NE(std::find_if(warnings.begin(), warnings.end(),
                           [](const std::string& line) {
                               return line.find("[TbSelectSceneMenu] delegate is nullptr") !=
                                      std::string::npos;
                           }),
              warnings.end());
    EXPECT_FALSE(save()->getSceneUnlocked("s_free"));
}

}  // namespace
