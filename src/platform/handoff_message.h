#pragma once
// The message a second instance sends to the running one to open a project: the code "QVFL" as a
// 32-bit number (first character in the most significant byte), the payload length, then the
// payload: the UTF-8 path followed by one zero byte. Both numbers are stored most significant byte
// first. One message per connection.

#include <cstdint>
#include <string>
#include <string_view>

constexpr uint32_t kHandoffCode = 0x5156464C;     // 'Q' 'V' 'F' 'L'
constexpr std::size_t kHandoffHeaderSize = 8;
constexpr std::size_t kMaxHandoffPayload = 32768;  // longer messages are dropped unread

// The whole message for a path; empty when the path is empty, holds a zero byte or is too long.
std::string EncodeHandoffMessage(std::string_view path);

// Size of the whole message once its header is in: 0 while fewer than 8 bytes are in, -1 when the
// header is not a hand-off (another code, an empty or oversized payload).
int64_t HandoffMessageSize(std::string_view received);

// The path of a complete message: the exact size, the code, a zero byte at the end and nowhere else,
// well-formed UTF-8, and absolute (the sender makes it so). False, leaving path alone, otherwise.
bool DecodeHandoffMessage(std::string_view message, std::string& path);
