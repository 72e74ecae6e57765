// The knowledge library and the knowledge detail on the sample game's scene files, texts and design data
// (or knowledge files of the test's own), with the real save: the strip's cells of complete, incomplete
// and missing items, selecting an item by a tap, the news marks, the skill header's arithmetic and
// texts, the way to the skill tree and out of the home screen, and a library without items.

#include <string>
#include <vector>

#include "engine/jni_helper.h"
#include "engine/label.h"
#include "engine/ref_ptr.h"
#include "framework/RootScene.h"
#include "game/core/TbKnowledgeDetailMenu.h"
#include "game/core/TbLibraryMenu.h"
#include "library_fixture.h"
#include "support/jvm.h"
#include "toolkit/ui/QfUIScrollNode.h"
#include "toolkit/ui/QfUITableNodeCell.h"

namespace {

namespace fs = std::filesystem;
using librarytest::LibraryTest;

class LibraryMenuTest : public LibraryTest {
  protected:
    void TearDown() override {
        library = nullptr;
        detail = nullptr;
        LibraryTest::TearDown();
    }
    TbLibraryMenu* openLibrary() {
        TbLibraryMenu* menu = open(library);
        take();
        played();
        return menu;
    }
    engine::Node* cell(int index, const char* name) {
        QfUITableNodeCell* found = library->getTable() ? library->getTable()->cellAtIndex(index) : nullptr;
        return below(found, name);
    }
    engine::Node* node(const char* name) { return below(library->getMenuNode(), name); }
    engine::Node* fragmentIcon(int n) {
        return below(library->getItemContainer(), "fragmentIcon_" + std::to_string(n));
    }

    engine::RefPtr<TbLibraryMenu> library;
    engine::RefPtr<TbKnowledgeDetailMenu> detail;
};

}  // namespace

// The header's arithmetic: the bar is the share of the way from the previous skill's requirement to the
// next one's, within its full width, and requirements that do not grow give an empty bar, not a division
// by zero.
TEST(LibrarySkillProgress, TheBarSpansThePreviousToTheNextRequirement) {
    struct Case {
        int have, base, need;
        float width;
        int done, span, remaining;
    };
    const Case cases[] = {
        {4, 3, 5, 120, 1, 2, 1},  // halfway between 3 and 5
        {0, 0, 1, 0, 0, 1, 1},    {3, 0, 4, 180, 3, 4, 1},
        {9, 3, 5, 240, 6, 2, -4},  // more than needed: full, not wider
        {1, 3, 5, 0, -2, 2, 4},    // fewer than the previous requirement: empty, not negative
        {2, 5, 5, 0, -3, 0, 3},    // the same requirement twice
        {5, 5, 5, 0, 0, 0, 0},    {6, 5, 5, 0, 1, 0, -1},
        {2, 6, 5, 0, -4, -1, 3},  // a requirement that falls
    };
    for (const Case& c : cases) {
        const TbLibraryMenu::SkillProgress p = TbLibraryMenu::skillProgress(c.have, c.base, c.need);
        const std::string where =
            std::to_string(c.have) + "/" + std::to_string(c.base) + "/" + std::to_string(c.need);
        EXPECT_FLOAT_EQ(p.barWidth, c.width) << where;
        EXPECT_EQ(p.done, c.done) << where;
        EXPECT_EQ(p.span, c.span) << where;
        EXPECT_EQ(p.remaining, c.remaining) << where;
    }
}

// One cell per entry of "KnowledgeList": a complete item shows its picture without counts, an incomplete
// one its fragment count, an entry without a record stays blank; the dot shows new fragments and listing
// a completed item marks it seen.
TEST_F(LibraryMenuTest, TheStripShowsCompleteIncompleteAndMissingItems) {
    start();
    completeFirstItems(1);
    own({"Fragment1-2-1"});
    save()->setHasNewKnowledgeFragment("Knowledge1-2", 1);
    save()->setKnowledgeIsNew("Knowledge1-1", 1);
    ASSERT_NE(openLibrary(), nullptr);
    ASSERT_NE(library->getTable(), nullptr);
    EXPECT_EQ(library->getMainMenuDelegate(), &home);
    EXPECT_EQ(library->numberOfCells(library->getTable()), 4);

    EXPECT_TRUE(draws(cell(0, "knowledgeIcon"), "know_knowledge1-1.png"));
    EXPECT_FALSE(shown(cell(0, "progressNode")));
    EXPECT_FALSE(shown(cell(0, "notifyDot")));
    EXPECT_EQ(cell(0, "cellButton")->getTag(), 0);
    EXPECT_EQ(save()->getKnowledgeIsNew("Knowledge1-1"), 2);

    EXPECT_TRUE(draws(cell(1, "knowledgeIcon"), "library_thumbnail.png"));
    EXPECT_TRUE(shown(cell(1, "progressNode")));
    EXPECT_EQ(textOf(cell(1, "progressLabel")), "1/2");
    EXPECT_TRUE(shown(cell(1, "notifyDot")));
    EXPECT_EQ(cell(1, "cellButton")->getTag(), 1);

    EXPECT_EQ(textOf(cell(2, "progressLabel")), "0/4");
    // Knowledge2-2 comes with the second chapter: until then its cell is left as the file has it.
    EXPECT_FALSE(shown(cell(3, "notifyDot")));
    EXPECT_EQ(textOf(cell(3, "progressLabel")), "");
    EXPECT_TRUE(reports().empty());
}

// The first item is selected on show: a complete item shows its collected fragments, its name and its
// text scrolled to the top. A tap on an incomplete item's cell shows its fragment count instead of the
// text, only the owned fragments' pictures, and clears its news mark and dot.
TEST_F(LibraryMenuTest, SelectingItemsShowsTheirFragmentsAndTextOrCount) {
    start();
    completeFirstItems(1);
    own({"Fragment1-2-2"});
    save()->setHasNewKnowledgeFragment("Knowledge1-2", 1);
    ASSERT_NE(openLibrary(), nullptr);

    EXPECT_EQ(library->getSelectedKnowledge(), 0);
    EXPECT_TRUE(draws(fragmentIcon(1), "frag_knowledge1-1_1.png"));
    EXPECT_TRUE(draws(fragmentIcon(3), "frag_knowledge1-1_3.png"));
    EXPECT_EQ(fragmentIcon(4), nullptr);
    EXPECT_TRUE(shown(node("knowledgeNameLabel")));
    EXPECT_EQ(textOf(node("knowledgeNameLabel")), "The heart scarab");
    EXPECT_EQ(textOf(node("knowledgeDescLabel")),
              "Placed over the heart so that it would not speak against its owner.");
    auto* scroll = dynamic_cast<QfUIScrollNode*>(node("knowledgeDescScrollNode"));
    ASSERT_NE(scroll, nullptr);
    EXPECT_TRUE(scroll->isVisible());
    engine::Node* content = node("knowledgeDescContentNode");
    engine::Node* label = node("knowledgeDescLabel");
    EXPECT_EQ(content->getContentSize().height, label->getContentSize().height);
    EXPECT_EQ(label->getPosition(), engine::Vec2(10, label->getContentSize().height));
    EXPECT_FLOAT_EQ(scroll->getContentOffset().y, 280 - content->getContentSize().height);
    EXPECT_FALSE(shown(node("fragmentProgressNode")));

    tap(cell(1, "cellButton"));
    frames(1);
    EXPECT_EQ(played(), (gametest::Log{"btn_click"}));
    EXPECT_EQ(library->getSelectedKnowledge(), 1);
    EXPECT_EQ(library->getItemContainer()->getChildrenCount(), 1u);  // the previous picture went
    EXPECT_TRUE(draws(fragmentIcon(1), "empty.png"));
    EXPECT_TRUE(draws(fragmentIcon(2), "frag_knowledge1-2_2.png"));
    EXPECT_EQ(fragmentIcon(3), nullptr);
    EXPECT_EQ(textOf(node("knowledgeNameLabel")), "Natron");
    EXPECT_FALSE(scroll->isVisible());
    EXPECT_TRUE(shown(node("fragmentProgressNode")));
    EXPECT_EQ(textOf(node("fragmentProgressLabel")), "1/2");
    EXPECT_FALSE(save()->getHasNewKnowledgeFragment("Knowledge1-2"));
    EXPECT_FALSE(shown(cell(1, "notifyDot")));

    // Back to the complete item: the text is shown again.
    library->setSelectedKnowledge(0);
    EXPECT_TRUE(scroll->isVisible());
    EXPECT_FALSE(shown(node("fragmentProgressNode")));
    // An entry without a record hides the name and the text.
    library->setSelectedKnowledge(3);
    EXPECT_FALSE(shown(node("knowledgeNameLabel")));
    EXPECT_FALSE(scroll->isVisible());
    EXPECT_EQ(library->getItemContainer()->getChildrenCount(), 0u);
}

// A fragment received while the library was closed raises the item's mark; selecting the item with that
// fragment collected clears it, an item whose collected fragments show nothing new keeps no mark.
TEST_F(LibraryMenuTest, ShowingCollectedFragmentsClearsTheItemsNews) {
    start();
    own({"Fragment1-1-2"});
    save()->setHasNewKnowledgeFragment("Knowledge1-1", 1);
    save()->setHasNewKnowledgeFragment("Knowledge2-1", 1);  // a mark with no fragment owned yet
    save()->setShouldShowNewKnowledgeNotification(true);
    ASSERT_NE(openLibrary(), nullptr);
    EXPECT_FALSE(save()->getShouldShowNewKnowledgeNotification());
    EXPECT_FALSE(save()->getHasNewKnowledgeFragment("Knowledge1-1"));
    EXPECT_FALSE(shown(cell(0, "notifyDot")));
    library->setSelectedKnowledge(2);
    EXPECT_TRUE(save()->getHasNewKnowledgeFragment("Knowledge2-1"));
    EXPECT_TRUE(shown(cell(2, "notifyDot")));
}

// The header on the sample's skills: before any item the first skill is 0 of 1 away; with two items the
// next skill needs one more than the previous one; the new-skill mark follows the save.
TEST_F(LibraryMenuTest, TheHeaderShowsTheWayToTheNextSkill) {
    start();
    save()->setShouldShowNewSkillNotification(false);
    ASSERT_NE(openLibrary(), nullptr);
    EXPECT_EQ(node("knowledgeCountBar")->getContentSize(), engine::Size(0, 40));
    EXPECT_EQ(textOf(node("skillProgressLabel")), "0/1");
    EXPECT_EQ(textOf(node("nextSkillHints")), "Complete 1 more knowledge items to unlock the next skill.");
    EXPECT_FALSE(shown(node("newSkillNotificationIcon")));

    completeFirstItems(2);
    save()->setShouldShowNewSkillNotification(true);
    library->hideMenu(false);
    openLibrary();
    EXPECT_EQ(textOf(node("skillProgressLabel")), "0/1");  // time_1 needs 3, items_1 needed 2
    EXPECT_EQ(node("knowledgeCountBar")->getContentSize().width, 0);
    EXPECT_TRUE(shown(node("newSkillNotificationIcon")));
}

namespace {
// Two one-fragment items per requirement step: a knowledge file with `items` items A1.. and the skills.
std::string knowledgeFile(int items, const std::string& skills, const std::string& skillData) {
    std::string data, list, fragments;
    for (int i = 1; i <= items; ++i) {
        const std::string id = "A" + std::to_string(i);
        data += "<key>" + id + "</key><dict><key>ID</key><string>" + id +
                "</string><key>knowledgeName</key><string>" + id + "_NAME</string><key>desc</key><string>" +
                id +
                "_DESC</string><key>iconName</key><string>empty.png</string><key>fragmentList</key>"
                "<array><string>F" +
                std::to_string(i) + "</string></array></dict>";
        list += "<string>" + id + "</string>";
        fragments +=
            "<key>F" + std::to_string(i) + "</key><dict><key>IconName</key><string>empty.png</string></dict>";
    }
    return "<key>KnowledgeData</key><dict>" + data + "</dict><key>KnowledgeList</key><array>" + list +
           "</array><key>FragmentData</key><dict>" + fragments + "</dict><key>SkillList</key><array>" +
           skills + "</array><key>SkillData</key><dict>" + skillData + "</dict>";
}
std::string skill(const std::string& id, const std::string& cmd, int value) {
    return "<key>" + id +
           "</key><dict><key>skillName</key><string>X</string><key>prerequisite</key><dict>"
           "<key>cmd</key><string>" +
           cmd + "</string><key>value</key><integer>" + std::to_string(value) + "</integer></dict></dict>";
}
}  // namespace

// With the previous skill needing 3 items, the next 5 and 4 complete, the bar is half full and the texts
// say 1 of 2, 1 more; with every skill open only the closing text shows. The hint is design data: a
// placeholder it has no argument for shows as written.
TEST_F(LibraryMenuTest, TheHeaderBetweenTwoRequirementsAndWithEverySkillOpen) {
    std::string texts = qftest::readFixture(fs::path(QF_SAMPLE_RESOURCES) / "strings_en.plist");
    const std::string hint = "Complete %d more knowledge items to unlock the next skill.";
    ASSERT_NE(texts.find(hint), std::string::npos);
    texts.replace(texts.find(hint), hint.size(), "%d more, %s, %d");
    write("strings_en.plist", texts);
    writeKnowledgeData(
        knowledgeFile(5, "<string>s3</string><string>s5</string>",
                      skill("s3", "requireKnowledgeCount", 3) + skill("s5", "requireKnowledgeCount", 5)));
    start();
    own({"F1", "F2", "F3", "F4"});
    ASSERT_NE(openLibrary(), nullptr);
    EXPECT_EQ(node("knowledgeCountBar")->getContentSize(), engine::Size(120, 40));
    EXPECT_EQ(textOf(node("skillProgressLabel")), "1/2");
    EXPECT_EQ(textOf(node("nextSkillHints")), "1 more, %s, %d");

    own({"F5"});
    library->updateTopBar();
    EXPECT_EQ(textOf(node("nextSkillHints")), "Every skill is unlocked.");
    EXPECT_EQ(textOf(node("skillProgressLabel")), "1/2");  // left as it was
}

// A previous skill open by another rule with the same value as the next one's requirement: the header
// shows an empty bar and logs the data fault instead of dividing by zero.
TEST_F(LibraryMenuTest, RequirementsThatDoNotGrowGiveAnEmptyBar) {
    writeKnowledgeData(
        knowledgeFile(2, "<string>lv</string><string>k</string>",
                      skill("lv", "requirePlayerLevel", 2) + skill("k", "requireKnowledgeCount", 2)));
    start();
    ASSERT_NE(openLibrary(), nullptr);
    EXPECT_EQ(node("knowledgeCountBar")->getContentSize(), engine::Size(0, 40));
    EXPECT_EQ(textOf(node("nextSkillHints")), "Complete 2 more knowledge items to unlock the next skill.");
    bool logged = false;
    for (const std::string& line : reports())
        logged |= line.find("no more than the previous one's 2") != std::string::npos;
    EXPECT_TRUE(logged);
}

// A library without items: no cells, no name and no text, nothing of a previous item's counts.
TEST_F(LibraryMenuTest, ALibraryWithoutItems) {
    writeKnowledgeData(knowledgeFile(0, "", ""));
    start();
    ASSERT_NE(openLibrary(), nullptr);
    EXPECT_EQ(library->numberOfCells(library->getTable()), 0);
    EXPECT_EQ(library->getTable()->cellAtIndex(0), nullptr);
    EXPECT_EQ(library->cellAtIndex(library->getTable(), -1), nullptr);
    EXPECT_FALSE(shown(node("knowledgeNameLabel")));
    EXPECT_FALSE(shown(node("knowledgeDescScrollNode")));
    EXPECT_FALSE(shown(node("fragmentProgressNode")));
    EXPECT_EQ(library->getItemContainer()->getChildrenCount(), 0u);
    EXPECT_EQ(textOf(node("nextSkillHints")), "Every skill is unlocked.");
}

// The skill-tree button asks the home screen for its skill tree; the close button leaves the home screen
// for chapter selection and does not hide the library itself.
TEST_F(LibraryMenuTest, TheSkillTreeButtonAndTheCloseButton) {
    start();
    ASSERT_NE(openLibrary(), nullptr);
    tap(node("skillMenuButton"));
    frames(1);
    EXPECT_EQ(played(), (gametest::Log{"btn_click"}));
    EXPECT_EQ(take(), (gametest::Log{"menu state 7"}));

    tap(node("closeButton"));
    frames(1);
    EXPECT_EQ(played(), (gametest::Log{"btn_back"}));
    EXPECT_EQ(RootScene::sharedManager()->getNextProgramState(), 3);
    EXPECT_TRUE(library->getIsShowingMenu());
    EXPECT_TRUE(take().empty());
}

// Opening the skill tree is reported to the analytics bridge.
TEST_F(LibraryMenuTest, OpeningTheSkillTreeIsReported) {
    QFTEST_REQUIRE_JVM();
    const char* const java = "com/quillfen/QfPortableGameClient/Vantor/VantorWrapper";
    auto calls = [java] {
        return engine::JniHelper::callStaticStringMethod(java, "takeRecordedCalls", "()Ljava/lang/String;")
            .value_or("<no Java>");
    };
    start();
    ASSERT_NE(openLibrary(), nullptr);
    calls();
    tap(node("skillMenuButton"));
    frames(1);
    EXPECT_EQ(calls(), R"(reportAppEvent("Open Skill Tree Menu", ""))");
}

// The detail popup shows an item's picture and text: the item's own picture once complete, the locked
// picture before; an unknown ID changes nothing. Closing plays the back sound and hides it.
TEST_F(LibraryMenuTest, TheKnowledgeDetail) {
    start();
    completeFirstItems(1);
    detail = engine::RefPtr<TbKnowledgeDetailMenu>(TbKnowledgeDetailMenu::create());
    ASSERT_NE(detail, nullptr);
    detail->setKnowledgeID("Knowledge1-1");
    engine::Node* menu = detail->getMenuNode();
    EXPECT_EQ(detail->getKnowledgeID(), "Knowledge1-1");
    EXPECT_TRUE(draws(below(menu, "knowledgeIcon"), "know_knowledge1-1.png"));
    EXPECT_EQ(textOf(menu, "knowledgeDesc"),
              "Placed over the heart so that it would not speak against its owner.");

    detail->setKnowledgeID("Knowledge1-2");
    EXPECT_TRUE(draws(below(menu, "knowledgeIcon"), "library_thumbnail.png"));
    EXPECT_EQ(textOf(menu, "knowledgeDesc"),
              "A salt from the Wadi Natrun that dries the body in forty days.");

    detail->setKnowledgeID("NoSuchKnowledge");
    EXPECT_EQ(textOf(menu, "knowledgeDesc"),
              "A salt from the Wadi Natrun that dries the body in forty days.");

    root->addChild(detail.get(), 20);
    detail->addChild(menu);
    detail->showMenu(false);
    frames(2);
    played();
    tap(below(menu, "closeButton"));
    frames(12);
    EXPECT_EQ(played(), (gametest::Log{"btn_back"}));
    EXPECT_FALSE(detail->getIsShowingMenu());
}
