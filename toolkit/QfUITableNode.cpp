/*
 * Shows a long one-directional list while keeping cell nodes just for the indices in view. Running
 * sums of the cell sizes in _cellPositions turn a scroll offset into an index range and an index
 * into a position. On scrolling, cells outside the range go to the recycled pool and the data
 * source is asked for the missing ones, which it can build from dequeued cells. _activeCells,
 * _shownIndices and the cells' own indices have to agree, and the active list must be sorted
 * before its ends are read. With snapping on, relocation and SnapTo line up a cell's anchor with
 * the view's anchor.
 */
#include "toolkit/QfUITableNode.h"

#include <algorithm>
#include <new>

#include "engine/action_ease.h"
#include "engine/touch.h"
#include "foundation/QfNodeKit.h"

namespace {

// Just a starting reservation; the lists grow beyond it when more cells are in view.
constexpr size_t kInitialCellCapacity = 32;

bool byIndex(const QfUITableNodeCell* a, const QfUITableNodeCell* b) {
    return a->getIndex() < b->getIndex();
}

}  // namespace

QfUITableNode* QfUITableNode::create() {
    QfUITableNode* table = new (std::nothrow) QfUITableNode();
    if (!table) return nullptr;
    if (!table->init()) {
        delete table;
        return nullptr;
    }
    table->autorelease();
    return table;
}

QfUITableNode* QfUITableNode::create(const engine::Size& viewSize) {
    return create(viewSize, nullptr);
}

QfUITableNode* QfUITableNode::create(const engine::Size& viewSize, engine::Node* container) {
    QfUITableNode* table = new (std::nothrow) QfUITableNode();
    if (!table) return nullptr;
    if (!table->initWithViewSize(viewSize, container)) {
        delete table;
        return nullptr;
    }
    table->autorelease();
    return table;
}

QfUITableNode::QfUITableNode() {
    // The scroll view's initialisation then makes it both; screens and scene files pick one.
    _direction = Direction::VERTICAL;
    _activeCells.reserve(kInitialCellCapacity);
    _recycledCells.reserve(kInitialCellCapacity);
}

QfUITableNode::~QfUITableNode() {
    // Both lists hold one reference per cell, taken when the cell was added, and these releases
    // balance them.
    for (QfUITableNodeCell* cell : _activeCells) cell->release();
    for (QfUITableNodeCell* cell : _recycledCells) cell->release();
    engine::safeRelease(_snappedCell);
}

bool QfUITableNode::initWithViewSize(const engine::Size& viewSize, engine::Node* container) {
    if (!QfUIScrollNode::initWithViewSize(viewSize, container)) return false;
    // Stays null until initialisation succeeds; reloadData and the fill step return early while it
    // is null.
    if (!_shownIndices) {
        _shownIndices = std::make_unique<std::vector<int>>();
        _shownIndices->reserve(kInitialCellCapacity);
    }
    // The table listens to its own scrolling in order to fill cells; outside listeners are told
    // through _tableDelegate instead.
    ScrollView::setDelegate(this);
    return true;
}

void QfUITableNode::setDataSource(QfUITableNodeDataSource* source) {
    // A null source is allowed and empties the table: the active cells move to the pool, the count
    // reads as 0 and the content size becomes zero.
    _dataSource = source;
    reloadData();
}

void QfUITableNode::setFillOrder(FillOrder order) {
    if (order == _fillOrder) return;
    _fillOrder = order;
    // The running sums do not depend on the fill order, which is applied when converting
    // positions, so an empty table needs no reload.
    if (!_activeCells.empty()) reloadData();
}

void QfUITableNode::setDirection(Direction direction) {
    // The layout follows a single axis, so BOTH and NONE are ignored and the current direction
    // stays.
    if (direction != Direction::HORIZONTAL && direction != Direction::VERTICAL) return;
    if (direction == _direction) return;
    QfUIScrollNode::setDirection(direction);
    // Done before the reload, because the reload resets the offset to a limit that includes the
    // snapping insets.
    configureSnapping();
    reloadData();
}

void QfUITableNode::setViewSize(const engine::Size& size) {
    const engine::Size old = _viewSize;
    QfUIScrollNode::setViewSize(size);
    // The snapping insets are fractions of the view size and have to follow it.
    if (size != old) configureSnapping();
}

// Geometry

int QfUITableNode::cellCount() {
    return _dataSource ? std::max(0, _dataSource->numberOfCells(this)) : 0;
}

void QfUITableNode::_updateCellPositions() {
    const int count = cellCount();
    _cellPositions.clear();
    if (count <= 0) return;
    // One entry more than there are cells: the last is the end of the list. Sizes 40, 60 and 50
    // give 0, 40, 100, 150, so the back entry is also the content length.
    _cellPositions.resize(static_cast<size_t>(count) + 1);
    float position = 0.0f;
    for (int i = 0; i < count; ++i) {
        _cellPositions[static_cast<size_t>(i)] = position;
        position += extentOf(_dataSource->cellSizeForIndex(this, i));
    }
    _cellPositions[static_cast<size_t>(count)] = position;
}

void QfUITableNode::_updateContentSize() {
    engine::Size size;
    if (cellCount() > 0 && !_cellPositions.empty()) {
        const float length = _cellPositions.back();
        size =
            isHorizontal() ? engine::Size(length, _viewSize.height) : engine::Size(_viewSize.width, length);
    }
    if (_container) _container->setContentSize(size);
    const int direction = static_cast<int>(_direction);
    // The scroll position is reset only when the direction differs from the last reset. Inserting
    // or removing a cell therefore keeps the current offset, while reloadData forces a reset by
    // storing -1.
    if (direction != _resetDirection) {
        // The start of the list: the top of a vertical one, the left end of a horizontal one.
        setContentOffset(isHorizontal() ? engine::Vec2::ZERO : engine::Vec2(0.0f, minContainerOffset().y));
        _resetDirection = direction;
    }
}

engine::Vec2 QfUITableNode::_offsetFromIndex(int index) {
    // The final entry of _cellPositions is an end, not a cell, hence the + 1. The zero result for
    // a bad index looks like a real position, so callers check the index first.
    if (index < 0 || static_cast<size_t>(index) + 1 >= _cellPositions.size()) return engine::Vec2::ZERO;
    float along = _cellPositions[static_cast<size_t>(index)];
    if (_fillOrder == FILL_ORDER_FAR_END) {
        const engine::Size content = _container ? _container->getContentSize() : engine::Size::ZERO;
        // Mirrors the position so that index 0 lies at the far end. With sizes 40, 60 and 50 and a
        // content length of 150, cell 0 starts at 150 - 0 - 40 = 110 and cell 2 at 0.
        along = extentOf(content) - along - extentOf(_dataSource->cellSizeForIndex(this, index));
    }
    return isHorizontal() ? engine::Vec2(along, 0.0f) : engine::Vec2(0.0f, along);
}

int QfUITableNode::_indexFromOffset(engine::Vec2 offset, bool preferLater) {
    const int count = static_cast<int>(_cellPositions.size()) - 1;
    if (count <= 0) return -1;
    if (_fillOrder == FILL_ORDER_FAR_END && _container) {
        const engine::Size& content = _container->getContentSize();
        // Mirrors the point just as _offsetFromIndex mirrors the cells, so one search over the
        // rising sums serves both fill orders.
        offset = engine::Vec2(content.width - offset.x, content.height - offset.y);
    }
    const float value = isHorizontal() ? offset.x : offset.y;
    if (value < _cellPositions.front()) return 0;
    // Points before the list count as cell 0, but points past its end give -1, as an empty table
    // does; callers have to handle that value.
    if (value > _cellPositions.back()) return -1;
    // The two searches differ only on a boundary. With sums 0, 50, 100, 150 and a value of 50,
    // upper_bound leads to cell 1 and lower_bound to cell 0; a value of 70 gives cell 1 either
    // way.
    const auto it = preferLater ? std::upper_bound(_cellPositions.begin(), _cellPositions.end(), value)
                                : std::lower_bound(_cellPositions.begin(), _cellPositions.end(), value);
    const int index = std::min(count - 1, std::max(0, static_cast<int>(it - _cellPositions.begin()) - 1));
    return index;
}

// Shown indices

bool QfUITableNode::isShown(int index) const {
    // The binary search relies on markShown and markHidden keeping the list sorted and free of
    // duplicates.
    return _shownIndices && std::binary_search(_shownIndices->begin(), _shownIndices->end(), index);
}

void QfUITableNode::markShown(int index) {
    if (!_shownIndices) return;
    auto it = std::lower_bound(_shownIndices->begin(), _shownIndices->end(), index);
    if (it == _shownIndices->end() || *it != index) _shownIndices->insert(it, index);
}

void QfUITableNode::markHidden(int index) {
    if (!_shownIndices) return;
    auto it = std::lower_bound(_shownIndices->begin(), _shownIndices->end(), index);
    if (it != _shownIndices->end() && *it == index) _shownIndices->erase(it);
}

void QfUITableNode::sortActiveCells() {
    // updateCellAtIndex appends at the back whatever the index, so the list is sorted again here
    // on demand, before front and back are taken as the lowest and highest index.
    if (!_activeCellsUnsorted) return;
    std::sort(_activeCells.begin(), _activeCells.end(), byIndex);
    _activeCellsUnsorted = false;
}

// Cells

QfUITableNodeCell* QfUITableNode::cellAtIndex(int index) {
    // The quick lookup rejects indices that are not shown before the linear scan. The result is
    // null for a cell out of view, even if the data source has that index.
    if (index < 0 || !isShown(index)) return nullptr;
    for (QfUITableNodeCell* cell : _activeCells)
        if (cell->getIndex() == index) return cell;
    return nullptr;
}

void QfUITableNode::placeCell(QfUITableNodeCell* cell, int index) {
    cell->setIndex(index);
    // _offsetFromIndex gives the cell's lower-left corner, so the anchor must be zero for the cell
    // to land there.
    cell->setAnchorPoint(engine::Vec2::ZERO);
    cell->setPosition(_offsetFromIndex(index));
}

void QfUITableNode::_moveCellOutOfSight(QfUITableNodeCell* cell) {
    // Called while the cell still has its index and parent, so the delegate can tell which cell is
    // leaving.
    if (_tableDelegate) _tableDelegate->tableCellWillRecycle(this, cell);
    // A pooled cell may be handed out and dropped: the touch must not keep pointing at it.
    if (cell == _touchedCell) forgetTouchedCell();
    // The pool's reference is taken before the active list's is released, so the cell cannot be
    // destroyed between the two.
    cell->retain();
    _recycledCells.push_back(cell);
    auto it = std::find(_activeCells.begin(), _activeCells.end(), cell);
    if (it != _activeCells.end()) {
        // Erasing keeps the order of the remaining cells, so loops that recycle from the front or
        // back can go on without sorting again.
        _activeCells.erase(it);
        cell->release();
    }
    // Needs the old index, so it must run before the index is set to -1.
    markHidden(cell->getIndex());
    _activeCellsUnsorted = true;
    cell->setIndex(-1);
    if (_container && cell->getParent() == _container) _container->removeChild(cell, true);
}

void QfUITableNode::updateCellAtIndex(int index) {
    if (index < 0 || !_dataSource || !_container) return;
    if (index >= cellCount()) return;
    // Recycled before the data source is asked, so the same cell can be dequeued and filled again
    // for this index.
    if (QfUITableNodeCell* shown = cellAtIndex(index)) _moveCellOutOfSight(shown);
    QfUITableNodeCell* cell = _dataSource->cellAtIndex(this, index);
    // If the source returns no cell, the index stays unmarked and the next fill that covers it
    // asks again.
    if (!cell) return;
    placeCell(cell, index);
    if (cell->getParent() != _container) {
        // Held across the change of parent, because the old parent's reference may be the last
        // one.
        cell->retain();
        if (cell->getParent()) cell->removeFromParentAndCleanup(false);
        _container->addChild(cell);
        cell->release();
    }
    // This reference belongs to _activeCells and is separate from the container's own.
    cell->retain();
    _activeCells.push_back(cell);
    markShown(index);
    _activeCellsUnsorted = true;
}

void QfUITableNode::insertCellAtIndex(int index) {
    if (index < 0 || !_dataSource || !_container) return;
    const int count = cellCount();
    // The data source must already include the new cell. Growing from 5 to 6 cells, an insert at
    // index 5 passes this test and appends.
    if (count == 0 || index >= count) return;
    _updateCellPositions();
    _updateContentSize();
    sortActiveCells();
    // Every shown cell from index on moves up by one; every shown cell is re-placed (with fill order 0
    // the positions hang from the far end, which moved with the content size).
    _shownIndices->clear();
    for (QfUITableNodeCell* cell : _activeCells) {
        const int shifted = cell->getIndex() >= index ? cell->getIndex() + 1 : cell->getIndex();
        placeCell(cell, shifted);
        markShown(shifted);
    }
    updateCellAtIndex(index);
    // Cells pushed out of the view go back to the pool.
    scrollNodeDidScroll(this);
}

void QfUITableNode::removeCellAtIndex(int index) {
    if (index < 0 || !_dataSource || !_container) return;
    // Checked against the cells laid out so far: the data source already counts one fewer, and its last
    // cell must be removable too.
    const int laidOut = static_cast<int>(_cellPositions.size()) - 1;
    if (laidOut <= 0 || index >= laidOut) return;
    // The removed cell must leave the active list before the shift, or it would share an index
    // with its successor. Removing 3 from a shown 2, 3, 4 leaves 2 and 3, the latter being the
    // former 4.
    if (QfUITableNodeCell* cell = cellAtIndex(index)) _moveCellOutOfSight(cell);
    markHidden(index);
    // The sums and the content size must be current before the loop below, as placeCell reads both
    // with the far-end fill order.
    _updateCellPositions();
    _updateContentSize();
    sortActiveCells();
    _shownIndices->clear();
    for (QfUITableNodeCell* cell : _activeCells) {
        const int shifted = cell->getIndex() > index ? cell->getIndex() - 1 : cell->getIndex();
        placeCell(cell, shifted);
        markShown(shifted);
    }
    // The view must not keep a gap where the cells moved up.
    if (cellCount() > 0) scrollNodeDidScroll(this);
}

void QfUITableNode::reloadData() {
    if (!_shownIndices) return;
    // Forces _updateContentSize to scroll back to the start of the list.
    _resetDirection = -1;
    while (!_activeCells.empty()) _moveCellOutOfSight(_activeCells.back());
    _shownIndices->clear();
    _activeCellsUnsorted = false;
    _updateCellPositions();
    _updateContentSize();
    if (cellCount() > 0) scrollNodeDidScroll(this);
}

QfUITableNodeCell* QfUITableNode::dequeueCell() {
    if (_recycledCells.empty()) return nullptr;
    // Takes the cell that has waited longest, whatever its reuse ID; tables with several kinds of
    // cell need dequeueCellWithReuseID.
    QfUITableNodeCell* cell = _recycledCells.front();
    _recycledCells.erase(_recycledCells.begin());
    cell->autorelease();  // the pool's reference
    return cell;
}

QfUITableNodeCell* QfUITableNode::dequeueCellWithReuseID(const std::string& reuseID) {
    auto it =
        std::find_if(_recycledCells.begin(), _recycledCells.end(),
                     [&reuseID](const QfUITableNodeCell* cell) { return cell->getReuseID() == reuseID; });
    if (it == _recycledCells.end()) return nullptr;
    QfUITableNodeCell* cell = *it;
    _recycledCells.erase(it);
    // Turns the pool's reference into an autoreleased one, so the cell survives until the table or
    // the caller retains it.
    cell->autorelease();
    return cell;
}

void QfUITableNode::updateActiveCells() {
    // Works on a copy because updateCellAtIndex removes from and appends to _activeCells during
    // the loop.
    const std::vector<QfUITableNodeCell*> cells = _activeCells;
    for (QfUITableNodeCell* cell : cells) updateCellAtIndex(cell->getIndex());
}

// Filling

void QfUITableNode::scrollNodeDidScroll(QfUIScrollNode*) {
    if (!_dataSource || !_shownIndices || !_container) return;
    // The view size is divided by these scales below, so a container scaled to zero is left
    // unfilled.
    if (_container->getScaleX() == 0.0f || _container->getScaleY() == 0.0f) return;
    const int count = cellCount();
    if (count <= 0) return;
    sortActiveCells();
    if (_tableDelegate) _tableDelegate->tableNodeDidScroll(this);

    const engine::Vec2 offset = getContentOffset();
    // [low, high] is [start, end], or [end, start] with fill order 0.
    const bool farEnd = _fillOrder == FILL_ORDER_FAR_END;
    // The negated offset is the view's near edge in container coordinates. The tie rules leave out
    // cells that merely touch an edge: with 50-high cells, a 50-high view and an offset of -50,
    // both ends give cell 1.
    int start = _indexFromOffset(-offset, !farEnd);
    const engine::Vec2 far =
        isHorizontal() ? engine::Vec2(_viewSize.width / _container->getScaleX() - offset.x, -offset.y)
                       : engine::Vec2(-offset.x, _viewSize.height / _container->getScaleY() - offset.y);
    int end = _indexFromOffset(far, farEnd);
    // Here -1 means the point lies past the last cell, as during a bounce, so the range is cut to
    // the last index.
    if (start == -1) start = count - 1;
    if (end == -1) end = count - 1;
    const int low = farEnd ? end : start;
    const int high = farEnd ? start : end;

    // Recycles before filling, so cells that leave one side can be reused for those entering on
    // the other.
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

void QfUITableNode::scrollNodeDidZoom(QfUIScrollNode*) {}

void QfUITableNode::scrollNodeDidSettled(QfUIScrollNode*) {
    if (_tableDelegate) _tableDelegate->tableNodeDidSettled(this);
}

// Snapping

void QfUITableNode::enableSnapping(const engine::Vec2& viewAnchor, const engine::Vec2& cellAnchor) {
    _snapping = true;
    _viewAnchor = viewAnchor;
    _cellAnchor = cellAnchor;
    configureSnapping();
}

void QfUITableNode::configureSnapping() {
    if (!_snapping || _direction == Direction::NONE) return;
    const float h = _direction == Direction::VERTICAL ? 0.0f : 1.0f;
    const float v = _direction == Direction::HORIZONTAL ? 0.0f : 1.0f;
    // Clears the anchor component across the scroll direction, so snapping never moves the content
    // sideways.
    _viewAnchor = engine::Vec2(_viewAnchor.x * h, _viewAnchor.y * v);
    _cellAnchor = engine::Vec2(_cellAnchor.x * h, _cellAnchor.y * v);
    // Insets let the first and last cells reach the view's anchor. A vertical view 400 high with
    // an anchor y of 0.5 gets 200 in the first and third values and 0 in the other two.
    setContentInsets(QfEdgeInsets(v * _viewSize.height * (1.0f - _viewAnchor.y),
                                  h * _viewSize.width * _viewAnchor.x, v * _viewSize.height * _viewAnchor.y,
                                  h * _viewSize.width * (1.0f - _viewAnchor.x)));
}

void QfUITableNode::relocateContainer(bool animated) {
    const engine::Vec2 old = getContentOffset();
    engine::Vec2 target = clampOffset(old, true, true);
    const int count = _snapping ? cellCount() : 0;
    if (count > 0 && !_cellPositions.empty()) {
        const engine::Vec2 viewPoint(_viewAnchor.x * _viewSize.width, _viewAnchor.y * _viewSize.height);
        // The container point that would sit under the view's anchor at the clamped offset; cell
        // anchors are compared with it.
        const engine::Vec2 snapPoint = viewPoint - target;
        int u = _indexFromOffset(snapPoint);
        if (u < 0) u = count - 1;
        // Each cell's own size: the positions use it too, so unequal cells snap where they are drawn.
        auto anchorOf = [this](int i) {
            const engine::Size size = _dataSource->cellSizeForIndex(this, i);
            return _offsetFromIndex(i) +
                   engine::Vec2(_cellAnchor.x * size.width, _cellAnchor.y * size.height);
        };
        int best = u;
        engine::Vec2 bestPoint = anchorOf(u);
        float bestDistance = (bestPoint - snapPoint).lengthSquared();
        // The cell under the point need not have the nearest anchor, so its neighbours are
        // compared too. With 50-high cells, a 100-high view, both anchors at 0.5 and an offset of
        // -60, the point is 110; cell 2's anchor at 125 wins, giving -75 before clamping.
        for (int candidate : {u - 1, u + 1}) {
            if (candidate < 0 || candidate >= count) continue;
            const engine::Vec2 point = anchorOf(candidate);
            const float distance = (point - snapPoint).lengthSquared();
            if (distance < bestDistance) {
                best = candidate;
                bestPoint = point;
                bestDistance = distance;
            }
        }
        target = clampOffset(viewPoint - bestPoint, true, true);
        // Becomes null when the chosen cell is not currently shown, so _snappedCell can be empty
        // even after a snap.
        engine::safeAssign(_snappedCell, cellAtIndex(best));
    }
    if (target == old) {
        if (QfUIScrollNodeDelegate* delegate = scrollNodeDelegate()) delegate->scrollNodeDidSettled(this);
        return;
    }
    setContentOffset(target, animated);
}

void QfUITableNode::snapToCell(int index, float duration) {
    if (!_snapping || index < 0 || !_container || !_dataSource) return;
    if (static_cast<size_t>(index) + 1 >= _cellPositions.size()) return;  // a cell, not the end entry
    // Ends a running scroll first, so two animations do not set the offset at once.
    stopAnimatedContentOffset();
    const engine::Size size = _dataSource->cellSizeForIndex(this, index);
    const engine::Vec2 viewPoint(_viewAnchor.x * _viewSize.width, _viewAnchor.y * _viewSize.height);
    const engine::Vec2 target =
        viewPoint -
        (_offsetFromIndex(index) + engine::Vec2(_cellAnchor.x * size.width, _cellAnchor.y * size.height));
    SnapTo* snap = SnapTo::create(duration, target);
    if (!snap) return;
    // Registered as the running animation, which SnapTo::update checks on arrival before clearing
    // it.
    setAnimatedScroll(snap);
    runAction(snap);
}

// Touches

void QfUITableNode::forgetTouchedCell() {
    QfUITableNodeCell* cell = _touchedCell;
    // Cleared before the delegate is called, so a callback that recycles this cell does not cause
    // a second unhighlight.
    _touchedCell = nullptr;
    if (cell && _tableDelegate) _tableDelegate->tableCellUnhighlight(this, cell);
}

bool QfUITableNode::onTouchBegan(engine::Touch* touch, engine::Event* event) {
    if (!touch || !isVisible() || !QfNodeKit::hasVisibleParents(this)) return false;
    // Worked out before the base call, which may start tracking this touch and change the count.
    const bool secondFinger = getTrackedTouchCount() == 1 && !isTracked(touch);
    const bool taken = ScrollView::onTouchBegan(touch, event);
    if (secondFinger) {
        // A second finger means the gesture is no longer a tap, so the highlighted cell is dropped
        // and will not be reported as touched.
        forgetTouchedCell();
    } else if (taken && _container) {
        // Only a touch the scroll view took highlights: it alone is sure to end or be cancelled here.
        const int index = _indexFromOffset(_container->convertTouchToNodeSpace(touch));
        _touchedCell = index == -1 ? nullptr : cellAtIndex(index);
        if (_touchedCell && _tableDelegate) _tableDelegate->tableCellHighlight(this, _touchedCell);
    }
    return taken;
}

void QfUITableNode::onTouchMoved(engine::Touch* touch, engine::Event* event) {
    ScrollView::onTouchMoved(touch, event);
    // Once the scroll view counts the touch as moved it is a drag, so lifting the finger no longer
    // reports a touched cell.
    if (_touchedCell && isTouchMoved()) forgetTouchedCell();
}

void QfUITableNode::onTouchEnded(engine::Touch* touch, engine::Event* event) {
    // The scroll view always hears the end, or it would keep tracking the touch.
    if (!isVisible() || !QfNodeKit::hasVisibleParents(this)) {
        _touchedCell = nullptr;
    } else if (QfUITableNodeCell* cell = _touchedCell) {
        // Unhighlighted whether or not the touch ends inside: a highlight is always taken back.
        forgetTouchedCell();
        // Uses the local pointer, as forgetTouchedCell has already cleared the member. A touch
        // that ends outside the table only unhighlights.
        if (_tableDelegate && QfNodeKit::isTouchInside(this, touch))
            _tableDelegate->tableCellTouched(this, cell);
    }
    ScrollView::onTouchEnded(touch, event);
}

void QfUITableNode::onTouchCancelled(engine::Touch* touch, engine::Event* event) {
    ScrollView::onTouchCancelled(touch, event);
    forgetTouchedCell();
}

// SnapTo

SnapTo* SnapTo::create(float duration, const engine::Vec2& target) {
    SnapTo* action = new (std::nothrow) SnapTo();
    if (!action) return nullptr;
    if (!action->initWithDuration(duration, target)) {
        delete action;
        return nullptr;
    }
    action->autorelease();
    return action;
}

bool SnapTo::initWithDuration(float duration, const engine::Vec2& target) {
    if (!ActionInterval::initWithDuration(duration)) return false;
    _targetOffset = target;
    return true;
}

SnapTo* SnapTo::clone() const {
    // Copies just the duration and target; the start offset is read afresh when the clone starts.
    return SnapTo::create(getDuration(), _targetOffset);
}

SnapTo* SnapTo::reverse() const {
    // There is no reverse action, so callers must be ready for null.
    return nullptr;
}

void SnapTo::startWithTarget(engine::Node* target) {
    ActionInterval::startWithTarget(target);
    // Read at start rather than at creation, so content that scrolled in between does not jump.
    // Any other kind of target is ignored here and in update.
    if (auto* scroll = dynamic_cast<QfUIScrollNode*>(target)) _startOffset = scroll->getContentOffset();
}

void SnapTo::update(float t) {
    auto* scroll = dynamic_cast<QfUIScrollNode*>(_target);
    if (!scroll) return;
    // This easing leaves the 0 to 1 range on the way, so the content swings past both ends: from
    // -100 to -75, an eased value of 1.1 gives -72.5. At t = 1 it lands on the target.
    const float eased = engine::tweenfunc::backEaseInOut(t);
    scroll->setContentOffset(_startOffset + (_targetOffset - _startOffset) * eased, false);
    if (t >= 1.0f) {
        // Arrived: no longer the running animation, so relocation's own animation (or settle) takes over.
        if (scroll->getAnimatedScroll() == this) scroll->setAnimatedScroll(nullptr);
        // snapToCell does not clamp its target, so this last step brings the offset within the
        // limits and reports settling if nothing has to move.
        scroll->relocateContainer(true);
    }
}
