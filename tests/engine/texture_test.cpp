/*
 * Checks how decoded images become textures and how the director's texture cache keys, shares and
 * drops them. The tests build PNG bytes in memory, then either decode them into autoreleased
 * images or write them to a temporary directory and load them by path. VolatileTextureMgr is
 * checked alongside the cache, since it holds the record from which a cached texture can be
 * reloaded. Reference counts are compared as exact numbers, so one more retain in the cache or the
 * record shows up here.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/autorelease_pool.h"
#include "engine/director.h"
#include "engine/file_utils.h"
#include "engine/image.h"
#include "engine/texture2d.h"
#include "engine/texture_cache.h"
#include "support/image_fixtures.h"
#include "support/shared_state.h"

using namespace engine;

namespace {

// Each channel byte is 128, and the buffer is exactly w * h * channels long: 4 x 2 with 4 channels
// gives 32 bytes.
std::vector<unsigned char> png(int w, int h, int channels) {
    return qftest::encodePng(w, h, std::vector<unsigned char>(static_cast<size_t>(w * h * channels), 128),
                             channels);
}

// The image joins the pool before it is decoded, so a failed decode can return null and leave the
// object to the pool.
Image* decoded(const std::vector<unsigned char>& bytes) {
    Image* image = new Image();
    image->autorelease();
    return image->initWithImageData(bytes.data(), bytes.size()) ? image : nullptr;
}

// An image object with nothing loaded into it, a separate case from a null pointer.
Image* emptyImage() {
    Image* image = new Image();
    image->autorelease();
    return image;
}

class TextureTest : public qftest::SharedStateTest {
  protected:
    qftest::TempDir dir;
};

}  // namespace

TEST_F(TextureTest, TextureTakesTheImagesPixelSizeFormatAndAlphaMode) {
    Texture2D rgba, rgb;
    ASSERT_TRUE(rgba.initWithImage(decoded(png(4, 2, 4))));
    ASSERT_TRUE(rgb.initWithImage(decoded(png(3, 5, 3))));
    EXPECT_EQ(rgba.getPixelsWide(), 4);
    EXPECT_EQ(rgba.getPixelsHigh(), 2);
    EXPECT_EQ(rgba.getPixelFormat(), Texture2D::PixelFormat::RGBA8888);
    EXPECT_TRUE(rgba.hasPremultipliedAlpha());
    EXPECT_EQ(rgb.getPixelFormat(), Texture2D::PixelFormat::RGB888);
    EXPECT_FALSE(rgb.hasPremultipliedAlpha());
    EXPECT_NE(rgba.getName(), 0u);
    EXPECT_NE(rgba.getName(), rgb.getName());

    EXPECT_EQ(rgba.getContentSize(), Size(4, 2));
    // Content size follows the scale factor at the time of the call: 4 x 2 pixels at factor 2 read
    // as 2 x 1, while the size in pixels stays the same.
    Director::getInstance()->setContentScaleFactor(2.0f);
    EXPECT_EQ(rgba.getContentSize(), Size(2, 1));
    EXPECT_EQ(rgba.getContentSizeInPixels(), Size(4, 2));

    Texture2D empty;
    EXPECT_FALSE(empty.initWithImage(nullptr));
    EXPECT_FALSE(empty.initWithImage(emptyImage()));
    EXPECT_EQ(empty.getName(), 0u);
    // Two RGBA8888 pixels take 8 bytes but a 2 x 2 texture needs 16, so the data is too short and
    // is refused.
    const unsigned char twoPixels[8] = {};
    EXPECT_FALSE(empty.initWithData(twoPixels, sizeof twoPixels, Texture2D::PixelFormat::RGBA8888, 2, 2));
}

TEST_F(TextureTest, CacheLoadsEachFileOnceUnderItsFullPath) {
    dir.write("ui/button.png", png(2, 2, 4));
    // The search path is what lets the relative name resolve to the file in the temporary
    // directory.
    FileUtils::getInstance()->addSearchPath(dir.path());
    TextureCache* cache = Director::getInstance()->getTextureCache();
    ASSERT_NE(cache, nullptr);

    Texture2D* byName = cache->addImage("ui/button.png");
    ASSERT_NE(byName, nullptr);
    const std::string full = dir.path() + "/ui/button.png";
    // Asking by full path must hit the entry made by relative name; a second load would return
    // another pointer and raise the count.
    EXPECT_EQ(cache->addImage(full), byName);
    EXPECT_EQ(cache->getTextureCount(), 1u);
    EXPECT_EQ(cache->getTextureFilePath(byName), full);
    EXPECT_EQ(cache->getTextureForKey(full), byName);
    EXPECT_EQ(cache->getTextureForKey("ui/button.png"), byName);
    EXPECT_EQ(byName->getReferenceCount(), 1u);  // the cache's own

    // Reload record by file; the nine-patch hook sees the path as given.
    const VolatileTextureMgr::Record* record = VolatileTextureMgr::find(byName);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->kind, VolatileTextureMgr::Kind::IMAGE_FILE);
    EXPECT_EQ(record->path, full);
    EXPECT_EQ(cache->getNinePatchParseCount(), 1u);
    EXPECT_EQ(cache->getLastNinePatchParsePath(), "ui/button.png");

    // Records may exist for other textures, so the test compares the count before and after, not a
    // fixed number.
    size_t records = VolatileTextureMgr::size();
    cache->removeTextureForKey("ui/button.png");
    EXPECT_EQ(cache->getTextureCount(), 0u);
    EXPECT_EQ(VolatileTextureMgr::size(), records - 1);  // the destroyed texture dropped its record
}

TEST_F(TextureTest, WhatDoesNotLoadLeavesTheCacheAlone) {
    TextureCache* cache = Director::getInstance()->getTextureCache();
    // One good entry goes in first, so a steady count of 1 shows that a failed load neither adds
    // an entry nor evicts one.
    ASSERT_NE(cache->addImage(dir.write("ok.png", png(1, 1, 3))), nullptr);
    // Covers unreadable content, a file of zero bytes, a missing full path, a missing relative
    // name and an empty name.
    const std::vector<std::string> bad = {
        dir.write("garbage.png", {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'}),
        dir.write("empty.png", {}),
        dir.path() + "/missing.png",
        "no/such/resource.png",
        "",
    };
    for (const std::string& path : bad) {
        SCOPED_TRACE(path);
        EXPECT_EQ(cache->addImage(path), nullptr);
        EXPECT_EQ(cache->getTextureCount(), 1u);
        EXPECT_EQ(cache->getTextureForKey(path), nullptr);
    }
}

TEST_F(TextureTest, ImagesAreCachedUnderTheirKeyAndKeptForReloading) {
    TextureCache* cache = Director::getInstance()->getTextureCache();
    // The two images differ in size, so a width of 2 proves that the texture still has the first
    // image's pixels.
    Image* first = decoded(png(2, 1, 4));
    Image* second = decoded(png(5, 5, 4));
    Texture2D* texture = cache->addImage(first, "snapshot");
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(cache->addImage(second, "snapshot"), texture);  // the key wins; the new image is recorded
    EXPECT_EQ(texture->getPixelsWide(), 2);
    const VolatileTextureMgr::Record* record = VolatileTextureMgr::find(texture);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->kind, VolatileTextureMgr::Kind::IMAGE);
    EXPECT_EQ(record->image, second);
    EXPECT_EQ(second->getReferenceCount(), 2u);  // the pool's and the record's
    // The record now holds the second image, which leaves the first with the pool's reference
    // alone.
    EXPECT_EQ(first->getReferenceCount(), 1u);

    // A null image, an empty key and an image without data are each refused, and the count stays
    // at 1.
    EXPECT_EQ(cache->addImage(nullptr, "other"), nullptr);
    EXPECT_EQ(cache->addImage(first, ""), nullptr);
    EXPECT_EQ(cache->addImage(emptyImage(), "never"), nullptr);
    EXPECT_EQ(cache->getTextureCount(), 1u);

    // Removing the texture drops its record, and with it the record's reference to the second
    // image: 2 becomes 1.
    cache->removeTexture(texture);
    EXPECT_EQ(VolatileTextureMgr::find(texture), nullptr);
    EXPECT_EQ(second->getReferenceCount(), 1u);
}

TEST_F(TextureTest, UnusedTexturesGoAndPurgingEmptiesTheCache) {
    Director* director = Director::getInstance();
    TextureCache* cache = director->getTextureCache();
    Texture2D* kept = cache->addImage(dir.write("a.png", png(1, 1, 4)));
    Texture2D* unused = cache->addImage(dir.write("b.png", png(1, 1, 4)));
    ASSERT_TRUE(kept && unused);
    // This second reference is what marks the texture as used; b.png has just the cache's own and
    // is removed.
    kept->retain();
    cache->removeUnusedTextures();
    EXPECT_EQ(cache->getTextureCount(), 1u);
    EXPECT_EQ(cache->getTextureForKey(dir.path() + "/a.png"), kept);

    // Purging drops textures in use as well, but gives up the cache's reference alone, so the
    // pointer stays valid until the release below.
    director->purgeCachedData();
    EXPECT_EQ(cache->getTextureCount(), 0u);
    EXPECT_EQ(kept->getReferenceCount(), 1u);  // still alive with its user
    kept->release();
}
