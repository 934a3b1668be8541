#pragma once
// The ids the file identity registry files under each signature and size, newest first.
//
// Design note: a large library registers one signature per row, and a node map pays a heap node and
// two or three memory misses for each. This index keeps its items in one list in the order they were
// added, each linked to the item added before it under the same key, and finds a key's newest item
// through an open-addressing table of item numbers with a few bits of each key's hash beside them, so
// a new signature costs one look at the table and an append. Items are never removed one by one (only
// all at once), so the links stay valid. Iterating the whole index visits every item once, in the order
// added; the ids of one key are visited, as they always were, newest first.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "foundation/file_id_key.h"
#include "foundation/huge_pages.h"

// The key of the content index: a file's signature with its size.
struct ContentKey {
    std::uint64_t hash = 0;
    std::uint64_t size = 0;
    bool operator==(const ContentKey&) const = default;
};

class FileContentIndex {
    struct Item {
        std::pair<ContentKey, FileIdKey> value;
        std::uint32_t older = 0;  // the item added before it under the same key, plus one; 0 none
    };

public:
    using value_type = std::pair<ContentKey, FileIdKey>;

    // Files `id` under `key` as its newest item.
    void Add(const ContentKey& key, const FileIdKey& id);

    // Calls visit(id) for the ids filed under key, newest first, until it returns false.
    template <class Visit>
    void ForEachId(const ContentKey& key, Visit&& visit) const {
        for (std::uint32_t item = Newest(key); item != 0; item = items_[item - 1].older) {
            if (!visit(items_[item - 1].value.second)) return;
        }
    }

    // The newest id filed under key; null when none.
    const FileIdKey* NewestId(const ContentKey& key) const {
        const std::uint32_t item = Newest(key);
        return item == 0 ? nullptr : &items_[item - 1].value.second;
    }

    // Asks for the table slot of key to be brought into the cache, for an Add or look-up soon after.
    void Prefetch(const ContentKey& key) const {
        if (!slots_.empty()) __builtin_prefetch(&slots_[Mix(key) & (slots_.size() - 1)]);
    }

    // Whether `id` is filed under `key`.
    bool Contains(const ContentKey& key, const FileIdKey& id) const;

    // Makes room for `count` items in all, so that adding that many does not regrow the index.
    void reserve(std::size_t count);
    void clear();
    std::size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }

    // Every (key, id) in the order added.
    class const_iterator {
    public:
        explicit const_iterator(const Item* item) : item_(item) {}
        const value_type& operator*() const { return item_->value; }
        const value_type* operator->() const { return &item_->value; }
        const_iterator& operator++() {
            ++item_;
            return *this;
        }
        bool operator==(const const_iterator& other) const { return item_ == other.item_; }

    private:
        const Item* item_;
    };
    const_iterator begin() const { return const_iterator(items_.data()); }
    const_iterator end() const { return const_iterator(items_.data() + items_.size()); }

private:
    // A table slot: the newest item of one key, plus one (0 an empty slot), and the top bits of the
    // key's hash, so that most probes need not look at an item.
    struct Slot {
        std::uint32_t tag = 0;
        std::uint32_t item = 0;
    };

    static std::uint64_t Mix(const ContentKey& key);
    std::uint32_t Newest(const ContentKey& key) const;
    void Rehash(std::size_t slotCount);

    // A large index lies in whole huge pages.
    std::vector<Item, HugePageArrayAllocator<Item>> items_;
    // A power of two long, at most half full; empty until the first item.
    std::vector<Slot, HugePageArrayAllocator<Slot>> slots_;
};
