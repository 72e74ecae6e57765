// A tap over a screen of 300 touch observers, against the plain hit test it stands for: the same 300 nodes
// looked at front to back, the touch converted to each node's space and tested against its box, through
// the same node calls. Both run tap by tap in the same run; "ours/anchor" is our time over the plain
// loop's, "allocs/tap" what a tap allocates in the steady state.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "engine/autorelease_pool.h"
#include "engine/director.h"
#include "engine/event_dispatcher.h"
#include "engine/event_touch.h"
#include "engine/gl_view.h"
#include "engine/node.h"
#include "engine/scene.h"
#include "engine/touch.h"
#include "foundation/QfGLView.h"
#include "foundation/QfNotificationCenter.h"
#include "support/allocation_counter.h"
#include "toolkit/ui/QfTouchDispatcher.h"
#include "toolkit/ui/QfUIButton.h"

namespace {

using Clock = std::chrono::steady_clock;

// 300 nodes of 20 x 18 in a 20 x 15 grid on the game's 480 x 320 view, each an observer of the touch
// dispatcher. Taps are aimed at the nodes in turn, so the claim is found anywhere from the front to the
// back of the dispatch order.
struct Screen {
    explicit Screen(bool buttons) {
        engine::Director::destroyInstance();
        engine::Director* director = engine::Director::getInstance();
        director->setOpenGLView(QfGLView::createWithRect("bench", engine::Rect(0, 0, 480, 320)));
        scene = engine::Scene::create();
        director->runWithScene(scene);
        QfTouchDispatcher* dispatcher = QfTouchDispatcher::sharedManager();
        for (int row = 0; row < 15; ++row) {
            for (int col = 0; col < 20; ++col) {
                engine::Node* node = buttons ? QfUIButton::create() : engine::Node::create();
                node->setAnchorPoint(engine::Vec2::ZERO);
                node->setPosition(col * 24.0f, row * 21.0f);
                node->setContentSize(engine::Size(20, 18));
                scene->addChild(node);
                if (buttons) {
                    dispatcher->addQfTouchObserver(
                        node, [this](engine::Ref*, engine::Touch*, QfUIControlEvents) { ++taps; },
                        QfUIControlEventTouchUpInside);
                } else {
                    dispatcher->addRawTouchObserver(
                        node, [](engine::Touch*, engine::Event*) { return true; }, nullptr,
                        [this](engine::Touch*, engine::Event*) { ++taps; }, nullptr);
                }
                nodes.push_back(node);
                centres.emplace_back(col * 24.0f + 10, row * 21.0f + 9);
            }
        }
        // A frame places the buttons' hit rectangles, as the game's first frame does.
        director->runFrame(1.0f / 60.0f);
        // Front to back: the node added last is drawn last, on top.
        frontToBack.assign(nodes.rbegin(), nodes.rend());
    }
    ~Screen() {
        QfTouchDispatcher::releaseManager();
        QfNotificationCenter::releaseManager();
        engine::PoolManager::getInstance()->getCurrentPool()->clear();
        engine::Director::destroyInstance();
    }

    // The plain hit test: the index (front to back) of the node under the point, -1 for none.
    int hitTest(const engine::Touch* touch) const {
        for (size_t i = 0; i < frontToBack.size(); ++i) {
            const engine::Node* node = frontToBack[i];
            const engine::Vec2 p = node->getWorldToNodeTransform().apply(touch->getLocation());
            if (engine::Rect(engine::Vec2::ZERO, node->getContentSize()).containsPoint(p))
                return static_cast<int>(i);
        }
        return -1;
    }

    engine::Scene* scene = nullptr;
    std::vector<engine::Node*> nodes;
    std::vector<engine::Node*> frontToBack;
    std::vector<engine::Vec2> centres;
    long taps = 0;
};

// One tap: the touch begins and ends at `p`, dispatched by the engine's event dispatcher as the view
// hands it over (the view's own bookkeeping of fingers is left out).
struct Tap {
    Tap()
        : touch(engine::RefPtr<engine::Touch>::adopt(new engine::Touch())),
          began(engine::EventTouch::EventCode::BEGAN, {touch.get()}),
          ended(engine::EventTouch::EventCode::ENDED, {touch.get()}) {}
    void at(const engine::Vec2& p) {
        engine::EventDispatcher* dispatcher = engine::Director::getInstance()->getEventDispatcher();
        touch->setTouchInfo(0, p.x, p.y);
        dispatcher->dispatchEvent(&began);
        dispatcher->dispatchEvent(&ended);
    }
    engine::RefPtr<engine::Touch> touch;
    engine::EventTouch began;
    engine::EventTouch ended;
};

void runAgainstHitTest(benchmark::State& state, bool buttons) {
    Screen screen(buttons);
    Tap tap;
    const size_t count = screen.centres.size();
    // A round over every node warms the dispatch order, the scratch buffers and the caches up.
    for (size_t i = 0; i < count; ++i) tap.at(screen.centres[i]);
    engine::PoolManager::getInstance()->getCurrentPool()->clear();
    screen.taps = 0;

    Clock::duration ours{}, anchor{};
    long allocations = 0, misses = 0;
    size_t next = 0;
    bool anchorFirst = false;
    for (auto _ : state) {
        const engine::Vec2& p = screen.centres[next];
        const size_t expected = count - 1 - next;
        next = (next + 1) % count;
        // Each goes first every other tap, so neither finds the nodes warmed by the other more often.
        anchorFirst = !anchorFirst;
        tap.touch->setTouchInfo(0, p.x, p.y);
        int hit = -1;
        const auto runAnchor = [&] {
            const auto t0 = Clock::now();
            hit = screen.hitTest(tap.touch.get());
            benchmark::DoNotOptimize(hit);
            anchor += Clock::now() - t0;
        };
        if (anchorFirst) runAnchor();
        const long before = qfbench::allocationCount();
        const auto t0 = Clock::now();
        tap.at(p);
        ours += Clock::now() - t0;
        allocations += qfbench::allocationCount() - before;
        if (!anchorFirst) runAnchor();
        if (hit != static_cast<int>(expected)) ++misses;
        // Buttons post notifications whose user info is autoreleased; a frame drains the pool this often.
        if (buttons && next == 0) engine::PoolManager::getInstance()->getCurrentPool()->clear();
    }
    if (screen.taps != static_cast<long>(state.iterations()) || misses)
        state.SkipWithError("a tap went to the wrong node");
    const double taps = static_cast<double>(state.iterations());
    state.counters["ours/anchor"] =
        std::chrono::duration<double>(ours).count() / std::chrono::duration<double>(anchor).count();
    state.counters["allocs/tap"] = static_cast<double>(allocations) / taps;
    state.counters["anchor_ns"] = std::chrono::duration<double, std::nano>(anchor).count() / taps;
    state.counters["ours_ns"] = std::chrono::duration<double, std::nano>(ours).count() / taps;
}

// 300 raw observers that are not buttons: the dispatch itself. Target: ours/anchor within 1.5, and no
// allocation per tap.
void BM_TapOver300ObserversAgainstHitTest(benchmark::State& state) {
    runAgainstHitTest(state, false);
}
BENCHMARK(BM_TapOver300ObserversAgainstHitTest);

// 300 buttons, each with a touch-up-inside observer: the button's own tests of the touch and its
// control events come on top, and every event posts a notification with fresh user info (its
// allocations are the notification's, not the dispatch's).
void BM_TapOver300ButtonsAgainstHitTest(benchmark::State& state) {
    runAgainstHitTest(state, true);
}
BENCHMARK(BM_TapOver300ButtonsAgainstHitTest);

// The same tap through the view, as the host delivers it: platform ids and screen points, the view
// keeping its fingers' touches.
void BM_TapOver300ObserversThroughTheView(benchmark::State& state) {
    Screen screen(false);
    engine::GLView* view = engine::Director::getInstance()->getOpenGLView();
    const size_t count = screen.centres.size();
    auto tap = [&](size_t i) {
        // Screen points are y down.
        const float x = screen.centres[i].x, y = 320 - screen.centres[i].y;
        const intptr_t id = 1;
        view->handleTouchesBegin(1, &id, &x, &y);
        view->handleTouchesEnd(1, &id, &x, &y);
    };
    for (size_t i = 0; i < count; ++i) tap(i);
    screen.taps = 0;
    const long before = qfbench::allocationCount();
    size_t next = 0;
    for (auto _ : state) {
        tap(next);
        next = (next + 1) % count;
    }
    if (screen.taps != static_cast<long>(state.iterations())) state.SkipWithError("a tap was not claimed");
    state.counters["allocs/tap"] =
        static_cast<double>(qfbench::allocationCount() - before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_TapOver300ObserversThroughTheView);

}  // namespace

BENCHMARK_MAIN();
