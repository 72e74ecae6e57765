#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "engine/geometry.h"
#include "toolkit/ui/QfUIScrollNode.h"

namespace engine {
class Event;
class Touch;
}  // namespace engine

// What a table and a grid share: the cells showing, the pool of recycled ones, and the touch that
// highlights a cell and taps it. The layout, the data source and the delegate are the subclass's, reached
// through the hooks below.
//
// The node is its own scroll delegate.
template <class Cell>
class QfUICellScrollNode : public QfUIScrollNode, public QfUIScrollNodeDelegate {
  public:
    ~QfUICellScrollNode() override;

    // The scroll node's, then the node becomes its own scroll delegate.
    bool initWithViewSize(const engine::Size& viewSize, engine::Node* container = nullptr) override;

    // Rebuilds cell i through the data source (recycling the one showing it).
    virtual void updateCellAtIndex(int index);
    // The data source already counts the new cell i: the cells from i on move up by one.
    virtual void insertCellAtIndex(int index);
    // The data source already counts one fewer: the cells behind i move back by one; the cell showing i
    // is recycled.
    virtual void removeCellAtIndex(int index);
    // Recycles every cell, lays the cells out again, resets the offset to the start and fills.
    virtual void reloadData();
    // A pooled cell, taken out of the pool (autoreleased); null when the pool is empty.
    virtual Cell* dequeueCell();
    // The cell showing the index; null when none does.
    virtual Cell* cellAtIndex(int index);
    virtual void updateActiveCells();

    void scrollNodeDidZoom(QfUIScrollNode* scrollNode) override;

    std::vector<Cell*> getActiveCells() const { return _activeCells; }
    size_t getRecycledCellCount() const { return _recycledCells.size(); }

    bool onTouchBegan(engine::Touch* touch, engine::Event* event) override;
    void onTouchMoved(engine::Touch* touch, engine::Event* event) override;
    void onTouchEnded(engine::Touch* touch, engine::Event* event) override;
    void onTouchCancelled(engine::Touch* touch, engine::Event* event) override;

  protected:
    QfUICellScrollNode();

    // Layout.
    virtual bool hasDataSource() const = 0;
    virtual int cellCount() = 0;
    // The cells the current layout has room for (one fewer than its positions).
    virtual int laidOutCellCount() const = 0;
    virtual void _updateCellPositions() = 0;
    virtual void _updateContentSize() = 0;
    // Where cell i sits in the container (bottom-left corner).
    virtual engine::Vec2 _offsetFromIndex(int index) = 0;
    // The data source's cell for the index; null when there is none.
    virtual Cell* cellFromDataSource(int index) = 0;

    // Touches.
    // Whether the touch beginning is a second finger, which takes the first one's highlight back.
    virtual bool isSecondFinger(engine::Touch* touch) const = 0;
    // The shown cell under a touch that began; null for none.
    virtual Cell* cellUnderTouch(engine::Touch* touch) = 0;
    // Whether the touch ending on the highlighted cell taps it.
    virtual bool touchEndsOnCell(engine::Touch* touch, Cell* cell) = 0;

    // The delegate's calls.
    virtual void notifyCellWillRecycle(Cell* cell) = 0;
    virtual void notifyCellHighlight(Cell* cell) = 0;
    virtual void notifyCellUnhighlight(Cell* cell) = 0;
    virtual void notifyCellTouched(Cell* cell) = 0;

    void _moveCellOutOfSight(Cell* cell);
    void placeCell(Cell* cell, int index);
    // Re-places every shown cell, those from index `from` on moved by `shift`.
    void relayShownCells(int from, int shift);
    // Recycles the cells outside [low, high] (of `count` cells) and makes the missing ones inside.
    void fillRange(int low, int high, int count);
    bool isShown(int index) const;
    void markShown(int index);
    void markHidden(int index);
    void sortActiveCells();
    void forgetTouchedCell();

    int _resetDirection = -1;
    Cell* _touchedCell = nullptr;
    // Sorted; a vector rather than a tree so that scrolling allocates nothing once warmed up. Null until
    // initialisation, which nothing fills before.
    std::unique_ptr<std::vector<int>> _shownIndices;
    std::vector<Cell*> _activeCells;    // retained
    std::vector<Cell*> _recycledCells;  // retained
    bool _activeCellsUnsorted = false;
};
