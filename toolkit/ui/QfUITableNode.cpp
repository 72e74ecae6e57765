/*
 * Lays cells out along one axis and keeps the stretch that meets the view filled. The running sums
 * in _cellPositions are the shared base: the content size comes from their last entry, so they
 * must be built before it, and two conversions use them to turn indices into container points and
 * back, applying the fill order on the way. Offset changes arrive in scrollNodeDidScroll, which
 * turns the view's two edges into an index range for fillRange. Relocation clamps the offset and,
 * with snapping on, moves to the nearest cell; SnapTo animates towards a chosen cell and ends in
 * that same relocation.
 */
#include "toolkit/ui/QfUITableNode.h"

#include <algorithm>
#include <new>

#include "engine/action_ease.h"
#include "engine/touch.h"
#include "foundation/QfNodeKit.h"

QfUITableNode* QfUITableNode::create() {
    return engine::initAutoreleased(new (std::nothrow) QfUITableNode(),
                                    [&](QfUITableNode* table) { return table->init(); });
}

QfUITableNode* QfUITableNode::create(const engine::Size& viewSize) {
    return create(viewSize, nullptr);
}

QfUITableNode* QfUITableNode::create(const engine::Size& viewSize, engine::Node* container) {
    return engine::initAutoreleased(new (std::nothrow) QfUITableNode(), [&](QfUITableNode* table) {
        return table->initWithViewSize(viewSize, container);
    });
}

QfUITableNode::QfUITableNode() {
    // The scroll view's initialisation then makes it both; screens and scene files pick one.
    _direction = Direction::VERTICAL;
}

QfUITableNode::~QfUITableNode() = default;

void QfUITableNode::setDataSource(QfUITableNodeDataSource* source) {
    _dataSource = source;
    reloadData();
}

void QfUITableNode::setFillOrder(FillOrder order) {
    if (order == _fillOrder) return;
    _fillOrder = order;
    // The stored positions do not depend on the fill order, which is applied only when converting,
    // so with no cell shown there is nothing to redo.
    if (!_activeCells.empty()) reloadData();
}

void QfUITableNode::setDirection(Direction direction) {
    if (direction != Direction::HORIZONTAL && direction != Direction::VERTICAL) return;
    if (direction == _direction) return;
    QfUIScrollNode::setDirection(direction);
    // The insets are set before the reload, so that an offset limit read during it already counts
    // them.
    configureSnapping();
    reloadData();
}

void QfUITableNode::setViewSize(const engine::Size& size) {
    // A copy, because the base call changes _viewSize. The snapping insets are products of the
    // view size and go stale when it changes.
    const engine::Size old = _viewSize;
    QfUIScrollNode::setViewSize(size);
    if (size != old) configureSnapping();
}

// Geometry

int QfUITableNode::cellCount() {
    // Asks the source each time, so after its data changes this can differ from the number of
    // cells laid out until the next reload. A negative answer counts as none.
    return _dataSource ? std::max(0, _dataSource->numberOfCells(this)) : 0;
}

void QfUITableNode::_updateCellPositions() {
    const int count = cellCount();
    _cellPositions.clear();
    if (count <= 0) return;
    // One entry more than there are cells: the start of each cell, then the end of the last.
    // Extents 10, 20 and 30 give 0, 10, 30, 60. With no cells the vector stays empty, without even
    // the end entry.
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
    // Must precede the reset below, since the minimum offset depends on the content size.
    if (_container) _container->setContentSize(size);
    const int direction = static_cast<int>(_direction);
    // The offset is reset only when the direction differs from that of the last reset, so
    // reloading in the same direction does not send the user back to the start.
    if (direction != _resetDirection) {
        // The start of the list: the top of a vertical one, the left end of a horizontal one.
        setContentOffset(isHorizontal() ? engine::Vec2::ZERO : engine::Vec2(0.0f, minContainerOffset().y));
        _resetDirection = direction;
    }
}

// Gives the cell's lower left corner in the container. An index without a laid out cell gives
// zero, which a real cell can have too, so callers check the index themselves.
engine::Vec2 QfUITableNode::_offsetFromIndex(int index) {
    if (index < 0 || static_cast<size_t>(index) + 1 >= _cellPositions.size()) return engine::Vec2::ZERO;
    float along = _cellPositions[static_cast<size_t>(index)];
    if (_fillOrder == FILL_ORDER_FAR_END) {
        const engine::Size content = _container ? _container->getContentSize() : engine::Size::ZERO;
        // Mirrors the position and steps back by the cell's own extent, to get its lower edge
        // rather than its upper one. With extents 10, 20 and 30, cell 0 lands at 60 - 0 - 10 = 50
        // and cell 2 at 60 - 30 - 30 = 0.
        along = extentOf(content) - along - extentOf(_dataSource->cellSizeForIndex(this, index));
    }
    return isHorizontal() ? engine::Vec2(along, 0.0f) : engine::Vec2(0.0f, along);
}

int QfUITableNode::_indexFromOffset(engine::Vec2 offset, bool preferLater) {
    // The cast comes before the subtraction, so an empty vector gives -1 instead of wrapping
    // round.
    const int count = static_cast<int>(_cellPositions.size()) - 1;
    if (count <= 0) return -1;
    if (_fillOrder == FILL_ORDER_FAR_END && _container) {
        const engine::Size& content = _container->getContentSize();
        offset = engine::Vec2(content.width - offset.x, content.height - offset.y);
    }
    const float value = isHorizontal() ? offset.x : offset.y;
    // The two ends differ: a point before the first cell counts as cell 0, while one past the last
    // gives -1 and leaves the choice to the caller.
    if (value < _cellPositions.front()) return 0;
    if (value > _cellPositions.back()) return -1;
    // With positions 0, 10, 30, 60 and value 10, lower_bound finds entry 1 and upper_bound entry
    // 2; less one, that is cell 0 or cell 1. The clamp below covers the outer edges: value 0 would
    // otherwise give -1 with lower_bound, and 60 would give 3 with upper_bound.
    const auto it = preferLater ? std::upper_bound(_cellPositions.begin(), _cellPositions.end(), value)
                                : std::lower_bound(_cellPositions.begin(), _cellPositions.end(), value);
    const int index = std::min(count - 1, std::max(0, static_cast<int>(it - _cellPositions.begin()) - 1));
    return index;
}

// Cells

QfUITableNodeCell* QfUITableNode::cellFromDataSource(int index) {
    return _dataSource ? _dataSource->cellAtIndex(this, index) : nullptr;
}

QfUITableNodeCell* QfUITableNode::dequeueCellWithReuseID(const std::string& reuseID) {
    auto it =
        std::find_if(_recycledCells.begin(), _recycledCells.end(),
                     [&reuseID](const QfUITableNodeCell* cell) { return cell->getReuseID() == reuseID; });
    if (it == _recycledCells.end()) return nullptr;
    QfUITableNodeCell* cell = *it;
    _recycledCells.erase(it);
    // The cell has left the pool's list, so the reference the pool held is handed to the
    // autorelease pool. The caller must add or retain the cell to keep it.
    cell->autorelease();
    return cell;
}

// Filling

void QfUITableNode::scrollNodeDidScroll(QfUIScrollNode*) {
    if (!_dataSource || !_shownIndices || !_container) return;
    // The view size is divided by the scale below.
    if (_container->getScaleX() == 0.0f || _container->getScaleY() == 0.0f) return;
    const int count = cellCount();
    if (count <= 0) return;
    sortActiveCells();
    if (_tableDelegate) _tableDelegate->tableNodeDidScroll(this);

    const engine::Vec2 offset = getContentOffset();
    // [low, high] is [start, end], or [end, start] with fill order 0.
    const bool farEnd = _fillOrder == FILL_ORDER_FAR_END;
    // The view's origin edge. With the far end order it holds the higher index: for extents 10,
    // 20, 30, a view 25 high, scale 1 and offset y -35, this edge is at 35, mirrored to 25, so
    // start is 1; the other is at 60, mirrored to 0, so end is 0. The range is then 0 to 1.
    int start = _indexFromOffset(-offset, !farEnd);
    const engine::Vec2 far =
        isHorizontal() ? engine::Vec2(_viewSize.width / _container->getScaleX() - offset.x, -offset.y)
                       : engine::Vec2(-offset.x, _viewSize.height / _container->getScaleY() - offset.y);
    int end = _indexFromOffset(far, farEnd);
    // Past the last cell, the nearest one to show is the last.
    if (start == -1) start = count - 1;
    if (end == -1) end = count - 1;
    const int low = farEnd ? end : start;
    const int high = farEnd ? start : end;
    fillRange(low, high, count);
}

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

// Has to run again whenever the view size or direction changes. The masked anchors overwrite the
// given ones, so a component dropped here is not kept for later.
void QfUITableNode::configureSnapping() {
    if (!_snapping || _direction == Direction::NONE) return;
    const float h = _direction == Direction::VERTICAL ? 0.0f : 1.0f;
    const float v = _direction == Direction::HORIZONTAL ? 0.0f : 1.0f;
    _viewAnchor = engine::Vec2(_viewAnchor.x * h, _viewAnchor.y * v);
    _cellAnchor = engine::Vec2(_cellAnchor.x * h, _cellAnchor.y * v);
    // Each inset is the distance from the anchor to a view edge. A vertical view 400 high with
    // anchor y 0.25 gets 300 as the first value and 100 as the third, the horizontal ones being 0.
    setContentInsets(QfEdgeInsets(v * _viewSize.height * (1.0f - _viewAnchor.y),
                                  h * _viewSize.width * _viewAnchor.x, v * _viewSize.height * _viewAnchor.y,
                                  h * _viewSize.width * (1.0f - _viewAnchor.x)));
}

void QfUITableNode::relocateContainer(bool animated) {
    const engine::Vec2 old = getContentOffset();
    engine::Vec2 target = clampOffset(old, true, true);
    // A count of 0 skips snapping altogether; a positive one also means there is a data source for
    // anchorOf to ask.
    const int count = _snapping ? cellCount() : 0;
    if (count > 0 && !_cellPositions.empty()) {
        const engine::Vec2 viewPoint(_viewAnchor.x * _viewSize.width, _viewAnchor.y * _viewSize.height);
        // The view's anchor point expressed in the container, as it would be at the clamped
        // offset.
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
        // The cell under the point need not have the nearest anchor. With origin order, cells of
        // 100 and cell anchor 0, point 180 lies in cell 1, whose anchor at 100 is 80 away, while
        // cell 2's at 200 is only 20 away. A tie keeps the cell under the point.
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
        _snappedCell.reset(cellAtIndex(best));
    }
    if (target == old) {
        // The table is its own scroll delegate, so this arrives in scrollNodeDidSettled, which
        // passes it to the table delegate. When the offset does have to move, nothing is reported
        // here.
        if (QfUIScrollNodeDelegate* delegate = scrollNodeDelegate()) delegate->scrollNodeDidSettled(this);
        return;
    }
    setContentOffset(target, animated);
}

void QfUITableNode::snapToCell(int index, float duration) {
    if (!_snapping || index < 0 || !_container || !_dataSource) return;
    if (static_cast<size_t>(index) + 1 >= _cellPositions.size()) return;  // a cell, not the end entry
    // Ends a running offset animation first, so that two do not drive the offset at once.
    stopAnimatedContentOffset();
    const engine::Size size = _dataSource->cellSizeForIndex(this, index);
    const engine::Vec2 viewPoint(_viewAnchor.x * _viewSize.width, _viewAnchor.y * _viewSize.height);
    const engine::Vec2 target =
        viewPoint -
        (_offsetFromIndex(index) + engine::Vec2(_cellAnchor.x * size.width, _cellAnchor.y * size.height));
    SnapTo* snap = SnapTo::create(duration, target);
    if (!snap) return;
    // Registered as the node's animated scroll, which lets stopAnimatedContentOffset find it and
    // lets SnapTo recognise itself on arrival.
    setAnimatedScroll(snap);
    runAction(snap);
}

// Touches

bool QfUITableNode::isSecondFinger(engine::Touch* touch) const {
    return getTrackedTouchCount() == 1 && !isTracked(touch);
}

QfUITableNodeCell* QfUITableNode::cellUnderTouch(engine::Touch* touch) {
    // The touch is converted to the container's space, so scrolling is already accounted for, and
    // only its position along the axis picks the cell.
    const int index = _indexFromOffset(_container->convertTouchToNodeSpace(touch));
    return index == -1 ? nullptr : cellAtIndex(index);
}

bool QfUITableNode::touchEndsOnCell(engine::Touch* touch, QfUITableNodeCell*) {
    return QfNodeKit::isTouchInside(this, touch);
}

void QfUITableNode::notifyCellWillRecycle(QfUITableNodeCell* cell) {
    if (_tableDelegate) _tableDelegate->tableCellWillRecycle(this, cell);
}

void QfUITableNode::notifyCellHighlight(QfUITableNodeCell* cell) {
    if (_tableDelegate) _tableDelegate->tableCellHighlight(this, cell);
}

void QfUITableNode::notifyCellUnhighlight(QfUITableNodeCell* cell) {
    if (_tableDelegate) _tableDelegate->tableCellUnhighlight(this, cell);
}

void QfUITableNode::notifyCellTouched(QfUITableNodeCell* cell) {
    if (_tableDelegate) _tableDelegate->tableCellTouched(this, cell);
}

// SnapTo

SnapTo* SnapTo::create(float duration, const engine::Vec2& target) {
    return engine::initAutoreleased(new (std::nothrow) SnapTo(), [&](SnapTo* action) {
        return action->initWithDuration(duration, target);
    });
}

bool SnapTo::initWithDuration(float duration, const engine::Vec2& target) {
    if (!ActionInterval::initWithDuration(duration)) return false;
    _targetOffset = target;
    return true;
}

SnapTo* SnapTo::clone() const {
    // The start offset is not copied, as startWithTarget reads it afresh.
    return SnapTo::create(getDuration(), _targetOffset);
}

SnapTo* SnapTo::reverse() const {
    return nullptr;
}

void SnapTo::startWithTarget(engine::Node* target) {
    ActionInterval::startWithTarget(target);
    // Taken when the action starts, not when it is created, so it begins from wherever the node
    // then is.
    if (auto* scroll = dynamic_cast<QfUIScrollNode*>(target)) _startOffset = scroll->getContentOffset();
}

void SnapTo::update(float t) {
    auto* scroll = dynamic_cast<QfUIScrollNode*>(_target);
    if (!scroll) return;
    const float eased = engine::tweenfunc::backEaseInOut(t);
    // The eased value leaves the range 0 to 1 on the way: from 0 to -100, a value of 1.1 gives
    // -110. Being unanimated, each step sets the offset at once.
    scroll->setContentOffset(_startOffset + (_targetOffset - _startOffset) * eased, false);
    if (t >= 1.0f) {
        // Arrived: no longer the running animation, so relocation's own animation (or settle) takes over.
        if (scroll->getAnimatedScroll() == this) scroll->setAnimatedScroll(nullptr);
        scroll->relocateContainer(true);
    }
}
