/*
 * Combines a processor check fixed during static initialisation with a switch that can change at
 * run time; both must hold.
 */
#include "audio/dsp/cpu_features.h"

#include <atomic>

namespace {

#ifdef QV_AVX2_CLONES
const bool kCpuHasAvx2 = [] {
    // The query below runs during static initialisation, so the processor data is set up first.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}();
#else
const bool kCpuHasAvx2 = false;
#endif

std::atomic<bool> avx2Allowed{true};

}  // namespace

bool CpuHasAvx2() { return kCpuHasAvx2 && avx2Allowed.load(std::memory_order_relaxed); }

void AllowAvx2(bool allowed) { avx2Allowed.store(allowed, std::memory_order_relaxed); }
