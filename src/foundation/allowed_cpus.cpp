/*
 * Reads the calling thread's affinity mask from the Linux scheduler afresh on each call, so a
 * later change of the mask is seen.
 */
#include "foundation/allowed_cpus.h"

#include <algorithm>
#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

std::vector<int> AllowedCpus() {
    std::vector<int> cpus;
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
    }
#endif
    return cpus;
}

int AllowedCpuCount() {
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
#endif
    // hardware_concurrency may return 0 when the count is unknown; the floor keeps the result at
    // 1.
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}
