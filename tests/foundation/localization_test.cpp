// The language and its texts, read from real language tables (XML and binary, tests/fixtures/localization/)
// through the resource lookup, with the choice kept in a real profile store.
#include "foundation/Localization.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/autorelease_pool.h"
#include "engine/director.h"
#include "engine/file_utils.h"
#include "foundation/PlistManager.h"
#include "foundation/QfAFile.h"
#include "foundation/QfMapKit.h"
#include "foundation/QfNotificationCenter.h"
#include "foundation/QfValue.h"
#include "framework/QfProfileManager.h"
#include "ndk/asset_manager.h"
#include "net/PackageManager.h"
#include "support/jvm.h"
#include "support/shared_state.h"

namespace fs = std::filesystem;

namespace {

fs::path fixture(const std::string& name) {
    return fs::path(__FILE__).parent_path() / ".." / "fixtures" / "localization" / name;
}

std::string plist(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" + body +
           "</dict></plist>";
}

struct Observer : engine::Ref {};

struct Announcement {
    engine::Ref* sender;
    std::string current;
    std::string previous;
};

class LocalizationTest : public qftest::SharedStateTest {
  protected:
    void SetUp() override {
        SharedStateTest::SetUp();
        _root =
            fs::path(testing::TempDir()) / ("qf_l10n_" + std::to_string(::getpid()) + "_" +
                                            testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(_root);
        fs::create_directories(assets());
        ASSERT_TRUE(ndk::AssetManager::setRoot(assets().string()));
        engine::FileUtils::getInstance()->setWritablePath((_root / "saves/").string());
        fs::create_directories(_root / "saves");
        QfNotificationCenter::sharedManager()->addObserver(
            &observer,
            [this](QfNotification* n) {
                announcements.push_back({n->sender, QfMapKit::getString(n->userInfo, kCurrentLanguageKey),
                                         QfMapKit::getString(n->userInfo, kPrevLanguageKey)});
            },
            Localization::kLocalizationNotification, nullptr);
    }
    void TearDown() override {
        SharedStateTest::TearDown();
        fs::remove_all(_root);
    }
    // The managers that read the tables go, as when the process ends; the files stay.
    void reset() {
        Localization::releaseManager();
        QfProfileManager::releaseManager();
        PlistManager::releaseManager();
        PackageManager::releaseManager();
        QfAFile::releaseManager();
        pool.clear();
        engine::FileUtils::destroyInstance();
    }

    fs::path assets() const { return _root / "assets"; }
    // The standard tables: Languages.plist (XML, version 2, default "fr"), English in XML, French and
    // Japanese in binary form, German listed without a table.
    void installTables(const char* languages = "Languages.plist") {
        fs::copy_file(fixture(languages), assets() / "Languages.plist", fs::copy_options::overwrite_existing);
        for (const char* name : {"strings_en.plist", "strings_fr.plist", "strings_ja.plist"})
            fs::copy_file(fixture(name), assets() / name, fs::copy_options::overwrite_existing);
    }
    void writeAsset(const std::string& name, const std::string& text) {
        std::ofstream(assets() / name, std::ios::binary) << text;
    }
    QfSysProfile* openProfiles() {
        QfProfileManager* store = QfProfileManager::sharedManager();
        EXPECT_TRUE(store->_open((_root / "saves" / "profile.sqlite").string()));
        return store->getSystemProfile();
    }
    void savePreference(const std::string& code) {
        QfSysProfile* sys = openProfiles();
        ASSERT_NE(sys, nullptr);
        sys->dict()->insert(Localization::kLocalizationPrefKey, QfValue::create(code));
    }
    Localization* localization() { return Localization::sharedManager(); }

    Observer observer;
    std::vector<Announcement> announcements;

  private:
    fs::path _root;
};

}  // namespace

TEST_F(LocalizationTest, TheLanguagesTable) {
    installTables();
    EXPECT_EQ(Localization::getLanguagesPlistVersion(), 2);
    EXPECT_EQ(Localization::getDefaultLanguage(), "fr");
    // Equal orders ("de" and "ja") fall back to the code.
    EXPECT_EQ(Localization::getLanguageList(), (std::vector<std::string>{"en", "fr", "de", "ja"}));
    EXPECT_EQ(Localization::getLanguageName("fr"), "Français");
    EXPECT_EQ(Localization::getLanguageName("xx"), "");
    EXPECT_EQ(Localization::getLanguageOrder("de"), 2);
    EXPECT_EQ(Localization::getLanguageData("xx"), nullptr);
    ASSERT_NE(Localization::getLanguagesMap(), nullptr);
    EXPECT_EQ(Localization::getLanguagesMap()->size(), 4u);

    // Fonts: the indexed font, the custom font, then the default language's ("fr") indexed and custom.
    struct FontCase {
        const char* code;
        int index;
        const char* font;
    } fonts[] = {
        {"en", 0, "Sans.ttf"},       {"en", 1, "Serif-Bold.ttf"},   {"en", 7, "Serif-Custom.ttf"},
        {"fr", 1, "Serif-Bold.ttf"}, {"fr", 2, "Serif-Custom.ttf"}, {"fr", -1, "Serif-Custom.ttf"},
        {"ja", 0, "Serif.ttf"},      {"xx", 0, "Serif.ttf"},
    };
    for (const FontCase& c : fonts)
        EXPECT_EQ(Localization::getLanguageFontName(c.code, c.index), c.font) << c.code << " " << c.index;
    EXPECT_EQ(Localization::getLanguageIndexedFontName("en", 1), "");
    EXPECT_EQ(Localization::getLanguageCustomFontName("en"), "");
}

TEST_F(LocalizationTest, TheOlderFormatInBinaryForm) {
    fs::copy_file(fixture("Languages_v1.plist"), assets() / "Languages.plist");
    EXPECT_EQ(Localization::getLanguagesPlistVersion(), 1);
    // The top-level "default" ("en") is not read before version 2: the language marked default is.
    EXPECT_EQ(Localization::getDefaultLanguage(), "fr");
    EXPECT_EQ(Localization::getLanguageList(), (std::vector<std::string>{"en", "fr"}));
    // No language has fonts, so there is nothing to fall back to.
    EXPECT_EQ(Localization::getLanguageFontName("en", 0), "");
    // Without "version" the format is the older one; without "default" marks there is no default.
    writeAsset("Languages.plist",
               plist("<key>default</key><string>fr</string><key>languages</key><dict><key>fr</key><dict>"
                     "<key>resource</key><string>strings_fr.plist</string></dict></dict>"));
    PlistManager::sharedManager()->removeAllPlist();
    EXPECT_EQ(Localization::getLanguagesPlistVersion(), 1);
    EXPECT_EQ(Localization::getDefaultLanguage(), "");
}

TEST_F(LocalizationTest, TranslationsFromXMLAndBinaryTables) {
    installTables();
    openProfiles();
    // No preference: the table's default, French, whose table is binary.
    EXPECT_EQ(localization()->getCurrentLanguage(), "fr");
    struct Case {
        const char* key;
        bool emptyIfMissing;
        const char* text;
    } french[] = {
        {"hello", false, "Bonjour"},
        {"two_lines", false, "Première\nSeconde"},
        {"count", false, "5"},
        {"not_text", false, ""},  // a value that is no text reads as the empty text
        {"only_en", false, "only_en"},
        {"only_en", true, ""},
        {"", false, ""},
        {"", true, ""},
    };
    for (const Case& c : french)
        EXPECT_EQ(localization()->localizedString(c.key, c.emptyIfMissing), c.text) << c.key;

    localization()->setCurrentLanguage("en");
    Case english[] = {
        {"hello", false, "Hello"},
        {"two_lines", false, "First\nSecond"},
        {"escaped_backslash", false, "a\\\nb"},
        {"ampersand", false, "Salt & pepper"},
        {"count", false, "count"},  // the French texts are gone
    };
    for (const Case& c : english)
        EXPECT_EQ(localization()->localizedString(c.key, c.emptyIfMissing), c.text) << c.key;
}

TEST_F(LocalizationTest, ChangingTheLanguageSavesAndAnnounces) {
    installTables();
    QfSysProfile* sys = openProfiles();
    ASSERT_NE(sys, nullptr);
    QfProfileManager* store = QfProfileManager::sharedManager();
    EXPECT_EQ(localization()->getCurrentLanguage(), "fr");

    // The current code, an unknown code: nothing is saved or posted.
    const unsigned int commits = store->getCommitCount();
    localization()->setCurrentLanguage("fr");
    localization()->setCurrentLanguage("xx");
    EXPECT_TRUE(announcements.empty());
    EXPECT_FALSE(sys->dict()->contains(Localization::kLocalizationPrefKey));
    EXPECT_EQ(store->getCommitCount(), commits);

    localization()->setCurrentLanguage("ja");
    EXPECT_EQ(localization()->getCurrentLanguage(), "ja");
    EXPECT_EQ(localization()->localizedString("hello"), "こんにちは");
    ASSERT_EQ(announcements.size(), 1u);
    EXPECT_EQ(announcements[0].sender, nullptr);
    EXPECT_EQ(announcements[0].current, "ja");
    EXPECT_EQ(announcements[0].previous, "fr");
    // Committed at once: the stored record has the choice.
    EXPECT_EQ(store->getCommitCount(), commits + 1);
    EXPECT_FALSE(store->isCommitPending());
    store->clearCache();
    EXPECT_EQ(QfMapKit::getString(store->getSystemProfile()->dict(), Localization::kLocalizationPrefKey),
              "ja");

    // A language whose table is missing becomes current and keeps the texts loaded before.
    localization()->setCurrentLanguage("de");
    EXPECT_EQ(localization()->getCurrentLanguage(), "de");
    EXPECT_EQ(localization()->localizedString("hello"), "こんにちは");
    ASSERT_EQ(announcements.size(), 2u);
    EXPECT_EQ(announcements[1].previous, "ja");

    // The next start reads the saved choice.
    Localization::releaseManager();
    EXPECT_EQ(localization()->getCurrentLanguage(), "de");
}

TEST_F(LocalizationTest, WithoutASystemProfileTheLanguageCannotChange) {
    installTables();  // no store is open
    EXPECT_EQ(localization()->getCurrentLanguage(), "fr");
    localization()->setCurrentLanguage("en");
    EXPECT_EQ(localization()->getCurrentLanguage(), "fr");
    EXPECT_TRUE(announcements.empty());
}

TEST_F(LocalizationTest, ARemovedLanguageFallsBack) {
    // The saved choice is no longer offered: the table's default takes its place, and the choice stays
    // saved for when the language comes back.
    installTables();
    savePreference("it");
    EXPECT_EQ(localization()->getCurrentLanguage(), "fr");
    EXPECT_EQ(localization()->localizedString("hello"), "Bonjour");
    EXPECT_EQ(QfMapKit::getString(QfProfileManager::sharedManager()->getSystemProfile()->dict(),
                                  Localization::kLocalizationPrefKey),
              "it");
    localization()->setCurrentLanguage("it");
    EXPECT_EQ(localization()->getCurrentLanguage(), "fr");

    // A default that is not listed either: the device language, here none (no Java), then "en".
    reset();
    writeAsset("Languages.plist",
               plist("<key>version</key><integer>2</integer><key>default</key><string>pt</string>"
                     "<key>languages</key><dict><key>en</key><dict><key>resource</key>"
                     "<string>strings_en.plist</string></dict></dict>"));
    savePreference("it");
    {
        qftest::NoJvmScope noJvm;
        EXPECT_EQ(localization()->getCurrentLanguage(), "en");
    }
    EXPECT_EQ(localization()->localizedString("hello"), "Hello");
}

TEST_F(LocalizationTest, TheDeviceLanguageWhenNothingElseDecides) {
    QFTEST_REQUIRE_JVM();
    fs::copy_file(fixture("strings_ja.plist"), assets() / "strings_ja.plist");
    writeAsset("Languages.plist",
               plist("<key>languages</key><dict>"
                     "<key>en</key><dict><key>resource</key><string>strings_en.plist</string></dict>"
                     "<key>ja</key><dict><key>resource</key><string>strings_ja.plist</string></dict>"
                     "</dict>"));
    openProfiles();
    struct Case {
        const char* device;
        const char* language;
    } cases[] = {{"ja", "ja"}, {"de", "en"}};
    qftest::JavaProperty deviceLanguage("qf.device.language");
    for (const Case& c : cases) {
        deviceLanguage.set(c.device);
        Localization::releaseManager();
        EXPECT_EQ(localization()->getCurrentLanguage(), c.language) << c.device;
    }
    EXPECT_EQ(localization()->localizedString("hello"), "hello");  // no English table here
}

TEST_F(LocalizationTest, FontSizesFollowTheCurrentLanguage) {
    installTables();
    openProfiles();
    ASSERT_EQ(localization()->getCurrentLanguage(), "fr");
    EXPECT_FLOAT_EQ(Localization::adjustLanguageFontSize(20.0f), 22.0f);  // 20 × 1.2 − 2
    localization()->setCurrentLanguage("en");
    EXPECT_FLOAT_EQ(Localization::adjustLanguageFontSize(20.0f), 20.0f);
}

TEST_F(LocalizationTest, APackageCopyOverridesAndLeavesNoTraceOnceRemoved) {
    installTables();
    savePreference("en");
    const fs::path packaged = fs::path(assets()).parent_path() / "packages" / "strings_en.plist";
    fs::create_directories(packaged.parent_path());
    std::ofstream(packaged) << plist(
        "<key>hello</key><string>Hi</string><key>extra</key><string>Extra</string>");
    PackageManager::sharedManager()->setResourcePathForTesting("strings_en.plist", packaged.string());

    EXPECT_EQ(localization()->localizedString("hello"), "Hi");
    EXPECT_EQ(localization()->localizedString("extra"), "Extra");
    EXPECT_EQ(localization()->localizedString("only_en"), "Only English");

    // Neither the package's copy nor the resource copy it was laid over stays cached.
    PackageManager::sharedManager()->setResourcePathForTesting("strings_en.plist", "");
    localization()->cacheStrings();
    EXPECT_EQ(localization()->localizedString("hello"), "Hello");
    EXPECT_EQ(localization()->localizedString("extra"), "extra");
}

TEST_F(LocalizationTest, WithoutLanguagesEveryKeyIsItsOwnText) {
    openProfiles();
    qftest::NoJvmScope noJvm;
    EXPECT_EQ(Localization::getLanguagesPlist(), nullptr);
    EXPECT_EQ(Localization::getLanguagesMap(), nullptr);
    EXPECT_EQ(Localization::getLanguagesPlistVersion(), 1);
    EXPECT_TRUE(Localization::getLanguageList().empty());
    EXPECT_EQ(localization()->getCurrentLanguage(), "en");
    EXPECT_EQ(localization()->localizedString("hello"), "hello");
    EXPECT_EQ(localization()->localizedString("hello", true), "");
    EXPECT_FLOAT_EQ(Localization::adjustLanguageFontSize(13.0f), 13.0f);
    localization()->setCurrentLanguage("fr");
    EXPECT_TRUE(announcements.empty());
}

TEST_F(LocalizationTest, TheGameCanSubstituteItsOwnClass) {
    struct GameLocalization : Localization {};
    AutoClassManager::sharedManager()->registerAutoClass(
        "Localization", [] { return static_cast<engine::Ref*>(qfCreateInstance<GameLocalization>()); });
    installTables();
    EXPECT_NE(dynamic_cast<GameLocalization*>(localization()), nullptr);
    EXPECT_EQ(localization()->localizedString("hello"), "Bonjour");
    // The registry keeps a factory once registered; the class's own takes its place again.
    AutoClassManager::sharedManager()->registerAutoClass(
        "Localization", [] { return static_cast<engine::Ref*>(Localization::createInstance()); });
}
