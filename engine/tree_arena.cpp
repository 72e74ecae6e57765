#include "engine/tree_arena.h"

#include <atomic>
#include <cassert>
#include <cstdint>
#include <limits>

#if defined(ENGINE_TREE_ASAN)
#include <sanitizer/asan_interface.h>
// Freed objects and the unused rest of a block are poisoned, so that the sanitizer still sees a use after
// free or an overrun inside a block.
#define TREE_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define TREE_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define TREE_POISON(p, n) ((void)(p), (void)(n))
#define TREE_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace engine {

// Each object is preceded by one word: its block, or null for an object of its own from the heap.
struct TreeBlock {
    // Objects still alive in the block, plus kOpen while an arena still cuts from it. The bias lets the
    // arena hand out objects without touching the counter: it settles the count once, when it lets go.
    std::atomic<size_t> live{kOpen};
    TreeBlock* nextEmpty = nullptr;  // in a thread's cache of empty blocks
    static constexpr size_t kOpen = std::numeric_limits<size_t>::max() / 2;
};

namespace {

// Small enough that a child kept from a tree keeps little memory with it, large enough that a parsed
// document asks the heap once for hundreds of its objects.
constexpr size_t kBlockSize = 32 * 1024;
// Larger objects (the storage of long arrays, the buckets of large dictionaries) come from the heap.
[[maybe_unused]] constexpr size_t kLargestInBlock = TreeArena::kLargestInBlock;
constexpr size_t kHeader = TreeArena::kWord;
// Empty blocks a thread keeps for its next tree: about the tree of a 1 MB document. Without them every
// parse of a large document would hand its memory back to the system and fault it in again.
constexpr size_t kCachedBlocks = 256;

// What a thread keeps. Trivially destructible, so that it can still be used from other destructors while
// the thread ends.
struct ThreadTrees {
    TreeArena* current = nullptr;
    TreeBlock* emptyBlocks = nullptr;
    size_t emptyCount = 0;
    bool ending = false;  // the cache has been freed: emptied blocks go straight back to the heap
};
thread_local ThreadTrees t_trees;

void deleteBlock(TreeBlock* block) {
    block->~TreeBlock();
    TREE_UNPOISON(block, kBlockSize);
    ::operator delete(block);
}

// Frees the cached blocks when the thread ends.
struct ThreadTreesRelease {
    bool armed = false;
    ~ThreadTreesRelease() {
        if (!armed) return;
        ThreadTrees& trees = t_trees;
        trees.ending = true;
        while (TreeBlock* block = trees.emptyBlocks) {
            trees.emptyBlocks = block->nextEmpty;
            deleteBlock(block);
        }
        trees.emptyCount = 0;
    }
};
thread_local ThreadTreesRelease t_treesRelease;  // its first use schedules the destructor

void emptied(TreeBlock* block) {
    ThreadTrees& trees = t_trees;
    if (trees.ending || trees.emptyCount >= kCachedBlocks) {
        deleteBlock(block);
        return;
    }
    if (!trees.emptyBlocks) t_treesRelease.armed = true;
    block->nextEmpty = trees.emptyBlocks;
    trees.emptyBlocks = block;
    ++trees.emptyCount;
}

// Counts `frees` objects off the block and lets it go when none is left.
void release(TreeBlock* block, size_t frees) {
    const size_t before = block->live.fetch_sub(frees, std::memory_order_acq_rel);
    assert(before >= frees);
    if (before == frees) emptied(block);
}

TreeBlock* newBlock(ThreadTrees& trees) {
    void* raw;
    if (TreeBlock* block = trees.emptyBlocks) {
        trees.emptyBlocks = block->nextEmpty;
        --trees.emptyCount;
        block->~TreeBlock();
        raw = block;
    } else {
        raw = ::operator new(kBlockSize, std::nothrow);
        if (!raw) return nullptr;
    }
    TREE_UNPOISON(raw, kBlockSize);
    return new (raw) TreeBlock();
}

size_t rounded(size_t size) {
    return (size + kHeader - 1) & ~(kHeader - 1);
}

void*& headerOf(void* object) {
    return *reinterpret_cast<void**>(static_cast<char*>(object) - kHeader);
}

}  // namespace

void* treeAllocateFromHeap(size_t size) noexcept {
    if (size > std::numeric_limits<size_t>::max() - kHeader) return nullptr;
    void* raw = ::operator new(size + kHeader, std::nothrow);
    if (!raw) return nullptr;
    void* object = static_cast<char*>(raw) + kHeader;
    headerOf(object) = nullptr;
    return object;
}

TreeArena::TreeArena() : _outer(t_trees.current) {
    t_trees.current = this;
}

TreeArena::~TreeArena() {
    ThreadTrees& trees = t_trees;
    assert(trees.current == this && "arenas close on their thread, innermost first");
    retireBlock();
    trees.current = _outer;
}

TreeArena* TreeArena::current() {
    return t_trees.current;
}

size_t TreeArena::cachedBlocks() {
    return t_trees.emptyCount;
}

void* TreeArena::allocateSlow(size_t size) noexcept {
    if (size > kLargestInBlock) return treeAllocateFromHeap(size);
    const size_t need = kHeader + rounded(size ? size : 1);
    if (static_cast<size_t>(_end - _next) < need) {
        retireBlock();
        TreeBlock* block = newBlock(t_trees);
        if (!block) return treeAllocateFromHeap(size);
        char* raw = reinterpret_cast<char*>(block);
        _block = block;
        _next = raw + rounded(sizeof(TreeBlock));
        _end = raw + kBlockSize;
        TREE_POISON(_next, static_cast<size_t>(_end - _next));
    }
    char* header = _next;
    _next += need;
    ++_handedOut;
    TREE_UNPOISON(header, need);
    void* object = header + kHeader;
    headerOf(object) = _block;
    return object;
}

void TreeArena::retireBlock() noexcept {
    if (!_block) return;
    // From "kOpen minus the frees so far" to "handed out minus the frees so far": the live objects.
    TreeBlock* block = _block;
    _block = nullptr;
    _next = _end = nullptr;
    const size_t handedOut = _handedOut;
    _handedOut = 0;
    release(block, TreeBlock::kOpen - handedOut);
}

void treeDeallocate(void* p, size_t size) noexcept {
    if (!p) return;
    void* owner = headerOf(p);
    if (!owner) {
        ::operator delete(static_cast<char*>(p) - kHeader);
        return;
    }
    auto* block = static_cast<TreeBlock*>(owner);
    TREE_POISON(static_cast<char*>(p) - kHeader, kHeader + rounded(size));
    release(block, 1);
}

}  // namespace engine
