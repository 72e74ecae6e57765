/*
 * Checks how a sender registers targets for control events, calls them back and lets them go. A
 * registration shows in two places: a list per event on the sender, which retains the target, and
 * the calls an event triggers. The tests therefore compare lists, reference counts and a call log
 * after adding, sending and removing.
 */
#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

#include "engine/autorelease_pool.h"
#include "engine/director.h"
#include "engine/touch.h"
#include "foundation/QfNotificationCenter.h"
#include "support/shared_state.h"
#include "toolkit/ui/QfTargetActionProtocol.h"
#include "toolkit/ui/QfTouchDispatcher.h"
#include "toolkit/ui/QfUIControl.h"

namespace {

// An engine object sending actions.
class Sender : public engine::Ref, public QfTargetActionProtocol {};

// A protocol user that is no engine object.
class PlainSender : public QfTargetActionProtocol {};

// Records what it was called with. The protocol base comes first: GCC's vptr sanitizer misreads member
// calls through a base-class member pointer when the base sits at an offset.
class Target : public QfSelectorProtocol, public engine::Ref {
  public:
    void plain() { calls.push_back("plain"); }
    void flag(bool value) { calls.push_back(value ? "flag:1" : "flag:0"); }
    void object(engine::Ref* object) {
        calls.push_back("object");
        lastObject = object;
    }
    void touched(engine::Ref* object, engine::Touch* touch, QfUIControlEvents events) {
        calls.push_back("touch:" + std::to_string(events));
        lastObject = object;
        lastTouch = touch;
    }

    std::vector<std::string> calls;
    engine::Ref* lastObject = nullptr;
    engine::Touch* lastTouch = nullptr;
};

// Not an engine object: refused as a target.
class BareTarget : public QfSelectorProtocol {
  public:
    void plain() { ++calls; }
    int calls = 0;
};

// Turns a member function into the selector type that matches its signature. The cast is needed
// because a derived class's member pointer does not convert to its base's implicitly. With if
// constexpr only the chosen branch decides the return type, so each signature can return a
// different one.
template <class T, class M>
auto sel(M T::*member) {
    if constexpr (std::is_same_v<M, void()>) {
        return static_cast<SEL_QfCallFunc>(member);
    } else if constexpr (std::is_same_v<M, void(bool)>) {
        return static_cast<SEL_QfCallFuncBool>(member);
    } else if constexpr (std::is_same_v<M, void(engine::Ref*)>) {
        return static_cast<SEL_QfCallFuncObject>(member);
    } else {
        return static_cast<SEL_QfCallFuncTouch>(member);
    }
}

constexpr const char* kDown = "QfUIControlEventTouchDown";
constexpr const char* kUp = "QfUIControlEventTouchUpInside";

class TargetActionTest : public qftest::SharedStateTest {
  protected:
    // Both objects start with one reference, owned by the fixture, so a higher count on the target
    // comes from registrations.
    void SetUp() override {
        SharedStateTest::SetUp();
        sender = new Sender();
        target = new Target();
    }
    void TearDown() override {
        sender->release();
        target->release();
        SharedStateTest::TearDown();
    }

    Sender* sender = nullptr;
    Target* target = nullptr;
};

TEST_F(TargetActionTest, EachShapeHearsItsEventByNameOrValue) {
    sender->addTarget(target, sel(&Target::plain), kDown);
    sender->addTarget(target, sel(&Target::flag), QfUIControlEventTouchUpInside);
    sender->addTarget(target, sel(&Target::object), "QfUIControlEventTouchCancel");
    sender->addTarget(target, sel(&Target::touched), QfUIControlEventTouchDragExit);

    sender->sendActionsForEvent(QfUIControlEventTouchDown);
    sender->sendActionsForEvent(kUp, true);
    engine::Ref* payload = new Target();
    sender->sendActionsForEvent(payload, QfUIControlEventTouchCancel);
    // Checked before the touch event is sent, because that call overwrites lastObject.
    EXPECT_EQ(target->lastObject, payload);
    engine::Touch* touch = new engine::Touch();
    sender->sendActionsForEvent(touch, "QfUIControlEventTouchDragExit");

    EXPECT_EQ(target->calls, (std::vector<std::string>{"plain", "flag:1", "object", "touch:32"}));
    EXPECT_EQ(target->lastObject, sender);  // the touch shape gets the sender as its object
    EXPECT_EQ(target->lastTouch, touch);
    touch->release();
    payload->release();
}

TEST_F(TargetActionTest, SameTargetTwiceIsListedAndCalledTwice) {
    sender->addTarget(target, sel(&Target::plain), kDown);
    // Name and value lead to the same list, and duplicates are not filtered, so this adds a second
    // entry.
    sender->addTarget(target, sel(&Target::plain), QfUIControlEventTouchDown);
    QfVector* list = sender->targetForEvent(kDown, false);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->size(), 2u);
    // One reference from the fixture and one for each of the two entries.
    EXPECT_EQ(target->getReferenceCount(), 3u);  // retained while listed

    sender->sendActionsForEvent(kDown);
    EXPECT_EQ(target->calls.size(), 2u);
}

TEST_F(TargetActionTest, TargetsHearOnlyTheirOwnSender) {
    Sender* other = new Sender();
    sender->addTarget(target, sel(&Target::plain), kDown);
    other->sendActionsForEvent(kDown);
    // Sent straight through the centre with the target, not the sender, as its object: the
    // registration is bound to the sender, so this is not heard either.
    QfNotificationCenter::sharedManager()->sendActionForEvent(kDown, target);
    EXPECT_TRUE(target->calls.empty());
    sender->sendActionsForEvent(kDown);
    EXPECT_EQ(target->calls.size(), 1u);
    other->release();
}

TEST_F(TargetActionTest, RemovalsReachTheCentreAndTheLists) {
    // Registers plain twice and flag once, so a removal that took only the first match would leave
    // a call behind.
    auto wire = [&] {
        sender->addTarget(target, sel(&Target::plain), kDown);
        sender->addTarget(target, sel(&Target::plain), kDown);
        sender->addTarget(target, sel(&Target::flag), kUp);
    };
    // Clears the log first, so each result covers one round; with everything wired it is plain,
    // plain, flag:0.
    auto fire = [&] {
        target->calls.clear();
        sender->sendActionsForEvent(kDown);
        sender->sendActionsForEvent(kUp, false);
        return target->calls;
    };

    wire();
    sender->removeTarget(target);
    EXPECT_TRUE(fire().empty());
    // The lists remain but are empty, unlike an event that never had a target, for which the
    // lookup gives null.
    EXPECT_TRUE(sender->targetForEvent(kDown, false)->empty());
    EXPECT_TRUE(sender->targetForEvent(kUp, false)->empty());
    EXPECT_EQ(target->getReferenceCount(), 1u);

    wire();
    // Takes both plain entries and leaves flag, which is registered for the other event.
    sender->removeTargetForEvent(target, QfUIControlEventTouchDown);
    EXPECT_EQ(fire(), (std::vector<std::string>{"flag:0"}));

    sender->removeAllTargetsForEvent(kUp);
    EXPECT_TRUE(fire().empty());

    wire();
    sender->removeAllTargets();
    EXPECT_TRUE(fire().empty());
    EXPECT_EQ(target->getReferenceCount(), 1u);
}

TEST_F(TargetActionTest, RemovingATargetLeavesItsOtherRegistrations) {
    Sender* other = new Sender();
    sender->addTarget(target, sel(&Target::plain), kDown);
    other->addTarget(target, sel(&Target::flag), kDown);
    QfNotificationCenter::sharedManager()->addObserver(
        target, [this](QfNotification*) { target->calls.push_back("own"); }, "OwnNotification", nullptr);

    // Ends only the pairing of this sender and this target; the entry made through other and the
    // observer added directly to the centre stay.
    sender->removeTarget(target);
    sender->sendActionsForEvent(kDown);
    other->sendActionsForEvent(kDown, true);
    QfNotificationCenter::sharedManager()->postNotification("OwnNotification", nullptr, nullptr);
    EXPECT_EQ(target->calls, (std::vector<std::string>{"flag:1", "own"}));
    other->release();
}

TEST_F(TargetActionTest, NamesOutsideTheTableMayBeTemporaries) {
    {
        std::string name = "CustomAction";
        sender->addTarget(target, sel(&Target::plain), name.c_str());
    }
    // The string used for registering is gone by now, so this works only if the name was copied
    // and is compared by text, not by address.
    sender->sendActionsForEvent("CustomAction");
    EXPECT_EQ(target->calls.size(), 1u);

    std::string again = "CustomAction";
    sender->removeTargetForEvent(target, again.c_str());
    sender->sendActionsForEvent("CustomAction");
    EXPECT_EQ(target->calls.size(), 1u);
}

TEST_F(TargetActionTest, RefusedTargetsAndSenders) {
    BareTarget bare;
    sender->addTarget(&bare, static_cast<SEL_QfCallFunc>(&BareTarget::plain), kDown);
    sender->addTarget(nullptr, sel(&Target::plain), kDown);
    sender->addTarget(target, sel(&Target::object), target, kDown);  // fixed-object forms register nothing
    // Null and not an empty list: refused registrations do not even create one.
    EXPECT_EQ(sender->targetForEvent(kDown, false), nullptr);
    sender->sendActionsForEvent(kDown);
    EXPECT_EQ(bare.calls, 0);
    EXPECT_TRUE(target->calls.empty());

    PlainSender plain;
    plain.addTarget(target, sel(&Target::plain), kDown);
    plain.sendActionsForEvent(kDown);
    EXPECT_TRUE(target->calls.empty());
    plain.removeAllTargets();
    // The sender that is no engine object registered nothing, so the target was not retained.
    EXPECT_EQ(target->getReferenceCount(), 1u);
}

TEST_F(TargetActionTest, ListsAndKeys) {
    EXPECT_EQ(sender->targetForEvent(kDown, false), nullptr);
    // Passing true creates the list when it is absent; later lookups return that same object.
    QfVector* made = sender->targetForEvent(QfUIControlEventTouchDown, true);
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->empty());
    EXPECT_EQ(sender->targetForEvent(kDown, false), made);

    EXPECT_STREQ(QfTargetActionProtocol::keyForEvent(QfUIControlEventTouchUpInside), kUp);
    // A value without a name of its own gives the None name, while an unknown or null name gives
    // 0.
    EXPECT_STREQ(QfTargetActionProtocol::keyForEvent(0x400), "QfUIControlEventNone");
    EXPECT_EQ(QfTargetActionProtocol::eventForKey(kUp), QfUIControlEventTouchUpInside);
    EXPECT_EQ(QfTargetActionProtocol::eventForKey("NoSuchEvent"), 0u);
    EXPECT_EQ(QfTargetActionProtocol::eventForKey(nullptr), 0u);
}

TEST_F(TargetActionTest, DestroyedSenderLetsGoOfItsTargets) {
    sender->addTarget(target, sel(&Target::plain), kDown);
    sender->addTarget(target, sel(&Target::flag), kUp);
    EXPECT_EQ(target->getReferenceCount(), 3u);
    // This drops the sender's last reference; its destruction releases both entries, taking the
    // target from 3 to 1.
    sender->release();
    // TearDown releases sender, so it needs a live object here and not the destroyed one.
    sender = new Sender();
    EXPECT_EQ(target->getReferenceCount(), 1u);
}

TEST_F(TargetActionTest, ControlIsAButtonWithoutLooks) {
    QfUIControl* control = QfUIControl::control();
    ASSERT_NE(control, nullptr);
    // The factory's result is a QfUIButton at run time, already enabled but with no texture.
    EXPECT_NE(dynamic_cast<QfUIButton*>(control), nullptr);
    EXPECT_TRUE(control->isEnabled());
    EXPECT_EQ(control->getTexture(), nullptr);
    EXPECT_NE(QfUIControl::controlWithoutTexture(), nullptr);
}

}  // namespace
