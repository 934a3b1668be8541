#pragma once
// Shortening texts for narrow places: badge initials and names cut to a width with "...".

#include <cstddef>
#include <functional>
#include <string>

// Writes 1 to 3 characters of badge text for name into out (at most outSize - 1 bytes, terminated).
// Words are runs between tab, space, '-' and '_'; only the first 8 count. Two words: both first
// letters upper-cased; three or more: those of the first, second and last counted word; one word:
// its first 3 bytes as they are; none: "?". Nothing is written when out is null or outSize is 0;
// out becomes empty when name is null.
void MakeInitials(const char* name, char* out, std::size_t outSize);

// The text when measure(text) <= maxWidth, else its longest prefix that fits together with the
// ellipsis ("..." unless given), followed by it (just the ellipsis when nothing fits). Whole UTF-8 characters are removed, so a cut
// never splits one. An empty text comes back unchanged.
std::string ShortenTextToWidth(const std::string& text, float maxWidth,
                               const std::function<float(const std::string&)>& measure,
                               const std::string& ellipsis = "...");
