// The chest screen's four slots on the sample scene files and chests, under the trusted clock that the
// test moves: each state's parts, the countdown frame by frame to the ready state, the taps of each
// state (start, finish-now request, opening) with their sounds, and the gem price of finishing now.

#include <string>

#include "foundation/QfMapKit.h"
#include "foundation/QfNotificationCenter.h"
#include "game/core/TbCommon.h"
#include "game/core/TbLootBoxItem.h"
#include "game/core/TbUseCurrencyMenu.h"
#include "game/hiddenobject/TbMainMenuLayer.h"
#include "loot_box_menu_fixture.h"

namespace {

using lootboxmenutest::LootBoxMenuTest;
using Log = gametest::Log;
using Slot = TbLootBoxSlotNode;

TEST(LootBoxSlotRules, StateFollowsBoxEndAndNow) {
    struct Case {
        const char* box;
        double end, now;
        int state;
    };
    const Case cases[] = {
        {"", 100, 50, Slot::kStateEmpty},
        {"", -1, 50, Slot::kStateEmpty},
        {"b", -1, 50, Slot::kStateNotStarted},
        {"b", -0.5, 50, Slot::kStateNotStarted},
        {"b", 100, 99.9, Slot::kStateCountingDown},
        {"b", 100, 100, Slot::kStateReady},
        {"b", 0, 0, Slot::kStateReady},
        {"b", 100, 1e9, Slot::kStateReady},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Slot::slotState(c.box, c.end, c.now), c.state) << c.box << " " << c.end << " " << c.now;
}

// Each state shows its own parts; the waiting chest its whole unlock time, the counting one the time left
// and the price; a chest whose time ended while no screen was open is ready at once.
TEST_F(LootBoxMenuTest, SlotsShowTheirStates) {
    fillSlots(101);
    TbOpenLootBoxMenu* screen = openMenu();
    ASSERT_NE(screen, nullptr);
    const int states[] = {Slot::kStateNotStarted, Slot::kStateCountingDown, Slot::kStateReady,
                          Slot::kStateEmpty};
    for (int i = 1; i <= 4; ++i) {
        Slot* slot = screen->getSlot(i);
        ASSERT_NE(slot, nullptr) << i;
        EXPECT_EQ(slot->getLootBoxSlotIndex(), i);
        const int state = states[i - 1];
        EXPECT_EQ(slot->getLootBoxSlotState(), state) << i;
        EXPECT_EQ(shown(slot, "lootBoxContentNode"), state != Slot::kStateEmpty) << i;
        EXPECT_EQ(shown(slot, "notStartedNode"), state == Slot::kStateNotStarted) << i;
        EXPECT_EQ(shown(slot, "readyToOpenNode"), state == Slot::kStateReady) << i;
        EXPECT_EQ(shown(slot, "readyBg"), state == Slot::kStateReady) << i;
        EXPECT_EQ(shown(slot, "countDownNode"), state == Slot::kStateCountingDown) << i;
        EXPECT_EQ(shown(slot, "countDownBg"), state == Slot::kStateCountingDown) << i;
    }
    EXPECT_EQ(textOf(screen->getSlot(1), "requiredTimeLabel"), "00:30:00");
    EXPECT_TRUE(showsImage(screen->getSlot(1), "lootBoxIcon", "chest_lv1_icon.png"));
    EXPECT_TRUE(showsImage(screen->getSlot(3), "lootBoxIcon", "chest_lv3_icon.png"));
    EXPECT_EQ(textOf(screen->getSlot(2), "countDownLabel"), "00:01:40");
    // The silver chest waits 3600 s: the price of the whole wait.
    EXPECT_EQ(textOf(screen->getSlot(2), "finishNowCostLabel"), "30");
    EXPECT_EQ(screen->getSlot(2)->getInstantFinishCost(), 30);
    EXPECT_TRUE(reports().empty());
}

// The label follows the trusted clock once a frame and the slot turns ready on the frame its time runs
// out; the price stays that of the whole wait however little is left.
TEST_F(LootBoxMenuTest, ACountingSlotTurnsReadyOnTheFrameItsTimeRunsOut) {
    // Whole end seconds against a clock a quarter past: 3.75 s left.
    fillSlots(4);
    TbOpenLootBoxMenu* screen = openMenu();
    ASSERT_NE(screen, nullptr);
    Slot* slot = screen->getSlot(2);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(textOf(slot, "countDownLabel"), "00:00:03");
    advance(1.0);
    frames(1);
    EXPECT_EQ(textOf(slot, "countDownLabel"), "00:00:02");
    EXPECT_EQ(slot->getInstantFinishCost(), 30);
    // The clock, not the frames, decides: many frames without time passing change nothing.
    frames(40);
    EXPECT_EQ(slot->getLootBoxSlotState(), Slot::kStateCountingDown);
    advance(1.7);
    frames(1);
    EXPECT_EQ(slot->getLootBoxSlotState(), Slot::kStateCountingDown);
    EXPECT_EQ(textOf(slot, "countDownLabel"), "00:00:01");
    // The last part of a second counts down too, until the end time itself.
    advance(0.1);
    frames(1);
    EXPECT_EQ(slot->getLootBoxSlotState(), Slot::kStateCountingDown);
    EXPECT_EQ(textOf(slot, "countDownLabel"), "00:00:00");
    advance(0.95);
    frames(1);
    EXPECT_EQ(slot->getLootBoxSlotState(), Slot::kStateReady);
    EXPECT_TRUE(shown(slot, "readyToOpenNode"));
    EXPECT_FALSE(shown(slot, "countDownNode"));
}

// Tapping: an empty slot does nothing at all; a waiting chest starts its countdown; a counting one asks
// the home screen to offer finishing it now; a ready one opens, empties the slot and has the home screen
// show the opening with the chest and its items.
TEST_F(LootBoxMenuTest, TapsOfEachState) {
    fillSlots(600);
    record(TbMainMenuLayer::kShowInstantFinishMenuNotification, [](QfNotification* n) {
        auto* slot = dynamic_cast<Slot*>(n->sender);
        return "finish now " + std::to_string(slot ? slot->getLootBoxSlotIndex() : -1) +
               (n->userInfo ? " with info" : "");
    });
    record(TbOpenLootBoxMenu::kLootBoxWillOpenNotification, [](QfNotification* n) {
        auto* items =
            dynamic_cast<QfVector*>(QfMapKit::getObject(n->userInfo, TbLootBoxManager::kLootBoxResult));
        return "will open " + QfMapKit::getString(n->userInfo, TbLootBoxManager::kLootBoxID) + " " +
               std::to_string(items ? items->size() : 0);
    });
    TbOpenLootBoxMenu* screen = openMenu();
    ASSERT_NE(screen, nullptr);

    tap(screen->getSlot(4)->getButton());
    frames(1);
    EXPECT_EQ(played(), Log{});
    EXPECT_EQ(take(), Log{});
    EXPECT_EQ(save()->getLootBoxIDForSlot(4), "");

    const double startedAt = now();
    tap(screen->getSlot(1)->getButton());
    frames(1);
    EXPECT_EQ(played(), Log{"sfx_openBox_start"});
    EXPECT_EQ(save()->getLootBoxSlotCountDownEndTime(1), static_cast<int64_t>(startedAt) + 1800);
    EXPECT_EQ(screen->getSlot(1)->getLootBoxSlotState(), Slot::kStateCountingDown);
    EXPECT_EQ(textOf(screen->getSlot(1), "finishNowCostLabel"), "20");

    tap(screen->getSlot(2)->getButton());
    frames(1);
    EXPECT_EQ(played(), Log{"btn_click"});
    EXPECT_EQ(take(), Log{"finish now 2"});
    EXPECT_EQ(save()->getLootBoxIDForSlot(2), "box_silver");

    const int level = save()->getPlayerLevel();
    const int exp = save()->getPlayerExp();
    tap(screen->getSlot(3)->getButton());
    frames(1);
    EXPECT_EQ(played(), Log{"sfx_openBox_completed"});
    EXPECT_EQ(take(), Log{"will open box_gold 4"});
    EXPECT_EQ(save()->getLootBoxIDForSlot(3), "");
    EXPECT_TRUE(save()->getPlayerLevel() > level ||
                save()->getPlayerExp() == exp + TbLootBoxManager::kOpenBoxExp);
    EXPECT_EQ(screen->getSlot(3)->getLootBoxSlotState(), Slot::kStateEmpty);
    ASSERT_EQ(home.calls, std::vector<std::string>{"showOpenLootBoxAnimationMenu"});
    ASSERT_NE(home.opening, nullptr);
    EXPECT_EQ(home.opening->getLootBoxID(), "box_gold");
    ASSERT_NE(home.opening->getItems(), nullptr);
    EXPECT_EQ(home.opening->getItems()->size(), 4u);
}

// What the home screen does on the finish-now request: with enough gems it spends the price of the whole
// wait and opens the chest before its time; with too few the chest stays closed and no gem goes.
TEST_F(LootBoxMenuTest, FinishingNowWithGems) {
    fillSlots(3000);
    int finished = 0;
    QfNotificationCenter::sharedManager()->addObserver(
        &observer,
        [&finished](QfNotification* n) {
            auto* slot = dynamic_cast<Slot*>(n->sender);
            if (!slot || !TbUseCurrencyMenu::spendGamePointIfEnough(slot->getInstantFinishCost())) return;
            if (TbLootBoxManager::sharedManager()->openBox(slot->getLootBoxSlotIndex(), nullptr)) ++finished;
            slot->updateNodeContent(true);
        },
        TbMainMenuLayer::kShowInstantFinishMenuNotification, nullptr);
    TbOpenLootBoxMenu* screen = openMenu();
    ASSERT_NE(screen, nullptr);
    save()->spendGamePoint(save()->getGamePoint());
    save()->addGamePoint(29);
    tap(screen->getSlot(2)->getButton());
    frames(1);
    EXPECT_EQ(finished, 0);
    EXPECT_EQ(save()->getGamePoint(), 29);
    EXPECT_EQ(screen->getSlot(2)->getLootBoxSlotState(), Slot::kStateCountingDown);

    save()->addGamePoint(1);
    tap(screen->getSlot(2)->getButton());
    frames(1);
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(save()->getGamePoint(), 0);
    EXPECT_EQ(save()->getLootBoxIDForSlot(2), "");
    EXPECT_EQ(screen->getSlot(2)->getLootBoxSlotState(), Slot::kStateEmpty);
}

// A chest screen whose scene file lacks slots keeps the ones it has, counts nothing down (it needs all
// four) and says which are missing; a chest the data does not know shows its slot without a crash.
TEST_F(LootBoxMenuTest, MissingSlotsAndUnknownChests) {
    scene("TbOpenLootBoxMenu.ccb", R"({ node: { type: "CCNode", props: { name: "root" }, children: [
      { type: "CCNode", props: { name: "menuNode" }, children: [
        { type: "CCNode", props: { name: "contentNode" }, children: [
          { type: "CCBFile", props: { name: "lootBoxNode_2", ccbFile: "TbLootBoxSlotNode.ccb" } } ] } ] } ] } })");
    save()->setLootBoxIDForSlot(2, "no_such_box");
    save()->setLootBoxSlotCountDownEndTime(2, static_cast<int64_t>(now()) + 10);
    TbOpenLootBoxMenu* screen = openMenu();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->getSlot(1), nullptr);
    ASSERT_NE(screen->getSlot(2), nullptr);
    EXPECT_EQ(screen->getSlot(2)->getLootBoxSlotState(), Slot::kStateCountingDown);
    const std::string before = textOf(screen->getSlot(2), "countDownLabel");
    advance(5);
    frames(1);
    EXPECT_EQ(textOf(screen->getSlot(2), "countDownLabel"), before);
    const Log logged = reports();
    bool slotReported = false;
    for (const std::string& line : logged) slotReported |= line.find("lootBoxNode_1") != std::string::npos;
    EXPECT_TRUE(slotReported);
}

}  // namespace

namespace {

// The home screen may drop the chest screen from the slot's own posting (switching to another menu):
// the tap ends on a slot and a screen that are kept alive until it returns.
TEST_F(LootBoxMenuTest, TheScreenMayGoFromASlotsPosting) {
    fillSlots(600);
    int dropped = 0;
    const auto drop = [this, &dropped](QfNotification*) {
        if (!menu) return;
        menu->removeFromParent();
        menu = nullptr;
        ++dropped;
    };
    QfNotificationCenter* center = QfNotificationCenter::sharedManager();
    center->addObserver(&observer, drop, TbMainMenuLayer::kShowInstantFinishMenuNotification, nullptr);
    center->addObserver(&observer, drop, TbOpenLootBoxMenu::kLootBoxWillOpenNotification, nullptr);
    for (int slot : {2, 3}) {
        TbOpenLootBoxMenu* screen = openMenu();
        ASSERT_NE(screen, nullptr);
        tap(screen->getSlot(slot)->getButton());
        frames(2);
        EXPECT_EQ(menu, nullptr) << slot;
    }
    EXPECT_EQ(dropped, 2);
    EXPECT_EQ(save()->getLootBoxIDForSlot(3), "");
}

}  // namespace
