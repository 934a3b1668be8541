#include "audio/dsp/forward_real_fft.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <utility>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "audio/dsp/cpu_features.h"

namespace {

constexpr int kLanes = 8;
constexpr int kSmallestSize = 64;  // the first two passes take whole vectors from 32 points on
constexpr int kLargestSize = 1 << 24;
constexpr int kPad = kLanes;       // room after each array for the wrapped point of the split

typedef float Vec __attribute__((vector_size(kLanes * sizeof(float))));
typedef float Half __attribute__((vector_size(kLanes / 2 * sizeof(float))));

// A 32-byte vector passed or returned by value has another calling convention in the baseline copy
// than in the AVX2 one, which the compilers warn of. Every helper here is inlined, so no call is made: the
// returns are let be, and the arguments go by reference.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wpsabi"
#elif defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif
QV_CLONE_INLINE Vec Load(const float* from) {
    Vec v;
    std::memcpy(&v, from, sizeof v);
    return v;
}

QV_CLONE_INLINE void Store(float* to, const Vec& v) { std::memcpy(to, &v, sizeof v); }

QV_CLONE_INLINE Vec Splat(float x) { return Vec{x, x, x, x, x, x, x, x}; }

// Stores the correctly rounded square roots of v. The compiler keeps std::sqrt scalar for errno's
// sake, so x86 takes four lanes a step by hand.
QV_CLONE_INLINE void StoreSquareRoots(float* to, const Vec& v) {
#if defined(__SSE2__)
    __m128 halves[2];
    std::memcpy(halves, &v, sizeof halves);
    _mm_storeu_ps(to, _mm_sqrt_ps(halves[0]));
    _mm_storeu_ps(to + 4, _mm_sqrt_ps(halves[1]));
#else
    for (int l = 0; l < kLanes; ++l) to[l] = std::sqrt(v[l]);
#endif
}

// Shuffles. The baseline copy has no eight-lane shuffles, and g++ would move such a shuffle's lanes
// one by one, so with kWide false each is made of four-lane shuffles on the halves; both ways move
// the same lanes to the same places.

QV_CLONE_INLINE void SplitHalves(const Vec& v, Half (&halves)[2]) { std::memcpy(halves, &v, sizeof halves); }

QV_CLONE_INLINE Vec JoinHalves(const Half& low, const Half& high) {
    Vec v;
    std::memcpy(&v, &low, sizeof low);
    std::memcpy(reinterpret_cast<char*>(&v) + sizeof low, &high, sizeof high);
    return v;
}

// The eight-lane index of lane `lane` (0 .. 7, a's then b's) of half `half` of a and b.
[[maybe_unused]] constexpr int WideLane(int lane, int half) { return lane < 4 ? 4 * half + lane : 8 + 4 * half + lane - 4; }

// Each half of the result is the four lanes l0 .. l3 of the same halves of a and b (0 .. 3 from a,
// 4 .. 7 from b).
template <bool kWide, int l0, int l1, int l2, int l3>
QV_CLONE_INLINE Vec ShuffleHalves(const Vec& a, const Vec& b) {
    if constexpr (kWide) {
        return __builtin_shufflevector(a, b, WideLane(l0, 0), WideLane(l1, 0), WideLane(l2, 0), WideLane(l3, 0),
                                       WideLane(l0, 1), WideLane(l1, 1), WideLane(l2, 1), WideLane(l3, 1));
    } else {
        Half ah[2];
        Half bh[2];
        SplitHalves(a, ah);
        SplitHalves(b, bh);
        return JoinHalves(__builtin_shufflevector(ah[0], bh[0], l0, l1, l2, l3),
                          __builtin_shufflevector(ah[1], bh[1], l0, l1, l2, l3));
    }
}

// The eight lanes l0 .. l7 of the halves of a and b that kHigh picks (0 .. 3 from a's, 4 .. 7 from
// b's).
template <bool kWide, bool kHigh, int l0, int l1, int l2, int l3, int l4, int l5, int l6, int l7>
QV_CLONE_INLINE Vec FromOneHalf(const Vec& a, const Vec& b) {
    constexpr int h = kHigh ? 1 : 0;
    if constexpr (kWide) {
        return __builtin_shufflevector(a, b, WideLane(l0, h), WideLane(l1, h), WideLane(l2, h), WideLane(l3, h),
                                       WideLane(l4, h), WideLane(l5, h), WideLane(l6, h), WideLane(l7, h));
    } else {
        Half ah[2];
        Half bh[2];
        SplitHalves(a, ah);
        SplitHalves(b, bh);
        return JoinHalves(__builtin_shufflevector(ah[h], bh[h], l0, l1, l2, l3),
                          __builtin_shufflevector(ah[h], bh[h], l4, l5, l6, l7));
    }
}

// The kHigh halves of a and b, a's below b's.
template <bool kWide, bool kHigh>
QV_CLONE_INLINE Vec JoinOneHalf(const Vec& a, const Vec& b) {
    return FromOneHalf<kWide, kHigh, 0, 1, 2, 3, 4, 5, 6, 7>(a, b);
}

// The lanes of the kHigh halves of a and b, a's and b's in turn.
template <bool kWide, bool kHigh>
QV_CLONE_INLINE Vec Interleaved(const Vec& a, const Vec& b) {
    return FromOneHalf<kWide, kHigh, 0, 4, 1, 5, 2, 6, 3, 7>(a, b);
}

template <bool kWide>
QV_CLONE_INLINE Vec Reversed(const Vec& v) {
    if constexpr (kWide) {
        return __builtin_shufflevector(v, v, 7, 6, 5, 4, 3, 2, 1, 0);
    } else {
        Half vh[2];
        SplitHalves(v, vh);
        return JoinHalves(__builtin_shufflevector(vh[1], vh[1], 3, 2, 1, 0),
                          __builtin_shufflevector(vh[0], vh[0], 3, 2, 1, 0));
    }
}

// The points one pass reads or writes: real parts and imaginary parts.
struct SplitPoints {
    float* re;
    float* im;
};

// The radix-4 butterfly of the points a, b, c, d (r[0..3], i[0..3]) before the twiddles.
QV_CLONE_INLINE void Butterfly(Vec (&r)[4], Vec (&i)[4]) {
    const Vec apcR = r[0] + r[2];
    const Vec apcI = i[0] + i[2];
    const Vec amcR = r[0] - r[2];
    const Vec amcI = i[0] - i[2];
    const Vec bpdR = r[1] + r[3];
    const Vec bpdI = i[1] + i[3];
    const Vec bmdR = r[1] - r[3];
    const Vec bmdI = i[1] - i[3];
    r[0] = apcR + bpdR;
    i[0] = apcI + bpdI;
    r[1] = amcR + bmdI;  // (a - c) - j (b - d)
    i[1] = amcI - bmdR;
    r[2] = apcR - bpdR;
    i[2] = apcI - bpdI;
    r[3] = amcR - bmdI;  // (a - c) + j (b - d)
    i[3] = amcI + bmdR;
}

// r + j i turned by the twiddle wr + j wi.
QV_CLONE_INLINE void Turn(Vec& r, Vec& i, const Vec& wr, const Vec& wi) {
    const Vec turned = r * wr - i * wi;
    i = r * wi + i * wr;
    r = turned;
}

// Floats of twiddles a radix-4 pass of n points a group, s groups, keeps: the real and imaginary
// parts of w^p, w^2p and w^3p (w = e^(-2 pi j / n)) for p < n / 4; each four times for s = 4, where
// a vector covers two p of four groups. The pass of n = 4 turns by 1 alone and keeps none.
int PassTwiddleFloats(int n, int s) {
    if (n <= 4) return 0;
    return 6 * (n / 4) * (s == 4 ? 4 : 1);
}

// In the first pass, lane l of a vector holds point p + kFirstPassLane[l]: the order in which a
// shuffle within 128-bit halves leaves the real and imaginary parts of eight points. The order is
// its own inverse.
constexpr int kFirstPassLane[kLanes] = {0, 1, 4, 5, 2, 3, 6, 7};

// Stores the low half of v at `low` and the high half at `high`: stores, where moving halves
// between registers would take the shuffle unit.
QV_CLONE_INLINE void StoreHalves(float* low, float* high, const Vec& v) {
    std::memcpy(low, &v, sizeof v / 2);
    std::memcpy(high, reinterpret_cast<const char*>(&v) + sizeof v / 2, sizeof v / 2);
}

// The first pass (n = points, s = 1): a vector holds eight p, read from the interleaved samples, and
// the four outputs of each p are written side by side.
template <bool kWide>
QV_CLONE_INLINE void FirstPass(const float* samples, int points, const float* twiddles, SplitPoints out) {
    const int quarter = points / 4;
    for (int p = 0; p < quarter; p += kLanes) {
        Vec r[4];
        Vec i[4];
#pragma GCC unroll 4
        for (int k = 0; k < 4; ++k) {
            const Vec low = Load(samples + 2 * (p + k * quarter));
            const Vec high = Load(samples + 2 * (p + k * quarter) + kLanes);
            r[k] = ShuffleHalves<kWide, 0, 2, 4, 6>(low, high);
            i[k] = ShuffleHalves<kWide, 1, 3, 5, 7>(low, high);
        }
        Butterfly(r, i);
#pragma GCC unroll 3
        for (int k = 1; k < 4; ++k) {
            Turn(r[k], i[k], Load(twiddles + (2 * k - 2) * quarter + p), Load(twiddles + (2 * k - 1) * quarter + p));
        }
        // Output point 4 (p + j) + k is lane j of v[k] (in the lane order above): a transpose of
        // four vectors, whose halves u0 .. u3 each hold the four outputs of one point.
#pragma GCC unroll 2
        for (Vec* v : {r, i}) {
            float* to = (v == r ? out.re : out.im) + 4 * p;
            const Vec t0 = ShuffleHalves<kWide, 0, 4, 1, 5>(v[0], v[1]);
            const Vec t1 = ShuffleHalves<kWide, 0, 4, 1, 5>(v[2], v[3]);
            const Vec t2 = ShuffleHalves<kWide, 2, 6, 3, 7>(v[0], v[1]);
            const Vec t3 = ShuffleHalves<kWide, 2, 6, 3, 7>(v[2], v[3]);
            StoreHalves(to, to + 8, ShuffleHalves<kWide, 0, 1, 4, 5>(t0, t1));       // p, p + 2
            StoreHalves(to + 4, to + 12, ShuffleHalves<kWide, 2, 3, 6, 7>(t0, t1));   // p + 1, p + 3
            StoreHalves(to + 16, to + 24, ShuffleHalves<kWide, 0, 1, 4, 5>(t2, t3));  // p + 4, p + 6
            StoreHalves(to + 20, to + 28, ShuffleHalves<kWide, 2, 3, 6, 7>(t2, t3));  // p + 5, p + 7
        }
    }
}

// The pass of four groups (s = 4): a vector holds two p of the four groups, and its halves go to
// two places.
template <bool kWide>
QV_CLONE_INLINE void FourGroupPass(SplitPoints in, int n, const float* twiddles, SplitPoints out) {
    const int quarter = n / 4;
    for (int p = 0; p < quarter; p += 2) {
        Vec r[4];
        Vec i[4];
#pragma GCC unroll 4
        for (int k = 0; k < 4; ++k) {
            r[k] = Load(in.re + 4 * (p + k * quarter));
            i[k] = Load(in.im + 4 * (p + k * quarter));
        }
        Butterfly(r, i);
#pragma GCC unroll 3
        for (int k = 1; k < 4; ++k) {
            Turn(r[k], i[k], Load(twiddles + (2 * k - 2) * n + 4 * p), Load(twiddles + (2 * k - 1) * n + 4 * p));
        }
        // Point 4 (4p + k) + q: the low halves hold p, the high halves p + 1.
#pragma GCC unroll 2
        for (Vec* v : {r, i}) {
            float* to = (v == r ? out.re : out.im) + 16 * p;
            Store(to, JoinOneHalf<kWide, false>(v[0], v[1]));
            Store(to + kLanes, JoinOneHalf<kWide, false>(v[2], v[3]));
            Store(to + 2 * kLanes, JoinOneHalf<kWide, true>(v[0], v[1]));
            Store(to + 3 * kLanes, JoinOneHalf<kWide, true>(v[2], v[3]));
        }
    }
}

// A pass of s >= 16 groups: vectors run along the groups, each p's twiddles fill a vector.
QV_CLONE_INLINE void WidePass(SplitPoints in, int n, int s, const float* twiddles, SplitPoints out) {
    const int quarter = n / 4;
    for (int p = 0; p < quarter; ++p) {
        Vec wr[4];
        Vec wi[4];
        if (n > 4) {
#pragma GCC unroll 3
            for (int k = 1; k < 4; ++k) {
                wr[k] = Splat(twiddles[(2 * k - 2) * quarter + p]);
                wi[k] = Splat(twiddles[(2 * k - 1) * quarter + p]);
            }
        }
        for (int q = 0; q < s; q += kLanes) {
            Vec r[4];
            Vec i[4];
#pragma GCC unroll 4
            for (int k = 0; k < 4; ++k) {
                r[k] = Load(in.re + q + s * (p + k * quarter));
                i[k] = Load(in.im + q + s * (p + k * quarter));
            }
            Butterfly(r, i);
            if (n > 4) {
#pragma GCC unroll 3
                for (int k = 1; k < 4; ++k) Turn(r[k], i[k], wr[k], wi[k]);
            }
#pragma GCC unroll 4
            for (int k = 0; k < 4; ++k) {
                Store(out.re + q + s * (4 * p + k), r[k]);
                Store(out.im + q + s * (4 * p + k), i[k]);
            }
        }
    }
}

// The radix-2 pass that ends an odd count of passes: n = 2, s = points / 2.
QV_CLONE_INLINE void LastRadix2Pass(SplitPoints in, int s, SplitPoints out) {
    for (int q = 0; q < s; q += kLanes) {
        const Vec ar = Load(in.re + q);
        const Vec ai = Load(in.im + q);
        const Vec br = Load(in.re + q + s);
        const Vec bi = Load(in.im + q + s);
        Store(out.re + q, ar + br);
        Store(out.im + q, ai + bi);
        Store(out.re + q + s, ar - br);
        Store(out.im + q + s, ai - bi);
    }
}

// What the last pass writes: the bins as (real, imaginary) pairs, or their magnitudes alone.
enum class Output { kBins, kMagnitudes };

// Writes the eight bins r + j i from `at` on: as pairs, or as magnitudes computed as
// sqrt(r * r + i * i) in floats.
template <Output kOutput, bool kWide>
QV_CLONE_INLINE void StoreBins(float* out, int at, const Vec& r, const Vec& i) {
    if constexpr (kOutput == Output::kBins) {
        Store(out + 2 * at, Interleaved<kWide, false>(r, i));
        Store(out + 2 * at + kLanes, Interleaved<kWide, true>(r, i));
    } else {
        StoreSquareRoots(out + at, r * r + i * i);
    }
}

template <Output kOutput>
QV_CLONE_INLINE void StoreBin(float* out, int at, float r, float i) {
    if constexpr (kOutput == Output::kBins) {
        out[2 * at] = r;
        out[2 * at + 1] = i;
    } else {
#if defined(__SSE2__)
        out[at] = _mm_cvtss_f32(_mm_sqrt_ss(_mm_set_ss(r * r + i * i)));  // no library call, as above
#else
        out[at] = std::sqrt(r * r + i * i);
#endif
    }
}

// The real signal's bins from the complex spectrum z of its points, as kiss_fftr takes them: with
// f = z[k] + conj(z[points - k]), g = (z[k] - conj(z[points - k])) e^(-j pi (k / points + 1/2)),
// bin k is (f + g) / 2 and bin points - k is conj(f - g) / 2. Eight k a step; the bins points - k
// run backwards in the lanes.
template <Output kOutput, bool kWide>
QV_CLONE_INLINE void SplitPass(SplitPoints z, int points, const float* twiddles, float* out) {
    z.re[points] = z.re[0];
    z.im[points] = z.im[0];
    const Vec half = Splat(0.5f);
    for (int k = 0; k < points / 2; k += kLanes) {
        const Vec ar = Load(z.re + k);
        const Vec ai = Load(z.im + k);
        const Vec br = Reversed<kWide>(Load(z.re + points - k - (kLanes - 1)));
        const Vec bi = -Reversed<kWide>(Load(z.im + points - k - (kLanes - 1)));
        const Vec fr = ar + br;
        const Vec fi = ai + bi;
        Vec gr = ar - br;
        Vec gi = ai - bi;
        Turn(gr, gi, Load(twiddles + k), Load(twiddles + points / 2 + k));
        StoreBins<kOutput, kWide>(out, k, (fr + gr) * half, (fi + gi) * half);
        StoreBins<kOutput, kWide>(out, points - k - (kLanes - 1), Reversed<kWide>((fr - gr) * half),
                                  Reversed<kWide>((gi - fi) * half));
    }
    StoreBin<kOutput>(out, 0, z.re[0] + z.im[0], 0.0f);
    StoreBin<kOutput>(out, points, z.re[0] - z.im[0], 0.0f);
    StoreBin<kOutput>(out, points / 2, z.re[points / 2], -z.im[points / 2]);
}

template <Output kOutput, bool kWide>
QV_CLONE_INLINE void TransformBody(ForwardRealFft& plan, const float* samples, float* out) {
    const int points = plan.size / 2;
    const int stride = points + kPad;
    SplitPoints buffers[2] = {{plan.work.data(), plan.work.data() + stride},
                              {plan.work.data() + 2 * stride, plan.work.data() + 3 * stride}};
    const float* twiddles = plan.twiddles.data();
    FirstPass<kWide>(samples, points, twiddles, buffers[0]);
    twiddles += PassTwiddleFloats(points, 1);
    int current = 0;
    int s = 4;
    for (int n = points / 4; n >= 2; n /= 4, s *= 4) {
        const SplitPoints in = buffers[current];
        const SplitPoints out = buffers[1 - current];
        if (n == 2) {
            LastRadix2Pass(in, s, out);
        } else if (s == 4) {
            FourGroupPass<kWide>(in, n, twiddles, out);
        } else {
            WidePass(in, n, s, twiddles, out);
        }
        twiddles += PassTwiddleFloats(n, s);
        current = 1 - current;
    }
    SplitPass<kOutput, kWide>(buffers[current], points, twiddles, out);
}

template <Output kOutput>
void TransformPortable(ForwardRealFft& plan, const float* samples, float* out) {
    TransformBody<kOutput, false>(plan, samples, out);
}

#ifdef QV_AVX2_CLONES
template <Output kOutput>
[[gnu::target("avx2")]] void TransformAvx2(ForwardRealFft& plan, const float* samples, float* out) {
    TransformBody<kOutput, true>(plan, samples, out);
}
#endif

template <Output kOutput>
void Transform(ForwardRealFft& plan, const float* samples, float* out) {
#ifdef QV_AVX2_CLONES
    if (CpuHasAvx2()) {
        TransformAvx2<kOutput>(plan, samples, out);
        return;
    }
#endif
    TransformPortable<kOutput>(plan, samples, out);
}

// e^(-2 pi j index / period) rounded to floats; the index is reduced first so that the angle is exact.
void AppendRoot(std::int64_t index, std::int64_t period, float* re, float* im) {
    const double angle = -2.0 * std::numbers::pi * static_cast<double>(index % period) / static_cast<double>(period);
    *re = static_cast<float>(std::cos(angle));
    *im = static_cast<float>(std::sin(angle));
}

}  // namespace

bool MakeForwardRealFft(int size, ForwardRealFft& plan) {
    if (size < kSmallestSize || size > kLargestSize || (size & (size - 1)) != 0) return false;
    const int points = size / 2;
    std::vector<float> twiddles;
    for (int n = points, s = 1; n >= 2; n /= 4, s *= 4) {
        const int floats = PassTwiddleFloats(n, s);
        if (floats == 0) continue;
        const int copies = s == 4 ? 4 : 1;
        const int row = (n / 4) * copies;  // floats of one part of one twiddle
        const std::size_t at = twiddles.size();
        twiddles.resize(at + static_cast<std::size_t>(floats));
        for (int k = 1; k < 4; ++k) {
            float* re = twiddles.data() + at + static_cast<std::size_t>((2 * k - 2) * row);
            float* im = twiddles.data() + at + static_cast<std::size_t>((2 * k - 1) * row);
            for (int p = 0; p < n / 4; ++p) {
                // The first pass takes its twiddles in its lane order.
                const int slot = s == 1 ? (p & ~(kLanes - 1)) + kFirstPassLane[p % kLanes] : p * copies;
                AppendRoot(static_cast<std::int64_t>(k) * p, n, re + slot, im + slot);
                std::fill(re + slot + 1, re + slot + copies, re[slot]);
                std::fill(im + slot + 1, im + slot + copies, im[slot]);
            }
        }
    }
    // The split's e^(-j pi (k / points + 1/2)), as kiss_fftr's super twiddles.
    const std::size_t at = twiddles.size();
    twiddles.resize(at + static_cast<std::size_t>(points));
    for (int k = 0; k < points / 2; ++k) {
        const double angle = -std::numbers::pi * (static_cast<double>(k) / points + 0.5);
        twiddles[at + k] = static_cast<float>(std::cos(angle));
        twiddles[at + points / 2 + k] = static_cast<float>(std::sin(angle));
    }
    plan.size = size;
    plan.twiddles = std::move(twiddles);
    plan.work.assign(static_cast<std::size_t>(4) * (points + kPad), 0.0f);
    return true;
}

void ForwardRealTransform(ForwardRealFft& plan, const float* samples, float* bins) {
    Transform<Output::kBins>(plan, samples, bins);
}

void ForwardRealMagnitudes(ForwardRealFft& plan, const float* samples, float* magnitudes) {
    Transform<Output::kMagnitudes>(plan, samples, magnitudes);
}
