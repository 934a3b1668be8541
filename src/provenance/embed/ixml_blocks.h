#pragma once
// What the provenance blocks of an iXML document share: where a block goes (its own line, indented
// by two spaces, just before the document's last closing root tag), the size budget of a document
// that carries them, and the trimming of a block's payload.

#include <cstddef>
#include <string>
#include <string_view>

// Base64 characters a manifest or recipe payload may hold; a larger one is not embedded.
inline constexpr std::size_t kMaxEmbeddedPayloadChars = 900000;
// Bytes an iXML document with a manifest may hold: below the 1 MiB a reader of the chunk accepts, so
// every document written can be read back.
inline constexpr std::size_t kIXMLBudgetBytes = 950000;
// Bytes the budget counts beside the block (the insertion itself adds three: two spaces and a line feed).
inline constexpr std::size_t kIXMLBlockOverhead = 4;

inline constexpr std::string_view kIXMLRootClose = "</BWFXML>";

// Position of the last closing root tag, or npos.
std::size_t FindIXMLRootClose(std::string_view document);

// Inserts two spaces, the block and a line feed at `position`.
void InsertIXMLBlock(std::string& document, std::size_t position, std::string_view block);

// The text without spaces, tabs, carriage returns and line feeds at either end.
std::string_view TrimIXMLPayload(std::string_view text);
