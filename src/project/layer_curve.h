#pragma once
// A layer's fixed-length curve, whose points live in a heap block that the layer's copies share.
//
// Design note: sharing blocks between threads.
// - A block is written only through the pointer that Edit() returns, and only by the Edit() that
//   created it: Edit(), Assign() and Fill() never write into a block the curve already holds, they
//   put a fresh one in its place. So once a second curve may hold a block, no one writes it again,
//   and copies on any thread read it without a lock.
// - The pointer from Edit() is for writes made before anything else happens to the layer: no copy
//   or assignment of the layer, and no other call that changes this curve, in between. Callers take
//   it once per curve write, not once per point.
// - Holders are counted in an atomic: a copy adds one (relaxed, as the copier already holds one);
//   a holder that lets go drops one with acquire-release ordering, so the last one deletes the
//   block after every other holder's reads.
// - One Layer is still not to be written while another thread reads it, as with any record: what
//   this makes safe is distinct Layer objects sharing blocks, on any threads.
// - A curve of all (+0.0) zeros holds no block: a layer without a curve costs a pointer, and data()
//   then points at a shared block of zeros. Curves compare by their bytes (-0.0 differs from 0.0,
//   NaN payloads count), and a curve without a block equals one whose block holds +0.0 only.

#include <atomic>
#include <cstring>
#include <utility>

template <int N>
class LayerCurve {
public:
    static_assert(N > 0, "a curve has points");

    LayerCurve() noexcept = default;
    LayerCurve(const LayerCurve& other) noexcept : block_(other.block_) { Hold(block_); }
    LayerCurve(LayerCurve&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
    LayerCurve& operator=(const LayerCurve& other) noexcept {
        Hold(other.block_);  // first, so that assigning a curve to itself keeps its block alive
        Drop(block_);
        block_ = other.block_;
        return *this;
    }
    LayerCurve& operator=(LayerCurve&& other) noexcept {
        if (this != &other) {
            Drop(block_);
            block_ = std::exchange(other.block_, nullptr);
        }
        return *this;
    }
    ~LayerCurve() { Drop(block_); }

    static constexpr int size() noexcept { return N; }
    const float* data() const noexcept { return block_ ? block_->points : kZeros; }
    float operator[](int i) const noexcept { return data()[i]; }
    const float* begin() const noexcept { return data(); }
    const float* end() const noexcept { return data() + N; }

    // True when the curve holds a block (which may still hold zeros, after Edit()).
    bool HoldsBlock() const noexcept { return block_ != nullptr; }
    // True when both share one block, or both hold none.
    bool SharesBlockWith(const LayerCurve& other) const noexcept { return block_ == other.block_; }

    // A fresh block that only this curve holds, starting from the current points, for the caller
    // to write into before the layer is next copied (see the design note).
    float* Edit() {
        Block* fresh = new Block;
        std::memcpy(fresh->points, data(), sizeof fresh->points);
        Drop(block_);
        block_ = fresh;
        return fresh->points;
    }

    // Takes the N points of `values`. A curve that already has those bytes keeps its block, and
    // points that are all +0.0 leave it without one.
    void Assign(const float* values) {
        if (std::memcmp(values, data(), sizeof(float) * N) == 0) return;
        if (std::memcmp(values, kZeros, sizeof(float) * N) == 0) {
            Reset();
            return;
        }
        Block* fresh = new Block;
        std::memcpy(fresh->points, values, sizeof fresh->points);
        Drop(block_);
        block_ = fresh;
    }

    // Every point `value`, as Assign takes them.
    void Fill(float value) {
        float values[N];
        for (float& point : values) point = value;
        Assign(values);
    }

    // All zeros, without a block.
    void Reset() noexcept {
        Drop(block_);
        block_ = nullptr;
    }

private:
    struct Block {
        float points[N];  // first, so the points start where the allocation does
        std::atomic<int> holders{1};
    };

    static void Hold(Block* block) noexcept {
        if (block) block->holders.fetch_add(1, std::memory_order_relaxed);
    }
    static void Drop(Block* block) noexcept {
        if (block && block->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) delete block;
    }

    alignas(16) static constexpr float kZeros[N] = {};

    Block* block_ = nullptr;
};

// True when both curves have the same bytes in every point; a shared block answers at once.
template <int N>
bool SameCurveBytes(const LayerCurve<N>& a, const LayerCurve<N>& b) noexcept {
    return a.SharesBlockWith(b) || std::memcmp(a.data(), b.data(), sizeof(float) * N) == 0;
}
