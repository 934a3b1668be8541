/*
 * Gathers the format, description and keywords of an audio file and words them for display.
 * LookUpClipFileInfo is the way in for a caller with a library: it prefers the library's record
 * and falls back to ReadClipFileInfo, whose result it keeps by path. A reading collects the
 * Broadcast WAV text first, then the iXML fields, then words derived from the file name, each
 * appended to what is already there. ClipFormatLine turns the numbers of either source into one
 * line.
 */
#include "app/edit/clip_file_info.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "audio/source/ixml_chunk_reader.h"
#include "audio/source/sample_format.h"
#include "audio/source/sndfile_open.h"
#include "foundation/path_parts.h"
#include "foundation/text_helpers.h"
#include "library/records/sound_library.h"
#include "library/words/ucs_classifier.h"

namespace {

constexpr std::size_t kBextDescriptionSize = 256;

std::string BextDescription(SNDFILE* file) {
    SF_BROADCAST_INFO bext{};
    if (sf_command(file, SFC_GET_BROADCAST_INFO, &bext, sizeof bext) != SF_TRUE) return {};
    // The description field may fill all 256 bytes without a terminating zero, so the length is
    // bounded instead of trusting one to be there.
    return std::string(bext.description, strnlen(bext.description, kBextDescriptionSize));
}

void AddIXMLFields(const std::string& xml, ClipFileInfo& info) {
    if (xml.empty()) return;
    // Adds to the description already read from the Broadcast WAV chunk, so AddIXMLFields has to
    // run after that field is set.
    for (const char* name : {"Description", "Notes"}) AppendWordUnlessPresent(info.description, GetXmlElementText(xml, name));
    for (const char* name : {"Keywords", "Category", "SubCategory", "CatID"}) {
        AppendWordUnlessPresent(info.keywords, GetXmlElementText(xml, name));
    }
}

std::string FormatDuration(float seconds) {
    char text[32];
    // Three forms by length: 3725.4 s gives "1:02:05", 83.47 s gives "1:23.4" and 5 s gives
    // "5.00s". The two longer forms cut the fraction off, while the short one rounds.
    if (seconds >= 3600) {
        const int whole = static_cast<int>(seconds);
        std::snprintf(text, sizeof text, "%d:%02d:%02d", whole / 3600, (whole / 60) % 60, whole % 60);
    } else if (seconds >= 60) {
        const int whole = static_cast<int>(seconds);
        std::snprintf(text, sizeof text, "%d:%02d.%d", whole / 60, whole % 60, static_cast<int>(seconds * 10) % 10);
    } else {
        std::snprintf(text, sizeof text, "%.2fs", seconds);
    }
    return text;
}

std::string FormatRate(float rate) {
    char text[32];
    // 48000 gives "48k", 44100 gives "44.1k" and 500 stays "500".
    if (rate >= 1000) {
        const float k = rate / 1000;
        if (k == std::floor(k)) {
            std::snprintf(text, sizeof text, "%dk", static_cast<int>(k));
        } else {
            std::snprintf(text, sizeof text, "%.1fk", k);
        }
    } else {
        std::snprintf(text, sizeof text, "%.0f", rate);
    }
    return text;
}

std::string FormatChannels(int channels) {
    switch (channels) {
        case 2: return "stereo";
        case 4: return "quad";
        case 6: return "5.1";
        case 8: return "7.1";
        default: break;
    }
    // Three channels give "3ch"; one channel, and also zero or less, gives "mono".
    return channels > 2 ? std::to_string(channels) + "ch" : "mono";
}

// The first library file of any palette, in order, whose path is exactly path.
const LibraryFile* FindLibraryFileByPath(const SoundLibrary& library, const std::string& path) {
    for (const LibraryPalette& palette : library.palettes) {
        for (const LibraryFile& file : palette.files) {
            // The pointer leads into the library itself, so it lasts no longer than that entry
            // stays in place.
            if (file.path == path) return &file;
        }
    }
    return nullptr;
}

}  // namespace

std::string UcsKeywordsOfFileName(const std::string& path) {
    const std::string stem = PathStem(path);
    // Without a separator find_first_of returns npos and the whole stem becomes the prefix.
    const std::string prefix = stem.substr(0, stem.find_first_of("_ -."));
    const UcsCategory* row = FindUcsCategory(prefix);
    if (!row || row->CatShort == "DSGN") return {};
    std::string words;
    AppendWordUnlessPresent(words, row->Category);
    AppendWordUnlessPresent(words, row->SubCategory);
    std::string synonyms(row->synonyms);
    // Synonyms are parted by '|' in the table: "a|b" becomes "a b", in a copy, so the row keeps
    // its text.
    for (char& c : synonyms) {
        if (c == '|') c = ' ';
    }
    AppendWordUnlessPresent(words, synonyms);
    return words;
}

ClipFileInfo ReadClipFileInfo(const std::string& path) {
    ClipFileInfo info;
    SF_INFO header{};
    SNDFILE* file = OpenRegularSndFileForRead(path, header);
    if (!file) return info;
    if (header.frames <= 0 || header.samplerate <= 0 || header.channels <= 0) {
        sf_close(file);
        return info;
    }
    // Divided as double because a float holds whole numbers exactly only up to 16777216, about 350
    // s of frames at 48 kHz.
    info.duration = static_cast<float>(static_cast<double>(header.frames) / header.samplerate);
    info.sampleRate = static_cast<float>(header.samplerate);
    info.channels = header.channels;
    info.bits = BitsPerSample(header.format);
    info.description = BextDescription(file);
    AddIXMLFields(ReadIXMLChunk(file), info);
    AppendWordUnlessPresent(info.keywords, UcsKeywordsOfFileName(path));
    // Set last: the early returns above leave the default false, and callers can tell a failed
    // reading by it.
    info.valid = true;
    sf_close(file);
    return info;
}

ClipFileInfo LookUpClipFileInfo(const SoundLibrary& library, const std::string& path) {
    if (const LibraryFile* file = FindLibraryFileByPath(library, path); file && file->sampleRate > 0) {
        // Built anew on each call and not cached, so a later change to the library's record shows
        // at once.
        ClipFileInfo info;
        info.duration = file->duration;
        info.sampleRate = file->sampleRate;
        info.channels = file->channels;
        info.bits = file->bits;
        info.description = file->description;
        info.keywords = file->tags;
        info.valid = true;
        return info;
    }
    static std::unordered_map<std::string, ClipFileInfo> clipFileInfoCache;
    auto found = clipFileInfoCache.find(path);
    // The file is read only on a miss. An invalid result is stored too, so a path that failed is
    // not opened again on later calls.
    if (found == clipFileInfoCache.end()) found = clipFileInfoCache.emplace(path, ReadClipFileInfo(path)).first;
    return found->second;
}

std::string ClipFormatLine(const ClipFileInfo& info) {
    char bits[16];
    // A stereo file of 83.47 s at 48000 Hz with 24 bits gives "1:23.4  48k  stereo  24-bit".
    std::snprintf(bits, sizeof bits, "%d-bit", info.bits);
    return FormatDuration(info.duration) + "  " + FormatRate(info.sampleRate) + "  " + FormatChannels(info.channels) +
           "  " + bits;
}
