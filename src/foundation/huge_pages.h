#pragma once
// Fresh memory is paid for page by page when it is first touched; a block of many megabytes filled
// at once (a file's text, a document's records) is cheaper in huge pages.
//
// AdviseHugePages only helps the whole huge pages a block happens to cover. An array that is known
// to be large from the start (a hash table's buckets) can instead be placed in whole huge pages with
// AllocateInHugePages; HugePageArrayAllocator does that for a container's large arrays.

#include <cstddef>
#include <new>

// Blocks from this size on are worth the advice.
inline constexpr std::size_t kHugePageAdviceBytes = std::size_t(4) << 20;
// The huge page size the placement aligns to (x86-64's).
inline constexpr std::size_t kHugePageBytes = std::size_t(2) << 20;
// Arrays from this size on are placed in whole huge pages.
inline constexpr std::size_t kHugePageArrayBytes = std::size_t(1) << 20;

// Asks for huge pages over the whole pages inside [data, data + bytes), best before they are first
// touched. Only advice: nothing happens below kHugePageAdviceBytes or where it is unsupported.
void AdviseHugePages(void* data, std::size_t bytes);

// At least `bytes` bytes starting on a huge page boundary, the whole huge pages they span advised;
// freed with FreeInHugePages. Throws std::bad_alloc when there is no memory.
void* AllocateInHugePages(std::size_t bytes);
void FreeInHugePages(void* block) noexcept;

// std::allocator, except that an array of kHugePageArrayBytes or more lies in whole huge pages.
template <class T>
struct HugePageArrayAllocator {
    using value_type = T;

    HugePageArrayAllocator() noexcept = default;
    template <class U>
    HugePageArrayAllocator(const HugePageArrayAllocator<U>&) noexcept {}

    T* allocate(std::size_t count) {
        if (count > std::size_t(-1) / sizeof(T)) throw std::bad_array_new_length();
        const std::size_t bytes = count * sizeof(T);
        if (bytes >= kHugePageArrayBytes) return static_cast<T*>(AllocateInHugePages(bytes));
        return static_cast<T*>(::operator new(bytes, std::align_val_t(alignof(T))));
    }
    void deallocate(T* array, std::size_t count) noexcept {
        if (count * sizeof(T) >= kHugePageArrayBytes) {
            FreeInHugePages(array);
        } else {
            ::operator delete(array, std::align_val_t(alignof(T)));
        }
    }

    friend bool operator==(const HugePageArrayAllocator&, const HugePageArrayAllocator&) noexcept { return true; }
};
