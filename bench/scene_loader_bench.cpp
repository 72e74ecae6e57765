// Loading a screen-sized scene file: 2001 nodes (groups of plain nodes, sprites and labels) with custom
// dictionaries and a timeline on every group. Cold: the file is read and verified on every load; warm:
// from the raw file cache. Reported as nodes per second.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/autorelease_pool.h"
#include "engine/director.h"
#include "engine/file_utils.h"
#include "engine/font_system.h"
#include "foundation/QfDirector.h"
#include "ndk/asset_manager.h"
#include "toolkit/scenefiles/FlatBuffersManager.h"
#include "toolkit/scenefiles/RapidCCB.h"
#include "tools/ccb_compiler.h"

namespace {

constexpr int kGroups = 50;
constexpr int kChildrenPerGroup = 39;
// 1 + 50 * (1 + 39) = 2001: the root, the groups and their children.
constexpr int kNodes = 1 + kGroups * (1 + kChildrenPerGroup);

std::string childJson(int group, int index) {
    const std::string name = "\"n" + std::to_string(group) + "_" + std::to_string(index) + "\"";
    // JSON inside a JSON string, hence the double escaping. For index 7 the file holds
    // "{\"align\": \"c\", \"zOrder\": 2}" with the inner quotes still escaped.
    const std::string dict =
        "\"{\\\"align\\\": \\\"c\\\", \\\"zOrder\\\": " + std::to_string(index % 5) + "}\"";
    const std::string position = "[" + std::to_string(index * 10) + ", 0.5, 1, 0, 2]";
    // The 39 children of a group come out as 10 sprites, 10 labels and 19 plain nodes, because
    // remainders 2 and 3 share the default case. Labels are the ones without a custom dictionary.
    switch (index % 4) {
        case 0:
            return "{ type: \"CCSprite\", customDict: " + dict + ", props: { name: " + name +
                   ", spriteFrame: [\"\", \"tile.png\"], position: " + position + ", flip: [true, false] } }";
        case 1:
            return "{ type: \"CCLabelTTF\", props: { name: " + name + ", text: \"label_" +
                   std::to_string(index) + "\", fontSize: [14, 1], position: " + position +
                   ", dimensions: [0.5, 20, 2, 0] } }";
        default:
            return "{ type: \"CCNode\", customDict: " + dict + ", props: { name: " + name +
                   ", position: " + position +
                   ", contentSize: [0.25, 0.25, 2, 2], scale: [1, 1, 1], color: [1, 0.5, 0.25] } }";
    }
}

std::string sceneJson() {
    // The keys are unquoted, so this is input for the scene compiler and not strict JSON. The
    // sequence IDs 1 and 2 are what the groups' splines refer to.
    std::string json =
        "{ sequences: [ { id: 1, name: \"intro\", duration: 1 }, { id: 2, name: \"outro\", duration: 0.5, "
        "autoPlay: false } ], node: { type: \"CCNode\", props: { name: \"screen\", contentSize: [960, 720, "
        "0, 0] }, "
        "children: [";
    for (int group = 0; group < kGroups; ++group) {
        if (group) json += ",";
        // Every group has tracks in both sequences: a move and a fade in the first, a shrink to
        // nothing in the second. Groups are 14 apart, so group 3 sits at 42.
        json +=
            "{ type: \"CCNode\", customDict: \"{\\\"cascadeOpacityEnabled\\\": true}\", props: { name: \"g" +
            std::to_string(group) + "\", position: [0, " + std::to_string(group * 14) +
            ", 1, 0, 0], contentSize: [1, 14, 2, 0] }, splines: [ { sequence: 1, position: [ { time: 0, "
            "position: [0, 0], easing: { type: 3, rate: 2 } }, { time: 1, position: [10, 0] } ], opacity: [ "
            "{ "
            "time: 0, opacity: 0 }, { time: 0.5, opacity: 1 } ] }, { sequence: 2, scale: [ { time: 0, scale: "
            "[1, 1] }, { time: 0.5, scale: [0, 0] } ] } ], children: [";
        for (int index = 0; index < kChildrenPerGroup; ++index) {
            if (index) json += ",";
            json += childJson(group, index);
        }
        json += "] }";
    }
    return json + "] } }";
}

// Writes one PNG chunk: length, four-letter type, data, checksum. The type must have exactly four
// characters, as four are copied.
void appendChunk(std::vector<unsigned char>& png, const char* type, const std::vector<unsigned char>& data) {
    auto be32 = [&png](uLong value) {
        // Highest byte first, as PNG wants its numbers: 13 becomes 0, 0, 0, 13.
        for (int shift = 24; shift >= 0; shift -= 8)
            png.push_back(static_cast<unsigned char>(value >> shift));
    };
    be32(data.size());
    // Taken after the length is written, because the CRC covers the type and the data but not the
    // length.
    const size_t start = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    be32(crc32(0, png.data() + start, static_cast<uInt>(png.size() - start)));
}

// An opaque white RGBA image.
std::vector<unsigned char> whitePng(int width, int height) {
    std::vector<unsigned char> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    // Width and height get one byte each here, so a side must be from 1 to 255. The 8 and 6 stand
    // for 8 bits per channel and RGBA.
    std::vector<unsigned char> header = {
        0, 0, 0, static_cast<unsigned char>(width), 0, 0, 0, static_cast<unsigned char>(height), 8, 6,
        0, 0, 0};
    appendChunk(png, "IHDR", header);
    std::vector<unsigned char> rows;
    for (int y = 0; y < height; ++y) {
        // Each row opens with its filter byte, 0 for none. An 8 by 8 image therefore has 8 * (1 +
        // 32) = 264 bytes before packing.
        rows.push_back(0);
        rows.insert(rows.end(), static_cast<size_t>(width) * 4, 255);
    }
    // compressBound gives the worst case for the buffer; compress then sets size to the bytes
    // really written, and the vector is cut to that.
    uLongf size = compressBound(rows.size());
    std::vector<unsigned char> packed(size);
    compress(packed.data(), &size, rows.data(), rows.size());
    packed.resize(size);
    appendChunk(png, "IDAT", packed);
    appendChunk(png, "IEND", {});
    return png;
}

// Owns the folder with the scene and its image, and the engine singletons started on it. One
// object must live as long as anything loaded from it.
class SceneFiles {
  public:
    SceneFiles() {
        char pattern[] = "/tmp/qf_scene_bench_XXXXXX";
        _folder = mkdtemp(pattern);
        std::vector<uint8_t> bytes;
        std::string error;
        // A compile error is kept for loadScene to report. The destructor still runs and tears
        // down what there is.
        if (!qfccb::compileJson(sceneJson(), &bytes, &error)) {
            _error = error;
            return;
        }
        std::ofstream(_folder + "/screen.ccb", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        const std::vector<unsigned char> png = whitePng(8, 8);
        std::ofstream(_folder + "/tile.png", std::ios::binary)
            .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
        // The asset root is set before the director is first asked for, and after both files are
        // written.
        ndk::AssetManager::setRoot(_folder);
        QfDirector::getInstance();
    }
    ~SceneFiles() {
        // Autoreleased nodes go while the director and the scene buffers still exist. The second
        // clear takes what the teardown itself may have left in the pool, and the folder is
        // deleted last.
        engine::PoolManager::getInstance()->getCurrentPool()->clear();
        FlatBuffersManager::releaseManager();
        engine::Director::destroyInstance();
        engine::PoolManager::getInstance()->getCurrentPool()->clear();
        engine::FileUtils::destroyInstance();
        ndk::AssetManager::reset();
        std::filesystem::remove_all(_folder);
    }
    const std::string& error() const { return _error; }

  private:
    std::string _folder;
    std::string _error;
};

void loadScene(benchmark::State& state, bool cold) {
    // Made anew for each call and torn down at its end, so no cached file passes from one
    // benchmark to the other.
    SceneFiles files;
    if (!files.error().empty()) {
        state.SkipWithError(files.error().c_str());
        return;
    }
    auto* pool = engine::PoolManager::getInstance()->getCurrentPool();
    // An untimed first load: it proves that the scene can be loaded and leaves the file in the
    // cache, which the warm run relies on from its first iteration.
    if (!RapidCCB::node("screen.ccb")) {
        state.SkipWithError("the scene did not load");
        return;
    }
    pool->clear();
    for (auto _ : state) {
        // Empties the raw file cache so that the next load has to read and verify the file again.
        // This call is itself within the timed part.
        if (cold) FlatBuffersManager::sharedManager()->removeAllBuffers();
        benchmark::DoNotOptimize(RapidCCB::node("screen.ccb"));
        // The loaded nodes are freed with the clock stopped: the figure is for loading alone, and
        // the trees do not pile up in memory.
        state.PauseTiming();
        pool->clear();
        state.ResumeTiming();
    }
    // Turns loads into nodes per second: 10 loads count as 20,010 nodes.
    state.SetItemsProcessed(state.iterations() * kNodes);
    state.counters["nodes"] = kNodes;
}

void BM_SceneLoadCold(benchmark::State& state) {
    loadScene(state, true);
}
void BM_SceneLoadWarmCache(benchmark::State& state) {
    loadScene(state, false);
}

BENCHMARK(BM_SceneLoadCold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SceneLoadWarmCache)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
