// QfSprite's ways to be made (files, atlases, frames, base64) and its resolution-independent sizes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/sprite_frame.h"
#include "engine/sprite_frame_cache.h"
#include "engine/texture2d.h"
#include "engine/texture_cache.h"
#include "foundation/QfTextureCache.h"
#include "toolkit/nodes/QfSprite.h"
#include "toolkit/qf_sprite_support.h"

using engine::Rect;
using engine::Size;
using engine::Vec2;

namespace {

// Encodes three bytes at a time into four digits, then cuts the text into lines of lineLength
// characters that end in CRLF, the last one too. The bytes A B C D give QUJDRA== and a line break.
// lineLength must be above zero, or the wrapping loop would not advance.
std::string base64(const std::vector<unsigned char>& bytes, size_t lineLength) {
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        // Packs up to three bytes into 24 bits, the first one highest. Bytes past the end count as
        // zero, and the digits that would hold nothing but those zeros become '=' below.
        const unsigned int n = (bytes[i] << 16) | (i + 1 < bytes.size() ? bytes[i + 1] << 8 : 0) |
                               (i + 2 < bytes.size() ? bytes[i + 2] : 0);
        out += digits[(n >> 18) & 63];
        out += digits[(n >> 12) & 63];
        out += i + 1 < bytes.size() ? digits[(n >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? digits[n & 63] : '=';
    }
    std::string wrapped;
    // substr stops at the end of the text, so a lineLength longer than the text gives one line.
    for (size_t i = 0; i < out.size(); i += lineLength) wrapped += out.substr(i, lineLength) + "\r\n";
    return wrapped;
}

class QfSpriteTest : public qftest::QfSpriteFixture {};

}  // namespace

TEST_F(QfSpriteTest, ResolutionVariantsShowAtTheSamePointSize) {
    struct Case {
        const char* file;
        Size points;
    };
    // The same 200 x 100 pixels each time, so the points depend on the name alone: no suffix keeps
    // the size, -hd halves it and -xd quarters it. In the last case -hd belongs to the directory,
    // not the file name, and does not scale.
    for (const Case& c : {Case{"hero.png", {200, 100}}, Case{"hero-hd.png", {100, 50}},
                          Case{"hero-xd.png", {50, 25}}, Case{"ui-hd/hero.png", {200, 100}}}) {
        SCOPED_TRACE(c.file);
        QfSprite* sprite = QfSprite::create(resource(c.file, qftest::rgbaPng(200, 100)));
        ASSERT_NE(sprite, nullptr);
        EXPECT_EQ(sprite->getContentSize(), c.points);
        // The quad has to shrink with the content size, or the sprite would be drawn larger than
        // it measures.
        EXPECT_EQ(sprite->getQuad().tr.position, Vec2(c.points.width, c.points.height));
        EXPECT_FLOAT_EQ(sprite->getQuad().tr.texCoords.u, 1.0f);  // still the whole image
        // The texture rectangle stays in pixels, also for the scaled names.
        EXPECT_EQ(sprite->getTextureRect(), Rect(0, 0, 200, 100));
    }
    // Uses the file written by the loop's second case. The rectangle is given in pixels: 100 x 50
    // of them make 50 x 25 points, and the right edge lies at u = 100 / 200.
    QfSprite* half = QfSprite::create("hero-hd.png", Rect(0, 0, 100, 50));
    ASSERT_NE(half, nullptr);
    EXPECT_EQ(half->getContentSize(), Size(50, 25));
    EXPECT_FLOAT_EQ(half->getQuad().br.texCoords.u, 0.5f);
    EXPECT_EQ(QfSprite::create("nothing.png"), nullptr);
}

TEST_F(QfSpriteTest, FramesOfAnHdSheetAreHalvedWithTheirOffsets) {
    resource("sheet-hd.png", qftest::rgbaPng(128, 64));
    // A trimmed frame: 20 x 10 pixels are stored in the sheet, cut from a source image of 28 x 14.
    qftest::SheetFrame a = qftest::sheetFrame("a.png", 8, 4, 20, 10);
    a.offsetX = 4;
    a.offsetY = -2;
    a.sourceWidth = 28;
    a.sourceHeight = 14;
    const std::string plist = resource("sheet-hd.plist", qftest::spriteSheetPlist({a}, 2, "sheet-hd.png"));

    QfSprite* sprite = QfSprite::createWithSpriteFrameNameInAtlas(plist, "a.png");
    ASSERT_NE(sprite, nullptr);
    // The content size comes from the untrimmed source, 28 x 14 halved, while the drawn rectangle
    // below is the stored 20 x 10 halved.
    EXPECT_EQ(sprite->getContentSize(), Size(14, 7));
    EXPECT_EQ(sprite->getVertexRect().size, Size(10, 5));
    // Offset (2, -1) in points plus half of (14 - 10, 7 - 5).
    EXPECT_EQ(sprite->getOffsetPosition(), Vec2(4, 0));
    // Texture coordinates are not halved: the frame runs from pixel 8 to 8 + 20 = 28 of a sheet
    // 128 wide.
    EXPECT_FLOAT_EQ(sprite->getQuad().bl.texCoords.u, 8.0f / 128);
    EXPECT_FLOAT_EQ(sprite->getQuad().br.texCoords.u, 28.0f / 128);
    // The atlas itself loads, but a name it lacks gives null rather than an empty sprite.
    EXPECT_EQ(QfSprite::createWithSpriteFrameNameInAtlas(plist, "b.png"), nullptr);

    // The engine's sprite on the same frame keeps pixel sizes: the scaling is QfSprite's.
    engine::Sprite* plain = engine::Sprite::createWithSpriteFrameName("a.png");
    EXPECT_EQ(plain->getContentSize(), Size(28, 14));
    // Found by name alone because the atlas call above left its frames in the shared cache.
    EXPECT_EQ(QfSprite::createWithSpriteFrameName("a.png")->getContentSize(), Size(14, 7));
    EXPECT_EQ(QfSprite::createWithSpriteFrame(nullptr), nullptr);
}

TEST_F(QfSpriteTest, AnAtlasShowsItsFirstFrameWhenThatIsAnImageName) {
    resource("one.png", qftest::rgbaPng(16, 16));
    const std::string single = resource(
        "one.plist", qftest::spriteSheetPlist({qftest::sheetFrame("btn.png", 2, 2, 6, 4)}, 2, "one.png"));
    QfSprite* sprite = QfSprite::createWithAtlas(single);
    ASSERT_NE(sprite, nullptr);
    // Neither the sheet nor the plist has a suffix, so 6 x 4 pixels are 6 x 4 points.
    EXPECT_EQ(sprite->getContentSize(), Size(6, 4));
    EXPECT_TRUE(
        sprite->isFrameDisplayed(engine::SpriteFrameCache::getInstance()->getSpriteFrameByName("btn.png")));

    // The image is the valid one from above, so the refusal comes from the frame name, which has
    // no file extension.
    const std::string unnamed = resource(
        "two.plist", qftest::spriteSheetPlist({qftest::sheetFrame("btn", 0, 0, 4, 4)}, 2, "one.png"));
    EXPECT_EQ(QfSprite::createWithAtlas(unnamed), nullptr);
    // An atlas without frames has no first frame to show.
    const std::string empty = resource("three.plist", qftest::spriteSheetPlist({}, 2, "one.png"));
    EXPECT_EQ(QfSprite::createWithAtlas(empty), nullptr);
    EXPECT_EQ(QfSprite::createWithAtlas("missing.plist"), nullptr);
}

TEST_F(QfSpriteTest, Base64ImagesGetATextureOfTheirOwn) {
    const std::vector<unsigned char> png = qftest::rgbaPng(6, 4);
    engine::TextureCache* cache = engine::Director::getInstance()->getTextureCache();
    // Counted before any sprite is made. The same count after the loop shows that the decoded
    // textures did not enter the cache.
    const size_t cached = cache->getTextureCount();
    // Lengths 16 and 76 break the text into several lines, and 100000 leaves one line with a
    // closing line break. The decoder has to skip the breaks wherever they fall.
    for (size_t line : {size_t{16}, size_t{76}, size_t{100000}}) {
        SCOPED_TRACE(line);
        QfSprite* sprite = QfSprite::createWithBase64(base64(png, line).c_str());
        ASSERT_NE(sprite, nullptr);
        EXPECT_EQ(sprite->getContentSize(), Size(6, 4));
        // Fatal on failure, since the next checks dereference the texture.
        ASSERT_NE(dynamic_cast<QfTexture2D*>(sprite->getTexture()), nullptr);
        EXPECT_FALSE(sprite->getTexture()->isAntialiased());
        EXPECT_EQ(sprite->getTexture()->getReferenceCount(), 1u);  // the sprite's only
    }
    EXPECT_EQ(cache->getTextureCount(), cached);

    // Well-formed base64, QUJDRA==, whose four bytes are no image: decoding succeeds and image
    // loading has to fail.
    const std::string notAnImage = base64({'A', 'B', 'C', 'D'}, 100);
    // In order: no text, empty text, white space alone, a character outside the alphabet, a digit
    // after padding, a lone digit that cannot fill a byte, padding after a complete group, and
    // valid text that is no image. The cast gives the list one element type, which a bare nullptr
    // would break.
    for (const char* bad : {static_cast<const char*>(nullptr), "", "  \n", "iVBO*w0K", "QQ=A", "Q",
                            "QUJD===", notAnImage.c_str()}) {
        SCOPED_TRACE(bad ? bad : "null");
        EXPECT_EQ(QfSprite::createWithBase64(bad), nullptr);
    }
}

TEST_F(QfSpriteTest, AFrameNameWinsOverAFileName) {
    resource("sheet.png", qftest::rgbaPng(32, 32));
    resource("icon.png", qftest::rgbaPng(10, 12));
    // The frame must be in the cache before the sprite asks for it. It measures 8 x 8 and the file
    // of the same name 10 x 12, so the size tells which one was used.
    engine::SpriteFrameCache::getInstance()->addSpriteFramesWithFile(
        resource("sheet.plist",
                 qftest::spriteSheetPlist({qftest::sheetFrame("icon.png", 4, 4, 8, 8)}, 2, "sheet.png")));
    QfSprite* sprite = QfSprite::create(resource("plain.png", qftest::rgbaPng(3, 3)));

    sprite->setTextureWithFileOrFrame("icon.png");  // the frame, not the file of that name
    EXPECT_EQ(sprite->getContentSize(), Size(8, 8));
    EXPECT_EQ(sprite->getTextureRect(), Rect(4, 4, 8, 8));
    // An empty name leaves the sprite as it was.
    sprite->setTextureWithFileOrFrame("");
    EXPECT_EQ(sprite->getContentSize(), Size(8, 8));

    sprite->setTextureWithFile("icon.png");  // the file route
    EXPECT_EQ(sprite->getContentSize(), Size(10, 12));
    // The rectangle must go back to the whole image. With the frame's (4, 4, 8, 8) left in place,
    // part of the new texture would be cut off.
    EXPECT_EQ(sprite->getTextureRect(), Rect(0, 0, 10, 12));
    // No frame has this name, so the call falls back to the file.
    sprite->setTextureWithFileOrFrame("plain.png");
    EXPECT_EQ(sprite->getContentSize(), Size(3, 3));
    // A null name also changes nothing: the size stays that of plain.png.
    sprite->setTextureWithFile(static_cast<const char*>(nullptr));
    EXPECT_EQ(sprite->getContentSize(), Size(3, 3));
}
