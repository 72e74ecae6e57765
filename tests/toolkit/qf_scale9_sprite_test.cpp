// Nine-slice sprites: how the texture is cut for given insets and how the pieces tile any content size.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/renderer.h"
#include "engine/sprite_batch_node.h"
#include "engine/texture2d.h"
#include "toolkit/nodes/QfSprite.h"
#include "toolkit/qf_sprite_support.h"

using engine::Rect;
using engine::Size;
using engine::Vec2;

namespace {

// Names of the child sprites: row first, then column, starting at the top left of the texture.
const char* const kPieces[] = {"TL", "TC", "TR", "ML", "MC", "MR", "BL", "BC", "BR"};

class QfScale9SpriteTest : public qftest::QfSpriteFixture {
  protected:
    QfSprite* sliced(const char* file, int w, int h, const QfEdgeInsets& insets) {
        QfSprite* sprite = QfSprite::create(resource(file, qftest::rgbaPng(w, h)));
        // A fatal assertion cannot be used in a function that returns a value, so a null sprite is
        // reported here and guarded against below.
        EXPECT_NE(sprite, nullptr);
        if (sprite) sprite->setScale9Insets(insets);
        return sprite;
    }
    // Gives null both when the sprite is not sliced and when this piece was not made.
    static QfSprite* piece(QfSprite* sprite, const char* name) {
        return sprite->getSlices() ? dynamic_cast<QfSprite*>(sprite->getSlices()->getChildByName(name))
                                   : nullptr;
    }
    // The texture rectangle of every piece there is.
    static std::map<std::string, Rect> cuts(QfSprite* sprite) {
        // Missing pieces are left out, so the size of the map is the number of pieces.
        std::map<std::string, Rect> rects;
        for (const char* name : kPieces)
            if (QfSprite* p = piece(sprite, name)) rects[name] = p->getTextureRect();
        return rects;
    }
    // Each piece's quad, as drawn in the sprite's space, after a frame.
    std::map<std::string, Rect> drawnQuads(QfSprite* sprite) {
        frame(1.0f / 60);
        std::map<std::string, Rect> quads;
        for (const char* name : kPieces) {
            if (QfSprite* p = piece(sprite, name)) {
                // Two opposite corners describe the whole quad, as the pieces are scaled but not
                // rotated.
                const Vec2 bl = p->getQuad().bl.position, tr = p->getQuad().tr.position;
                quads[name] = Rect(bl, Size(tr.x - bl.x, tr.y - bl.y));
            }
        }
        return quads;
    }
};

// Stretched pieces get scales such as 24/14, which a float cannot hold exactly, so a small
// tolerance is allowed.
void expectRect(const Rect& actual, const Rect& expected) {
    EXPECT_NEAR(actual.origin.x, expected.origin.x, 1e-4);
    EXPECT_NEAR(actual.origin.y, expected.origin.y, 1e-4);
    EXPECT_NEAR(actual.size.width, expected.size.width, 1e-4);
    EXPECT_NEAR(actual.size.height, expected.size.height, 1e-4);
}

}  // namespace

TEST_F(QfScale9SpriteTest, InsetsCutTheTextureIntoNinePieces) {
    // The insets read top, left, bottom, right. That leaves a middle of 30 - 6 - 8 = 16 by 20 - 4
    // - 2 = 14 pixels.
    QfSprite* sprite = sliced("wide.png", 30, 20, QfEdgeInsets(4, 6, 2, 8));
    ASSERT_TRUE(sprite->isScale9Sprite());
    EXPECT_EQ(sprite->getScale9Insets(), QfEdgeInsets(4, 6, 2, 8));
    ASSERT_NE(sprite->getSlices(), nullptr);
    EXPECT_EQ(sprite->getSlices()->getParent(), sprite);
    // The pieces are drawn as one batch, which needs them on the sprite's own texture.
    EXPECT_EQ(sprite->getSlices()->getTexture(), sprite->getTexture());
    const std::map<std::string, Rect> expected = {
        {"TL", {0, 0, 6, 4}},  {"TC", {6, 0, 16, 4}},  {"TR", {22, 0, 8, 4}},
        {"ML", {0, 4, 6, 14}}, {"MC", {6, 4, 16, 14}}, {"MR", {22, 4, 8, 14}},
        {"BL", {0, 18, 6, 2}}, {"BC", {6, 18, 16, 2}}, {"BR", {22, 18, 8, 2}},
    };
    EXPECT_EQ(cuts(sprite), expected);

    // All zero cuts in thirds.
    QfSprite* thirds = sliced("panel.png", 30, 30, QfEdgeInsets());
    // The insets in use are reported, 30 / 3 = 10 on each side, not the zeros passed in.
    EXPECT_EQ(thirds->getScale9Insets(), QfEdgeInsets(10, 10, 10, 10));
    EXPECT_EQ(cuts(thirds).at("MC"), Rect(10, 10, 10, 10));
    EXPECT_EQ(cuts(thirds).size(), 9u);

    // Without a texture nothing happens.
    QfSprite* bare = QfSprite::create();
    bare->setScale9Insets(QfEdgeInsets(1, 1, 1, 1));
    EXPECT_FALSE(bare->isScale9Sprite());
    EXPECT_EQ(bare->getChildrenCount(), 0u);
}

TEST_F(QfScale9SpriteTest, PiecesTileTheContentAndOnlyEdgesAndMiddleStretch) {
    QfSprite* sprite = sliced("wide.png", 30, 20, QfEdgeInsets(4, 6, 2, 8));
    runInScene(sprite);
    struct Case {
        Size size;
        // Expected scale of the middle piece: room left between the insets over its cut size. For
        // 50 x 30 that is (50 - 14) / 16 = 2.25 and (30 - 6) / 14.
        Vec2 middleScale;
    };
    // The last size, 14 x 6, is just the sum of the insets. The middle shrinks to nothing, but all
    // nine pieces are still there.
    for (const Case& c :
         {Case{{30, 20}, {1, 1}}, Case{{50, 30}, {2.25f, 24.0f / 14}}, Case{{14, 6}, {0, 0}}}) {
        SCOPED_TRACE(std::to_string(c.size.width) + " x " + std::to_string(c.size.height));
        sprite->setContentSize(c.size);
        const float w = c.size.width, h = c.size.height;
        const std::map<std::string, Rect> quads = drawnQuads(sprite);
        // Stops here if a piece is missing, since the lookups by name below would throw.
        ASSERT_EQ(quads.size(), 9u);
        // Corners keep their size at the corners of the content.
        expectRect(quads.at("TL"), Rect(0, h - 4, 6, 4));
        // Drawing has y pointing up, so the top row sits at h - 4, although it was cut at y = 0 in
        // the texture.
        expectRect(quads.at("TR"), Rect(w - 8, h - 4, 8, 4));
        expectRect(quads.at("BL"), Rect(0, 0, 6, 2));
        expectRect(quads.at("BR"), Rect(w - 8, 0, 8, 2));
        // Edges stretch along themselves, the middle both ways.
        expectRect(quads.at("TC"), Rect(6, h - 4, w - 14, 4));
        expectRect(quads.at("BC"), Rect(6, 0, w - 14, 2));
        expectRect(quads.at("ML"), Rect(0, 2, 6, h - 6));
        expectRect(quads.at("MR"), Rect(w - 8, 2, 8, h - 6));
        expectRect(quads.at("MC"), Rect(6, 2, w - 14, h - 6));
        QfSprite* mc = piece(sprite, "MC");
        EXPECT_NEAR(mc->getScaleX(), c.middleScale.x, 1e-5);
        EXPECT_NEAR(mc->getScaleY(), c.middleScale.y, 1e-5);
        EXPECT_FLOAT_EQ(piece(sprite, "TL")->getScaleX(), 1.0f);
        EXPECT_FLOAT_EQ(piece(sprite, "TL")->getScaleY(), 1.0f);
    }
}

TEST_F(QfScale9SpriteTest, HdTexturesAreCutInPixelsAndLaidOutInPoints) {
    // The "-hd" name makes 60 pixels count as 30 points. Insets are given in points, so 5 cuts 10
    // pixels and leaves a middle of 40 pixels, or 20 points.
    QfSprite* sprite = sliced("panel-hd.png", 60, 60, QfEdgeInsets(5, 5, 5, 5));
    EXPECT_EQ(sprite->getContentSize(), Size(30, 30));
    EXPECT_EQ(sprite->getScale9Insets(), QfEdgeInsets(5, 5, 5, 5));
    EXPECT_EQ(cuts(sprite).at("TL"), Rect(0, 0, 10, 10));
    EXPECT_EQ(cuts(sprite).at("MC"), Rect(10, 10, 40, 40));
    EXPECT_EQ(piece(sprite, "MC")->getContentSize(), Size(20, 20));
    runInScene(sprite);
    sprite->setContentSize(Size(50, 40));
    // Read before any frame: changing the content size lays out the pieces at once. (50 - 10) / 20
    // = 2 and (40 - 10) / 20 = 1.5.
    EXPECT_FLOAT_EQ(piece(sprite, "MC")->getScaleX(), 2.0f);
    EXPECT_FLOAT_EQ(piece(sprite, "MC")->getScaleY(), 1.5f);
    const std::map<std::string, Rect> quads = drawnQuads(sprite);
    expectRect(quads.at("TR"), Rect(45, 35, 5, 5));
    expectRect(quads.at("MC"), Rect(5, 5, 40, 30));
}

TEST_F(QfScale9SpriteTest, OversizedInsetsAreClampedAndAMissingMiddleLeavesThePiecesAlone) {
    // Left and right together wider than the texture: no middle column, nothing to align.
    QfSprite* sprite = sliced("panel.png", 30, 30, QfEdgeInsets(5, 20, 5, 20));
    EXPECT_EQ(sprite->getScale9Insets(), QfEdgeInsets(5, 20, 5, 20));
    std::map<std::string, Rect> rects = cuts(sprite);
    EXPECT_EQ(rects.size(), 6u);
    EXPECT_EQ(rects.count("TC") + rects.count("MC") + rects.count("BC"), 0u);
    EXPECT_EQ(rects.at("MR"), Rect(20, 5, 20, 20));  // as cut: the right inset starts after the left one
    // With no middle to stretch, resizing must leave the other six where they were created.
    sprite->setContentSize(Size(80, 80));
    for (const auto& [name, rect] : rects)
        EXPECT_EQ(piece(sprite, name.c_str())->getPosition(), Vec2::ZERO) << name;

    // An inset beyond the texture is cut at its size.
    QfSprite* top = sliced("panel.png", 30, 30, QfEdgeInsets(100, 0, 0, 0));
    EXPECT_EQ(top->getScale9Insets(), QfEdgeInsets(30, 0, 0, 0));
    // The top inset takes the full height and the sides take nothing, so a single piece covers the
    // whole texture. Thirds are used only when all four insets are zero.
    EXPECT_EQ(cuts(top), (std::map<std::string, Rect>{{"TC", {0, 0, 30, 30}}}));

    // New insets replace the pieces.
    top->setScale9Insets(QfEdgeInsets());
    EXPECT_EQ(cuts(top).size(), 9u);
    // One child means the old batch node was removed and not left beside the new one.
    EXPECT_EQ(top->getChildrenCount(), 1u);
}

TEST_F(QfScale9SpriteTest, OnlyThePiecesDrawAndTheyShowTheSpritesColour) {
    engine::Node* parent = engine::Node::create();
    QfSprite* sprite = QfSprite::create(resource("panel.png", qftest::rgbaPng(30, 30)));
    QfSprite* badge = QfSprite::create(resource("badge.png", qftest::rgbaPng(4, 4)));
    sprite->addChild(badge);  // before the slices: they still come first
    sprite->setScale9Insets(QfEdgeInsets());
    parent->addChild(sprite);
    runInScene(parent);
    frame(1.0f / 60);
    // The nine pieces appear as one batch node, and the sprite itself is not in the list, so the
    // picture is not drawn twice.
    EXPECT_EQ(engine::Director::getInstance()->getRenderer()->getDrawnNodes(),
              (std::vector<const engine::Node*>{sprite->getSlices(), badge}));

    // Set after slicing, so the colour has to be passed on to pieces that already exist.
    sprite->setColor(engine::Color3B(10, 20, 30));
    sprite->setOpacity(200);
    // Without this the parent's opacity would stay with the parent, and the pieces would show 200.
    parent->setCascadeOpacityEnabled(true);
    parent->setOpacity(51);  // 200 * 51 / 255 = 40
    for (const char* name : kPieces) {
        SCOPED_TRACE(name);
        EXPECT_EQ(piece(sprite, name)->getDisplayedOpacity(), 40);
        EXPECT_EQ(piece(sprite, name)->getDisplayedColor(), engine::Color3B(10, 20, 30));
    }
    // A new texture goes to the pieces' batch node; the cuts stay.
    engine::Texture2D* other = QfSprite::create(resource("other.png", qftest::rgbaPng(60, 60)))->getTexture();
    sprite->setTexture(other);
    EXPECT_EQ(sprite->getSlices()->getTexture(), other);
    EXPECT_EQ(piece(sprite, "BR")->getTexture(), other);
    // Cutting the 60 x 60 texture in thirds again would have given (40,40,20,20).
    EXPECT_EQ(cuts(sprite).at("BR"), Rect(20, 20, 10, 10));
}
