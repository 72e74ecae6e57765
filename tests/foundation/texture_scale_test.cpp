/*
 * Writes small PNG files into a temporary folder, loads them through the director's texture cache
 * and checks the scale factor each texture takes from its name. The last path component decides
 * it: a stem with -hd gives 2, one with -xd gives 4 and a plain one gives 1, and
 * resizeWithAutoScale divides a size by that factor. The fixture fetches the cache before each
 * test, and load() leads from a path to the texture under test. The later tests also check the
 * cache itself: one texture per resolved file, the record kept by VolatileTextureMgr, and no entry
 * for input that fails to load.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/autorelease_pool.h"
#include "engine/director.h"
#include "engine/file_utils.h"
#include "engine/image.h"
#include "foundation/QfDirector.h"
#include "foundation/QfTextureCache.h"
#include "support/image_fixtures.h"
#include "support/shared_state.h"

namespace {

// The 4 by 2 pixels take four bytes each, 32 in total. The tests look at names and not at pixels,
// so one image serves them all.
std::vector<unsigned char> png() {
    return qftest::encodePng(4, 2, std::vector<unsigned char>(4 * 2 * 4, 200), 4);
}

class TextureScaleTest : public qftest::SharedStateTest {
  protected:
    void SetUp() override {
        SharedStateTest::SetUp();
        // A failed ASSERT here keeps the test body from running, so the tests use cache without
        // checking it again.
        cache = dynamic_cast<QfTextureCache*>(QfDirector::getInstance()->getTextureCache());
        ASSERT_NE(cache, nullptr);
    }
    // A failed load and a texture of another class both come back as nullptr, because dynamic_cast
    // passes null through. Tests therefore assert the result before they use it.
    QfTexture2D* load(const std::string& path) { return dynamic_cast<QfTexture2D*>(cache->addImage(path)); }

    qftest::TempDir dir;
    QfTextureCache* cache = nullptr;
};

}  // namespace

// When both suffixes are present -xd wins, in either order. The match is case-sensitive, and a
// stem that is just "hd" without the dash does not count.
TEST_F(TextureScaleTest, TheFileNameNamesTheResolutionVariant) {
    // Folders never count: "ui-hd/" holding normal images must not halve them.
    const std::vector<std::pair<const char*, float>> cases = {
        {"plain/button.png", 1},       {"plain/button-hd.png", 2},    {"plain/button-xd.png", 4},
        {"plain/button-xd-hd.png", 4}, {"plain/button-hd-xd.png", 4}, {"ui-hd/button.png", 1},
        {"ui-xd/button-hd.png", 2},    {"ui-hd/sub/button.png", 1},   {"plain/button-HD.png", 1},
        {"plain/hd.png", 1},
    };
    for (const auto& [relative, factor] : cases) {
        SCOPED_TRACE(relative);
        QfTexture2D* texture = load(dir.write(relative, png()));
        ASSERT_NE(texture, nullptr);
        EXPECT_FLOAT_EQ(texture->getTextureScaleFactor(), factor);
        // For "plain/button-hd.png" the factor is 2, so 100 by 40 becomes 50 by 20.
        EXPECT_EQ(texture->resizeWithAutoScale(engine::Size(100, 40)),
                  engine::Size(100 / factor, 40 / factor));
    }
}

TEST_F(TextureScaleTest, OnlyTheResolvedFileNameCounts) {
    dir.write("images-hd/icon.png", png());
    dir.write("images-hd/badge-hd.png", png());
    engine::FileUtils* files = engine::FileUtils::getInstance();
    files->addSearchPath(dir.path());
    // The search adds the folder "images-hd" to the path, so the resolved path holds "-hd"
    // although the requested name does not. The factor must stay 1 for icon.png.
    files->setSearchResolutionsOrder({"images-hd"});
    QfTexture2D* texture = load("icon.png");
    ASSERT_NE(texture, nullptr);
    EXPECT_FLOAT_EQ(texture->getTextureScaleFactor(), 1.0f);
    EXPECT_EQ(cache->getTextureFilePath(texture), dir.path() + "/images-hd/icon.png");
    EXPECT_EQ(cache->getLastNinePatchParsePath(), "icon.png");  // the path as given
    // The full path leads to the same file as "icon.png", so the cache must return the texture it
    // already has.
    EXPECT_EQ(load(dir.path() + "/images-hd/icon.png"), texture);

    QfTexture2D* badge = load("badge-hd.png");
    ASSERT_NE(badge, nullptr);
    EXPECT_FLOAT_EQ(badge->getTextureScaleFactor(), 2.0f);
}

TEST_F(TextureScaleTest, SamePathTwiceIsOneTextureAndBadFilesChangeNothing) {
    const std::string path = dir.write("a-hd.png", png());
    QfTexture2D* first = load(path);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(load(path), first);
    // Two loads leave a count of 1: addImage gives its caller no reference, so a caller that wants
    // to keep the texture must retain it.
    EXPECT_EQ(first->getReferenceCount(), 1u);
    const engine::VolatileTextureMgr::Record* record = engine::VolatileTextureMgr::find(first);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->path, path);

    // The first eight bytes are the PNG signature, so a check of the signature alone would accept
    // this file; it fails only once the rest is decoded.
    const std::string garbage =
        dir.write("broken-xd.png", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 1, 2});
    EXPECT_EQ(cache->addImage(garbage), nullptr);
    EXPECT_EQ(cache->addImage(dir.path() + "/missing.png"), nullptr);
    EXPECT_EQ(cache->addImage(""), nullptr);
    EXPECT_EQ(cache->getTextureCount(), 1u);
    EXPECT_EQ(cache->getTextureForKey(garbage), nullptr);
}

TEST_F(TextureScaleTest, ImagesAreTaggedByTheirKey) {
    std::vector<unsigned char> bytes = png();
    engine::Image* image = new engine::Image();
    // The pool takes over the reference from new, so an ASSERT that returns early does not leak
    // the image.
    image->autorelease();
    ASSERT_TRUE(image->initWithImageData(bytes.data(), bytes.size()));

    auto* texture = dynamic_cast<QfTexture2D*>(cache->addImage(image, "capture-xd"));
    ASSERT_NE(texture, nullptr);
    EXPECT_FLOAT_EQ(texture->getTextureScaleFactor(), 4.0f);
    EXPECT_EQ(cache->addImage(image, "capture-xd"), texture);
    const engine::VolatileTextureMgr::Record* record = engine::VolatileTextureMgr::find(texture);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->kind, engine::VolatileTextureMgr::Kind::IMAGE);
    EXPECT_EQ(record->image, image);
    EXPECT_EQ(cache->addImage(nullptr, "k"), nullptr);

    // A texture re-tagged follows the new path, by its last component; a null one is ignored.
    cache->autoScaleTexture(texture, "plain");
    EXPECT_FLOAT_EQ(texture->getTextureScaleFactor(), 1.0f);
    cache->autoScaleTexture(texture, "captures-xd/shot");
    EXPECT_FLOAT_EQ(texture->getTextureScaleFactor(), 1.0f);
    cache->autoScaleTexture(texture, "captures/shot-hd");
    EXPECT_FLOAT_EQ(texture->getTextureScaleFactor(), 2.0f);
    cache->autoScaleTexture(nullptr, "x-hd");
}
