#pragma once
// Cryptographic random bytes from the operating system.

#include <cstddef>

// Fills `count` bytes at `out` from the kernel's random source. False when the source fails; the
// buffer's contents are then unspecified and must not be used.
bool GenRandomBytes(void* out, std::size_t count);
