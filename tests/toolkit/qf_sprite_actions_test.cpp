/*
 * SetDisplayFrame and DisplayAs are started and stepped by hand on sprites, and the displayed
 * frame or texture is checked after each stage. The fixture writes a small sheet image to a
 * temporary directory and caches its left half as "red", the known starting picture. One test
 * counts how often a frame is really set; the other follows a sheet being loaded at the start and
 * its frame being shown at the end. Both also run an action on a plain node, which must be
 * ignored.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/autorelease_pool.h"
#include "engine/director.h"
#include "engine/file_utils.h"
#include "engine/node.h"
#include "engine/sprite.h"
#include "engine/sprite_frame.h"
#include "engine/sprite_frame_cache.h"
#include "engine/texture2d.h"
#include "support/image_fixtures.h"
#include "support/shared_state.h"
#include "support/sprite_sheets.h"
#include "toolkit/actions/QfSpriteActions.h"

using namespace engine;

namespace {

// Every byte is 120, four per pixel; a 16 x 8 image takes 512 bytes. The tests compare frames and
// sizes, so the colour does not matter.
std::vector<unsigned char> png(int w, int h) {
    return qftest::encodePng(w, h, std::vector<unsigned char>(static_cast<size_t>(w * h * 4), 120), 4);
}

// Counts the frames it is given.
class FrameCountingSprite : public Sprite {
  public:
    static FrameCountingSprite* create() {
        FrameCountingSprite* sprite = new FrameCountingSprite();
        sprite->init();
        sprite->autorelease();
        return sprite;
    }
    // The count goes up before the base call, even if the same frame is set again, which makes a
    // needless set visible. The using declaration below keeps the base overloads reachable, which
    // this override would otherwise hide.
    void setSpriteFrame(SpriteFrame* frame) override {
        ++frames;
        Sprite::setSpriteFrame(frame);
    }
    using Sprite::setSpriteFrame;
    int frames = 0;
};

class SpriteActionsTest : public qftest::SharedStateTest {
  protected:
    void SetUp() override {
        SharedStateTest::SetUp();
        cache = SpriteFrameCache::getInstance();
        const std::string image = dir.write("sheet.png", png(16, 8));
        // This sprite serves only to load the image and hand over its texture.
        Sprite* loader = Sprite::create(image);
        texture = loader->getTexture();
        // Takes x 0 to 8 of the 16 pixel wide sheet and leaves x 8 to 16 free for "blue".
        red = SpriteFrame::createWithTexture(texture, Rect(0, 0, 8, 8));
        cache->addSpriteFrame(red, "red");
    }

    qftest::TempDir dir;
    SpriteFrameCache* cache = nullptr;
    Texture2D* texture = nullptr;
    SpriteFrame* red = nullptr;
};

}  // namespace

TEST_F(SpriteActionsTest, SetDisplayFrameShowsACachedFrameOnlyWhenItChangesSomething) {
    FrameCountingSprite* sprite = FrameCountingSprite::create();
    SetDisplayFrame* show = SetDisplayFrame::create("red");
    show->startWithTarget(sprite);
    EXPECT_TRUE(sprite->isFrameDisplayed(red));
    EXPECT_EQ(sprite->frames, 1);
    show->startWithTarget(sprite);  // already shown
    EXPECT_EQ(sprite->frames, 1);

    // An unknown name leaves the sprite's frame alone instead of clearing it.
    SetDisplayFrame::create("missing")->startWithTarget(sprite);
    EXPECT_EQ(sprite->frames, 1);
    EXPECT_TRUE(sprite->isFrameDisplayed(red));

    SetDisplayFrame::create("red")->startWithTarget(Node::create());  // not a sprite: nothing
    EXPECT_EQ(show->clone(), nullptr);
}

TEST_F(SpriteActionsTest, DisplayAsLoadsTheSheetOnStartAndShowsTheFrameAtTheEnd) {
    qftest::SheetFrame blue;
    blue.name = "blue";
    blue.x = 8;
    blue.width = 8;
    blue.height = 8;
    // The sheet is text but the writer takes bytes, so the lambda converts it. The string is named
    // first so that begin() and end() belong to the same object.
    const std::string sheet = dir.write("colours.plist", [&] {
        const std::string text = qftest::spriteSheetPlist({blue}, 0, "sheet.png");
        return std::vector<unsigned char>(text.begin(), text.end());
    }());

    Sprite* sprite = Sprite::createWithSpriteFrame(red);
    DisplayAs* display = DisplayAs::create(1, "blue", sheet);
    ASSERT_NE(display, nullptr);
    // Creating the action has not loaded the sheet; starting it does.
    EXPECT_EQ(cache->getSpriteFrameByName("blue"), nullptr);
    display->startWithTarget(sprite);
    SpriteFrame* frame = cache->getSpriteFrameByName("blue");
    ASSERT_NE(frame, nullptr);
    // At half of the 1 s duration the old frame must still show; the second half second completes
    // the action and brings the new one.
    display->step(0.5f);
    EXPECT_TRUE(sprite->isFrameDisplayed(red));
    display->step(0.5f);
    EXPECT_TRUE(sprite->isFrameDisplayed(frame));

    // Without a sheet the name is an image file, shown whole as the texture.
    const std::string image = dir.write("plain.png", png(4, 6));
    // The 4 x 6 size differs from the sheet's 16 x 8, so the check cannot pass on the old texture.
    // With a duration of 0, a step of 0 s is enough to finish.
    DisplayAs* file = DisplayAs::create(0, image);
    file->startWithTarget(sprite);
    file->step(0);
    ASSERT_NE(sprite->getTexture(), nullptr);
    EXPECT_EQ(sprite->getTexture()->getContentSizeInPixels(), Size(4, 6));

    EXPECT_EQ(DisplayAs::create(1, ""), nullptr);
    Node* plain = Node::create();
    DisplayAs* ignored = DisplayAs::create(0, image);
    ignored->startWithTarget(plain);
    ignored->step(0);  // not a sprite: nothing
}
