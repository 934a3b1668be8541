#pragma once
// A value that one thread writes whole while another reads it whole, with no order owed to any
// other memory: a mixer control the UI thread sets and the audio thread picks up in its next
// block. Every access is a relaxed atomic load or store, so a record of such values can still be
// copied and assigned like a plain one (each field on its own; a copy made while another thread
// writes may mix old and new fields, which a control value tolerates). It is an std::atomic, so
// code that takes an atomic's address (the preference keys) takes this one too.

#include <atomic>

template <class T>
struct RelaxedAtomic : std::atomic<T> {
    constexpr RelaxedAtomic(T value = T{}) noexcept : std::atomic<T>(value) {}
    RelaxedAtomic(const RelaxedAtomic& other) noexcept : std::atomic<T>(other.Load()) {}
    RelaxedAtomic& operator=(const RelaxedAtomic& other) noexcept {
        Store(other.Load());
        return *this;
    }
    RelaxedAtomic& operator=(T value) noexcept {
        Store(value);
        return *this;
    }
    operator T() const noexcept { return Load(); }
    T Load() const noexcept { return this->load(std::memory_order_relaxed); }
    void Store(T value) noexcept { this->store(value, std::memory_order_relaxed); }
};
