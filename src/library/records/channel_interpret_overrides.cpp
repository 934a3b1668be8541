/*
 * Palette rows are the source and the shared map is derived from them, so an edit changes rows
 * first and then rebuilds the whole map. Saving goes through a replaceable hook, called once per
 * changed palette before the rebuild; an empty hook skips it.
 */
#include "library/records/channel_interpret_overrides.h"

#include <mutex>
#include <unordered_map>

#include "library/records/sound_library.h"

void RebuildChannelInterpretMap(const SoundLibrary& library) {
    std::unordered_map<std::string, int> entries;
    for (const LibraryPalette& palette : library.palettes) {
        for (const LibraryFile& file : palette.files) {
            // 0 means unset: a row with 0 in a palette with 2 enters as 2.
            const int interpret = file.interpret != 0 ? file.interpret : palette.paletteInterpret;
            if (interpret != 0) entries[file.path] = interpret;
        }
    }
    ChannelInterpretMap& map = GetChannelInterpretMap();
    // The lock covers just the swap; it is released before the old entries, now in the local, are
    // freed.
    std::lock_guard<std::mutex> lock(map.mutex);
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
