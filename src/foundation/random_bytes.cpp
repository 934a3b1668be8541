#include "foundation/random_bytes.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdint>

bool GenRandomBytes(void* out, std::size_t count) {
    auto* bytes = static_cast<std::uint8_t*>(out);
    std::size_t filled = 0;
    while (filled < count) {
        // Large requests may come back short, and a signal may interrupt the wait for entropy.
        ssize_t got = getrandom(bytes + filled, count - filled, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (got == 0) return false;
        filled += static_cast<std::size_t>(got);
    }
    return true;
}
