/*
 * Packs one file path into a length-prefixed byte message and checks such a message on arrival. A
 * receiver passes the bytes it has so far to HandoffMessageSize until that returns a size, then
 * gives exactly that many to DecodeHandoffMessage, which repeats the header checks before it looks
 * at the path.
 */
#include "platform/handoff_message.h"

#include "foundation/utf8_check.h"

namespace {

void PutUint32(std::string& out, uint32_t value) {
    out.push_back(static_cast<char>((value >> 24) & 0xFF));
    out.push_back(static_cast<char>((value >> 16) & 0xFF));
    out.push_back(static_cast<char>((value >> 8) & 0xFF));
    out.push_back(static_cast<char>(value & 0xFF));
}

// The caller must have at + 4 bytes in hand. The cast to unsigned char keeps a byte of 0x80 or
// more from sign-extending over the higher bytes.
uint32_t GetUint32(std::string_view bytes, std::size_t at) {
    uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

}  // namespace

std::string EncodeHandoffMessage(std::string_view path) {
    if (path.empty() || path.find('\0') != std::string_view::npos) return {};
    // The limit counts the zero byte, so the longest path is 32767 bytes. "/a" gives payload 3 and
    // a message of 11 bytes.
    const std::size_t payload = path.size() + 1;
    if (payload > kMaxHandoffPayload) return {};
    std::string out;
    out.reserve(kHandoffHeaderSize + payload);
    PutUint32(out, kHandoffCode);
    PutUint32(out, static_cast<uint32_t>(payload));
    out.append(path);
    out.push_back('\0');
    return out;
}

int64_t HandoffMessageSize(std::string_view received) {
    if (received.size() < kHandoffHeaderSize) return 0;
    if (GetUint32(received, 0) != kHandoffCode) return -1;
    const uint32_t payload = GetUint32(received, 4);
    // Two is one path byte plus the zero byte; DecodeHandoffMessage relies on it when it calls
    // front() on the text.
    if (payload < 2 || payload > kMaxHandoffPayload) return -1;
    return static_cast<int64_t>(kHandoffHeaderSize + payload);
}

bool DecodeHandoffMessage(std::string_view message, std::string& path) {
    const int64_t size = HandoffMessageSize(message);
    if (size <= 0 || static_cast<std::size_t>(size) != message.size()) return false;
    const std::string_view payload = message.substr(kHandoffHeaderSize);
    if (payload.back() != '\0') return false;
    const std::string_view text = payload.substr(0, payload.size() - 1);
    if (text.find('\0') != std::string_view::npos || !IsValidUtf8(text)) return false;
    // The receiver runs in another working folder: only an absolute path names the sender's file.
    if (text.front() != '/') return false;
    path.assign(text);
    return true;
}
