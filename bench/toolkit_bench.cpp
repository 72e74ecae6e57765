#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "engine/autorelease_pool.h"
#include "engine/director.h"
#include "engine/node.h"
#include "engine/renderer.h"
#include "engine/scene.h"
#include "foundation/QfGLView.h"
#include "toolkit/nodes/QfNode.h"
#include "toolkit/ui/QfTouchDispatcher.h"

namespace {

// A director running an empty scene on the game's 480 x 320 view.
engine::Scene* startScene() {
    engine::Director::destroyInstance();
    engine::Director* director = engine::Director::getInstance();
    director->setOpenGLView(QfGLView::createWithRect("bench", engine::Rect(0, 0, 480, 320)));
    engine::Scene* scene = engine::Scene::create();
    director->runWithScene(scene);
    return scene;
}

void stopScene() {
    QfTouchDispatcher::releaseManager();
    engine::PoolManager::getInstance()->getCurrentPool()->clear();
    engine::Director::destroyInstance();
}

class Leaf : public engine::Node {
  public:
    static Leaf* create() {
        auto* leaf = new Leaf();
        leaf->setContentSize(engine::Size(4, 4));
        leaf->autorelease();
        return leaf;
    }
    void draw(engine::Renderer* renderer, const engine::AffineTransform&) override {
        renderer->addDraw(this, getGlobalZOrder());
    }
};

// A screen of buttons: 300 observers of the touch dispatcher in a 20 x 15 grid. Each iteration is one
// tap (a touch beginning and ending), aimed at the buttons in turn, so the claim is found anywhere from
// the front to the back of the dispatch order.
void BM_TouchDispatch300Buttons(benchmark::State& state) {
    engine::Scene* scene = startScene();
    QfTouchDispatcher* dispatcher = QfTouchDispatcher::sharedManager();
    long taps = 0;
    std::vector<engine::Vec2> centres;
    for (int row = 0; row < 15; ++row) {
        for (int col = 0; col < 20; ++col) {
            engine::Node* button = engine::Node::create();
            button->setPosition(col * 24.0f, row * 21.0f);
            button->setContentSize(engine::Size(20, 18));
            scene->addChild(button);
            dispatcher->addRawTouchObserver(
                button, [](engine::Touch*, engine::Event*) { return true; }, nullptr,
                [&taps](engine::Touch*, engine::Event*) { ++taps; }, nullptr);
            // Screen points are y down.
            centres.emplace_back(col * 24.0f + 10, 320 - (row * 21.0f + 9));
        }
    }
    engine::GLView* view = engine::Director::getInstance()->getOpenGLView();
    size_t next = 0;
    for (auto _ : state) {
        const engine::Vec2& p = centres[next];
        next = (next + 1) % centres.size();
        intptr_t id = 1;
        view->handleTouchesBegin(1, &id, &p.x, &p.y);
        view->handleTouchesEnd(1, &id, &p.x, &p.y);
    }
    if (taps != static_cast<long>(state.iterations())) state.SkipWithError("a tap was not claimed");
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("items: touches");
    stopScene();
}
BENCHMARK(BM_TouchDispatch300Buttons);

// One frame over 2000 nodes: 10 columns, each a chain of 4 nested clipping nodes holding 49 drawing
// leaves apiece, so every leaf is drawn under a scissor box of one of four depths.
void BM_FrameVisitNestedClipping2000(benchmark::State& state) {
    engine::Scene* scene = startScene();
    int nodes = 0;
    for (int col = 0; col < 10; ++col) {
        engine::Node* parent = scene;
        for (int depth = 0; depth < 4; ++depth) {
            QfNode* clip = QfNode::create();
            clip->setPosition(depth == 0 ? col * 48.0f : 2.0f, 2.0f);
            clip->setContentSize(engine::Size(48.0f - 4 * depth, 320.0f - 4 * depth));
            clip->setClippingEnabled(true);
            parent->addChild(clip);
            ++nodes;
            for (int i = 0; i < 49; ++i) {
                Leaf* leaf = Leaf::create();
                leaf->setPosition(static_cast<float>(i % 7) * 6, static_cast<float>(i / 7) * 40);
                clip->addChild(leaf);
                ++nodes;
            }
            parent = clip;
        }
    }
    engine::Director* director = engine::Director::getInstance();
    for (auto _ : state) director->runFrame(1.0f / 60.0f);
    const size_t draws = director->getRenderer()->getDraws().size();
    if (draws != 1960) state.SkipWithError("not every leaf was drawn");
    state.SetItemsProcessed(state.iterations() * nodes);
    state.SetLabel("items: nodes visited");
    stopScene();
}
BENCHMARK(BM_FrameVisitNestedClipping2000);

}  // namespace

BENCHMARK_MAIN();
