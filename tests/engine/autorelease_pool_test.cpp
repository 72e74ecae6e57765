#include <gtest/gtest.h>

#include "engine/autorelease_pool.h"
#include "engine/ref.h"

namespace {

struct Counted : engine::Ref {
    explicit Counted(int* destroyed) : destroyed(destroyed) {}
    ~Counted() override { ++*destroyed; }
    int* destroyed;
};

Counted* autoreleased(int* destroyed) {
    auto* object = new Counted(destroyed);
    object->autorelease();
    return object;
}

}  // namespace

// A scoped pool hands its storage to the next pool pushed on the thread. The storage must come back
// empty: a pool that started with another pool's entries would release objects it never took.
TEST(AutoreleasePoolTest, APoolPushedAfterAnotherStartsEmptyAndReleasesOnlyItsOwn) {
    int first = 0, outer = 0, inner = 0;
    {
        engine::AutoreleasePool pool;
        for (int i = 0; i < 1000; ++i) autoreleased(&first);
    }
    EXPECT_EQ(first, 1000);

    {
        engine::AutoreleasePool outerPool;
        EXPECT_EQ(outerPool.size(), 0u);
        Counted* kept = autoreleased(&outer);
        {
            engine::AutoreleasePool innerPool;
            EXPECT_EQ(innerPool.size(), 0u);
            for (int i = 0; i < 10; ++i) autoreleased(&inner);
            EXPECT_FALSE(innerPool.contains(kept));
        }
        EXPECT_EQ(inner, 10);
        EXPECT_EQ(outer, 0);
        EXPECT_TRUE(outerPool.contains(kept));
        EXPECT_EQ(outerPool.size(), 1u);
    }
    EXPECT_EQ(outer, 1);
}
