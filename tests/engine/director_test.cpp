/*
 * Calls runFrame by hand and checks what a director does in one frame, in which order, and what
 * happens when it is stopped, ended, replaced or destroyed. Callbacks registered with the
 * scheduler, or run as an action on a node of the running scene, write into locals that the test
 * compares afterwards. Tracked and GameDirector count objects in static members, so the counts can
 * still be read once the objects are gone; SetUp zeroes them because they carry over from test to
 * test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/action_instant.h"
#include "engine/action_interval.h"
#include "engine/action_manager.h"
#include "engine/autorelease_pool.h"
#include "engine/director.h"
#include "engine/node.h"
#include "engine/scene.h"
#include "engine/scheduler.h"
#include "support/shared_state.h"

using namespace engine;

namespace {

struct Object : Ref {};

struct Tracked : Ref {
    static int alive;
    Tracked() { ++alive; }
    ~Tracked() override { --alive; }
};
int Tracked::alive = 0;

// Stands in for the game's own director.
class GameDirector : public Director {
  public:
    static int destroyed;
    ~GameDirector() override { ++destroyed; }
    // Reached through a virtual call, which could not arrive here from the base constructor. It
    // notes what is already in place at that point: the scheduler, and this object as the
    // installed instance.
    void initTextureCache() override {
        ++textureCacheInits;
        sawScheduler = getScheduler() != nullptr;
        sawItselfInstalled = Director::getInstance() == this;
    }
    int textureCacheInits = 0;
    bool sawScheduler = false;
    bool sawItselfInstalled = false;
};
int GameDirector::destroyed = 0;

class DirectorTest : public qftest::SharedStateTest {
  protected:
    void SetUp() override {
        SharedStateTest::SetUp();
        GameDirector::destroyed = 0;
        Tracked::alive = 0;
    }
    // Copies the text but refers to the log, so the log must live as long as the callback can run.
    static Scheduler::Callback note(std::vector<std::string>& log, std::string text) {
        return [&log, text](float) { log.push_back(text); };
    }
};

}  // namespace

TEST_F(DirectorTest, ASubclassInstalledBeforeFirstUseIsTheDirector) {
    // Ownership passes on with setInstance: the test never releases the object, and
    // destroyInstance brings destroyed to 1.
    GameDirector* game = new GameDirector();
    Director::setInstance(game);
    EXPECT_EQ(Director::getInstance(), game);
    EXPECT_EQ(game->textureCacheInits, 1);  // from init(), once
    EXPECT_TRUE(game->sawScheduler);
    EXPECT_TRUE(game->sawItselfInstalled);
    EXPECT_EQ(Node::create()->getScheduler(), game->getScheduler());

    Director::destroyInstance();
    EXPECT_EQ(GameDirector::destroyed, 1);
    Director* fallback = Director::getInstance();  // a plain one again
    EXPECT_EQ(dynamic_cast<GameDirector*>(fallback), nullptr);
    EXPECT_NE(fallback->getScheduler(), nullptr);

    // Replacing a director in use releases the previous one.
    Director::setInstance(new GameDirector());
    EXPECT_NE(dynamic_cast<GameDirector*>(Director::getInstance()), nullptr);
}

TEST_F(DirectorTest, FrameRunsActionsThenUpdatesThenTimersThenQueuedFunctions) {
    Director* director = Director::getInstance();
    Scheduler* scheduler = director->getScheduler();
    Scene* scene = Scene::create();
    director->runWithScene(scene);
    EXPECT_EQ(director->getRunningScene(), scene);
    EXPECT_TRUE(scene->isRunning());

    std::vector<std::string> log;
    Object a, b, c;
    // Registration order differs from the expected order: 5 comes before -5 here but runs after
    // it, so the log shows that lower priorities run first.
    scheduler->scheduleUpdate(&b, 5, false, note(log, "update 5"));
    scheduler->scheduleUpdate(&a, -5, false, note(log, "update -5"));
    scheduler->scheduleUpdate(&c, Scheduler::PRIORITY_NON_SYSTEM_MIN, false, note(log, "update lowest"));
    scheduler->schedule(note(log, "timer"), &a, 0, false, "t");
    scheduler->performFunctionInRenderThread([&] { log.push_back("queued"); });
    Node* child = Node::create();
    scene->addChild(child);
    child->runAction(CallFunc::create([&] { log.push_back("action"); }));

    director->runFrame(1.0f / 60.0f);
    EXPECT_EQ(log, (std::vector<std::string>{"action", "update lowest", "update -5", "update 5", "timer",
                                             "queued"}));
    EXPECT_EQ(director->getTotalFrames(), 1u);
    EXPECT_FLOAT_EQ(director->getDeltaTime(), 1.0f / 60.0f);
}

TEST_F(DirectorTest, FrameDrainsTheRenderingThreadsPool) {
    Director* director = Director::getInstance();
    Object target;
    int aliveInsideFrame = 0;
    (new Tracked())->autorelease();
    director->getScheduler()->schedule(
        [&](float) {
            (new Tracked())->autorelease();
            // Read inside the callback: the object made before the frame and the one just made are
            // both still alive, so the pool is drained after the timers, not before.
            aliveInsideFrame = Tracked::alive;
        },
        &target, 0, 0, 0, false, "t");
    director->runFrame(0.1f);
    EXPECT_EQ(aliveInsideFrame, 2);
    EXPECT_EQ(Tracked::alive, 0);

    // Also while animation is stopped.
    director->stopAnimation();
    (new Tracked())->autorelease();
    director->runFrame(0.1f);
    EXPECT_EQ(Tracked::alive, 0);
}

TEST_F(DirectorTest, StoppedOrEndedDirectorRunsNoFrames) {
    Director* director = Director::getInstance();
    EXPECT_TRUE(director->isAnimating());
    EXPECT_DOUBLE_EQ(director->getAnimationInterval(), 1.0 / 60.0);
    Object target;
    int updates = 0, timers = 0;
    director->getScheduler()->scheduleUpdate(&target, 0, false, [&](float) {
        // The third update ends the director in mid-frame. Timers run after updates, so a timer
        // count of 3 shows that the rest of that frame still took place.
        if (++updates == 3) director->end();
    });
    director->getScheduler()->schedule([&](float) { ++timers; }, &target, 0, false, "t");

    director->runFrame(0.1f);
    director->stopAnimation();
    director->runFrame(0.1f);
    EXPECT_EQ(updates, 1);
    EXPECT_EQ(director->getTotalFrames(), 1u);

    director->startAnimation();
    director->runFrame(0.1f);
    director->runFrame(0.1f);  // ends here; the frame still completes
    EXPECT_TRUE(director->isEnded());
    EXPECT_EQ(timers, 3);
    director->runFrame(0.1f);
    EXPECT_EQ(updates, 3);
    EXPECT_EQ(director->getTotalFrames(), 3u);
}

TEST_F(DirectorTest, RunningAnotherSceneExitsAndCleansUpThePreviousOne) {
    Director* director = Director::getInstance();
    Scene* first = Scene::create();
    // The test's own reference. No frame runs in this test, so the pool keeps its reference too,
    // and the count drops from 3 to 2 only through the director letting go.
    first->retain();
    Node* child = Node::create();
    first->addChild(child);
    director->runWithScene(first);
    // This action never finishes by itself, so a count of 0 later can only come from the cleanup.
    child->runAction(RepeatForever::create(DelayTime::create(1.0f)));
    EXPECT_EQ(first->getReferenceCount(), 3u);  // creator's pool, the test, the director

    Scene* second = Scene::create();
    director->runWithScene(second);
    EXPECT_FALSE(first->isRunning());
    EXPECT_FALSE(child->isRunning());
    EXPECT_EQ(child->getNumberOfRunningActions(), 0u);
    EXPECT_EQ(first->getReferenceCount(), 2u);
    EXPECT_TRUE(second->isRunning());
    EXPECT_EQ(director->getRunningScene(), second);
    first->release();
}

TEST_F(DirectorTest, DirectorDestroyedDuringAFrameFinishesTheFrame) {
    Director::setInstance(new GameDirector());
    Director* director = Director::getInstance();
    Object target;
    int later = 0;
    // The director is destroyed from inside its own runFrame, before the timers. It has to stay
    // alive until the frame is done, or the timer below would not run.
    director->getScheduler()->scheduleUpdate(&target, 0, false, [](float) { Director::destroyInstance(); });
    director->getScheduler()->schedule([&](float) { ++later; }, &target, 0, false, "t");
    // The director is gone once this returns, so the pointer must not be used again.
    director->runFrame(0.1f);
    EXPECT_EQ(later, 1);
    EXPECT_EQ(GameDirector::destroyed, 1);
}
