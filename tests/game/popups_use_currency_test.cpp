// The spend-gems confirmation on the sample game's scene file and texts, with the real save: the amount and
// the localised text, confirm and close through the buttons (injected touches) with their callbacks, the
// sounds and the gems they spend, the balance check, and callers letting the popup go inside its callbacks.
#include <string>

#include "engine/label.h"
#include "engine/ref_ptr.h"
#include "game/core/TbUseCurrencyMenu.h"
#include "popups_fixture.h"
#include "toolkit/ui/QfUIButton.h"

namespace {

using popupstest::Log;

class WatchedCurrencyMenu : public TbUseCurrencyMenu {
  public:
    static bool destroyed;
    static WatchedCurrencyMenu* create() { return qfCreateInstance<WatchedCurrencyMenu>(); }
    ~WatchedCurrencyMenu() override { destroyed = true; }
};
bool WatchedCurrencyMenu::destroyed = false;

class UseCurrencyPopupTest : public popupstest::PopupsTest {
  protected:
    void SetUp() override {
        PopupsTest::SetUp();
        save()->addGamePoint(20);
        frames(1);
        take();
    }
    // As the callers do: created, placed on the root scene, filled, shown.
    template <class T = TbUseCurrencyMenu>
    engine::RefPtr<T> showMenu(int cost) {
        engine::RefPtr<T> menu(T::create());
        root->addChild(menu->getMenuNode(), 10);
        menu->setLocalizedContent("CONFIRM_INSTANT_FINISH", {cost});
        menu->setCurrencyAmount(cost);
        menu->setConfirmCallback([this, cost] {
            log.push_back(TbUseCurrencyMenu::spendGamePointIfEnough(cost) ? "paid" : "too few gems");
        });
        menu->setHideMenuCallback([this] { log.push_back("hidden"); });
        menu->showMenu(true);
        frames(8);
        take();
        played();
        return menu;
    }
    static std::string text(engine::Label* label) { return label ? label->getString() : "<no label>"; }
};

}  // namespace

// The amount shows in decimal and the text from the table with its placeholder filled, whether they were
// set before the scene file loaded or after.
TEST_F(UseCurrencyPopupTest, ShowsTheAmountAndTheFormattedTextSetBeforeOrAfterLoading) {
    engine::RefPtr<TbUseCurrencyMenu> menu(TbUseCurrencyMenu::create());
    menu->setCurrencyAmount(12);
    menu->setLocalizedContent("IAP_ENERGY_CONFIRM_CONTENT", {12, 5});
    ASSERT_NE(menu->getMenuNode(), nullptr);
    EXPECT_EQ(text(menu->getAmountLabel()), "12");
    EXPECT_EQ(text(menu->getContentLabel()), "Spend 12 gems for 5 energy?");

    menu->setCurrencyAmount(-3);
    menu->setContentLabel("100% sure? %d %s %n");
    EXPECT_EQ(menu->getCurrencyAmount(), -3);
    EXPECT_EQ(text(menu->getAmountLabel()), "-3");
    EXPECT_EQ(text(menu->getContentLabel()), "100% sure? %d %s %n");
    // A translation's placeholders are filled from the arguments only; one without its argument stays.
    menu->setLocalizedContent("CONFIRM_INSTANT_FINISH", {});
    EXPECT_EQ(text(menu->getContentLabel()), "Spend %d gems to finish now?");
}

// Confirming: "sfx_openBox_instantFinish", the confirm callback (which pays, 20 -> 8 gems), the hide, and
// then the hide callback once, after it. A second press before the popup has hidden does nothing, by touch
// (blocked while it moves) or from code (the button is disabled); the button works again once hidden.
TEST_F(UseCurrencyPopupTest, ConfirmPaysOnceThenHidesAndRunsTheHideCallbackAfter) {
    engine::RefPtr<TbUseCurrencyMenu> menu = showMenu(12);
    QfUIButton* confirm = menu->getConfirmButton();
    ASSERT_NE(confirm, nullptr);
    tap(confirm);
    EXPECT_EQ(played(), Log{"sfx_openBox_instantFinish"});
    EXPECT_EQ(take(), (Log{"paid", "willHide"}));
    EXPECT_FALSE(confirm->isEnabled());

    frames(2);
    tap(confirm);
    menu->confirmButtonOnClick(confirm, nullptr, QfUIControlEventTouchUpInside);
    EXPECT_TRUE(played().empty());
    frames(6);
    EXPECT_EQ(take(), (Log{"gems 20->8", "didHide", "hidden"}));
    EXPECT_EQ(save()->getGamePoint(), 8);
    EXPECT_TRUE(confirm->isEnabled());
    EXPECT_EQ(touchBlocks(), 0);

    // Shown again for a cost above the balance: the popup confirms, the caller's check pays nothing.
    menu->setConfirmCallback(
        [this] { log.push_back(TbUseCurrencyMenu::spendGamePointIfEnough(9) ? "paid" : "too few gems"); });
    menu->showMenu(true);
    frames(8);
    take();
    tap(confirm);
    frames(8);
    EXPECT_EQ(take(), (Log{"too few gems", "willHide", "didHide", "hidden"}));
    EXPECT_EQ(save()->getGamePoint(), 8);
}

// Closing: "btn_back", no confirm, the hide callback once; the gems stay.
TEST_F(UseCurrencyPopupTest, CloseRunsOnlyTheHideCallback) {
    engine::RefPtr<TbUseCurrencyMenu> menu = showMenu(12);
    tap(menu->getCloseButton());
    EXPECT_EQ(played(), Log{"btn_back"});
    frames(8);
    EXPECT_EQ(take(), (Log{"willHide", "didHide", "hidden"}));
    EXPECT_EQ(save()->getGamePoint(), 20);
}

// A show that cuts the confirm's hide short drops that did-hide: the hide callback does not run for it,
// and the confirm button is not left disabled for good.
TEST_F(UseCurrencyPopupTest, AShowCuttingTheHideShortLeavesTheConfirmButtonWorking) {
    engine::RefPtr<TbUseCurrencyMenu> menu = showMenu(5);
    tap(menu->getConfirmButton());
    frames(2);
    menu->showMenu(true);
    EXPECT_TRUE(menu->getConfirmButton()->isEnabled());
    frames(8);
    EXPECT_EQ(take(), (Log{"paid", "willHide", "gems 20->15", "willShow", "didShow"}));
    tap(menu->getConfirmButton());
    frames(8);
    EXPECT_EQ(take(), (Log{"paid", "willHide", "gems 15->10", "didHide", "hidden"}));
    EXPECT_EQ(touchBlocks(), 0);
}

// The balance check of spending: the whole balance can be spent, one gem more spends nothing, 0 spends
// nothing and holds, a negative cost is refused; only a real spend announces a change.
TEST_F(UseCurrencyPopupTest, SpendingChecksTheBalanceFirst) {
    struct Case {
        int cost;
        bool spent;
        int left;
        Log heard;
    };
    for (const Case& c : {Case{21, false, 20, {}}, Case{-5, false, 20, {}}, Case{0, true, 20, {}},
                          Case{20, true, 0, {"gems 20->0"}}, Case{1, false, 0, {}}}) {
        SCOPED_TRACE(c.cost);
        EXPECT_EQ(TbUseCurrencyMenu::spendGamePointIfEnough(c.cost), c.spent);
        EXPECT_EQ(save()->getGamePoint(), c.left);
        frames(1);
        EXPECT_EQ(take(), c.heard);
    }
}

// Callers let the popup go inside its callbacks (the task menu drops its confirmation when it has hidden;
// a confirm may close the caller's screen): the popup finishes on itself and goes once it returns. (A use
// after free here is what the address sanitizer build looks for.)
TEST_F(UseCurrencyPopupTest, ThePopupReleasedInsideItsOwnCallbacksFinishesFirst) {
    for (bool inConfirm : {true, false}) {
        SCOPED_TRACE(inConfirm);
        WatchedCurrencyMenu::destroyed = false;
        engine::RefPtr<WatchedCurrencyMenu> menu = showMenu<WatchedCurrencyMenu>(3);
        auto drop = [this, &menu](const char* step) {
            log.push_back(step);
            menu->removeMenuNode();
            menu = engine::RefPtr<WatchedCurrencyMenu>();
        };
        if (inConfirm) {
            menu->setConfirmCallback([drop] { drop("confirmed"); });
        } else {
            menu->setHideMenuCallback([drop] { drop("hidden"); });
        }
        tap(menu->getConfirmButton());
        frames(8);
        EXPECT_TRUE(WatchedCurrencyMenu::destroyed);
        const Log expected =
            inConfirm ? Log{"confirmed"} : Log{"paid", "willHide", "gems 20->17", "didHide", "hidden"};
        EXPECT_EQ(take(), expected);
        EXPECT_EQ(root->getChildByName("menuNode"), nullptr);
        EXPECT_EQ(touchBlocks(), 0);
        save()->addGamePoint(20 - save()->getGamePoint());
        frames(1);
        take();
    }
}
