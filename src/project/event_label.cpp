/*
 * Turns an event's keyword text into a short title, falling back to its shape name when no keyword
 * yields one. The caller gets a pointer into a rotating per-thread buffer, so it frees nothing.
 */
#include "project/event_label.h"

#include <cctype>
#include <cstring>

#include "foundation/fixed_text.h"
#include "project/project_document.h"

namespace {

constexpr int kLabelBuffers = 4;
constexpr size_t kLabelBytes = 64;
// Two bytes below the buffer size: length never passes 62, so the terminator always fits.
constexpr size_t kLabelMaxCopy = 62;
constexpr int kLabelMaxWords = 3;

bool IsLabelSeparator(char c) {
    return c == ' ' || c == ',';
}

}  // namespace

const char* FormatEventLabel(const ProjectDocument& document, const Event& event) {
    // Per thread, so a label formatted on one thread is not overwritten by another.
    thread_local char buffers[kLabelBuffers][kLabelBytes];
    thread_local int next = 0;
    char* out = buffers[next];
    next = (next + 1) % kLabelBuffers;

    size_t length = 0;
    int words = 0;
    const std::string_view keywords = FixedTextView(event.keywords);
    size_t p = 0;
    while (p < keywords.size() && words < kLabelMaxWords && length < kLabelMaxCopy) {
        while (p < keywords.size() && IsLabelSeparator(keywords[p])) ++p;
        const size_t start = p;
        while (p < keywords.size() && !IsLabelSeparator(keywords[p])) ++p;
        // Skipped words do not count towards the three: "metal, -dry big boom hit" gives "Metal
        // Big Boom".
        if (p == start || keywords[start] == '+' || keywords[start] == '-') continue;
        if (length > 0) out[length++] = ' ';
        for (size_t i = start; i < p && length < kLabelMaxCopy; ++i) {
            const char c = keywords[i];
            out[length++] = i == start ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
        }
        ++words;
    }
    out[length] = '\0';
    if (length > 0) return out;

    const char* shapeName = GetEventShapeName(document, event);
    std::strncpy(out, shapeName, kLabelBytes - 1);
    // strncpy adds no terminator when the name fills all 63 bytes.
    out[kLabelBytes - 1] = '\0';
    return out;
}
