#include "library/library_interims.h"

#include <cstdio>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "library/channel_interpret_map.h"

// Interim: no multi-mono sets are formed ("not available") until the multi-mono grouping lands.
void GroupMultiMonoFiles(std::vector<LibraryFile>& rows) {
    for (LibraryFile& row : rows) {
        row.groupHash = 0;
        row.groupChannel = -1;
    }
}

// Interim: until the channel labels land with the multi-mono grouping.
int ChannelLayoutClass(int channels, const ChannelRoles& roles) {
    if (roles.ambisonic) return kLayoutAmbisonic;
    if (channels <= 0) return kLayoutUnrecognised;
    if (channels <= 2) return channels;
    if (!roles.hasLayout) return kLayoutUnrecognised;
    switch (channels) {
        case 3: return kLayoutLCR;
        case 4: return kLayoutQuad;
        case 5: return kLayout50;
        case 6: return kLayout51;
        case 8: return kLayout71;
        case 10: return kLayout712;
        case 12: return kLayout714;
        default: return kLayoutUnrecognised;
    }
}

// Interim: until the channel labels land with the multi-mono grouping.
std::string ChannelLayoutLabel(int layoutClass, int channels) {
    static const char* const kLabels[] = {"mono", "stereo", "LCR", "quad", "5.0",
                                          "5.1", "7.1", "7.1.2", "7.1.4", "ambisonic"};
    if (layoutClass >= kLayoutMono && layoutClass <= kLayoutAmbisonic) return kLabels[layoutClass - 1];
    char text[24];
    std::snprintf(text, sizeof text, "%dch", channels < 0 ? 0 : channels);
    return text;
}

// Interim: the index keeps what it holds ("not available") until the keyword index lands.
void RebuildKeywordIndex(SoundLibrary&) {}

// Interim: until the channel interpretation lands with its map.
void RebuildChannelInterpretMap(const SoundLibrary& library) {
    std::unordered_map<std::string, int> entries;
    for (const LibraryPalette& palette : library.palettes) {
        for (const LibraryFile& row : palette.files) {
            const int interpret = row.interpret != kInterpretAuto ? row.interpret : palette.paletteInterpret;
            if (interpret != kInterpretAuto) entries[row.path] = interpret;
        }
    }
    ChannelInterpretMap& map = GetChannelInterpretMap();
    std::lock_guard<std::mutex> lock(map.mutex);
    map.entries.swap(entries);
}
