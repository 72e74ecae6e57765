#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>

#include "engine/autorelease_pool.h"
#include "engine/director.h"
#include "engine/gl_view.h"
#include "engine/scene.h"
#include "foundation/QfGLView.h"
#include "support/allocation_counter.h"
#include "toolkit/ui/QfUITableNode.h"

namespace {

struct Rows : QfUITableNodeDataSource {
    int numberOfCells(QfUITableNode*) override { return 1000; }
    engine::Size cellSize(QfUITableNode*) override { return engine::Size(200, 25); }
    QfUITableNodeCell* cellAtIndex(QfUITableNode* table, int) override {
        QfUITableNodeCell* cell = table->dequeueCell();
        if (!cell) {
            cell = QfUITableNodeCell::create("row");
            cell->setContentSize(engine::Size(200, 25));
        }
        return cell;
    }
};

// A 1000-cell list in a 200 x 100 view (four cells show), on the game's 480 x 320 view.
struct Fixture {
    Fixture() {
        engine::Director::destroyInstance();
        engine::Director* director = engine::Director::getInstance();
        director->setOpenGLView(QfGLView::createWithRect("bench", engine::Rect(0, 0, 480, 320)));
        engine::Scene* scene = engine::Scene::create();
        director->runWithScene(scene);
        table = QfUITableNode::create(engine::Size(200, 100));
        table->setPosition(50, 50);
        table->setDirection(engine::ScrollView::Direction::VERTICAL);
        table->setDataSource(&rows);
        scene->addChild(table);
    }
    ~Fixture() {
        engine::PoolManager::getInstance()->getCurrentPool()->clear();
        engine::Director::destroyInstance();
    }
    static void frame() { engine::Director::getInstance()->runFrame(1.0f / 60.0f); }
    bool busy() const { return table->isDecelerating() || table->isAnimatingContentOffset(); }
    // A drag whose last move is `step` points (screen y points down), released.
    static void fling(float step) {
        engine::GLView* view = engine::Director::getInstance()->getOpenGLView();
        const intptr_t id = 0;
        const float x = 150, y0 = step > 0 ? 250 : 190;
        float y = y0;
        view->handleTouchesBegin(1, &id, &x, &y);
        y = y0 - (step > 0 ? 8 : -8);
        view->handleTouchesMove(1, &id, &x, &y);
        y -= step;
        view->handleTouchesMove(1, &id, &x, &y);
        view->handleTouchesEnd(1, &id, &x, &y);
    }
    // Flings towards the far end until it is reached, or back; the direction flips at each end.
    void nextFrame() {
        if (!busy()) {
            const float y = table->getContentOffset().y;
            if (y >= 0) goingToEnd = false;
            if (y <= table->minContainerOffset().y) goingToEnd = true;
            fling(goingToEnd ? 80.0f : -80.0f);
            ++flings;
        }
        frame();
    }

    Rows rows;
    QfUITableNode* table = nullptr;
    bool goingToEnd = true;
    long flings = 0;
};

// One frame of a list flung from end to end and back: the deceleration step, the fill (recycling and
// dequeueing cells), the visit and the render. The touches of each fling are part of it, once every
// ninety frames or so.
void BM_TableFlingFrame(benchmark::State& state) {
    Fixture f;
    for (int i = 0; i < 3000; ++i) f.nextFrame();  // a whole round trip warms every pool and vector up
    const long allocationsBefore = qfbench::allocationCount();
    const long flingsBefore = f.flings;
    for (auto _ : state) f.nextFrame();
    const double frames = static_cast<double>(state.iterations());
    state.counters["allocs/frame"] =
        static_cast<double>(qfbench::allocationCount() - allocationsBefore) / frames;
    state.counters["frames/fling"] = frames / static_cast<double>(std::max(1L, f.flings - flingsBefore));
}
BENCHMARK(BM_TableFlingFrame);

// The table's own work per offset change, without drawing: the list moves by 7 points a step from end
// to end and back, recycling and dequeueing cells as they leave and enter the view.
void BM_TableScrollStep(benchmark::State& state) {
    Fixture f;
    const float lowest = f.table->minContainerOffset().y;
    float y = lowest, step = 7;
    auto advance = [&] {
        y += step;
        if (y > 0 || y < lowest) {
            step = -step;
            y += 2 * step;
        }
        f.table->setContentOffset(engine::Vec2(0, y));
    };
    for (int i = 0; i < 8000; ++i) advance();
    engine::PoolManager::getInstance()->getCurrentPool()->clear();
    const long allocationsBefore = qfbench::allocationCount();
    long steps = 0;
    for (auto _ : state) {
        advance();
        // Dequeued cells are autoreleased; a frame would drain the pool this often.
        if (++steps % 256 == 0) engine::PoolManager::getInstance()->getCurrentPool()->clear();
    }
    state.counters["allocs/step"] = static_cast<double>(qfbench::allocationCount() - allocationsBefore) /
                                    static_cast<double>(state.iterations());
    engine::PoolManager::getInstance()->getCurrentPool()->clear();
}
BENCHMARK(BM_TableScrollStep);

}  // namespace

BENCHMARK_MAIN();
