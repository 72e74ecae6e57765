/*
 * Checks a scrolling grid's layout, visible cells, touch reports and row changes. Each test
 * adjusts a data source, hands it to the grid with setDataSource, which lays the cells out, and
 * reads back columns, gaps, offsets and active cells. A delegate logs cell events as text, so
 * their order can be compared too. Content y grows upwards: the first row has the highest y, and
 * the offset that shows it is view height minus content height.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "toolkit/scroll_test_support.h"
#include "toolkit/ui/QfUICollectionNode.h"

using engine::Size;
using engine::Vec2;
using Direction = engine::ScrollView::Direction;

namespace {

struct Tiles : QfUICollectionNodeDataSource {
    int numberOfCellsInCollection(QfUICollectionNode*) override { return count; }
    // Asks the grid for a recycled cell and makes one only when there is none, so created counts
    // real creations and not requests.
    QfUICollectionNodeCell* collectionCellAtIndex(QfUICollectionNode* grid, int) override {
        QfUICollectionNodeCell* cell = grid->dequeueCell();
        if (!cell) {
            cell = QfUICollectionNodeCell::create();
            ++created;
        }
        return cell;
    }
    Size collectionCellSize(QfUICollectionNode*) override { return size; }
    float leftSideSpaceForCollection(QfUICollectionNode*) override { return left; }
    float upSideSpaceForCollection(QfUICollectionNode*) override { return up; }
    int count = 30;
    Size size{60, 30};
    float left = 10;
    float up = 5;
    int created = 0;
};

struct Events : QfUICollectionNodeDelegate {
    void collectionCellTouched(QfUICollectionNode*, QfUICollectionNodeCell* c) override {
        note("touched", c);
    }
    void collectionCellHighlight(QfUICollectionNode*, QfUICollectionNodeCell* c) override {
        note("highlight", c);
    }
    void collectionCellUnhighlight(QfUICollectionNode*, QfUICollectionNodeCell* c) override {
        note("unhighlight", c);
    }
    // The index is read during the callback, so the entry keeps the number the cell had then, even
    // if it is reused later.
    void note(const char* what, QfUICollectionNodeCell* c) {
        log.push_back(std::string(what) + " " + std::to_string(c->getIndex()));
    }
    std::vector<std::string> log;
};

// A 480 x 320 design shown 1:1; the grid's view is (50, 50, 200, 100).
class CollectionNodeTest : public qftest::ScrollSceneTest {
  protected:
    void SetUp() override {
        ScrollSceneTest::SetUp();
        grid = QfUICollectionNode::create(Size(200, 100));
        grid->setPosition(50, 50);
        grid->setDelegate(&events);
        scene->addChild(grid);
    }
    std::vector<int> shown() const { return indicesOf(grid->getActiveCells()); }

    QfUICollectionNode* grid = nullptr;
    Tiles tiles;
    Events events;
};

}  // namespace

TEST_F(CollectionNodeTest, ColumnsAndGapsFollowTheViewWidthCellWidthAndMargin) {
    struct Case {
        float viewWidth, left, cellWidth;
        int columns;
        float gap;
    };
    const std::vector<Case> cases = {
        {500, 10, 100, 4, 80.0f / 3},  // 480 usable: four cells and three gaps of the 80 left over
        {200, 0, 300, 1, 0},           // wider than the usable width: one column
        {200, 10, 0, 1, 0},            // no width
        {300, 0, 100, 3, 0},           // an exact fit
        {200, 20, 70, 2, 20},          // 160 usable
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.viewWidth);
        grid->setViewSize(Size(c.viewWidth, 100));
        tiles.left = c.left;
        tiles.size = Size(c.cellWidth, 30);
        // Setting the same source again is what recomputes the layout, so view size, margin and
        // cell width must be in place before this call.
        grid->setDataSource(&tiles);
        EXPECT_EQ(grid->getColumns(), c.columns);
        EXPECT_FLOAT_EQ(grid->getGapX(), c.gap);
        // Rows use the horizontal gap as well: 160 usable less two cells of 70 leaves 20, both
        // across and between rows.
        EXPECT_FLOAT_EQ(grid->getGapY(), c.gap);
    }
    grid->setViewSize(Size(900, 100));
    // Still the last case's two columns, although 900 - 2 x 20 = 860 would hold twelve cells of
    // 70.
    EXPECT_EQ(grid->getColumns(), 2) << "the layout is not recomputed for a new view size";
}

TEST_F(CollectionNodeTest, RowsFillLeftToRightFromTheTop) {
    // 180 usable (200 - 2 x 10), cells of 60: three columns, no gap.
    tiles.count = 7;
    grid->setDataSource(&tiles);
    ASSERT_EQ(grid->getColumns(), 3);
    const float gap = grid->getGapY();
    // Seven cells in three columns need three rows: 5 + 3 x 30 = 95, a little less than the view's
    // 100.
    EXPECT_EQ(grid->getContainer()->getContentSize(), Size(200, 5 + 3 * (30 + gap))) << "three rows";
    EXPECT_EQ(grid->getContentOffset(), Vec2(0, 100 - 95)) << "the first row at the top";
    const float height = grid->getContainer()->getContentSize().height;
    ASSERT_NE(grid->cellAtIndex(0), nullptr);
    EXPECT_EQ(grid->cellAtIndex(0)->getPosition(), Vec2(10, height - 5 - 30));
    EXPECT_EQ(grid->cellAtIndex(2)->getPosition(), Vec2(130, height - 5 - 30));
    EXPECT_EQ(grid->cellAtIndex(6)->getPosition(), Vec2(10, height - 5 - 2 * 30 - 30));
    EXPECT_EQ(shown(), range(0, 6));

    grid->setDirection(Direction::HORIZONTAL);
    EXPECT_EQ(grid->getDirection(), Direction::VERTICAL) << "a grid always scrolls vertically";
    EXPECT_EQ(grid->getHorizontalScrollBar(), nullptr);
}

TEST_F(CollectionNodeTest, VisibleRangeIsRoundedToWholeRows) {
    // Three columns of 60 x 30 with a gap of 10 (200 - 2 x 0 = 200: 3 x 60 + 2 x 10): rows every 40.
    tiles.left = 0;
    tiles.up = 0;
    tiles.count = 40;  // 14 rows, the last one with a single cell
    grid->setDataSource(&tiles);
    ASSERT_EQ(grid->getColumns(), 3);
    ASSERT_FLOAT_EQ(grid->getGapY(), 10);
    const float height = grid->getContainer()->getContentSize().height;
    // Every row counts with its gap, the last one too: 14 x 40 = 560 and not 550.
    ASSERT_EQ(height, 14 * 40);
    const float top = 100 - height;  // the first row at the top of the view

    struct Case {
        float scrolledDown;  // points below the top of the content
        std::vector<int> shown;
    };
    const std::vector<Case> cases = {
        {0, range(0, 8)},               // the view's 0..100: row 2 (80..110) reaches in
        {40, range(3, 11)},             // rows 1 (40..70) to 3 (120..150)
        {75, range(3, 14)},             // the top edge lies in row 1's band (40..80, gap included)
        {300, range(21, 32)},           // row 10 starts right at the bottom edge (400): whole rows
        {height - 100, range(33, 39)},  // the bottom: rows 11 to 13, the last with one cell
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scrolledDown);
        // The offset runs from 100 - 560 = -460 at the top to 0 at the bottom. For 75 it is -385:
        // the view spans 75..175 of the content, rows 1 to 4, cells 3 to 14.
        grid->setContentOffset(Vec2(0, top + c.scrolledDown));
        EXPECT_EQ(shown(), c.shown);
        EXPECT_EQ(grid->getContainer()->getChildrenCount(), c.shown.size());
    }
    // The largest window is four rows of three. The step from cells 3..14 to 21..32 shares none,
    // so the limit holds only if leaving cells are recycled before new ones are requested.
    EXPECT_LE(tiles.created, 12) << "cells are reused";

    tiles.count = 0;
    grid->reloadData();
    EXPECT_TRUE(shown().empty());
    EXPECT_EQ(grid->getContainer()->getContentSize(), Size::ZERO);
    EXPECT_GT(grid->getRecycledCellCount(), 0u);
}

TEST_F(CollectionNodeTest, OnlyATapThatStaysOnItsCellIsReported) {
    tiles.left = 0;
    tiles.up = 0;
    grid->setDataSource(&tiles);  // three columns with gaps of 10; row 0 at the top (view y 120..150)
    // In scene points cell 0 spans x 50..110, cell 1 x 120..180, and cell 3, below cell 0, y
    // 80..110. The second case loses its tap by ending on another cell; in the last, the 10 point
    // move becomes a drag, which ends the highlight.
    const std::vector<qftest::TouchCase> cases = {
        {"a tap on cell 1",
         {{"begin", {130, 140}}, {"end", {130, 140}}},
         {"highlight 1", "unhighlight 1", "touched 1"}},
        {"from cell 0 to cell 1 without moving the grid",
         {{"begin", {80, 140}}, {"move", {84, 140}}, {"end", {130, 140}}},
         {"highlight 0", "unhighlight 0"}},
        {"a tap in the gap between cells", {{"begin", {115, 140}}, {"end", {115, 140}}}, {}},
        {"a drag from cell 3",
         {{"begin", {60, 105}}, {"move", {60, 115}}, {"end", {60, 115}}},
         {"highlight 3", "unhighlight 3"}},
    };
    for (const qftest::TouchCase& c : cases) {
        SCOPED_TRACE(c.what);
        events.log.clear();
        play(c);
        // All cases share one grid, so leftover motion is run out, for at most 120 frames, before
        // the next touch relies on cell positions.
        for (int i = 0; i < 120 && (grid->isDecelerating() || grid->isAnimatingContentOffset()); ++i) frame();
        EXPECT_EQ(events.log, c.log);
    }
}

TEST_F(CollectionNodeTest, InsertAndRemoveKeepTheRowsInPlace) {
    tiles.left = 0;
    tiles.up = 0;
    tiles.count = 9;
    grid->setDataSource(&tiles);
    ASSERT_EQ(shown(), range(0, 8));
    QfUICollectionNodeCell* formerFour = grid->cellAtIndex(4);

    tiles.count = 10;
    // The count is raised first, so source and grid agree on ten cells. The offset stays at 100 -
    // 120 = -20 while the height grows to 160, so the view now spans 40..140 from the top: rows 1
    // to 3.
    grid->insertCellAtIndex(2);
    EXPECT_EQ(formerFour->getIndex(), 5);
    EXPECT_EQ(formerFour->getPositionX(), 140) << "moved to the last column";
    EXPECT_EQ(grid->getContainer()->getContentSize().height, 4 * 40);
    EXPECT_EQ(shown(), range(3, 9))
        << "the offset keeps the view's distance from the bottom, which grew a row";

    tiles.count = 9;
    grid->removeCellAtIndex(0);
    EXPECT_EQ(formerFour->getIndex(), 4);
    EXPECT_EQ(formerFour->getPositionX(), 70);
    // The height is 120 again with the offset still -20, which brings row 0 back.
    EXPECT_EQ(shown(), range(0, 8));
}
