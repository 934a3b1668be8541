// Hand-off messages come from another process through the single-instance socket.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/handoff_message.h"

// Decodes arbitrary bytes as one hand-off message and traps when an accepted one fails to
// round-trip.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const int64_t expected = HandoffMessageSize(bytes);
    std::string path;
    const bool ok = DecodeHandoffMessage(bytes, path);
    // Refused input passes whatever size was announced; accepted bytes must match that size
    // exactly and re-encode identically.
    if (ok && (expected != static_cast<int64_t>(size) || EncodeHandoffMessage(path) != bytes)) __builtin_trap();
    return 0;
}
