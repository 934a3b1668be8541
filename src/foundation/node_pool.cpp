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
    const std::size_t least = std::max(bytes, sizeof(void*));
    return (least + kNodeAlignment - 1) / kNodeAlignment * kNodeAlignment;
}

}  // namespace

NodePool::~NodePool() {
    for (const auto& [slab, inHugePages] : slabs_) {
        if (inHugePages) {
            FreeInHugePages(slab);
        } else {
            std::free(slab);
        }
    }
}

void* NodePool::Allocate(std::size_t bytes) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (nodeBytes_ == 0) nodeBytes_ = NodeSize(bytes);
    if (NodeSize(bytes) != nodeBytes_) {
        lock.unlock();
        return ::operator new(bytes);
    }
    if (freeNodes_ != nullptr) {
        void* node = freeNodes_;
        std::memcpy(&freeNodes_, node, sizeof freeNodes_);
        --freeCount_;
        return node;
    }
    if (static_cast<std::size_t>(end_ - next_) < nodeBytes_) AddSlab();
    void* node = next_;
    next_ += nodeBytes_;
    return node;
}

void NodePool::Deallocate(void* node, std::size_t bytes) noexcept {
    if (node == nullptr) return;
    std::lock_guard<std::mutex> lock(mutex_);
    if (NodeSize(bytes) != nodeBytes_) {
        ::operator delete(node);
        return;
    }
    std::memcpy(node, &freeNodes_, sizeof freeNodes_);
    freeNodes_ = node;
    ++freeCount_;
}

void NodePool::Reserve(std::size_t nodes) {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::size_t inSlab = nodeBytes_ == 0 ? 0 : static_cast<std::size_t>(end_ - next_) / nodeBytes_;
    const std::size_t ready = freeCount_ + inSlab;
    reservedNodes_ = nodes > ready ? nodes - ready : 0;
}

void NodePool::AddSlab() {
    const std::size_t growth = std::min(kFirstSlabBytes << std::min<std::size_t>(slabs_.size(), 16), kLargestGrowthSlabBytes);
    std::size_t bytes = std::max(growth, reservedNodes_ * nodeBytes_);
    bytes = std::max(bytes, nodeBytes_);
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
        slabs_.emplace_back(slab, inHugePages);
    } catch (...) {
        if (inHugePages) {
            FreeInHugePages(slab);
        } else {
            std::free(slab);
        }
        throw;
    }
    reservedNodes_ = 0;
    next_ = static_cast<char*>(slab);
    end_ = next_ + bytes / nodeBytes_ * nodeBytes_;
}
