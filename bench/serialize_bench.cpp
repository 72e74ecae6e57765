#include <benchmark/benchmark.h>
#include <rapidjson/document.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/autorelease_pool.h"
#include "foundation/PlistParser.h"
#include "foundation/QfMap.h"
#include "foundation/QfSerializeKit.h"
#include "foundation/QfVector.h"

// Every operator new of the process is counted, the library's included, so a run can report its
// allocations beside its time. One thread at a time allocates while a counted section runs.
namespace {
std::atomic<size_t> g_allocations{0};
std::atomic<size_t> g_allocatedBytes{0};

void count(size_t size) {
    g_allocations.store(g_allocations.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    g_allocatedBytes.store(g_allocatedBytes.load(std::memory_order_relaxed) + size,
                           std::memory_order_relaxed);
}

void* countedAllocation(size_t size) {
    count(size);
    return std::malloc(size ? size : 1);
}
}  // namespace

// GCC takes free() of what operator new returned for a mismatch; here both sides are malloc's.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new(size_t size) {
    if (void* p = countedAllocation(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](size_t size) {
    return operator new(size);
}
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    return countedAllocation(size);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
    return countedAllocation(size);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}

namespace {

const size_t kTargetBytes = 1 << 20;

// RapidJSON's documents allocate with malloc through their allocator, not with operator new; this one
// counts those calls too, so both sides of a comparison are counted alike.
struct CountingCrtAllocator : rapidjson::CrtAllocator {
    static const bool kNeedFree = true;
    void* Malloc(size_t size) {
        count(size);
        return rapidjson::CrtAllocator::Malloc(size);
    }
    void* Realloc(void* original, size_t originalSize, size_t newSize) {
        if (newSize) count(newSize);
        return rapidjson::CrtAllocator::Realloc(original, originalSize, newSize);
    }
};
using CountedDocument =
    rapidjson::GenericDocument<rapidjson::UTF8<>, rapidjson::MemoryPoolAllocator<CountingCrtAllocator>,
                               CountingCrtAllocator>;

// A game-like document of about `bytes` bytes, the same for a seed: chapters of scenes of hidden objects,
// each a dictionary of ints, doubles, booleans, short and long texts, small arrays of numbers and texts,
// and nested dictionaries, under a header of settings.
class GameDocument {
  public:
    explicit GameDocument(uint32_t seed) : _random(seed) {}

    std::string make(size_t bytes) {
        _text =
            "{\"formatVersion\":3,\"build\":\"2.14.0-release\",\"settings\":{\"music\":true,"
            "\"sound\":false,\"language\":\"en\",\"volume\":0.8,\"notificationsEnabledByDefault\":true},"
            "\"chapters\":[";
        for (int chapter = 0; _text.size() < bytes; ++chapter) {
            if (chapter) _text += ',';
            _text += "{\"id\":" + std::to_string(chapter) + ",\"name\":\"" + word() +
                     "\",\"unlocked\":" + boolean() + ",\"scenes\":[";
            const int scenes = 1 + pick(4);
            for (int scene = 0; scene < scenes && _text.size() < bytes; ++scene) {
                if (scene) _text += ',';
                _text += "{\"id\":" + std::to_string(chapter * 100 + scene) + ",\"background\":\"scenes/" +
                         word() + ".png\",\"timeLimitSeconds\":" + std::to_string(60 + pick(240)) +
                         ",\"objects\":[";
                const int objects = 4 + pick(12);
                for (int object = 0; object < objects && _text.size() < bytes; ++object) {
                    if (object) _text += ',';
                    hiddenObject();
                }
                _text += "]}";
            }
            _text += "]}";
        }
        _text += "]}";
        return std::move(_text);
    }

  private:
    void hiddenObject() {
        _text += "{\"name\":\"" + word() + "_" + std::to_string(pick(1000)) + "\",\"title\":\"" + sentence() +
                 "\",\"position\":[" + number() + "," + number() + "],\"scale\":" + number() +
                 ",\"rotation\":" + std::to_string(pick(360)) + ",\"hidden\":" + boolean() +
                 ",\"found\":" + boolean() + ",\"tags\":[";
        const int tags = pick(4);
        for (int i = 0; i < tags; ++i) _text += (i ? ",\"" : "\"") + word() + "\"";
        _text += "],\"reward\":{\"coins\":" + std::to_string(pick(500)) +
                 ",\"experience\":" + std::to_string(pick(50)) + ",\"dropChance\":" + number() + "}}";
    }
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(_random); }
    std::string boolean() { return pick(2) ? "true" : "false"; }
    std::string number() { return std::to_string(pick(20000) / 16.0); }
    std::string word() {
        static const char* const kWords[] = {"amulet",  "scarab", "canopic_jar", "ankh",
                                             "papyrus", "natron", "linen",       "sarcophagus",
                                             "obelisk", "lotus",  "djed",        "ushabti"};
        return kWords[pick(12)];
    }
    // Some texts fit a string's inline buffer, most do not.
    std::string sentence() {
        std::string text = word();
        for (int i = pick(5); i > 0; --i) text += ' ' + word();
        return text;
    }

    std::mt19937 _random;
    std::string _text;
};

const std::string& gameDocument(size_t bytes) {
    static std::map<size_t, std::string> documents;
    auto it = documents.find(bytes);
    if (it == documents.end()) it = documents.emplace(bytes, GameDocument(20240611).make(bytes)).first;
    return it->second;
}

std::string xmlPlist() {
    std::string text =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist "
        "version=\"1.0\">\n<dict>\n<key>Records</key>\n<array>\n";
    for (int i = 0; text.size() < kTargetBytes; ++i) {
        text +=
            "<dict><key>Id</key><integer>" + std::to_string(i) + "</integer><key>Name</key><string>Item_" +
            std::to_string(i) + " &eacute;t&eacute;</string><key>Price</key><real>" +
            std::to_string(i * 1.25) +
            "</real><key>Enabled</key><true/><key>Tags</key><array><string>rare</string><string>gold</string>"
            "</array><key>Pos</key><string>12.5,30</string></dict>\n";
    }
    return text + "</array>\n</dict>\n</plist>\n";
}

// A minimal writer of the binary form: 4-byte offsets and references, strings shared as plistlib does.
class BinaryPlistWriter {
  public:
    uint32_t string(const std::string& s) {
        auto it = _strings.find(s);
        if (it != _strings.end()) return it->second;
        const uint32_t id = add(marker(0x5, s.size()) + s);
        _strings.emplace(s, id);
        return id;
    }
    uint32_t integer(int64_t v) {
        return add(std::string(1, '\x13') + bigEndian(static_cast<uint64_t>(v), 8));
    }
    uint32_t real(double v) {
        uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        return add(std::string(1, '\x23') + bigEndian(bits, 8));
    }
    uint32_t boolean(bool v) { return add(std::string(1, v ? '\x09' : '\x08')); }
    uint32_t array(const std::vector<uint32_t>& refs) {
        std::string body = marker(0xA, refs.size());
        for (uint32_t r : refs) body += bigEndian(r, 4);
        return add(body);
    }
    uint32_t dict(const std::vector<std::pair<uint32_t, uint32_t>>& pairs) {
        std::string body = marker(0xD, pairs.size());
        for (const auto& p : pairs) body += bigEndian(p.first, 4);
        for (const auto& p : pairs) body += bigEndian(p.second, 4);
        return add(body);
    }
    size_t size() const { return _body.size(); }

    std::string finish(uint32_t top) {
        std::string data = "bplist00" + _body;
        const uint64_t table = data.size();
        for (uint64_t offset : _offsets) data += bigEndian(offset + 8, 4);
        data += std::string(6, '\0') + '\x04' + '\x04';
        data += bigEndian(_offsets.size(), 8) + bigEndian(top, 8) + bigEndian(table, 8);
        return data;
    }

  private:
    static std::string bigEndian(uint64_t v, int bytes) {
        std::string out(static_cast<size_t>(bytes), '\0');
        for (int i = bytes - 1; i >= 0; --i, v >>= 8)
            out[static_cast<size_t>(i)] = static_cast<char>(v & 0xFF);
        return out;
    }
    static std::string marker(int kind, size_t count) {
        if (count < 15) return std::string(1, static_cast<char>(kind << 4 | static_cast<int>(count)));
        return std::string(1, static_cast<char>(kind << 4 | 0xF)) + '\x12' + bigEndian(count, 4);
    }
    uint32_t add(const std::string& encoded) {
        _offsets.push_back(_body.size());
        _body += encoded;
        return static_cast<uint32_t>(_offsets.size() - 1);
    }

    std::string _body;
    std::vector<uint64_t> _offsets;
    std::map<std::string, uint32_t> _strings;
};

std::string binaryPlist() {
    BinaryPlistWriter w;
    std::vector<uint32_t> records;
    const uint32_t tags = w.array({w.string("rare"), w.string("gold")});
    for (int i = 0; w.size() < kTargetBytes; ++i) {
        records.push_back(w.dict({{w.string("Id"), w.integer(i)},
                                  {w.string("Name"), w.string("Item_" + std::to_string(i))},
                                  {w.string("Price"), w.real(i * 1.25)},
                                  {w.string("Enabled"), w.boolean(true)},
                                  {w.string("Tags"), tags},
                                  {w.string("Pos"), w.string("12.5,30")}}));
    }
    const uint32_t list = w.array(records);
    return w.finish(w.dict({{w.string("Records"), list}}));
}

// Records per document, so that the encodings can be compared per record as well as per byte.
size_t recordCount(const engine::Ref* root) {
    const auto* map = dynamic_cast<const QfMap*>(root);
    const auto* records = map ? dynamic_cast<const QfVector*>(map->at("Records")) : nullptr;
    return records ? records->size() : 0;
}

// Sizes of the game-like documents: a whole design-data file and a server answer.
const int64_t kLargeDocument = 1 << 20;
const int64_t kSmallDocument = 50 << 10;

// One parse into a value tree, freed: the pool is drained and the tree released.
void parseTree(const std::string& text) {
    engine::AutoreleasePool pool;
    engine::Ref* root = QfSerializeKit::deserialize(text, true);
    benchmark::DoNotOptimize(root);
}

// One parse into RapidJSON's own document, freed.
void parseDocument(const std::string& text) {
    rapidjson::Document doc;
    doc.Parse(text.c_str(), text.size());
    benchmark::DoNotOptimize(doc.IsObject());
}

// Allocations of one parse, and the bytes they asked for.
struct Allocations {
    size_t count = 0;
    size_t bytes = 0;
};

template <class Parse>
Allocations countAllocations(Parse parse) {
    const size_t count = g_allocations.load(), bytes = g_allocatedBytes.load();
    parse();
    return Allocations{g_allocations.load() - count, g_allocatedBytes.load() - bytes};
}

Allocations treeAllocations(const std::string& text) {
    return countAllocations([&] { parseTree(text); });
}

// The same for the first parse on a thread, before the thread keeps any emptied tree memory.
Allocations firstTreeAllocations(const std::string& text) {
    Allocations allocs;
    std::thread thread([&] { allocs = treeAllocations(text); });
    thread.join();
    return allocs;
}

Allocations documentAllocations(const std::string& text) {
    return countAllocations([&] {
        CountedDocument doc;
        doc.Parse(text.c_str(), text.size());
        benchmark::DoNotOptimize(doc.IsObject());
    });
}

bool validDocument(benchmark::State& state, const std::string& text) {
    engine::AutoreleasePool pool;
    if (QfSerializeKit::deserialize(text, true)) return true;
    state.SkipWithError("document did not parse");
    return false;
}

void BM_JSONToValueTree(benchmark::State& state) {
    const std::string& text = gameDocument(static_cast<size_t>(state.range(0)));
    if (!validDocument(state, text)) return;
    for (auto _ : state) parseTree(text);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    const Allocations allocs = treeAllocations(text);
    state.counters["allocs"] = static_cast<double>(allocs.count);
    state.counters["alloc_MB"] = static_cast<double>(allocs.bytes) / (1 << 20);
}
BENCHMARK(BM_JSONToValueTree)->Arg(kSmallDocument)->Arg(kLargeDocument)->Unit(benchmark::kMillisecond);

// The same text into RapidJSON's own document: the floor for any tree built from it.
void BM_JSONToRapidJSONDocument(benchmark::State& state) {
    const std::string& text = gameDocument(static_cast<size_t>(state.range(0)));
    for (auto _ : state) parseDocument(text);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    const Allocations allocs = documentAllocations(text);
    state.counters["allocs"] = static_cast<double>(allocs.count);
    state.counters["alloc_MB"] = static_cast<double>(allocs.bytes) / (1 << 20);
}
BENCHMARK(BM_JSONToRapidJSONDocument)
    ->Arg(kSmallDocument)
    ->Arg(kLargeDocument)
    ->Unit(benchmark::kMillisecond);

double median(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    return samples.empty() ? 0.0 : samples[samples.size() / 2];
}

// Both parses in alternating runs of a few, so that a machine shared with other work slows both alike.
// The first parse of each run is left out of the figures: it pays for the allocator state the other side
// left behind. `ratio` is the median time of the value tree over that of RapidJSON's document.
// `allocs` and `rapidjson_allocs` count the allocations of one parse, freeing included, as a thread that
// parses again and again makes them; `allocs_first` those of the first parse on a new thread.
void BM_JSONTreeOverDocument(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    const int kRun = 4;
    const std::string& text = gameDocument(static_cast<size_t>(state.range(0)));
    if (!validDocument(state, text)) return;
    std::vector<double> tree, document;
    for (auto _ : state) {
        double elapsed = 0;
        for (int side = 0; side < 2; ++side) {
            for (int i = 0; i < kRun; ++i) {
                const Clock::time_point start = Clock::now();
                side == 0 ? parseTree(text) : parseDocument(text);
                const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
                elapsed += seconds;
                if (i) (side == 0 ? tree : document).push_back(seconds);
            }
        }
        state.SetIterationTime(elapsed);
    }
    const Allocations allocs = treeAllocations(text);
    state.counters["tree_ms"] = median(tree) * 1e3;
    state.counters["rapidjson_ms"] = median(document) * 1e3;
    state.counters["ratio"] = median(tree) / median(document);
    state.counters["allocs"] = static_cast<double>(allocs.count);
    state.counters["allocs_per_KB"] =
        static_cast<double>(allocs.count) * 1024.0 / static_cast<double>(text.size());
    state.counters["allocs_first"] = static_cast<double>(firstTreeAllocations(text).count);
    state.counters["rapidjson_allocs"] = static_cast<double>(documentAllocations(text).count);
}
BENCHMARK(BM_JSONTreeOverDocument)
    ->Arg(kSmallDocument)
    ->Arg(kLargeDocument)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_JSONWriteValueTree(benchmark::State& state) {
    engine::AutoreleasePool pool;
    engine::Ref* root = QfSerializeKit::deserialize(gameDocument(kLargeDocument), true);
    size_t bytes = 0;
    for (auto _ : state) {
        const std::string text = QfSerializeKit::serialize(root, false);
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_JSONWriteValueTree)->Unit(benchmark::kMillisecond);

void parsePlist(benchmark::State& state, const std::string& data) {
    size_t records = 0;
    for (auto _ : state) {
        QfMap* root =
            PlistParser::parseData(reinterpret_cast<const unsigned char*>(data.data()), data.size());
        if (!root) state.SkipWithError("parse failed");
        records = recordCount(root);
        benchmark::DoNotOptimize(root);
        engine::safeRelease(root);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
    state.counters["records"] = static_cast<double>(records);
}

void BM_PlistXML1MB(benchmark::State& state) {
    parsePlist(state, xmlPlist());
}
BENCHMARK(BM_PlistXML1MB)->Unit(benchmark::kMillisecond);

void BM_PlistBinary1MB(benchmark::State& state) {
    parsePlist(state, binaryPlist());
}
BENCHMARK(BM_PlistBinary1MB)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
