/*
 * Keeps two process-wide tables keyed by file path, each in a function-local static with its own
 * mutex: the channel interpretations set in the library, and the channel counts read from the
 * files themselves. SetFileChannelInterpret edits the library's rows, passes changed palettes to
 * the save hook and then rebuilds the interpretation table, which GetFileChannelInterpret reads.
 * GetCachedChannelCount fills the counts on demand, and an entry once stored is not read from disk
 * again.
 */
#include "library/channel_interpret_map.h"

#include <sndfile.h>

#include "audio/sndfile_open.h"
#include "library/sound_library.h"

ChannelInterpretMap& GetChannelInterpretMap() {
    static ChannelInterpretMap map;
    return map;
}

int GetFileChannelInterpret(const std::string& path) {
    if (path.empty()) return kInterpretAuto;
    ChannelInterpretMap& map = GetChannelInterpretMap();
    std::lock_guard<std::mutex> lock(map.mutex);
    if (map.entries.empty()) return kInterpretAuto;
    const auto it = map.entries.find(path);
    return it == map.entries.end() ? kInterpretAuto : it->second;
}

void RebuildChannelInterpretMap(const SoundLibrary& library) {
    std::unordered_map<std::string, int> entries;
    for (const LibraryPalette& palette : library.palettes) {
        for (const LibraryFile& file : palette.files) {
            // The row's own setting wins over its palette's: a row at 0 in a palette at 2 is
            // stored as 2, and 0 in both stores nothing.
            const int interpret = file.interpret != 0 ? file.interpret : palette.paletteInterpret;
            if (interpret != 0) entries[file.path] = interpret;
        }
    }
    ChannelInterpretMap& map = GetChannelInterpretMap();
    std::lock_guard<std::mutex> lock(map.mutex);
    // The swap leaves the old entries in the local map, which was declared before the lock and so
    // is freed after the mutex is released.
    map.entries.swap(entries);
}

PaletteSaveHook& GetPaletteSaveHook() {
    static PaletteSaveHook hook;
    return hook;
}

bool SetFileChannelInterpret(SoundLibrary& library, const std::string& path, int interpret) {
    bool changedAny = false;
    for (LibraryPalette& palette : library.palettes) {
        bool changed = false;
        for (LibraryFile& file : palette.files) {
            if (file.path == path && file.interpret != interpret) {
                file.interpret = interpret;
                changed = true;
            }
        }
        if (!changed) continue;
        changedAny = true;
        const PaletteSaveHook& save = GetPaletteSaveHook();
        if (!library.dataFolder.empty() && save) save(palette, library.dataFolder);
    }
    if (!changedAny) return false;
    RebuildChannelInterpretMap(library);
    library.fileInfoDirty = true;
    return true;
}

namespace {

struct ChannelCountCache {
    std::mutex mutex;
    std::unordered_map<std::string, int> counts;
};

ChannelCountCache& GetChannelCountCache() {
    static ChannelCountCache cache;
    return cache;
}

}  // namespace

int GetCachedChannelCount(const std::string& path) {
    if (path.empty()) return 0;
    ChannelCountCache& cache = GetChannelCountCache();
    {
        // The lock ends with this block, so a slow open does not hold up other threads' lookups.
        std::lock_guard<std::mutex> lock(cache.mutex);
        const auto it = cache.counts.find(path);
        if (it != cache.counts.end()) return it->second;
    }
    SF_INFO info{};
    SNDFILE* file = OpenSndFileForRead(path, info);
    if (!file) return 0;
    sf_close(file);
    const int channels = info.channels > 0 ? info.channels : 0;
    std::lock_guard<std::mutex> lock(cache.mutex);
    cache.counts[path] = channels;
    return channels;
}
