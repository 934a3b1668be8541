#pragma once
// The full build and the full re-render of the open project, and the steps they share with the
// build task: the deconfliction post-pass and handing the project's loudness settings to the engine.
// They run on the busy-task worker (the library's relink calls RenderAllLayers on the UI thread); a
// failed mutex lock raises the standard system error to the busy-task runner.

#include <vector>

struct MixEngine;
struct ProjectDocument;
struct ProjectDocumentFields;

// The layer passes run after layers were generated, in order: silence protection (protectSilence),
// crowding, stagger and masking, the destructive band cuts (destructiveEQ), then the track repack.
// Holds the document's layers mutex meanwhile, so the timeline never draws a half-updated layer.
void RunDeconflictionPostPass(ProjectDocument& document, bool protectSilence, bool destructiveEQ);

// Milliseconds on the steady clock, for the timings the render passes print.
double RenderClockMs();

// Copies the project's normalise switch and every live bus's loudness target into the engine.
void SyncEngineLoudnessSettings(MixEngine& engine, const ProjectDocumentFields& document);

// Each event's gain, indexed by event.
std::vector<float> EventGainList(const ProjectDocumentFields& document);

// Re-renders every layer of the open project into the emptied engine, in layer order, and ends with
// the full gain normalisation (also after a cancel, which stops the pass between layers). `refresh`
// goes to every layer render: a source that fails to read then leaves no failed-source mark.
void RenderAllLayers(bool refresh);

// The full build: drops the layers of every unlocked event in the work area [rangeStart, rangeEnd)
// (the whole timeline when rangeStart < 0 or rangeEnd <= rangeStart) and of no valid event, generates
// those events again one by one (unless QV_SINGLE_PASS is set, each event's layers are rendered as
// they come, on helpers while the next events are generated: see RenderLayersWhileFeeding), runs the
// post-pass, and renders every layer again. With QV_RENDER_TIMING set, one
// "[RenderTiming]" line goes to standard error. Ends with the engine moved to `playheadSeconds`.
// A cancel stops the generation: the events not reached get their previous layers back, and the
// post-pass and the final render still run, so the engine matches the layer list.
void RenderAllEvents(float rangeStart, float rangeEnd, double playheadSeconds);
