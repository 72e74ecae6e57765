#include "engine/ref_ptr.h"

#include <gtest/gtest.h>

#include <set>
#include <unordered_set>
#include <utility>

#include "engine/autorelease_pool.h"

using namespace engine;

namespace {

// Counts destructions; may own another probe, and may report what a pointer holds while it dies.
class Probe : public Ref {
  public:
    explicit Probe(int& destroyed) : _destroyed(destroyed) {}
    ~Probe() override {
        ++_destroyed;
        if (watched) *seenWhileDying = watched->get();
    }
    RefPtr<Probe> child;
    const RefPtr<Probe>* watched = nullptr;
    Probe** seenWhileDying = nullptr;

  private:
    int& _destroyed;
};

class Derived : public Probe {
  public:
    using Probe::Probe;
};

class RefPtrTest : public ::testing::Test {
  protected:
    Probe* fresh() { return new Probe(destroyed); }
    int destroyed = 0;
};

// The count each way in leaves: sharing takes a reference, adopting and moving take none, a copy takes
// one. Every one of them gives back exactly what it holds, so the object dies with the last holder.
TEST_F(RefPtrTest, EachWayInTakesTheRightNumberOfReferences) {
    Probe* p = fresh();  // the creator's reference
    {
        RefPtr<Probe> shared(p);
        EXPECT_EQ(p->getReferenceCount(), 2u);
        RefPtr<Probe> copy(shared);
        EXPECT_EQ(p->getReferenceCount(), 3u);
        RefPtr<Probe> moved(std::move(copy));
        EXPECT_EQ(p->getReferenceCount(), 3u);
        EXPECT_EQ(copy, nullptr);
        RefPtr<Ref> base(shared);  // to a base: a copy
        EXPECT_EQ(p->getReferenceCount(), 4u);
        RefPtr<Ref> baseMoved(std::move(moved));
        EXPECT_EQ(p->getReferenceCount(), 4u);
        EXPECT_EQ(moved.get(), nullptr);
    }
    EXPECT_EQ(p->getReferenceCount(), 1u);
    EXPECT_EQ(destroyed, 0);
    {
        RefPtr<Probe> adopted = RefPtr<Probe>::adopt(p);
        EXPECT_EQ(p->getReferenceCount(), 1u);
    }
    EXPECT_EQ(destroyed, 1);
}

// A shared object made by create() lives on past its pool's drain for as long as the pointer does.
TEST_F(RefPtrTest, SharingAnAutoreleasedObjectOutlivesThePool) {
    RefPtr<Probe> kept;
    {
        AutoreleasePool pool;
        Probe* made = fresh();
        made->autorelease();
        kept = RefPtr<Probe>(made);
    }
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(kept->getReferenceCount(), 1u);
    kept = nullptr;
    EXPECT_EQ(destroyed, 1);
}

// Assignment installs the new object before it releases the old one. Releasing first would destroy the
// new object where the old one was its only owner (p = p->child), and the old object's destructor, if
// it looks at the pointer, would find a dangling address instead of the new value.
TEST_F(RefPtrTest, AssignmentInstallsTheNewObjectBeforeReleasingTheOld) {
    struct Case {
        const char* name;
        void (*assign)(RefPtr<Probe>& slot);
    };
    const Case cases[] = {
        {"assign a copy of the owned child", [](RefPtr<Probe>& slot) { slot = slot->child; }},
        {"assign the moved-out child", [](RefPtr<Probe>& slot) { slot = std::move(slot->child); }},
        {"reset to the owned child", [](RefPtr<Probe>& slot) { slot.reset(slot->child.get()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        destroyed = 0;
        Probe* seen = nullptr;
        RefPtr<Probe> slot = RefPtr<Probe>::adopt(fresh());
        slot->child = RefPtr<Probe>::adopt(fresh());
        Probe* child = slot->child.get();
        slot->watched = &slot;
        slot->seenWhileDying = &seen;

        c.assign(slot);
        EXPECT_EQ(destroyed, 1);  // the parent, not the child
        EXPECT_EQ(seen, child);
        EXPECT_EQ(slot.get(), child);
        EXPECT_EQ(child->getReferenceCount(), 1u);
        slot = nullptr;
        EXPECT_EQ(destroyed, 2);
    }
}

TEST_F(RefPtrTest, SelfAssignmentKeepsTheObjectAndItsCount) {
    RefPtr<Probe> a = RefPtr<Probe>::adopt(fresh());
    RefPtr<Probe>& alias = a;
    a = alias;
    a.reset(a.get());
    a = std::move(alias);
    EXPECT_EQ(destroyed, 0);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->getReferenceCount(), 1u);
}

// detach() hands the held reference to the caller, who then owns it.
TEST_F(RefPtrTest, DetachHandsTheReferenceOver) {
    RefPtr<Probe> a = RefPtr<Probe>::adopt(fresh());
    Probe* raw = a.detach();
    EXPECT_FALSE(a);
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(raw->getReferenceCount(), 1u);
    raw->release();
    EXPECT_EQ(destroyed, 1);
}

// Comparison is by address across pointer types, raw pointers and null, and holders work as keys.
TEST_F(RefPtrTest, ComparesByAddress) {
    RefPtr<Probe> a = RefPtr<Probe>::adopt(fresh());
    RefPtr<Probe> sameA(a.get());
    RefPtr<Derived> d = RefPtr<Derived>::adopt(new Derived(destroyed));
    RefPtr<Ref> baseOfD(d);
    RefPtr<Probe> none;
    EXPECT_TRUE(a == sameA);
    EXPECT_FALSE(a != sameA);
    EXPECT_TRUE(a != d);
    EXPECT_TRUE(baseOfD == d);
    EXPECT_TRUE(a == a.get());
    EXPECT_TRUE(a.get() == a);
    EXPECT_TRUE(d.get() != a);
    EXPECT_TRUE(none == nullptr);
    EXPECT_TRUE(nullptr == none);
    EXPECT_TRUE(a != nullptr);
    EXPECT_FALSE(none);
    EXPECT_TRUE(a);
    EXPECT_EQ(&*a, a.get());

    std::unordered_set<RefPtr<Probe>> hashed{a, sameA, none};
    EXPECT_EQ(hashed.size(), 2u);
    EXPECT_EQ(hashed.count(RefPtr<Probe>(a.get())), 1u);
    std::set<RefPtr<Probe>> ordered{a, sameA};
    EXPECT_EQ(ordered.size(), 1u);
    EXPECT_EQ(a->getReferenceCount(), 4u);  // a, sameA, one in each container
}

}  // namespace
