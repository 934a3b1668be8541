/*
 * Asks the kernel for huge pages through madvise, for memory the caller already has or for blocks
 * allocated here. The result of madvise is ignored, as the memory is usable either way.
 */
#include "foundation/huge_pages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

void AdviseHugePages(void* data, std::size_t bytes) {
#ifdef MADV_HUGEPAGE
    if (!data || bytes < kHugePageAdviceBytes) return;
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pageSize <= 0) return;
    const std::uintptr_t page = std::uintptr_t(pageSize);
    const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(data);
    // The start rounds up and the end down, so neighbouring data is left out: with 4096-byte
    // pages, a block starting at 5000 is advised from 8192.
    const std::uintptr_t from = (begin + page - 1) / page * page;
    const std::uintptr_t to = (begin + bytes) / page * page;
    if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

void* AllocateInHugePages(std::size_t bytes) {
    // Keeps the rounding below from wrapping round to a small size.
    if (bytes > std::size_t(-1) - kHugePageBytes) throw std::bad_alloc();
    const std::size_t whole = (bytes + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
    // The size is a multiple of the alignment: 3 MiB becomes 4 MiB, and a request for 0 bytes
    // still gets one huge page.
    void* block = std::aligned_alloc(kHugePageBytes, whole == 0 ? kHugePageBytes : whole);
    if (!block) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
    madvise(block, whole, MADV_HUGEPAGE);
#endif
    return block;
}

void FreeInHugePages(void* block) noexcept {
    std::free(block);
}
