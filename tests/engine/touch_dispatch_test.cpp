#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/autorelease_pool.h"
#include "engine/director.h"
#include "engine/event_dispatcher.h"
#include "engine/event_keyboard.h"
#include "engine/event_listener_keyboard.h"
#include "engine/event_listener_touch.h"
#include "engine/gl_view.h"
#include "engine/node.h"
#include "engine/scene.h"
#include "engine/touch.h"
#include "support/touch_injector.h"

using namespace engine;

namespace {

// A 1000 x 640 screen showing a 480 x 320 design whole: scale 2, 20-pixel borders left and right.
class TouchDispatchTest : public ::testing::Test {
  protected:
    void SetUp() override {
        view = GLViewImpl::createWithRect("game", Rect(0, 0, 1000, 640));
        view->setDesignResolutionSize(480, 320, ResolutionPolicy::SHOW_ALL);
        director()->setOpenGLView(view);
        scene = Scene::create();
        director()->runWithScene(scene);
    }
    void TearDown() override {
        PoolManager::getInstance()->getCurrentPool()->clear();
        Director::destroyInstance();
    }
    static Director* director() { return Director::getInstance(); }
    static EventDispatcher* dispatcher() { return director()->getEventDispatcher(); }
    // Screen point of a design point.
    static Vec2 screen(float x, float y) { return Vec2(20 + 2 * x, (320 - y) * 2); }

    // A one-by-one listener for the node that logs "<name> <phase>" and claims when `claims` says so.
    EventListenerTouchOneByOne* listen(Node* node, const std::string& name, bool claims, bool swallows) {
        EventListenerTouchOneByOne* l = EventListenerTouchOneByOne::create();
        l->setSwallowTouches(swallows);
        l->onTouchBegan = [this, name, claims](Touch*, Event*) {
            log.push_back(name + " began");
            return claims;
        };
        l->onTouchMoved = [this, name](Touch*, Event*) { log.push_back(name + " moved"); };
        l->onTouchEnded = [this, name](Touch*, Event*) { log.push_back(name + " ended"); };
        l->onTouchCancelled = [this, name](Touch*, Event*) { log.push_back(name + " cancelled"); };
        if (node) {
            dispatcher()->addEventListenerWithSceneGraphPriority(l, node);
        }
        return l;
    }
    EventListenerTouchAllAtOnce* listenAll(const std::string& name) {
        EventListenerTouchAllAtOnce* l = EventListenerTouchAllAtOnce::create();
        auto note = [this, name](const char* phase) {
            return [this, name, phase](const std::vector<Touch*>& touches, Event*) {
                log.push_back(name + " " + phase + " " + std::to_string(touches.size()));
                last = touches;
            };
        };
        l->onTouchesBegan = note("began");
        l->onTouchesMoved = note("moved");
        l->onTouchesEnded = note("ended");
        l->onTouchesCancelled = note("cancelled");
        return l;
    }

    GLViewImpl* view = nullptr;
    Scene* scene = nullptr;
    std::vector<std::string> log;
    std::vector<Touch*> last;
    TouchInjector touches{false};
};

void expectNear(const Vec2& actual, const Vec2& expected) {
    EXPECT_NEAR(actual.x, expected.x, 1e-3f);
    EXPECT_NEAR(actual.y, expected.y, 1e-3f);
}

}  // namespace

TEST_F(TouchDispatchTest, ViewTurnsScreenPointsIntoDesignPointsAndNumbersFingersFromZero) {
    dispatcher()->addEventListenerWithFixedPriority(listenAll("all"), 1);
    const Vec2 a = screen(100, 50);
    touches.begin(7001, a.x, a.y);
    ASSERT_EQ(last.size(), 1u);
    Touch* first = last[0];
    EXPECT_EQ(first->getId(), 0);
    expectNear(first->getLocation(), Vec2(100, 50));
    expectNear(TouchInjector::toScreen(Vec2(100, 50)), a);

    const Vec2 b = screen(110, 70);
    touches.move(7001, b.x, b.y);
    const Vec2 c = screen(130, 60);
    touches.move(7001, c.x, c.y);
    EXPECT_EQ(last[0], first) << "one Touch from begin to end";
    expectNear(first->getStartLocation(), Vec2(100, 50));
    expectNear(first->getPreviousLocation(), Vec2(110, 70));
    expectNear(first->getLocation(), Vec2(130, 60));
    expectNear(first->getDelta(), Vec2(20, -10));

    // A second finger takes the next free id; after the first lifts, a new finger takes id 0 again.
    touches.begin(9, 0, 0);
    EXPECT_EQ(last[0]->getId(), 1);
    expectNear(last[0]->getLocation(), Vec2(-10, 320));  // in the left border
    touches.begin(9, 5, 5);                              // already down: ignored
    touches.move(12345, 1, 1);                           // never down: ignored
    touches.end(7001, c.x, c.y);
    touches.begin(3, 500, 300);
    EXPECT_EQ(last[0]->getId(), 0);
    EXPECT_EQ(view->getActiveTouchCount(), 2u);
    EXPECT_EQ(log, (std::vector<std::string>{"all began 1", "all moved 1", "all moved 1", "all began 1",
                                             "all ended 1", "all began 1"}));

    // Several at once, then the host cancels everything.
    log.clear();
    view->cancelAllTouches();
    EXPECT_EQ(log, (std::vector<std::string>{"all cancelled 2"}));
    EXPECT_EQ(view->getActiveTouchCount(), 0u);
}

TEST_F(TouchDispatchTest, ClaimsGoFrontToBackAndOnlyClaimersHearTheRest) {
    Node* back = Node::create();
    Node* front = Node::create();
    Node* onTop = Node::create();
    scene->addChild(back, 0);
    scene->addChild(front, 1);
    scene->addChild(onTop, 2);
    listen(back, "back", true, true);
    listen(front, "front", true, false);  // claims without swallowing
    listen(onTop, "onTop", false, true);  // declines
    dispatcher()->addEventListenerWithFixedPriority(listen(nullptr, "fixed-1", false, true), -1);
    dispatcher()->addEventListenerWithFixedPriority(listen(nullptr, "fixed+1", true, true), 1);
    dispatcher()->addEventListenerWithFixedPriority(listenAll("all"), 2);

    touches.begin(1, 10, 10);
    touches.move(1, 20, 20);
    touches.end(1, 20, 20);
    EXPECT_EQ(log, (std::vector<std::string>{"fixed-1 began", "onTop began", "front began", "back began",
                                             "front moved", "back moved", "front ended", "back ended"}))
        << "back swallowed: neither the fixed listener behind it nor the all-at-once one heard";

    // Without the back node's listener the touch reaches the positive fixed priorities, where it is
    // claimed and swallowed again.
    log.clear();
    dispatcher()->removeEventListenersForTarget(back);
    touches.begin(2, 10, 10);
    touches.cancel(2, 10, 10);
    EXPECT_EQ(log, (std::vector<std::string>{"fixed-1 began", "onTop began", "front began", "fixed+1 began",
                                             "front cancelled", "fixed+1 cancelled"}));

    // Nobody swallowing: the all-at-once listener hears the touch.
    log.clear();
    dispatcher()->removeEventListenersForType(EventListener::Type::TOUCH_ONE_BY_ONE);
    listen(front, "front", true, false);
    touches.begin(3, 10, 10);
    EXPECT_EQ(log, (std::vector<std::string>{"front began", "all began 1"}));
}

TEST_F(TouchDispatchTest, OrderFollowsTheTreeFromOneTouchToTheNext) {
    Node* a = Node::create();
    Node* b = Node::create();
    Node* holder = Node::create();
    scene->addChild(a, 0);
    scene->addChild(b, 1);
    scene->addChild(holder, 5);
    listen(a, "a", false, false);
    listen(b, "b", false, false);
    touches.begin(1, 10, 10);
    a->setLocalZOrder(2);
    touches.begin(2, 10, 10);
    b->retain();
    b->removeFromParent();
    holder->addChild(b);
    b->release();
    touches.begin(3, 10, 10);
    EXPECT_EQ(log,
              (std::vector<std::string>{"b began", "a began", "a began", "b began", "b began", "a began"}));
}

TEST_F(TouchDispatchTest, ClaimsEndWithTheirListener) {
    Node* node = Node::create();
    scene->addChild(node);
    EventListenerTouchOneByOne* l = listen(node, "node", true, true);
    touches.begin(1, 10, 10);
    ASSERT_EQ(l->getClaimedTouches().size(), 1u);
    Touch* claimed = l->getClaimedTouches()[0];
    claimed->retain();
    const unsigned int held = claimed->getReferenceCount();

    // Removed mid-touch: the claim is dropped with the registration; the touch's end finds nobody.
    l->retain();
    dispatcher()->removeEventListener(l);
    EXPECT_TRUE(l->getClaimedTouches().empty());
    EXPECT_EQ(claimed->getReferenceCount(), held - 1);
    touches.end(1, 10, 10);
    EXPECT_EQ(log, (std::vector<std::string>{"node began"}));
    l->release();
    claimed->release();

    // A listener removing itself while claiming does not keep the claim.
    EventListenerTouchOneByOne* self = EventListenerTouchOneByOne::create();
    self->onTouchBegan = [&](Touch*, Event*) {
        dispatcher()->removeEventListener(self);
        return true;
    };
    self->retain();
    dispatcher()->addEventListenerWithSceneGraphPriority(self, node);
    touches.begin(2, 10, 10);
    EXPECT_TRUE(self->getClaimedTouches().empty());
    self->release();
}

TEST_F(TouchDispatchTest, PausedAndOffstageNodesHearNoTouches) {
    Node* node = Node::create();
    scene->addChild(node);
    listen(node, "node", true, true);
    node->pause();
    touches.tap(10, 10);
    node->resume();
    node->retain();
    node->removeFromParent();
    touches.tap(10, 10);
    scene->addChild(node);
    node->release();
    touches.tap(10, 10);
    EXPECT_EQ(log, (std::vector<std::string>{"node began", "node ended"}));
}

TEST_F(TouchDispatchTest, KeysReachEveryKeyboardListenerInOrder) {
    std::vector<std::string> keys;
    auto keyboard = [&](const std::string& name) {
        EventListenerKeyboard* l = EventListenerKeyboard::create();
        l->onKeyPressed = [&keys, name](EventKeyboard::KeyCode code, Event*) {
            keys.push_back(name + (code == EventKeyboard::KeyCode::KEY_BACK ? " back down" : " other down"));
        };
        l->onKeyReleased = [&keys, name](EventKeyboard::KeyCode code, Event*) {
            keys.push_back(name + (code == EventKeyboard::KeyCode::KEY_MENU ? " menu up" : " other up"));
        };
        return l;
    };
    Node* node = Node::create();
    scene->addChild(node);
    dispatcher()->addEventListenerWithFixedPriority(keyboard("late"), 5);
    dispatcher()->addEventListenerWithSceneGraphPriority(keyboard("node"), node);
    EventListenerKeyboard* unavailable = EventListenerKeyboard::create();
    dispatcher()->addEventListenerWithFixedPriority(unavailable, 1);
    EXPECT_FALSE(unavailable->isRegistered());

    EventKeyboard back(EventKeyboard::KeyCode::KEY_BACK, true);
    dispatcher()->dispatchEvent(&back);
    EventKeyboard menu(EventKeyboard::KeyCode::KEY_MENU, false);
    dispatcher()->dispatchEvent(&menu);
    EXPECT_EQ(keys,
              (std::vector<std::string>{"node back down", "late back down", "node menu up", "late menu up"}));
}
