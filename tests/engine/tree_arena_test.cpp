#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "engine/map.h"
#include "engine/ref.h"
#include "engine/tree_arena.h"
#include "engine/vector.h"

using engine::treeAllocate;
using engine::TreeArena;
using engine::treeDeallocate;

namespace {

// Each thread keeps its own empty blocks; a new thread starts with none, whatever ran before.
template <class Body>
void onFreshThread(Body body) {
    std::thread thread(body);
    thread.join();
}

struct Item : engine::Ref {
    explicit Item(int* destroyed) : destroyed(destroyed) {}
    ~Item() override { ++*destroyed; }
    int* destroyed;
};

}  // namespace

// A block may only be reused once every object cut from it is gone and its arena has let go of it: an
// object freed while the arena is open, or an object that outlives the arena, keeps the block out of the
// cache. A block returned too early would be handed to the next tree while `kept` still lives in it.
TEST(TreeArenaTest, ABlockReturnsOnlyWhenItsLastObjectIsFreed) {
    onFreshThread([] {
        void* kept;
        {
            TreeArena arena;
            void* early = treeAllocate(32);
            kept = treeAllocate(32);
            ASSERT_NE(early, nullptr);
            ASSERT_NE(kept, nullptr);
            EXPECT_NE(early, kept);
            treeDeallocate(early, 32);
            EXPECT_EQ(TreeArena::cachedBlocks(), 0u);
        }
        EXPECT_EQ(TreeArena::cachedBlocks(), 0u);
        std::memset(kept, 0x5A, 32);  // still its own memory
        treeDeallocate(kept, 32);
        EXPECT_EQ(TreeArena::cachedBlocks(), 1u);

        {
            TreeArena arena;
            void* reused = treeAllocate(16);
            EXPECT_EQ(TreeArena::cachedBlocks(), 0u);  // the next arena takes the cached block
            treeDeallocate(reused, 16);
        }
        EXPECT_EQ(TreeArena::cachedBlocks(), 1u);
    });
}

// Only small objects inside an open arena come from blocks; everything else is an allocation of its own,
// and freeing it leaves the cache alone. Each kind still takes its full size and frees cleanly.
TEST(TreeArenaTest, ObjectsOutsideAnArenaAndLargeObjectsComeFromTheHeap) {
    onFreshThread([] {
        const size_t large = TreeArena::kLargestInBlock + 1;
        std::vector<std::pair<void*, size_t>> objects;
        objects.emplace_back(treeAllocate(48), 48);  // no arena open
        {
            TreeArena arena;
            objects.emplace_back(treeAllocate(large), large);
            objects.emplace_back(treeAllocate(64 * 1024), 64 * 1024);
        }
        for (auto& object : objects) {
            ASSERT_NE(object.first, nullptr);
            std::memset(object.first, 0x5A, object.second);
            treeDeallocate(object.first, object.second);
        }
        EXPECT_EQ(TreeArena::cachedBlocks(), 0u);  // no block was ever made
        treeDeallocate(nullptr, 8);
    });
}

// Trees are built on one thread and dropped on another: the block joins the cache of the thread that
// freed its last object, not the one that built it.
TEST(TreeArenaTest, ObjectsMayBeFreedOnAnotherThread) {
    std::vector<void*> objects;
    onFreshThread([&] {
        TreeArena arena;
        for (int i = 0; i < 100; ++i) objects.push_back(treeAllocate(40));
    });
    size_t cachedByBuilder = 0, cachedByFreer = 0;
    onFreshThread([&] {
        for (void* object : objects) treeDeallocate(object, 40);
        cachedByFreer = TreeArena::cachedBlocks();
    });
    onFreshThread([&] { cachedByBuilder = TreeArena::cachedBlocks(); });
    EXPECT_EQ(cachedByFreer, 1u);
    EXPECT_EQ(cachedByBuilder, 0u);
}

TEST(TreeArenaTest, ArenasNestAndCloseInnermostFirst) {
    onFreshThread([] {
        EXPECT_EQ(TreeArena::current(), nullptr);
        {
            TreeArena outer;
            EXPECT_EQ(TreeArena::current(), &outer);
            {
                TreeArena inner;
                EXPECT_EQ(TreeArena::current(), &inner);
            }
            EXPECT_EQ(TreeArena::current(), &outer);
        }
        EXPECT_EQ(TreeArena::current(), nullptr);
    });
}

// Containers made in an arena keep working after it closes: new entries come from the heap, old ones stay
// in the block, and both kinds are freed together. The block returns once the container is gone.
TEST(TreeArenaTest, ContainersFilledInAnArenaKeepWorkingAfterIt) {
    onFreshThread([] {
        int destroyed = 0;
        {
            auto* map = new engine::Map<std::string, Item*>();
            auto* vector = new engine::Vector<Item*>();
            {
                TreeArena arena;
                map->reserve(4);
                vector->reserve(4);
                for (int i = 0; i < 4; ++i) {
                    auto* item = new Item(&destroyed);
                    map->insert("key number " + std::to_string(i) + " that is long", item);
                    vector->pushBack(item);
                    item->release();
                }
            }
            for (int i = 4; i < 40; ++i) {
                auto* item = new Item(&destroyed);
                map->insert("key " + std::to_string(i), item);
                vector->pushBack(item);  // grows past the storage from the arena
                item->release();
            }
            EXPECT_EQ(map->erase("key number 1 that is long"), 1u);
            vector->erase(0);
            EXPECT_EQ(map->size(), 39u);
            EXPECT_EQ(vector->size(), 39u);
            EXPECT_EQ(TreeArena::cachedBlocks(), 0u);
            delete map;
            delete vector;
        }
        EXPECT_EQ(destroyed, 40);
        EXPECT_EQ(TreeArena::cachedBlocks(), 1u);
    });
}

#if defined(ENGINE_TREE_ASAN)
// Objects in blocks are not freed through the heap, so the arena poisons them itself: a use after free of a
// tree node must still stop a sanitizer build.
TEST(TreeArenaDeathTest, AFreedObjectIsPoisoned) {
    EXPECT_DEATH(
        {
            TreeArena arena;
            auto* kept = static_cast<volatile char*>(treeAllocate(32));
            auto* freed = static_cast<volatile char*>(treeAllocate(32));
            treeDeallocate(const_cast<char*>(freed), 32);
            kept[0] = freed[0];
        },
        "use-after-poison");
}
#endif
