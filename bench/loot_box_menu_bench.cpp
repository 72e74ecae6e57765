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
#include "support/game_bench.h"
#include "toolkit/scenefiles/RapidCCB.h"
#include "tools/ccb_compiler.h"

namespace {

namespace fs = std::filesystem;
using qfbench::read;
using qfbench::write;

constexpr float kFrame = 1.0f / 60;
// The one time value behind all three clock sources below. It is a double so that steps of a
// sixtieth of a second add up instead of being cut off.
double clockNow = 1700000000.0;

struct Fixture {
    // menu stays null on each early return, and run then skips the benchmark with a message.
    Fixture() {
        root = qfbench::makeBenchFolder("qf_lootbox_menu_bench");
        if (root.empty()) return;
        engine::AutoreleasePool pool;
        const fs::path assets = root / "assets";
        if (!qfbench::compileSampleScenes(assets, {"TbOpenLootBoxMenu", "TbLootBoxSlotNode"}, &error)) return;
        write(assets / "LootBoxData.plist",
              read(qfbench::samplesFolder() / "resources" / "LootBoxData.plist"));

        qfbench::startGame(root);
        // The three sources read clockNow at every call, so they advance together and never
        // disagree. The time since boot starts at 1700000000 - 1699990000 = 10000 seconds.
        RealtimeClock::setSecondsSinceBootSource([] { return clockNow - 1699990000.0; });
        RealtimeClock::setNetworkTimeSource([] { return clockNow; });
        RealtimeClock::setSystemTimeSource([] { return clockNow; });
        // An empty request keeps the clock on the sources set here, with nothing sent over the
        // network by it.
        RealtimeClock::setNetworkTimeRequest([] {});
        RapidCCB::registerClass(
            "TbLootBoxSlotNode", [] { return TbLootBoxSlotNode::node(); }, TbLootBoxSlotNode::onCCBCreated);

        TbGameSaveManager* save = TbGameSaveManager::sharedManager();
        // Slots count from 1 and this array from 0, hence slot - 1 below. Slot 1 ends 86400
        // seconds after the start and slot 4 after 345600.
        const char* boxes[] = {"box_bronze", "box_silver", "box_gold", "box_gold"};
        for (int slot = 1; slot <= 4; ++slot) {
            save->setLootBoxIDForSlot(slot, boxes[slot - 1]);
            // Days away: the slots count down through the whole run.
            save->setLootBoxSlotCountDownEndTime(slot, static_cast<int64_t>(clockNow) + 86400 * slot);
        }
        // Created only after the save holds the four boxes and their end times, because the check
        // below expects each slot to be counting down already.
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
        // Releases the menu before its asset folder is deleted.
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

// secondsPerFrame moves only the clock; update gets the same frame time in both benchmarks, so the
// difference between them comes from the time shown. The fixture and the clock are shared, so a
// later run goes on from where the previous one stopped.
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
        // The clock moves before update so that the frame sees the new time. At 60 frames a
        // second, the 300 rounds cover 5 seconds.
        clockNow += secondsPerFrame;
        f.menu->update(kFrame);
    }
    // Drops what the warm-up left in the pool before the allocation count is taken.
    pool.clear();
    const long allocationsBefore = qfbench::allocationCount();
    for (auto _ : state) {
        clockNow += secondsPerFrame;
        f.menu->update(kFrame);
    }
    state.counters["allocs/frame"] = static_cast<double>(qfbench::allocationCount() - allocationsBefore) /
                                     static_cast<double>(state.iterations());
}

// With a step of 0 the remaining time is the same in every frame, which leaves the cost of a frame
// that has no new text to show.
void BM_CountingFrameClockStill(benchmark::State& state) {
    run(state, 0.0);
}
BENCHMARK(BM_CountingFrameClockStill)->Unit(benchmark::kNanosecond);

// The clock gains one second in about 60 iterations, so the cost of changing the labels is spread
// over the frames between the changes.
void BM_CountingFrameAt60fps(benchmark::State& state) {
    run(state, kFrame);
}
BENCHMARK(BM_CountingFrameAt60fps)->Unit(benchmark::kNanosecond);

}  // namespace

BENCHMARK_MAIN();
