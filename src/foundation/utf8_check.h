#pragma once
// Whether bytes are well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).

#include <string>
#include <string_view>

bool IsValidUtf8(std::string_view text);

// text with every byte that does not belong to a well-formed sequence replaced by `replacement`.
std::string ReplaceInvalidUtf8(std::string_view text, char replacement);
