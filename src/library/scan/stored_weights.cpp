/*
 * Searches the palettes row by row for what they already hold about a sound, matching by file id
 * or path. The weight lookup can fall back to analysing the file, while the description lookup
 * only reads rows and gives up at once during a scan.
 */
#include "library/scan/stored_weights.h"

#include "foundation/clamp.h"
#include "library/analysis/sound_analysis.h"
#include "library/records/sound_library.h"

float FindStoredWeight(const std::string& path, const std::string& fileId,
                       const std::vector<LibraryPalette>* palettes, bool analyse) {
    if (palettes) {
        for (const LibraryPalette& palette : *palettes) {
            for (const LibraryFile& file : palette.files) {
                // An empty id is never compared, otherwise rows without one would answer for a
                // sound that has none; the path alone decides then.
                if ((!fileId.empty() && file.fileId == fileId) || file.path == path) {
                    return ClampFloat(file.weight, 0.0f, 1.0f);
                }
            }
        }
    }
    if (!analyse) return -1.0f;
    LibraryFile row = InitLibraryFile();
    return AnalyseAudioFile(path, row) ? ClampFloat(row.weight, 0.0f, 1.0f) : 0.5f;
}

std::string FindLibraryDescription(const SoundLibrary& library, const std::string& fileId, const std::string& path) {
    if (library.scanning.load(std::memory_order_acquire)) return std::string();
    for (const LibraryPalette& palette : library.palettes) {
        for (const LibraryFile& file : palette.files) {
            if ((!fileId.empty() && file.fileId == fileId) || (!path.empty() && file.path == path)) {
                return file.description;
            }
        }
    }
    return std::string();
}
