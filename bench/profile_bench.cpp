// The profile store: a commit of a full save, and opening the database (the key derivation of SQLCipher
// runs on the first read after keying).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "engine/autorelease_pool.h"
#include "foundation/QfMap.h"
#include "foundation/QfValue.h"
#include "framework/QfProfileManager.h"

namespace {

namespace fs = std::filesystem;

class BenchStore : public QfProfileManager {
  public:
    // The caller owns the returned store and ends it with release().
    static BenchStore* make() {
        auto* store = new BenchStore();
        store->init();
        return store;
    }
};

struct TempFolder {
    std::string path;
    TempFolder() {
        std::string pattern = (fs::temp_directory_path() / "qfprofilebench.XXXXXX").string();
        // mkdtemp fills in the X's in place. If it fails, path stays empty and the destructor
        // removes nothing.
        if (::mkdtemp(&pattern[0])) path = pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        if (!path.empty()) fs::remove_all(path, ignored);
    }
};

// For freshly created values only: the map keeps its own reference and the creator's is given up
// here, so the caller must not release the value again.
void put(QfMap* map, const std::string& key, engine::Ref* value) {
    map->insert(key, value);
    value->release();
}

// About 2000 keys, in the mix of a real save: counters, flags, texts and small records.
void fillSave(QfMap* dict) {
    for (int i = 0; i < 2000; ++i) {
        const std::string key = "save.key." + std::to_string(i);
        // 500 keys of each kind. Key 4 holds the number 148, key 9 the flag true, key 6 the text
        // item-6-unlocked, and key 7 a record with level 7.
        switch (i % 4) {
            case 0:
                put(dict, key, new QfValue(i * 37));
                break;
            case 1:
                put(dict, key, new QfValue(i % 3 == 0));
                break;
            case 2:
                put(dict, key, new QfValue("item-" + std::to_string(i) + "-unlocked"));
                break;
            default: {
                // The record is filled first and then handed over like any other value, so the
                // outer map ends up owning it.
                auto* record = new QfMap();
                put(record, "level", new QfValue(i % 50));
                put(record, "stars", new QfValue(i % 4));
                put(dict, key, record);
            }
        }
    }
}

void BM_CommitNowSaveOf2000Keys(benchmark::State& state) {
    engine::AutoreleasePool pool;
    TempFolder folder;
    BenchStore* store = BenchStore::make();
    if (!store->_open(folder.path + "/profile.sqlite")) {
        state.SkipWithError("cannot open the database");
        store->release();
        return;
    }
    QfProfile* profile = store->createProfile();
    store->getSystemProfile();
    fillSave(profile->dict());
    int round = 0;
    for (auto _ : state) {
        // Key 0 gets a new number each round, so no commit meets an unchanged save.
        put(profile->dict(), "save.key.0", new QfValue(++round));
        if (!store->commitNow()) state.SkipWithError("commit failed");
    }
    // Released before folder goes out of scope, so the store is done with the database when its
    // folder is deleted.
    store->release();
}
BENCHMARK(BM_CommitNowSaveOf2000Keys)->Unit(benchmark::kMillisecond);

void BM_OpenDatabase(benchmark::State& state) {
    engine::AutoreleasePool pool;
    TempFolder folder;
    const std::string path = folder.path + "/profile.sqlite";
    {
        // A first store opens the path and asks for the system profile, which keeps the first-time
        // work on a new folder out of the timed loop.
        BenchStore* store = BenchStore::make();
        store->_open(path);
        store->getSystemProfile();
        store->release();
    }
    // An iteration covers the store's creation, the opening and the release.
    for (auto _ : state) {
        BenchStore* store = BenchStore::make();
        if (!store->_open(path)) state.SkipWithError("cannot open the database");
        store->release();
    }
}
BENCHMARK(BM_OpenDatabase)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
