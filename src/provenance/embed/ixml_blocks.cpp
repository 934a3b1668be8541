/*
 * Works on the iXML document as plain text without parsing XML, so InsertIXMLBlock needs a
 * position that FindIXMLRootClose really found, not npos.
 */
#include "provenance/embed/ixml_blocks.h"

std::size_t FindIXMLRootClose(std::string_view document) { return document.rfind(kIXMLRootClose); }

void InsertIXMLBlock(std::string& document, std::size_t position, std::string_view block) {
    std::string line;
    line.reserve(block.size() + 3);
    line.append("  ");
    line.append(block);
    line.push_back('\n');
    document.insert(position, line);
}

std::string_view TrimIXMLPayload(std::string_view text) {
    constexpr std::string_view kSpace = " \t\r\n";
    const std::size_t first = text.find_first_not_of(kSpace);
    if (first == std::string_view::npos) return {};
    // Cannot be npos here; for " ab\n" it is 2, leaving two characters.
    const std::size_t last = text.find_last_not_of(kSpace);
    return text.substr(first, last - first + 1);
}
