// The skill tree on the sample game's scene files, texts and design data, with the real save: locks and
// unlocks by the number of complete knowledge items (enough and too few), the unlock played once with the
// view scrolled to the skill, the state kept across a restart, selecting open and locked skills, and the
// way back to the library.

#include <string>

#include "engine/jni_helper.h"
#include "engine/ref_ptr.h"
#include "game/core/TbSkillTreeMenu.h"
#include "library_fixture.h"
#include "support/jvm.h"
#include "toolkit/ui/QfUIButton.h"
#include "toolkit/ui/QfUIScrollNode.h"

namespace {

using librarytest::LibraryTest;

// The sample's skills in list order and what opens them.
enum Skill { kEnergy1, kItems1, kTime1, kScore1, kEnergy2 };  // 1, 2, 3, 4 items; none
const char* const kSkillIDs[] = {"energy_1", "items_1", "time_1", "score_1", "energy_2"};

class SkillTreeMenuTest : public LibraryTest {
  protected:
    void TearDown() override {
        tree = nullptr;
        LibraryTest::TearDown();
    }
    TbSkillTreeMenu* show() {
        TbSkillTreeMenu* menu = open(tree);
        take();
        played();
        return menu;
    }
    void hide() {
        tree->hideMenu(false);
        frames(1);
    }
    QfUIButton* button(Skill skill) { return tree->getSkillButton(skill); }
    engine::Node* lock(Skill skill) {
        return button(skill) ? button(skill)->getChildByName("lockNode") : nullptr;
    }
    std::string name() { return textOf(tree->getMenuNode(), "skillNameLabel"); }
    std::string desc() { return textOf(tree->getMenuNode(), "skillDescLabel"); }
    // A skill that is locked for good on this show: disabled, with its lock, not marked as shown.
    void expectLocked(Skill skill) {
        ASSERT_NE(button(skill), nullptr);
        EXPECT_FALSE(button(skill)->isEnabled()) << skill;
        EXPECT_NE(lock(skill), nullptr) << skill;
        EXPECT_EQ(button(skill)->getImageForState(QfUIButton::State::Disabled),
                  "skill_icon_item_locked.webp");
    }
    void expectOpen(Skill skill) {
        ASSERT_NE(button(skill), nullptr);
        EXPECT_TRUE(button(skill)->isEnabled()) << skill;
        EXPECT_EQ(lock(skill), nullptr) << skill;
    }

    engine::RefPtr<TbSkillTreeMenu> tree;
};

}  // namespace

TEST(SkillTreeScroll, ASkillBelowTheMarkScrollsToTheStart) {
    EXPECT_EQ(TbSkillTreeMenu::unlockScrollOffset(100), engine::Vec2(0, 0));
    EXPECT_EQ(TbSkillTreeMenu::unlockScrollOffset(149.9f), engine::Vec2(0, 0));
    EXPECT_EQ(TbSkillTreeMenu::unlockScrollOffset(150), engine::Vec2(0, 0));
    EXPECT_EQ(TbSkillTreeMenu::unlockScrollOffset(280), engine::Vec2(0, -130));
}

// With no item complete only the skill without a prerequisite opens: its lock plays "unlock", the view
// scrolls to it, and 1.5 s later the lock is gone and the button works. The others keep their locks;
// the first, selected, reads "???" twice.
TEST_F(SkillTreeMenuTest, TooFewItemsKeepSkillsLocked) {
    start();
    save()->setShouldShowNewSkillNotification(true);
    ASSERT_NE(show(), nullptr);
    EXPECT_FALSE(save()->getShouldShowNewSkillNotification());
    EXPECT_EQ(tree->getSelectedSkill(), "energy_1");
    EXPECT_EQ(name(), "???");
    EXPECT_EQ(desc(), "???");
    for (Skill skill : {kEnergy1, kItems1, kTime1, kScore1}) {
        expectLocked(skill);
        EXPECT_FALSE(save()->getIsSkillUnlockAnimShowed(kSkillIDs[skill]));
    }
    EXPECT_EQ(button(kEnergy1)->getImageForState(QfUIButton::State::Normal), "skill_energy_1.png");

    EXPECT_TRUE(save()->getIsSkillUnlockAnimShowed("energy_2"));
    ASSERT_NE(lock(kEnergy2), nullptr);
    frames(32);
    EXPECT_GT(below(lock(kEnergy2), "lock")->getScaleX(), 1.0f);  // the unlock timeline runs
    EXPECT_FALSE(button(kEnergy2)->isEnabled());
    // Skill node 5 sits at y 820 of the content: brought to 150 in the view.
    EXPECT_EQ(tree->getScrollNode()->getContentOffset(), engine::Vec2(0, -670));
    frames(17);
    expectOpen(kEnergy2);
    EXPECT_TRUE(reports().empty());
}

// One complete item is enough for the first skill and too few for the second: the first opens on the
// next show (the view stays at the start, its node being below the mark), once; the second stays locked.
// After a restart the open skills show open at once, without a lock or an unlock.
TEST_F(SkillTreeMenuTest, EnoughItemsOpenASkillOnceAndForGood) {
    start();
    ASSERT_NE(show(), nullptr);
    frames(60);
    hide();
    completeFirstItems(1);
    tree->getScrollNode()->setContentOffset(engine::Vec2(0, -300), false);
    show();
    EXPECT_TRUE(save()->getIsSkillUnlockAnimShowed("energy_1"));
    EXPECT_FALSE(save()->getIsSkillUnlockAnimShowed("items_1"));
    frames(60);
    EXPECT_EQ(tree->getScrollNode()->getContentOffset(), engine::Vec2(0, 0));
    expectOpen(kEnergy1);
    expectLocked(kItems1);

    // Shown again: nothing moves.
    hide();
    tree->getScrollNode()->setContentOffset(engine::Vec2(0, -300), false);
    show();
    frames(60);
    EXPECT_EQ(tree->getScrollNode()->getContentOffset(), engine::Vec2(0, -300));
    expectOpen(kEnergy1);

    tree = nullptr;
    restart();
    ASSERT_NE(show(), nullptr);
    expectOpen(kEnergy1);
    expectOpen(kEnergy2);
    expectLocked(kItems1);
}

// Tapping an open skill shows its name and text; a locked one (its button is disabled, so only the
// handler) and a tag outside the list read "???". The close button goes back to the library.
TEST_F(SkillTreeMenuTest, SelectingSkillsAndGoingBack) {
    start();
    completeFirstItems(2);
    ASSERT_NE(show(), nullptr);
    frames(60);
    played();
    // The last unlock (energy_2, at the top) scrolled the view away from items_1.
    tree->getScrollNode()->setContentOffset(TbSkillTreeMenu::unlockScrollOffset(280), false);
    frames(1);
    tap(button(kItems1));
    frames(1);
    EXPECT_EQ(played(), (gametest::Log{"btn_click"}));
    EXPECT_EQ(tree->getSelectedSkill(), "items_1");
    EXPECT_EQ(name(), "Keen eye");
    EXPECT_EQ(desc(), "One more object to find in each scene.");

    tree->skillButtonOnClick(button(kTime1), nullptr, QfUIControlEventTouchUpInside);
    EXPECT_TRUE(played().empty());
    EXPECT_EQ(tree->getSelectedSkill(), "time_1");
    EXPECT_EQ(name(), "???");
    EXPECT_EQ(desc(), "???");

    button(kTime1)->setTag(9);
    tree->skillButtonOnClick(button(kTime1), nullptr, QfUIControlEventTouchUpInside);
    EXPECT_EQ(tree->getSelectedSkill(), "");
    EXPECT_EQ(name(), "???");

    tap(below(tree->getMenuNode(), "closeButton"));
    frames(1);
    EXPECT_EQ(played(), (gametest::Log{"btn_back"}));
    EXPECT_EQ(take(), (gametest::Log{"menu state 3"}));
}

// The unlock is reported to the analytics bridge with the skill.
TEST_F(SkillTreeMenuTest, TheUnlockIsReported) {
    QFTEST_REQUIRE_JVM();
    const char* const java = "com/quillfen/QfPortableGameClient/Vantor/VantorWrapper";
    auto calls = [java] {
        return engine::JniHelper::callStaticStringMethod(java, "takeRecordedCalls", "()Ljava/lang/String;")
            .value_or("<no Java>");
    };
    start();
    completeFirstItems(1);
    calls();
    ASSERT_NE(show(), nullptr);
    const std::string reported = calls();
    EXPECT_NE(reported.find(R"(reportAppEvent("Skill: Unlock", "{"skill":"energy_1"}"))"), std::string::npos)
        << reported;
    EXPECT_NE(reported.find(R"(reportAppEvent("Skill: Unlock", "{"skill":"energy_2"}"))"), std::string::npos);
}

// Without skills nothing is selected and the texts read "???".
TEST_F(SkillTreeMenuTest, ASkillListWithoutSkills) {
    writeKnowledgeData("<key>SkillList</key><array/><key>KnowledgeList</key><array/>");
    start();
    ASSERT_NE(show(), nullptr);
    EXPECT_EQ(tree->getSelectedSkill(), "");
    EXPECT_EQ(name(), "???");
}
