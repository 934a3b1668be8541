#pragma once
// The single-event inspector's edits of the open project, window-free: bus routing, the palette
// filter and pinned files, scale tuning, gain, pitch variation, the Clip sync point, the scene
// link, the spectral layer count and the scene crossfade. UI thread. An invalid event index
// changes nothing and takes no undo step.
//
// Design note: discrete edits (bus, clearing pins or filters, scale tune, scene link) take an undo
// step first; drags of live values (gain, pitch, sync point, layer count, crossfade) take none and
// write every frame. Clearing the pinned files and clearing the palette filter of the selection
// take an undo step too: one click there would otherwise lose the user's choice for good. The sync
// point moves the event's layers (under the document's layers mutex) and voices (under the engine
// mutex) the other way, so the sound stays where it was on the timeline.

struct Event;

// The bus of one event (busId -1: by shape): an undo step, groupOverride, unlocked, repack with
// the voices remapped.
void SetEventBus(int eventIndex, int busId);
// The same for every valid selected event, with one undo step.
void SetBusForSelectedEvents(int busId);

// An undo step, then empties libFilter of the event and of every valid selected event.
void ClearSelectedPaletteFilters(int eventIndex);
// Copies the event's libFilter into every other valid selected event that is not a Clip.
void CopyPaletteFilterToSelection(int eventIndex);
// An undo step, then empties pinnedFiles with their ids and clears pinned.
void ClearEventPinnedFiles(int eventIndex);

// An undo step; scaleTuneOverride becomes 2 from 0 or 1, else 0, for the event and every other
// valid selected event; then, when the project has layers, a re-render: deferred through the busy
// task's rebuildRequested while a task runs, else RebuildCacheAsync("Retuning…").
void ToggleEventScaleTune(int eventIndex);

// The event's level shown in dB: 20 log10(gain) above a gain of 0.001, else -24.
float EventGainDb(const Event& event);
// Sets gain from a level clamped to -24..0 dB and gives every voice of the event that gain at
// once (engine mutex). The event stays locked. Refused while an export runs (EditRefusedByExport).
void SetEventGainDb(int eventIndex, float dB);
// pitchVariation = clamp(semitones / 24, 0, 1); unlocks the event.
void SetEventPitchVariation(int eventIndex, float semitones);

// Moves the sync point to newOffset clamped to 0..duration; when it moved by more than 0.1 ms the
// event's layers and voices move by the opposite amount.
void SetEventSyncOffset(int eventIndex, float newOffset);

// An undo step; sceneLink = scene (any invalid scene: -1, unlinked). Linking locks a Bed event and
// unlocks any other kind; unlinking leaves locked alone.
void SetEventSceneLink(int eventIndex, int scene);
// The scene an event is linked to, or -1 when its sceneLink names no scene.
int LinkedScene(const Event& event, int sceneCount);

// fillLayers = clamp(count, 1, 24); unlocks the event.
void SetEventFillLayers(int eventIndex, int count);
// sceneCrossfade = clamp(frames, 0, 120).
void SetEventSceneCrossfade(int eventIndex, int frames);
