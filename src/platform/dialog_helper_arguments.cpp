#include "platform/dialog_helper_arguments.h"

#include <cctype>

namespace {

// Linux file names are case-sensitive; the filter matches the extension in any case, as users expect.
std::string CaseFreeGlob(const std::string& extension) {
    std::string glob = "*.";
    for (char c : extension) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (std::isalpha(u)) {
            glob += '[';
            glob += static_cast<char>(std::tolower(u));
            glob += static_cast<char>(std::toupper(u));
            glob += ']';
        } else {
            glob += c;
        }
    }
    return glob;
}

std::string FilterPatterns(const std::vector<std::string>& extensions) {
    std::string patterns;
    for (const std::string& extension : extensions) {
        if (!patterns.empty()) patterns += ' ';
        patterns += CaseFreeGlob(extension);
    }
    return patterns;
}

}  // namespace

std::vector<std::string> DialogHelperArguments(DialogHelper helper, const DialogRequest& request) {
    using Kind = DialogRequest::Kind;
    const std::string patterns = FilterPatterns(request.extensions);
    if (helper == DialogHelper::Zenity) {
        std::vector<std::string> argv = {"zenity", "--file-selection", "--title=" + request.title};
        if (request.kind == Kind::Folder) argv.push_back("--directory");
        if (request.kind == Kind::Save) {
            argv.push_back("--save");
            argv.push_back("--confirm-overwrite");
            if (!request.suggestedName.empty()) argv.push_back("--filename=" + request.suggestedName);
        }
        if (!patterns.empty()) argv.push_back("--file-filter=Files | " + patterns);
        if (!patterns.empty() && request.allFilesChoice) argv.push_back("--file-filter=All Files | *");
        return argv;
    }
    std::vector<std::string> argv = {"kdialog", "--title=" + request.title};
    switch (request.kind) {
        case Kind::Folder:
            argv.insert(argv.end(), {"--getexistingdirectory", "."});
            return argv;
        case Kind::Open:
            argv.insert(argv.end(), {"--getopenfilename", "."});
            break;
        case Kind::Save:
            // The start may name the file; "./" keeps a name that starts with '-' from reading as an option.
            argv.insert(argv.end(), {"--getsavefilename", "./" + request.suggestedName});
            break;
    }
    if (patterns.empty()) return argv;
    // One filter in the name-filter form; two as "patterns|label" lines, the form kdialog lists.
    argv.push_back(request.allFilesChoice ? patterns + "|Files\n*|All Files" : "Files (" + patterns + ")");
    return argv;
}
