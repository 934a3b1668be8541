/*
 * Builds a std::thread inside the holder's raw bytes: the constructor places an empty one there,
 * the destructor ends its lifetime by hand, and the other methods reach it through ThreadIn.
 */
#include "foundation/held_thread.h"

#include <new>
#include <thread>
#include <utility>

static_assert(sizeof(std::thread) <= sizeof(unsigned char[8]) && alignof(std::thread) <= 8,
              "HeldThread's storage must hold a std::thread");

namespace {

// The storage is declared as bytes, so the cast pointer needs std::launder before it may be used
// as the thread built there.
std::thread& ThreadIn(unsigned char* storage) { return *std::launder(reinterpret_cast<std::thread*>(storage)); }

const std::thread& ThreadIn(const unsigned char* storage) {
    return *std::launder(reinterpret_cast<const std::thread*>(storage));
}

}  // namespace

HeldThread::HeldThread() { ::new (static_cast<void*>(storage_)) std::thread(); }

HeldThread::~HeldThread() { ThreadIn(storage_).~thread(); }

void HeldThread::Start(std::function<void()> body) { ThreadIn(storage_) = std::thread(std::move(body)); }

bool HeldThread::joinable() const { return ThreadIn(storage_).joinable(); }

void HeldThread::join() { ThreadIn(storage_).join(); }

void HeldThread::detach() { ThreadIn(storage_).detach(); }

// An empty thread has the default id, which no running thread shares, so this is false before
// Start and after join or detach.
bool HeldThread::IsCurrentThread() const { return ThreadIn(storage_).get_id() == std::this_thread::get_id(); }
