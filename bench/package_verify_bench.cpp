// The package manager's file work on a real catalogue and download folder: a verification pass over an
// installed 50 MB package (CRC-32 of every file) and the MD5 check of a downloaded 50 MB package file,
// each beside a plain read of the same bytes; and resource lookups with five packages installed. Bytes per
// second are MB/s in the table; the verification lines' ratio to the plain read is printed after it.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "engine/autorelease_pool.h"
#include "engine/file_utils.h"
#include "net/PackageManager.h"
#include "tools/package_writer.h"

namespace fs = std::filesystem;

namespace {

// 1 MiB, so the 50 files hold 52,428,800 bytes.
constexpr size_t kFileSize = 1 << 20;
constexpr int kFiles = 50;
constexpr int kLookupPackages = 5;
constexpr int kLookupFilesPerPackage = 200;

fs::path benchFolder() {
    // The process ID keeps two runs at the same time out of each other's folder.
    static const fs::path folder =
        fs::temp_directory_path() / ("qf_package_bench_" + std::to_string(::getpid()));
    return folder;
}

std::string randomBytes(size_t size, unsigned seed) {
    // A fixed seed gives the same bytes on every run. Only the low byte of each 32-bit number is
    // kept.
    std::mt19937 gen(seed);
    std::string out(size, '\0');
    for (char& c : out) c = static_cast<char>(gen());
    return out;
}

PackageManager* manager() {
    // The lambda runs once, on the first call. Both folders are set before the shared manager is
    // first asked for, and leftovers under the same process ID are removed first.
    static PackageManager* pm = [] {
        fs::remove_all(benchFolder());
        fs::create_directories(benchFolder() / "download");
        engine::FileUtils::getInstance()->setWritablePath(benchFolder().string() + "/");
        PackageManager::setDownloadFolderForTesting((benchFolder() / "download").string());
        return PackageManager::sharedManager();
    }();
    return pm;
}

// The order matters: the record enters the master list, the package is written to the path derived
// from that record, and only then is it installed, by ID alone.
void installPackage(const std::string& pid, const qftools::PackageContents& contents) {
    PackageManager* pm = manager();
    PackageManager::_package_info_t record;
    record.pid = pid;
    record.vc = 1;
    record.dir = "[\"auto\"]";
    record.url = "https://content.example/" + pid + ".upk";
    pm->_saveMasterListEntry(record);
    qftools::writePackage(PackageManager::packageFilePath(record), contents);
    pm->installPackage(pid);
}

// Full paths of the big package's installed files. An empty list also means that the package has
// not been set up yet.
std::vector<std::string>& bigNames() {
    static std::vector<std::string> names;
    return names;
}

// Each benchmark that needs the package calls this, so any of them can run alone under a filter;
// the work is done once.
void setUpBigPackage() {
    if (!bigNames().empty()) return;
    engine::AutoreleasePool pool;
    qftools::PackageContents contents;
    for (int i = 0; i < kFiles; ++i) {
        // The file's index is its seed, so the 50 files differ from one another.
        contents.files.push_back(
            {"big/f" + std::to_string(i) + ".bin", randomBytes(kFileSize, static_cast<unsigned>(i))});
        // The installed file's place under the download folder, which the plain read opens without
        // asking the manager.
        bigNames().push_back((benchFolder() / "download" / contents.files.back().name).string());
    }
    installPackage("big", contents);
    // The same bytes as one downloaded package file, for the MD5 check.
    qftools::writePackage((benchFolder() / "download.upk").string(), contents);
}

// Zero means that the benchmark did not run. Reporter fills these in and main() divides them.
double g_plainRate = 0, g_verifyRate = 0, g_md5Rate = 0, g_plainPackageRate = 0;

void BM_PlainReadOfThePackageFiles(benchmark::State& state) {
    setUpBigPackage();
    // As large as one file: the first fread takes it whole and the second returns 0 and ends the
    // loop.
    std::vector<char> buffer(1 << 20);
    for (auto _ : state) {
        for (const std::string& name : bigNames()) {
            std::FILE* file = std::fopen(name.c_str(), "rb");
            if (!file) continue;
            while (std::fread(buffer.data(), 1, buffer.size(), file) > 0)
                benchmark::DoNotOptimize(buffer.data());
            std::fclose(file);
        }
    }
    // 50 * 1,048,576 bytes per iteration. The verification pass reports the same figure, which
    // makes the two rates comparable.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFiles *
                            static_cast<int64_t>(kFileSize));
}
BENCHMARK(BM_PlainReadOfThePackageFiles)->Unit(benchmark::kMillisecond);

void BM_VerificationPass(benchmark::State& state) {
    setUpBigPackage();
    engine::AutoreleasePool pool;
    for (auto _ : state) manager()->verifyInstalledPackages();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFiles *
                            static_cast<int64_t>(kFileSize));
    // Expects the 50 files of the big package and no others. The lookup benchmark installs five
    // more packages, so it has to stay registered after this one.
    if (manager()->resourceCount() != static_cast<size_t>(kFiles))
        state.SkipWithError("the package is not mapped");
}
BENCHMARK(BM_VerificationPass)->Unit(benchmark::kMillisecond);

void BM_PlainReadOfThePackageFile(benchmark::State& state) {
    setUpBigPackage();
    // The file that the MD5 check reads too, so that their ratio compares equal bytes.
    const std::string path = (benchFolder() / "download.upk").string();
    std::vector<char> buffer(1 << 20);
    for (auto _ : state) {
        std::FILE* file = std::fopen(path.c_str(), "rb");
        if (!file) continue;
        while (std::fread(buffer.data(), 1, buffer.size(), file) > 0) benchmark::DoNotOptimize(buffer.data());
        std::fclose(file);
    }
    // The size is taken from the disk, not worked out from the contents, as the package is read
    // here as one file.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(fs::file_size(path)));
}
BENCHMARK(BM_PlainReadOfThePackageFile)->Unit(benchmark::kMillisecond);

void BM_DownloadMD5Check(benchmark::State& state) {
    setUpBigPackage();
    const std::string path = (benchFolder() / "download.upk").string();
    // The digest goes to DoNotOptimize so that the call cannot be dropped as unused.
    for (auto _ : state) benchmark::DoNotOptimize(PackageManager::fileMD5(path));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(fs::file_size(path)));
}
BENCHMARK(BM_DownloadMD5Check)->Unit(benchmark::kMillisecond);

void BM_LookupWithFivePackages(benchmark::State& state) {
    // Initialising a local static is thread-safe: with several threads one installs the packages
    // while the others wait, and later runs reuse the names.
    static std::vector<std::string> names = [] {
        engine::AutoreleasePool pool;
        std::vector<std::string> all;
        for (int p = 0; p < kLookupPackages; ++p) {
            qftools::PackageContents contents;
            for (int i = 0; i < kLookupFilesPerPackage; ++i) {
                // One byte of content is enough, because only the names matter to a lookup.
                contents.files.push_back(
                    {"p" + std::to_string(p) + "/img" + std::to_string(i) + ".png", "x"});
                all.push_back(contents.files.back().name);
                // Every second name belongs to no package, so half of the 2000 lookups in a round
                // are misses.
                all.push_back("not/in/any/package" + std::to_string(i) + ".png");
            }
            installPackage("lookup" + std::to_string(p), contents);
        }
        // One pass after all five packages are installed and before the first lookup is timed.
        manager()->verifyInstalledPackages();
        return all;
    }();
    // Each thread has its own position and starts at 0, so all of them walk the same names without
    // sharing a counter.
    size_t at = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(PackageManager::getPathForResource(names[at]));
        if (++at == names.size()) at = 0;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
// Runs with 1, 2 and 4 threads.
BENCHMARK(BM_LookupWithFivePackages)->ThreadRange(1, 4);

// Keeps the throughput of the runs the ratios are printed for.
class Reporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        // The base class still prints the table; the loop below only picks out rates.
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // Set by SetBytesProcessed and already a rate here. The lookup runs count items only
            // and are passed over.
            auto it = run.counters.find("bytes_per_second");
            if (it == run.counters.end()) continue;
            const std::string name = run.benchmark_name();
            if (name.find("PlainReadOfThePackageFiles") != std::string::npos) g_plainRate = it->second;
            if (name.find("VerificationPass") != std::string::npos) g_verifyRate = it->second;
            // This name is the beginning of the plural one, so a bare search would also match
            // BM_PlainReadOfThePackageFiles and overwrite the rate. Hence the slash or an exact
            // match.
            if (name.find("PlainReadOfThePackageFile/") != std::string::npos ||
                name == "BM_PlainReadOfThePackageFile")
                g_plainPackageRate = it->second;
            if (name.find("DownloadMD5Check") != std::string::npos) g_md5Rate = it->second;
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Both rates must be there: a filtered run leaves one at 0, which would give a division by
    // zero or an empty ratio.
    if (g_plainRate > 0 && g_verifyRate > 0)
        std::printf("verification pass: %.0f MB/s, %.2f of a plain read of the same files\n",
                    g_verifyRate / 1e6, g_verifyRate / g_plainRate);
    if (g_plainPackageRate > 0 && g_md5Rate > 0)
        std::printf("download MD5 check: %.0f MB/s, %.2f of a plain read of the same file\n", g_md5Rate / 1e6,
                    g_md5Rate / g_plainPackageRate);
    benchmark::Shutdown();
    // The manager goes first, while its folders still exist; then the folder setting is cleared
    // and the files are deleted.
    PackageManager::releaseManager();
    PackageManager::setDownloadFolderForTesting("");
    std::error_code ec;
    // With an error_code a failed removal does not throw, and the exit status stays 0.
    fs::remove_all(benchFolder(), ec);
    return 0;
}
