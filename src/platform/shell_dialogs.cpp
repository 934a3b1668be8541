/*
 * Shows file and folder dialogs by running zenity or kdialog as a child process and reading the
 * chosen path from its output. The public dialog functions fill a DialogRequest and pass it to
 * RunDialog, which waits for the helper and returns an absolute path, or an empty string after a
 * cancel, a failure or when no helper is installed. SaveFileDialog may then add an extension and
 * ask about replacing through ConfirmReplace.
 */
#include "platform/shell_dialogs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>

#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "foundation/text_helpers.h"
#include "platform/child_process.h"
#include "platform/dialog_helper_arguments.h"

namespace {

constexpr std::size_t kMaxExtensionLength = 63;
constexpr std::size_t kMaxDefaultExtensionLength = 15;
constexpr std::size_t kMaxDialogOutput = 64 * 1024;
constexpr float kNoDialogHelperSeconds = 8.0f;

std::string RunDialog(const DialogRequest& request) {
    const DialogHelper helper = FindDialogHelper();
    if (helper == DialogHelper::None) {
        // Otherwise the menu item would seem to do nothing at all.
        ShowStatusToast(gApp.statusToast, kNoDialogHelperToast, kNoDialogHelperSeconds);
        return {};
    }
    ChildResult result = RunAndCapture(DialogHelperArguments(helper, request), kMaxDialogOutput);
    // Keys typed for the dialog must not reach the window's single-key commands once it is gone.
    if (gApp.releaseHeldInput) gApp.releaseHeldInput();
    // A cancelled dialog ends with a non-zero exit code, so it comes back as an empty path like a
    // failure.
    if (!result.started || result.exitCode != 0) return {};
    std::string path = std::move(result.output);
    // Removes just the one newline the helper adds, as a file name may itself end in a newline.
    if (!path.empty() && path.back() == '\n') path.pop_back();
    if (path.empty() || path[0] != '/') return {};
    return path;
}

bool EntryExists(const std::string& path) {
    struct stat info {};
    // lstat does not follow links, so a link with a missing target still counts as an entry and is
    // asked about.
    return lstat(path.c_str(), &info) == 0;
}

bool ConfirmReplace(const std::string& title, const std::string& path) {
    // "/home/mix.wav" gives "mix.wav"; without a slash, npos + 1 wraps to 0 and the whole string
    // is the name.
    const std::string name = path.substr(path.find_last_of('/') + 1);
    const std::string text = "A file named \"" + name + "\" already exists. Do you want to replace it?";
    std::vector<std::string> argv;
    switch (FindDialogHelper()) {
        // With nobody to ask, the answer is no and the existing file stays.
        case DialogHelper::None: return false;
        // Without --no-markup zenity would parse the text as markup, and a file name with '&' or
        // '<' would break the question.
        case DialogHelper::Zenity: argv = {"zenity", "--question", "--no-markup", "--title=" + title, "--text=" + text}; break;
        case DialogHelper::KDialog: argv = {"kdialog", "--title=" + title, "--warningyesno", text}; break;
    }
    const ChildResult result = RunAndCapture(argv, kMaxDialogOutput);
    if (gApp.releaseHeldInput) gApp.releaseHeldInput();
    return result.started && result.exitCode == 0;
}

// The comma-separated pieces of an extension list, each trimmed; none for null.
std::vector<std::string> ExtensionListPieces(const char* extensions) {
    std::vector<std::string> pieces;
    if (!extensions) return pieces;
    const std::string_view list = extensions;
    std::size_t start = 0;
    // The test includes list.size() so that the piece after a final comma is kept: "wav, mp3,"
    // gives "wav", "mp3" and an empty piece. An empty list gives one empty piece.
    while (start <= list.size()) {
        std::size_t stop = list.find(',', start);
        if (stop == std::string_view::npos) stop = list.size();
        pieces.push_back(TrimWhitespace(list.substr(start, stop - start)));
        start = stop + 1;
    }
    return pieces;
}

}  // namespace

DialogHelper FindDialogHelper() {
    // zenity wins when both are installed. The search is repeated on each call, so the answer can
    // change while the program runs.
    if (!FindExecutableOnPath("zenity").empty()) return DialogHelper::Zenity;
    if (!FindExecutableOnPath("kdialog").empty()) return DialogHelper::KDialog;
    return DialogHelper::None;
}

bool OffersAllFiles(const char* extensions) {
    for (const std::string& piece : ExtensionListPieces(extensions)) {
        // Only a piece that is exactly "*" counts; "*.wav" does not.
        if (piece == "*") return true;
    }
    return false;
}

std::vector<std::string> SplitDialogExtensions(const char* extensions) {
    std::vector<std::string> pieces;
    for (std::string& piece : ExtensionListPieces(extensions)) {
        // Unsuitable pieces are dropped without a message.
        if (piece.empty() || piece.size() > kMaxExtensionLength) continue;
        bool plain = true;
        for (char c : piece) {
            const unsigned char u = static_cast<unsigned char>(c);
            // Bytes from 0x80 up let UTF-8 letters through, while spaces, wildcards and separators
            // disqualify a piece. "wav, *, mp3" therefore gives "wav" and "mp3", and the "*" is
            // left to OffersAllFiles.
            plain = plain && (std::isalnum(u) || c == '_' || c == '-' || c == '.' || c == '+' || u >= 0x80);
        }
        if (plain) pieces.push_back(std::move(piece));
    }
    return pieces;
}

std::string ExportSuggestedName(const std::string& projectPath, const std::string& videoPath) {
    // A project never saved is named after its picture, as its reels are.
    for (const std::string* path : {&projectPath, &videoPath}) {
        if (path->empty()) continue;
        // Either kind of slash ends the folder part, so "C:\clips\film.mp4" gives "film" as well.
        std::string name = path->substr(path->find_last_of("/\\") + 1);
        const std::size_t dot = name.rfind('.');
        // Cuts at the last dot: "cut.v2.mp4" gives "cut.v2". A name such as ".mp4" becomes empty,
        // and the loop moves on to the next path.
        if (dot != std::string::npos) name.resize(dot);
        if (!name.empty()) return name;
    }
    return "Untitled";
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
    request.suggestedName = ExportSuggestedName(gApp.projectPath, gApp.videoPath);
    return RunDialog(request);
}

std::string OpenFileDialog(const char* title, const char* extensions) {
    DialogRequest request;
    request.kind = DialogRequest::Kind::Open;
    request.title = title ? title : "";
    request.extensions = SplitDialogExtensions(extensions);
    request.allFilesChoice = OffersAllFiles(extensions);
    return RunDialog(request);
}

std::string SaveFileDialog(const char* title, const char* extension) {
    DialogRequest request;
    request.kind = DialogRequest::Kind::Save;
    request.title = title ? title : "";
    std::vector<std::string> pieces = SplitDialogExtensions(extension);
    std::string defaultExtension;
    // With several extensions there is no single one to add, so neither a filter nor a default is
    // set.
    if (pieces.size() == 1) {
        request.extensions = pieces;
        // An extension of 16 to 63 bytes still filters the list but is not appended.
        if (pieces[0].size() <= kMaxDefaultExtensionLength) defaultExtension = pieces[0];
    }
    std::string path = RunDialog(request);
    if (path.empty() || defaultExtension.empty()) return path;
    const std::string name = path.substr(path.find_last_of('/') + 1);
    // Any dot counts as an extension already typed: "mix" becomes "mix.wav", while "mix.v2" stays
    // as it is.
    if (name.find('.') != std::string::npos) return path;
    // The helper asked about the name as typed; the name we save under is another one.
    path += "." + defaultExtension;
    // Declining gives the same empty result as a cancel; the save dialog is not shown again.
    if (EntryExists(path) && !ConfirmReplace(request.title, path)) return {};
    return path;
}
