#pragma once
// Measurements of a library sound's audio that the layer generator uses to place a layer: which
// stretches carry sound, how the loudness moves, where a region peaks or starts, and how long the
// layer's fades should be. Each probe opens the file (or takes it from a SharedSourceFile that the
// probes of one region fit share), reads float frames and closes it again; a file that cannot be
// opened or read gives the neutral value named beside the probe. Times are float seconds; a region
// is a start and a length from the beginning of the file, turned into frames by truncation and
// clamped to the file. Every probe reads only the file's `path`.
//
// The sounding stretches and the loudness envelope are cached per path (the exact byte string),
// because the generator asks again for the same file for every layer of an event. Each cache is a
// process-wide map under its own mutex, held only for the look-up and the store, never while a file
// is read, so probes of any paths may run on any threads at once. An entry remembers the file's size
// and modification time (to the nanosecond) as they were before the read, and is dropped and read
// afresh when either differs. It also serves only the arguments it was made with (the callers always
// pass the same ones). A file that cannot be read or holds only silence is not entered.

#include <string>
#include <vector>

#include "audio/source/source_file.h"
#include "library/records/library_records.h"

// One stretch of a file that carries sound.
struct SourceSegment {
    float start = 0.0f;  // seconds
    float end = 0.0f;    // seconds
    float peak = 0.0f;   // largest window energy inside it, of the signal scaled to peak 1
};

// The sounding stretches of the first 300 seconds, found in 1024-sample windows at a hop of 512 on
// the mono mix of the channels (LFE left out when the file's channels have a known layout). Runs
// shorter than `minLength` do not count; the activity threshold starts at 1e-5 and halves down to
// 1e-10 until some run counts; when none ever does, the whole file [0, fileDuration] is one segment.
// A run still active at the last window ends at `fileDuration`. Empty (and nothing cached) when the
// file does not open, has no frames or is digital silence (peak below 1e-8).
std::vector<SourceSegment> DetectSourceSegments(const LibraryFile& file, float fileDuration, float minLength);
// The same, reading file.path through `source` (a SharedSourceFile of that path) when not cached.
std::vector<SourceSegment> DetectSourceSegments(const LibraryFile& file, float fileDuration, float minLength,
                                                SharedSourceFile& source);

// RMS of the per-frame mean absolute sample over bins of 1 / binsPerSecond seconds (at least one
// bin) across the whole file; a bin that received no frame is 0. Empty when the file does not open
// or has no frames; an all-zero envelope is returned but not cached.
std::vector<float> ComputeSourceEnvelope(const LibraryFile& file, float binsPerSecond);
std::vector<float> ComputeSourceEnvelope(const LibraryFile& file, float binsPerSecond, SharedSourceFile& source);

// Empties both caches (a full build and a layer generation that does not keep them).
void ClearSourceProbeCaches();

// Whether the caches hold an entry for exactly this path (stale or not).
bool IsSourceSegmentCached(const std::string& path);
bool IsSourceEnvelopeCached(const std::string& path);
