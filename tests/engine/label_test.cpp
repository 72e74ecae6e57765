// Labels measured for real: TrueType text against FreeType's own metrics (the DejaVu Sans fixture), the
// hand-written bitmap font tests/fixtures/fonts/tiny.fnt, character maps and system fonts.
#include "engine/label.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "engine/autorelease_pool.h"
#include "engine/director.h"
#include "engine/file_utils.h"
#include "engine/font_atlas.h"
#include "engine/font_fnt.h"
#include "engine/font_freetype.h"
#include "engine/font_layout.h"
#include "engine/font_system.h"
#include "engine/ref_ptr.h"
#include "engine/renderer.h"
#include "engine/scene.h"
#include "engine/texture2d.h"
#include "engine/texture_cache.h"
#include "support/image_fixtures.h"
#include "support/shared_state.h"

namespace fs = std::filesystem;
using engine::Label;
using engine::Size;
using engine::TextHAlignment;
using engine::TextVAlignment;
using engine::Vec2;

namespace {

std::string fixture(const std::string& name) {
    return (fs::path(__FILE__).parent_path() / ".." / "fixtures" / "fonts" / name)
        .lexically_normal()
        .string();
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<unsigned char> bytes(const std::string& text) {
    return std::vector<unsigned char>(text.begin(), text.end());
}

std::vector<unsigned char> png(int width, int height) {
    return qftest::encodePng(width, height, std::vector<unsigned char>(width * height * 4, 255), 4);
}

// FreeType asked directly, the way text is measured: hinted metrics, the kerning table, the size's line
// height.
class FreeTypeReference {
  public:
    FreeTypeReference(const std::string& path, float size) {
        EXPECT_EQ(FT_Init_FreeType(&_library), 0);
        EXPECT_EQ(FT_New_Face(_library, path.c_str(), 0, &_face), 0);
        FT_Set_Char_Size(_face, 0, static_cast<FT_F26Dot6>(std::lround(size * 64)), 72, 72);
    }
    ~FreeTypeReference() {
        FT_Done_Face(_face);
        FT_Done_FreeType(_library);
    }
    float advance(char c) {
        FT_Load_Glyph(_face, FT_Get_Char_Index(_face, static_cast<FT_ULong>(c)), FT_LOAD_DEFAULT);
        return static_cast<float>(_face->glyph->advance.x) / 64.0f;
    }
    float kerning(char a, char b) {
        FT_Vector delta{0, 0};
        FT_Get_Kerning(_face, FT_Get_Char_Index(_face, static_cast<FT_ULong>(a)),
                       FT_Get_Char_Index(_face, static_cast<FT_ULong>(b)), FT_KERNING_DEFAULT, &delta);
        return static_cast<float>(delta.x) / 64.0f;
    }
    // Pen after the last letter.
    float width(const std::string& text) {
        float pen = 0;
        for (size_t i = 0; i < text.size(); ++i) {
            if (i > 0) pen += kerning(text[i - 1], text[i]);
            pen += advance(text[i]);
        }
        return pen;
    }
    float lineHeight() const { return static_cast<float>(_face->size->metrics.height) / 64.0f; }

  private:
    FT_Library _library = nullptr;
    FT_Face _face = nullptr;
};

class LabelTest : public qftest::SharedStateTest {
  protected:
    // tiny.fnt and its page image in the temporary folder, under the given names.
    std::string installTinyFont(const std::string& fntName = "tiny.fnt",
                                const std::string& pageName = "tiny.png") {
        std::string text = readFile(fixture("tiny.fnt"));
        const std::string page = "file=\"tiny.png\"";
        text.replace(text.find(page), page.size(), "file=\"" + pageName + "\"");
        dir.write(pageName, png(64, 32));
        return dir.write(fntName, bytes(text));
    }
    Label* tinyLabel(const std::string& text) {
        Label* label = Label::createWithBMFont(installTinyFont(), text);
        EXPECT_NE(label, nullptr);
        return label;
    }
    std::vector<std::string> lineTexts(Label* label) {
        std::vector<std::string> texts;
        for (const Label::LabelLine& line : label->getLines()) texts.push_back(line.text);
        return texts;
    }

    qftest::TempDir dir;
};

}  // namespace

TEST_F(LabelTest, TrueTypeSizesAreFreeTypesOwnMetrics) {
    const std::string font = fixture("DejaVuSans.ttf");
    for (float size : {12.0f, 24.0f, 31.0f}) {
        FreeTypeReference reference(font, size);
        for (const std::string text : {"Hello", "AVATAR", "Wa To", "i"}) {
            SCOPED_TRACE(text + " at " + std::to_string(size));
            Label* label = Label::createWithTTF(text, font, size);
            ASSERT_NE(label, nullptr);
            EXPECT_EQ(label->getLabelType(), Label::LabelType::TTF);
            EXPECT_FLOAT_EQ(label->getContentSize().width, reference.width(text));
            EXPECT_FLOAT_EQ(label->getContentSize().height, reference.lineHeight());
            EXPECT_FLOAT_EQ(label->getRenderingFontSize(), size);
        }
    }
    // The kerning table is read: "AV" is narrower than its two advances.
    FreeTypeReference reference(font, 24);
    ASSERT_LT(reference.kerning('A', 'V'), 0.0f);
    Label* pair = Label::createWithTTF("AV", font, 24);
    EXPECT_FLOAT_EQ(pair->getContentSize().width,
                    reference.advance('A') + reference.advance('V') + reference.kerning('A', 'V'));

    // Lines: the widest line by lines x line height plus the spacing between them; a trailing space
    // takes no width.
    Label* lines = Label::createWithTTF("Hello \nWorld wide", font, 24);
    lines->setLineSpacing(3);
    EXPECT_FLOAT_EQ(lines->getContentSize().width, reference.width("World wide"));
    EXPECT_FLOAT_EQ(lines->getContentSize().height, 2 * reference.lineHeight() + 3);
    ASSERT_EQ(lines->getStringNumLines(), 2);
    EXPECT_FLOAT_EQ(lines->getLines()[0].width, reference.width("Hello"));

    // Missing files and non-fonts are refused.
    EXPECT_EQ(Label::createWithTTF("x", dir.path() + "/missing.ttf", 12), nullptr);
    EXPECT_EQ(Label::createWithTTF("x", dir.write("fake.ttf", bytes("not a font")), 12), nullptr);
}

TEST_F(LabelTest, WrappingBreaksAtSpacesThenBetweenLetters) {
    Label* label = tinyLabel("AB AB ABAB");
    // "AB AB" is 45 wide; the box of 46 holds it, the third word goes down.
    label->setDimensions(46, 0);
    EXPECT_EQ(lineTexts(label), (std::vector<std::string>{"AB AB", "ABAB"}));
    EXPECT_FLOAT_EQ(label->getContentSize().width, 46);
    EXPECT_FLOAT_EQ(label->getContentSize().height, 40);

    struct Case {
        const char* text;
        float width;
        bool breakWithoutSpace;
        std::vector<std::string> lines;
    } cases[] = {
        {"AB AB ABAB", 45, false, {"AB AB", "ABAB"}},  // exactly full
        {"AB AB ABAB", 44, false, {"AB", "AB", "ABAB"}},
        {"ABABAB", 25, false, {"AB", "AB", "AB"}},  // a word wider than the line
        {"AB   AB", 25, false, {"AB", "AB"}},       // the spaces at the break go
        {"AB\n\nA", 100, false, {"AB", "", "A"}},   // newlines always break
        {"AB ABAB", 35, true, {"AB A", "BAB"}},     // anywhere
        {"日本日本", 40, false, {"日本", "日本"}},  // CJK letters break between themselves
        {"AB日本", 32, false, {"AB", "日本"}},      // and next to other letters
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        label->setString(c.text);
        label->setLineBreakWithoutSpace(c.breakWithoutSpace);
        label->setDimensions(c.width, 0);
        EXPECT_EQ(lineTexts(label), c.lines);
        for (const Label::LabelLine& line : label->getLines()) EXPECT_LE(line.width, c.width);
    }

    // Without wrapping the box cuts nothing; a maximum line width wraps a label without a box.
    label->setLineBreakWithoutSpace(false);
    label->setString("AB AB ABAB");
    label->enableWrap(false);
    label->setDimensions(20, 0);
    EXPECT_EQ(label->getStringNumLines(), 1);
    label->enableWrap(true);
    label->setDimensions(0, 0);
    label->setMaxLineWidth(50);
    EXPECT_EQ(lineTexts(label), (std::vector<std::string>{"AB AB", "ABAB"}));
    EXPECT_FLOAT_EQ(label->getContentSize().width, 45);  // the text's own width, not the maximum
}

TEST_F(LabelTest, AlignmentPlacesLinesInTheBox) {
    Label* label = tinyLabel("AB\nABAB");
    label->setDimensions(100, 60);
    struct Case {
        TextHAlignment h;
        TextVAlignment v;
        float firstX, secondX, firstY;
    } cases[] = {
        {TextHAlignment::LEFT, TextVAlignment::TOP, 0, 0, 40},
        {TextHAlignment::CENTER, TextVAlignment::CENTER, 40, 30, 30},
        {TextHAlignment::RIGHT, TextVAlignment::BOTTOM, 80, 60, 20},
    };
    for (const Case& c : cases) {
        label->setAlignment(c.h, c.v);
        const auto& lines = label->getLines();
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0].origin, Vec2(c.firstX, c.firstY));
        EXPECT_EQ(lines[1].origin, Vec2(c.secondX, c.firstY - 20));
    }
    EXPECT_EQ(label->getContentSize(), Size(100, 60));
    // Labels anchor at their middle.
    EXPECT_EQ(label->getAnchorPoint(), Vec2::ANCHOR_MIDDLE);
}

TEST_F(LabelTest, OverflowModes) {
    Label* label = tinyLabel("ABAB");  // 40 x 20

    // SHRINK: the largest factor that fits; the base size stays and comes back when the text fits.
    label->setOverflow(Label::Overflow::SHRINK);
    label->setDimensions(30, 20);
    EXPECT_NEAR(label->getRenderingFontSize(), 16 * 0.75f, 1e-3);
    EXPECT_NEAR(label->getLines()[0].width, 30, 1e-3);
    EXPECT_LE(label->getLines()[0].width, 30 + 1e-3);
    EXPECT_EQ(label->getContentSize(), Size(30, 20));
    label->setString("AB");
    EXPECT_FLOAT_EQ(label->getRenderingFontSize(), 16);

    // With wrapping a word is not broken while shrinking would keep it whole: "ABAB ABAB" in 30 x 40
    // needs both words at 30 wide on two lines of 20: factor 0.75.
    label->setString("ABAB ABAB");
    label->setDimensions(30, 40);
    EXPECT_NEAR(label->getRenderingFontSize(), 12, 1e-3);
    EXPECT_EQ(lineTexts(label), (std::vector<std::string>{"ABAB", "ABAB"}));

    // CLAMP: lines below the box are not shown.
    label->setOverflow(Label::Overflow::CLAMP);
    label->setString("AB\nAB\nAB");
    label->setDimensions(100, 45);
    ASSERT_EQ(label->getStringNumLines(), 3);
    EXPECT_TRUE(label->getLines()[1].visible);
    EXPECT_FALSE(label->getLines()[2].visible);

    // RESIZE_HEIGHT: wraps at the box width, the height follows the text.
    label->setOverflow(Label::Overflow::RESIZE_HEIGHT);
    label->setString("AB AB AB");
    label->setDimensions(25, 10);
    EXPECT_EQ(label->getContentSize(), Size(25, 60));
}

TEST_F(LabelTest, BitmapFontFromItsFntFile) {
    const std::string path = installTinyFont();
    Label* label = Label::createWithBMFont(path, "AV");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->getLabelType(), Label::LabelType::BMFONT);
    EXPECT_EQ(label->getContentSize(), Size(18, 20));  // kerning -2
    EXPECT_FLOAT_EQ(label->getBMFontSize(), 16);

    auto* font = dynamic_cast<engine::FontFNT*>(label->getFontAtlas()->getFont());
    ASSERT_NE(font, nullptr);
    EXPECT_FLOAT_EQ(font->getOriginalFontSize(), 16);
    EXPECT_FLOAT_EQ(font->getBase(), 16);
    EXPECT_EQ(font->getCharDefs().size(), 6u);
    EXPECT_EQ(font->getKerningCount(), 1u);
    EXPECT_EQ(font->getCharDefs().at(U'B').rect, engine::Rect(11, 0, 9, 14));
    // The page came through the director's texture cache.
    engine::TextureCache* cache = engine::Director::getInstance()->getTextureCache();
    engine::Texture2D* page = label->getFontAtlas()->getTexture(0);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(cache->getTextureForKey(dir.path() + "/tiny.png"), page);
    EXPECT_EQ(page->getPixelsWide(), 64);

    // The bitmap-font size scales the letters; letters the font lacks take no room.
    label->setBMFontSize(32);
    label->setString("A?B");
    EXPECT_EQ(label->getContentSize(), Size(40, 40));
    // A second label shares the atlas.
    Label* other = Label::createWithBMFont(path, "B");
    EXPECT_EQ(other->getFontAtlas(), label->getFontAtlas());

    // Broken fonts: no page image, no letters, no file.
    dir.write("nopage.fnt",
              bytes("common lineHeight=20\npage id=0 file=\"gone.png\"\nchar id=65 xadvance=5\n"));
    dir.write("noletters.fnt", bytes("common lineHeight=20\npage id=0 file=\"tiny.png\"\n"));
    EXPECT_EQ(Label::createWithBMFont(dir.path() + "/nopage.fnt", "A"), nullptr);
    EXPECT_EQ(Label::createWithBMFont(dir.path() + "/noletters.fnt", "A"), nullptr);
    EXPECT_EQ(Label::createWithBMFont(dir.path() + "/missing.fnt", "A"), nullptr);
}

TEST_F(LabelTest, CharacterMapsHaveFixedCells) {
    const std::string image = dir.write("digits.png", png(80, 12));  // ten cells of 8 x 12 from '0'
    Label* label = Label::createWithCharMap(image, 8, 12, '0');
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->getLabelType(), Label::LabelType::CHARMAP);
    label->setString("2024");
    EXPECT_EQ(label->getContentSize(), Size(32, 12));
    label->setString("12:5");  // ':' is past the last cell
    EXPECT_EQ(label->getContentSize(), Size(24, 12));

    dir.write(
        "digits.plist",
        bytes("<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
              "<key>version</key><integer>1</integer><key>textureFilename</key><string>digits.png</string>"
              "<key>itemWidth</key><integer>8</integer><key>itemHeight</key><integer>12</integer>"
              "<key>firstChar</key><integer>48</integer></dict></plist>"));
    Label* fromList = Label::createWithCharMap(dir.path() + "/digits.plist");
    ASSERT_NE(fromList, nullptr);
    fromList->setString("99");
    EXPECT_EQ(fromList->getContentSize(), Size(16, 12));
    EXPECT_FLOAT_EQ(fromList->getRenderingFontSize(), 12);
    EXPECT_EQ(Label::createWithCharMap(dir.path() + "/none.plist"), nullptr);
    EXPECT_EQ(Label::createWithCharMap(image, 0, 12, '0'), nullptr);
}

TEST_F(LabelTest, SystemFontsRenderATextureOfTheMeasuredSize) {
    engine::SystemFont::setFontFolders({fixture("")});
    FreeTypeReference reference(fixture("DejaVuSans.ttf"), 20);
    const Size expected(std::ceil(reference.width("Hello")), std::ceil(reference.lineHeight()));

    Label* label = Label::createWithSystemFont("Hello", "DejaVuSans", 20);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->getLabelType(), Label::LabelType::STRING_TEXTURE);
    EXPECT_EQ(label->getContentSize(), expected);
    ASSERT_NE(label->getTextTexture(), nullptr);
    EXPECT_EQ(label->getTextTexture()->getContentSizeInPixels(), expected);
    ASSERT_NE(label->getTextSprite(), nullptr);
    EXPECT_EQ(label->getTextSprite()->getContentSize(), expected);
    EXPECT_EQ(label->getTextSprite()->getAnchorPoint(), Vec2::ZERO);

    // Names that match no file fall back to the fallback font; without one nothing renders.
    engine::SystemFont::setFallbackFontFile(fixture("DejaVuSans.ttf"));
    Label* fallback = Label::createWithSystemFont("Hello", "Helvetica", 20);
    EXPECT_EQ(fallback->getContentSize(), expected);
    engine::SystemFont::setFallbackFontFile(dir.path() + "/none.ttf");
    Label* nothing = Label::createWithSystemFont("Hello", "Helvetica", 20, Size(50, 30));
    EXPECT_EQ(nothing->getTextSprite(), nullptr);
    EXPECT_EQ(nothing->getContentSize(), Size(50, 30));

    // A box is the bitmap's size; text wraps inside it.
    label->setDimensions(80, 70);
    EXPECT_EQ(label->getContentSize(), Size(80, 70));
    EXPECT_EQ(label->getTextTexture()->getContentSizeInPixels(), Size(80, 70));
    label->setString("Hello Hello");
    EXPECT_EQ(label->getStringNumLines(), 2);

    // A shadow in the text's own look shares the texture; another colour renders a second time.
    label->enableShadow(engine::Color4B::WHITE, Size(2, -2));
    label->getContentSize();
    ASSERT_NE(label->getShadowSprite(), nullptr);
    EXPECT_EQ(label->getShadowTexture(), label->getTextTexture());
    EXPECT_EQ(label->getShadowSprite()->getPosition(), Vec2(2, -2));
    label->enableShadow(engine::Color4B(0, 0, 0, 128), Size(3, -3));
    label->getContentSize();
    ASSERT_NE(label->getShadowTexture(), nullptr);
    EXPECT_NE(label->getShadowTexture(), label->getTextTexture());
    EXPECT_EQ(label->getShadowSprite()->getDisplayedOpacity(), 128);
}

// A label whose text keeps changing (a clock) keeps its font loaded, measures each text afresh, and
// follows a change of the font settings.
TEST_F(LabelTest, SystemFontTextChangesKeepTheFontAndFollowItsSettings) {
    engine::SystemFont::setFontFolders({fixture("")});
    engine::SystemFont::setFallbackFontFile(fixture("DejaVuSans.ttf"));
    FreeTypeReference reference(fixture("DejaVuSans.ttf"), 28);
    const size_t cachedBefore = engine::FontAtlasCache::getCachedAtlasCount();
    {
        engine::AutoreleasePool pool;
        engine::RefPtr<Label> clock(Label::createWithSystemFont("0:9", "Arial", 28));
        pool.clear();
        for (const char* text : {"0:9", "0:10", "1:00", "10:00", "7", "0:59"}) {
            clock->setString(text);
            EXPECT_EQ(clock->getContentSize().width, std::ceil(reference.width(text))) << text;
            EXPECT_EQ(lineTexts(clock.get()), std::vector<std::string>{text});
            EXPECT_EQ(engine::FontAtlasCache::getCachedAtlasCount(), cachedBefore + 1) << text;
        }
        clock->setString("");
        clock->getContentSize();
        EXPECT_EQ(clock->getTextSprite(), nullptr);
        clock->setString("1:01");
        clock->getContentSize();
        EXPECT_NE(clock->getTextSprite(), nullptr);

        // Without a font to fall back on, the next text renders nothing, as for a new label.
        engine::SystemFont::setFallbackFontFile(dir.path() + "/none.ttf");
        clock->setString("1:02");
        clock->getContentSize();
        EXPECT_EQ(clock->getTextSprite(), nullptr);
        engine::SystemFont::setFallbackFontFile(fixture("DejaVuSans.ttf"));
        clock->setString("1:03");
        EXPECT_EQ(clock->getContentSize().width, std::ceil(reference.width("1:03")));
    }
    EXPECT_EQ(engine::FontAtlasCache::getCachedAtlasCount(), cachedBefore);  // the font goes with the label
}

// A clock's next second has the bitmap size of the last one: it is rendered into the same texture, shown
// by the same sprite. A texture someone else holds is left as it is, and another size gets its own.
TEST_F(LabelTest, SystemFontTextOfTheSameSizeRendersIntoTheSameTexture) {
    engine::SystemFont::setFontFolders({fixture("")});
    engine::SystemFont::setFallbackFontFile(fixture("DejaVuSans.ttf"));
    engine::AutoreleasePool pool;
    engine::RefPtr<Label> clock(Label::createWithSystemFont("1:00", "Arial", 28));
    clock->enableShadow(engine::Color4B::WHITE, Size(2, -2));
    clock->getContentSize();
    pool.clear();
    engine::Texture2D* const texture = clock->getTextTexture();
    engine::Sprite* const sprite = clock->getTextSprite();
    ASSERT_NE(texture, nullptr);
    const Size size = texture->getContentSizeInPixels();
    unsigned name = texture->getName();

    for (const char* text : {"1:01", "2:34", "5:55"}) {
        SCOPED_TRACE(text);
        clock->setString(text);
        EXPECT_EQ(clock->getContentSize(), size);
        pool.clear();  // the frame's end: the last shadow sprite goes
        EXPECT_EQ(clock->getTextTexture(), texture);
        EXPECT_EQ(clock->getTextSprite(), sprite);
        EXPECT_NE(texture->getName(), name);  // the bitmap was uploaded again
        name = texture->getName();
        EXPECT_EQ(texture->getContentSizeInPixels(), size);
        EXPECT_EQ(sprite->getContentSize(), size);
        EXPECT_EQ(lineTexts(clock.get()), std::vector<std::string>{text});
        EXPECT_EQ(clock->getShadowTexture(), texture);
    }

    // Held elsewhere: the next text gets a new texture and the held one keeps its bitmap.
    const engine::RefPtr<engine::Texture2D> held(texture);
    clock->setString("6:07");
    clock->getContentSize();
    EXPECT_NE(clock->getTextTexture(), texture);
    EXPECT_EQ(texture->getName(), name);
    EXPECT_EQ(clock->getTextTexture()->getContentSizeInPixels(), size);
    EXPECT_EQ(lineTexts(clock.get()), std::vector<std::string>{"6:07"});

    pool.clear();
    engine::Texture2D* const unshared = clock->getTextTexture();
    clock->setString("10:00");
    EXPECT_GT(clock->getContentSize().width, size.width);
    EXPECT_NE(clock->getTextTexture(), unshared);
    EXPECT_EQ(clock->getTextTexture()->getContentSizeInPixels(), clock->getContentSize());
    EXPECT_EQ(lineTexts(clock.get()), std::vector<std::string>{"10:00"});
}

// Laying out into a layout used before gives what a fresh layout gives, whatever it held.
TEST_F(LabelTest, TextLaidOutAgainInPlaceMatchesAFreshLayout) {
    engine::FontAtlas* atlas =
        engine::FontAtlasCache::getFontAtlasTTF(engine::TTFConfig(fixture("DejaVuSans.ttf"), 20));
    ASSERT_NE(atlas, nullptr);
    engine::TextLayoutOptions wrapped;
    wrapped.lineHeight = 23;
    wrapped.lineSpacing = 2;
    wrapped.maxLineWidth = 60;
    const engine::TextLayoutOptions single;
    struct Case {
        const char* text;
        const engine::TextLayoutOptions& options;
    };
    const Case cases[] = {{"one two three\nfour\n\nfive six", wrapped},
                          {"ab", single},
                          {"", wrapped},
                          {"unbreakablewordhere", wrapped},
                          {"a\nb", single},
                          {"x", wrapped}};
    engine::TextLayout reused;
    std::u32string letters = U"a longer text than any that follows it";
    for (const Case& c : cases) {
        engine::utf8ToUtf32(c.text, letters);
        EXPECT_EQ(letters, engine::utf8ToUtf32(c.text));
        engine::layoutText(letters, *atlas, c.options, reused);
        const engine::TextLayout fresh = engine::layoutText(letters, *atlas, c.options);
        ASSERT_EQ(reused.lines.size(), fresh.lines.size()) << c.text;
        for (size_t i = 0; i < fresh.lines.size(); ++i) {
            EXPECT_EQ(reused.lines[i].text, fresh.lines[i].text) << c.text;
            EXPECT_EQ(reused.lines[i].width, fresh.lines[i].width) << c.text;
        }
        EXPECT_EQ(reused.width, fresh.width) << c.text;
        EXPECT_EQ(reused.height, fresh.height) << c.text;
        EXPECT_EQ(reused.wordBroken, fresh.wordBroken) << c.text;
    }
    // Malformed bytes still become U+FFFD in a buffer that held text.
    engine::utf8ToUtf32("a\xff", letters);
    EXPECT_EQ(letters, std::u32string(U"a\uFFFD"));
    engine::FontAtlasCache::releaseFontAtlas(atlas);
}

TEST_F(LabelTest, DrawsAreRecordedAtTheLabelsGlobalZ) {
    engine::SystemFont::setFontFolders({fixture("")});
    engine::Director* director = engine::Director::getInstance();
    engine::Scene* scene = engine::Scene::create();
    director->runWithScene(scene);
    Label* bitmap = tinyLabel("AB");
    Label* system = Label::createWithSystemFont("Hi", "DejaVuSans", 12);
    Label* empty = tinyLabel("   ");
    system->enableShadow();
    system->setGlobalZOrder(5);
    scene->addChild(bitmap);
    scene->addChild(system);
    scene->addChild(empty);
    director->runFrame(1.0f / 60);

    std::vector<const engine::Node*> drawn = director->getRenderer()->getDrawnNodes();
    ASSERT_EQ(drawn.size(), 3u);
    EXPECT_EQ(drawn[0], bitmap);
    EXPECT_EQ(drawn[1], system->getShadowSprite());
    EXPECT_EQ(drawn[2], system->getTextSprite());
    EXPECT_FLOAT_EQ(director->getRenderer()->getDraws()[2].globalZOrder, 5);
}

TEST_F(LabelTest, EffectsAreKeptAndDecorationsMeasured) {
    Label* label = Label::createWithTTF("AB", fixture("DejaVuSans.ttf"), 24);
    const float width = label->getContentSize().width;
    label->enableOutline(engine::Color4B(255, 0, 0, 255), 2);
    EXPECT_EQ(label->getLabelEffectType(), Label::LabelEffect::OUTLINE);
    EXPECT_EQ(label->getTTFConfig().outlineSize, 2);
    EXPECT_FLOAT_EQ(label->getOutlineSize(), 2);
    EXPECT_FLOAT_EQ(label->getContentSize().width, width);  // an outline changes no measurement
    label->enableShadow(engine::Color4B(0, 0, 0, 255), Size(1, -1), 3);
    EXPECT_TRUE(label->isShadowEnabled());
    EXPECT_FLOAT_EQ(label->getShadowBlurRadius(), 3);

    label->enableUnderline();
    label->enableStrikethrough();
    const float lineHeight = label->getLineHeight();
    const auto& decorations = label->getDecorationLines();
    ASSERT_EQ(decorations.size(), 2u);
    EXPECT_FLOAT_EQ(decorations[0].lineWidth, lineHeight / 6);
    EXPECT_FLOAT_EQ(decorations[0].to.x - decorations[0].from.x, width);
    EXPECT_TRUE(decorations[1].strikethrough);
    EXPECT_FLOAT_EQ(decorations[1].from.y, decorations[0].from.y + lineHeight / 2);

    label->disableEffect();
    EXPECT_EQ(label->getLabelEffectType(), Label::LabelEffect::NORMAL);
    EXPECT_EQ(label->getTTFConfig().outlineSize, 0);
    EXPECT_FALSE(label->isShadowEnabled());
    EXPECT_TRUE(label->getDecorationLines().empty());

    label->setTextColor(engine::Color4B(10, 20, 30, 40));
    EXPECT_EQ(label->getTextColor(), engine::Color4B(10, 20, 30, 40));
}

// Every number of a ".fnt" file is a whole number. A line holding anything else (infinity, NaN, a
// fraction, a code point or page out of range) is ignored with a log line; the rest of the font loads.
// These once went through a float-to-int cast: "char id=inf" was undefined and put a letter at whatever
// code the cast gave, and a bad page number refused the whole font.
TEST_F(LabelTest, BitmapFontLinesWithBadNumbersAreIgnored) {
    const std::string base =
        "info size=16\n"
        "common lineHeight=20 base=16\n"
        "page id=0 file=\"tiny.png\"\n"
        "char id=65 x=0 y=0 width=10 height=14 xoffset=0 yoffset=2 xadvance=10 page=0\n"
        "char id=86 x=21 y=0 width=10 height=14 xoffset=0 yoffset=2 xadvance=10 page=0\n"
        "kerning first=65 second=86 amount=-2\n";
    const struct {
        const char* line;
        const char* field;  // named in the log line
    } cases[] = {
        {"char id=inf x=0 y=0 width=4 height=4 xadvance=4 page=0", "id=inf"},
        {"char id=nan x=0 y=0 width=4 height=4 xadvance=4 page=0", "id=nan"},
        {"char id=1e10 x=0 y=0 width=4 height=4 xadvance=4 page=0", "id=1e10"},
        {"char id=1114112 x=0 y=0 width=4 height=4 xadvance=4 page=0", "id=1114112"},  // past U+10FFFF
        {"char id=65.5 x=0 y=0 width=4 height=4 xadvance=4 page=0", "id=65.5"},        // would replace 'A'
        {"char x=0 y=0 width=4 height=4 xadvance=4 page=0", "id=(missing)"},
        {"char id=66 x=0 y=0 width=4 height=4 xadvance=4 page=inf", "page=inf"},
        {"char id=66 x=0 y=0 width=4 height=4 xadvance=4 page=-1", "page=-1"},
        {"char id=66 x=nan y=0 width=4 height=4 xadvance=4 page=0", "x=nan"},
        {"char id=66 x=0 y=0 width=-4 height=4 xadvance=4 page=0", "width=-4"},
        {"char id=66 x=0 y=0 width=4 height=4 xadvance=1e30 page=0", "xadvance=1e30"},
        {"page id=inf file=\"other.png\"", "id=inf"},
        {"page id=-3 file=\"other.png\"", "id=-3"},
        {"kerning first=inf second=86 amount=-5", "first=inf"},
        {"kerning first=65 second=4294967382 amount=-5", "second=4294967382"},
        {"kerning first=65 second=86 amount=nan", "amount=nan"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const std::string path = dir.write("bad.fnt", bytes(base + c.line + "\n"));
        engine::FileUtils::getInstance()->purgeCachedEntries();
        testing::internal::CaptureStderr();
        engine::FontFNT* font = engine::FontFNT::create(path);
        const std::string log = testing::internal::GetCapturedStderr();
        ASSERT_NE(font, nullptr);
        EXPECT_EQ(font->getCharDefs().size(), 2u);
        EXPECT_FLOAT_EQ(font->getCharDefs().at(U'A').xAdvance, 10);
        EXPECT_EQ(font->getPages().size(), 1u);
        EXPECT_EQ(font->getKerningCount(), 1u);
        EXPECT_FLOAT_EQ(font->getKerning(U'A', U'V'), -2);
        EXPECT_NE(log.find("bad.fnt:7: "), std::string::npos) << log;
        EXPECT_NE(log.find(c.field), std::string::npos) << log;
    }

    // A bad "common" line is ignored like any other, and a font without one is refused.
    dir.write("nocommon.fnt", bytes("common lineHeight=nan base=16\npage id=0 file=\"tiny.png\"\n"
                                    "char id=65 xadvance=5\n"));
    testing::internal::CaptureStderr();
    EXPECT_EQ(engine::FontFNT::create(dir.path() + "/nocommon.fnt"), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("lineHeight=nan"), std::string::npos);
}

// A font definition is anybody's input: its shadow blur and stroke width reach whole pixels without an
// out-of-range float-to-int cast (1e30 once gave INT_MIN, so no blur and no outline), and a NaN opacity
// reaches its byte as 0.
TEST_F(LabelTest, FontDefinitionsWithHugeOrNaNSizesStayInRange) {
    engine::SystemFont::setFontFolders({fixture("")});
    Label* label = Label::createWithSystemFont("Hi", "DejaVuSans", 20);
    ASSERT_NE(label, nullptr);
    engine::FontDefinition definition = label->getFontDefinition();
    definition.shadow.shadowEnabled = true;
    definition.shadow.shadowBlur = 1e30f;
    definition.shadow.shadowOpacity = std::nanf("");
    definition.stroke.strokeEnabled = true;
    definition.stroke.strokeSize = 1e30f;
    label->setFontDefinition(definition);
    EXPECT_FLOAT_EQ(label->getShadowBlurRadius(), static_cast<float>(std::numeric_limits<int>::max()));
    EXPECT_EQ(label->getShadowColor().a, 0.0f);
    EXPECT_EQ(label->getLabelEffectType(), Label::LabelEffect::OUTLINE);
    EXPECT_EQ(label->getOutlineSize(), static_cast<float>(std::numeric_limits<int>::max()));

    definition.shadow.shadowBlur = std::nanf("");
    definition.stroke.strokeSize = 2.6f;
    label->setFontDefinition(definition);
    EXPECT_EQ(label->getShadowBlurRadius(), 0.0f);
    EXPECT_EQ(label->getOutlineSize(), 3.0f);  // rounded, as before
}
