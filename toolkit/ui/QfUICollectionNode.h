#pragma once

#include <vector>

#include "engine/geometry.h"
#include "toolkit/ui/QfUICellScrollNode.h"
#include "toolkit/ui/QfUICollectionNodeCell.h"
#include "toolkit/ui/QfUIScrollNode.h"

extern template class QfUICellScrollNode<QfUICollectionNodeCell>;

class QfUICollectionNode;

// Says how many cells a grid has, their one size, its margins, and builds each cell (usually a pooled one
// from dequeueCell, refilled).
class QfUICollectionNodeDataSource {
  public:
    virtual ~QfUICollectionNodeDataSource() = default;
    virtual int numberOfCellsInCollection(QfUICollectionNode* grid) = 0;
    virtual QfUICollectionNodeCell* collectionCellAtIndex(QfUICollectionNode* grid, int index) = 0;
    virtual engine::Size collectionCellSize(QfUICollectionNode* grid) = 0;
    virtual float leftSideSpaceForCollection(QfUICollectionNode* /*grid*/) { return 0.0f; }
    virtual float upSideSpaceForCollection(QfUICollectionNode* /*grid*/) { return 0.0f; }
};

// Hears a grid scroll and settle, and its cells being touched, highlighted and recycled.
class QfUICollectionNodeDelegate : public QfUIScrollNodeDelegate {
  public:
    virtual void collectionNodeDidScroll(QfUICollectionNode* /*grid*/) {}
    virtual void collectionNodeDidSettled(QfUICollectionNode* /*grid*/) {}
    virtual void collectionCellTouched(QfUICollectionNode* /*grid*/, QfUICollectionNodeCell* /*cell*/) {}
    virtual void collectionCellHighlight(QfUICollectionNode* /*grid*/, QfUICollectionNodeCell* /*cell*/) {}
    virtual void collectionCellUnhighlight(QfUICollectionNode* /*grid*/, QfUICollectionNodeCell* /*cell*/) {}
    virtual void collectionCellWillRecycle(QfUICollectionNode* /*grid*/, QfUICollectionNodeCell* /*cell*/) {}
};

// A vertically scrolling grid of recycled cells of one size, filled in rows left to right from the top.
// The columns and the gaps (equal across and down) follow from the view width, the cell width and the
// left margin, worked out once when the data source is set. Only whole rows that meet the view have
// cells; cells that leave it go to a pool.
//
// The grid is its own scroll delegate. Data source and delegate are not retained.
class QfUICollectionNode : public QfUICellScrollNode<QfUICollectionNodeCell> {
  public:
    // Autoreleased; null when init fails.
    static QfUICollectionNode* create();
    static QfUICollectionNode* create(const engine::Size& viewSize);
    static QfUICollectionNode* create(const engine::Size& viewSize, engine::Node* container);
    ~QfUICollectionNode() override;

    // The scroll node's, vertical, and its own scroll delegate.
    bool initWithViewSize(const engine::Size& viewSize, engine::Node* container = nullptr) override;
    // A grid always scrolls vertically: every request is ignored.
    void setDirection(Direction direction) override;

    // Lays the grid out for the source and reloads; null only stores it.
    virtual void setDataSource(QfUICollectionNodeDataSource* source);
    virtual QfUICollectionNodeDataSource* getDataSource() const { return _dataSource; }
    virtual void setDelegate(QfUICollectionNodeDelegate* delegate) { _gridDelegate = delegate; }
    virtual QfUICollectionNodeDelegate* getDelegate() const { return _gridDelegate; }
    // The filling, run whenever the offset changes.
    void scrollNodeDidScroll(QfUIScrollNode* scrollNode) override;
    void scrollNodeDidSettled(QfUIScrollNode* scrollNode) override;

    int getColumns() const { return _columns; }
    float getLeftSpace() const { return _leftSpace; }
    float getUpSpace() const { return _upSpace; }
    float getGapX() const { return _gapX; }
    float getGapY() const { return _gapY; }

  protected:
    QfUICollectionNode();

    bool hasDataSource() const override { return _dataSource != nullptr; }
    int cellCount() override;
    int laidOutCellCount() const override { return static_cast<int>(_cellPositions.size()) - 1; }
    void _updateCellPositions() override;
    void _updateContentSize() override;
    // The bottom-left corner of cell i in the container (row 0 at the top).
    engine::Vec2 _offsetFromIndex(int index) override;
    // The last cell of the row whose band holds the container point's height; -1 for none.
    int _indexFromOffset(engine::Vec2 offset);
    QfUICollectionNodeCell* cellFromDataSource(int index) override;
    // The active cell whose rectangle holds the container point.
    QfUICollectionNodeCell* cellAtPoint(const engine::Vec2& point) const;
    // A touch beginning while a cell is highlighted.
    bool isSecondFinger(engine::Touch* touch) const override;
    QfUICollectionNodeCell* cellUnderTouch(engine::Touch* touch) override;
    // Only on the same cell.
    bool touchEndsOnCell(engine::Touch* touch, QfUICollectionNodeCell* cell) override;
    void notifyCellWillRecycle(QfUICollectionNodeCell* cell) override;
    void notifyCellHighlight(QfUICollectionNodeCell* cell) override;
    void notifyCellUnhighlight(QfUICollectionNodeCell* cell) override;
    void notifyCellTouched(QfUICollectionNodeCell* cell) override;

    QfUICollectionNodeDataSource* _dataSource = nullptr;
    QfUICollectionNodeDelegate* _gridDelegate = nullptr;
    int _columns = 0;
    float _leftSpace = 0.0f;
    float _upSpace = 0.0f;
    float _gapX = 0.0f;
    float _gapY = 0.0f;
    engine::Size _cellSize;                    // from the layout
    std::vector<engine::Vec2> _cellPositions;  // top-left corners, y down from the top; count + 1
};
