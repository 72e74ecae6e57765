// The expansion of tags in translated texts, its cache across a change of language (a real language
// table and a real profile store), and the images a scene hands to the asset preloader.
#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "foundation/Localization.h"
#include "foundation/QfValue.h"
#include "foundation/QfVectorKit.h"
#include "framework/QfPreloadManager.h"
#include "game_data_fixture.h"

using gamedatatest::GameDataTest;

namespace {

// The expansion rule alone, with the key "k" translated as "sun" and every other key as itself in
// braces. Only one level is expanded.
TEST(LocalTagExpansion, Examples) {
    auto translate = [](const std::string& key) { return key == "k" ? std::string("sun") : "{" + key + "}"; };
    struct Case {
        const char* text;
        const char* expanded;
    };
    for (const Case& c : {
             Case{"Ra [LOCAL:k] god", "Ra sun god"},
             Case{"[X:y]tail", "tail"},              // another command disappears, the rest stays
             Case{"[abc]tail", ""},                  // no colon: the piece is dropped
             Case{"[LOCAL:k]a]b", "suna"},           // only up to the second "]"
             Case{"a [b:c:d]e [LOCAL:k]", "a sun"},  // two colons: dropped too
             Case{"no tags", "no tags"},
             Case{"open [LOCAL:k", "open LOCAL:k"},  // no "]": kept whole, without its "["
             Case{"]x [LOCAL:]", "{}"},              // text before a stray "]" is a piece without a tag
             Case{"[LOCAL:[LOCAL:k]]", "LOCAL:sun"},
             Case{"", ""},
         })
        EXPECT_EQ(expandLocalTags(c.text, translate), c.expanded) << c.text;
}

}  // namespace

using TextDataTest = GameDataTest;

// The manager's expansion uses the current language's table, expands one level only, and caches each
// non-empty result per key until the cache is cleared, as the settings screen does on a change of
// language. An empty result is computed again on every call.
TEST_F(TextDataTest, ExpansionIsCachedPerLanguage) {
    EXPECT_EQ(data()->praseLocalizedString("RA"), "Ra sun god");
    EXPECT_EQ(data()->praseLocalizedString("NESTED"), "in [LOCAL:k]!");
    EXPECT_EQ(data()->praseLocalizedString("LATE"), "");
    EXPECT_EQ(data()->praseLocalizedString("UNKNOWN_KEY"), "UNKNOWN_KEY");
    EXPECT_EQ(data()->praseLocalizedString(""), "");

    Localization::sharedManager()->setCurrentLanguage("fr");
    ASSERT_EQ(Localization::sharedManager()->getCurrentLanguage(), "fr");
    EXPECT_EQ(data()->praseLocalizedString("RA"), "Ra sun god") << "cached until cleared";
    EXPECT_EQ(data()->praseLocalizedString("LATE"), "tard") << "an empty result was not kept";

    data()->clearCachedLocalizationDict();
    EXPECT_EQ(data()->praseLocalizedString("RA"), "Ra soleil dieu");
}

// What reaches the preloader, recorded by a preloader registered in its place.
class RecordingPreloader : public QfPreloadManager {
  public:
    static std::vector<std::vector<std::string>> calls;
    static std::vector<std::string> groups;
    void addFilesToPreloadQueue(QfVector* files, const char* key) override {
        std::vector<std::string> names;
        for (size_t i = 0; i < files->size(); ++i) {
            EXPECT_NE(dynamic_cast<QfValue*>(files->at(i)), nullptr);
            names.push_back(QfVectorKit::getString(files, static_cast<int>(i)));
        }
        calls.push_back(names);
        groups.push_back(key ? key : "(null)");
    }
};
std::vector<std::vector<std::string>> RecordingPreloader::calls;
std::vector<std::string> RecordingPreloader::groups;

class PreloadDataTest : public GameDataTest {
  protected:
    void SetUp() override {
        GameDataTest::SetUp();
        RecordingPreloader::calls.clear();
        RecordingPreloader::groups.clear();
        AutoClassManager::sharedManager()->registerAutoClass(
            "QfPreloadManager", []() -> engine::Ref* { return qfCreateInstance<RecordingPreloader>(); });
    }
};

// Key objects, then objects, then obstacles (each dictionary in its own order), then the "hiddenObject"
// group of "Preload.plist", in one call under the group "hiddenObject". Records without a file add
// nothing; a file named twice is listed twice.
TEST_F(PreloadDataTest, SceneImagesReachThePreloader) {
    data()->getChapterDataWithChapterID("ch0");
    TbGameStateManager::preloadHiddenObjectAssets("s0a");
    ASSERT_EQ(RecordingPreloader::calls.size(), 1u);
    EXPECT_EQ(RecordingPreloader::groups[0], "hiddenObject");
    const std::vector<std::string>& files = RecordingPreloader::calls[0];
    ASSERT_EQ(files.size(), 7u);
    EXPECT_THAT(std::vector<std::string>(files.begin(), files.begin() + 3),
                testing::UnorderedElementsAre("key1.png", "key2.png", "key3.png"));
    EXPECT_THAT(std::vector<std::string>(files.begin() + 3, files.begin() + 5),
                testing::UnorderedElementsAre("obj1.png", "key1.png"));
    EXPECT_EQ(files[5], "rock.png");
    EXPECT_EQ(files[6], "ui_hidden.png");
}

// Nothing is queued for an unknown scene, nor for a scene that names no files while the preload list
// has no "hiddenObject" group; the group alone is queued for a scene without files.
TEST_F(PreloadDataTest, NothingToPreload) {
    data()->getChapterDataWithChapterID("ch0");
    TbGameStateManager::preloadHiddenObjectAssets("nope");
    EXPECT_TRUE(RecordingPreloader::calls.empty());
    TbGameStateManager::preloadHiddenObjectAssets("s0b");
    ASSERT_EQ(RecordingPreloader::calls.size(), 1u);
    EXPECT_EQ(RecordingPreloader::calls[0], std::vector<std::string>{"ui_hidden.png"});

    writeAsset("Preload.plist", plist("<key>title</key><array><string>a.png</string></array>"));
    PlistManager::sharedManager()->removeAllPlist();
    TbGameStateManager::preloadHiddenObjectAssets("s0b");
    EXPECT_EQ(RecordingPreloader::calls.size(), 1u);
}

// The list walk on its own: dictionaries and arrays of records only.
TEST(PreloadList, TakesTheFileNamesOfRecords) {
    engine::AutoreleasePool pool;
    auto record = [](const char* file) {
        QfMap* map = QfMap::create();
        if (file) map->insert("fileName", QfValue::create(file));
        return map;
    };
    QfVector* array = QfVector::create();
    array->pushBack(record("a.png"));
    array->pushBack(QfValue::create("b.png"));  // not a record
    array->pushBack(record(nullptr));
    array->pushBack(record(""));
    array->pushBack(record("a.png"));

    QfVector* list = QfVector::create();
    addImgFilesToPreloadList(list, array);
    addImgFilesToPreloadList(list, QfValue::create("c.png"));
    addImgFilesToPreloadList(list, nullptr);
    addImgFilesToPreloadList(nullptr, array);
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ(QfVectorKit::getString(list, 0), "a.png");
    EXPECT_EQ(QfVectorKit::getString(list, 1), "a.png");
}
