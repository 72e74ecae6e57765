// A snap piece dragged across a board of 50 snap pieces, each with partners: its two neighbours share a
// point name with it, and the dragged piece is locked to two partners that move along. A move is one
// touch-drag step of the piece (the handler the touch dispatcher calls), checked against every sibling's
// points; "allocs/move" is what a move allocates in the steady state (a drag starts with its touch
// down, so the partners are found once per drag).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "QfAudioEngine/QfSoundEventManager.h"
#include "engine/autorelease_pool.h"
#include "engine/director.h"
#include "engine/scene.h"
#include "engine/touch.h"
#include "foundation/AutoClassManager.h"
#include "foundation/QfGLView.h"
#include "foundation/QfNotificationCenter.h"
#include "game/tasks/TbSnapObject.h"
#include "support/allocation_counter.h"
#include "toolkit/ui/QfTouchDispatcher.h"

namespace {

// Plays nothing: the click of a touch down is not what is measured.
class SilentSounds : public QfSoundEventManager {
  public:
    static QfSoundEventManager* createInstance() { return qfCreateInstance<SilentSounds>(); }
    bool playSoundEvent(const std::string&) override { return true; }
};

constexpr int kPieces = 50;

TbSnapObject* makePiece(const std::string& name, const engine::Vec2& at,
                        const std::vector<std::string>& points) {
    TbSnapObject* piece = TbSnapObject::node();
    piece->setName(name);
    piece->setContentSize(engine::Size(40, 40));
    piece->setPosition(at);
    engine::Node* button = engine::Node::create();
    button->setName("button");
    button->setContentSize(engine::Size(40, 40));
    piece->addChild(button);
    engine::Node* pointNode = engine::Node::create();
    pointNode->setName("snapPointNode");
    piece->addChild(pointNode);
    float x = 0;
    for (const std::string& p : points) {
        engine::Node* point = engine::Node::create();
        point->setName(p);
        point->setContentSize(engine::Size(4, 4));
        point->setPosition(x, 18);
        x += 36;
        pointNode->addChild(point);
    }
    piece->init();
    return piece;
}

struct Board {
    Board() {
        engine::Director::destroyInstance();
        engine::Director* director = engine::Director::getInstance();
        director->setOpenGLView(QfGLView::createWithRect("bench", engine::Rect(0, 0, 960, 720)));
        AutoClassManager::sharedManager()->registerAutoClass(
            "QfSoundEventManager", []() -> engine::Ref* { return SilentSounds::createInstance(); });
        scene = engine::Scene::create();
        director->runWithScene(scene);
        // A row of pieces 60 points apart on ten rows; piece i has the points "s<i-1>" and "s<i>".
        for (int i = 0; i < kPieces; ++i) {
            const engine::Vec2 at(60.0f * (i % 10) + 100, 60.0f * (i / 10) + 300);
            TbSnapObject* piece = makePiece("piece" + std::to_string(i), at,
                                            {"s" + std::to_string(i - 1), "s" + std::to_string(i)});
            scene->addChild(piece);
            pieces.push_back(piece);
        }
        for (TbSnapObject* piece : pieces) piece->initSnappableObject();
        // The dragged piece carries two locked partners.
        mover = pieces[0];
        mover->snapToPoint("a", pieces[1]);
        pieces[1]->snapToPoint("a", mover);
        pieces[1]->snapToPoint("b", pieces[2]);
        pieces[2]->snapToPoint("b", pieces[1]);
        director->runFrame(1.0f / 60.0f);
    }
    ~Board() {
        QfTouchDispatcher::releaseManager();
        QfNotificationCenter::releaseManager();
        engine::PoolManager::getInstance()->getCurrentPool()->clear();
        engine::Director::destroyInstance();
    }
    engine::Scene* scene = nullptr;
    std::vector<TbSnapObject*> pieces;
    TbSnapObject* mover = nullptr;
};

void BM_SnapPieceDragMove(benchmark::State& state) {
    Board board;
    const auto touch = engine::RefPtr<engine::Touch>::adopt(new engine::Touch());
    // Back and forth in the free band below the rows: no snap comes within reach, so each move does the
    // full search and nothing else.
    const engine::Vec2 start(120, 120);
    touch->setTouchInfo(0, start.x, start.y);
    board.mover->buttonTouchDown(nullptr, touch.get(), QfUIControlEventTouchDown);
    float x = start.x;
    float step = 2.0f;
    auto move = [&] {
        x += step;
        if (x > 800 || x < 120) step = -step;
        touch->setTouchInfo(0, x, start.y);
        board.mover->buttonTouchDrag(nullptr, touch.get(), QfUIControlEventTouchDragInside);
    };
    for (int i = 0; i < 200; ++i) move();
    long allocations = 0;
    long moves = 0;
    for (auto _ : state) {
        const long before = qfbench::allocationCount();
        move();
        allocations += qfbench::allocationCount() - before;
        ++moves;
    }
    board.mover->buttonTouchUp(nullptr, touch.get(), QfUIControlEventTouchUpInside);
    state.counters["allocs/move"] = moves ? static_cast<double>(allocations) / moves : 0.0;
    state.counters["ready"] = board.mover->isSnapReady() ? 1 : 0;
}
BENCHMARK(BM_SnapPieceDragMove);

}  // namespace

BENCHMARK_MAIN();
