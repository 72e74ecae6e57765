#pragma once

#include <cstdint>

#include "engine/geometry.h"
#include "engine/node.h"
#include "foundation/QfVector.h"
#include "toolkit/nodes/QfNode.h"
#include "toolkit/nodes/QfNodeProtocol.h"

// A square grid of plain QfNode tiles shown as a diamond (isometric) map that can be turned in quarter
// steps. The tiles are children of the map, but the map visits them itself: back to front along the
// anti-diagonals of the grid (the top corner first), placing each one as it goes, so tiles drawn later
// cover the ones behind them. Which tile fills a cell depends on the turn; the grid itself never moves.
class QfTileMap : public engine::Node, public QfNodeProtocol {
  public:
    using TileRow = QfTVector<QfNode*>;
    using TileGrid = QfTVector<TileRow*>;

    // Autoreleased, anchored at its centre; null when init fails.
    static QfTileMap* create();
    static QfTileMap* createWithSize(int size);

    ~QfTileMap() override;
    bool init() override;

    // Drops every child and the old grid, then builds size rows of size new tiles (anchored at their
    // centres, added as children). Nothing more for a size of 0 or less.
    void updateMapSize(int size);
    int getMapSize() const { return _mapSize; }
    // The map's content size becomes the tile size times the map size (as of this call).
    void setTileSize(const engine::Size& size);
    const engine::Size& getTileSize() const { return _tileSize; }
    // How far consecutive diagonal rows overlap vertically.
    void setTileOffsetY(float offset) { _tileOffsetY = offset; }
    float getTileOffsetY() const { return _tileOffsetY; }
    // The tile of the unturned grid; null outside it.
    QfNode* getTileNode(int row, int column) const;
    TileGrid* getTiles() const { return _tiles.get(); }

    // Quarter turns, 0 to 3: clockwise counts down, anti-clockwise up, both wrapping.
    void rotateClockwise() { _quarterTurns = (_quarterTurns + 3) % 4; }
    void rotateAntiClockwise() { _quarterTurns = (_quarterTurns + 1) % 4; }
    int getQuarterTurns() const { return _quarterTurns; }

    // Places and visits the tiles; nothing when invisible.
    void visit(engine::Renderer* renderer, const engine::AffineTransform& parentTransform,
               uint32_t parentFlags = 0) override;

  protected:
    QfTileMap() = default;

  private:
    // The tile shown in cell (row, column) of the diamond under the current turn.
    QfNode* shownTile(int row, int column) const;

    int _quarterTurns = 0;
    int _mapSize = 0;
    float _tileOffsetY = 0.0f;
    engine::Size _tileSize;
    engine::RefPtr<TileGrid> _tiles;
};
