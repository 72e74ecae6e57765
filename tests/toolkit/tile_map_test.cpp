/*
 * Checks an isometric tile map through the order in which its tiles draw and the positions they
 * get, and a sprite batch node that carries a dictionary. Small marker nodes are hung under the
 * tiles and record themselves with a renderer, so one visit of the map yields their names from
 * back to front. The visit also places the tiles, so positions have to be read after a visit that
 * follows the last change of size, offset or rotation.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/autorelease_pool.h"
#include "engine/director.h"
#include "engine/renderer.h"
#include "engine/texture2d.h"
#include "foundation/QfMap.h"
#include "support/shared_state.h"
#include "toolkit/nodes/QfSpriteBatchNode.h"
#include "toolkit/nodes/QfTileMap.h"

using engine::Size;
using engine::Vec2;

namespace {

// Draws itself under its tile, named after the tile's grid cell.
class Marker : public engine::Node {
  public:
    // Returned autoreleased, so a caller has to attach it to a parent to keep it.
    static Marker* create(const std::string& name) {
        auto* node = new Marker();
        node->setName(name);
        node->autorelease();
        return node;
    }
    void draw(engine::Renderer* r, const engine::AffineTransform&) override { r->addDraw(this, 0); }
};

// Unambiguous for one-digit rows and columns, which covers the maps of 2 and 3 used here.
std::string cell(int r, int c) {
    return std::to_string(r) + std::to_string(c);
}

class TileMapTest : public qftest::SharedStateTest {
  protected:
    // A map whose tile (r, c) holds a marker named "rc".
    QfTileMap* markedMap(int n) {
        QfTileMap* map = QfTileMap::createWithSize(n);
        for (int r = 0; r < n; ++r)
            for (int c = 0; c < n; ++c) map->getTileNode(r, c)->addChild(Marker::create(cell(r, c)));
        return map;
    }

    std::vector<std::string> drawOrder(QfTileMap* map) {
        engine::Renderer renderer;
        // A fresh renderer for each call keeps draws of an earlier visit out of the list. The
        // names are collected after render().
        map->visit(&renderer, engine::AffineTransform::IDENTITY);
        renderer.render();
        std::vector<std::string> names;
        for (const engine::Node* node : renderer.getDrawnNodes()) names.push_back(node->getName());
        return names;
    }
};

TEST_F(TileMapTest, BuildsAGridOfCentredTiles) {
    QfTileMap* map = QfTileMap::createWithSize(3);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->getAnchorPoint(), Vec2(0.5f, 0.5f));
    EXPECT_EQ(map->getChildrenCount(), 9u);
    QfNode* tile = map->getTileNode(2, 1);
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(tile->getParent(), map);
    EXPECT_EQ(tile->getAnchorPoint(), Vec2(0.5f, 0.5f));
    // One step outside on each of the four sides: a bad row or column gives null.
    const std::pair<int, int> outside[] = {{-1, 0}, {0, -1}, {3, 0}, {0, 3}};
    for (auto rc : outside) EXPECT_EQ(map->getTileNode(rc.first, rc.second), nullptr);

    // The content size is the map size times the tile size: 3 * 40 by 3 * 20.
    map->setTileSize(Size(40, 20));
    EXPECT_EQ(map->getContentSize(), Size(120, 60));

    map->updateMapSize(2);
    EXPECT_EQ(map->getChildrenCount(), 4u);
    // Tile (2, 1) has no place in a 2 x 2 grid, so it must have been detached.
    EXPECT_EQ(tile->getParent(), nullptr);
    map->updateMapSize(0);
    EXPECT_EQ(map->getChildrenCount(), 0u);
    EXPECT_EQ(map->getTileNode(0, 0), nullptr);
    EXPECT_TRUE(drawOrder(map).empty());

    QfTileMap* empty = QfTileMap::create();
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->getMapSize(), 0);
    EXPECT_EQ(empty->getChildrenCount(), 0u);
}

TEST_F(TileMapTest, VisitsBackToFrontUnderEachQuarterTurn) {
    // Cells are visited along the diagonals of equal r + c, smaller r first. Turning changes which
    // tile a cell shows, not that path: at rotation 1 cell (0, 1) shows tiles[1][2], so "12" comes
    // second.
    struct Case {
        int clockwiseTurns;
        std::vector<std::string> order;
    };
    // Clockwise turns count the rotation down: 1 clockwise turn is rotation 3, 3 turns are rotation 1.
    const Case cases[] = {
        {0, {"00", "01", "10", "02", "11", "20", "12", "21", "22"}},
        {3, {"02", "12", "01", "22", "11", "00", "21", "10", "20"}},  // rotation 1: tiles[c][n-1-r]
        {2, {"22", "21", "12", "20", "11", "02", "10", "01", "00"}},  // rotation 2
        {1, {"20", "10", "21", "00", "11", "22", "01", "12", "02"}},  // rotation 3: tiles[n-1-c][r]
    };
    for (const Case& c : cases) {
        // A new map for each case, so the turns count from rotation 0.
        QfTileMap* map = markedMap(3);
        for (int i = 0; i < c.clockwiseTurns; ++i) map->rotateClockwise();
        EXPECT_EQ(drawOrder(map), c.order) << c.clockwiseTurns << " clockwise turns";
    }
}

TEST_F(TileMapTest, PlacesTilesOnTheDiamond) {
    QfTileMap* map = markedMap(3);
    map->setTileSize(Size(40, 20));
    map->setTileOffsetY(4);
    // Run for its side effect: the visit puts the tiles in place.
    drawOrder(map);
    // x = (k/2 - r) * 40 + 60, y = 60 - 10 - k * 8.
    EXPECT_EQ(map->getTileNode(0, 0)->getPosition(), Vec2(60, 50));
    EXPECT_EQ(map->getTileNode(0, 1)->getPosition(), Vec2(80, 42));
    EXPECT_EQ(map->getTileNode(1, 0)->getPosition(), Vec2(40, 42));
    EXPECT_EQ(map->getTileNode(2, 0)->getPosition(), Vec2(20, 34));
    EXPECT_EQ(map->getTileNode(0, 2)->getPosition(), Vec2(100, 34));
    EXPECT_EQ(map->getTileNode(2, 2)->getPosition(), Vec2(60, 18));

    // Turned, the cell's place goes to the tile shown there: cell (0, 0) shows tiles[0][2].
    map->rotateAntiClockwise();
    drawOrder(map);
    EXPECT_EQ(map->getTileNode(0, 2)->getPosition(), Vec2(60, 50));
    // Tile (0, 0) is now shown by cell (2, 0), so it takes the place tile (2, 0) had before the
    // turn.
    EXPECT_EQ(map->getTileNode(0, 0)->getPosition(), Vec2(20, 34));
}

TEST_F(TileMapTest, InvisibleMapDrawsNothing) {
    QfTileMap* map = markedMap(2);
    map->setVisible(false);
    EXPECT_TRUE(drawOrder(map).empty());
}

TEST_F(TileMapTest, QuarterTurnsWrap) {
    QfTileMap* map = QfTileMap::create();
    map->rotateClockwise();
    // One turn down from 0 wraps to 3 and does not go negative.
    EXPECT_EQ(map->getQuarterTurns(), 3);
    for (int i = 0; i < 3; ++i) map->rotateClockwise();
    EXPECT_EQ(map->getQuarterTurns(), 0);
    map->rotateClockwise();
    map->rotateAntiClockwise();
    EXPECT_EQ(map->getQuarterTurns(), 0);
    for (int i = 0; i < 4; ++i) map->rotateAntiClockwise();
    EXPECT_EQ(map->getQuarterTurns(), 0);
}

TEST_F(TileMapTest, SpriteBatchNodeCarriesTheCustomDictionary) {
    EXPECT_EQ(QfSpriteBatchNode::createWithTexture(nullptr), nullptr);
    EXPECT_EQ(QfSpriteBatchNode::create("no_such_image.png"), nullptr);

    // Made with new, so the test owns a reference and gives it up at the end, after the last use
    // of the texture.
    engine::Texture2D* texture = new engine::Texture2D();
    const unsigned char pixels[4 * 4 * 4] = {};
    ASSERT_TRUE(
        texture->initWithData(pixels, sizeof(pixels), engine::Texture2D::PixelFormat::RGBA8888, 4, 4));
    QfSpriteBatchNode* batch = QfSpriteBatchNode::createWithTexture(texture, 5);
    ASSERT_NE(batch, nullptr);
    EXPECT_EQ(batch->getTexture(), texture);
    // The requested capacity is a lower bound; the node may reserve more.
    EXPECT_GE(batch->getCapacity(), 5u);
    QfMap* dict = QfMap::create();
    batch->setCustomDict(dict);
    EXPECT_EQ(batch->getCustomDict(), dict);
    texture->release();
}

}  // namespace
