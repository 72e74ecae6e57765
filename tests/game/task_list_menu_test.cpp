// The chapter home screen's task list on the sample scene file, the task manager and a chapter of the
// test's own: the page rules and three tasks a page, the star rule of the start button, unlocking with
// chapter stars (refused without enough, committed before the flying star, the slots blocked while it
// flies), a countdown shown on the trusted clock to its end and collected, its instant finish with gems,
// and a menu without its delegate.

#include <string>
#include <vector>

#include "engine/jni_helper.h"
#include "engine/label.h"
#include "framework/RootScene.h"
#include "game/core/TbUseCurrencyMenu.h"
#include "game/tasks/TbSelectTaskMenu.h"
#include "home_menus_fixture.h"
#include "support/jvm.h"
#include "toolkit/ui/QfUIButton.h"

namespace {

using gametest::Log;
using homemenustest::HomeMenusTest;

class TaskListMenuTest : public HomeMenusTest {
  protected:
    void TearDown() override {
        menu = nullptr;
        HomeMenusTest::TearDown();
    }
    // The chapter loaded with its open tasks listed, the menu shown.
    TbSelectTaskMenu* openList() {
        startOn("mainCH2");
        tasks()->updateChapterActivatedTaskList("mainCH2");
        TbSelectTaskMenu* shownMenu = open(menu);
        take();
        played();
        return shownMenu;
    }
    engine::Node* slot(int n) { return menu->getSlot(n); }
    engine::Node* inSlot(int n, const char* name) { return below(slot(n), name); }
    engine::Node* node(const char* name) { return below(menu->getMenuNode(), name); }
    // The slots' task names as drawn; "-" for a hidden slot.
    std::vector<std::string> drawn() {
        std::vector<std::string> out;
        for (int n = 1; n <= 3; ++n) out.push_back(shown(slot(n)) ? textOf(inSlot(n, "label")) : "-");
        return out;
    }
    std::string finishTitle(int n) {
        auto* button = dynamic_cast<QfUIButton*>(inSlot(n, "cdFinishButton"));
        return button ? button->getTitleForState(QfUIButton::State::Normal) : "<none>";
    }
    int childrenNamed(engine::Node* parent, const std::string& name) {
        int count = 0;
        for (engine::Node* child : parent->getChildren())
            if (child->getName() == name) ++count;
        return count;
    }
    static engine::Node* confirmNode(const char* name) {
        TbUseCurrencyMenu* currency = tasks()->getUseCurrencyMenu();
        return currency ? QfNodeKit::getChildByName(currency->getMenuNode(), name, true) : nullptr;
    }

    engine::RefPtr<TbSelectTaskMenu> menu;
};

}  // namespace

// Pages of three: "next" stops on the last page (never below the first, also for an empty list) and
// "previous" on the first.
TEST(TaskListRules, PagesOfThree) {
    struct Case {
        int page, size, next;
    };
    const Case cases[] = {{0, 7, 1}, {1, 7, 2}, {2, 7, 2}, {0, 0, 0},
                          {0, 3, 0}, {0, 4, 1}, {5, 4, 1}, {0, -1, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(TbSelectTaskMenu::nextPage(c.page, c.size), c.next) << c.page << " of " << c.size;
    EXPECT_EQ(TbSelectTaskMenu::previousPage(0), 0);
    EXPECT_EQ(TbSelectTaskMenu::previousPage(2), 1);
    EXPECT_EQ(TbSelectTaskMenu::listIndex(2, 0), 6);
}

// The star rule: a task with a star price starts only once unlocked; a completed one never.
TEST(TaskListRules, AStarPriceIsPaidBeforeTheStart) {
    struct Case {
        int state, stars;
        bool starts, unlocks;
    };
    const Case cases[] = {{0, 0, true, false},  {0, 3, false, true},  {1, 3, true, false},
                          {2, 0, false, false}, {2, 3, false, false}, {3, 3, true, false},
                          {4, 0, true, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(TbSelectTaskMenu::canStartTask(c.state, c.stars), c.starts) << c.state << "/" << c.stars;
        EXPECT_EQ(TbSelectTaskMenu::showsUnlock(c.state, c.stars), c.unlocks) << c.state << "/" << c.stars;
    }
}

// Seven open tasks: three a page; page 3 shows the seventh alone; "next" there stays; "previous" comes
// back. Each slot shows its task's name, picture and button text; closing leaves for chapter selection.
TEST_F(TaskListMenuTest, SevenTasksOnThreePages) {
    ASSERT_NE(openList(), nullptr);
    EXPECT_EQ(drawn(), (std::vector<std::string>{"TASK_BUTTON_TEXT_t1", "TASK_BUTTON_TEXT_t2",
                                                 "TASK_BUTTON_TEXT_t3"}));
    EXPECT_EQ(textOf(inSlot(1, "name")), "Wash the body");
    EXPECT_EQ(textOf(node("totalStarLabel")), "0");
    EXPECT_FALSE(shown(node("block")));

    tap(node("nextBtn"));
    EXPECT_EQ(menu->getCurrentPage(), 1);
    EXPECT_EQ(drawn(), (std::vector<std::string>{"TASK_BUTTON_TEXT_t4", "TASK_BUTTON_TEXT_t5",
                                                 "TASK_BUTTON_TEXT_t6"}));
    tap(node("nextBtn"));
    tap(node("nextBtn"));
    EXPECT_EQ(menu->getCurrentPage(), 2);
    EXPECT_EQ(drawn(), (std::vector<std::string>{"TASK_BUTTON_TEXT_t7", "-", "-"}));
    tap(node("previousBtn"));
    EXPECT_EQ(menu->getCurrentPage(), 1);
    EXPECT_EQ(played(), (Log{"sfx_next", "sfx_next", "sfx_next", "btn_back"}));

    tap(node("inviteFdRewardButton"));
    EXPECT_EQ(take(), Log{"invite friends"});
    tap(node("closeButton"));
    frames(1);
    EXPECT_EQ(RootScene::sharedManager()->getNextProgramState(), TbSelectTaskMenu::kCloseProgramState);
}

// No open task: every slot hidden, and "next" stays on the first page.
TEST_F(TaskListMenuTest, AnEmptyListStaysOnTheFirstPage) {
    home.chapter = "mainCH1";
    ASSERT_NE(openList(), nullptr);
    EXPECT_EQ(drawn(), (std::vector<std::string>{"-", "-", "-"}));
    tap(node("nextBtn"));
    EXPECT_EQ(menu->getCurrentPage(), 0);
}

// A price of 3 with 2 stars: the price and the unlock button show, the start button does not, and the
// unlock asks for the not-enough-stars popup and spends nothing; a start by the handler is refused too.
// With 3 stars the unlock spends them and commits before the star flies; the slots are blocked for the
// 0.8 s of the flight, then the task shows its start button and starts.
TEST_F(TaskListMenuTest, UnlockingWithChapterStars) {
    ASSERT_NE(openList(), nullptr);
    earnStars(2);
    menu->updateChapterContent();
    EXPECT_EQ(textOf(node("totalStarLabel")), "2");
    EXPECT_TRUE(shown(inSlot(1, "unlockButton")));
    EXPECT_TRUE(shown(inSlot(1, "starNumber")));
    EXPECT_EQ(textOf(inSlot(1, "starNumber")), "3");
    EXPECT_FALSE(shown(inSlot(1, "button"))) << "the star rule";
    EXPECT_FALSE(shown(inSlot(2, "starNumber"))) << "no price";
    EXPECT_FALSE(shown(inSlot(2, "unlockButton")));
    EXPECT_TRUE(shown(inSlot(2, "button")));

    tap(inSlot(1, "unlockButton"));
    EXPECT_EQ(take(), Log{"not enough stars"});
    EXPECT_EQ(played(), Log{"sfx_unlockScene"});
    EXPECT_EQ(save()->getChapterUsableStar("mainCH2"), 2);
    EXPECT_EQ(save()->getTaskState("t1"), 0);
    menu->taskButtonOnClick(inSlot(1, "button"), nullptr, QfUIControlEventTouchUpInside);
    EXPECT_EQ(tasks()->getCurrentTaskID(), "") << "a locked task does not start";

    save()->addSceneTotalScore("s_one", 10);  // the third star
    tap(inSlot(1, "unlockButton"));
    EXPECT_EQ(save()->getTaskState("t1"), 1);
    EXPECT_EQ(save()->getChapterUsableStar("mainCH2"), 0);
    EXPECT_TRUE(shown(node("block")));
    EXPECT_TRUE(shown(inSlot(1, "unlockButton"))) << "redrawn once the star has landed";
    tap(inSlot(2, "button"));
    EXPECT_EQ(tasks()->getCurrentTaskID(), "") << "blocked while the star flies";

    frames(27);
    EXPECT_FALSE(shown(node("block")));
    EXPECT_FALSE(shown(inSlot(1, "unlockButton")));
    EXPECT_TRUE(shown(inSlot(1, "button")));
    tap(inSlot(1, "button"));
    EXPECT_EQ(tasks()->getCurrentTaskID(), "t1");
    EXPECT_EQ(take(), Log{"screen Puzzle t1 #0"});

    // Committed: a new process reads the unlock.
    menu = nullptr;
    restart();
    EXPECT_EQ(save()->getTaskState("t1"), 1);
    EXPECT_EQ(save()->getChapterStarUsed("mainCH2"), 3);
}

// A second unlock of an unlocked task only redraws; unlocking straight through the animation's entry
// with too few stars spends nothing either (the home screen calls it too).
TEST_F(TaskListMenuTest, TheStarAnimationNeverSpendsWhatIsNotThere) {
    ASSERT_NE(openList(), nullptr);
    earnStars(1);
    menu->showSpendStarAnimation("t1", 0);
    EXPECT_EQ(save()->getChapterStarUsed("mainCH2"), 0);
    EXPECT_EQ(save()->getTaskState("t1"), 0);
    EXPECT_EQ(take(), Log{"not enough stars"});
    save()->setTaskState("t1", 1);
    menu->showSpendStarAnimation("t1", 0);
    EXPECT_EQ(save()->getChapterStarUsed("mainCH2"), 0);
    EXPECT_FALSE(shown(node("block")));
}

// A countdown started from its slot runs on the trusted clock: its timer counts, its button reads
// "Finish now"; the frame it runs out the timer hides, the finish effect fires once and the button reads
// "Finish"; the finish then collects it.
TEST_F(TaskListMenuTest, ACountdownRunsToItsEndAndIsCollected) {
    ASSERT_NE(openList(), nullptr);
    EXPECT_TRUE(shown(inSlot(3, "countDownNode")));
    EXPECT_FALSE(shown(inSlot(3, "cdFinishButton"))) << "not started";
    tap(inSlot(3, "button"));
    EXPECT_EQ(save()->getTaskState("t3"), 3);
    EXPECT_NE(inSlot(3, "px_task_timer_start"), nullptr);
    EXPECT_TRUE(shown(inSlot(3, "countDownBg")));

    frames(1);
    EXPECT_EQ(textOf(inSlot(3, "timer")), "01:00:00");
    EXPECT_TRUE(shown(inSlot(3, "cdFinishButton")));
    EXPECT_EQ(finishTitle(3), "Finish now");
    advance(3599);
    frames(1);
    EXPECT_EQ(textOf(inSlot(3, "timer")), "00:00:01");
    EXPECT_EQ(childrenNamed(slot(3), "px_task_timer_finish"), 0);

    advance(1);
    frames(1);
    EXPECT_FALSE(shown(inSlot(3, "timer")));
    EXPECT_EQ(finishTitle(3), "Finish");
    EXPECT_EQ(childrenNamed(slot(3), "px_task_timer_finish"), 1);
    EXPECT_EQ(childrenNamed(slot(3), TbSelectTaskMenu::kFinishParticleMarker), 1);
    frames(40);
    EXPECT_EQ(childrenNamed(slot(3), "px_task_timer_finish"), 0) << "one burst, gone by itself";
    EXPECT_EQ(childrenNamed(slot(3), TbSelectTaskMenu::kFinishParticleMarker), 1);

    take();
    tap(inSlot(3, "cdFinishButton"));
    EXPECT_EQ(save()->getTaskState("t3"), 2);
    EXPECT_EQ(take(), Log{"completed"});
}

// Finishing early opens the gem confirmation; paid, the task waits to be collected (no timer) and the
// next finish collects it.
TEST_F(TaskListMenuTest, AnInstantFinishWithGems) {
    ASSERT_NE(openList(), nullptr);
    save()->setFinishedTutorialStep("finishedTutorial");
    save()->addGamePoint(100);
    const int gems = save()->getGamePoint();
    tap(inSlot(3, "button"));
    advance(1000);
    frames(1);
    tap(inSlot(3, "cdFinishButton"));
    ASSERT_NE(tasks()->getUseCurrencyMenu(), nullptr);
    EXPECT_EQ(textOf(confirmNode("amount")), "30");
    frames(12);
    tap(confirmNode("confirmButton"));
    frames(12);
    EXPECT_EQ(save()->getGamePoint(), gems - 30);
    EXPECT_EQ(save()->getTaskState("t3"), 4);
    menu->updateTaskContent();
    EXPECT_FALSE(shown(inSlot(3, "timer")));
    EXPECT_FALSE(shown(inSlot(3, "countDownBg")));
    take();
    tap(inSlot(3, "cdFinishButton"));
    EXPECT_EQ(save()->getTaskState("t3"), 2);
    EXPECT_EQ(take(), Log{"completed"});
}

// Without a delegate the menu reports it and sets nothing up: no list, no buttons observed.
TEST_F(TaskListMenuTest, WithoutADelegateNothingIsSetUp) {
    startOn("mainCH2");
    ASSERT_NE(open(menu, false), nullptr);
    const Log warnings = reports();
    EXPECT_NE(std::find(warnings.begin(), warnings.end(), "[TbSelectTaskMenu] delegate is nullptr"),
              warnings.end());
    EXPECT_EQ(menu->getTaskList(), nullptr);
    EXPECT_EQ(menu->getTaskNode(), nullptr);
    tap(below(menu->getMenuNode(), "nextBtn"));
    EXPECT_TRUE(played().empty());
}

// The three buttons are reported to the analytics bridge with their task.
TEST_F(TaskListMenuTest, TheButtonsAreReported) {
    QFTEST_REQUIRE_JVM();
    const char* const java = "com/quillfen/QfPortableGameClient/Vantor/VantorWrapper";
    auto calls = [java] {
        return engine::JniHelper::callStaticStringMethod(java, "takeRecordedCalls", "()Ljava/lang/String;")
            .value_or("<no Java>");
    };
    ASSERT_NE(openList(), nullptr);
    calls();
    tap(inSlot(1, "unlockButton"));
    tap(inSlot(3, "button"));
    frames(1);
    tap(inSlot(3, "cdFinishButton"));
    EXPECT_EQ(calls(),
              "reportAppEvent(\"Task: Unlock\", \"{\"task\":\"t1\"}\")\n"
              "reportAppEvent(\"Task: Investigate\", \"{\"task\":\"t3\"}\")\n"
              "reportAppEvent(\"Task: Instant Finish\", \"{\"task\":\"t3\"}\")");
}
