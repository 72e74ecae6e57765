/*
 * Checks that nodes work with no Director, and that using or destroying them does not create one
 * by accident. Asking for the director makes it on demand, so the tests watch hasInstance() after
 * each stage. A node can be given its managers directly or picks up the current director's when it
 * first needs them, and both routes are exercised. With no frames to drain the pool, the tests
 * clear it by hand, and RefPtr holds what must survive that.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/action_interval.h"
#include "engine/action_manager.h"
#include "engine/autorelease_pool.h"
#include "engine/director.h"
#include "engine/event_dispatcher.h"
#include "engine/event_listener_touch.h"
#include "engine/node.h"
#include "engine/renderer.h"
#include "engine/scene.h"
#include "engine/scheduler.h"

using namespace engine;

namespace {

// Draws itself and counts its updates.
class Piece : public Node {
  public:
    static Piece* create(const std::string& name) {
        Piece* node = new Piece();
        node->setName(name);
        node->autorelease();
        return node;
    }
    void draw(Renderer* renderer, const AffineTransform&) override {
        renderer->addDraw(this, getGlobalZOrder());
    }
    // Ignores the time step, so a frame of zero length counts as well.
    void update(float) override { ++updates; }
    int updates = 0;
};

class NodeWithoutDirectorTest : public ::testing::Test {
  protected:
    // Removes an instance that an earlier test may have left, so that hasInstance() starts out
    // false.
    void SetUp() override { Director::destroyInstance(); }
    void TearDown() override {
        // The pool goes first, so pooled nodes are destroyed while the managers they may have used
        // still exist.
        PoolManager::getInstance()->getCurrentPool()->clear();
        Director::destroyInstance();
    }
    static void drain() { PoolManager::getInstance()->getCurrentPool()->clear(); }
    // Takes the renderer as an argument, because asking the director for one would create a
    // director.
    static std::vector<std::string> names(const Renderer& renderer) {
        std::vector<std::string> out;
        for (const Node* node : renderer.getDrawnNodes()) out.push_back(node->getName());
        return out;
    }
};

}  // namespace

TEST_F(NodeWithoutDirectorTest, TreeIsBuiltArrangedVisitedAndTornDownWithoutMakingADirector) {
    RefPtr<Scene> root(Scene::create());
    Piece* back = Piece::create("back");
    Piece* middle = Piece::create("middle");
    Piece* front = Piece::create("front");
    Piece* leaf = Piece::create("leaf");
    // Added out of z order on purpose. With the reorder below, the z values are back -1, front 0
    // and middle 1, which is the order expected from the visit.
    root->addChild(front, 2, 7);
    root->addChild(middle, 1, "middle");
    root->addChild(back, -1);
    middle->addChild(leaf);
    middle->setPosition(100, 50);
    middle->setScale(2.0f);
    middle->setRotation(90.0f);
    middle->setContentSize(Size(10, 10));
    middle->setAnchorPoint(Vec2(0.5f, 0.5f));
    middle->setCascadeOpacityEnabled(true);
    middle->setOpacity(128);
    leaf->setPosition(5, 0);
    root->reorderChild(front, 0);  // behind middle now, ahead of back
    EXPECT_FALSE(Director::hasInstance()) << "building";

    // (5, 0) from the anchor (5, 5): (0, -5) scaled and turned clockwise a quarter is (-10, 0).
    const Vec2 world = leaf->convertToWorldSpace(Vec2::ZERO);
    // Adding that offset to middle's position (100, 50) gives (90, 50). The tolerance allows for
    // rounding in the rotation.
    EXPECT_NEAR(world.x, 90.0f, 1e-4f);
    EXPECT_NEAR(world.y, 50.0f, 1e-4f);
    // The leaf's own opacity was never set, so 128 can only have come down from middle.
    EXPECT_EQ(leaf->getDisplayedOpacity(), 128);

    // Entering and leaving pause and resume the node's managers, queries read them: none are looked for.
    root->onEnter();
    EXPECT_TRUE(leaf->isRunning());
    EXPECT_EQ(leaf->getNumberOfRunningActions(), 0u);
    EXPECT_EQ(leaf->getActionByTag(1), nullptr);
    EXPECT_FALSE(leaf->isScheduled("key"));
    // With no managers there is nothing to stop, and these calls must not fetch any in order to
    // find that out.
    leaf->stopAllActions();
    leaf->unscheduleUpdate();
    leaf->unschedule("key");
    middle->pause();
    middle->resume();
    EXPECT_FALSE(Director::hasInstance()) << "entering and querying";

    // adopt takes over the reference that new gave. The plain RefPtr constructor suits pooled
    // objects, where it has to add its own.
    RefPtr<Renderer> renderer = RefPtr<Renderer>::adopt(new Renderer());
    root->visit(renderer.get(), AffineTransform::IDENTITY);
    renderer->render();
    EXPECT_EQ(names(*renderer), (std::vector<std::string>{"back", "front", "middle", "leaf"}));
    EXPECT_FALSE(Director::hasInstance()) << "visiting";

    root->removeChildByTag(7);
    root->removeChild(middle, true);
    root->onExit();
    root->cleanup();
    root->removeAllChildren();
    // Drops the pool's references before the last one to root is released, so that the destructors
    // run ahead of the final check.
    drain();
    root = nullptr;
    EXPECT_FALSE(Director::hasInstance()) << "removing and destroying";
}

TEST_F(NodeWithoutDirectorTest, ManagersSetOnTheNodeRunItWithoutADirector) {
    // The two managers are not connected to each other, so each has to be stepped by hand.
    RefPtr<ActionManager> actions = RefPtr<ActionManager>::adopt(new ActionManager());
    RefPtr<Scheduler> scheduler = RefPtr<Scheduler>::adopt(new Scheduler());
    RefPtr<Piece> node(Piece::create("node"));
    // Both are set before the node first needs one, so it never looks for a director's.
    node->setActionManager(actions.get());
    node->setScheduler(scheduler.get());
    EXPECT_EQ(node->getActionManager(), actions.get());
    EXPECT_EQ(node->getScheduler(), scheduler.get());

    node->onEnter();
    node->runAction(MoveBy::create(1.0f, Vec2(10, 0)));
    node->scheduleUpdate();
    actions->update(0.5f);
    scheduler->update(0.5f);
    // Half of a 1 s move by 10 is 5.
    EXPECT_NEAR(node->getPositionX(), 5.0f, 1e-4f);
    EXPECT_EQ(node->updates, 1);

    node->onExit();  // pauses both
    actions->update(0.5f);
    scheduler->update(0.5f);
    EXPECT_NEAR(node->getPositionX(), 5.0f, 1e-4f);
    EXPECT_EQ(node->updates, 1);

    // Leaves the RefPtr as the last owner, so that the assignment below really destroys the node.
    drain();
    node = nullptr;  // takes its action and its update along
    EXPECT_EQ(actions->getNumberOfRunningActions(), 0u);
    // Would call into the destroyed node if its update were still registered.
    scheduler->update(0.5f);
    EXPECT_FALSE(Director::hasInstance());
}

TEST_F(NodeWithoutDirectorTest, FirstUseTakesTheCurrentDirectorsManagers) {
    RefPtr<Piece> early(Piece::create("early"));  // made before there is a director
    Director* director = Director::getInstance();
    EXPECT_EQ(early->getScheduler(), director->getScheduler());
    EXPECT_EQ(early->getActionManager(), director->getActionManager());
    EXPECT_EQ(early->getEventDispatcher(), director->getEventDispatcher());

    // A node that has not needed the managers yet joins the director's frames once it does.
    RefPtr<Piece> late(Piece::create("late"));
    Scene* scene = Scene::create();
    director->runWithScene(scene);
    scene->addChild(late.get());
    late->runAction(MoveBy::create(1.0f, Vec2(0, 10)));
    late->scheduleUpdate();
    director->runFrame(0.0f);  // the action's first step
    director->runFrame(0.5f);
    EXPECT_NEAR(late->getPositionY(), 5.0f, 1e-4f);
    // Both frames count, the one of length 0 included, while the action has moved only 0.5 s × 10
    // = 5.
    EXPECT_EQ(late->updates, 2);

    // Asking for one without a director makes it, as it always has.
    Director::destroyInstance();
    RefPtr<Node> asking(Node::create());
    EXPECT_NE(asking->getScheduler(), nullptr);
    EXPECT_TRUE(Director::hasInstance());
}

TEST_F(NodeWithoutDirectorTest, NodesOutlivingTheDirectorNeverBringItBack) {
    Director* director = Director::getInstance();
    // Held so that the dispatcher outlives the director, which lets the last check see whether the
    // listener was really taken out.
    RefPtr<EventDispatcher> dispatcher(director->getEventDispatcher());
    RefPtr<Scene> scene(Scene::create());
    director->runWithScene(scene.get());

    // One that listened and acted, one in the scene that never did, one that was never touched at all.
    RefPtr<Piece> busy(Piece::create("busy"));
    RefPtr<Piece> entered(Piece::create("entered"));
    RefPtr<Piece> idle(Piece::create("idle"));
    scene->addChild(busy.get());
    scene->addChild(entered.get());
    auto* listener = EventListenerTouchOneByOne::create();
    listener->onTouchBegan = [](Touch*, Event*) { return true; };
    // Keeps the listener readable after the dispatcher has dropped it.
    RefPtr<EventListener> kept(listener);
    busy->getEventDispatcher()->addEventListenerWithSceneGraphPriority(listener, busy.get());
    busy->runAction(MoveBy::create(1.0f, Vec2(1, 1)));
    busy->schedule([](float) {}, 0.0f, "tick");
    // Without this the closing check for false could pass on a listener that was never registered.
    ASSERT_TRUE(listener->isRegistered());

    Director::destroyInstance();  // exits and cleans up the scene
    drain();
    ASSERT_FALSE(Director::hasInstance());

    // Each node goes through removal, stopping, entering and exiting with no director around. The
    // check sits inside the loop so that the trace names the node that brought one back.
    for (Piece* node : {busy.get(), entered.get(), idle.get()}) {
        SCOPED_TRACE(node->getName());
        node->removeFromParent();
        node->stopAllActions();
        node->unscheduleAllCallbacks();
        node->onEnter();
        node->onExit();
        EXPECT_EQ(node->getNumberOfRunningActions(), 0u);
        EXPECT_FALSE(node->isScheduled("tick"));
        EXPECT_FALSE(Director::hasInstance());
    }
    // Destruction is a separate path from the calls above, and it too must do without a director.
    busy = nullptr;
    entered = nullptr;
    idle = nullptr;
    scene = nullptr;
    EXPECT_FALSE(Director::hasInstance());
    // The listening node took its listener out of the dispatcher it had, which outlived the director.
    EXPECT_FALSE(listener->isRegistered());
}
