// QfLabel over the game's file lookup: fonts are package assets (a temporary asset folder with the
// DejaVu Sans fixture and tiny.fnt), textures come from the game's texture cache, languages from the
// localisation fixtures with a real profile store.
#include "toolkit/nodes/QfLabel.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/autorelease_pool.h"
#include "engine/director.h"
#include "engine/file_utils.h"
#include "engine/font_atlas.h"
#include "engine/font_system.h"
#include "engine/scene.h"
#include "foundation/Localization.h"
#include "foundation/PlistManager.h"
#include "foundation/QfAFile.h"
#include "foundation/QfDirector.h"
#include "foundation/QfFileUtils.h"
#include "foundation/QfNotificationCenter.h"
#include "foundation/QfTextureCache.h"
#include "framework/QfProfileManager.h"
#include "ndk/asset_manager.h"
#include "net/PackageManager.h"
#include "support/image_fixtures.h"
#include "support/jvm.h"
#include "support/shared_state.h"
#include "toolkit/nodes/QfSprite.h"

namespace fs = std::filesystem;
using engine::Label;
using engine::Size;
using LabelType = QfLabel::LabelType;

namespace {

// Both names are relative to the asset root. SetUp joins them to assets() when it installs the
// files, and the tests pass the same strings to the label.
const char* const kFont = "fonts/DejaVuSans.ttf";
const char* const kTiny = "fonts/tiny.fnt";
const char* const kTinyHd = "fonts/tiny-hd.fnt";  // found for kTiny at texture scale 2

// Built from the path this source was compiled under, so the source tree has to be in place at run
// time.
fs::path fixtures() {
    return (fs::path(__FILE__).parent_path() / ".." / "fixtures").lexically_normal();
}

// A path that cannot be opened gives an empty string, not an error; a wrong fixture name shows up
// later, where the text is used.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Width and line height of text as FreeType measures it, for system-font bitmaps.
Size freeTypeSize(const std::string& text, float size) {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    FT_Init_FreeType(&library);
    FT_New_Face(library, (fixtures() / "fonts" / "DejaVuSans.ttf").c_str(), 0, &face);
    // FreeType takes the size in 1/64 points, and at 72 dpi a point is a pixel: size 20 is passed
    // as 1280 and means 20 pixels per em.
    FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(std::lround(size * 64)), 72, 72);
    float pen = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // One byte is taken as one character code, so this measures ASCII text only.
        const FT_UInt glyph = FT_Get_Char_Index(face, static_cast<FT_ULong>(text[i]));
        // The first glyph has no left neighbour to kern against.
        if (i > 0) {
            FT_Vector delta{0, 0};
            FT_Get_Kerning(face, FT_Get_Char_Index(face, static_cast<FT_ULong>(text[i - 1])), glyph,
                           FT_KERNING_DEFAULT, &delta);
            pen += static_cast<float>(delta.x) / 64;
        }
        // Default loading hints the glyph, which rounds its advance to whole pixels. That is why
        // text at 40 pixels need not be exactly twice as wide as at 20.
        FT_Load_Glyph(face, glyph, FT_LOAD_DEFAULT);
        pen += static_cast<float>(face->glyph->advance.x) / 64;
    }
    // The height is the font's line height at this size, whatever the text. It is copied out
    // before the face is released.
    const Size result(pen, static_cast<float>(face->size->metrics.height) / 64);
    // The face belongs to the library, so it goes first.
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    return result;
}

// Gives each test an asset folder of its own, with one TrueType font and two bitmap fonts
// installed, and a scene that is made when the first frame is asked for.
class QfLabelTest : public qftest::SharedStateTest {
  protected:
    void SetUp() override {
        SharedStateTest::SetUp();
        // Process id and test name together keep tests that run at the same time out of each
        // other's files.
        _root =
            fs::path(testing::TempDir()) / ("qf_label_" + std::to_string(::getpid()) + "_" +
                                            testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an interrupted run may have left; copy_file below fails when its target
        // already exists.
        fs::remove_all(_root);
        fs::create_directories(assets() / "fonts");
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without
        // its asset folder.
        ASSERT_TRUE(ndk::AssetManager::setRoot(assets().string()));
        ASSERT_NE(QfDirector::getInstance(), nullptr);
        ASSERT_NE(QfFileUtils::getInstance(), nullptr);

        fs::copy_file(fixtures() / "fonts" / "DejaVuSans.ttf", assets() / kFont);
        // The two installed fonts differ only in file name and page name, so a test can tell from
        // the resolved path which one the lookup picked.
        installTiny(kTiny, "tiny.png");
        installTiny(kTinyHd, "tiny-hd.png");
        // System fonts are the fixture whatever their name.
        engine::SystemFont::setFontFolders({});
        // This is the file freeTypeSize opens as well, which is what makes its measurements
        // comparable with a system-font label.
        engine::SystemFont::setFallbackFontFile((fixtures() / "fonts" / "DejaVuSans.ttf").string());
    }
    // The shared state goes down while the folder still exists; files opened below it, such as the
    // profile store, are deleted only afterwards.
    void TearDown() override {
        SharedStateTest::TearDown();
        fs::remove_all(_root);
    }

    fs::path assets() const { return _root / "assets"; }
    // Makes missing folders first. The stream is a temporary, so the file is closed and complete
    // when the call returns.
    void writeAsset(const std::string& name, const std::string& bytes) {
        fs::create_directories((assets() / name).parent_path());
        std::ofstream(assets() / name, std::ios::binary) << bytes;
    }
    // Writes the fixture font under a new name, pointing at a page image of its own. The fixture
    // has to contain the page text exactly as searched: if it does not, find gives npos and
    // replace throws.
    void installTiny(const std::string& fntName, const std::string& pageName) {
        std::string text = readFile(fixtures() / "fonts" / "tiny.fnt");
        const std::string page = "file=\"tiny.png\"";
        text.replace(text.find(page), page.size(), "file=\"" + pageName + "\"");
        writeAsset(fntName, text);
        // A plain white, opaque page of 64 x 32 pixels, 8192 bytes in all. The tests measure
        // layout, so the picture itself does not matter.
        const std::vector<unsigned char> image =
            qftest::encodePng(64, 32, std::vector<unsigned char>(64 * 32 * 4, 255), 4);
        // The font names its page without a folder, so the image is put beside it.
        writeAsset("fonts/" + pageName, std::string(image.begin(), image.end()));
    }
    // Runs a frame with the label on the running scene, so that it visits as in the game.
    void frame(QfLabel* label) {
        engine::Director* director = engine::Director::getInstance();
        if (!_scene) {
            _scene = engine::Scene::create();
            director->runWithScene(_scene);
        }
        // Skipped on later frames with the same label, which is already in the scene then.
        if (label->getParent() != _scene) _scene->addChild(label);
        director->runFrame(1.0f / 60);
    }

  private:
    // Set by SetUp; assets() is meaningless before that.
    fs::path _root;
    engine::Scene* _scene = nullptr;
};

}  // namespace

TEST_F(QfLabelTest, TheKindFollowsTheFontNamesExtension) {
    // Letter case does not count, a dot in a folder name is no extension, and an extension outside
    // the three known ones, such as .otf, falls back to a system font.
    const std::vector<std::pair<const char*, LabelType>> names = {
        {"", LabelType::STRING_TEXTURE},
        {"fonts/a.ttf", LabelType::TTF},
        {"A.TTF", LabelType::TTF},
        {"x.fnt", LabelType::BMFONT},
        {"X.FNT", LabelType::BMFONT},
        {"digits.plist", LabelType::CHARMAP},
        {"Arial", LabelType::STRING_TEXTURE},
        {"Marker Felt", LabelType::STRING_TEXTURE},
        {"dir.v2/Arial", LabelType::STRING_TEXTURE},
        {"font.otf", LabelType::STRING_TEXTURE},
    };
    for (const auto& [name, kind] : names) EXPECT_EQ(QfLabel::getLabelTypeFromFontName(name), kind) << name;

    fs::copy_file(assets() / kFont, assets() / "fonts/Upper.TTF");
    fs::copy_file(assets() / kTiny, assets() / "fonts/TINY.FNT");
    // Cells of 8 x 16 on the 64 x 32 page make 8 columns and 2 rows, 16 characters from '0' on.
    // 'A' lies past them, yet the label must still report its string unchanged.
    writeAsset("fonts/digits.plist",
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
               "<key>version</key><integer>1</integer><key>textureFilename</key><string>tiny.png</string>"
               "<key>itemWidth</key><integer>8</integer><key>itemHeight</key><integer>16</integer>"
               "<key>firstChar</key><integer>48</integer></dict></plist>");
    const std::vector<std::pair<const char*, LabelType>> fonts = {
        {kFont, LabelType::TTF},
        {"fonts/Upper.TTF", LabelType::TTF},
        {"fonts/TINY.FNT", LabelType::BMFONT},
        {"fonts/digits.plist", LabelType::CHARMAP},
        {"Arial", LabelType::STRING_TEXTURE},
    };
    for (const auto& [name, kind] : fonts) {
        SCOPED_TRACE(name);
        // The same call for each kind of font shows that box, vertical alignment and string get
        // through whichever way the label is built.
        QfLabel* label = QfLabel::createWithFontName(
            "0AB", name, 16, Size(120, 40), engine::TextHAlignment::RIGHT, engine::TextVAlignment::BOTTOM);
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->getLabelType(), kind);
        EXPECT_EQ(label->getDimensions(), Size(120, 40));
        EXPECT_EQ(label->getVerticalAlignment(), engine::TextVAlignment::BOTTOM);
        EXPECT_EQ(label->getString(), "0AB");
        // No size is checked for a character map. For the bitmap font 16 is also its own size, so
        // it passes here unscaled.
        if (kind != LabelType::CHARMAP) {
            EXPECT_FLOAT_EQ(label->getFontSize(), 16);
        }
    }
    // A bitmap font takes its horizontal alignment from its own creation.
    QfLabel* bitmap =
        QfLabel::createWithFontName("AB", kTiny, 32, Size::ZERO, engine::TextHAlignment::CENTER);
    EXPECT_EQ(bitmap->getHorizontalAlignment(), engine::TextHAlignment::CENTER);
    // Size 32 is twice the font's own 16, so "AB", 20 x 20 at its own size, doubles.
    EXPECT_EQ(bitmap->getContentSize(), Size(40, 40));

    // An empty name maps to a system font above, but creation refuses it.
    EXPECT_EQ(QfLabel::createWithFontName("x", "", 16), nullptr);
    EXPECT_EQ(QfLabel::createWithFontName("x", "fonts/missing.ttf", 16), nullptr);
    EXPECT_EQ(QfLabel::createWithFontName("x", "fonts/missing.fnt", 16), nullptr);
    // A TrueType file must be a resource: a file outside the package does not count (without the Java
    // file helper, which would answer for absolute paths).
    qftest::NoJvmScope noJvm;
    EXPECT_EQ(QfLabel::createWithTTF("x", (fixtures() / "fonts" / "DejaVuSans.ttf").string(), 16), nullptr);
    // The packaged font still loads inside the same scope, so the refusal before it comes from
    // where the file lies and not from the absent Java side.
    EXPECT_NE(QfLabel::createWithTTF(engine::TTFConfig(kFont, 16), "x"), nullptr);
}

TEST_F(QfLabelTest, SingleLineShrinksToTheBoxAndGrowsBackOnlyToTheCap) {
    QfLabel* label = QfLabel::createWithTTF("ABCD", kFont, 20);
    ASSERT_NE(label, nullptr);
    // The box is exactly as wide as four letters at size 20; the expected sizes below follow from
    // that.
    const float box = label->getContentSize().width;
    label->setDimensions(box, 0);
    label->setOverflow(Label::Overflow::SHRINK);
    label->forceSingleLine(true);
    EXPECT_TRUE(label->isForcedSingleline());
    // The cap is the font size at the moment the mode is switched on. The mode fits the text
    // itself, so the SHRINK set before it gives way to NONE.
    EXPECT_FLOAT_EQ(label->getSinglelineFontCap(), 20);
    EXPECT_EQ(label->getOverflow(), Label::Overflow::NONE);

    // Eight letters need twice the box, so the size halves: 20 * 1/2 = 10.
    label->setString("ABCDABCD");
    frame(label);
    EXPECT_NEAR(label->getFontSize(), 10, 0.5);
    // Hinted advances round to whole pixels at each size, so the fit is close rather than exact.
    EXPECT_NEAR(label->getLines()[0].width, box, box * 0.15);
    EXPECT_EQ(label->getContentSize().width, box);  // the box is back
    // Fitting must hand back the dimensions the caller set, height 0 included.
    EXPECT_EQ(label->getDimensions(), Size(box, 0));
    EXPECT_FALSE(label->isContentDirty());

    label->setString("ABCD");
    frame(label);
    // Growing back goes by measured widths, whose rounding may keep the size a little off 20.
    EXPECT_NEAR(label->getFontSize(), 20, 1);
    // One letter would fit at roughly four times the size, so here it is the cap that decides.
    label->setString("A");
    frame(label);
    EXPECT_FLOAT_EQ(label->getFontSize(), 20);  // not beyond the cap
    // Nothing to fit while the content is clean, and nothing at all once the mode is off.
    frame(label);
    EXPECT_FLOAT_EQ(label->getFontSize(), 20);
    label->forceSingleLine(false);
    // A cap of 0 means the mode is off.
    EXPECT_FLOAT_EQ(label->getSinglelineFontCap(), 0);
    // Twelve letters would call for a size near 7 if the mode were still fitting them.
    label->setString("ABCDABCDABCD");
    frame(label);
    EXPECT_FLOAT_EQ(label->getFontSize(), 20);
}

TEST_F(QfLabelTest, SingleLineWithoutABoxWidthKeepsItsFont) {
    // A box without a positive width gives nothing to fit to, even when it has a height. The
    // dimensions must come back as given, the negative one too.
    for (const Size box : {Size(0, 0), Size(0, 30), Size(-5, 0)}) {
        QfLabel* label = QfLabel::createWithTTF("A long line of text", kFont, 20, box);
        ASSERT_NE(label, nullptr);
        label->forceSingleLine(true);
        label->setString("A longer line of text than before");
        frame(label);
        EXPECT_FLOAT_EQ(label->getFontSize(), 20);
        EXPECT_GT(label->getContentSize().width, 0);
        EXPECT_EQ(label->getDimensions(), box);
    }
}

TEST_F(QfLabelTest, HighResolutionBitmapFontsShowAtPoints) {
    // The game's lookup picks the "-hd" variant of a name by the device's texture scale.
    QfFileUtils::setMaxTextureScale(2);
    QfLabel* hd = QfLabel::createWithBMFont(kTiny, "AB");
    ASSERT_NE(hd, nullptr);
    EXPECT_NE(hd->getBMFontFilePath().find("tiny-hd.fnt"), std::string::npos);
    EXPECT_EQ(hd->getBMFontFilePath()[0], 'a');  // resolved: "assets/fonts/..."
    EXPECT_FLOAT_EQ(hd->getBMFontSize(), 8);     // 16 texture pixels over the scale factor 2
    EXPECT_FLOAT_EQ(hd->getFontSize(), 16);
    // The same glyphs measure 20 x 20 texture pixels, halved by the scale factor.
    EXPECT_EQ(hd->getContentSize(), Size(10, 10));

    // Sizes read and set back agree, so fitting works in the same units.
    hd->setFontSize(hd->getFontSize());
    EXPECT_FLOAT_EQ(hd->getBMFontSize(), 8);
    hd->setFontSize(32);
    EXPECT_FLOAT_EQ(hd->getFontSize(), 32);
    EXPECT_EQ(hd->getContentSize(), Size(20, 20));
    hd->setDimensions(20, 0);
    hd->forceSingleLine(true);
    // "ABAB" is 40 wide at size 32 and the box is 20, so the size becomes 32 * 20 / 40 = 16.
    // Bitmap advances scale evenly, so the fit is exact, unlike the TrueType one.
    hd->setString("ABAB");
    frame(hd);
    EXPECT_FLOAT_EQ(hd->getFontSize(), 16);
    EXPECT_FLOAT_EQ(hd->getLines()[0].width, 20);

    QfFileUtils::setMaxTextureScale(1);
    // Lookups are remembered by name. Without the purge the name could still lead to the "-hd"
    // file after the scale has changed.
    engine::FileUtils::getInstance()->purgeCachedEntries();
    QfLabel* normal = QfLabel::createWithBMFont(kTiny, "AB");
    EXPECT_EQ(normal->getBMFontFilePath(), "assets/fonts/tiny.fnt");
    EXPECT_FLOAT_EQ(normal->getFontSize(), 16);
    EXPECT_EQ(normal->getContentSize(), Size(20, 20));
}

TEST_F(QfLabelTest, SystemFontsRenderAtTheDeviceTextureScale) {
    // Rounded up, as the bitmap has whole pixels.
    const Size points(std::ceil(freeTypeSize("Hello", 20).width),
                      std::ceil(freeTypeSize("Hello", 20).height));
    struct Case {
        float scale;
        // The texture's scale kind counts doublings: 0 for 1, 1 for 2, 2 for 4.
        uint8_t kind;
    } cases[] = {{1, 0}, {2, 1}, {4, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        QfFileUtils::setMaxTextureScale(c.scale);
        QfLabel* label = QfLabel::createWithSystemFont("Hello", "Arial", 20);
        ASSERT_NE(label, nullptr);
        const Size size = label->getContentSize();
        // The cast checks that the text is held in the game's own texture class, which is what
        // knows the scale kind.
        auto* texture = dynamic_cast<QfTexture2D*>(label->getTextTexture());
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->getScaleKind(), c.kind);
        // Rendered at scale x 20 pixels per em, shown at the point size.
        const Size rendered = freeTypeSize("Hello", 20 * c.scale);
        EXPECT_EQ(texture->getContentSizeInPixels(),
                  Size(std::ceil(rendered.width), std::ceil(rendered.height)));
        // Exact, since the label's size is the bitmap's divided by the scale. Against the size
        // measured at 20 a point of slack is needed, because hinting rounds differently at each
        // pixel size.
        EXPECT_EQ(size, texture->getContentSizeInPixels() / c.scale);
        EXPECT_NEAR(size.width, points.width, 1);
        EXPECT_NEAR(size.height, points.height, 1);
        ASSERT_NE(dynamic_cast<QfSprite*>(label->getTextSprite()), nullptr);
        EXPECT_EQ(label->getTextSprite()->getContentSize(), size);
        EXPECT_FLOAT_EQ(label->getFontSize(), 20);
    }
    // A box is scaled with the text and held to the largest texture.
    QfFileUtils::setMaxTextureScale(2);
    // 3000 points would be 6000 pixels at scale 2. The width stops at the texture limit and is
    // halved back to points, while the height, 100 pixels, is kept.
    QfLabel* boxed = QfLabel::createWithSystemFont("Hello", "Arial", 20, Size(3000, 50));
    EXPECT_EQ(boxed->getContentSize(), Size(Label::MAX_TEXTURE_SIZE / 2.0f, 50));
}

TEST_F(QfLabelTest, SwitchingFontsByName) {
    QfLabel* label = QfLabel::createWithTTF("AB", kFont, 20);
    ASSERT_NE(label, nullptr);
    // Atlas and size are kept to show that a refused name leaves the label as it was.
    engine::FontAtlas* atlas = label->getFontAtlas();
    const Size size = label->getContentSize();

    // The font in use, a missing file, an empty name: nothing changes.
    for (const char* name : {kFont, "fonts/missing.ttf", "fonts/missing.fnt", "fonts/missing.plist", ""}) {
        label->setFontName(name);
        EXPECT_EQ(label->getLabelType(), LabelType::TTF) << name;
        EXPECT_EQ(label->getFontAtlas(), atlas) << name;
        EXPECT_EQ(label->getContentSize(), size) << name;
    }

    label->setFontName(kTiny);
    EXPECT_EQ(label->getLabelType(), LabelType::BMFONT);
    EXPECT_FLOAT_EQ(label->getFontSize(), 16);  // a bitmap font's own size
    // 32 differs from the font's own 16, so if the next call loaded the font again, the size would
    // drop back and show it.
    label->setFontSize(32);
    label->setFontName(kTiny);  // the same font, as it was named: the size stays
    EXPECT_FLOAT_EQ(label->getFontSize(), 32);

    // Fonts sized by number take the size along.
    label->setFontName("Arial");
    EXPECT_EQ(label->getLabelType(), LabelType::STRING_TEXTURE);
    // System text is one rendered bitmap and has no glyph atlas.
    EXPECT_EQ(label->getFontAtlas(), nullptr);
    EXPECT_FLOAT_EQ(label->getFontSize(), 32);
    label->setFontName(kFont);
    EXPECT_EQ(label->getLabelType(), LabelType::TTF);
    EXPECT_FLOAT_EQ(label->getFontSize(), 32);
    // The line height shows that the glyphs were really made at 32 and not merely that the number
    // was stored.
    EXPECT_FLOAT_EQ(label->getContentSize().height, freeTypeSize("AB", 32).height);

    // Non-positive sizes are ignored.
    label->setFontSize(0);
    label->setFontSize(-3);
    EXPECT_FLOAT_EQ(label->getFontSize(), 32);
}

TEST_F(QfLabelTest, TheLanguageChangeRefreshesTheText) {
    for (const char* name : {"Languages.plist", "strings_en.plist", "strings_fr.plist", "strings_ja.plist"})
        fs::copy_file(fixtures() / "localization" / name, assets() / name);
    // Made here: the store makes no folder, and the writable one is made only when first asked for.
    fs::create_directories(assets().parent_path() / "saves");
    engine::FileUtils::getInstance()->setWritablePath((assets().parent_path() / "saves/").string());
    ASSERT_TRUE(
        QfProfileManager::sharedManager()->_open((assets().parent_path() / "saves" / "p.sqlite").string()));

    // Starts empty, so any text seen below came through the callback.
    QfLabel* label = QfLabel::createWithTTF("", kFont, 20);
    ASSERT_NE(label, nullptr);
    int calls = 0;
    std::vector<QfNotification*> received;
    // The counters are captured by reference, so the callback must not run after this test has
    // returned; it is muted further down.
    auto refresh = [&, label](QfNotification* notification) {
        ++calls;
        received.push_back(notification);
        label->setString(Localization::sharedManager()->localizedString("hello"));
    };
    // With true the callback also runs at once. There is no notification then, so it gets null and
    // has to cope with that.
    label->setOnLocalizationChangeFunc(refresh, true);
    EXPECT_EQ(label->getString(), "Bonjour");  // the tables' default language, at once
    EXPECT_EQ(received.back(), nullptr);
    const float french = label->getContentSize().width;

    Localization::sharedManager()->setCurrentLanguage("en");
    EXPECT_EQ(label->getString(), "Hello");
    ASSERT_NE(received.back(), nullptr);
    EXPECT_STREQ(received.back()->name, Localization::kLocalizationNotification);
    // A changed width shows that the new text was laid out, not just stored.
    EXPECT_NE(label->getContentSize().width, french);

    // One callback at a time: setting it again replaces it.
    label->setOnLocalizationChangeFunc(refresh, false);
    // Reset after the second registration, so that two callbacks left in place would count 2 for
    // the next change.
    calls = 0;
    Localization::sharedManager()->setCurrentLanguage("ja");
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(label->getString(), "こんにちは");

    label->muteLocalizationChange();
    Localization::sharedManager()->setCurrentLanguage("en");
    EXPECT_EQ(calls, 1);
    // The language is English now, but a muted label keeps the text it had.
    EXPECT_EQ(label->getString(), "こんにちは");

    // A label that is gone hears nothing.
    int goneCalls = 0;
    // Nothing but the autorelease pool holds this label, so clearing the pool destroys it. The
    // same goes for the label above, which must not be used from here on.
    QfLabel::create()->setOnLocalizationChangeFunc([&](QfNotification*) { ++goneCalls; }, false);
    pool.clear();
    // Another language than the current one, so that there is a change to announce.
    Localization::sharedManager()->setCurrentLanguage("fr");
    EXPECT_EQ(goneCalls, 0);
}
