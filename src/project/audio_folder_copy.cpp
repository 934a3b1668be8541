#include "project/audio_folder_copy.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include <sys/stat.h>

#include "foundation/file_helpers.h"
#include "foundation/path_parts.h"
#include "foundation/text_helpers.h"
#include "foundation/utf8_check.h"
#include "project/copy_journal.h"

namespace {

// The name a source is stored under, before any number is added: its own file name, with bytes that
// are not UTF-8 replaced, since the project file can only hold UTF-8.
std::pair<std::string, std::string> CopyNameParts(const std::string& source) {
    return {ReplaceInvalidUtf8(PathStem(source), '_'), ReplaceInvalidUtf8(PathExtension(source), '_')};
}

std::string NumberedName(const std::pair<std::string, std::string>& parts, int n) {
    if (n < 2) return parts.first + parts.second;
    return parts.first + "_" + std::to_string(n) + parts.second;
}

// True when the file at target is a regular file (not a link) holding the source's bytes.
bool IsCopyOf(const std::string& target, const std::string& source) {
    struct stat info {};
    if (::lstat(target.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    return FilesHaveSameContent(target, source);
}

// A run of this many numbered names that are neither in the folder nor given out ends the search for
// a copy already in place (earlier copies may have been pruned from between).
constexpr int kFreeNamesToEndSearch = 8;

}  // namespace

bool UsedAudioNames::Contains(const std::string& name) const { return keys.count(ToLowerString(name)) != 0; }

void UsedAudioNames::Add(const std::string& name) { keys.insert(ToLowerString(name)); }

void LeaveAtSourcePath(AudioCollectState& state, const std::string& path, const std::string& why) {
    std::printf("[Project] Failed to collect %s: %s\n", path.c_str(), why.c_str());
    state.result[path] = path;
    ++state.report.failed;
}

void CollectOutsideFile(const std::string& path, AudioCollectState& state, const CollectContext& context,
                        FileIdRegistry& registry) {
    const auto parts = CopyNameParts(path);
    std::string chosen;
    std::string firstFree;
    int freeRun = 0;
    for (int n = 1; freeRun < kFreeNamesToEndSearch || firstFree.empty(); ++n) {
        const std::string name = NumberedName(parts, n);
        if (state.used.Contains(name)) continue;  // given out in this run
        const auto listed = state.existing.find(ToLowerString(name));
        if (listed == state.existing.end()) {
            if (firstFree.empty()) firstFree = name;
            ++freeRun;
            continue;
        }
        freeRun = 0;
        if (IsCopyOf(JoinPath(state.audioFolder, listed->second), path)) {
            chosen = listed->second;
            break;
        }
    }
    if (chosen.empty()) {
        // Nothing is replaced: a name taken meanwhile moves on to the next free one.
        for (int n = 1;; ++n) {
            chosen = firstFree;
            int code = 0;
            const std::string target = JoinPath(state.audioFolder, chosen);
            // Recorded before it takes its name: a save killed before its project file names the
            // copy leaves it to the next prune rather than to nobody.
            const auto record = [&](const FileStamp& stamp) {
                return AppendCopyJournal(PathParent(state.audioFolder), state.journalPath, JournaledCopy{chosen, stamp});
            };
            if (CopyFileNoReplace(path, target, code, record)) {
                state.report.created.push_back(target);
                break;
            }
            if (code != EEXIST || n > 100) {
                state.used.Add(chosen);  // the name stays used, as a failed copy's
                LeaveAtSourcePath(state, path, code == EAGAIN ? "it changed while it was copied" : std::strerror(code));
                return;
            }
            state.existing.emplace(ToLowerString(chosen), chosen);
            state.used.Add(chosen);
            firstFree.clear();
            for (int k = 1; firstFree.empty(); ++k) {
                const std::string name = NumberedName(parts, k);
                if (!state.used.Contains(name) && !state.existing.count(ToLowerString(name))) firstFree = name;
            }
        }
    }
    state.used.Add(chosen);
    state.result[path] = std::string(kAudioFolderName) + "/" + chosen;
    const auto id = context.ids.find(path);
    // The copy becomes a known path of the id, so the file is found through it once the source is gone.
    if (id != context.ids.end())
        RegisterFileRef(FileRef{id->second, JoinPath(state.audioFolder, chosen), 0, 0}, registry);
}

std::string ProjectFolderAbove(const std::string& file) {
    const std::string folder = PathParent(MakeAbsolutePath(file));
    return PathFileName(folder) == kBackupsFolderName ? PathParent(folder) : folder;
}
