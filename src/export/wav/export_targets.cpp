/*
 * Decides which name a finished export file takes and clears up after exports whose process died.
 * ExportTargetName picks a name and CommitExportFile checks it again at the move, because the
 * folder can change in between. Both ask ReplaceRefusal, which reads the list stored by
 * SetExportReplaceable, so that list has to be set before either runs. BeginExportNote and
 * EndExportNote bracket a run with a note named after the process id, from which
 * TidyAfterKilledExports learns the folders to clear.
 */
#include "export/wav/export_targets.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <mutex>

#include "export/wav/export_failure.h"
#include "export/wav/unique_wav_path.h"
#include "foundation/file_helpers.h"
#include "foundation/path_parts.h"

namespace {


std::mutex& ReplaceableMutex() {
    static std::mutex mutex;
    return mutex;
}

std::vector<std::string>& Replaceable() {
    static std::vector<std::string> targets;
    return targets;
}

// Why a taken `target` is not replaced; empty when it may be.
std::string ReplaceRefusal(const std::string& target) {
    struct stat info {};
    if (::lstat(target.c_str(), &info) != 0) return target + " cannot be looked at - not replaced";
    if (S_ISLNK(info.st_mode)) return target + " is a link - not replaced";
    if (!S_ISREG(info.st_mode)) return target + " is not a plain file - not replaced";
    if (!ExportMayReplace(target)) return target + " already exists - not replaced";
    // A rename needs write permission on the folder, not on the file it replaces, so a read-only
    // file is protected only by this test.
    if ((info.st_mode & S_IWUSR) == 0) return target + " is read-only - not replaced";
    return {};
}

}  // namespace

bool ExportNameTaken(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0) return true;
    // ENOTDIR: a part of the folder is a file, so nothing can stand at the name.
    return errno != ENOENT && errno != ENOTDIR;
}

void SetExportReplaceable(const std::vector<std::string>& targets) {
    std::lock_guard<std::mutex> lock(ReplaceableMutex());
    Replaceable() = targets;
}

bool ExportMayReplace(const std::string& target) {
    std::lock_guard<std::mutex> lock(ReplaceableMutex());
    const std::vector<std::string>& targets = Replaceable();
    // Paths are compared as plain strings: /out/a.wav on the list does not cover /out//a.wav.
    return std::find(targets.begin(), targets.end(), target) != targets.end();
}

std::string ExportTargetName(const std::string& folder, const std::string& baseName, const char* extension) {
    const std::string first = folder + "/" + baseName + extension;
    if (!ExportNameTaken(first) || ReplaceRefusal(first).empty()) return baseName;
    // A numbered name must be free outright; the replace list is not asked. With Mix.wav kept and
    // Mix 2.wav present, the result is "Mix 3".
    for (int n = 2; n <= kLastFreeNameNumber; ++n) {
        const std::string candidate = baseName + " " + std::to_string(n);
        if (!ExportNameTaken(folder + "/" + candidate + extension)) return candidate;
    }
    SetExportFailureReason("no free name for " + first);
    return {};
}

bool CommitExportFile(const std::string& temporary, const std::string& target) {
    std::string refusal;
    if (!ExportNameTaken(target)) {
        int code = 0;
        // Something may take the name after the check above; EEXIST then becomes a refusal instead
        // of an overwrite.
        if (CommitTempFileNoReplace(temporary, target, code)) return true;
        refusal = code == EEXIST ? target + " already exists - not replaced" : target + " could not be written";
    } else {
        refusal = ReplaceRefusal(target);
        if (refusal.empty()) {
            if (CommitTempFile(temporary, target)) return true;
            refusal = target + " could not be replaced";
        }
    }
    ::unlink(temporary.c_str());
    std::printf("[Export] refused: %s\n", refusal.c_str());
    SetExportFailureReason(refusal);
    return false;
}

void RemoveDeadExportTemporaries(const std::string& outDir, const std::string& baseName) {
    if (outDir.empty()) return;
    std::vector<std::string> folders = {outDir, outDir + "/Tracks", outDir + "/Clips"};
    // An empty name would turn the session path into the chosen folder again, with a trailing
    // slash.
    if (!baseName.empty()) {
        folders.push_back(outDir + "/" + baseName);
        folders.push_back(outDir + "/" + baseName + "/Audio Files");
    }
    for (std::size_t i = 0; i < folders.size(); ++i) {
        struct stat info {};
        // The chosen folder may be reached through a link; the export's own subfolders may not.
        const int status = i == 0 ? ::stat(folders[i].c_str(), &info) : ::lstat(folders[i].c_str(), &info);
        if (status == 0 && S_ISDIR(info.st_mode)) RemoveStaleTempFiles(folders[i]);
    }
}

namespace {

// A relative user folder is turned down like an empty one, as it would point elsewhere after a
// change of working directory.
std::string ExportNotesFolder(const std::string& userFolder) {
    return userFolder.empty() || userFolder[0] != '/' ? std::string() : userFolder + "/Exports running";
}

}  // namespace

std::string BeginExportNote(const std::string& userFolder, const std::string& outDir, const std::string& baseName) {
    const std::string folder = ExportNotesFolder(userFolder);
    if (folder.empty() || outDir.empty() || !CreateFolders(folder)) return {};
    const std::string path = folder + "/" + std::to_string(static_cast<long>(::getpid())) + ".txt";
    // Both newlines matter: the tidy-up skips a note that lacks either of them.
    return WriteFileAtomic(path, outDir + "\n" + baseName + "\n") ? path : std::string();
}

void EndExportNote(const std::string& notePath) {
    if (!notePath.empty()) ::unlink(notePath.c_str());
}

void TidyAfterKilledExports(const std::string& userFolder) {
    const std::string folder = ExportNotesFolder(userFolder);
    if (folder.empty()) return;
    RemoveStaleTempFiles(folder);
    for (const std::string& name : ListFolderEntries(folder)) {
        if (!name.ends_with(".txt")) continue;
        long pid = 0;
        std::size_t i = 0;
        // The bound on pid stops the loop at 999999999 at the latest, which fits a 32-bit pid_t;
        // further digits stay in the rest and fail the ".txt" comparison below.
        for (; i < name.size() && name[i] >= '0' && name[i] <= '9' && pid < 100000000; ++i) pid = pid * 10 + (name[i] - '0');
        // Zero must not reach kill, where it means the caller's whole process group. "4711.txt"
        // passes, "4711a.txt" does not.
        if (pid <= 0 || name.substr(i) != ".txt" || pid == static_cast<long>(::getpid())) continue;
        // Signal 0 delivers nothing and only tests for the process; ESRCH alone proves that it is
        // gone, while EPERM means it exists under another user.
        if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;  // alive, or not ours to judge
        const std::string path = folder + "/" + name;
        std::string text;
        if (ReadWholeFile(path, 1 << 16, text) != FileReadStatus::Ok) continue;
        const std::size_t first = text.find('\n');
        const std::size_t second = first == std::string::npos ? std::string::npos : text.find('\n', first + 1);
        if (second == std::string::npos) continue;
        // For "/out\nMix\n" the newlines are at 4 and 8, which gives "/out" and the three
        // characters "Mix".
        RemoveDeadExportTemporaries(text.substr(0, first), text.substr(first + 1, second - first - 1));
        ::unlink(path.c_str());
    }
}
