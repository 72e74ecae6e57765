// Sprite sheets read from property lists of every format version, their textures, aliases and removal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/autorelease_pool.h"
#include "engine/director.h"
#include "engine/file_utils.h"
#include "engine/sprite.h"
#include "engine/sprite_frame.h"
#include "engine/sprite_frame_cache.h"
#include "engine/texture2d.h"
#include "engine/texture_cache.h"
#include "support/image_fixtures.h"
#include "support/shared_state.h"
#include "support/sprite_sheets.h"

using namespace engine;

namespace {

std::vector<unsigned char> png(int w, int h) {
    return qftest::encodePng(w, h, std::vector<unsigned char>(static_cast<size_t>(w * h * 4), 90), 4);
}

std::vector<unsigned char> bytes(const std::string& text) {
    return std::vector<unsigned char>(text.begin(), text.end());
}

// Sets just the name and rectangle; rotation, offset, source size and aliases keep the struct's
// defaults until a test fills them in.
qftest::SheetFrame frame(const std::string& name, float x, float y, float w, float h) {
    qftest::SheetFrame f;
    f.name = name;
    f.x = x;
    f.y = y;
    f.width = w;
    f.height = h;
    return f;
}

// Writes sheets and images into a temporary directory and loads them through the shared cache. The
// cache outlives a single load, so frames from an earlier list stay findable by name until they
// are removed or replaced.
class SpriteFrameCacheTest : public qftest::SharedStateTest {
  protected:
    void SetUp() override {
        SharedStateTest::SetUp();
        cache = SpriteFrameCache::getInstance();
    }
    // Returns the path of the written list, the key under which the cache remembers it as loaded.
    // The texture name goes into the list as given and is resolved against the list's own
    // directory.
    std::string sheet(const std::string& name, const std::vector<qftest::SheetFrame>& frames, int format,
                      const std::string& texture) {
        return dir.write(name, bytes(qftest::spriteSheetPlist(frames, format, texture)));
    }
    Texture2D* textureOf(const std::string& path) {
        return Director::getInstance()->getTextureCache()->getTextureForKey(path);
    }

    qftest::TempDir dir;
    SpriteFrameCache* cache = nullptr;
};

}  // namespace

TEST_F(SpriteFrameCacheTest, EveryFormatVersionDescribesTheSameFrame) {
    dir.write("sheets/atlas.png", png(64, 32));
    // A 10 x 6 image trimmed out of 16 x 10, with its centre shifted by (2, -1). The formats store
    // these values differently but have to yield the same frame.
    qftest::SheetFrame hero = frame("hero.png", 8, 4, 10, 6);
    hero.rotated = true;
    hero.offsetX = 2;
    hero.offsetY = -1;
    hero.sourceWidth = 16;
    hero.sourceHeight = 10;
    for (int format : {0, 1, 2, 3}) {
        SCOPED_TRACE(format);
        // The lists share one frame name. Without this, a format that failed to add its frame
        // could pass on the frame left by the previous one.
        cache->removeSpriteFrames();
        const std::string plist =
            sheet("sheets/v" + std::to_string(format) + ".plist", {hero}, format, "atlas.png");
        ASSERT_TRUE(cache->addSpriteFramesWithFile(plist));
        SpriteFrame* f = cache->getSpriteFrameByName("hero.png");
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->getTexture(), textureOf(dir.path() + "/sheets/atlas.png"));
        // The rectangle keeps the unrotated size of 10 x 6, even where the frame is stored turned.
        EXPECT_EQ(f->getRect(), Rect(8, 4, 10, 6));
        EXPECT_EQ(f->getOffset(), Vec2(2, -1));
        EXPECT_EQ(f->getOriginalSize(), Size(16, 10));
        EXPECT_EQ(f->isRotated(), format >= 2);  // formats 0 and 1 have no rotation
    }
}

TEST_F(SpriteFrameCacheTest, TheTextureIsNamedByTheMetadataOrByTheListItself) {
    dir.write("ui/buttons.png", png(32, 32));
    dir.write("ui/shared.png", png(16, 16));
    // Here the texture comes from the list's own path: buttons.plist leads to buttons.png beside
    // it.
    const std::string own = sheet("ui/buttons.plist", {frame("ok.png", 0, 0, 8, 8)}, -1, "");
    ASSERT_TRUE(cache->addSpriteFramesWithFile(own));
    EXPECT_EQ(cache->getSpriteFrameByName("ok.png")->getTexture(), textureOf(dir.path() + "/ui/buttons.png"));

    const std::string named = sheet("ui/icons.plist", {frame("star.png", 0, 0, 4, 4)}, 2, "shared.png");
    ASSERT_TRUE(cache->addSpriteFramesWithFile(named));
    EXPECT_EQ(cache->getSpriteFrameByName("star.png")->getTexture(),
              textureOf(dir.path() + "/ui/shared.png"));

    // A texture given by the caller wins over the metadata's.
    const std::string other = sheet("ui/other.plist", {frame("moon.png", 0, 0, 4, 4)}, 2, "missing.png");
    ASSERT_TRUE(cache->addSpriteFramesWithFile(other, dir.path() + "/ui/buttons.png"));
    EXPECT_EQ(cache->getSpriteFrameByName("moon.png")->getTexture(),
              textureOf(dir.path() + "/ui/buttons.png"));
}

TEST_F(SpriteFrameCacheTest, UnreadableListsAddNothing) {
    dir.write("atlas.png", png(8, 8));
    const std::vector<qftest::SheetFrame> frames = {frame("a.png", 0, 0, 4, 4)};
    // Each list here fails for one reason: format 4 is past the known 0 to 3, gone.png does not
    // exist, or the document has no frames dictionary.
    const std::string future = sheet("future.plist", frames, 4, "atlas.png");
    const std::string noTexture = sheet("orphan.plist", frames, 2, "gone.png");
    const std::string noFrames =
        dir.write("empty.plist", bytes(qftest::plistDocument("<key>x</key><string>1</string>")));
    EXPECT_FALSE(cache->addSpriteFramesWithFile(future));
    EXPECT_FALSE(cache->addSpriteFramesWithFile(noTexture));
    EXPECT_FALSE(cache->addSpriteFramesWithFile(noFrames));
    EXPECT_FALSE(cache->addSpriteFramesWithFile(dir.path() + "/nowhere.plist"));
    EXPECT_FALSE(cache->addSpriteFramesWithFile(""));
    // A failed load has to leave no trace: no frames, and no mark as loaded, so a later attempt
    // reads the file again.
    EXPECT_EQ(cache->getSpriteFrameCount(), 0u);
    EXPECT_FALSE(cache->isSpriteFramesWithFileLoaded(future));

    // A malformed entry is skipped, the rest of the sheet loads.
    const std::string broken = dir.write(
        "broken.plist", bytes(qftest::plistDocument(
                            "<key>frames</key><dict>"
                            "<key>bad.png</key><dict><key>frame</key><string>{{1,2},{3}}</string></dict>"
                            "<key>good.png</key><dict><key>frame</key><string>{{1,2},{3,4}}</string></dict>"
                            "</dict><key>metadata</key><dict><key>format</key><integer>2</integer>"
                            "<key>textureFileName</key><string>atlas.png</string></dict>")));
    EXPECT_TRUE(cache->addSpriteFramesWithFile(broken));
    // Its size {3} lacks the height, so the rectangle cannot be read.
    EXPECT_EQ(cache->getSpriteFrameByName("bad.png"), nullptr);
    ASSERT_NE(cache->getSpriteFrameByName("good.png"), nullptr);
    // Neither an offset nor a source size is given, so the frame's own size of 3 x 4 stands in as
    // the original size.
    EXPECT_EQ(cache->getSpriteFrameByName("good.png")->getOriginalSize(), Size(3, 4));
}

TEST_F(SpriteFrameCacheTest, AliasesNameTheSameFrameAndGoWithIt) {
    dir.write("atlas.png", png(16, 16));
    qftest::SheetFrame f = frame("walk_01.png", 0, 0, 8, 8);
    f.aliases = {"idle.png", "stand.png"};
    ASSERT_TRUE(cache->addSpriteFramesWithFile(sheet("anim.plist", {f}, 3, "atlas.png")));
    SpriteFrame* walk = cache->getSpriteFrameByName("walk_01.png");
    ASSERT_NE(walk, nullptr);
    // Comparing pointers shows that an alias is another name for one frame object, not a copy.
    EXPECT_EQ(cache->getSpriteFrameByName("idle.png"), walk);
    EXPECT_EQ(cache->getSpriteFrameByName("stand.png"), walk);

    // Removing by alias has to reach the real frame, which in turn takes its other aliases along;
    // otherwise stand.png would name a frame that is gone.
    cache->removeSpriteFrameByName("idle.png");
    EXPECT_EQ(cache->getSpriteFrameByName("walk_01.png"), nullptr);
    EXPECT_EQ(cache->getSpriteFrameByName("stand.png"), nullptr);
}

TEST_F(SpriteFrameCacheTest, FramesAreRemovedByTheFileThatBroughtThem) {
    dir.write("atlas.png", png(16, 16));
    const std::string first =
        sheet("first.plist", {frame("a.png", 0, 0, 4, 4), frame("b.png", 4, 0, 4, 4)}, 2, "atlas.png");
    const std::string second = sheet("second.plist", {frame("b.png", 8, 8, 2, 2)}, 2, "atlas.png");
    ASSERT_TRUE(cache->addSpriteFramesWithFile(first));
    SpriteFrame* a = cache->getSpriteFrameByName("a.png");
    ASSERT_TRUE(cache->addSpriteFramesWithFile(first));  // loaded already: nothing changes
    EXPECT_EQ(cache->getSpriteFrameByName("a.png"), a);
    ASSERT_TRUE(cache->addSpriteFramesWithFile(second));
    // The later list replaces b.png and becomes its owner: the rectangle changes from (4, 0, 4, 4)
    // to (8, 8, 2, 2).
    EXPECT_EQ(cache->getSpriteFrameByName("b.png")->getRect(), Rect(8, 8, 2, 2));

    cache->removeSpriteFramesFromFile(first);  // "b.png" is the second list's now
    EXPECT_EQ(cache->getSpriteFrameByName("a.png"), nullptr);
    ASSERT_NE(cache->getSpriteFrameByName("b.png"), nullptr);
    EXPECT_FALSE(cache->isSpriteFramesWithFileLoaded(first));
    EXPECT_TRUE(cache->isSpriteFramesWithFileLoaded(second));

    // Removing one frame of a list makes the list load again in full.
    cache->removeSpriteFrameByName("b.png");
    EXPECT_FALSE(cache->isSpriteFramesWithFileLoaded(second));
    ASSERT_TRUE(cache->addSpriteFramesWithFile(second));
    EXPECT_NE(cache->getSpriteFrameByName("b.png"), nullptr);
}

TEST_F(SpriteFrameCacheTest, UnusedFramesAndFramesOfATextureCanBeDropped) {
    dir.write("atlas.png", png(16, 16));
    ASSERT_TRUE(cache->addSpriteFramesWithFile(
        sheet("s.plist", {frame("held.png", 0, 0, 4, 4), frame("free.png", 4, 0, 4, 4)}, 2, "atlas.png")));
    Sprite* sprite = Sprite::createWithSpriteFrameName("held.png");
    ASSERT_NE(sprite, nullptr);
    EXPECT_EQ(sprite->getContentSize(), Size(4, 4));
    sprite->retain();
    // Frames and sprite still carry references from the pool. Clearing it leaves free.png held by
    // the cache alone, while held.png is also held by the sprite, which is why the sprite was
    // retained first.
    PoolManager::getInstance()->getCurrentPool()->clear();  // as after a frame
    cache->removeUnusedSpriteFrames();
    sprite->release();
    EXPECT_NE(cache->getSpriteFrameByName("held.png"), nullptr);
    EXPECT_EQ(cache->getSpriteFrameByName("free.png"), nullptr);

    Texture2D* atlas = cache->getSpriteFrameByName("held.png")->getTexture();
    // This frame came from no list, so it shows that removal by texture looks at the frames
    // themselves.
    cache->addSpriteFrame(SpriteFrame::createWithTexture(atlas, Rect(0, 0, 1, 1)), "extra.png");
    cache->removeSpriteFramesFromTexture(atlas);
    EXPECT_EQ(cache->getSpriteFrameCount(), 0u);
}
