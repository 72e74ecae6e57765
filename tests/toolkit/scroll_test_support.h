// Shared by the scroll, table and collection node tests: a scene on the game's view, frames, and
// touches in design points.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "engine/autorelease_pool.h"
#include "engine/director.h"
#include "engine/scene.h"
#include "foundation/QfGLView.h"
#include "support/shared_state.h"
#include "support/touch_injector.h"

namespace qftest {

class GameView : public QfGLView {
  public:
    static GameView* create() {
        auto* view = new GameView();
        view->initWithRect("game", engine::Rect(0, 0, 480, 320), 1.0f);
        view->autorelease();
        return view;
    }
};

// Touch phases ("begin", "move", "end") at design points, and what a delegate logged for them.
struct TouchCase {
    const char* what;
    std::vector<std::pair<const char*, engine::Vec2>> touches;
    std::vector<std::string> log;
};

// A 480 x 320 design shown 1:1, with a running scene; touches run no frame of their own.
class ScrollSceneTest : public SharedStateTest {
  protected:
    void SetUp() override {
        SharedStateTest::SetUp();
        view = GameView::create();
        engine::Director::getInstance()->setOpenGLView(view);
        scene = engine::Scene::create();
        engine::Director::getInstance()->runWithScene(scene);
    }
    static void frame() { engine::Director::getInstance()->runFrame(1.0f / 60.0f); }
    static std::vector<int> range(int from, int to) {
        std::vector<int> v;
        for (int i = from; i <= to; ++i) v.push_back(i);
        return v;
    }
    // The cells' indices, sorted.
    template <class Cell>
    static std::vector<int> indicesOf(const std::vector<Cell*>& cells) {
        std::vector<int> indices;
        for (Cell* cell : cells) indices.push_back(cell->getIndex());
        std::sort(indices.begin(), indices.end());
        return indices;
    }
    void touch(const char* phase, float x, float y) {
        const engine::Vec2 s = TouchInjector::toScreen(engine::Vec2(x, y));
        const std::string p(phase);
        if (p == "begin") inject.begin(0, s.x, s.y);
        if (p == "move") inject.move(0, s.x, s.y);
        if (p == "end") inject.end(0, s.x, s.y);
    }
    void play(const TouchCase& c) {
        for (const auto& t : c.touches) touch(t.first, t.second.x, t.second.y);
    }

    GameView* view = nullptr;
    engine::Scene* scene = nullptr;
    TouchInjector inject{false};
};

}  // namespace qftest
