/*
 * Copies an id's text into the key itself, or into an owned heap block past 24 bytes.
 */
#include "foundation/file_id_key.h"

void FileIdKey::Assign(std::string_view text) {
    std::uint64_t words[3] = {};
    if (text.size() <= kInlineBytes) {
        if (!text.empty()) std::memcpy(words, text.data(), text.size());
    } else {
        char* heap = new char[text.size()];
        std::memcpy(heap, text.data(), text.size());
        std::memcpy(words, &heap, sizeof heap);
    }
    // Freed only after the copy, so a throwing allocation leaves the old key intact.
    Release();
    size_ = text.size();
    std::memcpy(words_, words, sizeof words_);
}

void FileIdKey::CopyHeap() {
    char* heap = new char[size_];
    // Heap() still points at the other key's block here.
    std::memcpy(heap, Heap(), size_);
    std::memcpy(words_, &heap, sizeof heap);
}

void FileIdKey::Release() noexcept {
    if (!IsInline()) delete[] Heap();
    size_ = 0;
}
