// Dialogues on the sample game's chapters and layouts: a story dialogue driven by taps on its next button
// and frames (background, characters shown, dimmed, mirrored and hidden, name boxes, lines), the
// mummification layout, the once-only rule, empty and replaced dialogues, and a dialogue started from the
// hide of the one before (which the hide handling must not wipe).
#include <cmath>
#include <string>

#include "dialogue_fixture.h"
#include "engine/ref_ptr.h"
#include "foundation/QfValue.h"
#include "toolkit/nodes/QfLabel.h"
#include "toolkit/nodes/QfSprite.h"

namespace {

using dialoguetest::Log;

class DialogueManagerTest : public dialoguetest::DialogueTest {
  protected:
    // The dialogues of the chapters loaded so far play: the first two, as the chapter screens load them.
    void SetUp() override {
        DialogueTest::SetUp();
        ASSERT_NE(data()->getChapterDataWithIndex(0), nullptr);
        ASSERT_NE(data()->getChapterDataWithIndex(1), nullptr);
    }
    // What a side shows, once its animations are over: "-" for a gone character, else the speaker state
    // ("lit" full size, "dim" grey and smaller), the mirroring and the name box's text when it shows.
    static std::string side(const std::string& s) {
        if (!menu()) return "<no popup>";
        QfSprite* c = menu()->getCharacter(s);
        engine::Node* box = menu()->getNameBox(s);
        if (!c || !box) return "<missing>";
        std::string out = c->getOpacity() == 0 ? "-" : c->getOpacity() == 255 ? "shown" : "fading";
        if (c->getOpacity() != 0) {
            const bool lit = c->getColor().r == 255 && std::fabs(c->getScaleY() - 1.0f) < 0.01f;
            const bool dim =
                c->getColor().r == TbDialogueMenu::kDimmedGrey && std::fabs(c->getScaleY() - 0.9f) < 0.01f;
            out += lit ? " lit" : dim ? " dim" : " between";
            if (c->isFlippedX()) out += " mirrored";
        }
        if (box->isVisible()) out += " [" + textOf(box, "name") + "]";
        return out;
    }
    void tapNext() { tap(menu()->getNextButton()); }
};

// The story's opening (ch1_intro) step by step: the first step is on screen at once; each tap plays
// "sfx_dialogue_next" and performs the next step; the speaker's name box appears after its fade, the
// listener is dimmed and smaller, side B is mirrored; the last tap hides both characters and the popup,
// whose hide is posted once with the dialogue's ID, leaving the manager idle and nothing on screen.
TEST_F(DialogueManagerTest, PlaysAStoryDialogueTapByTap) {
    dialogues()->showDialogue("ch1_intro", TbDialogueManager::kDefaultCCBFile, false);
    ASSERT_NE(menu(), nullptr);
    EXPECT_EQ(menu()->getMenuNode()->getParent(), root);
    EXPECT_EQ(menu()->getMenuNode()->getLocalZOrder(), 6);  // above the highest child (5)
    EXPECT_EQ(save()->getDialogueShowedCount("ch1_intro"), 1);
    EXPECT_EQ(textOf(menu()->getContent()), "Welcome to the House of Beautification, apprentice.");
    // The line's name box shows at once; the character fades in.
    EXPECT_EQ(side("A"), "- [High priest Khaemwaset]");
    frames(10);
    EXPECT_EQ(side("A"), "shown lit [High priest Khaemwaset]");
    EXPECT_EQ(side("B"), "-");

    struct Step {
        const char* content;
        const char* a;
        const char* b;
    };
    for (const Step& step :
         {Step{"I will show you where the tools are kept.", "shown dim", "shown lit mirrored [Nebet]"},
          Step{"Seventy days of work lie ahead. Begin with Obsidian knife.",
               "shown lit [High priest Khaemwaset]", "shown dim mirrored"}}) {
        SCOPED_TRACE(step.content);
        tapNext();
        EXPECT_EQ(played(), Log{"sfx_dialogue_next"});
        frames(10);
        EXPECT_EQ(textOf(menu()->getContent()), step.content);
        EXPECT_EQ(side("A"), step.a);
        EXPECT_EQ(side("B"), step.b);
    }
    EXPECT_EQ(take(), Log{});

    engine::Node* node = menu()->getMenuNode();
    const engine::RefPtr<engine::Node> keep(node);
    tapNext();
    // Both characters and the popup go in this one tap; the hide is posted when the fade is over.
    EXPECT_EQ(take(), Log{});
    frames(10);
    EXPECT_EQ(take(), Log{"dialogue end ch1_intro"});
    EXPECT_EQ(menu(), nullptr);
    EXPECT_EQ(node->getParent(), nullptr);
    EXPECT_EQ(dialogues()->getCurDialogueID(), "");
    EXPECT_EQ(dialogues()->getActionIndex(), -1);
    EXPECT_EQ(root->getPopupStack().size(), 0u);
    EXPECT_EQ(QfTouchDispatcher::sharedManager()->getDispatchTouchBlockCount(), 0);
}

// The mummification game's layout: the same dialogue model in its own scene file, which the manager
// names while the dialogue plays and forgets after it. The back key (runNextAction from the screen)
// drives it like the next button, but a back key while the popup hides does not replay the first line.
TEST_F(DialogueManagerTest, PlaysInTheMummificationLayoutAndTakesTheBackKey) {
    ASSERT_NE(data()->getChapterDataWithChapterID("mummification"), nullptr);
    dialogues()->showDialogue("MU_STEP_INTRO", TbDialogueManager::kMummificationCCBFile, false);
    ASSERT_NE(menu(), nullptr);
    EXPECT_EQ(dialogues()->getCCBFile(), "TbMummificationDialogueMenu.ccb");
    ASSERT_NE(menu()->getContent(), nullptr);
    // The panel of this layout is at the top.
    EXPECT_GT(menu()->getContent()->getPositionY(), 500.0f);
    EXPECT_EQ(textOf(menu()->getContent()),
              "Today you embalm from start to end. Work carefully and quickly.");
    frames(10);
    EXPECT_EQ(side("A"), "shown lit [High priest Khaemwaset]");

    dialogues()->runNextAction();  // hides A and closes
    dialogues()->runNextAction();  // the back key again, while hiding
    ASSERT_NE(menu(), nullptr);
    EXPECT_EQ(dialogues()->getActionIndex(), -1);
    EXPECT_EQ(textOf(menu()->getContent()),
              "Today you embalm from start to end. Work carefully and quickly.");
    frames(10);
    EXPECT_EQ(take(), Log{"dialogue end MU_STEP_INTRO"});
    EXPECT_EQ(dialogues()->getCCBFile(), "TbDialogueMenu.ccb");
    EXPECT_EQ(played(), Log{});
}

// A dialogue plays once: shown again it does nothing, forced it plays again and counts 2. An unknown
// dialogue opens an empty popup that goes as soon as it has appeared, posting its hide and counting as
// shown; taps while it appears do nothing more.
TEST_F(DialogueManagerTest, PlaysOnceUnlessForcedAndAnUnknownOneClosesItself) {
    dialogues()->showDialogue("ch2_intro", TbDialogueManager::kDefaultCCBFile, false);
    dialogues()->removeDialogueMenu();
    EXPECT_EQ(take(), Log{"dialogue end ch2_intro"});
    dialogues()->showDialogue("ch2_intro", TbDialogueManager::kDefaultCCBFile, false);
    EXPECT_EQ(menu(), nullptr);
    dialogues()->showDialogue("ch2_intro", TbDialogueManager::kDefaultCCBFile, true);
    EXPECT_NE(menu(), nullptr);
    EXPECT_EQ(save()->getDialogueShowedCount("ch2_intro"), 2);
    dialogues()->removeDialogueMenu();
    // Without a popup there is nothing to end.
    dialogues()->removeDialogueMenu();
    EXPECT_EQ(take(), Log{"dialogue end ch2_intro"});

    dialogues()->showDialogue("no_such_dialogue", TbDialogueManager::kDefaultCCBFile, false);
    ASSERT_NE(menu(), nullptr);
    dialogues()->runNextAction();
    EXPECT_NE(menu(), nullptr);
    frames(1);
    EXPECT_EQ(menu(), nullptr);
    EXPECT_EQ(take(), Log{"dialogue end no_such_dialogue"});
    EXPECT_EQ(save()->getDialogueShowedCount("no_such_dialogue"), 1);
    EXPECT_EQ(QfTouchDispatcher::sharedManager()->getDispatchTouchBlockCount(), 0);
}

// A dialogue started while another is open ends the first one (its hide posted with its ID) before it
// starts; one started from inside that hide, or from the hide of a dialogue that finished normally (a
// tutorial's next dialogue step, a task's chained dialogue), keeps its lines: its first tap shows its
// second line instead of closing it.
TEST_F(DialogueManagerTest, ADialogueStartedFromTheHideOfTheLastOneKeepsItsLines) {
    dialogues()->showDialogue("ch1_intro", TbDialogueManager::kDefaultCCBFile, false);
    dialogues()->showDialogue("ch2_intro", TbDialogueManager::kDefaultCCBFile, false);
    EXPECT_EQ(take(), Log{"dialogue end ch1_intro"});
    EXPECT_EQ(dialogues()->getCurDialogueID(), "ch2_intro");
    dialogues()->removeDialogueMenu();
    take();

    QfNotificationCenter::sharedManager()->addObserver(
        &observer,
        [](QfNotification* n) {
            if (QfMapKit::getString(n->userInfo, TbDialogueManager::kDialogueIDKey) == "tuto_title_intro")
                TbDialogueManager::sharedManager()->showDialogue(
                    "ch1_intro", TbDialogueManager::kMummificationCCBFile, true);
        },
        TbDialogueManager::kDialogueMenuDidHideNotification, nullptr);
    dialogues()->showDialogue("tuto_title_intro", TbDialogueManager::kDefaultCCBFile, false);
    frames(2);
    tap(menu()->getNextButton());  // the last step: the popup hides
    frames(10);
    EXPECT_EQ(take(), Log{"dialogue end tuto_title_intro"});
    ASSERT_NE(menu(), nullptr);
    EXPECT_EQ(dialogues()->getCurDialogueID(), "ch1_intro");
    EXPECT_EQ(dialogues()->getCCBFile(), "TbMummificationDialogueMenu.ccb");
    EXPECT_EQ(dialogues()->getActionCount(), 8);
    frames(2);
    tap(menu()->getNextButton());
    frames(10);
    ASSERT_NE(menu(), nullptr);
    EXPECT_EQ(textOf(menu()->getContent()), "I will show you where the tools are kept.");
    EXPECT_EQ(take(), Log{});
}

// The records: a missing key keeps the initial value, an unknown action is kind -1, and a value of the
// wrong kind keeps the initial value with a report naming the field.
TEST_F(DialogueManagerTest, ReadsActionsWithTheirDefaults) {
    struct Case {
        const char* action;
        int kind;
    };
    for (const Case& c : {Case{"ChangeBackground", 0}, Case{"ShowCharacter", 1}, Case{"HideCharacter", 2},
                          Case{"SetDialogue", 3}, Case{"Dance", -1}, Case{"", -1}}) {
        QfMap* record = QfMap::create();
        record->insert("action", QfValue::create(c.action));
        EXPECT_EQ(TbDialogueAction::actionWithDict(record)->getKind(), c.kind) << c.action;
    }
    TbDialogueAction* bare = TbDialogueAction::actionWithDict(QfMap::create());
    EXPECT_EQ(bare->getKind(), -1);
    EXPECT_EQ(bare->getFileName(), "empty.png");
    EXPECT_TRUE(bare->getAnimate());
    EXPECT_FALSE(bare->getNext());
    EXPECT_EQ(reports(), Log{});

    QfMap* bad = QfMap::create();
    bad->insert("action", QfValue::create("SetDialogue"));
    bad->insert("next", QfMap::create());
    bad->insert("dialogue", QfMap::create());
    TbDialogueAction* action = TbDialogueAction::actionWithDict(bad);
    EXPECT_FALSE(action->getNext());
    EXPECT_EQ(action->getDialogue(), "");
    const Log reported = reports();
    ASSERT_EQ(reported.size(), 2u);
    EXPECT_NE(reported[0].find("\"dialogue\""), std::string::npos) << reported[0];
    EXPECT_NE(reported[1].find("\"next\""), std::string::npos) << reported[1];
}

}  // namespace
