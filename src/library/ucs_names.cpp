#include "library/ucs_names.h"

// Interim: no name ("not available") until the UCS classifier lands.
std::string AutoNameFromKeywords(const std::vector<std::string>& allWords,
                                 const std::vector<std::string>& commonWords) {
    (void)allWords;
    (void)commonWords;
    return {};
}

// Interim: no name ("not available") until the UCS classifier lands.
std::string ComposeUcsShortName(const std::vector<std::string>& allWords,
                                const std::vector<std::string>& commonWords) {
    (void)allWords;
    (void)commonWords;
    return {};
}
