#pragma once
// Fresh memory is paid for page by page when it is first touched; a block of many megabytes filled
// at once (a file's text, a document's records) is cheaper in huge pages.

#include <cstddef>

// Blocks from this size on are worth the advice.
inline constexpr std::size_t kHugePageAdviceBytes = std::size_t(4) << 20;

// Asks for huge pages over the whole pages inside [data, data + bytes), best before they are first
// touched. Only advice: nothing happens below kHugePageAdviceBytes or where it is unsupported.
void AdviseHugePages(void* data, std::size_t bytes);
