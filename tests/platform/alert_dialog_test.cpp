/*
 * Checks the native alert dialog in both directions across the Java bridge: the texts and id it
 * hands over when shown, and the button press that Java reports back as a notification. The
 * fixture drops the calls recorded earlier and observes the dismissal, so a fixture test starts
 * with an empty record on either side. A show is read back as text through takeCalls, while a
 * dismissal fired from Java waits in the notification centre's queue until frames() delivers it to
 * the observer. The id and default-text tests stand outside the fixture, because they touch
 * neither Java nor the rendering thread.
 */
#include "platform/QfAlertDialog.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>

#include "bridge_test_support.h"

using bridgetest::takeCalls;

namespace {

const char* const kClient = "com/quillfen/QfPortableGameClient/QfPortableGameClient";
const char* const kHandler = "com/quillfen/QfPortableGameClient/QfAlertDialog/QfAlertDialogHandler";

// Tells only whether the Java call went through: a missing class or a throwing method gives false.
// Delivery has to be checked separately, after a frame.
bool fireDismiss(int alertID, int buttonID) {
    return engine::JniHelper::callStaticVoidMethod(kHandler, "fireDismiss", "(II)V", alertID, buttonID);
}

class AlertDialogTest : public bridgetest::RenderingThreadTest {
  protected:
    void SetUp() override {
        RenderingThreadTest::SetUp();
        QFTEST_REQUIRE_JVM();
        // The Java record outlives a test, so taking it here keeps earlier calls out of this
        // test's expectations.
        takeCalls(kClient);
        observe(QfAlertDialog::kQfAlertDialogDidDismissNotification);
    }
};

}  // namespace

// The counter is process-wide, so the first ids are watched in a fresh process of their own.
TEST(AlertDialogIdTest, IdsRunFromOneInCreationOrder) {
    // The threadsafe style runs the test binary again for the child instead of going on from a
    // fork, so the id counter has not been used by other tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child's expectations would not reach the parent, so the exit status carries the result.
    // genAlertID() uses up an id itself, hence 4 after three dialogs.
    EXPECT_EXIT(
        {
            QfAlertDialog first("", "", "", "", "");
            QfAlertDialog second("", "", "", "", "");
            QfAlertDialog third("", "", "", "", "");
            const bool ok = first.getAlertID() == 1 && second.getAlertID() == 2 && third.getAlertID() == 3 &&
                            QfAlertDialog::genAlertID() == 4;
            std::exit(ok ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(AlertDialogIdTest, EmptyTitleMessageAndOkTextTakeTheirDefaults) {
    QfAlertDialog dialog("", "", "", "", "");
    EXPECT_EQ(dialog.getTitle(), "Warning");
    EXPECT_EQ(dialog.getMsg(), "Launch the Nuke?");
    EXPECT_EQ(dialog.getOKBtnText(), "OK");
    EXPECT_EQ(dialog.getCancelBtnText(), "");
    EXPECT_EQ(dialog.getNeutralBtnText(), "");
    dialog.setTitle("Quit");
    dialog.setMsg("Leave the game?");
    dialog.setOKBtnText("Yes");
    dialog.setCancelBtnText("No");
    dialog.setNeutralBtnText("Later");
    EXPECT_EQ(dialog.getTitle(), "Quit");
    EXPECT_EQ(dialog.getCancelBtnText(), "No");
    // The defaults also cover a text emptied later by a setter. The title falls back to "Warning",
    // but an empty cancel text stays empty.
    dialog.setTitle("");
    dialog.setCancelBtnText("");
    EXPECT_EQ(dialog.getTitle(), "Warning");
    EXPECT_EQ(dialog.getCancelBtnText(), "");
    dialog.setAlertID(77);
    EXPECT_EQ(dialog.getAlertID(), 77);
}

TEST_F(AlertDialogTest, ShowHandsTheIdAndTheFiveTextsToJava) {
    QfAlertDialog defaults("", "", "", "", "");
    QfAlertDialog quit("Quit 🎮", "Leave, really?", "Yes", "No", "Later");
    defaults.show();
    quit.show();
    // The ids are read from the dialogs because they depend on how many were made earlier in the
    // process. Comparing the whole record also shows that each show() makes just one call.
    EXPECT_EQ(takeCalls(kClient), "showQfAlertDialog(" + std::to_string(defaults.getAlertID()) +
                                      R"(, "Warning", "Launch the Nuke?", "OK", "", ""))" + "\n" +
                                      "showQfAlertDialog(" + std::to_string(quit.getAlertID()) +
                                      R"(, "Quit 🎮", "Leave, really?", "Yes", "No", "Later"))");
}

TEST_F(AlertDialogTest, DismissalsFromJavaThreadsArriveOnTheRenderingThreadInOrder) {
    QfAlertDialog first("A", "a", "OK", "Cancel", "");
    QfAlertDialog second("B", "b", "OK", "", "");
    // Fired against the order of creation, so the expected order can come only from queueing and
    // not from the ids.
    ASSERT_TRUE(fireDismiss(second.getAlertID(), 1));
    ASSERT_TRUE(fireDismiss(first.getAlertID(), 0));
    EXPECT_TRUE(received.empty());  // queued, not delivered on the Java threads
    frames();
    const std::string name = QfAlertDialog::kQfAlertDialogDidDismissNotification;
    EXPECT_EQ(received,
              (std::vector<std::string>{
                  name + " {alertID=int:" + std::to_string(second.getAlertID()) + ", buttonID=int:1}",
                  name + " {alertID=int:" + std::to_string(first.getAlertID()) + ", buttonID=int:0}",
              }));
    EXPECT_FALSE(offThread);
    EXPECT_EQ(center->getQueuedCount(), 0u);
}

TEST_F(AlertDialogTest, DismissalsFromManyJavaThreadsAtOnceAllArrive) {
    constexpr int kDialogs = 64;
    ASSERT_TRUE(
        engine::JniHelper::callStaticVoidMethod(kHandler, "fireDismissConcurrently", "(II)V", kDialogs, 2));
    frames();
    // The threads may queue in any order, so the test checks the count, then that no two texts are
    // equal, then each id from 1 to 64. A lost or doubled dismissal fails one of these. No dialog
    // object is made here: the notification carries just the numbers Java passed.
    ASSERT_EQ(received.size(), static_cast<size_t>(kDialogs));
    std::set<std::string> distinct(received.begin(), received.end());
    EXPECT_EQ(distinct.size(), static_cast<size_t>(kDialogs));
    const std::string name = QfAlertDialog::kQfAlertDialogDidDismissNotification;
    for (int id = 1; id <= kDialogs; ++id) {
        EXPECT_EQ(distinct.count(name + " {alertID=int:" + std::to_string(id) + ", buttonID=int:2}"), 1u)
            << id;
    }
}

TEST_F(AlertDialogTest, WithoutJavaShowDoesNothing) {
    QfAlertDialog dialog("Quit", "Leave?", "Yes", "No", "");
    {
        // The scope has to end before takeCalls, which needs Java itself and would otherwise give
        // "<no Java>" instead of the empty record.
        qftest::NoJvmScope noJvm;
        dialog.show();
    }
    EXPECT_EQ(takeCalls(kClient), "");
    frames();
    EXPECT_TRUE(received.empty());
}
