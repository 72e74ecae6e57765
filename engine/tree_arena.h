#pragma once

#include <cstddef>
#include <new>
#include <type_traits>

// Under AddressSanitizer every allocation takes the out-of-line path, which poisons what is not in use.
#if defined(__SANITIZE_ADDRESS__)
#define ENGINE_TREE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ENGINE_TREE_ASAN 1
#endif
#endif

namespace engine {

struct TreeBlock;

// Memory for the small objects of a tree that is built in one go, such as a parsed document: its boxed
// values, containers, entries and texts. While a TreeArena is open on a thread, every treeAllocate() on
// that thread is cut from the arena's blocks in turn instead of asking the heap for each object, and
// every treeDeallocate() only counts the object off its block; a block goes back to the heap when its
// last object is freed, on whichever thread that happens.
//
// Lifetimes do not change: an object lives exactly as long as its references say, the arena only decides
// where it lies. The price is that a block stays allocated while any one of its objects lives, so a child
// kept from a tree keeps the block around it (blocks are small for that reason). An emptied block is kept
// by the thread that freed its last object, for that thread's next arenas, up to 8 MB a thread (about the
// tree of a 1 MB document); beyond that, and when the thread ends, it goes back to the heap.
//
// Outside an open arena treeAllocate() takes the object from the heap. Either way the object carries a
// word in front that says where it came from, so treeDeallocate() takes both kinds.
class TreeArena {
  public:
    TreeArena();
    // Closes the arena: the thread allocates where it did before; blocks stay until their objects go.
    ~TreeArena();
    TreeArena(const TreeArena&) = delete;
    TreeArena& operator=(const TreeArena&) = delete;

    // The arena open on the calling thread (the innermost), or null.
    static TreeArena* current();
    // Empty blocks the calling thread keeps for its next arenas (a block joins when its last object is
    // freed on this thread); for diagnostics and tests.
    static size_t cachedBlocks();

    // Null when the memory cannot be had. Objects larger than kLargestInBlock come from the heap.
    void* allocate(size_t size) noexcept {
#if !defined(ENGINE_TREE_ASAN)
        const size_t need = kWord + ((size + kWord - 1) & ~(kWord - 1));
        if (size != 0 && size <= kLargestInBlock && need <= static_cast<size_t>(_end - _next)) {
            auto** header = reinterpret_cast<TreeBlock**>(_next);
            _next += need;
            ++_handedOut;
            *header = _block;
            return header + 1;
        }
#endif
        return allocateSlow(size);
    }

    static constexpr size_t kWord = sizeof(void*);
    static constexpr size_t kLargestInBlock = 2 * 1024 - kWord;

  private:
    // Everything but the inline case: a new block, a large or empty object, the sanitizer's bookkeeping.
    void* allocateSlow(size_t size) noexcept;
    void retireBlock() noexcept;

    TreeArena* const _outer;
    TreeBlock* _block = nullptr;
    char* _next = nullptr;
    char* _end = nullptr;
    size_t _handedOut = 0;  // objects cut from _block so far
};

// An object of its own from the heap, in the same form.
void* treeAllocateFromHeap(size_t size) noexcept;
// Null when the memory cannot be had.
inline void* treeAllocate(size_t size) noexcept {
    if (TreeArena* arena = TreeArena::current()) return arena->allocate(size);
    return treeAllocateFromHeap(size);
}
// Takes memory from treeAllocate() of the same size, on any thread; null does nothing.
void treeDeallocate(void* p, size_t size) noexcept;

// The standard allocator interface over treeAllocate(), for the storage of the value model's containers.
template <class T>
struct TreeAllocator {
    static_assert(alignof(T) <= alignof(void*), "tree memory is aligned to a pointer");
    using value_type = T;
    using is_always_equal = std::true_type;
    using propagate_on_container_move_assignment = std::true_type;

    TreeAllocator() = default;
    template <class U>
    TreeAllocator(const TreeAllocator<U>&) noexcept {}

    T* allocate(size_t n) {
        if (n > static_cast<size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
        void* p = treeAllocate(n * sizeof(T));
        if (!p) throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t n) noexcept { treeDeallocate(p, n * sizeof(T)); }

    template <class U>
    bool operator==(const TreeAllocator<U>&) const noexcept {
        return true;
    }
    template <class U>
    bool operator!=(const TreeAllocator<U>&) const noexcept {
        return false;
    }
};

// Class-level operators that put a Ref-derived class's objects in tree memory; `new (std::nothrow)` gives
// null on failure as before, and `new (arena)` cuts the object from that arena directly (null on failure).
#define ENGINE_TREE_ALLOCATED                                                     \
    static void* operator new(size_t size) {                                      \
        if (void* p = ::engine::treeAllocate(size)) return p;                     \
        throw std::bad_alloc();                                                   \
    }                                                                             \
    static void* operator new(size_t size, const std::nothrow_t&) noexcept {      \
        return ::engine::treeAllocate(size);                                      \
    }                                                                             \
    static void* operator new(size_t size, ::engine::TreeArena& arena) noexcept { \
        return arena.allocate(size);                                              \
    }                                                                             \
    static void operator delete(void* p, size_t size) noexcept {                  \
        ::engine::treeDeallocate(p, size);                                        \
    }                                                                             \
    static void operator delete(void* p, const std::nothrow_t&) noexcept {        \
        ::engine::treeDeallocate(p, 0);                                           \
    }                                                                             \
    static void operator delete(void* p, ::engine::TreeArena&) noexcept {         \
        ::engine::treeDeallocate(p, 0);                                           \
    }

}  // namespace engine
