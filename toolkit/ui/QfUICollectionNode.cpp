/*
 * Lays equal-sized cells out in rows and columns that scroll vertically, creating and recycling
 * them through the base class. Setting a data source reads the measurements, derives the columns
 * and gaps, and reloads; the measurements are not read again until a source is set again.
 * Positions are kept as distances down from the top of the content and flipped to the container's
 * bottom-left origin when a cell is placed. Each scroll turns the view's top and bottom edges into
 * whole rows for the base class to fill.
 */
#include "toolkit/ui/QfUICollectionNode.h"

#include <algorithm>
#include <new>

#include "engine/touch.h"
#include "foundation/QfNodeKit.h"

QfUICollectionNode* QfUICollectionNode::create() {
    return engine::initAutoreleased(new (std::nothrow) QfUICollectionNode(),
                                    [&](QfUICollectionNode* grid) { return grid->init(); });
}

QfUICollectionNode* QfUICollectionNode::create(const engine::Size& viewSize) {
    return create(viewSize, nullptr);
}

QfUICollectionNode* QfUICollectionNode::create(const engine::Size& viewSize, engine::Node* container) {
    return engine::initAutoreleased(new (std::nothrow) QfUICollectionNode(), [&](QfUICollectionNode* grid) {
        return grid->initWithViewSize(viewSize, container);
    });
}

QfUICollectionNode::QfUICollectionNode() = default;

QfUICollectionNode::~QfUICollectionNode() = default;

bool QfUICollectionNode::initWithViewSize(const engine::Size& viewSize, engine::Node* container) {
    if (!QfUICellScrollNode::initWithViewSize(viewSize, container)) return false;
    // Through the scroll node, which rebuilds the bars; this class's own setDirection refuses.
    QfUIScrollNode::setDirection(Direction::VERTICAL);
    return true;
}

// Ignores the request: the positions, the content size and the offset lookup all assume rows
// running down the y axis.
void QfUICollectionNode::setDirection(Direction) {}

// A null source only clears the pointer: nothing is reloaded, so the cells on show stay. Otherwise
// the reload comes last, because the positions need the columns and gaps worked out here.
void QfUICollectionNode::setDataSource(QfUICollectionNodeDataSource* source) {
    _dataSource = source;
    if (!source) return;
    _leftSpace = source->leftSideSpaceForCollection(this);
    _upSpace = source->upSideSpaceForCollection(this);
    _cellSize = source->collectionCellSize(this);
    _gapX = _gapY = 0.0f;
    // Also keeps a zero width out of the division below.
    if (!(_cellSize.width > 0.0f)) {
        _columns = 1;
    } else {
        const float usable = _viewSize.width - 2.0f * _leftSpace;
        // At least one column, even for a cell wider than the usable width.
        _columns = std::max(1, static_cast<int>(usable / _cellSize.width));
        // The width left over is shared between the columns and reused between the rows. With a
        // view 320 wide, a side space of 10 and cells 90 wide, 300 is usable: 3 columns, gaps of
        // (300 - 270) / 2 = 15. A single column keeps gaps of 0, as the divisor would be 0.
        if (_columns > 1)
            _gapX = _gapY = (usable - _cellSize.width * static_cast<float>(_columns)) / (_columns - 1);
    }
    reloadData();
}

// Geometry

int QfUICollectionNode::cellCount() {
    return _dataSource ? std::max(0, _dataSource->numberOfCellsInCollection(this)) : 0;
}

void QfUICollectionNode::_updateCellPositions() {
    const int count = cellCount();
    _cellPositions.clear();
    if (count < 1 || _columns < 1) return;
    // One entry more than there are cells, marking where the next cell would go; the offset lookup
    // uses it to tell when it has run past the last cell.
    _cellPositions.resize(static_cast<size_t>(count) + 1);
    for (int i = 0; i <= count; ++i) {
        _cellPositions[static_cast<size_t>(i)] =
            engine::Vec2(_leftSpace + static_cast<float>(i % _columns) * (_cellSize.width + _gapX),
                         _upSpace + static_cast<float>(i / _columns) * (_cellSize.height + _gapY));
    }
}

void QfUICollectionNode::_updateContentSize() {
    const int count = cellCount();
    engine::Size size;
    if (count > 0 && _columns > 0) {
        // Rounds up: 7 cells in 3 columns give 6 / 3 + 1 = 3 rows.
        const int rows = (count - 1) / _columns + 1;
        size =
            engine::Size(_viewSize.width, _upSpace + static_cast<float>(rows) * (_cellSize.height + _gapY));
    }
    if (_container) _container->setContentSize(size);
    const int direction = static_cast<int>(_direction);
    // True after a reload, which resets the stored value to -1; inserting or removing a cell
    // leaves it alone, so the scroll position is kept.
    if (direction != _resetDirection) {
        setContentOffset(engine::Vec2(0.0f, minContainerOffset().y));
        _resetDirection = direction;
    }
}

engine::Vec2 QfUICollectionNode::_offsetFromIndex(int index) {
    // The extra last entry is no cell, so its index is turned away too.
    if (index < 0 || static_cast<size_t>(index) + 1 >= _cellPositions.size()) return engine::Vec2::ZERO;
    const engine::Vec2& p = _cellPositions[static_cast<size_t>(index)];
    const float height = _container ? _container->getContentSize().height : 0.0f;
    return engine::Vec2(p.x, height - p.y - _cellSize.height);
}

// Takes a point in the container and returns the last cell of its row, or -1 without cells or past
// the last one. A partly filled last row also gives -1, because the extra entry shares its y: with
// 7 cells in 3 columns the search lands on entry 7. Callers therefore read -1 as the last cell.
int QfUICollectionNode::_indexFromOffset(engine::Vec2 offset) {
    const int count = static_cast<int>(_cellPositions.size()) - 1;
    if (count <= 0 || !_container) return -1;
    const float value = _container->getContentSize().height - offset.y;
    if (value < _cellPositions.front().y) return 0;
    // The last entry at or above the value: cells of a row share their y, so this is the row's last cell.
    const auto it = std::upper_bound(_cellPositions.begin(), _cellPositions.end(), value,
                                     [](float v, const engine::Vec2& p) { return v < p.y; });
    const int index = static_cast<int>(it - _cellPositions.begin()) - 1;
    return index >= 0 && index < count ? index : -1;
}

// Cells

QfUICollectionNodeCell* QfUICollectionNode::cellFromDataSource(int index) {
    return _dataSource ? _dataSource->collectionCellAtIndex(this, index) : nullptr;
}

// Filling

void QfUICollectionNode::scrollNodeDidScroll(QfUIScrollNode*) {
    if (!_dataSource || !_shownIndices || !_container || _columns < 1) return;
    if (_container->getScaleX() == 0.0f || _container->getScaleY() == 0.0f) return;
    const int count = cellCount();
    if (count <= 0 || _cellPositions.empty()) return;
    // The range filling recycles from both ends of the active cells, so they must be in index
    // order first.
    sortActiveCells();
    if (_gridDelegate) _gridDelegate->collectionNodeDidScroll(this);

    // Whole rows from the one at the view's top edge to the one at its bottom edge.
    const engine::Vec2 offset = getContentOffset();
    int top =
        _indexFromOffset(engine::Vec2(-offset.x, _viewSize.height / _container->getScaleY() - offset.y));
    if (top == -1) top = count - 1;
    const int low = top - top % _columns;
    int bottom =
        _indexFromOffset(engine::Vec2(_viewSize.width / _container->getScaleX() - offset.x, -offset.y));
    if (bottom == -1) bottom = count - 1;
    // Widened to the end of the row, but not past the last cell: with 7 cells in 3 columns, bottom
    // 5 gives 5, and bottom 6 gives min(6, 8) = 6.
    const int high = std::min(count - 1, _columns * (bottom / _columns + 1) - 1);
    fillRange(low, high, count);
}

void QfUICollectionNode::scrollNodeDidSettled(QfUIScrollNode*) {
    if (_gridDelegate) _gridDelegate->collectionNodeDidSettled(this);
}

// Touches

QfUICollectionNodeCell* QfUICollectionNode::cellAtPoint(const engine::Vec2& point) const {
    for (QfUICollectionNodeCell* cell : _activeCells) {
        const engine::Rect box =
            cell->getNodeToParentTransform().apply(engine::Rect(engine::Vec2::ZERO, _cellSize));
        if (box.containsPoint(point)) return cell;
    }
    return nullptr;
}

bool QfUICollectionNode::isSecondFinger(engine::Touch*) const {
    // A first finger that highlighted no cell, or has lost its highlight by moving, does not
    // count.
    return _touchedCell != nullptr;
}

QfUICollectionNodeCell* QfUICollectionNode::cellUnderTouch(engine::Touch* touch) {
    // Asked only once the container is known to exist, unlike the check at the touch's end.
    return cellAtPoint(_container->convertTouchToNodeSpace(touch));
}

bool QfUICollectionNode::touchEndsOnCell(engine::Touch* touch, QfUICollectionNodeCell* cell) {
    return _container && cellAtPoint(_container->convertTouchToNodeSpace(touch)) == cell;
}

void QfUICollectionNode::notifyCellWillRecycle(QfUICollectionNodeCell* cell) {
    // Runs while the cell still has its index and its parent.
    if (_gridDelegate) _gridDelegate->collectionCellWillRecycle(this, cell);
}

void QfUICollectionNode::notifyCellHighlight(QfUICollectionNodeCell* cell) {
    if (_gridDelegate) _gridDelegate->collectionCellHighlight(this, cell);
}

void QfUICollectionNode::notifyCellUnhighlight(QfUICollectionNodeCell* cell) {
    if (_gridDelegate) _gridDelegate->collectionCellUnhighlight(this, cell);
}

void QfUICollectionNode::notifyCellTouched(QfUICollectionNodeCell* cell) {
    // Follows the unhighlight call for the same cell.
    if (_gridDelegate) _gridDelegate->collectionCellTouched(this, cell);
}
