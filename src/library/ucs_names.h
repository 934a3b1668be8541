#pragma once
// Names composed from words by the UCS classification.

#include <string>
#include <vector>

// A display name: the UCS category word first (unless "designed"), then the common words with a
// capital first letter. Empty when nothing results.
std::string AutoNameFromKeywords(const std::vector<std::string>& allWords,
                                 const std::vector<std::string>& commonWords);

// A file-name style name: the UCS CatID (or CatShort), "_" and each filtered word; may be empty.
std::string ComposeUcsShortName(const std::vector<std::string>& allWords,
                                const std::vector<std::string>& commonWords);
