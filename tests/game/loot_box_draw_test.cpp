// The draws of the loot boxes: the walk over the rates, the shares and bonuses of a box, the favour of
// the first knowledge item, and the rates that add up to nothing. Boxes of the fixture decide their draws
// by their data, so each sequence is exact whatever the seed; where chances matter, a fixed seed makes
// the counts deterministic.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/random.h"
#include "foundation/QfMapKit.h"
#include "game/core/TbGameSaveManager.h"
#include "game/core/TbGameStateManager.h"
#include "game/core/TbKnowledgeManager.h"
#include "game/core/TbLootBoxItem.h"
#include "game/core/TbLootBoxManager.h"
#include "loot_box_fixture.h"

namespace {

using lootboxtest::Draw;
using lootboxtest::LootBoxTest;
namespace fs = std::filesystem;

// The walk: a weight of 0 is never chosen, k exactly at a boundary belongs to the next entry, k past
// the total (or no weights at all) chooses nothing, a negative weight counts as 0 instead of pushing k
// back up, and sums stop at the int limits.
TEST(LootBoxRules, TheWalkAndItsSums) {
    struct Pick {
        std::vector<int> weights;
        int64_t k;
        int expected;
    };
    const Pick picks[] = {
        {{3, 0, 5}, 0, 0}, {{3, 0, 5}, 2, 0},  {{3, 0, 5}, 3, 2},
        {{3, 0, 5}, 7, 2}, {{3, 0, 5}, 8, -1}, {{-4, 2}, 0, 1},
        {{-4, 2}, 2, -1},  {{}, 0, -1},        {{INT_MAX, INT_MAX}, INT_MAX, 1},
    };
    for (const Pick& p : picks) EXPECT_EQ(tbLootBoxPick(p.weights, p.k), p.expected) << "k " << p.k;

    EXPECT_EQ(tbLootBoxWeightTotal({INT_MAX, 5}), INT_MAX);
    EXPECT_EQ(tbLootBoxWeightTotal({-3, 4}), 4);
    EXPECT_EQ(tbLootBoxAdjustedRate(INT_MAX, 4), INT_MAX);
    EXPECT_EQ(tbLootBoxAdjustedRate(5, -9), 0);
    EXPECT_EQ(tbLootBoxAdjustedRate(INT_MIN, -1), 0);
    EXPECT_EQ(tbLootBoxItemWeight(10, true, 101), 50);
    EXPECT_EQ(tbLootBoxItemWeight(10, false, 101), 10);
    EXPECT_EQ(tbLootBoxItemWeight(-1, false, 101), 0);
}

// A draw takes k from [0, total) of the shared engine: with seed 20240601 the engine's first draws
// below 100 are 40, 4, 45, 87, 18, 58 (see the engine's tests), which weights 40 and 60 map to the
// second, first, second, second, first and second entry. A total of 0 or less must not reach a uniform
// draw over an empty range: nothing is chosen and no output is consumed.
TEST(LootBoxRules, ADrawWalksTheSharedEnginesUniformInteger) {
    engine::seedSharedRandomEngine(20240601);
    std::vector<int> chosen;
    for (int i = 0; i < 6; ++i) chosen.push_back(tbLootBoxDraw({40, 60}));
    EXPECT_EQ(chosen, (std::vector<int>{1, 0, 1, 1, 0, 1}));

    const std::mt19937 before = engine::sharedRandomEngine();
    for (const std::vector<int>& weights : {std::vector<int>{}, {0, 0}, {-5, -3}, {-7}})
        EXPECT_EQ(tbLootBoxDraw(weights), -1);
    EXPECT_TRUE(engine::sharedRandomEngine() == before);
}

// The shares and bonuses of one box, draw by draw: a third Rare and a second SuperRare are refused,
// Normal adds 2 and 1 (stopping at INT_MAX), Rare and SuperRare reset their own bonus, no rarity
// changes nothing.
TEST(LootBoxRules, ABoxKeepsTwoRareAndOneSuperRare) {
    using I = TbLootBoxItem;
    TbLootBoxDrawState state;
    state.rareBonus = 7;
    state.superRareBonus = 2;
    struct Step {
        int rarity;
        bool accepted;
        int rare, superRare, rareCount, superRareCount;  // after the step
    };
    const Step steps[] = {
        {I::kRarityNormal, true, 9, 3, 0, 0},     {I::kRarityNormal, true, 11, 4, 0, 0},
        {I::kRarityNormal, true, 13, 5, 0, 0},    {I::kRarityRare, true, 0, 5, 1, 0},
        {I::kRarityNormal, true, 2, 6, 1, 0},     {I::kRarityRare, true, 0, 6, 2, 0},
        {I::kRarityRare, false, 0, 6, 2, 0},      {I::kRaritySuperRare, true, 0, 0, 2, 1},
        {I::kRaritySuperRare, false, 0, 0, 2, 1}, {I::kRarityNone, true, 0, 0, 2, 1},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(tbLootBoxAcceptDraw(state, s.rarity), s.accepted) << "rarity " << s.rarity;
        EXPECT_EQ(state.rareBonus, s.rare);
        EXPECT_EQ(state.superRareBonus, s.superRare);
        EXPECT_EQ(state.rareCount, s.rareCount);
        EXPECT_EQ(state.superRareCount, s.superRareCount);
    }
    TbLootBoxDrawState high;
    high.rareBonus = INT_MAX - 1;
    high.superRareBonus = INT_MAX;
    EXPECT_TRUE(tbLootBoxAcceptDraw(high, I::kRarityNormal));
    EXPECT_EQ(high.rareBonus, INT_MAX);
    EXPECT_EQ(high.superRareBonus, INT_MAX);
}

// Whole openings, each box's draws fixed by its data: the bonuses each draw is given (the saved ones
// capped by the box), the items, what is saved afterwards, and the energy credited. The redraw of a
// used-up rarity ends after kMaxRefusedDraws refusals with an item of no rarity, so that a box whose
// only rarity is Rare (or SuperRare) still ends with four items.
TEST_F(LootBoxTest, OpeningsDrawTheirItemsWithTheBoxsBonuses) {
    constexpr int kRefused = TbLootBoxManager::kMaxRefusedDraws;
    struct Case {
        const char* box;
        int rare, superRare;  // saved before
        std::vector<Draw> draws;
        const char* items;
        int savedRare, savedSuperRare;
        int energy;
    };
    auto repeat = [](std::vector<Draw> head, const Draw& d, int times) {
        head.insert(head.end(), static_cast<size_t>(times), d);
        return head;
    };
    const std::vector<Case> cases = {
        // Saved 7 and 2 under caps 4 and 5: the first draw uses Rare + 4 and SuperRare + 2.
        {"box_energy",
         7,
         2,
         {{4, 2, "Normal"}, {4, 3, "Normal"}, {4, 4, "Normal"}},
         "Energy: Energy:Normal Energy:Normal Energy:Normal",
         13,
         5,
         8},
        // Three Normal draws raise the saved bonuses by 6 and 3, whatever the caps.
        {"box_energy",
         0,
         0,
         {{0, 0, "Normal"}, {2, 1, "Normal"}, {4, 2, "Normal"}},
         "Energy: Energy:Normal Energy:Normal Energy:Normal",
         6,
         3,
         8},
        {"box_energy",
         INT_MAX - 1,
         INT_MAX,
         {{4, 5, "Normal"}, {4, 5, "Normal"}, {4, 5, "Normal"}},
         "Energy: Energy:Normal Energy:Normal Energy:Normal",
         INT_MAX,
         INT_MAX,
         8},
        // Three fixed items draw one; none draw four; five give exactly themselves. No caps: 0.
        {"box_three_fixed", 3, 1, {{0, 0, "Normal"}}, "Energy: Energy: Energy: Energy:Normal", 5, 2, 7},
        {"box_no_fixed",
         0,
         0,
         {{0, 0, "Normal"}, {0, 0, "Normal"}, {0, 0, "Normal"}, {0, 0, "Normal"}},
         "Energy:Normal Energy:Normal Energy:Normal Energy:Normal",
         8,
         4,
         4},
        {"box_five_fixed", 3, 1, {}, "Energy: Energy: Energy: Energy: Energy:", 3, 1, 5},
        // Two Rare kept, each further one refused until the bound.
        {"box_rare_only", 5, 3, repeat({{0, 0, "Rare"}, {0, 0, "Rare"}}, {0, 0, "Rare"}, 2 * kRefused),
         "Energy:Rare Energy:Rare : :", 0, 3, 2},
        {"box_super_rare_only", 5, 3, repeat({{0, 0, "SuperRare"}}, {0, 0, "SuperRare"}, 3 * kRefused),
         "Energy:SuperRare : : :", 5, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.box);
        TbGameSaveManager* s = save();
        s->setFragmentRarityBonus(2, c.rare);
        s->setFragmentRarityBonus(3, c.superRare);
        const int energy = s->getEnergy();
        boxes()->draws.clear();

        QfVector* items = boxes()->openBox(c.box, nullptr);
        EXPECT_EQ(describe(items), c.items);
        EXPECT_EQ(boxes()->draws, c.draws);
        EXPECT_EQ(s->getFragmentRarityBonus(2), c.savedRare);
        EXPECT_EQ(s->getFragmentRarityBonus(3), c.savedSuperRare);
        EXPECT_EQ(s->getEnergy() - energy, c.energy);
    }
    const std::vector<std::string> messages = reports();
    ASSERT_EQ(messages.size(), 5u);  // one per item of no rarity: two of the Rare box, three of the other
    for (const std::string& message : messages)
        EXPECT_NE(message.find("draws in a row were beyond the box's Rare and SuperRare share"),
                  std::string::npos)
            << message;
}

// Rates that add up to nothing give items of no type: shown, but crediting nothing. Rarities whose
// rates are all 0 choose no rarity (no uniform draw over an empty range, so the engine is not touched)
// and leave the bonuses; a chosen Normal whose items' rates are all 0 keeps its rarity and raises them.
// A box missing from the data gives an empty array. Each is reported.
TEST_F(LootBoxTest, RatesThatAddUpToNothingGiveItemsOfNoType) {
    struct Case {
        const char* box;
        const char* items;
        const char* drawnRarity;
        int savedRare, savedSuperRare;
        const char* report;
    };
    const Case cases[] = {
        {"box_zero_rates", ": : : :", "", 2, 1, "the rarities' rates add up to 0 or less"},
        {"box_zero_items", ":Normal :Normal :Normal :Normal", "Normal", 10, 5,
         "itemList of rarity Normal: the rates add up to 0 or less"},
        {"box_missing", "", nullptr, 2, 1, "Loot box box_missing not found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.box);
        save()->setFragmentRarityBonus(2, 2);
        save()->setFragmentRarityBonus(3, 1);
        const int energy = save()->getEnergy();
        boxes()->draws.clear();
        const std::mt19937 before = engine::sharedRandomEngine();

        QfVector* items = boxes()->openBox(c.box, nullptr);
        ASSERT_NE(items, nullptr);
        EXPECT_EQ(describe(items), c.items);
        EXPECT_EQ(boxes()->draws.size(), c.drawnRarity ? 4u : 0u);
        for (const Draw& d : boxes()->draws) EXPECT_EQ(d.rarity, c.drawnRarity);
        EXPECT_EQ(save()->getFragmentRarityBonus(2), c.savedRare);
        EXPECT_EQ(save()->getFragmentRarityBonus(3), c.savedSuperRare);
        EXPECT_EQ(save()->getEnergy(), energy);
        if (std::string(c.box) == "box_zero_rates") {
            EXPECT_TRUE(engine::sharedRandomEngine() == before);
        }
        EXPECT_TRUE(reported(c.report));
    }
    EXPECT_EQ(boxes()->randomItem(nullptr, nullptr, nullptr), nullptr);
}

// Over many boxes of data where Rare comes out nearly half the time, no box keeps a third Rare or a
// second SuperRare, the refused draws end in a Normal well before the bound, and the refusals did
// happen (more draws than items).
TEST_F(LootBoxTest, NoBoxKeepsAThirdRareOrASecondSuperRare) {
    constexpr int kBoxes = 300;
    int boxesWithTwoRare = 0;
    size_t itemsMade = 0;
    boxes()->draws.clear();
    for (int i = 0; i < kBoxes; ++i) {
        QfVector* items = boxes()->openBox("box_mixed", nullptr);
        ASSERT_EQ(items->size(), 4u);
        itemsMade += items->size();
        int rare = 0, superRare = 0;
        for (size_t j = 0; j < items->size(); ++j) {
            const int rarity = static_cast<TbLootBoxItem*>(items->at(j))->getRarity();
            EXPECT_NE(rarity, TbLootBoxItem::kRarityNone);
            rare += rarity == TbLootBoxItem::kRarityRare;
            superRare += rarity == TbLootBoxItem::kRaritySuperRare;
        }
        EXPECT_LE(rare, 2);
        EXPECT_LE(superRare, 1);
        boxesWithTwoRare += rare == 2;
    }
    EXPECT_GT(boxesWithTwoRare, kBoxes / 4);
    EXPECT_GT(boxes()->draws.size(), itemsMade);
    EXPECT_TRUE(reports().empty());
}

// Until "Knowledge1-1" is complete each of its missing fragments weighs half its list's total rate, and
// the draw runs over the weights actually used: rate 10 beside energy 90 weighs 50 of 140; once owned,
// 10 of 100. A favoured fragment of rate 90 beside one of 10 weighs 50 of 60, and the draw never comes
// out empty (taken over the list's rates, 100, four draws in ten would give nothing).
TEST_F(LootBoxTest, TheFirstKnowledgeItemsMissingFragmentsAreFavoured) {
    struct Case {
        const char* box;
        bool owned;  // Fragment1-1-1 owned before
        double share;
    };
    const Case cases[] = {
        {"box_favour", false, 50.0 / 140},
        {"box_favour", true, 10.0 / 100},
        {"box_favour_heavy", false, 50.0 / 60},
        {"box_favour_heavy", true, 90.0 / 100},
    };
    constexpr int kDraws = 4000;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.box) + (c.owned ? " owned" : " missing"));
        save()->setKnowledgeFragmentUnlockedCount("Fragment1-1-1", c.owned ? 1 : 0);
        ASSERT_FALSE(TbKnowledgeManager::sharedManager()->getIsKnowledge1Unlocked());
        QfMap* rarities = data()->getLootBoxAllRarityData(c.box);
        int favoured = 0, empty = 0;
        for (int i = 0; i < kDraws; ++i) {
            QfMap* record = boxes()->randomItem(rarities, nullptr, nullptr);
            const std::string id = QfMapKit::getString(record, "itemID");
            favoured += id == "Fragment1-1-1";
            empty += QfMapKit::getString(record, "itemType").empty();
        }
        EXPECT_NEAR(favoured / double(kDraws), c.share, 0.025);
        EXPECT_EQ(empty, 0);
    }
}

// The sample game's boxes under these rules: each opens to four items (its fixed ones first, more only
// with more fixed items), every drawn item has a rarity and is energy or a fragment of a knowledge item,
// and nothing is reported.
class SampleLootBoxTest : public LootBoxTest {
  protected:
    fs::path resourceFolder() const override { return QF_SAMPLE_RESOURCES; }
};

TEST_F(SampleLootBoxTest, EverySampleBoxOpensCleanly) {
    // Chapters bring knowledge items of their own; the library indexes the fragments of those loaded.
    QfVector* chapters = data()->getChapterList();
    ASSERT_NE(chapters, nullptr);
    for (size_t i = 0; i < chapters->size(); ++i) ASSERT_NE(data()->getChapterDataWithIndex(int(i)), nullptr);
    QfMap* table = data()->getCachedLootBoxData();
    ASSERT_NE(table, nullptr);
    ASSERT_FALSE(table->empty());
    for (const auto& entry : *table) {
        const std::string box = entry.first;
        SCOPED_TRACE(box);
        QfVector* fixed = data()->getLootBoxFixedItemList(box);
        const size_t fixedCount = fixed ? fixed->size() : 0;
        for (int round = 0; round < 20; ++round) {
            QfVector* items = boxes()->openBox(box, nullptr);
            ASSERT_EQ(items->size(), std::max<size_t>(TbLootBoxManager::kItemsPerBox, fixedCount));
            for (size_t i = fixedCount; i < items->size(); ++i) {
                auto* item = static_cast<TbLootBoxItem*>(items->at(i));
                EXPECT_NE(item->getRarity(), TbLootBoxItem::kRarityNone);
                if (item->getItemType() == TbLootBoxItem::kItemTypeFragment)
                    EXPECT_NE(
                        TbKnowledgeManager::sharedManager()->getKnowledgeIDWithFragmentID(item->getItemID()),
                        "")
                        << item->getItemID();
                else
                    EXPECT_EQ(item->getItemType(), TbLootBoxItem::kItemTypeEnergy);
            }
        }
    }
    EXPECT_TRUE(reports().empty());
}

}  // namespace
