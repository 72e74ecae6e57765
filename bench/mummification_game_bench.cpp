// The mummification game's screen in its busiest step: removeOrgan once the cut is made, the organ held
// under a finger that moves every frame (the drag handler, the held object following it), with the
// clock, the meter, the tool particles and the hint panel running, on the sample game's scene files drawn
// by the headless director. One iteration is one drag event and one whole frame. The steady state should
// allocate nothing; the goal is a thirtieth of a 60 Hz frame (0.56 ms).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "engine/autorelease_pool.h"
#include "engine/director.h"
#include "engine/random.h"
#include "engine/scene.h"
#include "engine/touch.h"
#include "foundation/QfGLView.h"
#include "foundation/QfNodeKit.h"
#include "game/core/TbGameStateManager.h"
#include "game/tasks/TbMummificationGameLayer.h"
#include "game/tasks/TbMummificationGameObject.h"
#include "support/allocation_counter.h"
#include "support/game_bench.h"
#include "toolkit/scenefiles/RapidCCB.h"
#include "toolkit/ui/QfUIButton.h"

namespace {

namespace fs = std::filesystem;

constexpr float kFrame = 1.0f / 60;

// The screen with a way into a step and a clock that never runs out.
class BenchGame : public TbMummificationGameLayer {
  public:
    static BenchGame* make() {
        return engine::initAutoreleased(new BenchGame(),
                                        [](BenchGame* game) { return game->initWithUserInfo(nullptr); });
    }
    void enterStep(int step) {
        _currentStep = step - 1;
        _playing = true;
        gameCompleted(_currentStep);
    }
    void refill() {
        _score.setTimeLeft(TbMummificationGameRules::kGameTime);
        _score.setPerfection(TbMummificationGameRules::kStartPerfection);
    }
};

struct Fixture {
    Fixture() {
        root = qfbench::makeBenchFolder("qf_mummification_game_bench");
        if (root.empty()) return;
        engine::AutoreleasePool pool;
        const fs::path assets = root / "assets";
        qfbench::writeSamplePictures(assets);
        if (!qfbench::compileSampleScenes(assets, {"TbMummificationGameLayer", "Mummification_RemoveOrgan"},
                                          &error))
            return;
        // The texts, for the coaching panels.
        for (const char* name : {"Languages.plist", "strings_en.plist"})
            qfbench::write(assets / name, qfbench::read(qfbench::samplesFolder() / "resources" / name));
        qfbench::startGame(root);
        engine::Director::getInstance()->setOpenGLView(
            QfGLView::createWithRect("bench", engine::Rect(0, 0, 960, 720)));
        RapidCCB::registerClass(
            "TbMummificationGameObject", [] { return TbMummificationGameObject::node(); },
            TbMummificationGameObject::onCCBCreated);
        engine::seedSharedRandomEngine(7);
        engine::Scene* scene = engine::Scene::create();
        engine::Director::getInstance()->runWithScene(scene);
        game = engine::RefPtr<BenchGame>(BenchGame::make());
        if (!game) return;
        scene->addChild(game.get());
        game->enterStep(kTbMummificationStepRemoveOrgan);
        if (!QfNodeKit::getChildByName(game.get(), "organ", true)) {
            error = "no removeOrgan step";
            game = nullptr;
        }
    }
    ~Fixture() {
        game = nullptr;
        std::error_code ignored;
        if (!root.empty()) fs::remove_all(root, ignored);
    }

    engine::Vec2 centreOf(const char* name) const {
        engine::Node* node = QfNodeKit::getChildByName(game.get(), name, true);
        const engine::Size size = node->getContentSize();
        return node->convertToWorldSpace(engine::Vec2(size.width / 2, size.height / 2));
    }
    void pick(const char* button) {
        game->toolButtonOnClick(QfNodeKit::getChildByName(game.get(), button, true), nullptr,
                                QfUIControlEventTouchUpInside);
    }
    void touch(const engine::Vec2& at, int phase) {
        finger->setTouchInfo(1, at.x, at.y);
        if (phase == 0) game->gameButtonTouchDown(nullptr, finger.get(), QfUIControlEventTouchDown);
        if (phase == 1) game->gameButtonTouchDrag(nullptr, finger.get(), QfUIControlEventTouchDragInside);
        if (phase == 2) game->gameButtonTouchUp(nullptr, finger.get(), QfUIControlEventTouchUpInside);
    }

    fs::path root;
    std::string error;
    engine::RefPtr<BenchGame> game;
    engine::RefPtr<engine::Touch> finger = newTouch();

  private:
    static engine::RefPtr<engine::Touch> newTouch() {
        auto* touch = new engine::Touch();
        engine::RefPtr<engine::Touch> held(touch);
        touch->release();
        return held;
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_RemoveOrganFrame(benchmark::State& state) {
    Fixture& f = fixture();
    if (!f.game) {
        state.SkipWithError(("the game screen could not be set up " + f.error).c_str());
        return;
    }
    engine::Director* director = engine::Director::getInstance();
    static bool settled = false;
    static engine::Vec2 organ;
    if (!settled) {
        // The step's start, the cut, the jar coming out, then the organ taken by hand.
        for (int i = 0; i < 60; ++i) director->runFrame(kFrame);
        f.pick("knifeBtn");
        const engine::Vec2 cut = f.centreOf("cutLine_1");
        f.touch(cut, 0);
        f.touch(cut, 2);
        f.pick("handBtn");
        for (int i = 0; i < 10 * 60; ++i) director->runFrame(kFrame);
        organ = f.centreOf("organ");
        f.touch(organ, 0);
        director->runFrame(kFrame);
        settled = true;
    }
    if (!f.game->isJarShown() || !f.game->getHeldObject()) {
        state.SkipWithError("the organ is not held");
        return;
    }
    int step = 0;
    const long allocationsBefore = qfbench::allocationCount();
    for (auto _ : state) {
        f.game->refill();
        f.touch(organ + engine::Vec2(static_cast<float>(step++ % 4), 0.0f), 1);
        director->runFrame(kFrame);
    }
    state.counters["allocs/frame"] = static_cast<double>(qfbench::allocationCount() - allocationsBefore) /
                                     static_cast<double>(state.iterations());
    state.counters["held"] = f.game->getHeldObject() ? 1 : 0;
}
BENCHMARK(BM_RemoveOrganFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
