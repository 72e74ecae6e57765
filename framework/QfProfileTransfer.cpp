// Moving a whole save in and out of the store: the transfer document (importData) and the flat cloud copy
// (exportCloudData, importCloudData).
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <typeinfo>

#include "engine/log.h"
#include "engine/ref_ptr.h"
#include "foundation/QfMapKit.h"
#include "foundation/QfSerializeKit.h"
#include "foundation/QfValue.h"
#include "foundation/QfZipUtils.h"
#include "framework/QfProfileManager.h"
#include "framework/QfProfileStoreDetail.h"

extern "C" {
#include <b64/cdecode.h>
#include <b64/cencode.h>
}

using qfprofile::kLogTag;

namespace {

// Cloud-copy keys.
const char* const kSysField = "#sp#";
// The six prefixes differ by their third character at the latest, so none begins another and
// importCloudData may test them in any order. After "#s#" or "#p#" comes the dictionary key; after
// "#sc#" or "#pc#" come a part number, "#" and the key.
const char* const kSysKey = "#s#";
const char* const kSysChunk = "#sc#";
const char* const kProfileField = "#pp#";
const char* const kProfileKey = "#p#";
const char* const kProfileChunk = "#pc#";
// Texts this long or longer travel deflated, base64-encoded, in chunks of kChunkLength characters.
constexpr size_t kChunkThreshold = 251;
// One below kChunkThreshold, so a chunk is never longer than the longest text that travels plain.
constexpr size_t kChunkLength = 250;
// An inflated text larger than this is refused: the copy comes from outside.
constexpr size_t kMaxInflatedSize = 64u << 20;

// importData writes this into the system dictionary inside its transaction, so the mark reaches
// the database only together with the imported rows.
const char* const kTransferCompletedKey = "SAVE_XFER_COMPLETED";

// compare() clamps the length to what the text has, so a text shorter than the prefix is merely
// unequal.
bool startsWith(const std::string& text, const char* prefix) {
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// Registration and lookup both hold the lock while they touch the set. Keys are only ever added,
// and adding one twice changes nothing.
struct CredentialKeys {
    std::mutex lock;
    std::set<std::string> keys;
};

// Made on first use: owners register from their own static initialisers.
CredentialKeys& credentialKeys() {
    static CredentialKeys registry;
    return registry;
}

bool isCredential(const std::string& key) {
    return QfProfileManager::isCredentialKey(key);
}

// Asks for the exact class: an object of a class derived from T gives null, as a null object does.
template <class T>
T* exactly(engine::Ref* object) {
    return object && typeid(*object) == typeid(T) ? static_cast<T*>(object) : nullptr;
}

// A new map held for the scope.
engine::RefPtr<QfMap> newMap() {
    return engine::RefPtr<QfMap>::adopt(new QfMap());
}

// The temporary reference lasts until the end of the statement, so the value is still held while
// insert runs.
void insertText(QfMap* map, const std::string& key, const std::string& text) {
    map->insert(key, engine::RefPtr<QfValue>::adopt(new QfValue(text)).get());
}

// A value gives its own text and anything else its serialized form. The kind of a scalar is not
// recorded, so valueFromText brings it back as text.
std::string valueText(engine::Ref* object) {
    if (const QfValue* value = exactly<QfValue>(object)) return value->value().asString();
    return QfSerializeKit::serialize(object, false);
}

// The buffer must hold libb64's line breaks too, one per 72 characters, which is 54 input bytes.
// For 300 bytes it has 400 + 5 + 16 = 421 places; the 16 spare ones take a padded last group and
// the closing newline.
std::string base64Encode(const unsigned char* bytes, size_t length) {
    // libb64 breaks its output into lines; the chunks carry none.
    std::string encoded(length / 3 * 4 + length / 54 + 16, '\0');
    base64_encodestate state;
    base64_init_encodestate(&state);
    int used = base64_encode_block(reinterpret_cast<const char*>(bytes), static_cast<int>(length),
                                   &encoded[0], &state);
    // Writes the one or two bytes left over from the last group of three, with their padding, so
    // it must continue exactly where the block ended.
    used += base64_encode_blockend(&encoded[static_cast<size_t>(used)], &state);
    encoded.resize(static_cast<size_t>(used));
    // base64Decode refuses a newline, and its length check counts characters in fours, so none may
    // remain.
    encoded.erase(std::remove(encoded.begin(), encoded.end(), '\n'), encoded.end());
    return encoded;
}

// libb64 skips characters outside the alphabet; a copy with any is broken, not to be guessed at.
bool base64Decode(const std::string& text, std::string* out) {
    if (text.size() % 4 != 0) return false;
    // Without padding this is npos, and then both tests below let only alphabet characters
    // through.
    const size_t padding = text.find('=');
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool alphabet = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                              c == '+' || c == '/';
        // "=" may stand only in the last two places: "QQ==" passes, while "Q===" fails at index 1,
        // because 1 + 2 is less than 4.
        if (!alphabet && !(c == '=' && i >= padding && i + 2 >= text.size())) return false;
        // Nothing may follow the padding: "QQ=A" is refused at its last character.
        if (alphabet && i > padding) return false;
    }
    // Four characters give at most three bytes. "QQ==" gets 6 places here and is cut to the 1 byte
    // decoded.
    out->assign(text.size() / 4 * 3 + 3, '\0');
    base64_decodestate state;
    base64_init_decodestate(&state);
    const int used = base64_decode_block(text.data(), static_cast<int>(text.size()), &(*out)[0], &state);
    out->resize(static_cast<size_t>(used));
    return true;
}

// Inflates in pieces of up to 16384 bytes and succeeds only when zlib reports the end of the
// stream. On failure out may hold a partial text, which the caller must not use.
bool inflateText(const std::string& compressed, std::string* out) {
    z_stream stream;
    std::memset(&stream, 0, sizeof(stream));
    if (inflateInit(&stream) != Z_OK) return false;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    stream.avail_in = static_cast<uInt>(compressed.size());
    out->clear();
    char buffer[16384];
    int rc = Z_OK;
    while (rc == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof(buffer);
        rc = inflate(&stream, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END) break;
        out->append(buffer, sizeof(buffer) - stream.avail_out);
        // Checked after each piece, so out exceeds the limit by one buffer at most. It also
        // overrules a stream that has just ended.
        if (out->size() > kMaxInflatedSize) rc = Z_DATA_ERROR;
        // Room left in the buffer means zlib had nothing more to give, so with no input left the
        // stream is cut short. A full buffer proves nothing, since more output may be waiting, and
        // the loop goes round again.
        if (rc == Z_OK && stream.avail_in == 0 && stream.avail_out != 0) rc = Z_DATA_ERROR;  // truncated
    }
    inflateEnd(&stream);
    return rc == Z_STREAM_END;
}

// Stores text under key, or its deflated and encoded chunks when it is long.
void putText(QfMap* out, const char* plainPrefix, const char* chunkPrefix, const std::string& key,
             const std::string& text) {
    // A text of 250 characters goes plain, one of 251 is deflated. The length counts bytes of the
    // text before compression.
    if (text.size() < kChunkThreshold) {
        insertText(out, plainPrefix + key, text);
        return;
    }
    unsigned char* compressed = nullptr;
    const size_t length = QfZipUtils::deflateMemory(reinterpret_cast<const unsigned char*>(text.data()),
                                                    text.size(), &compressed);
    if (!compressed || length == 0) {
        std::free(compressed);
        engine::log(kLogTag, "cloud copy: \"%s\" cannot be deflated; it travels as plain text", key.c_str());
        // The import puts no length limit on plain entries, so the long text is still read back.
        insertText(out, plainPrefix + key, text);
        return;
    }
    const std::string encoded = base64Encode(compressed, length);
    std::free(compressed);
    int part = 0;
    for (size_t at = 0; at < encoded.size(); at += kChunkLength, ++part) {
        // 600 encoded characters become parts 0, 1 and 2 of 250, 250 and 100. The number stands
        // before the key because the key itself may contain "#"; addChunk splits at the first one.
        insertText(out, chunkPrefix + std::to_string(part) + "#" + key, encoded.substr(at, kChunkLength));
    }
}

void putDictionary(QfMap* out, const char* plainPrefix, const char* chunkPrefix, const QfMap* dict,
                   const std::set<std::string>& excluded) {
    if (!dict) return;
    for (const auto& entry : *dict) {
        // Credentials stay out whether or not the caller lists them in its exclusions.
        if (isCredential(entry.first) || excluded.count(entry.first)) continue;
        putText(out, plainPrefix, chunkPrefix, entry.first, valueText(entry.second));
    }
}

// JSON containers come back as trees, everything else as text.
engine::Ref* valueFromText(const std::string& text) {
    // A text that only looks like JSON and does not parse falls through and is kept as text.
    if (!text.empty() && (text[0] == '{' || text[0] == '[')) {
        if (engine::Ref* tree = QfSerializeKit::deserialize(text, true)) return tree;
    }
    return engine::initAutoreleased(new (std::nothrow) QfValue(text));
}

using Chunks = std::map<std::string, std::map<int, std::string>>;

// rest is "<number>#<key>".
void addChunk(Chunks& chunks, const std::string& rest, const std::string& text) {
    const size_t mark = rest.find('#');
    // The number must be one to six digits right up to the first "#", which also keeps atoi in
    // range. "12#gold" passes; "#gold", "1a#gold" and "1234567#gold" are skipped.
    if (mark == 0 || mark == std::string::npos || mark > 6 || rest.find_first_not_of("0123456789") != mark) {
        engine::log(kLogTag, "cloud copy: chunk key \"%s\" is malformed; skipped", rest.c_str());
        return;
    }
    // The inner map sorts by number, so part 10 follows part 9 in whatever order the entries
    // arrive. "1#gold" and "01#gold" share one place, and the later one replaces the earlier.
    chunks[rest.substr(mark + 1)][std::atoi(rest.substr(0, mark).c_str())] = text;
}

void assembleChunks(const Chunks& chunks, QfMap* dict) {
    for (const auto& entry : chunks) {
        const auto& parts = entry.second;
        std::string encoded;
        int expected = 0;
        for (const auto& part : parts) {
            if (part.first != expected++) break;
            encoded += part.second;
        }
        std::string compressed;
        std::string text;
        // A single part numbered 1 leaves expected at 1, equal to the count, hence the separate
        // test of the first number. Parts 0 and 1 of three also pass the count; it is inflateText
        // that refuses them, for want of a stream end. Parts are never empty, since addChunk makes
        // the entry by storing one.
        if (expected != static_cast<int>(parts.size()) || parts.begin()->first != 0 ||
            !base64Decode(encoded, &compressed) || !inflateText(compressed, &text)) {
            engine::log(kLogTag, "cloud copy: \"%s\" is incomplete or damaged; skipped", entry.first.c_str());
            continue;
        }
        dict->insert(entry.first, valueFromText(text));
    }
}

// Only adds or replaces: credentials that are in the target but not in the source stay, so callers
// drop the foreign ones first.
void keepCredentials(const QfMap* from, QfMap* into) {
    if (!from || !into) return;
    for (const auto& entry : *from)
        if (isCredential(entry.first)) into->insert(entry.first, entry.second);
}

void dropCredentials(QfMap* dict) {
    if (!dict) return;
    // Goes through the key list and not the map itself, because entries are erased on the way.
    for (const std::string& key : dict->keys())
        if (isCredential(key)) dict->erase(key);
}

}  // namespace

void QfProfileManager::registerCredentialKeys(const std::vector<std::string>& keys) {
    CredentialKeys& registry = credentialKeys();
    std::lock_guard<std::mutex> lock(registry.lock);
    registry.keys.insert(keys.begin(), keys.end());
}

bool QfProfileManager::isCredentialKey(const std::string& key) {
    CredentialKeys& registry = credentialKeys();
    std::lock_guard<std::mutex> lock(registry.lock);
    return registry.keys.count(key) > 0;
}

QfMap* QfProfileManager::exportCloudData(const std::vector<std::string>& excludedKeys) {
    QfSysProfile* sys = getSystemProfile();
    if (!sys) {
        engine::log(kLogTag, "cloud copy: no system profile, nothing exported");
        return nullptr;
    }
    const std::set<std::string> excluded(excludedKeys.begin(), excludedKeys.end());
    QfMap* out = QfMap::create();
    // Of the fields under "#sp#" and "#pp#", importCloudData reads back only the version; index,
    // dates and name match none of its branches and are passed over.
    insertText(out, std::string(kSysField) + "CurProfileIndex", std::to_string(sys->getCurProfileIndex()));
    insertText(out, std::string(kSysField) + "LastUpdatedDate", std::to_string(sys->getLastUpdatedDate()));
    insertText(out, std::string(kSysField) + "Version", sys->getVersion());
    putDictionary(out, kSysKey, kSysChunk, sys->dict(), excluded);
    // Without a current profile the copy holds the system part alone.
    if (QfProfile* current = getCurrentProfile()) {
        insertText(out, std::string(kProfileField) + "Name", current->getName());
        insertText(out, std::string(kProfileField) + "CreatedDate",
                   std::to_string(current->getCreatedDate()));
        insertText(out, std::string(kProfileField) + "LastUpdatedData",
                   std::to_string(current->getLastUpdatedDate()));
        putDictionary(out, kProfileKey, kProfileChunk, current->dict(), excluded);
    }
    return out;
}

// Builds both dictionaries completely before setting either. They replace the old ones and are not
// merged: a key absent from the copy is gone afterwards, unless it is a credential.
bool QfProfileManager::importCloudData(QfMap* data) {
    QfSysProfile* sys = getSystemProfile();
    if (!data || !sys) {
        engine::log(kLogTag, "cloud copy: %s, nothing imported", data ? "no system profile" : "no data");
        return false;
    }
    const engine::RefPtr<QfMap> sysDict = newMap();
    const engine::RefPtr<QfMap> profileDict = newMap();
    Chunks sysChunks;
    Chunks profileChunks;
    bool hasVersion = false;
    std::string version;
    for (const auto& entry : *data) {
        const std::string& key = entry.first;
        const std::string text = valueText(entry.second);
        std::string name;
        if (key == std::string(kSysField) + "Version") {
            hasVersion = true;
            version = text;
        } else if (startsWith(key, kSysKey)) {
            name = key.substr(std::strlen(kSysKey));
            if (!isCredential(name)) sysDict->insert(name, valueFromText(text));
        } else if (startsWith(key, kProfileKey)) {
            name = key.substr(std::strlen(kProfileKey));
            if (!isCredential(name)) profileDict->insert(name, valueFromText(text));
        } else if (startsWith(key, kSysChunk)) {
            addChunk(sysChunks, key.substr(std::strlen(kSysChunk)), text);
        } else if (startsWith(key, kProfileChunk)) {
            addChunk(profileChunks, key.substr(std::strlen(kProfileChunk)), text);
        }
    }
    // Joined only once the whole copy has been read, as parts may come in any order. Chunk names
    // are not compared with the credential keys, so a credential sent in chunks gets this far and
    // is removed by the drops below.
    assembleChunks(sysChunks, sysDict.get());
    assembleChunks(profileChunks, profileDict.get());
    // Credentials belong to this device's server session: a copy never brings any, nor takes them away.
    dropCredentials(sysDict.get());
    dropCredentials(profileDict.get());
    // Must follow the drops, which would remove this device's credentials as well, and precede
    // setDict, which replaces the dictionary they are read from.
    keepCredentials(sys->dict(), sysDict.get());
    QfProfile* current = getCurrentProfile();
    if (current) keepCredentials(current->dict(), profileDict.get());

    sys->setDict(sysDict.get());
    if (hasVersion) sys->setVersion(version);
    if (current) {
        current->setDict(profileDict.get());
    } else if (!profileDict->empty()) {
        engine::log(kLogTag, "cloud copy: no current profile; its profile part is dropped");
    }
    // When the commit fails the new dictionaries stay in memory and a later commit writes them;
    // unlike importData, nothing is reloaded.
    return commitNow();
}

// The transfer document: {"sysprofile": {"gamepoint", "version", "profile_idx", "dict"}, "<uid>":
// {"created_date", "name", "dict"}, ...}. Every profile is replaced by the document's, in one transaction.
bool QfProfileManager::importData(const std::string& text) {
    QfSysProfile* sys = getSystemProfile();
    if (!sys) {
        engine::log(kLogTag, "import: no system profile, nothing imported");
        return false;
    }
    QfMap* document = exactly<QfMap>(QfSerializeKit::deserialize(text, true));
    QfMap* sysEntry = document ? exactly<QfMap>(document->at("sysprofile")) : nullptr;
    if (!sysEntry) {
        engine::log(kLogTag, "import: not a transfer document, nothing imported");
        return false;
    }
    // The map pointers are borrowed from document, which must stay alive until the last entry has
    // been used.
    std::vector<std::pair<std::string, QfMap*>> entries;
    for (const auto& entry : *document) {
        if (entry.first == "sysprofile") continue;
        if (QfMap* profile = exactly<QfMap>(entry.second)) {
            entries.emplace_back(entry.first, profile);
        } else {
            engine::log(kLogTag, "import: entry \"%s\" is not a profile; skipped", entry.first.c_str());
        }
    }
    // Rows are recreated in the order of the old uids.
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        // Compared as numbers, so "9" comes before "10". Keys of equal number, such as "07" and
        // "7", fall back to text order, which keeps the sort well defined.
        const long left = std::atol(a.first.c_str());
        const long right = std::atol(b.first.c_str());
        return left != right ? left < right : a.first < b.first;
    });
    // This names a uid of the document. Rows get new uids here, so the current profile is found by
    // comparing entry keys with this text.
    const std::string currentKey = QfMapKit::getString(sysEntry, "profile_idx", "");

    // Points, preserved keys and credentials are collected now, because the deletion and setDict
    // below discard the objects they are read from.
    const int oldPoints = sys->getDeprecatedGamePoint();
    const engine::RefPtr<QfMap> kept = newMap();
    if (sys->dict()) {
        for (const std::string& key : _importPreservedKeys)
            if (engine::Ref* value = sys->dict()->at(key)) kept->insert(key, value);
    }
    // This device's server session outlives the import; a document never brings another device's.
    keepCredentials(sys->dict(), kept.get());
    const engine::RefPtr<QfMap> session = newMap();
    if (QfProfile* current = getCurrentProfile()) keepCredentials(current->dict(), session.get());

    // A pending delayed commit is an action of this node and is dropped here; the import writes
    // the loaded records itself.
    stopAllActions();
    // Last chance to save unreadable data of the old profiles: their rows are deleted next and
    // what is still owed for them is forgotten.
    retryOwedBackups();
    // IMMEDIATE takes the write lock at once, so a locked database is noticed before any row or
    // cached profile has been touched.
    if (!execute("BEGIN IMMEDIATE TRANSACTION")) {
        engine::log(kLogTag, "import failed: the database is busy or unwritable; nothing imported");
        return false;
    }
    bool ok = execute("DELETE FROM " + getProfileTableName());
    if (ok) {
        // Every loaded record is written back at the end, so the old profiles must leave the
        // cache. The swap empties it first, and they are released when this block ends.
        std::map<int, engine::RefPtr<QfProfile>> dropped;
        dropped.swap(_profiles);
        // An owed backup makes its row keep the stored data, so one left behind would hold back a
        // new row given the same uid. Entries for the system table stay.
        for (auto it = _owedBackups.begin(); it != _owedBackups.end();)
            it = it->first.first == getProfileTableName() ? _owedBackups.erase(it) : std::next(it);
    }
    int currentUid = -1;
    for (size_t i = 0; ok && i < entries.size(); ++i) {
        QfProfile* profile = createProfile();
        if (!profile) {
            ok = false;
            break;
        }
        QfMap* entry = entries[i].second;
        const double created =
            QfMapKit::getDouble(entry, "created_date", static_cast<double>(profile->getCreatedDate()));
        // Converting a double that no long holds is undefined; such a date keeps the one just given.
        if (created >= static_cast<double>(std::numeric_limits<long>::min()) &&
            created < static_cast<double>(std::numeric_limits<long>::max())) {
            // The lower bound is inclusive and the upper one strict because, with a 64-bit long,
            // the maximum rounds up to 2^63 as a double, one more than a long holds. A NaN fails
            // both tests and takes the other branch.
            profile->setCreatedDate(static_cast<long>(created));
        } else {
            engine::log(kLogTag, "import: profile \"%s\" has a created date out of range (%g); it keeps %ld",
                        entries[i].first.c_str(), created, profile->getCreatedDate());
        }
        profile->setName(QfMapKit::getString(entry, "name", ""));
        // An entry without a dictionary leaves the profile the one createProfile gave it.
        if (QfMap* dict = exactly<QfMap>(entry->at("dict"))) profile->setDict(dict);
        dropCredentials(profile->dict());
        if (entries[i].first == currentKey) {
            currentUid = profile->getIndex();
            // After the drop, so the profile ends up with this device's credentials and none from
            // the document.
            keepCredentials(session.get(), profile->dict());
        }
    }
    if (ok && currentUid < 0 && !session->empty())
        engine::log(kLogTag,
                    "import: the document names no current profile; this device's server "
                    "credentials are not kept");
    if (ok) {
        QfMap* dict = exactly<QfMap>(sysEntry->at("dict"));
        // Holds a new empty map while setDict takes it; a dictionary from the document needs no
        // holder here.
        const engine::RefPtr<QfMap> fresh = dict ? engine::RefPtr<QfMap>() : newMap();
        sys->setDict(dict ? dict : fresh.get());
        dropCredentials(sys->dict());
        // The larger count wins: 120 here and 80 in the document give 120.
        const int points = std::max(oldPoints, QfMapKit::getInt(sysEntry, "gamepoint", 0));
        // A count of zero is written only over an existing entry, so the import adds no key just
        // to say zero.
        if (points != 0 || sys->dict()->contains(QfSysProfile::kGamePointKey))
            sys->setDeprecatedGamePoint(points);
        if (sysEntry->contains("version")) sys->setVersion(QfMapKit::getString(sysEntry, "version", ""));
        // Goes in after dropCredentials, which would strip these credentials again, and overrides
        // the document's values for the preserved keys.
        for (const auto& entry : *kept) sys->dict()->insert(entry.first, entry.second);
        insertText(sys->dict(), kTransferCompletedKey, "1");
        // Stays -1 when no entry matched the document's current profile.
        sys->setCurProfileIndex(currentUid);
        // createProfile inserted the rows, but names, dates and dictionaries were set in memory
        // afterwards; this writes them within the same transaction.
        ok = writeLoadedRecords();
    }
    if (!finishTransaction(ok, "import")) {
        // Memory was changed along the way; the database still holds the state before the import.
        clearCache();
        // The cache was dropped, so sys and any profile pointer obtained earlier must not be used
        // from here on.
        return false;
    }
    // The store has let go of the former profile objects here too, so callers must fetch their
    // profiles again.
    return true;
}
