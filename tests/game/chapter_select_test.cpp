// The chapter selection as program state 3 of the real root scene, on the sample game and on four (or
// nine) chapters: the saved selection and its figures, the progress rules, the one-time unlock animation
// of every listed chapter, the rate prompt past the chapters, and the go and back buttons.
#include <gtest/gtest.h>

#include <string>

#include "chapter_screens_fixture.h"
#include "engine/progress_timer.h"
#include "foundation/Localization.h"
#include "foundation/QfPlatformKit.h"
#include "support/jvm.h"

namespace {

using chaptertest::kHomeState;
using chaptertest::kSelectionState;
using chaptertest::kUnlockFrames;
using Selection = TbSelectChapterLayer;

class ChapterSelectTest : public chaptertest::ChapterScreensTest {
  protected:
    void SetUp() override {
        ChapterScreensTest::SetUp();
        listen = [this] {
            record(Selection::kRateUsButtonOnClicked, [](QfNotification*) { return std::string("rate us"); });
        };
    }
    static QfUIButton* chapterButton(Selection* screen, int n) {
        return button(screen->getChapterNode(n), "cpBtn");
    }
    static std::string localized(const char* key) {
        return Localization::sharedManager()->localizedString(key);
    }
    // The chapter whose unlock is still to be shown.
    static void unlockOnly(const std::string& chapter) {
        save()->setIsChapterUnlocked(chapter, true);
        save()->setIsUnlockChapterAnimShowed(chapter, false);
    }
};

TEST(ChapterSelectRules, ProgressFromTheCounts) {
    const struct {
        int done, total;
        const char* text;
        bool completed;
    } cases[] = {
        {9, 19, "47%", false},   // 6 of 12 stars, 2 of 4 tasks, 1 of 3 knowledge items
        {0, 13, "0%", false},    //
        {1, 13, "8%", false},    // 7.69 rounds up
        {19, 19, "100%", true},  //
        {21, 19, "111%", true},  // more than the data counts: still complete
        {0, 0, "100%", true},    // nothing to do: complete, never a division by 0
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.done) + "/" + std::to_string(c.total));
        const Selection::Progress progress = Selection::chapterProgress(c.done, c.total);
        EXPECT_EQ(Selection::percentText(progress.percentage), c.text);
        EXPECT_EQ(progress.completed, c.completed);
    }
    EXPECT_NEAR(Selection::chapterProgress(9, 19).percentage, 47.368f, 0.001f);
    EXPECT_EQ(Selection::chapterNodeName(7), "cp7Node");
}

// The saved selection opens selected, with its chapter's figures; open chapters show their progress.
TEST_F(ChapterSelectTest, TheSavedChapterOpensSelectedWithItsFigures) {
    startGame();
    open("mainCH1");
    open("mainCH2");
    save()->setLastSelectedChapterIndex(2);
    Selection* screen = enterSelection();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->getSelectedIndex(), 2);
    EXPECT_FALSE(chapterButton(screen, 1)->isSelected());
    EXPECT_TRUE(chapterButton(screen, 2)->isSelected());
    EXPECT_EQ(textOf(screen, "chapterNameLabel"), localized("CH2_NAME"));
    QfMap* progress = data()->getChapterTotalProgress("mainCH2");
    EXPECT_EQ(textOf(screen, "starValue"), "0/12");
    EXPECT_EQ(textOf(screen, "taskValue"), "0/" + std::to_string(QfMapKit::getInt(progress, "totalTask")));
    EXPECT_EQ(textOf(screen, "knowledgeValue"),
              "0/" + std::to_string(QfMapKit::getInt(progress, "totalKnowledge")));
    for (int n : {1, 2}) {
        SCOPED_TRACE(n);
        engine::Node* node = screen->getChapterNode(n);
        EXPECT_TRUE(chapterButton(screen, n)->isEnabled());
        EXPECT_NE(dynamic_cast<engine::ProgressTimer*>(below(node, "progressTimer")), nullptr);
        EXPECT_FALSE(shown(below(node, "lockIconNode")));
        EXPECT_EQ(below(node, "dot_1")->getOpacity(), 255);
        EXPECT_EQ(textOf(node, "progressValue"), "0%");
        EXPECT_FALSE(shown(below(node, "completedSprite")));
    }
    // Past the two chapters: node 3 keeps its locked look, nodes 4 on are the rate prompt.
    EXPECT_EQ(below(screen->getChapterNode(3), "progressTimer"), nullptr);
    EXPECT_TRUE(shown(below(screen->getChapterNode(3), "lockIconNode")));
    EXPECT_TRUE(screen->getGoButton()->isEnabled());
}

// A chapter of the test's own with its only task done: 1 of 13, on the bar and in the figure.
TEST_F(ChapterSelectTest, AnOpenChapterShowsItsProgress) {
    fourChapters();
    startGame();
    for (const char* chapter : {"mainCH1", "mainCH2", "ch3"}) open(chapter);
    save()->setTaskState("ch3_t1", 2);
    Selection* screen = enterSelection();
    ASSERT_NE(screen, nullptr);
    engine::Node* node = screen->getChapterNode(3);
    auto* bar = dynamic_cast<engine::ProgressTimer*>(below(node, "progressTimer"));
    ASSERT_NE(bar, nullptr);
    EXPECT_NEAR(bar->getPercentage(), 100.0f / 13.0f, 0.01f);
    EXPECT_EQ(textOf(node, "progressValue"), "8%");
    EXPECT_TRUE(shown(below(node, "progressValue")));
    EXPECT_FALSE(shown(below(node, "completedSprite")));
    EXPECT_FALSE(chapterButton(screen, 4)->isEnabled()) << "chapter 4 is still locked";
}

// With four chapters the fourth, once unlocked, plays its animation like the others: the go button waits
// 1.5 s, then chapter 4 is open and selected; the animation does not play again.
TEST_F(ChapterSelectTest, TheFourthChapterPlaysItsUnlockOnce) {
    fourChapters();
    startGame();
    for (const char* chapter : {"mainCH1", "mainCH2", "ch3"}) open(chapter);
    unlockOnly("ch4");
    Selection* screen = enterSelection();
    ASSERT_NE(screen, nullptr);
    EXPECT_FALSE(screen->getGoButton()->isEnabled());
    EXPECT_FALSE(chapterButton(screen, 4)->isEnabled());
    frames(kUnlockFrames - 4);
    EXPECT_FALSE(save()->getIsUnlockChapterAnimShowed("ch4")) << "not before 1.5 s";
    frames(4);
    EXPECT_TRUE(save()->getIsUnlockChapterAnimShowed("ch4"));
    EXPECT_TRUE(screen->getGoButton()->isEnabled());
    EXPECT_TRUE(chapterButton(screen, 4)->isEnabled());
    EXPECT_EQ(screen->getSelectedIndex(), 4);
    for (int n = 1; n <= 4; ++n) EXPECT_EQ(chapterButton(screen, n)->isSelected(), n == 4) << n;
    frames(8);  // the centre's cross-fade
    EXPECT_EQ(textOf(screen, "taskValue"), "0/1");

    ASSERT_NE(enterHome("mainCH1"), nullptr);
    screen = enterSelection();
    ASSERT_NE(screen, nullptr);
    EXPECT_TRUE(screen->getGoButton()->isEnabled()) << "no animation the second time";
}

// The first chapter opens at once; a chapter with no node on the screen is recorded as shown, so that
// the home screen does not keep sending the player here for it.
TEST_F(ChapterSelectTest, UnlocksWithoutAWait) {
    std::string list, files;
    for (int n = 3; n <= 9; ++n) {
        const std::string id = "ch" + std::to_string(n);
        list += "<string>" + id + "</string>";
        files += "<key>" + id + "</key><string>Chapter_" + id + ".plist</string>";
        write("Chapter_" + id + ".plist",
              chaptertest::smallChapter(id, n == 3 ? "mainCH2" : "ch" + std::to_string(n - 1)));
    }
    write("ChapterList.plist", R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>
      <key>chapterList</key><array><string>mainCH1</string><string>mainCH2</string>)" +
                                   list + R"(</array>
      <key>ChapterFiles</key><dict><key>mainCH1</key><string>Chapter_mainCH1.plist</string>
        <key>mainCH2</key><string>Chapter_mainCH2.plist</string>)" +
                                   files + R"(</dict></dict></plist>)");
    startGame();
    unlockOnly("mainCH1");
    unlockOnly("ch9");
    Selection* screen = enterSelection();
    ASSERT_NE(screen, nullptr);
    EXPECT_TRUE(save()->getIsUnlockChapterAnimShowed("mainCH1"));
    EXPECT_TRUE(chapterButton(screen, 1)->isEnabled());
    EXPECT_TRUE(screen->getGoButton()->isEnabled());
    EXPECT_TRUE(save()->getIsUnlockChapterAnimShowed("ch9"));
}

// Past the chapters, from node 4 on, a button asks for a rating; its first button opens the store page.
TEST_F(ChapterSelectTest, ButtonsPastTheChaptersAskForARating) {
    startGame();
    open("mainCH1");
    Selection* screen = enterSelection();
    ASSERT_NE(screen, nullptr);
    tap(chapterButton(screen, 3));
    frames(12);
    EXPECT_FALSE(commonPopupShowing()) << "node 3 keeps its locked look";

    tap(chapterButton(screen, 5));
    frames(12);
    ASSERT_TRUE(commonPopupShowing());
    TbCommonPopupMenu* popup = TbCommonPopupMenu::sharedManager();
    EXPECT_EQ(textOf(popup->getMenuNode(), "title"), localized("RATE_US_TITLE"));
    const bool jvm = qftest::startJvm();
    if (jvm) qftest::takeRecordedPlatformCalls();
    popup->buttonOneOnClick(nullptr, nullptr, QfUIControlEventTouchUpInside);
    frames(12);
    EXPECT_EQ(take(), gametest::Log({"rate us"}));
    EXPECT_FALSE(commonPopupShowing());
    if (jvm) {
        EXPECT_EQ(qftest::takeRecordedPlatformCalls(), "openURL(" + QfPlatformKit::getAppStoreURL() + ")");
    }

    tap(chapterButton(screen, 5));
    frames(12);
    TbCommonPopupMenu::sharedManager()->buttonTwoOnClick(nullptr, nullptr, QfUIControlEventTouchUpInside);
    frames(12);
    EXPECT_TRUE(take().empty()) << "the second button posts nothing";
}

// A chapter button selects without saving; the go button saves the selection and enters the chapter.
TEST_F(ChapterSelectTest, TheGoButtonEntersTheSelectedChapter) {
    startGame();
    open("mainCH1");
    open("mainCH2");
    Selection* screen = enterSelection();
    ASSERT_NE(screen, nullptr);
    ASSERT_EQ(screen->getSelectedIndex(), 1);
    played();
    tap(chapterButton(screen, 2));
    frames(12);
    EXPECT_EQ(screen->getSelectedIndex(), 2);
    EXPECT_TRUE(chapterButton(screen, 2)->isSelected());
    EXPECT_FALSE(chapterButton(screen, 1)->isSelected());
    EXPECT_EQ(textOf(screen, "chapterNameLabel"), localized("CH2_NAME"));
    EXPECT_EQ(save()->getLastSelectedChapterIndex(), 1) << "not saved by selecting";
    EXPECT_EQ(played(), gametest::Log({"sfx_enter_scene"}));

    tap(screen->getGoButton());
    EXPECT_EQ(played(), gametest::Log({"sfx_enter_scene", "sfx_enterChapter"}));
    EXPECT_EQ(save()->getLastSelectedChapterIndex(), 2);
    auto* home = waitFor<TbMainMenuLayer>(kHomeState);
    ASSERT_NE(home, nullptr);
    EXPECT_EQ(home->getCurChapterID(), "mainCH2");
}

// Back: a common popup closes first, then the title.
TEST_F(ChapterSelectTest, BackLeadsToTheTitle) {
    startGame();
    open("mainCH1");
    Selection* screen = enterSelection();
    ASSERT_NE(screen, nullptr);
    tap(chapterButton(screen, 6));
    frames(12);
    ASSERT_TRUE(commonPopupShowing());
    screen->handleKeyBackClicked();
    frames(12);
    EXPECT_FALSE(commonPopupShowing());
    EXPECT_EQ(root->getNextProgramState(), 0);
    screen->handleKeyBackClicked();
    EXPECT_EQ(root->getNextProgramState(), Selection::kTitleState);
    ASSERT_NE(enterSelection(), nullptr);
    tap(button(root->getCurLayer(), "backBtn"));
    EXPECT_EQ(root->getNextProgramState(), Selection::kTitleState);
}

}  // namespace
