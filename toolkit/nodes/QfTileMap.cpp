/*
 * Builds a square grid of tile nodes and draws it as a diamond. The grid is rebuilt only by
 * updateMapSize; a turn merely changes the index mapping in shownTile, and visit works out
 * positions afresh on each pass, so turning the map or changing the overlap moves no data. Both
 * the public lookup and the turned one end in getTileNode's bounds check. Set the map size before
 * the tile size, because setTileSize multiplies by the current map size and visit centres the
 * diamond on the resulting content size.
 */
#include "toolkit/nodes/QfTileMap.h"

#include <algorithm>
#include <new>

QfTileMap* QfTileMap::create() {
    return engine::initAutoreleased(new (std::nothrow) QfTileMap(),
                                    [&](QfTileMap* map) { return map->init(); });
}

QfTileMap* QfTileMap::createWithSize(int size) {
    QfTileMap* map = create();
    if (map) map->updateMapSize(size);
    return map;
}

QfTileMap::~QfTileMap() = default;

bool QfTileMap::init() {
    if (!engine::Node::init()) return false;
    setAnchorPoint(engine::Vec2(0.5f, 0.5f));
    return true;
}

// The old state is emptied first, so an early return leaves a map of size 0 that visit skips. The
// new grid stays in a local until it is known to be complete, and only then do _tiles and _mapSize
// change, together.
void QfTileMap::updateMapSize(int size) {
    removeAllChildren();
    _tiles = nullptr;
    _mapSize = 0;
    if (size <= 0) return;

    auto grid = engine::RefPtr<TileGrid>::adopt(new (std::nothrow) TileGrid());
    if (!grid) return;
    for (int r = 0; r < size; ++r) {
        TileRow* row = TileRow::create();
        if (!row) break;
        for (int c = 0; c < size; ++c) {
            QfNode* tile = QfNode::create();
            if (!tile) break;
            tile->setAnchorPoint(engine::Vec2(0.5f, 0.5f));
            addChild(tile);
            row->pushBack(tile);
        }
        grid->pushBack(row);
    }
    // A grid cut short by a failed allocation is no grid: visiting relies on n x n tiles.
    bool complete = grid->size() == static_cast<size_t>(size);
    for (size_t r = 0; complete && r < grid->size(); ++r)
        complete = grid->at(r)->size() == static_cast<size_t>(size);
    // Tiles made before the failure are already children, so they are dropped along with the
    // partial grid.
    if (!complete) {
        removeAllChildren();
        return;
    }
    _tiles = std::move(grid);
    _mapSize = size;
}

void QfTileMap::setTileSize(const engine::Size& size) {
    _tileSize = size;
    setContentSize(
        engine::Size(size.width * static_cast<float>(_mapSize), size.height * static_cast<float>(_mapSize)));
}

QfNode* QfTileMap::getTileNode(int row, int column) const {
    if (!_tiles || row < 0 || column < 0 || row >= _mapSize || column >= _mapSize) return nullptr;
    return _tiles->at(static_cast<size_t>(row))->at(static_cast<size_t>(column));
}

// Maps a diamond cell to the stored tile. With a map size of 3 and one turn, the top cell (0, 0)
// shows stored tile (0, 2), which stood in the right corner before the turn.
QfNode* QfTileMap::shownTile(int row, int column) const {
    const int last = _mapSize - 1;
    switch (_quarterTurns) {
        case 1:
            return getTileNode(column, last - row);
        case 2:
            return getTileNode(last - row, last - column);
        case 3:
            return getTileNode(last - column, row);
        default:
            return getTileNode(row, column);
    }
}

void QfTileMap::visit(engine::Renderer* renderer, const engine::AffineTransform& parentTransform,
                      uint32_t parentFlags) {
    if (!_visible) {
        deferParentFlags(parentFlags);
        return;
    }
    const uint32_t flags = processParentFlags(parentFlags);
    const engine::AffineTransform transform = parentTransform * getNodeToParentTransform();
    const int n = _mapSize;
    if (n <= 0 || !_tiles) return;

    const float mapWidth = _contentSize.width;
    const float mapHeight = _contentSize.height;
    // Neighbouring diagonals lie half a tile apart, less half the overlap: a height of 64 with an
    // offset of 10 gives a step of 27.
    const float rowStep = (_tileSize.height - _tileOffsetY) / 2.0f;
    for (int k = 0; k <= 2 * n - 2; ++k) {
        const float halfK = static_cast<float>(k) / 2.0f;
        const float y = mapHeight - _tileSize.height / 2.0f - static_cast<float>(k) * rowStep;
        // The bounds keep both r and k - r inside the grid. For n = 3 and k = 3, r runs from 1 to
        // 2, giving cells (1, 2) and (2, 1), placed half a tile width right and left of the
        // centre.
        for (int r = std::max(0, k - n + 1); r <= std::min(k, n - 1); ++r) {
            QfNode* tile = shownTile(r, k - r);
            if (!tile) continue;
            tile->setPosition((halfK - static_cast<float>(r)) * _tileSize.width + mapWidth / 2.0f, y);
            tile->visit(renderer, transform, flags);
        }
    }
}
