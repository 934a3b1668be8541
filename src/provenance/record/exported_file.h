#pragma once
// One file an export wrote: the export job owns the list for one run, the writers of each kind
// append to it, and the ledger records it.

#include <string>

#include "provenance/record/print_identity.h"

struct ExportedFile {
    std::string path;           // full path, never empty
    PrintIdentity print;        // the file's identity
    std::string kind;           // "mixdown", "stem", "track", "clip", "reverb" or "aaf"
    int channels = 0;           // 0 for the AAF file
    std::string channelLayout;  // "mono", "stereo", "5.1", "7.1", "7.1.4", "AmbiX", or "aaf"
    int sampleRate = 0;
    int bitDepth = 24;
    double duration = 0.0;      // seconds: frames / sample rate
    double start = 0.0;         // seconds: the timeline position written as the time reference
    int eventIndex = -1;        // the event of a clip; -1 for every other kind
    int layerIndex = -1;        // the layer a clip holds (of the recorded layers); -1 for every other kind
};
