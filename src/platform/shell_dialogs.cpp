#include "platform/shell_dialogs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>

#include "app/app_state.h"
#include "app/globals.h"
#include "foundation/text_helpers.h"
#include "platform/child_process.h"

namespace {

constexpr std::size_t kMaxExtensionLength = 63;
constexpr std::size_t kMaxDefaultExtensionLength = 15;
constexpr std::size_t kMaxDialogOutput = 64 * 1024;

struct DialogRequest {
    enum class Kind { Open, Save, Folder } kind = Kind::Open;
    std::string title;
    std::vector<std::string> extensions;
    std::string suggestedName;
};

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

std::vector<std::string> HelperArguments(DialogHelper helper, const DialogRequest& request) {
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
    if (!patterns.empty()) argv.push_back("Files (" + patterns + ")");
    return argv;
}

std::string RunDialog(const DialogRequest& request) {
    const DialogHelper helper = FindDialogHelper();
    if (helper == DialogHelper::None) return {};
    ChildResult result = RunAndCapture(HelperArguments(helper, request), kMaxDialogOutput);
    if (!result.started || result.exitCode != 0) return {};
    std::string path = std::move(result.output);
    if (!path.empty() && path.back() == '\n') path.pop_back();
    if (path.empty() || path[0] != '/') return {};
    return path;
}

bool PathExists(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0;
}

bool ConfirmReplace(const std::string& title, const std::string& path) {
    const std::string name = path.substr(path.find_last_of('/') + 1);
    const std::string text = "A file named \"" + name + "\" already exists. Do you want to replace it?";
    std::vector<std::string> argv;
    switch (FindDialogHelper()) {
        case DialogHelper::None: return false;
        case DialogHelper::Zenity: argv = {"zenity", "--question", "--no-markup", "--title=" + title, "--text=" + text}; break;
        case DialogHelper::KDialog: argv = {"kdialog", "--title=" + title, "--warningyesno", text}; break;
    }
    const ChildResult result = RunAndCapture(argv, kMaxDialogOutput);
    return result.started && result.exitCode == 0;
}

}  // namespace

DialogHelper FindDialogHelper() {
    if (!FindExecutableOnPath("zenity").empty()) return DialogHelper::Zenity;
    if (!FindExecutableOnPath("kdialog").empty()) return DialogHelper::KDialog;
    return DialogHelper::None;
}

std::vector<std::string> SplitDialogExtensions(const char* extensions) {
    std::vector<std::string> pieces;
    if (!extensions) return pieces;
    const std::string_view list = extensions;
    std::size_t start = 0;
    while (start <= list.size()) {
        std::size_t stop = list.find(',', start);
        if (stop == std::string_view::npos) stop = list.size();
        std::string piece = TrimWhitespace(list.substr(start, stop - start));
        start = stop + 1;
        if (piece.empty() || piece.size() > kMaxExtensionLength) continue;
        bool plain = true;
        for (char c : piece) {
            const unsigned char u = static_cast<unsigned char>(c);
            plain = plain && (std::isalnum(u) || c == '_' || c == '-' || c == '.' || c == '+' || u >= 0x80);
        }
        if (plain) pieces.push_back(std::move(piece));
    }
    return pieces;
}

std::string ExportSuggestedName(const std::string& projectPath) {
    if (projectPath.empty()) return "Untitled";
    std::string name = projectPath.substr(projectPath.find_last_of("/\\") + 1);
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos) name.resize(dot);
    return name.empty() ? "Untitled" : name;
}

std::string PickFolderDialog() {
    DialogRequest request;
    request.kind = DialogRequest::Kind::Folder;
    request.title = "Select a folder containing audio files to scan";
    return RunDialog(request);
}

std::string ExportSaveDialog() {
    DialogRequest request;
    request.kind = DialogRequest::Kind::Save;
    request.title = "Export";
    request.suggestedName = ExportSuggestedName(gApp.projectPath);
    return RunDialog(request);
}

std::string OpenFileDialog(const char* title, const char* extensions) {
    DialogRequest request;
    request.kind = DialogRequest::Kind::Open;
    request.title = title ? title : "";
    request.extensions = SplitDialogExtensions(extensions);
    return RunDialog(request);
}

std::string SaveFileDialog(const char* title, const char* extension) {
    DialogRequest request;
    request.kind = DialogRequest::Kind::Save;
    request.title = title ? title : "";
    std::vector<std::string> pieces = SplitDialogExtensions(extension);
    std::string defaultExtension;
    if (pieces.size() == 1) {
        request.extensions = pieces;
        if (pieces[0].size() <= kMaxDefaultExtensionLength) defaultExtension = pieces[0];
    }
    std::string path = RunDialog(request);
    if (path.empty() || defaultExtension.empty()) return path;
    const std::string name = path.substr(path.find_last_of('/') + 1);
    if (name.find('.') != std::string::npos) return path;
    // The helper asked about the name as typed; the name we save under is another one.
    path += "." + defaultExtension;
    if (PathExists(path) && !ConfirmReplace(request.title, path)) return {};
    return path;
}
