#pragma once
// Bounding the memory of rendered voices: only voices near the playhead keep their samples.
//
// Design note: the eviction pass runs on the UI thread once per frame (not while a busy task or an
// export runs, and only while voices are ready). It holds the engine mutex only to scan the voices
// (evicting those outside the window and listing the evicted ones back inside it) and to hand over
// restored audio; the up to six re-renders run unlocked in between. A voice that changed between
// the two locked phases (gone, restored, or linked to another layer) stays evicted for a later pass.
// Export and bounce restore the evicted voices they read the same way, renders unlocked: the export
// every voice, the bounce those of its selection. The statistics fields of the engine belong to the
// UI thread; blocksMixed and blocksDropped are the audio thread's atomics.

#include <cstdint>
#include <set>
#include <span>

#include "project/layer.h"

struct MixEngine;

inline constexpr int kMaxRestoresPerPass = 6;

// One pass: evicts the voices that lie wholly outside evictionWindow seconds on either side of the
// playhead and re-renders at most six evicted voices back inside it, nearest first, from their
// layers (`layers` indexed by the voices' layerIndex). Nothing unless voicesReady is set. Records the
// pass's timing (RecordEvictPassTiming).
void EvictAndRestoreVoices(MixEngine& engine, std::span<const Layer> layers);

// Re-renders every evicted voice whose layerIndex is valid (of the events in `events` when given),
// without its per-channel audio. The engine mutex is held only to list the voices and to hand the
// audio over; a voice that changed in between stays evicted.
void RestoreEvictedVoices(MixEngine& engine, std::span<const Layer> layers, const std::set<int>* events = nullptr);

// Stores the timing of a pass that started at `passStart` (monotonic ns), restored `restored`
// voices and left `pending` for later, then writes the diagnostics log when due.
void RecordEvictPassTiming(MixEngine& engine, int64_t passStart, int restored, int pending);

// Nanoseconds of the monotonic clock.
int64_t MonotonicNanoseconds();
