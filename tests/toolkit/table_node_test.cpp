/*
 * Drives a table node in a live scene with scripted touches and frames, and checks which cells are
 * laid out, where they sit, how they are reused and which delegate events come out. A counting
 * data source and a logging delegate stand on either side of the table; tests change the row
 * count, fling, snap or edit, then read offsets, shown indices and the log. The source's count has
 * to be changed before the table is told to reload, insert or remove, because the new layout is
 * built from it. Movement takes frames, so resting offsets are read once the animation has run
 * out.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "toolkit/scroll_test_support.h"
#include "toolkit/ui/QfUIScrollBar.h"
#include "toolkit/ui/QfUITableNode.h"

using engine::Size;
using engine::Vec2;
using Direction = engine::ScrollView::Direction;

namespace {

// Cells of one size, taken from the pool when it has one.
struct Rows : QfUITableNodeDataSource {
    int numberOfCells(QfUITableNode*) override {
        ++countCalls;
        return count;
    }
    Size cellSize(QfUITableNode*) override {
        ++otherCalls;
        return size;
    }
    QfUITableNodeCell* cellAtIndex(QfUITableNode* table, int) override {
        // The index goes unused: the cells carry no content, and the table numbers them itself.
        ++otherCalls;
        // Asking the pool first makes `created` a measure of reuse, since it grows only when the
        // pool had nothing to give.
        QfUITableNodeCell* cell = table->dequeueCell();
        if (!cell) {
            cell = QfUITableNodeCell::create("row");
            // Set at creation only, so a reused cell keeps the size it was made with even if
            // `size` has changed since.
            cell->setContentSize(size);
            ++created;
        }
        return cell;
    }
    int count = 10;
    Size size{200, 25};
    int created = 0;
    int countCalls = 0;
    // Calls to cellSize() and cellAtIndex() together, kept apart from countCalls so a test can
    // show that an empty reload asks for neither.
    int otherCalls = 0;
};

struct Events : QfUITableNodeDelegate {
    void tableNodeDidSettled(QfUITableNode*) override { log.push_back("settled"); }
    void tableCellTouched(QfUITableNode*, QfUITableNodeCell* c) override { note("touched", c); }
    void tableCellHighlight(QfUITableNode*, QfUITableNodeCell* c) override { note("highlight", c); }
    void tableCellUnhighlight(QfUITableNode*, QfUITableNodeCell* c) override { note("unhighlight", c); }
    // Counted but not logged, so the log holds just touches and settling and can be compared
    // whole.
    void tableCellWillRecycle(QfUITableNode*, QfUITableNodeCell*) override { ++recycled; }
    void note(const char* what, QfUITableNodeCell* c) {
        // The index is read at the moment of the call, so an event must arrive while the cell
        // still has its number to be logged with it.
        log.push_back(std::string(what) + " " + std::to_string(c->getIndex()));
    }
    std::vector<std::string> log;
    int recycled = 0;
};

// A 480 x 320 design shown 1:1; the table's view is (50, 50, 200, 100): four cells of 25 show at once.
class TableNodeTest : public qftest::ScrollSceneTest {
  protected:
    void SetUp() override {
        // The base goes first, as the table is added to its scene below.
        ScrollSceneTest::SetUp();
        table = QfUITableNode::create(Size(200, 100));
        table->setPosition(50, 50);
        table->setDirection(Direction::VERTICAL);
        // No data source is set here: tests attach it after choosing row count and fill order, and
        // attaching it lays out the cells.
        table->setDelegate(&events);
        scene->addChild(table);
    }
    // Frames until the deceleration and the spring back or snap are over.
    void settle() {
        // The cap of 600 frames ends the wait if the motion never stops, so a broken table fails a
        // check instead of hanging the run.
        for (int i = 0; i < 600 && (table->isDecelerating() || table->isAnimatingContentOffset()); ++i)
            frame();
    }
    std::vector<int> shown() const { return indicesOf(table->getActiveCells()); }
    // A vertical fling: past the threshold, then one move of `step` points; released.
    void fling(float step) {
        // Starts near the edge the finger moves away from, 60 going up and 140 going down, in a
        // view that spans y 50 to 150.
        const float y0 = step > 0 ? 60 : 140;
        touch("begin", 100, y0);
        const float y = y0 + (step > 0 ? 1 : -1) * engine::ScrollView::MOVE_THRESHOLD;
        touch("move", 100, y);
        touch("move", 100, y + step);
        touch("end", 100, y + step);
    }

    // A borrowed pointer; the scene holds the table after SetUp.
    QfUITableNode* table = nullptr;
    Rows rows;
    Events events;
};

}  // namespace

TEST_F(TableNodeTest, FillOrderDecidesWhereIndexZeroSits) {
    struct Case {
        const char* what;
        Direction direction;
        QfUITableNode::FillOrder order;
        Vec2 offset;       // after the reload
        Vec2 firstCellAt;  // where index 0 is placed
        std::vector<int> shown;
    };
    // Ten rows of 25 make 250 points in a view of 100, so the top is shown at offset 100 - 250 =
    // -150, with container y 150 to 250 in view. Order 0 puts index 0 at 250 - 25 = 225, inside
    // that band. Order 1 puts index i at 25 * i, so 6 to 9 fill it.
    const std::vector<Case> cases = {
        {"vertical, order 0: index 0 on top, the top shown",
         Direction::VERTICAL,
         0,
         {0, -150},
         {0, 225},
         {0, 1, 2, 3}},
        {"vertical, order 1: index 0 at the bottom", Direction::VERTICAL, 1, {0, -150}, {0, 0}, {6, 7, 8, 9}},
        // Cells of 25 x 100 across a 200-wide view: eight show.
        {"horizontal, order 0: index 0 at the right end",
         Direction::HORIZONTAL,
         0,
         {0, 0},
         {225, 0},
         range(2, 9)},
        {"horizontal, order 1: index 0 on the left", Direction::HORIZONTAL, 1, {0, 0}, {0, 0}, range(0, 7)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // In the horizontal cases offset 0 shows x 0 to 200. Order 0 places index i at 225 - 25 *
        // i: 9 is at 0 and 2 at 175, while 1 and 0 lie past the right edge.
        rows.size = c.direction == Direction::HORIZONTAL ? Size(25, 100) : Size(200, 25);
        // Detached while direction and order change, so that attaching the source again builds the
        // layout with both in place.
        table->setDataSource(nullptr);
        table->setDirection(c.direction);
        table->setFillOrder(c.order);
        table->setDataSource(&rows);
        EXPECT_EQ(table->getContainer()->getContentSize(),
                  c.direction == Direction::HORIZONTAL ? Size(250, 100) : Size(200, 250));
        EXPECT_EQ(table->getContentOffset(), c.offset);
        EXPECT_EQ(shown(), c.shown);
        // Index 0 is out of view in the second and third cases (6 to 9 and 2 to 9 are shown), so
        // it may have no cell; its place is checked where there is one.
        if (QfUITableNodeCell* first = table->cellAtIndex(0)) {
            EXPECT_EQ(first->getPosition(), c.firstCellAt);
            EXPECT_EQ(first->getAnchorPoint(), Vec2::ZERO);
            EXPECT_EQ(first->getParent(), table->getContainer());
        }
    }
    // The last case left the table horizontal, and the refused value must not disturb that.
    table->setDirection(Direction::BOTH);
    EXPECT_EQ(table->getDirection(), Direction::HORIZONTAL) << "only the two axes are accepted";
}

TEST_F(TableNodeTest, AThousandCellsFlungEndToEndKeepAboutTheVisibleCountOfCells) {
    rows.count = 1000;
    table->setDataSource(&rows);
    EXPECT_EQ(shown(), range(0, 3));
    const Vec2 top = table->getContentOffset();
    // 1000 rows of 25 are 25000 points, and 100 - 25000 = -24900 shows the top.
    EXPECT_EQ(top, Vec2(0, -24900));

    size_t mostActive = 0;
    // Each starts at the opposite end of the index range, so the first watched frame can replace
    // it.
    int lowest = 999, highest = 0;
    auto watch = [&] {
        const std::vector<int> s = shown();
        mostActive = std::max(mostActive, s.size());
        // A failed ASSERT leaves just the lambda, but that is enough to keep front() and back()
        // off an empty list.
        ASSERT_FALSE(s.empty());
        EXPECT_EQ(s.back() - s.front() + 1, static_cast<int>(s.size())) << "contiguous";
        lowest = std::min(lowest, s.front());
        highest = std::max(highest, s.back());
    };
    // Under order 0 the offset climbs from -24900 to 0 on the way to the last row. A table that
    // stops short leaves the loop after 60 flings and fails the checks below.
    for (int flings = 0; flings < 60 && table->getContentOffset().y < 0; ++flings) {
        fling(80);
        // The same wait as settle(), but looking after every frame: a gap or a surplus of cells
        // could exist in mid-motion and be gone at rest.
        for (int i = 0; i < 600 && (table->isDecelerating() || table->isAnimatingContentOffset()); ++i) {
            frame();
            watch();
        }
    }
    EXPECT_EQ(table->getContentOffset(), Vec2(0, 0)) << "the end: the last cells show";
    EXPECT_EQ(shown(), range(996, 999));
    EXPECT_EQ(highest, 999);

    for (int flings = 0; flings < 60 && table->getContentOffset().y > top.y; ++flings) {
        fling(-80);
        for (int i = 0; i < 600 && (table->isDecelerating() || table->isAnimatingContentOffset()); ++i) {
            frame();
            watch();
        }
    }
    EXPECT_EQ(table->getContentOffset(), top);
    EXPECT_EQ(lowest, 0);
    EXPECT_LE(mostActive, 5u) << "four in view, five while one is cut by an edge";
    EXPECT_LE(rows.created, 6) << "cells are reused from the pool";
    EXPECT_EQ(table->getChildrenCount(), 2u) << "the container and the bar";
    // Recycled cells must have left the container, or it would have more children than there are
    // shown cells.
    EXPECT_EQ(table->getContainer()->getChildrenCount(), shown().size());
}

TEST_F(TableNodeTest, ShortListShowsEveryCellAndClampsBack) {
    // Three rows are 75 points in a view of 100, so the top sits at offset 100 - 75 = 25, above
    // the maximum of 0. The reload may rest there, but a fling ends in the clamp, which gives 0.
    rows.count = 3;
    table->setDataSource(&rows);
    EXPECT_EQ(shown(), range(0, 2));
    EXPECT_EQ(table->getContentOffset(), Vec2(0, 25)) << "the top of the list at the top of the view";
    frame();
    EXPECT_FALSE(table->getVerticalScrollBar()->getSlider()->isVisible());
    fling(30);
    settle();
    const Vec2 offset = table->getContentOffset();
    EXPECT_EQ(offset, Vec2(0, 0)) << "clamped back (the maximum wins for content smaller than the view)";
    EXPECT_EQ(shown(), range(0, 2));
}

TEST_F(TableNodeTest, ReloadToNoCellsRecyclesEverythingAndAsksOnlyTheCount) {
    table->setDataSource(&rows);
    const size_t active = shown().size();
    rows.count = 0;
    // The first load has already raised this counter; clearing it makes it cover the reload alone.
    rows.otherCalls = 0;
    table->reloadData();
    EXPECT_TRUE(shown().empty());
    EXPECT_EQ(events.recycled, static_cast<int>(active));
    EXPECT_EQ(table->getRecycledCellCount(), active);
    EXPECT_EQ(table->getContainer()->getChildrenCount(), 0u);
    EXPECT_EQ(table->getContainer()->getContentSize(), Size::ZERO);
    EXPECT_EQ(rows.otherCalls, 0);
    EXPECT_GT(rows.countCalls, 0);
    EXPECT_EQ(table->cellAtIndex(0), nullptr);
}

TEST_F(TableNodeTest, DequeueByReuseIdentifierFindsOnlyMatchingCells) {
    table->setDataSource(&rows);
    // Reloading with no rows sends the shown cells to the pool, which fills it with cells known to
    // be "row".
    rows.count = 0;
    table->reloadData();
    ASSERT_GT(table->getRecycledCellCount(), 0u);
    EXPECT_EQ(table->dequeueCellWithReuseID("header"), nullptr) << "the pool holds only rows";
    const size_t pooled = table->getRecycledCellCount();
    QfUITableNodeCell* cell = table->dequeueCellWithReuseID("row");
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->getIndex(), -1);
    EXPECT_EQ(cell->getParent(), nullptr);
    EXPECT_EQ(table->getRecycledCellCount(), pooled - 1);
    // Each call takes one cell out, so the loop ends on an empty pool, where one more call must
    // still give null.
    while (table->dequeueCell()) {
    }
    EXPECT_EQ(table->dequeueCell(), nullptr);
}

TEST_F(TableNodeTest, TouchesHighlightAndReportOnlyTaps) {
    table->setDataSource(&rows);
    // Index 0 covers the top quarter of the view: y 125..150.
    const std::vector<qftest::TouchCase> cases = {
        {"a tap on cell 1",
         {{"begin", {100, 110}}, {"end", {100, 110}}},
         {"highlight 1", "unhighlight 1", "touched 1"}},
        {"a drag from cell 0",
         {{"begin", {100, 140}}, {"move", {100, 135}}, {"move", {100, 120}}, {"end", {100, 120}}},
         {"highlight 0", "unhighlight 0"}},
        {"a tap ending outside the table",
         {{"begin", {100, 140}}, {"end", {300, 140}}},
         {"highlight 0", "unhighlight 0"}},
        {"a touch outside the view", {{"begin", {300, 140}}, {"end", {300, 140}}}, {}},
    };
    for (const qftest::TouchCase& c : cases) {
        SCOPED_TRACE(c.what);
        events.log.clear();
        play(c);
        settle();
        // A drag may also report settling, which is not what these cases compare.
        events.log.erase(std::remove(events.log.begin(), events.log.end(), "settled"), events.log.end());
        EXPECT_EQ(events.log, c.log);
        // Dragging moves the content, so the top is brought back for the next case to hit the cell
        // it names.
        table->setContentOffset(Vec2(0, -150));
    }
}

TEST_F(TableNodeTest, SnappingBringsTheNearestCellEdgeToTheViewAnchor) {
    rows.count = 40;
    table->setDataSource(&rows);
    // The x parts are nonzero to show that a vertical table drops them; y 1 on both anchors lines
    // a cell's top up with the view's top.
    table->enableSnapping(Vec2(0.7f, 1), Vec2(0.3f, 1));
    EXPECT_EQ(table->getViewAnchor(), Vec2(0, 1)) << "across the axis the anchors are dropped";
    EXPECT_EQ(table->getCellAnchor(), Vec2(0, 1));
    const QfEdgeInsets insets = table->getContentInsets();
    // Cell 39's top is at 25 in the container, so bringing it to 100 takes offset 75. That is
    // beyond the usual maximum of 0, and the inset makes room for it.
    EXPECT_EQ(insets, QfEdgeInsets(0, 0, 100, 0)) << "the last cell can reach the top";

    // Cell tops lie every 25 points; the view's top is at 100 in the table's space.
    for (float step : {37.0f, 61.0f, -23.0f, 90.0f, -90.0f}) {
        SCOPED_TRACE(step);
        fling(step);
        settle();
        ASSERT_NE(table->getSnappedCell(), nullptr);
        QfUITableNodeCell* snapped = table->getSnappedCell();
        // Cells are anchored at their lower left corner: adding the height of 25 gives the top,
        // and the offset takes it from the container's space to the table's.
        const float top = snapped->getPositionY() + 25 + table->getContentOffset().y;
        EXPECT_FLOAT_EQ(top, 100);
        EXPECT_EQ(events.log.back(), "settled");
    }

    // The last cell can be snapped to the top.
    table->snapToCell(39, 0.3f);
    // 18 frames are 0.3 s at 60 a second; settle() runs out whatever is left.
    for (int i = 0; i < 18; ++i) frame();
    settle();
    EXPECT_FLOAT_EQ(table->getContentOffset().y, 100 - 25);
    EXPECT_EQ(table->getSnappedCell(), table->cellAtIndex(39));

    table->disableSnapping();
    EXPECT_EQ(table->getSnappedCell(), nullptr);
    EXPECT_EQ(table->getContentInsets(), insets) << "the insets stay";
}

TEST_F(TableNodeTest, SnapToCellOvershootsThenSettlesAndADragStopsIt) {
    rows.count = 40;
    table->setDataSource(&rows);
    table->enableSnapping(Vec2(0, 1), Vec2(0, 1));
    // The offset starts at 100 - 1000 = -900 and climbs to -650, so an overshoot shows up as a
    // value above the target.
    const Vec2 start = table->getContentOffset();
    // Cell 10's top is at 250 - 10 x 25 in the container of 1000 (order 0): 750 + offset = 100.
    table->snapToCell(10, 0.5f);
    EXPECT_TRUE(table->isAnimatingContentOffset());
    float furthest = start.y;
    // Cleared so that the one "settled" expected below belongs to this snap.
    events.log.clear();
    for (int i = 0; i < 30; ++i) {
        frame();
        furthest = std::max(furthest, table->getContentOffset().y);
    }
    EXPECT_FLOAT_EQ(table->getContentOffset().y, 100 - (1000 - 10 * 25));
    EXPECT_GT(furthest, table->getContentOffset().y) << "the back ease overshoots";
    EXPECT_FALSE(table->isAnimatingContentOffset());
    EXPECT_EQ(events.log, std::vector<std::string>{"settled"});

    // Cell 30 belongs at offset 100 - 250 = -150, far from where two frames take it, so `held` is
    // a point in mid-flight. The 70 frames that follow outlast the 1 s animation, which would have
    // moved on if it were still running.
    table->snapToCell(30, 1.0f);
    frame();
    frame();
    touch("begin", 100, 100);
    const Vec2 held = table->getContentOffset();
    for (int i = 0; i < 70; ++i) frame();
    EXPECT_EQ(table->getContentOffset(), held) << "the drag took over";
    touch("end", 100, 100);
}

TEST_F(TableNodeTest, InsertAndRemoveShiftTheShownCells) {
    table->setFillOrder(1);
    table->setDataSource(&rows);
    table->setContentOffset(Vec2(0, 0));  // cells 0..3 at the bottom
    ASSERT_EQ(shown(), range(0, 3));
    // Kept by pointer to show that the same cell object is renumbered and moved, not replaced.
    QfUITableNodeCell* formerOne = table->cellAtIndex(1);

    // The count is raised before the call, so the container grows to 11 * 25 = 275. Cells from
    // index 1 up move by one place: the former 1 goes from y 25 to 50, and the former 3 to y 100,
    // just past the view.
    rows.count = 11;
    table->insertCellAtIndex(1);
    EXPECT_EQ(table->getContainer()->getContentSize(), Size(200, 275));
    EXPECT_EQ(formerOne->getIndex(), 2);
    EXPECT_EQ(formerOne->getPositionY(), 50);
    EXPECT_EQ(table->cellAtIndex(2), formerOne);
    ASSERT_NE(table->cellAtIndex(1), nullptr);
    EXPECT_EQ(table->cellAtIndex(1)->getPositionY(), 25);
    EXPECT_EQ(shown(), range(0, 3)) << "the old cell 3, pushed out of the view, went to the pool";

    // The data source counts one fewer first; even its former last cell could be removed.
    rows.count = 10;
    table->removeCellAtIndex(1);
    EXPECT_EQ(table->getContainer()->getContentSize(), Size(200, 250));
    EXPECT_EQ(formerOne->getIndex(), 1);
    EXPECT_EQ(formerOne->getPositionY(), 25);
    EXPECT_EQ(table->cellAtIndex(1), formerOne);
    EXPECT_EQ(shown(), range(0, 3)) << "no gap: cell 3 was filled in";
    EXPECT_EQ(table->cellAtIndex(3)->getPositionY(), 75);
    // Ten rows remain, numbered 0 to 9, so index 10 names none of them.
    table->removeCellAtIndex(10);
    EXPECT_EQ(shown(), range(0, 3)) << "beyond the laid-out cells: nothing";
}

TEST_F(TableNodeTest, HighlightIsAlwaysTakenBackAndNeverOutlivesItsCell) {
    table->setDataSource(&rows);
    // A second finger takes the first one's highlight back; no tap follows.
    touch("begin", 100, 140);
    const Vec2 second = TouchInjector::toScreen(Vec2(100, 110));
    // The second finger has its own id, and the injector takes screen coordinates, hence the
    // conversion.
    inject.begin(1, second.x, second.y);
    inject.end(1, second.x, second.y);
    touch("end", 100, 140);
    events.log.erase(std::remove(events.log.begin(), events.log.end(), "settled"), events.log.end());
    EXPECT_EQ(events.log, (std::vector<std::string>{"highlight 0", "unhighlight 0"}));

    // The touched cell recycled while the finger is down: unhighlighted then, and no tap reported on the
    // pooled cell afterwards.
    events.log.clear();
    touch("begin", 100, 140);
    rows.count = 0;
    table->reloadData();
    // Draining the reuse pool makes the table give up the cells, so that clearing the autorelease
    // pool can destroy them. The end of the touch then has no cell left to work on.
    while (table->dequeueCell()) {
    }
    engine::PoolManager::getInstance()->getCurrentPool()->clear();  // the pooled cells are gone
    touch("end", 100, 140);
    EXPECT_EQ(events.log, (std::vector<std::string>{"highlight 0", "unhighlight 0"}));

    // A table hidden while touched still lets go of the touch.
    rows.count = 10;
    table->reloadData();
    events.log.clear();
    touch("begin", 100, 140);
    table->setVisible(false);
    touch("end", 100, 140);
    EXPECT_EQ(table->getTrackedTouchCount(), 0u);
    EXPECT_EQ(events.log, std::vector<std::string>{"highlight 0"});
    table->setVisible(true);
    // A touch left over from the hidden spell would make this count 2.
    touch("begin", 100, 140);
    EXPECT_EQ(table->getTrackedTouchCount(), 1u);
    touch("end", 100, 140);
}
