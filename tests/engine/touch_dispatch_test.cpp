/*
 * Sends touches and keys through the view and the dispatcher and checks who hears them, and in
 * what order. The fixture sets up a view and a running scene; listeners append a line to a shared
 * log, and the tests compare the whole log. One-by-one listeners are asked first: negative fixed
 * priorities, then scene nodes front to back, then positive ones. Claiming a touch brings its
 * later phases, swallowing it ends the walk, and all-at-once listeners come last. Many callbacks
 * capture the fixture or test locals by reference, so these must outlive any dispatch that can
 * reach the callback.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/autorelease_pool.h"
#include "engine/director.h"
#include "engine/event_custom.h"
#include "engine/event_dispatcher.h"
#include "engine/event_keyboard.h"
#include "engine/event_listener_custom.h"
#include "engine/event_listener_keyboard.h"
#include "engine/event_listener_touch.h"
#include "engine/gl_view.h"
#include "engine/node.h"
#include "engine/scene.h"
#include "engine/touch.h"
#include "support/shared_state.h"
#include "support/touch_injector.h"

using namespace engine;

namespace {

// A 1000 x 640 screen showing a 480 x 320 design whole: scale 2, 20-pixel borders left and right.
class TouchDispatchTest : public qftest::SharedStateTest {
  protected:
    void SetUp() override {
        SharedStateTest::SetUp();
        view = GLViewImpl::createWithRect("game", Rect(0, 0, 1000, 640));
        // SHOW_ALL takes the smaller ratio: 1000 / 480 is about 2.08 and 640 / 320 is 2, so the
        // scale is 2. The design is then 960 pixels wide, and the 40 left over are split between
        // the two sides.
        view->setDesignResolutionSize(480, 320, ResolutionPolicy::SHOW_ALL);
        director()->setOpenGLView(view);
        scene = Scene::create();
        director()->runWithScene(scene);
    }
    static Director* director() { return Director::getInstance(); }
    static EventDispatcher* dispatcher() { return director()->getEventDispatcher(); }
    // Screen point of a design point.
    static Vec2 screen(float x, float y) { return Vec2(20 + 2 * x, (320 - y) * 2); }

    // A one-by-one listener for the node that logs "<name> <phase>" and claims when `claims` says so.
    EventListenerTouchOneByOne* listen(Node* node, const std::string& name, bool claims, bool swallows) {
        EventListenerTouchOneByOne* l = EventListenerTouchOneByOne::create();
        l->setSwallowTouches(swallows);
        // The name and the claim are captured by value, because the callbacks run long after this
        // call has returned.
        l->onTouchBegan = [this, name, claims](Touch*, Event*) {
            log.push_back(name + " began");
            return claims;
        };
        l->onTouchMoved = [this, name](Touch*, Event*) { log.push_back(name + " moved"); };
        l->onTouchEnded = [this, name](Touch*, Event*) { log.push_back(name + " ended"); };
        l->onTouchCancelled = [this, name](Touch*, Event*) { log.push_back(name + " cancelled"); };
        // With a null node the listener comes back unregistered, for the caller to add at a fixed
        // priority.
        if (node) {
            dispatcher()->addEventListenerWithSceneGraphPriority(l, node);
        }
        return l;
    }
    // Comes back unregistered. Its log lines end in the number of touches in the call, so "all
    // cancelled 2" means one call with two touches, not two calls.
    EventListenerTouchAllAtOnce* listenAll(const std::string& name) {
        EventListenerTouchAllAtOnce* l = EventListenerTouchAllAtOnce::create();
        // Builds one callback per phase. The phase is kept as a bare pointer, which holds because
        // the callers below pass string literals.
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
    // Touches from the latest all-at-once call, held as plain pointers without a reference. A test
    // that needs one past its end has to retain it.
    std::vector<Touch*> last;
    TouchInjector touches{false};
};

// Points go from design to screen and back in floats, so they are compared within a tolerance.
void expectNear(const Vec2& actual, const Vec2& expected) {
    EXPECT_NEAR(actual.x, expected.x, 1e-3f);
    EXPECT_NEAR(actual.y, expected.y, 1e-3f);
}

}  // namespace

TEST_F(TouchDispatchTest, ViewTurnsScreenPointsIntoDesignPointsAndNumbersFingersFromZero) {
    dispatcher()->addEventListenerWithFixedPriority(listenAll("all"), 1);
    const Vec2 a = screen(100, 50);
    // 7001 is the host's number for the finger; the Touch gets the lowest free id instead, here 0.
    touches.begin(7001, a.x, a.y);
    ASSERT_EQ(last.size(), 1u);
    Touch* first = last[0];
    EXPECT_EQ(first->getId(), 0);
    expectNear(first->getLocation(), Vec2(100, 50));
    expectNear(TouchInjector::toScreen(Vec2(100, 50)), a);

    // Two moves are needed to tell the previous point (110, 70) from the start point (100, 50);
    // after one move they would be the same.
    const Vec2 b = screen(110, 70);
    touches.move(7001, b.x, b.y);
    const Vec2 c = screen(130, 60);
    touches.move(7001, c.x, c.y);
    EXPECT_EQ(last[0], first) << "one Touch from begin to end";
    expectNear(first->getStartLocation(), Vec2(100, 50));
    expectNear(first->getPreviousLocation(), Vec2(110, 70));
    expectNear(first->getLocation(), Vec2(130, 60));
    // The delta is the location less the previous one: 130 - 110 = 20 and 60 - 70 = -10.
    expectNear(first->getDelta(), Vec2(20, -10));

    // A second finger takes the next free id; after the first lifts, a new finger takes id 0 again.
    touches.begin(9, 0, 0);
    EXPECT_EQ(last[0]->getId(), 1);
    // Screen (0, 0) maps to ((0 - 20) / 2, 320 - 0 / 2) = (-10, 320). Touches in the border are
    // still delivered, with coordinates outside the design.
    expectNear(last[0]->getLocation(), Vec2(-10, 320));  // in the left border
    touches.begin(9, 5, 5);                              // already down: ignored
    touches.move(12345, 1, 1);                           // never down: ignored
    touches.end(7001, c.x, c.y);
    touches.begin(3, 500, 300);
    // Finger 9 still holds id 1, so the finger that comes after 7001 has lifted gets 0, and two
    // touches are active.
    EXPECT_EQ(last[0]->getId(), 0);
    EXPECT_EQ(view->getActiveTouchCount(), 2u);
    // Six entries for eight calls: the repeated begin and the move of an unknown finger leave no
    // trace.
    EXPECT_EQ(log, (std::vector<std::string>{"all began 1", "all moved 1", "all moved 1", "all began 1",
                                             "all ended 1", "all began 1"}));

    // Several at once, then the host cancels everything.
    log.clear();
    // Both active touches are handed over in a single call, and the view then forgets them.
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
    // The walk runs fixed -1, onTop (z 2), front (z 1), back (z 0), fixed +1. A claim without
    // swallowing lets it go on, so front and back both claim; back swallows and ends it.
    dispatcher()->addEventListenerWithFixedPriority(listen(nullptr, "fixed-1", false, true), -1);
    dispatcher()->addEventListenerWithFixedPriority(listen(nullptr, "fixed+1", true, true), 1);
    dispatcher()->addEventListenerWithFixedPriority(listenAll("all"), 2);

    touches.begin(1, 10, 10);
    // Moves and ends go to the claimers alone, so onTop and fixed-1, which declined, are not heard
    // from again.
    touches.move(1, 20, 20);
    touches.end(1, 20, 20);
    EXPECT_EQ(log, (std::vector<std::string>{"fixed-1 began", "onTop began", "front began", "back began",
                                             "front moved", "back moved", "front ended", "back ended"}))
        << "back swallowed: neither the fixed listener behind it nor the all-at-once one heard";

    // Without the back node's listener the touch reaches the positive fixed priorities, where it is
    // claimed and swallowed again.
    log.clear();
    // Removing by target takes off whatever listeners belong to the node, without needing the
    // listener's pointer.
    dispatcher()->removeEventListenersForTarget(back);
    touches.begin(2, 10, 10);
    // A cancelled touch reaches its claimers in the order in which they claimed it, with the
    // cancelled phase in place of ended.
    touches.cancel(2, 10, 10);
    EXPECT_EQ(log, (std::vector<std::string>{"fixed-1 began", "onTop began", "front began", "fixed+1 began",
                                             "front cancelled", "fixed+1 cancelled"}));

    // Nobody swallowing: the all-at-once listener hears the touch.
    log.clear();
    // Removing by type clears the one-by-one listeners on nodes and at fixed priorities, but
    // leaves the all-at-once listener registered.
    dispatcher()->removeEventListenersForType(EventListener::Type::TOUCH_ONE_BY_ONE);
    listen(front, "front", true, false);
    touches.begin(3, 10, 10);
    EXPECT_EQ(log, (std::vector<std::string>{"front began", "all began 1"}));
}

// The plain form of the began callback stands in for onTouchBegan while set: with the node as current
// target and its own context, alone enough to register, kept by clones, and gone back from with null.
TEST_F(TouchDispatchTest, PlainBeganFunctionStandsInForOnTouchBegan) {
    // The state that the plain callback reads and writes, passed to it as an untyped context
    // pointer.
    struct Seen {
        std::vector<std::string>* log;
        Node* target = nullptr;
        bool claims = true;
    };
    // Captures nothing, as it has to convert to a plain function pointer; whatever it needs comes
    // in through the context.
    auto began = [](void* context, Touch*, Event* event) {
        auto* seen = static_cast<Seen*>(context);
        seen->log->push_back("plain began");
        seen->target = event->getCurrentTarget();
        return seen->claims;
    };
    Node* node = Node::create();
    scene->addChild(node);
    // The listeners keep just the address of this object, so it has to stay in scope for as long
    // as they can be called.
    Seen seen{&log};

    EventListenerTouchOneByOne* plainOnly = EventListenerTouchOneByOne::create();
    plainOnly->setTouchBeganFunction(began, &seen);
    plainOnly->onTouchEnded = [this](Touch*, Event*) { log.push_back("plain ended"); };
    EventListenerTouchOneByOne* copy = plainOnly->clone();
    // Available although onTouchBegan is unset: the plain function came over with the clone and is
    // enough by itself.
    EXPECT_TRUE(copy->checkAvailable());
    EXPECT_EQ(copy->getTouchBeganFunction(), plainOnly->getTouchBeganFunction());
    dispatcher()->addEventListenerWithSceneGraphPriority(plainOnly, node);
    ASSERT_TRUE(plainOnly->isRegistered());
    touches.begin(1, 10, 10);
    touches.end(1, 10, 10);
    EXPECT_EQ(log, (std::vector<std::string>{"plain began", "plain ended"}));
    EXPECT_EQ(seen.target, node);

    // Both set: the plain form is called, onTouchBegan is not; cleared, onTouchBegan is back.
    dispatcher()->removeEventListener(plainOnly);
    EventListenerTouchOneByOne* both = listen(node, "std", true, true);
    both->setTouchBeganFunction(began, &seen);
    log.clear();
    // The plain form now declines while onTouchBegan would claim. If the dispatcher asked
    // onTouchBegan as well, "std began" and "std ended" would be in the log.
    seen.claims = false;
    touches.begin(2, 10, 10);
    touches.end(2, 10, 10);
    EXPECT_EQ(log, (std::vector<std::string>{"plain began"})) << "declined by the plain form: no claim";
    // A null function is what switches back to onTouchBegan, even though the context passed with
    // it is not null.
    both->setTouchBeganFunction(nullptr, &seen);
    log.clear();
    touches.begin(3, 10, 10);
    touches.end(3, 10, 10);
    EXPECT_EQ(log, (std::vector<std::string>{"std began", "std ended"}));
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
    // Neither listener claims, so each finger asks both and adds a pair to the log: b (z 1), then
    // a (z 0).
    touches.begin(1, 10, 10);
    // Raising a from 0 to 2 puts it in front of b (1), so the next touch must find the order
    // sorted anew.
    a->setLocalZOrder(2);
    touches.begin(2, 10, 10);
    // Leaving the parent gives up the parent's reference, so the node is held by hand until the
    // holder takes it over.
    b->retain();
    b->removeFromParent();
    // The holder sits at z 5, in front of a at 2, so b comes first again: its place follows its
    // ancestors and not just its own z. The listener came along without being registered again.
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
    // Held by the test so that the count can still be read after the listener has let go.
    claimed->retain();
    const unsigned int held = claimed->getReferenceCount();

    // Removed mid-touch: the claim is dropped with the registration; the touch's end finds nobody.
    l->retain();
    // The claim owns one reference to the touch, so dropping it takes the count from held to held
    // - 1.
    dispatcher()->removeEventListener(l);
    EXPECT_TRUE(l->getClaimedTouches().empty());
    EXPECT_EQ(claimed->getReferenceCount(), held - 1);
    // The finger lifts with no claimer left, so "node ended" must not appear in the log.
    touches.end(1, 10, 10);
    EXPECT_EQ(log, (std::vector<std::string>{"node began"}));
    l->release();
    claimed->release();

    // A listener removing itself while claiming does not keep the claim.
    EventListenerTouchOneByOne* self = EventListenerTouchOneByOne::create();
    // The callback returns true after its own listener was taken off. Recording that claim would
    // keep the touch on a listener that is no longer registered.
    self->onTouchBegan = [&](Touch*, Event*) {
        dispatcher()->removeEventListener(self);
        return true;
    };
    // The test's own reference keeps the listener alive through the removal, so its claims can be
    // read afterwards.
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
    // Three taps on the same spot: paused, then off the scene, then back on it. The log holds one
    // began and one ended, which come from the last.
    touches.tap(10, 10);
    node->resume();
    node->retain();
    // Off the scene the listener stays tied to its node but is not asked; adding the node back is
    // enough for it to hear touches again.
    node->removeFromParent();
    touches.tap(10, 10);
    scene->addChild(node);
    node->release();
    touches.tap(10, 10);
    EXPECT_EQ(log, (std::vector<std::string>{"node began", "node ended"}));
}

TEST_F(TouchDispatchTest, KeysReachEveryKeyboardListenerInOrder) {
    std::vector<std::string> keys;
    // Each callback tells the expected key from any other, so a wrong key code would show up as
    // "other down" or "other up".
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
    // Registered first but heard second, since scene nodes come before positive fixed priorities
    // whatever the order of registration.
    dispatcher()->addEventListenerWithFixedPriority(keyboard("late"), 5);
    dispatcher()->addEventListenerWithSceneGraphPriority(keyboard("node"), node);
    // With neither callback set the listener is not available, and the dispatcher declines to
    // register it.
    EventListenerKeyboard* unavailable = EventListenerKeyboard::create();
    dispatcher()->addEventListenerWithFixedPriority(unavailable, 1);
    EXPECT_FALSE(unavailable->isRegistered());

    // The flag picks the callback: true is a press and goes to onKeyPressed, false a release and
    // goes to onKeyReleased. Keys have no claiming, so both listeners hear both events.
    EventKeyboard back(EventKeyboard::KeyCode::KEY_BACK, true);
    dispatcher()->dispatchEvent(&back);
    EventKeyboard menu(EventKeyboard::KeyCode::KEY_MENU, false);
    dispatcher()->dispatchEvent(&menu);
    EXPECT_EQ(keys,
              (std::vector<std::string>{"node back down", "late back down", "node menu up", "late menu up"}));
}

TEST_F(TouchDispatchTest, ListenersChangedDuringATouchAreSafe) {
    Node* back = Node::create();
    Node* middle = Node::create();
    Node* front = Node::create();
    scene->addChild(back, 0);
    scene->addChild(middle, 1);
    scene->addChild(front, 2);
    // The middle listener's callbacks hold a sentinel: it goes when the listener itself goes.
    struct Sentinel {
        explicit Sentinel(bool& flag) : gone(flag) {}
        ~Sentinel() { gone = true; }
        bool& gone;
    };
    bool middleGone = false;
    auto sentinel = std::make_shared<Sentinel>(middleGone);
    EventListenerTouchOneByOne* removed = listen(middle, "middle", true, true);
    removed->onTouchBegan = [this, sentinel](Touch*, Event*) {
        log.push_back("middle began");
        return true;
    };
    // From here the copy inside the callback is the sole owner, so the sentinel is destroyed
    // together with the callback that holds it.
    sentinel.reset();
    EventListenerTouchOneByOne* early = listen(front, "front", false, true);
    early->onTouchBegan = [&](Touch*, Event*) {
        log.push_back("front began");
        // Removed, re-ordered and added while the walk is under way: the walk goes on as it started.
        dispatcher()->removeEventListener(removed);
        // Back moves from z 0 to 5 and the new node enters at 10. Neither counts in the walk under
        // way; for the next touch the order is added, back, front.
        back->setLocalZOrder(5);
        Node* added = Node::create();
        scene->addChild(added, 10);
        listen(added, "added", false, false);
        return false;
    };
    EventListenerTouchOneByOne* late = listen(back, "back", true, true);
    late->onTouchBegan = [&](Touch*, Event*) {
        // Records whether the removed listener still exists while the walk that took it off is
        // running; the first touch must log "middle kept".
        log.push_back(middleGone ? "back began, middle gone" : "back began, middle kept");
        return true;
    };
    // Without this the pool's reference would keep the removed listener alive past the walk, and
    // the flag would still be false below.
    PoolManager::getInstance()->getCurrentPool()->clear();  // the dispatcher holds the only references

    touches.begin(1, 10, 10);
    EXPECT_TRUE(middleGone) << "released once the walk is over";
    touches.end(1, 10, 10);
    // The first callback removes a listener that no longer exists by now, so it has to be replaced
    // before another touch could reach it.
    early->onTouchBegan = [this](Touch*, Event*) {
        log.push_back("front began");
        return false;
    };
    touches.begin(2, 10, 10);
    // The second touch ends at back, now in front of front, because back swallows it; "front
    // began" therefore appears once.
    EXPECT_EQ(log, (std::vector<std::string>{"front began", "back began, middle kept", "back ended",
                                             "added began", "back began, middle gone"}));
}

// The walk keeps what it reads of the listeners beside its order: a change made by a call holds for the
// listeners after it, in the same walk.
TEST_F(TouchDispatchTest, ListenerStateChangedByACallHoldsForTheRestOfTheWalk) {
    std::vector<Node*> nodes;
    // z runs downwards, so nodes[0] is frontmost and the index order is the order of the walk.
    for (int z = 4; z >= 0; --z) {
        nodes.push_back(Node::create());
        scene->addChild(nodes.back(), z);
    }
    EventListenerTouchOneByOne* front = listen(nodes[0], "front", false, false);
    EventListenerTouchOneByOne* disabled = listen(nodes[1], "disabled", false, false);
    listen(nodes[2], "paused", false, false);
    EventListenerTouchOneByOne* replaced = listen(nodes[3], "replaced", false, false);
    EventListenerTouchOneByOne* enabled = listen(nodes[4], "enabled", true, true);
    // Switched off before the first tap, so that the callback below can switch it on in the middle
    // of a walk.
    enabled->setEnabled(false);
    touches.tap(10, 10);
    // No listener claims this tap, so the log holds no ended entry.
    EXPECT_EQ(log,
              (std::vector<std::string>{"front began", "disabled began", "paused began", "replaced began"}));

    log.clear();
    auto plain = [](void* context, Touch*, Event*) {
        static_cast<std::vector<std::string>*>(context)->push_back("replaced plain began");
        return false;
    };
    // Front is asked first, so each change lands on a listener that the same walk has yet to
    // reach.
    front->onTouchBegan = [&](Touch*, Event*) {
        log.push_back("front began");
        disabled->setEnabled(false);
        nodes[2]->pause();
        replaced->setTouchBeganFunction(plain, &log);
        enabled->setEnabled(true);
        return false;
    };
    touches.tap(10, 10);
    // The disabled listener and the paused node drop out, the replaced one answers through its
    // plain form, and the enabled one claims the touch and so hears its end too.
    EXPECT_EQ(log, (std::vector<std::string>{"front began", "replaced plain began", "enabled began",
                                             "enabled ended"}));
}

// A listener that turns down touches outside its node is asked only for those on the node's box, in node
// space and edges included; always while the node has a user object; and, without a node, as ever.
TEST_F(TouchDispatchTest, TouchesOutsideTheNodeAreTurnedDownWithoutACallWhenAsked) {
    // Scaled twice: the 20 x 10 box covers (100, 50) to (140, 70) of the design.
    Node* node = Node::create();
    // With the anchor at zero the position is the box's lower left corner, so scaling stretches it
    // up and to the right from (100, 50).
    node->setAnchorPoint(Vec2::ZERO);
    node->setPosition(100, 50);
    node->setScale(2);
    node->setContentSize(Size(20, 10));
    scene->addChild(node, 1);
    EventListenerTouchOneByOne* boxed = listen(node, "boxed", false, false);
    boxed->setTurnsDownOutsideNode(true);
    EXPECT_TRUE(boxed->turnsDownOutsideNode());
    EXPECT_TRUE(boxed->clone()->turnsDownOutsideNode());
    Node* behind = Node::create();
    scene->addChild(behind, 0);
    listen(behind, "behind", false, false);
    EventListenerTouchOneByOne* fixed = listen(nullptr, "fixed", false, false);
    // Registered without a node, so there is no box to test against, and the listener is asked for
    // points anywhere.
    fixed->setTurnsDownOutsideNode(true);
    dispatcher()->addEventListenerWithFixedPriority(fixed, 1);

    // Sends one touch down and up and returns a copy of the log. The listeners all decline, so
    // what comes back is just who was asked.
    const auto began = [&](float x, float y) {
        log.clear();
        const Vec2 p = screen(x, y);
        touches.begin(1, p.x, p.y);
        touches.end(1, p.x, p.y);
        return log;
    };
    const std::vector<std::string> asked{"boxed began", "behind began", "fixed began"};
    const std::vector<std::string> turnedDown{"behind began", "fixed began"};
    struct Case {
        float x, y;
        bool onBox;
    };
    // (100, 50) and (140, 70) are opposite corners and count as inside; 140.5 and 49.5 lie half a
    // unit beyond an edge. At scale 2 even the halves fall on whole screen pixels: x 140.5 becomes
    // 301.
    for (const Case& c : {Case{130, 65, true}, Case{100, 50, true}, Case{140, 70, true},
                          Case{140.5f, 60, false}, Case{120, 49.5f, false}, Case{10, 10, false}}) {
        EXPECT_EQ(began(c.x, c.y), c.onBox ? asked : turnedDown) << c.x << "," << c.y;
    }

    // (10, 10) is far off the box, so being asked here is due to the user object, and clearing it
    // brings the box test back.
    node->setUserObject(Node::create());
    EXPECT_EQ(began(10, 10), asked) << "a user object: always asked";
    node->setUserObject(nullptr);
    EXPECT_EQ(began(10, 10), turnedDown);
    boxed->setTurnsDownOutsideNode(false);
    EXPECT_EQ(began(10, 10), asked);
}

// What a call changes holds for the rest of the same walk: the flag (kept beside the order), and the
// node's place and user object (read as the walk reaches the node).
TEST_F(TouchDispatchTest, TurningDownChangedByACallHoldsForTheRestOfTheWalk) {
    std::vector<Node*> nodes;
    for (int z = 3; z >= 0; --z) {
        nodes.push_back(Node::create());
        nodes.back()->setAnchorPoint(Vec2::ZERO);
        nodes.back()->setContentSize(Size(10, 10));
        // The boxes cover (200, 200) to (210, 210), so the touch at (5, 5) is outside all four
        // until the first callback changes things.
        nodes.back()->setPosition(200, 200);
        scene->addChild(nodes.back(), z);
    }
    EventListenerTouchOneByOne* flagOn = listen(nodes[0], "flag on", false, false);
    EventListenerTouchOneByOne* flagOff = listen(nodes[1], "flag off", false, false);
    flagOff->setTurnsDownOutsideNode(true);
    listen(nodes[2], "moved", false, false)->setTurnsDownOutsideNode(true);
    listen(nodes[3], "user object", false, false)->setTurnsDownOutsideNode(true);
    EventListenerTouchOneByOne* first = listen(nullptr, "first", false, false);
    first->onTouchBegan = [&](Touch*, Event*) {
        log.push_back("first began");
        flagOn->setTurnsDownOutsideNode(true);
        flagOff->setTurnsDownOutsideNode(false);
        // At the origin the box covers (0, 0) to (10, 10), which takes in (5, 5), so this listener
        // is now asked with its flag still set.
        nodes[2]->setPosition(0, 0);
        nodes[3]->setUserObject(Node::create());
        return false;
    };
    // Priority -1 comes before the scene nodes, so the changes are made before the walk reaches
    // any of the four.
    dispatcher()->addEventListenerWithFixedPriority(first, -1);

    const Vec2 p = screen(5, 5);
    touches.begin(1, p.x, p.y);
    // "flag on" is missing: its flag was set during the walk and its box is still at (200, 200).
    // The other three are asked, each for its own reason.
    EXPECT_EQ(
        log, (std::vector<std::string>{"first began", "flag off began", "moved began", "user object began"}));
}

// The IDs of the kinds are theirs: a custom listener named after one is refused, and a custom event named
// after one reaches none of that kind's listeners.
TEST_F(TouchDispatchTest, KindIDsBelongToTheirKinds) {
    std::vector<std::string> heard;
    for (const char* name : {EventListenerTouchOneByOne::LISTENER_ID,
                             EventListenerTouchAllAtOnce::LISTENER_ID, EventListenerKeyboard::LISTENER_ID}) {
        // Shaped like an ordinary custom listener, with a callback set, so the name is what gets
        // it refused.
        EventListenerCustom* custom =
            EventListenerCustom::create(name, [&heard, name](EventCustom*) { heard.push_back(name); });
        dispatcher()->addEventListenerWithFixedPriority(custom, 1);
        EXPECT_FALSE(custom->isRegistered()) << name;
    }
    EventListenerKeyboard* keys = EventListenerKeyboard::create();
    keys->onKeyPressed = [&heard](EventKeyboard::KeyCode, Event*) { heard.push_back("key"); };
    dispatcher()->addEventListenerWithFixedPriority(keys, 1);
    Node* node = Node::create();
    scene->addChild(node);
    listen(node, "node", true, true);
    // Both kinds have a registered listener by now, so an event that went by its name alone would
    // find one.
    dispatcher()->dispatchCustomEvent(EventListenerKeyboard::LISTENER_ID);
    dispatcher()->dispatchCustomEvent(EventListenerTouchOneByOne::LISTENER_ID);
    EXPECT_TRUE(heard.empty());
    // A real tap still gets through, which shows that the listener was working and that the
    // silence before it came from the kind of event.
    touches.tap(10, 10);
    EXPECT_EQ(log, (std::vector<std::string>{"node began", "node ended"}));
}

TEST_F(TouchDispatchTest, AFingerDownGetsAFreshTouchAndOneStillHeldIsNotHandedOn) {
    dispatcher()->addEventListenerWithFixedPriority(listenAll("all"), 1);
    const Vec2 a = screen(100, 50), b = screen(120, 60), c = screen(300, 200);
    // Leaves start, previous and current points behind, so anything carried over into the next
    // finger's touch would show.
    touches.begin(1, a.x, a.y);
    touches.move(1, b.x, b.y);
    touches.end(1, b.x, b.y);

    touches.begin(2, c.x, c.y);
    Touch* second = last[0];
    EXPECT_EQ(second->getId(), 0);
    expectNear(second->getStartLocation(), Vec2(300, 200));
    // A new finger starts with its previous point equal to its start, so the delta is zero and not
    // the jump from (120, 60) to (300, 200).
    expectNear(second->getPreviousLocation(), Vec2(300, 200));
    expectNear(second->getDelta(), Vec2::ZERO);

    second->retain();  // a listener keeps it past its end
    touches.end(2, c.x, c.y);
    touches.begin(3, a.x, a.y);
    // The retained touch must not be reused for the next finger: it keeps its last location (300,
    // 200) while the new one starts at (100, 50).
    EXPECT_NE(last[0], second);
    expectNear(last[0]->getStartLocation(), Vec2(100, 50));
    expectNear(second->getLocation(), Vec2(300, 200));
    second->release();
}
