#pragma once
// The window-free half of the Events list's layer rows: stepping through a layer's earlier sounds,
// asking for a new one, auditioning a layer alone, its mute, volume, like and dislike, and its
// delivery folding and channel layout.
//
// Design note: the three sound changes run as busy tasks on the worker thread while the UI keeps
// drawing (its layer rows and timeline read the layers through a try-lock). Each changes its layer
// only while holding the document's layers mutex and re-renders the event before releasing it, so
// the UI skips those frames instead of reading a half-written layer, and no build runs between the
// change and its voices (lock order: layers, then engine). The UI-thread commands take the same
// (recursive) mutex around their layer writes and the engine mutex after it for the voices. A layer
// index that is out of range does nothing everywhere.

#include <string>

struct Layer;
struct SoundHistoryEntry;

// Copies name, path, file id, source region, fades and sync offset of the entry into the layer and
// clears its mute.
void ApplySoundHistoryEntry(Layer& layer, const SoundHistoryEntry& entry);

// Renders the layer's event again and seeks the engine to the playhead so playback resumes from the
// same place with the new sound. The playhead is the one the task started with: the worker does not
// read the UI thread's.
void RerenderLayerEvent(int layerIndex, float playhead);

// Busy-task bodies; each sets the busy task's done flag as its last action. Back saves the live
// sound first when the layer plays it (cursor -1) and steps to the entry before it; forward steps
// to the next entry when there is one; next asks the library for a new sound (which records the
// history itself).
void StepLayerSoundBack(int layerIndex, float playhead);
void StepLayerSoundForward(int layerIndex, float playhead);
void LoadNextLayerSound(int layerIndex, float playhead);

// The deferred choice of an event's rows, at most one, in this priority: back, forward, next. Takes
// an undo step and starts the busy task ("Switching layer…" or "Loading next sound…"). False when
// nothing was asked or the task was refused (the undo step stays).
bool StartLayerSoundChange(int stepBackLayer, int stepForwardLayer, int nextSoundLayer);

// The audition toggle of a row's name: hearing the layer alone from its start (engine, playhead and
// picture follow), or, when it is the layer heard alone, ending that. A layer without a voice does
// nothing.
void ToggleLayerAudition(int layerIndex);

// Whether the layer's file is banned in the project.
bool IsLayerBanned(const Layer& layer);
// A banned layer that still sounds is muted with its voices (no undo step).
void MuteBannedLayer(int layerIndex);

// Mute toggle with an undo step; the layer's voices follow. Refused for a banned layer.
void ToggleLayerMute(int layerIndex);

// The volume shown in dB: 20 log10(userVolume) above 0.001, else -60.
float LayerVolumeDb(const Layer& layer);
// Sets userVolume from a level clamped to -24..+6 dB (at most 2) and, at once, every voice's gain as
// the next build gives it (the layer's event and the timeline are normalised again); no undo step.
// Refused while an export runs (EditRefusedByExport).
void SetLayerVolumeDb(int layerIndex, float dB);

// Like and dislike of the layer's file for its event, each with an undo step (see the rows' Part of
// the manual: liking a banned file unbans it; disliking a liked one unpins it first; disliking a
// banned one unbans it).
void ToggleLayerLike(int layerIndex);
void ToggleLayerDislike(int layerIndex);

// Delivery folding, each with an undo step: "Never fold" on or off; folding into another layer of
// the same event, or back to free folding when that target was already chosen.
void ToggleLayerNeverFold(int layerIndex);
void ToggleLayerFoldTarget(int layerIndex, int targetLayerIndex);

// The channel layout of the layer's file; a different value is stored in the library and asks for
// an unlock-and-build-all. False when nothing changed.
bool SetLayerChannelLayout(int layerIndex, int interpret);
// The interpretation of the first library file with the layer's path (0 when none) and its channel
// count (0 when the library does not know the file).
int LayerChannelLayout(const std::string& path);
int LayerFileChannels(const std::string& path);
