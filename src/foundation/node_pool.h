#pragma once
// Memory for the nodes of a large node-based container, taken from big slabs instead of one heap
// block each.
//
// Design note: loading a library registers one id per row on a single thread, the longest path of
// the load, and each registration makes one map node. From the heap, each node costs a malloc and,
// in a fresh process, a page fault every few dozen nodes. A pool hands out nodes of one size from
// slabs (a reserved or large slab in huge pages) and keeps freed nodes on a list for the next ones.
// When the last node comes back, the pool starts again at its first slab, so a container emptied and
// filled again gets its nodes in order rather than scattered as they were freed. Slabs go back only
// when the pool ends, so a pool suits containers that mostly grow; the pools the program keeps live
// until exit. One mutex guards each pool, so containers on different threads may share one.

#include <cstddef>
#include <mutex>
#include <new>
#include <vector>

#include "foundation/huge_pages.h"

class NodePool {
public:
    NodePool() = default;
    NodePool(const NodePool&) = delete;
    NodePool& operator=(const NodePool&) = delete;
    ~NodePool();

    // One node of `bytes` bytes. The first size asked for is the pool's node size; nodes of any
    // other size come from the heap.
    void* Allocate(std::size_t bytes);
    void Deallocate(void* node, std::size_t bytes) noexcept;

    // Makes the next slab large enough that `nodes` more nodes come without another slab after it.
    void Reserve(std::size_t nodes);

private:
    struct Slab {
        char* begin = nullptr;
        std::size_t nodes = 0;
        bool inHugePages = false;
    };

    void NextSlab();
    void UseSlab(std::size_t slab);

    std::mutex mutex_;
    std::size_t nodeBytes_ = 0;  // 0 until the first allocation
    std::size_t liveNodes_ = 0;  // handed out and not yet back
    void* freeNodes_ = nullptr;  // freed nodes, each holding the address of the next
    std::size_t freeCount_ = 0;
    std::vector<Slab> slabs_;
    std::size_t slab_ = 0;  // the slab nodes are handed out from; slabs after it are unused
    char* next_ = nullptr;  // its nodes not yet handed out
    char* end_ = nullptr;
    std::size_t reservedNodes_ = 0;  // what the next new slab must hold at least
};

// An allocator for a node container: each node from the pool PoolOf() names, arrays (a hash
// table's buckets) as HugePageArrayAllocator places them. Stateless, so the container's layout is
// that of one with std::allocator.
template <class T, NodePool& (*PoolOf)()>
struct PooledNodeAllocator {
    using value_type = T;
    template <class U>
    struct rebind {
        using other = PooledNodeAllocator<U, PoolOf>;
    };

    PooledNodeAllocator() noexcept = default;
    template <class U>
    PooledNodeAllocator(const PooledNodeAllocator<U, PoolOf>&) noexcept {}

    T* allocate(std::size_t count) {
        static_assert(alignof(T) <= alignof(std::max_align_t));
        if (count == 1) return static_cast<T*>(PoolOf().Allocate(sizeof(T)));
        return HugePageArrayAllocator<T>().allocate(count);
    }
    void deallocate(T* items, std::size_t count) noexcept {
        if (count == 1) {
            PoolOf().Deallocate(items, sizeof(T));
        } else {
            HugePageArrayAllocator<T>().deallocate(items, count);
        }
    }

    friend bool operator==(const PooledNodeAllocator&, const PooledNodeAllocator&) noexcept { return true; }
};
