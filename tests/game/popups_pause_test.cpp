// The pause popup on the sample game's scene file: its two answers through its buttons (injected touches)
// and from code, the did-hide that carries the answer, reuse for a second pause, the black background,
// and the screen letting it go inside its own did-hide.
#include <string>

#include "engine/ref_ptr.h"
#include "foundation/QfNodeKit.h"
#include "game/core/TbPauseMenu.h"
#include "popups_fixture.h"
#include "toolkit/ui/QfUIButton.h"

namespace {

using popupstest::Log;

// A pause popup from a file with only a menu node and a close button.
class BarePause : public TbPauseMenu {
  public:
    static BarePause* create() { return qfCreateInstance<BarePause>(); }
    std::string getCCBFile() override { return "bare_pause.ccb"; }
};

// A pause popup that tells when it is gone.
class WatchedPause : public TbPauseMenu {
  public:
    static bool destroyed;
    static WatchedPause* create() { return qfCreateInstance<WatchedPause>(); }
    ~WatchedPause() override { destroyed = true; }
};
bool WatchedPause::destroyed = false;

class PausePopupTest : public popupstest::PopupsTest {
  protected:
    // As the pausing screens do: the popup's menu node under the screen's node, then shown.
    template <class T = TbPauseMenu>
    engine::RefPtr<T> showPause() {
        engine::RefPtr<T> pause(T::create());
        root->addChild(pause->getMenuNode(), 10);
        pause->showMenu(true);
        frames(8);
        take();
        played();
        return pause;
    }
};

}  // namespace

// The resume (close) button answers "no quit" with "btn_resume", the quit button "quit" with "btn_back";
// a close from code (the screen's back key) is silent. Each answer comes once, after the popup's own
// did-hide, from the popup, and leaves no touch block behind.
TEST_F(PausePopupTest, TheDidHideTellsWhetherQuitWasChosen) {
    enum class Press { Resume, Quit, ResumeFromCode };
    struct Case {
        Press press;
        Log sounds;
        const char* answer;
    };
    for (const Case& c : {Case{Press::Resume, {"btn_resume"}, "pause quit=no"},
                          Case{Press::Quit, {"btn_back"}, "pause quit=yes"},
                          Case{Press::ResumeFromCode, {}, "pause quit=no"}}) {
        SCOPED_TRACE(static_cast<int>(c.press));
        engine::RefPtr<TbPauseMenu> pause = showPause();
        switch (c.press) {
            case Press::Resume:
                tap(pause->getCloseButton());
                break;
            case Press::Quit:
                tap(pause->getQuitButton());
                break;
            case Press::ResumeFromCode:
                pause->closeOnClick(nullptr, nullptr, QfUIControlEventTouchUpInside);
                break;
        }
        EXPECT_EQ(played(), c.sounds);
        frames(8);
        EXPECT_EQ(take(), (Log{"willHide", "didHide", c.answer}));
        EXPECT_EQ(touchBlocks(), 0);
        // Hidden, it answers nothing more: a stray did-hide would resume a game that is not paused.
        pause->closeOnClick(nullptr, nullptr, QfUIControlEventTouchUpInside);
        pause->quitButtonOnClick(nullptr, nullptr, QfUIControlEventTouchUpInside);
        frames(8);
        EXPECT_TRUE(take().empty());
    }
}

// The screens keep one pause popup for all their pauses: after a quit, the next pause's resume answers
// "no quit" again.
TEST_F(PausePopupTest, OnePopupServesManyPauses) {
    engine::RefPtr<TbPauseMenu> pause = showPause();
    tap(pause->getQuitButton());
    frames(8);
    EXPECT_EQ(take().back(), "pause quit=yes");

    pause->showMenu(true);
    frames(8);
    EXPECT_FALSE(pause->getIsQuitChosen());
    tap(pause->getCloseButton());
    frames(8);
    EXPECT_EQ(take(), (Log{"willShow", "didShow", "willHide", "didHide", "pause quit=no"}));
}

// The black background (hidden in the file) follows the flag; a file without it, or without a quit button,
// still pauses and resumes.
TEST_F(PausePopupTest, TheBlackBackgroundFollowsTheFlagAndMissingNodesArePassedOver) {
    engine::RefPtr<TbPauseMenu> pause = showPause();
    engine::Node* black = QfNodeKit::getChildByName(pause->getMenuNode(), "blackColorBg", true);
    ASSERT_NE(black, nullptr);
    EXPECT_FALSE(black->isVisible());
    pause->setBlackBackground(true);
    EXPECT_TRUE(black->isVisible());
    pause->setBlackBackground(false);
    EXPECT_FALSE(black->isVisible());

    scene("bare_pause.ccb", R"({ node: { type: "CCNode", props: { name: "root" }, children: [ {
        type: "CCNode", props: { name: "menuNode" }, children: [
          { type: "CCButton", props: { name: "closeButton", position: [480, 360, 0, 0, 0],
                                       frameNormal: ["", "ui_button.png"] } } ] } ] } })");
    engine::RefPtr<BarePause> bare = showPause<BarePause>();
    EXPECT_EQ(bare->getQuitButton(), nullptr);
    bare->setBlackBackground(true);
    tap(bare->getCloseButton());
    frames(8);
    EXPECT_EQ(take(), (Log{"willHide", "didHide", "pause quit=no"}));
}

// The hidden-object screen leaves on a quit and lets its pause popup go inside the did-hide: the popup
// finishes its did-hide on itself and goes once it returns. (A use after free here is what the address
// sanitizer build looks for.)
TEST_F(PausePopupTest, ThePopupReleasedInsideItsOwnDidHideFinishesFirst) {
    WatchedPause::destroyed = false;
    engine::RefPtr<WatchedPause> pause = showPause<WatchedPause>();
    Observer screen;
    QfNotificationCenter::sharedManager()->addObserver(
        &screen,
        [&pause](QfNotification*) {
            pause->removeMenuNode();
            pause = engine::RefPtr<WatchedPause>();
        },
        TbPauseMenu::kPauseMenu_DidHide, nullptr);
    tap(pause->getQuitButton());
    EXPECT_FALSE(WatchedPause::destroyed);
    frames(8);
    EXPECT_TRUE(WatchedPause::destroyed);
    EXPECT_EQ(take(), (Log{"willHide", "didHide", "pause quit=yes"}));
    EXPECT_EQ(root->getChildByName("menuNode"), nullptr);
    EXPECT_EQ(touchBlocks(), 0);
    QfNotificationCenter::sharedManager()->removeAllObservers(&screen);
}
