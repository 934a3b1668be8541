/*
 * Sorts dropped paths by extension, and by a look at the disk for folders, into fields of AppState
 * that wait to be taken. The first matching rule wins. Video, trace and reconform paths have one
 * slot each, so the last match stays, while folders and audio files are appended to lists.
 */
#include "app/picture/file_drop.h"

#include <sys/stat.h>

#include <array>

#include "aaf/reconform/session_text_clips.h"
#include "foundation/text_helpers.h"

namespace {

// Only the extension is lowered, so table entries must be written in lower case to match.
bool InTable(std::string_view extension, const auto& table) {
    const std::string lower = ToLowerString(std::string(extension));
    for (std::string_view entry : table) {
        if (lower == entry) return true;
    }
    return false;
}

bool IsFolder(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

// "clip.MOV" gives "MOV", while "/a.b/clip" gives nothing because its last dot lies before the
// last slash. The result points into the given path and is valid only as long as that text.
std::string_view DropPathExtension(std::string_view path) {
    const std::size_t dot = path.rfind('.');
    if (dot == std::string_view::npos) return {};
    const std::size_t slash = path.find_last_of("/\\");
    if (slash != std::string_view::npos && slash > dot) return {};
    return path.substr(dot + 1);
}

bool IsDropVideoExtension(std::string_view extension) {
    static constexpr std::array<std::string_view, 7> kVideo = {"mp4", "mov", "m4v", "avi", "mkv", "webm", "mxf"};
    return InTable(extension, kVideo);
}

bool IsDropAudioExtension(std::string_view extension) {
    static constexpr std::array<std::string_view, 8> kAudio = {"wav", "aif", "aiff", "flac", "ogg", "mp3", "w64", "caf"};
    return InTable(extension, kAudio);
}

bool TakeDroppedPaths(AppState& app, const std::vector<std::string>& paths, bool altHeld, float pointX, float pointY) {
    app.dropPointX = pointX;
    app.dropPointY = pointY;
    app.dragHasFolder = false;
    app.dragHasAudio = false;
    app.dragHasVideo = false;
    bool accepted = false;
    bool audioTaken = false;
    for (const std::string& path : paths) {
        if (path.empty()) continue;
        const std::string_view extension = DropPathExtension(path);
        if (IsDropVideoExtension(extension)) {
            app.pendingVideoPath = path;
        } else if (extension == "qvtrace") {
            app.pendingTracePath = path;
        } else if (IsFolder(path)) {
            app.droppedFolders.push_back(path);
        } else if (IsDropAudioExtension(extension)) {
            app.droppedAudioFiles.push_back(path);
            audioTaken = true;
        } else if (ToLowerString(std::string(extension)) == "aaf" ||
                   (ToLowerString(std::string(extension)) == "txt" && IsSessionText(path))) {
            app.reconformDropPath = path;
        } else {
            // Skips the line that marks the drop as accepted, so a drop of unknown files alone
            // returns false.
            continue;
        }
        accepted = true;
    }
    // A drop without audio leaves the flag alone, as audio files from an earlier drop may still be
    // waiting with theirs.
    if (audioTaken) app.dropAltHeld = altHeld;
    return accepted;
}
