// The paging of the server-side save: long values split into pages for the wire, and pages joined back
// by position when they arrive.
#include <algorithm>
#include <cstdio>

#include "engine/log.h"
#include "foundation/QfValue.h"
#include "net/GameSaveManager.h"
#include "net/QfAPIAnswer.h"

namespace {

const char* const kLogTag = "GameSaveManager";

}  // namespace

// Two digits are a minimum, not a limit: page 1 of "k" is "k~01~", page 100 is "k~100~". The
// parser accepts both widths.
std::string GameSaveManager::pageKey(const std::string& key, int index) {
    char number[16];
    std::snprintf(number, sizeof(number), "%02d", index);
    return key + "~" + number + "~";
}

// Reads the key from its end, so a base key may hold "~" itself: in "a~b~07~" the last inner "~"
// is at 3, the number is "07" and the result is 3. Zero can mean "no page key" because an empty
// base key is refused.
size_t GameSaveManager::checkIfPageData(const std::string& key) {
    if (key.size() < 3 || key.back() != '~') return 0;
    const size_t before = key.rfind('~', key.size() - 2);
    if (before == std::string::npos || before == 0) return 0;
    const std::string number = key.substr(before + 1, key.size() - before - 2);
    // Six digits at most keep std::stoi within int, so it cannot throw for a long run of digits.
    if (number.empty() || number.size() > 6) return 0;
    for (const char c : number)
        if (c < '0' || c > '9') return 0;
    return std::stoi(number) == 0 ? 0 : before;
}

std::vector<std::string> GameSaveManager::parsePageIndex(const std::string& key, const std::string& index) {
    // "~" and the value's page keys run together. Read with the key known, so a key that holds "~"
    // itself parses as well as any other.
    std::vector<std::string> pageKeys;
    if (index.size() < 2 || index.front() != '~' || index.back() != '~') return {};
    size_t at = 1;
    const std::string prefix = key + "~";
    while (at < index.size()) {
        if (index.compare(at, prefix.size(), prefix) != 0) return {};
        const size_t numberStart = at + prefix.size();
        const size_t numberEnd = index.find('~', numberStart);
        if (numberEnd == std::string::npos) return {};
        const std::string candidate = index.substr(at, numberEnd + 1 - at);
        // The page number must begin right after this key, not after a longer or shorter one. For
        // key "k" and index "~k~01~k~02~" the candidates are "k~01~" and "k~02~". One bad
        // candidate voids the whole index.
        if (checkIfPageData(candidate) != key.size()) return {};
        pageKeys.push_back(candidate);
        at = numberEnd + 1;
    }
    return pageKeys;
}

std::vector<std::string> GameSaveManager::processSaveChanges(QfMap* changes, QfMap* raw, QfMap* page) {
    std::vector<std::string> keys;
    for (const auto& entry : *changes) {
        std::string value;
        // A change that is not plain text goes into neither map, and its key is missing from the
        // returned list.
        if (!qfapi::plainText(changes, entry.first, &value)) continue;
        keys.push_back(entry.first);
        if (value.size() < kPageSize) {
            raw->insert(entry.first, entry.second);
            continue;
        }
        std::string index = "~";
        // Rounds up: 3800 bytes make one page, 3801 make two, 7600 still two. A value of exactly
        // kPageSize is therefore paged, with a single page.
        const size_t count = (value.size() + kPageSize - 1) / kPageSize;
        for (size_t i = 0; i < count; ++i) {
            const std::string key = pageKey(entry.first, static_cast<int>(i + 1));
            raw->insert(key, qfapi::text(value.substr(i * kPageSize, kPageSize)));
            index += key;
        }
        page->insert(entry.first, qfapi::text(index));
    }
    return keys;
}

// Must run before saveRawDataToCache sees the pages: a page whose base key has no assembly yet is
// cached there as an ordinary value under its page key.
std::vector<std::string> GameSaveManager::savePageDataToCache(QfMap* page, QfMap* cache,
                                                              PageAssemblies* assemblies) {
    std::vector<std::string> fetch;
    if (!page) return fetch;
    for (const auto& entry : *page) {
        std::string index;
        std::vector<std::string> pageKeys;
        if (qfapi::plainText(page, entry.first, &index)) pageKeys = parsePageIndex(entry.first, index);
        if (pageKeys.empty()) {
            engine::log(kLogTag, "the page index of \"%s\" is not one; the key is left out",
                        entry.first.c_str());
            continue;
        }
        // The index supersedes a value the same answer may carry for the key.
        cache->erase(entry.first);
        PageAssembly& assembly = (*assemblies)[entry.first];
        assembly.pageKeys = pageKeys;
        fetch.insert(fetch.end(), pageKeys.begin(), pageKeys.end());
    }
    return fetch;
}

bool GameSaveManager::saveRawDataToCache(QfMap* raw, QfMap* cache, PageAssemblies* assemblies) {
    if (!raw) return true;
    for (const auto& entry : *raw) {
        // All values are checked before the first is stored, so a refused answer leaves cache and
        // assemblies as they were. The static_cast below relies on this pass.
        if (!dynamic_cast<QfValue*>(entry.second)) {
            engine::log(kLogTag, "the value of \"%s\" is not text; the answer is refused",
                        entry.first.c_str());
            return false;
        }
    }
    for (const auto& entry : *raw) {
        const std::string text = static_cast<QfValue*>(entry.second)->value().asString();
        const size_t end = checkIfPageData(entry.first);
        auto assembly = end ? assemblies->find(entry.first.substr(0, end)) : assemblies->end();
        if (assembly != assemblies->end()) {
            const auto& pageKeys = assembly->second.pageKeys;
            // A page number the index does not name is dropped.
            if (std::find(pageKeys.begin(), pageKeys.end(), entry.first) == pageKeys.end()) continue;
            assembly->second.pages[entry.first] = text;
            // Pages are counted by distinct key, so one received twice replaces itself and does
            // not complete the value early.
            if (assembly->second.pages.size() < pageKeys.size()) continue;
            std::string value;
            // Joined in the index's order, not the map's, which sorts as text and would put
            // "k~100~" before "k~99~".
            for (const std::string& key : pageKeys) value += assembly->second.pages[key];
            cache->insert(assembly->first, qfapi::text(value));
            assemblies->erase(assembly);
        } else if (!assemblies->count(entry.first)) {
            // A key awaiting its pages keeps waiting: its index came last and wins.
            cache->insert(entry.first, entry.second);
        }
    }
    return true;
}
