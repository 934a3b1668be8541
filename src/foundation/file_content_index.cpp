/*
 * Finds a key's newest item by linear probing and reaches older ones through the links between
 * items. Add and Newest walk the same path: they start at the low bits of Mix, compare tags, and
 * stop at an empty slot, so the table must never fill up. Add and reserve enlarge it through
 * Rehash, which moves slots but leaves item numbers valid.
 */
#include "foundation/file_content_index.h"

#include <algorithm>

std::uint64_t FileContentIndex::Mix(const ContentKey& key) {
    std::uint64_t x = key.hash ^ (key.size * 0x9e3779b97f4a7c15ull);
    x ^= x >> 32;
    x *= 0xd6e8feb86659fd93ull;
    x ^= x >> 32;
    x *= 0xd6e8feb86659fd93ull;
    return x ^ (x >> 32);
}

std::uint32_t FileContentIndex::Newest(const ContentKey& key) const {
    if (slots_.empty()) return 0;
    const std::uint64_t mixed = Mix(key);
    const std::uint32_t tag = static_cast<std::uint32_t>(mixed >> 32);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = mixed & mask;; at = (at + 1) & mask) {
        const Slot slot = slots_[at];
        if (slot.item == 0) return 0;
        // Different keys can share a tag, so the full key decides.
        if (slot.tag == tag && items_[slot.item - 1].value.first == key) return slot.item;
    }
}

void FileContentIndex::Add(const ContentKey& key, const FileIdKey& id) {
    // Growing comes before probing because Rehash moves the slots. With 16 slots, the ninth item
    // gives 2 * 9 > 16 and doubles the table to 32.
    if (2 * (items_.size() + 1) > slots_.size()) Rehash(std::max<std::size_t>(16, 2 * slots_.size()));
    const std::uint64_t mixed = Mix(key);
    const std::uint32_t tag = static_cast<std::uint32_t>(mixed >> 32);
    const std::size_t mask = slots_.size() - 1;
    const std::uint32_t added = static_cast<std::uint32_t>(items_.size() + 1);
    std::uint32_t older = 0;
    for (std::size_t at = mixed & mask;; at = (at + 1) & mask) {
        Slot& slot = slots_[at];
        if (slot.item == 0) {
            slot.tag = tag;
            slot.item = added;
            break;
        }
        if (slot.tag == tag && items_[slot.item - 1].value.first == key) {
            older = slot.item;
            // The key keeps its one slot; the previous newest item stays reachable through the new
            // item's link.
            slot.item = added;
            break;
        }
    }
    items_.push_back(Item{{key, id}, older});
}

bool FileContentIndex::Contains(const ContentKey& key, const FileIdKey& id) const {
    bool found = false;
    ForEachId(key, [&](const FileIdKey& filed) {
        found = filed == id;
        return !found;
    });
    return found;
}

void FileContentIndex::reserve(std::size_t count) {
    // Many small reservations (one per library file read) grow the list by doubling, not by copying
    // it whole each time.
    if (count > items_.capacity()) {
        items_.reserve(std::max(count, 2 * items_.capacity()));
    }
    std::size_t slotCount = std::max<std::size_t>(16, slots_.size());
    while (slotCount < 2 * count) slotCount *= 2;
    if (slotCount > slots_.size()) Rehash(slotCount);
}

void FileContentIndex::clear() {
    items_.clear();
    slots_.clear();
}

void FileContentIndex::Rehash(std::size_t slotCount) {
    std::vector<Slot, HugePageArrayAllocator<Slot>> slots(slotCount);
    const std::size_t mask = slotCount - 1;
    for (const Slot& old : slots_) {
        if (old.item == 0) continue;
        // Each occupied slot stands for a different key, so the first empty slot will do without
        // comparing keys. The tag is copied unchanged, as it does not depend on the table's
        // length.
        for (std::size_t at = Mix(items_[old.item - 1].value.first) & mask;; at = (at + 1) & mask) {
            if (slots[at].item == 0) {
                slots[at] = old;
                break;
            }
        }
    }
    slots_ = std::move(slots);
}
