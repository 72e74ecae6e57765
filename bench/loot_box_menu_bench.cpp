// The chest screen's per-frame work with all four slots counting down, on the sample scene files compiled
// at start and the sample chests: the steady state should allocate nothing. Two clocks: one standing
// still (no label changes), one running at 60 frames a second (each label changes once a second).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/autorelease_pool.h"
#include "engine/file_utils.h"
#include "foundation/AutoClassManager.h"
#include "foundation/QfDirector.h"
#include "foundation/QfFileUtils.h"
#include "framework/QfProfileManager.h"
#include "framework/RealtimeClock.h"
#include "game/core/TbGameSaveManager.h"
#include "game/core/TbGameStateManager.h"
#include "game/core/TbLootBoxSlotNode.h"
#include "game/core/TbOpenLootBoxMenu.h"
#include "ndk/asset_manager.h"
#include "support/allocation_counter.h"
#include "toolkit/scenefiles/RapidCCB.h"
#include "tools/ccb_compiler.h"

namespace {

namespace fs = std::filesystem;

constexpr float kFrame = 1.0f / 60;
double clockNow = 1700000000.0;

void write(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

struct Fixture {
    Fixture() {
        std::string pattern = (fs::temp_directory_path() / "qf_lootbox_menu_bench.XXXXXX").string();
        if (!::mkdtemp(&pattern[0])) return;
        engine::AutoreleasePool pool;
        root = pattern;
        const fs::path assets = root / "assets";
        fs::create_directories(assets);
        fs::create_directories(root / "saves");
        const fs::path samples = fs::path(__FILE__).parent_path() / ".." / "samples";
        for (const char* stem : {"TbOpenLootBoxMenu", "TbLootBoxSlotNode"}) {
            std::vector<uint8_t> bytes;
            if (!qfccb::compileJson(read(samples / "scenes" / (std::string(stem) + ".json")), &bytes, &error))
                return;
            write(assets / (std::string(stem) + ".ccb"), std::string(bytes.begin(), bytes.end()));
        }
        write(assets / "LootBoxData.plist", read(samples / "resources" / "LootBoxData.plist"));

        ndk::AssetManager::setRoot(assets.string());
        QfFileUtils::getInstance();
        engine::FileUtils::getInstance()->setWritablePath((root / "saves").string() + "/");
        QfDirector::getInstance();
        QfProfileManager::sharedManager()->_open((root / "saves" / "profile.sqlite").string());
        AutoClassManager::sharedManager()->registerAutoClass(
            "GameStateManager", []() -> engine::Ref* { return TbGameStateManager::createInstance(); });
        RealtimeClock::setSecondsSinceBootSource([] { return clockNow - 1699990000.0; });
        RealtimeClock::setNetworkTimeSource([] { return clockNow; });
        RealtimeClock::setSystemTimeSource([] { return clockNow; });
        RealtimeClock::setNetworkTimeRequest([] {});
        RapidCCB::registerClass(
            "TbLootBoxSlotNode", [] { return TbLootBoxSlotNode::node(); }, TbLootBoxSlotNode::onCCBCreated);

        TbGameSaveManager* save = TbGameSaveManager::sharedManager();
        const char* boxes[] = {"box_bronze", "box_silver", "box_gold", "box_gold"};
        for (int slot = 1; slot <= 4; ++slot) {
            save->setLootBoxIDForSlot(slot, boxes[slot - 1]);
            // Days away: the slots count down through the whole run.
            save->setLootBoxSlotCountDownEndTime(slot, static_cast<int64_t>(clockNow) + 86400 * slot);
        }
        menu = engine::RefPtr<TbOpenLootBoxMenu>(TbOpenLootBoxMenu::create());
        if (!menu || !menu->getMenuNode()) {
            menu = nullptr;
            return;
        }
        for (int slot = 1; slot <= 4; ++slot)
            if (!menu->getSlot(slot) ||
                menu->getSlot(slot)->getLootBoxSlotState() != TbLootBoxSlotNode::kStateCountingDown)
                menu = nullptr;
    }
    ~Fixture() {
        menu = nullptr;
        std::error_code ignored;
        if (!root.empty()) fs::remove_all(root, ignored);
    }

    fs::path root;
    std::string error;
    engine::RefPtr<TbOpenLootBoxMenu> menu;
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void run(benchmark::State& state, double secondsPerFrame) {
    Fixture& f = fixture();
    if (!f.menu) {
        state.SkipWithError(
            ("the chest screen with four counting slots could not be set up " + f.error).c_str());
        return;
    }
    engine::AutoreleasePool pool;
    // A few seconds first, so that every label has been laid out once.
    for (int i = 0; i < 300; ++i) {
        clockNow += secondsPerFrame;
        f.menu->update(kFrame);
    }
    pool.clear();
    const long allocationsBefore = qfbench::allocationCount();
    for (auto _ : state) {
        clockNow += secondsPerFrame;
        f.menu->update(kFrame);
    }
    state.counters["allocs/frame"] = static_cast<double>(qfbench::allocationCount() - allocationsBefore) /
                                     static_cast<double>(state.iterations());
}

void BM_CountingFrameClockStill(benchmark::State& state) {
    run(state, 0.0);
}
BENCHMARK(BM_CountingFrameClockStill)->Unit(benchmark::kNanosecond);

void BM_CountingFrameAt60fps(benchmark::State& state) {
    run(state, kFrame);
}
BENCHMARK(BM_CountingFrameAt60fps)->Unit(benchmark::kNanosecond);

}  // namespace

BENCHMARK_MAIN();
