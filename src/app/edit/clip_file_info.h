#pragma once
// What the Clip file panel tells about a Clip's file: its format, description and keywords, from
// the sound library when it knows the file, else read once from the file itself (header, Broadcast
// WAV description, iXML fields and the UCS category of its name) and kept for the whole run.
// UI thread (the cache is not shared).

#include <string>

struct SoundLibrary;

struct ClipFileInfo {
    float duration = 0;    // seconds
    float sampleRate = 0;  // Hz
    int channels = 0;
    int bits = 0;          // bits per sample
    std::string description;
    std::string keywords;  // space-separated words
    bool valid = false;    // false when the file cannot be read
};

// Reads the file now: invalid when it does not open or reports no frames, no rate or no channels.
ClipFileInfo ReadClipFileInfo(const std::string& path);

// The library's record of the path (the first file of any palette with exactly that path and a
// rate above 0), else the cached reading (read on the first request of a path).
ClipFileInfo LookUpClipFileInfo(const SoundLibrary& library, const std::string& path);

// The keywords that the UCS category named by the stem's prefix (up to its first '_', ' ', '-' or
// '.') adds: category, subcategory and synonyms; empty for no row and for the design rows (DSGN).
std::string UcsKeywordsOfFileName(const std::string& path);

// "%s  %s  %s  %d-bit": duration, rate, channels and bits of a valid reading.
std::string ClipFormatLine(const ClipFileInfo& info);
