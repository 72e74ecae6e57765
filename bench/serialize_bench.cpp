#include <benchmark/benchmark.h>
#include <rapidjson/document.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/autorelease_pool.h"
#include "foundation/PlistParser.h"
#include "foundation/QfMap.h"
#include "foundation/QfSerializeKit.h"
#include "foundation/QfVector.h"

namespace {

const size_t kTargetBytes = 1 << 20;

// Design data records of the shape the game's tables have: a few scalars, a short list, geometry as text.
std::string jsonDocument() {
    std::string text = "{\"Records\":[";
    for (int i = 0; text.size() < kTargetBytes; ++i) {
        if (i) text += ',';
        text +=
            "{\"Id\":" + std::to_string(i) + ",\"Name\":\"Item_" + std::to_string(i) +
            "\",\"Price\":" + std::to_string(i * 1.25) +
            ",\"Enabled\":true,\"Tags\":[\"rare\",\"gold\",\"tomb\"],\"Pos\":\"12.5,30\",\"Big\":4000000000}";
    }
    return text + "]}";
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

void BM_JSONToValueTree(benchmark::State& state) {
    const std::string text = jsonDocument();
    size_t records = 0;
    for (auto _ : state) {
        engine::AutoreleasePool pool;
        engine::Ref* root = QfSerializeKit::deserialize(text, true);
        if (!root) state.SkipWithError("parse failed");
        records = recordCount(root);
        benchmark::DoNotOptimize(root);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    state.counters["records"] = static_cast<double>(records);
}
BENCHMARK(BM_JSONToValueTree)->Unit(benchmark::kMillisecond);

// The same text into RapidJSON's own document: the floor for any tree built from it.
void BM_JSONToRapidJSONDocument(benchmark::State& state) {
    const std::string text = jsonDocument();
    for (auto _ : state) {
        rapidjson::Document doc;
        doc.Parse(text.c_str(), text.size());
        if (doc.HasParseError()) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(doc.IsObject());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_JSONToRapidJSONDocument)->Unit(benchmark::kMillisecond);

void BM_JSONWriteValueTree(benchmark::State& state) {
    engine::AutoreleasePool pool;
    engine::Ref* root = QfSerializeKit::deserialize(jsonDocument(), true);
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
