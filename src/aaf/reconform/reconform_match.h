#pragma once
// Tracing the clips of a re-edited session back to the prints the program wrote, for reconform.
//
// Design note: matching runs in three passes over the import's clips. (1) The provenance of every
// distinct source (media path and source name) is read once; fades and nameless clips get none.
// (2) A clip whose name carries a take suffix ("-t" and six or more digits: milliseconds into the
// print) holds the layers of its print that start there; such clips are gathered per export (the
// print id, else the print stamp of the name). Every clip of a layer is a placement of it, except
// that a fill's clips within one layer length of the first are its chunks, one placement; the first
// clip of a placement, against the layer's exact print start, gives the shift of the layer's event.
// An event's shifts closer than 1/24 s are one take, whichever layers or channels gave them, so
// every event comes back once per placement. (3) Clips are grouped into items: the clips of one export are one item whose
// events carry their print times and whose takes place them; essence of an exported session that
// no layer owns (its reverb) places nothing; otherwise a print at one start, or an event list at one
// start, is one item; the channels of a multichannel clip join their first channel's item; a clip
// without provenance is an item of its own.
// The results live in gReconformResult (with gSessionImport) from the worker's end until the apply
// step moves them out.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "aaf/reconform/session_import.h"
#include "project/event.h"
#include "project/layer.h"

// One placement of a restored event found through take names.
struct ReconformTake {
    int eventIdx = 0;       // into the item's events
    float offset = 0.0f;    // seconds: the clip's position minus the matched layer's print position
    std::vector<std::string> layerFiles;  // only when the event was found at two or more placements
    std::string trackName;  // the track of the clip that placed it (the item's when empty)
};

// One group of clips that restores one print, or one clip without provenance.
struct ReconformItem {
    bool sessionWide = false;  // a whole exported session whose events carry their own times
    std::vector<ReconformTake> takes;  // ascending event index, then offset
    SessionClip clip;                  // the group's first clip
    std::vector<Layer> layers;
    std::vector<Event> events;
    double position = 0.0;  // seconds after the session start, at least 0
};

struct ReconformResult {
    std::vector<ReconformItem> items;  // in the order of each item's first clip
    int manifestCount = 0;
    int recipeCount = 0;
    int clipImportCount = 0;
    int unresolvedCount = 0;
    int reauthoredCount = 0;
};

// The one result of the process: written by the reconform worker, moved out by the apply step on
// the UI thread once reconformReady is set.
extern ReconformResult gReconformResult;

// onProgress, when set, hears the share of the clips traced so far (0 to 1).
ReconformResult MatchReconformClips(const SessionImport& session, const std::function<void(float)>& onProgress = {});

// mediaPath, one zero byte, sourceName.
std::string SessionClipSourceKey(const SessionClip& clip);

// "Fade" followed by nothing but white space and digits.
bool IsFadeClipName(std::string_view text);

// The take time in seconds of a name carrying "-t" and six or more digits (milliseconds); -1 when
// there is none or the digits are too many to hold.
double ParseTakeSuffix(std::string_view text);

// FNV-1a signature of the events' shapes, times, durations and intensity curves.
std::uint64_t HashEventList(const std::vector<Event>& events);
