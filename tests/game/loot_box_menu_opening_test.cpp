// A chest's opening popup on the sample scene files: the items appearing one after another in their
// places, each with its rarity's frame, its timeline and quantity, the chest's images, and the ways it
// closes (its close button only while usable; a scene file without one hides itself).

#include <string>
#include <vector>

#include "foundation/QfMapKit.h"
#include "foundation/QfNotificationCenter.h"
#include "foundation/QfValue.h"
#include "game/core/TbLootBoxItem.h"
#include "game/core/TbOpenLootBoxItem.h"
#include "loot_box_menu_fixture.h"
#include "toolkit/ui/QfUIButton.h"

namespace {

using lootboxmenutest::LootBoxMenuTest;
using Log = gametest::Log;

QfMap* itemRecord(const char* type, const char* id, const char* rarity, int quantity) {
    QfMap* map = QfMap::create();
    map->insert("itemType", QfValue::create(type));
    map->insert("itemID", QfValue::create(id));
    map->insert("rarity", QfValue::create(rarity));
    map->insert("quantity", QfValue::create(quantity));
    return map;
}

class LootBoxOpeningTest : public LootBoxMenuTest {
  protected:
    // Items made as the manager makes them: before crediting, so a fragment owned already is repeated.
    QfMap* opening(const char* box) {
        TbLootBoxManager* boxes = TbLootBoxManager::sharedManager();
        boxes->addItem(TbLootBoxItem::createWithDict(itemRecord("Fragment", "Fragment1-1-2", "Normal", 1)));
        QfVector* items = QfVector::create();
        const std::vector<QfMap*> records = {itemRecord("Energy", "", "", 3),
                                             itemRecord("Fragment", "Fragment1-1-1", "Rare", 1),
                                             itemRecord("Fragment", "Fragment1-1-2", "Normal", 5),
                                             itemRecord("Fragment", "Fragment1-1-3", "SuperRare", 1)};
        for (QfMap* r : records) {
            TbLootBoxItem* item = TbLootBoxItem::createWithDict(r);
            boxes->addItem(item);
            items->pushBack(item);
        }
        QfMap* map = QfMap::create();
        map->insert(TbLootBoxManager::kLootBoxID, QfValue::create(box));
        map->insert(TbLootBoxManager::kLootBoxResult, items);
        return map;
    }
    TbOpenLootBoxItem* item(int index) {
        engine::Node* container = home.opening ? home.opening->getItemContainer() : nullptr;
        return dynamic_cast<TbOpenLootBoxItem*>(
            container ? QfNodeKit::getChildByName(container, "boxItem_" + std::to_string(index), true)
                      : nullptr);
    }
};

TEST(LootBoxOpeningRules, ItemTimelinesAndDelays) {
    EXPECT_STREQ(TbOpenLootBoxItem::timelineFor(TbLootBoxItem::kItemTypeFragment, false), "New");
    EXPECT_STREQ(TbOpenLootBoxItem::timelineFor(TbLootBoxItem::kItemTypeFragment, true), "Energy");
    EXPECT_STREQ(TbOpenLootBoxItem::timelineFor(TbLootBoxItem::kItemTypeEnergy, false), "Energy");
    EXPECT_STREQ(TbOpenLootBoxItem::timelineFor(TbLootBoxItem::kItemTypeNone, false), "");
    const float delays[] = {1.9f, 2.033f, 2.166f, 2.299f};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(TbOpenLootBoxAnimationMenu::itemDelay(i), delays[i], 1e-4) << i;
    EXPECT_EQ(TbOpenLootBoxAnimationMenu::createWithUserInfo(nullptr), nullptr);
}

// Each item goes to its place under the rarity's scene file with its icon and quantity (a fragment
// always "+2"), and plays its timeline when its delay has passed: "New" for a new fragment, "Energy" for
// energy and a fragment owned already. The chest shows its own images.
TEST_F(LootBoxOpeningTest, ItemsAppearInTurnWithTheirRarities) {
    home.showOpenLootBoxAnimationMenu(opening("box_silver"));
    ASSERT_NE(home.opening, nullptr);
    engine::Node* menuNode = home.opening->getMenuNode();
    EXPECT_TRUE(showsImage(menuNode, "lootBox_base", "chest_open_lv2_base.png"));
    EXPECT_TRUE(showsImage(menuNode, "lootBox_cover", "chest_open_lv2_cover.png"));

    struct Expect {
        const char* frame;
        const char* icon;
        const char* quantity;
        const char* timeline;
    };
    const Expect expected[] = {
        {"lootbox_item_frame_normal.png", "icon_AP.png", "+3", "Energy"},
        {"lootbox_item_frame_rare.png", "frag_knowledge1-1_1.png", "+2", "New"},
        {"lootbox_item_frame_normal.png", "frag_knowledge1-1_2.png", "+2", "Energy"},
        {"lootbox_item_frame_superrare.png", "frag_knowledge1-1_3.png", "+2", "New"},
    };
    for (int i = 0; i < 4; ++i) {
        TbOpenLootBoxItem* node = item(i);
        ASSERT_NE(node, nullptr) << i;
        EXPECT_EQ(node->getParent()->getName(), "item_" + std::to_string(i + 1));
        EXPECT_TRUE(showsImage(node, "frame", expected[i].frame)) << i;
        EXPECT_TRUE(showsImage(node, "icon", expected[i].icon)) << i;
        EXPECT_EQ(textOf(node, "quantity"), expected[i].quantity) << i;
        EXPECT_EQ(node->getPlayedTimeline(), "") << i;
    }

    // The frame on which each item first has played, against its delay.
    int playedOn[4] = {-1, -1, -1, -1};
    for (int frame = 1; frame <= 90; ++frame) {
        frames(1);
        for (int i = 0; i < 4; ++i)
            if (playedOn[i] < 0 && !item(i)->getPlayedTimeline().empty()) playedOn[i] = frame;
    }
    for (int i = 0; i < 4; ++i) {
        const float delay = TbOpenLootBoxAnimationMenu::itemDelay(i);
        EXPECT_GE(playedOn[i] * gametest::kFrame, delay) << i;
        EXPECT_LT(playedOn[i] * gametest::kFrame, delay + 2 * gametest::kFrame) << i;
        EXPECT_EQ(item(i)->getPlayedTimeline(), expected[i].timeline) << i;
    }
}

// A second opening replaces the first; fewer items than places leave the rest empty, and places the
// scene file lacks leave their items out.
TEST_F(LootBoxOpeningTest, FewerItemsThanPlaces) {
    home.showOpenLootBoxAnimationMenu(opening("box_bronze"));
    QfMap* map = QfMap::create();
    map->insert(TbLootBoxManager::kLootBoxID, QfValue::create("box_bronze"));
    QfVector* items = QfVector::create();
    items->pushBack(TbLootBoxItem::createWithDict(itemRecord("Energy", "", "", 7)));
    map->insert(TbLootBoxManager::kLootBoxResult, items);
    TbOpenLootBoxAnimationMenu* first = home.opening.get();
    home.showOpenLootBoxAnimationMenu(map);
    EXPECT_NE(home.opening.get(), first);
    ASSERT_NE(item(0), nullptr);
    EXPECT_EQ(textOf(item(0), "quantity"), "+7");
    EXPECT_EQ(item(1), nullptr);
}

// Its close button closes it at once and announces the hide; a disabled or hidden one closes nothing.
TEST_F(LootBoxOpeningTest, TheCloseButtonClosesOnlyWhileUsable) {
    record(TbOpenLootBoxAnimationMenu::kOpenLootBoxAnimationMenuDidHide, [](QfNotification* n) {
        return std::string("did hide") + (n->sender || n->userInfo ? " with data" : "");
    });
    home.showOpenLootBoxAnimationMenu(opening("box_gold"));
    frames(12);
    TbOpenLootBoxAnimationMenu* popup = home.opening.get();
    ASSERT_NE(popup->getCloseButton(), nullptr);
    played();

    popup->getCloseButton()->setEnabled(false);
    tap(popup->getCloseButton());
    frames(2);
    EXPECT_TRUE(popup->getIsShowingMenu());
    popup->getCloseButton()->setEnabled(true);
    popup->getCloseButton()->setVisible(false);
    popup->closeOnClick(nullptr, nullptr, QfUIControlEventTouchUpInside);
    frames(2);
    EXPECT_TRUE(popup->getIsShowingMenu());
    EXPECT_EQ(take(), Log{});

    // The home screen lets the opening go once it has hidden.
    QfNotificationCenter::sharedManager()->addObserver(
        &observer,
        [this](QfNotification*) {
            if (home.opening) home.opening->removeFromParent();
            home.opening = nullptr;
        },
        TbOpenLootBoxAnimationMenu::kOpenLootBoxAnimationMenuDidHide, nullptr);
    popup->getCloseButton()->setVisible(true);
    tap(popup->getCloseButton());
    frames(2);
    EXPECT_EQ(home.opening, nullptr);
    EXPECT_EQ(take(), Log{"did hide"});
    const Log sounds = played();
    EXPECT_NE(std::find(sounds.begin(), sounds.end(), "btn_back"), sounds.end());
}

// A scene file without a close button would keep the player in the opening: it says so and hides by
// itself once the items have had their time.
TEST_F(LootBoxOpeningTest, WithoutACloseButtonItHidesByItself) {
    scene("TbOpenLootBoxAnimation.ccb", R"({ node: { type: "CCNode", props: { name: "root" }, children: [
      { type: "CCNode", props: { name: "menuNode" }, children: [
        { type: "CCNode", props: { name: "itemContainer" }, children: [
          { type: "CCNode", props: { name: "item_1" } } ] } ] } ] } })");
    record(TbOpenLootBoxAnimationMenu::kOpenLootBoxAnimationMenuDidHide,
           [](QfNotification*) { return "did hide"; });
    home.showOpenLootBoxAnimationMenu(opening("box_gold"));
    TbOpenLootBoxAnimationMenu* popup = home.opening.get();
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->getCloseButton(), nullptr);
    popup->closeOnClick(nullptr, nullptr, QfUIControlEventTouchUpInside);
    const int showFrames = 12;
    frames(showFrames);
    EXPECT_TRUE(popup->getIsShowingMenu());
    const int hideFrame =
        static_cast<int>(TbOpenLootBoxAnimationMenu::kNoCloseButtonHideTime / gametest::kFrame);
    frames(hideFrame + 12);
    EXPECT_FALSE(popup->getIsShowingMenu());
    EXPECT_EQ(take(), Log{"did hide"});
    bool reported = false;
    for (const std::string& line : reports()) reported |= line.find("no close button") != std::string::npos;
    EXPECT_TRUE(reported);
}

}  // namespace
