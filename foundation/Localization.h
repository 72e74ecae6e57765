#pragma once

#include <map>
#include <string>
#include <vector>

#include "engine/ref.h"
#include "foundation/AutoClassManager.h"
#include "foundation/QfMap.h"

// User-info keys of Localization::kLocalizationNotification: the new and the previous language code.
extern const char* const kCurrentLanguageKey;  // "currentLanguage"
extern const char* const kPrevLanguageKey;     // "prevLanguage"

// The game's language and its table of translated texts.
//
// The languages offered come from the resource "Languages.plist"; each names its own string table. The
// player's choice is kept in the system profile under kLocalizationPrefKey; a change of language is
// announced with kLocalizationNotification so that visible texts refresh.
//
// Used on the rendering thread only.
class Localization : public engine::Ref, public QfSingleton<Localization> {
  public:
    static const char* const kLanguagesPlist;            // "Languages.plist"
    static const char* const kLocalizationPrefKey;       // "LOCALIZATION_PREF"
    static const char* const kLocalizationNotification;  // "LOCALIZATION_NOTIFICATION"

    static const char* getClassName() { return "Localization"; }
    static Localization* createInstance() { return qfCreateInstance<Localization>(); }

    Localization();
    ~Localization() override;
    // Loads the current language's table; always true.
    virtual bool init();

    // Decided on first use and then kept: the saved choice, else the table's default, else the device
    // language, else "en"; a choice or default that "Languages.plist" no longer offers is passed over.
    const std::string& getCurrentLanguage();
    // Saves the choice at once, reloads the table and posts kLocalizationNotification; nothing happens
    // for the current code, a code the languages table lacks, or without a system profile.
    void setCurrentLanguage(const std::string& code);
    // The translation; for an empty key or a key the table lacks, "" when emptyIfMissing, else the key.
    std::string localizedString(const std::string& key, bool emptyIfMissing = false) const;
    // Reads the current language's table (a content package's copy adds to and overrides the
    // resource's); a missing or empty table keeps the texts loaded before.
    void cacheStrings();

    // Version 2 and later: the top-level "default"; before: the first language marked "default".
    static std::string getDefaultLanguage();
    // The whole "Languages.plist", null when it is missing.
    static QfMap* getLanguagesPlist();
    // 1 when absent.
    static int getLanguagesPlistVersion();
    // The "languages" dictionary, null when absent.
    static QfMap* getLanguagesMap();
    // The entry of one language, null when unknown.
    static QfMap* getLanguageData(const std::string& code);
    // The codes by ascending "order" (equal orders by code).
    static std::vector<std::string> getLanguageList();
    static std::string getLanguageName(const std::string& code);
    static int getLanguageOrder(const std::string& code);

    // size × "fontSizeFactor" + "fontSizeOffset" of the current language.
    static float adjustLanguageFontSize(float size);
    // Element index of "languageFonts"; "" when absent or out of range.
    static std::string getLanguageIndexedFontName(const std::string& code, int index);
    static std::string getLanguageCustomFontName(const std::string& code);
    // The first non-empty of: the indexed font of code, its custom font, the indexed font of the default
    // language, the default language's custom font.
    static std::string getLanguageFontName(const std::string& code, int index);

  private:
    std::string _currentLanguage;
    std::map<std::string, std::string> _translations;
};
