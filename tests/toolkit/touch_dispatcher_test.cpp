/*
 * Drives a toolkit touch dispatcher end to end: synthetic touches enter at design points, pass
 * through the engine's event dispatcher to the listeners the toolkit registers, and come back as
 * lines in a text log. Tests compare that log with the expected order of phases, so who heard a
 * touch, who was kept from it and in what order are checked together. Raw touch observers sit on
 * stacked levels, while control events travel separately as notifications matched by name and
 * sender. The dispatcher is one shared instance, so levels, blocks and records set up by one step
 * still affect the next. Several tests also control reference counts closely, because they depend
 * on the exact moment a node dies.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "engine/autorelease_pool.h"
#include "engine/director.h"
#include "engine/event_dispatcher.h"
#include "engine/event_listener_touch.h"
#include "engine/node.h"
#include "engine/scene.h"
#include "engine/touch.h"
#include "foundation/QfGLView.h"
#include "foundation/QfMapKit.h"
#include "foundation/QfNotificationCenter.h"
#include "foundation/QfValue.h"
#include "support/shared_state.h"
#include "support/touch_injector.h"
#include "toolkit/nodes/QfTouchProtocol.h"
#include "toolkit/ui/QfTouchDispatcher.h"

using engine::Vec2;

namespace {

// A touchable widget, shaped as the toolkit's buttons are: an engine node first, the protocol after.
class Widget : public engine::Node, public QfTouchProtocol {
  public:
    // The caller gets an autoreleased widget, so it lives past the next pool clear only if a
    // parent or a retain holds it.
    static Widget* create() {
        auto* widget = new Widget();
        widget->autorelease();
        return widget;
    }
};

// A node always built in the same storage, so that a new one takes the address of a destroyed one.
class Recycled : public engine::Node {
  public:
    // Handing out one fixed buffer makes the address predictable, at the price that only one
    // instance may be alive at a time. The size check guards against the class growing beyond a
    // plain node.
    static void* operator new(std::size_t size) {
        EXPECT_LE(size, sizeof(storage));
        return storage;
    }
    // Nothing to free, since the buffer is static; the destructor has already run by the time this
    // is called.
    static void operator delete(void*) {}
    alignas(std::max_align_t) static unsigned char storage[sizeof(engine::Node)];
};
alignas(std::max_align_t) unsigned char Recycled::storage[sizeof(engine::Node)];

class TouchDispatcherTest : public qftest::SharedStateTest {
  protected:
    void SetUp() override {
        SharedStateTest::SetUp();
        view = QfGLView::createWithRect("game", engine::Rect(0, 0, 480, 320));
        engine::Director::getInstance()->setOpenGLView(view);
        scene = engine::Scene::create();
        engine::Director::getInstance()->runWithScene(scene);
    }
    static QfTouchDispatcher* dispatcher() { return QfTouchDispatcher::sharedManager(); }
    // Asks the engine rather than the toolkit, so a count shows whether a listener is really
    // registered, whatever the toolkit's own records say.
    static size_t engineListeners(const char* id) {
        return engine::Director::getInstance()->getEventDispatcher()->getListenerCount(id);
    }

    // A node of the scene at (x, y) of size (w, h).
    template <class T = engine::Node>
    T* place(engine::Node* node, float x, float y, float w, float h) {
        // With the default anchor the node's box runs from (x, y) to (x+w, y+h). Nodes added later
        // are in front of earlier ones, which the swallowing tests rely on. The cast at the end is
        // unchecked: T must be the node's real type.
        node->setPosition(x, y);
        node->setContentSize(engine::Size(w, h));
        scene->addChild(node);
        return static_cast<T*>(node);
    }
    // Registers the node as a single-touch observer logging "<name> <phase>" and claiming every touch.
    void observe(engine::Node* node, const std::string& name, int level = -1) {
        // The default level of -1 files the observer on whatever level is on top at the time of
        // the call. The name is captured by value because the callbacks outlive this call.
        dispatcher()->addRawTouchObserver(
            node,
            [this, name](engine::Touch*, engine::Event*) {
                log.push_back(name + " began");
                return true;
            },
            [this, name](engine::Touch*, engine::Event*) { log.push_back(name + " moved"); },
            [this, name](engine::Touch*, engine::Event*) { log.push_back(name + " ended"); },
            [this, name](engine::Touch*, engine::Event*) { log.push_back(name + " cancelled"); }, level);
    }
    // Touches at design points.
    void down(intptr_t id, float x, float y) {
        // The injector takes screen coordinates, so the design point is converted first.
        const Vec2 p = TouchInjector::toScreen(Vec2(x, y));
        touches.begin(id, p.x, p.y);
    }
    void moveTo(intptr_t id, float x, float y) {
        const Vec2 p = TouchInjector::toScreen(Vec2(x, y));
        touches.move(id, p.x, p.y);
    }
    void up(intptr_t id, float x, float y) {
        const Vec2 p = TouchInjector::toScreen(Vec2(x, y));
        touches.end(id, p.x, p.y);
    }
    // Begins and ends at one point with id 0, so a claimed tap adds exactly two lines per observer
    // that claims it and an unclaimed one adds none.
    void tap(float x, float y) {
        down(0, x, y);
        up(0, x, y);
    }
    // Swapping empties the log as it is read, so each expectation covers only what happened since
    // the previous call.
    std::vector<std::string> takeLog() {
        std::vector<std::string> taken;
        taken.swap(log);
        return taken;
    }

    // Plain pointers, neither retained nor released by the fixture.
    QfGLView* view = nullptr;
    engine::Scene* scene = nullptr;
    std::vector<std::string> log;
    TouchInjector touches;
};

using Log = std::vector<std::string>;

}  // namespace

TEST_F(TouchDispatcherTest, OnlyTheTopLevelReceivesTouches) {
    engine::Node* a = place(engine::Node::create(), 0, 0, 100, 100);
    observe(a, "a");
    tap(50, 50);
    EXPECT_EQ(takeLog(), (Log{"a began", "a ended"}));

    // The first level is 0, so one push makes 1 the top.
    dispatcher()->pushRawTouchObservers();
    EXPECT_EQ(dispatcher()->getTopRawTouchObserversLevel(), 1);
    engine::Node* b = place(engine::Node::create(), 0, 0, 100, 100);
    observe(b, "b");  // the top level
    engine::Node* c = place(engine::Node::create(), 0, 0, 100, 100);
    observe(c, "c", 0);  // below: silent while the modal level is open
    tap(50, 50);
    EXPECT_EQ(takeLog(), (Log{"b began", "b ended"}));
    EXPECT_TRUE(dispatcher()->isRawTouchObserverEnable(a, 0));
    // Without a level the question is about the top one, where a has no record, although its
    // record on level 0 is still enabled.
    EXPECT_FALSE(dispatcher()->isRawTouchObserverEnable(a));
    EXPECT_TRUE(dispatcher()->isRawTouchObserverEnable(b, 7));  // past the top: the top

    // Popping discards the records of the top level together with their engine listeners, leaving
    // those of a and c.
    dispatcher()->popRawTouchObservers();
    EXPECT_EQ(engineListeners(engine::EventListenerTouchOneByOne::LISTENER_ID), 2u)
        << "b's went with its level";
    tap(50, 50);
    EXPECT_EQ(takeLog(), (Log{"c began", "c ended"})) << "c is in front of a and swallows";
    dispatcher()->removeRawTouchObserver(c);
    // If this pop removed level 0 as well, a would lose its record and the last tap would log
    // nothing.
    dispatcher()->popRawTouchObservers();  // the bottom level stays
    EXPECT_EQ(dispatcher()->getTopRawTouchObserversLevel(), 0);
    tap(50, 50);
    EXPECT_EQ(takeLog(), (Log{"a began", "a ended"}));
}

TEST_F(TouchDispatcherTest, BlocksNestAndCutClaimedTouchesShort) {
    engine::Node* a = place(engine::Node::create(), 0, 0, 100, 100);
    observe(a, "a");
    // Blocks are counted: two calls with false make 2, one with true brings it to 1, and dispatch
    // resumes only at 0.
    dispatcher()->setDispatchTouchEnable(false);
    dispatcher()->setDispatchTouchEnable(false);
    dispatcher()->setDispatchTouchEnable(true);
    EXPECT_FALSE(dispatcher()->isDispatchTouchEnable());
    tap(50, 50);
    EXPECT_TRUE(takeLog().empty());
    dispatcher()->setDispatchTouchEnable(true);
    // The count stops at 0. Were it to reach -1, the next single block would only bring it back to
    // 0 and have no effect.
    dispatcher()->setDispatchTouchEnable(true);  // nothing left to release
    EXPECT_EQ(dispatcher()->getDispatchTouchBlockCount(), 0);
    EXPECT_TRUE(dispatcher()->isDispatchTouchEnable());
    tap(50, 50);
    EXPECT_EQ(takeLog(), (Log{"a began", "a ended"}));

    // Claimed before the block: its move and end are lost while it lasts; the next touch is served.
    down(0, 50, 50);
    dispatcher()->setDispatchTouchEnable(false);
    moveTo(0, 60, 60);
    up(0, 60, 60);
    dispatcher()->setDispatchTouchEnable(true);
    tap(50, 50);
    // The first line is the touch claimed before the block, which gets no moved, ended or
    // cancelled line; the other two are the fresh tap.
    EXPECT_EQ(takeLog(), (Log{"a began", "a began", "a ended"}));
}

TEST_F(TouchDispatcherTest, SecondFingersAreServedOnlyWithMultiTouchOn) {
    engine::Node* a = place(engine::Node::create(), 0, 0, 100, 100);
    engine::Node* b = place(engine::Node::create(), 200, 0, 100, 100);
    observe(a, "a");
    observe(b, "b");
    int multi = 0;
    // Adds up the touches in each began batch, so multi counts touches and not calls.
    dispatcher()->addRawTouchesObserver(
        scene,
        [&](const std::vector<engine::Touch*>& t, engine::Event*) { multi += static_cast<int>(t.size()); },
        nullptr, nullptr, nullptr);
    EXPECT_FALSE(dispatcher()->isMultiTouchEnable());

    down(1, 50, 50);
    // This lands inside b, so b's silence comes from the second finger being ignored and not from
    // a miss.
    down(2, 250, 50);  // touch id 1
    up(1, 50, 50);
    up(2, 250, 50);
    EXPECT_EQ(takeLog(), (Log{"a began", "a ended"}));
    EXPECT_EQ(multi, 0) << "multi-touch observers hear nothing while it is off";

    dispatcher()->setMultiTouchEnable(true);
    down(1, 50, 50);
    down(2, 250, 50);
    // The second finger lifts first, so the order of the ended lines shows that each end goes to
    // the observer that claimed that touch.
    up(2, 250, 50);
    up(1, 50, 50);
    EXPECT_EQ(takeLog(), (Log{"a began", "b began", "b ended", "a ended"}));
    EXPECT_EQ(multi, 0) << "both touches were swallowed by their claimers";
    // Outside both boxes (a covers x 0 to 100, b covers x 200 to 300, both y 0 to 100), so nobody
    // swallows it and it reaches the scene's observer.
    down(3, 400, 300);
    EXPECT_EQ(multi, 1);
    dispatcher()->setRawTouchesObserverEnable(scene, false);
    EXPECT_FALSE(dispatcher()->isRawTouchesObserverEnable(scene));
    down(4, 410, 300);
    EXPECT_EQ(multi, 1);
}

TEST_F(TouchDispatcherTest, ToleranceWidensTheHitAreaAndInteractionCanBeSwitchedOff) {
    Widget* button = place<Widget>(Widget::create(), 100, 100, 100, 50);
    observe(button, "button");
    EXPECT_TRUE(button->getTouchTolerance().isZero());
    button->setTouchTolerance(QfEdgeInsets(10, 20, 10, 20));
    // The tolerance is kept as text in a dictionary that serves as the node's user object, so it
    // shares that slot with any other use of it.
    EXPECT_EQ(QfMapKit::getString(button->getUserObject(), "touchTolerance"), "10,20,10,20");
    EXPECT_EQ(button->getTouchTolerance(), QfEdgeInsets(10, 20, 10, 20));

    struct Case {
        Vec2 local;
        bool hits;
    };
    // The box is 100 by 50. A tolerance of 20 sideways and 10 vertically stretches it to x
    // -20..120 and y -10..60 in local points, edges included: (-20, -10) and (120, 60) hit, while
    // (50, 61) misses by one.
    for (const Case& c : {Case{{-15, 55}, true}, Case{{-25, 25}, false}, Case{{-20, -10}, true},
                          Case{{120, 60}, true}, Case{{50, 61}, false}}) {
        tap(100 + c.local.x, 100 + c.local.y);
        EXPECT_EQ(takeLog().size(), c.hits ? 2u : 0u) << c.local.x << "," << c.local.y;
    }

    // Another user object gives way to a new dictionary.
    engine::Node* other = engine::Node::create();
    button->setUserObject(other);
    // A user object that is not the dictionary reads as no tolerance.
    EXPECT_TRUE(button->getTouchTolerance().isZero());
    button->setTouchTolerance(QfEdgeInsets(1, 2, 3, 4));
    EXPECT_NE(button->getUserObject(), other);
    EXPECT_EQ(button->getTouchTolerance(), QfEdgeInsets(1, 2, 3, 4));

    EXPECT_TRUE(button->isUserInteractionEnabled());
    // Switches the registered observer off without removing it, so switching it on again needs no
    // new registration.
    button->setUserInteractionEnabled(false);
    EXPECT_FALSE(button->isUserInteractionEnabled());
    tap(150, 125);
    EXPECT_TRUE(takeLog().empty());
    button->setUserInteractionEnabled(true);
    tap(150, 125);
    EXPECT_EQ(takeLog(), (Log{"button began", "button ended"}));

    // Interaction is reported from the registration, so a widget that was never observed counts as
    // disabled.
    Widget* unregistered = Widget::create();
    EXPECT_FALSE(unregistered->isUserInteractionEnabled());
}

// Observers have the engine turn down touches off their box; asked anyway, they answer the same.
TEST_F(TouchDispatcherTest, ObserversAnswerTheSameWhetherTheEngineTestsTheirBoxOrNot) {
    engine::Node* plain = place(engine::Node::create(), 100, 100, 100, 50);
    Widget* widened = place<Widget>(Widget::create(), 300, 100, 50, 50);
    observe(plain, "plain");
    observe(widened, "widened");
    // Set after the observer was registered, so the wider area has to apply to a listener that
    // already exists.
    widened->setTouchTolerance(QfEdgeInsets(10, 20, 10, 20));
    // New listeners start with the engine's own box test on; the loop below covers both settings.
    EXPECT_TRUE(dispatcher()->getRawTouchListener(plain)->turnsDownOutsideNode());

    struct Case {
        float x, y;
        Log heard;
    };
    const Log none;
    const Log onPlain{"plain began", "plain ended"};
    const Log onWidened{"widened began", "widened ended"};
    for (bool engineTests : {true, false}) {
        dispatcher()->getRawTouchListener(plain)->setTurnsDownOutsideNode(engineTests);
        dispatcher()->getRawTouchListener(widened)->setTurnsDownOutsideNode(engineTests);
        // The plain box ends at (200, 150), edges included, so 201 and 151 are one past it. The
        // widened box of 300..350 by 100..150 becomes 280..370 by 90..160: (285, 155) hits and
        // (275, 125) falls 5 short.
        for (const Case& c : {Case{150, 125, onPlain}, Case{200, 150, onPlain}, Case{201, 125, none},
                              Case{150, 151, none}, Case{285, 155, onWidened}, Case{275, 125, none}}) {
            tap(c.x, c.y);
            EXPECT_EQ(takeLog(), c.heard) << c.x << "," << c.y << (engineTests ? " tested" : " asked");
        }
    }
}

TEST_F(TouchDispatcherTest, SwallowingCanBeSwitchedOffThroughTheListener) {
    engine::Node* back = place(engine::Node::create(), 0, 0, 100, 100);
    engine::Node* front = place(engine::Node::create(), 0, 0, 100, 100);
    observe(back, "back");
    observe(front, "front");
    observe(front, "front again");  // a node keeps its first record
    tap(50, 50);
    EXPECT_EQ(takeLog(), (Log{"front began", "front ended"}));
    ASSERT_NE(dispatcher()->getRawTouchListener(front), nullptr);
    EXPECT_EQ(dispatcher()->getRawTouchListener(nullptr), nullptr);
    // Swallowing is on by default. Once it is off, front still claims the touch but back gets its
    // turn as well, front being first in both phases.
    dispatcher()->getRawTouchListener(front)->setSwallowTouches(false);
    tap(50, 50);
    EXPECT_EQ(takeLog(), (Log{"front began", "back began", "front ended", "back ended"}));

    // A disabled observer drops out of dispatch altogether, so back hears the tap alone.
    dispatcher()->setRawTouchObserverEnable(front, false);
    tap(50, 50);
    EXPECT_EQ(takeLog(), (Log{"back began", "back ended"}));
}

TEST_F(TouchDispatcherTest, EventNamesAndValuesMapBothWays) {
    struct Case {
        QfUIControlEvents value;
        const char* name;
    };
    // The rows with plain numbers pin the value itself, so a changed constant would show up here.
    const Case cases[] = {
        {QfUIControlEventNone, "QfUIControlEventNone"},
        {QfUIControlEventTouchDown, "QfUIControlEventTouchDown"},
        {QfUIControlEventTouchDownRepeat, "QfUIControlEventTouchDownRepeat"},
        {QfUIControlEventTouchDragInside, "QfUIControlEventTouchDragInside"},
        {QfUIControlEventTouchDragOutside, "QfUIControlEventTouchDragOutside"},
        {QfUIControlEventTouchDragEnter, "QfUIControlEventTouchDragEnter"},
        {QfUIControlEventTouchDragExit, "QfUIControlEventTouchDragExit"},
        {0x40, "QfUIControlEventTouchUpInside"},
        {QfUIControlEventTouchUpOutside, "QfUIControlEventTouchUpOutside"},
        {QfUIControlEventTouchCancel, "QfUIControlEventTouchCancel"},
        {QfUIControlEventTouchDragStarted, "QfUIControlEventTouchDragStarted"},
        {QfUIControlEventTouchDragMoved, "QfUIControlEventTouchDragMoved"},
        {QfUIControlEventTouchDragEnded, "QfUIControlEventTouchDragEnded"},
        {QfUIControlEventTouchDragCancelled, "QfUIControlEventTouchDragCancelled"},
        {QfUIControlEventStateChanged, "QfUIControlEventStateChanged"},
        {QfUIControlEventAllTouchEvents, "QfUIControlEventAllTouchEvents"},
        {QfUIControlEventApplicationReserved, "QfUIControlEventApplicationReserved"},
        {QfUIControlEventSystemReserved, "QfUIControlEventSystemReserved"},
        {0xFFFFFFFF, "QfUIControlEventAllEvents"},
    };
    for (const Case& c : cases) {
        const char* name = dispatcher()->getEventNameForEventIndex(c.value);
        EXPECT_STREQ(name, c.name);
        EXPECT_EQ(name, dispatcher()->getEventNameForEventIndex(c.value)) << "one text, one address";
        // A copy sits at another address than the table's text, so the lookup has to compare
        // characters and not pointers.
        const std::string copy = c.name;
        EXPECT_EQ(dispatcher()->getEventIndexForEventName(copy.c_str()), c.value) << c.name;
    }
    // A value without a name of its own falls back to the name for none.
    EXPECT_STREQ(dispatcher()->getEventNameForEventIndex(3), "QfUIControlEventNone");
    // Only whole names match: this one is a mere beginning of two real names. Unknown and null
    // names both give 0, the value for none.
    EXPECT_EQ(dispatcher()->getEventIndexForEventName("QfUIControlEventTouchUp"), 0u);
    EXPECT_EQ(dispatcher()->getEventIndexForEventName(nullptr), 0u);
}

TEST_F(TouchDispatcherTest, ControlEventsReachTheObserversOfTheirSenderUntilRemoved) {
    engine::Node* a = engine::Node::create();
    engine::Node* b = engine::Node::create();
    // Builds a callback that logs who, the event name, then a mark for each argument that was not
    // null. The name is copied into the inner lambda because the parameter is gone by the time an
    // event arrives.
    auto record = [this](const std::string& who) {
        return [this, who](engine::Ref* object, engine::Touch* touch, QfUIControlEvents event) {
            log.push_back(who + " " + dispatcher()->getEventNameForEventIndex(event) +
                          (touch ? " touch" : "") + (object ? " object" : ""));
        };
    };
    dispatcher()->addQfTouchObserver(a, record("a"), QfUIControlEventTouchUpInside);
    dispatcher()->addQfTouchObserver(a, record("a"), QfUIControlEventTouchDown);
    dispatcher()->addQfTouchObserver(b, record("b"), QfUIControlEventTouchUpInside);
    engine::Touch* touch = new engine::Touch();
    touch->autorelease();

    // Both nodes observe this event, but only the one given as sender, the second argument, is
    // matched.
    dispatcher()->sendTouchEvent(b, b, touch, QfUIControlEventTouchUpInside);
    EXPECT_EQ(takeLog(), (Log{"b QfUIControlEventTouchUpInside touch object"}));
    dispatcher()->sendTouchEvent(a, a, nullptr, QfUIControlEventTouchDown);
    EXPECT_EQ(takeLog(), (Log{"a QfUIControlEventTouchDown object"}));
    dispatcher()->sendTouchEvent(a, nullptr, touch, QfUIControlEventTouchDown);  // no sender: nothing
    EXPECT_TRUE(takeLog().empty());

    // The notification itself, as any observer of the name sees it.
    QfNotificationCenter* center = QfNotificationCenter::sharedManager();
    struct Observer : engine::Ref {
    } observer;
    // Retained in the callback so that it can be examined after the notification has been
    // delivered; released once the checks are done.
    QfMap* param = nullptr;
    center->addObserver(
        &observer,
        [&](QfNotification* n) {
            param = static_cast<QfMap*>(QfMapKit::getObject(n->userInfo, "param"));
            if (param) param->retain();
        },
        dispatcher()->getEventNameForEventIndex(QfUIControlEventTouchUpInside), nullptr);
    // The sender comes before the object here, the reverse of sendTouchEvent: b sends and a is the
    // object. The observer above gave no sender, so it hears the event from any.
    dispatcher()->sendActionForEvent(dispatcher()->getEventNameForEventIndex(QfUIControlEventTouchUpInside),
                                     b, a, nullptr);
    ASSERT_NE(param, nullptr);
    EXPECT_EQ(QfMapKit::getObject(param, "object"), a);
    EXPECT_FALSE(param->contains("touch")) << "left out rather than inserted";
    EXPECT_EQ(QfMapKit::getInt(param, "controlEvent"), 0x40);
    param->release();
    // The observer lives on the stack, so it must be taken out of the center before it goes out of
    // scope.
    center->removeAllObservers(&observer);
    // Discards whatever the recording callbacks logged for this send, so the next expectation
    // starts empty.
    takeLog();

    // One event of one node; then by name, with a text at another address than the table's.
    dispatcher()->removeQfTouchObserversForEvent(a, QfUIControlEventTouchUpInside);
    // Three sends separate the cases: the removed pair of node and event, the same node with
    // another event, and another node with the same event. Only the first goes quiet.
    dispatcher()->sendTouchEvent(a, a, touch, QfUIControlEventTouchUpInside);
    dispatcher()->sendTouchEvent(a, a, touch, QfUIControlEventTouchDown);
    dispatcher()->sendTouchEvent(b, b, touch, QfUIControlEventTouchUpInside);
    EXPECT_EQ(takeLog(), (Log{"a QfUIControlEventTouchDown touch object",
                              "b QfUIControlEventTouchUpInside touch object"}));
    const std::string downName = "QfUIControlEventTouchDown";
    dispatcher()->removeQfTouchObserversForEvent(a, downName.c_str());
    dispatcher()->sendTouchEvent(a, a, touch, QfUIControlEventTouchDown);
    EXPECT_TRUE(takeLog().empty());

    // Every observer of an event, whoever registered it; every event of a node.
    dispatcher()->removeAllQfTouchObserversForEvent(QfUIControlEventTouchUpInside);
    dispatcher()->sendTouchEvent(b, b, touch, QfUIControlEventTouchUpInside);
    EXPECT_TRUE(takeLog().empty());
    dispatcher()->addQfTouchObserver(b, record("b"), QfUIControlEventTouchCancel);
    dispatcher()->addQfTouchObserver(b, record("b"), QfUIControlEventTouchDragExit);
    // Without an event, removal covers both of the records just added for b.
    dispatcher()->removeQfTouchObservers(b);
    dispatcher()->sendTouchEvent(b, b, touch, QfUIControlEventTouchCancel);
    dispatcher()->sendTouchEvent(b, b, touch, QfUIControlEventTouchDragExit);
    EXPECT_TRUE(takeLog().empty());
}

TEST_F(TouchDispatcherTest, ANodeDestroyedWithoutRemovingItselfLeavesNoRecordBehind) {
    // Destroyed with its observers still filed: the engine drops its listeners, the records go dead.
    engine::Node* gone = place(engine::Node::create(), 0, 0, 100, 100);
    observe(gone, "gone");
    dispatcher()->addRawTouchesObserver(
        gone, [](const std::vector<engine::Touch*>&, engine::Event*) {}, nullptr, nullptr, nullptr);
    Widget* widget = place<Widget>(Widget::create(), 200, 0, 100, 100);
    observe(widget, "widget");
    // Drops the references held by the autorelease pool, leaving the scene as sole owner. Without
    // this, removing the child would not destroy it and the test would prove nothing.
    engine::PoolManager::getInstance()->getCurrentPool()->clear();
    scene->removeChild(gone);  // the last reference
    // From here on gone points to a destroyed node and serves only as a lookup key, so these
    // queries must answer without touching the object.
    EXPECT_FALSE(dispatcher()->isRawTouchObserverEnable(gone));
    EXPECT_EQ(dispatcher()->getRawTouchListener(gone), nullptr);
    EXPECT_FALSE(dispatcher()->isRawTouchesObserverEnable(gone));
    EXPECT_TRUE(widget->isUserInteractionEnabled());
    tap(250, 50);
    tap(50, 50);
    EXPECT_EQ(takeLog(), (Log{"widget began", "widget ended"}));

    // A new node at the same address is a new observer, not the dead one's leftover.
    Recycled* first = new Recycled();
    place(first, 0, 0, 100, 100);
    first->release();  // the scene holds it
    observe(first, "first");
    // Destroys the node while its record is still filed, leaving a dead record under an address
    // about to be reused.
    scene->removeChild(first);
    Recycled* second = new Recycled();
    // Fatal on purpose: with different addresses the rest would pass without testing reuse.
    ASSERT_EQ(static_cast<void*>(second), static_cast<void*>(first));
    place(second, 0, 0, 100, 100);
    second->release();
    // A node keeps its first record, so if the dead one were matched by address alone this
    // registration would be ignored and "second" would never be logged.
    observe(second, "second");
    tap(50, 50);
    EXPECT_EQ(takeLog(), (Log{"second began", "second ended"}));
    scene->removeChild(second);

    // The widget is still alive and observed, so this has a live listener to unregister as well as
    // dead records to clear.
    dispatcher()->removeAllTouchObservers();
    EXPECT_EQ(engineListeners(engine::EventListenerTouchOneByOne::LISTENER_ID), 0u);
    EXPECT_EQ(engineListeners(engine::EventListenerTouchAllAtOnce::LISTENER_ID), 0u);
}

TEST_F(TouchDispatcherTest, AWidgetTakesItsObserversAlongFromEveryLevel) {
    Widget* widget = place<Widget>(Widget::create(), 0, 0, 100, 100);
    observe(widget, "bottom");
    dispatcher()->pushRawTouchObservers();
    // Keeping the first record applies within a level, so the same widget can be filed again on
    // the new one; hence two single-touch listeners below.
    observe(widget, "top");
    dispatcher()->addRawTouchesObserver(
        widget, [](const std::vector<engine::Touch*>&, engine::Event*) {}, nullptr, nullptr, nullptr);
    EXPECT_EQ(engineListeners(engine::EventListenerTouchOneByOne::LISTENER_ID), 2u);
    EXPECT_EQ(engineListeners(engine::EventListenerTouchAllAtOnce::LISTENER_ID), 1u);

    // The listeners are unregistered by the widget while it is still a node.
    widget->retain();
    // With the pool emptied and the scene's reference dropped next, the retain above is the last
    // thing keeping the widget alive.
    engine::PoolManager::getInstance()->getCurrentPool()->clear();
    scene->removeChild(widget);
    // Leaving the scene does not remove the records, so the listener is still found on level 0. It
    // is retained so that its state can be read after the widget is gone.
    engine::EventListenerTouchOneByOne* listener = dispatcher()->getRawTouchListener(widget, 0);
    listener->retain();
    // The last reference: the widget is destroyed here, and both levels must lose their listeners,
    // not just the top one.
    widget->release();
    EXPECT_FALSE(listener->isRegistered());
    listener->release();
    EXPECT_EQ(engineListeners(engine::EventListenerTouchOneByOne::LISTENER_ID), 0u);
    EXPECT_EQ(engineListeners(engine::EventListenerTouchAllAtOnce::LISTENER_ID), 0u);
    dispatcher()->popRawTouchObservers();
}

TEST_F(TouchDispatcherTest, ObserversMayRemoveThemselvesAndOthersFromTheirCallbacks) {
    engine::Node* under = place(engine::Node::create(), 0, 0, 100, 100);
    engine::Node* over = place(engine::Node::create(), 0, 0, 100, 100);  // drawn later: hears first
    observe(under, "under");
    // Chooses whom the callback removes and is also its return value: false removes under and
    // leaves the touch unclaimed, true removes over itself and claims it.
    bool removeSelf = false;
    dispatcher()->addRawTouchObserver(
        over,
        [&](engine::Touch*, engine::Event*) {
            log.push_back("over began");
            dispatcher()->removeRawTouchObserver(removeSelf ? over : under);
            return removeSelf;
        },
        nullptr, [&](engine::Touch*, engine::Event*) { log.push_back("over ended"); }, nullptr);
    tap(50, 50);
    // The touch was not claimed, so it would have gone on to under; its silence comes from the
    // removal alone, made while the touch was being dispatched.
    EXPECT_EQ(takeLog(), (Log{"over began"})) << "under was removed before its turn";

    // The first tap removed this observer, so it is registered anew for the second round.
    observe(under, "under");
    removeSelf = true;
    tap(50, 50);
    EXPECT_EQ(takeLog(), (Log{"over began"})) << "claimed and swallowed, but its end has no observer left";
    // With over no longer registered, the touch gets through to under, which shows that the
    // earlier claim left nothing blocking it.
    tap(50, 50);
    EXPECT_EQ(takeLog(), (Log{"under began", "under ended"}));
}
