/*
 * Hands out equal-sized memory nodes from growing slabs, under one mutex. The first allocation
 * fixes the node size, and requests that round to another size go to the global heap. A node comes
 * from the list of freed nodes if there is one, else from the unused end of the current slab.
 * Slabs go back to the system only when the pool is destroyed.
 */
#include "foundation/node_pool.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

constexpr std::size_t kNodeAlignment = alignof(std::max_align_t);
// Slabs start this small and double up to the largest size, so that a pool with few nodes holds
// little memory.
constexpr std::size_t kFirstSlabBytes = std::size_t(64) << 10;
constexpr std::size_t kLargestGrowthSlabBytes = std::size_t(4) << 20;

std::size_t NodeSize(std::size_t bytes) {
    // A free node holds the link to the next one in its own bytes, so it must fit a pointer. With
    // 16-byte alignment, 40 bytes become 48.
    const std::size_t least = std::max(bytes, sizeof(void*));
    return (least + kNodeAlignment - 1) / kNodeAlignment * kNodeAlignment;
}

void FreeSlab(void* slab, bool inHugePages) {
    if (inHugePages) {
        FreeInHugePages(slab);
    } else {
        std::free(slab);
    }
}

}  // namespace

NodePool::~NodePool() {
    for (const Slab& slab : slabs_) FreeSlab(slab.begin, slab.inHugePages);
}

void* NodePool::Allocate(std::size_t bytes) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (nodeBytes_ == 0) nodeBytes_ = NodeSize(bytes);
    if (NodeSize(bytes) != nodeBytes_) {
        lock.unlock();
        return ::operator new(bytes);
    }
    void* node = nullptr;
    if (freeNodes_ != nullptr) {
        node = freeNodes_;
        std::memcpy(&freeNodes_, node, sizeof freeNodes_);
        --freeCount_;
    } else {
        if (static_cast<std::size_t>(end_ - next_) < nodeBytes_) NextSlab();
        node = next_;
        next_ += nodeBytes_;
    }
    ++liveNodes_;
    return node;
}

void NodePool::Deallocate(void* node, std::size_t bytes) noexcept {
    if (node == nullptr) return;
    std::lock_guard<std::mutex> lock(mutex_);
    if (NodeSize(bytes) != nodeBytes_) {
        ::operator delete(node);
        return;
    }
    // With no node live, the whole free list is dropped and carving restarts at the first slab;
    // NextSlab then walks the later slabs again before it allocates.
    if (--liveNodes_ == 0) {
        freeNodes_ = nullptr;
        freeCount_ = 0;
        UseSlab(0);
        return;
    }
    std::memcpy(node, &freeNodes_, sizeof freeNodes_);
    freeNodes_ = node;
    ++freeCount_;
}

void NodePool::Reserve(std::size_t nodes) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::size_t ready = freeCount_;
    if (nodeBytes_ != 0) {
        // Nodes ready without a new slab: freed ones, the rest of the current slab and all later
        // slabs. Only the shortfall enlarges the next slab.
        ready += static_cast<std::size_t>(end_ - next_) / nodeBytes_;
        for (std::size_t later = slab_ + 1; later < slabs_.size(); ++later) ready += slabs_[later].nodes;
    }
    reservedNodes_ = nodes > ready ? nodes - ready : 0;
}

void NodePool::UseSlab(std::size_t slab) {
    slab_ = slab;
    next_ = slabs_[slab].begin;
    end_ = next_ + slabs_[slab].nodes * nodeBytes_;
}

void NodePool::NextSlab() {
    if (slab_ + 1 < slabs_.size()) {
        UseSlab(slab_ + 1);
        return;
    }
    // Sizes run 64 KiB, 128 KiB and so on, reaching 4 MiB at the seventh slab; the bound keeps the
    // shift from overflowing.
    const std::size_t doublings = std::min<std::size_t>(slabs_.size(), 16);
    const std::size_t growth = std::min(kFirstSlabBytes << doublings, kLargestGrowthSlabBytes);
    std::size_t bytes = std::max({growth, reservedNodes_ * nodeBytes_, nodeBytes_});
    const bool inHugePages = bytes >= kHugePageArrayBytes;
    void* slab = nullptr;
    if (inHugePages) {
        bytes = (bytes + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
        slab = AllocateInHugePages(bytes);
    } else {
        slab = std::aligned_alloc(kNodeAlignment, bytes);
        if (slab == nullptr) throw std::bad_alloc();
    }
    try {
        slabs_.push_back(Slab{static_cast<char*>(slab), bytes / nodeBytes_, inHugePages});
    } catch (...) {
        // The list does not own the slab yet, so it would leak here.
        FreeSlab(slab, inHugePages);
        throw;
    }
    reservedNodes_ = 0;
    UseSlab(slabs_.size() - 1);
}
