/*
 * Checks the engine's event dispatcher, reached through the Director singleton, by what its
 * listeners write down. Listeners made by the fixture append a label to one shared log when their
 * custom event arrives, so one comparison of the log shows both who heard an event and in which
 * order. Registration comes in two kinds, by a fixed number or by a node's place in the running
 * scene, and a test that expects the second kind to hear anything runs a scene first. Dispatch
 * calls its listeners before it returns, so the log is read straight afterwards.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/autorelease_pool.h"
#include "engine/director.h"
#include "engine/event_custom.h"
#include "engine/event_dispatcher.h"
#include "engine/event_listener_custom.h"
#include "engine/node.h"
#include "engine/scene.h"
#include "support/shared_state.h"

using namespace engine;

namespace {

// gtest builds a new fixture object for each test, so the log starts empty without being cleared
// in a SetUp.
class EventDispatcherTest : public qftest::SharedStateTest {
  protected:
    // Asks the Director anew on each call instead of keeping a pointer. A test that destroys the
    // Director has to hold its own pointer, because a later call here would go through
    // getInstance() again.
    static EventDispatcher* dispatcher() { return Director::getInstance()->getEventDispatcher(); }
    // The label is captured by value because the argument may be a temporary. The fixture is
    // captured by pointer, so the listener must not be called once the test object is gone.
    EventListenerCustom* note(const std::string& event, const std::string& text) {
        return EventListenerCustom::create(event, [this, text](EventCustom*) { log.push_back(text); });
    }
    std::vector<std::string> log;
};

}  // namespace

// Expected order: negative priorities ascending (-10, -3), then the nodes, then positive
// priorities ascending (1, 1, 5). The two listeners at 1 keep the order in which they were
// registered.
TEST_F(EventDispatcherTest, FixedPrioritiesAroundTheSceneGraphInFrontToBackOrder) {
    Scene* scene = Scene::create();
    Director::getInstance()->runWithScene(scene);
    Node* a = Node::create();
    Node* a1 = Node::create();
    Node* b = Node::create();
    Node* c = Node::create();
    // The local z order decides the side of the parent: c at -1 is drawn before the scene, a at 0
    // and b at 1 after it, and a1 follows its parent a. Read backwards this gives b, a1, a, scene,
    // c.
    scene->addChild(a, 0);
    a->addChild(a1, 0);
    scene->addChild(b, 1);
    scene->addChild(c, -1);
    // Drawn: c, scene, a, a1, b; heard front to back.
    for (auto [node, name] : std::vector<std::pair<Node*, const char*>>{
             {scene, "scene"}, {a, "a"}, {a1, "a1"}, {b, "b"}, {c, "c"}})
        dispatcher()->addEventListenerWithSceneGraphPriority(note("e", name), node);
    // Registered out of order on purpose, so the log can match only if the dispatcher sorts by
    // priority.
    dispatcher()->addEventListenerWithFixedPriority(note("e", "+5"), 5);
    dispatcher()->addEventListenerWithFixedPriority(note("e", "-3"), -3);
    dispatcher()->addEventListenerWithFixedPriority(note("e", "+1 first"), 1);
    dispatcher()->addEventListenerWithFixedPriority(note("e", "-10"), -10);
    dispatcher()->addEventListenerWithFixedPriority(note("e", "+1 second"), 1);
    // Not running: not heard.
    Node* offstage = Node::create();
    dispatcher()->addEventListenerWithSceneGraphPriority(note("e", "offstage"), offstage);

    dispatcher()->dispatchCustomEvent("e");
    EXPECT_EQ(log, (std::vector<std::string>{"-10", "-3", "b", "a1", "a", "scene", "c", "+1 first",
                                             "+1 second", "+5"}));

    // Re-ordering the tree re-orders the listeners.
    log.clear();
    // Moves c from -1 to 2, above b's 1, so c is now drawn last and heard first. Registering b
    // before c below shows that registration order does not decide it.
    c->setLocalZOrder(2);
    // Clears the fixed-priority listeners too, which leaves just the two node listeners in the
    // second log.
    dispatcher()->removeEventListenersForType(EventListener::Type::CUSTOM);
    dispatcher()->addEventListenerWithSceneGraphPriority(note("e", "b"), b);
    dispatcher()->addEventListenerWithSceneGraphPriority(note("e", "c"), c);
    dispatcher()->dispatchCustomEvent("e");
    EXPECT_EQ(log, (std::vector<std::string>{"c", "b"}));
}

TEST_F(EventDispatcherTest, ListenersChangedDuringDispatchAreSafe) {
    EventListenerCustom* later = note("e", "later");
    EventListenerCustom* added = note("e", "added");
    // The listener is not registered yet, so without this reference the pool clear below would
    // destroy it before the callback hands it over.
    added->retain();
    // Declared before the listener is created so that the callback can capture the variable by
    // reference; it is assigned long before the first dispatch reads it.
    EventListenerCustom* self = nullptr;
    self = EventListenerCustom::create("e", [&](EventCustom*) {
        log.push_back("self");
        dispatcher()->removeEventListener(self);  // its own callback is still running
        // Its priority of 2 puts it next in line in this same dispatch, yet it must not be called
        // any more.
        dispatcher()->removeEventListener(later);
        dispatcher()->addEventListenerWithFixedPriority(added, 3);
    });
    dispatcher()->addEventListenerWithFixedPriority(self, 1);
    dispatcher()->addEventListenerWithFixedPriority(later, 2);
    PoolManager::getInstance()->getCurrentPool()->clear();  // the dispatcher holds the only references

    // The first pass logs only "self": the removed listener is skipped and the one added at 3
    // waits for the next dispatch. The second pass then logs "added" alone.
    dispatcher()->dispatchCustomEvent("e");
    EXPECT_EQ(log, (std::vector<std::string>{"self"}));
    dispatcher()->dispatchCustomEvent("e");
    EXPECT_EQ(log, (std::vector<std::string>{"self", "added"}));
    EXPECT_EQ(dispatcher()->getListenerCount("e"), 1u);
    added->release();
}

TEST_F(EventDispatcherTest, StoppingUserDataAndRemovalByName) {
    int data = 42;
    void* seen = nullptr;
    dispatcher()->addEventListenerWithFixedPriority(EventListenerCustom::create("e",
                                                                                [&](EventCustom* event) {
                                                                                    seen =
                                                                                        event->getUserData();
                                                                                    event->stopPropagation();
                                                                                }),
                                                    1);
    dispatcher()->addEventListenerWithFixedPriority(note("e", "after stop"), 2);
    dispatcher()->addCustomEventListener("other", [&](EventCustom*) { log.push_back("other"); });
    // The event carries the bare address, so the callback must see &data itself. Stopping at
    // priority 1 keeps the listener at 2 from being reached, and the log stays empty.
    dispatcher()->dispatchCustomEvent("e", &data);
    EXPECT_EQ(seen, &data);
    EXPECT_TRUE(log.empty());

    dispatcher()->removeCustomEventListeners("e");
    EXPECT_FALSE(dispatcher()->hasEventListener("e"));
    dispatcher()->dispatchCustomEvent("other");
    EXPECT_EQ(log, (std::vector<std::string>{"other"}));
}

TEST_F(EventDispatcherTest, RefusedRegistrationsAndDisabledListeners) {
    EventListenerCustom* listener = note("e", "heard");
    // Four registrations that must leave no trace: priority 0, a null listener, a listener without
    // a callback, and a null node.
    dispatcher()->addEventListenerWithFixedPriority(listener, 0);  // the scene graph's
    dispatcher()->addEventListenerWithFixedPriority(nullptr, 1);
    dispatcher()->addEventListenerWithFixedPriority(EventListenerCustom::create("e", nullptr), 1);
    dispatcher()->addEventListenerWithSceneGraphPriority(listener, nullptr);
    EXPECT_FALSE(listener->isRegistered());
    EXPECT_EQ(dispatcher()->getListenerCount("e"), 0u);

    dispatcher()->addEventListenerWithFixedPriority(listener, 1);
    dispatcher()->addEventListenerWithFixedPriority(listener, 2);  // registered once only
    EXPECT_EQ(dispatcher()->getListenerCount("e"), 1u);

    // The listener and the dispatcher each have a switch, and each is off for one dispatch. The
    // final size of 1 also shows that muted events are not kept for later.
    listener->setEnabled(false);
    dispatcher()->dispatchCustomEvent("e");
    listener->setEnabled(true);
    dispatcher()->setEnabled(false);
    dispatcher()->dispatchCustomEvent("e");
    dispatcher()->setEnabled(true);
    EXPECT_TRUE(log.empty());
    dispatcher()->dispatchCustomEvent("e");
    EXPECT_EQ(log.size(), 1u);

    // A clone takes over the event name but not the registration.
    EventListenerCustom* copy = listener->clone();
    EXPECT_FALSE(copy->isRegistered());
    EXPECT_EQ(copy->getListenerID(), "e");
}

TEST_F(EventDispatcherTest, NodeListenersPauseAndGoWithTheirNode) {
    Scene* scene = Scene::create();
    Director::getInstance()->runWithScene(scene);
    Node* parent = Node::create();
    Node* child = Node::create();
    parent->addChild(child);
    scene->addChild(parent);
    dispatcher()->addEventListenerWithSceneGraphPriority(note("e", "parent"), parent);
    dispatcher()->addEventListenerWithSceneGraphPriority(note("e", "child"), child);

    // The flag extends the pause to the subtree, so the child falls silent too. Resuming with
    // false wakes the parent alone, which is why only "parent" is logged.
    dispatcher()->pauseEventListenersForTarget(parent, true);
    dispatcher()->dispatchCustomEvent("e");
    EXPECT_TRUE(log.empty());
    dispatcher()->resumeEventListenersForTarget(parent, false);
    dispatcher()->dispatchCustomEvent("e");
    EXPECT_EQ(log, (std::vector<std::string>{"parent"}));

    // Out of the scene the listeners stay but hear nothing; destroyed nodes take theirs along.
    parent->retain();
    parent->removeFromParent();
    // Drops the pool's references, so the test's own retain is what keeps the parent alive, and
    // the parent in turn its child.
    PoolManager::getInstance()->getCurrentPool()->clear();
    log.clear();
    dispatcher()->dispatchCustomEvent("e");
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(dispatcher()->getListenerCount("e"), 2u);
    // The last reference goes, parent and child are destroyed, and the count falls from 2 to 0.
    parent->release();
    EXPECT_EQ(dispatcher()->getListenerCount("e"), 0u);
}

TEST_F(EventDispatcherTest, DirectorDestroyedByAListenerFinishesTheDispatch) {
    EventDispatcher* first = dispatcher();
    first->addEventListenerWithFixedPriority(EventListenerCustom::create("e",
                                                                         [&](EventCustom*) {
                                                                             log.push_back("destroy");
                                                                             Director::destroyInstance();
                                                                         }),
                                             1);
    first->addEventListenerWithFixedPriority(note("e", "next"), 2);
    // From here the dispatcher's references keep both listeners alive, even while the first
    // callback destroys the Director.
    PoolManager::getInstance()->getCurrentPool()->clear();
    first->dispatchCustomEvent("e");
    EXPECT_EQ(log, (std::vector<std::string>{"destroy", "next"}));
}
