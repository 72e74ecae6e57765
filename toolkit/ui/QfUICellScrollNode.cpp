#include "toolkit/ui/QfUICellScrollNode.h"

#include <algorithm>

#include "engine/touch.h"
#include "foundation/QfNodeKit.h"
#include "toolkit/ui/QfUICollectionNodeCell.h"
#include "toolkit/ui/QfUITableNodeCell.h"

namespace {

constexpr size_t kInitialCellCapacity = 32;

}  // namespace

template <class Cell>
QfUICellScrollNode<Cell>::QfUICellScrollNode() {
    _activeCells.reserve(kInitialCellCapacity);
    _recycledCells.reserve(kInitialCellCapacity);
}

template <class Cell>
QfUICellScrollNode<Cell>::~QfUICellScrollNode() {
    for (Cell* cell : _activeCells) cell->release();
    for (Cell* cell : _recycledCells) cell->release();
}

template <class Cell>
bool QfUICellScrollNode<Cell>::initWithViewSize(const engine::Size& viewSize, engine::Node* container) {
    if (!QfUIScrollNode::initWithViewSize(viewSize, container)) return false;
    if (!_shownIndices) {
        _shownIndices = std::make_unique<std::vector<int>>();
        _shownIndices->reserve(kInitialCellCapacity);
    }
    ScrollView::setDelegate(this);
    return true;
}

// Shown indices

template <class Cell>
bool QfUICellScrollNode<Cell>::isShown(int index) const {
    return _shownIndices && std::binary_search(_shownIndices->begin(), _shownIndices->end(), index);
}

template <class Cell>
void QfUICellScrollNode<Cell>::markShown(int index) {
    if (!_shownIndices) return;
    auto it = std::lower_bound(_shownIndices->begin(), _shownIndices->end(), index);
    if (it == _shownIndices->end() || *it != index) _shownIndices->insert(it, index);
}

template <class Cell>
void QfUICellScrollNode<Cell>::markHidden(int index) {
    if (!_shownIndices) return;
    auto it = std::lower_bound(_shownIndices->begin(), _shownIndices->end(), index);
    if (it != _shownIndices->end() && *it == index) _shownIndices->erase(it);
}

template <class Cell>
void QfUICellScrollNode<Cell>::sortActiveCells() {
    if (!_activeCellsUnsorted) return;
    std::sort(_activeCells.begin(), _activeCells.end(),
              [](const Cell* a, const Cell* b) { return a->getIndex() < b->getIndex(); });
    _activeCellsUnsorted = false;
}

// Cells

template <class Cell>
Cell* QfUICellScrollNode<Cell>::cellAtIndex(int index) {
    if (index < 0 || !isShown(index)) return nullptr;
    for (Cell* cell : _activeCells)
        if (cell->getIndex() == index) return cell;
    return nullptr;
}

template <class Cell>
void QfUICellScrollNode<Cell>::placeCell(Cell* cell, int index) {
    cell->setIndex(index);
    cell->setAnchorPoint(engine::Vec2::ZERO);
    cell->setPosition(_offsetFromIndex(index));
}

template <class Cell>
void QfUICellScrollNode<Cell>::_moveCellOutOfSight(Cell* cell) {
    notifyCellWillRecycle(cell);
    // A pooled cell may be handed out and dropped: the touch must not keep pointing at it.
    if (cell == _touchedCell) forgetTouchedCell();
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

template <class Cell>
void QfUICellScrollNode<Cell>::updateCellAtIndex(int index) {
    if (index < 0 || !hasDataSource() || !_container) return;
    if (index >= cellCount()) return;
    if (Cell* shown = cellAtIndex(index)) _moveCellOutOfSight(shown);
    Cell* cell = cellFromDataSource(index);
    if (!cell) return;
    placeCell(cell, index);
    if (cell->getParent() != _container) {
        const engine::RefPtr<Cell> keep(cell);  // its old parent may hold the only reference
        if (cell->getParent()) cell->removeFromParentAndCleanup(false);
        _container->addChild(cell);
    }
    cell->retain();
    _activeCells.push_back(cell);
    markShown(index);
    _activeCellsUnsorted = true;
}

template <class Cell>
void QfUICellScrollNode<Cell>::relayShownCells(int from, int shift) {
    sortActiveCells();
    // Every shown cell is re-placed, not only the shifted ones: positions that hang from the far end
    // moved with the content size.
    _shownIndices->clear();
    for (Cell* cell : _activeCells) {
        const int index = cell->getIndex() >= from ? cell->getIndex() + shift : cell->getIndex();
        placeCell(cell, index);
        markShown(index);
    }
}

template <class Cell>
void QfUICellScrollNode<Cell>::insertCellAtIndex(int index) {
    if (index < 0 || !hasDataSource() || !_container) return;
    const int count = cellCount();
    if (count == 0 || index >= count) return;
    _updateCellPositions();
    _updateContentSize();
    relayShownCells(index, 1);
    updateCellAtIndex(index);
    // Cells pushed out of the view go back to the pool.
    scrollNodeDidScroll(this);
}

template <class Cell>
void QfUICellScrollNode<Cell>::removeCellAtIndex(int index) {
    if (index < 0 || !hasDataSource() || !_container) return;
    // Checked against the cells laid out so far: the data source already counts one fewer, and its last
    // cell must be removable too.
    const int laidOut = laidOutCellCount();
    if (laidOut <= 0 || index >= laidOut) return;
    if (Cell* cell = cellAtIndex(index)) _moveCellOutOfSight(cell);
    markHidden(index);
    _updateCellPositions();
    _updateContentSize();
    relayShownCells(index + 1, -1);
    // The view must not keep a gap where the cells moved up.
    if (cellCount() > 0) scrollNodeDidScroll(this);
}

template <class Cell>
void QfUICellScrollNode<Cell>::reloadData() {
    if (!_shownIndices) return;
    _resetDirection = -1;
    while (!_activeCells.empty()) _moveCellOutOfSight(_activeCells.back());
    _shownIndices->clear();
    _activeCellsUnsorted = false;
    _updateCellPositions();
    _updateContentSize();
    if (cellCount() > 0) scrollNodeDidScroll(this);
}

template <class Cell>
Cell* QfUICellScrollNode<Cell>::dequeueCell() {
    if (_recycledCells.empty()) return nullptr;
    Cell* cell = _recycledCells.front();
    _recycledCells.erase(_recycledCells.begin());
    cell->autorelease();  // the pool's reference
    return cell;
}

template <class Cell>
void QfUICellScrollNode<Cell>::updateActiveCells() {
    const std::vector<Cell*> cells = _activeCells;
    for (Cell* cell : cells) updateCellAtIndex(cell->getIndex());
}

// Filling

template <class Cell>
void QfUICellScrollNode<Cell>::fillRange(int low, int high, int count) {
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

template <class Cell>
void QfUICellScrollNode<Cell>::scrollNodeDidZoom(QfUIScrollNode*) {}

// Touches

template <class Cell>
void QfUICellScrollNode<Cell>::forgetTouchedCell() {
    Cell* cell = _touchedCell;
    _touchedCell = nullptr;
    if (cell) notifyCellUnhighlight(cell);
}

template <class Cell>
bool QfUICellScrollNode<Cell>::onTouchBegan(engine::Touch* touch, engine::Event* event) {
    if (!touch || !isVisible() || !QfNodeKit::hasVisibleParents(this)) return false;
    const bool secondFinger = isSecondFinger(touch);
    const bool taken = ScrollView::onTouchBegan(touch, event);
    if (secondFinger) {
        // The first finger's highlight is taken back, and no cell is tapped.
        forgetTouchedCell();
    } else if (taken && _container) {
        // Only a touch the scroll view took highlights: it alone is sure to end or be cancelled here.
        _touchedCell = cellUnderTouch(touch);
        if (_touchedCell) notifyCellHighlight(_touchedCell);
    }
    return taken;
}

template <class Cell>
void QfUICellScrollNode<Cell>::onTouchMoved(engine::Touch* touch, engine::Event* event) {
    ScrollView::onTouchMoved(touch, event);
    if (_touchedCell && isTouchMoved()) forgetTouchedCell();
}

template <class Cell>
void QfUICellScrollNode<Cell>::onTouchEnded(engine::Touch* touch, engine::Event* event) {
    if (!isVisible() || !QfNodeKit::hasVisibleParents(this)) {
        _touchedCell = nullptr;
    } else if (Cell* cell = _touchedCell) {
        // Unhighlighted whether or not the touch ends on it: a highlight is always taken back.
        forgetTouchedCell();
        if (touchEndsOnCell(touch, cell)) notifyCellTouched(cell);
    }
    // The scroll view always hears the end, or it would keep tracking the touch.
    ScrollView::onTouchEnded(touch, event);
}

template <class Cell>
void QfUICellScrollNode<Cell>::onTouchCancelled(engine::Touch* touch, engine::Event* event) {
    ScrollView::onTouchCancelled(touch, event);
    forgetTouchedCell();
}

template class QfUICellScrollNode<QfUITableNodeCell>;
template class QfUICellScrollNode<QfUICollectionNodeCell>;
