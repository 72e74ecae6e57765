/*
 * Picks the game's language and serves its texts. The language is resolved on first use and then
 * remembered; cacheStrings loads the table that the language's entry in the languages plist names,
 * and localizedString answers from that in-memory copy. Changing the language saves the choice,
 * reloads the texts and then notifies listeners, in that order. The language and font queries read
 * the plist through PlistManager at each call.
 */
#include "foundation/Localization.h"

#include <algorithm>
#include <utility>

#include "foundation/PlistManager.h"
#include "foundation/QfFileKit.h"
#include "foundation/QfMapKit.h"
#include "foundation/QfNotificationCenter.h"
#include "foundation/QfPlatformKit.h"
#include "foundation/QfPreferenceStore.h"
#include "foundation/QfValue.h"
#include "foundation/QfVector.h"
#include "foundation/QfVectorKit.h"

const char* const kCurrentLanguageKey = "currentLanguage";
const char* const kPrevLanguageKey = "prevLanguage";

const char* const Localization::kLanguagesPlist = "Languages.plist";
const char* const Localization::kLocalizationPrefKey = "LOCALIZATION_PREF";
const char* const Localization::kLocalizationNotification = "LOCALIZATION_NOTIFICATION";

namespace {

const char* const kFallbackLanguage = "en";

// Translators write line breaks as a backslash followed by "n".
std::string unescapeNewlines(std::string text) {
    // The search resumes just after the inserted break. In a\nb the two characters at 1 become one
    // line break, and the next search starts at 2, on the b.
    for (size_t at = text.find("\\n"); at != std::string::npos; at = text.find("\\n", at + 1)) {
        text.replace(at, 2, "\n");
    }
    return text;
}

}  // namespace

Localization::Localization() = default;
Localization::~Localization() = default;

bool Localization::init() {
    cacheStrings();
    return true;
}

const std::string& Localization::getCurrentLanguage() {
    if (!_currentLanguage.empty()) return _currentLanguage;
    // A saved choice or a default that "Languages.plist" no longer lists (a content update removed the
    // language) would leave the game without a table and without fonts, so each candidate must be listed;
    // the saved choice itself is kept, in case the language comes back.
    std::string code;
    if (QfPreferenceStore* preferences = QfPreferenceStore::installed())
        code = preferences->getText(kLocalizationPrefKey);
    if (!code.empty() && !getLanguageData(code)) code.clear();
    if (code.empty()) {
        code = getDefaultLanguage();
        if (!code.empty() && !getLanguageData(code)) code.clear();
    }
    if (code.empty()) {
        code = QfPlatformKit::getSystemLanguage();
        // The last resort is taken without checking that it is listed, so the result is never
        // empty and the early return above holds from the second call on.
        if (code.empty() || !getLanguageData(code)) code = kFallbackLanguage;
    }
    _currentLanguage = std::move(code);
    return _currentLanguage;
}

void Localization::setCurrentLanguage(const std::string& code) {
    // The comparison also resolves the current language if nothing has asked for it yet, so the
    // previous language reported below is never empty.
    if (code == getCurrentLanguage() || !getLanguageData(code)) return;
    QfPreferenceStore* preferences = QfPreferenceStore::installed();
    // The choice must be saved before anything changes: without a store, or when the commit fails,
    // language and texts stay as they were and nobody is notified.
    if (!preferences || !preferences->setTextAndCommit(kLocalizationPrefKey, code)) return;

    const std::string previous = _currentLanguage;
    _currentLanguage = code;
    // Reloaded before the notification, so listeners that refresh their labels get the new texts.
    cacheStrings();
    QfMap* info = QfMapKit::mapWithPairs(QfValue::create(code), kCurrentLanguageKey,
                                         QfValue::create(previous), kPrevLanguageKey, nullptr);
    QfNotificationCenter::sharedManager()->postNotification(kLocalizationNotification, nullptr, info);
}

std::string Localization::localizedString(const std::string& key, bool emptyIfMissing) const {
    if (!key.empty()) {
        auto it = _translations.find(key);
        if (it != _translations.end()) return it->second;
    }
    // A missing text shows up as its own key unless the caller asks for an empty string.
    return emptyIfMissing ? std::string() : key;
}

void Localization::cacheStrings() {
    const std::string resource = QfMapKit::getString(getLanguageData(getCurrentLanguage()), "resource");
    // Leaving here, or finding no entries below, keeps the texts loaded before, so after a
    // language change they may still be those of the previous language.
    if (resource.empty()) return;
    PlistManager* plists = PlistManager::sharedManager();
    if (!plists) return;
    QfMap* table = plists->getUpdatedPlistForResource(resource.c_str(), false);
    if (table && !table->empty()) {
        _translations.clear();
        for (const auto& entry : *table) {
            if (entry.first.empty()) continue;
            _translations.emplace(entry.first, unescapeNewlines(QfMapKit::getString(table, entry.first)));
        }
    }
    // The texts now live here. A package's copy is cached under its own path and the resource copy, with
    // the package's entries laid over it, under the bundle path: both go, or a removed package's texts
    // would come back from the cache at the next load.
    plists->removePlistForResource(resource.c_str());
    plists->removePlistForPath(QfFileKit::getBundlePathForResource(resource.c_str()).c_str());
}

std::string Localization::getDefaultLanguage() {
    // Two layouts are supported. Above version 1 the plist names the default language once, at its
    // top level; in version 1, also assumed when no version is given, a flag marks it inside the
    // language's own entry, and the first flagged entry met wins.
    if (getLanguagesPlistVersion() > 1) return QfMapKit::getString(getLanguagesPlist(), "default");
    QfMap* languages = getLanguagesMap();
    if (!languages) return std::string();
    for (const auto& entry : *languages) {
        if (QfMapKit::getBool(entry.second, "default")) return entry.first;
    }
    return std::string();
}

QfMap* Localization::getLanguagesPlist() {
    PlistManager* plists = PlistManager::sharedManager();
    return plists ? plists->getPlistForResource(kLanguagesPlist, false) : nullptr;
}

int Localization::getLanguagesPlistVersion() {
    return QfMapKit::getInt(getLanguagesPlist(), "version", 1);
}

QfMap* Localization::getLanguagesMap() {
    return dynamic_cast<QfMap*>(QfMapKit::getObject(getLanguagesPlist(), "languages"));
}

QfMap* Localization::getLanguageData(const std::string& code) {
    // The cast gives null for a code that is not listed and for an entry that is not a map;
    // callers use that null as the test for an unknown language.
    return dynamic_cast<QfMap*>(QfMapKit::getObject(getLanguagesMap(), code));
}

std::vector<std::string> Localization::getLanguageList() {
    std::vector<std::pair<int, std::string>> ordered;
    if (QfMap* languages = getLanguagesMap()) {
        for (const auto& entry : *languages)
            ordered.emplace_back(QfMapKit::getInt(entry.second, "order"), entry.first);
    }
    // Pairs sort by order and then by code, so equal orders still give a stable list: (2, de), (1,
    // fr), (1, en) becomes en, fr, de.
    std::sort(ordered.begin(), ordered.end());
    std::vector<std::string> codes;
    codes.reserve(ordered.size());
    for (auto& entry : ordered) codes.push_back(std::move(entry.second));
    return codes;
}

std::string Localization::getLanguageName(const std::string& code) {
    return QfMapKit::getString(getLanguageData(code), "name");
}

int Localization::getLanguageOrder(const std::string& code) {
    return QfMapKit::getInt(getLanguageData(code), "order");
}

float Localization::adjustLanguageFontSize(float size) {
    Localization* localization = sharedManager();
    QfMap* data = localization ? getLanguageData(localization->getCurrentLanguage()) : nullptr;
    // The factor applies before the offset: size 20 with factor 1.5 and offset 2 gives 32. The
    // fallbacks 1 and 0 leave the size unchanged.
    return size * QfMapKit::getFloat(data, "fontSizeFactor", 1.0f) +
           QfMapKit::getFloat(data, "fontSizeOffset", 0.0f);
}

std::string Localization::getLanguageIndexedFontName(const std::string& code, int index) {
    return QfVectorKit::getString(QfMapKit::getObject(getLanguageData(code), "languageFonts"), index);
}

std::string Localization::getLanguageCustomFontName(const std::string& code) {
    return QfMapKit::getString(getLanguageData(code), "customFontName");
}

std::string Localization::getLanguageFontName(const std::string& code, int index) {
    std::string font = getLanguageIndexedFontName(code, index);
    // The indexed font wins over the custom one, and both fonts of the requested language are
    // tried before the default language's pair, in the same order. The result is empty when none
    // of the four is set.
    if (font.empty()) font = getLanguageCustomFontName(code);
    if (!font.empty()) return font;
    const std::string fallback = getDefaultLanguage();
    if (fallback.empty()) return std::string();
    font = getLanguageIndexedFontName(fallback, index);
    return font.empty() ? getLanguageCustomFontName(fallback) : font;
}
