/*
 * Fills a vertical grid with the rows that meet the view and reuses the cells that leave it.
 * setDataSource derives the columns from the sizes it is given, then reloadData lays out the
 * indices and starts the first fill. After that a scroll pass works out the visible index range,
 * pools the cells outside it and asks the data source for the missing ones; the source can take
 * pooled cells back through dequeueCell. The active cells, the sorted shown indices and the index
 * stored in a cell must agree.
 */
#include "toolkit/QfUICollectionNode.h"

#include <algorithm>
#include <new>

#include "engine/touch.h"
#include "foundation/QfNodeKit.h"

namespace {

constexpr size_t kInitialCellCapacity = 32;

bool byIndex(const QfUICollectionNodeCell* a, const QfUICollectionNodeCell* b) {
    return a->getIndex() < b->getIndex();
}

}  // namespace

QfUICollectionNode* QfUICollectionNode::create() {
    QfUICollectionNode* grid = new (std::nothrow) QfUICollectionNode();
    if (!grid) return nullptr;
    if (!grid->init()) {
        delete grid;
        return nullptr;
    }
    grid->autorelease();
    return grid;
}

QfUICollectionNode* QfUICollectionNode::create(const engine::Size& viewSize) {
    return create(viewSize, nullptr);
}

QfUICollectionNode* QfUICollectionNode::create(const engine::Size& viewSize, engine::Node* container) {
    QfUICollectionNode* grid = new (std::nothrow) QfUICollectionNode();
    if (!grid) return nullptr;
    if (!grid->initWithViewSize(viewSize, container)) {
        delete grid;
        return nullptr;
    }
    grid->autorelease();
    return grid;
}

QfUICollectionNode::QfUICollectionNode() {
    _activeCells.reserve(kInitialCellCapacity);
    _recycledCells.reserve(kInitialCellCapacity);
}

QfUICollectionNode::~QfUICollectionNode() {
    for (QfUICollectionNodeCell* cell : _activeCells) cell->release();
    for (QfUICollectionNodeCell* cell : _recycledCells) cell->release();
}

bool QfUICollectionNode::initWithViewSize(const engine::Size& viewSize, engine::Node* container) {
    if (!QfUIScrollNode::initWithViewSize(viewSize, container)) return false;
    if (!_shownIndices) {
        _shownIndices = std::make_unique<std::vector<int>>();
        _shownIndices->reserve(kInitialCellCapacity);
    }
    ScrollView::setDelegate(this);
    // Through the scroll node, which rebuilds the bars; this class's own setDirection refuses.
    QfUIScrollNode::setDirection(Direction::VERTICAL);
    return true;
}

// Ignored, because positions, content size and the row search assume rows stacked from top to
// bottom.
void QfUICollectionNode::setDirection(Direction) {}

void QfUICollectionNode::setDataSource(QfUICollectionNodeDataSource* source) {
    _dataSource = source;
    if (!source) return;
    _leftSpace = source->leftSideSpaceForCollection(this);
    _upSpace = source->upSideSpaceForCollection(this);
    _cellSize = source->collectionCellSize(this);
    _gapX = _gapY = 0.0f;
    if (!(_cellSize.width > 0.0f)) {
        _columns = 1;
    } else {
        // In a view 320 wide with side space 10 and cells 90 wide, 300 is usable: 3 columns fit
        // and the remaining 30 makes two gaps of 15. The same gap separates the rows; a single
        // column leaves both at 0.
        const float usable = _viewSize.width - 2.0f * _leftSpace;
        // At least one column, even for a cell wider than the usable width.
        _columns = std::max(1, static_cast<int>(usable / _cellSize.width));
        if (_columns > 1)
            _gapX = _gapY = (usable - _cellSize.width * static_cast<float>(_columns)) / (_columns - 1);
    }
    reloadData();
}

// Geometry

int QfUICollectionNode::cellCount() {
    return _dataSource ? std::max(0, _dataSource->numberOfCellsInCollection(this)) : 0;
}

// Positions run downward from the top of the content; _offsetFromIndex turns them into the
// container's upward y.
void QfUICollectionNode::_updateCellPositions() {
    const int count = cellCount();
    _cellPositions.clear();
    if (count < 1 || _columns < 1) return;
    // One entry more than there are cells: the place a next cell would take, which ends the search
    // in _indexFromOffset and is not a valid index.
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
        // Rounds up: 10 cells in 3 columns give 9 / 3 + 1 = 4 rows. The height below includes a
        // gap after the last row.
        const int rows = (count - 1) / _columns + 1;
        size =
            engine::Size(_viewSize.width, _upSpace + static_cast<float>(rows) * (_cellSize.height + _gapY));
    }
    if (_container) _container->setContentSize(size);
    const int direction = static_cast<int>(_direction);
    // True after reloadData, which sets _resetDirection to -1, so a reload goes back to the
    // minimum offset. Inserting or removing a cell skips this reset.
    if (direction != _resetDirection) {
        setContentOffset(engine::Vec2(0.0f, minContainerOffset().y));
        _resetDirection = direction;
    }
}

engine::Vec2 QfUICollectionNode::_offsetFromIndex(int index) {
    if (index < 0 || static_cast<size_t>(index) + 1 >= _cellPositions.size()) return engine::Vec2::ZERO;
    const engine::Vec2& p = _cellPositions[static_cast<size_t>(index)];
    const float height = _container ? _container->getContentSize().height : 0.0f;
    // In content 480 high with cells 100 high, a row 135 below the top gets y = 480 - 135 - 100 =
    // 245, its lower edge.
    return engine::Vec2(p.x, height - p.y - _cellSize.height);
}

// Finds the row by y alone. Above the first row the answer is 0; -1 means that the extra entry was
// hit or nothing is laid out. With 10 cells in 3 columns the extra entry shares the last row with
// cell 9, so that row gives -1 too, which the caller reads as the last cell.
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

// Shown indices

bool QfUICollectionNode::isShown(int index) const {
    return _shownIndices && std::binary_search(_shownIndices->begin(), _shownIndices->end(), index);
}

// Keeps the list sorted and free of duplicates, as the binary searches in isShown and markHidden
// need.
void QfUICollectionNode::markShown(int index) {
    if (!_shownIndices) return;
    auto it = std::lower_bound(_shownIndices->begin(), _shownIndices->end(), index);
    if (it == _shownIndices->end() || *it != index) _shownIndices->insert(it, index);
}

void QfUICollectionNode::markHidden(int index) {
    if (!_shownIndices) return;
    auto it = std::lower_bound(_shownIndices->begin(), _shownIndices->end(), index);
    if (it != _shownIndices->end() && *it == index) _shownIndices->erase(it);
}

void QfUICollectionNode::sortActiveCells() {
    if (!_activeCellsUnsorted) return;
    std::sort(_activeCells.begin(), _activeCells.end(), byIndex);
    _activeCellsUnsorted = false;
}

// Cells

QfUICollectionNodeCell* QfUICollectionNode::cellAtIndex(int index) {
    if (index < 0 || !isShown(index)) return nullptr;
    for (QfUICollectionNodeCell* cell : _activeCells)
        if (cell->getIndex() == index) return cell;
    return nullptr;
}

void QfUICollectionNode::placeCell(QfUICollectionNodeCell* cell, int index) {
    cell->setIndex(index);
    cell->setAnchorPoint(engine::Vec2::ZERO);
    cell->setPosition(_offsetFromIndex(index));
}

// The delegate calls come first, while the cell still has its index and parent, and markHidden
// needs the index before it becomes -1.
void QfUICollectionNode::_moveCellOutOfSight(QfUICollectionNodeCell* cell) {
    if (_gridDelegate) _gridDelegate->collectionCellWillRecycle(this, cell);
    // A pooled cell may be handed out and dropped: the touch must not keep pointing at it.
    if (cell == _touchedCell) forgetTouchedCell();
    // The pool's reference is taken before the active list and the container let go, or the cell
    // could be destroyed in between.
    cell->retain();
    _recycledCells.push_back(cell);
    auto it = std::find(_activeCells.begin(), _activeCells.end(), cell);
    if (it != _activeCells.end()) {
        _activeCells.erase(it);
        cell->release();
    }
    markHidden(cell->getIndex());
    _activeCellsUnsorted = true;
    cell->setIndex(-1);
    if (_container && cell->getParent() == _container) _container->removeChild(cell, true);
}

void QfUICollectionNode::updateCellAtIndex(int index) {
    if (index < 0 || !_dataSource || !_container) return;
    if (index >= cellCount()) return;
    // The old cell is pooled before the data source is asked, so dequeueCell may hand it back. If
    // the source returns null, the index stays unshown and a later scroll pass can ask again.
    if (QfUICollectionNodeCell* shown = cellAtIndex(index)) _moveCellOutOfSight(shown);
    QfUICollectionNodeCell* cell = _dataSource->collectionCellAtIndex(this, index);
    if (!cell) return;
    placeCell(cell, index);
    if (cell->getParent() != _container) {
        cell->retain();
        if (cell->getParent()) cell->removeFromParentAndCleanup(false);
        _container->addChild(cell);
        cell->release();
    }
    cell->retain();
    _activeCells.push_back(cell);
    markShown(index);
    _activeCellsUnsorted = true;
}

// Places all active cells again, also those that keep their index, because y is counted from the
// bottom and the content height may have changed. Positions and content size must be updated
// first.
void QfUICollectionNode::relayShownCells(int from, int shift) {
    sortActiveCells();
    _shownIndices->clear();
    for (QfUICollectionNodeCell* cell : _activeCells) {
        const int index = cell->getIndex() >= from ? cell->getIndex() + shift : cell->getIndex();
        placeCell(cell, index);
        markShown(index);
    }
}

// The data source must already count the new cell. Inserting at 2 among 5 cells turns 2, 3 and 4
// into 3, 4 and 5, leaving 2 free; the closing scroll pass recycles what no longer fits the view.
void QfUICollectionNode::insertCellAtIndex(int index) {
    if (index < 0 || !_dataSource || !_container) return;
    const int count = cellCount();
    if (count == 0 || index >= count) return;
    _updateCellPositions();
    _updateContentSize();
    relayShownCells(index, 1);
    updateCellAtIndex(index);
    scrollNodeDidScroll(this);
}

void QfUICollectionNode::removeCellAtIndex(int index) {
    if (index < 0 || !_dataSource || !_container) return;
    // Against the cells laid out so far: the data source already counts one fewer.
    const int laidOut = static_cast<int>(_cellPositions.size()) - 1;
    if (laidOut <= 0 || index >= laidOut) return;
    // Recycled under its old index before relayShownCells reuses that number: after removing 2
    // from 0 to 4, cells 3 and 4 become 2 and 3.
    if (QfUICollectionNodeCell* cell = cellAtIndex(index)) _moveCellOutOfSight(cell);
    markHidden(index);
    _updateCellPositions();
    _updateContentSize();
    relayShownCells(index + 1, -1);
    if (cellCount() > 0) scrollNodeDidScroll(this);
}

void QfUICollectionNode::reloadData() {
    if (!_shownIndices) return;
    _resetDirection = -1;
    while (!_activeCells.empty()) _moveCellOutOfSight(_activeCells.back());
    _shownIndices->clear();
    _activeCellsUnsorted = false;
    _updateCellPositions();
    _updateContentSize();
    if (cellCount() > 0) scrollNodeDidScroll(this);
}

QfUICollectionNodeCell* QfUICollectionNode::dequeueCell() {
    if (_recycledCells.empty()) return nullptr;
    // The cell pooled longest goes first. The caller must place or retain it before the
    // autorelease pool drains.
    QfUICollectionNodeCell* cell = _recycledCells.front();
    _recycledCells.erase(_recycledCells.begin());
    cell->autorelease();  // the pool's reference
    return cell;
}

void QfUICollectionNode::updateActiveCells() {
    // A copy, because updateCellAtIndex removes from and appends to _activeCells while the loop
    // runs.
    const std::vector<QfUICollectionNodeCell*> cells = _activeCells;
    for (QfUICollectionNodeCell* cell : cells) updateCellAtIndex(cell->getIndex());
}

// Filling

void QfUICollectionNode::scrollNodeDidScroll(QfUIScrollNode*) {
    if (!_dataSource || !_shownIndices || !_container || _columns < 1) return;
    if (_container->getScaleX() == 0.0f || _container->getScaleY() == 0.0f) return;
    const int count = cellCount();
    if (count <= 0 || _cellPositions.empty()) return;
    sortActiveCells();
    if (_gridDelegate) _gridDelegate->collectionNodeDidScroll(this);

    // Whole rows from the one at the view's top edge to the one at its bottom edge.
    const engine::Vec2 offset = getContentOffset();
    // At scale 1, take 30 cells in 3 columns, rows 100 high without gaps or upper space, a view
    // 300 high and offset -700. The top edge is searched at 1000 - 1000 = 0 and finds index 2, so
    // low is 0; the bottom edge at 1000 - 700 = 300 finds 11, so high is 11.
    int top =
        _indexFromOffset(engine::Vec2(-offset.x, _viewSize.height / _container->getScaleY() - offset.y));
    if (top == -1) top = count - 1;
    const int low = top - top % _columns;
    int bottom =
        _indexFromOffset(engine::Vec2(_viewSize.width / _container->getScaleX() - offset.x, -offset.y));
    if (bottom == -1) bottom = count - 1;
    const int high = std::min(count - 1, _columns * (bottom / _columns + 1) - 1);

    // Taking cells from the ends works because the list was sorted above and erasing keeps its
    // order.
    while (!_activeCells.empty() && _activeCells.front()->getIndex() < low)
        _moveCellOutOfSight(_activeCells.front());
    while (!_activeCells.empty()) {
        const int index = _activeCells.back()->getIndex();
        if (index <= high || index > count - 1) break;
        _moveCellOutOfSight(_activeCells.back());
    }
    for (int i = low; i <= high; ++i)
        if (!isShown(i)) updateCellAtIndex(i);
}

void QfUICollectionNode::scrollNodeDidZoom(QfUIScrollNode*) {}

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

void QfUICollectionNode::forgetTouchedCell() {
    QfUICollectionNodeCell* cell = _touchedCell;
    // Cleared before the callback, so a delegate that calls back into the grid does not get a
    // second unhighlight.
    _touchedCell = nullptr;
    if (cell && _gridDelegate) _gridDelegate->collectionCellUnhighlight(this, cell);
}

bool QfUICollectionNode::onTouchBegan(engine::Touch* touch, engine::Event* event) {
    if (!touch || !isVisible() || !QfNodeKit::hasVisibleParents(this)) return false;
    const bool taken = ScrollView::onTouchBegan(touch, event);
    if (_touchedCell) {
        // A second finger: the first one's highlight is taken back, and no cell is tapped.
        forgetTouchedCell();
    } else if (taken && _container) {
        _touchedCell = cellAtPoint(_container->convertTouchToNodeSpace(touch));
        if (_touchedCell && _gridDelegate) _gridDelegate->collectionCellHighlight(this, _touchedCell);
    }
    return taken;
}

void QfUICollectionNode::onTouchMoved(engine::Touch* touch, engine::Event* event) {
    // The scroll view handles the move before isTouchMoved is asked; once the touch counts as a
    // drag, lifting the finger taps no cell.
    ScrollView::onTouchMoved(touch, event);
    if (_touchedCell && isTouchMoved()) forgetTouchedCell();
}

void QfUICollectionNode::onTouchEnded(engine::Touch* touch, engine::Event* event) {
    if (!isVisible() || !QfNodeKit::hasVisibleParents(this)) {
        _touchedCell = nullptr;
    } else if (QfUICollectionNodeCell* cell = _touchedCell) {
        // The highlight ends before the tap is reported, and the tap counts when the finger lifts
        // over the same cell.
        forgetTouchedCell();
        if (_gridDelegate && _container && cellAtPoint(_container->convertTouchToNodeSpace(touch)) == cell)
            _gridDelegate->collectionCellTouched(this, cell);
    }
    // The scroll view always hears the end, or it would keep tracking the touch.
    ScrollView::onTouchEnded(touch, event);
}

void QfUICollectionNode::onTouchCancelled(engine::Touch* touch, engine::Event* event) {
    ScrollView::onTouchCancelled(touch, event);
    forgetTouchedCell();
}
