// The four loot-box slots under the trusted clock's test sources: a box waits, counts down, becomes
// ready and is opened (or is opened at once when the player pays), the notify flag of the loot-box
// button, and the slot states the chapter home screen asks about.
#include <gtest/gtest.h>

#include <string>

#include "framework/QfProfileManager.h"
#include "game/core/TbGameSaveManager.h"
#include "game/core/TbLootBoxManager.h"
#include "loot_box_fixture.h"

namespace {

using lootboxtest::LootBoxTest;

class LootBoxSlotTest : public LootBoxTest {
  protected:
    // A won box, as the hidden-object game puts it in a slot.
    void win(int slot, const std::string& box) {
        save()->setLootBoxIDForSlot(slot, box);
        save()->setShouldShowLootboxMenuNotification(true);
    }
    int64_t endTime(int slot) { return save()->getLootBoxSlotCountDownEndTime(slot); }
};

// Empty, waiting, counting down, ready, opened: the unlock ends "requiredTime" whole seconds after the
// trusted now (which has a fraction here), the box opens with its items, the slot is empty again, the
// player has 10 experience more and the save is on disk at once. A second opening finds nothing.
TEST_F(LootBoxSlotTest, ASlotGoesFromWaitingThroughItsCountdownToOpened) {
    TbLootBoxManager* m = boxes();
    EXPECT_FALSE(m->hasUnlockableBox());
    win(2, "box_energy");
    EXPECT_TRUE(m->hasUnlockableBox());
    EXPECT_FALSE(m->hasOpenableBox());

    const double started = now();
    m->startUnlockBox(2);
    EXPECT_EQ(endTime(2), static_cast<int64_t>(started + 1800));
    EXPECT_EQ(endTime(2), 1700001800);
    EXPECT_FALSE(m->hasUnlockableBox());
    EXPECT_FALSE(save()->getShouldShowLootboxMenuNotification());

    advance(1799);
    EXPECT_FALSE(m->hasOpenableBox());
    advance(1);
    EXPECT_TRUE(m->hasOpenableBox());

    const int exp = save()->getPlayerExp();
    QfVector* items = m->openBox(2, nullptr);
    EXPECT_EQ(describe(items), "Energy: Energy:Normal Energy:Normal Energy:Normal");
    EXPECT_EQ(save()->getLootBoxIDForSlot(2), "");
    EXPECT_EQ(endTime(2), -1);
    EXPECT_EQ(save()->getPlayerExp(), exp + TbLootBoxManager::kOpenBoxExp);
    EXPECT_FALSE(QfProfileManager::sharedManager()->isCommitPending());
    EXPECT_FALSE(m->hasOpenableBox());

    // An empty slot gives null and changes nothing.
    EXPECT_EQ(m->openBox(2, nullptr), nullptr);
    EXPECT_EQ(save()->getPlayerExp(), exp + TbLootBoxManager::kOpenBoxExp);
    EXPECT_EQ(save()->getFragmentRarityBonus(2), 6);
}

// Paying opens a box that waits or counts down, without looking at the clock; a box the data does not
// know still leaves its slot and gives the experience, with nothing in it.
TEST_F(LootBoxSlotTest, PayingOpensAWaitingOrCountingBox) {
    TbLootBoxManager* m = boxes();
    win(1, "box_energy");
    win(2, "box_three_fixed");
    win(3, "box_missing");
    m->startUnlockBox(2);
    const int exp = save()->getPlayerExp();

    EXPECT_EQ(m->openBox(1, nullptr)->size(), 4u);
    EXPECT_EQ(m->openBox(2, nullptr)->size(), 4u);
    EXPECT_EQ(m->openBox(3, nullptr)->size(), 0u);
    EXPECT_TRUE(reported("Loot box box_missing not found"));
    for (int slot : {1, 2, 3}) {
        EXPECT_EQ(save()->getLootBoxIDForSlot(slot), "") << slot;
        EXPECT_EQ(endTime(slot), -1) << slot;
    }
    EXPECT_EQ(save()->getPlayerExp(), exp + 3 * TbLootBoxManager::kOpenBoxExp);
}

// The states the home screen and the slot bar ask about. The notify flag goes off only when no box is
// left waiting; a countdown already running is not restarted (which would push a ready box back); an
// empty slot and slots outside 1..4 are left alone. A negative "requiredTime" is reported and counts as
// 0: the box is ready at once.
TEST_F(LootBoxSlotTest, SlotStatesAndTheNotifyFlag) {
    TbLootBoxManager* m = boxes();
    // Slot 4 ready while 1 to 3 are empty.
    win(4, "box_energy");
    m->startUnlockBox(4);
    advance(1800);
    EXPECT_TRUE(m->hasOpenableBox());
    EXPECT_FALSE(m->hasUnlockableBox());
    const int64_t readyAt = endTime(4);
    m->startUnlockBox(4);
    EXPECT_EQ(endTime(4), readyAt);

    win(1, "box_energy");
    win(3, "box_energy");
    EXPECT_TRUE(m->hasUnlockableBox());
    m->startUnlockBox(1);
    EXPECT_TRUE(save()->getShouldShowLootboxMenuNotification()) << "slot 3 still waits";
    m->startUnlockBox(3);
    EXPECT_FALSE(save()->getShouldShowLootboxMenuNotification());

    m->startUnlockBox(2);
    EXPECT_EQ(endTime(2), -1);
    for (int slot : {0, 5}) {
        save()->setLootBoxIDForSlot(slot, "box_energy");
        m->startUnlockBox(slot);
        EXPECT_EQ(endTime(slot), -1);
        EXPECT_EQ(m->openBox(slot, nullptr), nullptr);
        EXPECT_EQ(save()->getLootBoxIDForSlot(slot), "box_energy");
    }
    EXPECT_TRUE(reports().empty());

    win(2, "box_bad");
    m->startUnlockBox(2);
    EXPECT_EQ(endTime(2), static_cast<int64_t>(now()));
    EXPECT_TRUE(reported("box_bad: requiredTime -60 is below 0; 0 is used"));
}

}  // namespace
