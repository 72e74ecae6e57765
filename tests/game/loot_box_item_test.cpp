// The items of the loot boxes and their crediting: fields and scene file read from a record, fragments
// counted into the save (a repeated one turned into energy, a last one completing its knowledge item and
// opening a skill at once), the analytics event of every item, and the design-data faults.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "engine/jni_helper.h"
#include "foundation/QfMapKit.h"
#include "foundation/QfSerializeKit.h"
#include "foundation/QfValue.h"
#include "game/core/TbGameSaveManager.h"
#include "game/core/TbLootBoxItem.h"
#include "game/core/TbLootBoxManager.h"
#include "loot_box_fixture.h"
#include "support/jvm.h"

namespace {

using lootboxtest::LootBoxTest;

QfMap* record(const std::vector<std::pair<const char*, engine::Ref*>>& fields) {
    QfMap* map = QfMap::create();
    for (const auto& field : fields) map->insert(field.first, field.second);
    return map;
}
engine::Ref* text(const char* value) {
    return QfValue::create(value);
}
engine::Ref* number(int value) {
    return QfValue::create(value);
}

// What a record makes: the codes of the texts (anything else 0), the quantity (1 when missing, unreadable
// or below 1, the last two reported), and the scene file, by rarity for fragments only.
TEST_F(LootBoxTest, AnItemReadsItsRecord) {
    struct Case {
        QfMap* record;
        int type;
        std::string id;
        int rarity;
        int quantity;
        const char* ccb;
        bool reported;
    };
    const Case cases[] = {
        {record({{"itemType", text("Fragment")},
                 {"itemID", text("F")},
                 {"rarity", text("SuperRare")},
                 {"quantity", number(2)}}),
         2, "F", 3, 2, "TbLootBoxItem_Superrare.ccb", false},
        {record({{"itemType", text("Fragment")}, {"rarity", text("Rare")}}), 2, "", 2, 1,
         "TbLootBoxItem_Rare.ccb", false},
        {record({{"itemType", text("Fragment")}, {"rarity", text("Normal")}, {"quantity", text("3")}}), 2, "",
         1, 3, "TbLootBoxItem_Normal.ccb", false},
        {record({{"itemType", text("Fragment")}, {"rarity", text("superrare")}}), 2, "", 0, 1,
         "TbLootBoxItem_Normal.ccb", false},
        {record({{"itemType", text("Energy")}, {"rarity", text("SuperRare")}, {"quantity", number(7)}}), 1,
         "", 3, 7, "TbLootBoxItem_Normal.ccb", false},
        {record({{"itemType", text("Gem")}, {"quantity", number(0)}}), 0, "", 0, 1,
         "TbLootBoxItem_Normal.ccb", true},
        {record({{"itemType", text("Energy")}, {"quantity", number(-4)}}), 1, "", 0, 1,
         "TbLootBoxItem_Normal.ccb", true},
        {record({{"itemType", text("Energy")}, {"quantity", QfVector::create()}}), 1, "", 0, 1,
         "TbLootBoxItem_Normal.ccb", true},
    };
    for (const Case& c : cases) {
        TbLootBoxItem* item = TbLootBoxItem::createWithDict(c.record);
        ASSERT_NE(item, nullptr);
        SCOPED_TRACE(QfSerializeKit::serialize(c.record, false));
        EXPECT_EQ(item->getItemType(), c.type);
        EXPECT_EQ(item->getItemID(), c.id);
        EXPECT_EQ(item->getRarity(), c.rarity);
        EXPECT_EQ(item->getQuantity(), c.quantity);
        EXPECT_EQ(item->getQuantityText(), std::to_string(c.quantity));
        EXPECT_EQ(item->getOpenBoxItemCCB(), c.ccb);
        EXPECT_FALSE(item->getIsItemRepeated());
        EXPECT_EQ(!reports().empty(), c.reported);
    }
    EXPECT_EQ(TbLootBoxItem::createWithDict(nullptr), nullptr);
}

// A new fragment is counted and marks its knowledge item as having news; the notify flag for new
// knowledge waits for the item to be complete. A fragment owned before is marked repeated when its item
// is made, gives 2 energy whatever its quantity and is still counted. The last missing fragment of
// "Knowledge1-1" completes it in the same opening and opens the skill that needs one complete item.
TEST_F(LootBoxTest, FragmentsAreCountedAndCompleteTheirKnowledge) {
    TbGameSaveManager* s = save();
    TbLootBoxItem* first = TbLootBoxItem::createWithDict(
        record({{"itemType", text("Fragment")}, {"itemID", text("Fragment1-2-1")}}));
    boxes()->addItem(first);
    EXPECT_EQ(s->getKnowledgeFragmentUnlockedCount("Fragment1-2-1"), 1);
    EXPECT_TRUE(s->getHasNewKnowledgeFragment("Knowledge1-2"));
    EXPECT_EQ(s->getKnowledgeIsNew("Knowledge1-2"), 0);
    EXPECT_FALSE(s->getShouldShowNewKnowledgeNotification());
    EXPECT_EQ(s->getSkillIsNew("skill_first"), 0);

    s->setKnowledgeFragmentUnlockedCount("Fragment1-1-1", 1);
    const int energy = s->getEnergy();
    QfVector* items = boxes()->openBox("box_fragments", nullptr);
    ASSERT_EQ(items->size(), 4u);
    std::vector<bool> repeated;
    for (size_t i = 0; i < items->size(); ++i)
        repeated.push_back(static_cast<TbLootBoxItem*>(items->at(i))->getIsItemRepeated());
    EXPECT_EQ(repeated, (std::vector<bool>{true, false, false, true}));
    EXPECT_TRUE(boxes()->draws.empty());
    EXPECT_EQ(s->getEnergy() - energy, 2 + 5 + 2);
    EXPECT_EQ(s->getKnowledgeFragmentUnlockedCount("Fragment1-1-1"), 2);
    EXPECT_EQ(s->getKnowledgeFragmentUnlockedCount("Fragment1-1-2"), 1);
    EXPECT_EQ(s->getKnowledgeFragmentUnlockedCount("Fragment1-2-1"), 4);

    EXPECT_TRUE(s->getHasNewKnowledgeFragment("Knowledge1-1"));
    EXPECT_EQ(s->getKnowledgeIsNew("Knowledge1-1"), 1);
    EXPECT_EQ(s->getKnowledgeIsNew("Knowledge1-2"), 0);
    EXPECT_TRUE(s->getShouldShowNewKnowledgeNotification());
    EXPECT_EQ(s->getSkillIsNew("skill_first"), 1);
    EXPECT_TRUE(s->getShouldShowNewSkillNotification());
    EXPECT_EQ(s->getMaxEnergy(), 20 + 3);

    // Counts stop at INT_MAX.
    s->setKnowledgeFragmentUnlockedCount("Fragment1-2-2", INT_MAX - 1);
    boxes()->addItem(TbLootBoxItem::createWithDict(record(
        {{"itemType", text("Fragment")}, {"itemID", text("Fragment1-2-2")}, {"quantity", number(3)}})));
    EXPECT_EQ(s->getKnowledgeFragmentUnlockedCount("Fragment1-2-2"), INT_MAX);
    EXPECT_TRUE(reports().empty());
}

// Faults of the data are reported and read as safe defaults: a fixed item that is no dictionary is left
// out, a negative quantity gives 1, a negative rate is 0 and a rarity that is no dictionary has rate 0,
// so the draws choose nothing. A fragment without an ID, or one no knowledge item lists, is reported.
TEST_F(LootBoxTest, BadDataIsReportedAndReadAsDefaults) {
    const int energy = save()->getEnergy();
    QfVector* items = boxes()->openBox("box_bad", nullptr);
    EXPECT_EQ(describe(items), "Energy: : : :");
    EXPECT_EQ(save()->getEnergy() - energy, 1);
    const std::vector<std::string> messages = reports();
    for (const char* expected :
         {"box_bad: fixed item 0 is not a dictionary", "quantity -4 is below 1; 1 is used",
          "rarity Normal: rate -5 is below 0; 0 is used", "rarity Rare is not a dictionary; its rate is 0",
          "the rarities' rates add up to 0 or less"}) {
        bool found = false;
        for (const std::string& m : messages) found = found || m.find(expected) != std::string::npos;
        EXPECT_TRUE(found) << expected;
    }

    boxes()->addItem(TbLootBoxItem::createWithDict(record({{"itemType", text("Fragment")}})));
    EXPECT_TRUE(reported("a fragment without itemID credits nothing"));
    EXPECT_EQ(save()->getKnowledgeFragmentUnlockedCount(""), 0);
    boxes()->addItem(
        TbLootBoxItem::createWithDict(record({{"itemType", text("Fragment")}, {"itemID", text("Stray")}})));
    EXPECT_TRUE(reported("fragment Stray belongs to no knowledge item"));
    EXPECT_EQ(save()->getKnowledgeFragmentUnlockedCount("Stray"), 1);
    boxes()->addItem(nullptr);
}

// Every item, credited or not, is reported to analytics as "Loot: Got Item" with its type, ID, rarity
// and quantity in the design data's names, empty for none.
TEST_F(LootBoxTest, EveryItemIsReportedToAnalytics) {
    QFTEST_REQUIRE_JVM();
    const char* const java = "com/quillfen/QfPortableGameClient/Vantor/VantorWrapper";
    auto takeCalls = [java] {
        return engine::JniHelper::callStaticStringMethod(java, "takeRecordedCalls", "()Ljava/lang/String;")
            .value_or("<no Java>");
    };
    takeCalls();
    boxes()->openBox("box_fragments", nullptr);
    boxes()->addItem(TbLootBoxItem::createWithDict(record({{"itemType", text("Gem")}})));

    const std::string prefix = "reportAppEvent(\"Loot: Got Item\", \"";
    std::vector<std::string> events;
    std::string calls = takeCalls();
    size_t start = 0;
    while (start < calls.size()) {
        size_t end = calls.find('\n', start);
        if (end == std::string::npos) end = calls.size();
        const std::string line = calls.substr(start, end - start);
        start = end + 1;
        ASSERT_EQ(line.compare(0, prefix.size(), prefix), 0) << line;
        const std::string json = line.substr(prefix.size(), line.size() - prefix.size() - 2);
        engine::Ref* params = QfSerializeKit::deserialize(json, true);
        events.push_back(QfMapKit::getString(params, "type") + "|" + QfMapKit::getString(params, "ID") + "|" +
                         QfMapKit::getString(params, "rarity") + "|" +
                         std::to_string(QfMapKit::getInt(params, "quantity", -1)));
    }
    EXPECT_EQ(events,
              (std::vector<std::string>{"Fragment|Fragment1-1-1|Normal|1", "Fragment|Fragment1-1-2|Rare|1",
                                        "Energy|||5", "Fragment|Fragment1-2-1|SuperRare|3", "|||1"}));
}

}  // namespace
