// Sprites on real decoded textures: sizes, quads and texture coordinates of whole, partial, trimmed and
// rotated rectangles, flips, colours, frames, and batch rendering.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/autorelease_pool.h"
#include "engine/director.h"
#include "engine/file_utils.h"
#include "engine/renderer.h"
#include "engine/scene.h"
#include "engine/sprite.h"
#include "engine/sprite_batch_node.h"
#include "engine/sprite_frame.h"
#include "engine/sprite_frame_cache.h"
#include "engine/texture2d.h"
#include "engine/texture_cache.h"
#include "support/image_fixtures.h"
#include "support/shared_state.h"

using namespace engine;

namespace {

std::vector<unsigned char> png(int w, int h) {
    return qftest::encodePng(w, h, std::vector<unsigned char>(static_cast<size_t>(w * h * 4), 200), 4);
}

void expectTex(const Tex2F& actual, float u, float v) {
    EXPECT_FLOAT_EQ(actual.u, u);
    EXPECT_FLOAT_EQ(actual.v, v);
}

class SpriteTest : public qftest::SharedStateTest {
  protected:
    std::string image(const std::string& name, int w, int h) { return dir.write(name, png(w, h)); }
    Texture2D* texture(const std::string& name, int w, int h) {
        return Director::getInstance()->getTextureCache()->addImage(image(name, w, h));
    }
    // Runs one frame with the sprite tree in a running scene; the nodes drawn.
    std::vector<const Node*> drawn(Node* content) {
        // The scene stays running after the return, so a test can change the content, run another
        // frame and look at the renderer again. The list is returned by value and keeps this
        // frame's state.
        Scene* scene = Scene::create();
        scene->addChild(content);
        Director::getInstance()->runWithScene(scene);
        Director::getInstance()->runFrame(1.0f / 60);
        return Director::getInstance()->getRenderer()->getDrawnNodes();
    }
    qftest::TempDir dir;
};

}  // namespace

TEST_F(SpriteTest, AFileOrARectangleOfItSizesTheSpriteAndItsTextureCoordinates) {
    const std::string file = image("sheet.png", 40, 20);
    Sprite* whole = Sprite::create(file);
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(whole->getContentSize(), Size(40, 20));
    EXPECT_EQ(whole->getAnchorPoint(), Vec2(0.5f, 0.5f));
    EXPECT_EQ(whole->getTextureRect(), Rect(0, 0, 40, 20));
    EXPECT_EQ(whole->getQuad().bl.position, Vec2(0, 0));
    EXPECT_EQ(whole->getQuad().tr.position, Vec2(40, 20));
    // v runs down the image while y runs up, so the bottom left corner has (0, 1) and the top
    // right (1, 0).
    expectTex(whole->getQuad().bl.texCoords, 0, 1);
    expectTex(whole->getQuad().tr.texCoords, 1, 0);

    Sprite* part = Sprite::create(file, Rect(10, 5, 20, 10));
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->getTexture(), whole->getTexture());  // one texture through the cache
    EXPECT_EQ(part->getContentSize(), Size(20, 10));
    // 10 / 40 and 5 / 20 give the top left, 30 / 40 and 15 / 20 the bottom right.
    expectTex(part->getQuad().tl.texCoords, 0.25f, 0.25f);
    expectTex(part->getQuad().br.texCoords, 0.75f, 0.75f);

    EXPECT_EQ(Sprite::create(dir.path() + "/missing.png"), nullptr);
    EXPECT_EQ(Sprite::create(std::string()), nullptr);
    EXPECT_EQ(Sprite::createWithTexture(nullptr), nullptr);
    EXPECT_EQ(Sprite::createWithSpriteFrame(nullptr), nullptr);
    EXPECT_EQ(Sprite::createWithSpriteFrameName("nothing.png"), nullptr);

    Sprite* empty = Sprite::create();
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->getTexture(), nullptr);
    EXPECT_EQ(empty->getContentSize(), Size::ZERO);
    EXPECT_EQ(empty->getSpriteFrame(), nullptr);
}

TEST_F(SpriteTest, RectanglesArePointsAndTextureCoordinatesPixels) {
    // Two pixels make a point, so the 40 x 20 pixel texture measures 20 x 10 points.
    Director::getInstance()->setContentScaleFactor(2.0f);
    Texture2D* tex = texture("big.png", 40, 20);
    ASSERT_NE(tex, nullptr);
    Sprite* whole = Sprite::createWithTexture(tex);
    EXPECT_EQ(whole->getContentSize(), Size(20, 10));
    // In pixels this is (10, 0, 20, 10): u runs from 10 / 40 to 30 / 40 and v from 0 to 10 / 20.
    Sprite* part = Sprite::createWithTexture(tex, Rect(5, 0, 10, 5));
    EXPECT_EQ(part->getContentSize(), Size(10, 5));
    expectTex(part->getQuad().tl.texCoords, 0.25f, 0.0f);
    expectTex(part->getQuad().br.texCoords, 0.75f, 0.5f);

    SpriteFrame* frame = SpriteFrame::createWithTexture(tex, Rect(1, 2, 3, 4));
    EXPECT_EQ(frame->getRectInPixels(), Rect(2, 4, 6, 8));
    frame->setOffsetInPixels(Vec2(4, -2));
    EXPECT_EQ(frame->getOffset(), Vec2(2, -1));
}

TEST_F(SpriteTest, TrimmedRotatedFramesArePlacedByTheirOffsetAndMirroredByFlips) {
    Texture2D* tex = texture("atlas.png", 64, 32);
    // A 10 x 6 image trimmed out of 16 x 10, stored turned clockwise at (8, 4).
    SpriteFrame* frame =
        SpriteFrame::createWithTexture(tex, Rect(8, 4, 10, 6), true, Vec2(2, -1), Size(16, 10));
    Sprite* sprite = Sprite::createWithSpriteFrame(frame);
    ASSERT_NE(sprite, nullptr);
    EXPECT_EQ(sprite->getContentSize(), Size(16, 10));
    EXPECT_TRUE(sprite->isTextureRectRotated());
    // The 3 and 2 are the margins that centre the trimmed image: (16 - 10) / 2 and (10 - 6) / 2.
    // The frame's offset is measured from that centred place.
    EXPECT_EQ(sprite->getOffsetPosition(), Vec2(5, 1));  // (2 + 3, -1 + 2)
    EXPECT_EQ(sprite->getQuad().bl.position, Vec2(5, 1));
    EXPECT_EQ(sprite->getQuad().tr.position, Vec2(15, 7));
    // Stored turned, the 10 x 6 image takes up 6 x 10 pixels of the atlas, from (8, 4) to (14,
    // 14). The sprite's x axis therefore runs along v and its y axis along u, as the four corners
    // below show.
    const float left = 8.0f / 64, right = 14.0f / 64, top = 4.0f / 32, bottom = 14.0f / 32;
    expectTex(sprite->getQuad().bl.texCoords, left, top);
    expectTex(sprite->getQuad().br.texCoords, left, bottom);
    expectTex(sprite->getQuad().tl.texCoords, right, top);
    expectTex(sprite->getQuad().tr.texCoords, right, bottom);

    // Going left to right means going down the texture here, so a horizontal flip swaps top and
    // bottom, not left and right. The content size stays, but the trimmed margins change sides.
    sprite->setFlippedX(true);
    EXPECT_EQ(sprite->getContentSize(), Size(16, 10));
    EXPECT_EQ(sprite->getOffsetPosition(), Vec2(1, 1));  // the offset mirrored: (-2 + 3, 1)
    expectTex(sprite->getQuad().bl.texCoords, left, bottom);
    expectTex(sprite->getQuad().br.texCoords, left, top);
    sprite->setFlippedY(true);
    EXPECT_EQ(sprite->getOffsetPosition(), Vec2(1, 3));
    expectTex(sprite->getQuad().bl.texCoords, right, bottom);

    // Unrotated, flipping swaps the horizontal coordinates.
    Sprite* plain = Sprite::createWithTexture(tex, Rect(0, 0, 16, 16));
    plain->setFlippedX(true);
    // 16 / 64 = 0.25 and 16 / 32 = 0.5; u changes ends, v stays.
    expectTex(plain->getQuad().bl.texCoords, 0.25f, 0.5f);
    expectTex(plain->getQuad().br.texCoords, 0.0f, 0.5f);
}

TEST_F(SpriteTest, TheShownFrameIsKnownAndAnotherOneReplacesItWhole) {
    Texture2D* atlas = texture("atlas.png", 64, 32);
    Texture2D* other = texture("other.png", 8, 8);
    // Trimmed, with an offset and a larger original size, so that values left over after switching
    // to the plain frame would show up in the content size of 8 x 8.
    SpriteFrame* a =
        SpriteFrame::createWithTexture(atlas, Rect(0, 0, 10, 10), false, Vec2(1, 1), Size(14, 14));
    SpriteFrame* b = SpriteFrame::createWithTexture(other, Rect(0, 0, 8, 8));
    Sprite* sprite = Sprite::createWithSpriteFrame(a);
    EXPECT_TRUE(sprite->isFrameDisplayed(a));
    EXPECT_EQ(sprite->getSpriteFrame(), a);

    sprite->setSpriteFrame(b);
    EXPECT_EQ(sprite->getTexture(), other);
    EXPECT_EQ(sprite->getContentSize(), Size(8, 8));
    EXPECT_FALSE(sprite->isFrameDisplayed(a));

    // Changed behind the frame's back: the sprite describes what it shows in a new frame.
    sprite->setTextureRect(Rect(1, 1, 4, 4));
    SpriteFrame* current = sprite->getSpriteFrame();
    ASSERT_NE(current, nullptr);
    EXPECT_NE(current, b);
    EXPECT_EQ(current->getRect(), Rect(1, 1, 4, 4));
    EXPECT_EQ(current->getTexture(), other);

    // A frame naming its texture loads it on first use.
    SpriteFrame* named = SpriteFrame::create(dir.path() + "/atlas.png", Rect(0, 0, 4, 4));
    EXPECT_EQ(named->getLoadedTexture(), nullptr);
    // The path is already in the texture cache, so the first use finds the atlas object loaded
    // above.
    EXPECT_EQ(named->getTexture(), atlas);
    sprite->setSpriteFrame(named);
    EXPECT_EQ(sprite->getTexture(), atlas);
}

TEST_F(SpriteTest, VertexColoursFollowTheDisplayedColourAndPremultipliedAlpha) {
    Sprite* sprite = Sprite::createWithTexture(texture("a.png", 4, 4));  // PNG: premultiplied
    EXPECT_TRUE(sprite->isOpacityModifyRGB());
    EXPECT_EQ(sprite->getBlendFunc(), BlendFunc::ALPHA_PREMULTIPLIED);
    sprite->setColor(Color3B(200, 100, 50));
    sprite->setOpacity(128);
    // The colour channels are scaled by opacity to whole numbers: 200 * 128 / 255 gives 100, 100
    // gives 50 and 50 gives 25. Alpha itself stays 128.
    EXPECT_EQ(sprite->getQuad().tl.color, Color4B(100, 50, 25, 128));

    sprite->setOpacityModifyRGB(false);
    EXPECT_EQ(sprite->getQuad().br.color, Color4B(200, 100, 50, 128));

    Sprite* bare = Sprite::create();
    EXPECT_EQ(bare->getBlendFunc(), BlendFunc::ALPHA_NON_PREMULTIPLIED);
}

TEST_F(SpriteTest, ASpriteDrawsItselfOnce) {
    Sprite* sprite = Sprite::create(image("a.png", 4, 4));
    Sprite* child = Sprite::create(image("b.png", 2, 2));
    sprite->addChild(child, -1);
    EXPECT_EQ(drawn(sprite), (std::vector<const Node*>{child, sprite}));
}

TEST_F(SpriteTest, ABatchNodeTakesOnlySpritesOfItsTextureAndDrawsThemAsOne) {
    Texture2D* atlas = texture("atlas.png", 64, 32);
    SpriteBatchNode* batch = SpriteBatchNode::createWithTexture(atlas, 2);
    ASSERT_NE(batch, nullptr);
    EXPECT_EQ(SpriteBatchNode::createWithTexture(nullptr), nullptr);

    batch->addChild(Node::create());
    batch->addChild(Sprite::createWithTexture(texture("other.png", 4, 4)));
    // Its own texture fits, but the plain node below it could not be drawn from the batch, so the
    // whole subtree is refused.
    Sprite* foreignInside = Sprite::createWithTexture(atlas);
    foreignInside->addChild(Node::create());
    batch->addChild(foreignInside);
    EXPECT_EQ(batch->getChildrenCount(), 0u);

    Sprite* a = Sprite::createWithTexture(atlas, Rect(0, 0, 10, 10));
    Sprite* b = Sprite::createWithTexture(atlas, Rect(10, 0, 4, 6));
    Sprite* nested = Sprite::createWithTexture(atlas, Rect(20, 0, 2, 2));
    a->setPosition(100, 50);
    a->setScale(2);
    b->setPosition(5, 5);
    batch->addChild(a, 0, "a");
    batch->addChild(b, 1);
    // Added below a sprite already in the batch, nested has to join it too, since the batch draws
    // descendants and not just direct children.
    a->addChild(nested);
    a->addChild(Node::create());  // refused: the tree must stay batchable
    EXPECT_EQ(a->getChildrenCount(), 1u);
    EXPECT_EQ(a->getBatchNode(), batch);
    EXPECT_EQ(nested->getBatchNode(), batch);

    EXPECT_EQ(drawn(batch), (std::vector<const Node*>{batch}));
    EXPECT_GE(batch->getCapacity(), 3u);  // grown past the room asked for
    // Draw order: a parent, then its children, then the next sibling. Room was asked for 2 quads
    // and 3 are needed.
    EXPECT_EQ(batch->getDescendants(), (std::vector<Sprite*>{a, nested, b}));
    EXPECT_EQ(batch->getTotalQuads(), 3u);
    // a: a 10 x 10 quad around (100, 50), scaled 2.
    EXPECT_EQ(a->getQuad().bl.position, Vec2(90, 40));
    EXPECT_EQ(a->getQuad().tr.position, Vec2(110, 60));
    // nested: centred on a's bottom-left corner; 2 x 2 through a's scale.
    EXPECT_EQ(nested->getQuad().bl.position, Vec2(88, 38));
    EXPECT_EQ(nested->getQuad().tr.position, Vec2(92, 42));

    a->setVisible(false);
    // One more frame brings the batch's quads up to date. The batch is drawn as before, but the
    // quad of nested, below the hidden sprite, shrinks to nothing, while b keeps its place at (5 -
    // 2, 5 - 3).
    Director::getInstance()->runFrame(1.0f / 60);
    EXPECT_EQ(Director::getInstance()->getRenderer()->getDrawnNodes(), (std::vector<const Node*>{batch}));
    EXPECT_EQ(nested->getQuad().tr.position, Vec2::ZERO);  // below an invisible sprite
    EXPECT_EQ(b->getQuad().bl.position, Vec2(3, 2));

    // Leaving the batch node, a sprite draws itself again in its own space.
    b->retain();
    batch->removeChild(b);
    EXPECT_EQ(b->getBatchNode(), nullptr);
    EXPECT_EQ(b->getQuad().bl.position, Vec2(0, 0));
    EXPECT_EQ(b->getQuad().tr.position, Vec2(4, 6));
    b->release();
}

TEST_F(SpriteTest, BatchedSpritesOutlivingTheirBatchNodeDrawThemselves) {
    Texture2D* atlas = texture("atlas.png", 64, 32);
    Sprite* kept = Sprite::createWithTexture(atlas);
    kept->retain();
    {
        // The batch node goes into this inner pool and is destroyed at the closing brace, while
        // kept survives through the reference taken above.
        AutoreleasePool pool;
        SpriteBatchNode* batch = SpriteBatchNode::createWithTexture(atlas);
        batch->addChild(kept);
        EXPECT_EQ(kept->getBatchNode(), batch);
    }
    // Pointers to the destroyed node would dangle, so it has to clear both in its children on the
    // way out.
    EXPECT_EQ(kept->getBatchNode(), nullptr);
    EXPECT_EQ(kept->getParent(), nullptr);
    kept->release();

    // A new texture for the batch node goes to its sprites; their rectangles stay.
    SpriteBatchNode* batch = SpriteBatchNode::createWithTexture(atlas);
    Sprite* piece = Sprite::createWithTexture(atlas, Rect(0, 0, 16, 8));
    batch->addChild(piece);
    Texture2D* bigger = texture("bigger.png", 128, 64);
    // Quads in a batch are drawn with one texture, so a member cannot pick its own; the change has
    // to come through the batch node.
    piece->setTexture(bigger);  // refused: not the batch node's
    EXPECT_EQ(piece->getTexture(), atlas);
    batch->setTexture(bigger);
    EXPECT_EQ(piece->getTexture(), bigger);
    EXPECT_EQ(piece->getTextureRect(), Rect(0, 0, 16, 8));
    // 16 / 128 = 0.125: the rectangle is the same, but the coordinates are worked out anew for the
    // wider texture. On the old atlas this would be 0.25.
    expectTex(piece->getQuad().tr.texCoords, 0.125f, 0.0f);
}
