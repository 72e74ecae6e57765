#pragma once

// The loot boxes' tests: the design data of tests/fixtures/game/lootbox/ (boxes whose draws the data
// decides, two knowledge items and a skill), a real profile store with a player profile, the trusted
// clock on test sources, the engine's shared random engine seeded per test, and a loot-box manager
// registered in its place that records every draw it makes.

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "engine/random.h"
#include "foundation/AutoClassManager.h"
#include "foundation/QfMapKit.h"
#include "framework/GameStateManager.h"
#include "framework/RealtimeClock.h"
#include "game/core/TbLootBoxItem.h"
#include "game/core/TbLootBoxManager.h"
#include "game_data_fixture.h"

namespace lootboxtest {

namespace fs = std::filesystem;

// One call of randomItem: the bonuses it was given and the rarity it drew.
struct Draw {
    int rare;
    int superRare;
    std::string rarity;
    bool operator==(const Draw& o) const {
        return rare == o.rare && superRare == o.superRare && rarity == o.rarity;
    }
};

inline std::ostream& operator<<(std::ostream& out, const Draw& d) {
    return out << "{" << d.rare << "," << d.superRare << ",\"" << d.rarity << "\"}";
}

class RecordingLootBoxManager : public TbLootBoxManager {
  public:
    static RecordingLootBoxManager* createInstance() { return qfCreateInstance<RecordingLootBoxManager>(); }
    QfMap* randomItem(QfMap* rarityData, QfMap* bonus, QfMap* weights) override {
        QfMap* record = TbLootBoxManager::randomItem(rarityData, bonus, weights);
        draws.push_back({QfMapKit::getInt(bonus, "Rare", -1), QfMapKit::getInt(bonus, "SuperRare", -1),
                         QfMapKit::getString(record, "rarity", "<null>")});
        return record;
    }
    std::vector<Draw> draws;
};

class LootBoxTest : public gamedatatest::GameDataTest {
  protected:
    static constexpr double kStartTime = 1700000000.5;

    void SetUp() override {
        GameDataTest::SetUp();
        RealtimeClock::setSecondsSinceBootSource([this] { return boot; });
        RealtimeClock::setNetworkTimeSource([this] { return device; });
        RealtimeClock::setSystemTimeSource([this] { return device; });
        RealtimeClock::setNetworkTimeRequest([] {});
        AutoClassManager::sharedManager()->registerAutoClass(
            "TbLootBoxManager", []() -> engine::Ref* { return RecordingLootBoxManager::createInstance(); });
        ASSERT_TRUE(GameStateManager::sharedManager()->autoCreateProfile());
        engine::seedSharedRandomEngine(20240601);
    }

    fs::path resourceFolder() const override {
        return fs::path(__FILE__).parent_path() / ".." / "fixtures" / "game" / "lootbox";
    }

    // Time passes on the device and in the trusted clock alike.
    void advance(double seconds) {
        device += seconds;
        boot += seconds;
    }
    double now() { return RealtimeClock::sharedManager()->getRealTime(); }

    RecordingLootBoxManager* boxes() {
        auto* manager = dynamic_cast<RecordingLootBoxManager*>(TbLootBoxManager::sharedManager());
        EXPECT_NE(manager, nullptr);
        return manager;
    }

    // "<type>:<rarity>" of each item, the design data's names, empty for none.
    static std::string describe(QfVector* items) {
        std::string text;
        if (!items) return "<null>";
        for (size_t i = 0; i < items->size(); ++i) {
            auto* item = dynamic_cast<TbLootBoxItem*>(items->at(i));
            if (!text.empty()) text += " ";
            text += item ? std::string(tbLootBoxItemTypeName(item->getItemType())) + ":" +
                               tbLootBoxRarityName(item->getRarity())
                         : "<not an item>";
        }
        return text;
    }

    double device = kStartTime;
    double boot = 5000.0;
};

}  // namespace lootboxtest
