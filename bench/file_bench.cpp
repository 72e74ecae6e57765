// Archive entry reads (1 MB entries, CRC-checked, on 1 and 4 threads sharing one reader) and the file
// lookup of a cached name.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/file_utils.h"
#include "foundation/QfAFile.h"
#include "foundation/QfFileUtils.h"
#include "ndk/asset_manager.h"
#include "tools/qfa_writer.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kEntrySize = 1 << 20;
constexpr int kEntries = 16;

// The process id in the name keeps two runs at the same time out of each other's files. The folder
// is made on the first call, whichever function makes it, and main removes it.
fs::path benchFolder() {
    static const fs::path folder = [] {
        fs::path path = fs::temp_directory_path() / ("qf_file_bench_" + std::to_string(::getpid()));
        fs::create_directories(path);
        return path;
    }();
    return folder;
}

// One archive of kEntries entries, opened once and shared by every benchmark thread.
QfAFile& archive() {
    // The first caller builds the archive. When several benchmark threads arrive together, the
    // language makes the others wait until this static is set, so the file is written and opened
    // once.
    static QfAFile* reader = [] {
        std::vector<qftools::QfaEntry> entries;
        for (int i = 0; i < kEntries; ++i) {
            std::vector<unsigned char> data(kEntrySize);
            // The index i shifts the pattern, so entries differ: byte 9 is 279 + i cut to 8 bits,
            // 23 in entry 0 and 24 in entry 1.
            for (size_t j = 0; j < data.size(); ++j) data[j] = static_cast<unsigned char>(j * 31 + i);
            entries.push_back({"entry" + std::to_string(i) + ".bin", std::move(data)});
        }
        const std::string path = (benchFolder() / "bench.qfa").string();
        // There is no benchmark state here to report an error to, so a failed setup ends the
        // process.
        if (!qftools::writeQfaArchive(path, entries, "")) std::abort();
        auto* made = new QfAFile();
        if (made->open(path) != QfAFile::kOK) std::abort();
        return made;
    }();
    return *reader;
}

void BM_QfAFile_ReadFile1MB(benchmark::State& state) {
    QfAFile& reader = archive();
    // Threads start on different entries: with four, they begin at entries 0 to 3, and each then
    // walks all 16 in turn.
    int i = state.thread_index();
    for (auto _ : state) {
        unsigned char* data = nullptr;
        size_t size = 0;
        if (reader.readFile("entry" + std::to_string(i++ % kEntries) + ".bin", &data, &size) != 0) {
            state.SkipWithError("readFile failed");
            break;
        }
        benchmark::DoNotOptimize(data);
        // A successful read leaves the buffer to the caller, who must release it with free, not
        // delete.
        std::free(data);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kEntrySize));
}
// Wall-clock time makes the 4-thread figure the combined throughput of the threads sharing the
// reader.
BENCHMARK(BM_QfAFile_ReadFile1MB)->Threads(1)->Threads(4)->UseRealTime();

void BM_QfFileUtils_FullPathCached(benchmark::State& state) {
    const fs::path assets = benchFolder() / "assets";
    fs::create_directories(assets);
    std::ofstream(assets / "bg.png") << "png";
    std::ofstream(assets / "bg-hd.png") << "png";
    ndk::AssetManager::setRoot(assets.string());
    QfFileUtils_android* utils = QfFileUtils::getInstance();
    utils->setMaxTextureScale(2);
    // With a scale of 2 the lookup must choose the -hd sibling. This call also resolves the name
    // once before timing starts, so the loop repeats a lookup already made.
    if (utils->fullPathForFilename("bg.png") != "assets/bg-hd.png") {
        state.SkipWithError("lookup failed");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(utils->fullPathForFilename("bg.png"));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_QfFileUtils_FullPathCached);

}  // namespace

// A main of its own, because the shared objects have to be torn down after the last benchmark and
// before the folder goes. The removal takes an error code, so a failure there does not throw.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    engine::FileUtils::destroyInstance();
    QfAFile::releaseManager();
    ndk::AssetManager::reset();
    std::error_code ec;
    fs::remove_all(benchFolder(), ec);
    return 0;
}
