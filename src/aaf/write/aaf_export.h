#pragma once
// The AAF half of an export: which delivered layers become clips, on which AAF tracks, with which
// audio, handles, fades, gains and volume automation; the essence files (one mono 24-bit Broadcast
// WAV per clip channel, under one print identity with the operation "aaf essence"); and the AAF
// that refers to them.
//
// Design note: everything lands in "<outDir>/<name>/" with the essence in its "Audio Files"
// folder. Essence files are registered in the run's rollback when the AAF is about to be written
// or the run aborts, and channel files that a treatment wrote before it gave up are registered at
// once, so that a run that does not complete leaves none of its files behind. Every essence file,
// the reverb's included, carries the run's print token in its name, and every file is written under
// a temporary name and moved to its name only when whole, never over a file the user did not agree
// to replace (export_targets.h): a failed run never touches the AAF of an earlier export or a file
// it names. The session folder and its "Audio Files" are the export's own real folders; a link in
// their place is refused. Nothing here deletes a file the run did not write.
//
// The AAF holds what the mix plays, where it plays it: a layer that sounds wholly before the
// timeline's start or from the project's end on is left out, a clip is cut where it runs before
// zero or past the project's end, and the reverb returns alone are a delivery when they sound.
// Each layer or clip left out or cut is named in the log and in the caller's notes.

#include <string>
#include <vector>

#include "aaf/write/aaf_comp_handles.h"
#include "aaf/write/aaf_export_args.h"

struct MixEngine;

// The Voice of delivered layer `layerIndex`: the engine's first with that layer index when the
// engine holds voices, else the first of `compVoices`; null when there is none.
const Voice* FindLayerVoice(const MixEngine& engine, const std::vector<Voice>* compVoices, int layerIndex);

// preLength + frames + postLength samples: the handles' channel `channel` (when it exists) around
// the Voice's `frames` samples of `samples`.
std::vector<float> ComposeHandleChannel(const CompHandles& handles, const std::vector<float>& samples, int frames,
                                        int channel);

// Writes the AAF session; true when the AAF file was written.
bool ExportAAF(const AafExportArgs& args);
