#pragma once

#include <string>
#include <vector>

#include "engine/action_interval.h"
#include "engine/geometry.h"
#include "toolkit/ui/QfUICellScrollNode.h"
#include "toolkit/ui/QfUIScrollNode.h"
#include "toolkit/ui/QfUITableNodeCell.h"

extern template class QfUICellScrollNode<QfUITableNodeCell>;

class QfUITableNode;

// Says how many cells a table has, how big they are, and builds each one on demand (usually a pooled
// cell from dequeueCell or dequeueCellWithReuseID, refilled).
class QfUITableNodeDataSource {
  public:
    virtual ~QfUITableNodeDataSource() = default;
    virtual int numberOfCells(QfUITableNode* table) = 0;
    virtual engine::Size cellSize(QfUITableNode* table) = 0;
    virtual engine::Size cellSizeForIndex(QfUITableNode* table, int /*index*/) { return cellSize(table); }
    virtual QfUITableNodeCell* cellAtIndex(QfUITableNode* table, int index) = 0;
};

// Hears a table scroll and settle, and its cells being touched, highlighted and recycled.
class QfUITableNodeDelegate : public QfUIScrollNodeDelegate {
  public:
    virtual void tableNodeDidScroll(QfUITableNode* /*table*/) {}
    virtual void tableNodeDidSettled(QfUITableNode* /*table*/) {}
    virtual void tableCellTouched(QfUITableNode* /*table*/, QfUITableNodeCell* /*cell*/) {}
    virtual void tableCellHighlight(QfUITableNode* /*table*/, QfUITableNodeCell* /*cell*/) {}
    virtual void tableCellUnhighlight(QfUITableNode* /*table*/, QfUITableNodeCell* /*cell*/) {}
    virtual void tableCellWillRecycle(QfUITableNode* /*table*/, QfUITableNodeCell* /*cell*/) {}
};

// A one-dimensional list of recycled cells on a scroll node, horizontal or vertical. Only the cells that
// meet the view exist; a cell that leaves it goes to a pool from which the data source takes it again.
// With fill order 0 index 0 sits at the far end of the axis (the top, the right end), otherwise at the
// origin. With snapping, the nearest cell is brought to an anchor of the view after every scroll.
//
// The table is its own scroll delegate: setting an engine delegate on it through ScrollView stops the
// filling. Data source and delegate are not retained.
class QfUITableNode : public QfUICellScrollNode<QfUITableNodeCell> {
  public:
    using FillOrder = int;
    static constexpr FillOrder FILL_ORDER_FAR_END = 0;
    static constexpr FillOrder FILL_ORDER_ORIGIN = 1;

    // Autoreleased; null when init fails.
    static QfUITableNode* create();
    static QfUITableNode* create(const engine::Size& viewSize);
    static QfUITableNode* create(const engine::Size& viewSize, engine::Node* container);
    ~QfUITableNode() override;

    // Reloads.
    virtual void setDataSource(QfUITableNodeDataSource* source);
    virtual QfUITableNodeDataSource* getDataSource() const { return _dataSource; }
    virtual void setDelegate(QfUITableNodeDelegate* delegate) { _tableDelegate = delegate; }
    virtual QfUITableNodeDelegate* getDelegate() const { return _tableDelegate; }
    // Reloads when it changes while cells are shown.
    virtual void setFillOrder(FillOrder order);
    virtual FillOrder getFillOrder() const { return _fillOrder; }

    QfUITableNodeCell* dequeueCellWithReuseID(const std::string& reuseID);

    // The filling, run whenever the offset changes.
    void scrollNodeDidScroll(QfUIScrollNode* scrollNode) override;
    void scrollNodeDidSettled(QfUIScrollNode* scrollNode) override;

    // Anchors in fractions of the view size and of the cell size; the component across the axis is
    // dropped, and the content insets are set so that the first and the last cell reach the snap point.
    virtual void enableSnapping(const engine::Vec2& viewAnchor, const engine::Vec2& cellAnchor);
    // The insets snapping set stay.
    virtual void disableSnapping() { _snapping = false; }
    virtual QfUITableNodeCell* getSnappedCell() const { return _snapping ? _snappedCell.get() : nullptr; }
    // Moves cell index to the snap point over `duration` with an overshooting ease; a new drag or snap
    // stops it.
    virtual void snapToCell(int index, float duration);
    virtual void configureSnapping();

    bool isSnappingEnabled() const { return _snapping; }
    const engine::Vec2& getViewAnchor() const { return _viewAnchor; }
    const engine::Vec2& getCellAnchor() const { return _cellAnchor; }

    // Horizontal and vertical only; a change rebuilds the bars, the snapping insets and the cells.
    void setDirection(Direction direction) override;
    void setViewSize(const engine::Size& size) override;
    // Clamps, then snaps when snapping is on; settles when nothing has to move.
    void relocateContainer(bool animated) override;

  protected:
    QfUITableNode();

    bool hasDataSource() const override { return _dataSource != nullptr; }
    int cellCount() override;
    int laidOutCellCount() const override { return static_cast<int>(_cellPositions.size()) - 1; }
    bool isHorizontal() const { return _direction == Direction::HORIZONTAL; }
    float extentOf(const engine::Size& size) const { return isHorizontal() ? size.width : size.height; }
    void _updateCellPositions() override;
    void _updateContentSize() override;
    engine::Vec2 _offsetFromIndex(int index) override;
    // The cell at a container point; -1 for none. On the boundary of two cells the earlier one, or the
    // later one with preferLater (the filling asks so for the low end of its range, so that a cell that
    // only touches the view's edge is not made).
    int _indexFromOffset(engine::Vec2 offset, bool preferLater = false);
    QfUITableNodeCell* cellFromDataSource(int index) override;
    // A second finger while the scroll view tracks one.
    bool isSecondFinger(engine::Touch* touch) const override;
    QfUITableNodeCell* cellUnderTouch(engine::Touch* touch) override;
    // Anywhere inside the table.
    bool touchEndsOnCell(engine::Touch* touch, QfUITableNodeCell* cell) override;
    void notifyCellWillRecycle(QfUITableNodeCell* cell) override;
    void notifyCellHighlight(QfUITableNodeCell* cell) override;
    void notifyCellUnhighlight(QfUITableNodeCell* cell) override;
    void notifyCellTouched(QfUITableNodeCell* cell) override;

    FillOrder _fillOrder = FILL_ORDER_FAR_END;
    QfUITableNodeDataSource* _dataSource = nullptr;
    QfUITableNodeDelegate* _tableDelegate = nullptr;
    std::vector<float> _cellPositions;
    bool _snapping = false;
    engine::Vec2 _viewAnchor;
    engine::Vec2 _cellAnchor;
    engine::RefPtr<QfUITableNodeCell> _snappedCell;
};

// Moves a scroll node's content offset to a target along the back ease-in-out curve, then lets the node
// relocate (and settle). Runs on the scroll node itself.
class SnapTo : public engine::ActionInterval {
  public:
    static SnapTo* create(float duration, const engine::Vec2& target);
    bool initWithDuration(float duration, const engine::Vec2& target);

    SnapTo* clone() const override;
    // A target has no way back: nullptr.
    SnapTo* reverse() const override;
    void startWithTarget(engine::Node* target) override;
    void update(float t) override;

    const engine::Vec2& getTargetOffset() const { return _targetOffset; }

  protected:
    SnapTo() = default;

    engine::Vec2 _startOffset;
    engine::Vec2 _targetOffset;
};
