#pragma once
// What the mouse does to the blocks of the track area, window-free: the fade and edge drags of a
// Clip event's block, the end of such a drag, and auditioning one layer alone.
//
// Design note: a fade or trim changes only the event's and its layer's fields while the button is
// down (with a track repack on every trimming frame); the layer is rebuilt and rendered once when
// the button comes up. The callers hold the document's layers mutex for every step, so a render
// worker never sees half a change; the voices are left to the rebuild, and the audition sets only
// the engine's atomics.

#include <vector>

struct AppState;
struct Event;
struct Layer;
struct MixEngine;
struct ProjectDocument;

// Fade limits: a fade covers at most this share of the clip.
constexpr float kMaxClipFadeShare = 0.45f;
// Longest source a trim allows when the source's length is not known.
constexpr float kUnknownSourceLength = 300.0f;

// Drags a fade to the time t: edge 1 the fade-in (from the layer's start), 2 the fade-out (from its
// end), between 0 and 45% of the layer; written to the layer and to the event's clip fade.
void DragClipFade(Event& event, Layer& layer, int edge, float t);

// Trims layer layerIndex of a Clip event to the time t: edge 1 the head (start and source offset
// move together, never before the source's start), edge 2 the tail (never past the source's end or
// totalDuration). The sync point keeps its place in the source. sourceLength is the file's length in
// seconds, 0 or less when not known. Repacks the tracks. Invalid indices do nothing.
void TrimClipEdge(ProjectDocument& document, int layerIndex, int edge, float t, float totalDuration,
                  float sourceLength);

// The end of a fade drag or trim: the event's Clip layer is rebuilt and rendered again, the voices
// checked and the engine sought to the playhead. Works on the open project.
void FinishClipEdit(int eventIndex, float playhead);

// Ctrl+click on layer i's block (its event eventIndex), with the engine's voices ready: selects the
// event; on the auditioned layer ends the audition (playback goes on); otherwise isolates the
// layer's voice, seeks to the layer's start and plays. Takes the engine mutex to find the voice.
void ToggleAudition(AppState& app, MixEngine& engine, const std::vector<Layer>& layers, int i, int eventIndex);
