// The word-list cell from the sample scene file on frames of the real director: the press-and-hold hint
// through injected touches (release early, hold to the reveal, release after it, release outside, a
// cancelled press), the icon's scale rule, its label and states, a disabled empty cell, the reset the screen
// asks for on going to the background, a cell file without its parts, and a cell taken down mid-press.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/progress_timer.h"
#include "engine/ref_ptr.h"
#include "foundation/QfNodeKit.h"
#include "game/hiddenobject/TbHiddenGameWordNode.h"
#include "game_screen_fixture.h"
#include "support/image_fixtures.h"
#include "toolkit/nodes/QfSprite.h"
#include "toolkit/ui/QfUIButton.h"

namespace {

using gametest::kFrame;
using Cell = TbHiddenGameWordNode;

class WordCellTest : public gametest::GameScreenTest {
  protected:
    void SetUp() override {
        GameScreenTest::SetUp();
        installScenes({"TbHiddenGameWordNode"});
        for (auto [name, w, h] : {std::tuple<const char*, int, int>{"wide_icon.png", 300, 150},
                                  {"small_icon.png", 100, 80},
                                  {"tall_icon.png", 60, 250}})
            dir.write(name, qftest::encodePng(w, h, std::vector<unsigned char>(w * h * 4, 90), 4));
    }

    // A cell built by its class name from the sample file, on the running scene.
    Cell* makeCell() {
        engine::Node* built = RapidCCB::node("TbHiddenGameWordNode.ccb");
        auto* cell = dynamic_cast<Cell*>(built);
        if (!cell) return nullptr;
        cell->setPosition(400, 300);
        root->addChild(cell, 10);
        frames(1);
        return cell;
    }
    engine::Vec2 middleOf(engine::Node* node) {
        const engine::Size size = node->getContentSize();
        return TouchInjector::toScreen(
            node->convertToWorldSpace(engine::Vec2(size.width / 2, size.height / 2)));
    }
    void press(Cell* cell) {
        const engine::Vec2 p = middleOf(cell->getWordButton());
        touches.begin(1, p.x, p.y);
    }
    void release(Cell* cell) {
        const engine::Vec2 p = middleOf(cell->getWordButton());
        touches.end(1, p.x, p.y);
    }
    static bool hintShown(Cell* cell) {
        engine::Node* hint = QfNodeKit::getChildByName(cell, "hintsNode", true);
        return hint && hint->isVisible();
    }
    // Idle: hint hidden, value full, icon black at its resting scale, nothing scheduled to drain.
    static void expectIdle(Cell* cell) {
        EXPECT_FALSE(cell->isHolding());
        EXPECT_FALSE(hintShown(cell));
        EXPECT_EQ(cell->getHoldValue(), Cell::kIdleHoldValue);
        EXPECT_EQ(cell->getHintsIcon()->getColor(), engine::Color3B::BLACK);
        EXPECT_NEAR(cell->getHintsIcon()->getScale(), cell->getBaseScale() * 0.8f, 1e-5f);
    }
};

}  // namespace

// The icon's base scale fits anything larger than 125 on either side into 125; it rests at 0.8 of it.
TEST_F(WordCellTest, IconScaleFitsTheBox) {
    struct Case {
        float w, h, base;
    } cases[] = {
        {300, 150, 125.0f / 300}, {100, 80, 1}, {60, 250, 0.5f}, {125, 125, 1}, {126, 10, 125.0f / 126}};
    for (const Case& c : cases) EXPECT_FLOAT_EQ(Cell::baseScaleFor(c.w, c.h), c.base) << c.w << "x" << c.h;

    start();
    Cell* cell = makeCell();
    ASSERT_NE(cell, nullptr);
    ASSERT_NE(cell->getHintsIcon(), nullptr);
    struct Shown {
        const char* file;
        float base, scale;
    } shown[] = {
        {"wide_icon.png", 0.41667f, 0.33333f}, {"small_icon.png", 1, 0.8f}, {"tall_icon.png", 0.5f, 0.4f}};
    for (const Shown& s : shown) {
        cell->setHintsIcon(s.file, false);
        EXPECT_NEAR(cell->getBaseScale(), s.base, 1e-4f) << s.file;
        EXPECT_NEAR(cell->getHintsIcon()->getScale(), s.scale, 1e-4f) << s.file;
    }

    // A sprite sheet plays its "Play" animation on a black icon.
    cell->getHintsIcon()->setColor(engine::Color3B::WHITE);
    cell->setHintsIcon("ho_cat_anim.plist", true);
    EXPECT_EQ(cell->getHintsIcon()->getPlayingAnim(), "Play");
    EXPECT_EQ(cell->getHintsIcon()->getColor(), engine::Color3B::BLACK);
    EXPECT_FLOAT_EQ(cell->getBaseScale(), 1.0f);
}

// The cell as built: the label set, the hint hidden, the icon black, the ring made once under its
// container with the mask image, also when init runs again.
TEST_F(WordCellTest, BuiltCellShowsTheWordAndABlackIcon) {
    start();
    Cell* cell = makeCell();
    ASSERT_NE(cell, nullptr);
    EXPECT_TRUE(reports().empty());
    cell->setWordLabel("Scarab");
    EXPECT_EQ(textOf(cell, "wordLabel"), "Scarab");
    EXPECT_FALSE(hintShown(cell));
    EXPECT_FALSE(cell->isHolding());
    EXPECT_EQ(cell->getHoldValue(), Cell::kIdleHoldValue);
    EXPECT_EQ(cell->getHintsIcon()->getColor(), engine::Color3B::BLACK);

    engine::Node* container = QfNodeKit::getChildByName(cell, "progressTimerContainer", true);
    ASSERT_NE(container, nullptr);
    ASSERT_EQ(container->getChildrenCount(), 1u);
    EXPECT_EQ(container->getChildren()[0], cell->getProgressTimer());
    ASSERT_NE(cell->getProgressTimer()->getSprite(), nullptr);
    EXPECT_NE(cell->getProgressTimer()->getSprite()->getTexture(), nullptr);

    engine::ProgressTimer* ring = cell->getProgressTimer();
    ASSERT_TRUE(cell->init());
    EXPECT_EQ(cell->getProgressTimer(), ring);
    EXPECT_EQ(container->getChildrenCount(), 1u);
    // Wired once, not twice: one press, one hold.
    press(cell);
    frames(8);
    EXPECT_FLOAT_EQ(cell->getHoldValue(), 100 - 40 * 8 * kFrame);
    release(cell);
}

// Holding drains 40 a second: released after 2 s the icon stays black; held 2.5 s (80 frames of 1/32 s,
// which end on 0 exactly) it pops and shows its colours; released then it is black at rest again, and
// the pop does not set its scale back afterwards.
TEST_F(WordCellTest, HoldToRevealAndReleaseToHide) {
    start();
    Cell* cell = makeCell();
    ASSERT_NE(cell, nullptr);
    cell->setHintsIcon("wide_icon.png", false);
    const float base = cell->getBaseScale();

    press(cell);
    EXPECT_TRUE(cell->isHolding());
    EXPECT_TRUE(hintShown(cell));
    frames(64);
    EXPECT_FLOAT_EQ(cell->getHoldValue(), 20.0f);
    EXPECT_FLOAT_EQ(cell->getProgressTimer()->getPercentage(), 20.0f);
    EXPECT_FALSE(cell->isRevealed());
    EXPECT_EQ(cell->getHintsIcon()->getColor(), engine::Color3B::BLACK);
    release(cell);
    expectIdle(cell);
    frames(10);
    EXPECT_EQ(cell->getHoldValue(), Cell::kIdleHoldValue);  // no drain after the release

    press(cell);
    frames(79);
    EXPECT_FALSE(cell->isRevealed());
    frames(1);
    EXPECT_TRUE(cell->isRevealed());
    EXPECT_EQ(cell->getProgressTimer()->getPercentage(), 0.0f);
    EXPECT_EQ(cell->getHintsIcon()->getColor(), engine::Color3B::WHITE);
    frames(4);  // 0.125 s: past the first 0.1 s step of the pop
    EXPECT_GT(cell->getHintsIcon()->getScale(), base);
    frames(1);
    release(cell);
    expectIdle(cell);
    frames(16);
    EXPECT_NEAR(cell->getHintsIcon()->getScale(), base * 0.8f, 1e-5f);

    // Held to the end of the pop: it settles on the base scale, still revealed, and holding on changes
    // nothing more.
    press(cell);
    frames(80 + 16);
    EXPECT_NEAR(cell->getHintsIcon()->getScale(), base, 1e-5f);
    EXPECT_EQ(cell->getHintsIcon()->getColor(), engine::Color3B::WHITE);
    EXPECT_EQ(cell->getHoldValue(), 0.0f);
    release(cell);
    expectIdle(cell);
}

// A press that ends outside the cell, or that the system cancels, leaves the cell idle as a release does.
TEST_F(WordCellTest, ReleaseOutsideAndCancelEndTheHold) {
    start();
    Cell* cell = makeCell();
    ASSERT_NE(cell, nullptr);
    cell->setHintsIcon("small_icon.png", false);
    const engine::Vec2 p = middleOf(cell->getWordButton());
    const engine::Vec2 away = TouchInjector::toScreen(engine::Vec2(20, 20));

    press(cell);
    frames(90);
    ASSERT_TRUE(cell->isRevealed());
    touches.move(1, away.x, away.y);
    touches.end(1, away.x, away.y);
    expectIdle(cell);

    press(cell);
    frames(20);
    ASSERT_TRUE(cell->isHolding());
    touches.cancel(1, p.x, p.y);
    expectIdle(cell);
    frames(80);
    EXPECT_FALSE(cell->isRevealed());
}

// An empty cell: the button disabled, presses do nothing; the screen's reset on going to the background
// (a direct call without sender or touch) ends a hold at once.
TEST_F(WordCellTest, DisabledCellIgnoresPressesAndBackgroundResets) {
    start();
    Cell* cell = makeCell();
    ASSERT_NE(cell, nullptr);
    cell->setHintsIcon("empty.png", false);
    cell->setWordLabel("");
    cell->setButtonEnable(false);
    EXPECT_FALSE(dynamic_cast<QfUIButton*>(cell->getWordButton())->isEnabled());
    press(cell);
    frames(100);
    release(cell);
    expectIdle(cell);
    EXPECT_FALSE(cell->isRevealed());

    cell->setButtonEnable(true);
    press(cell);
    frames(90);
    ASSERT_TRUE(cell->isRevealed());
    cell->hintsButtonOnLeaved(nullptr, nullptr, QfUIControlEventNone);
    expectIdle(cell);
    frames(10);
    EXPECT_EQ(cell->getHoldValue(), Cell::kIdleHoldValue);
    release(cell);  // the finger lifted later: still idle
    expectIdle(cell);
}

// A cell file with none of the parts: each missing one is reported, and every operation and frame on the
// cell is safe; a file that does not exist gives no cell.
TEST_F(WordCellTest, MissingPartsAreReportedAndSkipped) {
    scene("bare_cell.ccb", R"({ node: { type: "CCNode", customClass: "TbHiddenGameWordNode",
                                        props: { name: "bare" } } })");
    start();
    auto* cell = dynamic_cast<Cell*>(RapidCCB::node("bare_cell.ccb"));
    ASSERT_NE(cell, nullptr);
    const gametest::Log warned = reports();
    for (const char* part : {"wordLabel", "wordBtn", "hintsNode", "hintsIcon", "progressTimerContainer"}) {
        bool found = false;
        for (const std::string& line : warned) found = found || line.find(part) != std::string::npos;
        EXPECT_TRUE(found) << part;
    }
    root->addChild(cell);
    cell->setWordLabel("x");
    cell->setHintsIcon("wide_icon.png", false);
    cell->setButtonEnable(false);
    cell->hintsButtonOnClicked(nullptr, nullptr, QfUIControlEventTouchDown);
    frames(90);
    EXPECT_TRUE(cell->isRevealed());
    cell->hintsButtonOnLeaved(nullptr, nullptr, QfUIControlEventTouchUpInside);
    EXPECT_FALSE(cell->isHolding());

    EXPECT_EQ(Cell::nodeWithCCBFile("no_such_cell.ccb"), nullptr);
    Cell* direct = Cell::nodeWithCCBFile("TbHiddenGameWordNode.ccb");
    ASSERT_NE(direct, nullptr);
    EXPECT_NE(direct->getProgressTimer(), nullptr);
}

// The screen drops a cell while it is pressed: the frames and the finger lifting afterwards reach
// nothing of it.
TEST_F(WordCellTest, CellRemovedWhilePressed) {
    start();
    engine::RefPtr<Cell> cell(makeCell());
    ASSERT_NE(cell, nullptr);
    const engine::Vec2 p = middleOf(cell->getWordButton());
    press(cell.get());
    frames(10);
    cell->removeFromParent();
    cell = nullptr;
    frames(90);
    touches.end(1, p.x, p.y);
    frames(2);
}
