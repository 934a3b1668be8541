#pragma once
// What the processor offers beyond the baseline the core is built for. Per-sample loops that gain
// from wide vectors are built twice on x86-64 with g++: once for the baseline and once with
// [[gnu::target("avx2")]], choosing by CpuHasAvx2(). Both copies run the same operations in the same
// order (AVX2 brings no fused multiply-add), so their results are the same to the bit.
//
// QV_AVX2_CLONES is defined where that build is made; QV_CLONE_INLINE marks the helpers that must
// be inlined into both copies, so that each is built for the copy's target.

#include <cstdint>

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define QV_AVX2_CLONES 1
#define QV_CLONE_INLINE [[gnu::always_inline]] inline
#else
#define QV_CLONE_INLINE inline
#endif

// A group of frames worked on at once by the loops built twice (GCC vector extensions): eight in
// the AVX2 copy and four in the baseline one, whose 16-byte registers would hold a group of eight
// in halves and run short of room. Sample buffers hold no alignment, so groups are read and
// written through FramesAt.
using Frames8 = float __attribute__((vector_size(32)));
using Frames4 = float __attribute__((vector_size(16)));

template <typename Frames>
struct Lanes;

template <>
struct Lanes<Frames8> {
    using Ints = std::int32_t __attribute__((vector_size(32)));
    using At = float __attribute__((vector_size(32), aligned(4), may_alias));
    static constexpr int kCount = 8;
};

template <>
struct Lanes<Frames4> {
    using Ints = std::int32_t __attribute__((vector_size(16)));
    using At = float __attribute__((vector_size(16), aligned(4), may_alias));
    static constexpr int kCount = 4;
};

template <typename Frames>
QV_CLONE_INLINE typename Lanes<Frames>::At& FramesAt(float* p) {
    return *reinterpret_cast<typename Lanes<Frames>::At*>(p);
}

template <typename Frames>
QV_CLONE_INLINE const typename Lanes<Frames>::At& FramesAt(const float* p) {
    return *reinterpret_cast<const typename Lanes<Frames>::At*>(p);
}

// True when the processor runs AVX2 (and QV_AVX2_CLONES is defined) and AllowAvx2 has not turned the
// copies off. Settled when the core loads, not in an ifunc resolver (which runs before the
// sanitizers' runtimes are ready) nor on first use, so the audio thread only reads two flags.
bool CpuHasAvx2();

// Turns the AVX2 copies off (false) or back on; tests run both copies on the same input with it.
void AllowAvx2(bool allowed);
