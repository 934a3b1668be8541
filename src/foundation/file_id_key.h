#pragma once
// The key the file identity registry files an id under. An id is 16 hex digits, one byte more than
// a std::string holds without an allocation, and a large library registers one per row; this key
// keeps up to kInlineBytes bytes in itself, and only a longer id (which this program never makes,
// but a file from outside may hold) on the heap. The bytes past the text are zero, so two short keys
// compare as three words.
//
// A key hashes as std::hash<std::string_view> of its text, so a map keyed by it puts its ids in the
// buckets, and so in the order, a map keyed by the text did.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>

class FileIdKey {
public:
    static constexpr std::size_t kInlineBytes = 24;

    FileIdKey() noexcept : size_(0), words_{} {}
    FileIdKey(std::string_view text) : size_(0), words_{} { Assign(text); }
    FileIdKey(const std::string& text) : FileIdKey(std::string_view(text)) {}
    FileIdKey(const char* text) : FileIdKey(std::string_view(text)) {}
    FileIdKey(const FileIdKey& other) : size_(other.size_) {
        std::memcpy(words_, other.words_, sizeof words_);
        if (!IsInline()) CopyHeap();
    }
    FileIdKey(FileIdKey&& other) noexcept : size_(other.size_) {
        std::memcpy(words_, other.words_, sizeof words_);
        other.size_ = 0;
        other.words_[0] = other.words_[1] = other.words_[2] = 0;
    }
    FileIdKey& operator=(const FileIdKey& other) {
        if (this != &other) Assign(other.View());
        return *this;
    }
    FileIdKey& operator=(FileIdKey&& other) noexcept {
        if (this != &other) {
            Release();
            size_ = other.size_;
            std::memcpy(words_, other.words_, sizeof words_);
            other.size_ = 0;
            other.words_[0] = other.words_[1] = other.words_[2] = 0;
        }
        return *this;
    }
    ~FileIdKey() { Release(); }

    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    const char* data() const noexcept { return IsInline() ? reinterpret_cast<const char*>(words_) : Heap(); }
    std::string_view View() const noexcept { return {data(), size_}; }
    std::string Text() const { return std::string(View()); }
    explicit operator std::string() const { return Text(); }

    friend bool operator==(const FileIdKey& a, const FileIdKey& b) noexcept {
        if (a.size_ != b.size_) return false;
        if (a.IsInline()) {
            return a.words_[0] == b.words_[0] && a.words_[1] == b.words_[1] && a.words_[2] == b.words_[2];
        }
        return std::memcmp(a.Heap(), b.Heap(), a.size_) == 0;
    }
    friend bool operator==(const FileIdKey& a, std::string_view b) noexcept { return a.View() == b; }
    friend bool operator==(const FileIdKey& a, const std::string& b) noexcept { return a.View() == b; }
    friend bool operator==(const FileIdKey& a, const char* b) noexcept { return a.View() == b; }

private:
    bool IsInline() const noexcept { return size_ <= kInlineBytes; }
    char* Heap() const noexcept {
        char* heap = nullptr;
        std::memcpy(&heap, words_, sizeof heap);
        return heap;
    }
    void Assign(std::string_view text);
    void CopyHeap();  // after the words were copied from another key: a heap copy of its own
    void Release() noexcept;

    std::size_t size_;
    std::uint64_t words_[3];  // the text and zeros, or (longer ids) the heap copy's address
};

// Not noexcept on purpose: a map then keeps each key's hash beside it, and a bucket walk compares
// hashes instead of hashing every key it passes again.
struct FileIdKeyHash {
    std::size_t operator()(const FileIdKey& key) const { return std::hash<std::string_view>()(key.View()); }
};
